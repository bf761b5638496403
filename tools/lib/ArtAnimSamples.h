#pragma once
// The animated art of the sample levels: "anim/flag", a pennant on a pole
// that waves in the wind (its hold "hold_wave", a one-shot "gust" and the
// markers "flap" and "snap"), and "anim/garland", a string of five leaves
// and blossoms on a chain of bones that hangs from the hillside table's
// frame as a ragdoll, with its ragdoll level "ragdoll_garland".

#include <string>

// Pixels per animation unit of the pennant's pictures.
constexpr float kArtAnimUnitPixels = 160.0f;
// The garland's draw scale (the ragdoll box's half height, pixels per unit)
// and ragdoll scale, as the table places it: its ragdoll level measures
// their ratio per unit. Its rest pose is 2 units tall, so the box that frames
// it as drawn, at the art's aspect that the editor keeps, has the draw scale
// as its half height.
constexpr float kGarlandDrawScale = 12.0f;
constexpr float kGarlandRagdollScale = 0.2f;
// Pixels per unit of the garland's pictures, a little above the draw scale.
constexpr float kGarlandUnitPixels = 16.0f;
constexpr int kGarlandLinks = 5;
// Units between two of the garland's bones.
constexpr float kGarlandSpacing = 3.2f;

// The ragdoll level's JSON: a dynamics circle on each bone, a revolve
// constraint between each two neighbours.
std::string BuildGarlandRagdollLevelJson();

// Writes the two packages with their pictures and
// "levels/ragdoll_garland/level.json" below the data folder; files whose
// bytes would not change are left alone. False when any could not be written.
bool WriteArtAnimSamples(const std::string& dataFolder);
