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
// the thorns' debris is an effect picture of make_effects), the pickups'
// pictures and the collectible's animation (tools/lib/PickupSamples.h), and:
//   objects/cannon_active, objects/cannon_inactive   the flipper cannon's
//                            bronze barrel on its iron mount, gold runes
//                            and a hot mouth while it holds the ball.
//   objects/spinner_<style>, objects/spinner_<style>_socket   the spinner's
//                            plate and its rail for "fruit", "mana",
//                            "ember" and "disabled".
//   objects/door_{s,l,curved}_{back,glow}   the rune door's stone slab,
//                            straight (small, large) and curved, and its
//                            cyan glow that the fill line uncovers.
//   objects/bottle, objects/bottle_broken   the pot, whole and broken.
//
//   make_specials_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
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

// ---------------------------------------------------------------------------
// The flipper cannon, the spinners, the rune doors and the pot.

// Over: b laid over a by b's alpha.
CColour Over(const CColour& a, const CColour& b)
{
  const float alpha = b.a + a.a * (1.0f - b.a);
  if (alpha <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float k = b.a / alpha;
  CColour out = Mix(a, b, k);
  out.a = alpha;
  return out;
}

// The cannon's barrel hanging from its mount, 128 x 320: the hinge's iron
// mount at (64, 63), a bronze tube with iron bands widening to the muzzle
// ring at the bottom. The active barrel glows with gold runes and a hot
// mouth.
CColour CannonBarrel(float x, float y, bool active)
{
  const float cx = 64.0f;
  CColour out{0, 0, 0, 0};
  if (y > 58.0f && y < 308.0f)
  {
    const float t = (y - 58.0f) / 250.0f;
    const bool ring = y > 276.0f;
    const bool band = std::fabs(y - 128.0f) < 7.0f || std::fabs(y - 206.0f) < 7.0f;
    const float half = ring ? 46.0f : 29.0f + 9.0f * t + (band ? 3.0f : 0.0f);
    const float edge = std::fabs(x - cx) - half;
    const float ends = std::max(60.0f - y, y - 306.0f);
    const float coverage = Smooth(1.0f, -1.0f, std::max(edge, ends));
    if (coverage > 0.0f)
    {
      const float across = std::clamp((x - cx) / half, -1.0f, 1.0f);
      const float round = std::sqrt(std::max(0.0f, 1.0f - across * across));
      const float light = 0.4f + 0.8f * round - 0.25f * across + 0.06f * ValueNoise(x, y, 6.0f, 41u);
      CColour metal = (ring || band) ? CColour{0.34f, 0.33f, 0.34f, 1} : CColour{0.74f, 0.5f, 0.24f, 1};
      if (active && !ring && !band)
        metal = Mix(metal, CColour{0.86f, 0.6f, 0.28f, 1}, 0.4f);
      CColour c = Scale(metal, light);
      // A bright streak down the tube and a dark lip at the mouth.
      c = Mix(c, CColour{1, 0.95f, 0.8f, 1}, std::exp(-std::pow((across + 0.35f) * 6.0f, 2.0f)) * 0.35f);
      c = Mix(c, CColour{0.08f, 0.06f, 0.05f, 1}, Smooth(300.0f, 306.0f, y) * 0.8f);
      if (active && !ring && !band && y > 140.0f && y < 270.0f)
      {
        // Runes along the tube: short glowing strokes.
        const float row = std::fmod(y - 140.0f, 26.0f);
        const float stroke = std::exp(-std::pow((x - cx - 8.0f * std::sin(y * 0.21f)) / 2.5f, 2.0f)) *
                             Smooth(2.0f, 5.0f, row) * Smooth(20.0f, 16.0f, row);
        c = Mix(c, CColour{1.0f, 0.88f, 0.4f, 1}, std::clamp(stroke * 1.2f, 0.0f, 1.0f));
      }
      if (active && ring)
        c = Mix(c, CColour{1.0f, 0.55f, 0.18f, 1}, 0.45f * Smooth(280.0f, 304.0f, y));
      c.a = coverage;
      out = Clamp(c);
    }
  }
  // The mount: an iron disc with a rim and a brass bolt, over the tube's top.
  const float r = std::hypot(x - cx, y - 63.0f);
  const float mount = Smooth(41.0f, 39.0f, r);
  if (mount > 0.0f)
  {
    const float light = std::clamp(1.05f - ((x - cx) + (y - 63.0f)) / 90.0f, 0.45f, 1.35f);
    CColour iron = Scale(CColour{0.32f, 0.31f, 0.33f, 1}, light);
    iron = Mix(iron, Scale(iron, 0.55f), Smooth(32.0f, 36.0f, r) * (1.0f - Smooth(38.0f, 40.0f, r)));
    const float bolt = Smooth(13.0f, 11.0f, r);
    iron = Mix(iron, Scale(CColour{0.86f, 0.68f, 0.32f, 1}, light), bolt);
    if (active)
      iron = Mix(iron, CColour{1.0f, 0.85f, 0.4f, 1}, Smooth(22.0f, 18.0f, r) * (1.0f - bolt) * 0.35f);
    iron.a = mount;
    out = Over(out, Clamp(iron));
  }
  return out;
}

struct CSpinnerLook
{
  const char* m_pName;
  CColour m_Main, m_Light, m_Dark;
  int m_iEmblem; // 0 leaf, 1 rune, 2 flame, 3 crack
};

const CSpinnerLook kSpinnerLooks[4] = {
    {"fruit", {0.98f, 0.56f, 0.14f, 1}, {1.0f, 0.86f, 0.5f, 1}, {0.62f, 0.26f, 0.06f, 1}, 0},
    {"mana", {0.42f, 0.44f, 0.96f, 1}, {0.78f, 0.82f, 1.0f, 1}, {0.2f, 0.16f, 0.52f, 1}, 1},
    {"ember", {0.92f, 0.32f, 0.12f, 1}, {1.0f, 0.78f, 0.36f, 1}, {0.45f, 0.08f, 0.04f, 1}, 2},
    {"disabled", {0.5f, 0.5f, 0.52f, 1}, {0.72f, 0.72f, 0.74f, 1}, {0.26f, 0.26f, 0.28f, 1}, 3},
};

// A spinner's plate, 256 x 48: a bevelled capsule in the style's colours
// with an emblem in a round boss at its middle.
CColour SpinnerPlate(float x, float y, const CSpinnerLook& look)
{
  const float edge = RoundedBox(x, y, 128.0f, 24.0f, 124.0f, 20.0f, 18.0f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float v = (y - 24.0f) / 20.0f; // -1 top to 1 bottom
  CColour c = Mix(look.m_Light, look.m_Main, Smooth(-1.0f, 0.2f, v));
  c = Mix(c, look.m_Dark, Smooth(0.3f, 1.0f, v) * 0.8f);
  // The bevel: a dark line a little inside the outline.
  c = Mix(c, look.m_Dark, std::exp(-std::pow((edge + 4.0f) / 1.6f, 2.0f)) * 0.6f);
  c = Scale(c, 0.92f + 0.16f * ValueNoise(x, y, 9.0f, 43u));
  const float dx = x - 128.0f, dy = y - 24.0f;
  const float r = std::hypot(dx, dy);
  if (r < 18.0f)
  {
    CColour boss = Mix(look.m_Light, look.m_Main, std::clamp((dx + dy) / 30.0f + 0.5f, 0.0f, 1.0f));
    float mark = 0.0f;
    switch (look.m_iEmblem)
    {
    case 0: // a leaf: a lens with a vein
      mark = Smooth(1.0f, -1.0f, std::hypot(dx * 0.6f, dy + 0.0f) - 10.0f + std::fabs(dx) * 0.35f) *
             (1.0f - 0.6f * std::exp(-dy * dy / 1.5f));
      boss = Mix(boss, CColour{0.3f, 0.7f, 0.25f, 1}, mark);
      break;
    case 1: // a rune: a diamond with a bar
      mark = Smooth(1.5f, 0.0f, std::fabs(std::fabs(dx) + std::fabs(dy) - 10.0f)) + Smooth(1.5f, 0.0f, std::fabs(dx)) * Smooth(8.0f, 6.0f, std::fabs(dy));
      boss = Mix(boss, CColour{0.9f, 1.0f, 1.0f, 1}, std::clamp(mark, 0.0f, 1.0f));
      break;
    case 2: // a flame: a teardrop
      mark = Smooth(1.0f, -1.0f, std::hypot(dx, (dy - 3.0f) * 0.8f) - 8.0f + std::max(0.0f, -dy) * 0.5f);
      boss = Mix(boss, CColour{1.0f, 0.9f, 0.5f, 1}, mark);
      break;
    default: // a crack across the boss
      mark = Smooth(1.2f, 0.0f, std::fabs(dy - 0.5f * dx + 2.0f * std::sin(dx * 0.7f)));
      boss = Mix(boss, look.m_Dark, mark * 0.9f);
      break;
    }
    boss = Mix(boss, look.m_Dark, Smooth(15.0f, 17.5f, r));
    c = Mix(c, boss, Smooth(18.0f, 16.5f, r));
  }
  c.a = coverage;
  return Clamp(c);
}

// A spinner's socket, 256 x 24: a dark iron rail between two capped posts
// tinted by the style.
CColour SpinnerSocket(float x, float y, const CSpinnerLook& look)
{
  CColour out{0, 0, 0, 0};
  const float rail = RoundedBox(x, y, 128.0f, 12.0f, 118.0f, 3.0f, 3.0f);
  const float railCover = Smooth(1.0f, -1.0f, rail);
  if (railCover > 0.0f)
  {
    CColour iron = Scale(CColour{0.25f, 0.24f, 0.26f, 1}, 1.1f - 0.25f * (y - 9.0f) / 6.0f);
    iron.a = railCover;
    out = Clamp(iron);
  }
  for (const float cx : {10.0f, 246.0f})
  {
    const float r = std::hypot(x - cx, y - 12.0f);
    const float cap = Smooth(10.5f, 9.0f, r);
    if (cap <= 0.0f)
      continue;
    const float light = std::clamp(1.2f - ((x - cx) + (y - 12.0f)) / 16.0f, 0.4f, 1.5f);
    CColour c = Scale(Mix(look.m_Main, CColour{0.8f, 0.64f, 0.3f, 1}, 0.5f), light);
    c = Mix(c, look.m_Dark, Smooth(6.0f, 8.5f, r) * 0.6f);
    c.a = cap;
    out = Over(out, Clamp(c));
  }
  return out;
}

// The rune door's slab, w x h: grey stone with rounded ends, an inset
// panel and three carved rune slots; lit (the glow picture) the slots and
// the panel's edge shine cyan and the stone is left clear.
CColour DoorSlab(float x, float y, float w, float h, bool glow)
{
  const float edge = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.5f - 3.0f, h * 0.5f - 3.0f, w * 0.3f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float panel = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.5f - 16.0f, h * 0.5f - 20.0f, w * 0.18f);
  const float groove = std::exp(-std::pow(panel / 2.2f, 2.0f));
  float rune = 0.0f;
  for (int i = 0; i < 3; ++i)
  {
    const float cy = h * (0.28f + 0.22f * static_cast<float>(i));
    const float d = std::fabs(x - w * 0.5f) + std::fabs(y - cy) * 0.8f;
    rune = std::max(rune, Smooth(2.5f, 0.0f, std::fabs(d - w * 0.16f)));
    rune = std::max(rune, Smooth(2.0f, 0.0f, std::fabs(x - w * 0.5f)) * Smooth(w * 0.1f, w * 0.08f, std::fabs(y - cy)));
  }
  if (glow)
  {
    const float halo = std::exp(-std::pow(panel / 10.0f, 2.0f)) * 0.5f;
    const float shine = std::clamp(std::max(rune, groove) + halo + 0.18f * (1.0f - Smooth(-30.0f, 0.0f, panel)), 0.0f, 1.0f);
    CColour c = Mix(CColour{0.3f, 0.95f, 0.9f, 1}, CColour{0.92f, 1.0f, 1.0f, 1}, rune);
    c.a = shine * coverage;
    return Clamp(c);
  }
  const float light = 0.78f + 0.22f * (1.0f - y / h) + 0.18f * FractalNoise(x, y, 24.0f, 47u, 3u) - 0.1f;
  CColour stone = Scale(CColour{0.55f, 0.56f, 0.6f, 1}, light);
  stone = Mix(stone, Scale(stone, 0.55f), groove * 0.8f);
  stone = Mix(stone, CColour{0.16f, 0.3f, 0.33f, 1}, rune * 0.85f);
  // The rim darkens toward the outline.
  stone = Mix(stone, Scale(stone, 0.6f), Smooth(-6.0f, 0.0f, edge));
  stone.a = coverage;
  return Clamp(stone);
}

// The curved door, 138 x 384: the same slab bent along the arc the body
// follows (centre 380.8 px to the left of the picture's 89, radii 332.8 to
// 428.8 at two picture pixels a level pixel).
CColour CurvedDoor(float x, float y, bool glow)
{
  const float cx = 89.0f - 380.8f, cy = 192.0f;
  const float r = std::hypot(x - cx, y - cy);
  const float phi = std::atan2(y - cy, x - cx);
  const float half = 0.5235988f;
  // Unbent: u across (0 to 96), v along (0 to 384).
  const float u = (r - 332.8f);
  const float v = (phi + half) / (2.0f * half) * 384.0f;
  if (u < -4.0f || u > 100.0f || v < -4.0f || v > 388.0f)
    return CColour{0, 0, 0, 0};
  return DoorSlab(u, v, 96.0f, 384.0f, glow);
}

// The pot, 64 x 128: a glazed clay bottle with a narrow neck and a lip; the
// broken one keeps the bottom with a jagged top and shards before it.
CColour Bottle(float x, float y, bool broken)
{
  const float cx = 32.0f;
  const float dy = y - 84.0f;
  // The body: a squat ellipse; the neck: a tube up to the lip.
  const float body = std::hypot((x - cx) / 28.0f, dy / 40.0f) - 1.0f;
  const float neck = std::max(std::fabs(x - cx) - 9.0f, std::max(18.0f - y, y - 60.0f));
  const float lip = RoundedBox(x, y, cx, 18.0f, 13.0f, 5.0f, 3.0f);
  float inside = std::min({body * 28.0f, neck, lip});
  if (broken)
  {
    // Only below a jagged line; shards lie at the foot.
    const float jag = 78.0f + 8.0f * std::sin(x * 0.9f) + 5.0f * std::sin(x * 2.3f + 1.0f);
    inside = std::max(inside, jag - y);
    for (const auto& [sx, sy, sr] : {std::tuple{8.0f, 122.0f, 5.0f}, std::tuple{55.0f, 121.0f, 6.0f},
                                     std::tuple{47.0f, 125.0f, 3.5f}})
      inside = std::min(inside, std::fabs(x - sx) + std::fabs(y - sy) * 1.6f - sr);
  }
  const float coverage = Smooth(1.0f, -1.0f, inside);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  const float across = std::clamp((x - cx) / 28.0f, -1.0f, 1.0f);
  const float light = 0.55f + 0.6f * std::sqrt(std::max(0.0f, 1.0f - across * across)) - 0.25f * across;
  CColour clay = Scale(CColour{0.78f, 0.42f, 0.24f, 1}, light);
  // A painted band and a gloss.
  clay = Mix(clay, Scale(CColour{0.2f, 0.36f, 0.55f, 1}, light), Smooth(3.0f, 1.5f, std::fabs(y - 92.0f)) * 0.9f);
  clay = Mix(clay, CColour{1, 0.96f, 0.9f, 1}, std::exp(-std::pow((x - 20.0f) / 3.0f, 2.0f) - std::pow((y - 74.0f) / 12.0f, 2.0f)) * 0.6f);
  if (broken)
    clay = Mix(clay, CColour{0.35f, 0.18f, 0.1f, 1}, Smooth(-3.0f, 0.0f, inside) * 0.7f);
  clay.a = coverage;
  return Clamp(clay);
}

bool WriteCannonSpinnerDoorArt(const char* tool, const fs::path& root, int& pictures)
{
  bool ok = true;
  ok = WritePicture(tool, root, "objects/cannon_active", 128, 320, [](float x, float y) { return CannonBarrel(x, y, true); }) && ok;
  ok = WritePicture(tool, root, "objects/cannon_inactive", 128, 320, [](float x, float y) { return CannonBarrel(x, y, false); }) && ok;
  pictures += 2;
  for (const CSpinnerLook& look : kSpinnerLooks)
  {
    const std::string name = std::string("objects/spinner_") + look.m_pName;
    ok = WritePicture(tool, root, name, 256, 48, [&](float x, float y) { return SpinnerPlate(x, y, look); }) && ok;
    ok = WritePicture(tool, root, name + "_socket", 256, 24, [&](float x, float y) { return SpinnerSocket(x, y, look); }) && ok;
    pictures += 2;
  }
  for (const bool glow : {false, true})
  {
    const char* part = glow ? "glow" : "back";
    ok = WritePicture(tool, root, std::string("objects/door_s_") + part, 96, 256,
                      [&](float x, float y) { return DoorSlab(x, y, 96.0f, 256.0f, glow); }) && ok;
    ok = WritePicture(tool, root, std::string("objects/door_l_") + part, 96, 384,
                      [&](float x, float y) { return DoorSlab(x, y, 96.0f, 384.0f, glow); }) && ok;
    ok = WritePicture(tool, root, std::string("objects/door_curved_") + part, 138, 384,
                      [&](float x, float y) { return CurvedDoor(x, y, glow); }) && ok;
    pictures += 3;
  }
  ok = WritePicture(tool, root, "objects/bottle", 64, 128, [](float x, float y) { return Bottle(x, y, false); }) && ok;
  ok = WritePicture(tool, root, "objects/bottle_broken", 64, 128, [](float x, float y) { return Bottle(x, y, true); }) && ok;
  pictures += 2;
  return ok;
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
  ok = WriteCannonSpinnerDoorArt(tool, root, pictures) && ok;
  ok = WriteCheckpointSamples(tool, root, pictures) && ok;
  if (!ok)
    return 1;
  printf("%s: %d pictures and %d animation packages under %s/data\n", tool, pictures, packages, root.string().c_str());
  return 0;
}
