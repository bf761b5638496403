// Concave outlines of the visible pixels, simplified within one pixel of
// padding and cut into triangles by ear clipping.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/lib/PolygonPacker.h"

namespace PolygonPacker
{
namespace
{
int64_t Cross(const CPoint& o, const CPoint& a, const CPoint& b)
{
  return static_cast<int64_t>(a.m_iX - o.m_iX) * (b.m_iY - o.m_iY) - static_cast<int64_t>(a.m_iY - o.m_iY) * (b.m_iX - o.m_iX);
}

int64_t DoubleArea(const std::vector<CPoint>& loop)
{
  int64_t sum = 0;
  for (size_t i = 0; i < loop.size(); ++i)
  {
    const CPoint& a = loop[i];
    const CPoint& b = loop[(i + 1) % loop.size()];
    sum += static_cast<int64_t>(a.m_iX) * b.m_iY - static_cast<int64_t>(b.m_iX) * a.m_iY;
  }
  return sum;
}

// The picture's pixels sorted into regions. Filled pixels are the visible
// ones plus the few transparent ones that join pixels touching only at a
// corner, so that no outline touches itself or another. Each region is a
// 4-connected set of filled pixels; a transparent pixel next to a visible
// one (8 neighbours) is padding its region's outline may take in.
struct CRegions
{
  int m_iWidth = 0;
  int m_iHeight = 0;
  std::vector<uint8_t> m_lFilled;
  std::vector<uint8_t> m_lVisible;
  std::vector<int32_t> m_lOwner; // filled: its region; padding: the region that may take it; else -1
  int32_t m_iCount = 0;
  std::vector<CBox> m_lBoxes; // each region's filled pixels

  size_t At(int x, int y) const { return static_cast<size_t>(y) * m_iWidth + x; }
  bool Filled(int x, int y) const { return x >= 0 && y >= 0 && x < m_iWidth && y < m_iHeight && m_lFilled[At(x, y)]; }
  // A square the outline of the region may cut or cover without having to:
  // its padding and the pixels that join its corners.
  bool Free(int x, int y, int32_t region) const { return !m_lVisible[At(x, y)] && m_lOwner[At(x, y)] == region; }
};

bool NearVisible(const CPicture& picture, int x, int y)
{
  for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, picture.m_iHeight - 1); ++ny)
    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, picture.m_iWidth - 1); ++nx)
      if (picture.IsVisible(nx, ny))
        return true;
  return false;
}

void FindRegions(const CPicture& picture, CRegions& regions)
{
  const int w = picture.m_iWidth;
  const int h = picture.m_iHeight;
  regions.m_iWidth = w;
  regions.m_iHeight = h;
  regions.m_lFilled.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      regions.m_lFilled[regions.At(x, y)] = picture.IsVisible(x, y) ? 1 : 0;
  regions.m_lVisible = regions.m_lFilled;

  // Two filled pixels meeting only at a corner get one of the other two.
  for (bool changed = true; changed;)
  {
    changed = false;
    for (int y = 0; y + 1 < h; ++y)
    {
      for (int x = 0; x + 1 < w; ++x)
      {
        const bool a = regions.Filled(x, y), b = regions.Filled(x + 1, y);
        const bool c = regions.Filled(x, y + 1), d = regions.Filled(x + 1, y + 1);
        if (a == d && b == c && a != b)
        {
          const int bx = a ? x + 1 : x;
          const int by = y;
          const int ox = a ? x : x + 1;
          const int oy = y + 1;
          const bool first = NearVisible(picture, bx, by) || !NearVisible(picture, ox, oy);
          regions.m_lFilled[first ? regions.At(bx, by) : regions.At(ox, oy)] = 1;
          changed = true;
        }
      }
    }
  }

  regions.m_lOwner.assign(static_cast<size_t>(w) * h, -1);
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < h; ++y)
  {
    for (int x = 0; x < w; ++x)
    {
      if (!regions.m_lFilled[regions.At(x, y)] || regions.m_lOwner[regions.At(x, y)] >= 0)
        continue;
      const int32_t label = regions.m_iCount++;
      regions.m_lOwner[regions.At(x, y)] = label;
      regions.m_lBoxes.push_back({x, y, x + 1, y + 1});
      stack.push_back({x, y});
      while (!stack.empty())
      {
        const auto [px, py] = stack.back();
        stack.pop_back();
        CBox& box = regions.m_lBoxes.back();
        box.m_iLeft = std::min(box.m_iLeft, px);
        box.m_iTop = std::min(box.m_iTop, py);
        box.m_iRight = std::max(box.m_iRight, px + 1);
        box.m_iBottom = std::max(box.m_iBottom, py + 1);
        const int around[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& n : around)
        {
          if (regions.Filled(n[0], n[1]) && regions.m_lOwner[regions.At(n[0], n[1])] < 0)
          {
            regions.m_lOwner[regions.At(n[0], n[1])] = label;
            stack.push_back({n[0], n[1]});
          }
        }
      }
    }
  }

  // Padding goes to the lowest region with a visible pixel next to it.
  for (int y = 0; y < h; ++y)
  {
    for (int x = 0; x < w; ++x)
    {
      if (regions.m_lFilled[regions.At(x, y)])
        continue;
      int32_t best = -1;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
      {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
        {
          const int32_t owner = regions.m_lOwner[regions.At(nx, ny)];
          if (picture.IsVisible(nx, ny) && (best < 0 || owner < best))
            best = owner;
        }
      }
      regions.m_lOwner[regions.At(x, y)] = best;
    }
  }
}

struct CLoop
{
  int32_t m_iRegion = 0;
  std::vector<CPoint> m_lCorners;
};

// The boundaries of the filled pixels, walked with the filled side on the
// right: outer loops clockwise on screen, holes counter-clockwise.
std::vector<CLoop> TraceLoops(const CRegions& regions, bool& ok)
{
  ok = true;
  enum : uint8_t
  {
    kNone,
    kRight,
    kDown,
    kLeft,
    kUp,
    kVisited = 8
  };
  const int w = regions.m_iWidth;
  const int h = regions.m_iHeight;
  const size_t stride = static_cast<size_t>(w) + 1;
  std::vector<uint8_t> out(stride * (static_cast<size_t>(h) + 1), kNone);
  auto vertex = [&](int x, int y) -> uint8_t& { return out[static_cast<size_t>(y) * stride + x]; };
  for (int y = 0; y < h; ++y)
  {
    for (int x = 0; x < w; ++x)
    {
      if (!regions.Filled(x, y))
        continue;
      if (!regions.Filled(x, y - 1))
        vertex(x, y) = kRight;
      if (!regions.Filled(x + 1, y))
        vertex(x + 1, y) = kDown;
      if (!regions.Filled(x, y + 1))
        vertex(x + 1, y + 1) = kLeft;
      if (!regions.Filled(x - 1, y))
        vertex(x, y + 1) = kUp;
    }
  }
  static const int kStep[5][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  std::vector<CLoop> loops;
  for (int y = 0; y <= h; ++y)
  {
    for (int x = 0; x <= w; ++x)
    {
      const uint8_t first = vertex(x, y);
      if (first == kNone || (first & kVisited))
        continue;
      CLoop loop;
      // The region on the right of the first edge.
      static const int kRightPixel[5][2] = {{0, 0}, {0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
      loop.m_iRegion = regions.m_lOwner[regions.At(x + kRightPixel[first][0], y + kRightPixel[first][1])];
      int cx = x, cy = y;
      uint8_t dir = first;
      loop.m_lCorners.push_back({x, y});
      for (;;)
      {
        vertex(cx, cy) |= kVisited;
        cx += kStep[dir][0];
        cy += kStep[dir][1];
        if (cx == x && cy == y)
          break;
        const uint8_t next = vertex(cx, cy) & 7;
        if (next == kNone)
        {
          ok = false;
          return {};
        }
        if (next != dir)
          loop.m_lCorners.push_back({cx, cy});
        dir = next;
      }
      loops.push_back(std::move(loop));
    }
  }
  return loops;
}

// Whether the open segment a-b passes only through padding of the region
// (it never runs along a grid line: that could cut a pixel off unseen).
bool ChordIsFree(const CRegions& regions, int32_t region, const CPoint& a, const CPoint& b)
{
  const int64_t dx = b.m_iX - a.m_iX;
  const int64_t dy = b.m_iY - a.m_iY;
  if (dx == 0 || dy == 0)
    return false;
  const int sx = dx > 0 ? 1 : -1;
  const int sy = dy > 0 ? 1 : -1;
  const int64_t n = std::llabs(dx);
  const int64_t m = std::llabs(dy);
  int x = a.m_iX + (sx < 0 ? -1 : 0);
  int y = a.m_iY + (sy < 0 ? -1 : 0);
  int64_t k = 1, l = 1; // next vertical and horizontal grid line crossed, at k / n and l / m
  for (;;)
  {
    if (!regions.Free(x, y, region))
      return false;
    if (k >= n && l >= m)
      return true;
    const int64_t kx = k * m;
    const int64_t ly = l * n;
    if (kx < ly)
    {
      x += sx;
      ++k;
    }
    else if (ly < kx)
    {
      y += sy;
      ++l;
    }
    else
    {
      x += sx;
      y += sy;
      ++k;
      ++l;
    }
  }
}

void DropStraightCorners(std::vector<CPoint>& loop)
{
  for (bool changed = true; changed && loop.size() >= 3;)
  {
    changed = false;
    for (size_t i = 0; i < loop.size() && loop.size() >= 3; ++i)
    {
      const CPoint& prev = loop[(i + loop.size() - 1) % loop.size()];
      const CPoint& next = loop[(i + 1) % loop.size()];
      if (Cross(prev, loop[i], next) == 0)
      {
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
    }
  }
}

// Greedy: from each kept corner the farthest later corner a free chord reaches.
std::vector<CPoint> SimplifyLoop(const CRegions& regions, const CLoop& loop)
{
  const std::vector<CPoint>& c = loop.m_lCorners;
  const size_t n = c.size();
  std::vector<CPoint> kept = {c[0]};
  for (size_t i = 0; i < n;)
  {
    size_t j = i + 1;
    while (j + 1 <= n && ChordIsFree(regions, loop.m_iRegion, c[i], c[(j + 1) % n]))
      ++j;
    if (j < n)
      kept.push_back(c[j]);
    i = j;
  }
  DropStraightCorners(kept);
  return kept;
}

bool SegmentsTouch(const CPoint& a, const CPoint& b, const CPoint& c, const CPoint& d)
{
  if (std::max(a.m_iX, b.m_iX) < std::min(c.m_iX, d.m_iX) || std::max(c.m_iX, d.m_iX) < std::min(a.m_iX, b.m_iX) ||
      std::max(a.m_iY, b.m_iY) < std::min(c.m_iY, d.m_iY) || std::max(c.m_iY, d.m_iY) < std::min(a.m_iY, b.m_iY))
    return false;
  const int64_t d1 = Cross(a, b, c), d2 = Cross(a, b, d), d3 = Cross(c, d, a), d4 = Cross(c, d, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  auto onSegment = [](const CPoint& p, const CPoint& q, const CPoint& r) {
    return std::min(p.m_iX, q.m_iX) <= r.m_iX && r.m_iX <= std::max(p.m_iX, q.m_iX) && std::min(p.m_iY, q.m_iY) <= r.m_iY &&
           r.m_iY <= std::max(p.m_iY, q.m_iY);
  };
  return (d1 == 0 && onSegment(a, b, c)) || (d2 == 0 && onSegment(a, b, d)) || (d3 == 0 && onSegment(c, d, a)) ||
         (d4 == 0 && onSegment(c, d, b));
}

// Whether the point, on no edge of the loop, lies inside it.
bool InsideLoop(const std::vector<CPoint>& loop, const CPoint& p)
{
  bool inside = false;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
  {
    const CPoint& a = loop[i];
    const CPoint& b = loop[j];
    if ((a.m_iY > p.m_iY) != (b.m_iY > p.m_iY))
    {
      // x of the crossing compared with p's, without division.
      const int64_t lhs = static_cast<int64_t>(p.m_iX - a.m_iX) * (b.m_iY - a.m_iY);
      const int64_t rhs = static_cast<int64_t>(b.m_iX - a.m_iX) * (p.m_iY - a.m_iY);
      if ((b.m_iY > a.m_iY) ? lhs < rhs : lhs > rhs)
        inside = !inside;
    }
  }
  return inside;
}

// No two edges of the outline meet except neighbours at their shared
// corner, and each hole lies inside the outer loop and outside the others.
bool IsSimple(const COutline& outline)
{
  for (size_t h = 0; h < outline.m_lHoles.size(); ++h)
  {
    const CPoint& corner = outline.m_lHoles[h][0];
    if (!InsideLoop(outline.m_lOuter, corner))
      return false;
    for (size_t k = 0; k < outline.m_lHoles.size(); ++k)
      if (k != h && InsideLoop(outline.m_lHoles[k], corner))
        return false;
  }
  struct CEdge
  {
    CPoint m_A, m_B;
    size_t m_iLoop, m_iIndex, m_iSize;
  };
  std::vector<CEdge> edges;
  auto add = [&](const std::vector<CPoint>& loop, size_t index) {
    for (size_t i = 0; i < loop.size(); ++i)
      edges.push_back({loop[i], loop[(i + 1) % loop.size()], index, i, loop.size()});
  };
  add(outline.m_lOuter, 0);
  for (size_t h = 0; h < outline.m_lHoles.size(); ++h)
    add(outline.m_lHoles[h], h + 1);
  std::sort(edges.begin(), edges.end(),
            [](const CEdge& a, const CEdge& b) { return std::min(a.m_A.m_iX, a.m_B.m_iX) < std::min(b.m_A.m_iX, b.m_B.m_iX); });
  for (size_t i = 0; i < edges.size(); ++i)
  {
    const int right = std::max(edges[i].m_A.m_iX, edges[i].m_B.m_iX);
    for (size_t j = i + 1; j < edges.size() && std::min(edges[j].m_A.m_iX, edges[j].m_B.m_iX) <= right; ++j)
    {
      const CEdge& e = edges[i];
      const CEdge& f = edges[j];
      // Neighbours share their corner; straight corners are gone, so they
      // meet nowhere else.
      if (e.m_iLoop == f.m_iLoop &&
          ((e.m_iIndex + 1) % e.m_iSize == f.m_iIndex || (f.m_iIndex + 1) % f.m_iSize == e.m_iIndex))
        continue;
      if (SegmentsTouch(e.m_A, e.m_B, f.m_A, f.m_B))
        return false;
    }
  }
  return true;
}

// The outline covers every visible pixel of its region by its centre and
// takes in no centre the region may not take.
bool CoversItsRegion(const CRegions& regions, int32_t region, const COutline& outline)
{
  // The outline's corners are some of the exact outline's, so it lies in
  // the box of the region's pixels.
  const CBox& box = regions.m_lBoxes[static_cast<size_t>(region)];
  const int top = box.m_iTop, bottom = box.m_iBottom, left = box.m_iLeft, right = box.m_iRight;
  // Per row, where the edges cross the row's centre line: +1 going up, so
  // that the inside of a clockwise loop counts 1.
  std::vector<std::vector<std::pair<double, int>>> rows(static_cast<size_t>(bottom - top));
  auto addLoop = [&](const std::vector<CPoint>& loop) {
    for (size_t i = 0; i < loop.size(); ++i)
    {
      const CPoint& a = loop[i];
      const CPoint& b = loop[(i + 1) % loop.size()];
      if (a.m_iY == b.m_iY)
        continue;
      const int y0 = std::min(a.m_iY, b.m_iY), y1 = std::max(a.m_iY, b.m_iY);
      for (int y = y0; y < y1; ++y)
      {
        const double t = (y + 0.5 - a.m_iY) / static_cast<double>(b.m_iY - a.m_iY);
        rows[static_cast<size_t>(y - top)].push_back({a.m_iX + t * (b.m_iX - a.m_iX), b.m_iY < a.m_iY ? 1 : -1});
      }
    }
  };
  addLoop(outline.m_lOuter);
  for (const auto& hole : outline.m_lHoles)
    addLoop(hole);

  for (int y = top; y < bottom; ++y)
  {
    auto& crossings = rows[static_cast<size_t>(y - top)];
    std::sort(crossings.begin(), crossings.end());
    size_t next = 0;
    int winding = 0;
    for (int x = left; x < right; ++x)
    {
      const double centre = x + 0.5;
      while (next < crossings.size() && crossings[next].first < centre)
        winding += crossings[next++].second;
      // Holes lie inside the outer loop and apart from each other.
      if (winding != 0 && winding != 1)
        return false;
      const bool inside = winding == 1;
      const size_t at = regions.At(x, y);
      const bool own = regions.m_lOwner[at] == region;
      if (regions.m_lVisible[at] && own && !inside)
        return false;
      if (inside && !own)
        return false;
    }
  }
  return true;
}

// Ear clipping over a doubly linked ring of corners; holes are joined to
// the outer loop by a bridge walked both ways.
class CEarClipper
{
public:
  bool Run(const COutline& outline, uint32_t firstVertex, std::vector<CTriangle>& triangles)
  {
    m_lNodes.clear();
    int outer = AddLoop(outline.m_lOuter, firstVertex);
    uint32_t next = firstVertex + static_cast<uint32_t>(outline.m_lOuter.size());
    std::vector<int> holes;
    for (const auto& hole : outline.m_lHoles)
    {
      holes.push_back(AddLoop(hole, next));
      next += static_cast<uint32_t>(hole.size());
    }
    // Rightmost holes first, each bridged towards +x.
    std::vector<std::pair<int, int>> order;
    for (int start : holes)
    {
      int best = start;
      for (int n = m_lNodes[start].m_iNext; n != start; n = m_lNodes[n].m_iNext)
      {
        const CPoint& p = m_lNodes[n].m_Point;
        const CPoint& b = m_lNodes[best].m_Point;
        if (p.m_iX > b.m_iX || (p.m_iX == b.m_iX && p.m_iY < b.m_iY))
          best = n;
      }
      order.push_back({-m_lNodes[best].m_Point.m_iX, best});
    }
    std::sort(order.begin(), order.end());
    for (const auto& [key, hole] : order)
    {
      (void)key;
      const int bridge = FindBridge(hole, outer);
      if (bridge < 0)
        return false;
      Split(bridge, hole);
    }
    return Clip(outer, triangles);
  }

private:
  struct CNode
  {
    CPoint m_Point;
    uint32_t m_iVertex;
    int m_iPrev;
    int m_iNext;
    bool m_bRemoved;
  };

  int AddLoop(const std::vector<CPoint>& loop, uint32_t firstVertex)
  {
    const int first = static_cast<int>(m_lNodes.size());
    const int count = static_cast<int>(loop.size());
    for (int i = 0; i < count; ++i)
      m_lNodes.push_back({loop[static_cast<size_t>(i)], firstVertex + static_cast<uint32_t>(i), first + (i + count - 1) % count,
                          first + (i + 1) % count, false});
    return first;
  }

  const CPoint& P(int n) const { return m_lNodes[static_cast<size_t>(n)].m_Point; }
  int Prev(int n) const { return m_lNodes[static_cast<size_t>(n)].m_iPrev; }
  int Next(int n) const { return m_lNodes[static_cast<size_t>(n)].m_iNext; }

  // Whether the direction from a to b lies inside the polygon's angle at a.
  bool LocallyInside(int a, const CPoint& b) const
  {
    const CPoint& prev = P(Prev(a));
    const CPoint& next = P(Next(a));
    const CPoint& at = P(a);
    if (Cross(prev, at, next) > 0)
      return Cross(at, b, next) < 0 && Cross(at, prev, b) < 0;
    return Cross(at, b, prev) > 0 || Cross(at, next, b) > 0;
  }

  // Whether segment a-b meets any edge of the rings it is not an end of.
  bool Crosses(const CPoint& a, const CPoint& b) const
  {
    for (size_t i = 0; i < m_lNodes.size(); ++i)
    {
      const CNode& node = m_lNodes[i];
      if (node.m_bRemoved)
        continue;
      const CPoint& p = node.m_Point;
      const CPoint& q = P(node.m_iNext);
      if (p == a || p == b || q == a || q == b)
        continue;
      if (SegmentsTouch(a, b, p, q))
        return true;
    }
    return false;
  }

  // The nearest corner of the combined ring that the hole's corner sees.
  int FindBridge(int hole, int outer) const
  {
    const CPoint& h = P(hole);
    std::vector<std::pair<int64_t, int>> candidates;
    int n = outer;
    do
    {
      const CPoint& p = P(n);
      const int64_t dx = p.m_iX - h.m_iX, dy = p.m_iY - h.m_iY;
      candidates.push_back({dx * dx + dy * dy, n});
      n = Next(n);
    } while (n != outer);
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [distance, candidate] : candidates)
    {
      if (distance == 0)
        continue;
      const CPoint& m = P(candidate);
      if (LocallyInside(candidate, h) && LocallyInside(hole, m) && !Crosses(h, m))
        return candidate;
    }
    return -1;
  }

  // Joins the ring of b into the ring of a along a-b, walked both ways.
  void Split(int a, int b)
  {
    const int a2 = static_cast<int>(m_lNodes.size());
    m_lNodes.push_back(m_lNodes[static_cast<size_t>(a)]);
    const int b2 = static_cast<int>(m_lNodes.size());
    m_lNodes.push_back(m_lNodes[static_cast<size_t>(b)]);
    const int an = Next(a);
    const int bp = Prev(b);
    m_lNodes[static_cast<size_t>(a)].m_iNext = b;
    m_lNodes[static_cast<size_t>(b)].m_iPrev = a;
    m_lNodes[static_cast<size_t>(a2)].m_iNext = an;
    m_lNodes[static_cast<size_t>(an)].m_iPrev = a2;
    m_lNodes[static_cast<size_t>(b2)].m_iNext = a2;
    m_lNodes[static_cast<size_t>(a2)].m_iPrev = b2;
    m_lNodes[static_cast<size_t>(bp)].m_iNext = b2;
    m_lNodes[static_cast<size_t>(b2)].m_iPrev = bp;
  }

  bool InTriangle(const CPoint& a, const CPoint& b, const CPoint& c, const CPoint& p) const
  {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
  }

  bool IsEar(int ear) const
  {
    const int pa = Prev(ear), pc = Next(ear);
    const CPoint& a = P(pa);
    const CPoint& b = P(ear);
    const CPoint& c = P(pc);
    if (Cross(a, b, c) <= 0)
      return false;
    for (int n = Next(pc); n != pa; n = Next(n))
    {
      const CPoint& p = P(n);
      if (!(p == a || p == b || p == c))
      {
        // Only a reflex corner can be where the ring comes into the triangle.
        if (Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0 && Cross(P(Prev(n)), p, P(Next(n))) <= 0)
          return false;
        continue;
      }
      // The ring passes a corner twice (a bridge end): its other edges there
      // must not leave into the triangle.
      for (const int o : {Prev(n), Next(n)})
      {
        const CPoint& q = P(o);
        const bool byAB = Cross(a, b, q) > 0, byBC = Cross(b, c, q) > 0, byCA = Cross(c, a, q) > 0;
        if ((p == a && byAB && byCA) || (p == b && byAB && byBC) || (p == c && byBC && byCA))
          return false;
      }
    }
    return true;
  }

  void Remove(int n)
  {
    m_lNodes[static_cast<size_t>(n)].m_bRemoved = true;
    m_lNodes[static_cast<size_t>(Prev(n))].m_iNext = Next(n);
    m_lNodes[static_cast<size_t>(Next(n))].m_iPrev = Prev(n);
  }

  // Drops corners that add no area: repeated points and straight or folded
  // corners. Their vertices stay unused.
  int Filter(int start)
  {
    int n = start;
    int stop = start;
    for (;;)
    {
      const int prev = Prev(n), next = Next(n);
      if (prev == next)
        return n;
      if (P(n) == P(next) || Cross(P(prev), P(n), P(next)) == 0)
      {
        Remove(n);
        n = stop = prev;
        continue;
      }
      n = next;
      if (n == stop)
        return n;
    }
  }

  bool Clip(int start, std::vector<CTriangle>& triangles)
  {
    int ear = Filter(start);
    int stop = ear;
    bool filtered = true;
    while (Prev(ear) != Next(ear))
    {
      const int prev = Prev(ear), next = Next(ear);
      if (IsEar(ear))
      {
        triangles.push_back({{m_lNodes[static_cast<size_t>(prev)].m_iVertex, m_lNodes[static_cast<size_t>(ear)].m_iVertex,
                              m_lNodes[static_cast<size_t>(next)].m_iVertex}});
        Remove(ear);
        ear = Next(next);
        stop = ear;
        filtered = false;
        continue;
      }
      ear = next;
      if (ear == stop)
      {
        if (filtered)
          return false;
        ear = stop = Filter(ear);
        filtered = true;
      }
    }
    return true;
  }

  std::vector<CNode> m_lNodes;
};

size_t TriangleCount(const std::vector<COutline>& outlines)
{
  size_t count = 0;
  for (const COutline& o : outlines)
  {
    size_t corners = o.m_lOuter.size();
    for (const auto& hole : o.m_lHoles)
      corners += hole.size() + 2;
    count += corners - 2;
  }
  return count;
}
} // namespace

bool TraceOutlines(const CPicture& picture, std::vector<COutline>& outlines, bool simplify)
{
  outlines.clear();
  CRegions regions;
  FindRegions(picture, regions);
  bool traced = false;
  const std::vector<CLoop> loops = TraceLoops(regions, traced);
  if (!traced)
    return false;
  std::vector<COutline> exact(static_cast<size_t>(regions.m_iCount));
  std::vector<COutline> simple(static_cast<size_t>(regions.m_iCount));
  for (const CLoop& loop : loops)
  {
    const bool outer = DoubleArea(loop.m_lCorners) > 0;
    COutline& e = exact[static_cast<size_t>(loop.m_iRegion)];
    COutline& s = simple[static_cast<size_t>(loop.m_iRegion)];
    if (outer)
      e.m_lOuter = loop.m_lCorners;
    else
      e.m_lHoles.push_back(loop.m_lCorners);
    if (!simplify)
      continue;
    std::vector<CPoint> kept = SimplifyLoop(regions, loop);
    // A hole filled up by its padding is gone; a loop turned inside out
    // keeps its corners.
    const int64_t area = DoubleArea(kept);
    if (kept.size() < 3 || area == 0 || (area > 0) != outer)
    {
      if (outer)
        s.m_lOuter = loop.m_lCorners;
      else if (area != 0 && kept.size() >= 3)
        s.m_lHoles.push_back(loop.m_lCorners);
      continue;
    }
    if (outer)
      s.m_lOuter = std::move(kept);
    else
      s.m_lHoles.push_back(std::move(kept));
  }
  if (!simplify)
  {
    outlines = std::move(exact);
    return true;
  }
  for (int32_t r = 0; r < regions.m_iCount; ++r)
  {
    COutline& s = simple[static_cast<size_t>(r)];
    if (!IsSimple(s) || !CoversItsRegion(regions, r, s))
      s = exact[static_cast<size_t>(r)];
  }
  outlines = std::move(simple);
  return true;
}

bool TriangulateOutlines(const std::vector<COutline>& outlines, CMesh& mesh)
{
  mesh = CMesh();
  CEarClipper clipper;
  std::vector<CTriangle> triangles;
  std::vector<CPoint> vertices;
  for (const COutline& outline : outlines)
  {
    if (outline.m_lOuter.size() < 3)
      continue;
    const uint32_t first = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), outline.m_lOuter.begin(), outline.m_lOuter.end());
    for (const auto& hole : outline.m_lHoles)
      vertices.insert(vertices.end(), hole.begin(), hole.end());
    if (!clipper.Run(outline, first, triangles))
      return false;
  }
  // Corners no triangle uses are left out; the others keep their order.
  std::vector<uint32_t> remap(vertices.size(), UINT32_MAX);
  for (const CTriangle& t : triangles)
    for (uint32_t index : t.m_aIndex)
      remap[index] = 0;
  for (size_t i = 0; i < vertices.size(); ++i)
  {
    if (remap[i] == UINT32_MAX)
      continue;
    remap[i] = static_cast<uint32_t>(mesh.m_lVertices.size());
    mesh.m_lVertices.push_back(vertices[i]);
  }
  for (CTriangle& t : triangles)
    for (uint32_t& index : t.m_aIndex)
      index = remap[index];
  mesh.m_lTriangles = std::move(triangles);
  return true;
}

CMesh TraceMesh(const CPicture& picture)
{
  std::vector<COutline> outlines;
  CMesh mesh;
  // The exact outlines when the simplified ones would not cut.
  for (const bool simplify : {true, false})
  {
    if (TraceOutlines(picture, outlines, simplify) && TriangleCount(outlines) <= static_cast<size_t>(kMaxTriangles) &&
        TriangulateOutlines(outlines, mesh))
      return mesh;
  }
  return Triangulate(TraceHulls(picture));
}

std::vector<uint8_t> CoveredPixels(const CMesh& mesh, int width, int height)
{
  std::vector<uint8_t> covered(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  for (const CTriangle& t : mesh.m_lTriangles)
  {
    const CPoint& a = mesh.m_lVertices[t.m_aIndex[0]];
    const CPoint& b = mesh.m_lVertices[t.m_aIndex[1]];
    const CPoint& c = mesh.m_lVertices[t.m_aIndex[2]];
    const int64_t area = Cross(a, b, c);
    if (area == 0)
      continue;
    const int x0 = std::max(std::min({a.m_iX, b.m_iX, c.m_iX}), 0);
    const int x1 = std::min(std::max({a.m_iX, b.m_iX, c.m_iX}), width);
    const int y0 = std::max(std::min({a.m_iY, b.m_iY, c.m_iY}), 0);
    const int y1 = std::min(std::max({a.m_iY, b.m_iY, c.m_iY}), height);
    const CPoint corners[3] = {a, b, c};
    // Separating axes: the box's two and the triangle's three edge normals.
    // The square is on the outer side of (or on) an edge when its corner
    // furthest inside is: the corner that the edge's direction picks.
    int cornerX[3], cornerY[3];
    for (int e = 0; e < 3; ++e)
    {
      const int dx = corners[(e + 1) % 3].m_iX - corners[e].m_iX;
      const int dy = corners[(e + 1) % 3].m_iY - corners[e].m_iY;
      cornerX[e] = area > 0 ? dy < 0 : dy > 0;
      cornerY[e] = area > 0 ? dx > 0 : dx < 0;
    }
    for (int y = y0; y < y1; ++y)
    {
      for (int x = x0; x < x1; ++x)
      {
        bool apart = false;
        for (int e = 0; e < 3 && !apart; ++e)
        {
          const CPoint s = {x + cornerX[e], y + cornerY[e]};
          const int64_t side = Cross(corners[e], corners[(e + 1) % 3], s);
          apart = area > 0 ? side <= 0 : side >= 0;
        }
        if (!apart)
          covered[static_cast<size_t>(y) * width + x] = 1;
      }
    }
  }
  return covered;
}
} // namespace PolygonPacker
