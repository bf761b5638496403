#pragma once
// The hillside's shrubbery: the art group "levels/hillside/art/shrubs" of
// the physics grid art kind, four layered leaf clumps (a dark back bush, two
// middle clumps and a sunlit front of fronds and berries) with the group's
// mapping table, all drawn from fixed hashes so every run writes the same
// bytes.

#include <filesystem>
#include <string>

constexpr const char kShrubGroup[] = "levels/hillside/art/shrubs";

// Writes data/<group>/mapping.csv and the item pictures under root. False
// when any file could not be written.
bool WriteShrubSamples(const char* tool, const std::filesystem::path& root);
