// The editor's edit operations: each changes objects through the level's
// edit calls, so that every change is recorded, and commits one named undo
// step when the recorded changes grew.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Serializer.h"

namespace
{
// These kind numbers are compared with m_iKind and passed to CreateObjectById, so a wrong one
// makes the operations below link, flip or create another kind of object.
constexpr int32_t kKindLinkRail = 7;
constexpr int32_t kKindRailNode = 8;
constexpr int32_t kKindRailLink = 9;
constexpr int32_t kKindRailSwitch = 10;
constexpr int32_t kKindLinkBumper = 11;
constexpr int32_t kKindLockDiscus = 19;
constexpr int32_t kKindRailFlipper = 35;
constexpr int32_t kKindSpecialCannon = 37;
constexpr int32_t kKindButton = 46;
constexpr int32_t kKindCollisionAvoidance = 53;
constexpr int32_t kKindSpecialTunnel = 56;
constexpr int32_t kKindLinkGate = 73;
constexpr int32_t kKindLinkOneway = 75;
constexpr int32_t kKindDynamicsCircle = 131;
constexpr int32_t kKindDynamicsCircleAnim = 132;
constexpr int32_t kKindDynamicsAnchor = 134;

// Flips mirror an angle by subtracting it from this value, so it has to stay in the units the
// objects store their angles in.
constexpr int32_t kFullTurn = CSerializer::kFullTurn;
// A button's place on its parent's outline, in millionths.
constexpr int32_t kOutlineWhole = 1000000;
// The flip axis lands on this grid.
constexpr int32_t kFlipAxisGrid = 16;
// A converted rail's first node stands this far off the middle of its mouth.
constexpr float kRailNodeOffset = 256.0f;
// The sample link of a link kind: two circles this far from the point, a
// rail's first node this far above it.
constexpr int32_t kSampleHalfSpan = 96;
// Subtracted from y when the node is placed: y grows downwards, so above means a smaller y.
constexpr int32_t kSampleRailNodeRise = 128;
constexpr int32_t kSampleNodeRadius = 24;
// New boxes: twice the smallest size their kind snaps to on this grid.
constexpr int32_t kNewBoxSizeGrid = 8;

constexpr const char kEditSource[] = "source/Edit/Kestrune_Edit";

// Zero, negative ids and ids with either flag bit are not plain. With the flags 0x800000 and
// 0x400000, id 5 is plain, 0x400005 is a map id, and 0xC00005 is neither, since a map id may not
// carry the run-time bit.
bool IsPlainId(int32_t id) { return id > 0 && !(id & (kObjectIdRuntime | kObjectIdMapLevel)); }

bool IsMapId(int32_t id) { return id > 0 && (id & kObjectIdMapLevel) && !(id & kObjectIdRuntime); }

int32_t ShapeOf(const CObject& object) { return object.GetDef().m_iShape; }

bool IsLinkShape(const CObject& object) { return ShapeOf(object) == ObjectShape_Link; }

// Box kinds (the world-map area has its own size pair).
bool IsBoxKind(const CObject& object)
{
  // The range test relies on the order of the ObjectShape values: a shape inserted between Box and
  // Line becomes a box kind here, and gets box sizing and box angle flips with it.
  const int32_t shape = ShapeOf(object);
  return shape >= ObjectShape_Box && shape <= ObjectShape_Line && object.m_iKind != kKindMapArea;
}

// Links, children and objects without a position stay where they are.
bool HasOwnPosition(const CObject& object)
{
  const int32_t shape = ShapeOf(object);
  return shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition;
}

// The pointer leads into the kind's definition and is not a copy for the caller to keep; the
// callers here format it into their own text at once.
const char* KindName(int32_t kind) { return GetObjectDef(kind).m_sDisplayName.c_str(); }

// Plain ids in the level's list, 0x800000 in its run-time list, 0x400000 in
// its world map's list.
CObject* Lookup(const CLevel& level, int32_t id)
{
  // A map id without a loaded world map is reported and answered with null before it reaches
  // Resolve, so callers need only their usual null check.
  if (IsMapId(id) && !level.m_spMapLevel)
  {
    ReportAssert("source/Kestrune_Level", 1485);
    return nullptr;
  }
  return CEditSelection::Resolve(id, level);
}

// Gives the owning pointer that CommitObjectEdit takes, where Lookup gives a bare one. It walks
// the level's main list only, so an object that lives elsewhere comes back as null.
std::shared_ptr<CObject> FindShared(const CLevel& level, int32_t id)
{
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    if (object->m_iId == id)
      return object;
  return nullptr;
}

// 0 stands for "grows no links" and is also the answer for an object that is no node at all;
// callers test for it before they make a link.
int32_t DefaultLinkKind(const CObject& node)
{
  const auto* base = dynamic_cast<const CObject_NodeBase*>(&node);
  return base ? base->GetLinkKind() : 0;
}

// A link's definition lists the node kinds it may end at. This tests one end, so a caller has to
// ask once for each end.
bool HasNodeKind(int32_t linkKind, int32_t nodeKind)
{
  const std::vector<int32_t>& kinds = GetObjectDef(linkKind).m_lNodeKinds;
  return std::find(kinds.begin(), kinds.end(), nodeKind) != kinds.end();
}

// Makes the link with both ends set but does not add it to the level. The ends go in first so that
// the change recorded by AddObject already holds them. Null when the kind cannot be created or is
// no link.
std::shared_ptr<CObject> MakeLink(int32_t kind, CLevel& level, int32_t first, int32_t second)
{
  std::shared_ptr<CObject> link = CreateObjectById(kind, &level);
  auto* ends = dynamic_cast<CObject_LinkBase*>(link.get());
  if (!ends)
    return nullptr;
  ends->m_iNodeL = first;
  ends->m_iNodeR = second;
  return link;
}

// The node at a link's other end; 0 when the link does not end at the node.
int32_t FarNodeId(const CObject& link, int32_t nodeId)
{
  // For a link between 4 and 9, asking from 4 gives 9, from 9 gives 4, and from 7 gives 0. A link
  // from 4 to itself gives 4, because the left end is tested first.
  const auto* ends = dynamic_cast<const CObject_LinkBase*>(&link);
  if (!ends)
    return 0;
  if (ends->m_iNodeL == nodeId)
    return ends->m_iNodeR;
  if (ends->m_iNodeR == nodeId)
    return ends->m_iNodeL;
  return 0;
}

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

// A snapshot of the object's properties as a document of its own. FlipSelection compares two of
// them to see whether anything changed, and ConvertObject feeds one to the object of the new kind.
rapidjson::Document ObjectJson(CObject& object)
{
  rapidjson::Document json;
  json.SetObject();
  object.WriteJson(CJsonNode(json));
  return json;
}

// Operations take this number before they start and compare it at the end; an equal number means
// nothing was recorded and no undo step is due.
int32_t ChangeCount(const CLevel& level) { return static_cast<int32_t>(level.m_Undo.m_lChanges.size()); }

// A write-back with a modify change; only plain ids of the level's list.
void WriteBackObject(CEdit& edit, CObject& object)
{
  if (!edit.m_pLevel)
    return;
  // The object must be the very instance the level's list holds under its id. A pointer kept from
  // before its entry was replaced fails this test and is reported instead of being written over
  // the newer object.
  std::shared_ptr<CObject> shared = IsPlainId(object.m_iId) ? FindShared(*edit.m_pLevel, object.m_iId) : nullptr;
  if (!shared || shared.get() != &object)
  {
    ReportAssert(kEditSource, 3030);
    return;
  }
  edit.CommitObjectEdit(shared, true, false);
}

// A new node at the point splits the link in two.
void SplitLink(CEdit& edit, CObject& link, const CVector2& world)
{
  // The order matters: the new node is added first because both halves need its id, the ends and
  // the clones are taken while the old link still exists, and the old link is deleted before the
  // halves are added.
  CLevel& level = *edit.m_pLevel;
  const std::vector<int32_t>& nodeKinds = link.GetDef().m_lNodeKinds;
  const auto* ends = dynamic_cast<const CObject_LinkBase*>(&link);
  if (nodeKinds.empty() || !ends)
    return;
  // The first node kind in the link's definition is the one used for a split, so the order of that
  // list decides what the user gets.
  std::shared_ptr<CObject> node = CreateObjectById(nodeKinds[0], &level);
  if (!node)
    return;
  const int32_t grid = edit.GetGridCell();
  node->m_iX = SnapToGrid(RoundHalfAway(world.x), grid);
  node->m_iY = SnapToGrid(RoundHalfAway(world.y), grid);
  int32_t nodeId = 0;
  level.AddObject(nodeId, node, &edit.m_Selection);
  edit.m_bRestartPending = true;
  edit.m_bPickRefresh = true;
  edit.m_Selection.SelectOnly(nodeId, level);
  edit.BuildToolbar(-1);

  // Both ids are copied out because ends points into the link that DeleteObject is about to
  // remove. The clones carry the link's other properties over to the two halves.
  const int32_t first = ends->m_iNodeL;
  const int32_t second = ends->m_iNodeR;
  std::shared_ptr<CObject> halves[2] = {link.Clone(), link.Clone()};
  edit.DeleteObject(&link);
  // A link from 4 to 9 split by node 20 becomes 4 to 20 and 20 to 9, which keeps the direction of
  // the old link.
  const int32_t joins[2][2] = {{first, nodeId}, {nodeId, second}};
  for (int i = 0; i < 2; ++i)
  {
    auto* half = dynamic_cast<CObject_LinkBase*>(halves[i].get());
    if (!half)
      continue;
    half->m_iNodeL = joins[i][0];
    half->m_iNodeR = joins[i][1];
    int32_t id = 0;
    level.AddObject(id, halves[i], &edit.m_Selection);
  }
  // One step covers the node, the deletion and both halves, so a single undo brings the old link
  // back.
  level.m_Undo.CommitAction("Add connection", &edit.m_Selection);
}

// One selected object.
void DeleteOne(CEdit& edit, int32_t id)
{
  // Objects of the world map and objects that belong to another level are left alone; the level
  // being edited is the only one changed here.
  CLevel& level = *edit.m_pLevel;
  if (IsMapId(id))
    return;
  CObject* object = Lookup(level, id);
  if (!object || object->m_pLevel != &level)
    return;
  // Run-time objects leave without an undo step, as they are not part of the saved edit state
  // handled below. The main ball stays even when it is selected.
  if (id & kObjectIdRuntime)
  {
    if (object != level.m_pMainBall)
    {
      level.m_SoundHandler.RemoveObject(object);
      level.RemoveRuntimeObject(object);
      edit.m_Selection.Clear(level);
    }
    return;
  }
  // The kind and the step's name are taken now, because the object must not be read after its
  // deletion and the name is needed at the very end.
  const int32_t kind = object->m_iKind;
  char name[256];
  snprintf(name, sizeof(name), "Delete '%s'", KindName(kind));

  const auto* node = dynamic_cast<const CObject_NodeBase*>(object);
  // Just plain circles and rail nodes with exactly two live links are candidates for joining. A
  // node with one or three links has no single pair of neighbours and takes the ordinary path
  // below.
  const bool twoLinks = node && (kind == ObjectKind_Circle || kind == kKindRailNode) && node->m_lLinks.size() == 2 &&
                        node->m_lLinks[0] && node->m_lLinks[1];
  // The far ids are read before the deletion, while the node and its links can still be followed.
  // If either is 0, the ordinary path is taken.
  const int32_t far0 = twoLinks ? FarNodeId(*node->m_lLinks[0], id) : 0;
  const int32_t far1 = twoLinks ? FarNodeId(*node->m_lLinks[1], id) : 0;
  if (far0 > 0 && far1 > 0)
  {
    // The node's two links become one, unless its far nodes are linked already.
    if (level.FindLink(far0, far1))
    {
      edit.DeleteObject(object);
      edit.m_Selection.Clear(level);
    }
    else
    {
      // Deleting node 5 from the chain 4 - 5 - 9 leaves a new link from 4 to 9. Its kind follows
      // from the deleted node's kind and not from the two old links, whose own properties are not
      // carried over.
      std::shared_ptr<CObject> merged =
        MakeLink(kind == ObjectKind_Circle ? ObjectKind_Link : kKindRailLink, level, far0, far1);
      edit.DeleteObject(object);
      if (merged)
      {
        int32_t mergedId = 0;
        level.AddObject(mergedId, merged, &edit.m_Selection);
        edit.m_Selection.SelectOnly(mergedId, level);
      }
      else
        edit.m_Selection.Clear(level);
      edit.BuildToolbar(-1);
    }
    level.m_Undo.CommitAction(name, &edit.m_Selection);
    return;
  }

  // The neighbour is searched for while the object still has its place in the level. Its id is
  // kept rather than its pointer and looked up again afterwards, since the deletion may have taken
  // the neighbour along.
  const CObject* neighbour = level.FindSelectionNeighbour(*object);
  const int32_t neighbourId = neighbour ? neighbour->m_iId : kObjectIdNone;
  edit.DeleteObject(object);
  edit.RefreshSelection();
  if (neighbourId != kObjectIdNone && level.FindById(neighbourId, true))
  {
    edit.m_Selection.SelectOnly(neighbourId, level);
    edit.BuildToolbar(-1);
  }
  else
    edit.m_Selection.Clear(level);
  level.m_Undo.CommitAction(name, &edit.m_Selection);
}

// The rail node a converted rail enters by, beside the middle of its mouth.
void PlaceRailFirstNode(CEdit& edit, CObject_Rail& rail, CObject& old)
{
  // The rail is not in the level's list yet, so the connections of the old link are moved by hand:
  // the rail takes over its node pointers, and each end node's link list then names the rail in
  // place of the old link.
  CLevel& level = *edit.m_pLevel;
  if (const auto* link = dynamic_cast<const CObject_Link*>(&old))
  {
    rail.m_pNodeL = link->m_pNodeL;
    rail.m_pNodeR = link->m_pNodeR;
  }
  for (CObject_Circle* node : {rail.m_pNodeL, rail.m_pNodeR})
    if (node)
      std::replace(node->m_lLinks.begin(), node->m_lLinks.end(), &old, static_cast<CObject*>(&rail));

  const CObject* first = level.FindById(rail.m_iNodeL, true);
  const CObject* second = level.FindById(rail.m_iNodeR, true);
  if (!first || !second)
    return;
  // n is the unit vector at a right angle to the line from a to b. For a = (0, 0) and b = (100, 0)
  // it is (0, -1), so before snapping the node lands at (50, -256), above the middle.
  const CVector2 a = PositionOf(*first);
  const CVector2 b = PositionOf(*second);
  const CVector2 d{b.x - a.x, b.y - a.y};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // Ends on one point have no side: the node goes straight up.
  CVector2 n = length > 0.0f ? CVector2{d.y / length, -d.x / length} : CVector2{0.0f, -1.0f};
  if (const CObject* c = rail.m_iFirstNodeId > 0 ? level.FindById(rail.m_iFirstNodeId, true) : nullptr)
  {
    // The sign of this cross product tells on which side of the line the rail's present first node
    // lies. With a = (0, 0), b = (100, 0) and that node at (30, 40) it is 4000, so n turns to (0,
    // 1) and the new node lands on that same side, at (50, 256).
    const float side = (static_cast<float>(c->m_iY) - a.y) * d.x - d.y * (static_cast<float>(c->m_iX) - a.x);
    if (side > 0.0f)
      n = CVector2{-n.x, -n.y};
  }
  std::shared_ptr<CObject> node = CreateObjectById(kKindRailNode, &level);
  if (!node)
    return;
  const int32_t grid = edit.GetGridCell();
  node->m_iX = SnapToGrid(RoundHalfAway((a.x + b.x) * 0.5f + kRailNodeOffset * n.x), grid);
  node->m_iY = SnapToGrid(RoundHalfAway((a.y + b.y) * 0.5f + kRailNodeOffset * n.y), grid);
  int32_t nodeId = 0;
  level.AddObject(nodeId, node, &edit.m_Selection);
  edit.m_bRestartPending = true;
  edit.m_bPickRefresh = true;
  // The id exists only once AddObject has filled it in. ConvertObject commits the rail after this
  // call, so the recorded rail already names its node.
  rail.m_iFirstNodeId = nodeId;
  // This replaces the user's selection, so a caller that walks the selection while converting has
  // to walk a copy.
  edit.m_Selection.SelectOnly(nodeId, level);
  edit.BuildToolbar(-1);
}
} // namespace

// Tells which objects AddLinkTo and AddSelfLink accept as a link's end: the kinds listed here and
// whatever has the rail node shape.
bool IsNodeKind(const CObject& object)
{
  switch (object.m_iKind)
  {
  case ObjectKind_Circle:
  case kKindCollisionAvoidance:
  case kKindDynamicsCircle:
  case kKindDynamicsCircleAnim:
  case kKindDynamicsAnchor:
    return true;
  default:
    return ShapeOf(object) == ObjectShape_RailNode;
  }
}

bool IsRailNodeKind(const CObject& object)
{
  return object.m_iKind == kKindRailNode || object.m_iKind == kKindRailSwitch || object.m_iKind == kKindRailFlipper;
}

// Called once the drag has already changed the objects; it records their new state and names the
// undo step. Tool 0 means that nothing was dragged.
void CEdit::CommitDrag(int32_t tool)
{
  m_bPickRefresh = true;
  CLevel* level = m_pLevel;
  if (!level || tool == 0 || m_Selection.m_lSelected.empty())
    return;
  bool recorded = false;
  for (int32_t id : m_Selection.m_lSelected)
  {
    CObject* object = IsPlainId(id) ? level->FindById(id, true) : nullptr;
    if (!object)
      continue;
    // The |= form evaluates its right side each time, so later objects are still recorded after
    // the first change was found; a short-circuiting || would skip them.
    recorded |= level->RecordObjectChange(*object, &m_Selection);
    // A link's end nodes are recorded along with it, so that nodes changed by dragging the link
    // end up in the same undo step.
    if (const auto* link = IsLinkShape(*object) ? dynamic_cast<const CObject_LinkBase*>(object) : nullptr)
      for (int32_t node : {link->m_iNodeL, link->m_iNodeR})
        if (CObject* end = IsPlainId(node) ? level->FindById(node, true) : nullptr)
          recorded |= level->RecordObjectChange(*end, &m_Selection);
  }
  if (!recorded)
    return;
  static const char* const kPrefixes[] = {"Move", "Resize", "Set direction on", "Set left direction on",
                                          "Set right direction on", "Rotate"};
  // The prefixes start at tool 2: 2 gives "Move", 3 "Resize" and 7 "Rotate". A new drag tool needs
  // an entry in the table as well as a wider range here.
  if (tool < 2 || tool > 7)
  {
    ReportAssert(kEditSource, 1553);
    return;
  }
  const char* prefix = kPrefixes[tool - 2];
  char name[256];
  const size_t count = m_Selection.m_lSelected.size();
  if (count == 1)
  {
    const CObject* first = Lookup(*level, m_Selection.m_lSelected[0]);
    snprintf(name, sizeof(name), "%s '%s'", prefix, first ? KindName(first->m_iKind) : "");
  }
  else
    snprintf(name, sizeof(name), "%s %i objects", prefix, static_cast<int>(count));
  level->m_Undo.CommitAction(name, &m_Selection);
}

// Links a node to itself. The id must be the first selected object, otherwise the call does
// nothing; once the node is found, the selection is dropped whether or not a link was made.
void CEdit::AddSelfLink(int32_t id)
{
  CLevel* level = m_pLevel;
  if (!level || !IsPlainId(id) || m_Selection.m_lSelected.empty() || m_Selection.m_lSelected[0] != id)
    return;
  CObject* node = level->FindById(id, true);
  if (!node)
    return;
  if (!IsNodeKind(*node))
  {
    DeselectAll(false);
    return;
  }
  const int32_t linkKind = DefaultLinkKind(*node);
  if (linkKind != 0)
  {
    if (std::shared_ptr<CObject> link = MakeLink(linkKind, *level, id, id))
    {
      int32_t linkId = 0;
      level->AddObject(linkId, link, &m_Selection);
      m_bRestartPending = true;
      m_bPickRefresh = true;
    }
  }
  DeselectAll(false);
}

// Connects the first selected object to the target, using the first output and the first input
// they list as the starting names. Nothing happens when either list is empty or when both ends are
// the same object.
void CEdit::AddImpulse(int32_t targetId)
{
  CLevel* level = m_pLevel;
  if (!level || targetId <= 0 || (targetId & kObjectIdRuntime) || m_Selection.m_lSelected.empty())
    return;
  CObject* source = Lookup(*level, m_Selection.m_lSelected[0]);
  if (!source)
    return;
  std::vector<std::string> outputs;
  source->ListOutputs(outputs);
  if (outputs.empty())
    return;
  CObject* target = Lookup(*level, targetId);
  if (!target || target == source)
    return;
  std::vector<std::string> inputs;
  target->ListInputs(inputs);
  if (inputs.empty())
    return;
  // The impulse is stored on the source alone, so the source is the one object written back.
  source->m_lImpulses.push_back(CImpulse{targetId, outputs[0], inputs[0]});
  WriteBackObject(*this, *source);
  level->m_Undo.CommitAction("Add impulse", &m_Selection);
  BuildToolbar(-1);
}

// A which of 1 names the input and any other value names the output; a null name empties it.
void CEdit::SetImpulseName(CImpulseLabel* label, int32_t which, const char* name)
{
  if (!label || !label->m_pSource || label->m_iImpulseIndex < 0)
    return;
  CObject& source = *label->m_pSource;
  const size_t index = static_cast<size_t>(label->m_iImpulseIndex);
  // The label holds an index and not the impulse itself, so the index is checked against the list
  // as it is now, which may have become shorter.
  if (index >= source.m_lImpulses.size())
    return;
  CImpulse& impulse = source.m_lImpulses[index];
  (which == 1 ? impulse.m_sInput : impulse.m_sOutput) = name ? name : "";
  WriteBackObject(*this, source);
}

// Adds the object and returns its id, or kObjectIdNone when it could not be created. It neither
// selects the object nor names an undo step; the caller does both, as AddLinkTo shows.
int32_t CEdit::CreateObjectAt(int32_t kind, const CVector2& world)
{
  CLevel* level = m_pLevel;
  if (!level)
    return kObjectIdNone;
  std::shared_ptr<CObject> object = CreateObjectById(kind, level);
  if (!object)
    return kObjectIdNone;
  const CIntPoint point{RoundHalfAway(world.x), RoundHalfAway(world.y)};
  const CIntPoint snapped = object->SnapEditPosition(point, GetGridCell());
  object->m_iX = snapped.x;
  object->m_iY = snapped.y;
  if (auto* box = IsBoxKind(*object) ? dynamic_cast<CObject_Box*>(object.get()) : nullptr)
  {
    // Asking for a size of 0 by 0 yields the smallest size the kind allows. If that is 8 by 8, the
    // half size becomes 16 by 16 and the box is 32 wide; the map area below stores 16 by 16 as its
    // m_Size.
    const CIntPair smallest = box->SnapEditSize(CIntPair{0, 0}, kNewBoxSizeGrid);
    box->m_HalfSize = CIntPair{smallest.x * 2, smallest.y * 2};
  }
  else if (auto* area = dynamic_cast<CObject_Map_Area*>(object.get()))
  {
    const CIntPair smallest = area->SnapEditSize(CIntPair{0, 0}, kNewBoxSizeGrid);
    area->m_Size = CIntPair{smallest.x * 2, smallest.y * 2};
  }
  int32_t id = kObjectIdNone;
  level->AddObject(id, object, &m_Selection);
  m_bRestartPending = true;
  m_bPickRefresh = true;
  return id;
}

void CEdit::AddLinkAt(const CVector2& world) { AddLinkTo(PickObjectAt(world), world); }

// What lies under the point decides the action: a link is split, a node is linked with the
// selected node, and anything else gets a new node at the point, linked where the kinds allow it.
// An id of 0 or below means that nothing was picked.
void CEdit::AddLinkTo(int32_t pickedId, const CVector2& world)
{
  CLevel* level = m_pLevel;
  if (!level || (pickedId > 0 && !IsPlainId(pickedId)))
    return;
  CObject* picked = pickedId > 0 ? level->FindById(pickedId, true) : nullptr;
  if (picked && IsLinkShape(*picked))
  {
    SplitLink(*this, *picked, world);
    return;
  }
  // An object that is no node counts as empty ground, so a new node is placed on top of it.
  if (picked && !IsNodeKind(*picked))
    picked = nullptr;

  // With several objects selected there is no single node to start from, so the point gets a node
  // without a link.
  CObject* selected = m_Selection.m_lSelected.size() == 1 ? Lookup(*level, m_Selection.m_lSelected[0]) : nullptr;
  CObject* from = selected && IsNodeKind(*selected) ? selected : nullptr;
  // A collision avoidance node grows plain circles.
  const int32_t fromKind = from ? (from->m_iKind == kKindCollisionAvoidance ? ObjectKind_Circle : from->m_iKind) : 0;

  int32_t targetId = kObjectIdNone;
  int32_t newNodeKind = 0;
  if (!picked)
  {
    // A selected node that can grow links passes its kind on to the new node. Without one, the
    // level decides: a map level gets an area, other levels a plain circle.
    if (from && DefaultLinkKind(*from) != 0)
      newNodeKind = fromKind;
    else
    {
      const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
      newNodeKind = info && info->IsMapLevel() ? kKindMapArea : ObjectKind_Circle;
    }
    targetId = CreateObjectAt(newNodeKind, world);
    if (targetId == kObjectIdNone)
      return;
  }
  else
  {
    if (picked == from)
      return;
    targetId = picked->m_iId;
  }

  int32_t linkKind = 0;
  CObject* target = level->FindById(targetId, true);
  // An existing link between the two nodes is not doubled. The target is then just selected, and
  // with no new node either, no undo step follows.
  if (from && target && !level->FindLink(from->m_iId, targetId))
  {
    const auto* node = dynamic_cast<const CObject_NodeBase*>(from);
    // The source's first link sets the kind, so a chain goes on in the kind it was begun with; a
    // node without links uses its default. Both ends must then be allowed by that kind, or the new
    // node stays unlinked.
    const int32_t kind = node && !node->m_lLinks.empty() && node->m_lLinks[0] ? node->m_lLinks[0]->m_iKind
                                                                                : DefaultLinkKind(*from);
    if (kind != 0 && HasNodeKind(kind, target->m_iKind) && HasNodeKind(kind, from->m_iKind))
    {
      if (std::shared_ptr<CObject> link = MakeLink(kind, *level, from->m_iId, targetId))
      {
        int32_t linkId = 0;
        level->AddObject(linkId, link, &m_Selection);
        m_bRestartPending = true;
        m_bPickRefresh = true;
        // Set only after the link has really been added, since the step's name below is built from
        // it.
        linkKind = kind;
      }
    }
  }

  RefreshSelection();
  // The target becomes the selection, so the next call starts from it. With circle 5 selected, a
  // point on empty ground makes circle 12 and the link 5 to 12, and leaves 12 selected for the
  // next one.
  m_Selection.SelectOnly(targetId, *level);
  BuildToolbar(-1);

  char name[256];
  if (linkKind != 0 && newNodeKind != 0)
    snprintf(name, sizeof(name), "Create '%s' and '%s'", KindName(newNodeKind), KindName(linkKind));
  else if (linkKind != 0 || newNodeKind != 0)
    snprintf(name, sizeof(name), "Create '%s'", KindName(linkKind != 0 ? linkKind : newNodeKind));
  else
    return;
  level->m_Undo.CommitAction(name, &m_Selection);
}

void CEdit::DeleteSelection()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  if (g_pKestrune)
    g_pKestrune->Pause();
  // A copy, because deleting objects and clearing the selection change the list being walked.
  const std::vector<int32_t> ids = m_Selection.m_lSelected;
  // A single object goes through DeleteOne, which may join its two links or move the selection to
  // a neighbour; a group is deleted plainly.
  if (ids.size() <= 1)
  {
    if (ids.empty())
      return;
    DeleteOne(*this, ids[0]);
    return;
  }
  int32_t counted = 0;
  for (int32_t id : ids)
  {
    if (IsMapId(id))
      continue;
    // Each id is looked up again at its turn, and one that no longer resolves is passed over.
    CObject* object = Lookup(*level, id);
    if (!object)
      continue;
    if (id & kObjectIdRuntime)
    {
      if (object != level->m_pMainBall)
      {
        level->m_SoundHandler.RemoveObject(object);
        level->RemoveRuntimeObject(object);
      }
      continue;
    }
    DeleteObject(object);
    // Run-time objects are not counted. Three plain objects and one run-time object give "Delete 3
    // objects"; run-time objects alone give no undo step.
    ++counted;
  }
  m_Selection.Clear(*level);
  RefreshSelection();
  if (counted == 0)
    return;
  char name[256];
  snprintf(name, sizeof(name), "Delete %i objects", static_cast<int>(counted));
  level->m_Undo.CommitAction(name, &m_Selection);
}

// Works in two passes. The first goes through the level's list for sided links and buttons that
// report themselves as selected; the second goes through the selected ids and mirrors positions,
// angles and sides about one vertical axis.
void CEdit::FlipSelection()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const std::vector<int32_t> ids = m_Selection.m_lSelected;
  bool any = false;
  int32_t smallest = 0, largest = 0;
  for (int32_t id : ids)
  {
    const CObject* object = Lookup(*level, id);
    if (!object || !HasOwnPosition(*object))
      continue;
    smallest = any ? std::min(smallest, object->m_iX) : object->m_iX;
    largest = any ? std::max(largest, object->m_iX) : object->m_iX;
    any = true;
  }
  if (!any)
    return;
  // Objects at x 100 and 160 have their middle at 130, which snaps to 128; they then move to 156
  // and 96. The snapped axis keeps 2 * axis a multiple of 32, so objects on a grid that divides 32
  // stay on it.
  const int32_t axis = SnapToGrid(smallest + (largest - smallest) / 2, kFlipAxisGrid);
  const int32_t before = ChangeCount(*level);

  // Sided kinds selected through their parts change side; a copy of the list,
  // since a write-back may replace entries.
  const std::vector<std::shared_ptr<CObject>> objects = level->m_lObjects;
  for (const std::shared_ptr<CObject>& object : objects)
  {
    const int32_t kind = object->m_iKind;
    const bool sided =
      kind == kKindLinkBumper || kind == kKindSpecialTunnel || kind == kKindLinkGate || kind == kKindLinkOneway;
    if ((!sided && kind != kKindButton) || !object->IsEditSelected())
      continue;
    // A button has no side to change, so its place is mirrored along the outline instead: 250000
    // becomes 750000.
    if (sided)
      object->m_iFlipped = object->m_iFlipped ? 0 : 1;
    else if (auto* button = dynamic_cast<CObject_Button*>(object.get()))
      button->m_iOutlinePosition = kOutlineWhole - button->m_iOutlinePosition;
    WriteBackObject(*this, *object);
  }

  for (int32_t id : ids)
  {
    // Looked up by id and not taken from the first pass, whose write-backs may have put other
    // instances into the list.
    CObject* object = Lookup(*level, id);
    if (!object)
    {
      ReportAssert(kEditSource, 2000);
      continue;
    }
    // Taken before any change, so that the comparison at the end writes back just those objects
    // the flip really altered.
    const rapidjson::Document old = ObjectJson(*object);
    const int32_t kind = object->m_iKind;
    if (kind == kKindLockDiscus || kind == kKindSpecialCannon)
    {
      if (auto* sides = dynamic_cast<CObject_Lock_DiscusBase*>(object))
      {
        // Mirroring also swaps the two sides, so the old left angle is saved before it is
        // overwritten. A left angle of 0.1 turn and a right one of 0.3 become 0.7 and 0.9, and the
        // forces change places with them.
        const int32_t left = sides->m_iAngleLeft;
        sides->m_iAngleLeft = kFullTurn - sides->m_iAngleRight;
        sides->m_iAngleRight = kFullTurn - left;
        std::swap(sides->m_iForceLeft, sides->m_iForceRight);
      }
    }
    else if (kind == ObjectKind_FlipperBasic)
    {
      if (auto* flipper = dynamic_cast<CObject_Flipper_Basic*>(object))
        flipper->m_iLeft = flipper->m_iLeft ? 0 : 1;
    }
    else if (kind == ObjectKind_FlipperLock || kind == ObjectKind_Gfx)
      object->m_iFlipped = object->m_iFlipped ? 0 : 1;
    if (HasOwnPosition(*object))
      object->m_iX = 2 * axis - object->m_iX;
    if (ShapeOf(*object) == ObjectShape_OrientedPoint)
      object->Flip();
    // The outer remainder keeps the result below a full turn: angle 0 stays 0 instead of becoming
    // a full turn, which would count as a change. A quarter turn becomes three quarters.
    if (auto* box = IsBoxKind(*object) ? dynamic_cast<CObject_Box*>(object) : nullptr)
      box->m_iAngle = (kFullTurn - box->m_iAngle % kFullTurn) % kFullTurn;
    if (ObjectJson(*object) != old)
      WriteBackObject(*this, *object);
  }

  m_bPickRefresh = true;
  RefreshSelection();
  if (ChangeCount(*level) == before)
    return;
  char name[256];
  snprintf(name, sizeof(name), "Flip %i objects", static_cast<int>(ids.size()));
  level->m_Undo.CommitAction(name, &m_Selection);
}

std::shared_ptr<CObject> CEdit::ConvertObject(int32_t id, int32_t kind)
{
  CLevel* level = m_pLevel;
  if (!level)
    return nullptr;
  // The shared pointer keeps the old object alive to the end of the call, even when the commit
  // replaces its entry in the list.
  std::shared_ptr<CObject> old = FindShared(*level, id);
  if (!old)
  {
    ReportAssert("source/Kestrune_ObjectList", 50);
    return nullptr;
  }
  // An object without a kind would lose every property: refused.
  if (kind < 1)
  {
    ReportAssert("source/Objects/Kestrune_Object", 261);
    return nullptr;
  }
  std::shared_ptr<CObject> created = CreateObjectById(kind, level);
  if (!created)
    return nullptr;
  level->m_SoundHandler.RemoveObject(old.get());
  // The properties travel as JSON: the old object writes its own, and the new one reads those it
  // knows. A property that the new kind does not read is lost.
  rapidjson::Document json = ObjectJson(*old);
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadJson;
  reader.m_pTargetObject = created.get();
  reader.m_pJsonValue = &json;
  created->Serialize(reader);
  // The id is kept, so whatever refers to the object by id now finds the new one. It has to be set
  // before the commit, which goes by it.
  created->m_iId = old->m_iId;

  // Runs after the JSON was read, since it needs the rail's end ids, and before the commit, so
  // that the first node is part of the recorded change.
  if (auto* rail = kind == kKindLinkRail ? dynamic_cast<CObject_Rail*>(created.get()) : nullptr)
    PlaceRailFirstNode(*this, *rail, *old);

  if (!IsPlainId(created->m_iId))
    ReportAssert(kEditSource, 3030);
  else
    CommitObjectEdit(created, true, false);
  RefreshSelection();
  return created;
}

void CEdit::ConvertLinks(int32_t linkKind, const CVector2& world)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  // A copy, because converting to a rail selects the rail's new node and so changes the selection
  // during the loop below.
  const std::vector<int32_t> ids = m_Selection.m_lSelected;
  size_t links = 0;
  while (links < ids.size())
  {
    const CObject* object = Lookup(*level, ids[links]);
    if (!object || !IsLinkShape(*object))
      break;
    ++links;
  }
  char name[256];
  // Only a selection made up entirely of links is converted. An empty or mixed one gets a sample
  // of the link kind at the point instead.
  if (ids.empty() || links != ids.size())
  {
    if (GetObjectDef(linkKind).m_iShape != ObjectShape_Link)
      return;
    const int32_t x = RoundHalfAway(world.x);
    const int32_t y = RoundHalfAway(world.y);
    // Holds the ids of the two circles and then the link. At (500, 300) the circles stand at (404,
    // 300) and (596, 300), and a rail's first node at (500, 172).
    int32_t sample[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i)
    {
      std::shared_ptr<CObject> circle = CreateObjectById(ObjectKind_Circle, level);
      circle->m_iX = i == 0 ? x - kSampleHalfSpan : x + kSampleHalfSpan;
      circle->m_iY = y;
      if (auto* shape = dynamic_cast<CObject_Circle*>(circle.get()))
        shape->m_iRadius = kSampleNodeRadius;
      level->AddObject(sample[i], circle, &m_Selection);
    }
    std::shared_ptr<CObject> link = MakeLink(linkKind, *level, sample[0], sample[1]);
    if (!link)
      return;
    level->AddObject(sample[2], link, &m_Selection);
    if (auto* rail = linkKind == kKindLinkRail ? dynamic_cast<CObject_Rail*>(link.get()) : nullptr)
    {
      std::shared_ptr<CObject> node = CreateObjectById(kKindRailNode, level);
      node->m_iX = x;
      node->m_iY = y - kSampleRailNodeRise;
      int32_t nodeId = 0;
      level->AddObject(nodeId, node, &m_Selection);
      rail->m_iFirstNodeId = nodeId;
      // The rail was recorded before it had its node: its change follows.
      level->RecordObjectChange(*rail, &m_Selection);
    }
    m_bRestartPending = true;
    m_bPickRefresh = true;
    // The two circles and the link are selected together, so the sample can be moved as one; a
    // rail's first node is not among them.
    m_Selection.SelectList(sample, 3, *level);
    snprintf(name, sizeof(name), "Create '%s'", KindName(linkKind));
    level->m_Undo.CommitAction(name, &m_Selection);
    BuildToolbar(-1);
    return;
  }
  int32_t converted = 0;
  for (int32_t id : ids)
  {
    const CObject* object = Lookup(*level, id);
    // Links that already have the kind are left alone and not counted: of three selected links
    // with one of that kind, the step reads "Convert 2 links".
    if (!object || object->m_iKind == linkKind)
      continue;
    if (ConvertObject(id, linkKind))
      ++converted;
  }
  if (converted == 0)
    return;
  snprintf(name, sizeof(name), "Convert %i links to '%s'", static_cast<int>(converted), KindName(linkKind));
  level->m_Undo.CommitAction(name, &m_Selection);
  // The list is copied so that SelectList does not read from the very list it is refilling.
  // Selecting the ids again takes up the objects that replaced the old ones.
  const std::vector<int32_t> selected = m_Selection.m_lSelected;
  m_Selection.SelectList(selected.data(), selected.size(), *level);
  BuildToolbar(-1);
}

// True when the selected objects can all be grouped and share one kind. The group is then the
// first positive one found, or -1. Groups 7, 7 give 7 and true; none, 7 and also 7, 9 give 7 and
// false; no groups at all give -1 and false.
bool CEdit::QueryGroup(int32_t& group, bool& allInOneGroup)
{
  group = -1;
  allInOneGroup = false;
  CLevel* level = m_pLevel;
  if (!level || m_Selection.m_lSelected.empty())
    return false;
  CObject* first = Lookup(*level, m_Selection.m_lSelected[0]);
  if (!first)
    return false;
  allInOneGroup = true;
  for (int32_t id : m_Selection.m_lSelected)
  {
    CObject* object = Lookup(*level, id);
    CGroupable* groupable = object ? object->GetGroupable() : nullptr;
    if (!groupable || object->m_iKind != first->m_iKind)
    {
      group = -1;
      allInOneGroup = false;
      return false;
    }
    const int32_t own = groupable->m_iGroupId;
    if (own > 0 && group <= 0)
      group = own;
    if (own <= 0 || own != group)
      allInOneGroup = false;
  }
  return true;
}

// A selection wholly in one group leaves it. Otherwise its objects all join the first group found,
// or a new one when none has a group: 7, 9 become 7, 7, and a second call clears both.
void CEdit::ToggleGroup()
{
  CLevel* level = m_pLevel;
  if (!level || m_Selection.m_lSelected.empty())
    return;
  int32_t group = -1;
  bool ungroup = false;
  if (!QueryGroup(group, ungroup))
    return;
  if (group <= 0)
  {
    const CObject* first = Lookup(*level, m_Selection.m_lSelected[0]);
    std::shared_ptr<CObject> created = first ? CreateObjectById(first->GetGroupKind(), level) : nullptr;
    if (!created)
      return;
    // AddObject fills in group with the new object's id, which the members then store.
    level->AddObject(group, created, &m_Selection);
  }
  for (int32_t id : m_Selection.m_lSelected)
  {
    CObject* object = Lookup(*level, id);
    CGroupable* groupable = object ? object->GetGroupable() : nullptr;
    if (!groupable)
      continue;
    groupable->m_iGroupId = ungroup ? -1 : group;
    WriteBackObject(*this, *object);
  }
  RefreshSelection();
  if (level->m_Undo.HasUncommittedChanges())
    level->m_Undo.CommitAction(ungroup ? "Clear group" : "Set group", &m_Selection);
}

void CEdit::UpdateMapping()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  CGfxMapping* mapping = level->m_spGfxMapping.get();
  if (!mapping || mapping->m_lEntries.empty())
  {
    CKestrune::ShowError("Failed to load mapping for level '%s'", level->m_sName.c_str());
    return;
  }
  // The marks are cleared first, because entries still unmarked after the pass over the objects
  // are those that get a new gfx.
  for (CGfxMappingEntry& entry : mapping->m_lEntries)
    entry.m_bUsed = 0;
  const int32_t before = ChangeCount(*level);
  std::string report;

  // A gfx placed from its art takes the mapped area's centre and half size.
  auto placeOnArt = [](CObject_Gfx& gfx) {
    // An area from 10 to 50 across and 20 to 40 down gives the centre (30, 30) and the half size
    // (20, 10). An empty or reversed area leaves the gfx as it was.
    const CFloatRect& area = gfx.m_Gfx.m_Area;
    if (area.right <= area.left || area.bottom <= area.top)
      return;
    gfx.m_iX = RoundHalfAway((area.left + area.right) * 0.5f);
    gfx.m_iY = RoundHalfAway((area.top + area.bottom) * 0.5f);
    gfx.m_HalfSize = CIntPair{RoundHalfAway((area.right - area.left) * 0.5f),
                              RoundHalfAway((area.bottom - area.top) * 0.5f)};
  };

  const std::vector<std::shared_ptr<CObject>> objects = level->m_lObjects;
  for (const std::shared_ptr<CObject>& object : objects)
  {
    // In this mode Serialize gathers pointers to the object's own art items, so ApplyMapping below
    // changes the object in place and nothing has to be copied back.
    CSerializer collect;
    collect.m_iMode = CSerializer::Mode_ArtProperties;
    collect.m_pTargetObject = object.get();
    object->Serialize(collect);
    std::string names;
    bool applied = false;
    for (int32_t i = 0; i < collect.m_iArtPropertyCount; ++i)
    {
      CGfxItem* item = collect.m_apArtProperties[i];
      if (!item || !item->ApplyMapping(*level, *mapping))
        continue;
      applied = true;
      if (item->m_sMappingSource.empty())
        continue;
      if (!names.empty())
        names += ", ";
      names += "'" + item->m_sMappingSource + "'";
    }
    if (!applied)
      continue;
    // A gfx placed by hand keeps its position and size and takes just the new art.
    auto* gfx = object->m_iKind == ObjectKind_Gfx ? dynamic_cast<CObject_Gfx*>(object.get()) : nullptr;
    if (gfx && !gfx->m_bManualPlacement)
      placeOnArt(*gfx);
    // The report gets its line only when a change was recorded; a mapping that came out the same
    // stays silent.
    if (level->RecordObjectChange(*object, &m_Selection))
      report += "Updated '" + std::string(KindName(object->m_iKind)) + "' using " + names + "\r\n";
  }

  for (const CGfxMappingEntry& entry : mapping->m_lEntries)
  {
    if (entry.m_bUsed)
      continue;
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_Gfx, level);
    auto* gfx = dynamic_cast<CObject_Gfx*>(object.get());
    if (!gfx)
      continue;
    const std::string entryName = entry.m_sName;
    // Marks the gfx as placed from its art, so a later update moves it when the mapped area
    // changes. The source name is set before the mapping is applied, and the placement follows
    // because it reads the area; AddObject then records the finished object.
    gfx->m_bManualPlacement = false;
    gfx->m_Gfx.m_sMappingSource = entryName;
    gfx->m_Gfx.ApplyMapping(*level, *mapping);
    placeOnArt(*gfx);
    int32_t id = 0;
    level->AddObject(id, object, &m_Selection);
    m_bRestartPending = true;
    m_bPickRefresh = true;
    report += "Created 'Gfx' from '" + entryName + "'\r\n";
  }

  RefreshSelection();
  if (ChangeCount(*level) == before)
  {
    CKestrune::ShowError("Done - No changes detected");
    return;
  }
  level->m_Undo.CommitAction("Update mapping", &m_Selection);
  // The report goes through "%s" because entry names may contain percent signs, which would be
  // read as format codes if the text itself were the format.
  CKestrune::ShowError("%s", report.c_str());
}
