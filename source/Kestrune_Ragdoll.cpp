/*
 * Turns the dynamics circles and constraints of a level into a flat ragdoll description, keeps
 * that description in a binary cache, builds Box2D bodies and joints from it, and poses a 2D
 * skeleton from the moving bodies. Circles are the backbone: parents, joint ends and the root are
 * indices into the circle list, and body i of a ragdoll belongs to circle i, so the order of
 * circles must stay the same from building or reading to posing. Building a description needs a
 * level whose bodies and joints already exist. Descriptions are in pixels, Box2D works in metres,
 * and bone frames are in animation units, which are pixels divided by the scale.
 */
#include "Kestrune_Ragdoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Turns v about the origin by an angle in radians: (1, 0) turned by pi/2 becomes (0, 1).
CVector2 Rotate(const CVector2& v, float angle)
{
  const float c = std::cos(angle), s = std::sin(angle);
  return CVector2{v.x * c - v.y * s, v.x * s + v.y * c};
}

CVector2 Pixels(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// The bone of that name, ASCII case ignored; -1 for an empty or missing name.
int32_t FindBoneIgnoringCase(const CAnimObject2D& anim, const std::string& name)
{
  // Without this early return an empty name would match a bone that has no name itself.
  if (name.empty())
    return -1;
  for (size_t i = 0; i < anim.m_lBones.size(); ++i)
  {
    if (strcasecmp(anim.m_lBones[i].m_sName.c_str(), name.c_str()) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The last circle whose system body belongs to the object of that id.
int32_t CircleOfOwner(const std::vector<int32_t>& owners, int32_t ownerId)
{
  int32_t found = -1;
  for (size_t i = 0; i < owners.size(); ++i)
  {
    // No break here, so a later circle replaces an earlier one: owners {7, 9, 7} asked for 7 give
    // 2. The result is -1 when no circle has that owner.
    if (owners[i] == ownerId)
      found = static_cast<int32_t>(i);
  }
  return found;
}

// Bytes left between the file's position and its end; -1 when unknown.
long BytesLeft(FILE* file)
{
  const long here = ftell(file);
  if (here < 0 || fseek(file, 0, SEEK_END) != 0)
    return -1;
  const long end = ftell(file);
  // The position is put back so that the next read continues right after the count.
  fseek(file, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

// Reads four bytes in the machine's own byte order. On a short read the failure is logged and out
// may be partly overwritten, so callers must go by the result.
bool ReadWord(FILE* file, uint32_t& out)
{
  const size_t read = fread(&out, 1, sizeof(out), file);
  if (read == sizeof(out))
    return true;
  LogPrintF("Only read %i of %i bytes", 1, static_cast<int>(read), static_cast<int>(sizeof(out)));
  BreakIfDebugging();
  return false;
}

// Reads one list as AppendRecords lays it out: a 32-bit count, then the raw bytes of the records.
// TRecord must therefore be a plain struct that can be filled bytewise, and a change to its layout
// changes the file format. When only the records come up short, out keeps its full size;
// ReadRagdollCache then clears the whole description.
template <typename TRecord>
bool ReadRecords(FILE* file, std::vector<TRecord>& out)
{
  uint32_t count = 0;
  if (!ReadWord(file, count))
  {
    out.clear();
    return false;
  }
  // Counts with the top bit set would be negative as int32_t and are refused before any size is
  // worked out.
  if (static_cast<int32_t>(count) < 0)
  {
    out.clear();
    return false;
  }
  // A count the file cannot hold sizes nothing.
  const long left = BytesLeft(file);
  // The product is taken in 64 bits so that a large count cannot wrap round to a small size. With
  // 24-byte records a count of 1000 needs 24000 bytes, and a file with fewer left is refused
  // before memory is taken.
  if (left < 0 || static_cast<uint64_t>(count) * sizeof(TRecord) > static_cast<uint64_t>(left))
  {
    LogPrintF("Only read %i of %i bytes", 1, static_cast<int>(std::max<long>(left, 0)),
              static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count) * sizeof(TRecord), INT32_MAX)));
    BreakIfDebugging();
    out.clear();
    return false;
  }
  out.assign(count, TRecord{});
  if (count == 0)
    return true;
  const size_t wanted = count * sizeof(TRecord);
  const size_t read = fread(out.data(), 1, wanted, file);
  if (read != wanted)
  {
    LogPrintF("Only read %i of %i bytes", 1, static_cast<int>(read), static_cast<int>(wanted));
    BreakIfDebugging();
    return false;
  }
  return true;
}

// The counterpart of ReadRecords; both must change together. An empty list adds just its four
// count bytes.
template <typename TRecord>
void AppendRecords(std::vector<uint8_t>& bytes, const std::vector<TRecord>& records)
{
  const uint32_t count = static_cast<uint32_t>(records.size());
  const uint8_t* countBytes = reinterpret_cast<const uint8_t*>(&count);
  bytes.insert(bytes.end(), countBytes, countBytes + sizeof(count));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(records.data());
  bytes.insert(bytes.end(), data, data + records.size() * sizeof(TRecord));
}

// What a description may hold (pixels): places and sizes a world can take,
// circles large enough that their mass and inertia stay above the rounding
// of their place, densities of nothing or of something.
constexpr float kMaxRagdollCoordinate = 1.0e5f;
constexpr float kMaxRagdollSize = 1.0e4f;
constexpr float kMinRagdollRadius = 0.25f;
constexpr float kMinRagdollDensity = 1.0e-3f;
constexpr float kMaxRagdollDensity = 1.0e6f;
bool Coordinate(float value) { return std::isfinite(value) && std::fabs(value) <= kMaxRagdollCoordinate; }
// Zero is let through on its own, although it lies below the minimum: 0 and 0.001 pass, 0.0005 and
// negative values do not. NaN fails because each comparison with it is false.
bool Density(float value)
{
  return value == 0.0f || (value >= kMinRagdollDensity && value <= kMaxRagdollDensity);
}

bool ValidCircle(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }
// -1 stands for "no circle", as with a root's parent or a joint end whose object has none; other
// negative values are refused.
bool ValidCircleOrNone(int32_t index, size_t count) { return index == -1 || ValidCircle(index, count); }

template <typename TRecord>
bool RecordsConsistent(const std::vector<TRecord>& records, size_t circles)
{
  return std::all_of(records.begin(), records.end(), [circles](const TRecord& r) {
    return ValidCircleOrNone(r.m_iA, circles) && ValidCircleOrNone(r.m_iB, circles);
  });
}

// Compares bytes, not values, so 0.0f and -0.0f count as different. The empty test keeps null data
// pointers away from memcmp.
template <typename TRecord>
bool SameRecords(const std::vector<TRecord>& a, const std::vector<TRecord>& b)
{
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(TRecord)) == 0);
}

// Where a record point goes for a ragdoll at the origin (pixels).
CVector2 PlacePoint(const CVector2& origin, float x, float y, bool flipped)
{
  // Flipping mirrors x about the origin and leaves y alone: with the origin at x 100, a point at
  // 30 goes to 130, or to 70 when flipped.
  return CVector2{flipped ? origin.x - x : origin.x + x, origin.y + y};
}

// The frame T_i of a body: where its bone's origin must go, in the
// animation's space relative to the root body.
struct CFrame
{
  CVector2 m_Position;
  float m_fAngle = 0.0f;
};
} // namespace

void CRagdollDesc::Clear()
{
  // Swapping with an empty temporary also frees the buffer, which clear() would keep.
  std::vector<CRagdollCircle>().swap(m_lCircles);
  std::vector<CRagdollMaxLength>().swap(m_lMaxLengths);
  std::vector<CRagdollDistance>().swap(m_lDistances);
  std::vector<CRagdollRevolve>().swap(m_lRevolves);
  m_iRootCircle = 0;
}

// Works in three passes: collect the circles, link each bone-driving circle to its parent circle,
// then record the joints. The later passes look circles up by index and by owner, so the first
// must be complete before they start. Positions and lengths are multiplied by the scale; densities
// and angles are not.
void CRagdollDesc::BuildFromLevel(const CLevel& level, const CAnimObject2D& anim, float scale)
{
  Clear();
  // The id of the object that owns each circle's system body.
  std::vector<int32_t> owners;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (object->m_iKind != kKindDynamicsCircle)
      continue;
    const CObject_Dynamics_Circle* circle = dynamic_cast<const CObject_Dynamics_Circle*>(object.get());
    if (!circle)
      continue;
    CRagdollCircle record;
    record.m_fX = static_cast<float>(circle->m_iX) * scale;
    record.m_fY = static_cast<float>(circle->m_iY) * scale;
    record.m_fRadius = static_cast<float>(circle->m_iRadius) * scale;
    // The level holds density in hundredths, so 150 becomes 1.5.
    record.m_fDensity = static_cast<float>(circle->m_iDensity) * 0.01f;
    record.m_iBone = FindBoneIgnoringCase(anim, circle->m_sBoneName);
    m_lCircles.push_back(record);
    const CObject* owner = GetBodyObject(circle->GetSystemBody());
    // An entry is added even without an owner, so that owners[i] keeps describing m_lCircles[i].
    owners.push_back(owner ? owner->m_iId : kObjectIdNone);
  }

  const int32_t bones = static_cast<int32_t>(anim.m_lBones.size());
  for (size_t i = 0; i < m_lCircles.size(); ++i)
  {
    CRagdollCircle& circle = m_lCircles[i];
    if (circle.m_iBone < 0)
      continue;
    circle.m_iParent = -1;
    int32_t bone = anim.m_lBones[static_cast<size_t>(circle.m_iBone)].m_iParent;
    if (bone < 0)
    {
      // A circle on a bone without a parent becomes the root. If several qualify the last one
      // wins, and if none does the index stays at the 0 set by Clear.
      m_iRootCircle = static_cast<int32_t>(i);
      continue;
    }
    // The nearest ancestor bone that some circle drives; a parent loop in
    // bad data ends after as many steps as there are bones.
    for (int32_t steps = 0; bone >= 0 && bone < bones && steps < bones && circle.m_iParent < 0; ++steps)
    {
      // Takes the first circle that drives this bone. For bones hip, spine, head in a chain with
      // circles only on hip and head, the head's circle finds nothing at the spine, climbs on and
      // gets the hip's circle as its parent.
      for (size_t j = 0; j < m_lCircles.size(); ++j)
      {
        if (m_lCircles[j].m_iBone == bone)
        {
          circle.m_iParent = static_cast<int32_t>(j);
          break;
        }
      }
      bone = anim.m_lBones[static_cast<size_t>(bone)].m_iParent;
    }
  }

  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const int32_t kind = object->m_iKind;
    if (kind != kKindDynamicsConstraintMaxLength && kind != kKindDynamicsConstraintDistance &&
        kind != kKindDynamicsConstraintRevolve)
      continue;
    const CObject_Dynamics_ConstraintBase* constraint =
        dynamic_cast<const CObject_Dynamics_ConstraintBase*>(object.get());
    if (!constraint)
      continue;
    CVector2 endA, endB;
    constraint->GetEnds(endA, endB);
    // One record is made per joint, so a constraint with several joints yields several records
    // with the same end points and different circles.
    for (b2Joint* joint : constraint->m_lJoints)
    {
      const CObject* ownerA = GetBodyObject(joint->GetBodyA());
      const CObject* ownerB = GetBodyObject(joint->GetBodyB());
      if (!ownerA || !ownerB)
        continue;
      // An owner that has no circle gives -1. The record is kept, but CreateRagdoll makes no joint
      // from it.
      const int32_t a = CircleOfOwner(owners, ownerA->m_iId);
      const int32_t b = CircleOfOwner(owners, ownerB->m_iId);
      if (kind == kKindDynamicsConstraintMaxLength)
      {
        const auto* rope = static_cast<const CObject_Dynamics_Constraint_MaxLength*>(constraint);
        // The rope may stretch to the distance between its ends plus the slack: ends 30 and 40
        // pixels apart in x and y with a slack of 10 give 50 + 10 = 60, before scaling.
        const float length = static_cast<float>(rope->m_iRelaxLength) + std::hypot(endA.x - endB.x, endA.y - endB.y);
        m_lMaxLengths.push_back(
            CRagdollMaxLength{a, b, endA.x * scale, endA.y * scale, endB.x * scale, endB.y * scale, length * scale});
      }
      else if (kind == kKindDynamicsConstraintDistance)
      {
        m_lDistances.push_back(CRagdollDistance{a, b, endA.x * scale, endA.y * scale, endB.x * scale, endB.y * scale});
      }
      else
      {
        const auto* revolve = static_cast<const CObject_Dynamics_Constraint_Revolve*>(constraint);
        float lower, upper;
        revolve->GetLimits(lower, upper);
        m_lRevolves.push_back(CRagdollRevolve{a, b, endA.x * scale, endA.y * scale, lower, upper});
      }
    }
  }
}

CRagdoll CRagdollDesc::CreateRagdoll(b2World* world, const CVector2& origin, bool flipped,
                                     const CBox2DParams& params) const
{
  CRagdoll ragdoll;
  CreateRagdoll(world, origin, flipped, params, ragdoll);
  return ragdoll;
}

// Makes room for one body per circle and one joint slot per revolve record, so that filling a
// ragdoll reserved earlier does not have to grow its lists.
void CRagdollDesc::Reserve(CRagdoll& ragdoll) const
{
  ragdoll.m_lBodies.reserve(m_lCircles.size());
  ragdoll.m_lRevolutes.reserve(m_lRevolves.size());
}

// Fills a caller's ragdoll so that its list buffers can be reused. Pointers from an earlier use
// are dropped without destroying the bodies or joints behind them. With a null world the ragdoll
// ends up empty, with only the flip noted.
void CRagdollDesc::CreateRagdoll(b2World* world, const CVector2& origin, bool flipped, const CBox2DParams& params,
                                 CRagdoll& ragdoll) const
{
  ragdoll.m_lBodies.clear();
  ragdoll.m_lRevolutes.clear();
  ragdoll.m_bFlipped = flipped;
  if (!world)
    return;
  Reserve(ragdoll);
  for (const CRagdollCircle& circle : m_lCircles)
  {
    CBox2DParams bodyParams = params;
    bodyParams.m_fDensity = std::max(circle.m_fDensity, 0.0f);
    const CVector2 centre = PlacePoint(origin, circle.m_fX, circle.m_fY, flipped);
    b2Body* body = CreateCircleBody(world, centre, circle.m_fRadius, bodyParams);
    if (body)
    {
      // Keeps Box2D from putting a resting body to sleep. The bullet flag below adds continuous
      // collision against other moving bodies, so a small fast circle does not pass through them
      // between steps.
      body->SetSleepingAllowed(false);
      body->SetAwake(true);
      body->SetBullet(true);
    }
    // A failed body is stored as null rather than left out, because joints and PoseBones find
    // bodies by circle index.
    ragdoll.m_lBodies.push_back(body);
  }
  const size_t count = ragdoll.m_lBodies.size();
  auto bodyOf = [&ragdoll, count](int32_t index) -> b2Body* {
    // An index of -1 gives null, and the loops below then make no joint for that record.
    return ValidCircle(index, count) ? ragdoll.m_lBodies[static_cast<size_t>(index)] : nullptr;
  };
  for (const CRagdollMaxLength& rope : m_lMaxLengths)
  {
    b2Body* a = bodyOf(rope.m_iA);
    b2Body* b = bodyOf(rope.m_iB);
    if (a && b)
      CreateLooseRopeJoint(world, a, b, PlacePoint(origin, rope.m_fAX, rope.m_fAY, flipped),
                           PlacePoint(origin, rope.m_fBX, rope.m_fBY, flipped), rope.m_fMaxLength);
  }
  for (const CRagdollDistance& link : m_lDistances)
  {
    b2Body* a = bodyOf(link.m_iA);
    b2Body* b = bodyOf(link.m_iB);
    if (a && b)
      CreateDistanceJoint(world, a, b, PlacePoint(origin, link.m_fAX, link.m_fAY, flipped),
                          PlacePoint(origin, link.m_fBX, link.m_fBY, flipped), 0.0f, 0.0f);
  }
  for (const CRagdollRevolve& pin : m_lRevolves)
  {
    b2Body* a = bodyOf(pin.m_iA);
    b2Body* b = bodyOf(pin.m_iB);
    b2RevoluteJoint* joint =
        a && b ? CreateRevoluteJoint(world, a, b, PlacePoint(origin, pin.m_fPivotX, pin.m_fPivotY, flipped)) : nullptr;
    // Limits of 0 and 0 mean a pin that swings freely. Mirroring negates the limits and also swaps
    // them, so that lower stays below upper: -0.5 to 1.0 becomes -1.0 to 0.5.
    if (joint && (pin.m_fLower != 0.0f || pin.m_fUpper != 0.0f) && pin.m_fLower <= pin.m_fUpper)
    {
      // A mirrored swing runs the other way round.
      if (flipped)
        joint->SetLimits(-pin.m_fUpper, -pin.m_fLower);
      else
        joint->SetLimits(pin.m_fLower, pin.m_fUpper);
      joint->EnableLimit(true);
    }
    // Null is stored for a joint that was not made, so m_lRevolutes[i] still matches
    // m_lRevolves[i].
    ragdoll.m_lRevolutes.push_back(joint);
  }
}

// Checks a description read from the cache before it is used: indices must name a circle or be -1,
// and numbers must be finite and in range.
bool CRagdollDesc::IsConsistent() const
{
  const size_t circles = m_lCircles.size();
  for (const CRagdollCircle& circle : m_lCircles)
  {
    // The radius range is written as a negated "inside" test because NaN makes both comparisons
    // false and is then refused; a plain "outside" test would let it through.
    if (!ValidCircleOrNone(circle.m_iParent, circles) || circle.m_iBone < -1 || !Coordinate(circle.m_fX) ||
        !Coordinate(circle.m_fY) || !(circle.m_fRadius >= kMinRagdollRadius && circle.m_fRadius <= kMaxRagdollSize) ||
        !Density(circle.m_fDensity))
      return false;
  }
  for (const CRagdollMaxLength& rope : m_lMaxLengths)
  {
    if (!Coordinate(rope.m_fAX) || !Coordinate(rope.m_fAY) || !Coordinate(rope.m_fBX) || !Coordinate(rope.m_fBY) ||
        !(rope.m_fMaxLength >= 0.0f && rope.m_fMaxLength <= kMaxRagdollSize))
      return false;
  }
  for (const CRagdollDistance& link : m_lDistances)
  {
    if (!Coordinate(link.m_fAX) || !Coordinate(link.m_fAY) || !Coordinate(link.m_fBX) || !Coordinate(link.m_fBY))
      return false;
  }
  for (const CRagdollRevolve& pin : m_lRevolves)
  {
    if (!Coordinate(pin.m_fPivotX) || !Coordinate(pin.m_fPivotY) || !std::isfinite(pin.m_fLower) ||
        !std::isfinite(pin.m_fUpper) || pin.m_fLower > pin.m_fUpper)
      return false;
  }
  // An empty description has no circle to name, so its root must be the 0 that Clear leaves.
  const bool rootValid = circles == 0 ? m_iRootCircle == 0 : ValidCircle(m_iRootCircle, circles);
  return rootValid && RecordsConsistent(m_lMaxLengths, circles) && RecordsConsistent(m_lDistances, circles) &&
         RecordsConsistent(m_lRevolves, circles);
}

bool CRagdollDesc::operator==(const CRagdollDesc& other) const
{
  return SameRecords(m_lCircles, other.m_lCircles) && SameRecords(m_lMaxLengths, other.m_lMaxLengths) &&
         SameRecords(m_lDistances, other.m_lDistances) && SameRecords(m_lRevolves, other.m_lRevolves) &&
         m_iRootCircle == other.m_iRootCircle;
}

// Replaces category and mask on the fixtures of each body but keeps the body's group index, taken
// from its first fixture. In Box2D two fixtures with the same non-zero group ignore category and
// mask, so losing the group could change which bodies collide.
void CRagdoll::SetCollisionFilter(uint16_t category, uint16_t mask)
{
  for (b2Body* body : m_lBodies)
  {
    if (!body || !body->GetFixtureList())
      continue;
    const int16_t group = body->GetFixtureList()->GetFilterData().groupIndex;
    for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
      b2Filter filter;
      filter.categoryBits = category;
      filter.maskBits = mask;
      filter.groupIndex = group;
      fixture->SetFilterData(filter);
    }
  }
}

// Works out for each circle how far its body has moved and turned from its rest place, then hands
// those moves to the bones, parents first. Returns false without touching the pose or rootPosition
// when the root circle has no body or the scale is zero.
bool CRagdoll::PoseBones(const CRagdollDesc& desc, const CAnimObject2D& anim, CAnimPose& pose, float scale,
                         CVector2& rootPosition) const
{
  const size_t count = std::min(desc.m_lCircles.size(), m_lBodies.size());
  if (!ValidCircle(desc.m_iRootCircle, count) || !m_lBodies[static_cast<size_t>(desc.m_iRootCircle)] ||
      !(scale != 0.0f))
    return false;
  rootPosition = Pixels(m_lBodies[static_cast<size_t>(desc.m_iRootCircle)]->GetPosition());

  // Posed every drawn frame: the lists keep their buffers on the drawing thread.
  thread_local std::vector<CFrame> t_lFrames;
  thread_local std::vector<int32_t> t_lDepths;
  thread_local std::vector<size_t> t_lOrder;
  std::vector<CFrame>& frames = t_lFrames;
  // Circles without a body keep this zero frame.
  frames.assign(count, CFrame());
  for (size_t i = 0; i < count; ++i)
  {
    const b2Body* body = m_lBodies[i];
    if (!body)
      continue;
    const CVector2 position = Pixels(body->GetPosition());
    CVector2 d{position.x - rootPosition.x, position.y - rootPosition.y};
    float angle = body->GetAngle();
    // The bodies were placed mirrored, so offset and angle are mirrored back here; the skeleton is
    // posed unflipped and Draw passes the flip to the object transform.
    if (m_bFlipped)
    {
      d.x = -d.x;
      angle = -angle;
    }
    const CRagdollCircle& circle = desc.m_lCircles[i];
    // The circle's rest place, turned with the body, is taken off.
    const CVector2 rest = Rotate(CVector2{circle.m_fX, circle.m_fY}, angle);
    // Gives the place of the animation's origin as this body carries it. With the root resting at
    // (0, -10), another circle at (0, -30) and nothing moved, the offsets are (0, 0) and (0, -20);
    // taking off the rest places leaves (0, 10) for both, so the second bone gets no move of its
    // own.
    frames[i] = CFrame{CVector2{(d.x - rest.x) / scale, (d.y - rest.y) / scale}, angle};
  }

  // A bone's move also moves its subtree, so ancestors go first and each
  // circle is moved relative to the frame its parent circle already gave.
  std::vector<int32_t>& depth = t_lDepths;
  depth.assign(count, 0);
  int32_t deepest = 0;
  for (size_t i = 0; i < count; ++i)
  {
    int32_t parent = desc.m_lCircles[i].m_iParent;
    // Depth is the number of parent circles above this one. The step limit ends the walk when the
    // parents form a loop.
    for (size_t steps = 0; ValidCircle(parent, count) && steps < count; ++steps)
    {
      ++depth[i];
      parent = desc.m_lCircles[static_cast<size_t>(parent)].m_iParent;
    }
    deepest = std::max(deepest, depth[i]);
  }
  // By depth, in circle order within a depth (a stable sort without its
  // temporary buffer).
  std::vector<size_t>& order = t_lOrder;
  order.clear();
  // Depths {1, 0, 2, 1} give the order 1, 0, 3, 2.
  for (int32_t level = 0; level <= deepest; ++level)
    for (size_t i = 0; i < count; ++i)
      if (depth[i] == level)
        order.push_back(i);

  for (size_t i : order)
  {
    const CRagdollCircle& circle = desc.m_lCircles[i];
    // A circle without a bone takes part in the physics only.
    if (circle.m_iBone < 0 || !m_lBodies[i])
      continue;
    CFrame relative = frames[i];
    const int32_t parent = circle.m_iParent;
    if (ValidCircle(parent, count) && m_lBodies[static_cast<size_t>(parent)])
    {
      const CFrame& above = frames[static_cast<size_t>(parent)];
      // Finds the move that, applied after the parent's frame, results in this circle's frame. Its
      // angle is the difference of the two angles, and its position is this frame's position less
      // the parent's position turned by that difference. Without any turning, a parent at (10, 0)
      // and a child at (12, 0) leave a move of (2, 0).
      const CVector2 back = Rotate(Rotate(above.m_Position, -above.m_fAngle), relative.m_fAngle);
      relative.m_Position = CVector2{relative.m_Position.x - back.x, relative.m_Position.y - back.y};
      relative.m_fAngle -= above.m_fAngle;
    }
    anim.TransformBone(pose, circle.m_iBone,
                       Matrix3FromPosAngle(CPosAngle{relative.m_Position.x, relative.m_Position.y, relative.m_fAngle}));
  }
  return true;
}

// Writes the bones' moves into the caller's pose and then draws the layers by index; nothing is
// drawn when PoseBones fails.
void CRagdoll::Draw(std::vector<CImageD3D*>& scratchImages, const CRagdollDesc& desc, CAnimObject2D& anim,
                    CAnimPose& pose, float scale, const CDrawParams& params) const
{
  CVector2 root;
  if (!PoseBones(desc, anim, pose, scale, root))
    return;
  CMatrix3 object;
  // The angle is zero because the root body's turn is already in the pose; passing it here would
  // apply it twice.
  MakeAnimTransform(object, CPosAngle{root.x, root.y, 0.0f}, scale, m_bFlipped);
  const int32_t layers = static_cast<int32_t>(anim.m_lLayers.size());
  for (int32_t i = 0; i < layers; ++i)
    anim.DrawLayer(scratchImages, i, pose, object, params);
}

// Takes the anchors as world points in pixels and the length in pixels. Null bodies, a body tied
// to itself, numbers that are not finite and lengths below Box2D's linear slop raise the assertion
// and give null.
b2DistanceJoint* CreateLooseRopeJoint(b2World* world, b2Body* bodyA, b2Body* bodyB, const CVector2& anchorA,
                                      const CVector2& anchorB, float maxLength)
{
  if (!world || !bodyA || !bodyB || bodyA == bodyB || !std::isfinite(anchorA.x) || !std::isfinite(anchorA.y) ||
      !std::isfinite(anchorB.x) || !std::isfinite(anchorB.y) || !std::isfinite(maxLength) ||
      maxLength * kMetresPerPixel < b2_linearSlop)
  {
    VASSERT(false);
    return nullptr;
  }
  // As the layer's rope (a distance joint from 0 to the length, no spring),
  // but its bodies pass through each other.
  b2DistanceJointDef def;
  def.bodyA = bodyA;
  def.bodyB = bodyB;
  // Box2D wants each anchor in its body's own frame, so the bodies must already stand where the
  // anchors were measured.
  def.localAnchorA = bodyA->GetLocalPoint(b2Vec2(anchorA.x * kMetresPerPixel, anchorA.y * kMetresPerPixel));
  def.localAnchorB = bodyB->GetLocalPoint(b2Vec2(anchorB.x * kMetresPerPixel, anchorB.y * kMetresPerPixel));
  def.length = maxLength * kMetresPerPixel;
  def.minLength = 0.0f;
  def.maxLength = maxLength * kMetresPerPixel;
  // With no stiffness and a minimum below the maximum, Box2D leaves the distance free between the
  // two and only stops it at the maximum, so the rope can hang slack.
  def.stiffness = 0.0f;
  def.damping = 0.0f;
  def.collideConnected = false;
  return static_cast<b2DistanceJoint*>(world->CreateJoint(&def));
}

// The number in the name is the record size in bytes: two indices and four floats make 24, and the
// rope's extra length makes 28.
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollCircle>& out) { return ReadRecords(file, out); }
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollDistance>& out) { return ReadRecords(file, out); }
bool ReadRagdollArray24(FILE* file, std::vector<CRagdollRevolve>& out) { return ReadRecords(file, out); }
bool ReadRagdollArray28(FILE* file, std::vector<CRagdollMaxLength>& out) { return ReadRecords(file, out); }

// Fills out only when the result is RagdollCache_Read; with the other results it is left empty.
// The file stays open for the caller to close.
ERagdollCacheRead ReadRagdollCache(FILE* file, CRagdollDesc& out)
{
  out.Clear();
  if (!file)
    return RagdollCache_Missing;
  uint32_t version = 0;
  if (!ReadWord(file, version))
    return RagdollCache_Damaged;
  // Tested before any list is read, since the records of another version may have a different
  // layout.
  if (version != kRagdollCacheVersion)
    return RagdollCache_OtherVersion;
  uint32_t root = 0;
  // The order must match EncodeRagdollCache. The chain stops at the first failed read, so later
  // lists are not read from a wrong position.
  const bool read = ReadRagdollArray24(file, out.m_lCircles) && ReadRagdollArray28(file, out.m_lMaxLengths) &&
                    ReadRagdollArray24(file, out.m_lDistances) && ReadRagdollArray24(file, out.m_lRevolves) &&
                    ReadWord(file, root);
  out.m_iRootCircle = static_cast<int32_t>(root);
  if (!read || !out.IsConsistent())
  {
    out.Clear();
    return RagdollCache_Damaged;
  }
  return RagdollCache_Read;
}

// Writes the version, the four lists and the root circle in the order ReadRagdollCache expects, in
// the machine's own byte order. An empty description takes 24 bytes: 4 for the version, 16 for
// four counts and 4 for the root.
std::vector<uint8_t> EncodeRagdollCache(const CRagdollDesc& desc)
{
  std::vector<uint8_t> bytes;
  const uint32_t version = kRagdollCacheVersion;
  const uint8_t* versionBytes = reinterpret_cast<const uint8_t*>(&version);
  bytes.insert(bytes.end(), versionBytes, versionBytes + sizeof(version));
  AppendRecords(bytes, desc.m_lCircles);
  AppendRecords(bytes, desc.m_lMaxLengths);
  AppendRecords(bytes, desc.m_lDistances);
  AppendRecords(bytes, desc.m_lRevolves);
  const int32_t root = desc.m_iRootCircle;
  const uint8_t* rootBytes = reinterpret_cast<const uint8_t*>(&root);
  bytes.insert(bytes.end(), rootBytes, rootBytes + sizeof(root));
  return bytes;
}

bool WriteRagdollCache(const CRagdollDesc& desc)
{
  const std::string path = kRagdollCachePath;
  // Cuts the path after its last slash, so "a/b/c" gives "a/b/". Without a slash, npos + 1 wraps
  // to 0 and the directory is empty.
  FileCreateDirectories(path.substr(0, path.find_last_of('/') + 1).c_str());
  const std::vector<uint8_t> bytes = EncodeRagdollCache(desc);
  return FileWriteAll(kRagdollCachePath, bytes.data(), static_cast<int>(bytes.size()));
}
