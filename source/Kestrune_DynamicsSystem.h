#pragma once
// The reusable description of one physics-simulated prop (resource kind 9
// "dynamics system"): the rigid bodies a connected set of dynamics circles
// makes, their fixtures and parameters, the ropes between the bodies and the
// pivots that pin bodies to the world, all in pixels relative to the set's
// root circle. The root builds it at every level set-up; each spawn makes a
// CDynamicsInstance of it in the level's world.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"

class CAnimObject2D;
class CDrawContext;
class CGfxItem;
class CImageD3D;
class CKestrune_ResourceHandler;
class CObject;
class CObject_Dynamics_Circle;
class CObject_Dynamics_GfxMap;
class CObject_Link;
class CObject_NodeBase;

// Every fixture of a system: the dynamics category, touching all but the
// categories 0x10, 0x20, 0x40, 0x80 and 0x1000.
constexpr uint16_t kDynamicsFilterCategory = 0x2000;
constexpr uint16_t kDynamicsFilterMask = 0xEF0F;

// A circle is its centre twice, the radius and 0; a polygon its four points.
struct CDynamicsShape
{
  float m_af[8] = {};

  bool IsCircle() const { return m_af[0] == m_af[2] && m_af[1] == m_af[3]; }
  CVector2 Point(int i) const { return CVector2{m_af[2 * i], m_af[2 * i + 1]}; }
  float Radius() const { return m_af[4]; }
  CFloatRect GetBound() const;
};

// One rigid group.
struct CDynamicsBodyDef
{
  std::vector<CDynamicsShape> m_lShapes;
  std::vector<int32_t> m_lObjectIds; // one per shape
  float m_fDensity = 1.0f;
  float m_fFriction = 0.3f;
  float m_fRestitution = 0.2f;
  float m_fLinearDamping = 0.2f;
  float m_fAngularDamping = 0.0f;
  float m_fGravityScale = 1.0f;
  float m_fBoneStrength = 1.0f;
  uint8_t m_bStatic = 0;
  uint8_t m_bHidden = 0;
  CGfxItem* m_pArt = nullptr; // the carrying circle's "gfx", not owned
  CVector2 m_ArtOrigin;       // that circle's position, absolute pixels
  float m_fArtScale = 1.0f;

  CFloatRect GetBound() const;
};

struct CDynamicsRope
{
  int32_t m_iBodyA = 0;
  int32_t m_iBodyB = 0;
  CVector2 m_AnchorA;
  CVector2 m_AnchorB;
  float m_fLength = 0.0f;
  uint8_t m_bCollide = 0;
  CImageD3D* m_pImage = nullptr; // not owned
  float m_fNodeDistance = 0.0f;
  float m_fWidth = 8.0f;
};

struct CDynamicsDistance
{
  int32_t m_iBodyA = 0;
  int32_t m_iBodyB = 0;
  CVector2 m_AnchorA;
  CVector2 m_AnchorB;
};

struct CDynamicsRevolve
{
  int32_t m_iBodyA = 0;
  int32_t m_iBodyB = 0;
  CVector2 m_Anchor;
  float m_fLower = 0.0f;
  float m_fUpper = 0.0f;
};

struct CDynamicsAnchor
{
  int32_t m_iBody = 0;
  CVector2 m_Pivot;
};

// The build walk's working record.
struct CDynamicsGroup
{
  std::vector<CObject_NodeBase*> m_lNodes;
  std::vector<CObject_Link*> m_lLinks; // dynamics_link only
};

// The circles of one art object, each with its body and its place relative
// to the root.
struct CGfxMapGroup
{
  struct CEntry
  {
    int32_t m_iBody = 0;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
  };
  std::vector<CEntry> m_lEntries;
  CObject_Dynamics_GfxMap* m_pArt = nullptr; // not owned
};

// The bodies and ropes of one spawned system. The definitions are copies,
// so a later build of the same resource never leaves them pointing at
// rebuilt records.
struct CDynamicsInstance
{
  // Body-definition order, the root's group first.
  std::vector<std::pair<b2Body*, CDynamicsBodyDef>> m_lBodies;
  std::vector<std::pair<b2Joint*, CDynamicsRope>> m_lRopes;
  // The static pivots of the anchors; they belong to the system.
  std::vector<b2Body*> m_lPivots;
  uint8_t m_uFlags = 0;

  b2Body* FirstBody() const { return m_lBodies.empty() ? nullptr : m_lBodies.front().first; }
  bool HasBody(const b2Body* body) const;
  // Every body's fixtures, then a 4 px band per rope, in the colour.
  void DrawDebug(const CDrawContext& context, Color32 colour) const;
  // Destroys every body and pivot in the world (their joints go with them)
  // and empties the instance.
  void DestroyBodies(b2World* world);
};

class CDynamicsSystem : public CResourceBase
{
public:
  // Nothing to read: the root circle builds the content.
  bool Load() override { return true; }

  // Rebuilds the whole content from the root's connected set; the art-map
  // groups, empty when no circle refers to art.
  std::vector<CGfxMapGroup> Build(CObject_Dynamics_Circle& root);
  // The bodies and joints at the root position (pixels), every body's user
  // data the object.
  CDynamicsInstance CreateBodies(b2World* world, const CVector2& rootPosition, CObject* userData) const;
  CFloatRect CalcBound() const;
  // One bone per circle of the groups, one layer per group; the pairs (body
  // index, bone index) go to the mapping.
  std::unique_ptr<CAnimObject2D> BuildGfxMapArt(const std::vector<CGfxMapGroup>& groups, const CVector2& rootPosition,
                                                std::vector<std::pair<int32_t, int32_t>>& mapping) const;

  std::vector<CDynamicsBodyDef> m_lBodies;
  std::vector<CDynamicsRope> m_lRopes;
  std::vector<CDynamicsDistance> m_lDistances;
  std::vector<CDynamicsRevolve> m_lRevolves;
  std::vector<CDynamicsAnchor> m_lAnchors;
  CFloatRect m_Bound{0.0f, 0.0f, 0.0f, 0.0f};
  float m_fExtent = 0.0f;

private:
  // A joint link met by the walk.
  struct CJointLink
  {
    CObject_Link* m_pLink = nullptr;
    int32_t m_iGroup = 0;
    int32_t m_iOtherGroup = 0;
    bool m_bReversed = false;
  };
  // The walk: the rigid group of every node reached, and the joint links.
  void CollectGroups(CObject_NodeBase* root, std::vector<CDynamicsGroup>& groups, std::vector<CJointLink>& joints);
  void Clear();
};

// The body an object answers for: a dynamic system's first body, else its own.
b2Body* GetPrimaryBody(const CObject& object);

// The system of that name ("dynamics_" and the root's handle) from the
// handler, made and registered when missing; without a handler one for the
// caller alone.
std::shared_ptr<CDynamicsSystem> GetDynamicsSystemResource(CKestrune_ResourceHandler* handler, const char* name);
