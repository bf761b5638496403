#pragma once
// The bonus objective's sample animation "objects/objective_beetle/bonusobj":
// a jewelled beetle seen from above whose back gem swells with the fill
// over the action "progress" (23 frames, posed by the fill), and that
// spreads its wing cases and glows in the looping action "full".

#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kObjectivePackage[] = "objects/objective_beetle/bonusobj";

std::vector<std::string> ObjectiveActionNames();
CAnimeProject MakeObjectiveProject();

// Writes the package and its layer pictures below the data folder (a real
// path). False when any file could not be written.
bool WriteObjectiveSamples(const std::string& dataFolder);
