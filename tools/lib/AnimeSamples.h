#pragma once
// The hero's sample content: his animation packages below
// "bo/bo_flexibend/" (the main animation with its 36 actions, and the slug
// vacuum and grab shoot extras), his rope picture and the ragdoll level
// "ragdoll_bo" whose circles lie on his bones. The engine draws him at 85
// pixels per animation unit and builds his ragdoll at scale 0.09, so the
// ragdoll level measures 85 / 0.09 level pixels per animation unit.

#include <string>
#include <vector>

#include "tools/lib/AnimePackageWriter.h"

// The hero's three packages; each sample's name is its path below the data
// folder without ".anime" ("bo/bo_flexibend/main_flex"), its pictures lie in
// the folder of that name.
std::vector<CAnimeSample> MakeHeroAnimeSamples();

// The ragdoll level's JSON as the level writes it: dynamics circles on the
// bones b13, b4, b1, b6, b10 and b33 of the main animation (b1's circle,
// the root, third), revolve constraints from the shell to the head and the
// legs, a distance and a max-length constraint on the antenna.
std::string BuildHeroRagdollLevelJson();

// Writes the packages with their pictures, the rope picture "bo/rope.png"
// and "levels/ragdoll_bo/level.json"
// below the data folder (a real path); files whose bytes would not change
// are left alone. False when any file could not be written.
bool WriteHeroSamples(const std::string& dataFolder);
