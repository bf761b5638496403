#pragma once
// The game UI root's pictures:
//   ingameui/telescope_vignette  a brass-rimmed round lens: clear inside,
//                                dark outside, a soft falloff between;
//   ui/menu_overlay              the menus' backdrop: a deep blue wash,
//                                darker towards the edges;
//   ui/flags/<code>              the nine language flags (en, fr, it, de,
//                                es, ru, ja, zh, ko), waving slightly;
//   ui/icons/mute, mute_rumble   a speaker and a rumbling pad, cream with a
//                                dark outline, struck through in red;
//   ui/icons/volume_box          the volume bar's box: a dark well in a
//                                bevelled rim.

#include <filesystem>

constexpr int kVignetteWidth = 512;
constexpr int kVignetteHeight = 288;
constexpr int kFlagWidth = 48;
constexpr int kFlagHeight = 32;
constexpr int kIconSize = 48;

// The language codes in the pause menu's order.
extern const char* const kLanguageFlagCodes[9];

// Writes the fourteen PNGs under <root>/data/; false (and a line on stderr)
// when one cannot be written.
bool WriteGameUiArt(const char* tool, const std::filesystem::path& root);
