// Writes the world-map screen's pictures under <root>/data/, painted here:
//   map/questmarkers/player   96 x 128 Bo's map token: a crimson pin whose
//       gold-rimmed badge shows Bo (shell, head, eye and antenna) on a sky
//       over a green hill; the tip is the bottom middle.
//   map/questmarkers/<marker> 64 x 80 pins standing on their tip (the screen
//       pivots them about the bottom middle), a rimmed badge with a cream face
//       showing what is left to find: "collectible" (a wickerling, gold rim),
//       "premium_flipper" (a golden flipper, violet), "fruitaltar_active" (an
//       apple glowing on its altar, green), "chest" (a banded chest, orange),
//       "collectible_beacon_incomplete" (an unlit crystal on its plinth,
//       cyan), "mailbox" (a red mailbox with its flag up, blue).
//   map/questmarkers/bonus_incomplete  48 x 48, drawn centred: a scarab on a
//       cream disc inside a dashed gold ring.
//   map/questmarkers/beeline_<route>   64 x 64 route nests: a honeycomb badge
//       in the route's colours (jungle green, springs teal-blue, caves violet,
//       peak snowy white-gold) holding a woven nest with a glowing egg.
//   map/questmarkers/beeline_connection_<route>  32 x 128 route lines: a soft
//       glow across the width, and along the length (v: the textured
//       polyline lays a picture's height along its points) three rounded
//       dashes with a dot between each two; the length repeats seamlessly.
//   map/fogofwar_reveal       256 x 256 soft round white brush, a little
//       ragged at its rim, that reveals quest places in the fog.
//   map/clouds                256 x 256 cloud drift, tiling both ways, that
//       the fog shader scrolls (it reads the red channel as brightness).
//   ingameui/general/zoom     96 x 96 magnifier: brass ring, glass lens with
//       a glint, wooden handle.
//   ingameui/general/map_marker_text_bg  128 x 64 soft dark rounded wash with
//       a faint gold rim, stretched behind the quest labels.
//   fx/beam8, fx/beam_dashed8 8 x 32 white beams for the editor's map links,
//       solid and dashed along v (seamless); fx/map_block 32 x 32 white
//       hatched block. All three take their colour from the draw.
//
//   make_map_marker_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr const char* kTool = "make_map_marker_art";
constexpr float kPi = 3.14159265f;

const CColour kInk = FromRgb(0x2A1A10);
const CColour kCream = FromRgb(0xFFF7E4);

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
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

// Coverage of a shape from its signed distance in pixels.
float Inside(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Paints the colour where the distance (pixels) is inside.
void Paint(CColour& out, float distance, const CColour& colour)
{
  if (distance < 1.0f)
    out = Over(out, WithAlpha(colour, colour.a * Inside(distance)));
}

// The same with a dark rim of the width outside the shape.
void PaintInked(CColour& out, float distance, const CColour& colour, float rim = 1.4f)
{
  Paint(out, distance - rim, WithAlpha(kInk, 0.92f * colour.a));
  Paint(out, distance, colour);
}

float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float Segment(float x, float y, float ax, float ay, float bx, float by)
{
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - ax - dx * t, y - ay - dy * t);
}

// A capsule whose radius runs from ra at a to rb at b.
float Tapered(float x, float y, float ax, float ay, float ra, float bx, float by, float rb)
{
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - ax - dx * t, y - ay - dy * t) - (ra + (rb - ra) * t);
}

// An ellipse turned by the angle: its distance to first order, so that
// thin ones keep a sharp edge at their ends too.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry, float angle = 0.0f)
{
  const float c = std::cos(angle), s = std::sin(angle);
  const float lx = (x - cx) * c + (y - cy) * s, ly = -(x - cx) * s + (y - cy) * c;
  const float k0 = std::hypot(lx / rx, ly / ry), k1 = std::hypot(lx / (rx * rx), ly / (ry * ry));
  return k1 > 0.0f ? k0 * (k0 - 1.0f) / k1 : -std::min(rx, ry);
}

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Exact distance to the triangle a b c.
float Triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy)
{
  const float e[3][2] = {{bx - ax, by - ay}, {cx - bx, cy - by}, {ax - cx, ay - cy}};
  const float v[3][2] = {{x - ax, y - ay}, {x - bx, y - by}, {x - cx, y - cy}};
  const float s = Cross(e[0][0], e[0][1], e[2][0], e[2][1]) > 0.0f ? 1.0f : -1.0f;
  float nearest = 1e30f, side = 1e30f;
  for (int i = 0; i < 3; ++i)
  {
    const float t = std::clamp((v[i][0] * e[i][0] + v[i][1] * e[i][1]) / (e[i][0] * e[i][0] + e[i][1] * e[i][1]), 0.0f,
                               1.0f);
    const float px = v[i][0] - e[i][0] * t, py = v[i][1] - e[i][1] * t;
    nearest = std::min(nearest, px * px + py * py);
    side = std::min(side, s * Cross(v[i][0], v[i][1], e[i][0], e[i][1]));
  }
  return side > 0.0f ? -std::sqrt(nearest) : std::sqrt(nearest);
}

// A union that rounds the joint over k pixels.
float SmoothUnion(float a, float b, float k)
{
  const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
  return b + (a - b) * h - k * h * (1.0f - h);
}

// A flat-topped hexagon of the inner radius.
float Hexagon(float x, float y, float cx, float cy, float r)
{
  const float kx = -0.866025404f, ky = 0.5f, kz = 0.577350269f;
  float px = std::fabs(y - cy), py = std::fabs(x - cx);
  const float dot = std::min(kx * px + ky * py, 0.0f);
  px -= 2.0f * dot * kx;
  py -= 2.0f * dot * ky;
  px -= std::clamp(px, -kz * r, kz * r);
  py -= r;
  return std::hypot(px, py) * (py < 0.0f ? -1.0f : 1.0f);
}

// A four-pointed twinkle's distance, its arms r long.
float Twinkle(float x, float y, float cx, float cy, float r)
{
  const float u = std::fabs(x - cx) / r, v = std::fabs(y - cy) / r;
  return (std::pow(std::sqrt(u) + std::sqrt(v), 2.0f) - 1.0f) * r * 0.35f;
}

// Light from the upper left on a shape's unit position: about 1 lit, 0 shade.
float Light(float nx, float ny) { return std::clamp(0.55f - 0.45f * (nx * 0.6f + ny * 0.8f), 0.0f, 1.0f); }

// Light, main and dark shade of one colour.
struct CTrio
{
  CColour m_Light, m_Main, m_Dark;
};

CTrio Trio(uint32_t light, uint32_t main, uint32_t dark) { return CTrio{FromRgb(light), FromRgb(main), FromRgb(dark)}; }

CColour Shade(const CTrio& t, float light)
{
  return light < 0.5f ? Mix(t.m_Dark, t.m_Main, light * 2.0f) : Mix(t.m_Main, t.m_Light, light * 2.0f - 1.0f);
}

// ---------------------------------------------------------------------------
// Icons on a badge's face: u, v in face radii (the face is the unit circle),
// px pixels per unit.

using CIcon = std::function<CColour(float u, float v, float px)>;

// Distances below are in face units; these paint them in pixels.
void PaintU(CColour& out, float d, const CColour& c, float px) { Paint(out, d * px, c); }
void InkU(CColour& out, float d, const CColour& c, float px) { PaintInked(out, d * px, c, 1.3f); }

CColour Wickerling(float u, float v, float px)
{
  CColour out;
  const CColour leaf = FromRgb(0x5CB83E);
  InkU(out, Ellipse(u, v, -0.17f, -0.74f, 0.22f, 0.1f, 0.55f), Mix(leaf, FromRgb(0xA8E070), Light(0.0f, -0.5f)), px);
  InkU(out, Ellipse(u, v, 0.17f, -0.76f, 0.22f, 0.1f, -0.55f), Mix(leaf, FromRgb(0x2E7A24), 0.3f), px);
  const float ball = Circle(u, v, 0.0f, 0.08f, 0.66f);
  if (ball * px < 3.0f)
  {
    // Woven strands: two crossing bands, alternating which lies over.
    const float x = u * px, y = v * px;
    const float a = std::sin((x + y) * 0.55f) * 0.5f + 0.5f;
    const float b = std::sin((x - y) * 0.55f + 1.3f) * 0.5f + 0.5f;
    const float over = ((static_cast<int>((x + y + 512.0f) / 5.7f) + static_cast<int>((x - y + 512.0f) / 5.7f)) & 1) ? a : b;
    const float lit = Light(u / 0.66f, (v - 0.08f) / 0.66f);
    CColour c = Scale(FromRgb(0xD49A50), (0.62f + 0.55f * lit) * (0.72f + 0.38f * over));
    c = Mix(c, Scale(c, 0.55f), Smooth(-0.2f, 0.0f, ball));
    for (const float side : {-1.0f, 1.0f})
    {
      const float cheek = std::hypot(u - side * 0.4f, v - 0.26f) / 0.12f;
      c = Mix(c, FromRgb(0xF08A6A), 0.55f * std::exp(-cheek * cheek));
    }
    InkU(out, ball, Clamp(c), px);
    for (const float side : {-1.0f, 1.0f})
    {
      PaintU(out, Circle(u, v, side * 0.24f, 0.02f, 0.12f), kInk, px);
      PaintU(out, Circle(u, v, side * 0.24f - 0.04f, -0.03f, 0.045f), FromRgb(0xFFFFFF), px);
    }
    if (v > 0.2f)
      PaintU(out, std::fabs(std::hypot(u, v - 0.02f) - 0.32f) - 0.04f, kInk, px);
  }
  return out;
}

CColour GoldenFlipper(float u, float v, float px)
{
  CColour out;
  const CTrio gold = Trio(0xFFF0A8, 0xF2BE3C, 0x9A5E14);
  const float paddle = Tapered(u, v, -0.48f, 0.3f, 0.3f, 0.62f, -0.3f, 0.13f);
  // Lit along its upper edge.
  const float across = std::clamp(((u + 0.48f) * 0.48f + (v - 0.3f) * 0.88f) / 0.3f, -1.0f, 1.0f);
  CColour c = Shade(gold, std::clamp(0.6f - 0.45f * across + 0.15f * u, 0.0f, 1.0f));
  c = Mix(c, FromRgb(0xFFFFF0), 0.7f * std::exp(-std::pow((across + 0.45f) / 0.18f, 2.0f)) * Smooth(0.7f, 0.3f, u));
  InkU(out, paddle, c, px);
  InkU(out, Circle(u, v, -0.48f, 0.3f, 0.13f), Mix(FromRgb(0xE6ECF2), FromRgb(0x8090A0), Light(0.0f, v - 0.3f)), px);
  PaintU(out, Circle(u, v, -0.48f, 0.3f, 0.045f), FromRgb(0x404850), px);
  PaintU(out, Twinkle(u, v, 0.42f, 0.42f, 0.3f), FromRgb(0xFFF6C8), px);
  PaintU(out, Twinkle(u, v, -0.36f, -0.46f, 0.18f), FromRgb(0xFFFFFF), px);
  return out;
}

CColour AltarApple(float u, float v, float px)
{
  // The altar lit: a golden glow behind the fruit.
  const float r = std::hypot(u, v + 0.18f);
  CColour out = WithAlpha(FromRgb(0xFFD860), 0.75f * std::exp(-std::pow(r / 0.55f, 2.0f)));
  const CTrio stone = Trio(0xEAE2D0, 0xB8AC94, 0x6E6454);
  InkU(out, RoundedBox(u, v, 0.0f, 0.76f, 0.46f, 0.14f, 0.04f), Shade(stone, 0.35f), px);
  InkU(out, RoundedBox(u, v, 0.0f, 0.5f, 0.62f, 0.13f, 0.05f), Shade(stone, std::clamp(0.9f - (v - 0.37f) * 2.5f, 0.0f, 1.0f)), px);
  const float lobes = SmoothUnion(Circle(u, v, -0.13f, -0.1f, 0.34f), Circle(u, v, 0.13f, -0.1f, 0.34f), 0.08f);
  const float apple = std::max(lobes, Circle(u, v, 0.0f, -0.06f, 0.44f));
  CColour skin = Mix(FromRgb(0x8A1014), FromRgb(0xF04A32), Light(u / 0.44f, (v + 0.1f) / 0.44f));
  skin = Mix(skin, FromRgb(0xFFF2E0), 0.8f * std::exp(-std::pow(std::hypot(u + 0.18f, v + 0.26f) / 0.09f, 2.0f)));
  InkU(out, apple, skin, px);
  InkU(out, Segment(u, v, 0.0f, -0.4f, 0.06f, -0.6f) - 0.045f, FromRgb(0x5A3A1A), px);
  InkU(out, Ellipse(u, v, 0.22f, -0.56f, 0.16f, 0.07f, -0.5f), FromRgb(0x62BE3E), px);
  PaintU(out, Twinkle(u, v, -0.6f, -0.5f, 0.2f), FromRgb(0xFFFBE0), px);
  PaintU(out, Twinkle(u, v, 0.6f, -0.24f, 0.14f), FromRgb(0xFFFBE0), px);
  return out;
}

CColour Chest(float u, float v, float px)
{
  CColour out;
  const CTrio wood = Trio(0xD89050, 0xA0602C, 0x5A3214);
  const CTrio gold = Trio(0xFFF0A0, 0xE8B440, 0x8A5A14);
  const float lid = RoundedBox(u, v, 0.0f, -0.2f, 0.7f, 0.28f, 0.24f);
  const float body = RoundedBox(u, v, 0.0f, 0.3f, 0.7f, 0.3f, 0.06f);
  const float shape = std::min(std::max(lid, v - 0.02f), body);
  CColour c = Shade(wood, Light(u / 0.7f, (v - 0.05f) / 0.55f));
  // Planks on the body, a seam under the lid.
  if (v > 0.04f)
    c = Scale(c, 1.0f - 0.3f * (1.0f - Smooth(0.0f, 0.035f, std::fabs(std::fmod(v + 1.0f, 0.2f) - 0.1f))));
  else
    c = Scale(c, 0.92f + 0.08f * std::sin(u * 9.0f));
  InkU(out, shape, c, px);
  for (const float side : {-1.0f, 1.0f})
  {
    const float band = std::max(std::fabs(u - side * 0.44f) - 0.08f, shape);
    PaintU(out, band, Shade(gold, Light(side * 0.4f, v)), px);
  }
  InkU(out, std::max(std::fabs(v - 0.02f) - 0.05f, shape), Shade(gold, 0.6f), px);
  InkU(out, RoundedBox(u, v, 0.0f, 0.1f, 0.13f, 0.15f, 0.04f), Shade(gold, Light(0.0f, v * 3.0f)), px);
  PaintU(out, std::min(Circle(u, v, 0.0f, 0.06f, 0.04f), RoundedBox(u, v, 0.0f, 0.13f, 0.016f, 0.06f, 0.01f)), kInk, px);
  // A glint on the lid.
  PaintU(out, Twinkle(u, v, -0.3f, -0.36f, 0.16f), WithAlpha(FromRgb(0xFFFFF0), 0.9f), px);
  return out;
}

CColour DimBeacon(float u, float v, float px)
{
  CColour out;
  const CTrio stone = Trio(0xE2DCCE, 0xA8A090, 0x5E584C);
  InkU(out, RoundedBox(u, v, 0.0f, 0.66f, 0.42f, 0.2f, 0.05f), Shade(stone, Light(u / 0.4f, (v - 0.5f) * 4.0f)), px);
  InkU(out, RoundedBox(u, v, 0.0f, 0.42f, 0.55f, 0.07f, 0.04f), Shade(stone, 0.8f), px);
  // The crystal, unlit: pale and cool, facets split down the middle.
  const float crystal = (std::fabs(u) / 0.3f + std::fabs(v + 0.12f) / 0.5f - 1.0f) * 0.26f;
  CColour c = u < 0.0f ? FromRgb(0xD2DEEA) : FromRgb(0x8898B0);
  if (v < -0.12f)
    c = Mix(c, FromRgb(0xFFFFFF), 0.25f);
  c = Mix(c, FromRgb(0x5C6C84), 0.6f * (1.0f - Smooth(0.0f, 0.025f, std::fabs(u))));
  InkU(out, crystal, c, px);
  // Three faint dots round it: not yet found.
  for (int i = 0; i < 3; ++i)
  {
    const float a = -kPi * 0.5f + (static_cast<float>(i) - 1.0f) * 0.9f;
    PaintU(out, Circle(u, v, 0.62f * std::cos(a), -0.12f + 0.62f * std::sin(a), 0.055f),
           WithAlpha(FromRgb(0x6A9AC8), 0.75f), px);
  }
  return out;
}

CColour Mailbox(float u, float v, float px)
{
  CColour out;
  const CTrio red = Trio(0xFF8A70, 0xD83A30, 0x801414);
  InkU(out, RoundedBox(u, v, 0.0f, 0.6f, 0.09f, 0.38f, 0.03f), Mix(FromRgb(0x5A3618), FromRgb(0xA06A3A), Light(u / 0.09f, 0.0f)), px);
  // The flag first, so its pole stands behind the box.
  InkU(out, RoundedBox(u, v, 0.56f, -0.26f, 0.03f, 0.34f, 0.015f), FromRgb(0x4A4A52), px);
  InkU(out, RoundedBox(u, v, 0.7f, -0.52f, 0.15f, 0.1f, 0.025f), Mix(FromRgb(0xE89A20), FromRgb(0xFFE070), Light(0.0f, v + 0.52f)), px);
  const float box = RoundedBox(u, v, -0.02f, -0.02f, 0.6f, 0.3f, 0.26f);
  CColour c = Shade(red, Light(u / 0.6f, v / 0.3f));
  // The door at the front end, a shade darker, with a little knob.
  if (u < -0.44f)
    c = Scale(c, 0.8f);
  InkU(out, box, c, px);
  PaintU(out, std::max(std::fabs(u + 0.44f) - 0.018f, box + 0.03f), WithAlpha(kInk, 0.7f), px);
  PaintU(out, Circle(u, v, -0.54f, 0.0f, 0.04f), FromRgb(0xF2D070), px);
  PaintU(out, Ellipse(u, v, -0.05f, -0.17f, 0.28f, 0.05f), WithAlpha(FromRgb(0xFFFFFF), 0.55f), px);
  return out;
}

// ---------------------------------------------------------------------------
// Pins: a round head on a tapering point that ends at the tip, a soft
// shadow under the tip.

struct CPinShape
{
  float m_fCx, m_fCy, m_fRadius, m_fFace, m_fTipY;
};

CColour Pin(float x, float y, const CPinShape& p, const CTrio& body, const CIcon& icon,
            const std::function<CColour(float, float)>& face)
{
  const float sx = (x - p.m_fCx) / (p.m_fRadius * 0.38f), sy = (y - p.m_fTipY - 1.5f) / 3.0f;
  CColour out = WithAlpha(FromRgb(0x1A1208), 0.35f * std::clamp(1.0f - std::hypot(sx, sy), 0.0f, 1.0f));
  const float head = Circle(x, y, p.m_fCx, p.m_fCy, p.m_fRadius);
  const float w = p.m_fRadius * 0.62f, top = p.m_fCy + p.m_fRadius * 0.74f;
  const float point = Triangle(x, y, p.m_fCx - w, top, p.m_fCx + w, top, p.m_fCx, p.m_fTipY);
  const float shape = SmoothUnion(head, point, p.m_fRadius * 0.2f);
  const float nx = (x - p.m_fCx) / p.m_fRadius, ny = (y - p.m_fCy) / p.m_fRadius;
  CColour c = Shade(body, Light(nx, ny));
  // A bevel: darker just inside the edge.
  c = Mix(c, body.m_Dark, 0.5f * (1.0f - Smooth(0.0f, -3.0f, shape)));
  PaintInked(out, shape, c, 1.8f);
  // The gloss on the rim, upper left.
  const float gloss = std::exp(-std::pow(std::hypot(x - (p.m_fCx - p.m_fRadius * 0.5f), y - (p.m_fCy - p.m_fRadius * 0.55f)) /
                                             (p.m_fRadius * 0.18f),
                                         2.0f));
  Paint(out, shape, WithAlpha(FromRgb(0xFFFFFF), 0.55f * gloss));
  // The face sunk into the head.
  const float rim = Circle(x, y, p.m_fCx, p.m_fCy, p.m_fFace);
  Paint(out, rim - 1.5f, WithAlpha(body.m_Dark, 0.9f));
  Paint(out, rim, face(x, y));
  const float u = (x - p.m_fCx) / p.m_fFace, v = (y - p.m_fCy) / p.m_fFace;
  CColour drawn = icon(u, v, p.m_fFace);
  drawn.a *= Inside(rim);
  out = Over(out, drawn);
  return Clamp(out);
}

constexpr int kMarkerWidth = 64, kMarkerHeight = 80;
constexpr CPinShape kMarkerPin{32.0f, 29.0f, 26.0f, 19.5f, 75.0f};

CColour CreamFace(float y, float cy, float r)
{
  return Mix(kCream, FromRgb(0xEED9AC), std::clamp((y - cy + r) / (2.0f * r), 0.0f, 1.0f));
}

CColour Marker(float x, float y, const CTrio& body, const CIcon& icon)
{
  return Pin(x, y, kMarkerPin, body, icon,
             [](float, float fy) { return CreamFace(fy, kMarkerPin.m_fCy, kMarkerPin.m_fFace); });
}

// Bo as the map token shows him, on the face's unit circle.
CColour BoOnHill(float u, float v, float px)
{
  CColour out;
  // The hill he stands on.
  const float hill = v - (0.62f + 0.08f * std::cos(u * 2.4f));
  PaintU(out, -hill, Mix(FromRgb(0x5CB040), FromRgb(0x9AD866), Smooth(0.9f, 0.62f, v)), px);
  const CTrio shell = Trio(0xD8A060, 0x8A5A2B, 0x4A2E12);
  const CTrio skin = Trio(0xFFE6A8, 0xF2C27A, 0xB07A3A);
  for (const float lx : {0.02f, 0.36f})
    InkU(out, Segment(u, v, lx, 0.52f, lx + 0.04f, 0.7f) - 0.075f, FromRgb(0x6E4826), px);
  // The shell with its spiral.
  const float sx = u - 0.18f, sy = v - 0.16f;
  const float sd = Circle(u, v, 0.18f, 0.16f, 0.46f);
  CColour c = Shade(shell, Light(sx / 0.46f, sy / 0.46f));
  const float turn = std::atan2(sy, sx) / (2.0f * kPi) + std::hypot(sx, sy) / 0.46f * 2.2f;
  const float groove = std::fabs(turn - std::floor(turn) - 0.5f);
  c = Mix(c, shell.m_Dark, 0.75f * (1.0f - Smooth(0.05f, 0.11f, groove)) * Smooth(0.04f, 0.1f, std::hypot(sx, sy)));
  InkU(out, sd, c, px);
  // The neck and the head leaning forward.
  InkU(out, Segment(u, v, -0.16f, 0.32f, -0.32f, 0.04f) - 0.13f, Shade(skin, 0.45f), px);
  const float head = Circle(u, v, -0.4f, -0.06f, 0.27f);
  CColour face = Shade(skin, Light((u + 0.4f) / 0.27f, (v + 0.06f) / 0.27f));
  face = Mix(face, FromRgb(0xF08870), 0.5f * std::exp(-std::pow(std::hypot(u + 0.32f, v - 0.06f) / 0.08f, 2.0f)));
  InkU(out, head, face, px);
  PaintU(out, Circle(u, v, -0.5f, -0.1f, 0.085f), FromRgb(0x201818), px);
  PaintU(out, Circle(u, v, -0.525f, -0.13f, 0.03f), FromRgb(0xFFFFFF), px);
  PaintU(out, std::fabs(std::hypot(u + 0.44f, v + 0.02f) - 0.13f) - 0.02f + (v > 0.06f ? 0.0f : 1.0f), kInk, px);
  // The antenna.
  InkU(out, Segment(u, v, -0.36f, -0.3f, -0.2f, -0.62f) - 0.035f, FromRgb(0xE0A040), px);
  InkU(out, Circle(u, v, -0.19f, -0.66f, 0.075f), Mix(FromRgb(0xE0A040), FromRgb(0xFFE6A0), Light(u + 0.19f, v + 0.66f)), px);
  return out;
}

constexpr int kPlayerWidth = 96, kPlayerHeight = 128;
constexpr CPinShape kPlayerPin{48.0f, 45.0f, 41.0f, 31.0f, 121.0f};

CColour Player(float x, float y)
{
  const CTrio crimson = Trio(0xFF8A6A, 0xD8403A, 0x7A1418);
  const CTrio gold = Trio(0xFFF2B0, 0xEAB440, 0x8A5A14);
  // A gold ring round the face: painted as the face's outer band.
  const auto face = [&](float fx, float fy) {
    const float d = Circle(fx, fy, kPlayerPin.m_fCx, kPlayerPin.m_fCy, kPlayerPin.m_fFace);
    const float nx = (fx - kPlayerPin.m_fCx) / kPlayerPin.m_fFace, ny = (fy - kPlayerPin.m_fCy) / kPlayerPin.m_fFace;
    const CColour sky = Mix(FromRgb(0x7CC8F4), FromRgb(0xE6F6FF), std::clamp((ny + 1.0f) * 0.5f, 0.0f, 1.0f));
    return d > -4.0f ? Shade(gold, Light(nx, ny)) : (d > -5.2f ? Mix(sky, kInk, 0.6f) : sky);
  };
  return Pin(x, y, kPlayerPin, crimson,
             [](float u, float v, float px) { return BoOnHill(u * 1.22f, v * 1.22f, px / 1.22f); }, face);
}

// ---------------------------------------------------------------------------
// The scarab of the bonus objectives.

constexpr int kBonusSize = 48;

CColour Bonus(float x, float y)
{
  const float c = kBonusSize * 0.5f;
  CColour out;
  Paint(out, Circle(x, y, c, c, 19.0f), WithAlpha(kCream, 0.85f));
  // A dashed gold ring: what is left to do.
  const float ring = std::fabs(Circle(x, y, c, c, 20.5f)) - 1.8f;
  const float angle = std::atan2(y - c, x - c) / (2.0f * kPi) * 12.0f;
  const float dash = std::fabs(angle - std::floor(angle) - 0.5f) * 2.0f; // 0 mid-dash, 1 mid-gap
  Paint(out, std::max(ring, (dash - 0.62f) * 20.0f), FromRgb(0xE8B440));
  const float u = (x - c) / 14.0f, v = (y - c) / 14.0f, px = 14.0f;
  for (const float side : {-1.0f, 1.0f})
  {
    for (int i = 0; i < 3; ++i)
    {
      const float ly = -0.1f + 0.4f * static_cast<float>(i);
      InkU(out, Segment(u, v, side * 0.3f, ly, side * 0.78f, ly + 0.2f * (static_cast<float>(i) - 1.0f)) - 0.05f, kInk, px);
    }
  }
  InkU(out, Ellipse(u, v, 0.0f, -0.66f, 0.3f, 0.2f), Mix(FromRgb(0x8A5A14), FromRgb(0xF2C040), Light(u / 0.3f, -0.5f)), px);
  const float body = Ellipse(u, v, 0.0f, 0.14f, 0.56f, 0.7f);
  CColour shell = Mix(FromRgb(0x146A5A), FromRgb(0x6EE0B0), Light(u / 0.56f, (v - 0.14f) / 0.7f));
  shell = Mix(shell, FromRgb(0x7A4AC0), 0.35f * Smooth(-0.12f, 0.0f, body));
  if (v > -0.4f)
    shell = Mix(shell, kInk, 0.8f * (1.0f - Smooth(0.0f, 0.06f, std::fabs(u))));
  InkU(out, body, shell, px);
  Paint(out, Ellipse(u, v, -0.25f, -0.12f, 0.1f, 0.2f, 0.3f) * px, WithAlpha(FromRgb(0xFFFFFF), 0.6f));
  return Clamp(out);
}

// ---------------------------------------------------------------------------
// Routes.

struct CRoute
{
  const char* m_pName;
  CTrio m_Colour;
};

const CRoute kRoutes[] = {
  {"jungle", {FromRgb(0xC0F47E), FromRgb(0x4CB63A), FromRgb(0x1C6422)}},
  {"springs", {FromRgb(0xB0F2FF), FromRgb(0x2EA8DA), FromRgb(0x125A7A)}},
  {"caves", {FromRgb(0xE4CCFF), FromRgb(0x9058D8), FromRgb(0x42207A)}},
  {"peak", {FromRgb(0xFFFFFF), FromRgb(0xF2E4B0), FromRgb(0xB08A2E)}},
};

constexpr int kNestSize = 64;

// A slim leaf from its base along the angle (0 points right), length l.
float LeafShape(float x, float y, float bx, float by, float angle, float l)
{
  const float c = std::cos(angle), s = std::sin(angle);
  const float lx = (x - bx) * c + (y - by) * s, ly = -(x - bx) * s + (y - by) * c;
  const float t = std::clamp(lx / l, 0.0f, 1.0f);
  const float half = l * 0.24f * std::sin(t * kPi) + 0.3f;
  return std::max(std::fabs(ly) - half, std::max(-lx, lx - l));
}

// The route's own touch, in front of the nest: leaves, drops above it,
// crystals, or snow on its lip and a star.
void NestDecoration(CColour& out, float x, float y, int route, const CTrio& t)
{
  switch (route)
  {
  case 0:
    for (const float side : {-1.0f, 1.0f})
    {
      const float bx = 32.0f + side * 12.0f, by = 35.0f, angle = side > 0.0f ? -0.55f : kPi + 0.55f;
      const float leaf = LeafShape(x, y, bx, by, angle, 14.0f);
      CColour c = Mix(FromRgb(0x3A9430), FromRgb(0xA8E868), Light(0.0f, (y - 28.0f) / 8.0f));
      c = Mix(c, FromRgb(0xD8F8A8), 0.7f * Inside(Segment(x, y, bx, by, bx + std::cos(angle) * 12.0f, by + std::sin(angle) * 12.0f) - 0.4f));
      PaintInked(out, leaf, c, 1.2f);
    }
    break;
  case 1:
    for (int i = 0; i < 3; ++i)
    {
      const float cx = 20.0f + 12.0f * static_cast<float>(i), cy = 13.0f + (i == 1 ? -2.0f : 2.0f);
      const float drop = SmoothUnion(Circle(x, y, cx, cy + 2.0f, 3.2f),
                                     Triangle(x, y, cx - 2.8f, cy + 1.0f, cx + 2.8f, cy + 1.0f, cx, cy - 5.0f), 1.0f);
      CColour c = Mix(t.m_Main, t.m_Light, Light((x - cx) / 3.0f, (y - cy) / 3.0f));
      c = Mix(c, FromRgb(0xFFFFFF), Inside(Circle(x, y, cx - 1.0f, cy + 1.0f, 0.9f)));
      PaintInked(out, drop, c, 1.1f);
    }
    break;
  case 2:
    for (const float side : {-1.0f, 1.0f})
    {
      const float cx = 32.0f + side * 14.0f;
      const float shard = Triangle(x, y, cx - 5.0f, 39.0f, cx + 5.0f, 39.0f, cx + side * 5.0f, 17.0f);
      const bool lit = (x - cx - side * 2.5f) < 0.0f;
      PaintInked(out, shard, lit ? Mix(t.m_Light, FromRgb(0xFFFFFF), 0.5f) : Mix(t.m_Main, t.m_Light, 0.4f), 1.2f);
    }
    break;
  default:
  {
    const float cap = std::max(Ellipse(x, y, 32.0f, 34.0f, 18.5f, 4.6f), y - (35.0f + 1.4f * std::sin(x * 0.9f)));
    PaintInked(out, cap, Mix(FromRgb(0xB8CCE0), FromRgb(0xFFFFFF), Smooth(36.0f, 31.0f, y)), 1.0f);
    PaintInked(out, Twinkle(x, y, 46.0f, 16.0f, 7.5f), FromRgb(0xFFD860), 1.0f);
    break;
  }
  }
}

CColour Nest(float x, float y, int route)
{
  const CTrio& t = kRoutes[route].m_Colour;
  const float c = kNestSize * 0.5f;
  CColour out;
  Paint(out, Hexagon(x, y, c + 1.0f, c + 2.5f, 26.0f), WithAlpha(FromRgb(0x1A1208), 0.3f)); // shadow
  const float badge = Hexagon(x, y, c, c, 26.0f);
  CColour fill = Shade(t, Light((x - c) / 26.0f, (y - c) / 26.0f));
  fill = Mix(fill, t.m_Dark, 0.45f * (1.0f - Smooth(0.0f, -3.0f, badge)));
  PaintInked(out, badge, fill, 1.8f);
  Paint(out, std::fabs(Hexagon(x, y, c, c, 21.0f)) - 0.7f, WithAlpha(FromRgb(0xFFFFFF), 0.45f));
  // The egg glowing in the route's light, then the nest's bowl over it.
  const float halo = std::hypot(x - c, y - 27.0f);
  Paint(out, halo - 16.0f, WithAlpha(Mix(FromRgb(0xFFFFFF), t.m_Light, 0.5f), 0.75f * Smooth(16.0f, 6.0f, halo)));
  const float egg = Ellipse(x, y, c, 27.0f, 8.5f, 10.5f);
  CColour shell = Mix(Mix(t.m_Light, t.m_Main, 0.35f), FromRgb(0xFFFFFF), Light((x - c) / 8.5f, (y - 27.0f) / 10.5f));
  shell = Mix(shell, FromRgb(0xFFFFFF), 0.9f * Inside(Ellipse(x, y, c - 3.0f, 22.0f, 1.8f, 3.0f, 0.4f)));
  PaintInked(out, egg, shell, 1.3f);
  const float bowl = std::max(Ellipse(x, y, c, 35.0f, 18.0f, 11.5f), 33.5f - y);
  // Twigs woven round the bowl: two crossing sets of strands.
  const float a = 0.5f + 0.5f * std::sin(x * 0.8f + y * 1.7f);
  const float b = 0.5f + 0.5f * std::sin(x * 0.8f - y * 1.7f + 1.7f);
  const float twig = std::max(a, b) * (0.85f + 0.3f * ValueNoise(x, y, 3.0f, 29u));
  const float lit = Light((x - c) / 18.0f, (y - 35.0f) / 11.5f);
  CColour wood = Mix(FromRgb(0x5A3418), FromRgb(0xD09A60), std::clamp(twig * (0.5f + 0.7f * lit), 0.0f, 1.0f));
  PaintInked(out, bowl, wood, 1.4f);
  const float lip = Ellipse(x, y, c, 33.5f, 18.5f, 3.4f);
  const float strand = 0.5f + 0.5f * std::sin(x * 1.1f + 2.0f * std::sin(x * 0.3f));
  PaintInked(out, lip, Mix(FromRgb(0x7A4A22), FromRgb(0xE6B478), strand), 1.0f);
  NestDecoration(out, x, y, route, t);
  return Clamp(out);
}

constexpr int kLineWidth = 32, kLineLength = 128;
constexpr int kLineDashes = 3;

// Symmetric about every dash's middle, so the first and last rows (half a
// pixel either side of a middle) are the same.
CColour RouteLine(float x, float y, int route)
{
  const CTrio& t = kRoutes[route].m_Colour;
  const float period = static_cast<float>(kLineLength) / kLineDashes;
  const float along = y - period * std::round(y / period); // from the nearest dash's middle
  const float c = kLineWidth * 0.5f;
  CColour out = WithAlpha(t.m_Light, 0.3f * std::exp(-std::pow((x - c) / 7.0f, 2.0f)));
  const float dash = Segment(x, along, c, -8.5f, c, 8.5f) - 6.0f;
  CColour fill = Mix(t.m_Main, t.m_Light, 0.85f * std::exp(-std::pow((x - c + 1.8f) / 2.6f, 2.0f)));
  Paint(out, dash - 1.6f, WithAlpha(t.m_Dark, 0.9f));
  Paint(out, dash, fill);
  const float gap = std::fabs(along) - period * 0.5f; // 0 midway between two dashes
  Paint(out, std::hypot(x - c, gap) - 3.0f, WithAlpha(t.m_Dark, 0.85f));
  Paint(out, std::hypot(x - c, gap) - 1.8f, t.m_Light);
  return Clamp(out);
}

// ---------------------------------------------------------------------------
// The fog, the clouds and the interface pieces.

constexpr int kBrushSize = 256;

CColour RevealBrush(float x, float y)
{
  const float c = kBrushSize * 0.5f;
  const float d = std::hypot(x - c, y - c) / c;
  const float rim = 0.92f + 0.1f * (FractalNoise(x, y, 48.0f, 83u, 5u) - 0.5f);
  return CColour{1.0f, 1.0f, 1.0f, 1.0f - Smooth(0.2f, rim, d)};
}

// Value noise that repeats every period cells, four octaves.
float TilingNoise(float x, float y, float cell, int period, uint32_t seed)
{
  float sum = 0.0f, weight = 0.5f, total = 0.0f;
  for (int octave = 0; octave < 4; ++octave)
  {
    const float gx = x / cell, gy = y / cell;
    const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
    const float fx = NoiseSmooth(gx - static_cast<float>(ix)), fy = NoiseSmooth(gy - static_cast<float>(iy));
    auto at = [&](int i, int j) { return NoiseHash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
    sum += (top + (bottom - top) * fy) * weight;
    total += weight;
    weight *= 0.5f;
    cell *= 0.5f;
    period *= 2;
    seed += 7u;
  }
  return sum / total;
}

constexpr int kCloudsSize = 256;

CColour CloudDrift(float x, float y)
{
  const float billow = TilingNoise(x, y, kCloudsSize / 4.0f, 4, 101u);
  const float puff = TilingNoise(x, y, kCloudsSize / 8.0f, 8, 131u);
  const float light = std::clamp(0.5f + 1.2f * (billow - 0.5f) + 0.3f * (puff - 0.5f), 0.0f, 1.0f);
  return Mix(FromRgb(0x8E9CBC), FromRgb(0xFAFBFF), Smooth(0.0f, 1.0f, light));
}

constexpr int kZoomSize = 96;

CColour Zoom(float x, float y)
{
  const CTrio brass = Trio(0xFFF0B0, 0xD8A848, 0x7A5218);
  CColour out;
  // The shadow of the whole glass.
  const float shadow = std::min(Circle(x, y, 42.0f, 44.0f, 30.0f), Segment(x, y, 62.0f, 64.0f, 86.0f, 88.0f) - 8.0f);
  out = WithAlpha(FromRgb(0x1A1208), 0.3f * (1.0f - Smooth(-4.0f, 4.0f, shadow)));
  // The handle and its brass collar.
  const float handle = Segment(x, y, 60.0f, 60.0f, 83.0f, 83.0f) - 7.5f;
  const float across = ((x - y) * 0.7071f) / 7.5f;
  CColour wood = Mix(FromRgb(0x5A3214), FromRgb(0xC07A40), std::clamp(0.6f - 0.5f * across, 0.0f, 1.0f));
  wood = Scale(wood, 0.9f + 0.1f * std::sin((x + y) * 0.5f + 3.0f * ValueNoise(x, y, 6.0f, 17u)));
  PaintInked(out, handle, wood, 1.8f);
  PaintInked(out, Segment(x, y, 57.0f, 57.0f, 63.0f, 63.0f) - 9.0f, Shade(brass, std::clamp(0.6f - 0.5f * across, 0.0f, 1.0f)), 1.6f);
  // The ring and the lens.
  const float ring = Circle(x, y, 40.0f, 40.0f, 30.0f);
  PaintInked(out, ring, Shade(brass, Light((x - 40.0f) / 30.0f, (y - 40.0f) / 30.0f)), 1.8f);
  const float lens = Circle(x, y, 40.0f, 40.0f, 23.0f);
  Paint(out, lens - 1.2f, WithAlpha(brass.m_Dark, 1.0f));
  const float nx = (x - 40.0f) / 23.0f, ny = (y - 40.0f) / 23.0f;
  CColour glass = Mix(FromRgb(0x5EA8D8), FromRgb(0xD8F2FF), Light(nx, ny));
  const float arc = std::fabs(std::hypot(x - 40.0f, y - 40.0f) - 16.0f) - 2.4f;
  if (nx + ny < -0.5f)
    glass = Mix(glass, FromRgb(0xFFFFFF), 0.8f * Inside(arc));
  Paint(out, lens, WithAlpha(glass, 0.92f));
  Paint(out, Twinkle(x, y, 50.0f, 30.0f, 5.5f), FromRgb(0xFFFFFF));
  // The ring's gloss.
  Paint(out, std::max(ring, -(lens - 0.5f)),
        WithAlpha(FromRgb(0xFFFFFF), 0.6f * std::exp(-std::pow(std::hypot(x - 22.0f, y - 20.0f) / 6.0f, 2.0f))));
  return Clamp(out);
}

constexpr int kLabelWidth = 128, kLabelHeight = 64;

CColour LabelBackground(float x, float y)
{
  const float d = RoundedBox(x, y, kLabelWidth * 0.5f, kLabelHeight * 0.5f, 61.0f, 29.0f, 26.0f);
  CColour c = Mix(FromRgb(0x4A3220), FromRgb(0x24170C), Smooth(-26.0f, 0.0f, d));
  c = Mix(c, FromRgb(0xD8B070), 0.35f * std::exp(-std::pow((d + 5.0f) / 1.6f, 2.0f)));
  return WithAlpha(c, 0.78f * (1.0f - Smooth(-12.0f, 1.0f, d)) + 0.12f * Smooth(-12.0f, -6.0f, d) * Smooth(1.0f, -2.0f, d));
}

constexpr int kBeamWidth = 8, kBeamLength = 32;

CColour Beam(float x, float y, bool dashed)
{
  const float across = (x - kBeamWidth * 0.5f) / (kBeamWidth * 0.5f);
  float alpha = Smooth(0.95f, 0.3f, std::fabs(across));
  if (dashed)
  {
    // One dash a repeat, centred, so that the repeat is seamless.
    const float along = std::fabs(y - kBeamLength * 0.5f);
    alpha *= Smooth(11.0f, 9.0f, along);
  }
  return CColour{1.0f, 1.0f, 1.0f, alpha};
}

constexpr int kBlockSize = 32;

CColour MapBlock(float x, float y)
{
  const float d = RoundedBox(x, y, 16.0f, 16.0f, 15.0f, 15.0f, 4.0f);
  const float border = Inside(std::fabs(d + 1.2f) - 1.2f);
  const float hatch = Inside(std::fabs(std::fmod(x + y, 8.0f) - 4.0f) - 1.2f);
  return CColour{1.0f, 1.0f, 1.0f, std::max(border, 0.45f * hatch * Inside(d)) * Inside(d)};
}

struct CMarkerRow
{
  const char* m_pName;
  uint32_t m_uLight, m_uMain, m_uDark;
  CColour (*m_fnIcon)(float, float, float);
};

const CMarkerRow kMarkers[] = {
  {"collectible", 0xFFF0A0, 0xF0B830, 0x8A5A10, Wickerling},
  {"premium_flipper", 0xE4C8FF, 0x8C56D6, 0x3E1C78, GoldenFlipper},
  {"fruitaltar_active", 0xC8F29A, 0x56B23A, 0x1E5A1C, AltarApple},
  {"chest", 0xFFCC88, 0xE8842A, 0x7A3A0C, Chest},
  {"collectible_beacon_incomplete", 0xB8F6F6, 0x2EBCC4, 0x0E5A62, DimBeacon},
  {"mailbox", 0xB8D4FF, 0x3A78D8, 0x163A7A, Mailbox},
};
} // namespace

int main(int argc, char** argv)
{
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  const std::string q = "map/questmarkers/";
  bool ok = WritePicture(kTool, root, q + "player", kPlayerWidth, kPlayerHeight, Player);
  for (const CMarkerRow& row : kMarkers)
  {
    const CTrio body = Trio(row.m_uLight, row.m_uMain, row.m_uDark);
    const CIcon icon = row.m_fnIcon;
    ok = WritePicture(kTool, root, q + row.m_pName, kMarkerWidth, kMarkerHeight,
                      [&](float x, float y) { return Marker(x, y, body, icon); }) &&
         ok;
  }
  ok = WritePicture(kTool, root, q + "bonus_incomplete", kBonusSize, kBonusSize, Bonus) && ok;
  for (int route = 0; route < 4; ++route)
  {
    const std::string name = kRoutes[route].m_pName;
    ok = WritePicture(kTool, root, q + "beeline_" + name, kNestSize, kNestSize,
                      [route](float x, float y) { return Nest(x, y, route); }) &&
         ok;
    ok = WritePicture(kTool, root, q + "beeline_connection_" + name, kLineWidth, kLineLength,
                      [route](float x, float y) { return RouteLine(x, y, route); }) &&
         ok;
  }
  ok = WritePicture(kTool, root, "map/fogofwar_reveal", kBrushSize, kBrushSize, RevealBrush) && ok;
  ok = WritePicture(kTool, root, "map/clouds", kCloudsSize, kCloudsSize, CloudDrift) && ok;
  ok = WritePicture(kTool, root, "ingameui/general/zoom", kZoomSize, kZoomSize, Zoom) && ok;
  ok = WritePicture(kTool, root, "ingameui/general/map_marker_text_bg", kLabelWidth, kLabelHeight, LabelBackground) && ok;
  ok = WritePicture(kTool, root, "fx/beam8", kBeamWidth, kBeamLength, [](float x, float y) { return Beam(x, y, false); }) && ok;
  ok = WritePicture(kTool, root, "fx/beam_dashed8", kBeamWidth, kBeamLength, [](float x, float y) { return Beam(x, y, true); }) &&
       ok;
  ok = WritePicture(kTool, root, "fx/map_block", kBlockSize, kBlockSize, MapBlock) && ok;
  return ok ? 0 : 1;
}
