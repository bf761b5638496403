#pragma once
// The sample character Mossle, a small moss sprite the hero can talk to:
// its animation package "npc/mossle/main" (the actions "hold_idle",
// "talk_1", "hold_happy" and "quest" with their markers) with its painted
// layer pictures, and the splash picture "splash/mossle_meadow" a script
// shows with showSplashScreen.

#include <filesystem>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kCharacterPackage[] = "npc/mossle/main";
constexpr const char kCharacterSplash[] = "splash/mossle_meadow";
// The exclamation mark a character shows over its head.
constexpr const char kExclamationPackage[] = "ingameui/exclamation_mark/exclamation_mark";

// The character's actions, in package order.
std::vector<std::string> CharacterActionNames();

CAnimeProject MakeCharacterProject();

// Writes the package, its pictures and the splash picture below the data
// folder (a real path). False when any file could not be written.
bool WriteCharacterSamples(const std::string& dataFolder);
// The exclamation mark's package alone (WriteCharacterSamples writes it too).
bool WriteExclamationMark(const std::string& dataFolder);
