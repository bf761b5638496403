#pragma once
// The item list's pictures and the item notice's, written below <root>/data/
// by make_item_art:
//   items/abilities/<row>    one 128 x 128 medallion per ability row (dive
//                            aside, which the pickups' tool draws): a domed
//                            enamel disc in the row's colour inside a gilded
//                            rim, its glyph in cream relief (a folded map, a
//                            party horn, a swirl, a spring, a hook, ...).
//   items/powerups/powerup   the same medallion with a five-pointed star.
//   items/tracker_<region>   the medallion with a compass and the region's
//                            emblem (leaf, drop, crystal, peaks, scarab).
//   items/treasure_map       the medallion with a scroll, a trail and a cross.
//   items/wallet             a leather pouch tied with a cord, a berry
//                            stitched on its flap.
//   items/wallet_max_upgrade the pouch in gold-embroidered red velvet,
//                            bulging, with glints.
//   ingameui/general/itemnotice_bg      a 220 x 220 round badge: a dark,
//                            softly lit glass disc in a gold ring with leaves.
//   ingameui/general/itemnotice_button  a 56 x 56 key cap with a satchel.
//   ingameui/general/itemnotice_alert   a 64 x 64 glowing orange drop with
//                            a white exclamation mark.

#include <filesystem>

// False when any picture could not be written; counts what was written.
bool WriteItemArt(const char* tool, const std::filesystem::path& root, int& pictures);
