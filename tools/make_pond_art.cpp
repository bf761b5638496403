// Paints the pond beside the pinball table from its level's geometry: the
// bank and the basin are bodies only and draw nothing in play. Reads
// <root>/data/levels/bumbleglen_pond/level.json and writes
// <root>/data/levels/bumbleglen_pond/art/pond.png, 1200 x 896 straight alpha
// over level pixels x -600..600, y -448..448 (one pixel a level pixel):
//   the bank       layered earth below the chain of links, darker with depth,
//                  speckled with pebbles, under a mossy lip with grass tufts
//   stone links    the basin's lining of rounded cobbles with mortar
//   moss links     the slope's turf: a rolled green edge over the earth
//   water areas    a deep teal pool, lighter at its surface, with ripples
//   the lock       a ring of lily pads round the dive spot, a pale glow in it
//   reeds          a few stalks with brown heads at the pool's two ends
// Fixed hashes throughout: every run writes the same bytes.
//
//   make_pond_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "tools/lib/LevelPicture.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kTool = "make_pond_art";
constexpr const char* kLevel = "bumbleglen_pond";
constexpr int kWidth = 1200, kHeight = 896;
constexpr float kLeft = -600.0f, kTop = -448.0f;

struct CPoint
{
  float x = 0.0f, y = 0.0f;
};

struct CLinkShape
{
  CPoint a, b;
  float ra = 20.0f, rb = 20.0f;
  bool stone = false;
};

struct CRect
{
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

struct CPondShapes
{
  std::vector<CLinkShape> links;
  std::vector<CPoint> chain; // the bank's surface, node by node
  std::vector<CPoint> bank;  // the chain closed round the picture's edges
  std::vector<CRect> pools;
  std::vector<CPoint> locks;
};

bool ReadPair(const rapidjson::Value& object, const char* key, CPoint& out)
{
  const auto found = object.FindMember(key);
  if (found == object.MemberEnd() || !found->value.IsString())
    return false;
  return sscanf(found->value.GetString(), "%f,%f", &out.x, &out.y) == 2;
}

int IntOf(const rapidjson::Value& object, const char* key, int fallback)
{
  const auto found = object.FindMember(key);
  return found != object.MemberEnd() && found->value.IsInt() ? found->value.GetInt() : fallback;
}

std::string TextOf(const rapidjson::Value& object, const char* key)
{
  const auto found = object.FindMember(key);
  return found != object.MemberEnd() && found->value.IsString() ? found->value.GetString() : std::string();
}

bool LoadShapes(const rapidjson::Value& objects, CPondShapes& shapes)
{
  struct CNode
  {
    CPoint at;
    float radius = 20.0f;
  };
  std::map<int, CNode> nodes;
  for (const rapidjson::Value& object : objects.GetArray())
  {
    if (!object.IsObject())
      continue;
    const std::string type = TextOf(object, "type");
    CPoint at;
    if (type == "circle" && ReadPair(object, "pos", at))
      nodes[IntOf(object, "id", -1)] = CNode{at, static_cast<float>(IntOf(object, "radius", 20))};
  }
  for (const rapidjson::Value& object : objects.GetArray())
  {
    if (!object.IsObject())
      continue;
    const std::string type = TextOf(object, "type");
    CPoint at, size;
    if (type == "link")
    {
      const auto l = nodes.find(IntOf(object, "node_l", -1));
      const auto r = nodes.find(IntOf(object, "node_r", -1));
      if (l == nodes.end() || r == nodes.end())
        continue;
      shapes.links.push_back(
        CLinkShape{l->second.at, r->second.at, l->second.radius, r->second.radius, TextOf(object, "material") == "stone"});
      if (shapes.chain.empty())
        shapes.chain.push_back(l->second.at);
      shapes.chain.push_back(r->second.at);
    }
    else if (type == "water" && ReadPair(object, "pos", at) && ReadPair(object, "size", size))
      shapes.pools.push_back(CRect{at.x - size.x, at.y - size.y, at.x + size.x, at.y + size.y});
    else if (type == "lock_basic" && ReadPair(object, "pos", at))
      shapes.locks.push_back(at);
  }
  if (shapes.chain.size() < 2)
    return false;
  shapes.bank = shapes.chain;
  const CPoint last = shapes.chain.back(), first = shapes.chain.front();
  shapes.bank.push_back(CPoint{kLeft - 10.0f, last.y});
  shapes.bank.push_back(CPoint{kLeft - 10.0f, -kTop + 10.0f});
  shapes.bank.push_back(CPoint{-kLeft + 10.0f, -kTop + 10.0f});
  shapes.bank.push_back(CPoint{-kLeft + 10.0f, first.y});
  return true;
}

// Distance to the capsule of the link (negative inside), and where along it.
float LinkDistance(const CLinkShape& link, const CPoint& p, float& along)
{
  const float dx = link.b.x - link.a.x, dy = link.b.y - link.a.y;
  const float length2 = dx * dx + dy * dy;
  along = length2 > 0.0f ? std::clamp(((p.x - link.a.x) * dx + (p.y - link.a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
  const float cx = link.a.x + dx * along, cy = link.a.y + dy * along;
  const float radius = link.ra + (link.rb - link.ra) * along;
  return std::hypot(p.x - cx, p.y - cy) - radius;
}

// Below the bank: inside the chain closed round the picture's left, bottom
// and right edges.
bool InBank(const CPondShapes& shapes, const CPoint& p)
{
  const std::vector<CPoint>& poly = shapes.bank;
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
  {
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      inside = !inside;
  }
  return inside;
}

CColour Earth(const CPoint& p, float depth, int px, int py)
{
  const float layers = 0.5f + 0.5f * std::sin(p.y * 0.045f + 3.0f * FractalNoise(p.x, p.y, 90.0f, 11u, 7u));
  const CColour top{0.36f, 0.27f, 0.17f, 1.0f}, deep{0.17f, 0.12f, 0.09f, 1.0f};
  CColour c = Mix(top, deep, std::clamp(depth / 320.0f, 0.0f, 1.0f));
  c = Scale(c, 0.85f + 0.25f * layers * FractalNoise(p.x, p.y, 24.0f, 3u, 5u));
  // Pebbles: a few lit specks on a coarse grid.
  const int cx = px / 9, cy = py / 9;
  if (NoiseHash(cx, cy, 21u) > 0.86f)
  {
    const float ox = (static_cast<float>(cx) + 0.5f) * 9.0f, oy = (static_cast<float>(cy) + 0.5f) * 9.0f;
    const float r = 1.5f + 2.5f * NoiseHash(cx, cy, 22u);
    const float d = std::hypot(static_cast<float>(px) + 0.5f - ox, static_cast<float>(py) + 0.5f - oy);
    if (d < r)
    {
      const float lit = std::clamp(1.2f - (static_cast<float>(px) + 0.5f - ox + static_cast<float>(py) + 0.5f - oy) / (2.0f * r), 0.6f, 1.3f);
      c = Mix(c, Scale(CColour{0.55f, 0.50f, 0.44f, 1.0f}, lit), 0.8f);
    }
  }
  return Clamp(c);
}

CColour Cobble(const CPoint& p, float sdf)
{
  // Rounded cobbles on a skewed grid, mortar between them.
  const float cell = 15.0f;
  const float gy = std::floor(p.y / cell);
  const float gx = std::floor(p.x / cell + 0.5f * std::fmod(gy, 2.0f));
  const float fx = p.x / cell + 0.5f * std::fmod(gy, 2.0f) - gx - 0.5f, fy = p.y / cell - gy - 0.5f;
  const float hue = NoiseHash(static_cast<int>(gx), static_cast<int>(gy), 31u);
  const float r = std::hypot(fx, fy);
  const float lit = std::clamp(0.95f - (fx + fy) * 0.9f, 0.55f, 1.25f);
  const CColour stone = Mix(CColour{0.48f, 0.52f, 0.47f, 1.0f}, CColour{0.60f, 0.58f, 0.50f, 1.0f}, hue);
  const CColour mortar{0.22f, 0.23f, 0.20f, 1.0f};
  CColour c = r < 0.42f ? Scale(stone, lit) : mortar;
  // The lining's edge darkens into its rim.
  c = Scale(c, 0.7f + 0.3f * std::clamp(-sdf / 6.0f, 0.0f, 1.0f));
  c.a = std::clamp(0.5f - sdf, 0.0f, 1.0f);
  return Clamp(c);
}

CColour Turf(const CPoint& p, float sdf)
{
  const float blades = FractalNoise(p.x * 2.0f, p.y * 0.5f, 10.0f, 41u, 3u);
  const CColour dark{0.16f, 0.34f, 0.14f, 1.0f}, light{0.42f, 0.62f, 0.24f, 1.0f};
  CColour c = Mix(dark, light, std::clamp(blades * 1.2f - sdf / 40.0f, 0.0f, 1.0f));
  c.a = std::clamp(0.5f - sdf, 0.0f, 1.0f);
  return c;
}

// Grass tufts standing on the bank's lip: short blades upwards.
CColour Tufts(const CPondShapes& shapes, const CPoint& p, float surface)
{
  if (surface < 0.0f || surface > 16.0f || InBank(shapes, p))
    return CColour{};
  const int column = static_cast<int>(std::floor(p.x / 5.0f));
  const float height = 6.0f + 10.0f * NoiseHash(column, 0, 51u);
  if (NoiseHash(column, 1, 52u) < 0.35f || surface > height)
    return CColour{};
  const float t = surface / height;
  return CColour{0.30f + 0.25f * t, 0.55f + 0.15f * t, 0.20f, 0.9f * (1.0f - t)};
}

CColour Pool(const CPondShapes& shapes, const CPoint& p)
{
  for (const CRect& pool : shapes.pools)
  {
    // The water fills the basin between its banks from the area's surface down.
    if (p.x < pool.left - 90.0f || p.x > pool.right + 90.0f || p.y < pool.top || InBank(shapes, p))
      continue;
    const float depth = std::clamp((p.y - pool.top) / (pool.bottom - pool.top), 0.0f, 1.0f);
    CColour c = Mix(CColour{0.30f, 0.62f, 0.66f, 0.55f}, CColour{0.05f, 0.20f, 0.28f, 0.85f}, depth);
    const float ripple = std::sin(p.x * 0.11f + 2.0f * std::sin(p.y * 0.07f)) * std::sin(p.y * 0.23f);
    c = Mix(c, CColour{0.75f, 0.92f, 0.90f, c.a}, std::clamp(ripple * 0.25f * (1.0f - depth), 0.0f, 0.3f));
    // The bright line of the surface.
    const float line = std::fabs(p.y - pool.top);
    if (line < 3.0f)
      c = Mix(c, CColour{0.88f, 0.97f, 0.95f, 0.9f}, 1.0f - line / 3.0f);
    return c;
  }
  return CColour{};
}

CColour LilyRing(const CPondShapes& shapes, const CPoint& p)
{
  CColour out{};
  for (const CPoint& lock : shapes.locks)
  {
    const float dx = p.x - lock.x, dy = p.y - lock.y;
    const float d = std::hypot(dx, dy);
    // A pale glow where the ball dives.
    if (d < 40.0f)
      out = Over(CColour{0.85f, 1.0f, 0.80f, 0.35f * (1.0f - d / 40.0f)}, out);
    for (int i = 0; i < 7; ++i)
    {
      const float a = 6.2831853f * static_cast<float>(i) / 7.0f + 0.4f;
      const float cx = lock.x + std::cos(a) * 48.0f, cy = lock.y + std::sin(a) * 30.0f;
      const float px = p.x - cx, py = (p.y - cy) * 1.6f;
      const float r = std::hypot(px, py);
      // A notched pad: skip a wedge towards the centre.
      const float wedge = std::atan2(py, px) - std::atan2(lock.y - cy, lock.x - cx);
      const bool notch = std::fabs(std::remainder(wedge, 6.2831853f)) < 0.35f;
      if (r < 13.0f && !notch)
      {
        const float lit = 0.8f + 0.3f * (1.0f - r / 13.0f) - 0.2f * (px + py) / 26.0f;
        out = Over(Clamp(CColour{0.22f * lit, 0.55f * lit, 0.22f * lit, std::clamp(13.0f - r, 0.0f, 1.0f)}), out);
      }
    }
  }
  return out;
}

CColour Reeds(const CPondShapes& shapes, const CPoint& p)
{
  CColour out{};
  for (const CRect& pool : shapes.pools)
  {
    for (int i = 0; i < 10; ++i)
    {
      const bool left = i < 5;
      const float base = left ? pool.left + 6.0f + 9.0f * static_cast<float>(i) : pool.right - 6.0f - 9.0f * static_cast<float>(i - 5);
      const float height = 70.0f + 45.0f * NoiseHash(i, 2, 61u);
      const float bottom = pool.top + 14.0f, top = bottom - height;
      if (p.y < top - 12.0f || p.y > bottom)
        continue;
      const float t = (bottom - p.y) / height;
      const float x = base + (left ? -1.0f : 1.0f) * 10.0f * t * t;
      const float dx = std::fabs(p.x - x);
      if (p.y >= top && dx < 1.6f)
        out = Over(CColour{0.30f + 0.2f * t, 0.45f, 0.18f, std::clamp(1.6f - dx, 0.0f, 1.0f)}, out);
      // The brown head near the top.
      const float hx = std::fabs(p.x - (base + (left ? -1.0f : 1.0f) * 10.0f)), hy = std::fabs(p.y - (top + 4.0f));
      if (hx < 3.2f && hy < 10.0f)
        out = Over(CColour{0.42f, 0.26f, 0.13f, 0.95f}, out);
    }
  }
  return out;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  rapidjson::Document document;
  const rapidjson::Value* objects = nullptr;
  if (!ReadLevelObjects(kTool, root, kLevel, document, objects))
    return 1;
  CPondShapes shapes;
  if (!LoadShapes(*objects, shapes))
  {
    fprintf(stderr, "%s: %s has no bank\n", kTool, (root / "data" / "levels" / kLevel / "level.json").c_str());
    return 1;
  }

  auto shade = [&](float fx, float fy) -> CColour {
    const int px = static_cast<int>(fx), py = static_cast<int>(fy);
    const CPoint p{fx + kLeft, fy + kTop};
    float surface = 1.0e4f;
    const CLinkShape* nearest = nullptr;
    for (const CLinkShape& link : shapes.links)
    {
      float along = 0.0f;
      const float d = LinkDistance(link, p, along);
      if (d < surface)
      {
        surface = d;
        nearest = &link;
      }
    }
    CColour c{};
    if (InBank(shapes, p))
      c = Earth(p, std::max(0.0f, surface), px, py);
    c = Over(Pool(shapes, p), c);
    c = Over(LilyRing(shapes, p), c);
    if (nearest && surface < 1.0f)
      c = Over(nearest->stone ? Cobble(p, surface) : Turf(p, surface), c);
    c = Over(Tufts(shapes, p, surface), c);
    c = Over(Reeds(shapes, p), c);
    return c;
  };
  const std::string name = std::string("levels/") + kLevel + "/art/pond";
  return WritePicture(kTool, root, name, kWidth, kHeight, shade) ? 0 : 1;
}
