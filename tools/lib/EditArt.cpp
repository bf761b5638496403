/*
 * Paints the level editor's pictures from formulas: toolbar tiles, handle knobs, curve plots,
 * material swatches, check boxes, lamps and the background. A shape is a distance function,
 * negative inside; shapes are joined with min, intersected with max and hollowed with Cut, then
 * Cover turns the distance in pixels into opacity and Over stacks the layers from back to front.
 * WriteEditArt walks the tables of icons, plain pictures, curves and materials and hands
 * WritePicture one colour function per picture. EditArtPictureCount adds up the same tables, so a
 * new group of pictures has to be entered in both functions.
 */
#include "tools/lib/EditArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr float kPi = 3.14159265f;

// A signed distance (negative inside) of a pictogram, in the units of a
// 64 x 64 icon whose middle is (32, 32).
using Glyph = std::function<float(float, float)>;

// In picture coordinates, so y grows downwards.
struct CPoint
{
  float x, y;
};

// ---- shapes

float Len(float x, float y) { return std::sqrt(x * x + y * y); }

// Coverage over about a pixel from a distance in pixels.
float Cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// Unsigned distance to the segment from a to b: the point is projected onto the line and t is held
// between the two ends. Subtracting a half width gives a stroke with round ends. From (0, 0) to
// (10, 0), the point (5, 3) has t = 0.5 and distance 3. The ends must differ, or the division is
// by zero.
float Seg(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return Len(px - dx * t, py - dy * t);
}

float Disc(float x, float y, float cx, float cy, float r) { return Len(x - cx, y - cy) - r; }

// Negative within halfWidth on either side of the circle of radius r, so the band is twice
// halfWidth wide.
float Ring(float x, float y, float cx, float cy, float r, float halfWidth)
{
  return std::fabs(Len(x - cx, y - cy) - r) - halfWidth;
}

// Signed distance to a closed polygon.
float Poly(float x, float y, const std::vector<CPoint>& v)
{
  // d holds the squared distance until the return, which saves a root per edge. The list needs at
  // least one corner, and neighbouring corners must differ because each edge's squared length is a
  // divisor.
  float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
  float s = 1.0f;
  // j trails i by one and starts at the last corner, so the first edge handled is the one that
  // closes the outline.
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i)
  {
    const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    const float wx = x - v[i].x, wy = y - v[i].y;
    const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    const float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    // The sign flips for each edge that spans the point's height and lies on one chosen side of
    // it, so an odd number of flips means inside. One comparison includes equality and the other
    // does not, so a corner shared by two edges is not counted twice. The corners may run either
    // way round.
    const bool c0 = y >= v[i].y, c1 = y < v[j].y, c2 = ex * wy > ey * wx;
    if ((c0 && c1 && c2) || (!c0 && !c1 && !c2))
      s = -s;
  }
  return s * std::sqrt(d);
}

// Distance to an arc of a circle from angle a0 sweeping counter-clockwise
// on screen (y up) by sweep, both in radians.
float Arc(float x, float y, float cx, float cy, float r, float a0, float sweep)
{
  // y is negated because screen y grows downwards while the angles grow counter-clockwise as seen.
  const float a = std::atan2(-(y - cy), x - cx);
  // Angle travelled from a0, brought into one full turn; the added two turns keep fmod's argument
  // positive for the start angles used here. With a0 = 170 and a point at -170 degrees, -340 + 720
  // = 380 leaves 20, which lies within a sweep of 30. The sweep itself must not be negative.
  const float rel = std::fmod(a - a0 + 4.0f * kPi, 2.0f * kPi);
  if (rel <= sweep)
    return std::fabs(Len(x - cx, y - cy) - r);
  const float a1 = a0 + sweep;
  // Beyond the sweep the nearer of the two end points counts, which gives the stroke round ends.
  return std::min(Len(x - cx - r * std::cos(a0), y - cy + r * std::sin(a0)),
                  Len(x - cx - r * std::cos(a1), y - cy + r * std::sin(a1)));
}

// The point of that arc at angle a, and the way it runs on there.
CPoint ArcPoint(float cx, float cy, float r, float a) { return {cx + r * std::cos(a), cy - r * std::sin(a)}; }
// A unit vector in the direction of growing angle: at angle 0, the right end, it is (0, -1), up on
// screen. Callers negate it for an arrow that runs clockwise.
CPoint ArcHeading(float a) { return {-std::sin(a), -std::cos(a)}; }

// A triangle whose tip is at (tx, ty) pointing along (dx, dy) (unit).
float ArrowHead(float x, float y, float tx, float ty, float dx, float dy, float length, float halfWidth)
{
  // (bx, by) is the middle of the base, and the other two corners lie halfWidth to either side of
  // it. The 0.6 taken off the distance grows the triangle by that much and rounds its corners, so
  // the drawn tip reaches slightly past (tx, ty).
  const float bx = tx - dx * length, by = ty - dy * length;
  return Poly(x, y, {{tx, ty}, {bx - dy * halfWidth, by + dx * halfWidth}, {bx + dy * halfWidth, by - dx * halfWidth}}) -
         0.6f;
}

// Distance to a quadratic Bezier curve, flattened.
float Bezier(float x, float y, CPoint p0, CPoint p1, CPoint p2)
{
  // The smallest distance to 24 straight pieces. It is unsigned, so the caller subtracts half the
  // stroke width.
  float best = 1e9f;
  CPoint last = p0;
  for (int i = 1; i <= 24; ++i)
  {
    const float t = static_cast<float>(i) / 24.0f, u = 1.0f - t;
    const CPoint p{u * u * p0.x + 2.0f * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2.0f * u * t * p1.y + t * t * p2.y};
    best = std::min(best, Seg(x, y, last.x, last.y, p.x, p.y));
    last = p;
  }
  return best;
}

// What is left of the shape outside the hole. Many pictograms pass a hole such as "front - 2.2",
// the front part grown by 2.2 units, to leave a clear gap where it overlaps something behind it.
float Cut(float shape, float hole) { return std::max(shape, -hole); }

// A dashed stroke along a segment: dashes of the given length and gap.
float Dashed(float x, float y, float ax, float ay, float bx, float by, float halfWidth, float dash, float gap)
{
  const float dx = bx - ax, dy = by - ay, length = Len(dx, dy);
  // Distance from a along the line. Each period starts with its dash: with a dash of 3.5 and a gap
  // of 3, a point at 1.75 is mid-dash (-1.75) and one at 5 is in the gap (1.5). The eight added
  // periods keep fmod's argument positive for points somewhat before a.
  const float along = ((x - ax) * dx + (y - ay) * dy) / length;
  const float period = dash + gap;
  const float inDash = std::fabs(std::fmod(along + period * 8.0f, period) - dash * 0.5f) - dash * 0.5f;
  return std::max(Seg(x, y, ax, ay, bx, by) - halfWidth, inDash);
}

// a over b, straight alpha.
CColour Over(const CColour& a, const CColour& b)
{
  // Each colour counts by the alpha it contributes, and the sum is divided by the joint alpha.
  // Half-opaque white over opaque black gives alpha 1 and channels of 0.5. Where both are fully
  // transparent the early return avoids a division by zero.
  const float outA = a.a + b.a * (1.0f - a.a);
  if (outA <= 0.0f)
    return CColour{};
  auto mix = [&](float ca, float cb) { return (ca * a.a + cb * b.a * (1.0f - a.a)) / outA; };
  return CColour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), outA};
}

CColour WithAlpha(CColour c, float a)
{
  // Multiplies the alpha already there instead of replacing it, so a colour of alpha 0.5 with a =
  // 0.5 ends at 0.25.
  c.a *= std::clamp(a, 0.0f, 1.0f);
  return c;
}

const CColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// ---- the toolbar's families

// One colour per family of commands, so that the toolbar reads by colour.
constexpr uint32_t kFileBlue = 0x3F7FD6;
constexpr uint32_t kViewTeal = 0x2A9D96;
constexpr uint32_t kAddGreen = 0x46A85A;
constexpr uint32_t kImpulseCoral = 0xE07A4E; // the impulse lines' colour
constexpr uint32_t kChangeViolet = 0x8862C6;
constexpr uint32_t kDeleteRed = 0xD4473F;
constexpr uint32_t kPlayAmber = 0xE39A2A;
constexpr uint32_t kHandleSlate = 0x34495E;
constexpr uint32_t kBadgeGreen = 0x2FB566;
constexpr uint32_t kBadgeAmber = 0xEBA325;

enum EBadge
{
  Badge_None,
  Badge_Plus,
  Badge_Check,
  Badge_Undo,
};

// ---- pictograms (64-unit space, centre 32, 32)

constexpr float kStroke = 2.6f;

float GlyphFolder(float x, float y)
{
  // The body and its tab are joined first, so that the line cut out afterwards shows the tile's
  // colour through both.
  const float folder = std::min(RoundedBox(x, y, 32, 34, 15, 11, 3), RoundedBox(x, y, 24, 22, 7, 3.5f, 2));
  return Cut(folder, Seg(x, y, 17, 28, 47, 28) - 1.1f);
}

float GlyphNewPage(float x, float y)
{
  float page = Poly(x, y, {{19, 14}, {35, 14}, {43, 22}, {43, 49}, {19, 49}}) - 0.8f;
  // Cuts the two edges of the folded corner; the loop below cuts the lines of text the same way.
  page = Cut(page, std::min(Seg(x, y, 35, 14, 35, 22), Seg(x, y, 35, 22, 43, 22)) - 1.1f);
  for (float line : {29.0f, 35.0f, 41.0f})
    page = Cut(page, Seg(x, y, 24, line, 37, line) - 1.1f);
  return page;
}

float GlyphOpenFolder(float x, float y)
{
  // The front flap, grown by 2.2, is cut from the back before the two are joined. Without the gap
  // they would merge into one white blob.
  const float back = std::min(RoundedBox(x, y, 29, 31, 13, 12, 3), RoundedBox(x, y, 22, 19, 6, 3.5f, 2));
  const float front = Poly(x, y, {{13, 47}, {20, 29}, {51, 29}, {44, 47}}) - 0.8f;
  return std::min(Cut(back, front - 2.2f), front);
}

float GlyphFloppy(float x, float y)
{
  float body = Poly(x, y, {{16, 16}, {43, 16}, {48, 21}, {48, 48}, {16, 48}}) - 1.0f;
  body = Cut(body, RoundedBox(x, y, 30, 22.5f, 9, 5.5f, 1.2f));
  body = Cut(body, RoundedBox(x, y, 32, 39.5f, 11, 6.5f, 1.5f));
  // The small shutter sits inside the first opening and is joined after the cuts, since a cut made
  // later would remove it again.
  const float shutter = RoundedBox(x, y, 34.5f, 22.5f, 2.0f, 3.5f, 0.8f);
  return std::min(body, shutter);
}

float GlyphTrash(float x, float y)
{
  // The lid's handle shows a pattern used throughout: the absolute value of a distance, less a
  // half width, turns a filled shape into its outline.
  const float lid = std::min(RoundedBox(x, y, 32, 19, 14, 2.4f, 1.2f), std::fabs(RoundedBox(x, y, 32, 15.5f, 4.5f, 2.5f, 1.5f)) - 1.1f);
  float can = Poly(x, y, {{19.5f, 24}, {44.5f, 24}, {41.5f, 49}, {22.5f, 49}}) - 0.8f;
  for (float slot : {26.5f, 32.0f, 37.5f})
    can = Cut(can, Seg(x, y, slot, 29, slot, 44) - 1.2f);
  return std::min(lid, can);
}

float GlyphEye(float x, float y)
{
  // The overlap of two discs of radius 22 centred above and below the eye: it runs from y = 46 -
  // 22 = 24 to y = 18 + 22 = 40 and is about 34 units wide. The return draws only its outline.
  const float lens = std::max(Disc(x, y, 32, 46, 22), Disc(x, y, 32, 18, 22));
  const float pupil = Cut(Disc(x, y, 32, 32, 6), Disc(x, y, 29.5f, 29.5f, 1.8f));
  return std::min(std::fabs(lens) - 2.2f, pupil);
}

float GlyphHidden(float x, float y)
{
  const float slash = Seg(x, y, 17, 47, 47, 17);
  // The eye is cut back to 5 units from the slash's middle line and the slash itself is 2.6 thick
  // to each side, which leaves a gap of 2.4.
  return std::min(Cut(GlyphEye(x, y), slash - 5.0f), slash - kStroke);
}

// Four stacked sheets, the one at depth `lit` (0 the front) filled, the
// others outlined.
float GlyphLayers(float x, float y, int lit)
{
  // Sheet 0 is the front and topmost one; the middles lie at y = 19.5, 28, 36.5 and 45.
  auto sheet = [&](int i) {
    const float cy = 19.5f + 8.5f * static_cast<float>(i);
    return Poly(x, y, {{15, cy}, {32, cy - 6}, {49, cy}, {32, cy + 6}}) - 0.6f;
  };
  float out = 1e9f;
  for (int i = 0; i < 4; ++i)
  {
    // The added 1 moves the outline inwards: the band runs from 2.2 inside the sheet's edge to 0.2
    // outside it, so outlined sheets look about as large as the filled one. The loop below then
    // cuts away what the sheets in front hide, with a 2-unit gap.
    float shape = i == lit ? sheet(i) : std::fabs(sheet(i) + 1.0f) - 1.2f;
    for (int j = 0; j < i; ++j)
      shape = Cut(shape, sheet(j) - 2.0f);
    out = std::min(out, shape);
  }
  return out;
}

float GlyphPicture(float x, float y)
{
  const float frame = std::fabs(RoundedBox(x, y, 32, 32, 16, 13, 2.5f)) - 2.0f;
  // The max with the inner box keeps the hills from running over the frame.
  const float hills = std::max(Poly(x, y, {{18, 43}, {27, 29}, {33, 37}, {38, 31}, {46, 43}}), RoundedBox(x, y, 32, 32, 12.5f, 9.5f, 1));
  return std::min({frame, hills, Disc(x, y, 39, 24.5f, 3.2f)});
}

float GlyphGeometry(float x, float y)
{
  const std::vector<CPoint> corners = {{17, 40}, {23, 19}, {43, 16}, {48, 36}, {33, 47}};
  float out = std::fabs(Poly(x, y, corners)) - 1.5f;
  for (const CPoint& c : corners)
    out = std::min(out, Disc(x, y, c.x, c.y, 3.8f));
  return out;
}

float GlyphGear(float x, float y)
{
  float gear = Disc(x, y, 32, 32, 12);
  const float dx = x - 32, dy = y - 32;
  for (int k = 0; k < 8; ++k)
  {
    const float a = static_cast<float>(k) * kPi / 4.0f + kPi / 8.0f;
    // Turns the point into the tooth's own axes, u outwards and v across, so that one upright box
    // serves for all eight teeth. They sit 45 degrees apart, beginning at 22.5.
    const float u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
    gear = std::min(gear, RoundedBox(u, v, 14.5f, 0, 3.5f, 3.4f, 1.2f));
  }
  return Cut(gear, Disc(x, y, 32, 32, 5));
}

float Star(float x, float y, float cx, float cy, float outer, float inner)
{
  std::vector<CPoint> points;
  for (int k = 0; k < 8; ++k)
  {
    // Corners alternate between the outer and the inner radius at steps of 45 degrees, starting
    // straight up. Eight corners therefore make a star of four points.
    const float a = static_cast<float>(k) * kPi / 4.0f;
    const float r = k % 2 == 0 ? outer : inner;
    points.push_back({cx + r * std::sin(a), cy - r * std::cos(a)});
  }
  return Poly(x, y, points) - 0.5f;
}

float GlyphSparkle(float x, float y)
{
  return std::min({Star(x, y, 28, 35, 15, 4), Star(x, y, 44, 19, 6.5f, 1.8f), Disc(x, y, 45, 45, 2.5f)});
}

float GlyphMovieCamera(float x, float y)
{
  const float body = RoundedBox(x, y, 28, 38, 13, 8.5f, 2.5f);
  // The reels are finished with their holes first; the return then cuts them, grown by 1.8, out of
  // the body so that they stand apart from it.
  const float reels = std::min(Cut(Disc(x, y, 21, 23, 5.5f), Disc(x, y, 21, 23, 1.8f)),
                               Cut(Disc(x, y, 34, 23, 5.5f), Disc(x, y, 34, 23, 1.8f)));
  const float lens = Poly(x, y, {{43, 35}, {51, 30}, {51, 46}, {43, 41}}) - 0.6f;
  return std::min({Cut(body, reels - 1.8f), reels, lens});
}

float GlyphSpeaker(float x, float y)
{
  const float box = RoundedBox(x, y, 19, 32, 4, 6, 1);
  const float cone = Poly(x, y, {{22, 26}, {31, 17}, {31, 47}, {22, 38}}) - 0.6f;
  // Each arc starts 0.9 radians below the horizontal and sweeps 1.8, so the waves open evenly to
  // the right.
  const float waves = std::min(Arc(x, y, 32, 32, 8, -0.9f, 1.8f), Arc(x, y, 32, 32, 15, -0.9f, 1.8f)) - 2.2f;
  return std::min({box, cone, waves});
}

float GlyphAll(float x, float y)
{
  float out = 1e9f;
  for (float cx : {24.0f, 40.0f})
    for (float cy : {24.0f, 40.0f})
      out = std::min(out, RoundedBox(x, y, cx, cy, 6.5f, 6.5f, 2));
  return out;
}

float GlyphPlus(float x, float y)
{
  return std::min(RoundedBox(x, y, 32, 32, 14, 3.6f, 1.6f), RoundedBox(x, y, 32, 32, 3.6f, 14, 1.6f));
}

float GlyphChain(float x, float y)
{
  // A distance of 6.5 round the segment is a capsule, and its outline is one link. The inner ends
  // of the two segments are about 9.9 apart, less than the 13 that two half widths make, so the
  // links overlap.
  const float a = std::fabs(Seg(x, y, 17, 46, 28, 35) - 6.5f) - 2.2f;
  const float b = std::fabs(Seg(x, y, 35, 28, 46, 17) - 6.5f) - 2.2f;
  // The links cross on either side of their common axis (x + y = 63): one
  // passes over the other at one crossing and under it at the other.
  return x + y > 63.0f ? std::min(a, Cut(b, a - 2.0f)) : std::min(b, Cut(a, b - 2.0f));
}

float GlyphImpulse(float x, float y)
{
  // The arc spans 50 to 180 degrees, so its far end is (30 - 14, 40) = (16, 40), where the disc
  // marks the start of the impulse.
  const float a0 = 50.0f * kPi / 180.0f, sweep = 130.0f * kPi / 180.0f;
  const float arc = Arc(x, y, 30, 40, 14, a0, sweep) - 2.3f;
  const CPoint end = ArcPoint(30, 40, 14, a0);
  const CPoint heading = ArcHeading(a0);
  // Runs clockwise: from the left end to the head at a0.
  const float head = ArrowHead(x, y, end.x - heading.x * 5.0f, end.y - heading.y * 5.0f, -heading.x, -heading.y, 8, 6);
  return std::min({arc, head, Disc(x, y, 16, 40, 4.5f)});
}

float GlyphBolt(float x, float y)
{
  return Poly(x, y, {{37, 12}, {20, 35}, {30.5f, 35}, {26, 52}, {45, 27}, {34.5f, 27}, {41, 12}}) - 0.7f;
}

float GlyphPushButton(float x, float y)
{
  const float base = RoundedBox(x, y, 29, 40, 14, 3.5f, 1.8f);
  // The upper part of a disc: the max with y - 34.5 cuts off all below that height, just above the
  // base plate.
  const float dome = std::max(Disc(x, y, 29, 35, 9.5f), y - 34.5f);
  return std::min(base, dome);
}

float Diamond(float x, float y, float cx, float cy, float r)
{
  return Poly(x, y, {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}});
}

float GlyphRailNode(float x, float y)
{
  return std::min(std::fabs(Diamond(x, y, 30, 30, 14)) - 2.0f, Disc(x, y, 30, 30, 3.5f));
}

float GlyphRailLink(float x, float y)
{
  const float rails = std::min(Seg(x, y, 21, 36, 39, 18), Seg(x, y, 25, 40, 43, 22)) - 1.5f;
  const float nodes = std::min(Diamond(x, y, 20, 41, 7.5f), Diamond(x, y, 42, 19, 7.5f)) - 0.5f;
  // The rails are cut back round the nodes, which are then drawn whole.
  return std::min(Cut(rails, nodes - 1.8f), nodes);
}

float GlyphGroup(float x, float y)
{
  float corners = 1e9f;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
    {
      // One corner of the dashed-off area, 17 units from the middle each way, with two arms of 6
      // units pointing back inwards along the sides.
      const float cx = 32 + sx * 17, cy = 32 + sy * 17;
      corners = std::min({corners, Seg(x, y, cx, cy, cx - sx * 6, cy), Seg(x, y, cx, cy, cx, cy - sy * 6)});
    }
  const float front = RoundedBox(x, y, 28, 28, 7.5f, 7.5f, 1.5f);
  const float back = std::fabs(RoundedBox(x, y, 37, 37, 7.5f, 7.5f, 1.5f)) - 1.8f;
  return std::min({corners - 1.8f, front, Cut(back, front - 2.2f)});
}

float GlyphSwap(float x, float y)
{
  const float top = std::min(Seg(x, y, 16, 24, 40, 24) - kStroke, ArrowHead(x, y, 49, 24, 1, 0, 10, 7));
  const float bottom = std::min(Seg(x, y, 48, 40, 24, 40) - kStroke, ArrowHead(x, y, 15, 40, -1, 0, 10, 7));
  return std::min(top, bottom);
}

float GlyphPencilPage(float x, float y)
{
  float page = std::fabs(RoundedBox(x, y, 26, 32, 11, 15, 2)) - 1.8f;
  for (float line : {25.0f, 31.0f, 37.0f})
    page = std::min(page, Seg(x, y, 21, line, 31, line) - 1.2f);
  const float body = Seg(x, y, 37, 40, 48, 21) - 3.6f;
  const float tip = Poly(x, y, {{40.1f, 41.8f}, {33.9f, 38.2f}, {33.5f, 46.1f}}) - 0.4f;
  // Shaft and tip are joined before the cut, so the page keeps clear of the whole pencil. The
  // short stroke removed from the pencil itself separates the tip from the shaft.
  const float pencil = std::min(body, tip);
  return std::min(Cut(page, pencil - 2.2f), Cut(pencil, Seg(x, y, 40.5f, 33.5f, 35.0f, 30.5f) - 0.9f));
}

float GlyphRedCross(float x, float y)
{
  return std::min(Seg(x, y, 24, 24, 40, 40), Seg(x, y, 40, 24, 24, 40)) - 3.2f;
}

// The save-changes dialog's "discard": a bold cross.
float GlyphDiscard(float x, float y)
{
  return std::min(Seg(x, y, 21, 21, 43, 43), Seg(x, y, 43, 21, 21, 43)) - 4.0f;
}

float GlyphSplineLink(float x, float y)
{
  // A cubic Bezier curve measured as 32 straight pieces. The dashed line below joins the same two
  // ends, so the picture shows the bent link against the straight one.
  float curve = 1e9f;
  CPoint last{18, 42};
  for (int i = 1; i <= 32; ++i)
  {
    const float t = static_cast<float>(i) / 32.0f, u = 1.0f - t;
    const CPoint p0{18, 42}, p1{34, 48}, p2{30, 16}, p3{46, 22};
    const CPoint p{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                   u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
    curve = std::min(curve, Seg(x, y, last.x, last.y, p.x, p.y));
    last = p;
  }
  const float straight = Dashed(x, y, 18, 42, 46, 22, 1.1f, 3.5f, 3.0f);
  const float nodes = std::min(Disc(x, y, 18, 42, 4.8f), Disc(x, y, 46, 22, 4.8f));
  return std::min({curve - 2.2f, straight, nodes});
}

float GlyphSplineCircle(float x, float y)
{
  const float node = std::fabs(Disc(x, y, 32, 30, 8)) - 2.0f;
  // The arc from 200 to 340 degrees passes below the node, and the strands carry its two ends up
  // to the small discs at either side.
  const float wrap = Arc(x, y, 32, 30, 14, 200.0f * kPi / 180.0f, 140.0f * kPi / 180.0f);
  const CPoint left = ArcPoint(32, 30, 14, 200.0f * kPi / 180.0f), right = ArcPoint(32, 30, 14, 340.0f * kPi / 180.0f);
  const float strands = std::min(Seg(x, y, left.x, left.y, 13, 18), Seg(x, y, right.x, right.y, 51, 18));
  return std::min({node, std::min(wrap, strands) - 2.0f, Disc(x, y, 13, 18, 3.2f), Disc(x, y, 51, 18, 3.2f)});
}

float GlyphAvoid(float x, float y)
{
  const float a = std::atan2(y - 36, x - 32);
  // The circle is split into ten equal angles with a dash in the middle of each. Multiplying by
  // the ring's radius of 12 turns the angle into a length, so a dash is 4.4 units long and repeats
  // about every 7.5.
  const float dashes = std::fabs(std::fmod(a + 4.0f * kPi, kPi / 5.0f) - kPi / 10.0f) * 12.0f - 2.2f;
  const float ring = std::max(Ring(x, y, 32, 36, 12, 1.6f), dashes);
  const float a0 = 25.0f * kPi / 180.0f, sweep = 130.0f * kPi / 180.0f;
  const float arc = Arc(x, y, 32, 36, 19, a0, sweep) - 2.0f;
  const CPoint end = ArcPoint(32, 36, 19, a0);
  const CPoint heading = ArcHeading(a0);
  const float head = ArrowHead(x, y, end.x - heading.x * 4.5f, end.y - heading.y * 4.5f, -heading.x, -heading.y, 7.5f, 5.5f);
  return std::min({Disc(x, y, 32, 36, 6), ring, arc, head});
}

float GlyphCrosshair(float x, float y)
{
  // The cross-hair is centred at (30, 30) because both rows using it add a badge at the lower
  // right. The ring reaches 12 units out and the badge 8.5, together 20.5, less than the 24
  // between their middles, so they do not touch.
  const float ring = Ring(x, y, 30, 30, 10, 2.0f);
  const float ticks = std::min({Seg(x, y, 30, 12, 30, 19), Seg(x, y, 30, 41, 30, 48), Seg(x, y, 12, 30, 19, 30),
                                Seg(x, y, 41, 30, 48, 30)}) -
                      2.0f;
  return std::min({ring, ticks, Disc(x, y, 30, 30, 3)});
}

float GlyphLeftRight(float x, float y)
{
  const float shaft = Seg(x, y, 20, 34, 44, 34) - kStroke;
  const float heads = std::min(ArrowHead(x, y, 13, 34, -1, 0, 10, 8), ArrowHead(x, y, 51, 34, 1, 0, 10, 8));
  const float axis = Dashed(x, y, 32, 13, 32, 27, 1.3f, 3.5f, 2.5f);
  return std::min({shaft, heads, axis});
}

float GlyphFlip(float x, float y)
{
  const float left = Poly(x, y, {{28, 17}, {28, 47}, {13, 47}}) - 0.6f;
  // The mirror image of the left triangle about x = 32 (28 becomes 36, 13 becomes 51), drawn as an
  // outline to tell the two sides apart.
  const float right = std::fabs(Poly(x, y, {{36, 17}, {36, 47}, {51, 47}})) - 1.6f;
  const float axis = Dashed(x, y, 32, 13, 32, 51, 1.2f, 3.5f, 2.5f);
  return std::min({left, right, axis});
}

// One turn almost round with its head; counter-clockwise when sweep > 0.
float CircularArrow(float x, float y, float cx, float cy, float r, float a0, float sweep, float halfWidth, float head)
{
  // Arc wants a sweep that is not negative, so a clockwise one is measured from its other end: 200
  // degrees with a sweep of -140 becomes 60 with 140. The head still goes to a0 + sweep.
  const float arc = Arc(x, y, cx, cy, r, std::min(a0, a0 + sweep), std::fabs(sweep)) - halfWidth;
  const float a1 = a0 + sweep;
  const CPoint end = ArcPoint(cx, cy, r, a1);
  CPoint heading = ArcHeading(a1);
  if (sweep < 0.0f)
    heading = {-heading.x, -heading.y};
  // The tip lies 0.6 of the head's length past the end of the arc and the base 0.4 before it, so
  // the head hides the stroke's round end.
  const float tip = ArrowHead(x, y, end.x + heading.x * head * 0.6f, end.y + heading.y * head * 0.6f, heading.x,
                              heading.y, head, head * 0.75f);
  return std::min(arc, tip);
}

float GlyphReset(float x, float y)
{
  return std::min(CircularArrow(x, y, 32, 32, 13, -60.0f * kPi / 180.0f, 270.0f * kPi / 180.0f, 2.4f, 9),
                  Disc(x, y, 32, 32, 3.2f));
}

float GlyphPlayPause(float x, float y)
{
  const float play = Poly(x, y, {{15, 17}, {15, 47}, {36, 32}}) - 1.2f;
  const float bars = std::min(RoundedBox(x, y, 42, 32, 2.6f, 12, 1), RoundedBox(x, y, 49.5f, 32, 2.6f, 12, 1));
  return std::min(play, bars);
}

// The handles, drawn over the selected object and turned by the handle's angle.
float GlyphResize(float x, float y)
{
  // One over the square root of two, which makes (-s, s) and (s, -s) the unit directions ArrowHead
  // needs.
  const float s = 0.70710678f;
  return std::min({Seg(x, y, 25, 39, 39, 25) - kStroke, ArrowHead(x, y, 19, 45, -s, s, 10, 7.5f),
                   ArrowHead(x, y, 45, 19, s, -s, 10, 7.5f)});
}

float GlyphDirection(float x, float y)
{
  return std::min({Seg(x, y, 18, 32, 38, 32) - 3.0f, ArrowHead(x, y, 49, 32, 1, 0, 12, 9), Disc(x, y, 18, 32, 4.5f)});
}

// An arrow that sets off to the right and turns up (left turn) or down.
float GlyphTurn(float x, float y, bool left)
{
  // s mirrors the figure about y = 32. For a left turn the curve goes from (20, 39) by way of (37,
  // 39) to (39, 26), that is, upwards.
  const float s = left ? 1.0f : -1.0f;
  const CPoint p0{20, 32 + s * 7}, p1{37, 32 + s * 7}, p2{39, 32 - s * 6};
  const float d = Len(p2.x - p1.x, p2.y - p1.y);
  // A quadratic curve arrives at its last point along the line from the middle control point, so
  // this unit vector makes the head continue the stroke without a kink.
  const float hx = (p2.x - p1.x) / d, hy = (p2.y - p1.y) / d;
  return std::min({Bezier(x, y, p0, p1, p2) - 2.8f, ArrowHead(x, y, p2.x + hx * 8, p2.y + hy * 8, hx, hy, 11, 8.5f),
                   Disc(x, y, p0.x, p0.y, 4.2f)});
}

float GlyphRotate(float x, float y)
{
  // Two clockwise arrows of 140 degrees, starting half a turn apart.
  return std::min(CircularArrow(x, y, 32, 32, 13, 200.0f * kPi / 180.0f, -140.0f * kPi / 180.0f, 2.8f, 10),
                  CircularArrow(x, y, 32, 32, 13, 20.0f * kPi / 180.0f, -140.0f * kPi / 180.0f, 2.8f, 10));
}

// ---- badges (in the units of the icon, drawn at the lower right)

constexpr float kBadgeX = 47.0f, kBadgeY = 47.0f, kBadgeR = 8.5f;

float BadgeGlyph(EBadge badge, float x, float y)
{
  // From here on the coordinates are relative to the badge's middle.
  const float u = x - kBadgeX, v = y - kBadgeY;
  switch (badge)
  {
  case Badge_Plus: return std::min(RoundedBox(u, v, 0, 0, 5, 1.5f, 0.6f), RoundedBox(u, v, 0, 0, 1.5f, 5, 0.6f));
  case Badge_Check: return std::min(Seg(u, v, -4.5f, 0, -1.5f, 3.5f), Seg(u, v, -1.5f, 3.5f, 4.5f, -3.5f)) - 1.5f;
  case Badge_Undo: return CircularArrow(u, v, 0, 0, 4.2f, -30.0f * kPi / 180.0f, 250.0f * kPi / 180.0f, 1.2f, 3.8f);
  // A distance so large that Cover gives nothing, so no symbol is drawn.
  default: return 1e9f;
  }
}

CColour BadgeColour(EBadge badge) { return FromRgb(badge == Badge_Undo ? kBadgeAmber : kBadgeGreen); }

// ---- the icon styles

// The pictogram in white over a darker shadow, a badge over both.
CColour PaintGlyph(CColour out, float x, float y, float scale, const Glyph& glyph, CColour shadow, float inside,
                   float clip, EBadge badge)
{
  // x, y and the distances are in icon units; scale is pixels per unit. The
  // pictogram may run onto the rim (clip) but never past it.
  const float drop = glyph(x, y - 1.6f / scale) * scale;
  // The glyph for this layer was sampled 1.6 pixels higher, which puts the shadow that far below
  // the pictogram. It is limited to the coloured area, while the white glyph on the next line may
  // run on to the clip edge.
  out = Over(WithAlpha(shadow, 0.55f * Cover(drop) * inside), out);
  out = Over(WithAlpha(kWhite, Cover(glyph(x, y) * scale) * clip), out);
  if (badge != Badge_None)
  {
    // The badge is stacked from the back: a dark halo 1.2 pixels wider than the disc, the white
    // disc, the coloured fill drawn 1.8 pixels inside it so that a white rim remains, and the
    // symbol. Another order would hide one of them.
    const float disc = Disc(x, y, kBadgeX, kBadgeY, kBadgeR) * scale;
    out = Over(WithAlpha(CColour{0.1f, 0.12f, 0.15f, 1.0f}, 0.5f * Cover(disc - 1.2f)), out);
    out = Over(WithAlpha(kWhite, Cover(disc)), out);
    const CColour colour = BadgeColour(badge);
    // The fill runs from lighter at the disc's top edge (0) to darker at its bottom edge (1).
    const CColour fill = Mix(Mix(colour, kWhite, 0.2f), Scale(colour, 0.8f), std::clamp((y - kBadgeY + kBadgeR) / (2 * kBadgeR), 0.0f, 1.0f));
    out = Over(WithAlpha(fill, Cover(disc + 1.8f)), out);
    out = Over(WithAlpha(kWhite, Cover(BadgeGlyph(badge, x, y) * scale)), out);
  }
  return out;
}

// A rounded tile in the family's colour, light at the top and deeper at the
// bottom, under a white rim with a dark hairline outside it, on a soft
// shadow: the rim reads on a dark world, the hairline on a light one.
CColour TileIcon(float px, float py, float size, uint32_t colour, const Glyph& glyph, EBadge badge)
{
  // px and py are pixels, x and y icon units. Shapes are measured in units and multiplied by
  // scale, because Cover expects pixels.
  const float scale = size / 64.0f;
  const float x = px / scale, y = py / scale;
  const CColour base = FromRgb(colour);
  const float tile = RoundedBox(x, y, 32, 32, 25, 25, 13) * scale;
  const float shadow = RoundedBox(x, y - 2.5f, 32, 32, 25, 25, 13) * scale;
  CColour out{0.0f, 0.0f, 0.0f, 0.32f * (1.0f - Smooth(-2.0f, 3.0f, shadow))};
  // The hairline is simply a tile 1.1 pixels larger, of which the white tile painted next leaves
  // only the edge visible.
  out = Over(WithAlpha(Scale(base, 0.3f), 0.8f * Cover(tile - 1.1f)), out);
  out = Over(WithAlpha(kWhite, Cover(tile)), out);
  // The coloured fill starts 2.6 units inside the tile's edge; the ring left between is the white
  // rim.
  const float inside = Cover(tile + 2.6f * scale);
  // The tint goes from light at y = 9 to dark at y = 55 and is held constant beyond these heights.
  CColour fill = Mix(Mix(base, kWhite, 0.22f), Scale(base, 0.78f), std::clamp((y - 9.0f) / 46.0f, 0.0f, 1.0f));
  fill = Mix(fill, kWhite, 0.14f * Smooth(31.0f, 12.0f, y) * Smooth(52.0f, 40.0f, Len(x - 32, (y - 10) * 2.2f)));
  out = Over(WithAlpha(fill, inside), out);
  return PaintGlyph(out, x, y, scale, glyph, Scale(base, 0.35f), inside, Cover(tile), badge);
}

// A round knob for the handles on the selected object: dark slate so that it
// stands out from the selection's own colour, rimmed in white.
CColour KnobIcon(float px, float py, float size, const Glyph& glyph)
{
  // Unlike TileIcon this measures the knob directly in pixels. At the usual size of 40 the radius
  // is 17, which leaves 3 pixels round the knob for the dark hairline and the shadow.
  const float c = size * 0.5f, radius = size * 0.5f - 3.0f;
  const CColour base = FromRgb(kHandleSlate);
  const float knob = Disc(px, py, c, c, radius);
  CColour out{0.0f, 0.0f, 0.0f, 0.35f * (1.0f - Smooth(-1.5f, 2.5f, Disc(px, py, c, c + 1.8f, radius)))};
  out = Over(WithAlpha(CColour{0.05f, 0.06f, 0.08f, 1.0f}, 0.85f * Cover(knob - 1.4f)), out);
  out = Over(WithAlpha(kWhite, Cover(knob)), out);
  const float inside = Cover(knob + 2.2f);
  const CColour fill = Mix(Mix(base, kWhite, 0.25f), Scale(base, 0.75f), std::clamp(py / size, 0.0f, 1.0f));
  out = Over(WithAlpha(fill, inside), out);
  // The glyph's 32 units across fill the knob's inner circle.
  const float scale = (radius - 4.5f) / 16.0f;
  // Maps the picture's middle to the pictogram's (32, 32). At size 40 the scale is 12.5 / 16,
  // about 0.78 pixels per unit, so a pixel 12.5 right of the middle falls on x = 48.
  const float x = 32.0f + (px - c) / scale, y = 32.0f + (py - c) / scale;
  return PaintGlyph(out, x, y, scale, glyph, CColour{0.02f, 0.03f, 0.05f, 1.0f}, inside, Cover(knob), Badge_None);
}

// The delete spot on an impulse line: a small red dot with a white cross.
CColour DeleteDot(float px, float py, float size)
{
  const float c = size * 0.5f, radius = size * 0.5f - 3.5f;
  const float dot = Disc(px, py, c, c, radius);
  CColour out{0.0f, 0.0f, 0.0f, 0.35f * (1.0f - Smooth(-1.0f, 2.0f, Disc(px, py, c, c + 1.2f, radius)))};
  out = Over(WithAlpha(CColour{0.2f, 0.03f, 0.03f, 1.0f}, 0.8f * Cover(dot - 1.0f)), out);
  out = Over(WithAlpha(kWhite, Cover(dot)), out);
  const CColour red = FromRgb(kDeleteRed);
  out = Over(WithAlpha(Mix(Mix(red, kWhite, 0.2f), Scale(red, 0.8f), py / size), Cover(dot + 2.0f)), out);
  // At the 32-pixel size the radius is 12.5 and the scale 0.625, so the arms of the cross, 8 units
  // each way, reach 5 pixels from the middle.
  const float scale = radius / 20.0f;
  const float x = 32.0f + (px - c) / scale, y = 32.0f + (py - c) / scale;
  return Over(WithAlpha(kWhite, Cover(GlyphRedCross(x, y) * scale)), out);
}

// ---- white pictures the drawing tints

// White where the shape is, a soft grey shade below and right of it so
// that a light tint still reads on a light panel.
CColour Tintable(float body, float shade)
{
  // The shape is fully opaque where it covers and the shade adds at most 0.35 beside it. With
  // shade alone lit is 0 and the grey 0.55; inside the shape both lit and grey are 1. Fully
  // transparent points return before the division by a.
  const float a = std::max(Cover(body), 0.35f * Cover(shade));
  if (a <= 0.0f)
    return CColour{};
  const float lit = Cover(body) / a;
  const float grey = 0.55f + 0.45f * lit;
  return CColour{grey, grey, grey, a};
}

constexpr int kCurveSize = 48;
// Plot area inside the 48-pixel picture. Bottom is larger than top because y grows downwards.
constexpr float kCurveLeft = 7.0f, kCurveRight = 41.0f, kCurveBottom = 39.0f, kCurveTop = 9.0f;

// The curve plotted through the game's own evaluation: a white line over a
// faint fill and two faint axes.
CColour CurvePlot(int32_t curve, float x, float y)
{
  float points[3];
  // The curve gets sample control values, the same ones for each pixel of the picture.
  EditCurvePoints(curve, points);
  auto plotted = [&](float px, float py) {
    // Distance to the curve drawn as 64 straight pieces, less half the line's width. A value of 0
    // lands on y = 39, 1 on y = 9 and 0.5 on y = 24. The first point only sets the start, hence
    // the test for i > 0.
    float best = 1e9f;
    CPoint last{};
    for (int i = 0; i <= 64; ++i)
    {
      const float t = static_cast<float>(i) / 64.0f;
      const CPoint p{kCurveLeft + (kCurveRight - kCurveLeft) * t,
                     kCurveBottom - (kCurveBottom - kCurveTop) * EvaluateCurve(curve, points, t)};
      if (i > 0)
        best = std::min(best, Seg(px, py, last.x, last.y, p.x, p.y));
      last = p;
    }
    return best - 1.5f;
  };
  const float axes = std::min(Seg(x, y, 4, 6, 4, 43), Seg(x, y, 4, 43, 44, 43)) - 0.7f;
  CColour out = WithAlpha(CColour{0.85f, 0.85f, 0.85f, 1.0f}, 0.45f * Cover(axes));
  if (x >= kCurveLeft && x <= kCurveRight)
  {
    // The fill covers this column from the curve's height down to just under the base line. Its
    // upper edge is hard, which does not show because the line is painted over it afterwards.
    const float t = (x - kCurveLeft) / (kCurveRight - kCurveLeft);
    const float top = kCurveBottom - (kCurveBottom - kCurveTop) * EvaluateCurve(curve, points, t);
    if (y > top && y < kCurveBottom + 2.0f)
      out = Over(CColour{1.0f, 1.0f, 1.0f, 0.16f}, out);
  }
  // The shade is the same line sampled one pixel up and to the left, which moves it down and to
  // the right.
  const CColour line = Tintable(plotted(x, y), plotted(x - 1.0f, y - 1.0f) - 0.3f);
  return Over(line, out);
}

// The picture's name of a curve: its stored name with " + " and blanks
// turned into '_' ("ease in + 50" gives "ease_in_50").
std::string CurveFileName(int32_t curve)
{
  std::string name;
  for (const char* c = kCurveNames[curve]; *c; ++c)
  {
    // The tests stop at the first mismatch, so a blank at the end of the name never leads to a
    // read past its closing zero. Skipping two characters leaves c on the second blank, so " + "
    // yields a single '_'.
    if (c[0] == ' ' && c[1] == '+' && c[2] == ' ')
      c += 2;
    name += *c == ' ' ? '_' : *c;
  }
  return name;
}

// ---- materials

// The nearest and second nearest of jittered points on a grid, and a value
// of the nearest one's cell.
struct CCells
{
  // m_fSecond minus m_fNearest is zero on the border between two cells and grows towards a cell's
  // middle. Stone and Sulfur use it to find their edges.
  float m_fNearest, m_fSecond, m_fValue;
};

CCells Cells(float x, float y, float cell, uint32_t seed)
{
  // floor, unlike a plain cast, also picks the right cell for negative coordinates. The nearest
  // point may belong to a neighbouring cell, so the loops look at the 3 x 3 cells around this one.
  const int ix = static_cast<int>(std::floor(x / cell)), iy = static_cast<int>(std::floor(y / cell));
  CCells out{1e9f, 1e9f, 0.0f};
  for (int j = iy - 1; j <= iy + 1; ++j)
    for (int i = ix - 1; i <= ix + 1; ++i)
    {
      // Different seeds for the horizontal shift, the vertical shift and the value keep the three
      // from following one another.
      const float px = (static_cast<float>(i) + 0.15f + 0.7f * NoiseHash(i, j, seed)) * cell;
      const float py = (static_cast<float>(j) + 0.15f + 0.7f * NoiseHash(i, j, seed + 7)) * cell;
      const float d = Len(x - px, y - py);
      if (d < out.m_fNearest)
      {
        // The former nearest point becomes the second nearest, so it has to be saved before it is
        // overwritten.
        out.m_fSecond = out.m_fNearest;
        out.m_fNearest = d;
        out.m_fValue = NoiseHash(i, j, seed + 13);
      }
      else if (d < out.m_fSecond)
        out.m_fSecond = d;
    }
  return out;
}

CColour Grass(float x, float y)
{
  // The unequal factors stretch the noise to spots nearly five times as high as they are wide,
  // which reads as upright streaks.
  const float streak = FractalNoise(x * 2.2f, y * 0.45f, 4.0f, 11, 5);
  CColour c = Mix(FromRgb(0x3C7A28), FromRgb(0x74BE48), streak);
  c = Mix(c, FromRgb(0x2C5E1E), Smooth(6.0f, 30.0f, y) * 0.35f);
  // Distance to thin upright lines about 3.3 pixels apart (3 / 0.9), which the noise bends so that
  // they do not look ruled.
  const float blades = std::fabs(std::fmod(x * 0.9f + ValueNoise(x, y, 5.0f, 3) * 3.0f, 3.0f) - 1.5f);
  return Mix(c, FromRgb(0xA8DC70), (1.0f - Smooth(0.0f, 0.5f, blades)) * Smooth(24.0f, 6.0f, y) * 0.45f);
}

CColour Dirt(float x, float y)
{
  CColour c = Mix(FromRgb(0x6B4426), FromRgb(0x9A6A40), FractalNoise(x, y, 6.0f, 21, 3));
  const CCells pebbles = Cells(x, y, 6.0f, 29);
  // The cell's value enlarges the pebble, and the factor 1.5 narrows its soft edge to two thirds
  // of a pixel. The same value also picks the pebble's colour below.
  const float pebble = Cover((pebbles.m_fNearest - (0.8f + 1.4f * pebbles.m_fValue)) * 1.5f);
  return Mix(c, Mix(FromRgb(0xB89468), FromRgb(0x7E6048), pebbles.m_fValue), pebble * 0.85f);
}

// Two layers of round leaves, each darker at its rim where the next one
// overlaps it.
CColour Foliage(float x, float y)
{
  CColour out = FromRgb(0x1F4A1C);
  for (int k = 0; k < 2; ++k)
  {
    // The second layer is moved by half a cell and has its own seed, so its leaves fall across the
    // gaps of the first.
    const float shift = 3.5f * static_cast<float>(k);
    const CCells cell = Cells(x + shift, y + shift, 7.0f, 41 + static_cast<uint32_t>(k) * 17);
    const float leaf = cell.m_fNearest - 3.4f - 0.8f * cell.m_fValue;
    const CColour green = Mix(FromRgb(0x2F6E2A), FromRgb(0x5AA03E), cell.m_fValue);
    out = Mix(out, Mix(green, Scale(green, 0.7f), Smooth(-3.0f, 0.0f, leaf)), Cover(leaf * 1.3f));
  }
  return out;
}

CColour Moss(float x, float y)
{
  const float n = FractalNoise(x, y, 5.0f, 51, 7);
  CColour c = Mix(FromRgb(0x4F6E22), FromRgb(0x8FAE3E), n);
  // The casts give all points within one pixel the same hash, which makes the specks whole pixels.
  // Sand and Snow do the same.
  const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 57);
  if (speck > 0.9f)
    c = Mix(c, FromRgb(0xC6DC6A), 0.7f);
  return c;
}

CColour Sand(float x, float y)
{
  // Waves that repeat about every 6.6 pixels down the picture, bent sideways by the inner sine so
  // that they are not straight bars.
  const float ripple = 0.5f + 0.5f * std::sin(y * 0.95f + std::sin(x * 0.28f) * 1.6f);
  CColour c = Mix(FromRgb(0xD2B577), FromRgb(0xEDD9A2), ripple * 0.7f + 0.3f * FractalNoise(x, y, 4.0f, 61, 3));
  const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 67);
  return speck > 0.85f ? Mix(c, FromRgb(0xA88A52), 0.5f) : c;
}

CColour Snow(float x, float y)
{
  const float drift = FractalNoise(x, y, 10.0f, 71, 5);
  CColour c = Mix(FromRgb(0xC9D9EA), FromRgb(0xF6F9FC), Smooth(0.25f, 0.65f, drift));
  const float sparkle = NoiseHash(static_cast<int>(x), static_cast<int>(y), 77);
  return sparkle > 0.93f ? Mix(c, kWhite, 0.9f) : c;
}

CColour Stone(float x, float y)
{
  const CCells cobbles = Cells(x, y, 9.0f, 81);
  // Close to zero where two cobbles meet; the return uses it to blend the dark joint colour into
  // the stone.
  const float mortar = cobbles.m_fSecond - cobbles.m_fNearest;
  CColour stone = Mix(FromRgb(0x7C8188), FromRgb(0xA9AEB5), cobbles.m_fValue);
  stone = Scale(stone, 0.9f + 0.2f * FractalNoise(x, y, 3.0f, 87, 3));
  // Light on the upper left of each cobble.
  stone = Mix(stone, FromRgb(0x50545A), Smooth(1.5f, 0.0f, mortar) * 0.5f);
  return Mix(FromRgb(0x44484E), stone, Smooth(0.4f, 1.4f, mortar));
}

CColour Wood(float x, float y)
{
  // Planks are 8 pixels high, so a 32-pixel swatch shows four. The number of the plank feeds both
  // its tone and the seed of its grain, so the grain breaks off at each gap.
  const float plank = std::floor(y / 8.0f);
  const float tone = NoiseHash(static_cast<int>(plank), 0, 91);
  const float grain = 0.5f + 0.5f * std::sin((y + ValueNoise(x, y, 7.0f, 93 + static_cast<uint32_t>(plank)) * 5.0f) * 2.4f);
  CColour c = Mix(FromRgb(0x8A5A30), FromRgb(0xC08A52), 0.35f + 0.4f * tone);
  c = Mix(c, FromRgb(0x6A4222), (1.0f - grain) * 0.45f);
  const float gap = std::fabs(std::fmod(y, 8.0f) - 0.5f);
  // Butt joints every 24 pixels, moved by 11 from plank to plank: x = 0 and 24 on the first, 13 on
  // the second, 2 and 26 on the third. joint reaches 12 at such a place, which is why the return
  // draws where it exceeds 11.5.
  const float joint = std::fabs(std::fmod(x + plank * 11.0f, 24.0f) - 12.0f);
  c = Mix(c, FromRgb(0x3E2612), Cover((gap - 0.6f) * 1.5f));
  return Mix(c, FromRgb(0x4E3018), Cover((11.5f - joint) * 1.5f) * 0.8f);
}

CColour Sulfur(float x, float y)
{
  const CCells facets = Cells(x, y, 7.0f, 101);
  // Small along the borders of the facets, which the next step but one lightens to look like
  // crystal edges.
  const float edge = facets.m_fSecond - facets.m_fNearest;
  CColour c = Mix(FromRgb(0xD9A41E), FromRgb(0xF6E050), facets.m_fValue);
  c = Mix(c, FromRgb(0xFFF6A8), Smooth(1.2f, 0.0f, edge) * 0.6f);
  const float bubble = Ring(x, y, 22, 11, 2.2f, 0.6f);
  return Mix(c, FromRgb(0xFFF8C8), Cover(bubble) * 0.8f);
}

CColour MetalRail(float x, float y)
{
  CColour c = Mix(FromRgb(0x3C434B), FromRgb(0x59626C), FractalNoise(x * 0.3f, y * 3.0f, 6.0f, 111, 3));
  for (float rail : {10.5f, 21.5f})
  {
    // Position across the rail, from -1 at its upper edge to 1 at its lower one. The test below
    // keeps the argument of the square root positive.
    const float across = (y - rail) / 3.5f;
    if (std::fabs(across) < 1.0f)
    {
      // The height of a half circle over the rail, 1 on its middle line and falling to 0 at the
      // edges, which shades the bar as if it were round.
      const float shine = std::sqrt(1.0f - across * across);
      const CColour steel = Mix(FromRgb(0x6E7781), FromRgb(0xE6ECF2), shine * shine * Smooth(0.6f, -0.4f, across));
      c = Mix(c, steel, Cover((std::fabs(across) - 1.0f) * 3.5f));
    }
  }
  for (float bolt : {6.0f, 16.0f, 26.0f})
    c = Mix(c, FromRgb(0xBFC6CE), Cover(Disc(x, y, bolt, 16, 1.3f)));
  return c;
}

CColour MaterialSwatch(float x, float y, CColour (*texture)(float, float))
{
  // The measures hold for a 32 x 32 picture only, the size WriteEditArt uses for materials.
  const float tile = RoundedBox(x, y, 16, 16, 14.5f, 14.5f, 6.5f);
  CColour out = WithAlpha(CColour{0.08f, 0.09f, 0.1f, 1.0f}, 0.75f * Cover(tile - 1.0f));
  out = Over(WithAlpha(kWhite, Cover(tile)), out);
  CColour inside = texture(x, y);
  inside = Mix(inside, kWhite, 0.12f * Smooth(16.0f, 4.0f, y));
  // The texture is computed for the whole picture and cropped here by its alpha, 1.6 pixels inside
  // the tile, which leaves the white rim. The result is clamped here, so WriteEditArt does not
  // clamp it again.
  inside.a = Cover(tile + 1.6f);
  return Clamp(Over(inside, out));
}

// ---- check boxes, sidebar marks, lamps, background

CColour CheckBox(float x, float y, bool on)
{
  const float box = RoundedBox(x, y, 12, 12, 9, 9, 3.5f);
  CColour out = WithAlpha(CColour{0.05f, 0.06f, 0.08f, 1.0f}, 0.7f * Cover(box - 1.0f));
  out = Over(WithAlpha(kWhite, Cover(box)), out);
  out = Over(WithAlpha(Mix(FromRgb(0x3A4858), FromRgb(0x222B36), y / 24.0f), Cover(box + 2.0f)), out);
  // Both states share the box painted above, so the picture does not jump when the tick comes or
  // goes.
  if (!on)
    return out;
  const float tick = std::min(Seg(x, y, 7.5f, 12.5f, 10.5f, 15.5f), Seg(x, y, 10.5f, 15.5f, 16.5f, 8.0f)) - 1.7f;
  return Over(WithAlpha(FromRgb(0x8AF2B4), Cover(tick)), out);
}

CColour SelectionMark(float x, float y)
{
  // Sampled a second time one pixel up and left, the shape serves as its own shade to the lower
  // right.
  auto shape = [](float px, float py) { return Poly(px, py, {{4, 3}, {13, 8}, {4, 13}}) - 0.6f; };
  return Tintable(shape(x, y), shape(x - 1.0f, y - 1.0f));
}

CColour SidebarCross(float x, float y)
{
  auto shape = [](float px, float py) { return std::min(Seg(px, py, 4, 4, 12, 12), Seg(px, py, 12, 4, 4, 12)) - 1.6f; };
  return Tintable(shape(x, y), shape(x - 1.0f, y - 1.0f));
}

// The ring round the alpha indicator with a checker inside, the sign of
// see-through.
CColour AlphaBackground(float x, float y)
{
  const float ring = Ring(x, y, 20, 20, 17, 1.6f);
  // Squares of 6 pixels alternate by whether the column and row numbers add up to an even number.
  // The casts round towards zero, which works here because the picture's coordinates are not
  // negative.
  const bool dark = (static_cast<int>(x / 6.0f) + static_cast<int>(y / 6.0f)) % 2 == 0;
  CColour out = WithAlpha(kWhite, (dark ? 0.55f : 0.2f) * Cover(Disc(x, y, 20, 20, 14.5f)));
  return Over(WithAlpha(kWhite, Cover(ring)), out);
}

// The same disc of radius 14.5 as the checker in AlphaBackground, so laid over each other the two
// match exactly.
CColour AlphaFill(float x, float y) { return WithAlpha(kWhite, Cover(Disc(x, y, 20, 20, 14.5f))); }

// A lamp of radius 10: lit is white, glowing a little past its rim; dark is
// grey glass. The drawing tints both.
CColour Lamp(float x, float y, bool lit)
{
  const float d = Len(x - 12, y - 12);
  CColour out{};
  // Only the lit lamp gets this soft halo, which reaches out to 12 pixels, the edge of the
  // 24-pixel picture.
  if (lit)
    out = WithAlpha(kWhite, 0.45f * Smooth(12.0f, 10.0f, d));
  const float glass = d - 10.0f;
  const float grey = lit ? 1.0f - 0.15f * Smooth(2.0f, 9.5f, d) : 0.52f - 0.16f * Smooth(2.0f, 9.5f, d);
  CColour body{grey, grey, grey, Cover(glass)};
  // A band from 8.3 to 10.1 pixels, just covering the edge of the glass. The colours mixed in
  // below carry body.a, so that mixing them does not change the coverage of the glass.
  const float rim = std::fabs(d - 9.2f) - 0.9f;
  body = Mix(body, CColour{0.86f, 0.86f, 0.86f, body.a}, Cover(rim) * (lit ? 0.4f : 0.9f));
  body = Mix(body, CColour{1.0f, 1.0f, 1.0f, body.a}, Cover(Disc(x, y, 8.5f, 8.5f, 2.2f)) * 0.6f);
  return Over(body, out);
}

CColour LampGlow(float x, float y, uint32_t colour)
{
  const float d = Len(x - 12, y - 12);
  const CColour c = FromRgb(colour);
  CColour out = WithAlpha(c, 0.5f * Smooth(12.0f, 9.0f, d));
  const CColour core = Mix(Mix(c, kWhite, 0.6f), c, Smooth(1.0f, 8.5f, d));
  // The coloured core has radius 9, one less than the lamp's glass, and its opacity falls from 0.9
  // in the middle to 0.75 at the edge.
  return Over(WithAlpha(core, (0.9f - 0.15f * d / 9.0f) * Cover(d - 9.0f)), out);
}

// Value noise on a lattice that repeats every `period` cells.
float PeriodicNoise(float x, float y, float cell, int period, uint32_t seed)
{
  const float gx = x / cell, gy = y / cell;
  const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  const float fx = NoiseSmooth(gx - static_cast<float>(ix)), fy = NoiseSmooth(gy - static_cast<float>(iy));
  // The remainder of a negative number is negative in C++, hence the added period: with a period
  // of 4 the index -1 becomes 3. The lattice's last column thus runs on into its first without a
  // seam.
  auto at = [&](int i, int j) { return NoiseHash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  // Blends along x on the upper and the lower lattice row, then between the two along y.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

constexpr int kBackgroundSize = 256;

// A calm, light grey the grid lines and the level read on: soft clouds, a
// dot on every 32 pixels and a little grain, all repeating every 256 pixels.
CColour Background(float x, float y)
{
  float v = 0.80f;
  // Cell size times period is 256 in each of these layers, which makes them meet at the picture's
  // edges. Taking off 0.5 lets the noise lighten as well as darken.
  v += 0.025f * (PeriodicNoise(x, y, 64.0f, kBackgroundSize / 64, 131) - 0.5f);
  v += 0.02f * (PeriodicNoise(x, y, 32.0f, kBackgroundSize / 32, 121) - 0.5f);
  v += 0.01f * (PeriodicNoise(x, y, 8.0f, kBackgroundSize / 8, 127) - 0.5f);
  // Offset from the middle of the current 32-pixel square, so the dots lie at 16, 48, 80 and so
  // on, clear of the picture's edges.
  const float dx = std::fmod(x, 32.0f) - 16.0f, dy = std::fmod(y, 32.0f) - 16.0f;
  v -= 0.07f * Cover(Len(dx, dy) - 1.1f);
  return CColour{v * 0.98f, v * 0.99f, v * 1.02f, 1.0f};
}

// ---- the table of pictures

enum EStyle
{
  Style_Tile,
  Style_Knob,
};

// Colour and badge are read for tiles only. Knobs have their own slate colour and no badge, so
// their rows hold 0 and Badge_None.
struct CIconRow
{
  const char* m_pName;
  EStyle m_eStyle;
  uint32_t m_uColour;
  Glyph m_Glyph;
  EBadge m_eBadge;
};

const std::vector<CIconRow>& IconRows()
{
  // Built once on the first call. The names become the file names below edit/, so they have to be
  // unique, also against those in PlainRows.
  static const std::vector<CIconRow> rows = {
    {"edit_resize", Style_Knob, 0, GlyphResize, Badge_None},
    {"edit_setdirection", Style_Knob, 0, GlyphDirection, Badge_None},
    {"edit_setdirection_l", Style_Knob, 0, [](float x, float y) { return GlyphTurn(x, y, true); }, Badge_None},
    {"edit_setdirection_r", Style_Knob, 0, [](float x, float y) { return GlyphTurn(x, y, false); }, Badge_None},
    {"edit_rotate", Style_Knob, 0, GlyphRotate, Badge_None},
    {"edit_flipselection", Style_Tile, kChangeViolet, GlyphFlip, Badge_None},
    {"edit_play", Style_Tile, kPlayAmber, GlyphPlayPause, Badge_None},
    {"edit_file", Style_Tile, kFileBlue, GlyphFolder, Badge_None},
    {"edit_file_new", Style_Tile, kFileBlue, GlyphNewPage, Badge_Plus},
    {"edit_file_open", Style_Tile, kFileBlue, GlyphOpenFolder, Badge_None},
    {"edit_file_save", Style_Tile, kFileBlue, GlyphFloppy, Badge_None},
    {"edit_view", Style_Tile, kViewTeal, GlyphEye, Badge_None},
    {"edit_layers_3", Style_Tile, kViewTeal, [](float x, float y) { return GlyphLayers(x, y, 3); }, Badge_None},
    {"edit_layers_2", Style_Tile, kViewTeal, [](float x, float y) { return GlyphLayers(x, y, 2); }, Badge_None},
    {"edit_layers_1", Style_Tile, kViewTeal, [](float x, float y) { return GlyphLayers(x, y, 1); }, Badge_None},
    {"edit_layers_0", Style_Tile, kViewTeal, [](float x, float y) { return GlyphLayers(x, y, 0); }, Badge_None},
    {"edit_view_gfx", Style_Tile, kViewTeal, GlyphPicture, Badge_None},
    {"edit_view_geometry", Style_Tile, kViewTeal, GlyphGeometry, Badge_None},
    {"edit_view_mechanics", Style_Tile, kViewTeal, GlyphGear, Badge_None},
    {"edit_view_fx", Style_Tile, kViewTeal, GlyphSparkle, Badge_None},
    {"edit_view_cameras", Style_Tile, kViewTeal, GlyphMovieCamera, Badge_None},
    {"edit_view_sound", Style_Tile, kViewTeal, GlyphSpeaker, Badge_None},
    {"edit_view_all", Style_Tile, kViewTeal, GlyphAll, Badge_None},
    {"edit_add", Style_Tile, kAddGreen, GlyphPlus, Badge_None},
    {"edit_link", Style_Tile, kAddGreen, GlyphChain, Badge_None},
    {"edit_add_impulse", Style_Tile, kImpulseCoral, GlyphImpulse, Badge_Plus},
    {"edit_addbutton", Style_Tile, kAddGreen, GlyphPushButton, Badge_Plus},
    {"edit_addrailnode", Style_Tile, kAddGreen, GlyphRailNode, Badge_Plus},
    {"edit_addraillink", Style_Tile, kAddGreen, GlyphRailLink, Badge_Plus},
    {"edit_group", Style_Tile, kChangeViolet, GlyphGroup, Badge_None},
    {"edit_settype", Style_Tile, kChangeViolet, GlyphSwap, Badge_None},
    {"edit_manualedit", Style_Tile, kChangeViolet, GlyphPencilPage, Badge_None},
    {"edit_delete", Style_Tile, kDeleteRed, GlyphTrash, Badge_None},
    {"edit_hide", Style_Tile, kChangeViolet, GlyphHidden, Badge_None},
    {"edit_spline_link", Style_Tile, kChangeViolet, GlyphSplineLink, Badge_None},
    {"edit_spline_circle", Style_Tile, kChangeViolet, GlyphSplineCircle, Badge_None},
    {"edit_collavoid", Style_Tile, kChangeViolet, GlyphAvoid, Badge_None},
    {"edit_precise_reset", Style_Tile, kChangeViolet, GlyphCrosshair, Badge_Undo},
    {"edit_precise_save", Style_Tile, kChangeViolet, GlyphCrosshair, Badge_Check},
    {"edit_leftright", Style_Tile, kChangeViolet, GlyphLeftRight, Badge_None},
    {"edit_reset", Style_Tile, kChangeViolet, GlyphReset, Badge_None},
    {"edit_test_impulse", Style_Tile, kImpulseCoral, GlyphBolt, Badge_None},
    {"button_save", Style_Tile, kAddGreen, GlyphFloppy, Badge_None},
    {"button_discard", Style_Tile, kDeleteRed, GlyphDiscard, Badge_None},
  };
  return rows;
}

constexpr int kIconSize = 64;
constexpr int kKnobSize = 40;
constexpr int kDeleteDotSize = 32;

struct CMaterialRow
{
  const char* m_pName;
  // A plain function pointer rather than std::function, which lets the table below be a
  // compile-time constant.
  CColour (*m_pTexture)(float, float);
};

constexpr CMaterialRow kMaterials[] = {
  {"grass", Grass}, {"dirt", Dirt},   {"foliage", Foliage}, {"moss", Moss},     {"sand", Sand},
  {"snow", Snow},   {"stone", Stone}, {"wood", Wood},       {"sulfur", Sulfur}, {"metal_rail", MetalRail},
};

// The named pictures besides the icons, curves and materials.
struct CPlainRow
{
  const char* m_pName;
  int m_iSize;
  std::function<CColour(float, float)> m_fnShade;
};

std::vector<CPlainRow> PlainRows()
{
  // The shading functions get pixel coordinates and have their measures built in, so a size here
  // can only change together with its function: the lamps, for example, are centred at 12 for a
  // picture of 24. The list is made anew on each call.
  return {
    {"edit_deleteimpulse", kDeleteDotSize, [](float x, float y) { return DeleteDot(x, y, kDeleteDotSize); }},
    {"check_on", 24, [](float x, float y) { return CheckBox(x, y, true); }},
    {"check_off", 24, [](float x, float y) { return CheckBox(x, y, false); }},
    {"sidebar_selectionmark", 16, SelectionMark},
    {"sidebar_cross", 16, SidebarCross},
    {"sidebar_alpha_bkg", 40, AlphaBackground},
    {"sidebar_alpha_fill", 40, AlphaFill},
    {"lamp_on", 24, [](float x, float y) { return Lamp(x, y, true); }},
    {"lamp_off", 24, [](float x, float y) { return Lamp(x, y, false); }},
    {"lamp_add_0", 24, [](float x, float y) { return LampGlow(x, y, 0x3FA0FF); }},
    {"lamp_add_1", 24, [](float x, float y) { return LampGlow(x, y, 0xFFD23A); }},
    {"lamp_add_2", 24, [](float x, float y) { return LampGlow(x, y, 0xFF4A3A); }},
    {"bkg", kBackgroundSize, Background},
  };
}
} // namespace

void EditCurvePoints(int32_t curve, float (&points)[3])
{
  const int32_t count = GetCurvePointCount(curve);
  // One control point gives a value of 0.5, two give 0 and 1, and otherwise the points are 0, 1,
  // 0. All three places are filled in each case, so the array never holds unset values.
  points[0] = count == 1 ? 0.5f : 0.0f;
  points[1] = count == 1 ? 0.5f : 1.0f;
  points[2] = count == 1 ? 0.5f : count == 2 ? 1.0f : 0.0f;
}

int EditArtPictureCount()
{
  // Has to match the four loops of WriteEditArt, one term for each.
  return static_cast<int>(IconRows().size() + PlainRows().size()) + kFxCurves + static_cast<int>(std::size(kMaterials));
}

bool WriteEditArt(const char* tool, const std::filesystem::path& root)
{
  bool ok = true;
  for (const CIconRow& row : IconRows())
  {
    // Knobs are painted at 40 pixels and tiles at 64; the painting functions receive this size and
    // scale the pictogram to it.
    const int size = row.m_eStyle == Style_Knob ? kKnobSize : kIconSize;
    const float s = static_cast<float>(size);
    // WritePicture stands to the left of && on purpose: with ok first, one failure would skip all
    // later pictures. This way each one is tried and a failure still makes the result false. The
    // loops below do the same.
    ok = WritePicture(tool, root, std::string("edit/") + row.m_pName, size, size,
                     [&](float x, float y) {
                       return Clamp(row.m_eStyle == Style_Knob ? KnobIcon(x, y, s, row.m_Glyph)
                                                               : TileIcon(x, y, s, row.m_uColour, row.m_Glyph, row.m_eBadge));
                     }) &&
         ok;
  }
  for (const CPlainRow& row : PlainRows())
    ok = WritePicture(tool, root, std::string("edit/") + row.m_pName, row.m_iSize, row.m_iSize,
                      [&](float x, float y) { return Clamp(row.m_fnShade(x, y)); }) &&
         ok;
  // The curve's number picks both its name and its shape, and the file names depend on
  // kCurveNames.
  for (int32_t curve = 0; curve < kFxCurves; ++curve)
    ok = WritePicture(tool, root, "edit/curves/" + CurveFileName(curve), kCurveSize, kCurveSize,
                      [&](float x, float y) { return Clamp(CurvePlot(curve, x, y)); }) &&
         ok;
  for (const CMaterialRow& row : kMaterials)
    ok = WritePicture(tool, root, std::string("edit/materials/") + row.m_pName, 32, 32,
                      [&](float x, float y) { return MaterialSwatch(x, y, row.m_pTexture); }) &&
         ok;
  // True only when each picture was written; after a failure the other pictures are still on disk.
  return ok;
}
