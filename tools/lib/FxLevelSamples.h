#pragma once
// The sample effect levels: each is hand-written as data/fx/<name>/level.json
// (emitter, process and render nodes) and its effect definition fx.json is
// written from it by the game's own effect-level save, as the editor saves it.

#include <filesystem>

// The effect levels whose definitions the sample data carries.
extern const char* const kSampleFxLevels[];

// Reads each sample effect level's source under the root and writes its
// fx.json beside it; a tree without the source is left alone. False, with
// a message naming the tool, when a source cannot be read or its
// definition written.
bool SaveSampleFxLevels(const char* tool, const std::filesystem::path& root);
