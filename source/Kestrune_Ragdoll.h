#pragma once
// Ragdolls: Box2D circles joined by constraints, each circle driving one
// bone of a skeletal animation. A ragdoll is designed as an ordinary level of
// dynamics circles and dynamics constraints; CRagdollDesc is what such a
// level describes, CRagdoll the live bodies in a world, posed back onto the
// animation when drawn. The hero keeps his description in the cache file
// "processed/ragdoll_bo.rag":
//
//   u32 version 1
//   u32 circle count, then that many 24-byte circle records
//   u32 max-length count, then that many 28-byte records
//   u32 distance count, then that many 24-byte records
//   u32 revolve count, then that many 24-byte records
//   i32 root circle index
//
// all little-endian; positions are pixels from the ragdoll's origin, already
// multiplied by the build scale.

#include <box2d/box2d.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"

class CAnimObject2D;
class CImageD3D;
class CLevel;
struct CAnimPose;

struct CRagdollCircle
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fRadius = 0.0f;
  float m_fDensity = 0.0f;
  int32_t m_iBone = -1;   // -1 none
  int32_t m_iParent = -1; // the circle driving the nearest ancestor bone, -1 none
};

// A rope joint.
struct CRagdollMaxLength
{
  int32_t m_iA = -1;
  int32_t m_iB = -1;
  float m_fAX = 0.0f;
  float m_fAY = 0.0f;
  float m_fBX = 0.0f;
  float m_fBY = 0.0f;
  float m_fMaxLength = 0.0f;
};

// A rigid distance joint.
struct CRagdollDistance
{
  int32_t m_iA = -1;
  int32_t m_iB = -1;
  float m_fAX = 0.0f;
  float m_fAY = 0.0f;
  float m_fBX = 0.0f;
  float m_fBY = 0.0f;
};

// A revolute joint; both limits 0 means no limit.
struct CRagdollRevolve
{
  int32_t m_iA = -1;
  int32_t m_iB = -1;
  float m_fPivotX = 0.0f;
  float m_fPivotY = 0.0f;
  float m_fLower = 0.0f; // radians
  float m_fUpper = 0.0f;
};

static_assert(sizeof(CRagdollCircle) == 24 && sizeof(CRagdollMaxLength) == 28 && sizeof(CRagdollDistance) == 24 &&
                  sizeof(CRagdollRevolve) == 24,
              "the records are stored as blocks");

constexpr uint32_t kRagdollCacheVersion = 1;
constexpr const char kRagdollCachePath[] = "processed/ragdoll_bo.rag";
// The scale at which the hero builds his ragdoll from its level.
constexpr float kHeroRagdollScale = 0.09f;

class CRagdoll;

class CRagdollDesc
{
public:
  // Empties the four lists (and their storage); root 0.
  void Clear();
  // Clears, then fills from the level's dynamics circles (kind 131) and the
  // joints its constraints (kinds 139 to 141) made, in list order; bones by
  // name from the animation, positions times the scale.
  void BuildFromLevel(const CLevel& level, const CAnimObject2D& anim, float scale);
  // The bodies at the origin (pixels), mirrored in x when flipped, with the
  // body parameters; the joints of the constraints. Records naming a circle
  // that is not there are skipped.
  CRagdoll CreateRagdoll(b2World* world, const CVector2& origin, bool flipped, const CBox2DParams& params) const;
  // The same into a ragdoll whose lists' storage is kept: a ragdoll made
  // again and again in play takes nothing from the heap once it has room.
  void CreateRagdoll(b2World* world, const CVector2& origin, bool flipped, const CBox2DParams& params,
                     CRagdoll& into) const;
  // Room in the ragdoll's lists for the bodies and joints this makes.
  void Reserve(CRagdoll& ragdoll) const;
  // Whether every circle, parent and constraint index names a circle (or
  // none, where none is allowed), the root names a circle, and places,
  // sizes, densities and limits are values a world can hold.
  bool IsConsistent() const;

  bool operator==(const CRagdollDesc& other) const;

  std::vector<CRagdollCircle> m_lCircles;
  std::vector<CRagdollMaxLength> m_lMaxLengths;
  std::vector<CRagdollDistance> m_lDistances;
  std::vector<CRagdollRevolve> m_lRevolves;
  int32_t m_iRootCircle = 0;
};

// Does not own its bodies: they stay in their world until it is torn down.
class CRagdoll
{
public:
  // Every fixture of every body gets the category and mask, keeping the
  // group index of the body's first fixture.
  void SetCollisionFilter(uint16_t category, uint16_t mask);
  // The bones of the posed animation moved onto the bodies (the object's
  // matrix is MakeAnimTransform at the root body, the scale and the flip);
  // false without a root body.
  bool PoseBones(const CRagdollDesc& desc, const CAnimObject2D& anim, CAnimPose& pose, float scale,
                 CVector2& rootPosition) const;
  // Poses the bones from the bodies and draws every layer.
  void Draw(std::vector<CImageD3D*>& scratchImages, const CRagdollDesc& desc, CAnimObject2D& anim, CAnimPose& pose,
            float scale, const CDrawParams& params) const;

  std::vector<b2Body*> m_lBodies;             // one per circle, in order
  std::vector<b2RevoluteJoint*> m_lRevolutes; // one per revolve record
  bool m_bFlipped = false;
};

// A rope of a maximum length between two world anchors (pixels) whose
// bodies do not collide with each other.
b2DistanceJoint* CreateLooseRopeJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                      const CVector2& anchorB, float maxLength);

// Readers of the cache's counted arrays: a u32 count and the records. A
// short read logs "Only read %i of %i bytes" and fails; so does a count the
// rest of the file cannot hold (the list is then emptied, nothing is sized
// beyond the file).
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollCircle>& out);
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollDistance>& out);
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollRevolve>& out);
bool ReadRagdollArray28(FILE* file, std::vector<CRagdollMaxLength>& out);

enum ERagdollCacheRead
{
  RagdollCache_Read = 0,
  RagdollCache_Missing,
  RagdollCache_OtherVersion,
  // Cut short, counts beyond the file or indices that name no circle.
  RagdollCache_Damaged,
};
// Reads a whole cache file; anything but RagdollCache_Read leaves the
// description cleared.
ERagdollCacheRead ReadRagdollCache(FILE* file, CRagdollDesc& out);
// The cache as its bytes.
std::vector<uint8_t> EncodeRagdollCache(const CRagdollDesc& desc);
// Writes "processed/ragdoll_bo.rag" (its folder made); false when it cannot
// be written. Nothing is logged.
bool WriteRagdollCache(const CRagdollDesc& desc);
