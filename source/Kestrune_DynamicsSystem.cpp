/*
 * Turns the circles, anchors and links attached to a root object into a reusable description of
 * Box2D bodies, and makes real bodies from it. Build walks the links through CollectGroups, makes
 * one body definition per rigid group and records ropes and anchors, with positions in pixels
 * relative to the root. CreateBodies then adds a root position and creates the bodies and joints
 * in a world, handing them back as a CDynamicsInstance whose DestroyBodies removes them.
 * BuildGfxMapArt needs the groups that Build returned and the bound it left, and makes a skinned
 * picture whose bones stand for bodies.
 */
#include "Kestrune_DynamicsSystem.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "Kestrune_Config.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_Ragdoll.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Log.h"
#include "Vantro/RenderLines.h"

namespace
{
// A link piece narrower than this (squared pixels) is no use to Box2D.
constexpr float kMinPieceWidthSq = 80.0f;
// An anchor's pivot: a 2 px circle that touches nothing.
constexpr float kPivotRadius = 2.0f;
constexpr float kPivotLinearDamping = 0.2f;
constexpr float kRopeDebugWidth = 4.0f;

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}
CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
CVector2 Add(const CVector2& a, const CVector2& b) { return CVector2{a.x + b.x, a.y + b.y}; }
float Length(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// Box2D gets metres while everything else here is in pixels; Pixels is the way back.
b2Vec2 Metres(const CVector2& p) { return b2Vec2(p.x * kMetresPerPixel, p.y * kMetresPerPixel); }
CVector2 Pixels(const b2Vec2& p) { return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre}; }

CFloatRect Union(const CFloatRect& a, const CFloatRect& b)
{
  return CFloatRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}

// Null for a null node, another kind or another class, so callers also use it as the test for a
// node that can be part of a body.
CObject_Dynamics_Circle* AsDynamicsNode(CObject_NodeBase* node)
{
  return node && IsDynamicsNodeKind(node->m_iKind) ? dynamic_cast<CObject_Dynamics_Circle*>(node) : nullptr;
}

// A circle stores its centre as both of the first two points and its radius in the fifth float; a
// link piece uses all eight floats as four corners.
CDynamicsShape CircleShape(const CVector2& centre, float radius)
{
  CDynamicsShape shape;
  shape.m_af[0] = shape.m_af[2] = centre.x;
  shape.m_af[1] = shape.m_af[3] = centre.y;
  shape.m_af[4] = radius;
  return shape;
}

// What the packed layer image reads: the picture, or its processed copy
// when the fingerprints are not checked.
bool LayerImageExists(const std::string& image)
{
  if (image.empty())
    return false;
  const std::string path = AreFingerprintChecksOn() ? "data/" + image + ".png" : "processed/" + image + ".psm";
  // A modified time of 0 is taken to mean that the file does not exist.
  return GetFileModifiedTime(path.c_str()) != 0;
}

// Box2D keeps the filter on each fixture, so this has to run after the fixtures are added. With
// group index 0 the category and mask bits alone decide; 0 for both makes the body touch nothing.
void SetFilter(b2Body* body, uint16_t category, uint16_t mask)
{
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter;
    filter.categoryBits = category;
    filter.maskBits = mask;
    filter.groupIndex = 0;
    fixture->SetFilterData(filter);
  }
}
} // namespace

CFloatRect CDynamicsShape::GetBound() const
{
  if (IsCircle())
  {
    const float r = Radius();
    return CFloatRect{m_af[0] - r, m_af[1] - r, m_af[0] + r, m_af[1] + r};
  }
  CFloatRect bound{m_af[0], m_af[1], m_af[0], m_af[1]};
  for (int i = 1; i < 4; ++i)
    bound = Union(bound, CFloatRect{m_af[2 * i], m_af[2 * i + 1], m_af[2 * i], m_af[2 * i + 1]});
  return bound;
}

// A definition without shapes gives an empty box at the root's own position, not an invalid one,
// so a union with it is still well formed.
CFloatRect CDynamicsBodyDef::GetBound() const
{
  if (m_lShapes.empty())
    return CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  CFloatRect bound = m_lShapes.front().GetBound();
  for (const CDynamicsShape& shape : m_lShapes)
    bound = Union(bound, shape.GetBound());
  return bound;
}

bool CDynamicsInstance::HasBody(const b2Body* body) const
{
  for (const auto& entry : m_lBodies)
  {
    if (entry.first == body)
      return true;
  }
  return false;
}

// The bodies are drawn opaque whatever the alpha of the colour, the ropes with that alpha. Rope
// ends are read from the joints, so they follow the moving bodies.
void CDynamicsInstance::DrawDebug(const CDrawContext& context, Color32 colour) const
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const Color32 opaque = colour | 0xFF000000u;
  for (const auto& entry : m_lBodies)
    DrawBodyDebug(*scratch, entry.first, opaque, CVector2{0.0f, 0.0f}, 1.0f);
  const CDrawParams params(DrawMode_Alpha, colour);
  for (const auto& rope : m_lRopes)
  {
    if (!rope.first)
      continue;
    DrawThickLine(*scratch, Pixels(rope.first->GetAnchorA()), Pixels(rope.first->GetAnchorB()), kRopeDebugWidth, params);
  }
}

// Destroying a Box2D body also destroys the joints on it, so the ropes are only forgotten here;
// destroying them afterwards would touch freed joints. With a null world the lists are just
// emptied, and a second call finds nothing to do.
void CDynamicsInstance::DestroyBodies(b2World* world)
{
  if (world)
  {
    for (const auto& entry : m_lBodies)
    {
      if (entry.first)
        world->DestroyBody(entry.first);
    }
    for (b2Body* pivot : m_lPivots)
    {
      if (pivot)
        world->DestroyBody(pivot);
    }
  }
  m_lBodies.clear();
  m_lRopes.clear();
  m_lPivots.clear();
}

// Build starts with this, so a system can be built again. The extent must go back to 0 because
// Build only ever raises it.
void CDynamicsSystem::Clear()
{
  m_lBodies.clear();
  m_lRopes.clear();
  m_lDistances.clear();
  m_lRevolves.clear();
  m_lAnchors.clear();
  m_Bound = CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  m_fExtent = 0.0f;
}

// Splits everything reachable from the root into rigid groups and lists the links between them.
// Dynamics links keep their two nodes in one group; any other link between dynamics nodes of
// different groups becomes a joint. With A and B on a dynamics link and a rope from B to C, the
// groups are {A, B} and {C}, with one joint from group 0 to group 1. Group indices later serve as
// body indices, so their order matters.
void CDynamicsSystem::CollectGroups(CObject_NodeBase* root, std::vector<CDynamicsGroup>& groups,
                                    std::vector<CJointLink>& joints)
{
  // A link that names the node at neither end is reported and yields null, and the walk passes
  // over it.
  auto otherEnd = [](const CObject_Link& link, const CObject_NodeBase* node) -> CObject_NodeBase* {
    if (link.m_pNodeL == node)
      return link.m_pNodeR;
    if (link.m_pNodeR == node)
      return link.m_pNodeL;
    ReportAssert("source/Kestrune_DynamicsSystem", __LINE__);
    return nullptr;
  };
  auto rigidLink = [](CObject* object) {
    return object && object->m_iKind == kKindDynamicsLink ? dynamic_cast<CObject_Link*>(object) : nullptr;
  };

  // Every node's rigid group is known as soon as the group starts, so that a
  // rope can tell whether its far node is on its own body.
  std::unordered_map<const CObject_NodeBase*, int32_t> groupOf;
  // Floods the group from its start across dynamics links. The emplace fails for a node that
  // already has a group, which ends the flood on closed loops.
  auto claim = [&](CObject_NodeBase* start, int32_t index) {
    std::vector<CObject_NodeBase*> pending{start};
    groupOf[start] = index;
    while (!pending.empty())
    {
      CObject_NodeBase* node = pending.back();
      pending.pop_back();
      for (CObject* object : node->m_lLinks)
      {
        const CObject_Link* link = rigidLink(object);
        CObject_NodeBase* other = link && (link->m_pNodeL == node || link->m_pNodeR == node)
                                      ? (link->m_pNodeL == node ? link->m_pNodeR : link->m_pNodeL)
                                      : nullptr;
        if (AsDynamicsNode(other) && groupOf.emplace(other, index).second)
          pending.push_back(other);
      }
    }
  };
  auto newGroup = [&](CObject_NodeBase* start) {
    const int32_t index = static_cast<int32_t>(groups.size());
    groups.emplace_back();
    claim(start, index);
    return index;
  };

  // The walk itself, depth first in each node's attachment order: a
  // dynamics link goes on in the same group, any other link into a new
  // group at once, so bodies and joints come in the order they are met.
  struct CFrame
  {
    CObject_NodeBase* m_pNode;
    int32_t m_iGroup;
    // Index of the next attachment to look at, so that a node's walk resumes where it stopped once
    // a node entered from it is finished.
    size_t m_uNext;
  };
  std::vector<CFrame> stack;
  // A node is walked once: its group is the only one that can reach it.
  std::unordered_set<const CObject_NodeBase*> walked;
  // The node that opens a group is its first entry, and Build takes the body's material from that
  // entry.
  auto enter = [&](CObject_NodeBase* node, int32_t g) {
    walked.insert(node);
    groups[static_cast<size_t>(g)].m_lNodes.push_back(node);
    stack.push_back(CFrame{node, g, 0});
  };
  std::vector<const CObject*> refused;
  enter(root, newGroup(root));
  while (!stack.empty())
  {
    CFrame& frame = stack.back();
    if (frame.m_uNext >= frame.m_pNode->m_lLinks.size())
    {
      stack.pop_back();
      continue;
    }
    // The node and group are copied and the index advanced before anything is entered: enter
    // pushes onto the stack, which may move its frames and leave the reference dangling.
    CObject_NodeBase* node = frame.m_pNode;
    const int32_t g = frame.m_iGroup;
    CObject* object = node->m_lLinks[frame.m_uNext++];
    CObject_Link* link = object ? dynamic_cast<CObject_Link*>(object) : nullptr;
    if (!link)
      continue;
    if (link->m_iKind == kKindDynamicsLink)
    {
      std::vector<CObject_Link*>& links = groups[static_cast<size_t>(g)].m_lLinks;
      // A link hangs on both of its nodes and is met from each; the second meeting must not add
      // its pieces twice.
      if (std::find(links.begin(), links.end(), link) != links.end())
        continue;
      CObject_NodeBase* other = otherEnd(*link, node);
      if (!other)
        continue;
      // The link is kept even if its far node was walked before or is no dynamics node: it still
      // adds its own shapes to the body.
      links.push_back(link);
      if (AsDynamicsNode(other) && !walked.count(other))
        enter(other, g);
      continue;
    }
    if (std::find_if(joints.begin(), joints.end(), [link](const CJointLink& j) { return j.m_pLink == link; }) !=
        joints.end())
      continue;
    CObject_NodeBase* other = otherEnd(*link, node);
    if (!AsDynamicsNode(other))
      continue;
    auto found = groupOf.find(other);
    if (found != groupOf.end() && found->second == g)
    {
      // Both ends on one rigid body: a joint there would tie the body to
      // itself, and a second body for the node would split the group.
      if (std::find(refused.begin(), refused.end(), link) == refused.end())
      {
        refused.push_back(link);
        LogPrintF("Dynamics: link #%d joins two circles of one rigid group and is left out.", 1, link->m_iId);
      }
      continue;
    }
    CJointLink entry;
    entry.m_pLink = link;
    entry.m_iGroup = g;
    // Notes that the walk came from the R node, so that Build can put the bodies back in the
    // link's own L and R order.
    entry.m_bReversed = link->m_pNodeL != node;
    // Decided before newGroup runs, since claiming nodes inserts into the map and may invalidate
    // the iterator.
    const bool fresh = found == groupOf.end();
    entry.m_iOtherGroup = fresh ? newGroup(other) : found->second;
    // Listed before the far group is walked, which meets the link again.
    joints.push_back(entry);
    // A group that was already known is not entered again; the joint then simply closes a loop
    // between bodies.
    if (fresh)
      enter(other, entry.m_iOtherGroup);
  }
}

// Replaces the whole description with the one found from the root, and returns the art maps its
// circles name, each with the bodies and positions that use it. A root of another kind leaves the
// system empty. Objects are changed on the way: art maps are marked as taken over and the outlines
// of the links are rebuilt.
std::vector<CGfxMapGroup> CDynamicsSystem::Build(CObject_Dynamics_Circle& root)
{
  Clear();
  std::vector<CGfxMapGroup> art;
  if (root.m_iKind != kKindDynamicsCircle && root.m_iKind != kKindDynamicsCircleAnimObject &&
      root.m_iKind != kKindDynamicsAnchor)
    return art;

  std::vector<CDynamicsGroup> groups;
  std::vector<CJointLink> joints;
  CollectGroups(&root, groups, joints);
  const CVector2 origin = PositionOf(root);

  for (size_t g = 0; g < groups.size(); ++g)
  {
    const CDynamicsGroup& group = groups[g];
    // One definition is added per group after Clear, so this index equals g. The ropes below rely
    // on it when they use group numbers as bodies.
    const int32_t bodyIndex = static_cast<int32_t>(m_lBodies.size());
    m_lBodies.emplace_back();
    CDynamicsBodyDef& def = m_lBodies.back();
    if (const CObject_Dynamics_Circle* first = AsDynamicsNode(group.m_lNodes.front()))
    {
      // The settings are stored in hundredths: 250 gives 2.5. A density of 0 becomes 0.0001, so
      // the fixtures are never weightless.
      const float density = static_cast<float>(first->m_iDensity) * 0.01f;
      def.m_fDensity = density == 0.0f ? 0.0001f : density;
      def.m_fFriction = static_cast<float>(first->m_iFriction) * 0.01f;
      def.m_fRestitution = static_cast<float>(first->m_iRestitution) * 0.01f;
      def.m_fLinearDamping = static_cast<float>(first->m_iDampingLinear) * 0.01f;
      def.m_fAngularDamping = static_cast<float>(first->m_iDampingAngular) * 0.01f;
      def.m_fGravityScale = static_cast<float>(first->m_iGravityScale) * 0.01f;
      def.m_fBoneStrength = static_cast<float>(first->m_iBoneStrength) * 0.01f;
    }
    for (CObject_NodeBase* node : group.m_lNodes)
    {
      CObject_Dynamics_Circle* circle = AsDynamicsNode(node);
      if (!circle)
        continue;
      const CVector2 centre = Sub(PositionOf(*circle), origin);
      if (circle->m_iMap > 0 && circle->m_pLevel)
      {
        CObject* found = circle->m_pLevel->FindById(circle->m_iMap, false);
        if (CObject_Dynamics_GfxMap* map = dynamic_cast<CObject_Dynamics_GfxMap*>(found))
        {
          // Circles naming the same art map share one entry in the list, each adding its body and
          // centre to it.
          auto same = std::find_if(art.begin(), art.end(), [map](const CGfxMapGroup& a) { return a.m_pArt == map; });
          if (same == art.end())
          {
            art.emplace_back();
            art.back().m_pArt = map;
            map->m_bTakenOver = true;
            // Adding to the vector may have moved it, so the iterator is taken anew.
            same = art.end() - 1;
          }
          same->m_lEntries.push_back(CGfxMapGroup::CEntry{bodyIndex, centre.x, centre.y});
        }
      }
      const float radius = static_cast<float>(circle->m_iRadius);
      def.m_lShapes.push_back(CircleShape(centre, radius));
      def.m_lObjectIds.push_back(circle->m_iId);
      // The extent is the furthest reach from the root: a circle at (30, 40) with radius 10 gives
      // 60.
      m_fExtent = std::max(m_fExtent, Length(centre) + radius);
      // The first circle with an image supplies the body's art. Only a pointer to its picture is
      // kept, so that circle must outlive the use of the definition.
      if (!def.m_pArt && !circle->m_Gfx.m_sImage.empty())
      {
        def.m_pArt = &circle->m_Gfx;
        def.m_ArtOrigin = PositionOf(*circle);
        def.m_fArtScale = circle->m_fGfxScale;
      }
      def.m_bHidden = (circle->m_uRuntimeFlags & kObjectFlagHidden) ? 1 : 0;
      // An anchor with no dynamics link is a static, hidden body. One that belongs to a larger
      // group leaves the body dynamic and records a pivot, which CreateBodies pins in place.
      if (circle->m_iKind == kKindDynamicsAnchor)
      {
        if (group.m_lLinks.empty())
        {
          def.m_bStatic = 1;
          def.m_bHidden = 1;
        }
        else
          m_lAnchors.push_back(CDynamicsAnchor{bodyIndex, centre});
      }
    }
    for (CObject_Link* link : group.m_lLinks)
    {
      // Cleared first, so a link that lacks an end is left with no outline from an earlier build.
      link->m_lBodyOutline.clear();
      link->m_lDrawOutline.clear();
      if (!link->m_pNodeL || !link->m_pNodeR)
        continue;
      link->BuildOutline();
      const int n = static_cast<int>(link->m_lBodyOutline.size());
      const CVector2* points = link->m_lBodyOutline.data();
      // The outline runs along one side and back along the other, so piece i pairs points i and i
      // + 1 with n - i - 2 and n - i - 1. Eight points give three pieces, the first from 0, 1, 6
      // and 7, the last from 2, 3, 4 and 5. Fewer than four points give none.
      for (int i = 0; i < (n - 2) / 2; ++i)
      {
        // Box2D polygons must be convex. The negated comparison also drops a piece whose width is
        // not a number.
        if (!IsStripQuadConvex(points, n, i) || !(StripQuadMinWidth(points, n, i) >= kMinPieceWidthSq))
          continue;
        const CVector2 quad[4] = {points[i], points[i + 1], points[n - i - 2], points[n - i - 1]};
        CDynamicsShape shape;
        for (int k = 0; k < 4; ++k)
        {
          const CVector2 p = Sub(quad[k], origin);
          shape.m_af[2 * k] = p.x;
          shape.m_af[2 * k + 1] = p.y;
          m_fExtent = std::max(m_fExtent, Length(p));
        }
        def.m_lShapes.push_back(shape);
        // Shapes and object ids are parallel lists: each shape added needs one id, whether it came
        // from a circle or a link.
        def.m_lObjectIds.push_back(link->m_iId);
      }
    }
  }

  for (const CJointLink& joint : joints)
  {
    // Other kinds of joint link make no record here, though the groups beyond them have their
    // bodies already.
    if (joint.m_pLink->m_iKind != kKindDynamicsLinkRope)
      continue;
    const CObject_Dynamics_Link_Rope* rope = dynamic_cast<const CObject_Dynamics_Link_Rope*>(joint.m_pLink);
    if (!rope || !rope->m_pNodeL || !rope->m_pNodeR)
      continue;
    CDynamicsRope record;
    CVector2 a, b;
    rope->GetAnchors(a, b, rope->m_bAttachToCenter);
    record.m_AnchorA = Sub(a, origin);
    record.m_AnchorB = Sub(b, origin);
    // The length is measured between the anchors, while the node distance below is measured
    // between the node positions.
    record.m_fLength = Length(Sub(a, b));
    record.m_bCollide = rope->m_bCollideConnected;
    record.m_pImage = rope->m_Image.m_spImage.get();
    record.m_fNodeDistance = Length(Sub(PositionOf(*rope->m_pNodeL), PositionOf(*rope->m_pNodeR)));
    record.m_fWidth = rope->m_fWidth;
    // Body A is the group of the L node. If the walk met the rope from its R node in group 0 and
    // found L in group 1, A is 1 and B is 0.
    record.m_iBodyA = joint.m_bReversed ? joint.m_iOtherGroup : joint.m_iGroup;
    record.m_iBodyB = joint.m_bReversed ? joint.m_iGroup : joint.m_iOtherGroup;
    m_lRopes.push_back(record);
  }

  // Comes last, as it needs the shapes of every body.
  m_Bound = CalcBound();
  return art;
}

CFloatRect CDynamicsSystem::CalcBound() const
{
  if (m_lBodies.empty())
  {
    LogPrintF("CDynamicsSystem::CalcBound m_lBodies is empty.", 1);
    BreakIfDebugging();
    return CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  }
  CFloatRect bound = m_lBodies.front().GetBound();
  for (const CDynamicsBodyDef& def : m_lBodies)
    bound = Union(bound, def.GetBound());
  return bound;
}

// Makes one copy of the system in the world at the root position and leaves the description
// unchanged, so it can be called again for further copies. Bodies come first, since each joint
// looks its two up by index. A null world gives an empty instance.
CDynamicsInstance CDynamicsSystem::CreateBodies(b2World* world, const CVector2& rootPosition, CObject* userData) const
{
  CDynamicsInstance instance;
  if (!world)
    return instance;
  for (const CDynamicsBodyDef& def : m_lBodies)
  {
    CBox2DParams params;
    params.m_iBodyType = def.m_bStatic ? b2_staticBody : b2_dynamicBody;
    params.m_fFriction = def.m_fFriction;
    params.m_fRestitution = def.m_fRestitution;
    params.m_fDensity = def.m_fDensity;
    params.m_fLinearDamping = def.m_fLinearDamping;
    params.m_fAngularDamping = def.m_fAngularDamping;
    b2Body* body = nullptr;
    for (const CDynamicsShape& shape : def.m_lShapes)
    {
      if (shape.IsCircle())
      {
        const CVector2 centre = Add(rootPosition, shape.Point(0));
        if (!body)
        {
          // The first circle creates the body at its centre. Build lists a group's circles before
          // its link pieces, so the body exists by the time a polygon is reached.
          const b2BodyDef bodyDef = MakeBodyDef(params, Metres(centre));
          body = world->CreateBody(&bodyDef);
        }
        AddCircleFixture(body, centre, shape.Radius(), params);
      }
      else if (body)
      {
        CVector2 points[4];
        for (int k = 0; k < 4; ++k)
          points[k] = Add(rootPosition, shape.Point(k));
        AddPolygonFixture(body, points, 4, params);
      }
    }
    if (body)
    {
      body->SetGravityScale(def.m_fGravityScale);
      SetBodyObject(body, userData);
      SetFilter(body, kDynamicsFilterCategory, kDynamicsFilterMask);
    }
    // Added even when no body was made: the position in this list must match the definition's
    // index, which the joints use.
    instance.m_lBodies.emplace_back(body, def);
  }
  const size_t bodies = instance.m_lBodies.size();
  auto bodyAt = [&instance, bodies](int32_t index) -> b2Body* {
    return index >= 0 && static_cast<size_t>(index) < bodies ? instance.m_lBodies[static_cast<size_t>(index)].first
                                                              : nullptr;
  };
  for (const CDynamicsRope& rope : m_lRopes)
  {
    b2Body* a = bodyAt(rope.m_iBodyA);
    b2Body* b = bodyAt(rope.m_iBodyB);
    // A joint needs two different bodies; Box2D does not allow one that ties a body to itself.
    if (!a || !b || a == b)
      continue;
    const CVector2 anchorA = Add(rootPosition, rope.m_AnchorA);
    const CVector2 anchorB = Add(rootPosition, rope.m_AnchorB);
    b2Joint* joint = rope.m_bCollide ? static_cast<b2Joint*>(CreateRopeJoint(world, a, b, anchorA, anchorB, rope.m_fLength))
                                     : CreateLooseRopeJoint(world, a, b, anchorA, anchorB, rope.m_fLength);
    if (joint)
      instance.m_lRopes.emplace_back(joint, rope);
  }
  // These joints are not kept in the instance; they go when their bodies are destroyed.
  for (const CDynamicsDistance& distance : m_lDistances)
  {
    b2Body* a = bodyAt(distance.m_iBodyA);
    b2Body* b = bodyAt(distance.m_iBodyB);
    if (a && b && a != b)
      CreateDistanceJoint(world, a, b, Add(rootPosition, distance.m_AnchorA), Add(rootPosition, distance.m_AnchorB),
                          0.0f, 0.0f);
  }
  for (const CDynamicsRevolve& revolve : m_lRevolves)
  {
    b2Body* a = bodyAt(revolve.m_iBodyA);
    b2Body* b = bodyAt(revolve.m_iBodyB);
    b2RevoluteJoint* joint = a && b && a != b ? CreateRevoluteJoint(world, a, b, Add(rootPosition, revolve.m_Anchor))
                                              : nullptr;
    // Limits of 0 and 0 mean free rotation, and a lower limit above the upper one is ignored: -0.5
    // and 0.5 set a limit, 0.5 and -0.5 do not.
    if (joint && (revolve.m_fLower != 0.0f || revolve.m_fUpper != 0.0f) && revolve.m_fLower <= revolve.m_fUpper)
    {
      a->SetAwake(true);
      b->SetAwake(true);
      joint->SetLimits(revolve.m_fLower, revolve.m_fUpper);
      joint->EnableLimit(true);
    }
  }
  for (const CDynamicsAnchor& anchor : m_lAnchors)
  {
    b2Body* body = bodyAt(anchor.m_iBody);
    if (!body)
      continue;
    CBox2DParams params;
    params.m_iBodyType = b2_staticBody;
    params.m_fFriction = DefaultFixtureFriction();
    params.m_fRestitution = DefaultFixtureRestitution();
    params.m_fDensity = 1.0f;
    params.m_fLinearDamping = kPivotLinearDamping;
    const CVector2 pivot = Add(rootPosition, anchor.m_Pivot);
    // The static pin and the revolute joint hold the body at this point while letting it turn
    // around it.
    b2Body* pin = CreateCircleBody(world, pivot, kPivotRadius, params);
    if (!pin)
      continue;
    SetFilter(pin, 0, 0);
    // The pin belongs to no definition, so DestroyBodies can find it only through this list.
    instance.m_lPivots.push_back(pin);
    CreateRevoluteJoint(world, pin, body, pivot);
  }
  instance.m_uFlags = 0;
  return instance;
}

// Builds the animated picture for the art maps, one bone per circle entry and one layer per usable
// map. The body and bone pairs are appended to the mapping, which is not cleared here. Without
// groups, or with a bound of no width, the result is null and the mapping is untouched.
std::unique_ptr<CAnimObject2D> CDynamicsSystem::BuildGfxMapArt(const std::vector<CGfxMapGroup>& groups,
                                                               const CVector2& rootPosition,
                                                               std::vector<std::pair<int32_t, int32_t>>& mapping) const
{
  // Every length is divided by this width, heights included, so proportions hold: at a width of
  // 200, an entry at (50, 20) becomes (0.25, 0.1).
  const float w = m_Bound.right - m_Bound.left;
  if (groups.empty() || !(w > 0.0f))
    return nullptr;
  auto anim = std::make_unique<CAnimObject2D>();
  for (const CGfxMapGroup& group : groups)
  {
    for (const CGfxMapGroup::CEntry& entry : group.m_lEntries)
    {
      // Skipped before the mapping is written, so each pair in it names a bone that was really
      // added.
      if (entry.m_iBody < 0 || static_cast<size_t>(entry.m_iBody) >= m_lBodies.size() ||
          anim->m_lBones.size() >= static_cast<size_t>(kAnimMaxBones))
        continue;
      const CDynamicsBodyDef& def = m_lBodies[static_cast<size_t>(entry.m_iBody)];
      const CFloatRect bound = def.GetBound();
      const float bw = bound.right - bound.left;
      const float bh = bound.bottom - bound.top;
      CAnimBone bone;
      bone.m_Rest = CAnimBoneState{entry.m_fX / w, entry.m_fY / w, 0.0f, 1.0f, 0};
      bone.m_iParent = -1;
      // The square root of the box's diagonal, over the width: a 60 by 80 box has a diagonal of
      // 100 and gives 10 / w.
      bone.m_fLength = std::sqrt(std::sqrt(bw * bw + bh * bh)) / w;
      bone.m_fStrength = def.m_fBoneStrength;
      mapping.emplace_back(entry.m_iBody, static_cast<int32_t>(anim->m_lBones.size()));
      anim->m_lBones.push_back(bone);
    }
    if (!group.m_pArt || group.m_lEntries.empty())
      continue;
    const CObject_Dynamics_GfxMap& art = *group.m_pArt;
    // The layer loader stops the program on a picture it cannot open: an art
    // map naming none is left out here with a report instead.
    if (!LayerImageExists(art.m_Gfx.m_sImage))
    {
      LogPrintF("Dynamics: the art map #%d has no picture '%s' and is left out.", 1, art.m_iId,
                art.m_Gfx.m_sImage.c_str());
      // The bones of the map added above stay, so the mapping remains valid.
      continue;
    }
    CAnimLayer layer;
    layer.m_sImagePath = art.m_Gfx.m_sImage;
    layer.m_iParentBone = group.m_lEntries.size() > 1 ? kAnimSkinned : group.m_lEntries.front().m_iBody;
    const CFloatRect rect = art.GetDrawRect();
    // The centre of the art's rectangle, measured from the root like the bones, so that layers and
    // bones share one space.
    layer.m_Rest.x = ((rect.left + rect.right) * 0.5f - rootPosition.x) / w;
    layer.m_Rest.y = ((rect.top + rect.bottom) * 0.5f - rootPosition.y) / w;
    layer.m_Rest.angle = art.GetAngleRadians();
    layer.m_fWidth = (rect.right - rect.left) / w;
    layer.m_fHeight = (rect.bottom - rect.top) / w;
    layer.m_fScaleX = 1.0f;
    layer.m_fScaleY = 1.0f;
    layer.m_uVisible = 1;
    anim->m_lLayers.push_back(std::move(layer));
  }
  // The bind pose is computed once all bones and layers are in. Weights and rest bounds follow
  // only if the images load.
  anim->ComputeBindPose();
  if (anim->LoadLayerImages())
  {
    const CObject_Dynamics_GfxMap* first = groups.front().m_pArt;
    // The first group's detail value applies to all layers; 40 stands in if that group has no art
    // map.
    anim->ComputeSkinWeights(first ? first->m_fTesselateDetail : 40.0f);
    anim->ComputeRestBounds();
  }
  anim->m_lActions.emplace_back();
  return anim;
}

// The shared pointer keeps the system alive for as long as the caller holds it.
std::shared_ptr<CDynamicsSystem> GetDynamicsSystemResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetOrCreateResource<CDynamicsSystem>(handler, kKindDynamicsSystem, name, 0);
}
