// Writes the sample particle effects under <root>/data/:
//   fx/<name>/fx.json   every shared effect the game names ("_general/..." and
//                       "letters_poof"): its emitters, their processes and
//                       renders, in the effect file format. One-off effects
//                       (pops, splashes, impacts, pickups) emit once and end;
//                       glows, idles and the travelling embers emit until
//                       their owner stops them.
//   fx/<picture>.png    the particle pictures they draw, straight (not
//                       premultiplied) alpha as the effects load them, the
//                       colour carried on into the clear texels so filtered
//                       edges keep their hue. Most are near white with a
//                       soft alpha and take their colour from the effect;
//                       the leaf, drop, ember, rune, bubble, confetti and
//                       debris sheets carry their own.
//
//   fx/spark_fountain/fx.json  the sample effect levels' definitions, saved
//                       from their hand-written level.json by the effect
//                       level's own save (tools/lib/FxLevelSamples.cpp).
//
//   make_effects [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_RenderResources.h"
#include "tools/lib/FxLevelSamples.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"
#include "tools/lib/SharedEffectNames.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;
constexpr char kTool[] = "make_effects";

// ---------------------------------------------------------------------------
// Pictures.

CColour Rgb(float r, float g, float b, float a = 1.0f) { return CColour{r, g, b, a}; }
// Alpha is clamped here, so the shaders below may add terms that pass 1. Ring, for example,
// reaches about 1.18 just inside its band (1 from the band, 0.18 from the film) and is stored as
// 1. The colour channels go through as given, which is why some shaders call Clamp on the colour
// first.
CColour WithAlpha(const CColour& c, float a) { return CColour{c.r, c.g, c.b, std::clamp(a, 0.0f, 1.0f)}; }

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Distance from (x, y) to the segment a-b.
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
  // The two ends must differ: a segment of zero length would divide by zero in the projection
  // below.
  const float dx = bx - ax, dy = by - ay;
  // t is where the point projects onto the segment, as a fraction of its length. Clamping it to
  // 0..1 makes points past an end measure to that end, which gives strokes drawn from this
  // distance their round caps.
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return Length(x - ax - dx * t, y - ay - dy * t);
}

// A sheet of cells x rows: the shade gets the cell index and the position
// inside the cell, in pixels from its centre.
std::function<CColour(float, float)> Sheet(int columns, int rows, int cell,
                                           std::function<CColour(int, float, float)> shade)
{
  // Captured by copy, because the returned function outlives this call and the parameters it was
  // built from.
  return [=](float x, float y) {
    // The min keeps a sample on the far border in the last cell instead of opening a cell that
    // doesn't exist. Cells are numbered row by row. On a 2 x 2 sheet of 64 pixel cells the sample
    // (70.5, 10.5) falls in column 1, row 0, so the shade gets cell 1 at (-25.5, -21.5).
    const int column = std::min(columns - 1, static_cast<int>(x) / cell);
    const int row = std::min(rows - 1, static_cast<int>(y) / cell);
    const float half = cell * 0.5f;
    return shade(row * columns + column, x - column * cell - half, y - row * cell - half);
  };
}

// A soft round glow, white in the middle and faintly warm at its rim.
CColour Glow(float x, float y)
{
  // Scaled so that d reaches 1 at 31 pixels, one short of the picture's edge. The falloff is zero
  // from there on, so a scaled-up glow shows no square border.
  const float d = Length(x - 32.0f, y - 32.0f) / 31.0f;
  // Two terms make the alpha: a wide falloff and a narrow core. In the middle they add up to 1.45
  // and are capped at 1, which gives a small solid centre. Halfway out (d = 0.5) the falloff gives
  // about 0.185 and the core almost nothing.
  const float fall = std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 2.2f);
  const float core = std::exp(-d * d * 22.0f);
  return WithAlpha(Mix(Rgb(1.0f, 1.0f, 1.0f), Rgb(1.0f, 0.93f, 0.82f), std::min(1.0f, d * 1.4f)),
                   std::min(1.0f, fall * 0.85f + core * 0.6f));
}

// A thin soft ring, for shock waves and pickups.
CColour Ring(float x, float y)
{
  const float r = Length(x - 32.0f, y - 32.0f);
  // A bell curve centred 23 pixels out; 3.4 pixels to either side of that it has dropped to about
  // 0.37.
  const float band = std::exp(-std::pow((r - 23.0f) / 3.4f, 2.0f));
  // A faint film inside the ring, growing with the cube of the radius up to 0.18 at the band. The
  // centre stays clear and the ring doesn't look like a filled disc.
  const float inner = r < 23.0f ? 0.18f * std::pow(r / 23.0f, 3.0f) : 0.0f;
  // The edges are given high to low, so the value falls as r grows: full up to 27 pixels, nothing
  // from 31. Many of the shaders below use Smooth in this reversed way to get coverage from a
  // distance.
  const float edge = Smooth(31.0f, 27.0f, r);
  return WithAlpha(Mix(Rgb(0.92f, 0.97f, 1.0f), Rgb(1.0f, 1.0f, 1.0f), band), (band + inner) * edge);
}

// A flattened ring: a ripple on a water surface seen from the side.
CColour Ripple(float x, float y)
{
  // Different divisors flatten the circle to fit the 64 x 16 picture. The band's peak at r = 0.8
  // lies 24 pixels to each side but only 5.2 above and below the middle, and r = 1 still stays
  // inside the picture.
  const float dx = (x - 32.0f) / 30.0f, dy = (y - 8.0f) / 6.5f;
  const float r = Length(dx, dy);
  const float band = std::exp(-std::pow((r - 0.8f) / 0.1f, 2.0f));
  const float front = dy > 0.0f ? 1.0f : 0.55f; // the near side catches more light
  return WithAlpha(Rgb(0.9f, 0.97f, 1.0f), band * front * Smooth(1.0f, 0.92f, r));
}

// A spark streak, its head at the top edge (the end that leads when the
// effect stretches it along its flight) and its tail fading downwards.
CColour Spark(float x, float y)
{
  // t runs from 0 at the head's widest row, y = 7, to 1 at y = 61 where the tail has faded out.
  // Rows above 7 clamp to 0 and count as full-strength head.
  const float t = std::clamp((y - 7.0f) / 54.0f, 0.0f, 1.0f);
  // Above row 7 the half width follows a circle of radius 6, which rounds the head. The max stops
  // the square root going negative in the rows above y = 1. Below, the width tapers from 6.6
  // pixels to 0.6.
  const float width = y < 7.0f ? std::sqrt(std::max(0.0f, 36.0f - (7.0f - y) * (7.0f - y))) : 6.0f * std::pow(1.0f - t, 0.8f) + 0.6f;
  // The floor of 0.5 matters at the very top, where the cap's width reaches zero and would divide
  // by zero.
  const float across = std::fabs(x - 16.0f) / std::max(width, 0.5f);
  const float body = std::exp(-across * across * 2.2f) * std::pow(1.0f - t, 1.4f) * Smooth(0.5f, 3.0f, y);
  const float core = std::exp(-across * across * 9.0f);
  return WithAlpha(Mix(Rgb(1.0f, 0.86f, 0.55f), Rgb(1.0f, 1.0f, 0.96f), core), body);
}

// A four-pointed twinkle with a shorter diagonal cross.
CColour Star(float x, float y)
{
  const float dx = (x - 32.0f) / 31.0f, dy = (y - 32.0f) / 31.0f;
  // a is the distance across the ray and b the distance along it. The first factor keeps the ray
  // thin, and the second fades it to nothing one radius out.
  auto ray = [](float a, float b) { return std::exp(-a * a * 260.0f) * std::pow(std::clamp(1.0f - std::fabs(b), 0.0f, 1.0f), 2.0f); };
  // 0.7071 is the sine and cosine of 45 degrees, so u and v are the same point seen on axes turned
  // by an eighth of a turn, with lengths unchanged.
  const float u = (dx + dy) * 0.7071f, v = (dx - dy) * 0.7071f;
  // Scaling the diagonal's long axis by 1.8 ends those arms at about 0.56 of the radius, and the
  // factor 0.5 halves their strength. Taking the larger of the two crosses, not their sum, stops
  // the middle from brightening twice.
  const float rays = std::max(ray(dx, dy) + ray(dy, dx), 0.5f * (ray(u, v * 1.8f) + ray(v, u * 1.8f)));
  const float d = Length(dx, dy);
  const float core = std::exp(-d * d * 40.0f) + 0.35f * std::exp(-d * d * 8.0f);
  return WithAlpha(Mix(Rgb(1.0f, 0.97f, 0.85f), Rgb(1.0f, 1.0f, 1.0f), std::min(1.0f, core * 2.0f)),
                   std::min(1.0f, rays + core) * Smooth(1.0f, 0.9f, d));
}

// A green leaf lying corner to corner, lit on one half, with a midrib,
// side veins and a short stalk.
CColour Leaf(float x, float y)
{
  const float px = (x - 32.0f) / 27.0f, py = (y - 32.0f) / 27.0f;
  // Positive u points to the upper right corner, as y grows downwards, so the stalk sits there and
  // the tip at the lower left.
  const float u = (px - py) * 0.7071f, v = (px + py) * 0.7071f; // u: stalk (+) to tip (-)
  // Half the blade's width at u, an ellipse skewed towards the tip. At u = -0.5 it is about 0.40
  // and at u = +0.5 about 0.33. The max keeps the square root valid past the ends.
  const float half = 0.42f * std::sqrt(std::max(0.0f, 1.0f - u * u)) * (1.0f - 0.2f * u);
  // The test on u is needed because half is zero beyond the ends: the soft edge alone would still
  // paint a faint line along the midrib there.
  const float inside = std::fabs(u) < 1.0f ? Smooth(0.05f, -0.03f, std::fabs(v) - half) : 0.0f;
  const float stalk = u > 0.8f && u < 1.12f ? Smooth(0.045f, 0.02f, std::fabs(v)) * Smooth(1.12f, 1.06f, u) : 0.0f;
  const float rib = std::exp(-v * v * 900.0f);
  const float veins = std::pow(0.5f + 0.5f * std::sin((u + std::fabs(v) * 1.3f) * 26.0f), 6.0f) * (std::fabs(v) < half * 0.85f ? 1.0f : 0.0f);
  const float lit = v < 0.0f ? 1.0f : 0.78f;
  const float grain = 0.9f + 0.1f * ValueNoise(x, y, 5.0f, 7);
  // Lightest along the middle and darker towards the margin. The floor of 0.01 avoids dividing by
  // zero at the two ends, where the blade has no width.
  CColour c = Mix(Rgb(0.28f, 0.55f, 0.18f), Rgb(0.55f, 0.8f, 0.3f), 0.5f + 0.5f * (1.0f - std::fabs(v) / std::max(half, 0.01f)));
  c = Scale(c, lit * grain);
  c = Mix(c, Rgb(0.75f, 0.9f, 0.5f), std::min(1.0f, rib * 0.8f + veins * 0.35f));
  // The stalk's brown replaces the green only where the stalk covers more than the blade does, so
  // the two join without a brown patch inside the leaf.
  if (stalk > inside)
    c = Rgb(0.45f, 0.4f, 0.2f);
  return WithAlpha(Clamp(c), std::max(inside, stalk));
}

// A water drop in flight: round head at the top, tapering tail below, a
// glint on its head.
CColour Drop(float x, float y)
{
  const float dx = x - 16.0f;
  float d; // distance outside the outline, negative inside
  // Both branches give |dx| - 9 at y = 18, so the round head and the tail meet without a step. In
  // the tail the distance is measured straight across rather than at right angles to the outline.
  if (y < 18.0f)
    d = Length(dx, y - 18.0f) - 9.0f;
  else
  {
    const float t = std::clamp((y - 18.0f) / 42.0f, 0.0f, 1.0f);
    d = std::fabs(dx) - 9.0f * std::pow(1.0f - t, 1.3f);
  }
  const float inside = Smooth(1.0f, -1.0f, d);
  const float tail = y < 18.0f ? 1.0f : 1.0f - 0.6f * std::clamp((y - 18.0f) / 42.0f, 0.0f, 1.0f);
  const float rim = Smooth(-3.5f, 0.0f, d);
  const float glint = std::exp(-(Length(x - 12.5f, y - 13.5f) / 2.6f) * (Length(x - 12.5f, y - 13.5f) / 2.6f));
  CColour c = Mix(Rgb(0.78f, 0.92f, 1.0f), Rgb(0.42f, 0.68f, 0.93f), rim);
  c = Mix(c, Rgb(1.0f, 1.0f, 1.0f), glint);
  // The body is 0.72 opaque and rises to 1 at the rim and the glint, so the drop looks like clear
  // water with a firm outline. The last two factors clear the top and bottom rows, where the shape
  // comes close to the picture's edge.
  return WithAlpha(c, inside * tail * (0.72f + 0.28f * std::max(rim, glint)) * Smooth(0.5f, 2.0f, y) * Smooth(63.5f, 60.0f, y));
}

// A puff of smoke: a lumpy disc lit from the upper left.
CColour Puff(float x, float y, float cx, float cy, float radius, uint32_t seed)
{
  // Measured in radii, so the same code draws the single picture and the four sheet cells, whose
  // radii differ.
  const float d = Length(x - cx, y - cy) / radius;
  const float lumps = FractalNoise(x, y, radius * 0.6f, seed, 31);
  // Noise scales the disc's falloff, which gives the lumpy outline. Taking 0.12 off afterwards
  // cuts away the thin outer haze, and at d = 1 body is -0.12 whatever the noise, so the puff
  // can't reach past its radius.
  const float body = std::clamp(1.0f - d, 0.0f, 1.0f) * (0.55f + 0.9f * lumps) - 0.12f;
  // The sum is positive towards the upper left, where shade rises to 1.0; at the lower right it
  // falls to 0.64.
  const float shade = 0.82f + 0.18f * std::clamp(((cx - x) + (cy - y)) / (radius * 1.6f), -1.0f, 1.0f);
  const CColour c = Scale(Rgb(0.97f, 0.96f, 0.94f), shade * (0.92f + 0.08f * lumps));
  return WithAlpha(Clamp(c), Smooth(0.0f, 0.45f, body) * 0.92f);
}

// A grey stone chip: a faceted blob whose outline is drawn from a few
// corners at random radii, each facet lit by its own slope.
CColour Chip(float x, float y, uint32_t seed, float radius, const CColour& base)
{
  const int corners = 5 + static_cast<int>(NoiseHash(1, 2, seed) * 3.0f);
  // atan2 gives -pi to pi; adding pi makes it 0 to a full turn, so that dividing by step numbers
  // the sides from 0.
  const float angle = std::atan2(y, x) + kPi;
  const float step = 2.0f * kPi / corners;
  // An angle of exactly one full turn would give i = corners, one past the last side; the min puts
  // it back.
  const int i = std::min(corners - 1, static_cast<int>(angle / step));
  const float f = angle / step - i;
  const float r0 = radius * (0.6f + 0.4f * NoiseHash(i, 0, seed));
  // The modulo makes the last side end on corner 0's radius. Without it the outline would show a
  // jump where the angle wraps round.
  const float r1 = radius * (0.6f + 0.4f * NoiseHash((i + 1) % corners, 0, seed));
  // The outline's radius is interpolated by angle between the two corners, so f = 0 lies on this
  // side's first corner and f = 1 on the next one.
  const float edge = r0 + (r1 - r0) * f;
  const float r = Length(x, y);
  const float inside = Smooth(1.0f, -1.0f, r - edge);
  // Uses the angle at the middle of the side, not the pixel's own, so a whole facet gets one flat
  // brightness between 0.4 and 1.0.
  const float facet = 0.7f + 0.3f * std::cos((i + 0.5f) * step - kPi * 0.25f - kPi);
  // The offset of 40 keeps both coordinates positive inside a 64 pixel cell. Casting to int rounds
  // towards zero, so without it the specks next to the centre lines would come out double width.
  const float speck = 0.9f + 0.1f * NoiseHash(static_cast<int>(x + 40), static_cast<int>(y + 40), seed);
  const float rim = Smooth(edge - 2.5f, edge, r);
  CColour c = Scale(base, facet * speck * (1.0f - 0.25f * rim));
  return WithAlpha(Clamp(c), inside);
}

// A wood splinter along a tilted axis, grain running its length.
CColour Splinter(float x, float y, uint32_t seed)
{
  const float tilt = NoiseHash(3, 4, seed) * kPi;
  // u runs along the splinter and v across it: the pixel's position turned by the tilt. Shard,
  // ThornBit and Confetti use the same rotation.
  const float u = x * std::cos(tilt) + y * std::sin(tilt), v = -x * std::sin(tilt) + y * std::cos(tilt);
  const float length = 22.0f + 6.0f * NoiseHash(5, 6, seed);
  const float t = std::clamp(std::fabs(u) / length, 0.0f, 1.0f);
  // The width narrows towards both ends, since t is taken from |u|, and noise read along u alone
  // makes the sides uneven without breaking the splinter into lumps.
  const float half = (3.0f + 2.5f * NoiseHash(7, 8, seed)) * std::pow(1.0f - t, 0.6f) * (0.85f + 0.3f * ValueNoise(u, 0.0f, 4.0f, seed));
  // The second factor fades the last two pixels at each end. The length is at most 28 for a hash
  // up to 1, which keeps a splinter at any tilt inside the cell's 32 pixel half width.
  const float inside = Smooth(0.8f, -0.8f, std::fabs(v) - half) * Smooth(length, length - 2.0f, std::fabs(u));
  const float grain = 0.5f + 0.5f * std::sin(v * 2.6f + ValueNoise(u, v, 6.0f, seed + 1) * 4.0f);
  const CColour c = Mix(Rgb(0.52f, 0.34f, 0.18f), Rgb(0.82f, 0.62f, 0.38f), grain * (v < 0.0f ? 1.0f : 0.75f));
  return WithAlpha(c, inside);
}

// An ice shard: a kite of pale translucent ice with bright edges and a
// ridge down its length.
CColour Shard(float x, float y, uint32_t seed)
{
  const float tilt = NoiseHash(9, 1, seed) * kPi;
  const float u = x * std::cos(tilt) + y * std::sin(tilt), v = -x * std::sin(tilt) + y * std::cos(tilt);
  const float length = 20.0f + 8.0f * NoiseHash(2, 9, seed), width = 6.0f + 4.0f * NoiseHash(4, 4, seed);
  const float split = -length * 0.35f; // the kite's widest point
  // along climbs from 0 at one end to 1 at the widest point and back to 0 at the other end. With
  // length 20 the split lies at -7, so the short side is 13 pixels and the long one 27; u = -13.5
  // gives 6.5 / 13 = 0.5.
  const float along = u < split ? (u + length) / (length + split) : (length - u) / (length - split);
  const float half = width * std::clamp(along, 0.0f, 1.0f);
  const float d = std::fabs(v) - half;
  // Beyond the ends half is zero and the soft edge would still draw a thin line at v = 0; the test
  // on u cuts it off.
  const float inside = Smooth(0.8f, -0.8f, d) * (std::fabs(u) < length ? 1.0f : 0.0f);
  const float edge = Smooth(-2.5f, 0.0f, d);
  const float ridge = std::exp(-v * v * 0.6f);
  const CColour c = Mix(Rgb(0.72f, 0.9f, 1.0f), Rgb(1.0f, 1.0f, 1.0f), std::max(edge, ridge * 0.7f) * (v < 0.0f ? 1.0f : 0.6f));
  // The ice is 0.55 opaque in its flat parts and full along the edges and ridge, so what lies
  // behind it shows through the faces.
  return WithAlpha(c, inside * (0.55f + 0.45f * std::max(edge, ridge)));
}

// Fruit pieces: a berry, an orange wedge, a red chunk showing its flesh, a
// half plum with its stone.
CColour FruitBit(int cell, float x, float y)
{
  // Centred up and to the left of the middle; the berry in cell 0 is the one piece that uses it.
  const float glint = std::exp(-std::pow(Length(x + 6.0f, y + 7.0f) / 3.5f, 2.0f));
  switch (cell)
  {
  case 0:
  {
    const float r = Length(x, y);
    const CColour c = Mix(Mix(Rgb(0.95f, 0.2f, 0.25f), Rgb(0.55f, 0.05f, 0.12f), Smooth(6.0f, 18.0f, Length(x + 5.0f, y + 5.0f))),
                          Rgb(1.0f, 0.9f, 0.9f), glint);
    return WithAlpha(c, Smooth(18.0f, 16.5f, r));
  }
  case 1:
  {
    const float r = Length(x, y - 12.0f);
    // The wedge's point sits at (0, 12), below the cell's centre. Swapping the usual arguments and
    // negating y makes the angle 0 straight up, so |a| < 0.6 radians is a slice opening upwards.
    const float a = std::atan2(x, -(y - 12.0f));
    const float wedge = Smooth(0.05f, -0.05f, std::fabs(a) - 0.6f) * Smooth(24.0f, 22.5f, r) * Smooth(2.0f, 4.0f, r);
    const CColour c = Mix(Rgb(1.0f, 0.72f, 0.25f), Rgb(1.0f, 0.5f, 0.08f), Smooth(16.0f, 22.0f, r));
    return WithAlpha(c, wedge);
  }
  case 2:
  {
    // The noise is added to the box's distance, which moves the outline in and out by up to about
    // two pixels and makes the chunk look torn. The colour uses the same d, so the red skin
    // follows the ragged edge.
    const float d = RoundedBox(x, y, 0.0f, 0.0f, 15.0f, 11.0f, 6.0f) + 2.0f * ValueNoise(x, y, 6.0f, 12);
    const CColour c = Mix(Rgb(1.0f, 0.88f, 0.7f), Rgb(0.85f, 0.12f, 0.18f), Smooth(-4.0f, -1.5f, d));
    return WithAlpha(c, Smooth(1.0f, -1.0f, d));
  }
  // Cell 3, the last of the 2 x 2 sheet.
  default:
  {
    const float r = Length(x, y);
    const float stone = Smooth(6.5f, 5.0f, Length(x, y + 1.0f));
    CColour c = Mix(Rgb(0.98f, 0.8f, 0.45f), Rgb(0.5f, 0.12f, 0.35f), Smooth(14.0f, 17.0f, r));
    c = Mix(c, Rgb(0.55f, 0.35f, 0.2f), stone);
    return WithAlpha(c, Smooth(18.0f, 16.5f, r));
  }
  }
}

// A few grass blades curving up from the cell's foot.
CColour GrassBits(int cell, float x, float y)
{
  // Starts far outside, so a pixel that no blade claims ends up fully clear.
  float best = 1e9f;
  float shade = 0.0f;
  // Two blades in the even cells and three in the odd ones.
  const int blades = 2 + cell % 2;
  for (int i = 0; i < blades; ++i)
  {
    const uint32_t seed = static_cast<uint32_t>(cell * 7 + i);
    const float foot = -8.0f + 16.0f * NoiseHash(i, cell, 40);
    const float lean = (NoiseHash(i, cell, 41) - 0.5f) * 1.4f;
    // Depends on the row alone, so every blade in a cell is the same height. The lean grows with t
    // squared: the blades leave the ground upright and bend most at the tip, by 14 pixels at most
    // for a lean of 0.7.
    const float t = std::clamp((24.0f - y) / 46.0f, 0.0f, 1.0f); // 0 at the foot, 1 at the tip
    const float centre = foot + lean * 20.0f * t * t;
    const float half = 3.2f * (1.0f - t) + 0.3f;
    const float d = std::fabs(x - centre) - half;
    // The nearest blade wins both the distance and the shade. Where blades overlap, one of them is
    // drawn whole rather than the two being blended.
    if (y > -22.0f && y < 24.0f && d < best)
    {
      best = d;
      shade = 0.75f + 0.25f * NoiseHash(static_cast<int>(seed), 3, 42) + 0.2f * (x < centre ? 1.0f : 0.0f);
    }
  }
  const CColour c = Scale(Mix(Rgb(0.35f, 0.6f, 0.2f), Rgb(0.62f, 0.82f, 0.32f), std::clamp((24.0f - y) / 46.0f, 0.0f, 1.0f)), shade);
  return WithAlpha(Clamp(c), Smooth(0.8f, -0.8f, best) * Smooth(24.0f, 21.0f, y) * Smooth(-23.0f, -20.0f, y));
}

// A broken thorn twig: a green stem darkening to a red hooked tip, tilted
// differently in each cell.
CColour ThornBit(int cell, float x, float y)
{
  const float tilt = 0.7f * static_cast<float>(cell) + 0.4f;
  const float u = x * std::cos(tilt) + y * std::sin(tilt), v = -x * std::sin(tilt) + y * std::cos(tilt);
  const float length = 24.0f + 4.0f * NoiseHash(cell, 2, 80);
  const float t = std::clamp((u + length) / (2.0f * length), 0.0f, 1.0f); // 0 at the break, 1 at the tip
  const float bend = 4.0f * t * t;
  const float half = 4.5f * (1.0f - t) + 0.6f;
  // Negative inside: the larger of the distances across and along the stem, so both limits must
  // hold.
  const float d = std::max(std::fabs(v - bend) - half, std::fabs(u) - length);
  // A side spike halfway along.
  const float spike = std::max(std::fabs(u + 2.0f + 0.5f * (v + half)) - 2.0f * std::clamp(1.0f + (v + half) / 9.0f, 0.0f, 1.0f),
                               -(v + half) - 9.0f);
  // In spite of its name this is a signed distance, negative inside the twig, not a coverage as in
  // the other shaders. The smaller of two distances joins the spike to the stem, and the spike
  // counts only on the side it grows from.
  const float inside = std::min(d, v < 0.0f ? spike : d);
  const float grain = 0.85f + 0.3f * ValueNoise(u, v, 5.0f, 81u + static_cast<uint32_t>(cell));
  CColour c = Scale(Mix(Rgb(0.24f, 0.36f, 0.14f), Rgb(0.80f, 0.18f, 0.12f), Smooth(0.55f, 0.95f, t)), grain);
  // Darkens the outer two pixels to half brightness, which gives the twig an outline that reads on
  // a green background.
  c = Mix(c, Scale(c, 0.5f), Smooth(-2.0f, 0.0f, inside));
  return WithAlpha(Clamp(c), Smooth(1.0f, -1.0f, inside));
}

// Confetti strips in four colours, each with a lighter fold.
CColour Confetti(int cell, float x, float y)
{
  // Indexed by cell, so this needs a sheet of no more than four cells.
  const CColour colours[4] = {Rgb(0.95f, 0.25f, 0.3f), Rgb(1.0f, 0.85f, 0.25f), Rgb(0.3f, 0.6f, 1.0f), Rgb(0.35f, 0.85f, 0.45f)};
  const float tilt = 0.4f + cell * 0.7f;
  const float u = x * std::cos(tilt) + y * std::sin(tilt), v = -x * std::sin(tilt) + y * std::cos(tilt);
  // The sine bends the strip's middle line by up to 1.5 pixels along its length, so it looks
  // curled and not like a flat bar.
  const float d = RoundedBox(u, v + 1.5f * std::sin(u * 0.4f), 0.0f, 0.0f, 11.0f, 4.5f, 1.5f);
  const CColour c = Mix(colours[cell], Rgb(1.0f, 1.0f, 1.0f), 0.35f * Smooth(1.0f, -2.0f, std::fabs(u)));
  return WithAlpha(c, Smooth(0.8f, -0.8f, d));
}

// A six-armed snowflake with side branches and a soft halo.
CColour Snowflake(float x, float y)
{
  const float dx = x - 32.0f, dy = y - 32.0f;
  const float r = Length(dx, dy);
  float best = 1e9f;
  for (int arm = 0; arm < 6; ++arm)
  {
    const float a = arm * kPi / 3.0f;
    // Angle 0 points straight up, since y grows downwards.
    const float ex = std::sin(a), ey = -std::cos(a);
    best = std::min(best, SegmentDistance(dx, dy, 0.0f, 0.0f, ex * 26.0f, ey * 26.0f));
    for (int side = -1; side <= 1; side += 2)
    {
      // The side branches leave the arm 15 pixels out, 0.75 radians (about 43 degrees) to either
      // side of it, and are 8 pixels long.
      const float b = a + side * 0.75f;
      const float bx = ex * 15.0f, by = ey * 15.0f;
      best = std::min(best, SegmentDistance(dx, dy, bx, by, bx + std::sin(b) * 8.0f, by - std::cos(b) * 8.0f));
    }
  }
  // One line is drawn from the nearest of all eighteen segments, so crossings don't get brighter
  // than the arms themselves.
  const float line = Smooth(2.4f, 0.6f, best);
  const float halo = 0.25f * std::exp(-r * r / 120.0f);
  return WithAlpha(Mix(Rgb(0.82f, 0.92f, 1.0f), Rgb(1.0f, 1.0f, 1.0f), line), std::min(1.0f, line + halo) * Smooth(31.0f, 28.0f, r));
}

// A glowing ember: white-hot core, orange body, a red fringe.
CColour Ember(float x, float y)
{
  const float d = Length(x - 16.0f, y - 16.0f) / 15.0f;
  CColour c = Mix(Rgb(1.0f, 1.0f, 0.85f), Rgb(1.0f, 0.58f, 0.15f), Smooth(0.0f, 0.35f, d));
  c = Mix(c, Rgb(0.85f, 0.18f, 0.05f), Smooth(0.35f, 0.9f, d));
  // The factor 1.25 with the cap leaves a solid core out to about d = 0.18, nearly three pixels,
  // before the fade starts.
  return WithAlpha(c, std::min(1.0f, 1.25f * std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 1.1f)));
}

// A rune glyph: a stave with two branches, glowing teal.
CColour Rune(float x, float y)
{
  const float dx = x - 32.0f, dy = y - 32.0f;
  const float d = std::min({SegmentDistance(dx, dy, 0.0f, -20.0f, 0.0f, 20.0f), SegmentDistance(dx, dy, 0.0f, -8.0f, 12.0f, -18.0f),
                            SegmentDistance(dx, dy, 0.0f, 2.0f, -11.0f, 12.0f), SegmentDistance(dx, dy, 0.0f, -8.0f, -8.0f, -15.0f)});
  const float stroke = Smooth(3.2f, 1.4f, d);
  // The halo falls off with the distance to the nearest stroke, so it follows the glyph's shape.
  // Five pixels away it is about 0.2.
  const float glow = 0.55f * std::exp(-d / 5.0f);
  const CColour c = Mix(Rgb(0.35f, 0.95f, 0.88f), Rgb(0.92f, 1.0f, 0.98f), stroke);
  return WithAlpha(c, std::min(1.0f, stroke + glow) * Smooth(31.0f, 26.0f, Length(dx, dy)));
}

// A soap bubble: a clear middle, a rim tinted round its edge, a glint.
CColour Bubble(float x, float y)
{
  const float dx = (x - 32.0f) / 26.0f, dy = (y - 32.0f) / 26.0f;
  const float d = Length(dx, dy);
  const float rim = std::exp(-std::pow((d - 0.94f) / 0.07f, 2.0f));
  const float fill = d < 0.94f ? 0.1f + 0.2f * d * d : 0.0f;
  const float glint = std::exp(-std::pow(Length(dx + 0.38f, dy + 0.42f) / 0.16f, 2.0f));
  const float hue = std::atan2(dy, dx);
  const CColour tint = Rgb(0.78f + 0.2f * std::sin(hue), 0.9f + 0.1f * std::sin(hue + 2.1f), 1.0f);
  // The outer fade ends at d = 1.2, which is 31.2 pixels, so the rim's soft outside finishes just
  // within the picture.
  return WithAlpha(Mix(Clamp(tint), Rgb(1.0f, 1.0f, 1.0f), glint), std::min(1.0f, fill + rim * 0.85f + glint) * Smooth(1.2f, 1.08f, d));
}

// A poof in eight frames (four across, two down): a dense puff that grows,
// opens into a ring of lumps and thins away.
CColour PoofFrame(int frame, float x, float y)
{
  // p goes from 0 in the first frame to 1 in the eighth. The radius follows its square root, so
  // the puff grows fast and then settles: 10 pixels in frame 0, about 24 in frame 4 and 29 in
  // frame 7.
  const float p = frame / 7.0f;
  const float radius = 10.0f + 19.0f * std::sqrt(p);
  const float r = Length(x, y) / radius;
  // Each frame reads the noise 17 pixels further along, so the lumps change from frame to frame
  // instead of the same pattern being scaled.
  const float lumps = FractalNoise(x + frame * 17.0f, y, 9.0f, 77, 13);
  const float hollow = p * p * Smooth(0.7f, 0.0f, r); // the middle clears first
  // The hole's strength grows with p squared, so the early frames stay filled. The last factor
  // thins the whole puff down to a quarter by the final frame.
  const float body = (std::clamp(1.0f - r, 0.0f, 1.0f) * (0.6f + 0.9f * lumps) - 0.1f - hollow) * (1.0f - 0.75f * p);
  const float shade = 0.85f + 0.15f * std::clamp(-(x + y) / (radius * 1.5f), -1.0f, 1.0f);
  // The square fade clears the outer pixels of each 64 pixel cell. Without it filtering would pull
  // in colour from the neighbouring frame.
  return WithAlpha(Scale(Rgb(0.98f, 0.97f, 0.95f), shade), Smooth(0.0f, 0.35f, body) * Smooth(31.5f, 29.0f, std::max(std::fabs(x), std::fabs(y))));
}

// One picture to write. The name has no extension and must equal the image name used in the
// renders, because main compares the two texts. The shade is called with pixel positions from the
// picture's top left corner.
struct CPictureRow
{
  const char* m_pName;
  int m_iWidth, m_iHeight;
  std::function<CColour(float, float)> m_fnShade;
};

// For a sheet, the size must be columns times cell by rows times cell: 4 x 2 cells of 64 make the
// poof's 256 x 128. The same column and row counts are repeated in the recipes through Cells, so
// changing a sheet's layout here means changing them there too.
std::vector<CPictureRow> Pictures()
{
  const CColour stone = Rgb(0.72f, 0.69f, 0.64f);
  return {
      {"fx/leaf", 64, 64, Leaf},
      {"fx/glow", 64, 64, Glow},
      {"fx/ring", 64, 64, Ring},
      {"fx/ripple", 64, 16, Ripple},
      {"fx/spark", 32, 64, Spark},
      {"fx/star", 64, 64, Star},
      {"fx/splash_drop", 32, 64, Drop},
      {"fx/puff", 64, 64, [](float x, float y) { return Puff(x, y, 32.0f, 32.0f, 28.0f, 3); }},
      {"fx/dust", 128, 128, Sheet(2, 2, 64, [](int cell, float x, float y) {
         // The radii are 20, 23, 26 and 29 for cells 0 to 3, all below the 32 pixels available,
         // and each cell has its own noise seed.
         return Puff(x, y, 0.0f, 0.0f, 20.0f + 3.0f * cell, 20u + cell); })},
      {"fx/chips", 128, 128, Sheet(2, 2, 64, [stone](int cell, float x, float y) {
         // Chips in the left column have radius 13 and those in the right column 17, so one sheet
         // gives small and large pieces.
         return Chip(x, y, 50u + cell, 13.0f + 4.0f * (cell % 2), stone); })},
      {"fx/splinters", 128, 128, Sheet(2, 2, 64, [](int cell, float x, float y) { return Splinter(x, y, 60u + cell); })},
      {"fx/shards", 128, 128, Sheet(2, 2, 64, [](int cell, float x, float y) { return Shard(x, y, 70u + cell); })},
      {"fx/fruit_bits", 128, 128, Sheet(2, 2, 64, FruitBit)},
      {"fx/grass_bits", 128, 128, Sheet(2, 2, 64, GrassBits)},
      {"fx/confetti", 64, 64, Sheet(2, 2, 32, [](int cell, float x, float y) { return Confetti(cell, x * 1.0f, y * 1.0f); })},
      {"fx/snowflake", 64, 64, Snowflake},
      {"fx/ember", 32, 32, Ember},
      {"fx/rune", 64, 64, Rune},
      {"fx/bubble", 64, 64, Bubble},
      {"fx/poof", 256, 128, Sheet(4, 2, 64, PoofFrame)},
      {"fx/thorns_debris", 128, 128, Sheet(2, 2, 64, ThornBit)},
  };
}


// ---------------------------------------------------------------------------
// Effect definitions, held with the file format's defaults and written with
// its keys: durations in integer milliseconds, booleans as 0 or 1, angles in
// micro-radians, colours as "#aarrggbb", curves and modes by name.

using Argb = uint32_t;
constexpr Argb kWhite = 0xFFFFFFFFu;
// Keeps the hue and drops the alpha: 0xFFFFCB52 becomes 0x00FFCB52. Fades end in the clear version
// of their own colour, as fading to plain zero would darken them towards black on the way.
constexpr Argb Clear(Argb c) { return c & 0x00FFFFFFu; }
// Replaces the alpha rather than scaling it. a must fit in eight bits, since higher ones are
// shifted out; 0x90 makes a colour a little over half opaque.
constexpr Argb Alpha(Argb c, uint32_t a) { return (c & 0x00FFFFFFu) | (a << 24); }

// Light, main and dark shade of one effect colour.
struct CPal
{
  Argb m_uLight, m_uMain, m_uDark;
};
constexpr CPal kGold{0xFFFFF7DCu, 0xFFFFCB52u, 0xFFE2741Eu};
constexpr CPal kEmber{0xFFFFE6B0u, 0xFFFF8C2Eu, 0xFFC2300Fu};
constexpr CPal kIce{0xFFF4FCFFu, 0xFFA6E2FFu, 0xFF4A94DAu};
constexpr CPal kWater{0xFFF4FBFFu, 0xFFAADDF6u, 0xFF4E9ED2u};
constexpr CPal kRune{0xFFE2FFF8u, 0xFF62F2DAu, 0xFF1CA0B4u};
constexpr CPal kMana{0xFFEFE8FFu, 0xFFAA8EFFu, 0xFF5C40D2u};
constexpr CPal kFruit{0xFFFFE2D2u, 0xFFFF5C5Cu, 0xFFB2182Eu};
constexpr CPal kLeaf{0xFFEAFFD2u, 0xFF8ED25Cu, 0xFF40792Au};
constexpr CPal kStone{0xFFE8E2D8u, 0xFFAAA094u, 0xFF5E564Eu};
constexpr CPal kSteel{0xFFF0F6FFu, 0xFFA8B6C8u, 0xFF4C5868u};
constexpr CPal kDull{0xFFD8D4CCu, 0xFF9A948Au, 0xFF55504Au};
constexpr CPal kScreetch{0xFFE6D2FFu, 0xFF9A5CC8u, 0xFF3A1E52u};
constexpr CPal kBlue{0xFFE8F4FFu, 0xFF6CB4FFu, 0xFF2A5CD8u};
constexpr CPal kPale{0xFFFFFFFFu, 0xFFF0F4FFu, 0xFFB0C0D8u};

// The order matters: EmitterMembers uses the value as an index into its table of type names. A new
// shape needs an entry at the same place there and a case in the switch for its position keys.
enum EShape
{
  Shape_Point,
  Shape_Line,
  Shape_Circle,
  Shape_Rectangle
};
enum EProcess
{
  Process_Acceleration,
  Process_Randomness,
  Process_Vortex,
  Process_Drag
};
// RenderMembers indexes its type names with this value, so the two lists must stay in the same
// order.
enum ERender
{
  Render_Basic,
  Render_SpeedStretch,
  Render_Atlas,
  Render_Animated,
  Render_Glowdust
};

// One struct serves all four types. ProcessMembers writes just the fields that belong to m_eType,
// so the defaults of the others never reach the file.
struct CProcess
{
  EProcess m_eType = Process_Acceleration;
  float m_fX = 0.0f, m_fY = 100.0f, m_fDamping = 0.0f, m_fAngularDamping = 0.0f;
  // When set, the acceleration turns with the effect's direction; otherwise it stays fixed in the
  // world, as gravity should.
  bool m_bRelative = false;
  float m_fStrength = 10.0f;
  float m_fPosX = 0.0f, m_fPosY = 0.0f, m_fSpin = 100.0f, m_fAttract = 100.0f;
  int m_iDragMs = 1000;
};

// Two kinds of render share this struct. Glowdust takes its colours from m_uFront and m_uBack and
// its size from m_fSize; the others use the curves and the two arrays. m_fSizeRng serves both.
struct CRender
{
  ERender m_eType = Render_Basic;
  std::string m_sImage = "fx/leaf", m_sDrawMode = "alphablend";
  std::string m_sColourCurve = "linear 3";
  // Start, middle and end. How many of them are written depends on the number of points in the
  // curve, and m_aSizes works the same way with its own curve.
  Argb m_aColours[3] = {kWhite, kWhite, kWhite};
  std::string m_sSizeCurve = "linear 3";
  float m_aSizes[3] = {16.0f, 16.0f, 16.0f};
  float m_fSizeRng = 0.0f;
  float m_fStretchAmount = 200.0f, m_fStretchSpeed = 1000.0f;
  // The sheet's columns and rows. They are written as the atlas size or the frame counts according
  // to the type, and not at all for the other types.
  int m_iCellsX = 1, m_iCellsY = 1;
  std::string m_sCrossfade = "none";
  Argb m_uFront = kWhite, m_uBack = kWhite;
  float m_fSize = 16.0f, m_fFlickerFreq = 0.0f, m_fFlickerFreqRng = 0.0f, m_fFlickerStrength = 0.0f;
};

// The defaults here decide what the writer may leave out: most keys are skipped when the field is
// zero or off. Changing such a default changes what an absent key stands for in the recipes, not
// in the file format.
struct CEmitter
{
  EShape m_eShape = Shape_Point;
  // The first pair is the position of a point or circle, or a line's first end; the second pair is
  // the line's other end. A rectangle uses m_aRect instead.
  float m_fX = 0.0f, m_fY = 0.0f, m_fX1 = 0.0f, m_fY1 = 0.0f, m_fRadius = 24.0f;
  float m_aRect[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // left, top, right, bottom
  float m_fRectAngle = 0.0f;                   // degrees
  int m_iPreRollMs = 0;
  bool m_bOneshot = false;
  float m_fCount = 50.0f; // per second, or per shot
  int m_iDurationMs = 0, m_iScatterMs = 0;
  bool m_bForward = false;
  float m_fOffset = 0.0f; // degrees, clockwise from up
  float m_fDirectionRng = 0.0f;
  int m_iLifeMs = 2000;
  float m_fLifeRng = 0.0f, m_fSpeed = 100.0f, m_fSpeedRng = 0.0f, m_fSpin = 0.0f, m_fSpinRng = 0.0f;
  bool m_bRandomRotation = false;
  std::vector<CProcess> m_lProcesses;
  std::vector<CRender> m_lRenders;
};

struct CEffect
{
  std::string m_sName;
  std::vector<CEmitter> m_lEmitters;
  std::string m_sSound; // empty: none
};

// The points a curve of that name uses: 1, 2 or 3.
int CurvePoints(const std::string& curve)
{
  static const char* const kNames[] = {"none",         "linear 2",      "ease in",       "ease in + 50", "ease in + 80",
                                       "ease out",     "ease out + 50", "ease out + 80", "ease in out",  "linear 3",
                                       "plateau",      "plateau 50",    "plateau 80"};
  // The position in the table decides the answer: index 0 has one point, 1 to 8 have two and 9 to
  // 12 have three. A new curve name must go into the right stretch, and the limits here must move
  // with it.
  for (int i = 0; i < 13; ++i)
  {
    if (curve == kNames[i])
      return i == 0 ? 1 : i <= 8 ? 2 : 3;
  }
  fprintf(stderr, "%s: unknown curve %s\n", kTool, curve.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// The JSON text.

using CMembers = std::vector<std::pair<std::string, std::string>>;

std::string Trimmed(const char* text)
{
  std::string s = text;
  // Zeros are dropped only after a decimal point; otherwise "100" would shrink to "1". So
  // "0.35000" becomes "0.35", "16.00000" becomes "16", and "-0.00000" first becomes "-0" and is
  // then returned as "0".
  if (s.find('.') != std::string::npos)
  {
    while (!s.empty() && s.back() == '0')
      s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

std::string Num(float value)
{
  // Large enough for any finite float: the biggest has 39 digits before the point, and sign,
  // point, five decimals and terminator bring that to 47.
  char text[48];
  snprintf(text, sizeof(text), "%.5f", static_cast<double>(value));
  return Trimmed(text);
}

std::string Int(int value) { return std::to_string(value); }
// Nothing is escaped, so a quote or backslash in the text would break the JSON. The names passed
// here are plain ones without either.
std::string Str(const std::string& text) { return "\"" + text + "\""; }

std::string Colour(Argb value)
{
  char text[16];
  // Eight digits with leading zeros, so a clear colour keeps its alpha byte: 0x00FFCB52 is written
  // as "#00ffcb52".
  snprintf(text, sizeof(text), "\"#%.8x\"", value);
  return text;
}

std::string PairValue(float value)
{
  // Settles tiny values of either sign as a plain 0 before formatting.
  if (std::fabs(value) < 0.000001f)
    return "0";
  char text[48];
  snprintf(text, sizeof(text), "%.*f", 6, static_cast<double>(value));
  return Trimmed(text);
}

// Both coordinates go into one string, so Pair(70, 0) gives "70,0" in quotes.
std::string Pair(float x, float y) { return Str(PairValue(x) + "," + PairValue(y)); }

// Degrees clockwise from up as micro-radians in 0 .. 6283184.
int MicroRadians(float degrees)
{
  const long value = std::lround(static_cast<double>(degrees) * 3.14159265358979 / 180.0 * 1000000.0);
  // The remainder keeps the sign of the value in C++, so one turn is added and the remainder taken
  // again. 90 degrees gives 1570796, -90 gives 4712389, and 360 gives 0, which the callers then
  // leave out of the file.
  return static_cast<int>(((value % 6283185) + 6283185) % 6283185);
}

std::string Padding(int indent) { return std::string(static_cast<size_t>(indent), ' '); }

// The opening brace gets no padding, because the text follows a key or padding already written by
// the caller; indent is the column of the closing brace. Members keep the order they were added
// in, and the last one has no comma, which JSON forbids.
std::string Object(const CMembers& members, int indent)
{
  std::string out = "{\n";
  for (size_t i = 0; i < members.size(); ++i)
    out += Padding(indent + 2) + Str(members[i].first) + ": " + members[i].second + (i + 1 < members.size() ? ",\n" : "\n");
  return out + Padding(indent) + "}";
}

std::string Array(const std::vector<CMembers>& elements, int indent)
{
  std::string out = "[\n";
  for (size_t i = 0; i < elements.size(); ++i)
    out += Padding(indent + 2) + Object(elements[i], indent + 2) + (i + 1 < elements.size() ? ",\n" : "\n");
  return out + Padding(indent) + "]";
}

// Each type's keys are written in full, zeros and defaults included, unlike an emitter's.
CMembers ProcessMembers(const CProcess& p)
{
  switch (p.m_eType)
  {
  case Process_Acceleration:
    return {{"type", Str("acceleration")},          {"acceleration_x", Num(p.m_fX)},
            {"acceleration_y", Num(p.m_fY)},        {"damping", Num(p.m_fDamping)},
            {"angular_damping", Num(p.m_fAngularDamping)}, {"relative_direction", Int(p.m_bRelative ? 1 : 0)}};
  case Process_Randomness:
    return {{"type", Str("randomness")}, {"strength", Num(p.m_fStrength)}};
  case Process_Vortex:
    return {{"type", Str("vortex")},
            {"pos", Pair(p.m_fPosX, p.m_fPosY)},
            {"spin_strength", Num(p.m_fSpin)},
            {"attract_strength", Num(p.m_fAttract)}};
  case Process_Drag:
    return {{"type", Str("drag")}, {"drag_duration", Int(p.m_iDragMs)}};
  }
  return {};
}

CMembers RenderMembers(const CRender& r)
{
  static const char* const kTypes[] = {"sprite_basic", "sprite_speed_stretch", "sprite_randomized_atlas", "sprite_animated",
                                       "sprite_glowdust"};
  CMembers m = {{"type", Str(kTypes[r.m_eType])}, {"image", Str(r.m_sImage)}, {"drawmode", Str(r.m_sDrawMode)}};
  // Glowdust has no curves, so it returns here, before the curve keys that the other types share.
  if (r.m_eType == Render_Glowdust)
  {
    m.insert(m.end(), {{"color_front", Colour(r.m_uFront)}, {"color_back", Colour(r.m_uBack)}, {"size", Num(r.m_fSize)}});
    if (r.m_fSizeRng != 0.0f)
      m.push_back({"size_rng", Num(r.m_fSizeRng)});
    if (r.m_fFlickerFreq != 0.0f)
      m.push_back({"flicker_freq", Num(r.m_fFlickerFreq)});
    if (r.m_fFlickerFreqRng != 0.0f)
      m.push_back({"flicker_freq_rng", Num(r.m_fFlickerFreqRng)});
    if (r.m_fFlickerStrength != 0.0f)
      m.push_back({"flicker_strength", Num(r.m_fFlickerStrength)});
    return m;
  }
  // Middle and end points only where the curve has them, as the editor offers them.
  const int colours = CurvePoints(r.m_sColourCurve), sizes = CurvePoints(r.m_sSizeCurve);
  m.push_back({"color_curve", Str(r.m_sColourCurve)});
  m.push_back({"color_start", Colour(r.m_aColours[0])});
  if (colours == 3)
    m.push_back({"color_mid", Colour(r.m_aColours[1])});
  if (colours >= 2)
    m.push_back({"color_end", Colour(r.m_aColours[2])});
  m.push_back({"size_curve", Str(r.m_sSizeCurve)});
  m.push_back({"size_start", Num(r.m_aSizes[0])});
  if (sizes == 3)
    m.push_back({"size_mid", Num(r.m_aSizes[1])});
  if (sizes >= 2)
    m.push_back({"size_end", Num(r.m_aSizes[2])});
  if (r.m_fSizeRng != 0.0f)
    m.push_back({"size_rng", Num(r.m_fSizeRng)});
  if (r.m_eType == Render_SpeedStretch)
    m.insert(m.end(), {{"stretch_amount", Num(r.m_fStretchAmount)}, {"stretch_speed", Num(r.m_fStretchSpeed)}});
  if (r.m_eType == Render_Atlas)
    m.insert(m.end(), {{"atlas_size_x", Int(r.m_iCellsX)}, {"atlas_size_y", Int(r.m_iCellsY)}});
  if (r.m_eType == Render_Animated)
    m.insert(m.end(), {{"frames_x", Int(r.m_iCellsX)}, {"frames_y", Int(r.m_iCellsY)}, {"crossfade", Str(r.m_sCrossfade)}});
  return m;
}

// Turns one emitter into key and value pairs in a fixed order: emission, direction, particle,
// position, then the processes and renders. Keys whose value is zero or off are mostly left out,
// which keeps the files short.
CMembers EmitterMembers(const CEmitter& e)
{
  static const char* const kTypes[] = {"fx_emit_point", "fx_emit_line", "fx_emit_circle", "fx_emit_rectangle"};
  CMembers m = {{"type", Str(kTypes[e.m_eShape])}};
  if (e.m_iPreRollMs != 0)
    m.push_back({"emit_pre-roll", Int(e.m_iPreRollMs)});
  m.push_back({"emit_type", Str(e.m_bOneshot ? "oneshot" : "continuous")});
  // The count's key follows the type: the other one would read as absent.
  m.push_back({e.m_bOneshot ? "emit_particles" : "emit_rate", Num(e.m_fCount)});
  // A duration has a meaning for a continuous emitter only; zero leaves the key out, and the
  // emitter then runs until its owner stops it.
  if (!e.m_bOneshot && e.m_iDurationMs != 0)
    m.push_back({"emit_duration", Int(e.m_iDurationMs)});
  if (e.m_iScatterMs != 0)
    m.push_back({"emit_time_scatter", Int(e.m_iScatterMs)});
  m.push_back({"emit_direction", Str(e.m_bForward ? "forward" : "out")});
  // Tested after conversion, so an offset of 360 degrees counts as none.
  if (MicroRadians(e.m_fOffset) != 0)
    m.push_back({"emit_direction_offset", Int(MicroRadians(e.m_fOffset))});
  if (e.m_fDirectionRng != 0.0f)
    m.push_back({"emit_direction_rng", Num(e.m_fDirectionRng)});
  m.push_back({"particle_duration", Int(e.m_iLifeMs)});
  if (e.m_fLifeRng != 0.0f)
    m.push_back({"particle_duration_rng", Num(e.m_fLifeRng)});
  m.push_back({"particle_speed", Num(e.m_fSpeed)});
  if (e.m_fSpeedRng != 0.0f)
    m.push_back({"particle_speed_rng", Num(e.m_fSpeedRng)});
  if (e.m_fSpin != 0.0f)
    m.push_back({"particle_angular_velocity", Num(e.m_fSpin)});
  if (e.m_fSpinRng != 0.0f)
    m.push_back({"particle_angular_velocity_rng", Num(e.m_fSpinRng)});
  if (e.m_bRandomRotation)
    m.push_back({"particle_random_rotation", Int(1)});
  switch (e.m_eShape)
  {
  case Shape_Point:
    if (e.m_fX != 0.0f || e.m_fY != 0.0f)
      m.push_back({"pos", Pair(e.m_fX, e.m_fY)});
    break;
  case Shape_Line:
    m.push_back({"pos0", Pair(e.m_fX, e.m_fY)});
    m.push_back({"pos1", Pair(e.m_fX1, e.m_fY1)});
    break;
  case Shape_Circle:
    if (e.m_fX != 0.0f || e.m_fY != 0.0f)
      m.push_back({"pos", Pair(e.m_fX, e.m_fY)});
    m.push_back({"radius", Num(e.m_fRadius)});
    break;
  case Shape_Rectangle:
  {
    char rect[128];
    // The struct holds two corners but the file wants left, top, width and height. The door's box
    // from (-80, -10) to (80, 10) is written as -80, -10, 160, 20, each with six decimals.
    snprintf(rect, sizeof(rect), "%f%c%f%c%f%c%f", static_cast<double>(e.m_aRect[0]), ',', static_cast<double>(e.m_aRect[1]), ',',
             static_cast<double>(e.m_aRect[2] - e.m_aRect[0]), ',', static_cast<double>(e.m_aRect[3] - e.m_aRect[1]));
    m.push_back({"rect", Str(rect)});
    if (MicroRadians(e.m_fRectAngle) != 0)
      m.push_back({"angle", Int(MicroRadians(e.m_fRectAngle))});
    break;
  }
  }
  std::vector<CMembers> processes, renders;
  for (const CProcess& p : e.m_lProcesses)
    processes.push_back(ProcessMembers(p));
  for (const CRender& r : e.m_lRenders)
    renders.push_back(RenderMembers(r));
  // The indent of 4 fits the depth these arrays are nested at: EffectText's array starts at 0, its
  // objects at 2 and their members at 4.
  if (!processes.empty())
    m.push_back({"processes", Array(processes, 4)});
  m.push_back({"renders", Array(renders, 4)});
  return m;
}

// An effect is an array of elements. The sound, if there is one, comes first as an element of its
// own, followed by the emitters in the order they were added.
std::string EffectText(const CEffect& effect)
{
  std::vector<CMembers> elements;
  if (!effect.m_sSound.empty())
    elements.push_back({{"type", Str("sound_point")}, {"sound", Str(effect.m_sSound)}});
  for (const CEmitter& e : effect.m_lEmitters)
    elements.push_back(EmitterMembers(e));
  return Array(elements, 0) + "\n";
}

// ---------------------------------------------------------------------------
// Building blocks.

CProcess Accel(float x, float y, float damping = 0.0f, float angularDamping = 0.0f, bool relative = false)
{
  CProcess p;
  p.m_eType = Process_Acceleration;
  p.m_fX = x;
  p.m_fY = y;
  p.m_fDamping = damping;
  p.m_fAngularDamping = angularDamping;
  p.m_bRelative = relative;
  return p;
}

CProcess Jitter(float strength)
{
  CProcess p;
  p.m_eType = Process_Randomness;
  p.m_fStrength = strength;
  return p;
}

// The centre keeps its default of (0, 0), the middle of the effect. The sign of spin sets the
// sense of turning, and a positive attract pulls particles in.
CProcess Vortex(float spin, float attract)
{
  CProcess p;
  p.m_eType = Process_Vortex;
  p.m_fSpin = spin;
  p.m_fAttract = attract;
  return p;
}

CProcess Drag(int ms)
{
  CProcess p;
  p.m_eType = Process_Drag;
  p.m_iDragMs = ms;
  return p;
}

// Takes all three points of both curves whatever the curve uses. For curves of two points the
// callers repeat the start value as the middle one.
CRender Sprite(ERender type, const char* image, const char* mode, const char* colourCurve, Argb c0, Argb c1, Argb c2,
               const char* sizeCurve, float s0, float s1, float s2, float sizeRng = 0.0f)
{
  CRender r;
  r.m_eType = type;
  r.m_sImage = image;
  r.m_sDrawMode = mode;
  r.m_sColourCurve = colourCurve;
  r.m_aColours[0] = c0;
  r.m_aColours[1] = c1;
  r.m_aColours[2] = c2;
  r.m_sSizeCurve = sizeCurve;
  r.m_aSizes[0] = s0;
  r.m_aSizes[1] = s1;
  r.m_aSizes[2] = s2;
  r.m_fSizeRng = sizeRng;
  return r;
}

// Works on a copy and returns it, so it can wrap a Sprite call. The counts must match the layout
// of the sheet made in Pictures; on a basic sprite they are never written.
CRender Cells(CRender r, int x, int y)
{
  r.m_iCellsX = x;
  r.m_iCellsY = y;
  return r;
}

CRender Dust(const char* image, const char* mode, Argb front, Argb back, float size, float sizeRng, float flicker,
             float flickerStrength)
{
  CRender r;
  r.m_eType = Render_Glowdust;
  r.m_sImage = image;
  r.m_sDrawMode = mode;
  r.m_uFront = front;
  r.m_uBack = back;
  r.m_fSize = size;
  r.m_fSizeRng = sizeRng;
  r.m_fFlickerFreq = flicker;
  // The variation is tied to the frequency: with no flicker both are zero and neither key is
  // written.
  r.m_fFlickerFreqRng = flicker != 0.0f ? 0.5f : 0.0f;
  r.m_fFlickerStrength = flickerStrength;
  return r;
}

// The base of the one-off recipes: everything is born at once, unless Scatter spreads it out, and
// the effect ends when the particles do.
CEmitter Shot(float count, int lifeMs, float speed)
{
  CEmitter e;
  e.m_bOneshot = true;
  e.m_fCount = count;
  e.m_iLifeMs = lifeMs;
  e.m_fSpeed = speed;
  return e;
}

// Leaves the emitter continuous and without a duration, so it goes on until stopped. About rate
// times life particles are alive at a time.
CEmitter Stream(float rate, int lifeMs, float speed)
{
  CEmitter e;
  e.m_fCount = rate;
  e.m_iLifeMs = lifeMs;
  e.m_fSpeed = speed;
  return e;
}

// Thrown in a cone round the effect's up direction (spread 1: all round).
CEmitter Cone(CEmitter e, float spread, float offsetDegrees = 0.0f)
{
  e.m_bForward = true;
  e.m_fDirectionRng = spread;
  e.m_fOffset = offsetDegrees;
  return e;
}

CEmitter Circle(CEmitter e, float radius)
{
  e.m_eShape = Shape_Circle;
  e.m_fRadius = radius;
  return e;
}

// pos0 on the right and pos1 on the left, so that "forward" points up.
CEmitter Line(CEmitter e, float halfLength, float y = 0.0f)
{
  e.m_eShape = Shape_Line;
  e.m_fX = halfLength;
  e.m_fY = y;
  e.m_fX1 = -halfLength;
  e.m_fY1 = y;
  return e;
}

// right and bottom must lie beyond left and top, because the writer turns the corners into a width
// and height by subtracting.
CEmitter Box(CEmitter e, float left, float top, float right, float bottom, float angleDegrees = 0.0f)
{
  e.m_eShape = Shape_Rectangle;
  e.m_aRect[0] = left;
  e.m_aRect[1] = top;
  e.m_aRect[2] = right;
  e.m_aRect[3] = bottom;
  e.m_fRectAngle = angleDegrees;
  return e;
}

// Spreads the births of a shot over this many milliseconds, so that particles don't all appear in
// the same frame.
CEmitter Scatter(CEmitter e, int ms)
{
  e.m_iScatterMs = ms;
  return e;
}

// Starts the emitter as if it had already been running for this long, so a glow or drift is fully
// there from its first frame instead of building up.
CEmitter PreRoll(CEmitter e, int ms)
{
  e.m_iPreRollMs = ms;
  return e;
}

// Limits a continuous emitter. It has no effect on a shot, whose duration is never written.
CEmitter For(CEmitter e, int ms)
{
  e.m_iDurationMs = ms;
  return e;
}

// ---------------------------------------------------------------------------
// Recipes: the pieces effects are made of.

// A bright flash that swells and fades.
CEmitter Flash(Argb colour, float from, float to, int ms)
{
  // A single particle at speed 0, so this is one sprite that stays in place and changes size and
  // alpha.
  CEmitter e = Shot(1, ms, 0.0f);
  e.m_lRenders = {Sprite(Render_Basic, "fx/glow", "add", "linear 2", colour, colour, Clear(colour), "ease out", from, from, to)};
  return e;
}

// A ring that races outwards.
CEmitter Wave(Argb colour, float from, float to, int ms)
{
  CEmitter e = Shot(1, ms, 0.0f);
  e.m_lRenders = {Sprite(Render_Basic, "fx/ring", "add", "ease in", colour, colour, Clear(colour), "ease out", from, from, to)};
  return e;
}

// Sparks streaking away, stretched along their flight, slowing and falling.
CEmitter Sparks(float count, float speed, int ms, const CPal& p, float size, float cone = 0.0f)
{
  CEmitter e = Shot(count, ms, speed);
  // With no cone given, the direction stays "out" and the sparks leave to all sides; a cone above
  // zero aims them along the effect's up direction.
  if (cone > 0.0f)
    e = Cone(e, cone);
  e.m_fSpeedRng = 0.45f;
  e.m_fLifeRng = 0.35f;
  e.m_lProcesses = {Accel(0.0f, 160.0f, 0.035f)};
  CRender r = Sprite(Render_SpeedStretch, "fx/spark", "add", "linear 3", p.m_uLight, p.m_uMain, Clear(p.m_uDark), "linear 2", size,
                     size, size * 0.35f, 0.3f);
  r.m_fStretchAmount = 260.0f;
  r.m_fStretchSpeed = 500.0f;
  e.m_lRenders = {r};
  return e;
}

// Drops flung up in a cone and pulled down again.
CEmitter Drops(float count, float speed, float cone, float gravity, int ms, const CPal& p, float size)
{
  CEmitter e = Cone(Shot(count, ms, speed), cone);
  e.m_fSpeedRng = 0.4f;
  e.m_fLifeRng = 0.3f;
  e.m_lProcesses = {Accel(0.0f, gravity, 0.005f)};
  CRender r = Sprite(Render_SpeedStretch, "fx/splash_drop", "alphablend", "plateau 80", p.m_uLight, p.m_uMain, Clear(p.m_uMain),
                     "linear 2", size, size, size * 0.55f, 0.35f);
  r.m_fStretchAmount = 150.0f;
  r.m_fStretchSpeed = 600.0f;
  e.m_lRenders = {r};
  return e;
}

// Soft puffs that drift, turn, swell and fade; rise pulls them up.
CEmitter Puffs(float count, float speed, int ms, Argb colour, float from, float to, float rise, float cone = 0.0f,
               const char* image = "fx/puff", int cells = 1)
{
  CEmitter e = Shot(count, ms, speed);
  if (cone > 0.0f)
    e = Cone(e, cone);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.35f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 1.2f;
  // rise is negated because y points down; a negative rise makes the puffs sink, as the door's
  // dust does.
  e.m_lProcesses = {Accel(0.0f, -rise, 0.05f)};
  // More than one cell switches to the atlas type, which shows one cell per particle. cells counts
  // both ways, so it suits square sheets. The colour starts and ends clear, so a puff fades in as
  // well as out, and an alpha in the given colour sets its peak.
  CRender r = Sprite(cells > 1 ? Render_Atlas : Render_Basic, image, "alphablend", "plateau 50", Clear(colour), colour, Clear(colour),
                     "ease out", from, from, to, 0.3f);
  e.m_lRenders = {Cells(r, cells, cells)};
  return e;
}

// Bits of something broken, spinning and falling.
CEmitter Debris(const char* image, int cells, float count, float speed, float cone, float gravity, int ms, Argb tint, float size)
{
  CEmitter e = Shot(count, ms, speed);
  if (cone > 0.0f)
    e = Cone(e, cone);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.3f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 12.0f;
  e.m_lProcesses = {Accel(0.0f, gravity, 0.01f, 0.03f)};
  // Size curve "none" has one point, so pieces keep their size in flight; the alpha holds for most
  // of the life and fades at the end.
  const CRender r = Sprite(cells > 1 ? Render_Atlas : Render_Basic, image, "alphablend", "plateau 80", tint, tint, Clear(tint), "none",
                           size, size, size, 0.4f);
  e.m_lRenders = {Cells(r, cells, cells)};
  return e;
}

// Twinkling stars round the middle, each flaring and shrinking away.
CEmitter Twinkles(float count, float radius, int ms, Argb colour, float size, int scatterMs = 0)
{
  CEmitter e = Scatter(Circle(Shot(count, ms, 25.0f), radius), scatterMs);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.3f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 3.0f;
  // Both curves have three points: a star grows from a fifth of its size to full and shrinks to a
  // tenth, clear at both ends, so it flares up and doesn't pop in.
  e.m_lRenders = {Sprite(Render_Basic, "fx/star", "add", "plateau", Clear(colour), colour, Clear(colour), "plateau", size * 0.2f,
                         size, size * 0.1f, 0.3f)};
  return e;
}

// Glowing motes drifting up from a circle, flickering, for ever.
CEmitter Motes(float rate, float radius, int ms, Argb front, Argb back, float size, float rise, const char* image = "fx/glow")
{
  // The pre-roll of one second has the circle already populated when the owner starts the effect.
  // flipper_unlock_glow has to clear it again because that glow should build up.
  CEmitter e = PreRoll(Circle(Stream(rate, ms, 14.0f), radius), 1000);
  e.m_fSpeedRng = 0.6f;
  e.m_fLifeRng = 0.4f;
  e.m_lProcesses = {Accel(0.0f, -rise), Jitter(2.5f)};
  e.m_lRenders = {Dust(image, "add", front, back, size, 0.45f, 10.0f, 0.55f)};
  return e;
}

// A steady glow: a few large overlapping soft particles that breathe.
CEmitter Halo(Argb front, Argb back, float size, float rate = 2.5f, int ms = 1600)
{
  // With the defaults, 2.5 a second living 1.6 seconds make about four particles at a time. They
  // are born at different moments, so their fades overlap and the glow never goes dark between
  // them. Keep rate times life near that when changing either.
  CEmitter e = PreRoll(Stream(rate, ms, 0.0f), 1000);
  e.m_fLifeRng = 0.2f;
  e.m_lRenders = {Dust("fx/glow", "add", front, back, size, 0.15f, 4.0f, 0.25f)};
  return e;
}

// Motes circling the middle, drawn in or pushed out by the vortex.
CEmitter Swirl(float rate, float radius, int ms, const CPal& p, float size, float spin, float attract)
{
  // The motes are born on the circle with a small speed of their own, and the vortex then does the
  // steering.
  CEmitter e = PreRoll(Circle(Stream(rate, ms, 20.0f), radius), 1000);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.3f;
  e.m_lProcesses = {Vortex(spin, attract)};
  e.m_lRenders = {Dust("fx/glow", "add", p.m_uLight, p.m_uMain, size, 0.5f, 14.0f, 0.5f)};
  return e;
}

// The flip-book poof, played through its eight frames.
CEmitter Poof(float count, int ms, Argb colour, float from, float to, const char* crossfade = "normal")
{
  CEmitter e = Shot(count, ms, 35.0f);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.2f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 1.0f;
  e.m_lProcesses = {Accel(0.0f, -20.0f, 0.04f)};
  // The colour ends at alpha 0x90 and not clear, because the last frames of the picture are
  // already thinned out; fading both to nothing would end the poof too early.
  CRender r = Sprite(Render_Animated, "fx/poof", "alphablend", "linear 2", colour, colour, Alpha(colour, 0x90), "ease out", from, from,
                     to, 0.25f);
  r.m_sCrossfade = crossfade;
  // Four across and two down, as the poof sheet is laid out in Pictures.
  e.m_lRenders = {Cells(r, 4, 2)};
  return e;
}

// Shares its name with the picture's shader above; the parameter lists tell them apart.
CEmitter Confetti(float count, float speed)
{
  CEmitter e = Cone(Shot(count, 1600, speed), 0.3f);
  e.m_fSpeedRng = 0.45f;
  e.m_fLifeRng = 0.3f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 16.0f;
  e.m_lProcesses = {Accel(0.0f, 320.0f, 0.045f), Jitter(4.0f)};
  e.m_lRenders = {Cells(Sprite(Render_Atlas, "fx/confetti", "alphablend", "plateau 80", kWhite, kWhite, Clear(kWhite), "none", 10.0f,
                               10.0f, 10.0f, 0.3f),
                        2, 2)};
  return e;
}

CEmitter Flakes(float count, float speed, int ms, float size, float cone = 0.0f)
{
  CEmitter e = Shot(count, ms, speed);
  if (cone > 0.0f)
    e = Cone(e, cone);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.3f;
  e.m_bRandomRotation = true;
  e.m_fSpinRng = 2.5f;
  e.m_lProcesses = {Accel(0.0f, 70.0f, 0.045f), Jitter(3.0f)};
  e.m_lRenders = {Sprite(Render_Basic, "fx/snowflake", "alphablend", "plateau 80", kWhite, kWhite, Clear(kWhite), "none", size, size,
                         size, 0.45f)};
  return e;
}

// Bubbles that wobble upwards (rise below 0: they sink).
CEmitter Bubbles(float count, float radius, int ms, float size, float rise)
{
  CEmitter e = Circle(Shot(count, ms, 40.0f), radius);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.35f;
  // Negated like the other rises, and the jitter gives the wobble.
  e.m_lProcesses = {Accel(0.0f, -rise, 0.04f), Jitter(6.0f)};
  e.m_lRenders = {Sprite(Render_Basic, "fx/bubble", "alphablend", "plateau 80", Alpha(kWhite, 0xE0), Alpha(kWhite, 0xE0), Clear(kWhite),
                         "ease out", size * 0.5f, size * 0.5f, size, 0.4f)};
  return e;
}

// Rune glyphs floating up and fading.
CEmitter Glyphs(float count, int ms, const CPal& p, float size)
{
  // Has no random rotation, so the glyphs appear upright and readable; the small spin variation
  // tilts them slowly afterwards.
  CEmitter e = Cone(Circle(Shot(count, ms, 40.0f), 10.0f), 0.5f);
  e.m_fSpeedRng = 0.4f;
  e.m_fLifeRng = 0.2f;
  e.m_fSpinRng = 1.0f;
  e.m_lProcesses = {Accel(0.0f, -30.0f, 0.03f)};
  e.m_lRenders = {Sprite(Render_Basic, "fx/rune", "add", "plateau 50", Clear(p.m_uLight), p.m_uLight, Clear(p.m_uMain), "ease out",
                         size * 0.6f, size * 0.6f, size, 0.2f)};
  return e;
}

// Leaves tumbling down, all turning the same way a little.
CEmitter Leaves(float count, float speed, int ms, float cone = 0.0f, Argb tint = kWhite)
{
  CEmitter e = Shot(count, ms, speed);
  if (cone > 0.0f)
    e = Cone(e, cone);
  e.m_fSpeedRng = 0.5f;
  e.m_fLifeRng = 0.3f;
  e.m_bRandomRotation = true;
  e.m_fSpin = 2.0f;
  e.m_fSpinRng = 4.0f;
  e.m_lProcesses = {Accel(0.0f, 90.0f, 0.04f), Jitter(5.0f)};
  e.m_lRenders = {Sprite(Render_Basic, "fx/leaf", "alphablend", "plateau 80", tint, tint, Clear(tint), "none", 14.0f, 14.0f, 14.0f, 0.35f)};
  return e;
}

// Flat rings spreading on a water surface.
CEmitter Ripples(float count, int ms, float size)
{
  // No speed: each ring stays where it was born and just grows, from 0.3 of its size to the full
  // size. The scatter lets the rings follow one another instead of covering each other.
  CEmitter e = Scatter(Shot(count, ms, 0.0f), 250);
  e.m_fLifeRng = 0.3f;
  e.m_lRenders = {Sprite(Render_Basic, "fx/ripple", "alphablend", "linear 2", Alpha(kWhite, 0xD0), kWhite, Clear(kWhite), "ease out",
                         size * 0.3f, size * 0.3f, size, 0.2f)};
  return e;
}

// Something glowing in flight: a hot flickering head shedding sparks that
// wander off and fade. The owner stops it on arrival.
std::vector<CEmitter> Flight(const CPal& p, const char* core)
{
  // Three layers make the flight: 45 a second living 0.22 seconds keep about ten overlapping glows
  // at the head, 20 living 0.15 seconds keep about three copies of the core picture, and the
  // sparks live longest and trail behind.
  CEmitter head = Stream(45.0f, 220, 0.0f);
  head.m_lRenders = {Dust("fx/glow", "add", p.m_uLight, p.m_uMain, 46.0f, 0.2f, 9.0f, 0.4f)};
  CEmitter heart = Stream(20.0f, 150, 0.0f);
  heart.m_lRenders = {Sprite(Render_Basic, core, "add", "linear 2", kWhite, kWhite, Clear(p.m_uLight), "linear 2", 26.0f, 26.0f, 14.0f)};
  CEmitter sparks = Stream(70.0f, 450, 45.0f);
  sparks.m_fSpeedRng = 0.6f;
  sparks.m_fLifeRng = 0.4f;
  sparks.m_lProcesses = {Jitter(7.0f), Drag(400), Accel(0.0f, 40.0f, 0.03f)};
  sparks.m_lRenders = {Dust("fx/ember", "add", p.m_uLight, p.m_uDark, 9.0f, 0.5f, 16.0f, 0.6f)};
  return {head, heart, sparks};
}

// A pop: flash, ring and sparks.
std::vector<CEmitter> Pop(const CPal& p, float scale, float sparks, float cone = 0.0f)
{
  // scale stretches sizes and the sparks' speed, but not the times or the number of sparks, so a
  // larger pop isn't a slower one. The cone aims just the sparks, since flash and ring stand
  // still.
  return {Flash(p.m_uLight, 24.0f * scale, 110.0f * scale, 180), Wave(p.m_uMain, 20.0f * scale, 120.0f * scale, 300),
          Sparks(sparks, 420.0f * scale, 380, p, 12.0f * scale, cone)};
}

// Lets a list of emitters be extended in an expression, as in Pop(...) + Flakes(...) +
// Twinkles(...). The left side is taken by value, so the list being extended isn't changed; the
// new emitter goes last.
std::vector<CEmitter> operator+(std::vector<CEmitter> a, const CEmitter& b)
{
  a.push_back(b);
  return a;
}

// ---------------------------------------------------------------------------
// Surfaces: what an impact or a step throws up from each material.

struct CMaterialLook
{
  const char* m_pName;
  Argb m_uDust;
  const char* m_pBits; // a 2 x 2 sheet, or "fx/leaf" / "fx/snowflake" for single pictures
  Argb m_uBitsTint;
  float m_fBitsSize;
  bool m_bSparks; // a hard hit strikes sparks
  float m_fRise;  // how readily its dust hangs and climbs
};

// The names are matched against the material lists in the hero's class and the impact names, and
// also end the effects' names. A material without a row here gets no effects from the loops in
// Effects.
const CMaterialLook kMaterials[] = {
    {"grass", 0xFFC2D49Au, "fx/grass_bits", kWhite, 14.0f, false, 20.0f},
    {"dirt", 0xFFB89470u, "fx/chips", 0xFFA0744Cu, 9.0f, false, 15.0f},
    {"foliage", 0xFFB0C88Au, "fx/leaf", kWhite, 14.0f, false, 20.0f},
    {"moss", 0xFFA6B87Au, "fx/grass_bits", 0xFFB4C88Au, 11.0f, false, 20.0f},
    {"sand", 0xFFE8D6A6u, "fx/chips", 0xFFE2CC96u, 5.0f, false, 10.0f},
    {"snow", 0xFFF4FAFFu, "fx/snowflake", kWhite, 9.0f, false, 15.0f},
    {"stone", 0xFFCCC6BCu, "fx/chips", kWhite, 9.0f, true, 15.0f},
    {"wood", 0xFFCDA878u, "fx/splinters", kWhite, 14.0f, false, 15.0f},
    {"sulfur", 0xFFEADF78u, "fx/chips", 0xFFE6D456u, 8.0f, false, 45.0f},
};

// Returns a pointer into the static table, so it stays valid for the whole run, or null for a name
// without a row.
const CMaterialLook* MaterialLook(const char* name)
{
  for (const CMaterialLook& look : kMaterials)
  {
    if (std::string(look.m_pName) == name)
      return &look;
  }
  return nullptr;
}

CEmitter Bits(const CMaterialLook& m, float count, float speed, float cone, int ms)
{
  const std::string bits = m.m_pBits;
  // The single pictures go to their own recipes, which have lighter gravity and jitter; the rest
  // are 2 x 2 sheets thrown as debris. For leaves the row's tint and size aren't used, and for
  // snowflakes the tint isn't.
  if (bits == "fx/snowflake")
    return Flakes(count, speed, ms, m.m_fBitsSize, cone);
  if (bits == "fx/leaf")
    return Leaves(count, speed, ms, cone);
  return Debris(m.m_pBits, 2, count, speed, cone, 600.0f, ms, m.m_uBitsTint, m.m_fBitsSize);
}

// Touch: a wisp; soft: a puff and a few bits; hard: a burst of both, sparks
// off stone. Spawned facing away from the surface.
std::vector<CEmitter> Impact(int kind, const CMaterialLook& m)
{
  if (kind == 0)
    return {Puffs(2, 35.0f, 380, Alpha(m.m_uDust, 0xB0), 8.0f, 18.0f, m.m_fRise, 0.6f, "fx/dust", 2)};
  if (kind == 1)
    return {Puffs(5, 60.0f, 550, Alpha(m.m_uDust, 0xC8), 10.0f, 26.0f, m.m_fRise, 0.7f, "fx/dust", 2), Bits(m, 3, 120.0f, 0.5f, 600)};
  std::vector<CEmitter> hard = {Puffs(8, 90.0f, 700, m.m_uDust, 14.0f, 38.0f, m.m_fRise, 0.8f, "fx/dust", 2),
                                Bits(m, 8, 220.0f, 0.6f, 800), Flash(Alpha(m.m_uDust, 0x90), 14.0f, 50.0f, 120)};
  if (m.m_bSparks)
    hard.push_back(Sparks(8, 380.0f, 260, kGold, 9.0f, 0.6f));
  return hard;
}

// A step's dust kicked up from the feet.
std::vector<CEmitter> WalkDust(const CMaterialLook& m)
{
  return {Puffs(3, 40.0f, 500, Alpha(m.m_uDust, 0xA8), 7.0f, 18.0f, m.m_fRise, 0.45f, "fx/dust", 2), Bits(m, 2, 70.0f, 0.4f, 450)};
}

// ---------------------------------------------------------------------------
// Every effect.

std::vector<CEffect> Effects()
{
  std::vector<CEffect> fx;
  auto add = [&](const std::string& name, const std::vector<CEmitter>& emitters, const char* sound = "") {
    fx.push_back(CEffect{name, emitters, sound});
  };
  const std::string g = "_general/";

  // Bumpers: sparks thrown off the struck side (the effect faces the normal).
  add(g + "bumper_bump", Pop(kGold, 1.0f, 16, 0.6f));
  add(g + "bumper_bump_snow", Pop(kIce, 1.0f, 10, 0.6f) + Flakes(8, 160.0f, 900, 9.0f, 0.7f));
  add(g + "bumper_bump_depleted", std::vector<CEmitter>{Flash(Alpha(kDull.m_uLight, 0xA0), 18.0f, 60.0f, 150),
                                                        Sparks(6, 240.0f, 300, kDull, 9.0f, 0.6f),
                                                        Puffs(3, 30.0f, 600, Alpha(kDull.m_uMain, 0x90), 10.0f, 26.0f, 20.0f)});
  add(g + "bumper_depleted", std::vector<CEmitter>{Puffs(10, 50.0f, 1100, Alpha(kDull.m_uDark, 0xB0), 14.0f, 40.0f, 30.0f),
                                                   Sparks(8, 180.0f, 500, kEmber, 8.0f, 0.8f),
                                                   Wave(Alpha(kDull.m_uMain, 0x80), 20.0f, 80.0f, 350)});
  add(g + "thorns_bump_fruit", std::vector<CEmitter>{Flash(kFruit.m_uLight, 20.0f, 70.0f, 160),
                                                     Debris("fx/fruit_bits", 2, 10, 260.0f, 0.0f, 700.0f, 900, kWhite, 12.0f),
                                                     Sparks(8, 320.0f, 300, kFruit, 9.0f)});

  // Bubbles and pickups.
  add(g + "bubble_pickup", std::vector<CEmitter>{Wave(kWater.m_uLight, 20.0f, 100.0f, 320), Bubbles(8, 12.0f, 800, 14.0f, 60.0f),
                                                 Twinkles(6, 20.0f, 500, kWater.m_uLight, 22.0f), Flash(kWater.m_uMain, 20.0f, 70.0f, 160)},
      "Play_Pickup");
  add(g + "bubble_timeout", std::vector<CEmitter>{Wave(Alpha(kWater.m_uMain, 0x90), 30.0f, 60.0f, 260),
                                                  Bubbles(5, 14.0f, 700, 10.0f, -40.0f),
                                                  Puffs(3, 20.0f, 500, Alpha(kWater.m_uLight, 0x70), 10.0f, 24.0f, 10.0f)});
  add(g + "bubble_powerup", Pop(kGold, 1.3f, 18) + Twinkles(10, 30.0f, 700, kGold.m_uLight, 26.0f, 200));
  add(g + "bubble_special_spawn", std::vector<CEmitter>{Wave(kMana.m_uLight, 10.0f, 110.0f, 400), Bubbles(10, 20.0f, 900, 12.0f, 50.0f),
                                                        Twinkles(8, 26.0f, 600, kMana.m_uLight, 22.0f, 250)});
  add(g + "collectible_pickup", std::vector<CEmitter>{Flash(kGold.m_uLight, 24.0f, 90.0f, 200), Twinkles(8, 18.0f, 650, kGold.m_uLight, 26.0f),
                                                      Sparks(12, 300.0f, 450, kGold, 10.0f, 0.5f)},
      "Play_Pickup");
  add(g + "collectible_beacon_on", std::vector<CEmitter>{Halo(Alpha(kGold.m_uLight, 0xB0), Alpha(kGold.m_uMain, 0x90), 90.0f),
                                                         Motes(10, 20.0f, 1400, kGold.m_uLight, kGold.m_uMain, 10.0f, 30.0f)});
  add(g + "item_glow", std::vector<CEmitter>{Halo(Alpha(kPale.m_uLight, 0x90), Alpha(kGold.m_uLight, 0x70), 70.0f),
                                             Motes(5, 16.0f, 1300, kGold.m_uLight, kPale.m_uMain, 8.0f, 20.0f)});
  add(g + "item_pickup", std::vector<CEmitter>{Flash(kPale.m_uLight, 24.0f, 100.0f, 200), Wave(kGold.m_uLight, 20.0f, 90.0f, 300),
                                               Twinkles(8, 16.0f, 600, kGold.m_uLight, 24.0f, 150),
                                               Sparks(10, 260.0f, 420, kGold, 9.0f, 0.4f)},
      "Play_Pickup");
  add(g + "useable_glow", std::vector<CEmitter>{Halo(Alpha(kLeaf.m_uLight, 0x70), Alpha(kPale.m_uLight, 0x60), 80.0f, 2.0f, 2000),
                                                Motes(4, 24.0f, 1800, kLeaf.m_uLight, kPale.m_uLight, 7.0f, 15.0f)});
  add(g + "pickup_rune", std::vector<CEmitter>{Halo(Alpha(kRune.m_uMain, 0x90), Alpha(kRune.m_uDark, 0x80), 64.0f),
                                               Swirl(14, 26.0f, 1200, kRune, 8.0f, 120.0f, 40.0f)});
  add(g + "pickup_rune_top", std::vector<CEmitter>{Motes(8, 14.0f, 1200, kRune.m_uLight, kRune.m_uMain, 9.0f, 40.0f),
                                                   PreRoll(Circle(Stream(1.5f, 900, 10.0f), 16.0f), 1000)});
  // The second emitter was added bare; this gives it its picture, a slowly twinkling star.
  fx.back().m_lEmitters.back().m_lRenders = {Sprite(Render_Basic, "fx/star", "add", "plateau", Clear(kRune.m_uLight), kRune.m_uLight,
                                                    Clear(kRune.m_uLight), "plateau", 4.0f, 20.0f, 2.0f, 0.3f)};
  add(g + "pickup_rune_pickup", Pop(kRune, 1.0f, 12) + Glyphs(3, 900, kRune, 26.0f), "Play_Pickup");
  add(g + "pickup_rune_despawn", std::vector<CEmitter>{Puffs(6, 25.0f, 700, Alpha(kRune.m_uDark, 0x90), 12.0f, 30.0f, 15.0f)});
  {
    // The rune's motes fall into the middle and go out.
    CEmitter in = Circle(Shot(16, 500, 10.0f), 40.0f);
    // The attraction of 260 is far stronger than the spin of 60, so the motes fall inwards with a
    // slight curl.
    in.m_lProcesses = {Vortex(60.0f, 260.0f)};
    in.m_lRenders = {Dust("fx/glow", "add", kRune.m_uLight, kRune.m_uMain, 8.0f, 0.4f, 0.0f, 0.0f)};
    fx.back().m_lEmitters.push_back(in);
  }
  add(g + "pickup_rune_send", Flight(kRune, "fx/rune"));
  add(g + "pickup_deplete", std::vector<CEmitter>{Halo(Alpha(kMana.m_uMain, 0x90), Alpha(kMana.m_uDark, 0x80), 64.0f),
                                                  Swirl(14, 26.0f, 1200, kMana, 8.0f, -120.0f, 40.0f)});
  add(g + "pickup_deplete_top", std::vector<CEmitter>{Motes(8, 14.0f, 1200, kMana.m_uLight, kMana.m_uMain, 9.0f, 40.0f)});
  add(g + "pickup_deplete_pickup", Pop(kMana, 1.0f, 12) + Twinkles(6, 14.0f, 600, kMana.m_uLight, 22.0f), "Play_Pickup");

  // The spinner.
  // Sparks flung off sideways, the way the spinner turns.
  add(g + "spinner_trigger", std::vector<CEmitter>{Flash(kGold.m_uLight, 20.0f, 70.0f, 150),
                                                   Cone(Sparks(12, 340.0f, 380, kGold, 10.0f), 0.3f, 90.0f)});
  add(g + "spinner_charge_add", std::vector<CEmitter>{Wave(kMana.m_uLight, 16.0f, 60.0f, 250), Twinkles(4, 14.0f, 450, kMana.m_uLight, 18.0f)});
  add(g + "spinner_charge_full", Pop(kMana, 1.4f, 22) + Twinkles(10, 30.0f, 800, kMana.m_uLight, 28.0f, 200));
  add(g + "spinner_transform", std::vector<CEmitter>{Poof(4, 700, kWhite, 40.0f, 90.0f), Sparks(14, 300.0f, 450, kPale, 10.0f),
                                                     Twinkles(8, 30.0f, 700, kWhite, 24.0f, 200)});
  add(g + "spinner_fruit_active", std::vector<CEmitter>{Halo(Alpha(kFruit.m_uMain, 0x80), Alpha(kFruit.m_uDark, 0x70), 80.0f),
                                                        Swirl(16, 34.0f, 1100, kFruit, 8.0f, 160.0f, 30.0f)});
  add(g + "spinner_mana_active", std::vector<CEmitter>{Halo(Alpha(kMana.m_uMain, 0x80), Alpha(kMana.m_uDark, 0x70), 80.0f),
                                                       Swirl(16, 34.0f, 1100, kMana, 8.0f, 160.0f, 30.0f)});
  add(g + "spinner_ember_active", std::vector<CEmitter>{Halo(Alpha(kEmber.m_uMain, 0x80), Alpha(kEmber.m_uDark, 0x70), 80.0f),
                                                        Motes(14, 30.0f, 1200, kEmber.m_uLight, kEmber.m_uDark, 10.0f, 60.0f, "fx/ember")});

  // Gates, doors and lamps. The line emitters lie across the effect.
  add(g + "gate_open", std::vector<CEmitter>{Line(Puffs(14, 40.0f, 900, Alpha(kStone.m_uLight, 0xB0), 12.0f, 34.0f, 15.0f, 0.0f, "fx/dust", 2), 70.0f),
                                             Scatter(Line(Sparks(18, 160.0f, 700, kGold, 9.0f, 0.3f), 70.0f), 300)});
  add(g + "gate_close", std::vector<CEmitter>{Line(Puffs(10, 30.0f, 800, Alpha(kStone.m_uMain, 0xA0), 12.0f, 30.0f, 10.0f, 0.0f, "fx/dust", 2), 70.0f),
                                              Line(Debris("fx/chips", 2, 6, 120.0f, 0.5f, 600.0f, 700, kWhite, 7.0f), 60.0f)});
  add(g + "door_open", std::vector<CEmitter>{Box(Puffs(16, 30.0f, 1000, Alpha(kStone.m_uLight, 0xB0), 14.0f, 40.0f, -20.0f, 0.0f, "fx/dust", 2),
                                                 -80.0f, -10.0f, 80.0f, 10.0f),
                                             Box(Debris("fx/chips", 2, 10, 40.0f, 0.0f, 500.0f, 900, kWhite, 8.0f), -70.0f, -20.0f, 70.0f, 0.0f),
                                             Twinkles(6, 50.0f, 700, kGold.m_uLight, 20.0f, 400)});
  add(g + "door_open_2", std::vector<CEmitter>{Wave(kRune.m_uLight, 30.0f, 200.0f, 450), Line(Sparks(24, 220.0f, 600, kRune, 10.0f, 0.35f), 80.0f),
                                               Flash(kRune.m_uMain, 60.0f, 160.0f, 260)});
  {
    CEmitter fill = For(Line(Stream(60, 600, 30.0f), 80.0f), 700);
    fill.m_fSpeedRng = 0.5f;
    fill.m_lProcesses = {Accel(0.0f, -40.0f), Jitter(3.0f)};
    fill.m_lRenders = {Dust("fx/ember", "add", kGold.m_uLight, kEmber.m_uMain, 10.0f, 0.4f, 12.0f, 0.5f)};
    add(g + "door_fill_line", {fill});
  }
  add(g + "door_close", std::vector<CEmitter>{Line(Puffs(14, 50.0f, 900, Alpha(kStone.m_uMain, 0xB0), 14.0f, 36.0f, 10.0f, 0.0f, "fx/dust", 2), 80.0f),
                                              Line(Debris("fx/chips", 2, 8, 140.0f, 0.5f, 600.0f, 700, kWhite, 8.0f), 70.0f)});
  add(g + "lamp_set_blue", std::vector<CEmitter>{Flash(kBlue.m_uLight, 20.0f, 90.0f, 220), Wave(kBlue.m_uMain, 16.0f, 80.0f, 320),
                                                 Twinkles(6, 14.0f, 600, kBlue.m_uLight, 22.0f, 150)});
  {
    // The lamps' other effects, one per lamp style (the game composes
    // "_general/lamp_set_" and the like with the style's name): a small lamp's
    // are two thirds the size.
    struct CLampStyle
    {
      const char* m_pName;
      CPal m_Pal;
      float m_fScale;
    };
    const CLampStyle styles[] = {{"blue", kBlue, 1.0f},         {"yellow", kGold, 1.0f},         {"red", kFruit, 1.0f},
                                 {"blue_small", kBlue, 0.66f}, {"yellow_small", kGold, 0.66f}, {"red_small", kFruit, 0.66f}};
    for (const CLampStyle& style : styles)
    {
      const CPal& c = style.m_Pal;
      const float k = style.m_fScale;
      const std::string name = style.m_pName;
      // lamp_set_blue is already added above. Adding it again would make main's check for repeated
      // names stop the run. The loop therefore makes 23 effects: five lamp_set ones and three more
      // for each of the six styles.
      if (name != "blue")
        add(g + "lamp_set_" + name, std::vector<CEmitter>{Flash(c.m_uLight, 20.0f * k, 90.0f * k, 220), Wave(c.m_uMain, 16.0f * k, 80.0f * k, 320),
                                                          Twinkles(6, 14.0f * k, 600, c.m_uLight, 22.0f * k, 150)});
      add(g + "lamp_unset_" + name, std::vector<CEmitter>{Wave(Alpha(c.m_uDark, 0xA0), 30.0f * k, 10.0f * k, 260),
                                                          Twinkles(3, 10.0f * k, 400, c.m_uMain, 14.0f * k, 100)});
      add(g + "lamp_complete_" + name, std::vector<CEmitter>{Flash(c.m_uLight, 40.0f * k, 160.0f * k, 300), Wave(c.m_uMain, 30.0f * k, 150.0f * k, 450),
                                                             Sparks(16, 220.0f * k, 600, c, 9.0f * k, 0.3f)});
      add(g + "ember_receiver_complete_" + name,
          std::vector<CEmitter>{Flash(c.m_uLight, 50.0f * k, 200.0f * k, 320), Wave(kEmber.m_uMain, 40.0f * k, 180.0f * k, 500),
                                Motes(14, 40.0f * k, 1100, kEmber.m_uLight, kEmber.m_uDark, 10.0f * k, 60.0f * k, "fx/ember")});
    }
  }
  // The bonus objective (the beetle): a gold burst when it is full, chips when it breaks.
  add(g + "objective_complete", std::vector<CEmitter>{Flash(kGold.m_uLight, 40.0f, 180.0f, 320), Wave(kGold.m_uMain, 30.0f, 160.0f, 480),
                                                      Sparks(20, 240.0f, 700, kGold, 10.0f, 0.3f), Twinkles(10, 40.0f, 900, kLeaf.m_uLight, 24.0f, 300)});
  add(g + "objective_break", std::vector<CEmitter>{Debris("fx/chips", 2, 10, 160.0f, 0.5f, 600.0f, 800, kWhite, 8.0f),
                                                   Poof(5, 700, kLeaf.m_uMain, 30.0f, 70.0f)});
  add(g + "checkpoint_trigger", Pop(kLeaf, 1.3f, 16, 0.5f) + Leaves(8, 180.0f, 1400, 0.6f) + Twinkles(8, 30.0f, 800, kLeaf.m_uLight, 24.0f, 300));
  add(g + "checkpoint_active", std::vector<CEmitter>{Halo(Alpha(kLeaf.m_uMain, 0x60), Alpha(kLeaf.m_uLight, 0x50), 90.0f, 2.0f, 2000),
                                                     PreRoll(Box(Stream(8, 1500, 25.0f), -20.0f, -4.0f, 20.0f, 4.0f), 1000)});
  // These lines finish the drifting motes, the last emitter of checkpoint_active. The first
  // emitter, the halo, is complete already.
  fx.back().m_lEmitters.back().m_fSpeedRng = 0.4f;
  fx.back().m_lEmitters.back().m_fDirectionRng = 0.15f;
  fx.back().m_lEmitters.back().m_lProcesses = {Jitter(2.0f)};
  fx.back().m_lEmitters.back().m_lRenders = {Dust("fx/glow", "add", kLeaf.m_uLight, kGold.m_uLight, 8.0f, 0.5f, 10.0f, 0.5f)};
  // The thorns' bumps (by style), their drain counters and the chests' openings.
  add(g + "thorns_bump", std::vector<CEmitter>{Debris("fx/thorns_debris", 2, 6, 200.0f, 0.5f, 700.0f, 700, kWhite, 9.0f),
                                               Sparks(8, 220.0f, 300, kLeaf, 8.0f, 0.5f)});
  add(g + "thorns_bump_peaks", std::vector<CEmitter>{Debris("fx/thorns_debris", 2, 5, 200.0f, 0.5f, 700.0f, 700, kWhite, 9.0f),
                                                     Flakes(8, 160.0f, 800, 8.0f, 0.6f)});
  add(g + "thorns_bump_caves", std::vector<CEmitter>{Debris("fx/thorns_debris", 2, 5, 200.0f, 0.5f, 700.0f, 700, kWhite, 9.0f),
                                                     Puffs(4, 30.0f, 600, Alpha(kStone.m_uMain, 0xA0), 10.0f, 26.0f, 15.0f)});
  add("thorns_counter_small", std::vector<CEmitter>{Wave(Alpha(kFruit.m_uMain, 0xA0), 30.0f, 160.0f, 400),
                                                    Sparks(10, 260.0f, 450, kFruit, 9.0f, 0.4f)});
  add("thorns_counter_fly", std::vector<CEmitter>{Flash(kFruit.m_uLight, 40.0f, 200.0f, 320), Wave(kFruit.m_uMain, 30.0f, 220.0f, 500),
                                                  Sparks(24, 360.0f, 700, kFruit, 10.0f, 0.3f), Twinkles(10, 60.0f, 900, kGold.m_uLight, 24.0f, 300)});
  add(g + "chest_open", Pop(kGold, 1.4f, 20, 0.4f) + Twinkles(12, 50.0f, 900, kGold.m_uLight, 26.0f, 300));
  add(g + "trunk_open", std::vector<CEmitter>{Flash(kGold.m_uLight, 40.0f, 150.0f, 300), Sparks(18, 280.0f, 700, kGold, 10.0f, 0.35f),
                                              Motes(12, 40.0f, 1400, kGold.m_uLight, kGold.m_uMain, 10.0f, 70.0f),
                                              Twinkles(10, 50.0f, 1000, kPale.m_uLight, 24.0f, 400)});
  {
    // Spawned every other tick at the arm's tip: each leaves a couple of motes.
    CEmitter motes = Shot(2, 420, 12.0f);
    motes.m_fLifeRng = 0.3f;
    motes.m_fSpeedRng = 0.5f;
    motes.m_lProcesses = {Jitter(2.0f)};
    motes.m_lRenders = {Dust("fx/glow", "add", kGold.m_uLight, kEmber.m_uMain, 12.0f, 0.4f, 0.0f, 0.0f)};
    add(g + "switch_trail", {motes});
  }
  {
    // Motes drawn into the mouth (the effect's right, or left when flipped).
    auto tunnel = [&](float towards) {
      // The angle aims the motes: 90 degrees turns "forward" from up to the right, and -90,
      // written as 4712389 micro-radians, to the left.
      CEmitter drift = PreRoll(Box(Stream(12, 1400, 60.0f), -50.0f, -40.0f, 10.0f, 40.0f, towards), 1000);
      drift.m_bForward = true;
      drift.m_fDirectionRng = 0.1f;
      drift.m_fSpeedRng = 0.4f;
      drift.m_fLifeRng = 0.3f;
      drift.m_lProcesses = {Jitter(2.0f)};
      drift.m_lRenders = {Dust("fx/glow", "add", kRune.m_uLight, kBlue.m_uMain, 9.0f, 0.5f, 10.0f, 0.5f)};
      // Mirrors the box left to right, from -50..10 to -10..50, so that in the flipped effect the
      // motes again start mostly on the side away from the mouth and travel across the middle.
      if (towards < 0.0f)
      {
        drift.m_aRect[0] = -10.0f;
        drift.m_aRect[2] = 50.0f;
      }
      return std::vector<CEmitter>{Halo(Alpha(kRune.m_uMain, 0x60), Alpha(kBlue.m_uMain, 0x50), 130.0f, 2.0f, 2000), drift};
    };
    add(g + "tunnel_glow", tunnel(90.0f));
    add(g + "tunnel_glow_flipped", tunnel(-90.0f));
  }
  // Has no "_general/" in front, like the two thorns_counter effects: the name must be exactly
  // what the game asks for.
  add("letters_poof", std::vector<CEmitter>{Poof(3, 600, kWhite, 30.0f, 70.0f, "add_fade_in_and_out_frames"),
                                            Twinkles(5, 16.0f, 500, kWhite, 18.0f)});
  add(g + "ember_send", Flight(kEmber, "fx/ember"));

  // The ball.
  {
    CEmitter motes = Shot(3, 500, 10.0f);
    motes.m_fSpeedRng = 0.5f;
    motes.m_fLifeRng = 0.3f;
    motes.m_lProcesses = {Jitter(2.0f)};
    motes.m_lRenders = {Dust("fx/glow", "add", kGold.m_uLight, kPale.m_uLight, 12.0f, 0.4f, 8.0f, 0.4f)};
    add(g + "ball_roll_over_trail", std::vector<CEmitter>{motes, Twinkles(1, 6.0f, 400, kGold.m_uLight, 16.0f)});
    // A copy of the gold trail's motes with another render, so both trails keep the same count,
    // life and drift. Changing motes above changes both.
    CEmitter fruit = motes;
    fruit.m_lRenders = {Dust("fx/glow", "add", kFruit.m_uLight, kFruit.m_uMain, 14.0f, 0.4f, 8.0f, 0.4f)};
    add(g + "ball_fruit_trail", std::vector<CEmitter>{fruit, Debris("fx/fruit_bits", 2, 1, 40.0f, 0.0f, 400.0f, 600, kWhite, 8.0f)});
  }
  add(g + "ball_fruit_glow", std::vector<CEmitter>{Halo(Alpha(kFruit.m_uMain, 0x90), Alpha(kFruit.m_uDark, 0x70), 84.0f),
                                                   Motes(10, 22.0f, 1000, kFruit.m_uLight, kFruit.m_uMain, 9.0f, 30.0f)});
  add(g + "ball_spike_hit", std::vector<CEmitter>{Flash(kPale.m_uLight, 16.0f, 50.0f, 120), Sparks(10, 380.0f, 300, kGold, 10.0f, 0.5f),
                                                  Debris("fx/chips", 2, 5, 180.0f, 0.5f, 600.0f, 600, kWhite, 7.0f)});
  add(g + "skvader_activate", Pop(kGold, 1.2f, 14) + Poof(3, 600, kWhite, 30.0f, 80.0f) + Twinkles(8, 24.0f, 700, kGold.m_uLight, 24.0f, 200));
  add(g + "skvader_nova", std::vector<CEmitter>{Flash(kPale.m_uLight, 40.0f, 220.0f, 300), Wave(kGold.m_uLight, 30.0f, 280.0f, 500),
                                                Wave(kMana.m_uLight, 20.0f, 200.0f, 650), Sparks(30, 600.0f, 550, kGold, 14.0f),
                                                Twinkles(12, 60.0f, 900, kGold.m_uLight, 28.0f, 300)});
  add(g + "ball_grapple_nearby", std::vector<CEmitter>{Swirl(8, 30.0f, 900, kLeaf, 6.0f, 90.0f, 20.0f)});
  add(g + "ball_grapple_activate", std::vector<CEmitter>{Wave(kLeaf.m_uLight, 20.0f, 80.0f, 260), Sparks(8, 260.0f, 300, kLeaf, 9.0f)});

  // The grab point.
  add(g + "grab_point_nearby_open", std::vector<CEmitter>{Wave(kLeaf.m_uLight, 20.0f, 90.0f, 300), Twinkles(6, 20.0f, 550, kLeaf.m_uLight, 20.0f)});
  add(g + "grab_point_nearby_idle", std::vector<CEmitter>{Halo(Alpha(kLeaf.m_uMain, 0x60), Alpha(kLeaf.m_uLight, 0x50), 70.0f),
                                                          Motes(5, 20.0f, 1200, kLeaf.m_uLight, kLeaf.m_uMain, 7.0f, 20.0f)});
  {
    // The nearby ring closing in.
    CEmitter close = Shot(1, 300, 0.0f);
    // The ring starts at 90 and shrinks to 10 while it fades, the reverse of Wave.
    close.m_lRenders = {Sprite(Render_Basic, "fx/ring", "add", "linear 2", kLeaf.m_uLight, kLeaf.m_uLight, Clear(kLeaf.m_uLight), "ease in",
                               90.0f, 90.0f, 10.0f)};
    add(g + "grab_point_nearby_close", {close});
  }
  add(g + "grab_point_idle", std::vector<CEmitter>{Motes(3, 16.0f, 1500, kLeaf.m_uLight, kLeaf.m_uMain, 6.0f, 12.0f)});
  add(g + "grab_point_grab_trigger", std::vector<CEmitter>{Flash(kLeaf.m_uLight, 20.0f, 70.0f, 160), Sparks(10, 300.0f, 320, kLeaf, 9.0f)});
  add(g + "grab_point_grab_attached", std::vector<CEmitter>{Wave(kLeaf.m_uLight, 20.0f, 100.0f, 300), Sparks(8, 260.0f, 320, kLeaf, 9.0f),
                                                            Leaves(5, 140.0f, 1200)});
  add(g + "grab_point_grab_detached", std::vector<CEmitter>{Leaves(6, 120.0f, 1300), Puffs(3, 30.0f, 600, Alpha(kLeaf.m_uLight, 0x80), 10.0f, 26.0f, 10.0f)});
  add(g + "grab_point_grab_retracted", std::vector<CEmitter>{Puffs(3, 25.0f, 500, Alpha(kLeaf.m_uLight, 0x80), 8.0f, 20.0f, 10.0f),
                                                             Twinkles(3, 10.0f, 400, kLeaf.m_uLight, 16.0f)});
  add(g + "grab_point_attached_idle", std::vector<CEmitter>{Swirl(10, 24.0f, 1000, kLeaf, 7.0f, 140.0f, 30.0f)});
  add(g + "grab_point_attached_idle_bg", std::vector<CEmitter>{Halo(Alpha(kLeaf.m_uDark, 0x70), Alpha(kLeaf.m_uMain, 0x50), 120.0f, 2.0f, 2200)});
  add(g + "grab_point_attached_ball_idle", std::vector<CEmitter>{Motes(6, 30.0f, 900, kLeaf.m_uLight, kPale.m_uLight, 6.0f, 10.0f)});

  // Water.
  add(g + "water_splash", std::vector<CEmitter>{Drops(22, 300.0f, 0.4f, 900.0f, 800, kWater, 12.0f),
                                                Drops(12, 180.0f, 0.6f, 700.0f, 600, kPale, 6.0f),
                                                Line(Puffs(6, 25.0f, 600, Alpha(kWater.m_uLight, 0x90), 12.0f, 30.0f, 5.0f, 0.0f), 20.0f),
                                                Ripples(2, 700, 90.0f)});
  {
    // Thrown back along the ball's path: the spray is pushed on along the
    // effect's direction while gravity, fixed in the world, pulls it down.
    CEmitter spray = Drops(10, 250.0f, 0.25f, 0.0f, 500, kPale, 6.0f);
    spray.m_lProcesses = {Accel(0.0f, -120.0f, 0.02f, 0.0f, true), Accel(0.0f, 800.0f)};
    add(g + "water_splash_directional", std::vector<CEmitter>{Drops(18, 380.0f, 0.18f, 900.0f, 800, kWater, 12.0f), spray});
  }
  add(g + "bo_swim_water_ripples_small", std::vector<CEmitter>{Ripples(2, 800, 60.0f)});
  add(g + "bo_swim_surface", std::vector<CEmitter>{Drops(8, 160.0f, 0.5f, 800.0f, 600, kWater, 9.0f), Ripples(1, 700, 70.0f)});
  add(g + "bo_swim_dive", std::vector<CEmitter>{Drops(14, 240.0f, 0.4f, 900.0f, 700, kWater, 10.0f), Ripples(2, 800, 80.0f),
                                                Bubbles(6, 10.0f, 900, 10.0f, 80.0f)});
  add(g + "bo_swim_dive_ability", std::vector<CEmitter>{Drops(24, 340.0f, 0.35f, 900.0f, 800, kWater, 12.0f),
                                                        Wave(kWater.m_uLight, 20.0f, 120.0f, 350), Ripples(3, 900, 100.0f),
                                                        Bubbles(12, 16.0f, 1100, 12.0f, 90.0f), Twinkles(6, 20.0f, 600, kWater.m_uLight, 20.0f)});

  // The hero.
  add(g + "bo_partyhorn", std::vector<CEmitter>{Confetti(28, 420.0f), Twinkles(6, 16.0f, 600, kGold.m_uLight, 20.0f, 200),
                                                Flash(kGold.m_uLight, 14.0f, 50.0f, 140)});
  add(g + "bo_speed", std::vector<CEmitter>{Wave(Alpha(kPale.m_uLight, 0xC0), 10.0f, 90.0f, 250), Sparks(10, 320.0f, 260, kPale, 10.0f),
                                            Puffs(4, 50.0f, 500, Alpha(kStone.m_uLight, 0x90), 8.0f, 22.0f, 15.0f, 0.0f, "fx/dust", 2)});
  // Driven by the hero's own list of materials, so a material added there gets its effect here as
  // soon as kMaterials has a row for it. One without a row is skipped here.
  for (int i = 0; i < CKestrune_Bo::kWalkDustCount; ++i)
  {
    if (const CMaterialLook* look = MaterialLook(CKestrune_Bo::kWalkDustMaterials[i]))
      add(g + "bo_walk_" + look->m_pName, WalkDust(*look));
  }
  for (int i = 0; i < kImpactFxMaterials; ++i)
  {
    const CMaterialLook* look = MaterialLook(kImpactFxMaterialNames[i]);
    if (!look)
      continue;
    // The order must match the kind numbers in Impact.
    const char* const kinds[3] = {"impact_touch_", "impact_soft_", "impact_hard_"};
    for (int kind = 0; kind < 3; ++kind)
      add(g + kinds[kind] + look->m_pName, Impact(kind, *look));
  }

  // Destructibles, by style: a hit chips, a break bursts, an idle lingers.
  const CMaterialLook& stone = *MaterialLook("stone");
  add(g + "destructible_hit", std::vector<CEmitter>{Debris("fx/chips", 2, 6, 200.0f, 0.0f, 600.0f, 700, kWhite, 9.0f),
                                                    Puffs(4, 40.0f, 600, Alpha(stone.m_uDust, 0xB0), 10.0f, 28.0f, 15.0f, 0.0f, "fx/dust", 2),
                                                    Flash(Alpha(kStone.m_uLight, 0xA0), 16.0f, 50.0f, 120)});
  add(g + "destructible_break", std::vector<CEmitter>{Debris("fx/chips", 2, 16, 300.0f, 0.0f, 700.0f, 1000, kWhite, 12.0f),
                                                      Puffs(10, 70.0f, 1000, stone.m_uDust, 16.0f, 46.0f, 20.0f, 0.0f, "fx/dust", 2),
                                                      Poof(3, 700, kStone.m_uLight, 50.0f, 110.0f), Wave(Alpha(kStone.m_uLight, 0xA0), 20.0f, 120.0f, 320)});
  add(g + "destructible_idle", std::vector<CEmitter>{PreRoll(Circle(Stream(1.5f, 1200, 10.0f), 20.0f), 1000)});
  fx.back().m_lEmitters.back().m_lProcesses = {Accel(0.0f, 30.0f), Jitter(1.0f)};
  fx.back().m_lEmitters.back().m_lRenders = {Sprite(Render_Atlas, "fx/dust", "alphablend", "plateau 50", Clear(stone.m_uDust),
                                                    Alpha(stone.m_uDust, 0x70), Clear(stone.m_uDust), "ease out", 6.0f, 6.0f, 16.0f, 0.3f)};
  // The render was just set as a plain atlas sprite with 1 x 1 cells; this sets the dust sheet's
  // real 2 x 2 layout, so a particle shows one cell and not the whole sheet.
  fx.back().m_lEmitters.back().m_lRenders[0] = Cells(fx.back().m_lEmitters.back().m_lRenders[0], 2, 2);

  add(g + "destructible_armored_hit", std::vector<CEmitter>{Sparks(14, 420.0f, 320, kSteel, 11.0f), Flash(kSteel.m_uLight, 16.0f, 60.0f, 120),
                                                            Debris("fx/chips", 2, 3, 160.0f, 0.0f, 600.0f, 600, kSteel.m_uMain, 7.0f)});
  add(g + "destructible_armored_break", std::vector<CEmitter>{Debris("fx/chips", 2, 16, 320.0f, 0.0f, 700.0f, 1000, kSteel.m_uMain, 12.0f),
                                                              Sparks(24, 480.0f, 450, kSteel, 12.0f), Puffs(8, 60.0f, 900, Alpha(kSteel.m_uDark, 0xA0), 16.0f, 44.0f, 20.0f),
                                                              Flash(kSteel.m_uLight, 30.0f, 120.0f, 200)});
  add(g + "destructible_armored_idle", std::vector<CEmitter>{PreRoll(Circle(Stream(0.8f, 700, 0.0f), 22.0f), 1000)});
  // At 0.8 a second living 0.7 seconds there is a star about half of the time, which makes an
  // occasional glint on the metal.
  fx.back().m_lEmitters.back().m_lRenders = {Sprite(Render_Basic, "fx/star", "add", "plateau", Clear(kSteel.m_uLight), kSteel.m_uLight,
                                                    Clear(kSteel.m_uLight), "plateau", 4.0f, 18.0f, 2.0f, 0.3f)};

  add(g + "destructible_rune_hit", std::vector<CEmitter>{Sparks(10, 320.0f, 350, kRune, 10.0f), Glyphs(1, 700, kRune, 22.0f),
                                                         Flash(kRune.m_uMain, 16.0f, 60.0f, 140)});
  add(g + "destructible_rune_break", Pop(kRune, 1.4f, 20) + Glyphs(4, 1000, kRune, 28.0f) +
                                         Debris("fx/chips", 2, 10, 260.0f, 0.0f, 700.0f, 900, kRune.m_uLight, 10.0f));
  add(g + "destructible_rune_idle", std::vector<CEmitter>{Halo(Alpha(kRune.m_uMain, 0x50), Alpha(kRune.m_uDark, 0x40), 70.0f),
                                                          Swirl(6, 24.0f, 1200, kRune, 6.0f, 80.0f, 20.0f)});
  add(g + "destructible_fruit_hit", std::vector<CEmitter>{Debris("fx/fruit_bits", 2, 5, 220.0f, 0.0f, 700.0f, 800, kWhite, 10.0f),
                                                          Drops(6, 200.0f, 0.8f, 700.0f, 500, kFruit, 7.0f)});
  add(g + "destructible_fruit_break", std::vector<CEmitter>{Debris("fx/fruit_bits", 2, 16, 320.0f, 0.0f, 700.0f, 1000, kWhite, 14.0f),
                                                            Drops(14, 280.0f, 1.0f, 700.0f, 600, kFruit, 8.0f), Flash(kFruit.m_uLight, 30.0f, 110.0f, 200),
                                                            Leaves(4, 160.0f, 1200)});
  add(g + "destructible_fruit_idle", std::vector<CEmitter>{Motes(3, 20.0f, 1400, kFruit.m_uLight, kGold.m_uLight, 6.0f, 15.0f)});
  add(g + "destructible_ice_hit", std::vector<CEmitter>{Debris("fx/shards", 2, 6, 220.0f, 0.0f, 700.0f, 700, kWhite, 10.0f),
                                                        Flakes(4, 100.0f, 800, 8.0f), Flash(kIce.m_uLight, 16.0f, 60.0f, 120)});
  add(g + "destructible_ice_break", std::vector<CEmitter>{Debris("fx/shards", 2, 18, 320.0f, 0.0f, 700.0f, 1000, kWhite, 14.0f),
                                                          Puffs(8, 50.0f, 1000, Alpha(kIce.m_uLight, 0x90), 16.0f, 46.0f, -10.0f),
                                                          Flakes(10, 160.0f, 1200, 9.0f), Wave(kIce.m_uLight, 20.0f, 120.0f, 320)});
  // The Twinkles entry with count 0 only holds the place of the second emitter; the block below
  // replaces it as a whole.
  add(g + "destructible_ice_idle", std::vector<CEmitter>{PreRoll(Circle(Stream(2.0f, 1600, 8.0f), 22.0f), 1000),
                                                         Twinkles(0, 0.0f, 600, kIce.m_uLight, 14.0f)});
  {
    // Cold mist creeping down, and now and then a glint.
    CEmitter& mist = fx.back().m_lEmitters[0];
    mist.m_fLifeRng = 0.3f;
    mist.m_bRandomRotation = true;
    mist.m_fSpinRng = 0.6f;
    mist.m_lProcesses = {Accel(0.0f, 12.0f, 0.02f)};
    mist.m_lRenders = {Sprite(Render_Basic, "fx/puff", "alphablend", "plateau 50", Clear(kIce.m_uLight), Alpha(kIce.m_uLight, 0x60),
                              Clear(kIce.m_uLight), "ease out", 14.0f, 14.0f, 34.0f, 0.3f)};
    CEmitter& glint = fx.back().m_lEmitters[1];
    // Assigning a new emitter drops everything Twinkles had set, so the render has to be given
    // again on the next line.
    glint = PreRoll(Circle(Stream(0.7f, 600, 0.0f), 22.0f), 1000);
    glint.m_lRenders = {Sprite(Render_Basic, "fx/star", "add", "plateau", Clear(kIce.m_uLight), kIce.m_uLight, Clear(kIce.m_uLight),
                               "plateau", 4.0f, 16.0f, 2.0f, 0.3f)};
  }
  add(g + "destructible_ember_hit", std::vector<CEmitter>{Sparks(14, 380.0f, 420, kEmber, 11.0f), Flash(kEmber.m_uMain, 16.0f, 64.0f, 140),
                                                          Scatter(Circle(Shot(6, 900, 30.0f), 10.0f), 200)});
  // Finishes the third emitter of the ember hit, which was added without processes or renders: six
  // embers that rise while the sparks fall.
  fx.back().m_lEmitters.back().m_lProcesses = {Accel(0.0f, -60.0f), Jitter(4.0f)};
  fx.back().m_lEmitters.back().m_lRenders = {Dust("fx/ember", "add", kEmber.m_uLight, kEmber.m_uDark, 10.0f, 0.5f, 14.0f, 0.6f)};
  add(g + "destructible_ember_break", Pop(kEmber, 1.5f, 28) + Puffs(10, 60.0f, 1300, Alpha(kDull.m_uDark, 0xB0), 16.0f, 50.0f, 40.0f) +
                                          Debris("fx/chips", 2, 10, 280.0f, 0.0f, 700.0f, 900, 0xFFD08060u, 10.0f));
  add(g + "destructible_ember_idle", std::vector<CEmitter>{Halo(Alpha(kEmber.m_uMain, 0x50), Alpha(kEmber.m_uDark, 0x40), 70.0f),
                                                           Motes(5, 18.0f, 1300, kEmber.m_uLight, kEmber.m_uDark, 8.0f, 50.0f, "fx/ember")});
  add(g + "destructible_stone_break", std::vector<CEmitter>{Debris("fx/chips", 2, 20, 320.0f, 0.0f, 800.0f, 1100, kWhite, 13.0f),
                                                            Puffs(14, 80.0f, 1200, stone.m_uDust, 18.0f, 52.0f, 15.0f, 0.0f, "fx/dust", 2),
                                                            Flash(Alpha(kStone.m_uLight, 0xA0), 30.0f, 100.0f, 160)});
  // The box lies from 10 to 20 below the middle, so the grit starts at the lower part of the
  // block, about one grain a second, and falls from rest.
  add(g + "destructible_stone_idle", std::vector<CEmitter>{PreRoll(Box(Stream(1.0f, 1000, 0.0f), -18.0f, 10.0f, 18.0f, 20.0f), 1000)});
  fx.back().m_lEmitters.back().m_lProcesses = {Accel(0.0f, 120.0f)};
  fx.back().m_lEmitters.back().m_lRenders = {Cells(Sprite(Render_Atlas, "fx/chips", "alphablend", "plateau 80", kWhite, kWhite,
                                                          Clear(kWhite), "none", 4.0f, 4.0f, 4.0f, 0.4f),
                                                   2, 2)};
  add(g + "destructible_screetch_hit", std::vector<CEmitter>{Sparks(10, 300.0f, 350, kScreetch, 10.0f),
                                                             Puffs(4, 40.0f, 600, Alpha(kScreetch.m_uDark, 0xB0), 10.0f, 28.0f, 20.0f)});
  add(g + "destructible_screetch_break", std::vector<CEmitter>{Poof(4, 800, kScreetch.m_uMain, 50.0f, 120.0f, "add_fade_out_frame"),
                                                               Sparks(20, 420.0f, 450, kScreetch, 12.0f),
                                                               Debris("fx/chips", 2, 10, 260.0f, 0.0f, 700.0f, 900, kScreetch.m_uLight, 10.0f)});
  add(g + "destructible_screetch_idle", std::vector<CEmitter>{PreRoll(Circle(Stream(3.0f, 1500, 15.0f), 18.0f), 1000)});
  fx.back().m_lEmitters.back().m_bRandomRotation = true;
  fx.back().m_lEmitters.back().m_fSpinRng = 1.0f;
  fx.back().m_lEmitters.back().m_lProcesses = {Accel(0.0f, -25.0f, 0.02f), Jitter(1.5f)};
  // Fades in from clear to a dark haze and out again, while it grows from 10 to 30 and climbs
  // slowly.
  fx.back().m_lEmitters.back().m_lRenders = {Sprite(Render_Basic, "fx/puff", "alphablend", "plateau 50", Clear(kScreetch.m_uDark),
                                                    Alpha(kScreetch.m_uDark, 0x90), Clear(kScreetch.m_uMain), "ease out", 10.0f, 10.0f,
                                                    30.0f, 0.3f)};

  // Flippers, the altar and the lock.
  add(g + "flipper_unlock_glow", std::vector<CEmitter>{For(Halo(Alpha(kGold.m_uLight, 0xA0), Alpha(kGold.m_uMain, 0x80), 110.0f, 4.0f, 800), 1500),
                                                       For(Motes(16, 40.0f, 1000, kGold.m_uLight, kGold.m_uMain, 9.0f, 50.0f), 1500)});
  // Halo and Motes both set a pre-roll of one second. It is taken out here because this glow runs
  // for 1.5 seconds only, and skipping ahead would eat most of that.
  for (CEmitter& e : fx.back().m_lEmitters)
    e.m_iPreRollMs = 0;
  add(g + "flipper_unlock", Pop(kGold, 1.5f, 24) + Twinkles(12, 50.0f, 900, kGold.m_uLight, 26.0f, 300));
  add(g + "stompflipper_sticks", std::vector<CEmitter>{Debris("fx/splinters", 2, 8, 240.0f, 0.5f, 700.0f, 900, kWhite, 14.0f),
                                                       Puffs(5, 40.0f, 600, Alpha(0xFFCDA878u, 0xB0), 10.0f, 28.0f, 15.0f, 0.6f, "fx/dust", 2)});
  add(g + "fruit_altar_fruit", Flight(kFruit, "fx/glow"));
  add(g + "fruit_altar_rise", std::vector<CEmitter>{Box(Cone(Puffs(12, 40.0f, 1100, Alpha(kStone.m_uLight, 0xB0), 14.0f, 40.0f, 10.0f), 0.4f),
                                                        -50.0f, -6.0f, 50.0f, 6.0f),
                                                    Box(Cone(Sparks(16, 200.0f, 800, kGold, 9.0f), 0.2f), -40.0f, -10.0f, 40.0f, 0.0f),
                                                    Leaves(6, 160.0f, 1400, 0.5f)});
  {
    // The shot leaves along the effect's direction: a narrow spray of sparks,
    // a puff of smoke pushed after it, a flash at the mouth.
    CEmitter smoke = Puffs(6, 120.0f, 700, Alpha(kDull.m_uLight, 0xA0), 12.0f, 36.0f, 20.0f, 0.2f);
    add(g + "lock_shoot", std::vector<CEmitter>{Flash(kGold.m_uLight, 20.0f, 80.0f, 150), Sparks(14, 500.0f, 350, kGold, 11.0f, 0.15f), smoke,
                                                Wave(Alpha(kGold.m_uLight, 0xA0), 16.0f, 70.0f, 250)});
  }

  // The start screen: leaves drifting down over the whole scene (already
  // falling when the level appears), sparks struck where the ball rolls
  // past, and the pool's splash.
  {
    auto fall = [](float rate, Argb tint, float size) {
      // The pre-roll equals the leaves' life of 13 seconds, so the full number is in the air at
      // once. With rates of 2.6, 2.0 and 1.2 a second the three layers hold about 34, 26 and 16
      // leaves. A longer life needs a longer pre-roll.
      CEmitter e = PreRoll(Box(Stream(rate, 13000, 18.0f), -860.0f, -30.0f, 860.0f, 30.0f), 13000);
      e.m_fSpeedRng = 0.7f;
      e.m_fLifeRng = 0.15f;
      e.m_bRandomRotation = true;
      e.m_fSpin = 0.8f;
      e.m_fSpinRng = 2.5f;
      // A light wind to the right; the damping holds them at a drifting pace.
      e.m_lProcesses = {Accel(30.0f, 85.0f, 0.02f), Jitter(7.0f)};
      e.m_lRenders = {Sprite(Render_Basic, "fx/leaf", "alphablend", "plateau 80", tint, tint, Clear(tint), "none", size, size,
                             size, 0.4f)};
      return e;
    };
    add("start_screen/leaf_fall", std::vector<CEmitter>{fall(2.6f, kWhite, 36.0f), fall(2.0f, 0xFFFFB070u, 32.0f),
                                                        fall(1.2f, 0xFFFFE080u, 26.0f)});
  }
  // The hillside's big tree: a few leaves at a time let go of its crown and
  // drift down past the trunk into the grass.
  {
    auto shed = [](float rate, Argb tint, float size) {
      // Built like the start screen's fall, with the pre-roll again equal to the life. The two
      // layers keep about seven and four leaves in the air.
      CEmitter e = PreRoll(Box(Stream(rate, 4200, 12.0f), -80.0f, -40.0f, 80.0f, 40.0f), 4200);
      e.m_fSpeedRng = 0.8f;
      e.m_fLifeRng = 0.2f;
      e.m_bRandomRotation = true;
      e.m_fSpin = 0.9f;
      e.m_fSpinRng = 2.5f;
      e.m_lProcesses = {Accel(12.0f, 60.0f, 0.03f), Jitter(9.0f)};
      e.m_lRenders = {Sprite(Render_Basic, "fx/leaf", "alphablend", "plateau 80", tint, tint, Clear(tint), "none", size, size,
                             size, 0.4f)};
      return e;
    };
    add("hillside/tree_leaves", std::vector<CEmitter>{shed(1.6f, 0xFFFFD080u, 26.0f), shed(1.0f, 0xFFFFA050u, 22.0f)});
  }
  add("start_screen/spark_burst", Pop(kGold, 1.5f, 34, 0.55f) + Twinkles(10, 30.0f, 800, kGold.m_uLight, 28.0f, 200) +
                                      Sparks(14, 260.0f, 700, kEmber, 9.0f, 0.8f));
  // A crown of drops thrown up and falling back into the pool, foam on the
  // surface and rings spreading out; the deep blue shows against the sky.
  add("start_screen/pool_splash", std::vector<CEmitter>{Drops(34, 420.0f, 0.22f, 1100.0f, 750, kWater, 18.0f),
                                                        Drops(20, 280.0f, 0.35f, 1000.0f, 600, kBlue, 11.0f),
                                                        Line(Puffs(10, 40.0f, 800, Alpha(kPale.m_uLight, 0xD0), 18.0f, 52.0f, 6.0f), 36.0f),
                                                        Ripples(3, 1100, 170.0f), Flash(Alpha(kWater.m_uLight, 0xC0), 40.0f, 120.0f, 240)});
  // The flipper cannon: a golden ring as it takes the ball, a muzzle blast
  // with smoke and embers along the shot, a puff as the ball drops out.
  add(g + "cannon_lock", Pop(kGold, 1.2f, 14) + Twinkles(8, 30.0f, 600, kGold.m_uLight, 24.0f, 150));
  add(g + "cannon_shoot", std::vector<CEmitter>{Flash(kEmber.m_uLight, 30.0f, 120.0f, 180),
                                                Cone(Sparks(18, 520.0f, 420, kEmber, 11.0f), 0.35f),
                                                Puffs(8, 90.0f, 900, Alpha(kStone.m_uLight, 0xB0), 20.0f, 60.0f, 25.0f, 0.6f),
                                                Wave(Alpha(kGold.m_uLight, 0xA0), 20.0f, 110.0f, 300)});
  add(g + "cannon_release", std::vector<CEmitter>{Puffs(5, 40.0f, 600, Alpha(kStone.m_uLight, 0x90), 14.0f, 36.0f, 10.0f),
                                                  Twinkles(5, 20.0f, 400, kGold.m_uLight, 18.0f)});
  // The world map, where a quest's place comes out of the fog: a soft flash,
  // two rings of light spreading, sparks and twinkles, and glitter drifting
  // up as it settles (about a second).
  {
    CEmitter glitter = Scatter(Circle(Shot(16, 700, 30.0f), 90.0f), 250);
    glitter.m_fSpeedRng = 0.6f;
    glitter.m_fLifeRng = 0.3f;
    glitter.m_lProcesses = {Accel(0.0f, -70.0f, 0.02f), Jitter(3.0f)};
    glitter.m_lRenders = {Sprite(Render_Basic, "fx/glow", "add", "plateau", Clear(kGold.m_uLight), kGold.m_uLight,
                                 Clear(kPale.m_uLight), "linear 2", 12.0f, 12.0f, 4.0f, 0.4f)};
    // Two rings with different lives, 700 and 1000 milliseconds: the larger one runs ahead and the
    // paler one follows more slowly, outlasting it.
    add(g + "map_reveal", std::vector<CEmitter>{Flash(Alpha(kGold.m_uLight, 0xE0), 50.0f, 240.0f, 450),
                                                Wave(kGold.m_uLight, 30.0f, 320.0f, 700),
                                                Wave(Alpha(kPale.m_uLight, 0xC0), 20.0f, 230.0f, 1000),
                                                Sparks(18, 380.0f, 650, kGold, 14.0f),
                                                Twinkles(18, 110.0f, 800, kGold.m_uLight, 44.0f, 250), glitter});
  }
  // A pot shattering: clay shards thrown up, a puff of dust.
  add("pot_default", std::vector<CEmitter>{Debris("fx/shards", 2, 14, 300.0f, 0.0f, 900.0f, 900, 0xFFC8845Au, 12.0f),
                                           Puffs(6, 50.0f, 700, Alpha(kStone.m_uLight, 0xA0), 16.0f, 44.0f, 12.0f),
                                           Flash(Alpha(kGold.m_uLight, 0x90), 16.0f, 60.0f, 140)},
      "Play_Pot_Break");
  // The slug: its blast (a hot flash, a ring, smoke and slime), its landing
  // and the nest's wobble.
  add(g + "slug_explode", std::vector<CEmitter>{Flash(kEmber.m_uLight, 40.0f, 200.0f, 260), Wave(kEmber.m_uMain, 30.0f, 210.0f, 420),
                                                Sparks(22, 460.0f, 520, kEmber, 12.0f), Drops(14, 320.0f, 1.0f, 900.0f, 700, kLeaf, 10.0f),
                                                Puffs(8, 60.0f, 1100, Alpha(kDull.m_uDark, 0xB0), 20.0f, 70.0f, 40.0f)});
  add(g + "slug_landing", std::vector<CEmitter>{Puffs(5, 40.0f, 600, Alpha(kLeaf.m_uLight, 0x90), 10.0f, 30.0f, 8.0f),
                                                Drops(6, 140.0f, 0.6f, 600.0f, 400, kLeaf, 6.0f)});
  // The pop and the drops use nearly the same cone, so both leave on the side the effect faces.
  add(g + "slug_spawner_bump", Pop(kLeaf, 1.1f, 12, 0.6f) + Drops(8, 220.0f, 0.5f, 800.0f, 500, kLeaf, 8.0f));
  return fx;
}

} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  // Both tables are built in memory before anything is written, so the checks below can stop the
  // run with the old files untouched.
  const std::vector<CEffect> effects = Effects();
  const std::vector<CPictureRow> pictures = Pictures();

  // A name the game asks for without an effect here, or an effect drawing a
  // picture not made here, would only show as a missing resource in play.
  bool ok = true;
  for (const std::string& name : GameEffectNames())
  {
    if (std::none_of(effects.begin(), effects.end(), [&](const CEffect& e) { return e.m_sName == name; }))
    {
      fprintf(stderr, "%s: no effect for %s\n", kTool, name.c_str());
      ok = false;
    }
  }
  for (size_t i = 0; i < effects.size(); ++i)
  {
    // Compares with the earlier effects only, so each pair is looked at once. Two effects of one
    // name would share a path and the later file would replace the earlier.
    for (size_t j = 0; j < i; ++j)
    {
      if (effects[j].m_sName == effects[i].m_sName)
      {
        fprintf(stderr, "%s: %s is defined twice\n", kTool, effects[i].m_sName.c_str());
        ok = false;
      }
    }
    for (const CEmitter& e : effects[i].m_lEmitters)
    {
      for (const CRender& r : e.m_lRenders)
      {
        // Compares std::string with a C string, so the text is compared and not the pointers.
        if (std::none_of(pictures.begin(), pictures.end(), [&](const CPictureRow& p) { return r.m_sImage == p.m_pName; }))
        {
          fprintf(stderr, "%s: %s draws %s, which is not made here\n", kTool, effects[i].m_sName.c_str(), r.m_sImage.c_str());
          ok = false;
        }
      }
    }
  }
  // Past this point files are written one after another. A failed write ends the run with 1, and
  // the files written before it stay on disk.
  if (!ok)
    return 1;

  for (const CPictureRow& p : pictures)
  {
    if (!WritePicture(kTool, root, p.m_pName, p.m_iWidth, p.m_iHeight, p.m_fnShade))
      return 1;
  }
  for (const CEffect& effect : effects)
  {
    const std::string text = EffectText(effect);
    // A slash in the effect's name becomes a folder level: "_general/item_glow" goes to
    // data/fx/_general/item_glow/fx.json under the root.
    const fs::path path = root / "data" / "fx" / effect.m_sName / "fx.json";
    if (!WriteToolFile(kTool, path, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
      return 1;
  }
  // Comes last, so the sample levels are saved after the pictures and the shared effects have been
  // written.
  if (!SaveSampleFxLevels(kTool, root))
    return 1;
  printf("%s: %zu effects and %zu pictures in %s\n", kTool, effects.size(), pictures.size(), (root / "data" / "fx").c_str());
  return 0;
}
