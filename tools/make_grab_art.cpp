// Writes the grab point's animation package and its tongue under <root>/data/:
//   objects/grab_point/grab_point.anime   a brass hook ring on a leafy
//                            wooden knot, with a glowing jade eye; the
//                            pictures beside it in objects/grab_point/grab_point/:
//     ring        the ring of twisted brass with a hooked claw at its top
//     knot        the carved knot it hangs from, with two leaves
//     glow        a soft green halo, shown while the ball is near or held
//     eye         the jade eye in the knot, lit while the ball is held
//                            actions "hold_inactive", "inactive_to_nearby",
//                            "hold_nearby", "nearby_to_inactive",
//                            "nearby_to_active", "hold_active" and
//                            "active_to_inactive": the ring sways at rest,
//                            swells and wobbles when the ball comes near and
//                            snaps taut when the tongue catches it.
//   objects/grab_point/rope_tongue   a 32 x 128 pink tongue, lit down its
//                            middle with a darker furrow and a wet sheen.
//
//   make_grab_art [root]     (root defaults to the working folder)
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

// The package's pictures carry this many pixels a unit (the game draws it
// at 60 pixels a unit).
constexpr float kUnitPixels = 200.0f;
const char kAnimName[] = "objects/grab_point/grab_point";

const CColour kBrass{0.80f, 0.62f, 0.28f, 1.0f};
const CColour kBrassDark{0.38f, 0.26f, 0.10f, 1.0f};
const CColour kBrassLight{1.0f, 0.93f, 0.66f, 1.0f};
const CColour kJade{0.22f, 0.78f, 0.52f, 1.0f};

// The ring: a torus of twisted strands lit from the upper left, and a claw
// curling over its top.
CColour Ring(float x, float y, float w, float h)
{
  const float cx = w * 0.5f, cy = h * 0.55f;
  const float dx = x - cx, dy = y - cy;
  const float r = std::sqrt(dx * dx + dy * dy);
  const float mid = w * 0.34f, half = w * 0.085f;
  const float across = (r - mid) / half; // -1 to 1 through the band
  // The claw: a hooked band above the ring.
  const float clawX = x - cx, clawY = y - h * 0.14f;
  const float claw = std::fabs(std::sqrt(clawX * clawX + clawY * clawY) - w * 0.09f) - w * 0.035f;
  const bool clawHere = clawY < w * 0.02f || clawX > 0.0f;
  const float band = std::fabs(across) - 1.0f;
  const float shape = std::min(band * half, clawHere ? claw : 1e3f);
  if (shape > 1.0f)
    return CColour{};
  const float angle = std::atan2(dy, dx);
  // Twisted strands: stripes slanting around the band.
  const float twist = 0.5f + 0.5f * std::sin(angle * 14.0f + across * 2.6f);
  const float round = std::sqrt(std::max(0.0f, 1.0f - across * across));
  CColour c = Mix(kBrassDark, kBrass, 0.35f + 0.65f * round);
  c = Mix(c, Scale(c, 0.7f), Smooth(0.55f, 0.95f, twist) * 0.6f);
  // Light from the upper left, a highlight on the band's near side.
  const float light = -(dx + dy) / (r + 1.0f) * 0.5f + 0.5f;
  c = Mix(c, kBrassLight, Smooth(0.55f, 1.0f, light) * Smooth(0.2f, 1.0f, round) * 0.7f);
  c = Scale(c, 0.9f + 0.15f * ValueNoise(x, y, 4.0f, 51u));
  c.a = 1.0f - Smooth(0.0f, 1.0f, shape);
  return Clamp(c);
}

// The knot the ring hangs from: a carved wooden bulb with two leaves.
CColour Knot(float x, float y, float w, float h)
{
  const float cx = w * 0.5f, cy = h * 0.5f;
  const float dx = (x - cx) / (w * 0.30f), dy = (y - cy) / (h * 0.26f);
  const float bulb = std::sqrt(dx * dx + dy * dy) - 1.0f;
  // Leaves to both sides, pointed ellipses turned upwards.
  float leaf = 1e3f;
  for (const float side : {-1.0f, 1.0f})
  {
    const float lx = (x - (cx + side * w * 0.34f)), ly = (y - cy + h * 0.06f);
    const float t = side * 0.6f;
    const float u = (lx * std::cos(t) + ly * std::sin(t)) / (w * 0.17f);
    const float v = (-lx * std::sin(t) + ly * std::cos(t)) / (h * 0.08f);
    leaf = std::min(leaf, std::fabs(u) + v * v - 1.0f);
  }
  if (bulb > 0.05f && leaf > 0.05f)
    return CColour{};
  CColour c;
  if (bulb <= 0.05f)
  {
    const float grain = 0.5f + 0.5f * std::sin((x - cx) * 0.25f + ValueNoise(x, y, 16.0f, 61u) * 5.0f);
    c = Mix(CColour{0.36f, 0.22f, 0.12f, 1.0f}, CColour{0.58f, 0.38f, 0.20f, 1.0f}, grain);
    c = Scale(c, 1.1f - 0.35f * Smooth(-0.6f, 0.0f, bulb) - 0.2f * (dx + dy) * 0.5f);
    c.a = 1.0f - Smooth(-0.02f, 0.05f, bulb);
  }
  else
  {
    const float vein = std::exp(-std::pow((y - cy + h * 0.06f) * 0.4f, 2.0f));
    c = Mix(CColour{0.20f, 0.48f, 0.18f, 1.0f}, CColour{0.50f, 0.76f, 0.30f, 1.0f}, ValueNoise(x, y, 8.0f, 62u));
    c = Mix(c, CColour{0.70f, 0.88f, 0.45f, 1.0f}, vein * 0.5f);
    c.a = 1.0f - Smooth(-0.05f, 0.05f, leaf);
  }
  return Clamp(c);
}

CColour Glow(float x, float y, float w, float h)
{
  const float dx = x - w * 0.5f, dy = y - h * 0.55f;
  const float r = std::sqrt(dx * dx + dy * dy) / (w * 0.5f);
  const float halo = std::exp(-std::pow((r - 0.68f) / 0.2f, 2.0f));
  CColour c = Mix(kJade, CColour{0.85f, 1.0f, 0.9f, 1.0f}, halo * halo);
  c.a = std::clamp(halo * 0.75f * (1.0f - Smooth(0.95f, 1.0f, r)), 0.0f, 1.0f);
  return Clamp(c);
}

CColour Eye(float x, float y, float w, float h)
{
  const float dx = (x - w * 0.5f) / (w * 0.4f), dy = (y - h * 0.5f) / (h * 0.4f);
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > 1.05f)
    return CColour{};
  const float spec = std::exp(-((dx + 0.35f) * (dx + 0.35f) + (dy + 0.35f) * (dy + 0.35f)) / 0.05f);
  CColour c = Mix(Scale(kJade, 1.1f), CColour{0.05f, 0.30f, 0.18f, 1.0f}, Smooth(0.3f, 1.0f, r));
  c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, spec);
  c.a = 1.0f - Smooth(0.95f, 1.05f, r);
  return Clamp(c);
}

// The tongue strip: the rope picture stretched from the ball to the point.
CColour Tongue(float x, float y)
{
  const float w = 32.0f;
  const float across = (x - w * 0.5f) / (w * 0.5f); // -1 to 1
  const float edge = std::fabs(across);
  if (edge > 1.0f)
    return CColour{};
  const float round = std::sqrt(std::max(0.0f, 1.0f - across * across));
  CColour c = Mix(CColour{0.62f, 0.16f, 0.26f, 1.0f}, CColour{0.96f, 0.46f, 0.56f, 1.0f}, round);
  // The middle furrow and small bumps along the length.
  c = Mix(c, CColour{0.55f, 0.14f, 0.22f, 1.0f}, std::exp(-across * across / 0.01f) * 0.6f);
  c = Scale(c, 0.92f + 0.16f * ValueNoise(x, y, 3.0f, 71u));
  // A wet sheen along one side.
  c = Mix(c, CColour{1.0f, 0.88f, 0.92f, 1.0f}, std::exp(-std::pow((across + 0.45f) / 0.12f, 2.0f)) * 0.55f);
  c.a = 1.0f - Smooth(0.88f, 1.0f, edge);
  return Clamp(c);
}

const std::vector<std::string> kActions = {"hold_inactive",      "inactive_to_nearby", "hold_nearby",
                                           "nearby_to_inactive", "nearby_to_active",   "hold_active",
                                           "active_to_inactive"};

std::vector<CArtLayer> Parts()
{
  return {
      {"glow", 1.3f, 1.3f, 0.0f, 0.0f, 1, Glow, {false, true, true, true, true, true, true}},
      {"ring", 1.1f, 1.1f, 0.0f, 0.0f, 1, Ring, {}},
      {"knot", 0.7f, 0.45f, 0.0f, -0.52f, 0, Knot, {}},
      {"eye", 0.14f, 0.14f, 0.0f, -0.52f, 0, Eye, {false, false, false, false, true, true, true}},
  };
}

CAnimeProject Project(const std::vector<CArtLayer>& parts)
{
  // The ring hangs below the knot and sways; near the ball it swells and
  // wobbles, caught it stands taut and a little larger.
  const CAnimeBoneKey rest = BoneKey(0, 0.0f, 0.0f, 0.0f);
  CAnimeBone ring = Bone("ring", 0, rest);
  const float sway = 0.08f;
  ring.m_lActionKeys = {
      BoneActionKeys("hold_inactive", rest,
                     {BoneKey(1, 0, 0, -sway), BoneKey(30, 0, 0, sway), BoneKey(60, 0, 0, -sway)}, {},
                     {BoneKey(1, 0, 0, 0, 0.92f), BoneKey(60, 0, 0, 0, 0.92f)}),
      BoneActionKeys("inactive_to_nearby", rest,
                     {BoneKey(1, 0, 0, -sway), BoneKey(5, 0, 0, 0.2f), BoneKey(10, 0, 0, 0.0f)}, {},
                     {BoneKey(1, 0, 0, 0, 0.92f), BoneKey(6, 0, 0, 0, 1.12f), BoneKey(10, 0, 0, 0, 1.04f)}),
      BoneActionKeys("hold_nearby", rest,
                     {BoneKey(1, 0, 0, -0.04f), BoneKey(8, 0, 0, 0.04f), BoneKey(16, 0, 0, -0.04f)}, {},
                     {BoneKey(1, 0, 0, 0, 1.04f), BoneKey(8, 0, 0, 0, 1.1f), BoneKey(16, 0, 0, 0, 1.04f)}),
      BoneActionKeys("nearby_to_inactive", rest,
                     {BoneKey(1, 0, 0, 0.0f), BoneKey(12, 0, 0, -sway)}, {},
                     {BoneKey(1, 0, 0, 0, 1.04f), BoneKey(12, 0, 0, 0, 0.92f)}),
      BoneActionKeys("nearby_to_active", rest,
                     {BoneKey(1, 0, 0, 0.0f), BoneKey(3, 0, 0, 0.25f), BoneKey(8, 0, 0, 0.0f)}, {},
                     {BoneKey(1, 0, 0, 0, 1.04f), BoneKey(3, 0, 0, 0, 0.9f), BoneKey(8, 0, 0, 0, 1.15f)}),
      BoneActionKeys("hold_active", rest,
                     {BoneKey(1, 0, 0, 0.0f), BoneKey(20, 0, 0, 0.0f)}, {},
                     {BoneKey(1, 0, 0, 0, 1.15f), BoneKey(10, 0, 0, 0, 1.18f), BoneKey(20, 0, 0, 0, 1.15f)}),
      BoneActionKeys("active_to_inactive", rest,
                     {BoneKey(1, 0, 0, 0.0f), BoneKey(5, 0, 0, -0.3f), BoneKey(14, 0, 0, -sway)}, {},
                     {BoneKey(1, 0, 0, 0, 1.15f), BoneKey(14, 0, 0, 0, 0.92f)}),
  };
  return ArtProject(kAnimName, kActions, {Bone("root", -1, rest), ring}, parts);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_grab_art";
  int pictures = 0;
  const std::vector<CArtLayer> parts = Parts();
  bool ok = WriteArtPackage(tool, root, kAnimName, parts, kUnitPixels, Project(parts), pictures);
  ok = WritePicture(tool, root, "objects/grab_point/rope_tongue", 32, 128, Tongue) && ok;
  ++pictures;
  if (!ok)
    return 1;
  printf("%s: %d pictures and 1 animation package under %s/data\n", tool, pictures, root.string().c_str());
  return 0;
}
