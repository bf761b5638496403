// The telescope's bones, actions and layer pictures, and the ball
// polisher's picture, painted pixel by pixel.
#include "tools/lib/ScopeSamples.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"

namespace fs = std::filesystem;

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kUnitPixels = 240.0f;
const char kTool[] = "make_anime";

const CColour kBrass{0.72f, 0.52f, 0.20f, 1.0f};
const CColour kBrassLight{1.0f, 0.88f, 0.55f, 1.0f};
const CColour kBrassDark{0.36f, 0.22f, 0.08f, 1.0f};
const CColour kWood{0.42f, 0.26f, 0.14f, 1.0f};
const CColour kWoodLight{0.66f, 0.46f, 0.26f, 1.0f};
const CColour kEdge{0.08f, 0.05f, 0.03f, 1.0f};
const CColour kGlass{0.55f, 0.80f, 0.95f, 1.0f};

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

CColour Rimmed(CColour c, float distance)
{
  c = Mix(c, kEdge, 1.0f - Smooth(1.0f, 3.0f, -distance));
  return Clamp(WithAlpha(c, 0.5f - distance));
}

// Distance from (x, y) to the segment a-b, and the place t along it.
float Segment(float x, float y, float ax, float ay, float bx, float by, float& t)
{
  const float vx = bx - ax, vy = by - ay;
  t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  return std::hypot(x - ax - vx * t, y - ay - vy * t);
}

// Three wooden legs from the hub at the top centre to the ground.
CColour Tripod(float x, float y, float w, float h)
{
  CColour out{};
  const float hubX = w * 0.5f, hubY = h * 0.04f;
  const float feet[3][2] = {{w * 0.08f, h * 0.97f}, {w * 0.92f, h * 0.97f}, {w * 0.58f, h * 0.99f}};
  for (int i = 0; i < 3; ++i)
  {
    float t = 0.0f;
    const float d = Segment(x, y, hubX, hubY, feet[i][0], feet[i][1], t) - (w * 0.028f - t * w * 0.008f);
    if (d > 1.0f)
      continue;
    const float grain = ValueNoise(x * 0.5f, y * 3.0f, 5.0f, 17u + static_cast<uint32_t>(i));
    CColour c = Mix(kWood, kWoodLight, 0.3f + 0.5f * grain - 0.3f * static_cast<float>(i == 2));
    // Brass shoes at the feet.
    c = Mix(c, kBrass, Smooth(0.86f, 0.9f, t));
    const CColour leg = Rimmed(c, d);
    if (leg.a > out.a || i == 2)
      out = leg.a > 0.0f ? leg : out;
  }
  return out;
}

// The brass tube along the picture's diagonal: the objective at the upper
// left, the eyepiece at the lower right, rings along it.
CColour Tube(float x, float y, float w, float h)
{
  const float ax = w * 0.06f, ay = h * 0.18f;  // objective
  const float bx = w * 0.95f, by = h * 0.84f;  // eyepiece
  float t = 0.0f;
  const float along = Segment(x, y, ax, ay, bx, by, t);
  const float radius = h * (0.13f - 0.075f * t);
  const float d = along - radius;
  if (d > 1.0f)
    return CColour{};
  // Across the tube: -1 on the lit upper side to 1 below.
  const float vx = bx - ax, vy = by - ay, len = std::hypot(vx, vy);
  const float across = ((x - ax) * -vy + (y - ay) * vx) / len / std::max(radius, 1.0f);
  CColour c = Mix(kBrassLight, kBrassDark, std::clamp(0.35f + 0.55f * across, 0.0f, 1.0f));
  c = Mix(c, CColour{1.0f, 0.97f, 0.85f, 1.0f}, std::exp(-std::pow((across + 0.45f) / 0.12f, 2.0f)) * 0.6f);
  // Rings at the section joints.
  for (const float ring : {0.08f, 0.34f, 0.58f, 0.8f})
    c = Mix(c, Scale(kBrassDark, 0.8f), (1.0f - Smooth(0.006f, 0.014f, std::fabs(t - ring))) * 0.8f);
  // The objective's glass end.
  if (t < 0.02f)
    c = Mix(c, kGlass, 0.8f);
  // The eyepiece: a dark rubber cup.
  c = Mix(c, CColour{0.12f, 0.1f, 0.09f, 1.0f}, Smooth(0.93f, 0.95f, t));
  return Rimmed(c, d);
}

// The brass hub the tube turns on.
CColour Hub(float x, float y, float w, float h)
{
  const float d = std::hypot(x - w * 0.5f, y - h * 0.5f) - w * 0.42f;
  if (d > 1.0f)
    return CColour{};
  const float light = std::clamp(0.6f - 0.6f * ((x - w * 0.5f) + (y - h * 0.5f)) / w, 0.0f, 1.0f);
  return Rimmed(Mix(kBrassDark, kBrassLight, light), d);
}

// A soft gleam on the objective while the hero looks.
CColour Gleam(float x, float y, float w, float h)
{
  const float d = std::hypot((x - w * 0.5f) / (w * 0.5f), (y - h * 0.5f) / (h * 0.5f));
  const float star = std::max(0.0f, 1.0f - std::min(std::fabs(x - w * 0.5f), std::fabs(y - h * 0.5f)) / (w * 0.06f)) *
                     std::max(0.0f, 1.0f - d);
  const float a = std::max(std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 2.2f), star);
  return WithAlpha(Mix(CColour{0.75f, 0.9f, 1.0f, 1.0f}, CColour{1.0f, 1.0f, 1.0f, 1.0f}, a), a * 0.85f);
}

enum
{
  kStand,
  kScope
};

// Package space, y up. The kind draws the package 0.4 left of its use box's
// centre; the hub stands 0.35 right of the origin so the tripod stands on
// the box, and the tube reaches back left of the hub so its eyepiece meets
// the hero, who stands 0.22 right of the centre. The ground lies 0.52 below.
constexpr float kHubX = 0.35f;
const std::vector<CArtLayer> kParts = {
    {"tripod", 0.62f, 0.56f, kHubX, -0.26f, kStand, Tripod, {}},
    {"tube", 0.9f, 0.62f, kHubX - 0.2f, 0.0f, kScope, Tube, {}},
    {"hub", 0.12f, 0.12f, kHubX, 0.0f, kStand, Hub, {}},
    {"gleam", 0.22f, 0.22f, kHubX - 0.6f, 0.2f, kScope, Gleam, {false, false, true, false, false, false, false}},
};

// The tube's angle in each pose (radians about the hub).
constexpr float kIdleTilt = -0.22f;
constexpr float kNearbyTilt = 0.0f;
constexpr float kActiveTilt = 0.18f;

CAnimeBoneActionKeys TubeKeys(const char* action, const CAnimeBoneKey& rest, std::vector<std::pair<int32_t, float>> keys)
{
  std::vector<CAnimeBoneKey> angles;
  for (const auto& [frame, tilt] : keys)
    angles.push_back(BoneKey(frame, 0.0f, 0.0f, tilt));
  return BoneActionKeys(action, rest, angles);
}
} // namespace

std::vector<std::string> TelescopeActionNames()
{
  return {"hold_idle",      "hold_nearby",    "hold_active",     "idle_to_nearby",
          "nearby_to_idle", "nearby_to_active", "active_to_nearby"};
}

CAnimeProject MakeTelescopeProject()
{
  std::vector<CAnimeBone> bones = {
      Bone("stand", -1, BoneKey(0, kHubX, 0.0f, kPi * 0.5f), 0.5f),
      Bone("scope", kStand, BoneKey(0, 0.0f, 0.0f, 0.0f), 0.4f),
  };
  const CAnimeBoneKey& rest = bones[kScope].m_RestKey;
  std::vector<CAnimeBoneActionKeys>& scope = bones[kScope].m_lActionKeys;
  // The holds sway a little; the transitions turn the tube between poses.
  scope.push_back(TubeKeys("hold_idle", rest, {{1, kIdleTilt}, {40, kIdleTilt - 0.03f}, {80, kIdleTilt}}));
  scope.push_back(TubeKeys("hold_nearby", rest, {{1, kNearbyTilt}, {30, kNearbyTilt + 0.04f}, {60, kNearbyTilt}}));
  scope.push_back(TubeKeys("hold_active", rest, {{1, kActiveTilt}, {50, kActiveTilt + 0.01f}, {100, kActiveTilt}}));
  scope.push_back(TubeKeys("idle_to_nearby", rest, {{1, kIdleTilt}, {10, kNearbyTilt + 0.06f}, {16, kNearbyTilt}}));
  scope.push_back(TubeKeys("nearby_to_idle", rest, {{1, kNearbyTilt}, {16, kIdleTilt}}));
  scope.push_back(TubeKeys("nearby_to_active", rest, {{1, kNearbyTilt}, {14, kActiveTilt + 0.04f}, {20, kActiveTilt}}));
  scope.push_back(TubeKeys("active_to_nearby", rest, {{1, kActiveTilt}, {18, kNearbyTilt}}));
  return ArtProject(kTelescopePackage, TelescopeActionNames(), bones, kParts);
}

namespace
{
// A round woolly buffer on a carved post, wider at the foot.
CColour Polisher(float x, float y, float w, float h)
{
  CColour out{};
  // The post and its foot.
  const float post = std::max(std::fabs(x - w * 0.5f) - w * (0.05f + 0.06f * Smooth(h * 0.8f, h, y)), h * 0.5f - y);
  const float foot = RoundedBox(x, y, w * 0.5f, h * 0.95f, w * 0.2f, h * 0.04f, h * 0.02f);
  const float wood = std::min(post, foot);
  if (wood < 1.0f)
  {
    const float grain = ValueNoise(x * 3.0f, y * 0.4f, 6.0f, 5u);
    CColour c = Mix(kWood, kWoodLight, 0.25f + 0.5f * grain + 0.2f * (x < w * 0.5f ? 1.0f : -0.5f));
    // Carved bands.
    for (const float band : {0.62f, 0.74f})
      c = Mix(c, Scale(kWood, 0.6f), 1.0f - Smooth(1.0f, 3.0f, std::fabs(y - h * band)));
    out = Rimmed(c, wood);
  }
  // The brass collar that holds the buffer.
  const float collar = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.12f, h * 0.035f, h * 0.015f);
  if (collar < 1.0f)
  {
    const float light = std::clamp(0.7f - (y - h * 0.5f) / (h * 0.05f) * 0.4f, 0.0f, 1.0f);
    const CColour c = Rimmed(Mix(kBrassDark, kBrassLight, light), collar);
    if (c.a >= out.a)
      out = c;
  }
  // The buffer: a fluffy disc with tufted edges.
  const float cx = w * 0.5f, cy = h * 0.3f;
  const float angle = std::atan2(y - cy, x - cx);
  const float tufts = 0.025f * w * std::sin(angle * 14.0f) + 0.02f * w * ValueNoise(angle * 20.0f, 0.0f, 1.0f, 9u);
  const float wool = std::hypot(x - cx, (y - cy) * 1.15f) - (w * 0.36f + tufts);
  if (wool < 1.0f)
  {
    const float fluff = FractalNoise(x, y, 6.0f, 31u, 7u);
    const float light = std::clamp(0.75f - 0.6f * ((x - cx) + (y - cy)) / w, 0.0f, 1.0f);
    CColour c = Mix(CColour{0.62f, 0.55f, 0.70f, 1.0f}, CColour{0.98f, 0.95f, 1.0f, 1.0f}, light);
    c = Scale(c, 0.85f + 0.25f * fluff);
    // A swirl of the polishing nap.
    const float r = std::hypot(x - cx, y - cy) / (w * 0.36f);
    c = Mix(c, Scale(c, 0.8f), 0.3f * (0.5f + 0.5f * std::sin(angle * 3.0f + r * 9.0f)) * r);
    const CColour buffer = Clamp(WithAlpha(Mix(c, Scale(c, 0.55f), 1.0f - Smooth(0.5f, 4.0f, -wool)), 0.5f - wool));
    out = Mix(out, buffer, buffer.a);
    out.a = std::max(out.a, buffer.a);
  }
  return out;
}
} // namespace

bool WriteScopeSamples(const std::string& dataFolder)
{
  const fs::path root = fs::path(dataFolder) / "..";
  int pictures = 0;
  bool ok = WriteArtPackage(kTool, root, kTelescopePackage, kParts, kUnitPixels, MakeTelescopeProject(), pictures);
  ok = WritePicture(kTool, root, kBallPolisherPicture, 256, 256,
                    [](float x, float y) { return Polisher(x, y, 256.0f, 256.0f); }) &&
       ok;
  return ok;
}
