// Writes the tunnel's animation package and the shortcut's bars under
// <root>/data/:
//   objects/tunnel/tunnel.anime      the tunnel through a wall, four layers
//                                    with their pictures beside it in
//                                    objects/tunnel/tunnel/:
//     back        the dark burrow inside a mossy stone arch (behind the ball)
//     back_glow   a warm lantern light filling the burrow, breathing on and
//                 off by its visibility keys (shown while the prompt is up)
//     front       the arch's keystone ring and a hanging root (over the ball)
//     front_arrow a pale painted arrow in the burrow pointing through,
//                 blinking by its keys
//                                    one action "idle" of 48 frames.
//   objects/special_shortcut         an oak post in iron bands with a round
//                                    brass knob on top, 80 x 416.
//   objects/special_shortcut_frozen  the post frosted blue with a snow cap
//                                    and icicles.
//   objects/special_shortcut_caves   a basalt pillar with glowing violet
//                                    crystals.
//
//   make_tunnel_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

// Units of the package: the game draws it at 120 pixels a unit; its
// pictures carry 200 pixels a unit.
constexpr float kUnitPixels = 200.0f;
const char kAnimName[] = "objects/tunnel/tunnel";
constexpr int kBarWidth = 80;
constexpr int kBarHeight = 416;

const CColour kStone{0.52f, 0.50f, 0.46f, 1.0f};
const CColour kStoneDark{0.26f, 0.25f, 0.24f, 1.0f};
const CColour kMoss{0.30f, 0.48f, 0.20f, 1.0f};
const CColour kBurrow{0.05f, 0.04f, 0.05f, 1.0f};
const CColour kLantern{1.0f, 0.72f, 0.32f, 1.0f};

// The arch: a ring of stone blocks around an opening; distances in pixels
// from the picture's centre bottom.
struct CArch
{
  float m_fWidth, m_fHeight;
  float CentreX() const { return m_fWidth * 0.5f; }
  float Base() const { return m_fHeight; }
  // Distance from the arch's centre of curvature (at 55 % height).
  float Radius(float x, float y) const
  {
    const float cx = CentreX(), cy = m_fHeight * 0.55f;
    const float dy = std::min(y - cy, 0.0f);
    return std::sqrt((x - cx) * (x - cx) + dy * dy);
  }
};

CColour Back(float x, float y, float w, float h)
{
  const CArch arch{w, h};
  const float r = arch.Radius(x, y);
  const float inner = w * 0.30f, outer = w * 0.46f;
  if (r > outer + 1.0f)
    return CColour{};
  if (r < inner)
  {
    // The burrow darkens inward, with a faint earthy floor.
    const float depth = 1.0f - r / inner;
    CColour c = Mix(Scale(kStoneDark, 0.5f), kBurrow, Smooth(0.0f, 0.6f, depth));
    const float floor = Smooth(h * 0.8f, h, y) * 0.25f;
    c = Mix(c, CColour{0.30f, 0.20f, 0.12f, 1.0f}, floor);
    return Clamp(c);
  }
  // Stone blocks: radial joints every 18 degrees, one course ring.
  const float angle = std::atan2(y - h * 0.55f, x - arch.CentreX());
  const float joint = std::fabs(std::sin(angle * 10.0f));
  const float ring = std::fabs(r - (inner + outer) * 0.5f) / ((outer - inner) * 0.5f);
  const float grain = ValueNoise(x, y, 6.0f, 11u) * 0.25f + ValueNoise(x, y, 2.0f, 12u) * 0.1f;
  CColour c = Scale(kStone, 0.8f + grain);
  c = Mix(c, kStoneDark, Smooth(0.92f, 1.0f, 1.0f - joint) * 0.8f);
  c = Mix(c, Scale(c, 0.6f), Smooth(0.7f, 1.0f, ring));
  // Light from the upper left.
  c = Scale(c, 1.0f + 0.25f * (arch.CentreX() - x) / w - 0.2f * (y / h - 0.5f));
  // Moss on the upper stones.
  const float moss = Smooth(0.55f, 0.75f, ValueNoise(x, y, 10.0f, 13u)) * Smooth(h * 0.6f, h * 0.2f, y);
  c = Mix(c, kMoss, moss * 0.8f);
  c.a = 1.0f - Smooth(outer - 1.0f, outer + 1.0f, r);
  return Clamp(c);
}

CColour BackGlow(float x, float y, float w, float h)
{
  const CArch arch{w, h};
  const float r = arch.Radius(x, y);
  const float inner = w * 0.30f;
  const float fall = std::exp(-std::pow(r / (inner * 0.8f), 2.0f));
  const float edge = 1.0f - Smooth(inner - 2.0f, inner, r);
  CColour c = Mix(kLantern, CColour{1.0f, 0.95f, 0.8f, 1.0f}, fall * fall);
  c.a = std::clamp(fall * edge * 0.85f, 0.0f, 1.0f);
  return Clamp(c);
}

CColour Front(float x, float y, float w, float h)
{
  const CArch arch{w, h};
  const float r = arch.Radius(x, y);
  const float outer = w * 0.46f;
  // The keystone at the arch's top, and the two springer stones at its feet.
  const float keystone = RoundedBox(x, y, arch.CentreX(), h * 0.55f - outer + 26.0f, 22.0f, 22.0f, 5.0f);
  const float left = RoundedBox(x, y, arch.CentreX() - w * 0.38f, h - 22.0f, 20.0f, 22.0f, 4.0f);
  const float right = RoundedBox(x, y, arch.CentreX() + w * 0.38f, h - 22.0f, 20.0f, 22.0f, 4.0f);
  const float stones = std::min(keystone, std::min(left, right));
  // A hanging root curling down the right side of the opening.
  const float rootX = arch.CentreX() + w * 0.18f + 6.0f * std::sin(y * 0.08f);
  const float root = std::fabs(x - rootX) - (4.0f - 3.0f * Smooth(h * 0.25f, h * 0.7f, y));
  const bool rootHere = y > h * 0.12f && y < h * 0.7f && r < outer;
  if (stones > 1.0f && !(rootHere && root < 1.0f))
    return CColour{};
  if (stones <= 1.0f)
  {
    const float grain = ValueNoise(x, y, 5.0f, 21u) * 0.3f;
    CColour c = Scale(Mix(kStone, CColour{0.62f, 0.58f, 0.50f, 1.0f}, 0.5f), 0.85f + grain);
    c = Mix(c, kStoneDark, Smooth(-6.0f, 0.0f, stones) * 0.6f);
    c.a = 1.0f - Smooth(0.0f, 1.0f, stones);
    return Clamp(c);
  }
  CColour c = Mix(CColour{0.36f, 0.24f, 0.14f, 1.0f}, CColour{0.55f, 0.40f, 0.25f, 1.0f}, Smooth(-3.0f, 1.0f, -root));
  c.a = 1.0f - Smooth(0.0f, 1.0f, root);
  return Clamp(c);
}

CColour FrontArrow(float x, float y, float w, float h)
{
  // A chevron in the burrow pointing through the wall, to the right (the
  // package is mirrored for a flipped tunnel), with a soft dark rim.
  const float dx = x - w * 0.5f, dy = y - h * 0.62f;
  const float chevron = std::fabs(dx + std::fabs(dy) * 0.9f - 6.0f) - 6.0f;
  const float inside = std::max(chevron, std::fabs(dy) - 22.0f);
  CColour c = Mix(CColour{0.98f, 0.93f, 0.72f, 1.0f}, CColour{0.35f, 0.22f, 0.10f, 1.0f}, Smooth(-3.0f, 0.0f, inside));
  c.a = 1.0f - Smooth(1.0f, 3.0f, inside);
  return Clamp(c);
}

enum class EBar
{
  Oak,
  Frozen,
  Caves,
};

CColour Bar(float x, float y, EBar style)
{
  const float w = static_cast<float>(kBarWidth), h = static_cast<float>(kBarHeight);
  const float knobR = w * 0.5f - 2.0f;
  const float knob = std::sqrt((x - w * 0.5f) * (x - w * 0.5f) + (y - knobR - 2.0f) * (y - knobR - 2.0f)) - knobR;
  const float post = RoundedBox(x, y, w * 0.5f, (h + knobR) * 0.5f + 4.0f, w * 0.5f - 6.0f, (h - knobR) * 0.5f - 6.0f, 6.0f);
  const float shape = std::min(knob, post);
  if (shape > 1.0f)
    return CColour{};
  const float across = (x - w * 0.5f) / (w * 0.5f); // -1 to 1
  const float light = 1.05f - 0.35f * across * across + 0.15f * -across;
  CColour c;
  if (knob < post)
  {
    const float spec = std::exp(-((x - w * 0.38f) * (x - w * 0.38f) + (y - knobR * 0.7f) * (y - knobR * 0.7f)) / 90.0f);
    if (style == EBar::Caves)
      c = Mix(CColour{0.45f, 0.20f, 0.70f, 1.0f}, CColour{0.85f, 0.65f, 1.0f, 1.0f}, spec);
    else if (style == EBar::Frozen)
      c = Mix(CColour{0.80f, 0.90f, 1.0f, 1.0f}, CColour{1.0f, 1.0f, 1.0f, 1.0f}, spec);
    else
      c = Mix(CColour{0.78f, 0.58f, 0.26f, 1.0f}, CColour{1.0f, 0.92f, 0.70f, 1.0f}, spec);
    c = Scale(c, 0.8f + 0.2f * light);
  }
  else
  {
    if (style == EBar::Caves)
    {
      const float grain = ValueNoise(x, y, 7.0f, 31u) * 0.2f + ValueNoise(x, y, 2.0f, 32u) * 0.1f;
      c = Scale(CColour{0.20f, 0.20f, 0.24f, 1.0f}, light * (0.9f + grain));
      // Crystals: bright violet veins where a ridged noise peaks.
      const float vein = 1.0f - std::fabs(ValueNoise(x, y, 18.0f, 33u) * 2.0f - 1.0f);
      c = Mix(c, CColour{0.70f, 0.45f, 1.0f, 1.0f}, Smooth(0.88f, 0.97f, vein));
    }
    else
    {
      // Oak grain along the post, darker rings, and two iron bands.
      const float grain = 0.5f + 0.5f * std::sin(x * 0.6f + ValueNoise(x, y, 24.0f, 41u) * 6.0f);
      c = Mix(CColour{0.45f, 0.29f, 0.15f, 1.0f}, CColour{0.62f, 0.43f, 0.24f, 1.0f}, grain);
      c = Scale(c, light);
      for (const float band : {h * 0.35f, h * 0.78f})
      {
        const float d = std::fabs(y - band) - 7.0f;
        if (d < 0.0f)
        {
          c = Scale(CColour{0.28f, 0.28f, 0.30f, 1.0f}, light * (1.0f + 0.3f * Smooth(-7.0f, 0.0f, d)));
          const float rivet = std::sqrt((x - w * 0.5f) * (x - w * 0.5f) + (y - band) * (y - band)) - 3.5f;
          c = Mix(c, CColour{0.65f, 0.65f, 0.68f, 1.0f}, 1.0f - Smooth(-1.0f, 1.0f, rivet));
        }
      }
      if (style == EBar::Frozen)
      {
        c = Mix(c, CColour{0.70f, 0.85f, 1.0f, 1.0f}, 0.45f + 0.2f * ValueNoise(x, y, 5.0f, 42u));
        // Snow on the knob's shoulders and icicles below the upper band.
        const float snow = Smooth(0.0f, 12.0f, (knobR * 2.0f + 16.0f) - y);
        c = Mix(c, CColour{0.97f, 0.98f, 1.0f, 1.0f}, snow);
        const float tip = h * 0.35f + 7.0f + 22.0f * (0.5f + 0.5f * std::sin(x * 0.5f));
        if (y > h * 0.35f + 7.0f && y < tip)
          c = Mix(c, CColour{0.88f, 0.95f, 1.0f, 1.0f}, 0.8f);
      }
    }
  }
  c.a = 1.0f - Smooth(0.0f, 1.0f, shape);
  return Clamp(c);
}

constexpr float kArtWidth = 1.3f; // units
constexpr float kArtHeight = 1.1f;
const std::vector<std::string> kActions = {"idle"};

// The tunnel's layers in drawing order and their keys of "idle" (package
// frames from 1; the rest key first). The glow breathes: on for most of the
// loop, briefly off; the arrow blinks twice per loop. The last key closes
// the 48-frame action.
const std::vector<CArtLayer> kParts = {
    {"back", kArtWidth, kArtHeight, 0.0f, 0.0f, 0, Back, {}},
    {"back_glow", kArtWidth, kArtHeight, 0.0f, 0.0f, 0, BackGlow, {}},
    {"front", kArtWidth, kArtHeight, 0.0f, 0.0f, 0, Front, {}},
    {"front_arrow", kArtWidth, kArtHeight, 0.0f, 0.0f, 0, FrontArrow, {}},
};

CAnimeProject TunnelProject()
{
  const CAnimeBone root = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f), 0.5f);
  CAnimeProject project = ArtProject(kAnimName, kActions, {root}, kParts);
  const std::vector<CAnimeLayerKey> glow = {Visible(0, true), Visible(1, true), Visible(34, false), Visible(40, true),
                                            Visible(48, true)};
  const std::vector<CAnimeLayerKey> arrow = {Visible(0, true),  Visible(1, true),  Visible(13, false),
                                             Visible(25, true), Visible(37, false), Visible(48, true)};
  std::vector<CAnimeLayer>& layers = project.m_lBoneLayers.back().m_lLayers;
  for (const auto& [index, keys] : {std::pair{1, glow}, std::pair{3, arrow}})
  {
    CAnimeLayerActionKeys idle;
    idle.m_sAction = kActions[0];
    idle.m_lVisibility = keys;
    layers[index].m_lActionKeys = {idle};
  }
  return project;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_tunnel_art";
  int written = 0;
  bool ok = WriteArtPackage(tool, root, kAnimName, kParts, kUnitPixels, TunnelProject(), written);

  const struct
  {
    const char* m_pName;
    EBar m_eStyle;
  } bars[] = {{"objects/special_shortcut", EBar::Oak},
              {"objects/special_shortcut_frozen", EBar::Frozen},
              {"objects/special_shortcut_caves", EBar::Caves}};
  for (const auto& bar : bars)
  {
    const EBar style = bar.m_eStyle;
    ok = WritePicture(tool, root, bar.m_pName, kBarWidth, kBarHeight, [style](float x, float y) { return Bar(x, y, style); }) &&
         ok;
    ++written;
  }
  if (!ok)
    return 1;
  printf("make_tunnel_art: %d pictures and 1 animation package under %s/data\n", written, root.string().c_str());
  return 0;
}
