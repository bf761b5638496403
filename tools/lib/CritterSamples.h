#pragma once
// The sample critters: the explosive slug's packages "critters/slug/slug"
// (on the table: "idle", "scream") and "critters/slug/slug_onball" (riding:
// "idle", "detonation"), its pictures "critters/slug", "critters/slug_onball",
// "objects/slug_flying" and the ghost's "items/traitor_spirit"; the nest
// "objects/slug_spawner_anim" ("hold_idle", "bump"); and the ambient finch
// "critters/finch/finch" with its idle, flinch and exit actions.

#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kSlugPackage[] = "critters/slug/slug";
constexpr const char kSlugOnBallPackage[] = "critters/slug/slug_onball";
constexpr const char kSlugNestPackage[] = "objects/slug_spawner_anim";
constexpr const char kFinchPackage[] = "critters/finch/finch";

std::vector<std::string> SlugActionNames();
std::vector<std::string> SlugOnBallActionNames();
std::vector<std::string> SlugNestActionNames();
std::vector<std::string> FinchActionNames();

// Writes the packages, their layer pictures and the slug's pictures below
// the data folder (a real path). False when any file could not be written.
bool WriteCritterSamples(const std::string& dataFolder);
