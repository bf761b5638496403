#pragma once
// Writes that need not hold up the load that made them (a cache build's
// compression of a level picture's files): each runs on a thread of its own
// beside the loads. Whoever reads those files again, or ends, waits first.

#include <functional>

// Runs the write on a thread of its own; a fatal error inside ends only it
// (its message is the program's exit error).
void QueueBackgroundWrite(std::function<void()> write);
// Returns once every queued write is done, those queued meanwhile included.
void WaitForBackgroundWrites();
