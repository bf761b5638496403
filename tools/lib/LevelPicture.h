#pragma once
// What the tools that paint a level's art from its own geometry share: the
// level file's objects, read with a report naming the tool and the file, and
// the layering of straight-alpha colours.

#include <cstdint>
#include <filesystem>

#include <rapidjson/document.h>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

// The "objects" array of <root>/data/levels/<level>/level.json, parsed into
// the document; false (with a line on stderr) when the file cannot be read,
// is no level file or has no objects.
bool ReadLevelObjects(const char* tool, const std::filesystem::path& root, const char* level,
                      rapidjson::Document& document, const rapidjson::Value*& objects);

// top laid over bottom (straight alpha).
inline CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// Four octaves of value noise in [0, 1], the octaves' seeds 17 apart.
inline float Fbm(float x, float y, float cell, uint32_t seed) { return FractalNoise(x, y, cell, seed, 17u); }
