// Paints the pinball table's art from its level's geometry: the walls, rail
// and slingshots are bodies only and draw nothing in play, so without this
// picture the ball bounces off invisible walls. Reads
// <root>/data/levels/bumbleglen_table/level.json and writes
// <root>/data/levels/bumbleglen_table/art/table.png, 1600 x 900 straight
// alpha over level pixels x -800..800, y -450..450 (one pixel a level pixel):
//   the playfield  a soft, low-alpha wash inside the table's wall oval (the sky
//                  and hills still show), a pinstripe and lane chevrons
//   wood links     polished walnut rails: grain, a lit top, a dark edge, a
//                  brass pin on each node; one-way links carry brass chevrons
//                  pointing the way a ball may pass
//   stone links    grey-green cut stone blocks with mortar speckle; closed
//                  stone triangles (the slingshots) filled as one slab
//   rail links     a polished double tube 12 px either side of the path, on
//                  brass ties
//   circle bumpers a domed coral cap with a cream star under the ring the
//                  game draws round it
//   water areas    a sunken pool in a stone kerb (the gate's pocket), which
//                  the game's pale water fill lies over
// The walls' and rail's outlines come from the engine's own link and rail
// code, so the paint lies exactly on the bodies. Fixed hashes throughout:
// every run writes the same bytes.
//
//   make_table_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "tools/lib/LevelPicture.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kTool = "make_table_art";
constexpr const char* kLevel = "bumbleglen_table";
constexpr int kWidth = 1600, kHeight = 900;
constexpr float kLeft = -800.0f, kTop = -450.0f; // the picture's corner in the level
// The wall nodes round the playfield in order: the oval, then the funnel
// back from right to left.
constexpr int32_t kPlayfieldNodes[] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                       112, 113, 130, 129, 128, 127, 126};
constexpr float kFar = 1.0e4f;
// Light from the upper left, towards the viewer.
constexpr float kLight[3] = {-0.4671f, -0.6539f, 0.5947f};
constexpr float kHalfway[3] = {-0.2641f, -0.3697f, 0.8908f}; // between the light and the eye
// Shadows fall down to the right; the rail floats higher than the walls.
constexpr int kWallShadow[2] = {5, 7};
constexpr int kRailShadow[2] = {9, 13};
constexpr float kRailGauge = 12.0f, kTubeRadius = 3.4f;
constexpr float kTieSpacing = 26.0f;

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
float Dot(const CVector2& a, const CVector2& b) { return a.x * b.x + a.y * b.y; }
float Len(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
CVector2 Unit(const CVector2& a)
{
  const float l = Len(a);
  return l > 0.0f ? CVector2{a.x / l, a.y / l} : CVector2{1.0f, 0.0f};
}

// Diffuse and specular terms of a surface normal (not unit).
void Light(float nx, float ny, float nz, float& diffuse, float& highlight)
{
  const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= l;
  ny /= l;
  nz /= l;
  diffuse = std::max(0.0f, nx * kLight[0] + ny * kLight[1] + nz * kLight[2]);
  highlight = std::max(0.0f, nx * kHalfway[0] + ny * kHalfway[1] + nz * kHalfway[2]);
}

struct CBox
{
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // pixels, x1 and y1 past the end
};

CBox PixelBox(float left, float top, float right, float bottom)
{
  CBox b;
  b.x0 = std::clamp(static_cast<int>(std::floor(left - kLeft)), 0, kWidth);
  b.y0 = std::clamp(static_cast<int>(std::floor(top - kTop)), 0, kHeight);
  b.x1 = std::clamp(static_cast<int>(std::ceil(right - kLeft)) + 1, 0, kWidth);
  b.y1 = std::clamp(static_cast<int>(std::ceil(bottom - kTop)) + 1, 0, kHeight);
  return b;
}

CVector2 PixelCentre(int x, int y)
{
  return CVector2{static_cast<float>(x) + 0.5f + kLeft, static_cast<float>(y) + 0.5f + kTop};
}

// Signed distance to a closed polygon, negative inside.
float PolygonDistance(const std::vector<CVector2>& poly, const CVector2& p)
{
  float best = kFar * kFar;
  bool inside = false;
  const size_t n = poly.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++)
  {
    const CVector2& a = poly[j];
    const CVector2& b = poly[i];
    const CVector2 e = Sub(b, a), w = Sub(p, a);
    const float ee = Dot(e, e);
    const float t = ee > 0.0f ? std::clamp(Dot(w, e) / ee, 0.0f, 1.0f) : 0.0f;
    const float dx = w.x - e.x * t, dy = w.y - e.y * t;
    best = std::min(best, dx * dx + dy * dy);
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
      inside = !inside;
  }
  const float d = std::sqrt(best);
  return inside ? -d : d;
}

struct CDisc
{
  CVector2 m_Centre;
  float m_fRadius = 0.0f;
};

// One painted wall piece: a link's band (its outline and both node discs)
// or a slingshot's slab.
struct CWall
{
  std::vector<CVector2> m_lOutline;
  std::vector<CDisc> m_lDiscs;
  bool m_bStone = false;
  bool m_bSlab = false;
  CVector2 m_Origin;           // the left node
  CVector2 m_Axis{1.0f, 0.0f}; // towards the right node
  float m_fLength = 0.0f;
  float m_fHalfWidth = 24.0f;
  float m_fBlock = 38.0f; // a stone block's length, a whole number of them per link
  uint32_t m_uSeed = 0;
  // One-way links: the centre line and the way through.
  bool m_bOneway = false;
  std::vector<CVector2> m_lCentre;
  CVector2 m_Through;
};

struct CRailPath
{
  std::vector<CVector2> m_lPoints;
};

struct CGlow
{
  CVector2 m_Centre;
  float m_fRadius = 0.0f;
  CColour m_Colour;
};

// The geometry the art follows, set up by the engine's own code as the level
// sets it up: nodes and links reset (each link registers with its nodes in
// creation order), then outlines, junctions and rail paths.
struct CPool
{
  float m_fLeft = 0.0f, m_fTop = 0.0f, m_fRight = 0.0f, m_fBottom = 0.0f;
};

struct CTableShapes
{
  std::vector<CDisc> m_lBumpers;
  std::vector<CPool> m_lPools;
  std::vector<CWall> m_lWalls;
  std::vector<CRailPath> m_lRails;
  std::vector<CDisc> m_lPins;
  std::vector<CVector2> m_lPlayfield;
  std::vector<CGlow> m_lGlows;
};

bool IsType(const CObject& object, const char* type)
{
  const char* name = GetObjectTypeName(object.m_iKind);
  return name && std::strcmp(name, type) == 0;
}

CVector2 Centre(const CObject& object) { return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}; }

// The wall nodes of a link (walls are "link" and "link_oneway"; the gate and
// the rail's entrance draw themselves or are no walls).
bool IsWallLink(const CObject& object) { return IsType(object, "link") || IsType(object, "link_oneway"); }

CWall MakeWall(const CObject_Link& link, bool stone)
{
  CWall wall;
  wall.m_lOutline = link.m_lDrawOutline;
  const CObject_Circle& l = *link.m_pNodeL;
  const CObject_Circle& r = *link.m_pNodeR;
  wall.m_lDiscs = {{Centre(l), static_cast<float>(l.m_iRadius)}, {Centre(r), static_cast<float>(r.m_iRadius)}};
  wall.m_bStone = stone;
  wall.m_Origin = Centre(l);
  const CVector2 chord = Sub(Centre(r), Centre(l));
  wall.m_fLength = Len(chord);
  wall.m_Axis = Unit(chord);
  wall.m_fHalfWidth = std::max(4.0f, 0.5f * static_cast<float>(l.m_iRadius + r.m_iRadius));
  wall.m_fBlock = wall.m_fLength / std::max(1.0f, std::round(wall.m_fLength / 38.0f));
  wall.m_uSeed = 1000u + static_cast<uint32_t>(link.m_iId) * 7u;
  // The outline's point i faces point n - 1 - i across the band.
  const size_t n = wall.m_lOutline.size();
  for (size_t i = 0; i < n / 2; ++i)
  {
    const CVector2& a = wall.m_lOutline[i];
    const CVector2& b = wall.m_lOutline[n - 1 - i];
    wall.m_lCentre.push_back(CVector2{0.5f * (a.x + b.x), 0.5f * (a.y + b.y)});
  }
  if (wall.m_lCentre.size() < 2)
    wall.m_lCentre = {Centre(l), Centre(r)};
  if (const auto* oneway = dynamic_cast<const CObject_Link_Oneway*>(&link))
  {
    wall.m_bOneway = true;
    // Balls pass from the open side to the blocking one: side one (the
    // left-hand side looking from the left node) blocks unless flipped.
    const CVector2 sideTwo{-wall.m_Axis.y, wall.m_Axis.x};
    wall.m_Through = oneway->m_iFlipped ? sideTwo : CVector2{-sideTwo.x, -sideTwo.y};
  }
  return wall;
}

bool LoadShapes(const rapidjson::Value& objects, CTableShapes& shapes)
{
  InitObjectDefs(false);
  CLevel level;
  level.m_sName = kLevel;
  for (const rapidjson::Value& element : objects.GetArray())
  {
    if (!element.IsObject())
      continue;
    if (std::shared_ptr<CObject> object = CreateObjectFromJson(element, &level, false))
      level.m_lObjects.push_back(std::move(object));
  }
  std::vector<CObject*> ordered;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    ordered.push_back(object.get());
  std::stable_sort(ordered.begin(), ordered.end(), [](const CObject* a, const CObject* b) {
    return GetObjectDef(a->m_iKind).m_iCreationOrder < GetObjectDef(b->m_iKind).m_iCreationOrder;
  });
  for (CObject* object : ordered)
  {
    if (dynamic_cast<CObject_NodeBase*>(object) || dynamic_cast<CObject_LinkBase*>(object))
      object->Reset();
  }
  for (CObject* object : ordered)
  {
    if (auto* sw = dynamic_cast<CObject_RailSwitch*>(object))
      sw->Create();
    else if (auto* node = dynamic_cast<CObject_RailNode*>(object))
      node->SetUpJunction();
    else if (auto* rail = dynamic_cast<CObject_RailLink*>(object))
      rail->Create();
    else if (auto* link = dynamic_cast<CObject_Link*>(object))
      link->BuildOutline();
  }

  const char* defaultMaterial = "";
  for (CObject* object : ordered)
  {
    if (const auto* info = dynamic_cast<const CObject_LevelInfo*>(object))
    {
      if (info->m_iDefaultMaterial >= 0 && info->m_iDefaultMaterial < 15 && kSurfaceMaterialNames[info->m_iDefaultMaterial])
        defaultMaterial = kSurfaceMaterialNames[info->m_iDefaultMaterial];
      break;
    }
  }
  auto isStone = [&](const CObject_Link& link) {
    const int32_t m = link.m_iMaterial;
    const char* name = m >= 0 && m < 15 && m != kLinkMaterialDefault ? kSurfaceMaterialNames[m] : defaultMaterial;
    return name && std::strcmp(name, "stone") == 0;
  };

  // Walls in file order, so that a shared node's disc paints as the first
  // link's.
  std::vector<const CObject_Link*> walls;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const auto* link = dynamic_cast<const CObject_Link*>(object.get());
    if (link && IsWallLink(*link) && link->m_pNodeL && link->m_pNodeR)
      walls.push_back(link);
  }
  for (const CObject_Link* link : walls)
    shapes.m_lWalls.push_back(MakeWall(*link, isStone(*link)));
  // A wall's centre line run from the given node to its other one.
  auto centreFrom = [&](size_t wall, const CObject_Circle* from, std::vector<CVector2>& out) {
    const std::vector<CVector2>& line = shapes.m_lWalls[wall].m_lCentre;
    if (walls[wall]->m_pNodeL == from)
      out.insert(out.end(), line.begin(), line.end());
    else
      out.insert(out.end(), line.rbegin(), line.rend());
  };

  // Closed stone triangles (the slingshots) get a slab over their middle.
  for (size_t i = 0; i < walls.size(); ++i)
  {
    const CObject_Circle* a = walls[i]->m_pNodeL;
    const CObject_Circle* b = walls[i]->m_pNodeR;
    for (size_t j = i + 1; j < walls.size(); ++j)
    {
      const CObject_Circle* c = walls[j]->m_pNodeL == b ? walls[j]->m_pNodeR : walls[j]->m_pNodeR == b ? walls[j]->m_pNodeL : nullptr;
      if (!c || c == a)
        continue;
      for (size_t k = j + 1; k < walls.size(); ++k)
      {
        const bool closes = (walls[k]->m_pNodeL == c && walls[k]->m_pNodeR == a) ||
                            (walls[k]->m_pNodeL == a && walls[k]->m_pNodeR == c);
        if (!closes || !isStone(*walls[i]) || !isStone(*walls[j]) || !isStone(*walls[k]))
          continue;
        // Bounded by the three bands' centre lines, which bow with the
        // bands, so that slab and bands leave no gap.
        CWall slab;
        slab.m_bStone = true;
        slab.m_bSlab = true;
        centreFrom(i, a, slab.m_lOutline);
        centreFrom(j, b, slab.m_lOutline);
        centreFrom(k, c, slab.m_lOutline);
        slab.m_Origin = Centre(*a);
        slab.m_Axis = Unit(Sub(Centre(*b), Centre(*a)));
        slab.m_uSeed = 5000u + static_cast<uint32_t>(walls[i]->m_iId);
        shapes.m_lWalls.push_back(slab);
      }
    }
  }

  // Wall nodes get a brass pin where their links are wood; a node on no link
  // at all is a post of its own. Nodes held only by the gate or the rail's
  // entrance are left to those.
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const auto* node = dynamic_cast<const CObject_Circle*>(object.get());
    if (!node || !IsType(*node, "circle"))
      continue;
    bool wood = false, wall = false;
    for (const CObject* link : node->m_lLinks)
    {
      const auto* l = dynamic_cast<const CObject_Link*>(link);
      if (!l || !IsWallLink(*l))
        continue;
      wall = true;
      wood |= !isStone(*l);
    }
    const float radius = static_cast<float>(node->m_iRadius);
    if (node->m_lLinks.empty() && radius > 0.0f)
    {
      CWall post;
      post.m_lDiscs = {{Centre(*node), radius}};
      post.m_Origin = Centre(*node);
      post.m_fHalfWidth = radius;
      post.m_uSeed = 7000u + static_cast<uint32_t>(node->m_iId);
      shapes.m_lWalls.push_back(post);
      wood = wall = true;
    }
    if (wall && wood && radius >= 10.0f)
      shapes.m_lPins.push_back(CDisc{Centre(*node), 4.5f});
  }

  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const auto* rail = dynamic_cast<const CObject_RailLink*>(object.get());
    if (rail && rail->m_lPath.size() >= 2)
      shapes.m_lRails.push_back(CRailPath{rail->m_lPath});
  }

  for (int32_t id : kPlayfieldNodes)
  {
    if (const CObject* node = level.FindById(id, true))
      shapes.m_lPlayfield.push_back(Centre(*node));
  }

  // Soft light pooled under the bumpers and the ember stones.
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const auto* circle = dynamic_cast<const CObject_CircleBase*>(object.get());
    if (!circle || circle->m_iRadius <= 0)
      continue;
    if (IsType(*circle, "circle_bumper"))
    {
      shapes.m_lGlows.push_back(CGlow{Centre(*circle), static_cast<float>(circle->m_iRadius) * 2.6f,
                                      CColour{1.00f, 0.86f, 0.52f, 0.22f}});
      shapes.m_lBumpers.push_back(CDisc{Centre(*circle), static_cast<float>(circle->m_iRadius)});
    }
    else if (IsType(*circle, "circle_destructible"))
      shapes.m_lGlows.push_back(CGlow{Centre(*circle), static_cast<float>(circle->m_iRadius) * 2.4f,
                                      CColour{1.00f, 0.52f, 0.22f, 0.20f}});
  }
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (!IsType(*object, "water"))
      continue;
    const CIntRect box = object->GetBounds();
    shapes.m_lPools.push_back(CPool{static_cast<float>(box.left), static_cast<float>(box.top),
                                    static_cast<float>(box.right), static_cast<float>(box.bottom)});
  }
  level.m_lObjects.clear();
  return true;
}

// Per-pixel fields of the picture.
struct CFields
{
  std::vector<float> m_lWall;    // signed distance to the walls' union
  std::vector<float> m_lKey;     // the same, with a disc's tie broken
  std::vector<int> m_lOwner;     // the wall piece nearest inside
  std::vector<float> m_lTube;    // signed distance to the nearer tube's surface
  std::vector<float> m_lTubeK;   // across the tube, -1 to 1
  std::vector<float> m_lTubeNx;  // the path's normal at the nearest point
  std::vector<float> m_lTubeNy;
  std::vector<float> m_lTie;     // signed distance to the nearest tie
  std::vector<float> m_lTieAlong; // along the path from the tie's middle
  std::vector<float> m_lTieAcross;
  std::vector<float> m_lTieTx;
  std::vector<float> m_lTieTy;
};

size_t Index(int x, int y) { return static_cast<size_t>(y) * kWidth + static_cast<size_t>(x); }

void PaintWallFields(const CTableShapes& shapes, CFields& f)
{
  for (size_t w = 0; w < shapes.m_lWalls.size(); ++w)
  {
    const CWall& wall = shapes.m_lWalls[w];
    float left = kFar, top = kFar, right = -kFar, bottom = -kFar;
    for (const CVector2& p : wall.m_lOutline)
    {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    for (const CDisc& d : wall.m_lDiscs)
    {
      left = std::min(left, d.m_Centre.x - d.m_fRadius);
      right = std::max(right, d.m_Centre.x + d.m_fRadius);
      top = std::min(top, d.m_Centre.y - d.m_fRadius);
      bottom = std::max(bottom, d.m_Centre.y + d.m_fRadius);
    }
    const float margin = 36.0f; // the shadow and the pinstripe reach this far
    const CBox box = PixelBox(left - margin, top - margin, right + margin, bottom + margin);
    for (int y = box.y0; y < box.y1; ++y)
    {
      for (int x = box.x0; x < box.x1; ++x)
      {
        const CVector2 p = PixelCentre(x, y);
        float d = wall.m_lOutline.size() >= 3 ? PolygonDistance(wall.m_lOutline, p) : kFar;
        for (const CDisc& disc : wall.m_lDiscs)
          d = std::min(d, Len(Sub(p, disc.m_Centre)) - disc.m_fRadius);
        // A node's disc is every one of its links' alike: it goes to the
        // link it lies along, so that two links meet across the node's
        // middle.
        const float along = Dot(Sub(p, wall.m_Origin), wall.m_Axis);
        const float key = d + 1.0e-3f * std::max({0.0f, -along, along - wall.m_fLength});
        const size_t i = Index(x, y);
        if (key < f.m_lKey[i])
        {
          f.m_lKey[i] = key;
          f.m_lWall[i] = d;
          f.m_lOwner[i] = static_cast<int>(w);
        }
      }
    }
  }
}

void PaintRailFields(const CTableShapes& shapes, CFields& f)
{
  for (const CRailPath& rail : shapes.m_lRails)
  {
    const std::vector<CVector2>& pts = rail.m_lPoints;
    float left = kFar, top = kFar, right = -kFar, bottom = -kFar;
    std::vector<float> start(pts.size(), 0.0f); // arc length at each point
    for (size_t i = 0; i < pts.size(); ++i)
    {
      left = std::min(left, pts[i].x);
      right = std::max(right, pts[i].x);
      top = std::min(top, pts[i].y);
      bottom = std::max(bottom, pts[i].y);
      if (i > 0)
        start[i] = start[i - 1] + Len(Sub(pts[i], pts[i - 1]));
    }
    const float length = start.back();
    // Whole spacings along this link, the first and last tie half a space in.
    const float spacing = length / std::max(1.0f, std::round(length / kTieSpacing));
    const float margin = kRailGauge + 10.0f;
    const CBox box = PixelBox(left - margin, top - margin, right + margin, bottom + margin);
    for (int y = box.y0; y < box.y1; ++y)
    {
      for (int x = box.x0; x < box.x1; ++x)
      {
        const CVector2 p = PixelCentre(x, y);
        float best = kFar * kFar, across = 0.0f, along = 0.0f, beyond = 0.0f;
        CVector2 tangent{1.0f, 0.0f};
        for (size_t i = 1; i < pts.size(); ++i)
        {
          const CVector2 e = Sub(pts[i], pts[i - 1]), w = Sub(p, pts[i - 1]);
          const float ee = Dot(e, e);
          if (ee <= 0.0f)
            continue;
          const float t = std::clamp(Dot(w, e) / ee, 0.0f, 1.0f);
          const float dx = w.x - e.x * t, dy = w.y - e.y * t;
          const float dd = dx * dx + dy * dy;
          if (dd < best)
          {
            best = dd;
            tangent = Unit(e);
            // Signed across the path: positive to the path's right.
            across = tangent.x * w.y - tangent.y * w.x;
            along = start[i - 1] + t * std::sqrt(ee);
            // Past either end of the path the tubes end in round caps.
            const float projected = Dot(w, e) / std::sqrt(ee);
            beyond = i == 1 && projected < 0.0f                      ? -projected
                     : i + 1 == pts.size() && projected > std::sqrt(ee) ? projected - std::sqrt(ee)
                                                                       : 0.0f;
          }
        }
        const CVector2 normal{-tangent.y, tangent.x};
        const size_t i = Index(x, y);
        // The two tubes.
        for (const float side : {-kRailGauge, kRailGauge})
        {
          const float e = across - side;
          const float d = std::sqrt(e * e + beyond * beyond) - kTubeRadius;
          if (d < f.m_lTube[i])
          {
            f.m_lTube[i] = d;
            f.m_lTubeK[i] = std::clamp(e / kTubeRadius, -1.0f, 1.0f);
            f.m_lTubeNx[i] = normal.x;
            f.m_lTubeNy[i] = normal.y;
          }
        }
        // The ties: short brass plates across, between the path's ends.
        const float k = std::clamp(std::round((along - 0.5f * spacing) / spacing), 0.0f,
                                   std::max(0.0f, std::round(length / spacing) - 1.0f));
        const float middle = (k + 0.5f) * spacing;
        const float u = along - middle;
        const float tie = RoundedBox(u, across, 0.0f, 0.0f, 2.4f, kRailGauge + 3.0f, 1.2f);
        if (tie < f.m_lTie[i])
        {
          f.m_lTie[i] = tie;
          f.m_lTieAlong[i] = u;
          f.m_lTieAcross[i] = across;
          f.m_lTieTx[i] = tangent.x;
          f.m_lTieTy[i] = tangent.y;
        }
      }
    }
  }
}

float FieldAt(const std::vector<float>& field, int x, int y)
{
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
    return kFar;
  return field[Index(x, y)];
}

// The playfield under everything: a darker wash, a vignette into the walls,
// light pooled under the bumpers, a pinstripe and chevrons up the middle.
// wall: the distance to the nearest wall, wood whether that wall is wood.
CColour Playfield(const CTableShapes& shapes, const CVector2& p, float wall, bool wood)
{
  if (shapes.m_lPlayfield.size() < 3)
    return CColour{};
  const float d = PolygonDistance(shapes.m_lPlayfield, p);
  if (d > 2.0f)
    return CColour{};
  const float inside = -d;
  const float coverage = Smooth(-1.5f, 6.0f, inside);
  const float mottle = Fbm(p.x, p.y, 140.0f, 71u);
  const float vignette = Smooth(10.0f, 180.0f, inside);
  CColour wash = Mix(CColour{0.05f, 0.10f, 0.14f, 1}, CColour{0.12f, 0.20f, 0.24f, 1}, 0.3f + 0.7f * vignette);
  wash = Scale(wash, 0.9f + 0.2f * mottle);
  float alpha = (0.40f - 0.13f * vignette + 0.05f * (mottle - 0.5f)) * coverage;
  CColour c = WithAlpha(wash, alpha);

  for (const CGlow& glow : shapes.m_lGlows)
  {
    const float r = Len(Sub(p, glow.m_Centre)) / glow.m_fRadius;
    if (r < 1.0f)
    {
      const float k = (1.0f - r) * (1.0f - r);
      c = Over(WithAlpha(glow.m_Colour, glow.m_Colour.a * k * coverage), c);
    }
  }

  // A double pinstripe along the wooden walls' inner face, fading out over
  // the flippers.
  const float fade = Smooth(240.0f, 180.0f, p.y) * coverage;
  const CColour gold{0.96f, 0.84f, 0.58f, 1};
  const float stripe = wood ? std::max(Smooth(1.6f, 0.4f, std::fabs(wall - 22.0f)) * 0.30f,
                                       Smooth(1.0f, 0.2f, std::fabs(wall - 28.0f)) * 0.16f)
                            : 0.0f;
  if (stripe > 0.0f)
    c = Over(WithAlpha(gold, stripe * fade), c);

  // Three chevrons up the middle lane, brightest at the bottom.
  for (int n = 0; n < 3; ++n)
  {
    const float cy = 300.0f - 40.0f * static_cast<float>(n);
    const float u = p.y - cy, v = std::fabs(p.x);
    if (v > 18.0f || std::fabs(u) > 20.0f)
      continue;
    const float arm = std::fabs(u - 0.75f * v) / 1.25f - 2.4f;
    const float cover = Smooth(0.8f, -0.8f, arm) * Smooth(18.0f, 15.0f, v);
    c = Over(WithAlpha(gold, cover * (0.34f - 0.08f * static_cast<float>(n)) * coverage), c);
  }
  return c;
}

CColour Wood(const CWall& wall, const CVector2& p, float sdf, float gx, float gy, int px, int py)
{
  const float t = std::clamp(-sdf / wall.m_fHalfWidth, 0.0f, 1.0f);
  const float q = 1.0f - t;
  const float slope = std::min(3.0f, 0.55f * q / std::sqrt(std::max(1.0e-3f, 1.0f - q * q)));
  float diffuse = 0.0f, highlight = 0.0f;
  Light(gx * slope, gy * slope, 1.0f, diffuse, highlight);

  const CVector2 w = Sub(p, wall.m_Origin);
  const float along = Dot(w, wall.m_Axis);
  const float across = wall.m_Axis.x * w.y - wall.m_Axis.y * w.x;
  const float figure = Fbm(along, across * 3.0f, 90.0f, wall.m_uSeed);
  const float rings = 0.5f + 0.5f * std::sin(across * 0.9f + figure * 9.0f);
  const float fibre = ValueNoise(along * 0.07f, across * 0.9f, 1.6f, wall.m_uSeed + 3u);
  CColour c = Mix(CColour{0.20f, 0.11f, 0.06f, 1}, CColour{0.45f, 0.27f, 0.15f, 1}, 0.25f + 0.75f * std::pow(rings, 1.6f));
  c = Scale(c, 0.86f + 0.28f * fibre + 0.04f * (NoiseHash(px, py, wall.m_uSeed) - 0.5f));
  // Varnish: a broad sheen and a sharp glint along the lit top.
  const float light = 0.32f + 0.95f * diffuse + 0.10f * Smooth(0.7f, 1.0f, t);
  c = Scale(c, light);
  const float glint = 0.55f * std::pow(highlight, 60.0f) + 0.10f * std::pow(highlight, 8.0f);
  c = CColour{c.r + glint * 1.0f, c.g + glint * 0.90f, c.b + glint * 0.74f, 1};
  // The dark edge.
  c = Mix(c, CColour{0.07f, 0.04f, 0.03f, 1}, Smooth(-3.2f, -0.6f, sdf) * 0.85f);
  c = Clamp(c);
  c.a = std::clamp(0.5f - sdf, 0.0f, 1.0f);
  return c;
}

// seam: where two stone pieces meet inside the union, a mortar line.
CColour Stone(const CWall& wall, const CVector2& p, float sdf, float gx, float gy, int px, int py, float seam)
{
  const float depth = -sdf;
  const float bevel = Smooth(6.0f, 0.0f, depth) * 0.9f;
  float nx = gx * bevel, ny = gy * bevel;

  const CVector2 w = Sub(p, wall.m_Origin);
  const float along = Dot(w, wall.m_Axis);
  float tone = 1.0f, mortar = 0.0f;
  uint32_t block = 0u;
  if (!wall.m_bSlab)
  {
    const float f = along / wall.m_fBlock;
    const float fi = std::floor(f);
    const float frac = f - fi;
    const float joint = std::min(frac, 1.0f - frac) * wall.m_fBlock;
    block = static_cast<uint32_t>(static_cast<int>(fi) + 64);
    tone = 0.88f + 0.22f * NoiseHash(static_cast<int>(fi), 3, wall.m_uSeed);
    mortar = std::max(seam, Smooth(1.8f, 0.8f, joint));
    // The block's ends bevel down into the joint.
    const float end = Smooth(5.0f, 1.2f, joint) * 0.7f;
    const float toward = frac < 0.5f ? -1.0f : 1.0f;
    nx += wall.m_Axis.x * toward * end;
    ny += wall.m_Axis.y * toward * end;
  }
  else
  {
    tone = 0.84f;
    mortar = seam;
  }
  float diffuse = 0.0f, highlight = 0.0f;
  Light(nx, ny, 1.0f, diffuse, highlight);

  const float mottle = Fbm(p.x, p.y, 16.0f, wall.m_uSeed + block * 13u);
  CColour c = Mix(CColour{0.40f, 0.45f, 0.39f, 1}, CColour{0.58f, 0.62f, 0.53f, 1}, mottle);
  c = Scale(c, tone);
  // Speckle: dark grit and pale flecks in the stone and the mortar.
  const float speck = NoiseHash(px, py, wall.m_uSeed + 29u);
  if (speck > 0.955f)
    c = Scale(c, 0.66f);
  else if (speck < 0.035f)
    c = Scale(c, 1.2f);
  CColour mortarColour = Scale(CColour{0.30f, 0.31f, 0.27f, 1}, 0.8f + 0.5f * NoiseHash(px, py, 41u));
  c = Mix(c, mortarColour, mortar);
  c = Scale(c, 0.38f + 0.85f * diffuse);
  const float glint = 0.10f * std::pow(highlight, 16.0f);
  c = CColour{c.r + glint, c.g + glint, c.b + glint * 0.9f, 1};
  c = Mix(c, CColour{0.09f, 0.10f, 0.08f, 1}, Smooth(-2.6f, -0.5f, sdf) * 0.8f);
  c = Clamp(c);
  c.a = std::clamp(0.5f - sdf, 0.0f, 1.0f);
  return c;
}

// A brass dome: its colour, lit from the dome's own normal.
CColour Brass(float nx, float ny, float cover)
{
  float diffuse = 0.0f, highlight = 0.0f;
  Light(nx, ny, 1.0f, diffuse, highlight);
  CColour c = Scale(CColour{0.80f, 0.60f, 0.26f, 1}, 0.35f + 0.9f * diffuse);
  const float glint = 0.8f * std::pow(highlight, 40.0f);
  c = Clamp(CColour{c.r + glint, c.g + glint * 0.92f, c.b + glint * 0.7f, 1});
  c.a = std::clamp(cover, 0.0f, 1.0f);
  return c;
}

CColour Pin(const CTableShapes& shapes, const CVector2& p)
{
  for (const CDisc& pin : shapes.m_lPins)
  {
    const CVector2 d = Sub(p, pin.m_Centre);
    const float r = Len(d);
    if (r > pin.m_fRadius + 1.0f)
      continue;
    const float k = std::min(1.0f, r / pin.m_fRadius);
    const float s = k / std::sqrt(std::max(0.05f, 1.0f - k * k));
    CColour c = Brass(r > 0.0f ? d.x / r * s : 0.0f, r > 0.0f ? d.y / r * s : 0.0f, pin.m_fRadius + 0.5f - r);
    c = Mix(c, CColour{0.18f, 0.11f, 0.04f, c.a}, Smooth(pin.m_fRadius - 1.6f, pin.m_fRadius, r));
    return c;
  }
  return CColour{};
}

// Small brass chevrons along a one-way link's middle, pointing the way
// through.
CColour Chevrons(const CWall& wall, const CVector2& p)
{
  const std::vector<CVector2>& line = wall.m_lCentre;
  float total = 0.0f;
  std::vector<float> start(line.size(), 0.0f);
  for (size_t i = 1; i < line.size(); ++i)
    start[i] = total += Len(Sub(line[i], line[i - 1]));
  const int count = std::max(1, static_cast<int>(std::floor((total - 30.0f) / 34.0f)) + 1);
  const float first = 0.5f * (total - 34.0f * static_cast<float>(count - 1));
  CColour best{};
  for (int n = 0; n < count; ++n)
  {
    const float at = first + 34.0f * static_cast<float>(n);
    size_t s = 1;
    while (s + 1 < line.size() && start[s] < at)
      ++s;
    const CVector2 a = line[s - 1], b = line[s];
    const float seg = std::max(1.0e-3f, start[s] - start[s - 1]);
    const float t = std::clamp((at - start[s - 1]) / seg, 0.0f, 1.0f);
    const CVector2 centre{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    const CVector2 w = Sub(p, centre);
    const CVector2 dir = Unit(Sub(b, a));
    const float u = Dot(w, wall.m_Through) - 3.0f; // the tip ahead of the centre
    const float v = Dot(w, dir);
    if (std::fabs(v) > 10.0f || std::fabs(u) > 14.0f)
      continue;
    const float arm = std::fabs(u + 0.9f * std::fabs(v)) / 1.345f - 2.1f;
    const float cover = Smooth(0.7f, -0.7f, arm) * Smooth(9.0f, 7.5f, std::fabs(v));
    if (cover <= best.a)
      continue;
    // Bevelled: lit on the side that faces the light.
    const float side = u + 0.9f * std::fabs(v) > 0.0f ? 1.0f : -1.0f;
    const float sv = v > 0.0f ? 1.0f : -1.0f;
    const float nx = side * (wall.m_Through.x + 0.9f * sv * dir.x) * 0.5f;
    const float ny = side * (wall.m_Through.y + 0.9f * sv * dir.y) * 0.5f;
    CColour c = Brass(nx, ny, cover);
    c = Mix(c, CColour{0.16f, 0.09f, 0.03f, c.a}, Smooth(-0.9f, 0.2f, arm));
    best = c;
  }
  return best;
}

// A circle bumper's cap: a coral dome lit from the upper left, a cream
// five-pointed star on its crown and a dark lip where it meets the ring.
CColour BumperCap(const CTableShapes& shapes, const CVector2& p)
{
  for (const CDisc& cap : shapes.m_lBumpers)
  {
    const CVector2 d = Sub(p, cap.m_Centre);
    const float r = Len(d), radius = cap.m_fRadius - 1.0f;
    if (r > radius + 1.0f)
      continue;
    const float k = std::min(0.98f, r / radius);
    const float s = 0.8f * k / std::sqrt(1.0f - k * k);
    const float nx = r > 0.0f ? d.x / r * s : 0.0f, ny = r > 0.0f ? d.y / r * s : 0.0f;
    float diffuse = 0.0f, highlight = 0.0f;
    Light(nx, ny, 1.0f, diffuse, highlight);
    CColour c = Mix(CColour{0.55f, 0.10f, 0.12f, 1}, CColour{0.95f, 0.36f, 0.30f, 1}, diffuse);
    // The star: its outline's radius swings between the points and the
    // notches with the angle.
    const float angle = std::atan2(d.y, d.x) + 1.5708f;
    const float wave = 0.5f + 0.5f * std::cos(5.0f * angle);
    const float star = radius * (0.26f + 0.30f * std::pow(wave, 2.2f));
    const float inStar = Smooth(star + 0.8f, star - 0.8f, r);
    c = Mix(c, Scale(CColour{1.0f, 0.93f, 0.76f, 1}, 0.75f + 0.35f * diffuse), inStar);
    const float glint = 0.7f * std::pow(highlight, 30.0f);
    c = CColour{c.r + glint, c.g + glint * 0.95f, c.b + glint * 0.85f, 1};
    c = Mix(c, CColour{0.18f, 0.04f, 0.05f, 1}, Smooth(radius - 4.0f, radius, r) * 0.8f);
    c = Clamp(c);
    c.a = std::clamp(radius + 0.5f - r, 0.0f, 1.0f);
    return c;
  }
  return CColour{};
}

// A water area's pool: deep water under a rippled surface, darker into its
// depth, inside a kerb of cut stone 8 px wide with rounded corners.
CColour Pool(const CTableShapes& shapes, const CVector2& p)
{
  constexpr float kKerb = 8.0f;
  for (const CPool& pool : shapes.m_lPools)
  {
    const float cx = 0.5f * (pool.m_fLeft + pool.m_fRight), cy = 0.5f * (pool.m_fTop + pool.m_fBottom);
    const float hw = 0.5f * (pool.m_fRight - pool.m_fLeft), hh = 0.5f * (pool.m_fBottom - pool.m_fTop);
    const float d = RoundedBox(p.x, p.y, cx, cy, hw, hh, 10.0f);
    if (d > kKerb + 1.0f)
      continue;
    if (d > 0.0f)
    {
      // The kerb: bevelled, lit on its upper left.
      const float across = d / kKerb;
      const float lit = (p.x - cx) / std::max(hw, 1.0f) + (p.y - cy) / std::max(hh, 1.0f) < 0.0f ? 1.0f : 0.7f;
      CColour c = Scale(CColour{0.52f, 0.56f, 0.49f, 1}, lit * (0.8f + 0.3f * std::sin(across * 3.14159f)));
      c = Scale(c, 0.9f + 0.2f * Fbm(p.x, p.y, 10.0f, 913u));
      c = Mix(c, CColour{0.10f, 0.11f, 0.09f, 1}, Smooth(kKerb - 2.0f, kKerb, d) * 0.7f);
      c = Clamp(c);
      c.a = std::clamp(kKerb + 0.5f - d, 0.0f, 1.0f);
      return c;
    }
    const float depth = Smooth(0.0f, 24.0f, -d);
    CColour c = Mix(CColour{0.05f, 0.32f, 0.40f, 1}, CColour{0.01f, 0.10f, 0.20f, 1}, depth);
    const float ripple = std::sin(p.x * 0.21f + 2.0f * Fbm(p.x, p.y, 30.0f, 977u) * 3.0f + p.y * 0.05f);
    c = Mix(c, CColour{0.55f, 0.85f, 0.90f, 1}, Smooth(0.80f, 0.98f, ripple) * 0.35f);
    // The inner shadow of the kerb on the water.
    c = Scale(c, 0.6f + 0.4f * Smooth(0.0f, 6.0f, -d));
    c = Clamp(c);
    c.a = 1.0f;
    return c;
  }
  return CColour{};
}

CColour Rail(const CFields& f, size_t i)
{
  CColour c{};
  // Ties under the tubes.
  const float tie = f.m_lTie[i];
  if (tie < 1.0f)
  {
    const float edge = Smooth(-2.0f, 0.0f, tie);
    const float u = f.m_lTieAlong[i];
    const float lean = u > 0.0f ? 1.0f : -1.0f;
    CColour b = Brass(f.m_lTieTx[i] * lean * edge * 1.2f, f.m_lTieTy[i] * lean * edge * 1.2f, 0.5f - tie);
    b = Mix(b, CColour{0.14f, 0.08f, 0.03f, b.a}, Smooth(-1.0f, 0.2f, tie) * 0.8f);
    // The tubes' own shade across the tie.
    b = Scale(b, 1.0f - 0.35f * Smooth(kTubeRadius + 2.5f, kTubeRadius, std::fabs(std::fabs(f.m_lTieAcross[i]) - kRailGauge)));
    c = b;
  }
  const float tube = f.m_lTube[i];
  if (tube < 1.0f)
  {
    const float k = f.m_lTubeK[i];
    const float s = k / std::sqrt(std::max(0.04f, 1.0f - k * k));
    float diffuse = 0.0f, highlight = 0.0f;
    Light(f.m_lTubeNx[i] * s, f.m_lTubeNy[i] * s, 1.0f, diffuse, highlight);
    // Polished steel with a warm brass cast from its surroundings.
    CColour m = Scale(CColour{0.64f, 0.64f, 0.64f, 1}, 0.22f + 0.85f * diffuse);
    m = Mix(m, CColour{0.62f, 0.50f, 0.30f, 1}, 0.18f * (1.0f - diffuse));
    const float glint = 0.95f * std::pow(highlight, 50.0f) + 0.12f * std::pow(highlight, 6.0f);
    m = CColour{m.r + glint, m.g + glint, m.b + glint * 0.95f, 1};
    m = Mix(m, CColour{0.08f, 0.08f, 0.09f, 1}, Smooth(0.55f, 1.0f, std::fabs(k)) * 0.75f);
    m = Clamp(m);
    m.a = std::clamp(0.5f - tube, 0.0f, 1.0f);
    c = Over(m, c);
  }
  return c;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  rapidjson::Document document;
  const rapidjson::Value* objects = nullptr;
  if (!ReadLevelObjects(kTool, root, kLevel, document, objects))
    return 1;
  CTableShapes shapes;
  LoadShapes(*objects, shapes);

  const size_t count = static_cast<size_t>(kWidth) * kHeight;
  CFields f;
  f.m_lWall.assign(count, kFar);
  f.m_lKey.assign(count, kFar);
  f.m_lOwner.assign(count, -1);
  for (std::vector<float>* field : {&f.m_lTube, &f.m_lTie})
    field->assign(count, kFar);
  for (std::vector<float>* field :
       {&f.m_lTubeK, &f.m_lTubeNx, &f.m_lTubeNy, &f.m_lTieAlong, &f.m_lTieAcross, &f.m_lTieTx, &f.m_lTieTy})
    field->assign(count, 0.0f);
  PaintWallFields(shapes, f);
  PaintRailFields(shapes, f);

  auto shade = [&](float fx, float fy) -> CColour {
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    const size_t i = Index(x, y);
    const CVector2 p = PixelCentre(x, y);
    const int owner = f.m_lOwner[i];
    CColour c = Playfield(shapes, p, f.m_lWall[i], owner >= 0 && !shapes.m_lWalls[static_cast<size_t>(owner)].m_bStone);

    c = Over(Pool(shapes, p), c);
    // The walls' shadow on the playfield.
    const float shadowed = FieldAt(f.m_lWall, x - kWallShadow[0], y - kWallShadow[1]);
    if (shadowed < 8.0f)
      c = Over(CColour{0.02f, 0.03f, 0.04f, 0.34f * Smooth(8.0f, -4.0f, shadowed)}, c);

    const float sdf = f.m_lWall[i];
    if (sdf < 1.0f && f.m_lOwner[i] >= 0)
    {
      const CWall& wall = shapes.m_lWalls[static_cast<size_t>(f.m_lOwner[i])];
      // Outward across the surface, from the field's slope.
      // A wide stencil softens the creases where a node's disc meets the
      // band.
      float gx = 0.0f, gy = 0.0f;
      for (int k = 1; k <= 3; ++k)
      {
        gx += FieldAt(f.m_lWall, x + k, y) - FieldAt(f.m_lWall, x - k, y);
        gy += FieldAt(f.m_lWall, x, y + k) - FieldAt(f.m_lWall, x, y - k);
      }
      const float gl = std::sqrt(gx * gx + gy * gy);
      const float ux = gl > 1.0e-4f && gl < 100.0f ? gx / gl : 0.0f;
      const float uy = gl > 1.0e-4f && gl < 100.0f ? gy / gl : 0.0f;
      float seam = 0.0f;
      if (wall.m_bStone)
      {
        const int around[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& q : around)
        {
          if (q[0] < 0 || q[1] < 0 || q[0] >= kWidth || q[1] >= kHeight)
            continue;
          const size_t j = Index(q[0], q[1]);
          const int other = f.m_lOwner[j];
          if (other >= 0 && other != f.m_lOwner[i] && f.m_lWall[j] < -1.0f &&
              shapes.m_lWalls[static_cast<size_t>(other)].m_bSlab != wall.m_bSlab)
            seam = 0.8f;
        }
      }
      CColour w = wall.m_bStone ? Stone(wall, p, sdf, ux, uy, x, y, seam) : Wood(wall, p, sdf, ux, uy, x, y);
      c = Over(w, c);
      if (!wall.m_bStone)
      {
        if (wall.m_bOneway)
          c = Over(Chevrons(wall, p), c);
        c = Over(Pin(shapes, p), c);
      }
    }

    c = Over(BumperCap(shapes, p), c);
    // The rail floats above everything, its shadow further off.
    const float railShadow = std::min(FieldAt(f.m_lTube, x - kRailShadow[0], y - kRailShadow[1]),
                                      FieldAt(f.m_lTie, x - kRailShadow[0], y - kRailShadow[1]));
    if (railShadow < 4.0f)
      c = Over(CColour{0.02f, 0.03f, 0.04f, 0.30f * Smooth(4.0f, -2.0f, railShadow)}, c);
    if (f.m_lTube[i] < 1.0f || f.m_lTie[i] < 1.0f)
      c = Over(Rail(f, i), c);
    return c;
  };
  const std::string name = std::string("levels/") + kLevel + "/art/table";
  return WritePicture(kTool, root, name, kWidth, kHeight, shade) ? 0 : 1;
}
