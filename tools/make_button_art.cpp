// Writes the button's and the trapdoor's pictures under <root>/data/:
//   objects/button         a 64 x 96 push button seen from above, drawn 32 px
//                          wide on its parent's outline: a glossy red knob on
//                          a brass bezel, its steel stem running into the wall.
//                          The game turns it so that its top row faces the
//                          wall and its bottom row points outwards.
//   objects/button_lamp    a 32 x 32 blue lamp, lit while the button is down.
//   flippers/trapdoor_bm_base_l
//                          a 224 x 224 oak door of three planks held by two
//                          iron straps, pivot ring on the left, tip on the
//                          right, along the picture's top half; the game draws
//                          it 56 px wide.
//   flippers/trapdoor_bm_base_l_disabled
//                          the same door in weathered grey stone.
//   flippers/trapdoor_bm_base_r*
//                          the left pictures mirrored: pivot on the right.
//   objects/switches/switch_base
//                          the rotating switch's arm, 64 x 320, pointing up:
//                          a walnut beam with two iron bands, a brass cap at
//                          its tip (centre row 32) and a brass hinge boss with
//                          its bolt at the foot (centre row 288), 24 px in
//                          radius about its axis (column 32). The game draws
//                          it at half size over the arm's 128 px body.
// Every picture is drawn from fixed hashes, so every run writes the same bytes.
//
//   make_button_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

CColour Scale(const CColour& c, float k) { return CColour{c.r * k, c.g * k, c.b * k, c.a}; }

float Smooth(float e0, float e1, float x)
{
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// top drawn over bottom (straight alpha).
CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

CColour Clamped(const CColour& c)
{
  return CColour{std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                 std::clamp(c.a, 0.0f, 1.0f)};
}

// Diffuse light from the upper left onto a surface of the given normal
// (z towards the viewer), with an ambient floor.
float Lambert(float nx, float ny, float nz)
{
  const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (length <= 0.0f)
    return 0.35f;
  return 0.35f + 0.75f * std::max(0.0f, (-0.45f * nx - 0.6f * ny + 0.66f * nz) / length);
}

// The push button. Centre column 32; the outline of the parent runs across
// row 48, the knob stands out below it.
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 96;

CColour ButtonPixel(float x, float y)
{
  CColour out;
  const float cx = 32.0f;

  // The stem into the wall, fading as it goes deeper.
  {
    const float half = 9.0f;
    const float dx = x - cx;
    if (std::fabs(dx) < half + 1.0f && y < 50.0f)
    {
      const float cover = std::clamp(half + 0.5f - std::fabs(dx), 0.0f, 1.0f) * Smooth(2.0f, 30.0f, y);
      const float across = dx / half;
      const float light = Lambert(across, 0.0f, std::sqrt(std::max(0.0f, 1.0f - across * across)));
      const float ring = 0.9f + 0.1f * std::sin(y * 1.3f);
      CColour steel = Scale(CColour{0.55f, 0.58f, 0.62f, 1.0f}, light * ring);
      steel.a = cover;
      out = Over(steel, out);
    }
  }

  // The knob: a rounded cap from the bezel outwards, glossy lacquered red.
  {
    const float top = 46.0f, bottom = 90.0f, half = 20.0f;
    const float dx = x - cx;
    // A capsule's lower half: straight sides, a round end.
    const float endY = bottom - half;
    float inside;
    float nx, ny;
    if (y < endY)
    {
      inside = half - std::fabs(dx);
      nx = dx / half;
      ny = 0.0f;
    }
    else
    {
      const float dy = y - endY;
      const float d = std::sqrt(dx * dx + dy * dy);
      inside = half - d;
      nx = d > 0.0f ? dx / half : 0.0f;
      ny = d > 0.0f ? dy / half : 0.0f;
    }
    if (y > top && inside > -1.0f)
    {
      const float cover = std::clamp(inside + 0.5f, 0.0f, 1.0f);
      const float nz = std::sqrt(std::max(0.05f, 1.0f - nx * nx - ny * ny));
      const float light = Lambert(nx, ny, nz);
      const float speckle = 0.96f + 0.04f * ValueNoise(x, y, 3.0f, 41u);
      CColour lacquer = Scale(CColour{0.78f, 0.12f, 0.10f, 1.0f}, light * speckle);
      // The rim darkens where the cap curves away.
      lacquer = Mix(lacquer, CColour{0.30f, 0.03f, 0.03f, 1.0f}, 1.0f - Smooth(0.0f, 5.0f, inside));
      // A soft gloss spot up and left of the middle, and a thin rim light.
      const float gx = (x - (cx - 6.0f)) / 7.0f, gy = (y - 62.0f) / 11.0f;
      const float gloss = std::exp(-(gx * gx + gy * gy));
      lacquer = Mix(lacquer, CColour{1.0f, 0.93f, 0.88f, 1.0f}, gloss * 0.75f);
      lacquer = Mix(lacquer, CColour{1.0f, 0.55f, 0.45f, 1.0f}, std::max(0.0f, ny) * Smooth(3.0f, 0.0f, inside) * 0.4f);
      lacquer.a = cover;
      out = Over(Clamped(lacquer), out);
    }
  }

  // The bezel: a brass ring plate at the wall's face, over the knob's root.
  {
    const float top = 38.0f, bottom = 52.0f, left = 6.0f, right = 58.0f, radius = 7.0f;
    const float qx = std::max(std::max(left + radius - x, x - (right - radius)), 0.0f);
    const float qy = std::max(std::max(top + radius - y, y - (bottom - radius)), 0.0f);
    const float outside = std::sqrt(qx * qx + qy * qy) - radius;
    const float inside = -outside;
    if (inside > -1.0f)
    {
      const float cover = std::clamp(inside + 0.5f, 0.0f, 1.0f);
      const float bevel = Smooth(0.0f, 3.5f, inside);
      const float ny = (y - (top + bottom) * 0.5f) / ((bottom - top) * 0.5f);
      const float light = Lambert(0.0f, ny * (1.0f - bevel), 0.6f + 0.4f * bevel);
      const float brushed = 0.92f + 0.08f * ValueNoise(x * 0.3f, y * 4.0f, 2.0f, 43u);
      CColour brass = Scale(CColour{0.86f, 0.66f, 0.30f, 1.0f}, light * brushed);
      // Two screw heads at the plate's ends.
      for (const float sx : {11.5f, 52.5f})
      {
        const float dx = x - sx, dy = y - 45.0f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < 3.2f)
        {
          const float head = Lambert(dx / 3.2f, dy / 3.2f, 0.8f);
          brass = Scale(CColour{0.70f, 0.55f, 0.28f, 1.0f}, head);
          if (std::fabs(dx - dy) < 0.8f)
            brass = Scale(brass, 0.45f);
        }
      }
      brass.a = cover;
      out = Over(Clamped(brass), out);
    }
  }

  // A faint shadow the knob casts outwards, down and right.
  if (out.a < 1.0f)
  {
    const float dx = x - (cx + 3.0f), dy = y - 74.0f;
    const float shadow = std::exp(-(dx * dx) / 420.0f - (dy * dy) / 520.0f) * 0.28f;
    out = Over(out, CColour{0.0f, 0.0f, 0.0f, shadow});
  }
  return out;
}

constexpr int kLampSize = 32;

// A cut blue glass lamp with a bright core and a soft halo.
CColour LampPixel(float x, float y)
{
  const float c = kLampSize * 0.5f;
  const float dx = x - c, dy = y - c;
  const float d = std::sqrt(dx * dx + dy * dy) / c; // 0 centre, 1 edge
  const float halo = std::exp(-d * d * 3.2f) * 0.85f;
  CColour out{0.35f, 0.70f, 1.0f, halo};
  if (d < 0.55f)
  {
    const float k = d / 0.55f;
    const float facet = 0.85f + 0.15f * std::cos(std::atan2(dy, dx) * 6.0f);
    CColour glass = Mix(CColour{0.92f, 0.98f, 1.0f, 1.0f}, Scale(CColour{0.20f, 0.55f, 1.0f, 1.0f}, facet), k * k);
    glass.a = std::clamp((0.55f - d) * c + 0.5f, 0.0f, 1.0f);
    out = Over(glass, out);
  }
  return Clamped(out);
}

// The trapdoor's door along the picture's top half: the pivot ring at
// (48, 48), the tip at (176, 48), both 48 px round, the plank between.
constexpr int kDoorSize = 224;
constexpr float kDoorPivotX = 48.0f;
constexpr float kDoorTipX = 176.0f;
constexpr float kDoorAxisY = 48.0f;
constexpr float kDoorRadius = 48.0f;

enum class EDoorStyle
{
  Oak,
  Stone,
};

CColour DoorPixel(float x, float y, EDoorStyle style)
{
  // A capsule of even thickness.
  const float t = std::clamp(x, kDoorPivotX, kDoorTipX);
  const float dx = x - t, dy = y - kDoorAxisY;
  const float inside = kDoorRadius - std::sqrt(dx * dx + dy * dy);
  if (inside <= -1.0f)
    return CColour{};
  const float cover = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  const float across = std::clamp(dy / kDoorRadius, -1.0f, 1.0f);
  const float bevel = Smooth(0.0f, 10.0f, inside);
  const float endX = x < kDoorPivotX ? (x - kDoorPivotX) / kDoorRadius : (x > kDoorTipX ? (x - kDoorTipX) / kDoorRadius : 0.0f);
  const float light = Lambert(endX * (1.0f - bevel), across * (1.0f - 0.7f * bevel), 0.5f + 0.5f * bevel);

  CColour face;
  if (style == EDoorStyle::Oak)
  {
    // Three planks along the door, each with its own grain and shade.
    const int plank = std::clamp(static_cast<int>((y - (kDoorAxisY - kDoorRadius)) / (2.0f * kDoorRadius / 3.0f)), 0, 2);
    const float seam = std::fabs(std::fmod(y - (kDoorAxisY - kDoorRadius), 2.0f * kDoorRadius / 3.0f));
    const float warp = ValueNoise(x, y, 40.0f, 61u + static_cast<uint32_t>(plank)) * 10.0f;
    const float grain = 0.5f + 0.5f * std::sin((y + warp) * 0.7f + ValueNoise(x, y, 90.0f, 67u) * 6.0f);
    const CColour light0{0.66f, 0.47f, 0.27f, 1.0f};
    const CColour dark0{0.42f, 0.27f, 0.14f, 1.0f};
    face = Mix(light0, dark0, std::pow(grain, 2.5f) * 0.65f);
    face = Scale(face, 0.92f + 0.08f * static_cast<float>(plank % 2) + 0.06f * ValueNoise(x, y, 7.0f, 71u));
    if (seam < 2.0f || seam > 2.0f * kDoorRadius / 3.0f - 1.0f)
      face = Scale(face, 0.45f);
    // A knot on the middle plank.
    const float kx = (x - 132.0f) / 9.0f, ky = (y - 50.0f) / 5.0f;
    const float knot = std::exp(-(kx * kx + ky * ky));
    face = Mix(face, CColour{0.30f, 0.18f, 0.09f, 1.0f}, knot * 0.8f);
  }
  else
  {
    const float mottle = ValueNoise(x, y, 26.0f, 73u) * 0.6f + ValueNoise(x, y, 8.0f, 79u) * 0.4f;
    const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 83u);
    face = Mix(CColour{0.40f, 0.41f, 0.43f, 1.0f}, CColour{0.60f, 0.60f, 0.59f, 1.0f}, mottle);
    if (speck > 0.96f)
      face = Scale(face, 0.7f);
    else if (speck < 0.03f)
      face = Mix(face, CColour{0.86f, 0.86f, 0.84f, 1.0f}, 0.6f);
  }
  CColour c = Scale(face, light);

  // Two iron straps across the planks, with rivets.
  const CColour iron = style == EDoorStyle::Oak ? CColour{0.24f, 0.24f, 0.26f, 1.0f} : CColour{0.30f, 0.30f, 0.32f, 1.0f};
  for (const float strapX : {104.0f, 160.0f})
  {
    const float sx = std::fabs(x - strapX);
    if (sx < 8.0f)
    {
      const float edge = Smooth(8.0f, 6.5f, sx);
      const float sheen = 0.8f + 0.5f * std::max(0.0f, -across) + 0.15f * ValueNoise(x, y, 4.0f, 89u);
      c = Mix(c, Scale(iron, sheen * light), edge);
      for (const float ry : {kDoorAxisY - 28.0f, kDoorAxisY, kDoorAxisY + 28.0f})
      {
        const float rx = x - strapX, rdy = y - ry;
        const float rd = std::sqrt(rx * rx + rdy * rdy);
        if (rd < 3.5f)
          c = Scale(iron, Lambert(rx / 3.5f, rdy / 3.5f, 0.7f) * 1.6f);
      }
    }
  }

  // The pivot: an iron ring round a hinge pin.
  {
    const float px = x - kDoorPivotX, py = y - kDoorAxisY;
    const float d = std::sqrt(px * px + py * py);
    if (d < 30.0f)
    {
      const float ringCover = std::clamp(30.5f - d, 0.0f, 1.0f);
      const float k = d / 30.0f;
      CColour ring = Scale(iron, Lambert(px / 30.0f * k, py / 30.0f * k, 0.6f + 0.4f * (1.0f - k)) * 1.5f);
      if (d < 12.0f)
      {
        const CColour pin = style == EDoorStyle::Oak ? CColour{0.80f, 0.62f, 0.30f, 1.0f} : CColour{0.55f, 0.55f, 0.56f, 1.0f};
        ring = Scale(pin, Lambert(px / 12.0f, py / 12.0f, 0.7f));
      }
      else if (d > 26.0f)
        ring = Scale(ring, 0.7f);
      c = Mix(c, ring, ringCover);
    }
    else if (d < 36.0f && px + py > 0.0f)
      c = Scale(c, 0.78f + 0.22f * Smooth(30.0f, 36.0f, d));
  }

  // The rim of the door darkens where it rounds off.
  c = Mix(c, Scale(c, 0.55f), 1.0f - Smooth(1.0f, 6.0f, inside));
  if (style == EDoorStyle::Stone)
    c = Scale(c, 0.88f);
  c.a = cover;
  return Clamped(c);
}
// The switch's arm. The game turns the picture so that its top points from
// the hinge to the arm's far end.
constexpr int kSwitchWidth = 64;
constexpr int kSwitchHeight = 320;
constexpr float kSwitchAxis = 32.0f;
constexpr float kSwitchTipY = 32.0f;
constexpr float kSwitchHingeY = 288.0f;
constexpr float kSwitchHalf = 24.0f;

CColour SwitchArmPixel(float x, float y)
{
  const float dx = x - kSwitchAxis;
  const float dy = y - std::clamp(y, kSwitchTipY, kSwitchHingeY);
  const float d = std::sqrt(dx * dx + dy * dy);
  const float inside = kSwitchHalf - d;
  // A soft shadow down and right of the arm, under everything.
  CColour out;
  {
    const float sx = x - kSwitchAxis - 3.0f, sy = y - 4.0f;
    const float sd = std::sqrt(sx * sx + std::pow(sy - std::clamp(sy, kSwitchTipY, kSwitchHingeY), 2.0f));
    out = CColour{0.0f, 0.0f, 0.0f, Smooth(kSwitchHalf + 6.0f, kSwitchHalf - 2.0f, sd) * 0.3f};
  }
  if (inside <= -1.0f)
    return out;
  const float cover = std::clamp(inside + 0.5f, 0.0f, 1.0f);
  // The beam is round across its width and at both ends.
  const float nx = dx / kSwitchHalf, ny = dy / kSwitchHalf;
  const float nz = std::sqrt(std::max(0.05f, 1.0f - nx * nx - ny * ny));
  const float light = Lambert(nx, ny, nz);

  // Walnut with its grain running along the arm.
  const float grain = 0.78f + 0.22f * FractalNoise(x * 3.0f, y * 0.25f, 6.0f, 211u, 17u);
  const float streak = 0.9f + 0.1f * std::sin(dx * 0.7f + 5.0f * ValueNoise(x, y, 24.0f, 223u));
  CColour c = Scale(CColour{0.50f, 0.30f, 0.16f, 1.0f}, light * grain * streak);

  // Two iron bands with a rivet each.
  for (const float band : {118.0f, 202.0f})
  {
    const float by = std::fabs(y - band);
    if (by < 6.0f)
    {
      const float edge = Smooth(6.0f, 4.5f, by);
      CColour iron = Scale(CColour{0.36f, 0.37f, 0.40f, 1.0f}, light * (0.9f + 0.1f * ValueNoise(x, y, 2.0f, 229u)));
      const float rx = dx, ry = y - band, rd = std::sqrt(rx * rx + ry * ry);
      if (rd < 3.0f)
        iron = Scale(CColour{0.62f, 0.63f, 0.66f, 1.0f}, Lambert(rx / 3.0f, ry / 3.0f, 0.7f));
      c = Mix(c, iron, edge);
    }
  }

  // The brass tip cap.
  if (y < kSwitchTipY + 12.0f)
  {
    CColour brass = Scale(CColour{0.86f, 0.66f, 0.30f, 1.0f}, light * 1.1f);
    brass = Mix(brass, CColour{1.0f, 0.95f, 0.8f, 1.0f},
                std::exp(-((dx + 8.0f) * (dx + 8.0f) + (y - 22.0f) * (y - 22.0f)) / 40.0f) * 0.6f);
    c = Mix(c, brass, Smooth(kSwitchTipY + 12.0f, kSwitchTipY + 9.0f, y));
  }

  // The hinge: a brass boss round the bolt the arm turns on.
  {
    const float hx = dx, hy = y - kSwitchHingeY, hd = std::sqrt(hx * hx + hy * hy);
    if (hd < 19.0f)
    {
      const float k = hd / 19.0f;
      CColour boss = Scale(CColour{0.86f, 0.66f, 0.30f, 1.0f}, Lambert(hx / 19.0f * k, hy / 19.0f * k, 0.7f) * 1.05f);
      if (hd < 8.0f)
      {
        boss = Scale(CColour{0.55f, 0.56f, 0.60f, 1.0f}, Lambert(hx / 8.0f, hy / 8.0f, 0.8f));
        if (std::fabs(hx + hy) < 1.2f)
          boss = Scale(boss, 0.4f);
      }
      else if (hd > 16.5f)
        boss = Scale(boss, 0.7f);
      c = Mix(c, boss, std::clamp(19.0f - hd + 0.5f, 0.0f, 1.0f));
    }
  }

  // The rim darkens where the beam rounds away.
  c = Mix(c, Scale(c, 0.5f), 1.0f - Smooth(0.0f, 5.0f, inside));
  c.a = cover;
  return Over(Clamped(c), out);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_button_art";
  bool ok = true;
  int written = 0;
  ok = ok && WritePicture(tool, root, "objects/button", kButtonWidth, kButtonHeight, ButtonPixel);
  ++written;
  ok = ok && WritePicture(tool, root, "objects/button_lamp", kLampSize, kLampSize, LampPixel);
  ++written;
  for (const bool left : {true, false})
  {
    for (const bool disabled : {false, true})
    {
      const std::string name =
          std::string("flippers/trapdoor_bm_base_") + (left ? "l" : "r") + (disabled ? "_disabled" : "");
      const EDoorStyle style = disabled ? EDoorStyle::Stone : EDoorStyle::Oak;
      // The right door is the left one mirrored.
      ok = ok && WritePicture(tool, root, name, kDoorSize, kDoorSize, [left, style](float x, float y) {
             return DoorPixel(left ? x : static_cast<float>(kDoorSize) - x, y, style);
           });
      ++written;
    }
  }
  ok = ok && WritePicture(tool, root, "objects/switches/switch_base", kSwitchWidth, kSwitchHeight, SwitchArmPixel);
  ++written;
  if (!ok)
    return 1;
  printf("make_button_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
