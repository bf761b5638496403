// The pickups' sample pictures and the collectible's animation (see
// PickupSamples.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/PickupSamples.h"

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace fs = std::filesystem;

namespace
{
constexpr float kUnitPixels = 200.0f;

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return Clamp(c);
}

// Colour a over b by a's alpha.
CColour Over(const CColour& a, const CColour& b)
{
  const float alpha = a.a + b.a * (1.0f - a.a);
  if (alpha <= 0.0f)
    return CColour{0, 0, 0, 0};
  const auto mix = [&](float x, float y) { return (x * a.a + y * b.a * (1.0f - a.a)) / alpha; };
  return CColour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha};
}

float Segment(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-6f), 0.0f, 1.0f);
  return std::hypot(px - dx * t, py - dy * t);
}

// Distance to a regular hexagon of the circumradius (negative inside).
float Hexagon(float x, float y, float cx, float cy, float r)
{
  const float px = std::fabs(x - cx), py = std::fabs(y - cy);
  const float k = 0.8660254f;
  return std::max(px * k + py * 0.5f, py) - r * k;
}

// ---------------------------------------------------------------------------
// Rune

// The rune's glyph: a staff with two branches and a hooked foot.
float Glyph(float x, float y, float s)
{
  const float c = 64.0f * s;
  float d = Segment(x, y, c, c - 30 * s, c, c + 30 * s);
  d = std::min(d, Segment(x, y, c, c - 6 * s, c + 20 * s, c - 26 * s));
  d = std::min(d, Segment(x, y, c, c - 6 * s, c - 20 * s, c - 26 * s));
  d = std::min(d, Segment(x, y, c, c + 30 * s, c + 16 * s, c + 18 * s));
  d = std::min(d, std::fabs(std::hypot(x - c, y - (c + 6 * s)) - 9 * s));
  return d;
}

CColour Rune(float x, float y)
{
  const float c = 64.0f;
  const float edge = Hexagon(x, y, c, c, 50.0f);
  const float halo = std::exp(-std::max(edge, 0.0f) / 7.0f) * 0.55f;
  CColour out = WithAlpha(CColour{0.35f, 0.85f, 1.0f, 1}, edge > 0.0f ? halo : 0.0f);
  const float coverage = Smooth(1.0f, -1.0f, edge);
  if (coverage > 0.0f)
  {
    const float light = 1.15f - 0.5f * ((x + y) / 256.0f);
    const float grain = FractalNoise(x, y, 9.0f, 7u, 3u);
    CColour slate = Scale(CColour{0.34f, 0.40f, 0.50f, 1}, light * (0.85f + 0.3f * grain));
    // A bevel: lighter rim on the lit side, darker on the other.
    const float rim = 1.0f - Smooth(0.0f, 7.0f, -edge);
    slate = Mix(slate, Scale(slate, (x + y) < 2.0f * c ? 1.45f : 0.55f), rim * 0.8f);
    const float glyph = Glyph(x, y, 1.0f);
    const float carve = Smooth(5.5f, 3.5f, glyph);
    const float glow = std::exp(-glyph * glyph / 60.0f);
    slate = Mix(slate, CColour{0.55f, 0.95f, 1.0f, 1}, glow * 0.6f);
    slate = Mix(slate, CColour{0.85f, 1.0f, 1.0f, 1}, carve);
    out = Over(WithAlpha(slate, coverage), out);
  }
  return Clamp(out);
}

// ---------------------------------------------------------------------------
// Bomb

CColour Bomb(float x, float y)
{
  const float cx = 64.0f, cy = 70.0f, r = 46.0f;
  const float d = std::hypot(x - cx, y - cy) - r;
  CColour out = WithAlpha(CColour{1.0f, 0.45f, 0.15f, 1}, d > 0.0f ? std::exp(-d / 6.0f) * 0.45f : 0.0f);
  // The fuse: a short twisted cord up and to the right, a spark on its tip.
  const float fuse = Segment(x, y, cx + 20, cy - 40, cx + 32, cy - 56);
  const float spark = std::hypot(x - (cx + 33), y - (cy - 58));
  out = Over(WithAlpha(CColour{0.45f, 0.32f, 0.2f, 1}, Smooth(3.5f, 2.0f, fuse)), out);
  out = Over(WithAlpha(CColour{1.0f, 0.95f, 0.7f, 1}, std::exp(-spark * spark / 30.0f)), out);
  const float coverage = Smooth(1.0f, -1.0f, d);
  if (coverage > 0.0f)
  {
    const float nx = (x - cx) / r, ny = (y - cy) / r;
    const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
    const float lit = std::clamp(0.25f + 0.75f * (-0.5f * nx - 0.6f * ny + 0.62f * nz), 0.0f, 1.2f);
    CColour orb = Scale(CColour{0.36f, 0.16f, 0.34f, 1}, 0.35f + lit);
    // Glowing cracks from a noise field's ridges.
    const float n = FractalNoise(x, y, 14.0f, 31u, 5u);
    const float crack = std::exp(-std::pow((n - 0.5f) * 22.0f, 2.0f));
    orb = Mix(orb, CColour{1.0f, 0.58f, 0.18f, 1}, crack * 0.85f);
    const float glint = std::exp(-(std::pow(x - (cx - 16), 2.0f) + std::pow(y - (cy - 18), 2.0f)) / 40.0f);
    orb = Mix(orb, CColour{1, 0.92f, 1, 1}, glint * 0.7f);
    out = Over(WithAlpha(orb, coverage), out);
  }
  return Clamp(out);
}

} // namespace

// ---------------------------------------------------------------------------
// Key fragment icon (32 x 32)

CColour KeyFragmentIcon(float x, float y)
{
  // The bit and a stub of the shaft; the break is jagged.
  const float shaft = Segment(x, y, 6, 16, 22 + 2.0f * std::sin(y * 1.7f), 16) - 3.0f;
  const float tooth1 = RoundedBox(x, y, 20, 21, 2.5f, 4.0f, 1.0f);
  const float tooth2 = RoundedBox(x, y, 26, 20, 2.5f, 3.0f, 1.0f);
  const float ring = std::fabs(std::hypot(x - 7, y - 16) - 4.5f) - 2.0f;
  const float d = std::min({shaft, tooth1, tooth2, x < 9 ? ring : 1e3f});
  const float coverage = Smooth(0.8f, -0.8f, d);
  const float lit = 1.2f - 0.5f * (y / 32.0f);
  CColour gold = Scale(CColour{0.96f, 0.76f, 0.26f, 1}, lit);
  gold = Mix(gold, CColour{0.5f, 0.32f, 0.08f, 1}, 1.0f - Smooth(0.0f, 1.5f, -d));
  const CColour outline = WithAlpha(CColour{0.2f, 0.12f, 0.02f, 1}, Smooth(2.0f, 0.5f, d) * (d > -0.5f ? 1.0f : 0.0f));
  return Clamp(Over(WithAlpha(gold, coverage), outline));
}

namespace
{
// The key fragment as the level shows it (64 x 64): the icon's shard at
// about twice the size in a warm glow, so that the invisible pickup is found.
CColour KeyFragment(float x, float y)
{
  const float r = std::hypot(x - 32.0f, y - 32.0f);
  const CColour glow = WithAlpha(CColour{1.0f, 0.85f, 0.4f, 1}, 0.5f * std::exp(-r * r / 300.0f));
  return Clamp(Over(KeyFragmentIcon((x - 32.0f) * 0.6f + 16.0f, (y - 32.0f) * 0.6f + 16.0f), glow));
}

// ---------------------------------------------------------------------------
// Items (128 x 128)

CColour Bell(float x, float y)
{
  const float cx = 64.0f;
  // The bell's profile: narrow at the crown, flaring to the lip.
  const float t = std::clamp((y - 22.0f) / 78.0f, 0.0f, 1.0f);
  const float half = 18.0f + 26.0f * t * t + 6.0f * t;
  const float body = std::max({std::fabs(x - cx) - half, 22.0f - y, y - 100.0f});
  const float lip = RoundedBox(x, y, cx, 100.0f, 54.0f, 5.0f, 4.0f);
  const float crown = std::fabs(std::hypot(x - cx, y - 16.0f) - 8.0f) - 3.0f;
  const float clapper = std::hypot(x - cx - 4.0f, y - 110.0f) - 8.0f;
  CColour out{0, 0, 0, 0};
  out = Over(WithAlpha(CColour{0.45f, 0.32f, 0.15f, 1}, Smooth(1.0f, -1.0f, clapper)), out);
  const float d = std::min({body, lip, crown});
  const float coverage = Smooth(1.0f, -1.0f, d);
  if (coverage > 0.0f)
  {
    const float u = (x - cx) / std::max(half, 1.0f);
    const float shine = std::exp(-std::pow((u + 0.45f) * 3.0f, 2.0f));
    CColour brass = Scale(CColour{0.82f, 0.62f, 0.24f, 1}, 0.7f + 0.35f * (1.0f - std::fabs(u)));
    brass = Mix(brass, CColour{1.0f, 0.95f, 0.7f, 1}, shine * 0.75f);
    brass = Mix(brass, Scale(brass, 0.45f), 1.0f - Smooth(0.0f, 3.0f, -d));
    // Two engraved bands.
    for (float band : {48.0f, 88.0f})
      brass = Mix(brass, Scale(brass, 0.6f), Smooth(2.0f, 0.5f, std::fabs(y - band)) * 0.8f);
    out = Over(WithAlpha(brass, coverage), out);
  }
  return Clamp(out);
}

// The placeholder of an item without a picture: a grey card with a darker
// rim and a question mark, plain enough not to pass for an item.
CColour Placeholder(float x, float y)
{
  const float card = RoundedBox(x, y, 64.0f, 64.0f, 56.0f, 56.0f, 14.0f);
  const float inside = Smooth(1.0f, -1.0f, card);
  CColour out = Mix(CColour{0.3f, 0.3f, 0.33f, 1}, CColour{0.55f, 0.55f, 0.58f, 1}, Smooth(-3.0f, -6.0f, card));
  // The mark: a ring open at its lower left, a stem and a dot.
  const float open = std::max(50.0f - y, x - 64.0f);
  const float ring = std::max(std::fabs(std::hypot(x - 64.0f, y - 48.0f) - 16.0f) - 5.0f, -open);
  const float stem = RoundedBox(x, y, 64.0f, 74.0f, 5.0f, 10.0f, 3.0f);
  const float dot = std::hypot(x - 64.0f, y - 98.0f) - 6.0f;
  out = Mix(out, CColour{0.95f, 0.95f, 0.95f, 1}, Smooth(1.0f, -1.0f, std::min({ring, stem, dot})));
  return Clamp(WithAlpha(out, inside));
}

// A comb of six wax cells round a seventh, golden and lit from the upper
// left, honey glistening in the cells and one drop hanging from the rim.
CColour Honeycomb(float x, float y)
{
  const float cx = 64.0f, cy = 58.0f, cell = 17.0f;
  // The distance to a flat-topped hexagon's edge of the given inner radius.
  auto hexagon = [](float dx, float dy, float inner) {
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    return std::max(dy, dx * 0.8660254f + dy * 0.5f) - inner;
  };
  const float comb = hexagon(y - cy, x - cx, 46.0f);
  const float drop = std::min(std::hypot(x - 80.0f, y - 108.0f) - 7.0f,
                              std::max(std::fabs(x - 80.0f) - 3.5f * (1.0f - (y - 92.0f) / 16.0f), std::fabs(y - 98.0f) - 8.0f));
  CColour out = WithAlpha(CColour{1.0f, 0.8f, 0.3f, 1}, comb > 0.0f ? std::exp(-comb / 6.0f) * 0.45f : 0.0f);
  const float coverage = Smooth(1.0f, -1.0f, std::min(comb, drop));
  if (coverage <= 0.0f)
    return Clamp(out);
  // The nearest cell centre on the comb's hexagonal grid.
  float best = 1e9f, bx = cx, by = cy;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
    {
      const float px = cx + (static_cast<float>(i) + 0.5f * static_cast<float>(j)) * cell * 1.7320508f;
      const float py = cy + static_cast<float>(j) * cell * 1.5f;
      const float d = std::hypot(x - px, y - py);
      if (d < best)
        best = d, bx = px, by = py;
    }
  const float hole = hexagon(x - bx, y - by, cell * 0.72f);
  const float light = std::clamp(0.75f + ((cx - x) + (cy - y)) * 0.004f, 0.45f, 1.1f);
  CColour wax = Scale(CColour{0.93f, 0.68f, 0.2f, 1}, light);
  // The walls between cells rise pale; the honey in a cell is deep amber.
  // Deep in the cell the honey darkens towards the lower right wall.
  CColour honey = Mix(CColour{0.96f, 0.66f, 0.16f, 1}, CColour{0.62f, 0.3f, 0.04f, 1},
                      std::clamp(0.5f + ((x - bx) + (y - by)) * 0.03f, 0.0f, 1.0f));
  honey = Mix(honey, Scale(honey, 0.7f), Smooth(-4.0f, 0.0f, hole));
  const float glint = std::exp(-(std::pow(x - bx + 4.0f, 2.0f) + std::pow(y - by + 5.0f, 2.0f)) / 3.0f);
  honey = Mix(honey, CColour{1, 0.97f, 0.85f, 1}, glint * 0.8f);
  CColour c = Mix(wax, honey, Smooth(1.0f, -1.5f, hole));
  c = Mix(c, Scale(c, 0.55f), 1.0f - Smooth(0.0f, 3.0f, -comb));
  if (drop < comb)
  {
    c = Mix(CColour{0.95f, 0.62f, 0.12f, 1}, CColour{1, 0.95f, 0.8f, 1},
            std::exp(-(std::pow(x - 77.0f, 2.0f) + std::pow(y - 105.0f, 2.0f)) / 5.0f));
  }
  out = Over(WithAlpha(c, coverage), out);
  return Clamp(out);
}

CColour Dive(float x, float y)
{
  const float cx = 64.0f, cy = 64.0f;
  // A drop: a circle below and a point above.
  const float circle = std::hypot(x - cx, y - (cy + 12.0f)) - 40.0f;
  // The point on top, widening to meet the circle.
  const float cone = (std::fabs(x - cx) * 0.85f - (y - 8.0f) * 0.5f) * 0.86f;
  const float drop = std::min(circle, y < cy + 12.0f ? std::max(cone, 8.0f - y) : 1e3f);
  CColour out = WithAlpha(CColour{0.3f, 0.7f, 1.0f, 1}, drop > 0.0f ? std::exp(-drop / 5.0f) * 0.5f : 0.0f);
  const float coverage = Smooth(1.0f, -1.0f, drop);
  if (coverage > 0.0f)
  {
    const float depth = std::clamp((y - 10.0f) / 110.0f, 0.0f, 1.0f);
    CColour water = Mix(CColour{0.45f, 0.82f, 1.0f, 1}, CColour{0.06f, 0.26f, 0.62f, 1}, depth);
    // Rings spreading where the arrow enters.
    const float ring = std::hypot((x - cx) * 0.6f, (y - 84.0f) * 1.6f);
    water = Mix(water, CColour{0.8f, 0.95f, 1, 1}, Smooth(2.5f, 0.5f, std::fabs(ring - 14.0f)) * 0.6f);
    water = Mix(water, CColour{0.8f, 0.95f, 1, 1}, Smooth(2.5f, 0.5f, std::fabs(ring - 24.0f)) * 0.35f);
    // The arrow diving down.
    const float shaft = Segment(x, y, cx, 30.0f, cx, 72.0f) - 5.0f;
    const float head = std::max(std::fabs(x - cx) + (y - 86.0f), 70.0f - y);
    const float arrow = std::min(shaft, head - 2.0f);
    water = Mix(water, CColour{1, 1, 1, 1}, Smooth(1.0f, -1.0f, arrow));
    const float glint = std::exp(-(std::pow(x - 44.0f, 2.0f) + std::pow(y - 58.0f, 2.0f)) / 50.0f);
    water = Mix(water, CColour{1, 1, 1, 1}, glint * 0.6f);
    water = Mix(water, Scale(water, 0.5f), 1.0f - Smooth(0.0f, 3.0f, -drop));
    out = Over(WithAlpha(water, coverage), out);
  }
  return Clamp(out);
}

// ---------------------------------------------------------------------------
// The wickerling's layers

CColour Wicker(float x, float y, float w, float h)
{
  const float d = std::hypot((x - w * 0.5f) / (w * 0.46f), (y - h * 0.5f) / (h * 0.46f)) - 1.0f;
  const float coverage = Smooth(0.02f, -0.02f, d);
  if (coverage <= 0.0f)
    return CColour{0, 0, 0, 0};
  // Woven strands: two crossing sine bands.
  const float a = std::sin((x + y) * 0.35f) * 0.5f + 0.5f;
  const float b = std::sin((x - y) * 0.35f + 1.3f) * 0.5f + 0.5f;
  const float over = ((static_cast<int>((x + y) / 9.0f) + static_cast<int>((x - y + 512.0f) / 9.0f)) & 1) ? a : b;
  const float lit = 1.15f - 0.55f * (y / h) - 0.2f * (x / w);
  CColour c = Scale(CColour{0.78f, 0.56f, 0.30f, 1}, lit * (0.7f + 0.45f * over));
  c = Mix(c, Scale(c, 0.5f), Smooth(-0.25f, 0.0f, d));
  return WithAlpha(c, coverage);
}

CColour Face(float x, float y, float w, float h)
{
  CColour c = Wicker(x, y, w, h);
  if (c.a <= 0.0f)
    return c;
  for (float ex : {0.36f, 0.64f})
  {
    const float eye = std::hypot(x - w * ex, y - h * 0.48f) - w * 0.08f;
    c = Mix(c, CColour{0.12f, 0.08f, 0.05f, 1}, Smooth(1.0f, -1.0f, eye));
    const float glint = std::hypot(x - w * (ex - 0.025f), y - h * 0.44f) - w * 0.025f;
    c = Mix(c, CColour{1, 1, 1, 1}, Smooth(1.0f, -1.0f, glint));
  }
  const float smile = std::fabs(std::hypot(x - w * 0.5f, y - h * 0.52f) - w * 0.18f) - w * 0.02f;
  c = Mix(c, CColour{0.25f, 0.12f, 0.06f, 1}, Smooth(1.0f, -1.0f, smile) * (y > h * 0.62f ? 1.0f : 0.0f));
  return c;
}

CColour Twig(float x, float y, float w, float h)
{
  const float d = Segment(x, y, w * 0.08f, h * 0.5f, w * 0.92f, h * 0.5f) - h * 0.22f;
  const float fork = Segment(x, y, w * 0.7f, h * 0.5f, w * 0.95f, h * 0.12f) - h * 0.12f;
  const float e = std::min(d, fork);
  const float coverage = Smooth(1.0f, -1.0f, e);
  CColour c = Scale(CColour{0.45f, 0.30f, 0.16f, 1}, 1.1f - 0.5f * (y / h));
  return WithAlpha(c, coverage);
}

CColour Leaf(float x, float y, float w, float h)
{
  const float u = (x - w * 0.5f) / (w * 0.45f), v = (y - h * 0.5f) / (h * 0.45f);
  const float d = std::fabs(u) + v * v - 1.0f;
  const float coverage = Smooth(0.05f, -0.05f, std::max(d, std::fabs(v) - 1.0f));
  CColour c = Mix(CColour{0.45f, 0.80f, 0.30f, 1}, CColour{0.18f, 0.50f, 0.16f, 1}, (u + 1.0f) * 0.5f);
  c = Mix(c, CColour{0.75f, 0.95f, 0.55f, 1}, Smooth(0.06f, 0.0f, std::fabs(u)) * 0.8f);
  return WithAlpha(c, coverage);
}

CColour Dirt(float x, float y, float w, float h)
{
  const float d = std::hypot((x - w * 0.5f) / (w * 0.5f), (y - h * 0.6f) / (h * 0.42f)) - 1.0f;
  const float coverage = Smooth(0.05f, -0.05f, d) * (y > h * 0.25f ? 1.0f : Smooth(h * 0.1f, h * 0.25f, y));
  const float n = FractalNoise(x, y, 6.0f, 91u, 2u);
  CColour c = Scale(CColour{0.42f, 0.28f, 0.16f, 1}, 0.75f + 0.45f * n);
  c = Mix(c, CColour{0.40f, 0.62f, 0.26f, 1}, Smooth(h * 0.42f, h * 0.28f, y)); // grass on its crown
  return WithAlpha(c, coverage);
}

struct CPackage
{
  const char* m_pName;
  std::vector<CArtLayer> m_lParts;
  std::vector<std::string> m_lActions;
  std::vector<CAnimeBone> m_lBones;
};

CPackage Wickerling()
{
  CPackage p;
  p.m_pName = "objects/collectibles/collectible";
  p.m_lActions = {"hold_idle", "hold_stuck"};
  const CAnimeBoneKey root = BoneKey(0, 0.0f, 0.0f, 1.5707964f);
  const CAnimeBoneKey bodyRest = BoneKey(0, 0.0f, 0.0f, 0.0f);
  CAnimeBone ground = Bone("ground", -1, root);
  CAnimeBone body = Bone("body", 0, bodyRest);
  // Idle: it bobs up and down; stuck: sunk to its middle, wiggling to get out.
  body.m_lActionKeys = {
      BoneActionKeys("hold_idle", bodyRest, {BoneKey(1, 0, 0, 0.0f), BoneKey(40, 0, 0, 0.06f), BoneKey(80, 0, 0, 0.0f)},
                     {BoneKey(1, 0.0f, 0.0f, 0), BoneKey(20, 0.06f, 0.0f, 0), BoneKey(40, 0.0f, 0.0f, 0),
                      BoneKey(60, 0.06f, 0.0f, 0), BoneKey(80, 0.0f, 0.0f, 0)}),
      BoneActionKeys("hold_stuck", bodyRest,
                     {BoneKey(1, 0, 0, -0.12f), BoneKey(8, 0, 0, 0.12f), BoneKey(16, 0, 0, -0.12f), BoneKey(30, 0, 0, -0.12f)},
                     {BoneKey(1, -0.16f, 0.0f, 0), BoneKey(30, -0.16f, 0.0f, 0)}),
  };
  const CAnimeBoneKey armRest = BoneKey(0, 0.22f, 0.0f, 0.0f);
  CAnimeBone arms = Bone("arms", 1, armRest);
  arms.m_lActionKeys = {
      BoneActionKeys("hold_idle", armRest, {BoneKey(1, 0, 0, 0.0f), BoneKey(40, 0, 0, -0.15f), BoneKey(80, 0, 0, 0.0f)}),
      BoneActionKeys("hold_stuck", armRest,
                     {BoneKey(1, 0, 0, 0.3f), BoneKey(5, 0, 0, -0.3f), BoneKey(10, 0, 0, 0.3f), BoneKey(30, 0, 0, 0.3f)})};
  CAnimeBone head = Bone("head", 1, BoneKey(0, 0.5f, 0.0f, 0.0f));
  p.m_lBones = {ground, body, arms, head};
  // Layer centres are where the rest pose puts them in the package's units,
  // x to the right and y up from the foot (not from their bones).
  p.m_lParts = {
      {"arm_left", 0.26f, 0.08f, -0.24f, 0.3f, 2, Twig, {}},
      {"arm_right", 0.26f, 0.08f, 0.24f, 0.3f, 2, Twig, {}},
      {"body", 0.42f, 0.42f, 0.0f, 0.28f, 1, Wicker, {}},
      {"head", 0.3f, 0.3f, 0.0f, 0.6f, 3, Face, {}},
      {"leaf", 0.12f, 0.18f, 0.04f, 0.78f, 3, Leaf, {}},
      {"dirt", 0.62f, 0.26f, 0.0f, 0.04f, 0, Dirt, {false, true}},
  };
  return p;
}
} // namespace

bool WritePickupSamples(const char* tool, const fs::path& root, int& pictures, int& packages)
{
  bool ok = true;
  ok = WritePicture(tool, root, "objects/rune_pickup", 128, 128, Rune) && ok;
  ok = WritePicture(tool, root, "objects/deplete_rune", 128, 128, Bomb) && ok;
  ok = WritePicture(tool, root, "items/bell", 128, 128, Bell) && ok;
  ok = WritePicture(tool, root, "items/abilities/dive", 128, 128, Dive) && ok;
  ok = WritePicture(tool, root, "items/honeycomb", 128, 128, Honeycomb) && ok;
  ok = WritePicture(tool, root, "objects/key_fragment", 64, 64, KeyFragment) && ok;
  ok = WritePicture(tool, root, "objects/item_placeholder", 128, 128, Placeholder) && ok;
  pictures += 7;
  const CPackage package = Wickerling();
  const CAnimeProject project = ArtProject(package.m_pName, package.m_lActions, package.m_lBones, package.m_lParts);
  ok = WriteArtPackage(tool, root, package.m_pName, package.m_lParts, kUnitPixels, project, pictures) && ok;
  ++packages;
  return ok;
}
