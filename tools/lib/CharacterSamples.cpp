// The sample character's package and pictures, painted pixel by pixel.
#include "tools/lib/CharacterSamples.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/AnimePackageWriter.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"

namespace fs = std::filesystem;

namespace
{
// Paints a small moss creature as separate part pictures, gives it a skeleton with four actions,
// and writes that package along with an exclamation mark and a splash picture. Painters turn a
// pixel place and a picture size into a colour with alpha, and kParts ties them to bones by index.
// Actions() describes movement as offsets from rest along shared curves, which
// MakeCharacterProject turns into keys through Along. The splash calls the same painters at its
// own scale. The enum, the bone list and kParts must agree on bone numbers.
constexpr float kPi = 3.14159265f;
// Its pictures carry this many pixels a package unit.
constexpr float kUnitPixels = 220.0f;
const char kTool[] = "make_anime";

const CColour kMoss{0.36f, 0.58f, 0.26f, 1.0f};
const CColour kMossLight{0.62f, 0.80f, 0.38f, 1.0f};
const CColour kOutline{0.10f, 0.17f, 0.08f, 1.0f};

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

// Distance in pixels (negative inside) to an ellipse's edge, roughly.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
  // The normalised radius less one, scaled by the shorter radius, so it is exact along the short
  // axis and too small along the long one: with radii 100 and 50, a point 10 pixels past the long
  // end gives 5. Both radii must be above zero.
  const float nx = (x - cx) / rx, ny = (y - cy) / ry;
  return (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
}

// Moss: lit from the upper left, with fuzzy tufts.
CColour MossAt(float x, float y, float nx, float ny, uint32_t seed)
{
  // nx and ny run from -1 to 1 across the shape with y down, so the upper left is negative. At
  // (-0.5, -0.5) the light is about 0.99, at (0.5, 0.5) about 0.45.
  const float light = std::clamp(0.72f - 0.42f * (nx * 0.55f + ny * 0.75f), 0.25f, 1.2f);
  const float tufts = FractalNoise(x, y, 9.0f, seed, 13u);
  CColour c = Mix(kMoss, kMossLight, std::clamp(light - 0.35f + (tufts - 0.5f) * 0.6f, 0.0f, 1.0f));
  return Scale(c, 0.85f + 0.3f * tufts);
}

// Dark rim, soft alpha edge.
CColour Rimmed(CColour c, float distance)
{
  // Full outline colour up to 1 pixel inside the edge, gone by 4 pixels inside. Alpha then falls
  // from 1 at half a pixel inside to 0 at half a pixel outside, replacing whatever alpha the
  // colour had.
  c = Mix(c, kOutline, 1.0f - Smooth(1.0f, 4.0f, -distance));
  return Clamp(WithAlpha(c, 0.5f - distance));
}

CColour Body(float x, float y, float w, float h)
{
  // A pear: wide at the bottom, narrowing under the head.
  const float cy = h * 0.56f;
  const float ry = h * 0.42f;
  const float t = std::clamp((y - (cy - ry)) / (2.0f * ry), 0.0f, 1.0f);
  // t is 0 at the pear's top and 1 at its bottom. The half width grows from 0.34 of the picture's
  // width to 0.47 at t = 0.625, then eases back to about 0.42, so the shape stays inside the
  // picture.
  const float rx = w * (0.34f + 0.13f * std::sin(t * kPi * 0.8f));
  const float d = Ellipse(x, y, w * 0.5f, cy, rx, ry);
  // Rimmed reaches zero alpha half a pixel outside, so leaving at a full pixel cuts nothing off
  // the soft edge.
  if (d > 1.0f)
    return CColour{};
  CColour c = MossAt(x, y, (x - w * 0.5f) / rx, (y - cy) / ry, 71u);
  // The pale belly.
  const float belly = Ellipse(x, y, w * 0.5f, h * 0.68f, w * 0.22f, h * 0.2f);
  c = Mix(c, Scale(CColour{0.86f, 0.88f, 0.62f, 1.0f}, 0.9f + 0.1f * ValueNoise(x, y, 4.0f, 5u)),
          (1.0f - Smooth(-3.0f, 2.0f, belly)) * 0.85f);
  return Rimmed(c, d);
}

CColour Head(float x, float y, float w, float h)
{
  const float cx = w * 0.5f, cy = h * 0.5f, r = std::min(w, h) * 0.47f;
  const float d = Ellipse(x, y, cx, cy, r * 1.04f, r);
  if (d > 1.0f)
    return CColour{};
  CColour c = MossAt(x, y, (x - cx) / r, (y - cy) / r, 97u);
  // Rosy cheeks.
  for (const float side : {-1.0f, 1.0f})
  {
    // Measured in cheek radii, so the blush has no hard edge: its share is 0.55 at the centre and
    // about 0.2 one radius out.
    const float cheek = std::hypot(x - (cx + side * r * 0.55f), y - (cy + r * 0.32f)) / (r * 0.2f);
    c = Mix(c, CColour{0.95f, 0.52f, 0.48f, 1.0f}, std::exp(-cheek * cheek) * 0.55f);
  }
  // Big eyes with a shine.
  for (const float side : {-1.0f, 1.0f})
  {
    const float ex = cx + side * r * 0.36f, ey = cy - r * 0.02f;
    // Shrinking the vertical distance makes the eye taller than wide: it reaches 0.24 r sideways
    // but about 0.27 r up and down.
    const float eye = std::hypot(x - ex, (y - ey) * 0.9f);
    if (eye < r * 0.24f)
    {
      c = Mix(CColour{0.97f, 0.97f, 0.92f, 1.0f}, kOutline, Smooth(r * 0.2f, r * 0.24f, eye));
      // The pupil's offset is not multiplied by side, so both eyes look the same way instead of
      // crossing. The shine has to be mixed after the pupil, which would cover it otherwise.
      const float pupil = std::hypot(x - (ex + r * 0.05f), y - (ey + r * 0.04f));
      c = Mix(c, CColour{0.12f, 0.09f, 0.07f, 1.0f}, 1.0f - Smooth(r * 0.12f, r * 0.145f, pupil));
      const float shine = std::hypot(x - (ex - r * 0.02f), y - (ey - r * 0.05f));
      c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f - Smooth(r * 0.035f, r * 0.055f, shine));
    }
  }
  // A small smile.
  const float mouth = std::fabs(std::hypot(x - cx, y - (cy + r * 0.18f)) - r * 0.22f);
  // The mouth is a ring of radius 0.22 r centred 0.18 r below the middle. Keeping just the part
  // below 0.3 r leaves its bottom arc, which reads as a smile.
  if (y > cy + r * 0.3f)
    c = Mix(c, Scale(kOutline, 1.4f), 1.0f - Smooth(r * 0.025f, r * 0.05f, mouth));
  return Rimmed(c, d);
}

// A leaf standing on its stem: tip at the top, base at the bottom.
CColour Leaf(float x, float y, float w, float h, const CColour& colour)
{
  const float t = std::clamp(y / h, 0.0f, 1.0f);
  // The power below one fattens the leaf near its ends: at a tenth of the height the factor is
  // about 0.41, not 0.31. The added half pixel keeps the tip from thinning to nothing.
  const float half = w * 0.47f * std::pow(std::sin(t * kPi), 0.75f) + 0.5f;
  const float d = std::fabs(x - w * 0.5f) - half;
  if (d > 1.0f || y < 0.0f || y > h)
    return CColour{};
  const float across = (x - w * 0.5f) / std::max(half, 1.0f);
  CColour c = Scale(colour, 0.8f + 0.35f * (1.0f - across) * 0.5f + 0.1f * ValueNoise(x, y, 5.0f, 17u));
  // Midrib and veins.
  const float rib = std::fabs(x - w * 0.5f);
  // Distance to the nearest vein. Adding the sideways distance to y before the modulo tilts the
  // lines, so they climb from the midrib towards both edges and repeat every 0.16 of the height.
  const float vein = std::fabs(std::fmod(y + std::fabs(x - w * 0.5f) * 0.9f, h * 0.16f) - h * 0.08f);
  c = Mix(c, Scale(colour, 0.55f), (1.0f - Smooth(0.6f, 1.6f, rib)) * 0.8f);
  c = Mix(c, Scale(colour, 0.7f), (1.0f - Smooth(0.4f, 1.1f, vein)) * 0.35f * Smooth(0.0f, 0.3f, t));
  return Rimmed(c, d);
}

CColour Ear(float x, float y, float w, float h) { return Leaf(x, y, w, h, CColour{0.46f, 0.70f, 0.30f, 1.0f}); }

CColour Sprout(float x, float y, float w, float h) { return Leaf(x, y, w, h, CColour{0.72f, 0.88f, 0.30f, 1.0f}); }

CColour Arm(float x, float y, float w, float h)
{
  // The corner radius equals the half width, which turns the box into a capsule, and the pixel
  // taken off leaves room for the soft edge.
  const float r = w * 0.5f - 1.0f;
  const float d = RoundedBox(x, y, w * 0.5f, h * 0.5f, r, h * 0.5f - 1.0f, r);
  if (d > 1.0f)
    return CColour{};
  CColour c = Scale(MossAt(x, y, (x - w * 0.5f) / r, 0.0f, 131u), 0.9f);
  return Rimmed(c, d);
}

CColour Foot(float x, float y, float w, float h)
{
  const float d = Ellipse(x, y, w * 0.5f, h * 0.5f, w * 0.48f, h * 0.46f);
  if (d > 1.0f)
    return CColour{};
  const float ny = (y - h * 0.5f) / (h * 0.46f);
  CColour c = Scale(CColour{0.40f, 0.28f, 0.16f, 1.0f}, 1.05f - 0.35f * ny + 0.12f * ValueNoise(x, y, 4.0f, 3u));
  return Rimmed(c, d);
}

// Bones, in package space (y up); a child's place is in its parent's frame.
enum
{
  // These values index the bone list in MakeCharacterProject and serve as parent numbers there, so
  // the order here and the order of that list have to change together.
  kBody,
  kHead,
  kSprout,
  kEarLeft,
  kEarRight,
  kArmLeft,
  kArmRight
};

// A row holds the name, width, height, centre x and y in package units with y up, the bone, the
// painter, and an empty list of per-action visibility. The feet have no bone of their own and ride
// on the body. Splash repeats these places in its own form.
const std::vector<CArtLayer> kParts = {
    // Back to front.
    {"ear_left", 0.16f, 0.3f, -0.24f, 0.98f, kEarLeft, Ear, {}},
    {"ear_right", 0.16f, 0.3f, 0.24f, 0.98f, kEarRight, Ear, {}},
    {"sprout", 0.12f, 0.2f, 0.0f, 1.08f, kSprout, Sprout, {}},
    {"foot_left", 0.2f, 0.11f, -0.14f, 0.06f, kBody, Foot, {}},
    {"foot_right", 0.2f, 0.11f, 0.14f, 0.06f, kBody, Foot, {}},
    {"body", 0.62f, 0.56f, 0.0f, 0.36f, kBody, Body, {}},
    {"head", 0.56f, 0.52f, 0.0f, 0.74f, kHead, Head, {}},
    {"arm_left", 0.1f, 0.24f, -0.29f, 0.26f, kArmLeft, Arm, {}},
    {"arm_right", 0.1f, 0.24f, 0.29f, 0.26f, kArmRight, Arm, {}},
};

// How a channel moves over an action: (fraction, share of the amount).
using CCurve = std::vector<std::pair<float, float>>;
// The curves here all start and end at share 0, so an action begins and ends in the rest pose and
// a hold can loop without a jump.
const CCurve kSwing = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}, {1.0f, 0.0f}};
const CCurve kPulse = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
const CCurve kTwoHops = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
const CCurve kRaised = {{0.0f, 0.0f}, {0.2f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.0f}};
// The share drops to 0.75 and back while raised, so a waving arm rocks near the top instead of
// falling between waves.
const CCurve kWave = {{0.0f, 0.0f}, {0.15f, 1.0f}, {0.3f, 0.75f}, {0.45f, 1.0f}, {0.6f, 0.75f}, {0.75f, 1.0f},
                      {1.0f, 0.0f}};

// Keys from frame 1 to the action's last frame along the curve.
std::vector<CAnimeBoneKey> Along(const CAnimeBoneKey& rest, int32_t frames, const CCurve& curve, float angle, float dx,
                                 float dy)
{
  std::vector<CAnimeBoneKey> keys;
  for (const std::pair<float, float>& point : curve)
  {
    // Fractions spread over frames - 1 steps so the last point lands on the last frame: with 60
    // frames, kSwing's points fall on 1, 16, 31, 45 and 60.
    const int32_t frame = 1 + static_cast<int32_t>(std::lround(point.first * static_cast<float>(frames - 1)));
    keys.push_back(BoneKey(frame, rest.m_fX + dx * point.second, rest.m_fY + dy * point.second,
                           rest.m_fAngle + angle * point.second));
  }
  return keys;
}

// An amount added to a bone's rest key, scaled by the curve. The curve is held by pointer and not
// owned, so it must outlive the move; the constants above do.
struct CMove
{
  int m_iBone;
  float m_fAngle;
  float m_fX, m_fY;
  const CCurve* m_pCurve;
};

// Turn leaves the shift at zero and Shift leaves the angle at zero. MakeCharacterProject tells
// them apart by the angle alone, so a move carrying both would lose its shift.
CMove Turn(int bone, float angle, const CCurve& curve) { return {bone, angle, 0.0f, 0.0f, &curve}; }
CMove Shift(int bone, float x, float y, const CCurve& curve) { return {bone, 0.0f, x, y, &curve}; }

struct CAction
{
  const char* m_pName;
  int32_t m_iFrames;
  std::vector<CMove> m_lMoves;
  std::vector<CAnimeMarker> m_lMarkers; // package frames
};

// Built once, on the first call. The action names, bone keys and markers are all read from this
// list, which keeps their order the same. A bone appears at most once per action, because each
// move appends its own key set for that action.
const std::vector<CAction>& Actions()
{
  static const std::vector<CAction> s_Actions = {
      {"hold_idle",
       60,
       {Shift(kBody, 0.0f, 0.012f, kPulse), Turn(kHead, 0.05f, kSwing), Turn(kEarLeft, 0.12f, kSwing),
        Turn(kEarRight, -0.12f, kSwing), Turn(kSprout, 0.15f, kSwing)},
       {{0, "start"}, {31, "blink"}}},
      {"talk_1",
       30,
       {Turn(kHead, 0.1f, kSwing), Turn(kArmRight, 0.8f, kPulse), Turn(kEarLeft, 0.1f, kPulse),
        Turn(kEarRight, -0.1f, kPulse), Shift(kBody, 0.0f, 0.01f, kPulse)},
       {{0, "start"}, {8, "word_1"}, {20, "word_2"}}},
      {"hold_happy",
       40,
       {Shift(kBody, 0.0f, 0.07f, kTwoHops), Turn(kArmLeft, -1.9f, kRaised), Turn(kArmRight, 1.9f, kRaised),
        Turn(kEarLeft, 0.25f, kTwoHops), Turn(kEarRight, -0.25f, kTwoHops), Turn(kSprout, 0.3f, kSwing)},
       {{0, "start"}, {11, "hop_1"}, {31, "hop_2"}}},
      {"quest",
       40,
       {Turn(kArmRight, 2.5f, kWave), Turn(kHead, -0.12f, kRaised), Turn(kSprout, 0.35f, kSwing),
        Shift(kBody, 0.0f, 0.02f, kPulse)},
       {{0, "start"}, {21, "sparkle"}}},
  };
  return s_Actions;
}

// The splash: dusk over mossy hills, the sprite waving on the nearest one.
CColour Splash(float x, float y, float w, float h)
{
  const float u = x / w, v = y / h;
  CColour sky = Mix(CColour{0.98f, 0.72f, 0.48f, 1.0f}, CColour{0.36f, 0.42f, 0.72f, 1.0f}, Smooth(0.75f, 0.0f, v));
  // v is scaled by h / w so distances are in picture widths and the sun stays round. At 640 pixels
  // wide its solid disc is 32 pixels in radius.
  const float sun = std::hypot(u - 0.72f, (v - 0.42f) * h / w);
  sky = Mix(sky, CColour{1.0f, 0.93f, 0.7f, 1.0f}, 1.0f - Smooth(0.05f, 0.065f, sun));
  sky = Mix(sky, CColour{1.0f, 0.85f, 0.6f, 1.0f}, std::exp(-sun * sun * 40.0f) * 0.5f);
  CColour c = sky;
  // Three ridges, farther ones paler.
  const float ridges[3][3] = {{0.52f, 0.05f, 1.0f}, {0.64f, 0.06f, 2.0f}, {0.78f, 0.05f, 3.0f}};
  for (int i = 0; i < 3; ++i)
  {
    const float top = ridges[i][0] + ridges[i][1] * std::sin(u * 7.0f * ridges[i][2] * 0.5f + ridges[i][2]) +
                      0.03f * (FractalNoise(x, 0.0f, 60.0f, 11u + static_cast<uint32_t>(i), 7u) - 0.5f);
    if (v > top)
    {
      // The ridges go from far to near, and a nearer one replaces the colour outright. Brightness
      // steps through 0.44, 0.72 and 1, while the share of sky mixed in drops from 0.45 to 0.225
      // to 0.
      const float depth = 1.0f - 0.28f * static_cast<float>(2 - i);
      // Deeper and bluer than the sprite's moss, so it stands out.
      CColour ground = Scale(Mix(CColour{0.14f, 0.30f, 0.24f, 1.0f}, CColour{0.30f, 0.48f, 0.26f, 1.0f},
                                 0.3f + 0.5f * ValueNoise(x, y, 6.0f, 29u)),
                             depth * (1.1f - 0.5f * (v - top)));
      c = Mix(ground, sky, 0.45f * static_cast<float>(2 - i) / 2.0f);
    }
  }
  // Fireflies.
  for (int i = 0; i < 14; ++i)
  {
    // Places are hashed from the index, not drawn at random: this function runs once per pixel,
    // and the pixels must agree on where the lights are.
    const float fx = NoiseHash(i, 1, 77u), fy = 0.2f + 0.5f * NoiseHash(i, 2, 77u);
    const float glow = std::hypot(u - fx, (v - fy) * h / w) * w;
    c = Mix(c, CColour{1.0f, 0.95f, 0.55f, 1.0f}, std::exp(-glow * glow * 0.12f) * 0.9f);
  }
  // The sprite, its parts in drawing order: (part, left, top, width, height) in fractions of the height.
  struct CPiece
  {
    CColour (*m_pfnShade)(float, float, float, float);
    float m_fX, m_fY, m_fW, m_fH;
  };
  const float s = 0.42f; // the sprite's height in fractions of the picture's
  const float baseX = 0.3f * w / h, baseY = 0.93f;
  // These are the kParts rows turned to left and top offsets with y down: the body's centre 0.36
  // and height 0.56 give a top of -0.64. Moving a part in kParts does not move it here.
  const CPiece pieces[] = {
      {Ear, -0.32f, -1.13f, 0.16f, 0.30f},  {Ear, 0.16f, -1.13f, 0.16f, 0.30f},  {Sprout, -0.06f, -1.18f, 0.12f, 0.2f},
      {Foot, -0.24f, -0.115f, 0.2f, 0.11f}, {Foot, 0.04f, -0.115f, 0.2f, 0.11f}, {Body, -0.31f, -0.64f, 0.62f, 0.56f},
      {Head, -0.28f, -1.0f, 0.56f, 0.52f},  {Arm, -0.34f, -0.38f, 0.1f, 0.24f},  {Arm, 0.24f, -0.38f, 0.1f, 0.24f},
  };
  for (const CPiece& piece : pieces)
  {
    const float left = (baseX + piece.m_fX * s) * h, top = (baseY + piece.m_fY * s) * h;
    const float pw = piece.m_fW * s * h, ph = piece.m_fH * s * h;
    if (x < left || y < top || x > left + pw || y > top + ph)
      continue;
    // The painter gets coordinates local to the piece and its size in pixels. Rim widths are fixed
    // in pixels, so they do not shrink with the sprite.
    const CColour p = piece.m_pfnShade(x - left, y - top, pw, ph);
    c = Mix(c, WithAlpha(p, 1.0f), p.a);
  }
  // A soft vignette.
  const float edge = std::hypot(u - 0.5f, v - 0.5f);
  c = Scale(c, 1.0f - 0.35f * Smooth(0.4f, 0.75f, edge));
  c.a = 1.0f;
  return Clamp(c);
}
} // namespace

std::vector<std::string> CharacterActionNames()
{
  std::vector<std::string> names;
  for (const CAction& action : Actions())
    names.push_back(action.m_pName);
  return names;
}

CAnimeProject MakeCharacterProject()
{
  // The body points up, so a child's x is height and its y is distance to the left: the head sits
  // at 0.1 + 0.4 = 0.5. The arms' half turn points them down. Parents come before their children.
  std::vector<CAnimeBone> bones = {
      Bone("body", -1, BoneKey(0, 0.0f, 0.1f, kPi * 0.5f), 0.4f),
      Bone("head", kBody, BoneKey(0, 0.4f, 0.0f, 0.0f), 0.3f),
      Bone("sprout", kHead, BoneKey(0, 0.3f, 0.0f, 0.0f), 0.12f),
      Bone("ear_left", kHead, BoneKey(0, 0.3f, 0.2f, 0.0f), 0.2f),
      Bone("ear_right", kHead, BoneKey(0, 0.3f, -0.2f, 0.0f), 0.2f),
      Bone("arm_left", kBody, BoneKey(0, 0.24f, 0.28f, kPi), 0.2f),
      Bone("arm_right", kBody, BoneKey(0, 0.24f, -0.28f, kPi), 0.2f),
  };
  std::vector<CAnimeMarkerSet> markers;
  for (const CAction& action : Actions())
  {
    for (const CMove& move : action.m_lMoves)
    {
      CAnimeBone& bone = bones.at(static_cast<size_t>(move.m_iBone));
      const CAnimeBoneKey& rest = bone.m_RestKey;
      std::vector<CAnimeBoneKey> keys =
          Along(rest, action.m_iFrames, *move.m_pCurve, move.m_fAngle, move.m_fX, move.m_fY);
      // A zero angle marks a Shift, whose keys go in as position keys after an empty angle list;
      // otherwise the same keys are passed as angle keys.
      const bool position = move.m_fAngle == 0.0f;
      bone.m_lActionKeys.push_back(
          position ? BoneActionKeys(action.m_pName, rest, {}, keys) : BoneActionKeys(action.m_pName, rest, keys));
    }
    markers.push_back({action.m_pName, action.m_lMarkers});
  }
  CAnimeProject project = ArtProject(kCharacterPackage, CharacterActionNames(), bones, kParts);
  project.m_lBoneLayers.back().m_lMarkerSets = markers;
  return project;
}

bool WriteCharacterSamples(const std::string& dataFolder)
{
  // The picture writer takes the folder above data/.
  const fs::path root = fs::path(dataFolder) / "..";
  int pictures = 0;
  bool ok = WriteArtPackage(kTool, root, kCharacterPackage, kParts, kUnitPixels, MakeCharacterProject(), pictures);
  const int w = 640, h = 360;
  // The writer is called before ok is tested, so a failed file does not stop the later ones from
  // being written.
  ok = WriteExclamationMark(dataFolder) && ok;
  ok = WritePicture(kTool, root, kCharacterSplash, w, h,
                    [](float x, float y) { return Splash(x, y, static_cast<float>(w), static_cast<float>(h)); }) &&
       ok;
  return ok;
}

namespace
{
// The mark over a character with something to say: a gold exclamation
// mark with a dark rim, a bar and a dot, drawn as distance fields.
CColour ExclamationShade(float x, float y, float w, float h)
{
  const float u = (x - w * 0.5f) / w; // -0.5 .. 0.5
  const float v = y / h;              // 0 top .. 1 bottom
  // The bar narrows downwards; the dot sits below it.
  const float half = 0.34f - 0.16f * Smooth(0.05f, 0.7f, v);
  const float bar = std::max(std::fabs(u) - half, std::max(0.06f - v, v - 0.7f) * 0.5f);
  // Scaling v by h / w keeps the dot round. In the 20 by 50 layer its radius of 0.3 widths spans
  // 0.75 to 0.99 of the height, leaving a gap under the bar, which ends at 0.7.
  const float dot = std::hypot(u, (v - 0.87f) * h / w) - 0.3f;
  const float d = std::min(bar, dot);
  const float rim = 1.0f - Smooth(-0.01f, 0.02f, d);
  // Gold starts 0.06 to 0.09 widths inside the edge, and the band between there and the edge stays
  // dark. Unlike Rimmed, this rim grows with the picture.
  const float inside = 1.0f - Smooth(-0.09f, -0.06f, d);
  const CColour gold{1.0f, 0.8f - 0.25f * v, 0.2f, 1.0f};
  const CColour dark{0.25f, 0.12f, 0.02f, 1.0f};
  CColour c = Mix(dark, gold, inside);
  c = Mix(c, CColour{1.0f, 0.97f, 0.8f, 1.0f}, 0.6f * (1.0f - Smooth(0.0f, 0.2f, std::fabs(u + 0.12f))) * inside);
  c.a = rim;
  return Clamp(c);
}
} // namespace

bool WriteExclamationMark(const std::string& dataFolder)
{
  const fs::path root = fs::path(dataFolder) / "..";
  const std::vector<std::string> actions = {"hold"};
  CAnimeBone bone = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f));
  // A slow bob and a small sway.
  bone.m_lActionKeys.push_back(BoneActionKeys("hold", bone.m_RestKey,
                                              {BoneKey(0, 0.0f, 0.0f, -0.06f), BoneKey(30, 0.0f, 0.0f, 0.06f),
                                               BoneKey(60, 0.0f, 0.0f, -0.06f)},
                                              {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(30, 0.0f, 5.0f, 0.0f),
                                               BoneKey(60, 0.0f, 0.0f, 0.0f)}));
  // Standing above the point it is drawn at (y up).
  const std::vector<CArtLayer> layers = {{"mark", 20.0f, 50.0f, 0.0f, 60.0f, 0, &ExclamationShade, {}}};
  // The layer is centred 60 units above the bone, so the small rotation swings the mark by about
  // 60 * 0.06 = 3.6 units to either side. First and last keys match, which lets the hold loop.
  const CAnimeProject project = ArtProject(kExclamationPackage, actions, {bone}, layers);
  int pictures = 0;
  return WriteArtPackage(kTool, root, kExclamationPackage, layers, 2.0f, project, pictures);
}
