#pragma once
// The system object's capture layer: screenshots, AVI recording with its
// sound track, the sound-output capture and the console chunk list.

#include <string>

class CAviWriter;

// The system object's one AVI writer.
CAviWriter& GetSystemAviWriter();

// "<stamp>.png", or "<stamp>_2.png", "<stamp>_3.png" ... when that name is
// taken, so two screenshots within one second both survive.
std::string FindScreenshotName(const std::string& stamp);
