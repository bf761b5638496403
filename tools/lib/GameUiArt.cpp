#include "tools/lib/GameUiArt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

const char* const kLanguageFlagCodes[9] = {"en", "fr", "it", "de", "es", "ru", "ja", "zh", "ko"};

namespace
{
// The lens: the circle fills the picture's height; outside it a near-black
// with a faint blue, the rim a thin brass band with a highlight on top.
CColour Vignette(float x, float y)
{
  const float cx = kVignetteWidth * 0.5f, cy = kVignetteHeight * 0.5f;
  const float radius = kVignetteHeight * 0.47f;
  const float dx = x - cx, dy = y - cy;
  const float d = std::sqrt(dx * dx + dy * dy) / radius;
  const CColour dark = FromRgb(0x05070C, 1.0f);
  // A soft inner shadow that deepens towards the rim.
  CColour out = Mix(CColour{0.0f, 0.0f, 0.0f, 0.0f}, CColour{0.0f, 0.0f, 0.0f, 0.55f}, Smooth(0.72f, 0.98f, d));
  const float rim = 1.0f - Smooth(0.0f, 0.025f, std::fabs(d - 1.0f));
  if (rim > 0.0f)
  {
    const float light = 0.5f - 0.5f * dy / std::max(1.0f, std::sqrt(dx * dx + dy * dy));
    const CColour brass = Mix(FromRgb(0x6B4A1E), FromRgb(0xE8C270), light);
    out = Mix(out, brass, rim);
  }
  if (d > 1.0f)
    out = Mix(out, dark, Smooth(1.0f, 1.03f, d));
  return out;
}

// A dark blue wash with a soft light in the middle and darker corners.
CColour MenuOverlay(float x, float y)
{
  const float u = x / 480.0f - 0.5f, v = y / 270.0f - 0.5f;
  const float d = std::sqrt(u * u * 1.4f + v * v * 2.2f);
  CColour c = Mix(FromRgb(0x1C2E4A), FromRgb(0x070B14), Smooth(0.1f, 0.75f, d));
  // Faint diagonal threads, so the wash is not flat.
  const float thread = 0.5f + 0.5f * std::sin((x + y) * 0.35f);
  c = Mix(c, FromRgb(0x2A4166), 0.06f * thread);
  c.a = 0.55f + 0.3f * Smooth(0.2f, 0.8f, d);
  return c;
}

// The flags' own designs in a unit square u, v (0..1), before the wave.
CColour FlagDesign(const std::string& code, float u, float v)
{
  const CColour white = FromRgb(0xF4F4F0), red = FromRgb(0xC8202F), blue = FromRgb(0x1F3A8A);
  auto disc = [&](float cu, float cv, float r) {
    const float du = (u - cu) * kFlagWidth, dv = (v - cv) * kFlagHeight;
    return 1.0f - Smooth(r - 0.7f, r + 0.7f, std::sqrt(du * du + dv * dv));
  };
  if (code == "fr" || code == "it")
  {
    const CColour left = code == "fr" ? blue : FromRgb(0x1E8C45);
    return u < 1.0f / 3.0f ? left : (u < 2.0f / 3.0f ? white : red);
  }
  if (code == "de")
    return v < 1.0f / 3.0f ? FromRgb(0x151515) : (v < 2.0f / 3.0f ? FromRgb(0xD0201C) : FromRgb(0xF2C230));
  if (code == "ru")
    return v < 1.0f / 3.0f ? white : (v < 2.0f / 3.0f ? FromRgb(0x1F4FA8) : red);
  if (code == "es")
    return (v < 0.25f || v >= 0.75f) ? FromRgb(0xB8141E) : FromRgb(0xF5C400);
  if (code == "ja")
    return Mix(white, FromRgb(0xBC002D), disc(0.5f, 0.5f, 9.0f));
  if (code == "zh")
  {
    // A large star-like bloom in the corner with four small ones.
    float star = disc(0.2f, 0.27f, 4.5f);
    const float small[4][2] = {{0.36f, 0.12f}, {0.43f, 0.24f}, {0.43f, 0.4f}, {0.36f, 0.52f}};
    for (const auto& s : small)
      star = std::max(star, disc(s[0], s[1], 1.6f));
    return Mix(FromRgb(0xDE2910), FromRgb(0xFFDE00), star);
  }
  if (code == "ko")
  {
    // The red-over-blue disc split by an S curve, and four dark bars.
    const float inDisc = disc(0.5f, 0.5f, 8.0f);
    const float du = (u - 0.5f) * kFlagWidth, dv = (v - 0.5f) * kFlagHeight;
    const float curve = dv + 3.0f * std::sin(du * 0.39f);
    CColour c = Mix(white, curve < 0.0f ? FromRgb(0xCD2E3A) : FromRgb(0x0047A0), inDisc);
    const float bars[4][2] = {{0.17f, 0.2f}, {0.83f, 0.2f}, {0.17f, 0.8f}, {0.83f, 0.8f}};
    for (const auto& b : bars)
      if (std::fabs(u - b[0]) < 0.07f && std::fabs(v - b[1]) < 0.12f && std::fmod(v * 40.0f, 3.0f) > 1.0f)
        c = FromRgb(0x1A1A1A);
    return c;
  }
  // en: a blue field with a white-edged red cross and diagonals.
  const float du = std::fabs(u - 0.5f) * kFlagWidth, dv = std::fabs(v - 0.5f) * kFlagHeight;
  const float diagonal = std::fabs(du * kFlagHeight / kFlagWidth - dv);
  CColour c = blue;
  if (diagonal < 3.2f)
    c = white;
  if (diagonal < 1.3f)
    c = red;
  if (du < 5.0f || dv < 5.0f)
    c = white;
  if (du < 2.8f || dv < 2.8f)
    c = red;
  return c;
}

// A flag with a gentle wave: shaded folds and a thin dark border.
CColour Flag(const std::string& code, float x, float y)
{
  const float wave = std::sin(x / kFlagWidth * 6.2831853f * 1.2f);
  const float yy = y - 1.2f * wave;
  if (yy < 1.0f || yy > kFlagHeight - 1.0f || x < 1.0f || x > kFlagWidth - 1.0f)
    return CColour{0.1f, 0.1f, 0.12f, (yy < 0.0f || yy > kFlagHeight) ? 0.0f : 0.9f};
  CColour c = FlagDesign(code, x / kFlagWidth, (yy - 1.0f) / (kFlagHeight - 2.0f));
  const float shade = 0.12f * std::cos(x / kFlagWidth * 6.2831853f * 1.2f);
  c = shade > 0.0f ? Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, shade) : Mix(c, CColour{0.0f, 0.0f, 0.0f, 1.0f}, -shade);
  c.a = 1.0f;
  return c;
}
} // namespace

bool WriteGameUiArt(const char* tool, const std::filesystem::path& root)
{
  if (!WritePicture(tool, root, "ingameui/telescope_vignette", kVignetteWidth, kVignetteHeight, Vignette))
    return false;
  if (!WritePicture(tool, root, "ui/menu_overlay", 480, 270, MenuOverlay))
    return false;
  for (const char* code : kLanguageFlagCodes)
  {
    const std::string name = code;
    if (!WritePicture(tool, root, "ui/flags/" + name, kFlagWidth, kFlagHeight,
                      [&](float x, float y) { return Flag(name, x, y); }))
      return false;
  }
  return true;
}
