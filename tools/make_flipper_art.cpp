// Writes the basic flipper's paddle pictures under <root>/data/flippers/:
//   normal_l_base            a 512 x 160 polished walnut paddle seen from
//                            above, pivot on the left, tip on the right, lit
//                            from the upper left: rounded across its width,
//                            grain along it, a thin bronze rim and a brass
//                            pivot cap with a bolt.
//   normal_l_base_disabled   the same paddle turned to weathered grey stone.
//   normal_l_add             a soft warm glow over the paddle's face, drawn
//                            added where the ball touched it.
//   normal_r_*               the left pictures mirrored: pivot on the right.
// The paddle fills the width: the pivot circle (radius 24) and the tip
// circle (radius 15) lie 132 apart at the game's 171 px of paddle length.
//
//   make_flipper_art [root]     (root defaults to the working folder)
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

constexpr int kWidth = 512;
constexpr int kHeight = 160;
constexpr float kScale = static_cast<float>(kWidth) / 171.0f;
constexpr float kPivotX = 24.0f * kScale;
constexpr float kTipX = (24.0f + 132.0f) * kScale;
constexpr float kPivotRadius = 24.0f * kScale;
constexpr float kTipRadius = 15.0f * kScale;
constexpr float kCentreY = kHeight * 0.5f;

enum class EStyle
{
  Wood,
  Stone,
  Glow,
};

// The paddle as a tapered capsule: the distance inside its outline (pixels,
// negative outside) and how far across it the point lies (-1 top edge, 1
// bottom edge).
struct CPaddlePoint
{
  float m_fInside = 0.0f;
  float m_fAcross = 0.0f;
  float m_fAlong = 0.0f; // 0 at the pivot, 1 at the tip
};

CPaddlePoint Locate(float x, float y)
{
  CPaddlePoint p;
  const float t = std::clamp((x - kPivotX) / (kTipX - kPivotX), 0.0f, 1.0f);
  const float cx = kPivotX + (kTipX - kPivotX) * t;
  const float radius = kPivotRadius + (kTipRadius - kPivotRadius) * t;
  const float dx = x - cx, dy = y - kCentreY;
  const float d = std::sqrt(dx * dx + dy * dy);
  p.m_fInside = radius - d;
  p.m_fAcross = std::clamp(dy / radius, -1.0f, 1.0f);
  p.m_fAlong = t;
  return p;
}

// Lit from the upper left: the paddle's face is rounded across its width
// and bevelled at the ends.
float Light(float x, const CPaddlePoint& p)
{
  const float bevel = Smooth(0.0f, 14.0f, p.m_fInside);
  const float across = p.m_fAcross;
  const float height = std::sqrt(std::max(0.0f, 1.0f - across * across));
  // The normal leans towards the edge it is near; the light comes from (-0.5, -0.7).
  const float nx = (x < kPivotX ? (x - kPivotX) / kPivotRadius : (x > kTipX ? (x - kTipX) / kTipRadius : 0.0f)) *
                   (1.0f - bevel);
  const float ny = across * (1.0f - 0.6f * bevel);
  const float nz = std::max(0.2f, height * (0.4f + 0.6f * bevel));
  const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
  const float lambert = std::max(0.0f, (-0.45f * nx - 0.6f * ny + 0.66f * nz) / length);
  return 0.35f + 0.75f * lambert;
}

CColour Surface(float x, float y, EStyle style)
{
  const CPaddlePoint p = Locate(x, y);
  const float coverage = std::clamp(p.m_fInside + 0.5f, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  const float light = Light(x, p);

  if (style == EStyle::Glow)
  {
    // Brightest along the face's middle, fading before the rim.
    const float face = Smooth(2.0f, 22.0f, p.m_fInside) * (0.75f + 0.25f * (1.0f - std::fabs(p.m_fAcross)));
    return CColour{1.0f, 0.86f, 0.55f, face * coverage * 0.9f};
  }

  CColour face;
  if (style == EStyle::Wood)
  {
    // Walnut: grain lines along the paddle, bent by noise, with darker pores.
    const float warp = ValueNoise(x, y, 38.0f, 3u) * 9.0f + ValueNoise(x, y, 11.0f, 5u) * 2.0f;
    const float grain = 0.5f + 0.5f * std::sin((y + warp) * 0.55f + std::sin(x * 0.013f) * 3.0f);
    const float rings = std::pow(grain, 3.0f);
    const float pores = NoiseHash(static_cast<int>(x * 0.5f), static_cast<int>(y), 11u) > 0.93f ? 0.85f : 1.0f;
    const CColour lightWood{0.62f, 0.38f, 0.20f, 1.0f};
    const CColour darkWood{0.34f, 0.18f, 0.09f, 1.0f};
    face = Scale(Mix(lightWood, darkWood, rings * 0.7f), pores);
  }
  else
  {
    // Weathered granite: grey speckles and soft mottling.
    const float mottle = ValueNoise(x, y, 24.0f, 17u) * 0.6f + ValueNoise(x, y, 7.0f, 19u) * 0.4f;
    const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 23u);
    face = Mix(CColour{0.40f, 0.41f, 0.43f, 1.0f}, CColour{0.58f, 0.58f, 0.57f, 1.0f}, mottle);
    if (speck > 0.96f)
      face = Scale(face, 0.7f);
    else if (speck < 0.03f)
      face = Mix(face, CColour{0.85f, 0.85f, 0.82f, 1.0f}, 0.6f);
  }
  CColour c = Scale(face, light);

  // A gloss streak along the upper face (less on stone).
  const float gloss = std::exp(-std::pow((p.m_fAcross + 0.42f) * 4.0f, 2.0f)) * Smooth(3.0f, 16.0f, p.m_fInside);
  c = Mix(c, CColour{1.0f, 0.95f, 0.85f, 1.0f}, gloss * (style == EStyle::Wood ? 0.45f : 0.15f));

  // The rim: a thin band of bronze (or darker stone) with its own sheen.
  const float rim = 1.0f - Smooth(3.0f, 6.5f, p.m_fInside);
  const CColour bronze = style == EStyle::Wood ? CColour{0.72f, 0.50f, 0.24f, 1.0f} : CColour{0.30f, 0.30f, 0.32f, 1.0f};
  const float sheen = 0.6f + 0.6f * std::max(0.0f, -p.m_fAcross);
  c = Mix(c, Scale(bronze, sheen), rim);

  // The pivot cap: a brass disc with a bevelled edge and a slotted bolt.
  const float dx = x - kPivotX, dy = y - kCentreY;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float capRadius = kPivotRadius * 0.55f;
  if (d < capRadius + 1.0f)
  {
    const float capCover = std::clamp(capRadius + 0.5f - d, 0.0f, 1.0f);
    const float k = d / capRadius;
    const float capLight = 0.55f + 0.6f * std::clamp(-(dx + dy) / (1.6f * capRadius), -0.6f, 1.0f) * (0.4f + 0.6f * k);
    const CColour brass =
      style == EStyle::Wood ? CColour{0.86f, 0.68f, 0.32f, 1.0f} : CColour{0.55f, 0.55f, 0.56f, 1.0f};
    CColour cap = Scale(brass, capLight);
    const float edge = Smooth(0.82f, 0.95f, k);
    cap = Mix(cap, Scale(brass, 0.45f), edge * 0.8f);
    // The bolt head and its slot.
    if (k < 0.38f)
    {
      cap = Scale(brass, 0.9f + 0.4f * std::clamp(-(dx + dy) / capRadius, -0.5f, 0.5f));
      if (std::fabs(dx + dy * 0.3f) < 2.6f)
        cap = Scale(brass, 0.35f);
    }
    c = Mix(c, cap, capCover);
  }
  // A soft shadow under the cap's lower right.
  else if (d < capRadius + 7.0f && dx + dy > 0.0f)
    c = Scale(c, 0.8f + 0.2f * Smooth(capRadius, capRadius + 7.0f, d));

  if (style == EStyle::Stone)
    c = Scale(c, 0.85f);
  return CColour{std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f), coverage};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_flipper_art";
  struct CPicture
  {
    const char* m_pSuffix;
    EStyle m_eStyle;
  };
  const CPicture pictures[] = {{"base", EStyle::Wood}, {"base_disabled", EStyle::Stone}, {"add", EStyle::Glow}};
  bool ok = true;
  int written = 0;
  for (const bool left : {true, false})
  {
    for (const CPicture& picture : pictures)
    {
      const std::string name = std::string("flippers/normal_") + (left ? "l_" : "r_") + picture.m_pSuffix;
      const EStyle style = picture.m_eStyle;
      // The right paddle is the left one mirrored.
      ok = ok && WritePicture(tool, root, name, kWidth, kHeight, [left, style](float x, float y) {
             return Surface(left ? x : static_cast<float>(kWidth) - x, y, style);
           });
      ++written;
    }
  }
  if (!ok)
    return 1;
  printf("make_flipper_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
