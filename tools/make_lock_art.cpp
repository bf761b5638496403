// Writes the ball locks' and the curved flipper's pictures under <root>/data/:
//   objects/lock_base    a 117 x 117 catcher cup seen from above: a riveted
//                        bronze ring, bevelled and lit from the upper left,
//                        round a deep funnel whose mossy stone throat fades
//                        into shadow (drawn 87.75 px wide in the game).
//   objects/lock_lid     the iron lid laid on a disabled lock: a hammered
//                        dome with two straps and a keyhole, over the throat.
//   flippers/curved_ll_base, curved_rl_base, curved_bl_base
//                        the curved paddle, 512 x 204: a polished walnut arc
//                        with brass end caps; the left-button one has a
//                        verdigris rim, the right-button one copper, the
//                        either-button one gold. The pivot-tip chord runs
//                        along the picture 30 px above its middle, the arc
//                        bulging downwards, as the game lays it.
//   flippers/curved_bl_base_disabled   the paddle in weathered grey stone.
//   flippers/curved_*_add                the warm glow added where the ball touched.
//   fx/drain             a 64 x 64 murky bubble the drain's fountain throws up.
//                        The game multiplies the scene under it by
//                        (1 + rgb - alpha), so the colour is stored times its
//                        alpha: a violet shade darkens the scene, thickest at
//                        the bubble's rim, and a glint (colour above alpha)
//                        brightens it.
//
//   make_lock_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;

CColour Clamped(const CColour& c, float alpha)
{
  return CColour{std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                 std::clamp(alpha, 0.0f, 1.0f)};
}

// Light from the upper left on a surface whose normal leans by (nx, ny).
float Lambert(float nx, float ny, float nz)
{
  const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
  return std::max(0.0f, (-0.45f * nx - 0.6f * ny + 0.66f * nz) / length);
}

// ---------------------------------------------------------------------------
// The lock.

constexpr int kLockSize = 117;
constexpr float kLockCentre = kLockSize * 0.5f;
constexpr float kRingOuter = 57.0f;
constexpr float kRingInner = 40.0f;
constexpr float kThroat = 36.0f;

CColour LockBase(float x, float y)
{
  const float dx = x - kLockCentre, dy = y - kLockCentre;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float coverage = std::clamp(kRingOuter + 0.5f - d, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  const float ux = d > 0.0f ? dx / d : 0.0f, uy = d > 0.0f ? dy / d : 0.0f;

  if (d >= kRingInner)
  {
    // The ring: a rounded bronze torus with hammer marks and eight rivets.
    const float across = (d - kRingInner) / (kRingOuter - kRingInner) * 2.0f - 1.0f;
    const float height = std::sqrt(std::max(0.0f, 1.0f - across * across));
    const float light = 0.3f + 0.85f * Lambert(ux * across, uy * across, 0.3f + height);
    const float hammer = ValueNoise(x, y, 6.0f, 31u) * 0.25f + ValueNoise(x, y, 17.0f, 37u) * 0.2f;
    CColour c = Scale(Mix(CColour{0.55f, 0.36f, 0.16f, 1.0f}, CColour{0.80f, 0.58f, 0.30f, 1.0f}, hammer + 0.3f),
                      light);
    const float gloss = std::pow(std::max(0.0f, Lambert(ux * across, uy * across, 0.2f + height)), 12.0f);
    c = Mix(c, CColour{1.0f, 0.93f, 0.75f, 1.0f}, gloss * 0.6f);
    const float angle = std::atan2(dy, dx);
    const float sector = std::round(angle / (kPi / 4.0f)) * (kPi / 4.0f);
    const float rx = kLockCentre + std::cos(sector) * 48.5f, ry = kLockCentre + std::sin(sector) * 48.5f;
    const float rd = std::hypot(x - rx, y - ry);
    if (rd < 4.0f)
    {
      const float k = rd / 3.5f;
      const float rivetLight = 0.45f + 0.7f * Lambert((x - rx) / 3.5f, (y - ry) / 3.5f, std::sqrt(std::max(0.05f, 1.0f - k * k)));
      c = Mix(c, Scale(CColour{0.78f, 0.66f, 0.46f, 1.0f}, rivetLight), std::clamp(4.0f - rd, 0.0f, 1.0f));
    }
    // The dark seam where the ring meets the throat.
    c = Scale(c, 0.55f + 0.45f * Smooth(kRingInner, kRingInner + 3.0f, d));
    return Clamped(c, coverage);
  }

  // The throat: mossy stone sinking into shadow, lit on its far (lower right) wall.
  const float depth = 1.0f - d / kRingInner;
  const float stone = ValueNoise(x, y, 9.0f, 41u) * 0.6f + ValueNoise(x, y, 3.0f, 43u) * 0.4f;
  CColour c = Mix(CColour{0.30f, 0.31f, 0.29f, 1.0f}, CColour{0.46f, 0.45f, 0.41f, 1.0f}, stone);
  const float moss = Smooth(0.55f, 0.75f, ValueNoise(x, y, 12.0f, 47u)) * (1.0f - depth);
  c = Mix(c, CColour{0.25f, 0.40f, 0.17f, 1.0f}, moss * 0.7f);
  const float wall = 0.5f + 0.5f * (ux * 0.6f + uy * 0.8f); // the far wall catches the light
  const float shade = (0.25f + 0.75f * wall * (1.0f - depth)) * (1.0f - Smooth(0.4f, 1.0f, depth) * 0.9f);
  c = Scale(c, shade);
  // Steps of the funnel.
  const float steps = 0.9f + 0.1f * std::cos(d * 0.9f);
  c = Scale(c, steps);
  // The ring's shadow on the upper left rim of the throat.
  if (d > kThroat - 6.0f)
    c = Scale(c, 1.0f - 0.5f * Smooth(kThroat - 6.0f, kRingInner, d) * std::max(0.0f, -(ux + uy) * 0.7f));
  return Clamped(c, coverage);
}

constexpr float kLidRadius = 44.0f;

CColour LockLid(float x, float y)
{
  const float dx = x - kLockCentre, dy = y - kLockCentre;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float coverage = std::clamp(kLidRadius + 0.5f - d, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  const float k = d / kLidRadius;
  const float nz = std::sqrt(std::max(0.02f, 1.0f - k * k * 0.85f));
  const float light = 0.3f + 0.8f * Lambert(dx / kLidRadius, dy / kLidRadius, nz);
  const float hammer = ValueNoise(x, y, 5.0f, 53u) * 0.3f + ValueNoise(x, y, 14.0f, 59u) * 0.25f;
  CColour c = Scale(Mix(CColour{0.22f, 0.23f, 0.26f, 1.0f}, CColour{0.42f, 0.43f, 0.46f, 1.0f}, hammer + 0.2f), light);
  // Rust in the low spots.
  c = Mix(c, CColour{0.45f, 0.22f, 0.10f, 1.0f}, Smooth(0.62f, 0.8f, ValueNoise(x, y, 8.0f, 61u)) * 0.45f);
  // Two straps across the dome with their bolts.
  for (const float strap : {-16.0f, 16.0f})
  {
    const float across = std::fabs(dy - strap);
    if (across < 5.5f)
    {
      const float edge = Smooth(5.5f, 3.5f, across);
      const CColour band = Scale(CColour{0.50f, 0.40f, 0.26f, 1.0f}, light * (0.9f + 0.3f * (strap < 0 ? 1.0f : 0.6f)));
      c = Mix(c, band, edge);
      for (const float bx : {-30.0f, 0.0f, 30.0f})
      {
        const float bd = std::hypot(dx - bx, dy - strap);
        if (bd < 2.8f)
          c = Mix(c, Scale(CColour{0.85f, 0.75f, 0.55f, 1.0f}, 0.6f + 0.5f * Lambert((dx - bx) / 2.8f, (dy - strap) / 2.8f, 0.6f)),
                  std::clamp(2.8f - bd, 0.0f, 1.0f));
      }
    }
  }
  // The keyhole.
  const float kd = std::hypot(dx, dy + 3.0f);
  if (kd < 4.2f || (std::fabs(dx) < 1.8f && dy > -3.0f && dy < 7.0f))
    c = Scale(c, 0.15f);
  // Its rim where it sits on the ring.
  c = Scale(c, 0.6f + 0.4f * Smooth(kLidRadius, kLidRadius - 3.0f, d));
  return Clamped(c, coverage);
}

// ---------------------------------------------------------------------------
// The curved paddle: the game draws it (L + 34) px wide with L = 128, the
// chord 9.5 px above the middle and the arc round a centre 96 px beyond it.

constexpr int kCurvedWidth = 512;
constexpr int kCurvedHeight = 204;
constexpr float kCurvedScale = static_cast<float>(kCurvedWidth) / 162.0f;
constexpr float kHalfChord = 64.0f;
constexpr float kArcOffset = 96.0f;
constexpr float kHalfBand = 16.0f;

enum class EStyle
{
  Wood,
  Stone,
  Glow,
};

struct CTrim
{
  CColour m_Rim;
  CColour m_Cap;
};

// Where a picture point lies on the band: the distance inside its outline
// (game pixels) and how far across it (-1 the inner edge, 1 the outer).
struct CBandPoint
{
  float m_fInside = -1.0f;
  float m_fAcross = 0.0f;
  float m_fAlong = 0.0f; // -1 one end, 1 the other
  float m_fNx = 0.0f, m_fNy = 0.0f; // the outward radial direction
};

CBandPoint LocateBand(float px, float py)
{
  // Game pixels from the picture's middle; the chord lies 9.5 px up.
  const float x = (px - kCurvedWidth * 0.5f) / kCurvedScale;
  const float y = (py - kCurvedHeight * 0.5f) / kCurvedScale + 9.5f;
  const float cy = -kArcOffset;
  const float radius = std::sqrt(kArcOffset * kArcOffset + kHalfChord * kHalfChord);
  const float half = std::atan(kHalfChord / kArcOffset);
  const float dx = x, dy = y - cy;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float angle = std::atan2(dx, dy); // 0 straight down the middle
  CBandPoint p;
  p.m_fAlong = std::clamp(angle / half, -1.0f, 1.0f);
  const float clamped = std::clamp(angle, -half, half);
  // The band ends in round caps at the pivot and the tip.
  const float ex = std::sin(clamped) * radius, ey = cy + std::cos(clamped) * radius;
  const float capDistance = std::hypot(x - ex, y - ey);
  if (std::fabs(angle) <= half)
  {
    p.m_fInside = kHalfBand - std::fabs(d - radius);
    p.m_fAcross = std::clamp((d - radius) / kHalfBand, -1.0f, 1.0f);
    p.m_fNx = dx / d;
    p.m_fNy = dy / d;
  }
  else
  {
    p.m_fInside = kHalfBand - capDistance;
    p.m_fAcross = std::clamp(capDistance / kHalfBand, 0.0f, 1.0f) * (d > radius ? 1.0f : -1.0f);
    p.m_fNx = capDistance > 0.0f ? (x - ex) / capDistance : 0.0f;
    p.m_fNy = capDistance > 0.0f ? (y - ey) / capDistance : 0.0f;
  }
  return p;
}

CColour Curved(float px, float py, EStyle style, const CTrim& trim)
{
  const CBandPoint p = LocateBand(px, py);
  const float inside = p.m_fInside * kCurvedScale;
  const float coverage = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  if (style == EStyle::Glow)
  {
    const float face = Smooth(2.0f, 24.0f, inside) * (0.7f + 0.3f * (1.0f - std::fabs(p.m_fAcross)));
    return CColour{1.0f, 0.86f, 0.55f, face * coverage * 0.9f};
  }
  const float across = p.m_fAcross;
  const float height = std::sqrt(std::max(0.0f, 1.0f - across * across));
  const float bevel = Smooth(0.0f, 12.0f, inside);
  const float light = 0.35f + 0.75f * Lambert(p.m_fNx * across * (1.0f - 0.5f * bevel),
                                              p.m_fNy * across * (1.0f - 0.5f * bevel),
                                              std::max(0.2f, height * (0.4f + 0.6f * bevel)));
  CColour face;
  if (style == EStyle::Wood)
  {
    // Walnut grain following the curve.
    const float warp = ValueNoise(px, py, 40.0f, 3u) * 8.0f + ValueNoise(px, py, 12.0f, 5u) * 2.0f;
    const float grain = 0.5f + 0.5f * std::sin((across * 40.0f + warp) * 0.6f + p.m_fAlong * 2.0f);
    const float pores = NoiseHash(static_cast<int>(px * 0.5f), static_cast<int>(py), 11u) > 0.93f ? 0.85f : 1.0f;
    face = Scale(Mix(CColour{0.64f, 0.39f, 0.20f, 1.0f}, CColour{0.33f, 0.17f, 0.08f, 1.0f}, std::pow(grain, 3.0f) * 0.7f),
                 pores);
  }
  else
  {
    const float mottle = ValueNoise(px, py, 24.0f, 17u) * 0.6f + ValueNoise(px, py, 7.0f, 19u) * 0.4f;
    face = Mix(CColour{0.40f, 0.41f, 0.43f, 1.0f}, CColour{0.58f, 0.58f, 0.57f, 1.0f}, mottle);
    const float speck = NoiseHash(static_cast<int>(px), static_cast<int>(py), 23u);
    if (speck > 0.96f)
      face = Scale(face, 0.7f);
    // Hairline cracks.
    if (std::fabs(ValueNoise(px, py, 30.0f, 29u) - 0.5f) < 0.012f)
      face = Scale(face, 0.6f);
  }
  CColour c = Scale(face, light);
  const float gloss = std::exp(-std::pow((across + 0.45f) * 4.0f, 2.0f)) * Smooth(3.0f, 16.0f, inside);
  c = Mix(c, CColour{1.0f, 0.95f, 0.85f, 1.0f}, gloss * (style == EStyle::Wood ? 0.45f : 0.12f));
  // The rim in the trim's metal.
  const float rim = 1.0f - Smooth(3.0f, 7.0f, inside);
  const CColour metal = style == EStyle::Wood ? trim.m_Rim : CColour{0.30f, 0.30f, 0.32f, 1.0f};
  c = Mix(c, Scale(metal, 0.6f + 0.6f * std::max(0.0f, -across)), rim);
  // End caps: brass discs with a bolt at both ends, so either end may be the pivot.
  const float radius = std::sqrt(kArcOffset * kArcOffset + kHalfChord * kHalfChord);
  const float half = std::atan(kHalfChord / kArcOffset);
  for (const float side : {-1.0f, 1.0f})
  {
    const float ex = kCurvedWidth * 0.5f + std::sin(side * half) * radius * kCurvedScale;
    const float ey = kCurvedHeight * 0.5f + (-kArcOffset + std::cos(side * half) * radius - 9.5f) * kCurvedScale;
    const float dx = px - ex, dy = py - ey;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float capRadius = 9.0f * kCurvedScale;
    if (d < capRadius + 1.0f)
    {
      const float k = d / capRadius;
      const CColour brass = style == EStyle::Wood ? trim.m_Cap : CColour{0.55f, 0.55f, 0.56f, 1.0f};
      CColour cap = Scale(brass, 0.55f + 0.6f * std::clamp(-(dx + dy) / (1.6f * capRadius), -0.6f, 1.0f) * (0.4f + 0.6f * k));
      cap = Mix(cap, Scale(brass, 0.45f), Smooth(0.82f, 0.95f, k) * 0.8f);
      if (k < 0.38f && std::fabs(dx - dy * 0.4f) < 2.6f)
        cap = Scale(brass, 0.35f);
      c = Mix(c, cap, std::clamp(capRadius + 0.5f - d, 0.0f, 1.0f));
    }
    else if (d < capRadius + 7.0f && dx + dy > 0.0f)
      c = Scale(c, 0.8f + 0.2f * Smooth(capRadius, capRadius + 7.0f, d));
  }
  if (style == EStyle::Stone)
    c = Scale(c, 0.85f);
  return Clamped(c, coverage);
}
// ---------------------------------------------------------------------------
// The drain's bubble.

constexpr int kDrainSize = 64;

CColour DrainBubble(float x, float y)
{
  const float half = kDrainSize * 0.5f;
  const float dx = (x - half) / half, dy = (y - half) / half;
  const float r = std::sqrt(dx * dx + dy * dy);
  const float alpha = Smooth(1.0f, 0.86f, r) * (0.3f + 0.6f * Smooth(0.5f, 0.88f, r));
  const CColour shade{0.42f, 0.32f, 0.62f, 1.0f};
  const float gx = dx + 0.38f, gy = dy + 0.38f;
  const float glint = 0.55f * std::exp(-(gx * gx + gy * gy) / 0.018f) * Smooth(1.0f, 0.8f, r);
  return Clamped(CColour{shade.r * alpha + glint, shade.g * alpha + glint, shade.b * alpha + glint, 1.0f}, alpha);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_lock_art";
  bool ok = WritePicture(tool, root, "objects/lock_base", kLockSize, kLockSize, LockBase);
  ok = ok && WritePicture(tool, root, "objects/lock_lid", kLockSize, kLockSize, LockLid);
  int written = 2;
  struct CKind
  {
    const char* m_pCode;
    CTrim m_Trim;
  };
  const CKind kinds[] = {
    {"ll", CTrim{CColour{0.36f, 0.62f, 0.52f, 1.0f}, CColour{0.62f, 0.78f, 0.66f, 1.0f}}}, // verdigris
    {"rl", CTrim{CColour{0.76f, 0.40f, 0.22f, 1.0f}, CColour{0.90f, 0.58f, 0.40f, 1.0f}}}, // copper
    {"bl", CTrim{CColour{0.80f, 0.62f, 0.22f, 1.0f}, CColour{0.92f, 0.76f, 0.36f, 1.0f}}}, // gold
  };
  for (const CKind& kind : kinds)
  {
    const std::string prefix = std::string("flippers/curved_") + kind.m_pCode;
    const CTrim trim = kind.m_Trim;
    ok = ok && WritePicture(tool, root, prefix + "_base", kCurvedWidth, kCurvedHeight,
                            [trim](float x, float y) { return Curved(x, y, EStyle::Wood, trim); });
    ok = ok && WritePicture(tool, root, prefix + "_add", kCurvedWidth, kCurvedHeight,
                            [trim](float x, float y) { return Curved(x, y, EStyle::Glow, trim); });
    written += 2;
  }
  ok = ok && WritePicture(tool, root, "flippers/curved_bl_base_disabled", kCurvedWidth, kCurvedHeight,
                          [](float x, float y) { return Curved(x, y, EStyle::Stone, CTrim{}); });
  ++written;
  ok = ok && WritePicture(tool, root, "fx/drain", kDrainSize, kDrainSize, DrainBubble);
  ++written;
  if (!ok)
    return 1;
  std::printf("%s: %d pictures\n", tool, written);
  return 0;
}
