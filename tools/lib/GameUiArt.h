#pragma once
// The game UI root's pictures:
//   ingameui/telescope_vignette  a brass-rimmed round lens: clear inside,
//                                dark outside, a soft falloff between;
//   ui/menu_overlay              the menus' backdrop: a deep blue wash,
//                                darker towards the edges;
//   ui/flags/<code>              the nine language flags (en, fr, it, de,
//                                es, ru, ja, zh, ko), waving slightly.
// (The pause menu's icons come from make_menu_art.)

#include <filesystem>

constexpr int kVignetteWidth = 512;
constexpr int kVignetteHeight = 288;
constexpr int kFlagWidth = 48;
constexpr int kFlagHeight = 32;

// The language codes in the pause menu's order.
extern const char* const kLanguageFlagCodes[9];

// Writes the eleven PNGs under <root>/data/; false (and a line on stderr)
// when one cannot be written.
bool WriteGameUiArt(const char* tool, const std::filesystem::path& root);
