#pragma once
// The animation packages of the chest, the thorns and the kickback, with
// their painted layer pictures:
//   objects/chest/chest       an iron-banded wooden chest whose lid lifts
//                             when the ball comes near, rattles on a locked
//                             try and flies open on "nearby_to_open" (its
//                             "open" marker at the top of the swing) over
//                             a heap of glowing gold.
//   objects/drain/drain_jungle/drain_jungle   a bramble of red-tipped
//                             thorns that shudders on "active".
//   npc/kickback/kickback_small   a round, long-footed kickback that flies
//                             in, waits and kicks the ball out.

#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kChestPackage[] = "objects/chest/chest";
constexpr const char kThornsPackage[] = "objects/drain/drain_jungle/drain_jungle";
constexpr const char kKickbackPackage[] = "npc/kickback/kickback_small";
// The frame of the "open" marker of "nearby_to_open", counted from 1 as the
// project's keys are (the game's loaded action counts from 0: frame 9).
constexpr int kChestOpenMarkerFrame = 10;

// The chest's actions, in package order.
std::vector<std::string> ChestActionNames();

CAnimeProject MakeChestProject();
CAnimeProject MakeThornsProject();
CAnimeProject MakeKickbackProject();

// Writes the three packages and their pictures below the data folder (a
// real path). False when any file could not be written.
bool WriteChestSamples(const std::string& dataFolder);
