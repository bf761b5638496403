/*
 * Lays a grid of sprung points over a box and bends a group of art images with it. Create sizes
 * the grid and gets one triangle strip per image tile, loaded from a processed mesh or built, and
 * splits those strips by group item. The grid advances while drawing: Draw first lets balls and
 * the hero push points, then runs one spring step, then draws. The point displacements live in
 * m_lPoints, in the box's own turned axes and in grid units; they are scaled to pixels when handed
 * to the shader or drawn as editor lines.
 */
#include "Objects/Kestrune_ObjectGfxPhysGrid.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Extras/TriangleMesh.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"

// Indexed by m_iAttachStyle, so the order has to follow the PhysGridAttach values; the null closes
// the list.
const char* const kPhysGridAttachNames[5] = {"center", "bottom_center", "bottom_line", "none", nullptr};

namespace
{
constexpr float kTwoPi = 6.28318530718f;
// With this bit in the mask, art marked exclude_from_export is drawn into an image all the same.
constexpr uint32_t kDrawMaskExportOff = 0x10000000u;
constexpr Color32 kWhiteColour = 0xFFFFFFFFu;
// DrawItems recognises the focused and selected states by comparing with these exact values, so
// they have to equal what GetEditDrawColor returns for them.
constexpr Color32 kEditFocusColour = 0xFF856C61u;
constexpr Color32 kEditSelectedColour = 0xFFE98256u;
constexpr Color32 kHiddenArtColour = 0x80FFFFFFu;
constexpr Color32 kFocusStroke = 0x8074412Bu;
constexpr Color32 kSelectedStroke = 0x80E98256u;
// Corners whose squared distance is below this are welded (about 6.3
// pixels): a weld over 40 whole pixels would fold away every detail, and
// any art item, smaller than that.
constexpr float kMeshWeldDistanceSquared = 40.0f;
// Steps per second of the game: body velocities are per second.
constexpr float kStepsPerSecond = 60.0f;
// A pusher reaches this share of a cell beyond its own radius, so that a
// ball through a coarse grid always meets a point.
constexpr float kPushReachCells = 0.75f;
// In pixels, like the ball radius passed to PushGrid.
constexpr float kHeroFootRadius = 24.0f;

// Directions 2πn/7 for n = 0 .. 7, the zero direction twice.
constexpr float kWaveDirections[8][2] = {
  {1.0f, 0.0f},           {0.6234898f, 0.7818315f},   {-0.22252095f, 0.9749279f}, {-0.9009689f, 0.4338836f},
  {-0.90096885f, -0.43388376f}, {-0.222521f, -0.9749279f}, {0.62349004f, -0.7818313f}, {1.0f, 1.7484555e-7f}};

// The spring weights by 1 + the number of neighbours.
constexpr float kNeighbourWeights[6] = {0.0f, 0.0f, 0.7505395f, 0.4230391f, 0.2816548f, 0.2054407f};

// The leading 0 is the choice labelled "Auto", for which Create works out the cell count from the
// box size.
const float kGridSizeChoices[] = {0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 16.0f, 20.0f, 24.0f, 32.0f};
const float kParallaxPresets[] = {-0.9f, -0.5f, -0.2f, -0.1f, -0.05f, 0.0f, 0.05f, 0.1f, 0.2f, 0.3f, 1.0f};

// Has to run before a clamp, since std::clamp hands a NaN straight back.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

bool Reading(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

void SetChoices(CPropertyEntry* row, const float* values, int32_t count)
{
  if (!row)
    return;
  // The row keeps only the pointer, so the values have to outlive it; both tables above have
  // static storage.
  row->m_pfValues = values;
  row->m_iValueCount = count;
  row->m_iFlags |= 0x10; // the popup offers them
}

std::string AfterLastSlash(const std::string& name)
{
  // "plants/fern" gives "fern"; a name without a slash comes back whole, and one ending in a slash
  // gives an empty string.
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

float ClampSpeed(float v) { return std::clamp(v, -kPhysGridMaxPointSpeed, kPhysGridMaxPointSpeed); }
float ClampDisplacement(float x) { return std::clamp(x, -kPhysGridMaxDisplacement, kPhysGridMaxDisplacement); }

bool ImageLoaded(const CGfxItemBase& item)
{
  // The size test also protects DrawItems, which divides by the image's width and height.
  return item.m_spImage && item.m_spImage->GetLoadState() == kResourceLoaded && item.m_spImage->m_Image.m_iWidth > 0 &&
         item.m_spImage->m_Image.m_iHeight > 0;
}

int TileCountOf(const CGfxItemBase& item)
{
  // BuildMesh and SplitMeshByItem both count tiles through here. They must agree, because the
  // strips are matched to items by position alone.
  if (!item.m_spImage)
    return 0;
  const CImage_Tiled& image = item.m_spImage->m_Image;
  return image.Columns() * image.Rows();
}

CStripRect ToStrip(const CFloatRect& r) { return CStripRect{r.left, r.top, r.right, r.bottom}; }

// A rectangle of the group's space mapped onto the box.
CFloatRect MapGroupToBox(const CFloatRect& e, const CFloatRect& g, const CFloatRect& box)
{
  // A group without width or height has no scale, so the art fills the whole box. Otherwise, with
  // a group from 0 to 200 and a box from 300 to 700, the scale is 2 and an item from 50 to 150
  // lands on 400 to 600.
  const float gw = g.right - g.left, gh = g.bottom - g.top;
  if (!(gw != 0.0f) || !(gh != 0.0f))
    return box;
  const float sx = (box.right - box.left) / gw, sy = (box.bottom - box.top) / gh;
  return CFloatRect{box.left + (e.left - g.left) * sx, box.top + (e.top - g.top) * sy, box.left + (e.right - g.left) * sx,
                    box.top + (e.bottom - g.top) * sy};
}

void PushTurnedAround(const CVector2& pivot, float angle, float depth)
{
  // Composed by hand: the engine's turn-around adds the angle to the depth.
  CTransformStack& world = g_Renderer.m_WorldStack;
  // Leaves one entry on the world stack, which the caller has to pop.
  world.Push();
  TranslateTransform(world, pivot.x, pivot.y, 0.0f);
  RotateTransform(world, angle);
  TranslateTransform(world, -pivot.x, -pivot.y, depth);
}

// Counts as on while there is no game object to ask.
bool ShrubberyOn() { return g_pKestrune ? g_pKestrune->m_Config.m_bVideoShrubbery : true; }
} // namespace

float PhysGridWave(float px, float py, float t)
{
  // Adds up eight travelling cosine waves and folds the sum through another cosine, so the result
  // stays within -1 and 1 however large the sum grows. The zero direction is in the table twice
  // and so weighs double.
  float sum = 0.0f;
  for (const auto& d : kWaveDirections)
  {
    const float c = d[0], s = d[1];
    const float g = std::cos(3.0f * ((c * 10.0f * t + 40.0f * t + px) * c - (py - (s * 10.0f * t - 30.0f * t)) * s));
    sum += 2.0f * g;
  }
  return std::cos(sum);
}

float PhysGridTime(int32_t tick)
{
  // The second modulo brings negative ticks into range: -1 becomes 59999. The time therefore runs
  // from 0 to just under 10, which keeps the arguments of the wave small enough for float
  // precision.
  const int32_t wrapped = ((tick % 60000) + 60000) % 60000;
  return static_cast<float>(wrapped) * 0.000166666665f;
}

int32_t PhysGridAutoCells(int32_t half)
{
  // A file's box of any size gets a grid the spring step can keep up with.
  constexpr int32_t kMaxAutoCells = 256;
  // The integer division makes the count even, so the number of points is odd and one of them sits
  // exactly on the centre. A half size of 100 gives (3 + 1) / 2 * 2 = 4 cells of 50 pixels; a half
  // size of 64 gives 2 cells.
  const int32_t cells = (half / 32 + 1) / 2 * 2;
  return std::clamp(cells, 2, kMaxAutoCells);
}

std::string PhysGridMeshName(const std::string& group) { return group + "/mesh"; }

CResourceDeps PhysGridMeshDeps(const CGfxItemGroup& group)
{
  // The mesh is derived from the group's layout and from the images in it, so it depends on the
  // sources of both. Items without an image add nothing.
  CResourceDeps deps;
  for (const CResourceDeps::CEntry& entry : group.m_Deps.m_lEntries)
    deps.Add(entry.m_sPath.c_str());
  for (const CGfxItemBase& item : group.m_lItems)
  {
    if (!item.m_spImage)
      continue;
    for (const CResourceDeps::CEntry& entry : item.m_spImage->m_Deps.m_lEntries)
      deps.Add(entry.m_sPath.c_str());
  }
  // Takes the place of a content hash: changing the constant changes the dependencies of every
  // grid mesh, which is the way to mark a change in how BuildMesh works.
  deps.m_uHash = kPhysGridMeshHash;
  return deps;
}

// ---------------------------------------------------------------------------
// Properties and creation

void CObject_Gfx_Phys_Grid::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  const int32_t choices = static_cast<int32_t>(std::size(kGridSizeChoices));
  if (CPropertyEntry* row = PropInt(s, "grid_size_x", &m_GridSize.x, 0))
  {
    SetChoices(row, kGridSizeChoices, choices);
    row->m_pszNoneLabel = "Auto";
  }
  if (CPropertyEntry* row = PropInt(s, "grid_size_y", &m_GridSize.y, 0))
  {
    SetChoices(row, kGridSizeChoices, choices);
    row->m_pszNoneLabel = "Auto";
  }
  ShowRow(PropFloat(s, "gravity", &m_fGravity, 0.0f), false);
  SetRange(PropFloat(s, "damping", &m_fDamping, 0.02f), 0.0f, 0.2f);
  SetRange(PropFloat(s, "propegation_speed", &m_fPropagationSpeed, 0.1f), 0.0f, 1.0f);
  SetRange(PropFloat(s, "velocity_damping", &m_fVelocityDamping, 0.2f), 0.0f, 0.2f);
  SetRange(PropFloat(s, "wavey_amount", &m_fWaveAmount, 0.05f), 0.0f, 0.5f);
  PropBool(s, "static_first_layer", &m_bStaticFirstLayer, false);
  PropColor(s, "stroke_color", &m_uStrokeColour, 0);
  if (CPropertyEntry* row = PropFloat(s, "parallax", &m_fParallax, 0.0f))
  {
    SetRange(row, -0.99f, 1.0f);
    SetChoices(row, kParallaxPresets, static_cast<int32_t>(std::size(kParallaxPresets)));
  }
  SetRange(PropFloat(s, "parallax_range", &m_fParallaxRange, 0.05f), 0.0f, 0.1f);
  SetRange(PropFloat(s, "rotation_rng", &m_fRotationRng, 0.0f), 0.0f, 1.0f);
  PropEnum(s, "attach_style", &m_iAttachStyle, PhysGridAttach_Center, kPhysGridAttachNames);
  CPropertyEntry* range = PropFloat(s, "attach_range", &m_fAttachRange, 0.5f);
  SetRange(range, 0.0f, 1.0f);
  // Without an attachment the range has no effect in StepGrid, so its row is hidden. The style has
  // to be read before this test.
  ShowRow(range, m_iAttachStyle != PhysGridAttach_None);
  // The draw order row shows only for a parallax from -0.06 to 0.
  ShowRow(PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames),
          !(m_fParallax > 0.0f || m_fParallax < -0.06f));
  PropGfxGroup(s, &m_Group);
  PropInt(s, "seed", &m_iSeed, 0);
  // The compare pass steps over the button's row, which never differs.
  if (s.m_iMode == CSerializer::Mode_Compare)
    ++s.m_iCompareIndex;
  else if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_PropertyList)
  {
    // Transient: a click on it in the editor gives the items new turns.
    bool newSeed = false;
    PropBool(s, "new_seed", &newSeed, false);
    if (newSeed && s.m_iMode == CSerializer::Mode_ReadJson)
      m_iSeed = static_cast<int32_t>(static_cast<uint32_t>(m_iSeed) + 1u); // wraps at the top
  }
  // The ranges set on the rows above belong to the editor, so values read from JSON or binary are
  // held here again. The floats are made finite first, because a single NaN setting would reach
  // every point through the spring step.
  if (Reading(s))
  {
    // Files may hold anything: the grid must stay finite and its sizes sane.
    m_fParallax = std::clamp(Finite(m_fParallax, 0.0f), -0.99999f, 1.0f);
    m_fParallaxRange = Finite(m_fParallaxRange, 0.05f);
    m_fRotationRng = Finite(m_fRotationRng, 0.0f);
    m_fGravity = Finite(m_fGravity, 0.0f);
    m_fDamping = Finite(m_fDamping, 0.02f);
    m_fPropagationSpeed = Finite(m_fPropagationSpeed, 0.1f);
    m_fVelocityDamping = Finite(m_fVelocityDamping, 0.2f);
    m_fWaveAmount = Finite(m_fWaveAmount, 0.05f);
    m_fAttachRange = Finite(m_fAttachRange, 0.5f);
    HoldChoiceTo(s, &m_iAttachStyle, 0, PhysGridAttach_None, PhysGridAttach_Center);
    HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
    // 0 stays 0 and keeps meaning an automatic size.
    m_GridSize.x = std::clamp(m_GridSize.x, 0, kPhysGridMaxCells);
    m_GridSize.y = std::clamp(m_GridSize.y, 0, kPhysGridMaxCells);
  }
}

void CObject_Gfx_Phys_Grid::Create()
{
  CObject_Box::Create();
  // A grid needs two points each way; a size of 1 would divide by zero.
  const int32_t across = m_GridSize.x > 0 ? std::max(m_GridSize.x, 1) : PhysGridAutoCells(m_HalfSize.x);
  const int32_t down = m_GridSize.y > 0 ? std::max(m_GridSize.y, 1) : PhysGridAutoCells(m_HalfSize.y);
  m_iPointsAcross = across + 1;
  m_iPointsDown = down + 1;
  // Each creation starts with all points at rest, with neither displacement nor speed.
  m_lPoints.assign(static_cast<size_t>(m_iPointsAcross) * static_cast<size_t>(m_iPointsDown), CPhysGridPoint());

  // Cleared before the early return below, so that an object whose group is missing or failed
  // keeps no strips of an earlier group.
  m_spMesh.reset();
  m_lItemStrips.clear();
  CGfxItemGroup* group = m_Group.m_spGroup.get();
  if (!group || group->GetLoadState() == kResourceFailed)
    return;
  const CResourceDeps deps = PhysGridMeshDeps(*group);
  m_spMesh = GetRenderStripVTTResource(g_GameServices.m_pResourceHandler, PhysGridMeshName(m_Group.m_sName).c_str(), &deps);
  // A mesh that already has strips is used as it stands. Only an empty one is read from its
  // processed form, and it is built from the images when that read fails.
  if (m_spMesh && m_spMesh->m_lStrips.empty() && !LoadProcessedMesh(*m_spMesh))
  {
    BuildMesh();
    // A cache that cannot be written is reported there; the built strips draw on.
    SaveProcessedMesh(*m_spMesh);
  }
  SplitMeshByItem();
}

void CObject_Gfx_Phys_Grid::BuildMesh()
{
  // Read-backs and buffer creation: on the loader thread while a level loads.
  RenderLock lock;
  // The caller must have checked that both the group and m_spMesh exist; neither is tested here.
  const CGfxItemGroup& group = *m_Group.m_spGroup;
  size_t count = 0;
  for (const CGfxItemBase& item : group.m_lItems)
    count += static_cast<size_t>(TileCountOf(item));
  // One strip for each tile of each item, in item order. Tiles that are absent or have no
  // triangles keep an empty strip, so the position of a strip always tells its item and tile.
  std::vector<CRenderStrip_VTT> strips(count);
  const CFloatRect& g = group.m_Bounds;
  const float gw = g.right - g.left, gh = g.bottom - g.top;
  size_t next = 0;
  for (const CGfxItemBase& item : group.m_lItems)
  {
    const int tiles = TileCountOf(item);
    if (tiles == 0)
      continue;
    const CImage_Tiled& image = item.m_spImage->m_Image;
    const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
    const int across = image.Columns();
    const CFloatRect& e = item.m_Area;
    for (int t = 0; t < tiles; ++t, ++next)
    {
      if (!image.HasTile(t) || image.m_lTiles[static_cast<size_t>(t)].m_Strip.m_IndexBuffer.m_iCount <= 0)
        continue;
      CTriangleMesh mesh;
      mesh.Build(image.m_lTiles[static_cast<size_t>(t)].m_Strip);
      // Merging close corners thins the mesh and can collapse a small tile completely, hence the
      // test for remaining triangles that follows.
      mesh.WeldVertices(kMeshWeldDistanceSquared);
      if (mesh.m_lTriangles.empty())
        continue;
      const bool single = tiles == 1;
      const float column = static_cast<float>(t % across), row = static_cast<float>(t / across);
      std::vector<float> pairs;
      pairs.reserve(mesh.m_lTriangles.size() * 6);
      for (const CMeshTriangle& triangle : mesh.m_lTriangles)
      {
        for (const CVertex_VT& corner : triangle.m_aCorners)
        {
          // In an image of several tiles the corners are relative to their own tile, border
          // included, so they are moved by whole tile cores and back by one border. A single tile
          // is already in image pixels.
          const float x = single ? corner.x : corner.x + column * kTileCoreSize - kTileBorder;
          const float y = single ? corner.y : corner.y + row * kTileCoreSize - kTileBorder;
          // Gives each corner its place in the whole group, from 0 to 1, so that all items bend
          // with the same grid. With a group from 0 to 200 and an item from 50 to 150 whose image
          // is 100 wide, x = 25 gives (50 + 25) / 200 = 0.375.
          const float s = gw != 0.0f ? (e.left + x / w * (e.right - e.left) - g.left) / gw : 0.0f;
          const float u = gh != 0.0f ? (e.top + y / h * (e.bottom - e.top) - g.top) / gh : 0.0f;
          pairs.push_back(s);
          pairs.push_back(u);
        }
      }
      // The pairs have to follow the order of the corners: two floats per corner, six per
      // triangle.
      strips[next].BuildFromMeshVTT(mesh.Corners(), mesh.TriangleCount(), pairs.data());
    }
  }
  m_spMesh->m_lStrips = std::move(strips);
}

void CObject_Gfx_Phys_Grid::SplitMeshByItem()
{
  // Cuts the flat strip list back into one list per item by walking the items in the order
  // BuildMesh used. An item without tiles still gets an empty list, so the index in m_lItemStrips
  // equals the index in the group. A mesh with too few strips leaves the last lists short instead
  // of reading past the end.
  m_lItemStrips.clear();
  const CGfxItemGroup* group = m_Group.m_spGroup.get();
  if (!group || !m_spMesh)
    return;
  size_t next = 0;
  const std::vector<CRenderStrip_VTT>& all = m_spMesh->m_lStrips;
  for (const CGfxItemBase& item : group->m_lItems)
  {
    const size_t tiles = static_cast<size_t>(TileCountOf(item));
    std::vector<CRenderStrip_VTT> own;
    for (size_t t = 0; t < tiles && next + t < all.size(); ++t)
      own.push_back(all[next + t]);
    next += tiles;
    m_lItemStrips.push_back(std::move(own));
  }
}

const std::vector<CRenderStrip_VTT>& CObject_Gfx_Phys_Grid::ItemStrips(size_t item) const
{
  // Static, so the reference returned for an item without strips stays valid.
  static const std::vector<CRenderStrip_VTT> s_None;
  return item < m_lItemStrips.size() ? m_lItemStrips[item] : s_None;
}

bool CObject_Gfx_Phys_Grid::IsGroupLoaded() const
{
  const CGfxItemGroup* group = m_Group.m_spGroup.get();
  return group && group->GetLoadState() == kResourceLoaded;
}

// ---------------------------------------------------------------------------
// The grid

CVector2 CObject_Gfx_Phys_Grid::RestPosition(int i, int j) const
{
  const int c = SimAcross(), r = SimDown();
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  // c points span c - 1 cells. With a half width of 100 and 5 points the cells are 50 wide and the
  // points run from -100 to 100. The offsets are then turned by the box's angle around its centre
  // into world pixels.
  const float cw = c > 1 ? 2.0f * hx / static_cast<float>(c - 1) : 0.0f;
  const float ch = r > 1 ? 2.0f * hy / static_cast<float>(r - 1) : 0.0f;
  const float lx = static_cast<float>(i) * cw - hx, ly = static_cast<float>(j) * ch - hy;
  const float a = GetAngleRadians();
  const float ca = std::cos(a), sa = std::sin(a);
  return CVector2{static_cast<float>(m_iX) + lx * ca - ly * sa, static_cast<float>(m_iY) + lx * sa + ly * ca};
}

void CObject_Gfx_Phys_Grid::StepGrid(int32_t tick)
{
  const int c = SimAcross(), r = SimDown();
  if (c < 1 || r < 1 || m_lPoints.size() < static_cast<size_t>(c * r))
    return;
  const float t = PhysGridTime(tick);
  // Half the grid's diagonal, counted in cells. The attach range is a share of it: 5 by 5 points
  // give 2.83, and a range of 0.5 gives a reach of 1.41 cells.
  const float half = std::sqrt(static_cast<float>((c - 1) * (c - 1) + (r - 1) * (r - 1)) / 4.0f);
  // The lower bound keeps k finite for a range of 0, where in effect only the anchor itself is
  // held.
  const float reach = half * std::max(m_fAttachRange, 0.0001f);
  const float k = reach > 0.0f ? 1.0f / reach : 0.0f;
  const float centreX = static_cast<float>(c - 1) * 0.5f, centreY = static_cast<float>(r - 1) * 0.5f;
  for (int j = 0; j < r; ++j)
  {
    for (int i = 0; i < c; ++i)
    {
      // Points are updated in place, so the neighbours above and to the left have already moved in
      // this step while those below and to the right have not. Changing the loop order changes the
      // motion.
      CPhysGridPoint& p = PointAt(i, j);
      float sx = 0.0f, sy = 0.0f;
      int d = 1;
      auto add = [&](int ni, int nj) {
        const CPhysGridPoint& n = PointAt(ni, nj);
        sx += n.x;
        sy += n.y;
        ++d;
      };
      if (j > 0)
        add(i, j - 1);
      if (j + 1 < r)
        add(i, j + 1);
      if (i > 0)
        add(i - 1, j);
      if (i + 1 < c)
        add(i + 1, j);
      // Pulls the point towards the weighted sum of its neighbours. Each weight times its number
      // of neighbours is below 1, so a shared displacement fades: four neighbours at 1 give a
      // target of 0.822. A lone point has no neighbours, gets weight 0 and is drawn back to rest.
      const float w = kNeighbourWeights[d];
      p.vx += (w * sx - p.x) * m_fPropagationSpeed;
      p.vy += (w * sy - p.y) * m_fPropagationSpeed;
      p.vx *= 1.0f - m_fVelocityDamping;
      p.vy *= 1.0f - m_fVelocityDamping;
      const CVector2 rest = RestPosition(i, j);
      // The wave is sampled by world position, 1000 pixels to a unit, so grids standing side by
      // side sway in one continuous pattern. The offset of 0.1 below is thus 100 pixels. The
      // change downwards drives the x speed and the change across drives the y speed.
      const float qx = rest.x * 0.001f, qy = rest.y * 0.001f;
      const float f0 = PhysGridWave(qx, qy, t);
      p.vx += (PhysGridWave(qx, qy + 0.1f, t) - f0) * m_fWaveAmount;
      p.vy += (PhysGridWave(qx + 0.1f, qy, t) - f0) * m_fWaveAmount;
      p.vy += m_fGravity;
      float s = 1.0f - m_fDamping;
      // Any value of 1 or more means the point is not held, which is what the style without an
      // attachment keeps.
      float e = 2.0f;
      switch (m_iAttachStyle)
      {
      case PhysGridAttach_Center:
        // The distance from the anchor as a share of the reach. In a 5 by 5 grid with range 0.5, k
        // is 0.707: the centre gets 0, a point one cell away 0.707, and a corner 2.
        e = k * std::hypot(static_cast<float>(i) - centreX, static_cast<float>(j) - centreY);
        break;
      case PhysGridAttach_BottomCenter:
        e = k * std::hypot(static_cast<float>(i) - centreX, static_cast<float>(r - 1 - j));
        break;
      case PhysGridAttach_BottomLine:
        e = k * static_cast<float>(r - 1 - j);
        break;
      default:
        break;
      }
      if (e < 1.0f)
        s *= std::sqrt(e);
      // The spring step is clamped: a push of any speed, or settings at the
      // edge of their ranges, can never run the grid off to infinity.
      p.vx = ClampSpeed(p.vx * s);
      p.vy = ClampSpeed(p.vy * s);
      p.x = ClampDisplacement(p.x + p.vx);
      p.y = ClampDisplacement(p.y + p.vy);
      // Clamping lets a NaN through, and neighbours would pick it up in the next step, so such a
      // point goes back to rest.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
        p = CPhysGridPoint();
    }
  }
}

void CObject_Gfx_Phys_Grid::PushGrid(const CVector2& point, const CVector2& velocity, float radius)
{
  // Takes the point in world pixels and the velocity in pixels per step. One NaN here would be
  // written into every point within reach.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || std::isnan(velocity.x) || std::isnan(velocity.y) ||
      !std::isfinite(radius))
    return;
  const int c = SimAcross(), r = SimDown();
  if (c < 1 || r < 1 || m_lPoints.size() < static_cast<size_t>(c * r))
    return;
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  const float cw = c > 1 ? 2.0f * hx / static_cast<float>(c - 1) : 0.0f;
  const float ch = r > 1 ? 2.0f * hy / static_cast<float>(r - 1) : 0.0f;
  // The middle of a square cell is 0.71 cells from its corners, so the added 0.75 of the longer
  // cell side reaches a point even for a radius of 0.
  const float reach = std::max(radius, 0.0f) + kPushReachCells * std::max(cw, ch);
  if (!(reach > 0.0f))
    return;
  // Into the box's own axes, in grid units: the displacement is the art's.
  const float a = GetAngleRadians();
  const float ca = std::cos(a), sa = std::sin(a);
  const float scale = kPhysGridPushStrength / kPhysGridDisplacementScale;
  // The turn here is the inverse of the one in RestPosition, from world axes into the box's.
  // Dividing by the displacement scale turns pixels into grid units.
  const float lvx = ClampSpeed((velocity.x * ca + velocity.y * sa) * scale);
  const float lvy = ClampSpeed((-velocity.x * sa + velocity.y * ca) * scale);
  for (int j = 0; j < r; ++j)
  {
    for (int i = 0; i < c; ++i)
    {
      const CVector2 rest = RestPosition(i, j);
      // Measured from the rest place, not from where the point has swung to, so a pushed point
      // does not slip out of reach by moving.
      const float dist = std::hypot(rest.x - point.x, rest.y - point.y);
      if (!(dist < reach))
        continue;
      // Falls evenly from 1 at the pusher to 0 at the reach. With a radius of 24 and cells of 50
      // the reach is 61.5, and a point 20.5 pixels away takes two thirds of the speed.
      const float weight = 1.0f - dist / reach;
      CPhysGridPoint& p = PointAt(i, j);
      p.vx = ClampSpeed(p.vx + lvx * weight);
      p.vy = ClampSpeed(p.vy + lvy * weight);
    }
  }
}

void CObject_Gfx_Phys_Grid::PushFromBodies()
{
  if (!m_pLevel)
    return;
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float outer = std::hypot(hx, hy);
  auto push = [&](const b2Body* body, float radius) {
    const b2Vec2 at = body->GetPosition();
    const b2Vec2 v = body->GetLinearVelocity();
    const CVector2 point{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
    // Quick reject: beyond the box's circle and the pusher's reach.
    if (std::hypot(point.x - x, point.y - y) > outer + radius + 64.0f)
      return;
    // Box2D gives metres per second; multiplied by pixels per metre and divided by 60 steps this
    // becomes pixels per step, the unit of the grid's speeds.
    PushGrid(point, CVector2{v.x * kPixelsPerMetre / kStepsPerSecond, v.y * kPixelsPerMetre / kStepsPerSecond}, radius);
  };
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lRuntimeObjects)
  {
    if (!object || object->m_iKind != ObjectKind_Ball || !object->m_pBody)
      continue;
    const auto* ball = dynamic_cast<const CObject_Ball*>(object.get());
    push(object->m_pBody, ball ? ball->GetRadius() : 30.0f);
  }
  // The hero's bodies live in the current level's world only.
  if (g_GameServices.m_pCurrentLevel == m_pLevel)
  {
    const CKestrune_Bo& hero = GetHero();
    if (hero.m_pFootBody)
      push(hero.m_pFootBody, kHeroFootRadius);
  }
}

void CObject_Gfx_Phys_Grid::FillConstants(CPhysGridConstants& out) const
{
  const int c = SimAcross(), r = SimDown();
  out.m_fPointsAcross = static_cast<float>(c);
  out.m_fPointsDown = static_cast<float>(r);
  for (int j = 0; j < r; ++j)
  {
    for (int i = 0; i < c; ++i)
    {
      const CPhysGridPoint& p = PointAt(i, j);
      // Rows come first, then columns. The values are pixels along the box's own axes; the turn of
      // the box comes from the world transform in DrawItems.
      out.m_afPoints[j][i][0] = p.x * kPhysGridDisplacementScale;
      out.m_afPoints[j][i][1] = p.y * kPhysGridDisplacementScale;
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing

bool CObject_Gfx_Phys_Grid::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // The limits lie just beyond 0.05, so the presets 0.05 and -0.05 still count as art on the game
  // plane. The first filter drops art off the plane on both sides, the second only the near side.
  const bool offPlane = m_fParallax < -0.05001f || m_fParallax > 0.05001f;
  if ((context.m_uCategoryMask & kRenderFlagNoParallaxArt) && offPlane)
    return false;
  if ((context.m_uCategoryMask & kRenderFlagNoNearArt) && m_fParallax >= 0.05001f)
    return false;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  const CFloatRect r = context.ParallaxRect(CFloatRect{x - hx, y - hy, x + hx, y + hy}, m_fParallax);
  const CFloatRect& v = context.m_ViewRect;
  return r.left < v.right + 32.0f && r.right > v.left - 32.0f && r.top < v.bottom + 32.0f && r.bottom > v.top - 32.0f;
}

void CObject_Gfx_Phys_Grid::Draw(const CDrawContext& context)
{
  const uint32_t mask = context.m_uCategoryMask;
  if (mask & kDrawMaskIntoImage)
  {
    if (m_uRuntimeFlags & kObjectFlagHidden)
      return;
    if (m_bExcludeFromExport && !(mask & kDrawMaskExportOff))
      return;
  }
  // Returns before the grid is stepped, so it stands still while shrubbery is switched off.
  if (!ShrubberyOn() && context.m_iViewMode == 0)
    return;
  if (!(mask & kDrawMaskDrawModeFlag))
  {
    // The push comes first so that the new speeds already move the points in this step. A draw
    // with the mask flag set shows the grid as it is without advancing it.
    PushFromBodies();
    StepGrid(GetGameState().m_iTickCounter);
  }
  const bool loaded = IsGroupLoaded();
  // Drawn after the step, so the lines show the same displacements as the art. They also stand in
  // for a group that is not loaded.
  if (g_GameServices.m_bEditorEnabled && (IsEditFocused() || !loaded || context.m_iViewMode == 2 || context.m_iViewMode == 3))
    DrawGridLines(context);
  if (loaded)
    DrawItems(context);
}

void CObject_Gfx_Phys_Grid::DrawGridLines(const CDrawContext& context) const
{
  if (!context.m_plScratchImages)
    return;
  const int c = SimAcross(), r = SimDown();
  const CDrawParams params(DrawMode_Alpha, GetEditColor(context));
  const float a = GetAngleRadians();
  const float ca = std::cos(a), sa = std::sin(a);
  auto at = [&](int i, int j) {
    const CPhysGridPoint& p = PointAt(i, j);
    const CVector2 rest = RestPosition(i, j);
    const float dx = p.x * kPhysGridDisplacementScale, dy = p.y * kPhysGridDisplacementScale;
    // The displacement is in the box's axes, so it is turned by the box's angle before being added
    // to the rest place, which is already in world axes.
    return CVector2{rest.x + dx * ca - dy * sa, rest.y + dx * sa + dy * ca};
  };
  for (int j = 0; j < r; ++j)
    for (int i = 0; i + 1 < c; ++i)
      DrawImageLine(*context.m_plScratchImages, at(i, j), at(i + 1, j), 2.0f, params);
  for (int i = 0; i < c; ++i)
    for (int j = 0; j + 1 < r; ++j)
      DrawImageLine(*context.m_plScratchImages, at(i, j), at(i, j + 1), 2.0f, params);
}

void CObject_Gfx_Phys_Grid::DrawItems(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const CGfxItemGroup& group = *m_Group.m_spGroup;
  const size_t count = group.m_lItems.size();
  if (count == 0)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;

  const float p0 = std::max(m_fParallax, kMinParallax);
  const float p1 = std::max(p0 + m_fParallaxRange, kMinParallax);
  const float d0 = GfxParallaxDepth(p0);
  // Spreads the items in depth between the two parallax planes. The count is never 0 here because
  // of the return above.
  const float step = (d0 - GfxParallaxDepth(p1)) / static_cast<float>(count);

  // The art image kind's colours at full alpha.
  Color32 colour = GetEditDrawColor(context, 0);
  Color32 stroke = m_uStrokeColour;
  // Without strokes the editor's state colours are dropped too, and everything is drawn in plain
  // white.
  if (!g_bVideoStroke)
  {
    colour = kWhiteColour;
    stroke = 0;
  }
  else if (m_uRuntimeFlags & kObjectFlagHidden)
    colour = kHiddenArtColour, stroke = 0;
  else if (colour == kEditFocusColour)
    colour = kWhiteColour, stroke = kFocusStroke;
  else if (colour == kEditSelectedColour)
    colour = kWhiteColour, stroke = kSelectedStroke;
  else
  {
    // Any other editor colour is shown as the outline instead of tinting the art.
    if (colour != kWhiteColour)
      stroke = colour;
    colour = 0xFFFFFFFFu;
  }
  const bool strokeRule = g_bVideoStroke && (stroke >> 24) != 0 &&
                          (!g_GameServices.m_bEditorEnabled || (colour == kWhiteColour && !(context.m_uCategoryMask & kRenderFlagFlatEdit)));
  CKestrune_RenderResources* resources = context.m_pRenderResources;
  // The stroke shaders take the outline's colour through the one colour of the draw parameters.
  // Nothing is lost by that: whenever the stroke rule holds, the art's own colour is white.
  CDrawParams plain(DrawMode_Alpha, strokeRule ? stroke : colour);
  if (strokeRule && resources && resources->DrawModeOf(kShaderPlusStroke) >= 0)
    plain.m_eMode = static_cast<DrawMode>(resources->DrawModeOf(kShaderPlusStroke));
  const EShaderPair gridPair = strokeRule ? kShaderPhysgridPlusStroke : kShaderPhysgridVs;
  // Stays -1 without render resources, which makes the loop over the bending items below do
  // nothing.
  const int32_t gridMode = resources ? resources->DrawModeOf(gridPair) : -1;
  const CCustomDrawMode* gridShader = resources ? resources->m_aspShaders[gridPair].get() : nullptr;

  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  const CFloatRect box{x - hx, y - hy, x + hx, y + hy};
  const CFloatRect& g = group.m_Bounds;
  const float gw = g.right - g.left, gh = g.bottom - g.top;
  const float a = GetAngleRadians();

  CTransformStack& world = g_Renderer.m_WorldStack;
  if (a != 0.0f)
    PushTurnedAround(CVector2{x, y}, a, d0);
  else
  {
    // Both branches push exactly once, matching the single pop at the end of the function.
    world.Push();
    if (d0 != 0.0f)
      TranslateTransform(world, 0.0f, 0.0f, d0);
  }

  size_t first = 0;
  if (m_bStaticFirstLayer)
  {
    // The first item is drawn with the plain mode, without the grid's shader, random turn or depth
    // offset, and the loop below starts after it.
    first = 1;
    const CGfxItemBase& item = group.m_lItems[0];
    if (ImageLoaded(item))
    {
      CImage_Tiled& image = item.m_spImage->m_Image;
      const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
      image.DrawWithTileStripsVTT(scratch, ToStrip(MapGroupToBox(item.m_Area, g, box)), source, plain, ItemStrips(0));
    }
  }

  CPhysGridConstants block;
  FillConstants(block);
  // Bottom attached art turns around the bottom edge of its box, so its foot stays in place; other
  // styles turn around the centre.
  const float anchorY = m_iAttachStyle == PhysGridAttach_BottomCenter || m_iAttachStyle == PhysGridAttach_BottomLine ? y + hy : y;
  for (size_t n = first; n < count && gridMode >= 0 && gridShader; ++n)
  {
    const CGfxItemBase& item = group.m_lItems[n];
    if (!ImageLoaded(item))
      continue;
    CImage_Tiled& image = item.m_spImage->m_Image;
    const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
    const CFloatRect& e = item.m_Area;
    if (gw != 0.0f && gh != 0.0f)
    {
      // Offset and scale from image pixels to the group's 0 to 1 space, the same mapping that
      // BuildMesh baked into the strips. For an item from 50 to 150 in a group of 200 with an
      // image 100 wide they are 0.25 and 0.005, and x = 25 again gives 0.375.
      block.m_afItem[0] = (e.left - g.left) / gw;
      block.m_afItem[1] = (e.top - g.top) / gh;
      block.m_afItem[2] = (e.right - e.left) / gw / w;
      block.m_afItem[3] = (e.bottom - e.top) / gh / h;
    }
    // Only m_afItem differs between items, but the whole block is written before each draw because
    // the points share it.
    gridShader->WriteConstants(0, &block, sizeof(block));
    world.Push();
    if (m_fRotationRng != 0.0f)
    {
      // Built from the object, the item and the seed alone, so an item keeps its turn from frame
      // to frame. One step of the seed moves 16 entries along the table. The 64-bit sum cannot
      // overflow, and the mask makes a negative index valid.
      const int64_t index = static_cast<int64_t>(m_iId) * 101 + static_cast<int64_t>(n) + static_cast<int64_t>(m_iSeed) * 16;
      const float v = g_afNoiseTable[static_cast<size_t>(index & (kNoiseTableSize - 1))];
      // An entry of 0.5 means no turn. An entry of 0.75 with a rotation_rng of 0.5 gives an eighth
      // of a turn, 45 degrees.
      const float turn = (v - 0.5f) * m_fRotationRng * kTwoPi;
      TranslateTransform(world, x, anchorY, 0.0f);
      RotateTransform(world, turn);
      TranslateTransform(world, -x, -anchorY, 0.0f);
    }
    // Item n lies n steps from the base depth towards the second plane. With four items the last
    // one is three quarters of the way there.
    const float depth = static_cast<float>(n) * step;
    if (depth != 0.0f)
      TranslateTransform(world, 0.0f, 0.0f, -depth);
    CDrawParams params(static_cast<DrawMode>(gridMode), plain.m_uColour);
    const CStripRect source{0.0f, 0.0f, w, h};
    image.DrawWithTileStripsVTT(scratch, ToStrip(MapGroupToBox(e, g, box)), source, params, ItemStrips(n));
    world.Pop();
  }
  world.Pop();
}

// ---------------------------------------------------------------------------
// Editor

int32_t CObject_Gfx_Phys_Grid::GetLayerKey() const { return GfxLayerKey(m_fParallax, m_iDrawOrder, 0xFF); }

CIntPoint CObject_Gfx_Phys_Grid::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  // Snaps the left and bottom edges rather than the centre, and derives the other two from the
  // size, so moving never changes the size. The centre is worked out again from the aligned left
  // and bottom.
  int32_t left = SnapToGrid(position.x - m_HalfSize.x, grid);
  int32_t bottom = SnapToGrid(position.y + m_HalfSize.y, grid);
  int32_t right = left + 2 * m_HalfSize.x;
  int32_t top = bottom - 2 * m_HalfSize.y;
  AlignToMapAreas(m_pLevel, left, top, right, bottom, grid, true);
  return CIntPoint{left + m_HalfSize.x, bottom - m_HalfSize.y};
}

CIntPair CObject_Gfx_Phys_Grid::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  if (!IsGroupLoaded())
    return CObject_Box::SnapEditSize(size, grid);
  const CGfxItemGroup& group = *m_Group.m_spGroup;
  // The left and bottom edges stay where they are while the size changes.
  const int32_t left = m_iX - m_HalfSize.x, bottom = m_iY + m_HalfSize.y;
  int32_t right = SnapToGrid(left + size.x, grid);
  int32_t top = SnapToGrid(bottom - size.y, grid);
  const std::vector<CIntRect> areas = WorldMapAreaRects(m_pLevel);
  const float gw = group.m_Bounds.right - group.m_Bounds.left, gh = group.m_Bounds.bottom - group.m_Bounds.top;
  if ((m_fParallax != -1.0f || areas.empty()) && gw > 0.0f)
  {
    // The height follows from the width by the proportions of the group, replacing the height
    // asked for. A group of 200 by 100 in a box 300 wide gives a half height of 75 before
    // snapping. Snapping the half keeps the full height an even number.
    const float halfWidth = 0.5f * static_cast<float>(right - left);
    const int32_t halfHeight = SnapToGrid(RoundHalfAway(gh * halfWidth / gw), grid);
    top = bottom - 2 * halfHeight;
  }
  else
  {
    int32_t l = left, b = bottom;
    AlignToMapAreas(m_pLevel, l, top, right, b, grid, false);
  }
  // Dragging past the fixed corner would give a zero or negative size, so both sides stay at 8 or
  // more.
  return CIntPair{std::max(right - left, 8), std::max(bottom - top, 8)};
}

char* CObject_Gfx_Phys_Grid::GetEditLabel(char (&buffer)[256]) const
{
  if (m_Group.m_sName.empty())
    return FormatEditLabel(buffer, nullptr);
  return FormatEditLabel(buffer, AfterLastSlash(m_Group.m_sName).c_str());
}

void DescribeGfxPhysGrid(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
}
