// Writes the editor's sample object icons and the save HUD pictures under
// <root>/data/, drawn here:
//   edit/objecttypes/objecttype_<type>.png   one 32x32 icon per object kind
//       (and "camera"): a symbol of the kind's shape on a tile in the colour
//       of its editor category;
//   ui/save_hud_wembo.png                    a small figure walking, a strip
//       of 47 cells (the busy icon's animation);
//   ui/save_hud_ball.png                     a shaded stone ball.
//
//   make_edit_icons [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "tools/lib/PictureWriter.h"
#include "tools/lib/PickupSamples.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kIcon = 32;


// Paints a over b (both straight alpha).
CColour Over(CColour a, CColour b)
{
  const float outA = a.a + b.a * (1.0f - a.a);
  if (outA <= 0.0f)
    return CColour{};
  auto mix = [&](float ca, float cb) { return (ca * a.a + cb * b.a * (1.0f - a.a)) / outA; };
  return CColour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), outA};
}

CColour WithAlpha(CColour c, float a) { return CColour{c.r, c.g, c.b, c.a * std::clamp(a, 0.0f, 1.0f)}; }

// Coverage with one pixel of soft edge from a signed distance (negative inside).
float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

float DiscDistance(float x, float y, float cx, float cy, float r) { return Length(x - cx, y - cy) - r; }

float BoxDistance(float x, float y, float cx, float cy, float hw, float hh, float corner = 0.0f)
{
  const float dx = std::fabs(x - cx) - hw + corner, dy = std::fabs(y - cy) - hh + corner;
  return Length(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - corner;
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by, float halfWidth)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return Length(px - dx * t, py - dy * t) - halfWidth;
}


// The tile colour of an editor category (its lowest bit decides); kinds in
// no category are grey.
CColour CategoryColour(uint32_t category)
{
  struct CEntry
  {
    uint32_t m_uBit;
    CColour m_Colour;
  };
  static const CEntry kTable[] = {
    {kObjectCategory_Collision, {0.55f, 0.42f, 0.28f, 1.0f}},     // earth brown
    {kObjectCategory_GuideFill, {0.45f, 0.55f, 0.6f, 1.0f}},      // slate
    {kObjectCategory_Rails, {0.75f, 0.55f, 0.15f, 1.0f}},         // brass
    {kObjectCategory_WorldMap, {0.25f, 0.6f, 0.3f, 1.0f}},        // green
    {kObjectCategory_SignsAreas, {0.85f, 0.75f, 0.2f, 1.0f}},     // sign yellow
    {kObjectCategory_Logic, {0.55f, 0.3f, 0.7f, 1.0f}},           // violet
    {kObjectCategory_Cameras, {0.2f, 0.45f, 0.8f, 1.0f}},         // blue
    {kObjectCategory_Sound, {0.2f, 0.7f, 0.7f, 1.0f}},            // teal
    {kObjectCategory_Art, {0.8f, 0.35f, 0.55f, 1.0f}},            // pink
    {kObjectCategory_EditorGfxArea, {0.5f, 0.5f, 0.75f, 1.0f}},   // lavender
    {kObjectCategory_Effects, {0.9f, 0.5f, 0.2f, 1.0f}},          // orange
    {kObjectCategory_TableElements, {0.8f, 0.2f, 0.2f, 1.0f}},    // red
    {kObjectCategory_Characters, {0.35f, 0.7f, 0.25f, 1.0f}},     // leaf green
  };
  for (const CEntry& entry : kTable)
    if (category & entry.m_uBit)
      return entry.m_Colour;
  return CColour{0.5f, 0.5f, 0.5f, 1.0f};
}

// The symbol of a shape as coverage (0 to 1) at a pixel of a 32x32 icon.
float ShapeSymbol(int32_t shape, float x, float y)
{
  const float c = 16.0f;
  switch (shape)
  {
  case ObjectShape_Point: // a dot in cross hairs
    return std::max({Cover(DiscDistance(x, y, c, c, 3.5f)), Cover(SegmentDistance(x, y, c, 6, c, 11, 1.0f)),
                     Cover(SegmentDistance(x, y, c, 21, c, 26, 1.0f)), Cover(SegmentDistance(x, y, 6, c, 11, c, 1.0f)),
                     Cover(SegmentDistance(x, y, 21, c, 26, c, 1.0f))});
  case ObjectShape_OrientedPoint: // a dot with an arrow to the right
    return std::max({Cover(DiscDistance(x, y, 11, c, 3.5f)), Cover(SegmentDistance(x, y, 11, c, 25, c, 1.2f)),
                     Cover(SegmentDistance(x, y, 25, c, 20, 11, 1.2f)), Cover(SegmentDistance(x, y, 25, c, 20, 21, 1.2f))});
  case ObjectShape_Circle: // a ring
    return Cover(std::fabs(DiscDistance(x, y, c, c, 9.0f)) - 1.6f);
  case ObjectShape_Link: // two nodes joined
    return std::max({Cover(SegmentDistance(x, y, 8, 23, 24, 9, 1.2f)), Cover(DiscDistance(x, y, 8, 23, 3.5f)),
                     Cover(DiscDistance(x, y, 24, 9, 3.5f))});
  case ObjectShape_Box: // a frame
    return Cover(std::fabs(BoxDistance(x, y, c, c, 9.0f, 7.0f)) - 1.4f);
  case ObjectShape_FixedBox: // a frame with its corners marked
    return std::max({Cover(std::fabs(BoxDistance(x, y, c, c, 9.0f, 7.0f)) - 1.0f),
                     Cover(DiscDistance(x, y, 7, 9, 2.5f)), Cover(DiscDistance(x, y, 25, 9, 2.5f)),
                     Cover(DiscDistance(x, y, 7, 23, 2.5f)), Cover(DiscDistance(x, y, 25, 23, 2.5f))});
  case ObjectShape_Line: // a slanted bar with end caps
    return std::max({Cover(SegmentDistance(x, y, 7, 22, 25, 10, 1.8f)), Cover(SegmentDistance(x, y, 7, 18, 7, 26, 1.0f)),
                     Cover(SegmentDistance(x, y, 25, 6, 25, 14, 1.0f))});
  case ObjectShape_RailNode: // a diamond
  {
    const float d = (std::fabs(x - c) + std::fabs(y - c)) * 0.7071f - 6.5f;
    return std::max(Cover(std::fabs(d) - 1.4f), Cover(DiscDistance(x, y, c, c, 2.0f)));
  }
  case ObjectShape_Child: // a small dot hanging from a bigger one
    return std::max({Cover(DiscDistance(x, y, 12, 11, 4.5f)), Cover(SegmentDistance(x, y, 12, 11, 21, 22, 1.0f)),
                     Cover(DiscDistance(x, y, 21, 22, 2.8f))});
  default: // no position: three stacked bars, a list of settings
    return std::max({Cover(BoxDistance(x, y, c, 10, 8.0f, 1.5f)), Cover(BoxDistance(x, y, c, 16, 8.0f, 1.5f)),
                     Cover(BoxDistance(x, y, c, 22, 8.0f, 1.5f))});
  }
}

// A rounded tile in the category colour, darker at the bottom, with the
// symbol in a light tint of the same colour and a dark outline.
std::function<CColour(float, float)> KindIcon(uint32_t category, const std::function<float(float, float)>& symbol)
{
  const CColour base = CategoryColour(category);
  return [=](float x, float y) {
    const float tile = Cover(BoxDistance(x, y, 16.0f, 16.0f, 15.0f, 15.0f, 5.0f));
    const float rim = Cover(std::fabs(BoxDistance(x, y, 16.0f, 16.0f, 15.0f, 15.0f, 5.0f) + 0.7f) - 0.7f);
    const float shade = 1.05f - 0.35f * (y / kIcon);
    CColour out{base.r * shade, base.g * shade, base.b * shade, tile};
    out = Over(WithAlpha(CColour{base.r * 0.4f, base.g * 0.4f, base.b * 0.4f, 1.0f}, rim), out);
    // A one-pixel dark drop under the symbol keeps it readable on any tile.
    const float drop = symbol(x - 1.0f, y - 1.0f);
    out = Over(CColour{0.0f, 0.0f, 0.0f, drop * 0.45f * tile}, out);
    const CColour light{0.6f + 0.4f * base.r, 0.6f + 0.4f * base.g, 0.6f + 0.4f * base.b, 1.0f};
    return Over(WithAlpha(light, symbol(x, y) * tile), out);
  };
}

float CameraSymbol(float x, float y)
{
  const float body = Cover(BoxDistance(x, y, 15.0f, 17.0f, 9.0f, 6.0f, 1.5f));
  const float lens = Cover(DiscDistance(x, y, 15.0f, 17.0f, 3.5f));
  const float finder = Cover(BoxDistance(x, y, 11.0f, 9.5f, 2.5f, 1.5f));
  const float hood = Cover(SegmentDistance(x, y, 24.0f, 17.0f, 28.0f, 12.0f, 1.0f)) +
                     Cover(SegmentDistance(x, y, 24.0f, 17.0f, 28.0f, 22.0f, 1.0f));
  return std::clamp(std::max({body * (1.0f - lens), finder, hood}), 0.0f, 1.0f);
}

// A small figure in a green tunic, walking: round head, body, arms and legs
// swinging with the phase (0 to 2 pi), the whole figure bobbing with each step.
CColour Figure(float x, float y, float phase)
{
  const CColour skin{0.95f, 0.78f, 0.6f, 1.0f};
  const CColour tunic{0.3f, 0.65f, 0.3f, 1.0f};
  const CColour dark{0.2f, 0.15f, 0.1f, 1.0f};
  const float swing = std::sin(phase);
  y += 0.8f * std::fabs(std::cos(phase)) - 0.4f;
  CColour out{};
  out = Over(WithAlpha(dark, Cover(SegmentDistance(x, y, 13.5f, 22.0f, 13.5f - 3.0f * swing, 29.0f, 2.0f))), out);
  out = Over(WithAlpha(dark, Cover(SegmentDistance(x, y, 18.5f, 22.0f, 18.5f + 3.0f * swing, 29.0f, 2.0f))), out);
  out = Over(WithAlpha(skin, Cover(SegmentDistance(x, y, 11.0f, 14.0f, 8.0f + 3.0f * swing, 21.0f, 1.6f))), out);
  out = Over(WithAlpha(skin, Cover(SegmentDistance(x, y, 21.0f, 14.0f, 24.0f - 3.0f * swing, 21.0f, 1.6f))), out);
  out = Over(WithAlpha(tunic, Cover(BoxDistance(x, y, 16.0f, 17.5f, 5.0f, 6.0f, 2.5f))), out);
  out = Over(WithAlpha(skin, Cover(DiscDistance(x, y, 16.0f, 7.5f, 5.0f))), out);
  out = Over(WithAlpha(dark, Cover(DiscDistance(x, y, 14.2f, 7.0f, 0.9f))), out);
  out = Over(WithAlpha(dark, Cover(DiscDistance(x, y, 17.8f, 7.0f, 0.9f))), out);
  return out;
}

// The busy icon's strip: 47 cells of 64 pixels in one row, one walking
// step after the other.
constexpr int kBusyCells = 47;
constexpr int kBusyCell = 64;

CColour BusyStrip(float x, float y)
{
  const int cell = std::min(static_cast<int>(x / kBusyCell), kBusyCells - 1);
  const float phase = 6.2831853f * static_cast<float>(cell) / static_cast<float>(kBusyCells);
  return Figure((x - static_cast<float>(cell * kBusyCell)) * 0.5f, y * 0.5f, phase);
}

// A grey stone ball lit from the upper left.
CColour Ball(float x, float y)
{
  const float dx = (x - 16.0f) / 13.0f, dy = (y - 16.0f) / 13.0f;
  const float lit = std::clamp(1.0f - 0.45f * (dx * dx + dy * dy) - 0.2f * (dx + dy), 0.0f, 1.0f);
  const float glint = std::exp(-((x - 11.0f) * (x - 11.0f) + (y - 11.0f) * (y - 11.0f)) / 8.0f) * 0.6f;
  const float v = std::clamp(0.6f * lit + glint, 0.0f, 1.0f);
  const CColour ball{v, v * 0.97f, v * 0.93f, Cover(DiscDistance(x, y, 16.0f, 16.0f, 13.0f))};
  const CColour rim{0.15f, 0.14f, 0.13f, Cover(std::fabs(DiscDistance(x, y, 16.0f, 16.0f, 13.0f)) - 0.6f)};
  return Over(rim, ball);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  InitObjectDefs(false);
  int written = 0;
  auto write = [&](const std::string& name, int width, int height, const std::function<CColour(float, float)>& shade) {
    if (!WritePicture("make_edit_icons", root, name, width, height, shade))
      return false;
    ++written;
    return true;
  };
  const std::string iconFolder = "edit/objecttypes/objecttype_";
  bool ok = true;
  for (int32_t kind = 0; ok && kind < kObjectKindCount; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    if (!def.m_pTypeName || !*def.m_pTypeName)
      continue;
    const int32_t shape = def.m_iShape;
    // The key fragment is drawn only by its icon: a picture of its own.
    if (std::string(def.m_pTypeName) == "pickup_key_fragment")
      ok = write(iconFolder + def.m_pTypeName, kIcon, kIcon, KeyFragmentIcon);
    else
      ok = write(iconFolder + def.m_pTypeName, kIcon, kIcon,
                 KindIcon(def.m_uCategory, [shape](float x, float y) { return ShapeSymbol(shape, x, y); }));
  }
  ok = ok && write(iconFolder + "camera", kIcon, kIcon, KindIcon(kObjectCategory_Cameras, CameraSymbol)) &&
       write("ui/save_hud_wembo", kBusyCells * kBusyCell, kBusyCell, BusyStrip) && write("ui/save_hud_ball", kIcon, kIcon, Ball);
  if (!ok)
    return 1;
  printf("make_edit_icons: %d pictures in %s\n", written, (root / "data").c_str());
  return 0;
}
