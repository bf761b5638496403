#pragma once
// The front end's boot splash, "splash/splash_boot": a 16:9 picture of a
// stone ball resting on a flipper on a grassy knoll under a dawn sky, a
// gilded ring of light around it and a dark band below for the busy icon.

#include <filesystem>

constexpr int kBootSplashWidth = 960;
constexpr int kBootSplashHeight = 540;

// Writes data/splash/splash_boot.png; false (and a line on stderr) when it
// cannot be written.
bool WriteFrontendArt(const char* tool, const std::filesystem::path& root);
