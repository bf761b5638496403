#pragma once
// The dialog box's pictures: the box and the answers' panels (square
// nine-slice pictures whose corner cells are a third of their width) and
// the name plate (a three-slice bar whose caps are as wide as it is high).

#include <filesystem>

constexpr int kDialogBoxSize = 144;
constexpr int kDialogChoiceSize = 72;
constexpr int kDialogNameTagWidth = 192, kDialogNameTagHeight = 64;

bool WriteDialogArt(const char* tool, const std::filesystem::path& root);
