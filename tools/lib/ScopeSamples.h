#pragma once
// The telescope's sample animation "objects/telescope/telescope_anim": a
// brass spyglass on a wooden tripod whose tube dips at rest, lifts toward
// the ball when it comes near and rises to the sky while the hero looks
// through it (the holds "hold_idle", "hold_nearby", "hold_active" and the
// four transitions between them), and the ball polisher's picture
// "objects/ballpolisher": a woolly buffer on a carved post.

#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kTelescopePackage[] = "objects/telescope/telescope_anim";
constexpr const char kBallPolisherPicture[] = "objects/ballpolisher";

std::vector<std::string> TelescopeActionNames();
CAnimeProject MakeTelescopeProject();

// Writes the package with its layer pictures and the polisher's picture
// below the data folder (a real path). False when any file could not be
// written.
bool WriteScopeSamples(const std::string& dataFolder);
