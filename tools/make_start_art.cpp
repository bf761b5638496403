// Paints the start screen's art from its level's geometry: its circles and
// its pool are bodies only and draw nothing in play, so without these
// pictures the ball rolls over bare sky. Reads
// <root>/data/levels/_start_screen/level.json and writes under
// <root>/data/levels/_start_screen/art/:
//   sky      512 x 288 a morning sky, deep teal above, pale gold low down,
//            the sun's glow at the upper left and soft clouds
//   ridges   1024 x 360 far blue ridges hazed by the air, a wooded ridge in
//            front of them
//   stones   1616 x 912 over level pixels x -808..808, y -456..456 (one
//            pixel a level pixel), straight alpha: every circle a cobble lit
//            from the upper left with mortar-dark seams where stones meet;
//            under the slope's stones rubble and earth down to the bottom;
//            a cliff that hangs from the top filled with layered rock out to
//            the level's edge; grass tufts and moss on the stones' tops and
//            warm light in the way out under the cliff; faded out before
//            the left and right bounds but for the ground's top stones
//   border_haze 176 x 224 over the 176 x 896 level pixels about a left
//            or right bound: the sky's colour at each height, opaque on the
//            bound and fading out to both sides; this level and the
//            neighbours it meets there draw it, so the border shows no cut
//   pool     the water area's box, one pixel a level pixel: clear water
//            darkening with depth, a bright rippled surface and caustics
// The shapes follow the bodies exactly: a stone's edge is its circle's.
// Fixed hashes throughout: every run writes the same bytes.
//
//   make_start_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectAreas.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "tools/lib/LevelPicture.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kTool = "make_start_art";
constexpr const char* kLevel = "_start_screen";
constexpr int kWidth = 1616, kHeight = 912;
constexpr float kLeft = -808.0f, kTop = -456.0f; // the stones picture's corner in the level
// The level's edges: a cliff this close to one is rock out to it.
constexpr float kLevelLeft = -800.0f, kLevelRight = 800.0f, kLevelTop = -448.0f;
// The stones fade out over this much before the left and right bounds.
constexpr float kStonesFade = 64.0f;
// The border haze: one picture that this level and its neighbour both draw
// at the same spot of the world, centred on their border and fixed to the
// level plane, so the two levels show the same pixels on both sides of the
// cut; it hides each level's parallax layers towards the border.
constexpr int kHazeWidth = 176, kHazeHeight = 224; // over 176 x 896 level pixels
constexpr float kHazeLevelHeight = 896.0f;
constexpr float kLight[3] = {-0.4671f, -0.6539f, 0.5947f}; // from the upper left, towards the viewer

float Diffuse(float nx, float ny, float nz)
{
  const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
  return l > 0.0f ? std::max(0.0f, (nx * kLight[0] + ny * kLight[1] + nz * kLight[2]) / l) : 0.0f;
}

struct CStone
{
  float x = 0.0f, y = 0.0f, r = 0.0f;
  int group = 0;
  uint32_t seed = 0;
};

enum EGroupKind
{
  Group_Loose,  // stones on their own
  Group_Ground, // the slope the ball rolls on: earth below it
  Group_Cliff,  // hangs from the top: rock above it
};

struct CScene
{
  std::vector<CStone> m_lStones;
  std::vector<EGroupKind> m_lGroups;
  bool m_bWater = false;
  float m_afWater[4] = {}; // left, top, right, bottom
  // Per stones-picture column: the ground's surface and the cliff's
  // underside (level y), or none.
  std::vector<float> m_lSurface, m_lUnderside;
  float m_fCliffLeft = 0.0f, m_fCliffRight = 0.0f, m_fCliffFoot = 0.0f;
};

int Find(std::vector<int>& parent, int i)
{
  while (parent[static_cast<size_t>(i)] != i)
    i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
  return i;
}

// The circles and the water as the engine reads them from the level.
bool LoadScene(const rapidjson::Value& objects, CScene& scene)
{
  InitObjectDefs(false);
  CLevel level;
  level.m_sName = kLevel;
  for (const rapidjson::Value& element : objects.GetArray())
  {
    if (!element.IsObject())
      continue;
    std::shared_ptr<CObject> object = CreateObjectFromJson(element, &level, false);
    if (!object)
      continue;
    const char* type = GetObjectTypeName(object->m_iKind);
    if (const auto* circle = dynamic_cast<const CObject_Circle*>(object.get());
        circle && type && std::strcmp(type, "circle") == 0 && circle->m_iRadius > 0)
      scene.m_lStones.push_back(CStone{static_cast<float>(circle->m_iX), static_cast<float>(circle->m_iY),
                                       static_cast<float>(circle->m_iRadius), 0,
                                       500u + static_cast<uint32_t>(circle->m_iId) * 13u});
    else if (const auto* water = dynamic_cast<const CObject_Area_Water*>(object.get()); water && !scene.m_bWater)
    {
      const CIntRect box = water->GetBounds();
      // A pool larger than the level is no pool of this picture's.
      if (box.right > box.left && box.bottom > box.top && box.right - box.left <= 4096 && box.bottom - box.top <= 4096)
      {
        scene.m_bWater = true;
        scene.m_afWater[0] = static_cast<float>(box.left);
        scene.m_afWater[1] = static_cast<float>(box.top);
        scene.m_afWater[2] = static_cast<float>(box.right);
        scene.m_afWater[3] = static_cast<float>(box.bottom);
      }
    }
  }
  if (scene.m_lStones.empty())
    return false;

  // Touching stones make one group.
  const int n = static_cast<int>(scene.m_lStones.size());
  std::vector<int> parent(static_cast<size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
    {
      const CStone& a = scene.m_lStones[static_cast<size_t>(i)];
      const CStone& b = scene.m_lStones[static_cast<size_t>(j)];
      if (std::hypot(a.x - b.x, a.y - b.y) < a.r + b.r)
        parent[static_cast<size_t>(Find(parent, i))] = Find(parent, j);
    }
  std::vector<int> index(static_cast<size_t>(n), -1);
  std::vector<float> left, right, top;
  for (int i = 0; i < n; ++i)
  {
    const int root = Find(parent, i);
    if (index[static_cast<size_t>(root)] < 0)
    {
      index[static_cast<size_t>(root)] = static_cast<int>(left.size());
      left.push_back(1.0e9f);
      right.push_back(-1.0e9f);
      top.push_back(1.0e9f);
    }
    CStone& s = scene.m_lStones[static_cast<size_t>(i)];
    s.group = index[static_cast<size_t>(root)];
    const size_t g = static_cast<size_t>(s.group);
    left[g] = std::min(left[g], s.x - s.r);
    right[g] = std::max(right[g], s.x + s.r);
    top[g] = std::min(top[g], s.y - s.r);
  }
  for (size_t g = 0; g < left.size(); ++g)
  {
    if (top[g] < kLevelTop)
      scene.m_lGroups.push_back(Group_Cliff);
    else if (right[g] - left[g] > 0.5f * (kLevelRight - kLevelLeft))
      scene.m_lGroups.push_back(Group_Ground);
    else
      scene.m_lGroups.push_back(Group_Loose);
  }

  // The ground's surface and the cliff's underside per column.
  scene.m_lSurface.assign(kWidth, 1.0e9f);
  scene.m_lUnderside.assign(kWidth, -1.0e9f);
  scene.m_fCliffLeft = 1.0e9f;
  scene.m_fCliffRight = -1.0e9f;
  scene.m_fCliffFoot = -1.0e9f;
  for (const CStone& s : scene.m_lStones)
  {
    const EGroupKind kind = scene.m_lGroups[static_cast<size_t>(s.group)];
    if (kind == Group_Cliff)
    {
      scene.m_fCliffLeft = std::min(scene.m_fCliffLeft, s.x - s.r);
      scene.m_fCliffRight = std::max(scene.m_fCliffRight, s.x + s.r);
      scene.m_fCliffFoot = std::max(scene.m_fCliffFoot, s.y);
    }
    for (int x = 0; x < kWidth; ++x)
    {
      const float dx = kLeft + static_cast<float>(x) + 0.5f - s.x;
      if (std::fabs(dx) >= s.r)
        continue;
      const float half = std::sqrt(s.r * s.r - dx * dx);
      if (kind == Group_Ground)
        scene.m_lSurface[static_cast<size_t>(x)] = std::min(scene.m_lSurface[static_cast<size_t>(x)], s.y - half);
      else if (kind == Group_Cliff)
        scene.m_lUnderside[static_cast<size_t>(x)] = std::max(scene.m_lUnderside[static_cast<size_t>(x)], s.y + half);
    }
  }
  // A cliff near a level edge is rock out to it, its underside level with
  // its lowest stone's middle.
  if (scene.m_fCliffRight > scene.m_fCliffLeft)
    for (int x = 0; x < kWidth; ++x)
    {
      const float wx = kLeft + static_cast<float>(x) + 0.5f;
      const bool outLeft = wx < scene.m_fCliffLeft && scene.m_fCliffLeft - kLevelLeft < 64.0f;
      const bool outRight = wx > scene.m_fCliffRight && kLevelRight - scene.m_fCliffRight < 64.0f;
      if (outLeft || outRight)
        scene.m_lUnderside[static_cast<size_t>(x)] = scene.m_fCliffFoot;
    }
  return true;
}

// The stone palette: blue-grey, warm grey, lichen grey, sandstone.
CColour StoneTone(uint32_t seed)
{
  const CColour tones[4] = {{0.50f, 0.54f, 0.58f, 1}, {0.60f, 0.56f, 0.51f, 1}, {0.51f, 0.55f, 0.49f, 1},
                            {0.66f, 0.59f, 0.48f, 1}};
  const int pick = static_cast<int>(NoiseHash(static_cast<int>(seed), 3, 71u) * 3.999f);
  return Scale(tones[pick], 0.88f + 0.22f * NoiseHash(static_cast<int>(seed), 5, 71u));
}

// One cobble's colour at p (level pixels), q its place across the stone
// (-1..1 each way), edge the distance inside the stones' outline, seam the
// mortar's darkness between it and its neighbour.
CColour Cobble(const CStone& s, EGroupKind kind, float px, float py, float edge, float seam)
{
  const float qx = (px - s.x) / s.r, qy = (py - s.y) / s.r;
  const float q2 = std::min(qx * qx + qy * qy, 1.0f);
  // A flattened dome with bumps from the grain.
  const float bx = (Fbm(px + 3.0f, py, 16.0f, s.seed) - Fbm(px - 3.0f, py, 16.0f, s.seed)) * 2.4f;
  const float by = (Fbm(px, py + 3.0f, 16.0f, s.seed) - Fbm(px, py - 3.0f, 16.0f, s.seed)) * 2.4f;
  const float lit = Diffuse(qx * 0.9f + bx, qy * 0.9f + by, 1.2f * std::sqrt(1.0f - q2) + 0.25f);
  CColour c = StoneTone(s.seed);
  const float grain = 0.86f + 0.24f * Fbm(px, py, 9.0f, s.seed + 1u);
  const float fleck = NoiseHash(static_cast<int>(px / 2.0f), static_cast<int>(py / 2.0f), s.seed + 2u);
  c = Scale(c, (0.42f + 0.78f * lit) * grain * (fleck > 0.94f ? 1.18f : fleck < 0.05f ? 0.78f : 1.0f));
  // Moss and lichen on the tops of the slope's and the loose stones.
  if (kind != Group_Cliff)
  {
    const float moss = Smooth(-0.15f, -0.75f, qy) * Smooth(0.45f, 0.62f, Fbm(px, py, 18.0f, s.seed + 3u));
    c = Mix(c, Scale(CColour{0.34f, 0.52f, 0.22f, 1}, 0.6f + 0.6f * lit), moss * 0.85f);
  }
  else
  {
    // Damp streaks run down the cliff's stones.
    const float streak = Smooth(0.55f, 0.75f, Fbm(px * 4.0f, py * 0.3f, 30.0f, s.seed + 4u));
    c = Mix(c, Scale(c, 0.7f), streak);
  }
  // The mortar between stones and a dark rim round the outline.
  c = Mix(c, CColour{0.10f, 0.09f, 0.08f, 1}, seam);
  c = Mix(c, Scale(c, 0.6f), 1.0f - Smooth(0.0f, 4.0f, edge));
  return c;
}

// The earth under the slope's stones, depth below its surface: dark soil
// with rocks buried here and there, fading into the dark further down.
CColour Earth(float px, float py, float depth, float belowStones)
{
  CColour soil = Mix(CColour{0.27f, 0.21f, 0.16f, 1}, CColour{0.10f, 0.08f, 0.08f, 1}, Smooth(0.0f, 380.0f, depth));
  soil = Scale(soil, 0.85f + 0.3f * Fbm(px, py, 12.0f, 93u));
  // Roots and streaks of darker earth.
  soil = Mix(soil, Scale(soil, 0.7f), Smooth(0.6f, 0.75f, Fbm(px, py * 3.0f, 40.0f, 94u)));
  const float cell = 34.0f;
  const int cx = static_cast<int>(std::floor(px / cell)), cy = static_cast<int>(std::floor(py / cell));
  for (int j = cy - 1; j <= cy + 1; ++j)
    for (int i = cx - 1; i <= cx + 1; ++i)
    {
      if (NoiseHash(i, j, 95u) < 0.45f)
        continue;
      const float ox = (static_cast<float>(i) + 0.25f + 0.5f * NoiseHash(i, j, 91u)) * cell;
      const float oy = (static_cast<float>(j) + 0.25f + 0.5f * NoiseHash(j, i, 92u)) * cell;
      const float radius = cell * (0.22f + 0.2f * NoiseHash(i, j, 96u));
      const float dx = (px - ox) / radius, dy = (py - oy) / (radius * 0.75f);
      const float d = dx * dx + dy * dy;
      if (d >= 1.0f)
        continue;
      const uint32_t seed = static_cast<uint32_t>(i * 7919 + j * 104729);
      const float lit = Diffuse(dx, dy, 1.4f * std::sqrt(1.0f - d) + 0.2f);
      CColour rock = Scale(StoneTone(seed), (0.30f + 0.55f * lit) * (0.9f + 0.2f * Fbm(px, py, 6.0f, seed)));
      rock = Mix(rock, soil, Smooth(0.0f, 420.0f, depth) * 0.6f);
      soil = Mix(soil, rock, Smooth(1.0f, 0.8f, d));
    }
  // The stones above shade the earth just under them.
  return Scale(soil, 0.5f + 0.5f * Smooth(0.0f, 30.0f, belowStones));
}

// The cliff's rock face: layered strata, cracks and the shade of its
// underside.
CColour CliffFace(float px, float py, float aboveUnderside)
{
  const float warp = Fbm(px, py, 60.0f, 101u) * 30.0f;
  const float strata = std::sin((py + warp) * 0.16f) * 0.5f + 0.5f;
  CColour c = Mix(CColour{0.40f, 0.39f, 0.38f, 1}, CColour{0.50f, 0.47f, 0.43f, 1}, strata);
  c = Scale(c, 0.8f + 0.3f * Fbm(px, py, 10.0f, 102u));
  const float crack = std::fabs(Fbm(px * 0.5f, py * 2.0f, 40.0f, 103u) - 0.5f);
  c = Mix(c, CColour{0.12f, 0.11f, 0.10f, 1}, (1.0f - Smooth(0.0f, 0.02f, crack)) * 0.7f);
  return Scale(c, 0.55f + 0.45f * Smooth(0.0f, 40.0f, aboveUnderside));
}

CColour Stones(const CScene& scene, float fx, float fy)
{
  const int column = std::clamp(static_cast<int>(fx), 0, kWidth - 1);
  const float px = kLeft + fx, py = kTop + fy;
  // The stone whose middle is nearest (scaled by its size) holds the pixel.
  int best = -1;
  float bestK = 1.0e9f, secondK = 1.0e9f, outline = 1.0e9f;
  for (size_t i = 0; i < scene.m_lStones.size(); ++i)
  {
    const CStone& s = scene.m_lStones[i];
    const float d = std::hypot(px - s.x, py - s.y);
    outline = std::min(outline, d - s.r);
    const float k = d / s.r;
    if (k >= 1.0f)
      continue;
    if (k < bestK)
    {
      secondK = bestK;
      bestK = k;
      best = static_cast<int>(i);
    }
    else if (k < secondK)
      secondK = k;
  }
  const float surface = scene.m_lSurface[static_cast<size_t>(column)];
  const float underside = scene.m_lUnderside[static_cast<size_t>(column)];

  CColour c{};
  if (py > surface)
    c = Earth(px, py, py - surface, std::max(0.0f, outline));
  else if (py < underside)
    c = CliffFace(px, py, underside - py);
  else
  {
    // Light falls through the way out under a cliff at a level's edge.
    const float reach = scene.m_fCliffRight + 90.0f;
    const float roof = px < scene.m_fCliffRight ? underside : scene.m_fCliffFoot;
    const bool way = scene.m_fCliffRight > scene.m_fCliffLeft && py > roof && py < surface && px < reach &&
                     scene.m_fCliffLeft - kLevelLeft < 64.0f;
    if (way)
    {
      const float glow = Smooth(reach, kLevelLeft, px) * Smooth(0.0f, px < scene.m_fCliffRight ? 18.0f : 80.0f, py - roof) * Smooth(0.0f, 10.0f, surface - py);
      c = CColour{1.0f, 0.84f, 0.50f, 0.8f * glow};
    }
    // Grass tufts poke out of the seams on the slope's top.
    const float above = surface - py;
    if (above >= 0.0f && above < 9.0f)
    {
      const int blade = static_cast<int>(std::floor(px / 3.0f));
      const float tall = 9.0f * NoiseHash(blade, 1, 111u) * Smooth(0.55f, 0.75f, Fbm(px, 0.0f, 22.0f, 112u));
      if (above < tall)
      {
        const float t = above / std::max(tall, 1.0f);
        CColour g = Mix(CColour{0.24f, 0.44f, 0.16f, 1}, CColour{0.56f, 0.76f, 0.30f, 1}, t);
        g.a = 1.0f - t * 0.5f;
        c = Over(g, c);
      }
    }
  }
  if (best >= 0)
  {
    const CStone& s = scene.m_lStones[static_cast<size_t>(best)];
    const float seam = secondK < 1.0f ? (1.0f - Smooth(0.0f, 0.07f, secondK - bestK)) * 0.85f : 0.0f;
    CColour stone = Cobble(s, scene.m_lGroups[static_cast<size_t>(s.group)], px, py, -outline, seam);
    stone.a = std::clamp(-outline + 0.5f, 0.0f, 1.0f);
    c = Over(stone, c);
  }
  // Towards the level's left and right bounds the picture fades into the
  // border haze, so it is not cut off where the neighbour's art begins; the
  // ground's top stones stay, the way the ball walks on into the neighbour.
  const float toBound = std::min(px - kLevelLeft, kLevelRight - px);
  const float keep = Smooth(surface - 14.0f, surface - 4.0f, py) * Smooth(surface + 96.0f, surface + 76.0f, py);
  c.a *= std::max(Smooth(0.0f, kStonesFade, toBound), keep);
  return Clamp(c);
}

// How far the level point lies inside the stones or the earth under them
// (negative outside).
float InsideStones(const CScene& scene, float px, float py)
{
  float inside = -1.0e9f;
  for (const CStone& s : scene.m_lStones)
    inside = std::max(inside, s.r - std::hypot(px - s.x, py - s.y));
  // The earth under the slope is bed too.
  const int column = static_cast<int>(std::floor(px - kLeft));
  if (column >= 0 && column < kWidth)
    inside = std::max(inside, py - scene.m_lSurface[static_cast<size_t>(column)]);
  return inside;
}

// The pool: x and y in its box's pixels, w and h its size. Over the stones
// of its bed it is a thin tint that fades out towards the box's sides, so
// the stones by the shore show no edge.
CColour Pool(const CScene& scene, float x, float y, float w, float h)
{
  const float depth = y / h;
  CColour c = Mix(CColour{0.18f, 0.52f, 0.62f, 1}, CColour{0.04f, 0.16f, 0.30f, 1}, Smooth(0.0f, 1.0f, depth));
  // Caustic light wavering under the surface.
  const float wave = std::sin(x * 0.09f + Fbm(x, y, 28.0f, 121u) * 7.0f) * std::sin(y * 0.13f + Fbm(y, x, 28.0f, 122u) * 7.0f);
  c = Mix(c, CColour{0.62f, 0.90f, 0.86f, 1}, Smooth(0.55f, 0.95f, wave) * 0.45f * (1.0f - depth));
  // Ripples of the sky's light on the surface.
  if (y < 10.0f)
  {
    const float ripple = Smooth(0.6f, 0.9f, std::sin(x * 0.21f + Fbm(x, 0.0f, 18.0f, 123u) * 9.0f) * 0.5f + 0.5f);
    c = Mix(c, CColour{0.80f, 0.95f, 0.94f, 1}, ripple * (1.0f - y / 10.0f) * 0.5f);
  }
  c.a = 0.74f + 0.22f * Smooth(0.0f, 1.0f, depth);
  // The bright line of the surface.
  if (y < 2.5f)
    c = Mix(c, CColour{0.92f, 0.99f, 0.97f, 0.95f}, 1.0f - y / 2.5f * 0.5f);
  const float bed = InsideStones(scene, scene.m_afWater[0] + x, scene.m_afWater[1] + y);
  if (bed > -1.0f)
  {
    const float shore = Smooth(0.0f, 48.0f, std::min(x, w - x));
    c.a = Mix(CColour{0, 0, 0, c.a}, CColour{0, 0, 0, 0.4f * shore}, Smooth(-1.0f, 2.0f, bed)).a;
  }
  return Clamp(c);
}

// A morning sky: x, y over a w x h picture.
CColour Sky(float x, float y, float w, float h)
{
  const float t = y / h;
  CColour c = Mix(CColour{0.12f, 0.34f, 0.42f, 1}, CColour{0.98f, 0.86f, 0.62f, 1}, std::pow(t, 1.4f));
  // The sun's glow, low at the upper left.
  const float sx = x / w - 0.18f, sy = t - 0.55f;
  const float sun = std::exp(-(sx * sx * 9.0f + sy * sy * 14.0f));
  c = Mix(c, CColour{1.0f, 0.93f, 0.72f, 1}, sun * 0.65f);
  // Soft clouds, thinner low down.
  const float cloud = Fbm(x * 1.6f, y * 4.5f, 70.0f, 131u) - 0.55f + 0.2f * (1.0f - t);
  const float cover = std::clamp(cloud * 2.6f, 0.0f, 0.75f) * (1.0f - 0.6f * t);
  const float lit = 0.90f + 0.10f * Fbm(x, y - 5.0f, 30.0f, 132u);
  c = Mix(c, Mix(CColour{lit, lit * 0.95f, lit * 0.90f, 1}, CColour{1.0f, 0.86f, 0.70f, 1}, sun * 0.6f), cover);
  return Clamp(c);
}

// Far ridges and a wooded one before them: x, y over a w x h picture.
CColour Ridges(float x, float y, float w, float h)
{
  const float u = x / w * 6.2831853f;
  const float far = h * (0.42f - 0.16f * (0.6f * std::sin(u * 2.0f + 0.6f) + 0.4f * std::sin(u * 5.0f + 2.1f))) +
                    14.0f * (Fbm(x, 0.0f, 40.0f, 141u) - 0.5f);
  const float near = h * (0.62f - 0.10f * (0.5f * std::sin(u * 3.0f + 2.4f) + 0.5f * std::sin(u * 7.0f))) +
                     6.0f * (Fbm(x, 0.0f, 20.0f, 142u) - 0.5f);
  // The trees' tips along the near ridge.
  const float tree = static_cast<float>(static_cast<int>(x / 9.0f));
  const float tip = 14.0f * NoiseHash(static_cast<int>(tree), 7, 143u) * (1.0f - std::fabs(std::fmod(x, 9.0f) - 4.5f) / 4.5f);
  CColour c{};
  if (y > far)
  {
    const float into = std::clamp((y - far) / (h * 0.4f), 0.0f, 1.0f);
    c = Mix(CColour{0.66f, 0.76f, 0.80f, 1}, CColour{0.54f, 0.66f, 0.72f, 1}, into);
    c = Scale(c, 0.95f + 0.1f * Fbm(x, y, 24.0f, 144u));
    c.a = std::clamp(y - far, 0.0f, 1.0f);
  }
  if (y > near - tip)
  {
    const float into = std::clamp((y - near) / (h * 0.35f), 0.0f, 1.0f);
    CColour wood = Mix(CColour{0.24f, 0.42f, 0.36f, 1}, CColour{0.14f, 0.28f, 0.26f, 1}, into);
    wood = Scale(wood, 0.85f + 0.3f * Fbm(x, y, 6.0f, 145u));
    // Hazed towards the sky's horizon, so that the stones in front stand
    // out against it.
    wood = Mix(wood, CColour{0.82f, 0.84f, 0.74f, 1}, 0.42f);
    wood.a = std::clamp(y - (near - tip) + 0.5f, 0.0f, 1.0f);
    c = Over(wood, c);
  }
  return Clamp(c);
}

// The border haze: the sky's colour at each height with its clouds
// averaged out (the sky's picture spans level y -480..480), opaque on the
// border and fading out to either side.
CColour Haze(float x, float y)
{
  const float levelY = -0.5f * kHazeLevelHeight + (y + 0.5f) * kHazeLevelHeight / static_cast<float>(kHazeHeight);
  const float skyY = std::clamp((levelY + 480.0f) / 960.0f, 0.0f, 1.0f) * 288.0f;
  CColour sum{0, 0, 0, 0};
  constexpr int kSamples = 64;
  for (int i = 0; i < kSamples; ++i)
  {
    const CColour s = Sky((static_cast<float>(i) + 0.5f) * 512.0f / kSamples, skyY, 512.0f, 288.0f);
    sum = CColour{sum.r + s.r, sum.g + s.g, sum.b + s.b, 1};
  }
  CColour c = Scale(sum, 1.0f / kSamples);
  const float half = 0.5f * static_cast<float>(kHazeWidth);
  c.a = Smooth(half, 0.0f, std::fabs(x + 0.5f - half));
  return Clamp(c);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  rapidjson::Document document;
  const rapidjson::Value* objects = nullptr;
  if (!ReadLevelObjects(kTool, root, kLevel, document, objects))
    return 1;
  CScene scene;
  if (!LoadScene(*objects, scene))
  {
    fprintf(stderr, "%s: %s has no circles to paint\n", kTool, (root / "data" / "levels" / kLevel / "level.json").c_str());
    return 1;
  }
  const std::string folder = std::string("levels/") + kLevel + "/art/";
  bool ok = WritePicture(kTool, root, folder + "sky", 512, 288, [](float x, float y) { return Sky(x, y, 512.0f, 288.0f); });
  ok = WritePicture(kTool, root, folder + "ridges", 1024, 360,
                    [](float x, float y) { return Ridges(x, y, 1024.0f, 360.0f); }) &&
       ok;
  ok = WritePicture(kTool, root, folder + "border_haze", kHazeWidth, kHazeHeight, Haze) && ok;
  ok = WritePicture(kTool, root, folder + "stones", kWidth, kHeight,
                    [&](float x, float y) { return Stones(scene, x, y); }) &&
       ok;
  if (scene.m_bWater)
  {
    const int w = static_cast<int>(scene.m_afWater[2] - scene.m_afWater[0]);
    const int h = static_cast<int>(scene.m_afWater[3] - scene.m_afWater[1]);
    ok = WritePicture(kTool, root, folder + "pool", w, h,
                      [&, w, h](float x, float y) { return Pool(scene, x, y, static_cast<float>(w), static_cast<float>(h)); }) &&
         ok;
  }
  return ok ? 0 : 1;
}
