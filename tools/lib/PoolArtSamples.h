#pragma once
// The start screen's pool-side art for the shader art kinds, written under
// <root>/data/levels/_start_screen/art/:
//   reeds         256 x 192 a bed of reeds and cattails, straight alpha, for
//                 the wavey art that ripples in place
//   lily_pad      96 x 56 a floating leaf with its notch and veins
//   lily_flower   96 x 72 a leaf carrying an open pink water lily
//   caustics      256 x 256 a seamlessly tiling net of bright caustic lines
//                 on black, the map of the caustics cloud
//   pool_lm       488 x 120 the grey lightmap of the pool, one pixel a pixel
//                 of the pool picture (half the light:
//                 mid grey is unlit), brightest under the surface
// Fixed hashes throughout: every run writes the same bytes.

#include <filesystem>

// False when any picture could not be written.
bool WritePoolArtSamples(const std::filesystem::path& root);
