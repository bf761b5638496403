// Writes the HUD's pictures under <root>/data/, painted here:
//   ingameui/general/fruitcounter_bg  a walnut plate with a brass rim and a
//       ripe apple on its left, behind the fruit count and the capacity;
//   ui/healthbar_empty, ui/healthbar_full  the gauge's brass-framed glass
//       trough, dark, and filled with a glowing red-to-green liquid;
//   ingameui/general/notification_bg  a parchment map badge with a compass;
//   ingameui/general/timer_bg  a cream plaque in a walnut frame.
//
//   make_hud_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr const char* kTool = "make_hud_art";
constexpr float kPi = 3.14159265f;

// Paints b over a by b's alpha (straight alpha on both).
CColour Over(const CColour& a, const CColour& b)
{
  const float alpha = b.a + a.a * (1.0f - b.a);
  if (alpha <= 0.0f)
    return CColour{};
  auto channel = [&](float ca, float cb) { return (cb * b.a + ca * a.a * (1.0f - b.a)) / alpha; };
  return CColour{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha};
}

CColour WithAlpha(CColour c, float a)
{
  c.a = a;
  return c;
}

// Coverage of a shape from its signed distance, a pixel of antialiasing.
float Inside(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Walnut grain: dark streaks along x, warped by noise.
CColour Walnut(float x, float y)
{
  const float warp = FractalNoise(x, y, 40.0f, 11u, 7u) * 9.0f;
  const float grain = 0.5f + 0.5f * std::sin((y + warp) * 0.9f + FractalNoise(x, y, 18.0f, 23u, 5u) * 3.0f);
  return Mix(FromRgb(0x3A2212), FromRgb(0x6E4426), 0.35f + 0.5f * grain);
}

// A brass band lit from the top left: v is -1 on the outer edge, 1 on the inner.
CColour Brass(float light, float v)
{
  const float bevel = 0.5f + 0.5f * std::cos(v * kPi * 0.5f);
  return Mix(FromRgb(0x6B4A1E), FromRgb(0xF2D488), std::clamp(0.25f + 0.6f * light * bevel + 0.15f * bevel, 0.0f, 1.0f));
}

// The fruit counter's plate: 560 x 260, drawn at half scale centred on the
// counter's point; the apple on the left, the count and capacity right of it.
constexpr float kPlateWidth = 560.0f, kPlateHeight = 260.0f;

CColour FruitCounterBg(float x, float y)
{
  const float cx = 290.0f, cy = 130.0f, hw = 262.0f, hh = 104.0f, r = 52.0f;
  const float d = RoundedBox(x, y, cx, cy, hw, hh, r);
  // A soft shadow below the plate.
  const float shadowD = RoundedBox(x, y, cx + 3.0f, cy + 9.0f, hw, hh, r);
  CColour out = WithAlpha(FromRgb(0x000000), 0.45f * (1.0f - Smooth(-8.0f, 16.0f, shadowD)));
  if (d < 1.0f)
  {
    CColour plate = Walnut(x * 0.8f, y * 1.3f);
    // Darker behind the numbers, so the gold reads well.
    const float dx = (x - 360.0f) / 180.0f, dy = (y - cy) / 100.0f;
    plate = Scale(plate, 0.7f + 0.3f * std::min(1.0f, dx * dx + dy * dy));
    const float light = std::clamp(0.5f - (y - cy) / 200.0f - (x - cx) / 900.0f, 0.0f, 1.0f);
    if (d > -12.0f)
      plate = Brass(light, (d + 6.0f) / -6.0f);
    else if (d > -17.0f)
      plate = Scale(plate, 0.55f + 0.45f * Smooth(-12.0f, -17.0f, d));
    out = Over(out, WithAlpha(plate, 0.94f * Inside(d)));
  }

  // The apple: two lobes, a sheen, a stalk and a leaf.
  const float ax = x - 90.0f, ay = y - 140.0f;
  const float lobe = std::min(std::hypot(ax + 18.0f, ay) - 44.0f, std::hypot(ax - 18.0f, ay) - 44.0f);
  const float apple = std::max(lobe, std::hypot(ax, ay + 8.0f) - 58.0f);
  if (apple < 1.0f)
  {
    const float shade = std::clamp(0.55f - (ax * 0.35f + ay * 0.65f) / 80.0f, 0.0f, 1.0f);
    CColour skin = Mix(FromRgb(0x7A0E12), FromRgb(0xF0452C), shade);
    // Yellow streaks towards the top right.
    skin = Mix(skin, FromRgb(0xF6B23A), 0.25f * FractalNoise(x * 2.0f, y * 0.6f, 12.0f, 91u, 3u) * shade);
    const float sheen = 1.0f - Smooth(0.0f, 14.0f, std::hypot(ax + 21.0f, ay + 21.0f));
    skin = Mix(skin, FromRgb(0xFFF2E0), 0.75f * sheen);
    // A dark rim so the fruit stands off the plate.
    skin = Scale(skin, 0.55f + 0.45f * Smooth(1.0f, -5.0f, apple));
    out = Over(out, WithAlpha(skin, Inside(apple)));
  }
  const float stalk = std::fabs(x - 92.0f + (y - 86.0f) * 0.3f) - 3.0f;
  if (y > 70.0f && y < 100.0f && stalk < 1.0f)
    out = Over(out, WithAlpha(FromRgb(0x4A2E14), Inside(stalk)));
  const float lx = x - 114.0f, ly = y - 80.0f;
  const float u = lx * 0.8f + ly * 0.6f, v = -lx * 0.6f + ly * 0.8f;
  const float leaf = std::hypot(u / 24.0f, v / 10.0f) - 1.0f;
  if (leaf < 0.2f)
  {
    const float vein = 1.0f - Smooth(0.0f, 1.8f, std::fabs(v));
    CColour green = Mix(FromRgb(0x1F6B22), FromRgb(0x7BC84A), std::clamp(0.6f - v / 12.0f, 0.0f, 1.0f));
    green = Mix(green, FromRgb(0xC8F08A), 0.5f * vein);
    out = Over(out, WithAlpha(green, Inside(leaf * 10.0f)));
  }
  return Clamp(out);
}

// The gauge: 480 x 56, a glass trough inside a brass frame.
constexpr float kBarWidth = 480.0f, kBarHeight = 56.0f;

CColour HealthBar(float x, float y, bool full)
{
  const float cx = kBarWidth * 0.5f, cy = kBarHeight * 0.5f;
  const float outer = RoundedBox(x, y, cx, cy, cx - 2.0f, cy - 2.0f, cy - 2.0f);
  const float inner = RoundedBox(x, y, cx, cy, cx - 12.0f, cy - 12.0f, cy - 12.0f);
  CColour out;
  if (outer < 1.0f)
  {
    const float light = std::clamp(0.5f - (y - cy) / kBarHeight, 0.0f, 1.0f);
    const CColour frame = Brass(light, std::clamp((outer + 5.0f) / -5.0f, -1.0f, 1.0f));
    out = WithAlpha(frame, Inside(outer));
  }
  if (inner < 1.0f)
  {
    const float t = (y - 12.0f) / (kBarHeight - 24.0f); // 0 at the glass's top
    CColour glass;
    if (full)
    {
      // Red at the empty end to green at the full end, lit inside.
      const float along = std::clamp((x - 12.0f) / (kBarWidth - 24.0f), 0.0f, 1.0f);
      CColour liquid = along < 0.5f ? Mix(FromRgb(0xC8221C), FromRgb(0xE8C228), along * 2.0f)
                                    : Mix(FromRgb(0xE8C228), FromRgb(0x4CC83A), along * 2.0f - 1.0f);
      const float bubbles = FractalNoise(x, y, 9.0f, 57u, 13u);
      liquid = Scale(liquid, 0.7f + 0.45f * (1.0f - std::fabs(t - 0.45f) * 1.6f) + 0.12f * bubbles);
      glass = liquid;
    }
    else
      glass = Mix(FromRgb(0x10161C), FromRgb(0x2A3440), 1.0f - std::fabs(t - 0.6f) * 1.4f);
    // The glass's highlight along its top and its shadow under the frame.
    glass = Mix(glass, FromRgb(0xFFFFFF), 0.45f * (1.0f - Smooth(0.05f, 0.32f, t)));
    glass = Scale(glass, 0.55f + 0.45f * Smooth(1.0f, -4.0f, inner));
    out = Over(out, WithAlpha(glass, Inside(inner)));
  }
  return Clamp(out);
}

// The notification badge: 104 x 104, a parchment disc with a compass rose.
CColour NotificationBg(float x, float y)
{
  const float cx = 52.0f, cy = 52.0f;
  const float dx = x - cx, dy = y - cy;
  const float r = std::hypot(dx, dy);
  CColour out = WithAlpha(FromRgb(0x000000), 0.4f * (1.0f - Smooth(40.0f, 52.0f, std::hypot(dx - 2.0f, dy - 3.0f))));
  if (r < 47.0f)
  {
    const float light = std::clamp(0.5f - (dx + dy) / 120.0f, 0.0f, 1.0f);
    CColour disc;
    if (r > 40.0f)
      disc = Brass(light, (r - 43.5f) / -3.5f);
    else
    {
      disc = Mix(FromRgb(0xB89A62), FromRgb(0xF4E4B8), 0.35f + 0.5f * light);
      disc = Scale(disc, 0.85f + 0.2f * FractalNoise(x, y, 14.0f, 31u, 9u));
      disc = Scale(disc, 0.7f + 0.3f * Smooth(40.0f, 30.0f, r));
      // The compass rose: four long points and four short ones.
      const float angle = std::atan2(dy, dx);
      const float spoke = std::fabs(std::cos(angle * 2.0f));
      const float diagonal = std::fabs(std::sin(angle * 2.0f));
      const float point = std::max(std::pow(spoke, 14.0f) * (1.0f - r / 34.0f), std::pow(diagonal, 14.0f) * (1.0f - r / 20.0f));
      if (point > 0.0f)
      {
        const bool half = std::sin(angle * 4.0f + kPi * 0.25f) > 0.0f;
        disc = Mix(disc, half ? FromRgb(0x7A1E16) : FromRgb(0x2A2A3A), std::clamp(point * 6.0f, 0.0f, 1.0f));
      }
      // A thin ring round the rose.
      disc = Mix(disc, FromRgb(0x5A3A1A), 0.6f * (1.0f - Smooth(0.0f, 1.2f, std::fabs(r - 36.0f))));
    }
    out = Over(out, WithAlpha(disc, Inside(r - 47.0f + 0.5f)));
  }
  return Clamp(out);
}

// The timer's plaque: 96 x 48, cream in a walnut frame.
CColour TimerBg(float x, float y)
{
  const float outer = RoundedBox(x, y, 48.0f, 24.0f, 46.0f, 22.0f, 12.0f);
  const float inner = RoundedBox(x, y, 48.0f, 24.0f, 40.0f, 16.0f, 7.0f);
  CColour out = WithAlpha(FromRgb(0x000000), 0.4f * (1.0f - Smooth(-4.0f, 6.0f, RoundedBox(x, y, 49.0f, 27.0f, 46.0f, 22.0f, 12.0f))));
  if (outer < 1.0f)
  {
    CColour frame = Walnut(x * 2.0f, y * 2.0f);
    const float light = std::clamp(0.5f - (y - 24.0f) / 40.0f, 0.0f, 1.0f);
    frame = Scale(frame, 0.8f + 0.5f * light * Smooth(0.0f, -3.0f, outer));
    out = Over(out, WithAlpha(frame, Inside(outer)));
  }
  if (inner < 1.0f)
  {
    const float t = (y - 8.0f) / 32.0f;
    CColour face = Mix(FromRgb(0xFFF6DC), FromRgb(0xE2CFA0), t);
    face = Scale(face, 0.92f + 0.08f * FractalNoise(x, y, 8.0f, 71u, 5u));
    face = Scale(face, 0.7f + 0.3f * Smooth(1.0f, -3.0f, inner));
    out = Over(out, WithAlpha(face, Inside(inner)));
  }
  return Clamp(out);
}
} // namespace

int main(int argc, char** argv)
{
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  const bool ok =
    WritePicture(kTool, root, "ingameui/general/fruitcounter_bg", static_cast<int>(kPlateWidth),
                 static_cast<int>(kPlateHeight), FruitCounterBg) &&
    WritePicture(kTool, root, "ui/healthbar_empty", static_cast<int>(kBarWidth), static_cast<int>(kBarHeight),
                 [](float x, float y) { return HealthBar(x, y, false); }) &&
    WritePicture(kTool, root, "ui/healthbar_full", static_cast<int>(kBarWidth), static_cast<int>(kBarHeight),
                 [](float x, float y) { return HealthBar(x, y, true); }) &&
    WritePicture(kTool, root, "ingameui/general/notification_bg", 104, 104, NotificationBg) &&
    WritePicture(kTool, root, "ingameui/general/timer_bg", 96, 48, TimerBg);
  if (!ok)
    return 1;
  printf("make_hud_art: 5 pictures under %s/data\n", root.string().c_str());
  return 0;
}
