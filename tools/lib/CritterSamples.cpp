// The sample critters' packages and pictures, painted pixel by pixel.
#include "tools/lib/CritterSamples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace fs = std::filesystem;

namespace
{
constexpr float kPi = 3.14159265f;
const char kTool[] = "make_anime";

// Each light and dark pair below holds the two ends of a ramp. The shaders mix between them by a
// light value, so changing one end shifts the whole surface.
const CColour kSlime{0.42f, 0.30f, 0.58f, 1.0f};
const CColour kSlimeLight{0.78f, 0.62f, 0.92f, 1.0f};
const CColour kSac{1.0f, 0.46f, 0.12f, 1.0f};
const CColour kSacHot{1.0f, 0.92f, 0.52f, 1.0f};
const CColour kEdge{0.10f, 0.06f, 0.14f, 1.0f};
const CColour kMud{0.40f, 0.28f, 0.18f, 1.0f};
const CColour kMudLight{0.64f, 0.50f, 0.32f, 1.0f};
const CColour kMoss{0.40f, 0.62f, 0.26f, 1.0f};
const CColour kFeather{0.86f, 0.46f, 0.22f, 1.0f};
const CColour kFeatherLight{0.98f, 0.80f, 0.52f, 1.0f};
const CColour kFeatherDark{0.42f, 0.24f, 0.16f, 1.0f};

// Replaces the alpha and limits it to 0..1, so callers may pass a raw coverage such as 0.5 -
// distance without checking its range.
CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

// Approximate signed distance to an ellipse, negative inside and 0 on the edge. The normalized
// radius is scaled by the smaller radius, so it falls short along the longer axis: with radii 20
// and 10, a point 2 px past the long end gives (22 / 20 - 1) * 10 = 1. Both radii must be above 0.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
  const float nx = (x - cx) / rx, ny = (y - cy) / ry;
  return (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
}

CColour Rimmed(CColour c, float distance, const CColour& edge = kEdge)
{
  c = Mix(c, edge, 1.0f - Smooth(1.0f, 3.5f, -distance));
  return Clamp(WithAlpha(c, 0.5f - distance));
}

// Glossy slime lit from the upper left, with darker speckles.
CColour SlimeAt(float x, float y, float nx, float ny)
{
  // nx and ny are the place within the shape, about -1 to 1, with y growing downwards. The middle
  // gets 0.7; the lower right corner would get 0.7 - 0.65 = 0.05 and is held at 0.1, so the shade
  // never goes flat.
  const float light = std::clamp(0.7f - 0.5f * (nx * 0.4f + ny * 0.9f), 0.1f, 1.2f);
  CColour c = Mix(kSlime, kSlimeLight, light);
  const float spots = ValueNoise(x, y, 5.0f, 211u);
  c = Mix(c, Scale(kSlime, 0.55f), Smooth(0.72f, 0.8f, spots) * 0.8f);
  // The highlight is a narrow bell curve around ny = -0.55, cut off towards the sides: full up to
  // |nx| = 0.2 and gone at 0.8.
  const float sheen = std::exp(-std::pow((ny + 0.55f) / 0.12f, 2.0f)) * Smooth(-0.8f, -0.2f, -std::fabs(nx));
  return Mix(c, CColour{1.0f, 0.96f, 1.0f, 1.0f}, sheen * 0.6f);
}

// The slug's body: a long soft tapering blob with a pale foot.
CColour SlugBody(float x, float y, float w, float h)
{
  const float t = std::clamp(x / w, 0.0f, 1.0f);
  // The sine's argument runs from 0.1 to about 2.99, short of pi, so the sine stays positive. That
  // matters because a negative base with the power 0.7 would give NaN. The half height peaks at
  // 0.48 of h.
  const float half = h * (0.2f + 0.28f * std::pow(std::sin(t * kPi * 0.92f + 0.1f), 0.7f));
  const float cy = h * 0.55f;
  const float d = (std::fabs(y - cy) - half) * 0.9f;
  // The clamped t would let the outline run on past both ends, so this second distance cuts it at
  // x = 0 and x = w. SlugPicture relies on that, as it calls the shader with coordinates far
  // outside the part.
  const float ends = std::max(-x, x - w);
  const float shape = std::max(d, ends);
  if (shape > 1.0f)
    return CColour{};
  // The lower limit of 1 keeps the division from blowing up when the part is only a few pixels
  // high.
  CColour c = SlimeAt(x, y, t * 2.0f - 1.0f, (y - cy) / std::max(half, 1.0f));
  // The foot's fringe along the bottom.
  const float foot = Smooth(cy + half * 0.55f, cy + half, y);
  c = Mix(c, CColour{0.92f, 0.82f, 0.72f, 1.0f}, foot * 0.7f);
  // Ridges across the back.
  const float ridge = std::fabs(std::fmod(x, w * 0.11f) - w * 0.055f);
  // The ridges are thin lines, one in each 0.11 of the width. The last factor is 0 at the middle
  // line and 1 at the top of the back, so they fade out before they reach the foot.
  c = Mix(c, Scale(kSlime, 0.7f), (1.0f - Smooth(0.5f, 1.5f, ridge)) * 0.3f * Smooth(cy, cy - half, y));
  return Rimmed(c, shape);
}

// The glowing sac on its back that makes it go off.
CColour SlugSac(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.55f, w * 0.46f, h * 0.42f);
  if (d > 1.0f)
    return CColour{};
  // The hot spot sits at 0.42, 0.42 of the picture, up and left of the ellipse's own centre, so
  // the glow matches the light on the body. The radius is a share of the picture size, not pixels.
  const float r = std::hypot((x - w * 0.42f) / w, (y - h * 0.42f) / h);
  CColour c = Mix(kSacHot, kSac, Smooth(0.0f, 0.45f, r));
  c = Mix(c, Scale(kSac, 0.6f), Smooth(0.3f, 0.5f, r));
  // Veins.
  const float vein = std::fabs(ValueNoise(x, y, 4.0f, 7u) - 0.5f);
  // The vein value is near 0 where the noise crosses 0.5, so the veins follow the contour lines of
  // the noise instead of forming round spots.
  c = Mix(c, CColour{0.75f, 0.12f, 0.06f, 1.0f}, (1.0f - Smooth(0.02f, 0.06f, vein)) * 0.5f);
  return Rimmed(c, d, CColour{0.45f, 0.1f, 0.05f, 1.0f});
}

// Also drawn as a part of NestPeek and SlugPicture, which pass shifted coordinates and a smaller
// size. It must therefore stay fully transparent outside its ellipse.
CColour SlugHead(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.55f, w * 0.46f, h * 0.42f);
  if (d > 1.0f)
    return CColour{};
  CColour c = SlimeAt(x, y, (x - w * 0.5f) / (w * 0.46f), (y - h * 0.55f) / (h * 0.42f));
  // A little mouth.
  const float mouth = std::fabs(std::hypot(x - w * 0.62f, y - h * 0.5f) - w * 0.18f);
  // The mouth is a whole circle of radius 0.18 w around 0.62 w, 0.5 h. Drawing only what lies
  // below 0.62 h leaves a smiling arc.
  if (y > h * 0.62f)
    c = Mix(c, kEdge, (1.0f - Smooth(0.6f, 1.4f, mouth)) * 0.8f);
  return Rimmed(c, d);
}

// An eye stalk standing up, the eye at its top.
CColour SlugStalk(float x, float y, float w, float h)
{
  const float r = w * 0.45f;
  const float eye = std::hypot(x - w * 0.5f, y - r) - r;
  const float stalk = std::max(std::fabs(x - w * 0.5f) - w * 0.16f, r - y);
  // The smaller distance joins two shapes and the larger one intersects them: this is the eye
  // joined with a stalk that starts at the eye's centre and is cut at the bottom of the picture.
  const float d = std::min(eye, std::max(stalk, y - h));
  if (d > 1.0f)
    return CColour{};
  // The test reaches 0.5 px beyond the eye's edge, to where the coverage ends, so no slime colour
  // shows in the eye's soft border. The pupil test below uses the same limit.
  CColour c = eye < 0.5f ? CColour{0.97f, 0.96f, 0.9f, 1.0f} : SlimeAt(x, y, (x - w * 0.5f) / w, 0.2f);
  const float pupil = std::hypot(x - w * 0.58f, y - r * 1.05f);
  if (eye < 0.5f)
    c = Mix(c, CColour{0.08f, 0.05f, 0.1f, 1.0f}, 1.0f - Smooth(r * 0.35f, r * 0.5f, pupil));
  return Rimmed(c, d);
}

// The nest: a mud mound with moss, its mouth dark.
CColour NestMound(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.52f, w * 0.48f, h * 0.46f);
  if (d > 1.0f)
    return CColour{};
  // The same ellipse as in the distance above, so nx and ny reach -1 and 1 on the outline.
  // Changing one without the other would move the light and the moss off the shape.
  const float nx = (x - w * 0.5f) / (w * 0.48f), ny = (y - h * 0.52f) / (h * 0.46f);
  const float light = std::clamp(0.7f - 0.5f * (nx * 0.5f + ny * 0.8f), 0.1f, 1.1f);
  CColour c = Mix(kMud, kMudLight, light * (0.8f + 0.4f * FractalNoise(x, y, 7.0f, 31u, 5u)));
  // Moss on the top.
  const float moss = Smooth(0.1f, -0.5f, ny + 0.4f * (FractalNoise(x, y, 9.0f, 47u, 3u) - 0.5f));
  // The moss is full where the shifted height is -0.5 or less and gone at 0.1. The noise shifts
  // that height up or down, which makes the lower border ragged instead of level.
  c = Mix(c, Scale(kMoss, 0.8f + 0.4f * ValueNoise(x, y, 3.0f, 5u)), moss);
  // The mouth.
  const float mouth = Ellipse(x, y, w * 0.5f, h * 0.4f, w * 0.2f, h * 0.13f);
  c = Mix(c, CColour{0.1f, 0.06f, 0.05f, 1.0f}, 1.0f - Smooth(-2.0f, 1.5f, mouth));
  return Rimmed(c, d, CColour{0.16f, 0.1f, 0.06f, 1.0f});
}

// A small slug peeking out: a head with two stalks.
CColour NestPeek(float x, float y, float w, float h)
{
  // The head fills the lower 0.6 of the picture and its outline starts at about 0.48 h. The stalks
  // reach down to 0.5 h, so the two overlap a little and no gap opens between them.
  CColour head = SlugHead(x, y - h * 0.4f, w, h * 0.6f);
  CColour stalk{};
  for (const float cx : {0.3f, 0.7f})
  {
    // Each stalk gets a box 0.3 w wide centred on cx: 0.3 gives 0.15 w to 0.45 w, 0.7 gives 0.55 w
    // to 0.85 w. The boxes do not meet, so keeping the more opaque result is enough to combine
    // them.
    const CColour s = SlugStalk(x - w * (cx - 0.15f), y, w * 0.3f, h * 0.5f);
    if (s.a > stalk.a)
      stalk = s;
  }
  return stalk.a > head.a ? stalk : head;
}

// The finch.
CColour FeatherAt(float x, float y, float nx, float ny)
{
  const float light = std::clamp(0.7f - 0.5f * (nx * 0.5f + ny * 0.8f), 0.1f, 1.2f);
  CColour c = Mix(kFeatherDark, kFeather, light);
  // The paler tone starts at ny = 0.2 and is strongest from 0.8 on, so it shows on the belly of a
  // shape whose ny runs the full way to 1.
  c = Mix(c, kFeatherLight, Smooth(0.2f, 0.8f, ny) * 0.7f);
  return Scale(c, 0.92f + 0.16f * ValueNoise(x, y, 2.5f, 91u));
}

CColour FinchBody(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.5f, w * 0.46f, h * 0.46f);
  if (d > 1.0f)
    return CColour{};
  return Rimmed(FeatherAt(x, y, (x - w * 0.5f) / (w * 0.46f), (y - h * 0.5f) / (h * 0.46f)), d);
}

CColour FinchHead(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.5f, w * 0.45f, h * 0.45f);
  if (d > 1.0f)
    return CColour{};
  // Here the place is divided by the full size and ny is lowered by 0.3, so ny ends near 0.15 at
  // the chin. That keeps the head below the 0.2 where FeatherAt begins its pale belly tone.
  CColour c = FeatherAt(x, y, (x - w * 0.5f) / w, (y - h * 0.5f) / h - 0.3f);
  c = Mix(c, CColour{0.25f, 0.2f, 0.2f, 1.0f}, Smooth(0.35f, 0.1f, y / h) * 0.6f); // a dark cap
  const float eye = std::hypot(x - w * 0.64f, y - h * 0.44f);
  c = Mix(c, CColour{0.05f, 0.04f, 0.04f, 1.0f}, 1.0f - Smooth(w * 0.07f, w * 0.1f, eye));
  // The glint lies up and left of the pupil's centre and has to be mixed in after the pupil, which
  // would otherwise cover it.
  c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f - Smooth(w * 0.02f, w * 0.035f, std::hypot(x - w * 0.62f, y - h * 0.41f)));
  return Rimmed(c, d);
}

CColour FinchBeak(float x, float y, float w, float h)
{
  const float t = std::clamp(x / w, 0.0f, 1.0f);
  // A triangle measured vertically: the half height is 0.45 h at the root on the left and shrinks
  // to 0 at x = w.
  const float d = std::fabs(y - h * 0.5f) - h * 0.45f * (1.0f - t);
  if (d > 1.0f || x < 0.0f)
    return CColour{};
  return Rimmed(Scale(CColour{0.98f, 0.78f, 0.2f, 1.0f}, 1.1f - 0.3f * (y / h)), d);
}

// A folded wing lying along the back, its tip to the left.
CColour FinchWing(float x, float y, float w, float h)
{
  const float t = std::clamp(x / w, 0.0f, 1.0f);
  const float half = h * 0.48f * std::pow(std::sin(std::clamp(t * 0.9f + 0.1f, 0.0f, 1.0f) * kPi), 0.7f);
  // The wing's middle line slopes: it lies at 0.35 h at the tip on the left and at 0.5 h at the
  // shoulder on the right.
  const float cy = h * (0.5f - 0.15f * (1.0f - t));
  const float d = std::fabs(y - cy) - half;
  if (d > 1.0f)
    return CColour{};
  CColour c = Mix(kFeatherDark, kFeather, 0.35f + 0.45f * t);
  // Flight feathers: pale bars across the tip.
  const float bar = std::fabs(std::fmod(x, w * 0.16f) - w * 0.08f);
  // The bars repeat every 0.16 of the width but are weighted by t: full up to 0.2 and gone from
  // 0.55, so the shoulder half stays plain.
  c = Mix(c, CColour{0.95f, 0.9f, 0.8f, 1.0f}, (1.0f - Smooth(0.5f, 1.8f, bar)) * 0.45f * Smooth(0.55f, 0.2f, t));
  return Rimmed(c, d);
}

// The tail: a fan widening to the left.
CColour FinchTail(float x, float y, float w, float h)
{
  const float t = std::clamp(1.0f - x / w, 0.0f, 1.0f);
  const float d = std::fabs(y - h * 0.5f) - h * (0.15f + 0.33f * t);
  if (d > 1.0f || x < 0.0f || x > w)
    return CColour{};
  CColour c = Mix(kFeather, kFeatherDark, 0.3f + 0.5f * t);
  // Adding 100 keeps the first argument of fmod positive for y just above the picture, as fmod
  // takes the sign of that argument.
  const float split = std::fabs(std::fmod(y + 100.0f, h * 0.25f) - h * 0.125f);
  c = Mix(c, Scale(kFeatherDark, 0.7f), (1.0f - Smooth(0.4f, 1.2f, split)) * 0.4f * t);
  return Rimmed(c, std::max(d, -x));
}

CColour FinchLegs(float x, float y, float w, float h)
{
  float best = 1e9f;
  // Two upright bars joined by the smaller distance. Their half width of 1.6 is in pixels and does
  // not grow with the picture, so the rim, which needs 3.5 px to fade, keeps the legs dark.
  for (const float cx : {0.35f, 0.65f})
    best = std::min(best, std::max(std::fabs(x - w * cx) - 1.6f, std::fabs(y - h * 0.5f) - h * 0.5f));
  if (best > 1.0f)
    return CColour{};
  return Rimmed(CColour{0.55f, 0.4f, 0.3f, 1.0f}, best);
}

// How a channel moves over an action: (fraction, share of the amount).
using CCurve = std::vector<std::pair<float, float>>;
// The fractions rise from 0 to 1 and the share scales the move's amount. Apart from kRise, these
// curves start and end at 0, so the bone finishes in its rest pose and the action can repeat
// without a jump.
const CCurve kSwing = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}, {1.0f, 0.0f}};
const CCurve kPulse = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
const CCurve kQuick = {{0.0f, 0.0f}, {0.2f, 1.0f}, {0.4f, -0.6f}, {0.65f, 0.3f}, {1.0f, 0.0f}};
const CCurve kRaised = {{0.0f, 0.0f}, {0.2f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.0f}};
const CCurve kShake = {{0.0f, 0.0f}, {0.125f, 1.0f}, {0.25f, -1.0f}, {0.375f, 1.0f}, {0.5f, -1.0f},
                       {0.625f, 1.0f}, {0.75f, -1.0f}, {0.875f, 1.0f}, {1.0f, 0.0f}};
// Ends at the full amount, so a bone moved by it stays displaced on the last frame.
const CCurve kRise = {{0.0f, 0.0f}, {0.4f, 0.5f}, {1.0f, 1.0f}};
// Two strokes to the same side, where kSwing goes once to each side.
const CCurve kFlap = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, 1.0f}, {1.0f, 0.0f}};

// One bone moved in one channel. AddActions tells the channel by which amount is not 0, so a move
// should be made by Turn, Shift or Grow and not carry two kinds at once.
struct CMove
{
  int m_iBone;
  float m_fAngle, m_fX, m_fY, m_fScale;
  // Not owned. The curve must outlive the move, as the constants above do; a curve built inside
  // the call to Turn, Shift or Grow would be gone before AddActions reads it.
  const CCurve* m_pCurve;
};
CMove Turn(int bone, float angle, const CCurve& curve) { return {bone, angle, 0.0f, 0.0f, 0.0f, &curve}; }
CMove Shift(int bone, float x, float y, const CCurve& curve) { return {bone, 0.0f, x, y, 0.0f, &curve}; }
// The scale is added to 1: an amount of 0.2 gives 1.2 at share 1 and 0.8 at share -1.
CMove Grow(int bone, float scale, const CCurve& curve) { return {bone, 0.0f, 0.0f, 0.0f, scale, &curve}; }

struct CAction
{
  const char* m_pName;
  int32_t m_iFrames;
  std::vector<CMove> m_lMoves;
};

// Adds the actions' keys to the bones; every action gets at least one key.
void AddActions(std::vector<CAnimeBone>& bones, const std::vector<CAction>& actions)
{
  for (const CAction& action : actions)
  {
    for (const CMove& move : action.m_lMoves)
    {
      // The index is the place in the bone list, so the enums must keep the order of that list. An
      // index outside it throws std::out_of_range, while a wrong one within it silently moves
      // another bone.
      CAnimeBone& bone = bones.at(static_cast<size_t>(move.m_iBone));
      const CAnimeBoneKey& rest = bone.m_RestKey;
      std::vector<CAnimeBoneKey> keys;
      for (const std::pair<float, float>& point : *move.m_pCurve)
      {
        // Spreads the curve over frames 1 to m_iFrames, both included. With 60 frames, the
        // fraction 0.25 gives 0.25 * 59 = 14.75, rounded to 15, so frame 16; the fractions 0 and 1
        // give frames 1 and 60.
        const int32_t frame = 1 + static_cast<int32_t>(std::lround(point.first * static_cast<float>(action.m_iFrames - 1)));
        keys.push_back(BoneKey(frame, rest.m_fX + move.m_fX * point.second, rest.m_fY + move.m_fY * point.second,
                               rest.m_fAngle + move.m_fAngle * point.second, 1.0f + move.m_fScale * point.second));
      }
      // Only one channel is stored for a move: scale is tested first, then angle, and what is left
      // counts as a shift. Each move appends its own entry, so a bone moved twice in one action
      // gets two entries under the same name.
      if (move.m_fScale != 0.0f)
        bone.m_lActionKeys.push_back(BoneActionKeys(action.m_pName, rest, {}, {}, keys));
      else if (move.m_fAngle != 0.0f)
        bone.m_lActionKeys.push_back(BoneActionKeys(action.m_pName, rest, keys));
      else
        bone.m_lActionKeys.push_back(BoneActionKeys(action.m_pName, rest, {}, keys));
    }
  }
}

std::vector<std::string> NamesOf(const std::vector<CAction>& actions)
{
  std::vector<std::string> names;
  for (const CAction& action : actions)
    names.push_back(action.m_pName);
  return names;
}

// --- The slug, on the table and on the ball (the same parts, lifted onto the ball's rim).
enum
{
  // Indices into SlugBones, in the same order. The moves, the parent arguments and the layers all
  // refer to bones by these numbers, so a new bone must be added to both lists at the same place.
  kSlugBody,
  kSlugHead,
  kSlugStalkLeft,
  kSlugStalkRight,
  kSlugSacBone
};

// The places are in world units with y growing upwards, unlike the pictures. Lift is added to
// every layer because each one is placed on its own, not relative to another.
std::vector<CArtLayer> SlugParts(float lift)
{
  return {
      {"stalk_left", 0.06f, 0.2f, 0.27f, 0.33f + lift, kSlugStalkLeft, SlugStalk, {}},
      {"body", 0.8f, 0.28f, 0.0f, 0.13f + lift, kSlugBody, SlugBody, {}},
      {"sac", 0.3f, 0.24f, -0.1f, 0.27f + lift, kSlugSacBone, SlugSac, {}},
      {"head", 0.24f, 0.2f, 0.3f, 0.17f + lift, kSlugHead, SlugHead, {}},
      {"stalk_right", 0.06f, 0.2f, 0.35f, 0.33f + lift, kSlugStalkRight, SlugStalk, {}},
  };
}

// Only the root takes the lift, since the others are placed relative to their parent. At lift 0
// the head's bone lands at -0.3 + 0.6 = 0.3 and 0.13 + 0.04 = 0.17, the centre of the head's
// layer. Moving a layer means moving its bone to match.
std::vector<CAnimeBone> SlugBones(float lift)
{
  return {
      Bone("body", -1, BoneKey(0, -0.3f, 0.13f + lift, 0.0f), 0.6f),
      Bone("head", kSlugBody, BoneKey(0, 0.6f, 0.04f, 0.0f), 0.12f),
      Bone("stalk_left", kSlugHead, BoneKey(0, 0.0f, 0.1f, kPi * 0.5f + 0.25f), 0.15f),
      Bone("stalk_right", kSlugHead, BoneKey(0, 0.05f, 0.1f, kPi * 0.5f - 0.2f), 0.15f),
      Bone("sac", kSlugBody, BoneKey(0, 0.2f, 0.14f, 0.0f), 0.1f),
  };
}

// Built on the first call and kept, so the returned reference stays valid. In "scream" the raised
// head reaches its full turn on frame 7 of 30 and holds it until frame 24.
const std::vector<CAction>& SlugActions()
{
  static const std::vector<CAction> s_Actions = {
      {"idle",
       60,
       {Shift(kSlugBody, 0.03f, 0.0f, kPulse), Turn(kSlugHead, 0.08f, kSwing), Turn(kSlugStalkLeft, 0.2f, kSwing),
        Turn(kSlugStalkRight, -0.16f, kSwing), Grow(kSlugSacBone, 0.08f, kPulse)}},
      {"scream",
       30,
       {Turn(kSlugHead, 0.55f, kRaised), Turn(kSlugStalkLeft, 0.5f, kShake), Turn(kSlugStalkRight, -0.5f, kShake),
        Shift(kSlugBody, 0.0f, 0.04f, kRaised), Grow(kSlugSacBone, 0.2f, kShake)}},
  };
  return s_Actions;
}

// In "detonation" the sac swells to 1.45 times its size: half of 15 steps is 7.5, rounded to 8,
// which puts the peak on frame 9 of 16.
const std::vector<CAction>& SlugOnBallActions()
{
  static const std::vector<CAction> s_Actions = {
      {"idle",
       40,
       {Turn(kSlugBody, 0.06f, kSwing), Turn(kSlugHead, 0.12f, kSwing), Turn(kSlugStalkLeft, 0.25f, kSwing),
        Turn(kSlugStalkRight, -0.2f, kSwing), Grow(kSlugSacBone, 0.1f, kPulse)}},
      {"detonation",
       16,
       {Grow(kSlugSacBone, 0.45f, kPulse), Turn(kSlugBody, 0.08f, kShake), Turn(kSlugStalkLeft, 0.6f, kShake),
        Turn(kSlugStalkRight, -0.6f, kShake)}},
  };
  return s_Actions;
}

// The keys must be added before ArtProject gets the bones. The same lift goes to bones and layers
// here, and the caller must pass it to SlugParts once more for the pictures.
CAnimeProject SlugProject(const char* package, const std::vector<CAction>& actions, float lift)
{
  std::vector<CAnimeBone> bones = SlugBones(lift);
  AddActions(bones, actions);
  return ArtProject(package, NamesOf(actions), bones, SlugParts(lift));
}

// --- The nest.
enum
{
  // Indices into the bone list of NestProject, in the same order.
  kNestMound,
  kNestPeekLeft,
  kNestPeekRight
};

const std::vector<CArtLayer> kNestParts = {
    {"peek_left", 0.16f, 0.22f, -0.14f, 0.3f, kNestPeekLeft, NestPeek, {}},
    {"peek_right", 0.16f, 0.22f, 0.15f, 0.28f, kNestPeekRight, NestPeek, {}},
    {"mound", 0.74f, 0.56f, 0.0f, -0.04f, kNestMound, NestMound, {}},
};

const std::vector<CAction>& NestActions()
{
  static const std::vector<CAction> s_Actions = {
      {"hold_idle",
       80,
       {Grow(kNestMound, 0.02f, kPulse), Shift(kNestPeekLeft, 0.0f, 0.05f, kPulse), Turn(kNestPeekRight, 0.2f, kSwing)}},
      {"bump",
       24,
       {Grow(kNestMound, 0.14f, kQuick), Shift(kNestPeekLeft, 0.0f, 0.12f, kQuick),
        Shift(kNestPeekRight, 0.0f, 0.14f, kQuick), Turn(kNestPeekRight, 0.4f, kShake)}},
  };
  return s_Actions;
}

// The mound's bone points straight up, so a child's x runs upwards and its y to the left. The left
// peek's 0.4, 0.14 therefore lands at x = -0.14, y = -0.2 + 0.4 = 0.2, close to the lower edge of
// its layer.
CAnimeProject NestProject()
{
  std::vector<CAnimeBone> bones = {
      Bone("mound", -1, BoneKey(0, 0.0f, -0.2f, kPi * 0.5f), 0.3f),
      Bone("peek_left", kNestMound, BoneKey(0, 0.4f, 0.14f, 0.0f), 0.1f),
      Bone("peek_right", kNestMound, BoneKey(0, 0.38f, -0.15f, 0.0f), 0.1f),
  };
  AddActions(bones, NestActions());
  return ArtProject(kSlugNestPackage, NamesOf(NestActions()), bones, kNestParts);
}

// --- The finch.
enum
{
  // Indices into the bone list of FinchProject, in the same order.
  kFinchBody,
  kFinchHead,
  kFinchTail,
  kFinchWingBack,
  kFinchWingFront
};

// Seven layers share five bones: the legs follow the body and the beak follows the head, so
// neither can be moved alone. Both wings use the same shader and differ only in place and bone.
const std::vector<CArtLayer> kFinchParts = {
    {"tail", 0.2f, 0.12f, -0.26f, 0.28f, kFinchTail, FinchTail, {}},
    {"wing_back", 0.28f, 0.13f, -0.06f, 0.3f, kFinchWingBack, FinchWing, {}},
    {"legs", 0.14f, 0.1f, 0.0f, 0.03f, kFinchBody, FinchLegs, {}},
    {"body", 0.4f, 0.28f, 0.0f, 0.2f, kFinchBody, FinchBody, {}},
    {"head", 0.2f, 0.2f, 0.16f, 0.36f, kFinchHead, FinchHead, {}},
    {"beak", 0.08f, 0.05f, 0.29f, 0.36f, kFinchHead, FinchBeak, {}},
    {"wing_front", 0.28f, 0.13f, -0.04f, 0.26f, kFinchWingFront, FinchWing, {}},
};

const std::vector<CAction>& FinchActions()
{
  static const std::vector<CAction> s_Actions = {
      {"hold_idle", 60, {Shift(kFinchBody, 0.0f, 0.01f, kPulse), Turn(kFinchHead, 0.06f, kSwing), Turn(kFinchTail, 0.1f, kSwing)}},
      {"idle_preen", 40, {Turn(kFinchHead, -1.1f, kRaised), Turn(kFinchWingFront, 0.5f, kRaised)}},
      {"idle_look", 40, {Turn(kFinchHead, 0.35f, kShake), Turn(kFinchTail, 0.25f, kPulse)}},
      {"bump_left", 20, {Turn(kFinchBody, 0.25f, kQuick), Turn(kFinchWingFront, 0.9f, kQuick), Turn(kFinchWingBack, -0.9f, kQuick)}},
      {"bump_right", 20, {Turn(kFinchBody, -0.25f, kQuick), Turn(kFinchWingFront, 0.9f, kQuick), Turn(kFinchWingBack, -0.9f, kQuick)}},
      {"bump_left_to_exit", 24, {Shift(kFinchBody, 0.1f, 0.2f, kRise), Turn(kFinchWingFront, 1.4f, kFlap), Turn(kFinchWingBack, -1.4f, kFlap)}},
      {"bump_right_to_exit", 24, {Shift(kFinchBody, -0.1f, 0.2f, kRise), Turn(kFinchWingFront, 1.4f, kFlap), Turn(kFinchWingBack, -1.4f, kFlap)}},
      {"hold_exit", 16, {Turn(kFinchWingFront, 1.5f, kFlap), Turn(kFinchWingBack, -1.5f, kFlap), Shift(kFinchBody, 0.0f, 0.02f, kFlap)}},
  };
  return s_Actions;
}

CAnimeProject FinchProject()
{
  std::vector<CAnimeBone> bones = {
      Bone("body", -1, BoneKey(0, 0.0f, 0.06f, kPi * 0.5f), 0.3f),
      Bone("head", kFinchBody, BoneKey(0, 0.34f, -0.1f, 0.0f), 0.12f),
      Bone("tail", kFinchBody, BoneKey(0, 0.16f, 0.18f, kPi * 0.8f), 0.12f),
      // The wings hinge at the shoulder, their front ends.
      Bone("wing_back", kFinchBody, BoneKey(0, 0.26f, -0.06f, kPi), 0.25f),
      Bone("wing_front", kFinchBody, BoneKey(0, 0.22f, -0.05f, kPi), 0.25f),
  };
  AddActions(bones, FinchActions());
  return ArtProject(kFinchPackage, NamesOf(FinchActions()), bones, kFinchParts);
}

// --- The single pictures.

// The slug seen whole, lying (the table and the ball use the same picture).
CColour SlugPicture(float x, float y, float w, float h)
{
  // Each part is drawn by its own shader in a box within the picture, later parts over earlier
  // ones. At 128 by 64 the head's box starts at 84.48, 21.76 and measures 33.28 by 23.04. No box
  // test is needed, as the shaders are transparent outside their shapes.
  CColour c = SlugBody(x - w * 0.05f, y - h * 0.3f, w * 0.8f, h * 0.6f);
  const CColour sac = SlugSac(x - w * 0.3f, y - h * 0.12f, w * 0.3f, h * 0.4f);
  c = Mix(c, WithAlpha(sac, 1.0f), sac.a);
  const CColour head = SlugHead(x - w * 0.66f, y - h * 0.34f, w * 0.26f, h * 0.36f);
  c = Mix(WithAlpha(c, c.a), WithAlpha(head, 1.0f), head.a);
  const CColour stalk = SlugStalk(x - w * 0.74f, y, w * 0.08f, h * 0.42f);
  c = Mix(c, WithAlpha(stalk, 1.0f), stalk.a);
  // The mixes above only settle the colour. The alpha is set here to that of the most opaque part,
  // so a part's transparent surroundings cannot thin out the body.
  c.a = std::max({c.a, sac.a, head.a, stalk.a});
  return Clamp(c);
}

// Curled up in flight, with speed streaks.
CColour SlugFlying(float x, float y, float w, float h)
{
  const float cx = w * 0.55f, cy = h * 0.5f, r = std::min(w, h) * 0.34f;
  const float d = std::hypot(x - cx, y - cy) - r;
  CColour c{};
  if (d < 1.0f)
  {
    const float angle = std::atan2(y - cy, x - cx);
    // A spiral of four arms: the angle gains 2.5 radians per radius and is folded into quarter
    // turns. The jump of atan2 on the left is a full turn, a multiple of the quarter, so it leaves
    // no seam.
    const float curl = std::fabs(std::fmod(angle + kPi + std::hypot(x - cx, y - cy) / r * 2.5f, kPi * 0.5f) - kPi * 0.25f);
    c = SlimeAt(x, y, (x - cx) / r, (y - cy) / r);
    c = Mix(c, Scale(kSlime, 0.6f), (1.0f - Smooth(0.05f, 0.15f, curl)) * 0.5f);
    c = Rimmed(c, d);
  }
  for (int i = 0; i < 3; ++i)
  {
    const float sy = cy + (static_cast<float>(i) - 1.0f) * r * 0.6f;
    // A bar 3 px thick from 0.05 w to 1.1 radii left of the centre. It stops short of the body,
    // whose edge is at 1 radius.
    const float streak = std::max(std::fabs(y - sy) - 1.5f, std::max(x - (cx - r * 1.1f), w * 0.05f - x));
    if (streak < 1.0f)
    {
      const float a = (0.5f - streak) * 0.6f * Smooth(w * 0.05f, cx - r * 1.1f, x);
      // Past 0.5 px outside the bar this value is negative and so never beats the alpha already
      // there. Along the bar it fades to nothing at the left end.
      if (a > c.a)
        c = WithAlpha(kSlimeLight, a);
    }
  }
  return Clamp(c);
}

// The traitor spirit: a pale blue wisp with two eyes.
CColour Spirit(float x, float y, float w, float h)
{
  // Distances here are shares of the half width, not pixels, so Rimmed cannot be used and the
  // alpha is worked out below. ny is 0 at 0.45 h and reaches about 1.22 at the bottom.
  const float nx = (x - w * 0.5f) / (w * 0.5f), ny = (y - h * 0.45f) / (h * 0.45f);
  const float wave = 0.12f * std::sin(nx * 6.0f);
  const float body = std::hypot(nx, std::min(ny, 0.0f)) - 0.72f;
  const float tail = std::max(std::fabs(nx) - 0.72f * (1.0f - std::max(ny, 0.0f) * 0.5f), ny - 1.0f - wave);
  // The upper half is a circle of radius 0.72; below it the sides close in to 0.36 at ny = 1, and
  // the hem waves by 0.12. Both halves are 0.72 wide at ny = 0, so they join without a step.
  const float d = ny < 0.0f ? body : std::max(tail, -0.5f);
  const float glow = std::exp(-std::max(d, 0.0f) * 8.0f);
  CColour c = Mix(CColour{0.55f, 0.78f, 1.0f, 1.0f}, CColour{0.92f, 0.98f, 1.0f, 1.0f}, Smooth(0.3f, -0.6f, ny));
  // Inside, the alpha falls from 0.85 to 0.45 towards the hem. Outside, the glow starts at 0.5 and
  // drops quickly: at a distance of 0.1 it is 0.5 * exp(-0.8), about 0.22.
  float a = d < 0.0f ? 0.85f - 0.4f * Smooth(0.2f, 1.0f, ny) : glow * 0.5f;
  for (const float side : {-1.0f, 1.0f})
  {
    const float eye = std::hypot(nx - side * 0.26f, (ny + 0.15f) * 0.8f);
    if (eye < 0.14f && d < 0.0f)
    {
      c = Mix(c, CColour{0.08f, 0.12f, 0.3f, 1.0f}, 1.0f - Smooth(0.1f, 0.14f, eye));
      // Raises the alpha so that the eyes stay nearly solid in the translucent body.
      a = std::max(a, 0.95f);
    }
  }
  return Clamp(WithAlpha(c, a));
}
} // namespace

// The names come from the same tables that build the packages, so the lists follow any change to
// the actions.
std::vector<std::string> SlugActionNames() { return NamesOf(SlugActions()); }
std::vector<std::string> SlugOnBallActionNames() { return NamesOf(SlugOnBallActions()); }
std::vector<std::string> SlugNestActionNames() { return NamesOf(NestActions()); }
std::vector<std::string> FinchActionNames() { return NamesOf(FinchActions()); }

// Every write is attempted even after one has failed, because each call stands before the "&& ok";
// the result is true only if all succeeded.
bool WriteCritterSamples(const std::string& dataFolder)
{
  const fs::path root = fs::path(dataFolder) / "..";
  int pictures = 0;
  // The riding slug lies on the ball's rim, 24 px (0.22 units) out.
  bool ok = WriteArtPackage(kTool, root, kSlugPackage, SlugParts(0.0f), 100.0f, SlugProject(kSlugPackage, SlugActions(), 0.0f),
                            pictures);
  ok = WriteArtPackage(kTool, root, kSlugOnBallPackage, SlugParts(0.22f), 110.0f,
                       SlugProject(kSlugOnBallPackage, SlugOnBallActions(), 0.22f), pictures) &&
       ok;
  ok = WriteArtPackage(kTool, root, kSlugNestPackage, kNestParts, 220.0f, NestProject(), pictures) && ok;
  ok = WriteArtPackage(kTool, root, kFinchPackage, kFinchParts, 240.0f, FinchProject(), pictures) && ok;
  // Binds the size to a shader that takes four arguments, so WritePicture can call it with x and y
  // alone. The result is gathered in the outer ok.
  auto picture = [&](const char* name, int w, int h, CColour (*shade)(float, float, float, float)) {
    ok = WritePicture(kTool, root, name, w, h,
                      [w, h, shade](float x, float y) { return shade(x, y, static_cast<float>(w), static_cast<float>(h)); }) &&
         ok;
  };
  picture("critters/slug", 128, 64, SlugPicture);
  picture("critters/slug_onball", 128, 64, SlugPicture);
  picture("objects/slug_flying", 128, 96, SlugFlying);
  picture("items/traitor_spirit", 128, 128, Spirit);
  return ok;
}
