// Writes the special props' pictures and animation packages under <root>/data/:
//   objects/fan              a 256 x 256 paper pinwheel: four curled blades in
//                            red, saffron, sky blue and leaf green, each lit
//                            along its fold, on a brass pin.
//   objects/fan_fruit        the same fan cut from fruit: orange and lime
//                            slices with pith spokes and seeds.
//   objects/fan_stick        a 32 x 256 turned wooden stick with grain.
//   objects/collectible_beacon/collectible_beacon   a stone plinth holding a
//                            crystal, dark in "hold_idle_off", lit and
//                            floating in "hold_idle_on".
//   objects/mailbox_small/mailbox_small   a post with a rounded mailbox and a
//                            red flag that rises when the ball comes near
//                            and drops once the letter is in.
//   objects/fruit_altar_3/fruitaltar_mini   a carved stone altar with a
//                            padlock while locked and a fruit gauge that
//                            fills over "unlocked_to_completed".
//
// the checkpoint's pictures (objects/checkpoint_on, objects/checkpoint_off;
// the thorns' debris is an effect picture of make_effects) and the pickups' pictures and the collectible's animation
// (tools/lib/PickupSamples.h).
//
//   make_specials_art [root]     (root defaults to the working folder)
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
#include "tools/lib/PickupSamples.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;
// The packages' pictures carry this many pixels a unit.
constexpr float kUnitPixels = 200.0f;

CColour WithAlpha(CColour c, float a)
{
  c.a = a;
  return Clamp(c);
}

// ---------------------------------------------------------------------------
// Pinwheel

const CColour kBladeColours[4] = {{0.88f, 0.20f, 0.22f, 1}, {0.98f, 0.74f, 0.16f, 1}, {0.22f, 0.58f, 0.92f, 1},
                                  {0.30f, 0.74f, 0.34f, 1}};

// One fan of four curled blades; fruit cuts them as citrus slices.
CColour Fan(float x, float y, bool fruit)
{
  const float c = 128.0f, radius = 122.0f;
  const float dx = x - c, dy = y - c;
  const float r = std::sqrt(dx * dx + dy * dy);
  float theta = std::atan2(dy, dx);
  if (theta < 0.0f)
    theta += 2.0f * kPi;
  const int blade = static_cast<int>(theta / (0.5f * kPi)) % 4;
  const float phi = theta - static_cast<float>(blade) * 0.5f * kPi; // 0 to pi/2 within the blade's quarter
  const float u = r / radius;
  // The blade narrows to its tip: it covers the quarter's leading part.
  const float width = 0.5f * kPi * (0.92f - 0.55f * u * u);
  const float edge = std::min({(width - phi) * r, phi * r + 2.0f, radius - r});
  const float coverage = Smooth(-1.0f, 1.0f, edge);
  CColour out{0, 0, 0, 0};
  if (coverage > 0.0f)
  {
    const float across = std::clamp(phi / std::max(width, 0.01f), 0.0f, 1.0f);
    CColour base = kBladeColours[blade];
    if (fruit)
    {
      const bool orange = blade % 2 == 0;
      base = orange ? CColour{0.98f, 0.56f, 0.12f, 1} : CColour{0.55f, 0.82f, 0.20f, 1};
      // Rind at the outer edge, pith spokes, a few seeds.
      const float rind = Smooth(radius - 14.0f, radius - 8.0f, r);
      const CColour rindColour = orange ? CColour{0.90f, 0.42f, 0.06f, 1} : CColour{0.25f, 0.55f, 0.10f, 1};
      const float spoke = std::exp(-std::pow((across - 0.5f) * r * 0.35f, 2.0f));
      base = Mix(base, CColour{1.0f, 0.96f, 0.85f, 1}, spoke * 0.7f * (1.0f - rind));
      base = Mix(base, rindColour, rind);
      const float seed = std::hypot(across - 0.3f, (u - 0.55f) * 3.0f);
      base = Mix(base, CColour{0.95f, 0.90f, 0.70f, 1}, (1.0f - Smooth(0.05f, 0.09f, seed)) * 0.9f);
    }
    // The fold: bright along the leading edge, shaded toward the curl.
    const float fold = 1.18f - 0.55f * across + 0.05f * ValueNoise(x, y, 9.0f, 11u);
    out = Scale(base, fold);
    out = Mix(out, CColour{1, 1, 1, 1}, std::exp(-std::pow(across * 14.0f, 2.0f)) * 0.35f);
    // A dark outline where the paper ends.
    out = Mix(out, Scale(base, 0.45f), 1.0f - Smooth(1.0f, 3.5f, edge));
    out.a = coverage;
  }
  // The brass pin on top.
  const float pin = Smooth(13.0f, 11.0f, r);
  if (pin > 0.0f)
  {
    const float light = std::clamp(1.0f - (dx + dy) / 24.0f, 0.4f, 1.4f);
    const CColour brass = Scale(CColour{0.86f, 0.66f, 0.30f, 1}, light);
    out = Mix(out, brass, pin);
    out.a = std::max(out.a, pin);
  }
  return Clamp(out);
}

CColour Stick(float x, float y)
{
  const float w = 32.0f;
  const float edge = RoundedBox(x, y, w * 0.5f, 128.0f, 11.0f, 126.0f, 10.0f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float across = (x - w * 0.5f) / 11.0f; // -1 to 1
  const float round = std::sqrt(std::max(0.0f, 1.0f - across * across));
  const float grain = 0.5f + 0.5f * std::sin(y * 0.09f + 6.0f * ValueNoise(x, y, 3.0f, 5u));
  CColour wood = Mix(CColour{0.55f, 0.36f, 0.20f, 1}, CColour{0.70f, 0.50f, 0.30f, 1}, grain * 0.6f);
  wood = Scale(wood, 0.6f + 0.6f * round - 0.2f * across);
  return WithAlpha(wood, coverage);
}

// ---------------------------------------------------------------------------
// Package pictures

CColour Stone(float x, float y, float light)
{
  const float n = ValueNoise(x, y, 7.0f, 23u) * 0.5f + ValueNoise(x, y, 19.0f, 29u) * 0.5f;
  return Scale(CColour{0.52f, 0.52f, 0.56f, 1}, (0.75f + 0.35f * n) * light);
}

CColour Plinth(float x, float y, float w, float h)
{
  const float edge = RoundedBox(x, y, w * 0.5f, h * 0.55f, w * 0.42f, h * 0.42f, 12.0f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float light = 1.15f - 0.5f * (y / h) - 0.2f * (x / w);
  CColour c = Stone(x, y, light);
  // Carved bands.
  const float band = std::fabs(std::fmod(y, h * 0.28f) - h * 0.14f);
  c = Mix(c, Scale(c, 0.6f), (1.0f - Smooth(1.5f, 3.5f, band)) * 0.7f);
  c = Mix(c, Scale(c, 0.5f), 1.0f - Smooth(0.0f, 4.0f, -edge));
  return WithAlpha(c, coverage);
}

CColour Crystal(float x, float y, float w, float h, bool lit)
{
  const float cx = w * 0.5f, cy = h * 0.5f;
  const float d = std::fabs(x - cx) / (w * 0.36f) + std::fabs(y - cy) / (h * 0.46f);
  const float coverage = Smooth(1.02f, 0.97f, d);
  const CColour glass = lit ? CColour{0.45f, 0.95f, 0.85f, 1} : CColour{0.18f, 0.28f, 0.34f, 1};
  const float facet = (x < cx) == (y < cy) ? 1.15f : 0.85f;
  CColour c = Scale(glass, facet * (1.1f - 0.3f * d));
  c = Mix(c, CColour{1, 1, 1, 1}, std::exp(-std::pow((x - cx * 0.8f) * 0.2f, 2.0f) - std::pow((y - cy * 0.6f) * 0.1f, 2.0f)) * 0.5f);
  float alpha = coverage;
  if (lit)
  {
    // A soft halo around the lit crystal.
    const float halo = std::exp(-d * d * 1.4f) * 0.55f;
    c = Mix(CColour{0.5f, 1.0f, 0.9f, 1}, c, coverage);
    alpha = std::max(coverage, halo);
  }
  return WithAlpha(c, alpha);
}

CColour Post(float x, float y, float w, float h)
{
  const float edge = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.3f, h * 0.48f, 6.0f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float grain = 0.5f + 0.5f * std::sin(y * 0.12f + 5.0f * ValueNoise(x, y, 4.0f, 7u));
  CColour c = Mix(CColour{0.45f, 0.30f, 0.18f, 1}, CColour{0.62f, 0.44f, 0.26f, 1}, grain);
  c = Scale(c, 1.2f - 0.6f * std::fabs(x - w * 0.5f) / (w * 0.3f));
  return WithAlpha(c, coverage);
}

CColour MailBox(float x, float y, float w, float h)
{
  const float edge = RoundedBox(x, y, w * 0.5f, h * 0.55f, w * 0.46f, h * 0.4f, h * 0.36f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float v = y / h;
  CColour c = Scale(CColour{0.20f, 0.36f, 0.72f, 1}, 1.35f - 0.8f * v);
  // A highlight along the rounded top, the slot, rivets.
  c = Mix(c, CColour{0.8f, 0.9f, 1.0f, 1}, std::exp(-std::pow((v - 0.28f) * 14.0f, 2.0f)) * 0.35f);
  const float slot = RoundedBox(x, y, w * 0.22f, h * 0.55f, w * 0.12f, h * 0.05f, 3.0f);
  c = Mix(c, CColour{0.05f, 0.06f, 0.10f, 1}, Smooth(1.0f, -1.0f, slot));
  for (float rx : {0.12f, 0.88f})
  {
    const float rivet = std::hypot(x - w * rx, y - h * 0.8f);
    c = Mix(c, CColour{0.85f, 0.85f, 0.8f, 1}, Smooth(4.0f, 2.5f, rivet));
  }
  c = Mix(c, Scale(c, 0.4f), 1.0f - Smooth(0.0f, 3.0f, -edge));
  return WithAlpha(c, coverage);
}

CColour Flag(float x, float y, float w, float h)
{
  // A pole on the left, the pennant on its top.
  const float pole = Smooth(1.0f, -1.0f, RoundedBox(x, y, w * 0.12f, h * 0.5f, 3.0f, h * 0.48f, 3.0f));
  const float pennant = Smooth(1.0f, -1.0f, RoundedBox(x, y, w * 0.55f, h * 0.2f, w * 0.42f, h * 0.16f, 4.0f));
  const float wave = 0.9f + 0.2f * std::sin(x * 0.15f);
  CColour c = Mix(CColour{0.35f, 0.35f, 0.38f, 1}, Scale(CColour{0.92f, 0.16f, 0.16f, 1}, wave), pennant);
  return WithAlpha(c, std::max(pole, pennant));
}

CColour AltarBody(float x, float y, float w, float h)
{
  const float top = RoundedBox(x, y, w * 0.5f, h * 0.25f, w * 0.48f, h * 0.12f, 10.0f);
  const float body = RoundedBox(x, y, w * 0.5f, h * 0.62f, w * 0.36f, h * 0.34f, 8.0f);
  const float edge = std::min(top, body);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float light = 1.2f - 0.55f * (y / h);
  CColour c = Stone(x, y, light);
  c = Mix(c, CColour{0.36f, 0.52f, 0.30f, 1}, ValueNoise(x, y, 11.0f, 41u) * 0.25f); // moss
  // A carved fruit emblem on the front.
  const float emblem = std::hypot(x - w * 0.5f, y - h * 0.62f);
  c = Mix(c, Scale(c, 0.65f), (1.0f - Smooth(2.0f, 4.0f, std::fabs(emblem - h * 0.14f))) * 0.8f);
  c = Mix(c, Scale(c, 0.5f), 1.0f - Smooth(0.0f, 4.0f, -edge));
  return WithAlpha(c, coverage);
}

CColour Gauge(float x, float y, float w, float h)
{
  const float edge = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.48f, h * 0.4f, h * 0.38f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  const float u = x / w;
  CColour c = Mix(CColour{0.98f, 0.55f, 0.10f, 1}, CColour{0.95f, 0.18f, 0.30f, 1}, u);
  c = Mix(c, CColour{1, 1, 0.85f, 1}, std::exp(-std::pow((y / h - 0.35f) * 6.0f, 2.0f)) * 0.5f);
  return WithAlpha(c, coverage);
}

CColour Padlock(float x, float y, float w, float h)
{
  const float body = RoundedBox(x, y, w * 0.5f, h * 0.65f, w * 0.36f, h * 0.28f, 8.0f);
  const float ring = std::fabs(std::hypot(x - w * 0.5f, y - h * 0.38f) - w * 0.22f) - w * 0.06f;
  const float shackle = y < h * 0.45f ? ring : 1e3f;
  const float edge = std::min(body, shackle);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  CColour c = body < shackle ? Scale(CColour{0.85f, 0.66f, 0.28f, 1}, 1.25f - 0.6f * (y / h))
                             : CColour{0.62f, 0.64f, 0.68f, 1};
  const float hole = std::hypot(x - w * 0.5f, y - h * 0.66f);
  c = Mix(c, CColour{0.1f, 0.08f, 0.05f, 1}, Smooth(5.0f, 3.0f, hole));
  return WithAlpha(c, coverage);
}

// ---------------------------------------------------------------------------
// Packages

struct CPackage
{
  const char* m_pName;
  std::vector<CArtLayer> m_lParts;
  std::vector<std::string> m_lActions;
  std::vector<CAnimeBone> m_lBones;
};

CPackage Beacon()
{
  CPackage p;
  p.m_pName = "objects/collectible_beacon/collectible_beacon";
  p.m_lActions = {"hold_idle_off", "hold_idle_on"};
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, 1.5707964f);
  const CAnimeBoneKey gem = BoneKey(0, 0.75f, 0.0f, 0.0f);
  CAnimeBone base = Bone("base", -1, root);
  CAnimeBone crystal = Bone("crystal", 0, gem);
  crystal.m_lActionKeys = {
      BoneActionKeys("hold_idle_on", gem, {},
                     {BoneKey(1, 0.75f, 0.0f, 0.0f), BoneKey(30, 0.82f, 0.0f, 0.0f), BoneKey(60, 0.75f, 0.0f, 0.0f)})};
  p.m_lBones = {base, crystal};
  p.m_lParts = {
      {"plinth", 0.7f, 0.6f, 0.0f, 0.3f, 0, Plinth, {true, true}},
      {"crystal_off", 0.32f, 0.5f, 0.0f, 0.0f, 1,
       [](float x, float y, float w, float h) { return Crystal(x, y, w, h, false); }, {true, false}},
      {"crystal_on", 0.4f, 0.6f, 0.0f, 0.0f, 1,
       [](float x, float y, float w, float h) { return Crystal(x, y, w, h, true); }, {false, true}},
  };
  return p;
}

CPackage Mailbox()
{
  CPackage p;
  p.m_pName = "objects/mailbox_small/mailbox_small";
  p.m_lActions = {"hold_unused", "unused_to_nearby", "hold_nearby", "nearby_to_unused", "nearby_to_used", "hold_used"};
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, 1.5707964f);
  const CAnimeBoneKey down = BoneKey(0, 0.55f, -0.3f, -1.5707964f);
  CAnimeBone post = Bone("post", -1, root);
  CAnimeBone flag = Bone("flag", 0, down);
  const float up = 0.0f;
  const float low = -1.5707964f;
  flag.m_lActionKeys = {
      BoneActionKeys("unused_to_nearby", down,
                     {BoneKey(1, 0, 0, low), BoneKey(8, 0, 0, up + 0.2f), BoneKey(12, 0, 0, up)}),
      BoneActionKeys("hold_nearby", down, {BoneKey(1, 0, 0, up), BoneKey(20, 0, 0, up + 0.08f), BoneKey(40, 0, 0, up)}),
      BoneActionKeys("nearby_to_unused", down, {BoneKey(1, 0, 0, up), BoneKey(12, 0, 0, low)}),
      BoneActionKeys("nearby_to_used", down,
                     {BoneKey(1, 0, 0, up), BoneKey(6, 0, 0, up + 0.3f), BoneKey(20, 0, 0, low)}),
  };
  CAnimeBone box = Bone("box", 0, BoneKey(0, 0.6f, 0.0f, 0.0f));
  box.m_lActionKeys = {BoneActionKeys(
      "nearby_to_used", BoneKey(0, 0.6f, 0.0f, 0.0f),
      {BoneKey(1, 0, 0, 0.0f), BoneKey(4, 0, 0, 0.06f), BoneKey(8, 0, 0, -0.05f), BoneKey(14, 0, 0, 0.0f)})};
  p.m_lBones = {post, flag, box};
  p.m_lParts = {
      {"post", 0.16f, 0.7f, 0.0f, 0.3f, 0, Post, {}},
      {"box", 0.8f, 0.45f, 0.0f, 0.0f, 2, MailBox, {}},
      {"flag", 0.3f, 0.4f, 0.1f, 0.15f, 1, Flag, {}},
  };
  return p;
}

CPackage Altar()
{
  CPackage p;
  p.m_pName = "objects/fruit_altar_3/fruitaltar_mini";
  p.m_lActions = {"hold_locked", "locked_to_unlocked", "unlocked_to_completed", "hold_completed"};
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, 1.5707964f);
  const CAnimeBoneKey gauge = BoneKey(0, 0.3f, -0.3f, -1.5707964f, 0.02f);
  CAnimeBone body = Bone("body", -1, root);
  CAnimeBone fill = Bone("gauge", 0, gauge);
  // The gauge fills over the 60 frames of "unlocked_to_completed".
  fill.m_lActionKeys = {
      BoneActionKeys("unlocked_to_completed", gauge, {}, {}, {BoneKey(1, 0, 0, 0, 0.02f), BoneKey(60, 0, 0, 0, 1.0f)}),
      BoneActionKeys("hold_completed", gauge, {}, {}, {BoneKey(1, 0, 0, 0, 1.0f), BoneKey(30, 0, 0, 0, 1.0f)})};
  CAnimeBone lock = Bone("lock", 0, BoneKey(0, 0.45f, 0.0f, -1.5707964f));
  lock.m_lActionKeys = {BoneActionKeys("locked_to_unlocked", BoneKey(0, 0.45f, 0.0f, -1.5707964f), {},
                                       {BoneKey(1, 0.45f, 0.0f, 0.0f), BoneKey(20, 0.9f, 0.0f, 0.0f)})};
  p.m_lBones = {body, fill, lock};
  p.m_lParts = {
      {"altar", 0.9f, 0.6f, 0.0f, 0.28f, 0, AltarBody, {true, true, true, true}},
      {"gauge", 0.6f, 0.09f, 0.3f, 0.0f, 1, Gauge, {false, false, true, true}},
      {"padlock", 0.22f, 0.26f, 0.0f, 0.0f, 2, Padlock, {true, true, false, false}},
  };
  return p;
}
} // namespace

// ---------------------------------------------------------------------------
// Checkpoint (objects/checkpoint_on, objects/checkpoint_off: a carved wooden
// post with a lantern, dark or lit)

namespace
{
CColour CheckpointPost(float x, float y, bool lit)
{
  const float w = 64.0f, h = 128.0f;
  CColour out{0, 0, 0, 0};
  // The lantern's glow behind everything when lit.
  const float lamp = std::hypot(x - w * 0.5f, y - h * 0.2f);
  if (lit)
    out = WithAlpha(CColour{1.0f, 0.85f, 0.45f, 1}, std::exp(-lamp * lamp / 500.0f) * 0.8f);
  // The post.
  const float post = RoundedBox(x, y, w * 0.5f, h * 0.64f, 7.0f, h * 0.34f, 3.0f);
  if (post < 1.0f)
  {
    const float grain = 0.5f + 0.5f * std::sin(y * 0.2f + 5.0f * ValueNoise(x, y, 3.0f, 61u));
    CColour wood = Mix(CColour{0.40f, 0.26f, 0.14f, 1}, CColour{0.60f, 0.42f, 0.24f, 1}, grain);
    wood = Scale(wood, 1.2f - 0.5f * std::fabs(x - w * 0.5f) / 7.0f);
    wood = Mix(wood, Scale(wood, 0.45f), 1.0f - Smooth(0.0f, 2.0f, -post));
    out = Mix(out, wood, Smooth(1.0f, -1.0f, post));
    out.a = std::max(out.a, Smooth(1.0f, -1.0f, post));
  }
  // The lantern: a brass cage round a glass that glows when lit.
  const float cage = RoundedBox(x, y, w * 0.5f, h * 0.2f, 15.0f, 18.0f, 6.0f);
  if (cage < 1.0f)
  {
    const float glass = RoundedBox(x, y, w * 0.5f, h * 0.2f, 10.0f, 13.0f, 4.0f);
    const CColour light = lit ? Mix(CColour{1.0f, 0.98f, 0.8f, 1}, CColour{1.0f, 0.7f, 0.2f, 1}, Smooth(0.0f, 12.0f, lamp))
                              : Mix(CColour{0.25f, 0.3f, 0.32f, 1}, CColour{0.12f, 0.15f, 0.17f, 1}, Smooth(0.0f, 12.0f, lamp));
    const CColour brass = Scale(CColour{0.80f, 0.62f, 0.28f, 1}, 1.2f - 0.01f * (y - h * 0.1f));
    CColour c = glass < 0.0f ? light : brass;
    // The cage's bars across the glass.
    if (glass < 0.0f && std::fabs(x - w * 0.5f) < 1.5f)
      c = brass;
    out = Mix(out, c, Smooth(1.0f, -1.0f, cage));
    out.a = std::max(out.a, Smooth(1.0f, -1.0f, cage));
  }
  // A little roof.
  const float roof = std::max(std::fabs(x - w * 0.5f) * 0.6f + (y - h * 0.04f), h * 0.02f - y);
  if (roof < 1.0f && y < h * 0.08f)
  {
    out = Mix(out, CColour{0.45f, 0.20f, 0.14f, 1}, Smooth(1.0f, -1.0f, roof));
    out.a = std::max(out.a, Smooth(1.0f, -1.0f, roof));
  }
  return Clamp(out);
}
} // namespace

static bool WriteCheckpointSamples(const char* tool, const fs::path& root, int& pictures)
{
  bool ok = WritePicture(tool, root, "objects/checkpoint_on", 64, 128, [](float x, float y) { return CheckpointPost(x, y, true); });
  ok = WritePicture(tool, root, "objects/checkpoint_off", 64, 128, [](float x, float y) { return CheckpointPost(x, y, false); }) && ok;
  pictures += 2;
  return ok;
}

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_specials_art";
  bool ok = true;
  int pictures = 0;
  ok = WritePicture(tool, root, "objects/fan", 256, 256, [](float x, float y) { return Fan(x, y, false); }) && ok;
  ok = WritePicture(tool, root, "objects/fan_fruit", 256, 256, [](float x, float y) { return Fan(x, y, true); }) && ok;
  ok = WritePicture(tool, root, "objects/fan_stick", 32, 256, Stick) && ok;
  pictures += 3;
  int packages = 0;
  for (const CPackage& package : {Beacon(), Mailbox(), Altar()})
  {
    const CAnimeProject project = ArtProject(package.m_pName, package.m_lActions, package.m_lBones, package.m_lParts);
    ok = WriteArtPackage(tool, root, package.m_pName, package.m_lParts, kUnitPixels, project, pictures) && ok;
    ++packages;
  }
  ok = WritePickupSamples(tool, root, pictures, packages) && ok;
  ok = WriteCheckpointSamples(tool, root, pictures) && ok;
  if (!ok)
    return 1;
  printf("%s: %d pictures and %d animation packages under %s/data\n", tool, pictures, packages, root.string().c_str());
  return 0;
}
