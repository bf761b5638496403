#pragma once
// The chunk list a console package build uses to split the game's files into
// install chunks: the registration files, the sound and video folders, every
// processed-cache folder that holds files, the launch executable and the
// alignment chunk.

#include <string>

// Beside the working folder, in the console project's sources.
constexpr const char kConsoleChunkListPath[] = "../source/_XboxOne/Durango/chunks.xml";

// The list's text for the "processed/" tree of the working folder.
std::string BuildConsoleChunkList();

// Writes the list to the path (mapped by the path rules), replacing any
// earlier file. 0 when written; 1, with a log line, when it could not be.
int WriteConsoleChunkListFile(const char* path);
