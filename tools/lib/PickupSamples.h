#pragma once
// The pickups' sample pictures and the collectible's animation, written
// below <root>/data/ by the special props' art tool:
//   objects/rune_pickup      a 128 x 128 rune stone: a rounded hexagon of
//                            blue-grey slate lit from the upper left, a glyph
//                            carved into it that glows cyan, a soft halo.
//   objects/deplete_rune     the bomb: a dark plum orb with glowing orange
//                            cracks and a white-hot spark on its fuse.
//   items/bell               a brass bell with a clapper, lit and shaded.
//   items/honeycomb          the table's item: a golden comb of wax cells
//                            holding honey, a drop hanging from its rim.
//   items/abilities/dive     the dive ability: a blue drop with a white arrow
//                            diving down through rings of water.
//   objects/item_placeholder  the placeholder of an item without a
//                            picture: a grey card with a question mark.
//   objects/collectibles/collectible   a wickerling: a little woven-wicker
//                            figure with twig arms and a leaf on its head,
//                            sunk to its middle and wiggling in "hold_stuck",
//                            standing and bobbing in "hold_idle".
// The key fragment, drawn only in the editor, gets its icon from the editor
// icons' tool: a gold key bit broken off its ring.

#include <filesystem>

#include "tools/lib/PictureWriter.h"

// False when any file could not be written; counts what was written.
bool WritePickupSamples(const char* tool, const std::filesystem::path& root, int& pictures, int& packages);
// The key fragment's 32 x 32 editor icon.
CColour KeyFragmentIcon(float x, float y);
