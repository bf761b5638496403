#include "tools/lib/GameUiArt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/lib/PictureWriter.h"

const char* const kLanguageFlagCodes[9] = {"en", "fr", "it", "de", "es", "ru", "ja", "zh", "ko"};

namespace
{
CColour Rgb(uint32_t c, float a = 1.0f)
{
  return CColour{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(c & 0xFF) / 255.0f, a};
}

CColour Mix(CColour a, CColour b, float t)
{
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

float Smooth(float edge0, float edge1, float x)
{
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The lens: the circle fills the picture's height; outside it a near-black
// with a faint blue, the rim a thin brass band with a highlight on top.
CColour Vignette(float x, float y)
{
  const float cx = kVignetteWidth * 0.5f, cy = kVignetteHeight * 0.5f;
  const float radius = kVignetteHeight * 0.47f;
  const float dx = x - cx, dy = y - cy;
  const float d = std::sqrt(dx * dx + dy * dy) / radius;
  const CColour dark = Rgb(0x05070C, 1.0f);
  // A soft inner shadow that deepens towards the rim.
  CColour out = Mix(CColour{0.0f, 0.0f, 0.0f, 0.0f}, CColour{0.0f, 0.0f, 0.0f, 0.55f}, Smooth(0.72f, 0.98f, d));
  const float rim = 1.0f - Smooth(0.0f, 0.025f, std::fabs(d - 1.0f));
  if (rim > 0.0f)
  {
    const float light = 0.5f - 0.5f * dy / std::max(1.0f, std::sqrt(dx * dx + dy * dy));
    const CColour brass = Mix(Rgb(0x6B4A1E), Rgb(0xE8C270), light);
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
  CColour c = Mix(Rgb(0x1C2E4A), Rgb(0x070B14), Smooth(0.1f, 0.75f, d));
  // Faint diagonal threads, so the wash is not flat.
  const float thread = 0.5f + 0.5f * std::sin((x + y) * 0.35f);
  c = Mix(c, Rgb(0x2A4166), 0.06f * thread);
  c.a = 0.55f + 0.3f * Smooth(0.2f, 0.8f, d);
  return c;
}

// The flags' own designs in a unit square u, v (0..1), before the wave.
CColour FlagDesign(const std::string& code, float u, float v)
{
  const CColour white = Rgb(0xF4F4F0), red = Rgb(0xC8202F), blue = Rgb(0x1F3A8A);
  auto disc = [&](float cu, float cv, float r) {
    const float du = (u - cu) * kFlagWidth, dv = (v - cv) * kFlagHeight;
    return 1.0f - Smooth(r - 0.7f, r + 0.7f, std::sqrt(du * du + dv * dv));
  };
  if (code == "fr" || code == "it")
  {
    const CColour left = code == "fr" ? blue : Rgb(0x1E8C45);
    return u < 1.0f / 3.0f ? left : (u < 2.0f / 3.0f ? white : red);
  }
  if (code == "de")
    return v < 1.0f / 3.0f ? Rgb(0x151515) : (v < 2.0f / 3.0f ? Rgb(0xD0201C) : Rgb(0xF2C230));
  if (code == "ru")
    return v < 1.0f / 3.0f ? white : (v < 2.0f / 3.0f ? Rgb(0x1F4FA8) : red);
  if (code == "es")
    return (v < 0.25f || v >= 0.75f) ? Rgb(0xB8141E) : Rgb(0xF5C400);
  if (code == "ja")
    return Mix(white, Rgb(0xBC002D), disc(0.5f, 0.5f, 9.0f));
  if (code == "zh")
  {
    // A large star-like bloom in the corner with four small ones.
    float star = disc(0.2f, 0.27f, 4.5f);
    const float small[4][2] = {{0.36f, 0.12f}, {0.43f, 0.24f}, {0.43f, 0.4f}, {0.36f, 0.52f}};
    for (const auto& s : small)
      star = std::max(star, disc(s[0], s[1], 1.6f));
    return Mix(Rgb(0xDE2910), Rgb(0xFFDE00), star);
  }
  if (code == "ko")
  {
    // The red-over-blue disc split by an S curve, and four dark bars.
    const float inDisc = disc(0.5f, 0.5f, 8.0f);
    const float du = (u - 0.5f) * kFlagWidth, dv = (v - 0.5f) * kFlagHeight;
    const float curve = dv + 3.0f * std::sin(du * 0.39f);
    CColour c = Mix(white, curve < 0.0f ? Rgb(0xCD2E3A) : Rgb(0x0047A0), inDisc);
    const float bars[4][2] = {{0.17f, 0.2f}, {0.83f, 0.2f}, {0.17f, 0.8f}, {0.83f, 0.8f}};
    for (const auto& b : bars)
      if (std::fabs(u - b[0]) < 0.07f && std::fabs(v - b[1]) < 0.12f && std::fmod(v * 40.0f, 3.0f) > 1.0f)
        c = Rgb(0x1A1A1A);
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

float Cover(float d) { return 1.0f - Smooth(-0.7f, 0.7f, d); }

float Segment(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - t * dx, py - t * dy);
}

float RoundBox(float x, float y, float cx, float cy, float hx, float hy, float r)
{
  const float qx = std::fabs(x - cx) - hx + r, qy = std::fabs(y - cy) - hy + r;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// An icon shape (signed distance, negative inside) as a cream body lit
// from above with a dark outline and dark details (their own distance),
// and a red stroke across it when muted.
CColour IconFromShape(float d, float detail, float size, bool slash, float x, float y)
{
  const CColour outline = Rgb(0x1B2333);
  const CColour body = Mix(Rgb(0xFFF6DE), Rgb(0xC9B98F), std::clamp(y / size, 0.0f, 1.0f));
  CColour c = Mix(CColour{outline.r, outline.g, outline.b, 0.0f}, outline, Cover(d - 2.2f));
  c = Mix(c, body, Cover(d));
  c = Mix(c, Mix(outline, body, 0.25f), Cover(detail) * Cover(d));
  if (slash)
  {
    const float line = Segment(x, y, size * 0.2f, size * 0.22f, size * 0.8f, size * 0.78f);
    c = Mix(c, outline, Cover(line - 4.4f));
    c = Mix(c, Mix(Rgb(0xF0554A), Rgb(0xA81E23), y / size), Cover(line - 2.4f));
  }
  return c;
}

// A speaker: a box and a cone opening to the right, and two sound waves.
float SpeakerShape(float x, float y, float s)
{
  const float box = RoundBox(x, y, s * 0.27f, s * 0.5f, s * 0.08f, s * 0.11f, s * 0.03f);
  const float u = (x - s * 0.33f) / (s * 0.26f);
  const float half = s * (0.11f + 0.19f * std::clamp(u, 0.0f, 1.0f));
  const float cone = std::max({std::fabs(y - s * 0.5f) - half, s * 0.33f - x, x - s * 0.59f});
  float shape = std::min(box, cone);
  for (float radius : {0.14f, 0.24f})
  {
    const float r = std::hypot(x - s * 0.6f, y - s * 0.5f);
    const float along = std::fabs(std::atan2(y - s * 0.5f, x - s * 0.6f)) - 0.75f;
    shape = std::min(shape, std::max(std::fabs(r - s * radius) - s * 0.03f, along * r));
  }
  return shape;
}
float SpeakerDetail(float x, float y, float s) { return RoundBox(x, y, s * 0.27f, s * 0.5f, s * 0.03f, s * 0.06f, s * 0.02f); }

// A pad seen from the front with its grips, and a rumble wave either side.
float PadShape(float x, float y, float s)
{
  const float body = RoundBox(x, y, s * 0.5f, s * 0.45f, s * 0.25f, s * 0.11f, s * 0.1f);
  const float left = std::hypot(x - s * 0.32f, y - s * 0.58f) - s * 0.115f;
  const float right = std::hypot(x - s * 0.68f, y - s * 0.58f) - s * 0.115f;
  float shape = std::min({body, left, right});
  const float r = std::hypot(x - s * 0.5f, y - s * 0.5f);
  const float along = std::min(std::fabs(std::atan2(y - s * 0.5f, x - s * 0.5f)),
                               std::fabs(std::atan2(y - s * 0.5f, s * 0.5f - x))) -
                      0.42f;
  return std::min(shape, std::max(std::fabs(r - s * 0.45f) - s * 0.03f, along * r));
}
// The pad's cross and its two buttons.
float PadDetail(float x, float y, float s)
{
  const float cross = std::min(RoundBox(x, y, s * 0.35f, s * 0.46f, s * 0.07f, s * 0.022f, s * 0.01f),
                               RoundBox(x, y, s * 0.35f, s * 0.46f, s * 0.022f, s * 0.07f, s * 0.01f));
  const float a = std::hypot(x - s * 0.62f, y - s * 0.49f) - s * 0.035f;
  const float b = std::hypot(x - s * 0.69f, y - s * 0.42f) - s * 0.035f;
  return std::min({cross, a, b});
}

// The volume bar's box: a dark well under a bevelled, lit rim.
CColour VolumeBox(float x, float y)
{
  const float s = static_cast<float>(kIconSize);
  const float outer = RoundBox(x, y, s * 0.5f, s * 0.5f, s * 0.42f, s * 0.42f, s * 0.12f);
  const float inner = RoundBox(x, y, s * 0.5f, s * 0.5f, s * 0.32f, s * 0.32f, s * 0.07f);
  const CColour rim = Mix(Rgb(0xF3E7C4), Rgb(0x8E7A52), y / s);
  const CColour well = Mix(Rgb(0x0E1524), Rgb(0x26344F), y / s);
  CColour c = Mix(CColour{0.1f, 0.1f, 0.14f, 0.0f}, Rgb(0x1B2333), Cover(outer - 1.5f));
  c = Mix(c, rim, Cover(outer));
  c = Mix(c, Rgb(0x0A0F1A), Cover(inner + 1.2f));
  c = Mix(c, well, Cover(inner));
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
  const float size = static_cast<float>(kIconSize);
  if (!WritePicture(tool, root, "ui/icons/mute", kIconSize, kIconSize,
                    [&](float x, float y) {
                      return IconFromShape(SpeakerShape(x, y, size), SpeakerDetail(x, y, size), size, true, x, y);
                    }) ||
      !WritePicture(tool, root, "ui/icons/mute_rumble", kIconSize, kIconSize,
                    [&](float x, float y) {
                      return IconFromShape(PadShape(x, y, size), PadDetail(x, y, size), size, true, x, y);
                    }) ||
      !WritePicture(tool, root, "ui/icons/volume_box", kIconSize, kIconSize, VolumeBox))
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
