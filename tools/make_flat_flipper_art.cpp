// Writes the pictures and the animation package of the flat, stomp and rune
// flippers under <root>/data/:
//   flippers/flat_<side><size>_base           a kicker plate seen from the
//                                             front: an oak slab in a
//                                             bronze frame with two rivets,
//                                             a chevron lamp in the colour of
//                                             its button (side l amber, r
//                                             teal, b violet), sizes s, m, l
//                                             at 4 px per game pixel.
//   flippers/flat_<side><size>_base_disabled  the same slab in grey stone,
//                                             its lamp dark.
//   flippers/flat_<side><size>_add            the warm face glow drawn added
//                                             where the ball touched.
//   flippers/flat_bs_rune_disabled            a small stone plate carved
//                                             with a faintly glowing rune.
//   flippers/padlock, padlock_beeline,        an iron padlock; one banded in
//   padlock_premium                           bee yellow and black; a golden
//                                             one with a ruby.
//   objects/stompflipper_piston               a steel piston rod with rings,
//                                             drawn along the kick.
//   objects/stompflipper/stompflipper_anim.anime  the stomp machine: a riveted
//                                             iron housing behind the plate
//                                             and a brass cap in front, the
//                                             actions "hold_idle" (a slow
//                                             breathing) and "stomp" (the cap
//                                             thumps down and back), with
//                                             their layer pictures beside it.
//
//   make_flat_flipper_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPixelsPerGamePixel = 4.0f;
constexpr int kPlateHeight = 128; // 32 game pixels

enum class EPlate
{
  Wood,
  Stone,
  Glow,
  Rune,
};

// Distance inside a rounded rectangle (negative outside).
float InsideRoundRect(float x, float y, float w, float h, float r)
{
  const float qx = std::fabs(x - w * 0.5f) - (w * 0.5f - r);
  const float qy = std::fabs(y - h * 0.5f) - (h * 0.5f - r);
  const float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
  return -(outside + std::min(std::max(qx, qy), 0.0f) - r);
}

CColour LampColour(char side)
{
  switch (side)
  {
  case 'l':
    return CColour{1.0f, 0.68f, 0.22f, 1.0f};
  case 'r':
    return CColour{0.25f, 0.85f, 0.80f, 1.0f};
  default:
    return CColour{0.72f, 0.45f, 1.0f, 1.0f};
  }
}

// A rune: three strokes of a branching stave, as a distance to the nearest
// stroke (pixels).
float RuneDistance(float x, float y, float cx, float cy, float size)
{
  auto segment = [](float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  };
  const float s = size;
  float d = segment(x, y, cx, cy - s, cx, cy + s);
  d = std::min(d, segment(x, y, cx, cy - 0.3f * s, cx + 0.6f * s, cy - s));
  d = std::min(d, segment(x, y, cx, cy + 0.1f * s, cx - 0.6f * s, cy - 0.5f * s));
  return std::min(d, segment(x, y, cx, cy + 0.2f * s, cx + 0.5f * s, cy + 0.8f * s));
}

CColour PlateSurface(float x, float y, float w, char side, EPlate style)
{
  const float h = static_cast<float>(kPlateHeight);
  const float inside = InsideRoundRect(x, y, w, h, 26.0f);
  const float coverage = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  const float across = (y - h * 0.5f) / (h * 0.5f); // -1 top, 1 bottom
  const float bevel = Smooth(0.0f, 18.0f, inside);

  if (style == EPlate::Glow)
  {
    const float face = Smooth(10.0f, 34.0f, inside) * (0.7f + 0.3f * (1.0f - std::fabs(across)));
    return CColour{1.0f, 0.88f, 0.6f, face * coverage * 0.85f};
  }

  // Lit from above: the top bevel catches the light, the lower one falls off.
  const float light = 0.55f + 0.45f * (1.0f - bevel) * -across + 0.35f * bevel;
  CColour face;
  if (style == EPlate::Wood)
  {
    const float warp = ValueNoise(x, y, 40.0f, 7u) * 10.0f + ValueNoise(x, y, 9.0f, 9u) * 2.0f;
    const float grain = 0.5f + 0.5f * std::sin((y + warp) * 0.45f + std::sin(x * 0.011f) * 2.5f);
    const CColour oak{0.74f, 0.52f, 0.30f, 1.0f};
    const CColour dark{0.46f, 0.29f, 0.15f, 1.0f};
    face = Mix(oak, dark, std::pow(grain, 3.0f) * 0.65f);
  }
  else
  {
    const float mottle = ValueNoise(x, y, 26.0f, 17u) * 0.6f + ValueNoise(x, y, 7.0f, 19u) * 0.4f;
    face = Mix(CColour{0.38f, 0.39f, 0.41f, 1.0f}, CColour{0.58f, 0.58f, 0.57f, 1.0f}, mottle);
    const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 23u);
    if (speck > 0.965f)
      face = Scale(face, 0.72f);
  }
  CColour c = Scale(face, std::clamp(light, 0.35f, 1.25f));

  // The frame: a bronze (or darker stone) band round the slab with a sheen on top.
  const float frame = 1.0f - Smooth(8.0f, 12.0f, inside);
  const CColour bronze = style == EPlate::Wood ? CColour{0.78f, 0.55f, 0.26f, 1.0f} : CColour{0.30f, 0.30f, 0.33f, 1.0f};
  c = Mix(c, Scale(bronze, 0.7f + 0.6f * std::max(0.0f, -across)), frame);

  // Two rivets near the ends.
  for (const float rx : {30.0f, w - 30.0f})
  {
    const float d = std::hypot(x - rx, y - h * 0.5f);
    if (d < 10.0f)
    {
      const float k = std::clamp(1.0f - d / 10.0f, 0.0f, 1.0f);
      const float shade = 0.6f + 0.7f * std::clamp(-(x - rx + y - h * 0.5f) / 14.0f, -0.5f, 1.0f);
      c = Mix(c, Scale(bronze, shade), Smooth(0.0f, 0.25f, k));
    }
  }

  // The chevron lamp in the middle points up, the way the plate kicks.
  const float cx = w * 0.5f, cy = h * 0.52f;
  const float chevron = std::fabs((y - cy) + 12.0f - std::fabs(x - cx) * 0.8f) - 7.0f;
  const bool inLamp = std::fabs(x - cx) < 34.0f && chevron < 0.0f;
  if (style == EPlate::Rune)
  {
    const float d = RuneDistance(x, y, cx, h * 0.5f, 34.0f);
    const float groove = 1.0f - Smooth(3.0f, 6.0f, d);
    c = Mix(c, CColour{0.16f, 0.16f, 0.2f, 1.0f}, groove * 0.8f);
    c = Mix(c, CColour{0.45f, 0.7f, 1.0f, 1.0f}, (1.0f - Smooth(0.0f, 3.0f, d)) * 0.55f);
  }
  else if (inLamp)
  {
    const CColour lamp = LampColour(side);
    const float glow = 1.0f - Smooth(-7.0f, 0.0f, chevron);
    c = style == EPlate::Wood ? Mix(c, Mix(lamp, CColour{1.0f, 1.0f, 0.95f, 1.0f}, glow * 0.4f), 0.85f)
                              : Mix(c, Scale(lamp, 0.22f), 0.7f);
  }
  c.a = coverage;
  return Clamp(c);
}

// A padlock seen from the front: shackle above, body below.
CColour Padlock(float x, float y, int kind)
{
  const float size = 192.0f;
  const float cx = size * 0.5f;
  const CColour iron{0.42f, 0.43f, 0.47f, 1.0f};
  const CColour gold{0.95f, 0.74f, 0.28f, 1.0f};
  const CColour metal = kind == 2 ? gold : iron;
  // Shackle: a ring of thickness 14 around (cx, 70), upper half, with legs.
  const float ring = std::fabs(std::hypot(x - cx, y - 72.0f) - 40.0f) - 8.0f;
  const bool legs = y > 72.0f && y < 104.0f && std::fabs(std::fabs(x - cx) - 40.0f) < 8.0f;
  const bool shackle = (ring < 0.0f && y < 72.0f) || legs;
  // Body: a rounded block.
  const float inside = InsideRoundRect(x - 26.0f, y - 92.0f, 140.0f, 90.0f, 18.0f);
  if (inside > -0.5f)
  {
    const float coverage = std::clamp(inside + 0.5f, 0.0f, 1.0f);
    const float t = (y - 92.0f) / 90.0f;
    CColour c = Scale(metal, 1.15f - 0.55f * t + 0.1f * ValueNoise(x, y, 6.0f, 31u));
    if (kind == 1 && std::fmod(y - 92.0f, 30.0f) < 15.0f)
      c = Mix(Scale(CColour{0.1f, 0.08f, 0.05f, 1.0f}, 1.0f - 0.4f * t), c, 0.15f);
    else if (kind == 1)
      c = Scale(CColour{0.98f, 0.78f, 0.12f, 1.0f}, 1.1f - 0.4f * t);
    c = Mix(c, Scale(metal, 0.55f), 1.0f - Smooth(3.0f, 7.0f, inside));
    // The keyhole, or a ruby on the premium lock.
    const float dk = std::hypot(x - cx, y - 128.0f);
    if (kind == 2 && dk < 16.0f)
      c = Mix(CColour{0.85f, 0.08f, 0.18f, 1.0f}, CColour{1.0f, 0.7f, 0.75f, 1.0f},
              std::clamp((12.0f - std::hypot(x - cx + 5.0f, y - 123.0f)) / 12.0f, 0.0f, 1.0f) * 0.6f);
    else if (kind != 2 && (dk < 9.0f || (std::fabs(x - cx) < 4.0f && y > 128.0f && y < 150.0f)))
      c = CColour{0.06f, 0.05f, 0.05f, 1.0f};
    c.a = coverage;
    return Clamp(c);
  }
  if (shackle)
  {
    const float shade = 0.75f + 0.5f * std::clamp(-(x - cx) / 60.0f, -0.4f, 0.6f);
    CColour c = Scale(metal, shade * 1.05f);
    c.a = 1.0f;
    return Clamp(c);
  }
  return CColour{};
}

// The piston rod: steel, rounded across, rings every 32 pixels.
CColour Piston(float x, float y)
{
  const float across = (x - 32.0f) / 26.0f;
  if (std::fabs(across) > 1.0f)
    return CColour{};
  const float round = std::sqrt(1.0f - across * across);
  const float light = 0.35f + 0.75f * round * (0.6f + 0.4f * -across) + 0.35f * std::exp(-std::pow((across + 0.35f) * 6.0f, 2.0f));
  CColour c = Scale(CColour{0.62f, 0.64f, 0.68f, 1.0f}, light);
  if (std::fmod(y, 32.0f) < 5.0f)
    c = Scale(CColour{0.72f, 0.55f, 0.3f, 1.0f}, light * 0.9f);
  c.a = std::clamp((1.0f - std::fabs(across)) * 26.0f, 0.0f, 1.0f);
  return Clamp(c);
}

// The stomp machine's pictures: the iron housing and the brass cap.
CColour Housing(float x, float y, float w, float h)
{
  const float inside = InsideRoundRect(x, y, w, h, 14.0f);
  if (inside < -0.5f)
    return CColour{};
  const float coverage = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  const float plates = std::fmod(x, w / 3.0f) < 3.0f ? 0.7f : 1.0f;
  CColour c = Scale(CColour{0.30f, 0.31f, 0.35f, 1.0f},
                    (0.8f + 0.35f * ValueNoise(x, y, 18.0f, 41u)) * plates * (1.1f - 0.4f * y / h));
  c = Mix(c, CColour{0.16f, 0.16f, 0.18f, 1.0f}, 1.0f - Smooth(4.0f, 9.0f, inside));
  for (int i = 0; i < 6; ++i)
  {
    const float rx = w * (0.1f + 0.16f * static_cast<float>(i));
    for (const float ry : {14.0f, h - 14.0f})
      if (std::hypot(x - rx, y - ry) < 5.0f)
        c = Scale(CColour{0.7f, 0.7f, 0.72f, 1.0f}, 1.0f - 0.1f * (y - ry));
  }
  // The slot the piston runs in.
  if (std::fabs(x - w * 0.5f) < 20.0f && y > h - 30.0f)
    c = Scale(c, 0.35f);
  c.a = coverage;
  return Clamp(c);
}

CColour Cap(float x, float y, float w, float h)
{
  const float inside = InsideRoundRect(x, y, w, h, h * 0.45f);
  if (inside < -0.5f)
    return CColour{};
  const float t = y / h;
  CColour c = Scale(CColour{0.88f, 0.66f, 0.30f, 1.0f}, 1.25f - 0.7f * t + 0.06f * ValueNoise(x, y, 5.0f, 47u));
  c = Mix(c, CColour{1.0f, 0.95f, 0.8f, 1.0f}, std::exp(-std::pow((t - 0.25f) * 9.0f, 2.0f)) * 0.45f);
  c = Mix(c, Scale(c, 0.5f), 1.0f - Smooth(2.0f, 6.0f, inside));
  c.a = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  return Clamp(c);
}

// Units of the machine's package: the game draws it at 140 pixels a unit;
// its pictures carry 200 pixels a unit.
constexpr float kUnitPixels = 200.0f;
const char kAnimName[] = "objects/stompflipper/stompflipper_anim";

// The housing behind the plate (drawn first), the cap in front (drawn last).
const std::vector<CArtLayer> kParts = {
    {"housing", 1.1f, 0.8f, 0.0f, 0.52f, 0, Housing, {}},
    {"cap", 1.2f, 0.3f, 0.0f, 0.9f, 1, Cap, {}},
};

CAnimeProject MachineProject()
{
  CAnimeBone body = Bone("body", -1, BoneKey(0, 0.0f, 0.2f, 1.5707964f), 0.6f);
  const CAnimeBoneKey capRest = BoneKey(0, 0.6f, 0.0f, 0.0f);
  CAnimeBone cap = Bone("cap", 0, capRest, 0.1f);
  cap.m_lActionKeys = {
      BoneActionKeys("hold_idle", capRest, {},
                     {BoneKey(1, 0.6f, 0.0f, 0.0f), BoneKey(20, 0.62f, 0.0f, 0.0f), BoneKey(40, 0.6f, 0.0f, 0.0f)}),
      BoneActionKeys("stomp", capRest, {},
                     {BoneKey(1, 0.6f, 0.0f, 0.0f), BoneKey(4, 0.5f, 0.0f, 0.0f), BoneKey(8, 0.64f, 0.0f, 0.0f),
                      BoneKey(16, 0.6f, 0.0f, 0.0f)}),
  };
  // The package's frames count from 1; the list repeats the rest angle first.
  CAnimeBoneActionKeys shake;
  shake.m_sAction = "stomp";
  shake.m_lAngle = {BoneKey(0, 0, 0, 1.5707964f), BoneKey(1, 0, 0, 1.5707964f), BoneKey(4, 0, 0, 1.54f),
                    BoneKey(8, 0, 0, 1.60f), BoneKey(16, 0, 0, 1.5707964f)};
  body.m_lActionKeys = {shake};
  CAnimeProject project = ArtProject(kAnimName, {"hold_idle", "stomp"}, {body, cap}, kParts);
  project.m_lBoneLayers.back().m_lMarkerSets = {{"stomp", {{0, "start"}, {4, "thump"}}}};
  return project;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_flat_flipper_art";
  bool ok = true;
  int written = 0;
  struct CSize
  {
    char m_cCode;
    int m_iWidth; // game pixels
  };
  const CSize sizes[] = {{'s', 96}, {'m', 128}, {'l', 160}};
  struct CVariant
  {
    const char* m_pSuffix;
    EPlate m_eStyle;
  };
  const CVariant variants[] = {{"base", EPlate::Wood}, {"base_disabled", EPlate::Stone}, {"add", EPlate::Glow}};
  for (const char side : {'l', 'r', 'b'})
  {
    for (const CSize& size : sizes)
    {
      const int width = static_cast<int>(static_cast<float>(size.m_iWidth) * kPixelsPerGamePixel);
      for (const CVariant& variant : variants)
      {
        const std::string name = std::string("flippers/flat_") + side + size.m_cCode + "_" + variant.m_pSuffix;
        const EPlate style = variant.m_eStyle;
        const float w = static_cast<float>(width);
        ok = WritePicture(tool, root, name, width, kPlateHeight,
                          [w, side, style](float x, float y) { return PlateSurface(x, y, w, side, style); }) &&
             ok;
        ++written;
      }
    }
  }
  ok = WritePicture(tool, root, "flippers/flat_bs_rune_disabled", 384, kPlateHeight,
                    [](float x, float y) { return PlateSurface(x, y, 384.0f, 'b', EPlate::Rune); }) &&
       ok;
  ++written;
  const char* const padlocks[] = {"flippers/padlock", "flippers/padlock_beeline", "flippers/padlock_premium"};
  for (int kind = 0; kind < 3; ++kind)
  {
    ok = WritePicture(tool, root, padlocks[kind], 192, 192, [kind](float x, float y) { return Padlock(x, y, kind); }) &&
         ok;
    ++written;
  }
  ok = WritePicture(tool, root, "objects/stompflipper_piston", 64, 128, Piston) && ok;
  ++written;

  ok = WriteArtPackage(tool, root, kAnimName, kParts, kUnitPixels, MachineProject(), written) && ok;
  if (!ok)
    return 1;
  printf("make_flat_flipper_art: %d pictures and 1 animation package under %s/data\n", written, root.string().c_str());
  return 0;
}
