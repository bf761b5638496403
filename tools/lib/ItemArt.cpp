// The item list's and the item notice's pictures (see ItemArt.h).
#include "tools/lib/ItemArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// Draws the item pictures from formulas instead of image files. A shape is a function that gives a
// point's distance to its outline, negative inside; min joins shapes, max intersects them, and max
// with a negated shape cuts it out. The shaders turn such distances into soft coverage through
// Smooth, blend colours with Mix, and lay the result over a shadow or glow with Over. WriteItemArt
// pairs names, sizes and shaders and passes them to WritePicture. Coordinates are in picture units
// with y growing downwards, and positions are fixed numbers, so a shader fits only the size it is
// written with.
constexpr float kPi = 3.14159265f;

// Replaces the alpha instead of multiplying it, so a colour's earlier alpha is lost; callers pass
// the complete coverage, with any strength factor already in it.
CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return Clamp(c);
}

// Colour a over b by a's alpha.
CColour Over(const CColour& a, const CColour& b)
{
  // Colours are held unmultiplied, so the sum is divided by the new alpha. With both alphas at 0.5
  // the result is 0.5 + 0.5 * 0.5 = 0.75, and the top colour weighs 0.5 / 0.75, two thirds of the
  // mix.
  const float alpha = a.a + b.a * (1.0f - a.a);
  // Two fully transparent colours would otherwise divide by zero below.
  if (alpha <= 0.0f)
    return CColour{0, 0, 0, 0};
  const auto mix = [&](float x, float y) { return (x * a.a + y * b.a * (1.0f - a.a)) / alpha; };
  return CColour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha};
}

// Distance to the nearest point of the line from a to b. It is unsigned, so callers subtract a
// half width to get a stroke, which then has round ends.
float Segment(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  // t is the foot of the perpendicular as a fraction of the segment, held to its ends. For
  // (0,0)-(10,0) and the point (13,4), 1.3 becomes 1 and the distance is hypot(3,4) = 5. The 1e-6
  // keeps a segment of zero length from dividing by zero; it then acts as a point.
  const float t = std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-6f), 0.0f, 1.0f);
  return std::hypot(px - dx * t, py - dy * t);
}

// Negative inside the disc. The glyphs also use fabs(Circle) - w, which turns the disc into a ring
// reaching w to either side of the radius.
float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// A thick polyline through the points.
float Polyline(float x, float y, std::initializer_list<float> points, float halfWidth)
{
  // With fewer than two points the distance stays huge, so nothing is drawn.
  float d = 1e9f;
  const float* p = points.begin();
  // Points are x, y pairs, and stepping by one pair shares each inner point between two segments:
  // six numbers give i = 0 and 2. The test adds to i because subtracting from the unsigned size
  // would wrap on a short list.
  for (size_t i = 0; i + 3 < points.size(); i += 2)
    d = std::min(d, Segment(x, y, p[i], p[i + 1], p[i + 2], p[i + 3]));
  return d - halfWidth;
}

// Distance to the triangle's edges, negative inside (any winding).
float Triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy)
{
  const float e = std::min({Segment(x, y, ax, ay, bx, by), Segment(x, y, bx, by, cx, cy), Segment(x, y, cx, cy, ax, ay)});
  // The sign tells on which side of the edge p-q the point lies. Inside, all three signs agree,
  // and accepting both signs is what makes the winding irrelevant. The corners must not lie on one
  // line, or the products vanish along it and points beyond the corners count as inside.
  const auto side = [&](float px, float py, float qx, float qy) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
  const float s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
  const bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
  return inside ? -e : e;
}

// A glyph: its shape's distance (negative inside) in a 128-unit square.
using Glyph = std::function<float(float, float)>;

float MapGlyph(float x, float y)
{
  // A parchment folded in three, a route marked on it.
  const float sheet = RoundedBox(x, y, 64.0f, 64.0f, 32.0f, 24.0f, 3.0f);
  // Thin lines at x 43 and 85 part the sheet, which spans x 32 to 96, into its three panels.
  const float folds = std::min(Segment(x, y, 43.0f, 41.0f, 43.0f, 87.0f), Segment(x, y, 85.0f, 41.0f, 85.0f, 87.0f)) - 1.2f;
  float route = 1e9f;
  for (int i = 0; i < 6; ++i)
  {
    // A dash begins every 1/6 of the way and lasts 0.09, a little over half the spacing, so gaps
    // remain. The last one ends at t = 0.92, x about 69.5, just short of the cross that starts at
    // x 72.
    const float t0 = static_cast<float>(i) / 6.0f, t1 = t0 + 0.09f;
    const auto at = [](float t, float& px, float& py) {
      px = 40.0f + 32.0f * t;
      // Subtracting the sine bends the route upwards, from y 78 at the start to y 60 near t =
      // 0.45.
      py = 78.0f - 18.0f * std::sin(t * kPi * 1.1f);
    };
    float ax, ay, bx, by;
    at(t0, ax, ay);
    at(t1, bx, by);
    route = std::min(route, Segment(x, y, ax, ay, bx, by));
  }
  const float cross = std::min(Segment(x, y, 72.0f, 50.0f, 82.0f, 60.0f), Segment(x, y, 82.0f, 50.0f, 72.0f, 60.0f)) - 2.2f;
  // Folds, route and cross are cut out of the sheet, so the enamel shows through them instead of a
  // second colour.
  return std::max({sheet, -folds, -(route - 1.6f), -cross});
}

float PartyHornGlyph(float x, float y)
{
  // A striped cone flaring to its rim, a curled streamer at the mouthpiece.
  const float cone = Triangle(x, y, 30.0f, 94.0f, 76.0f, 28.0f, 102.0f, 56.0f) - 1.0f;
  const float rim = Segment(x, y, 74.0f, 25.0f, 105.0f, 57.0f) - 4.5f;
  const float stripes = std::min(Segment(x, y, 48.0f, 58.0f, 68.0f, 78.0f), Segment(x, y, 62.0f, 44.0f, 84.0f, 66.0f)) - 2.2f;
  // The max with x - 30 keeps only the ring's part left of x = 30, which leaves the curl open. The
  // tail below starts at (26, 91), the ring's lowest point, so the two join.
  const float curl = std::max(std::fabs(Circle(x, y, 26.0f, 82.0f, 9.0f)) - 2.2f, x - 30.0f);
  const float tail = Polyline(x, y, {26, 91, 34, 98, 44, 100}, 2.2f);
  // The stripes are cut before the curl and tail are joined, so they mark only the cone and rim.
  return std::min({std::max(std::min(cone, rim), -stripes), curl, tail});
}

// A band whose radius grows by the pitch of 8 with each turn, starting at 2 around (64, 64). The
// distance is measured along the radius only, which is close enough for windings this flat. The
// loop allows at most six windings.
float Spiral(float x, float y, float turns)
{
  const float dx = x - 64.0f, dy = y - 64.0f;
  const float r = std::hypot(dx, dy);
  // Shifts the angle from -pi..pi to 0..2 pi, so a winding begins on the left and each k continues
  // where the last one ended.
  const float theta = std::atan2(dy, dx) + kPi;
  const float pitch = 8.0f;
  float best = 1e9f;
  for (int k = 0; k < 6; ++k)
  {
    const float along = theta + 2.0f * kPi * static_cast<float>(k);
    // Ends the band part way through a winding; the later ones lie further out still, so the loop
    // can stop.
    if (along > turns * 2.0f * kPi)
      break;
    best = std::min(best, std::fabs(r - (2.0f + pitch * along / (2.0f * kPi))));
  }
  return best - 3.2f;
}

float SlugVacuumGlyph(float x, float y) { return std::max(Spiral(x, y, 3.6f), Circle(x, y, 64.0f, 64.0f, 34.0f)); }

float SlugUpgradeGlyph(float x, float y)
{
  const float swirl = std::max(Spiral(x - 6.0f, y + 6.0f, 3.0f), Circle(x, y, 58.0f, 70.0f, 28.0f));
  const float plus = std::min(Segment(x, y, 90.0f, 30.0f, 90.0f, 50.0f), Segment(x, y, 80.0f, 40.0f, 100.0f, 40.0f)) - 3.5f;
  return std::min(swirl, plus);
}

float KickbackGlyph(float x, float y)
{
  // The x values swing between 44 and 84 while y climbs from 94 to 56, which gives the coil's
  // zigzag. It starts inside the plate's top edge at y 93, so spring and plate join.
  const float spring = Polyline(x, y, {44, 94, 84, 88, 44, 80, 84, 72, 44, 64, 84, 56}, 3.2f);
  const float plate = RoundedBox(x, y, 64.0f, 97.0f, 26.0f, 4.0f, 2.0f);
  const float arrow = std::min(Triangle(x, y, 64.0f, 24.0f, 48.0f, 42.0f, 80.0f, 42.0f), Segment(x, y, 64.0f, 40.0f, 64.0f, 50.0f) - 4.0f);
  return std::min({spring, plate, arrow});
}

float DiveSpeedGlyph(float x, float y)
{
  const float a = Polyline(x, y, {40, 38, 64, 60, 88, 38}, 6.0f);
  const float b = Polyline(x, y, {40, 64, 64, 86, 88, 64}, 6.0f);
  const float drop = Circle(x, y, 64.0f, 100.0f, 5.0f);
  return std::min({a, b, drop});
}

float HookGlyph(float x, float y)
{
  const float shaft = Segment(x, y, 64.0f, 26.0f, 64.0f, 76.0f) - 4.0f;
  const float eye = std::fabs(Circle(x, y, 64.0f, 24.0f, 7.0f)) - 3.0f;
  // The max with -(y - 76) keeps the ring's lower half, so the bend hangs from the shaft's end and
  // its two tips stop at y 76, beside the barbs.
  const float bend = std::max(std::fabs(Circle(x, y, 64.0f, 76.0f, 20.0f)) - 4.0f, -(y - 76.0f));
  const float barbs = std::min(Triangle(x, y, 38.0f, 64.0f, 48.0f, 76.0f, 40.0f, 80.0f), Triangle(x, y, 90.0f, 64.0f, 80.0f, 76.0f, 88.0f, 80.0f));
  return std::min({shaft, eye, bend, barbs});
}

float SpeedGlyph(float x, float y)
{
  const float bolt = std::min(Triangle(x, y, 72.0f, 22.0f, 42.0f, 70.0f, 66.0f, 66.0f), Triangle(x, y, 62.0f, 60.0f, 86.0f, 58.0f, 54.0f, 106.0f));
  return bolt - 1.0f;
}

float SpikedBallGlyph(float x, float y)
{
  const float dx = x - 64.0f, dy = y - 64.0f;
  const float theta = std::atan2(dy, dx);
  // The cosine peaks eight times round the circle, and the fourth power narrows each peak to a
  // spike. Negative values must become 0 first, because an even power would turn them into eight
  // more spikes. The radius therefore runs from 20 to 33.
  const float spikes = std::pow(std::max(0.0f, std::cos(8.0f * theta)), 4.0f);
  const float ball = std::hypot(dx, dy) - (20.0f + 13.0f * spikes);
  const float glint = Circle(x, y, 57.0f, 57.0f, 4.0f);
  return std::max(ball, -glint);
}

float DoubleFruitGlyph(float x, float y)
{
  const float berries = std::min(Circle(x, y, 50.0f, 74.0f, 16.0f), Circle(x, y, 80.0f, 70.0f, 16.0f));
  // Each stem starts at the top of its berry, y 74 - 16 = 58 and 70 - 16 = 54, and both end at
  // (66, 30). Moving a berry means moving its stem's first point.
  const float stems = std::min(Polyline(x, y, {50, 58, 60, 38, 66, 30}, 2.2f), Polyline(x, y, {80, 54, 70, 38, 66, 30}, 2.2f));
  const float leaf = std::hypot((x - 78.0f) * 0.7f + (y - 32.0f) * 0.5f, (y - 32.0f) * 1.2f - (x - 78.0f) * 0.4f) - 7.0f;
  const float shines = std::min(Circle(x, y, 44.0f, 68.0f, 3.5f), Circle(x, y, 74.0f, 64.0f, 3.5f));
  return std::max(std::min({berries, stems, leaf}), -shines);
}

float MailbagGlyph(float x, float y)
{
  const float letter = RoundedBox(x, y, 64.0f, 66.0f, 30.0f, 21.0f, 3.0f);
  const float flap = std::min(Segment(x, y, 36.0f, 47.0f, 64.0f, 70.0f), Segment(x, y, 92.0f, 47.0f, 64.0f, 70.0f)) - 1.6f;
  const float seal = Circle(x, y, 64.0f, 70.0f, 5.0f);
  // The seal is joined after the flap lines are cut, so it covers the spot where they meet.
  return std::min(std::max(letter, -flap), seal);
}

// A tracker: a compass ring with its needle, the region's emblem at its hub.
float TrackerGlyph(float x, float y, const Glyph& emblem)
{
  const float ring = std::fabs(Circle(x, y, 64.0f, 64.0f, 38.0f)) - 3.0f;
  float ticks = 1e9f;
  for (int i = 0; i < 4; ++i)
  {
    const float a = kPi * 0.5f * static_cast<float>(i);
    ticks = std::min(ticks, Segment(x, y, 64.0f + 30.0f * std::cos(a), 64.0f + 30.0f * std::sin(a),
                                    64.0f + 35.0f * std::cos(a), 64.0f + 35.0f * std::sin(a)) - 2.0f);
  }
  const float needle = Triangle(x, y, 64.0f, 30.0f, 58.0f, 50.0f, 70.0f, 50.0f);
  // The emblem is drawn in the same 128-unit square, not scaled to fit. The emblems here start at
  // y 52 or lower, clear of the needle's base at y 50, and a new one should keep to that space
  // inside the ring.
  return std::min({ring, ticks, needle, emblem(x, y)});
}

float LeafEmblem(float x, float y)
{
  // An ellipse in its own scale: -1 at the centre, 0 on the outline. The factor 8 on the next line
  // brings it near to picture units; without it the soft edge of 0.7 either way would spread over
  // about 7 units at the leaf's sides.
  const float leaf = std::hypot((x - 64.0f) / 10.0f, (y - 70.0f) / 17.0f) - 1.0f;
  return std::max(leaf * 8.0f, -(Segment(x, y, 64.0f, 58.0f, 64.0f, 84.0f) - 1.0f));
}
float DropEmblem(float x, float y)
{
  // The triangle's base lies inside the circle, 9 units either side against about 9.5 there, so
  // the join leaves no seam.
  return std::min(Circle(x, y, 64.0f, 74.0f, 10.0f), Triangle(x, y, 64.0f, 52.0f, 55.0f, 71.0f, 73.0f, 71.0f));
}
float CrystalEmblem(float x, float y)
{
  // Both triangles have distance 0 on their common edge at y 68, so coverage dips there and a fine
  // line parts the two facets.
  return std::min(Triangle(x, y, 64.0f, 52.0f, 54.0f, 68.0f, 74.0f, 68.0f), Triangle(x, y, 54.0f, 68.0f, 74.0f, 68.0f, 64.0f, 90.0f));
}
float PeakEmblem(float x, float y)
{
  return std::min(Triangle(x, y, 58.0f, 56.0f, 42.0f, 84.0f, 74.0f, 84.0f), Triangle(x, y, 74.0f, 64.0f, 62.0f, 84.0f, 86.0f, 84.0f));
}
float ScarabEmblem(float x, float y)
{
  const float body = std::hypot((x - 64.0f) / 10.0f, (y - 72.0f) / 13.0f) - 1.0f;
  const float legs = Polyline(x, y, {50, 64, 78, 80}, 1.4f);
  const float legs2 = Polyline(x, y, {78, 64, 50, 80}, 1.4f);
  // The body is scaled by 8 for the same reason as the leaf. The two strokes cross at its centre,
  // so only their ends show, as four legs.
  return std::min({body * 8.0f, legs, legs2, Circle(x, y, 64.0f, 57.0f, 5.0f)});
}

float TreasureMapGlyph(float x, float y)
{
  // A scroll held open between two rolls, a dotted trail ending at a cross.
  const float sheet = RoundedBox(x, y, 64.0f, 64.0f, 30.0f, 26.0f, 2.0f);
  const float rolls = std::min(RoundedBox(x, y, 34.0f, 64.0f, 5.0f, 30.0f, 4.0f), RoundedBox(x, y, 94.0f, 64.0f, 5.0f, 30.0f, 4.0f));
  float trail = 1e9f;
  for (int i = 0; i < 5; ++i)
    trail = std::min(trail, Circle(x, y, 46.0f + 6.0f * static_cast<float>(i), 80.0f - 5.0f * static_cast<float>(i), 2.0f));
  const float cross = std::min(Segment(x, y, 74.0f, 48.0f, 86.0f, 60.0f), Segment(x, y, 86.0f, 48.0f, 74.0f, 60.0f)) - 2.6f;
  // The rolls are joined last, so they cover the sheet's ends and no cut can mark them.
  return std::min(std::max({sheet, -trail, -cross}), rolls);
}

float StarGlyph(float x, float y)
{
  const float dx = x - 64.0f, dy = y - 67.0f;
  const float turn = (std::atan2(dy, dx) + kPi / 2.0f) / (2.0f * kPi) * 5.0f;
  const float point = 1.0f - std::fabs((turn - std::floor(turn)) * 2.0f - 1.0f);
  // The radius runs from 15 in the notches to 37 at the tips; squaring point makes the flanks
  // curve inwards.
  return std::hypot(dx, dy) - (15.0f + 22.0f * point * point);
}

// One row of the table in WriteItemArt: the picture's path below the data folder without an
// extension, the disc's base colour, and the shape drawn on it. The name is a borrowed pointer,
// here to string literals.
struct CMedallion
{
  const char* m_pName;
  CColour m_Enamel;
  Glyph m_fnGlyph;
};

// A domed enamel disc in a gilded rim with the glyph in cream relief.
CColour ShadeMedallion(const CMedallion& m, float x, float y)
{
  const float cx = 64.0f, cy = 62.0f;
  const float r = std::hypot(x - cx, y - cy);
  const float outer = r - 57.0f;
  // Soft shadow below the disc.
  CColour out = WithAlpha(CColour{0, 0, 0, 1}, Smooth(8.0f, 0.0f, std::hypot(x - cx, y - cy - 4.0f) - 57.0f) * 0.45f);
  // The edge fades over 1.6 units around the outline, which keeps it from looking jagged.
  const float coverage = Smooth(0.8f, -0.8f, outer);
  // Outside the disc only the shadow remains, and returning here spares the noise and the repeated
  // glyph calls.
  if (coverage <= 0.0f)
    return Clamp(out);
  // Offsets from the centre as a share of the radius; their sum is negative towards the upper
  // left, which is where the light comes from.
  const float lx = (x - cx) / 57.0f, ly = (y - cy) / 57.0f;
  CColour c;
  if (r > 49.0f)
  {
    // The rim: gold, lit from the upper left, a groove in its middle.
    const float lit = 0.75f - 0.45f * (lx + ly) * 0.7f;
    c = Scale(CColour{0.93f, 0.72f, 0.30f, 1}, lit + 0.25f);
    c = Mix(c, CColour{1.0f, 0.95f, 0.75f, 1}, Smooth(0.6f, 1.0f, -(lx + ly) * 0.7f) * 0.6f);
    c = Mix(c, Scale(c, 0.55f), Smooth(1.4f, 0.0f, std::fabs(r - 53.0f)) * 0.6f);
  }
  else
  {
    // 1 at the centre and 0 where the rim begins, so the enamel darkens outwards as if it bulged.
    const float dome = 1.0f - (r / 49.0f) * (r / 49.0f);
    const float grain = FractalNoise(x, y, 18.0f, 31u, 7u);
    c = Scale(m.m_Enamel, 0.62f + 0.38f * dome + 0.18f * (grain - 0.5f) - 0.2f * (lx + ly));
    // The glyph's shadow, then the glyph with a bevel.
    const float shadow = m.m_fnGlyph(x - 2.5f, y - 3.0f);
    c = Mix(c, Scale(c, 0.45f), Smooth(2.5f, -1.0f, shadow) * 0.7f);
    const float g = m.m_fnGlyph(x, y);
    const float cover = Smooth(0.7f, -0.7f, g);
    if (cover > 0.0f)
    {
      const float slope = m.m_fnGlyph(x + 1.0f, y + 1.0f) - m.m_fnGlyph(x - 1.0f, y - 1.0f);
      // Limits the bevel to the outermost 3 units of the glyph: 0 that deep inside, 1 at the
      // outline.
      const float edge = Smooth(-3.0f, 0.0f, g);
      CColour cream = Mix(CColour{0.99f, 0.95f, 0.84f, 1}, CColour{0.86f, 0.74f, 0.55f, 1}, std::clamp(ly * 0.5f + 0.4f, 0.0f, 1.0f));
      cream = Mix(cream, slope > 0 ? CColour{1, 1, 1, 1} : CColour{0.58f, 0.45f, 0.30f, 1}, edge * std::min(std::fabs(slope), 1.0f) * 0.8f);
      c = Mix(c, cream, cover);
    }
    // The rim's inner shadow and the glaze's gloss.
    c = Mix(c, Scale(c, 0.5f), Smooth(44.0f, 49.0f, r) * 0.6f);
    const float gloss = std::exp(-(std::pow((x - 46.0f) / 22.0f, 2.0f) + std::pow((y - 36.0f) / 12.0f, 2.0f)));
    c = Mix(c, CColour{1, 1, 1, 1}, gloss * 0.35f);
  }
  return Clamp(Over(WithAlpha(c, coverage), out));
}

// A drawstring pouch; the upgrade is red velvet with gold.
CColour ShadePouch(float x, float y, bool upgraded)
{
  const float body = Circle(x, y, 64.0f, 80.0f, 36.0f);
  const float neck = RoundedBox(x, y, 64.0f, 46.0f, 15.0f, 9.0f, 4.0f);
  const float ruffle = RoundedBox(x, y, 64.0f, 32.0f, 25.0f + 2.0f * std::sin(x * 0.6f), 9.0f, 7.0f);
  // Both pouches share this outline; the flag changes the cloth, the stitching and the glints.
  const float shape = std::min({body, neck, ruffle});
  CColour out = WithAlpha(CColour{0, 0, 0, 1}, Smooth(7.0f, 0.0f, Circle(x, y, 64.0f, 86.0f, 36.0f)) * 0.4f);
  const float coverage = Smooth(0.8f, -0.8f, shape);
  if (coverage > 0.0f)
  {
    const CColour base = upgraded ? CColour{0.72f, 0.10f, 0.16f, 1} : CColour{0.62f, 0.38f, 0.20f, 1};
    const float grain = FractalNoise(x, y, upgraded ? 6.0f : 14.0f, upgraded ? 91u : 17u, 5u);
    const float lit = 1.05f - 0.006f * (x - 40.0f) - 0.006f * (y - 50.0f);
    CColour c = Scale(base, std::clamp(lit, 0.45f, 1.2f) * (0.85f + 0.3f * grain));
    // Folds gathered under the cord.
    const float folds = 0.5f + 0.5f * std::sin((x - 64.0f) * 0.45f);
    // The folds are strongest down to y 46 and gone by y 70, so the belly stays smooth.
    c = Mix(c, Scale(c, 0.7f), (1.0f - Smooth(46.0f, 70.0f, y)) * folds * 0.5f);
    c = Mix(c, Scale(c, 0.55f), Smooth(-4.0f, 0.0f, shape) * 0.5f);
    const CColour thread = upgraded ? CColour{1.0f, 0.82f, 0.32f, 1} : CColour{0.93f, 0.85f, 0.66f, 1};
    // Stitches (or gold embroidery) around the body.
    const float ring = std::fabs(Circle(x, y, 64.0f, 80.0f, 30.0f)) - (upgraded ? 1.6f : 1.1f);
    // The leather's stitches are the positive halves of a sine that repeats 28 times round the
    // body. The number must stay whole, or a dash would break on the left, where atan2 jumps from
    // pi to -pi.
    const float dash = upgraded ? 1.0f : (std::sin(std::atan2(y - 80.0f, x - 64.0f) * 28.0f) > 0.0f ? 1.0f : 0.0f);
    // Keeps the stitches off the neck, since the ring's top would reach y 50.
    if (y > 56.0f)
      c = Mix(c, thread, Smooth(0.7f, -0.7f, ring) * dash);
    // The berry on the flap.
    const float berry = Circle(x, y, 64.0f, 84.0f, 10.0f);
    CColour fruit = upgraded ? CColour{1.0f, 0.78f, 0.25f, 1} : CColour{0.80f, 0.12f, 0.24f, 1};
    fruit = Mix(fruit, CColour{1, 1, 1, 1}, std::exp(-(std::pow(x - 60.0f, 2.0f) + std::pow(y - 80.0f, 2.0f)) / 8.0f) * 0.8f);
    c = Mix(c, fruit, Smooth(0.7f, -0.7f, berry));
    const float leaf = std::hypot((x - 70.0f) * 1.3f, (y - 73.0f) * 2.4f) - 5.0f;
    c = Mix(c, CColour{0.30f, 0.62f, 0.22f, 1}, Smooth(0.7f, -0.7f, leaf));
    // The cord and its knot.
    const float cord = std::min(Segment(x, y, 47.0f, 44.0f, 81.0f, 44.0f) - 2.8f, Circle(x, y, 78.0f, 47.0f, 4.5f));
    const float tails = Polyline(x, y, {78, 48, 86, 62, 84, 70}, 1.8f);
    // Painted after the folds, stitches and berry so that the cord lies on top of them.
    c = Mix(c, Scale(thread, 0.9f), Smooth(0.7f, -0.7f, std::min(cord, tails)));
    if (upgraded)
    {
      const float glints[2][2] = {{42.0f, 66.0f}, {88.0f, 94.0f}};
      for (const auto& glintAt : glints)
      {
        const float sx = glintAt[0], sy = glintAt[1];
        // The lesser of two stretched diamonds makes a four-pointed star: 7 units long along the
        // axes, but only 7 / 5 = 1.4 in each direction on the diagonal.
        const float star = std::min(std::fabs(x - sx) * 4.0f + std::fabs(y - sy), std::fabs(x - sx) + std::fabs(y - sy) * 4.0f) - 7.0f;
        c = Mix(c, CColour{1, 1, 0.9f, 1}, Smooth(1.0f, -1.0f, star));
      }
    }
    // Coverage is applied once to the finished colour, so whatever was painted above is trimmed to
    // the pouch's outline, the cord's ends included.
    out = Over(WithAlpha(c, coverage), out);
  }
  if (upgraded)
  {
    // This larger star reaches past the cloth, so it is laid over the picture after the pouch and
    // is not trimmed by it.
    const float sparkle = std::min(std::fabs(x - 98.0f) * 5.0f + std::fabs(y - 24.0f), std::fabs(x - 98.0f) + std::fabs(y - 24.0f) * 5.0f) - 10.0f;
    out = Over(WithAlpha(CColour{1, 0.95f, 0.7f, 1}, Smooth(1.5f, -1.5f, sparkle)), out);
  }
  return Clamp(out);
}

CColour ShadeNoticeBackground(float x, float y)
{
  const float cx = 110.0f, cy = 110.0f;
  const float r = std::hypot(x - cx, y - cy);
  CColour out = WithAlpha(CColour{0.0f, 0.0f, 0.0f, 1}, Smooth(14.0f, 0.0f, r - 100.0f) * 0.35f);
  const float coverage = Smooth(0.8f, -0.8f, r - 100.0f);
  if (coverage > 0.0f)
  {
    CColour c;
    float alpha = 1.0f;
    if (r > 92.0f)
    {
      const float lit = 0.8f - 0.35f * ((x - cx) + (y - cy)) / 100.0f;
      c = Scale(CColour{0.92f, 0.70f, 0.30f, 1}, lit + 0.2f);
      c = Mix(c, Scale(c, 0.6f), Smooth(1.2f, 0.0f, std::fabs(r - 96.0f)) * 0.5f);
    }
    else
    {
      // Dark glass, lit from the top, a faint vignette.
      const float t = (y - 18.0f) / 184.0f;
      c = Mix(CColour{0.18f, 0.24f, 0.30f, 1}, CColour{0.05f, 0.07f, 0.10f, 1}, std::clamp(t, 0.0f, 1.0f));
      c = Mix(c, Scale(c, 0.6f), Smooth(60.0f, 92.0f, r) * 0.6f);
      const float gloss = std::exp(-(std::pow((x - 84.0f) / 46.0f, 2.0f) + std::pow((y - 52.0f) / 20.0f, 2.0f)));
      c = Mix(c, CColour{0.85f, 0.93f, 1.0f, 1}, gloss * 0.18f);
      // The glass lets a little of the background through, while the gold ring keeps alpha 1.
      alpha = 0.86f;
    }
    // Leaves on the ring's lower half.
    for (int i = 0; i < 7; ++i)
    {
      // Seven angles from 0.2 pi to 0.8 pi in steps of 0.1 pi. With y downwards their sines put
      // the leaves below the centre; i = 3 gives pi / 2, the leaf at the very bottom, (110, 207).
      const float a = kPi * (0.2f + 0.6f * static_cast<float>(i) / 6.0f);
      const float lx = cx + 97.0f * std::cos(a), ly = cy + 97.0f * std::sin(a);
      const float ux = x - lx, uy = y - ly;
      // Turns the offset into the leaf's own axes: along the ring and outwards from the centre. A
      // negative across is the side facing the centre, which gets the lighter green.
      const float along = ux * -std::sin(a) + uy * std::cos(a), across = ux * std::cos(a) + uy * std::sin(a);
      const float leaf = std::hypot(along / 11.0f, across / 5.0f) - 1.0f;
      // Matches the outer end of the blend below, beyond which the leaf adds nothing.
      if (leaf < 0.1f)
      {
        CColour green = Scale(CColour{0.36f, 0.62f, 0.26f, 1}, 0.8f + 0.4f * (across < 0 ? 1.0f : 0.5f));
        green = Mix(green, Scale(green, 0.6f), Smooth(1.2f, 0.0f, std::fabs(across)));
        c = Mix(c, green, Smooth(0.1f, -0.1f, leaf));
        alpha = std::max(alpha, Smooth(0.1f, -0.1f, leaf));
      }
    }
    // The dark layer also lies beneath the glass, so the middle ends up denser than 0.86: 0.86 +
    // 0.35 * 0.14, about 0.91.
    out = Over(WithAlpha(c, coverage * alpha), out);
  }
  return Clamp(out);
}

CColour ShadeButtonHint(float x, float y)
{
  const float cap = RoundedBox(x, y, 28.0f, 29.0f, 24.0f, 24.0f, 8.0f);
  CColour out = WithAlpha(CColour{0, 0, 0, 1}, Smooth(4.0f, 0.0f, RoundedBox(x, y, 28.0f, 31.0f, 24.0f, 24.0f, 8.0f)) * 0.4f);
  const float coverage = Smooth(0.7f, -0.7f, cap);
  if (coverage <= 0.0f)
    return Clamp(out);
  CColour c = CColour{0.55f, 0.56f, 0.60f, 1};
  // The face is smaller than the cap and set 3 units higher, which leaves 2 units of the side
  // visible above and 8 below, so the key seems to stand up.
  const float face = RoundedBox(x, y, 28.0f, 26.0f, 19.0f, 19.0f, 6.0f);
  const float lit = 1.0f - (y - 8.0f) / 60.0f;
  c = Mix(c, Scale(CColour{0.95f, 0.95f, 0.97f, 1}, 0.85f + 0.2f * lit), Smooth(0.7f, -0.7f, face));
  // A backpack on the cap: the inventory.
  const float pack = RoundedBox(x, y, 28.0f, 28.0f, 9.0f, 11.0f, 4.0f);
  // The max with y - 17 keeps the ring's upper half as the carrying loop.
  const float loop = std::max(std::fabs(Circle(x, y, 28.0f, 17.0f, 3.5f)) - 1.3f, y - 17.0f);
  const float pocket = std::fabs(RoundedBox(x, y, 28.0f, 32.0f, 5.5f, 4.0f, 1.5f)) - 0.8f;
  const float flap = Segment(x, y, 20.0f, 23.0f, 36.0f, 23.0f) - 0.8f;
  // Pocket outline and flap line are cut out of the pack, so the key's face shows through as their
  // drawing.
  const float glyph = std::max(std::min(pack, loop), -std::min(pocket, flap));
  c = Mix(c, CColour{0.35f, 0.24f, 0.15f, 1}, Smooth(0.6f, -0.6f, glyph));
  return Clamp(Over(WithAlpha(c, coverage), out));
}

CColour ShadeAlert(float x, float y)
{
  const float r = std::hypot(x - 32.0f, y - 32.0f);
  // The glow fades out at radius 31, just inside the 64-unit picture's edge at 32, so it is not
  // cut off.
  CColour out = WithAlpha(CColour{1.0f, 0.6f, 0.1f, 1}, Smooth(31.0f, 24.0f, r) * 0.5f);
  const float coverage = Smooth(0.8f, -0.8f, r - 24.0f);
  if (coverage > 0.0f)
  {
    CColour c = Mix(CColour{1.0f, 0.78f, 0.25f, 1}, CColour{0.88f, 0.28f, 0.08f, 1}, std::clamp((y - 10.0f) / 44.0f, 0.0f, 1.0f));
    c = Mix(c, Scale(c, 0.7f), Smooth(19.0f, 24.0f, r) * 0.6f);
    // The stroke's round end reaches y 39.2 and the dot begins at y 40.7, which leaves a narrow
    // gap between them.
    const float mark = std::min(Segment(x, y, 32.0f, 16.0f, 32.0f, 35.0f) - 4.2f, Circle(x, y, 32.0f, 45.0f, 4.3f));
    c = Mix(c, CColour{1, 1, 1, 1}, Smooth(0.7f, -0.7f, mark));
    out = Over(WithAlpha(c, coverage), out);
  }
  return Clamp(out);
}
} // namespace

// Adds to the caller's count without resetting it, so one counter can run through several writers.
// A full run adds 23: 18 medallions and five others.
bool WriteItemArt(const char* tool, const std::filesystem::path& root, int& pictures)
{
  // The trackers need a lambda to bind their emblem, because a Glyph takes only the point.
  const CMedallion medallions[] = {
    {"items/abilities/map", CColour{0.20f, 0.45f, 0.42f, 1}, MapGlyph},
    {"items/abilities/partyhorn", CColour{0.70f, 0.22f, 0.42f, 1}, PartyHornGlyph},
    {"items/abilities/slug_vaccum", CColour{0.36f, 0.55f, 0.18f, 1}, SlugVacuumGlyph},
    {"items/abilities/slug_upgrade", CColour{0.24f, 0.50f, 0.12f, 1}, SlugUpgradeGlyph},
    {"items/abilities/kickback", CColour{0.78f, 0.40f, 0.12f, 1}, KickbackGlyph},
    {"items/abilities/dive_speed", CColour{0.12f, 0.32f, 0.66f, 1}, DiveSpeedGlyph},
    {"items/abilities/hook", CColour{0.40f, 0.36f, 0.48f, 1}, HookGlyph},
    {"items/abilities/speed", CColour{0.80f, 0.62f, 0.12f, 1}, SpeedGlyph},
    {"items/abilities/spiked_ball", CColour{0.45f, 0.20f, 0.18f, 1}, SpikedBallGlyph},
    {"items/abilities/double_fruit", CColour{0.55f, 0.16f, 0.30f, 1}, DoubleFruitGlyph},
    {"items/abilities/mailbag", CColour{0.22f, 0.38f, 0.60f, 1}, MailbagGlyph},
    {"items/powerups/powerup", CColour{0.46f, 0.18f, 0.62f, 1}, StarGlyph},
    {"items/tracker_jungle", CColour{0.18f, 0.46f, 0.20f, 1}, [](float x, float y) { return TrackerGlyph(x, y, LeafEmblem); }},
    {"items/tracker_springs", CColour{0.16f, 0.42f, 0.62f, 1}, [](float x, float y) { return TrackerGlyph(x, y, DropEmblem); }},
    {"items/tracker_caves", CColour{0.34f, 0.28f, 0.46f, 1}, [](float x, float y) { return TrackerGlyph(x, y, CrystalEmblem); }},
    {"items/tracker_peak", CColour{0.46f, 0.52f, 0.60f, 1}, [](float x, float y) { return TrackerGlyph(x, y, PeakEmblem); }},
    {"items/tracker_scarabs", CColour{0.62f, 0.46f, 0.14f, 1}, [](float x, float y) { return TrackerGlyph(x, y, ScarabEmblem); }},
    {"items/treasure_map", CColour{0.52f, 0.30f, 0.16f, 1}, TreasureMapGlyph},
  };
  bool ok = true;
  for (const CMedallion& m : medallions)
  {
    // The call stands before && ok on purpose: the other way round, one failure would skip every
    // picture after it. As written, a failure is remembered and the rest are still attempted.
    ok = WritePicture(tool, root, m.m_pName, 128, 128, [&m](float x, float y) { return ShadeMedallion(m, x, y); }) && ok;
    // Counts each attempt, whether or not the write succeeded; the return value is what reports a
    // failure.
    ++pictures;
  }
  ok = WritePicture(tool, root, "items/wallet", 128, 128, [](float x, float y) { return ShadePouch(x, y, false); }) && ok;
  ok = WritePicture(tool, root, "items/wallet_max_upgrade", 128, 128,
                    [](float x, float y) { return ShadePouch(x, y, true); }) &&
       ok;
  ok = WritePicture(tool, root, "ingameui/general/itemnotice_bg", 220, 220, ShadeNoticeBackground) && ok;
  ok = WritePicture(tool, root, "ingameui/general/itemnotice_button", 56, 56, ShadeButtonHint) && ok;
  ok = WritePicture(tool, root, "ingameui/general/itemnotice_alert", 64, 64, ShadeAlert) && ok;
  // Must match the number of single pictures written above, since these do not pass through the
  // loop.
  pictures += 5;
  return ok;
}
