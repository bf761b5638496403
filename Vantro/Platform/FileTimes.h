#pragma once
// File-times layer: setting a file's modification time. Reading it is
// Sys_Stat's (Files.h). Real paths only; times are seconds since the epoch
// and the nanoseconds within that second.

#include <cstdint>

// Sets the modification time and leaves the access time alone. False when
// the file is missing or the time cannot be set.
bool Sys_SetModifiedTime(const char* path, int64_t seconds, int32_t nanoseconds = 0);
