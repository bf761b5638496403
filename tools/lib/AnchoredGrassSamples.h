#pragma once
// The hillside's anchored grass (gfx_phys_anchored): two layers of tall
// meadow grass and flowers rooted along the flat stretch of the hill, and
// the anchor mask that marks where their blades stand in the ground.

#include <filesystem>

// Writes under <root>/data/levels/hillside/art/: "grass_anchored_back",
// "grass_anchored_front" and "grass_anchor". True when all were written.
bool WriteAnchoredGrassSamples(const char* tool, const std::filesystem::path& root);
