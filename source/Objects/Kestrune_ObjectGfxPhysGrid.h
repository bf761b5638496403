#pragma once
// Kind 121 "gfx_phys_grid": a group of art items (shrubs, hanging foliage)
// laid over a box and bent by a small spring grid. Each drawn frame the
// grid's points pull on their neighbours, drift with a slow wave field and
// gravity, are held near their attachment and are pushed by the balls and
// the hero moving through the box; the vertex shader "physgrid_vs" then
// moves every vertex of the art by the grid's displacement at its place.
// The items are spread in depth and may each be turned by a random angle,
// so that one object makes a layered, swaying bush.

#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;

constexpr int32_t ObjectKind_GfxPhysGrid = 121;

// The simulated and drawn grid has at most this many points each way.
constexpr int kPhysGridMaxPoints = 8;
// Stored grid sizes above this are cut to it: only 8 points are simulated,
// and a file must not make an object allocate millions of them.
constexpr int32_t kPhysGridMaxCells = 64;
// Grid units to the art's pixels in the shader's constants.
constexpr float kPhysGridDisplacementScale = 0.015f;
// The "/mesh" cache's hash: changing the mesh builder changes it.
constexpr uint32_t kPhysGridMeshHash = 40;
// The spring step never moves a point faster than this (grid units per
// step) nor farther from rest than this: a push of any speed stays finite.
constexpr float kPhysGridMaxPointSpeed = 800.0f;
constexpr float kPhysGridMaxDisplacement = 3000.0f;
// A pusher's velocity (level pixels per step) becomes this share of grid
// units per step at the points it passes.
constexpr float kPhysGridPushStrength = 0.15f;

// The constant block of "physgrid_vs" (cbuffer Custom): the item's place
// in the group, the simulated point counts and 8 rows of 8 displacements,
// already scaled by kPhysGridDisplacementScale.
struct CPhysGridConstants
{
  float m_afItem[4] = {};         // left, top, width per image pixel, height per image pixel (group 0..1)
  float m_fPointsAcross = 0.0f;
  float m_fPointsDown = 0.0f;
  float m_afReserved[2] = {};
  float m_afPoints[kPhysGridMaxPoints][kPhysGridMaxPoints][2] = {};
};
static_assert(sizeof(CPhysGridConstants) == 544, "the block of physgrid_vs is 544 bytes");

// A grid point: displacement and velocity in grid units.
struct CPhysGridPoint
{
  float x = 0.0f;
  float y = 0.0f;
  float vx = 0.0f;
  float vy = 0.0f;
};

enum EPhysGridAttach : int32_t
{
  PhysGridAttach_Center = 0,
  PhysGridAttach_BottomCenter = 1,
  PhysGridAttach_BottomLine = 2,
  PhysGridAttach_None = 3,
};
extern const char* const kPhysGridAttachNames[5];

// The wave field at a point (level pixels x 0.001) at time t (0 to 10).
float PhysGridWave(float px, float py, float t);
// The wave time of a tick counter: 0 to 10 every 60000 ticks.
float PhysGridTime(int32_t tick);
// Cells across a half extent when the size is automatic: (half / 32 + 1)
// rounded down to even, at least 2.
int32_t PhysGridAutoCells(int32_t half);

class CObject_Gfx_Phys_Grid : public CObject_Box
{
public:
  CObject_Gfx_Phys_Grid() { m_iKind = ObjectKind_GfxPhysGrid; }

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Box keys, then the kind's keys in the editor's order.
  void Serialize(CSerializer& serializer) override;
  // Sizes the grid and finds or builds the "/mesh" of the art group.
  void Create() override;
  int32_t GetLayerKey() const override;
  CIntPoint SnapEditPosition(const CIntPoint& position, int32_t grid) const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  // The simulated points across and down (at most 8 each).
  int SimAcross() const { return std::min(m_iPointsAcross, kPhysGridMaxPoints); }
  int SimDown() const { return std::min(m_iPointsDown, kPhysGridMaxPoints); }
  CPhysGridPoint& PointAt(int i, int j) { return m_lPoints[static_cast<size_t>(j * SimAcross() + i)]; }
  const CPhysGridPoint& PointAt(int i, int j) const { return m_lPoints[static_cast<size_t>(j * SimAcross() + i)]; }
  // Rest place of simulated point (i, j) in the level.
  CVector2 RestPosition(int i, int j) const;

  // One step of the grid at the tick (the draw runs it once per drawn frame).
  void StepGrid(int32_t tick);
  // A body at the level point moving at the velocity (level pixels per
  // step) with the radius pushes the points it passes. Non-finite pushes
  // are ignored; any other is limited to the fastest point speed.
  void PushGrid(const CVector2& point, const CVector2& velocity, float radius);
  // Every ball of the level and the walking hero push the grid.
  void PushFromBodies();
  // The 544-byte block of the current points (item transform left zero).
  void FillConstants(CPhysGridConstants& out) const;

  bool IsGroupLoaded() const;
  // The mesh's strips of item n (one per tile); empty without a mesh.
  const std::vector<CRenderStrip_VTT>& ItemStrips(size_t item) const;

  CIntPair m_GridSize{0, 0};
  float m_fParallax = 0.0f;
  float m_fParallaxRange = 0.05f;
  float m_fRotationRng = 0.0f;
  bool m_bExcludeFromExport = false;
  float m_fGravity = 0.0f;
  float m_fDamping = 0.02f;
  float m_fPropagationSpeed = 0.1f;
  float m_fVelocityDamping = 0.2f;
  float m_fWaveAmount = 0.05f;
  int32_t m_iAttachStyle = PhysGridAttach_Center;
  float m_fAttachRange = 0.5f;
  bool m_bStaticFirstLayer = false;
  Color32 m_uStrokeColour = 0;
  int32_t m_iDrawOrder = 5;
  CGfxGroupRef m_Group;
  int32_t m_iSeed = 0;
  std::shared_ptr<CRenderStripGroup_VTT> m_spMesh;
  std::vector<CPhysGridPoint> m_lPoints;
  int32_t m_iPointsAcross = 0;
  int32_t m_iPointsDown = 0;

private:
  // The mesh's strips split by item, in the group's item order.
  void SplitMeshByItem();
  void BuildMesh();
  void DrawGridLines(const CDrawContext& context) const;
  void DrawItems(const CDrawContext& context);

  std::vector<std::vector<CRenderStrip_VTT>> m_lItemStrips;
};

// The mesh resource name of an art group: group name + "/mesh".
std::string PhysGridMeshName(const std::string& group);
// The mesh's dependencies: the group's list, then each item image's; hash 40.
CResourceDeps PhysGridMeshDeps(const CGfxItemGroup& group);

void DescribeGfxPhysGrid(CObjectDef& def);
