#pragma once
// The inventory screen's pictures and its board animation:
//   ingameui/inventory/inventory   a leather-lined wooden board with brass
//                                  corners and 25 slot bones item_1..item_25
//                                  (a 5 x 5 grid: the left three columns are
//                                  the scroll area, the right two the fixed
//                                  ability slots, the fifth row unused); the
//                                  actions "appear", "disappear",
//                                  "hold_active" and "hold_inactive";
//   ingameui/inventory/selected    the glowing ring behind the current item;
//   ingameui/inventory/arrow       the brass scroll arrow, pointing up;
//   ingameui/inventory/counter     the leather badge behind an item's count;
//   ingameui/inventory/item_shadow the soft shadow under an item.

#include <filesystem>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

constexpr const char kInventoryBoardPackage[] = "ingameui/inventory/inventory";
constexpr int kInventorySlotCount = 25;
// Slot spacing and the columns' and rows' centres, in package units (y up).
constexpr float kInventorySlotStep = 0.14f;

// The slot's centre on the board in package units (x right, y up).
void InventorySlotCentre(int slot, float& x, float& y);
std::vector<std::string> InventoryActionNames();
CAnimeProject MakeInventoryProject();

// Writes the package with its board picture and the four images under
// <root>/data/; counts the pictures. False when a file cannot be written.
bool WriteInventoryArt(const char* tool, const std::filesystem::path& root, int& pictures);
