// The bonus objective's beetle: its bones, its two actions and its layer
// pictures painted pixel by pixel.
#include "tools/lib/ObjectiveSamples.h"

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

const CColour kShell{0.10f, 0.36f, 0.34f, 1.0f};
const CColour kShellLight{0.36f, 0.78f, 0.62f, 1.0f};
const CColour kGold{0.95f, 0.72f, 0.28f, 1.0f};
const CColour kEdge{0.03f, 0.08f, 0.08f, 1.0f};
const CColour kGlowColour{1.0f, 0.62f, 0.22f, 1.0f};

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

// Approximate signed distance to an ellipse in pixels, negative inside. It scales the normalised
// radius by the shorter axis, so it falls short along the longer one: with radii 100 and 50, a
// point 10 pixels out along x gives (1.1 - 1) * 50 = 5.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
  const float nx = (x - cx) / rx, ny = (y - cy) / ry;
  return (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
}

// Expects a signed distance, negative inside. The alpha it sets runs from 1 at half a pixel inside
// to 0 at half a pixel outside, which smooths the outline and replaces the alpha c came with.
// Painters can therefore return early beyond a distance of 1 without losing a visible pixel.
CColour Rimmed(CColour c, float distance)
{
  c = Mix(c, kEdge, 1.0f - Smooth(1.0f, 3.5f, -distance));
  return Clamp(WithAlpha(c, 0.5f - distance));
}

// Metallic shell lit from the upper left, with a sheen band.
CColour Metal(float nx, float ny, float x, float y)
{
  // y grows downward, so negative nx and ny face the light: (-0.6, -0.8) gives 0.65 + 0.5 = 1.15,
  // and the opposite point gives 0.15.
  const float light = std::clamp(0.65f - 0.5f * (nx * 0.6f + ny * 0.8f), 0.0f, 1.2f);
  CColour c = Mix(kShell, kShellLight, light);
  const float sheen = std::exp(-std::pow((nx + ny * 0.4f + 0.35f) / 0.16f, 2.0f));
  c = Mix(c, CColour{0.9f, 1.0f, 0.95f, 1.0f}, sheen * 0.55f);
  return Scale(c, 0.9f + 0.15f * ValueNoise(x, y, 3.0f, 41u));
}

// Takes the stroke with the highest alpha at the pixel instead of blending them, so the overlap of
// two parts at a knee does not build up.
CColour Legs(float x, float y, float w, float h)
{
  // Three legs a side, thin dark jointed strokes.
  CColour out{};
  for (int side = -1; side <= 1; side += 2)
    for (int i = 0; i < 3; ++i)
    {
      // Rows start at 0.3, 0.5 and 0.7 of the height and their tips shift by -0.22, 0 and 0.22,
      // ending at 0.08, 0.5 and 0.92, so the outer pairs splay.
      const float baseY = h * (0.3f + 0.2f * static_cast<float>(i));
      const float tipX = w * 0.5f + static_cast<float>(side) * w * 0.47f;
      const float tipY = baseY + h * (static_cast<float>(i) - 1.0f) * 0.22f;
      const float kneeX = w * 0.5f + static_cast<float>(side) * w * 0.33f, kneeY = baseY - h * 0.05f;
      for (int part = 0; part < 2; ++part)
      {
        const float ax = part == 0 ? w * 0.5f : kneeX, ay = part == 0 ? baseY : kneeY;
        const float bx = part == 0 ? kneeX : tipX, by = part == 0 ? kneeY : tipY;
        const float vx = bx - ax, vy = by - ay;
        // Projects the pixel onto the stroke and clamps to its ends, which rounds them. The joints
        // differ in x by a share of w, so the divisor is not zero while w is positive.
        const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
        const float d = std::hypot(x - ax - vx * t, y - ay - vy * t) - (part == 0 ? 3.2f : 2.2f);
        if (d < 1.0f)
        {
          const CColour leg = Rimmed(Scale(CColour{0.16f, 0.14f, 0.12f, 1.0f}, 1.2f - 0.4f * t), d);
          if (leg.a > out.a)
            out = leg;
        }
      }
    }
  return out;
}

CColour Body(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.52f, w * 0.46f, h * 0.46f);
  if (d > 1.0f)
    return CColour{};
  CColour c = Metal((x - w * 0.5f) / (w * 0.46f), (y - h * 0.52f) / (h * 0.46f), x, y);
  // The thorax plate's gold seam.
  const float seam = std::fabs(y - h * 0.3f);
  c = Mix(c, kGold, (1.0f - Smooth(1.0f, 2.5f, seam)) * 0.9f);
  return Rimmed(c, d);
}

CColour Head(float x, float y, float w, float h)
{
  // A rounded head with a curved horn at the front.
  const float d = Ellipse(x, y, w * 0.5f, h * 0.62f, w * 0.4f, h * 0.34f);
  // The horn's half width grows from nothing at the top to 0.08 of w at 0.55 of h, where it is
  // already inside the head's ellipse, whose top lies at 0.28 of h.
  const float horn = std::fabs(x - w * 0.5f) - w * 0.08f * Smooth(0.0f, h * 0.55f, y);
  const float hornD = std::max(horn, h * 0.05f - y);
  const float shape = std::min(d, y < h * 0.6f ? hornD : 1e9f);
  if (shape > 1.0f)
    return CColour{};
  CColour c = Metal((x - w * 0.5f) / (w * 0.4f), (y - h * 0.62f) / (h * 0.34f), x, y);
  // Outside the ellipse only the horn remains, apart from the ellipse's own soft edge, so this
  // test is what turns the horn gold.
  if (d > 0.0f)
    c = Scale(kGold, 1.1f - 0.5f * y / h);
  // Two amber eyes.
  for (const float side : {-1.0f, 1.0f})
  {
    const float e = std::hypot(x - (w * 0.5f + side * w * 0.26f), y - h * 0.66f);
    c = Mix(c, CColour{1.0f, 0.75f, 0.2f, 1.0f}, 1.0f - Smooth(w * 0.05f, w * 0.08f, e));
  }
  return Rimmed(c, shape);
}

// A wing case: a long half-ellipse, its straight edge toward the middle.
CColour Wing(float x, float y, float w, float h, bool left)
{
  // The ellipse is centred on the picture's inner edge, so just its outer half falls inside the
  // picture.
  const float inner = left ? w : 0.0f;
  const float d = Ellipse(x, y, inner, h * 0.5f, w * 0.98f, h * 0.49f);
  // Zero on the inner edge and negative within the picture. Taking the larger distance cuts the
  // ellipse there and lets Rimmed darken the straight edge too.
  const float cut = left ? x - w : -x;
  const float shape = std::max(d, cut);
  if (shape > 1.0f)
    return CColour{};
  const float nx = (x - inner) / w, ny = (y - h * 0.5f) / (h * 0.49f);
  CColour c = Metal(nx * 1.2f, ny, x, y);
  // Engraved gold lines along the case.
  const float ridge = std::fabs(std::fmod(std::fabs(x - inner) + 0.0f, w * 0.3f) - w * 0.15f);
  // The lines lie at 0.15, 0.45 and 0.75 of w from the inner edge. The last Smooth gets just 1 or
  // 0, so it acts as a switch that ends them near the tips.
  c = Mix(c, kGold, (1.0f - Smooth(0.6f, 1.6f, ridge)) * 0.45f * Smooth(0.1f, 0.3f, std::fabs(ny) < 0.9f ? 1.0f : 0.0f));
  return Rimmed(c, shape);
}

// A layer's painter takes only position and size, so these two bind the side.
CColour WingLeft(float x, float y, float w, float h) { return Wing(x, y, w, h, true); }
CColour WingRight(float x, float y, float w, float h) { return Wing(x, y, w, h, false); }

CColour Glow(float x, float y, float w, float h)
{
  // The distance reaches 1 at the middle of each picture edge, so the glow fades out before the
  // border and leaves no visible square.
  const float d = std::hypot((x - w * 0.5f) / (w * 0.5f), (y - h * 0.5f) / (h * 0.5f));
  const float a = std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 1.8f);
  return WithAlpha(Mix(kGlowColour, CColour{1.0f, 0.95f, 0.75f, 1.0f}, a), a * 0.9f);
}

CColour Gem(float x, float y, float w, float h)
{
  // A cut amber gem: a diamond with facets.
  const float ux = (x - w * 0.5f) / (w * 0.5f), uy = (y - h * 0.5f) / (h * 0.5f);
  // The diamond's edge is where the two sum to 0.92. For a square picture, half of w over the
  // square root of 2 is about 0.35 w, which turns the excess into pixels.
  const float d = (std::fabs(ux) + std::fabs(uy) - 0.92f) * w * 0.35f;
  if (d > 1.0f)
    return CColour{};
  // Each quadrant is one facet: 0.35 upper left, 0.1 upper right, 0 lower left and -0.25 lower
  // right, added to the base brightness of 0.9.
  const float facet = (ux < 0.0f ? 0.15f : -0.1f) + (uy < 0.0f ? 0.2f : -0.15f);
  CColour c = Scale(kGlowColour, 0.9f + facet);
  c = Mix(c, CColour{1.0f, 1.0f, 0.9f, 1.0f}, std::exp(-((ux + 0.3f) * (ux + 0.3f) + (uy + 0.3f) * (uy + 0.3f)) / 0.03f));
  return Rimmed(c, d);
}

// These index the bones vector in MakeObjectiveProject and name the bone each layer hangs on, so
// their order must match the order the bones are listed there.
enum
{
  kBody,
  kHead,
  kWingLeft,
  kWingRight,
  kGlow
};

// The glow lies over the body but under the wing cases, so spreading them uncovers it. The gem
// comes last and hangs on the body, so it stays on top and does not turn with the wings.
const std::vector<CArtLayer> kParts = {
    // Back to front.
    {"legs", 0.95f, 0.8f, 0.0f, 0.52f, kBody, Legs, {}},
    {"body", 0.56f, 0.8f, 0.0f, 0.5f, kBody, Body, {}},
    {"head", 0.36f, 0.36f, 0.0f, 1.0f, kHead, Head, {}},
    {"glow", 0.6f, 0.6f, 0.0f, 0.5f, kGlow, Glow, {}},
    {"wing_left", 0.28f, 0.66f, -0.14f, 0.46f, kWingLeft, WingLeft, {}},
    {"wing_right", 0.28f, 0.66f, 0.14f, 0.46f, kWingRight, WingRight, {}},
    {"gem", 0.14f, 0.14f, 0.0f, 0.78f, kBody, Gem, {}},
};
} // namespace

// The same names are spelled out in the bones' action keys below, so a rename has to change both.
std::vector<std::string> ObjectiveActionNames() { return {"progress", "full"}; }

CAnimeProject MakeObjectiveProject()
{
  // The body is turned a quarter, so a child's x runs up toward the head and a positive y lies to
  // the left. The wings' angle of kPi points them back down the body from their hinges.
  std::vector<CAnimeBone> bones = {
      Bone("body", -1, BoneKey(0, 0.0f, 0.1f, kPi * 0.5f), 0.8f),
      Bone("head", kBody, BoneKey(0, 0.8f, 0.0f, 0.0f), 0.2f),
      Bone("wing_left", kBody, BoneKey(0, 0.7f, 0.04f, kPi), 0.6f),
      Bone("wing_right", kBody, BoneKey(0, 0.7f, -0.04f, kPi), 0.6f),
      Bone("glow", kBody, BoneKey(0, 0.4f, 0.0f, 0.0f, 0.2f), 0.1f),
  };
  // "progress": 23 frames, 46 ticks, of which the fill poses the first 45.
  const CAnimeBoneKey& glowRest = bones[kGlow].m_RestKey;
  bones[kGlow].m_lActionKeys.push_back(BoneActionKeys("progress", glowRest, {}, {},
                                                      {BoneKey(1, 0.4f, 0.0f, 0.0f, 0.2f),
                                                       BoneKey(23, 0.4f, 0.0f, 0.0f, 1.0f)}));
  // These references point into bones, so no bone may be added while they are in use. Appending
  // action keys to a bone does not move it.
  const CAnimeBoneKey& leftRest = bones[kWingLeft].m_RestKey;
  const CAnimeBoneKey& rightRest = bones[kWingRight].m_RestKey;
  // The left case opens with a smaller angle and the right with a larger one; the offsets must
  // stay mirrored for the pair to move evenly.
  bones[kWingLeft].m_lActionKeys.push_back(
      BoneActionKeys("progress", leftRest, {BoneKey(1, 0.7f, 0.04f, kPi), BoneKey(23, 0.7f, 0.04f, kPi - 0.12f)}));
  bones[kWingRight].m_lActionKeys.push_back(
      BoneActionKeys("progress", rightRest, {BoneKey(1, 0.7f, -0.04f, kPi), BoneKey(23, 0.7f, -0.04f, kPi + 0.12f)}));
  // "full": 40 looping frames, the wing cases spread and beating, the glow pulsing.
  bones[kWingLeft].m_lActionKeys.push_back(BoneActionKeys(
      "full", leftRest,
      {BoneKey(1, 0.7f, 0.04f, kPi - 0.55f), BoneKey(11, 0.7f, 0.04f, kPi - 0.75f), BoneKey(21, 0.7f, 0.04f, kPi - 0.55f),
       BoneKey(31, 0.7f, 0.04f, kPi - 0.75f), BoneKey(40, 0.7f, 0.04f, kPi - 0.55f)}));
  bones[kWingRight].m_lActionKeys.push_back(BoneActionKeys(
      "full", rightRest,
      {BoneKey(1, 0.7f, -0.04f, kPi + 0.55f), BoneKey(11, 0.7f, -0.04f, kPi + 0.75f),
       BoneKey(21, 0.7f, -0.04f, kPi + 0.55f), BoneKey(31, 0.7f, -0.04f, kPi + 0.75f),
       BoneKey(40, 0.7f, -0.04f, kPi + 0.55f)}));
  // The first and last keys are equal, as for the wings and body, so the loop restarts without a
  // jump. The glow pulses once while the wings beat twice.
  bones[kGlow].m_lActionKeys.push_back(BoneActionKeys(
      "full", glowRest, {}, {},
      {BoneKey(1, 0.4f, 0.0f, 0.0f, 1.1f), BoneKey(21, 0.4f, 0.0f, 0.0f, 1.45f), BoneKey(40, 0.4f, 0.0f, 0.0f, 1.1f)}));
  const CAnimeBoneKey& bodyRest = bones[kBody].m_RestKey;
  bones[kBody].m_lActionKeys.push_back(BoneActionKeys(
      "full", bodyRest, {}, {BoneKey(1, 0.0f, 0.1f, 0.0f), BoneKey(21, 0.0f, 0.14f, 0.0f), BoneKey(40, 0.0f, 0.1f, 0.0f)}));
  return ArtProject(kObjectivePackage, ObjectiveActionNames(), bones, kParts);
}

bool WriteObjectiveSamples(const std::string& dataFolder)
{
  // The parent step is left in the path for the file system to resolve, so a linked data folder
  // would lead to the parent of its target.
  const fs::path root = fs::path(dataFolder) / "..";
  int pictures = 0;
  return WriteArtPackage(kTool, root, kObjectivePackage, kParts, kUnitPixels, MakeObjectiveProject(), pictures);
}
