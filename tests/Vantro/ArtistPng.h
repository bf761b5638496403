#pragma once
// A source picture as an artist saves it: a PNG without the tIME chunk that
// the engine's own writes carry, so its first load under data/ conditions
// and rewrites it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"

inline std::string ArtistPng(const CImageBase& picture)
{
  CByteArray encoded;
  EXPECT_TRUE(EncodePng(picture, encoded, false));
  std::string png(reinterpret_cast<const char*>(encoded.Data()), static_cast<size_t>(encoded.Size()));
  // Chunks follow the 8-byte signature: length, type, data, CRC.
  for (size_t at = 8; at + 12 <= png.size();)
  {
    const uint8_t* length = reinterpret_cast<const uint8_t*>(png.data() + at);
    const size_t bytes = static_cast<size_t>(length[0]) << 24 | static_cast<size_t>(length[1]) << 16 |
                         static_cast<size_t>(length[2]) << 8 | length[3];
    if (png.compare(at + 4, 4, "tIME") == 0)
      return png.erase(at, bytes + 12);
    at += bytes + 12;
  }
  ADD_FAILURE() << "no tIME chunk";
  return png;
}
