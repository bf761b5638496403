/*
 * Checks that a level's object list, its undo history and the pointers it keeps stay in step when
 * objects are added, replaced, removed or recorded, and that its lookups pick the right object.
 * The fixture owns one level and fills it by writing straight to the list, so a test starts from a
 * known state with no undo entries. TakeSnapshot then gives the history a baseline, and it has to
 * come after the objects are complete. Results are read back as ids, as kind:id strings and from
 * the log tail, which is cleared before messages are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Edit/Kestrune_EditSelection.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/JsonNode.h"

namespace
{
// The link kinds keep their two node ids in the link base, stored under
// these keys.
class CTestLink : public CObject_LinkBase
{
public:
  // The kind is set by hand because these links are made with make_shared and not with
  // CreateObjectById. The same class can therefore take another link kind, as the replacement test
  // does with kind 11.
  CTestLink(int32_t kind, int32_t left, int32_t right)
  {
    m_iKind = kind;
    m_iNodeL = left;
    m_iNodeR = right;
  }
  // Calls the CObject version directly and then writes both ends itself, so the ids appear in the
  // JSON whatever the link base does. The replacement test depends on this when it looks for
  // node_r with the value 4 in the history.
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropInt(s, "node_l", &m_iNodeL, 0);
    PropInt(s, "node_r", &m_iNodeR, 0);
  }
};

// A camera kind that counts its activations instead of pushing itself.
template <class TCamera>
class CTestCamera : public TCamera
{
public:
  void ActivateCamera() override { ++m_iActivations; }

  int m_iActivations = 0;
};
using CTestCameraBound = CTestCamera<CObject_Camera_Bound>;
using CTestCameraFree = CTestCamera<CObject_Camera_Free>;

// An object whose script name can be null, empty or a text. The flag is needed because null and
// empty are both stored as an empty string, and the name lookup is tested with one object of each
// sort.
class CNamed : public CObject
{
public:
  explicit CNamed(const char* name) : m_bNamed(name != nullptr), m_sName(name ? name : "") {}
  const char* GetScriptName() const override { return m_bNamed ? m_sName.c_str() : nullptr; }

  bool m_bNamed;
  std::string m_sName;
};

// An object that states its group by id alone. The pointer from GetGroupable leads into the object
// itself, so it is valid for as long as the object is. Group id 0 serves as no group in the
// partner test.
class CGrouped : public CObject
{
public:
  explicit CGrouped(int32_t group) { m_Group.m_iGroupId = group; }
  CGroupable* GetGroupable() override { return &m_Group; }

  CGroupable m_Group;
};

class LevelObjectsTest : public ::testing::Test
{
protected:
  // Runs once, before the first test of the suite, so the object definitions are in place when
  // tests create objects by kind.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  // The services are globals, so they are reset on both sides of a test. Without that, the editor
  // flag that the script name test leaves switched on would reach the tests after it.
  void SetUp() override { ResetServicesForTest(); }
  void TearDown() override { ResetServicesForTest(); }

  // Puts an object into the level without AddObject: no undo entry is made and the level is not
  // marked as modified. The caller chooses the id, and the object gets its back pointer to the
  // level here.
  template <class T>
  std::shared_ptr<T> Put(std::shared_ptr<T> object, int32_t id)
  {
    object->m_iId = id;
    object->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(object);
    // Keeps the next free id above the ids put in so far, whatever their order: after 10 and then
    // 5 it is still 11.
    m_Level.m_iNextObjectId = std::max(m_Level.m_iNextObjectId, id + 1);
    return object;
  }
  std::shared_ptr<CObject> PutKind(int32_t kind, int32_t id) { return Put(CreateObjectById(kind, &m_Level), id); }
  std::shared_ptr<CTestLink> PutLink(int32_t id, int32_t left, int32_t right, int32_t kind = ObjectKind_Link)
  {
    return Put(std::make_shared<CTestLink>(kind, left, right), id);
  }
  // The undo history starts from the level's objects as they are now.
  void TakeSnapshot()
  {
    // The elements are built with this document's allocator, so their memory belongs to it and the
    // document has to live until SetObjects has returned.
    rapidjson::Document objects;
    objects.SetArray();
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    {
      rapidjson::Value element(rapidjson::kObjectType);
      object->WriteJson(CJsonNode(&element, &objects.GetAllocator()));
      // PushBack moves the value into the array and leaves element null, which is why a new
      // element is made in each round.
      objects.PushBack(element, objects.GetAllocator());
    }
    m_Level.m_Undo.SetObjects(objects);
  }
  std::vector<int32_t> ListIds() const
  {
    std::vector<int32_t> ids;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
      ids.push_back(object->m_iId);
    return ids;
  }
  // Reads the ids from the history's copy of the level, not from the level's list. Comparing the
  // result with ListIds shows whether the two have drifted apart. An element without an id would
  // fail inside rapidjson, so the history has to hold complete objects.
  std::vector<int32_t> CurrentIds() const
  {
    std::vector<int32_t> ids;
    for (const rapidjson::Value& element : m_Level.m_Undo.m_Current.GetArray())
      ids.push_back(element["id"].GetInt());
    return ids;
  }
  // Kind and id of every recorded change, as "kind:id".
  std::vector<std::string> Changes() const
  {
    // In the expected lists below, kind 0 is an add, 1 a modification and 2 a removal, so 2:9
    // reads as the removal of object 9.
    std::vector<std::string> changes;
    for (const CUndo::CChange& change : m_Level.m_Undo.m_lChanges)
      changes.push_back(std::to_string(change.m_iKind) + ":" + std::to_string(change.m_iObjectId));
    return changes;
  }
  // Gives the addresses of the role lists so that a test can fill and check them in one loop. They
  // point into m_Level and are valid as long as it is. The sound areas are not among them and are
  // checked on their own; a new role list is covered by the removal test once it is added here.
  std::vector<std::vector<CObject*>*> PlainRoleLists()
  {
    CLevel& l = m_Level;
    return {&l.m_lFlipperInput, &l.m_lTickBefore, &l.m_lTickAfter, &l.m_lCollisionAvoidance, &l.m_lCameraBounds,
            &l.m_lMapAreas,     &l.m_lEnterFromHere, &l.m_lForceEditorGfx, &l.m_lGfxClips, &l.m_lThorns,
            &l.m_lLevelSimulates, &l.m_lSlugs};
  }
  // Compares addresses and does not look into the object, so it also serves for objects that the
  // level has already let go.
  bool HasSoundEntry(const CObject* object) const
  {
    const auto& entries = m_Level.m_SoundHandler.m_lObjects;
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.m_pObject == object; });
  }

  // GoogleTest builds a new fixture for each test, so ids, role lists and undo history start
  // afresh. Put hands out the address of this member, which stays the same for the whole test.
  CLevel m_Level;
};
} // namespace

// The collision links hold their node ids as members: removing a node takes
// the links on it and leaves the others.
TEST_F(LevelObjectsTest, RemovingANodeTakesTheCollisionLinksOnIt)
{
  PutKind(ObjectKind_Circle, 1);
  PutKind(ObjectKind_Circle, 2);
  PutKind(ObjectKind_Circle, 3);
  // A row is the link's id, its first node and its second node. Links 4 and 6 touch node 1, one at
  // each end, and link 5 joins nodes 2 and 3 and has to survive.
  const int32_t ends[][3] = {{4, 1, 2}, {5, 2, 3}, {6, 3, 1}};
  for (const auto& end : ends)
  {
    auto link = std::dynamic_pointer_cast<CObject_LinkBase>(PutKind(ObjectKind_Link, end[0]));
    ASSERT_TRUE(link);
    link->m_iNodeL = end[1];
    link->m_iNodeR = end[2];
  }
  // Taken after the ends are filled in, so that the history knows the links with their real node
  // ids.
  TakeSnapshot();

  m_Level.RemoveObject(1, nullptr);

  EXPECT_EQ(ListIds(), (std::vector<int32_t>{2, 3, 5}));
}

// A node with links, a rail that starts at it, a button on one of its
// links and impulses that target it: everything that depended on it goes,
// and nothing the level keeps points at any of them.
TEST_F(LevelObjectsTest, RemovingANodeTakesItsDependentsAndEveryReferenceToThem)
{
  auto node1 = PutKind(ObjectKind_Circle, 1);
  auto node2 = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(ObjectKind_Circle, 2));
  auto node3 = PutKind(ObjectKind_Circle, 3);
  auto link12 = PutLink(4, 1, 2);
  auto link23 = PutLink(5, 2, 3);
  auto link31 = PutLink(6, 3, 1);
  // The button's parent is link 4 and not the node, so it can go only as a dependent of a
  // dependent.
  auto button = std::dynamic_pointer_cast<CObject_Child>(PutKind(46, 7));
  button->m_iParentId = 4;
  button->m_pParent = link12.get();
  auto sender = PutKind(0, 8);
  // Two impulses aim at node 1, with an unrelated one between them. The removal has to take out
  // both and leave the middle one, without skipping an entry when the list closes up.
  sender->m_lImpulses = {{1, "onhit", "enable"}, {3, "onhit", "enable"}, {1, "onhit", "disable"}};
  auto rail = std::dynamic_pointer_cast<CObject_Rail>(PutKind(7, 9));
  ASSERT_TRUE(rail);
  rail->m_iNodeL = 2;
  rail->m_iNodeR = 3;
  // The rail's two ends are nodes that stay. This field alone ties it to node 1.
  rail->m_iFirstNodeId = 1;
  auto area = Put(std::make_shared<CObject_Sound_Area>(), 10);
  ASSERT_TRUE(node2 && button);
  // One of the two links goes and the other stays, so the removal has to take out a single entry
  // and not empty the node's list.
  node2->m_lLinks = {link12.get(), link23.get()};
  for (const auto& object : m_Level.m_lObjects)
  {
    m_Level.m_Scene.Add(object, 5);
    m_Level.m_SoundHandler.GetGameObject(object.get());
  }
  // These raw pointers can still be read after the removal because the local shared pointers above
  // keep the objects alive until the test ends.
  const std::vector<CObject*> removed = {node1.get(), link12.get(), link31.get(), button.get(), rail.get()};
  // The lists get the same six entries without regard to kind, so a list that the removal forgets
  // shows up at once. Of the six only node 3 survives.
  for (std::vector<CObject*>* list : PlainRoleLists())
    *list = {node1.get(), link12.get(), node3.get(), link31.get(), button.get(), rail.get()};
  m_Level.m_lSoundAreas = {area.get()};
  m_Level.m_pLevelInfo = node1.get();
  m_Level.m_pMainBall = link12.get();
  m_Level.m_pCaustics = button.get();
  TakeSnapshot();

  // Three objects depend on node 1: links 4 and 6 and rail 9. Walking the list from its end finds
  // 9, then 6, then 4, and button 7 follows its parent 4. The sender's impulses are dealt with
  // before the node itself, which gives 1:8, 1:8, 2:1, 2:9, 2:6, 2:4, 2:7. Object 10 is removed by
  // the second call.
  m_Level.RemoveObject(1, nullptr);
  m_Level.RemoveObject(10, nullptr);

  EXPECT_EQ(ListIds(), (std::vector<int32_t>{2, 3, 5, 8}));
  // The sender's two impulses go one at a time, each with its own modify
  // step; then the node, then its dependents depth first in the order found
  // (the list is walked from its end).
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"1:8", "1:8", "2:1", "2:9", "2:6", "2:4", "2:7", "2:10"}));
  EXPECT_EQ(CurrentIds(), (std::vector<int32_t>{2, 3, 5, 8}));
  ASSERT_EQ(sender->m_lImpulses.size(), 1u);
  EXPECT_EQ(sender->m_lImpulses[0].m_iTargetId, 3);
  const rapidjson::Value* senderValue = m_Level.m_Undo.FindCurrent(8);
  ASSERT_NE(senderValue, nullptr);
  const std::string senderJson = JsonToString(*senderValue);
  EXPECT_NE(senderJson.find("\"onhit,enable,3\""), std::string::npos);
  // An impulse is written as output, input and target in one string, so one that still aimed at
  // node 1 would end in a comma, a 1 and the closing quote.
  EXPECT_EQ(senderJson.find(",1\""), std::string::npos) << senderJson;
  EXPECT_EQ(node2->m_lLinks, (std::vector<CObject*>{link23.get()}));
  for (CObject* object : removed)
  {
    EXPECT_FALSE(m_Level.m_Scene.Contains(object)) << object->m_iId;
    EXPECT_FALSE(HasSoundEntry(object)) << object->m_iId;
  }
  for (std::vector<CObject*>* list : PlainRoleLists())
    EXPECT_EQ(*list, (std::vector<CObject*>{node3.get()}));
  EXPECT_FALSE(m_Level.m_Scene.Contains(area.get()));
  EXPECT_TRUE(m_Level.m_lSoundAreas.empty());
  EXPECT_EQ(m_Level.m_pLevelInfo, nullptr);
  EXPECT_EQ(m_Level.m_pMainBall, nullptr);
  EXPECT_EQ(m_Level.m_pCaustics, nullptr);
  EXPECT_TRUE(m_Level.m_Scene.Contains(node3.get()));
  EXPECT_TRUE(HasSoundEntry(node3.get()));
  EXPECT_EQ(m_Level.m_iModified, kLevelModifiedAway);
  // Removed ids are not given again.
  EXPECT_EQ(m_Level.m_iNextObjectId, 11);
}

// The sender's impulse aims at 5, which the level does not have either. It stays, since a removal
// drops the impulses aimed at the given id and does not check the others. The level is marked as
// modified although nothing was removed.
TEST_F(LevelObjectsTest, RemovingAnUnknownIdChangesNothingButTheModifiedState)
{
  auto sender = PutKind(0, 1);
  sender->m_lImpulses = {{5, "onhit", "enable"}};
  m_Level.RemoveObject(2, nullptr);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(sender->m_lImpulses.size(), 1u);
  EXPECT_EQ(m_Level.m_iModified, kLevelModifiedAway);
}

// Dependents of dependents go too, however deep the chain.
TEST_F(LevelObjectsTest, RemovingTheRootOfALongChainOfChildrenRemovesTheWholeChain)
{
  // Objects 2 to 2000 are each the child of the one before, so a removal of object 1 reaches 1999
  // levels down. Node 2001 stands outside the chain and has to stay.
  constexpr int32_t kCount = 2000;
  PutKind(ObjectKind_Circle, 1);
  for (int32_t id = 2; id <= kCount; ++id)
    std::dynamic_pointer_cast<CObject_Child>(PutKind(46, id))->m_iParentId = id - 1;
  PutKind(ObjectKind_Circle, kCount + 1);
  m_Level.RemoveObject(1, nullptr);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{kCount + 1}));
  ASSERT_EQ(m_Level.m_Undo.m_lChanges.size(), static_cast<size_t>(kCount));
  // A parent is recorded before its child: entry 0 is id 1 and entry 1999 is id 2000. The size
  // check above has to come first, because this loop reads that many entries.
  for (int32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(m_Level.m_Undo.m_lChanges[static_cast<size_t>(i)].m_iObjectId, i + 1);
}

// A removed object lives on while its body may still be hit, and no longer
// than the run-time reset that takes the world down.
TEST_F(LevelObjectsTest, ARemovedObjectIsFreedByTheNextRuntimeReset)
{
  // The shared pointer that PutKind returns is gone at the end of this statement. From here on the
  // test itself does not keep the object alive, so expired tells whether the level still does.
  std::weak_ptr<CObject> removed = PutKind(ObjectKind_Circle, 1);
  m_Level.RemoveObject(1, nullptr);
  EXPECT_FALSE(removed.expired());
  m_Level.ResetRuntime();
  EXPECT_TRUE(removed.expired());
  EXPECT_TRUE(m_Level.m_lReleasedObjects.empty());
}

TEST_F(LevelObjectsTest, AddingGivesTheNextIdsAndRecordsEachAdd)
{
  TakeSnapshot();
  CEditSelection selection;
  // No object has id 7. It is there to be recognised later as the selection that the pending undo
  // step remembers from before the adds.
  selection.m_lSelected = {7};
  std::vector<std::shared_ptr<CObject>> added;
  for (int32_t i = 0; i < 3; ++i)
  {
    auto object = CreateObjectById(ObjectKind_Circle, &m_Level);
    object->m_iX = 10 * (i + 1);
    // The id is an output of AddObject, and -5 shows that it is overwritten: the three adds give
    // 1, 2 and 3.
    int32_t id = -5;
    m_Level.AddObject(id, object, &selection);
    EXPECT_EQ(id, i + 1);
    added.push_back(object);
  }
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(m_Level.m_iNextObjectId, 4);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0:1", "0:2", "0:3"}));
  EXPECT_EQ(CurrentIds(), (std::vector<int32_t>{1, 2, 3}));
  const rapidjson::Value& json = m_Level.m_Undo.m_lChanges[1].m_Json;
  ASSERT_TRUE(json.IsObject());
  EXPECT_STREQ(json["type"].GetString(), "circle");
  EXPECT_EQ(json["id"].GetInt(), 2);
  EXPECT_EQ(json.MemberBegin()->name, "type");
  // The adds open an undo step that is still pending here, and it holds the selection as it was
  // before them.
  ASSERT_NE(m_Level.m_Undo.m_pPending, nullptr);
  EXPECT_EQ(m_Level.m_Undo.m_pPending->m_lSelectionBefore, (std::vector<int32_t>{7}));
  EXPECT_EQ(m_Level.m_iModified, kLevelModifiedAway);
  // The caller resets, creates and shows the object.
  EXPECT_FALSE(m_Level.m_Scene.Contains(added[0].get()));
}

TEST_F(LevelObjectsTest, ReplacingPutsTheObjectInThePlaceOfTheOneWithItsId)
{
  PutKind(ObjectKind_Circle, 1);
  auto node = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(ObjectKind_Circle, 2));
  auto oldLink = PutLink(3, 1, 2);
  PutKind(ObjectKind_Circle, 4);
  auto button = std::dynamic_pointer_cast<CObject_Child>(PutKind(46, 5));
  auto oldInfo = PutKind(ObjectKind_LevelInfo, 6);
  node->m_lLinks = {oldLink.get()};
  button->m_iParentId = 3;
  button->m_pParent = oldLink.get();
  m_Level.m_SoundHandler.GetGameObject(oldLink.get());
  m_Level.m_lTickAfter = {oldLink.get()};
  m_Level.m_pLevelInfo = oldInfo.get();
  m_Level.m_pMainBall = oldLink.get();
  TakeSnapshot();

  // Kind 11 is written as link_bumper in the JSON, as the end of this test shows. It is a link
  // like the old one, but it does not have the old one's place in the role lists.
  auto newLink = std::make_shared<CTestLink>(11, 1, 2);
  newLink->m_iId = 3;
  // The id inside the new object decides which entry it replaces, so the id has to be set before
  // the call. The entry keeps its position: id 3 stays at index 2.
  m_Level.ReplaceObject(newLink, nullptr, false);
  EXPECT_EQ(ListIds(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m_Level.m_lObjects[2], newLink);
  EXPECT_TRUE(Changes().empty()) << "no record without the flag";
  EXPECT_EQ(m_Level.m_iModified, kLevelModifiedAway);
  // What pointed at the old link points at the new one, or at nothing where
  // the new one has another role.
  EXPECT_EQ(node->m_lLinks, (std::vector<CObject*>{newLink.get()}));
  EXPECT_EQ(button->m_pParent, newLink.get());
  EXPECT_EQ(m_Level.m_pMainBall, nullptr);
  EXPECT_TRUE(m_Level.m_lTickAfter.empty());
  EXPECT_FALSE(HasSoundEntry(oldLink.get()));

  // The new object has the same kind as the old one, so this time the level's pointer moves over
  // to it instead of becoming null.
  auto newInfo = CreateObjectById(ObjectKind_LevelInfo, &m_Level);
  newInfo->m_iId = 6;
  m_Level.ReplaceObject(newInfo, nullptr, false);
  EXPECT_EQ(m_Level.m_pLevelInfo, newInfo.get());
  EXPECT_EQ(m_Level.m_lObjects[5], newInfo);

  // The link is now replaced by itself after an edit, this time with the record flag. One
  // modification of object 3 is expected, holding the new end node.
  newLink->m_iNodeR = 4;
  m_Level.ReplaceObject(newLink, nullptr, true);
  EXPECT_EQ(m_Level.m_lObjects[2], newLink);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"1:3"}));
  const rapidjson::Value* currentValue = m_Level.m_Undo.FindCurrent(3);
  ASSERT_NE(currentValue, nullptr);
  const std::string current = JsonToString(*currentValue);
  EXPECT_NE(current.find("\"link_bumper\""), std::string::npos);
  EXPECT_NE(current.find("\"node_r\": 4"), std::string::npos) << current;
}

TEST_F(LevelObjectsTest, ReplacingAnIdTheLevelLacksReportsAndChangesNoEntry)
{
  auto kept = PutKind(ObjectKind_Circle, 1);
  auto stranger = CreateObjectById(ObjectKind_Circle, &m_Level);
  stranger->m_iId = 9;
  LogTailClear();
  // The record flag is set to show that a failed replacement leaves no undo entry. The object with
  // id 1 must keep its place as well.
  m_Level.ReplaceObject(stranger, nullptr, true);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level"), 1) << LogTail();
  EXPECT_NE(LogTail().find("2222"), std::string::npos);
  EXPECT_EQ(m_Level.m_lObjects[0], kept);
  EXPECT_EQ(m_Level.m_lObjects.size(), 1u);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(LevelObjectsTest, RecordingAnObjectRecordsOnlyWhenItsJsonChanged)
{
  auto object = PutKind(ObjectKind_Circle, 1);
  object->m_iX = 40;
  TakeSnapshot();

  // The object is written as JSON and compared with the history's current state. When both agree
  // the call answers false, leaves the modified state alone and opens no undo step, so a caller
  // need not know beforehand whether an edit changed something.
  EXPECT_FALSE(m_Level.RecordObjectChange(*object, nullptr));
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(m_Level.m_iModified, kLevelUnmodified);
  EXPECT_EQ(m_Level.m_Undo.m_pPending, nullptr) << "nothing begins an undo step";

  object->m_iX = 48;
  EXPECT_TRUE(m_Level.RecordObjectChange(*object, nullptr));
  EXPECT_EQ(Changes(), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(m_Level.m_iModified, kLevelModifiedAway);
  EXPECT_FALSE(m_Level.RecordObjectChange(*object, nullptr)) << "the current state followed the change";
  EXPECT_EQ(Changes().size(), 1u);
}

// The comparison is of JSON values: a stored element whose members come in
// another order is the same.
TEST_F(LevelObjectsTest, RecordingComparesJsonValuesNotTexts)
{
  auto object = PutKind(ObjectKind_Circle, 3);
  object->m_iX = 16;
  object->m_iY = -8;
  rapidjson::Document objects;
  // The position is one string holding x and y, here 16 and -8, and type comes last, while the
  // level writes type first. Compared as text the two would differ; as values they are equal.
  const char text[] = "[{\"pos\": \"16,-8\", \"id\": 3, \"type\": \"circle\"}]";
  ASSERT_TRUE(JsonParseText(objects, text, sizeof(text) - 1));
  m_Level.m_Undo.SetObjects(objects);
  rapidjson::Document written;
  written.SetObject();
  object->WriteJson(CJsonNode(written));
  ASSERT_NE(JsonToString(written).find("\"type\""), std::string::npos);
  EXPECT_FALSE(m_Level.RecordObjectChange(*object, nullptr)) << JsonToString(written);
  object->m_iY = -16;
  EXPECT_TRUE(m_Level.RecordObjectChange(*object, nullptr));
}

TEST_F(LevelObjectsTest, RecordingAnObjectTheHistoryDoesNotKnowReportsAndAnswersFalse)
{
  auto object = PutKind(ObjectKind_Circle, 1);
  TakeSnapshot();
  // Put in after the snapshot and without AddObject, so the history holds no element with id 2 to
  // compare with.
  auto added = PutKind(ObjectKind_Circle, 2);
  LogTailClear();
  EXPECT_FALSE(m_Level.RecordObjectChange(*added, nullptr));
  EXPECT_NE(LogTail().find("Edit/Kestrune_Undo"), std::string::npos) << LogTail();
  EXPECT_NE(LogTail().find("46"), std::string::npos);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(m_Level.m_iModified, kLevelUnmodified);
}

TEST_F(LevelObjectsTest, MarkingModifiedGivesTwoWhileCurrentElseOneUnlessSet)
{
  struct CCase
  {
    int32_t m_iActivity;
    int32_t m_iBefore;
    int32_t m_iAfter;
  };
  // While the level is current or leaving, the result is kLevelModifiedCurrent whatever stood
  // before. In the other states an unmodified level becomes kLevelModifiedAway, and a mark that is
  // already set stays: the third row keeps kLevelModifiedCurrent in the active state.
  const CCase cases[] = {
      {kLevelReset, kLevelUnmodified, kLevelModifiedAway},
      {kLevelActive, kLevelUnmodified, kLevelModifiedAway},
      {kLevelActive, kLevelModifiedCurrent, kLevelModifiedCurrent},
      {kLevelCurrent, kLevelUnmodified, kLevelModifiedCurrent},
      {kLevelCurrent, kLevelModifiedAway, kLevelModifiedCurrent},
      {kLevelLeaving, kLevelUnmodified, kLevelModifiedCurrent},
      {kLevelSetUp, kLevelModifiedAway, kLevelModifiedAway},
  };
  for (const CCase& c : cases)
  {
    m_Level.m_iActivityState = c.m_iActivity;
    m_Level.m_iModified = c.m_iBefore;
    m_Level.MarkModified();
    EXPECT_EQ(m_Level.m_iModified, c.m_iAfter) << "activity " << c.m_iActivity << ", before " << c.m_iBefore;
  }
}

TEST_F(LevelObjectsTest, FindingByScriptNameIgnoresCaseAndReportsDuplicatesInTheEditor)
{
  auto unnamed = Put(std::make_shared<CNamed>(nullptr), 1);
  auto emptyName = Put(std::make_shared<CNamed>(""), 2);
  auto door = Put(std::make_shared<CNamed>("door"), 3);
  Put(std::make_shared<CNamed>("Door"), 4);
  Put(std::make_shared<CNamed>("DOOR"), 5);
  // The last character is a single byte outside ASCII. Letter case is ignored for ASCII letters,
  // so GATE_ with the same byte matches, while the byte E4 counts as a different character from
  // C4.
  auto gate = Put(std::make_shared<CNamed>("gate_\xC4"), 6);
  struct CCase
  {
    const char* m_pName;
    CObject* m_pExpected;
  };
  // A null and an empty name both find object 1, whose script name is null. Object 2, with the
  // empty name, would match too but comes later in the list.
  const CCase cases[] = {
      {"door", door.get()},   {"Door", door.get()},     {"DOOR", door.get()},     {"dOoR", door.get()},
      {"", unnamed.get()},    {nullptr, unnamed.get()}, {"doors", nullptr},       {"gate_\xC4", gate.get()},
      {"GATE_\xC4", gate.get()}, {"gate_\xE4", nullptr},
  };
  for (bool editor : {false, true})
  {
    g_GameServices.m_bEditorEnabled = editor;
    for (const CCase& c : cases)
    {
      LogTailClear();
      EXPECT_EQ(m_Level.FindObjectByScriptName(c.m_pName), c.m_pExpected) << (c.m_pName ? c.m_pName : "(null)");
      const int reports = CountOccurrences(LogTail(), "Found more than one object with name");
      const bool door3 = c.m_pExpected == door.get();
      // Object 3 is the answer, and objects 4 and 5 match the name too. In the editor each further
      // match gives a report, hence two; outside the editor there is none.
      EXPECT_EQ(reports, editor && door3 ? 2 : 0) << (c.m_pName ? c.m_pName : "(null)");
      if (editor && door3)
      {
        EXPECT_NE(LogTail().find("name '" + std::string(c.m_pName) + "'\nEach object must have a unique name."),
                  std::string::npos);
      }
    }
  }
  (void)emptyName;
}

TEST_F(LevelObjectsTest, FindingALinkMatchesEitherOrderAndContinuesFromTheIterator)
{
  PutKind(ObjectKind_Circle, 5);
  PutKind(ObjectKind_Circle, 9);
  auto a = PutLink(10, 9, 5);
  PutKind(ObjectKind_Circle, 11);
  auto b = PutLink(12, 5, 11);
  auto c = PutLink(13, 11, 9);
  auto d = PutLink(14, 5, 9);

  // The list holds nodes 5 and 9, link 10, node 11 and links 12, 13 and 14 at indices 0 to 6. A
  // hit leaves the iterator one past the link, so it is 3 after link 10 and 7 after link 14, where
  // the search is at its end.
  size_t iterator = 0;
  EXPECT_EQ(m_Level.FindLink(5, 9, iterator), a.get());
  EXPECT_EQ(iterator, 3u);
  EXPECT_EQ(m_Level.FindLink(5, 9, iterator), d.get());
  EXPECT_EQ(iterator, 7u);
  EXPECT_EQ(m_Level.FindLink(5, 9, iterator), nullptr);

  iterator = 0;
  std::vector<CObject*> found;
  // A second id of 0 accepts any node at the other end, and -1 does the same below. Link 13 joins
  // 11 and 9 and is the one left out here.
  while (CObject* link = m_Level.FindLink(5, 0, iterator))
    found.push_back(link);
  EXPECT_EQ(found, (std::vector<CObject*>{a.get(), b.get(), d.get()}));

  EXPECT_EQ(m_Level.FindLink(9, -1), a.get());
  EXPECT_EQ(m_Level.FindLink(11, 9), c.get());
  EXPECT_EQ(m_Level.FindLink(5, 13), nullptr);
  EXPECT_EQ(m_Level.FindLink(13, 0), nullptr) << "a link is no node";
}

TEST_F(LevelObjectsTest, ThePartnerOfAnObjectDependsOnItsKind)
{
  auto shared = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(ObjectKind_Circle, 1));
  auto end2 = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(ObjectKind_Circle, 2));
  auto end3 = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(53, 3));
  auto linkA = PutLink(4, 1, 2);
  auto linkB = PutLink(5, 1, 3);
  auto lone = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(8, 6));
  auto linkC = PutLink(7, 6, 2);
  auto stray = std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(131, 8));
  // Neither node 70 nor node 71 exists, so there is no end to find.
  auto orphan = PutLink(9, 70, 71);
  shared->m_lLinks = {linkA.get(), linkB.get()};
  end2->m_lLinks = {linkA.get(), linkC.get()};
  end3->m_lLinks = {linkB.get()};
  lone->m_lLinks = {linkC.get()};
  // Node 8 lists link 4, but that link joins nodes 1 and 2. This mismatch is what the report at
  // the end of the test is about.
  stray->m_lLinks = {linkA.get()};
  auto button1 = std::dynamic_pointer_cast<CObject_Child>(PutKind(46, 10));
  auto button2 = std::dynamic_pointer_cast<CObject_Child>(PutKind(46, 11));
  auto button3 = std::dynamic_pointer_cast<CObject_Child>(PutKind(46, 12));
  button1->m_iParentId = 4;
  button2->m_iParentId = 5;
  button3->m_iParentId = 4;
  auto group20 = PutKind(ObjectKind_Group, 20);
  auto member1 = Put(std::make_shared<CGrouped>(20), 21);
  auto member2 = Put(std::make_shared<CGrouped>(20), 22);
  auto loneMember = Put(std::make_shared<CGrouped>(23), 24);
  auto group23 = PutKind(ObjectKind_Group, 23);
  // Called after the members are in the level, because a group gathers its members when it is
  // created.
  group20->Create();
  group23->Create();
  auto ungrouped = Put(std::make_shared<CGrouped>(0), 25);
  auto plain = PutKind(0, 26);
  // A group of the group class answers from the member list its create gathered.
  auto gathering = Put(std::make_shared<CObject_Group>(), 40);
  gathering->m_iKind = ObjectKind_Group;
  auto gathered1 = Put(std::make_shared<CGrouped>(40), 41);
  auto gathered2 = Put(std::make_shared<CGrouped>(40), 42);
  gathering->Create();
  Put(std::make_shared<CObject_Group>(), 50)->m_iKind = ObjectKind_Group; // not created yet
  auto notGathered = Put(std::make_shared<CGrouped>(50), 51);
  Put(std::make_shared<CGrouped>(50), 52);

  struct CCase
  {
    const char* m_pWhat;
    CObject* m_pObject;
    CObject* m_pExpected;
  };
  // For a link the first node decides. Node 1 holds links 4 and 5, so the partner of link 4 is its
  // other end, node 2. Node 6 holds link 7 alone, so the partner of link 7 is node 6 itself.
  // Children and group members go to the next of their kind and wrap round from the last to the
  // first.
  const CCase cases[] = {
      {"a link whose first node holds another link: its second end", linkA.get(), end2.get()},
      {"likewise when the link is the node's second", linkB.get(), end3.get()},
      {"a link whose first node holds it alone: that node", linkC.get(), lone.get()},
      {"a link without nodes", orphan.get(), nullptr},
      {"a node: the far end of its first link", shared.get(), end2.get()},
      {"a node at the second end", end2.get(), shared.get()},
      {"a collision_avoidance node", end3.get(), shared.get()},
      {"a rail node", lone.get(), end2.get()},
      {"a node without links", std::dynamic_pointer_cast<CObject_NodeBase>(PutKind(2, 30)).get(), nullptr},
      {"a child: the next child of its parent", button1.get(), button3.get()},
      {"the later child: the first", button3.get(), button1.get()},
      {"a child alone on its parent", button2.get(), nullptr},
      {"a group member: the other member", member1.get(), member2.get()},
      {"the second member: the first", member2.get(), member1.get()},
      {"a group of one", loneMember.get(), nullptr},
      {"no group", ungrouped.get(), nullptr},
      {"a kind with no groupable part", plain.get(), nullptr},
      {"a member of a gathering group", gathered2.get(), gathered1.get()},
      {"a member of a group that has gathered nobody yet", notGathered.get(), nullptr},
  };
  for (const CCase& c : cases)
  {
    LogTailClear();
    EXPECT_EQ(m_Level.FindPartner(*c.m_pObject), c.m_pExpected) << c.m_pWhat;
    EXPECT_EQ(LogTail().find("Kestrune_ObjectLink"), std::string::npos) << c.m_pWhat << ": " << LogTail();
  }

  LogTailClear();
  EXPECT_EQ(m_Level.FindPartner(*stray), nullptr) << "its link does not lead back to it";
  EXPECT_NE(LogTail().find("Kestrune_ObjectLink"), std::string::npos) << LogTail();
  EXPECT_NE(LogTail().find("64"), std::string::npos);
}

TEST_F(LevelObjectsTest, TheCameraBoundUnderAPointIsTheFirstAutoSetOneNotExcluded)
{
  auto wide = Put(std::make_shared<CTestCameraBound>(), 1);
  wide->m_iX = 100;
  wide->m_iY = 50;
  wide->m_HalfSize = {100, 50}; // 0 <= x < 200, 0 <= y < 100
  auto inner = Put(std::make_shared<CTestCameraBound>(), 2);
  inner->m_iX = 150;
  inner->m_iY = 50;
  inner->m_HalfSize = {50, 50}; // 100 <= x < 200
  auto off = Put(std::make_shared<CTestCameraBound>(), 3);
  off->m_iX = 300;
  off->m_iY = 50;
  off->m_HalfSize = {100, 50}; // 200 <= x < 400, never chosen on its own
  off->m_bAutoSetActive = false;
  auto notListed = Put(std::make_shared<CTestCameraBound>(), 4);
  notListed->m_iX = 100;
  notListed->m_iY = 150;
  // A box that is no camera bound has no auto-set state to pick it by.
  auto notACamera = Put(std::make_shared<CObject_Box>(), 5);
  notACamera->m_iX = 300;
  notACamera->m_iY = 50;
  notACamera->m_HalfSize = {100, 50};
  // The order matters where boxes overlap: the point (150, 50) lies in both wide and inner, and
  // wide wins because it is listed first. It has to be excluded before inner is found.
  m_Level.m_lCameraBounds = {wide.get(), inner.get(), off.get(), notACamera.get()};

  struct CCase
  {
    CVector2 m_Point;
    const CObject* m_pExcluded;
    CObject* m_pExpected;
  };
  // An x of -0.9 still counts as inside a box that starts at 0, while -1.0 does not. This fits a
  // point that is cut towards zero to whole pixels before it is compared.
  const CCase cases[] = {
      {{0.0f, 0.0f}, nullptr, wide.get()},       {{199.9f, 99.9f}, nullptr, wide.get()},
      {{-0.9f, 10.0f}, nullptr, wide.get()},     {{-1.0f, 10.0f}, nullptr, nullptr},
      {{10.0f, 100.0f}, nullptr, nullptr},       {{150.0f, 50.0f}, wide.get(), inner.get()},
      {{50.0f, 50.0f}, wide.get(), nullptr},     {{250.0f, 50.0f}, nullptr, nullptr},
      {{100.0f, 150.0f}, nullptr, nullptr},      {{150.0f, 50.0f}, inner.get(), wide.get()},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(m_Level.FindCameraBoundAt(c.m_Point, c.m_pExcluded), c.m_pExpected)
        << c.m_Point.x << ", " << c.m_Point.y;
  off->m_bAutoSetActive = true;
  EXPECT_EQ(m_Level.FindCameraBoundAt(CVector2{250.0f, 50.0f}, nullptr), off.get());
}

TEST_F(LevelObjectsTest, TheLastDefaultCameraIsActivatedWithOneReportUntilTheRuntimeReset)
{
  auto freeCamera = Put(std::make_shared<CTestCameraFree>(), 1);
  auto first = Put(std::make_shared<CTestCameraBound>(), 2);
  auto second = Put(std::make_shared<CTestCameraBound>(), 3);
  freeCamera->m_bDefault = true;
  first->m_bDefault = true;
  second->m_bDefault = true;
  const char kReport[] = "There are multiple Camera Bounds set to Default. There can be only one.";

  for (int round = 0; round < 2; ++round)
  {
    // Filled again in each round, because the run-time reset at the end of the round clears what
    // set-up had gathered.
    m_Level.m_lCameraBounds = {first.get(), second.get()};
    for (int call = 0; call < 2; ++call)
    {
      LogTailClear();
      EXPECT_TRUE(m_Level.ActivateDefaultCamera(CVector2{0.0f, 0.0f}));
      EXPECT_EQ(CountOccurrences(LogTail(), kReport), call == 0 ? 1 : 0) << "round " << round << " call " << call;
    }
    // The camera is activated by each call, and just the report is held back after the first one.
    // The counter is therefore 2 after the first round and 4 after the second.
    EXPECT_EQ(second->m_iActivations, 2 * (round + 1));
    m_Level.ResetRuntime();
  }
  EXPECT_EQ(first->m_iActivations, 0);
  EXPECT_EQ(freeCamera->m_iActivations, 0);
}

TEST_F(LevelObjectsTest, WithoutADefaultCameraTheAutoSetBoundUnderThePointIsActivated)
{
  auto freeCamera = Put(std::make_shared<CTestCameraFree>(), 1);
  auto bound = Put(std::make_shared<CTestCameraBound>(), 2);
  bound->m_HalfSize = {64, 64};
  m_Level.m_lCameraBounds = {bound.get()};
  LogTailClear();
  EXPECT_TRUE(m_Level.ActivateDefaultCamera(CVector2{10.0f, 10.0f}));
  EXPECT_EQ(bound->m_iActivations, 1);
  // There is no default camera and no bound under this point, so the call answers false and
  // activates nothing.
  EXPECT_FALSE(m_Level.ActivateDefaultCamera(CVector2{500.0f, 10.0f}));
  EXPECT_EQ(bound->m_iActivations, 1);

  // A default camera goes before the bound under the point: the same point now activates the free
  // camera, and the bound's counter stays at 1.
  freeCamera->m_bDefault = true;
  EXPECT_TRUE(m_Level.ActivateDefaultCamera(CVector2{10.0f, 10.0f}));
  EXPECT_EQ(freeCamera->m_iActivations, 1);
  EXPECT_EQ(bound->m_iActivations, 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "multiple Camera Bounds"), 0);
}
