// The chest's, the thorns' and the kickback's packages, painted pixel by pixel.
#include "tools/lib/ChestSamples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"

namespace fs = std::filesystem;

namespace
{
// Paints and animates three packages: a chest with a hinged lid, a thorn bramble, and a round
// furry creature with one foot and one ear. Per-pixel painters return colour and alpha, layer
// tables place their pictures and name a bone by index, and the Make functions build the bones in
// that same index order with keys per action. WriteChestSamples hands the tables and projects to
// the package writer. kChestOpenMarkerFrame is shared by the lid keys, the body keys and the
// "open" marker, so these stay in step.
constexpr float kPi = 3.14159265f;
// Root bones are turned by this angle, so in their children's frames x is height and y is distance
// to the left.
constexpr float kUp = kPi * 0.5f;
constexpr float kUnitPixels = 200.0f;
const char kTool[] = "make_anime";

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return Clamp(c);
}

float Ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
  // A scaled radius and not a true distance: it is -min(rx, ry) at the centre and 0 on the edge,
  // and it underestimates along the longer axis.
  const float nx = (x - cx) / rx, ny = (y - cy) / ry;
  return (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
}

// A dark rim and a soft edge around a shape at the distance (negative inside).
CColour Rimmed(CColour c, float distance, const CColour& rim)
{
  // The rim colour is a parameter because the chest, lock, thorns and fur use different ones.
  // Alpha is 0.5 exactly on the edge and replaces the alpha that came in.
  c = Mix(c, rim, 1.0f - Smooth(1.0f, 4.0f, -distance));
  return WithAlpha(c, 0.5f - distance);
}

// ---------------------------------------------------------------------------
// Chest

const CColour kWoodDark{0.36f, 0.20f, 0.10f, 1.0f};
const CColour kWoodLight{0.66f, 0.42f, 0.22f, 1.0f};
const CColour kIron{0.30f, 0.31f, 0.34f, 1.0f};
const CColour kBrass{0.90f, 0.70f, 0.28f, 1.0f};
const CColour kInk{0.10f, 0.06f, 0.04f, 1.0f};

// Planks running across, with grain and knots.
CColour Planks(float x, float y, float h, float count, float light)
{
  const float plank = y / h * count;
  // Distance to the nearest plank border, in planks. The picture's top counts as a border, and so
  // does its bottom when count is whole; the lid's 2.5 planks end in the middle of one.
  const float seam = std::fabs(plank - std::round(plank));
  // Sampling the noise at three times y makes it change faster down than across, so the streaks
  // run along the planks.
  const float grain = 0.5f + 0.5f * std::sin(x * 0.07f + 7.0f * ValueNoise(x, y * 3.0f, 6.0f, 13u));
  CColour c = Mix(kWoodDark, kWoodLight, 0.35f + 0.45f * grain);
  c = Scale(c, light * (0.92f + 0.16f * NoiseHash(static_cast<int>(plank), 3, 19u)));
  return Mix(c, Scale(kWoodDark, 0.5f), (1.0f - Smooth(0.02f, 0.06f, seam)) * 0.8f);
}

// Iron bands down the front at the two quarter marks, with rivets.
CColour Banded(CColour c, float x, float y, float w, float h)
{
  for (const float at : {0.22f, 0.78f})
  {
    const float band = std::fabs(x - w * at) - w * 0.05f;
    if (band < 0.0f)
    {
      // The last term is 0 at the band's middle and 1 at its edges, which brightens the edges by
      // 0.075.
      CColour iron = Scale(kIron, 1.15f - 0.5f * (y / h) + 0.25f * (band / (w * 0.05f) + 1.0f) * 0.3f);
      // The modulo repeats one rivet every 0.3 of the height, with centres at 0.03, 0.33, 0.63 and
      // 0.93.
      const float rivet = std::hypot(x - w * at, std::fmod(y + h * 0.12f, h * 0.3f) - h * 0.15f);
      iron = Mix(iron, CColour{0.75f, 0.76f, 0.8f, 1.0f}, 1.0f - Smooth(2.0f, 3.5f, rivet));
      c = Mix(c, iron, Smooth(0.0f, -1.5f, band));
    }
  }
  return c;
}

CColour ChestBody(float x, float y, float w, float h)
{
  const float d = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.48f, h * 0.47f, 8.0f);
  if (d > 1.0f)
    return CColour{};
  CColour c = Planks(x, y, h, 3.0f, 1.15f - 0.35f * (y / h));
  // Order matters here: the bands cover the planks, the brass trim then crosses over the bands,
  // and the rim comes last so it outlines them all.
  c = Banded(c, x, y, w, h);
  // A brass trim along the top edge.
  c = Mix(c, Scale(kBrass, 1.1f - 0.3f * std::fabs(x / w - 0.5f)), Smooth(h * 0.1f, h * 0.06f, y));
  return Rimmed(c, d, kInk);
}

CColour ChestBack(float x, float y, float w, float h)
{
  // The dark inside, seen over the front when the lid lifts.
  const float d = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.47f, h * 0.46f, 6.0f);
  if (d > 1.0f)
    return CColour{};
  CColour c = Scale(Planks(x, y, h, 2.0f, 0.45f), 0.8f + 0.4f * (y / h));
  return Rimmed(c, d, kInk);
}

CColour ChestLid(float x, float y, float w, float h)
{
  // A curved top over a straight rim.
  const float dome = Ellipse(x, y, w * 0.5f, h * 0.95f, w * 0.49f, h * 0.9f);
  const float rim = RoundedBox(x, y, w * 0.5f, h * 0.82f, w * 0.49f, h * 0.17f, 4.0f);
  // min joins the dome and the straight rim into one shape. The dome is an ellipse centred at 0.95
  // of the height, so its lower half would run far below the picture; max with y - 0.99 h cuts it
  // flat.
  const float d = std::max(std::min(dome, rim), y - h * 0.99f);
  if (d > 1.0f)
    return CColour{};
  const float light = 1.3f - 0.6f * (y / h) - 0.15f * (x / w);
  CColour c = Planks(x, y, h, 2.5f, light);
  c = Banded(c, x, y, w, h);
  // Taking the absolute distance draws a brass line along the whole outline of the straight rim,
  // including its top side, which lies inside the dome.
  c = Mix(c, Scale(kBrass, light), 1.0f - Smooth(1.0f, 3.0f, std::fabs(rim)));
  // A highlight across the dome.
  c = Mix(c, CColour{1.0f, 0.92f, 0.75f, 1.0f}, std::exp(-std::pow((y / h - 0.28f) * 7.0f, 2.0f)) * 0.18f);
  return Rimmed(c, d, kInk);
}

CColour ChestLock(float x, float y, float w, float h)
{
  const float plate = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.42f, h * 0.46f, 6.0f);
  if (plate > 1.0f)
    return CColour{};
  CColour c = Scale(kBrass, 1.25f - 0.6f * (y / h));
  // A circle joined with a narrow slot. In a 28 by 36 pixel picture the circle ends near y = 17.9
  // and the slot starts near 17.3, so the two overlap into one keyhole.
  const float hole = std::min(std::hypot(x - w * 0.5f, y - h * 0.42f) - w * 0.1f,
                              RoundedBox(x, y, w * 0.5f, h * 0.62f, w * 0.05f, h * 0.14f, 1.0f));
  c = Mix(c, kInk, Smooth(1.0f, -1.0f, hole));
  return Rimmed(c, plate, Scale(kBrass, 0.4f));
}

CColour ChestGold(float x, float y, float w, float h)
{
  // A heap of coins with a warm glow over it.
  const float heap = Ellipse(x, y, w * 0.5f, h * 0.95f, w * 0.46f, h * 0.7f);
  // Strongest slightly inside the ellipse's edge, where the distance is -0.21 h, and weaker
  // towards both the middle and the outside.
  const float glow = std::exp(-std::pow(Ellipse(x, y, w * 0.5f, h * 0.7f, w * 0.5f, h * 0.6f) / (h * 0.35f) + 0.6f, 2.0f));
  CColour c = Mix(CColour{1.0f, 0.85f, 0.4f, 1.0f}, CColour{1.0f, 0.97f, 0.75f, 1.0f}, 0.5f);
  float alpha = glow * 0.6f;
  if (heap < 1.0f)
  {
    const float coin = ValueNoise(x, y, 5.0f, 71u);
    c = Scale(Mix(kBrass, CColour{1.0f, 0.92f, 0.45f, 1.0f}, coin), 0.9f + 0.5f * Smooth(0.6f, 0.9f, coin));
    // The larger alpha wins, so the heap's soft edge fades into the glow instead of cutting a gap
    // in it. Deep in the heap the value exceeds 1 and WithAlpha clamps it.
    alpha = std::max(alpha, 0.5f - heap);
  }
  return WithAlpha(c, alpha);
}

using CCurve = std::vector<std::pair<int32_t, float>>;

// A curve here pairs an exact frame with a value. The positions can stay zero because the result
// is passed as angle keys; SideKeys leaves the angle zero for the same reason, as its result is
// passed as position keys.
std::vector<CAnimeBoneKey> AngleKeys(const CCurve& curve)
{
  std::vector<CAnimeBoneKey> keys;
  for (const auto& [frame, angle] : curve)
    keys.push_back(BoneKey(frame, 0.0f, 0.0f, angle));
  return keys;
}

std::vector<CAnimeBoneKey> SideKeys(const CAnimeBoneKey& rest, const CCurve& curve)
{
  std::vector<CAnimeBoneKey> keys;
  for (const auto& [frame, side] : curve)
    keys.push_back(BoneKey(frame, rest.m_fX, rest.m_fY + side, 0.0f));
  return keys;
}

// Ordered back to front. The gold's flags follow the order of ChestActionNames and hide it in
// "hold_closed", so adding or moving an action means changing the flags too. Bone 0 is the body
// and bone 1 the lid.
const std::vector<CArtLayer>& ChestParts()
{
  // Shown per action: hold_closed, closed_to_nearby, hold_nearby,
  // nearby_to_closed, nearby_to_open, hold_open, nearby_to_fail.
  static const std::vector<CArtLayer> s_Parts = {
      {"back", 0.92f, 0.34f, 0.0f, 0.52f, 0, ChestBack, {}},
      {"gold", 0.8f, 0.36f, 0.0f, 0.6f, 0, ChestGold, {false, true, true, true, true, true, true}},
      {"body", 1.0f, 0.56f, 0.0f, 0.28f, 0, ChestBody, {}},
      {"lock", 0.14f, 0.18f, 0.0f, 0.4f, 0, ChestLock, {}},
      {"lid", 1.02f, 0.36f, 0.0f, 0.72f, 1, ChestLid, {}},
  };
  return s_Parts;
}

// ---------------------------------------------------------------------------
// Thorns

const CColour kBramble{0.20f, 0.30f, 0.12f, 1.0f};
const CColour kBrambleLight{0.42f, 0.52f, 0.20f, 1.0f};
const CColour kThornTip{0.78f, 0.16f, 0.12f, 1.0f};

// Thorny stems: a few wavy strands with hooked spikes.
CColour Bramble(float x, float y, float w, float h, uint32_t seed)
{
  // Starting far away leaves a pixel that no strand reaches at a distance above 1, so it comes out
  // transparent.
  float best = 1e3f;
  float spike = 1e3f;
  float along = 0.0f;
  for (int i = 0; i < 4; ++i)
  {
    const float phase = NoiseHash(i, 1, seed) * 6.0f;
    const float cy = h * (0.35f + 0.15f * static_cast<float>(i)) + h * 0.12f * std::sin(x / w * 9.0f + phase);
    // Each strand ends at its own place short of the picture's edge and
    // thins to a point there, so the bramble has no cut-off ends.
    const float start = w * (0.02f + 0.12f * NoiseHash(i, 5, seed));
    const float end = w * (0.98f - 0.12f * NoiseHash(i, 7, seed));
    // Rises from 0 at either end of the strand to 1 over 0.12 of the width. The square root below
    // keeps the stem thick until close to its point.
    const float taper = std::clamp(std::min(x - start, end - x) / (w * 0.12f), 0.0f, 1.0f);
    if (taper <= 0.0f)
      continue;
    const float stem = std::fabs(y - cy) - h * 0.045f * std::sqrt(taper);
    if (stem < best)
    {
      best = stem;
      along = x / w;
    }
    // Spikes every so often, pointing up or down along the strand.
    const float period = w * 0.07f;
    // Position within the current spike's stretch, 0 at its middle. The phase shifts the strands
    // against each other so their spikes do not line up.
    const float local = std::fmod(x + phase * 40.0f, period) - period * 0.5f;
    // Alternates from one spike to the next, and adding i flips the pattern between neighbouring
    // strands. With -1, t is positive above the stem, so the spike points up.
    const float up = (static_cast<int>((x + phase * 40.0f) / period) + i) % 2 == 0 ? -1.0f : 1.0f;
    const float t = (y - cy) * up; // along the spike, 0 at the stem
    if (taper > 0.4f && t > 0.0f && t < h * 0.16f)
    {
      // The half width shrinks to zero at the tip, and the t * 0.25 below leans the spike to the
      // right. In a 100 pixel high picture a spike is 16 long, 3.5 in half width at the base, and
      // its tip leans 4.
      const float half = h * 0.035f * (1.0f - t / (h * 0.16f));
      spike = std::min(spike, std::fabs(local - t * 0.25f) - half);
    }
  }
  const float d = std::min(best, spike);
  if (d > 1.0f)
    return CColour{};
  CColour c = Mix(kBramble, kBrambleLight, 0.4f + 0.4f * ValueNoise(x, y, 5.0f, seed));
  c = Scale(c, 0.8f + 0.3f * std::sin(along * 40.0f));
  // Pixels nearer to a spike than to a stem turn mostly red; a strict test leaves ties with the
  // stem.
  if (spike < best)
    c = Mix(c, kThornTip, 0.75f);
  return Rimmed(c, d, Scale(kBramble, 0.4f));
}

CColour BrambleBack(float x, float y, float w, float h)
{
  // Darkened so that it falls back behind the three clusters. The alpha is put back from the
  // unscaled colour, so the outline does not change.
  CColour c = Bramble(x, y, w, h, 91u);
  return WithAlpha(Scale(c, 0.6f), c.a);
}
CColour BrambleLeft(float x, float y, float w, float h) { return Bramble(x, y, w, h, 17u); }
CColour BrambleMid(float x, float y, float w, float h) { return Bramble(x, y, w, h, 29u); }
CColour BrambleRight(float x, float y, float w, float h) { return Bramble(x, y, w, h, 43u); }

// ---------------------------------------------------------------------------
// Kickback

const CColour kFur{0.86f, 0.52f, 0.22f, 1.0f};
const CColour kFurLight{0.98f, 0.78f, 0.45f, 1.0f};

CColour KickbackBody(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.52f, w * 0.47f, h * 0.45f);
  if (d > 1.0f)
    return CColour{};
  const float nx = (x - w * 0.5f) / (w * 0.47f), ny = (y - h * 0.52f) / (h * 0.45f);
  CColour c = Mix(kFur, kFurLight, std::clamp(0.6f - 0.5f * (nx * 0.5f + ny), 0.0f, 1.0f));
  c = Scale(c, 0.9f + 0.2f * FractalNoise(x, y, 6.0f, 5u, 3u));
  // Two bright eyes and a grin.
  for (const float side : {-1.0f, 1.0f})
  {
    const float eye = std::hypot(x - w * (0.5f + side * 0.17f), y - h * 0.42f);
    c = Mix(c, CColour{1.0f, 1.0f, 0.95f, 1.0f}, 1.0f - Smooth(w * 0.08f, w * 0.1f, eye));
    // Both pupils are moved by the same 0.02 of the width to the right, so the eyes look in one
    // direction.
    const float pupil = std::hypot(x - w * (0.52f + side * 0.17f), y - h * 0.43f);
    c = Mix(c, kInk, 1.0f - Smooth(w * 0.04f, w * 0.055f, pupil));
  }
  const float grin = std::fabs(std::hypot(x - w * 0.5f, y - h * 0.5f) - w * 0.16f);
  // Keeps the bottom arc of a ring. At 160 by 160 pixels the ring's radius is 25.6 and the cut
  // lies 16 below its centre, leaving a grin about 40 pixels wide.
  if (y > h * 0.6f)
    c = Mix(c, kInk, 1.0f - Smooth(1.0f, 2.5f, grin));
  return Rimmed(c, d, Scale(kFur, 0.35f));
}

CColour KickbackFoot(float x, float y, float w, float h)
{
  // A long leg ending in a big flat foot.
  const float leg = RoundedBox(x, y, w * 0.3f, h * 0.4f, w * 0.1f, h * 0.4f, w * 0.1f);
  const float foot = Ellipse(x, y, w * 0.55f, h * 0.85f, w * 0.44f, h * 0.14f);
  const float d = std::min(leg, foot);
  if (d > 1.0f)
    return CColour{};
  // Whichever shape is nearer decides the colour, so the brown foot and the furry leg meet without
  // a separate mask.
  CColour c = Scale(foot < leg ? CColour{0.55f, 0.30f, 0.14f, 1.0f} : kFur, 1.1f - 0.3f * (y / h));
  return Rimmed(c, d, Scale(kFur, 0.35f));
}

CColour KickbackEar(float x, float y, float w, float h)
{
  const float t = std::clamp(y / h, 0.0f, 1.0f);
  // The ear is a point at the top and widens all the way to the picture's bottom, where it has no
  // closing edge of its own.
  const float d = std::fabs(x - w * 0.5f) - w * 0.45f * std::sin(t * kPi * 0.5f) - 0.5f;
  if (d > 1.0f || y < 0.0f)
    return CColour{};
  const CColour c = Mix(CColour{0.95f, 0.6f, 0.6f, 1.0f}, kFur, Smooth(0.0f, w * 0.2f, -d));
  return Rimmed(c, d, Scale(kFur, 0.35f));
}

// Writes one package; counts its pictures.
bool WritePackage(const fs::path& root, const char* name, const std::vector<CArtLayer>& parts,
                  const CAnimeProject& project)
{
  int pictures = 0;
  return WriteArtPackage(kTool, root, name, parts, kUnitPixels, project, pictures);
}

// Bone numbers follow MakeThornsProject: the base is 0, then left, mid and right. The left cluster
// is at x = -0.48 here but at +0.48 in its bone key, because a child's y counts to the left.
const std::vector<CArtLayer> kThornsParts = {
    {"bramble_back", 1.7f, 0.5f, 0.0f, 0.2f, 0, BrambleBack, {}},
    {"thorns_left", 0.7f, 0.42f, -0.48f, 0.16f, 1, BrambleLeft, {}},
    {"thorns_mid", 0.7f, 0.46f, 0.0f, 0.2f, 2, BrambleMid, {}},
    {"thorns_right", 0.7f, 0.42f, 0.48f, 0.16f, 3, BrambleRight, {}},
};

const std::vector<CArtLayer> kKickbackParts = {
    {"ear", 0.22f, 0.3f, 0.0f, 0.95f, 2, KickbackEar, {}},
    {"foot", 0.5f, 0.6f, 0.12f, -0.05f, 1, KickbackFoot, {}},
    {"body", 0.8f, 0.8f, 0.0f, 0.45f, 0, KickbackBody, {}},
};
} // namespace

std::vector<std::string> ChestActionNames()
{
  return {"hold_closed", "closed_to_nearby", "hold_nearby", "nearby_to_closed", "nearby_to_open", "hold_open",
          "nearby_to_fail"};
}

CAnimeProject MakeChestProject()
{
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, kUp);
  // The lid's hinge at the top of the left side; it swings up to the left.
  const CAnimeBoneKey hinge = BoneKey(0, 0.54f, 0.5f, -kUp);
  // The hinge's angle cancels the root's, so the closed lid's bone points right from the left
  // corner. Its height of 0.54 is the lid picture's lower edge: 0.72 less half of 0.36.
  CAnimeBone body = Bone("body", -1, root, 0.5f);
  CAnimeBone lid = Bone("lid", 0, hinge, 1.0f);
  const float peek = -kUp - 0.28f;
  const float open = -kUp - 1.9f;
  // The curves below read as turns clockwise from the closed lid; the lid
  // turns the other way, up and over to the left.
  auto lidKeys = [&](const char* action, const CCurve& curve) {
    // Mirrors the angle about the closed pose: -kUp maps to itself, while open, written as -kUp -
    // 1.9, becomes -kUp + 1.9, a swing of about 109 degrees.
    CCurve absolute;
    for (const auto& [frame, angle] : curve)
      absolute.push_back({frame, -2.0f * kUp - angle});
    return BoneActionKeys(action, hinge, AngleKeys(absolute));
  };
  // Poses chain between actions: "closed_to_nearby" ends at peek, where "hold_nearby" and the
  // nearby_to actions start, and "nearby_to_open" ends at open + 0.1, where "hold_open" begins.
  // Changing one end needs the other changed too. The marker frame has to lie between 6 and 14 for
  // the lid's keys to stay in order.
  lid.m_lActionKeys = {
      lidKeys("hold_closed", {{1, -kUp}, {40, -kUp}}),
      lidKeys("closed_to_nearby", {{1, -kUp}, {5, peek - 0.06f}, {8, peek}}),
      lidKeys("hold_nearby", {{1, peek}, {20, peek + 0.08f}, {40, peek}}),
      lidKeys("nearby_to_closed", {{1, peek}, {6, -kUp + 0.03f}, {8, -kUp}}),
      lidKeys("nearby_to_open", {{1, peek}, {6, -kUp - 0.1f}, {kChestOpenMarkerFrame, open}, {14, open + 0.22f},
                                 {18, open + 0.05f}, {24, open + 0.1f}}),
      lidKeys("hold_open", {{1, open + 0.1f}, {20, open + 0.16f}, {40, open + 0.1f}}),
      lidKeys("nearby_to_fail", {{1, peek}, {3, -kUp - 0.04f}, {6, peek - 0.04f}, {9, -kUp - 0.06f}, {12, peek + 0.04f},
                                 {16, peek}}),
  };
  // The whole chest shakes on a locked try and hops as it opens.
  body.m_lActionKeys = {
      BoneActionKeys("nearby_to_fail", root, {}, SideKeys(root, {{1, 0.0f}, {3, 0.03f}, {6, -0.03f}, {9, 0.02f}, {12, -0.02f}, {16, 0.0f}})),
      BoneActionKeys("nearby_to_open", root, {},
                     {BoneKey(1, 0.0f, 0.0f, 0.0f), BoneKey(6, -0.03f, 0.0f, 0.0f), BoneKey(kChestOpenMarkerFrame, 0.05f, 0.0f, 0.0f),
                      BoneKey(16, 0.0f, 0.0f, 0.0f), BoneKey(24, 0.0f, 0.0f, 0.0f)}),
  };
  // The list order makes the body bone 0 and the lid bone 1, as the lid's parent number and
  // ChestParts expect.
  CAnimeProject project = ArtProject(kChestPackage, ChestActionNames(), {body, lid}, ChestParts());
  // The first marker of a set stands for the action's start and is not kept.
  project.m_lBoneLayers.back().m_lMarkerSets = {{"nearby_to_open", {{0, "start"}, {kChestOpenMarkerFrame, "open"}}}};
  return project;
}

CAnimeProject MakeThornsProject()
{
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, kUp);
  CAnimeBone base = Bone("base", -1, root, 0.3f);
  std::vector<CAnimeBone> bones = {base};
  const float sides[3] = {0.48f, 0.0f, -0.48f};
  const char* names[3] = {"left", "mid", "right"};
  for (int i = 0; i < 3; ++i)
  {
    const CAnimeBoneKey rest = BoneKey(0, 0.1f, sides[i], 0.0f);
    CAnimeBone cluster = Bone(names[i], 0, rest, 0.3f);
    // The middle cluster leans against its two neighbours, so the three do not move as one block.
    const float k = i == 1 ? 1.0f : -1.0f;
    // The idle sway peaks at frame 20, 30 or 40 depending on the cluster and is back at zero at
    // 60, so it loops. "active" is a damped swing of 0.12, -0.08 and 0.04 that settles by frame
    // 12, with a short dip in height at frame 3.
    cluster.m_lActionKeys = {
        BoneActionKeys("hold_idle", rest, {BoneKey(1, 0, 0, 0.0f), BoneKey(20 + 10 * i, 0, 0, 0.03f * k), BoneKey(60, 0, 0, 0.0f)}),
        BoneActionKeys("active", rest, {BoneKey(1, 0, 0, 0.0f), BoneKey(3, 0, 0, 0.12f * k), BoneKey(6, 0, 0, -0.08f * k),
                                        BoneKey(9, 0, 0, 0.04f * k), BoneKey(12, 0, 0, 0.0f)},
                       {BoneKey(1, 0.1f, sides[i], 0), BoneKey(3, 0.06f, sides[i], 0), BoneKey(12, 0.1f, sides[i], 0)}),
    };
    bones.push_back(cluster);
  }
  return ArtProject(kThornsPackage, {"hold_idle", "active"}, bones, kThornsParts);
}

CAnimeProject MakeKickbackProject()
{
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, kUp);
  // Relative to the upright body, a half turn points the foot down, and the negative y puts the
  // hip to the right of the middle.
  const CAnimeBoneKey hip = BoneKey(0, 0.2f, -0.1f, kPi);
  const CAnimeBoneKey crown = BoneKey(0, 0.8f, 0.0f, 0.0f);
  CAnimeBone body = Bone("body", -1, root, 0.6f);
  CAnimeBone foot = Bone("foot", 0, hip, 0.4f);
  CAnimeBone ear = Bone("ear", 0, crown, 0.2f);
  // "hold_drain_enter" makes a full turn in steps of about a third, so its last pose looks like
  // its first. The foot and ear have no keys for it and are carried round by the body.
  body.m_lActionKeys = {
      BoneActionKeys("hold_drain_enter", root, {BoneKey(1, 0, 0, kUp), BoneKey(10, 0, 0, kUp + 2.1f), BoneKey(20, 0, 0, kUp + 4.2f),
                                                BoneKey(30, 0, 0, kUp + 6.2831853f)}),
      BoneActionKeys("hold_drain", root, {}, {BoneKey(1, 0, 0, 0), BoneKey(15, 0.04f, 0, 0), BoneKey(30, 0, 0, 0)}),
      BoneActionKeys("drain_exit", root, {BoneKey(1, 0, 0, kUp), BoneKey(5, 0, 0, kUp - 0.3f), BoneKey(12, 0, 0, kUp + 0.2f), BoneKey(20, 0, 0, kUp)}),
  };
  // On exit the foot first swings 0.6 one way, then 1.3 past rest the other way by frame 8 as the
  // kick, and returns to rest at frame 20.
  foot.m_lActionKeys = {
      BoneActionKeys("hold_drain", hip, {BoneKey(1, 0, 0, kPi), BoneKey(15, 0, 0, kPi + 0.1f), BoneKey(30, 0, 0, kPi)}),
      BoneActionKeys("drain_exit", hip, {BoneKey(1, 0, 0, kPi), BoneKey(4, 0, 0, kPi + 0.6f), BoneKey(8, 0, 0, kPi - 1.3f),
                                         BoneKey(14, 0, 0, kPi - 1.0f), BoneKey(20, 0, 0, kPi)}),
  };
  ear.m_lActionKeys = {
      BoneActionKeys("hold_drain", crown, {BoneKey(1, 0, 0, 0.0f), BoneKey(15, 0, 0, 0.2f), BoneKey(30, 0, 0, 0.0f)})};
  return ArtProject(kKickbackPackage, {"hold_drain_enter", "hold_drain", "drain_exit"}, {body, foot, ear},
                    kKickbackParts);
}

bool WriteChestSamples(const std::string& dataFolder)
{
  // The picture writer takes the folder above data/.
  const fs::path root = fs::path(dataFolder) / "..";
  bool ok = WritePackage(root, kChestPackage, ChestParts(), MakeChestProject());
  // The package is written before ok is consulted, so one failure still lets the others be written
  // and the result stays false.
  ok = WritePackage(root, kThornsPackage, kThornsParts, MakeThornsProject()) && ok;
  ok = WritePackage(root, kKickbackPackage, kKickbackParts, MakeKickbackProject()) && ok;
  return ok;
}
