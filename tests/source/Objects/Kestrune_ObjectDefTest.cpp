/*
 * Tests the table that describes object kinds and the functions that turn a kind number or a JSON
 * value into an object. The ObjectDefTest cases share one table, prepared by a single
 * InitObjectDefs call before the first of them runs, and compare it with literal rows and with the
 * objects created from it. The ObjectDefInit cases build their own CObjectDef values and drive
 * Init and the input registration directly, so they do not call on that shared setup. The icon
 * case also needs the test renderer and a picture file.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "../../Vantro/ArtistPng.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Str.h"

namespace
{
class ObjectDefTest : public ::testing::Test
{
protected:
  // GoogleTest calls this once for the suite, not once per test, so a test that changed the table
  // would affect those after it.
  static void SetUpTestSuite() { InitObjectDefs(false); }

  static std::shared_ptr<CObject> FromJson(const char* text, bool editor)
  {
    rapidjson::Document document;
    // A parse error is recorded with ADD_FAILURE because the fatal ASSERT macros need a function
    // returning void. The failure does not end the function, so creation is still attempted.
    if (!JsonParseText(document, text, strlen(text)))
      ADD_FAILURE() << text;
    return CreateObjectFromJson(document, nullptr, editor);
  }
};

// Whether the object is of the class its shape kind needs.
bool HasShapeBase(const CObject& object, int32_t shape)
{
  switch (shape)
  {
  case ObjectShape_OrientedPoint:
    // The slug is a pickup that keeps its own angle.
    return dynamic_cast<const CObject_PosRot*>(&object) != nullptr ||
           dynamic_cast<const CObject_Critter_Slug*>(&object) != nullptr;
  case ObjectShape_Circle:
    // Either base satisfies a circle, whereas a rail node below must have the node base.
    return dynamic_cast<const CObject_CircleBase*>(&object) || dynamic_cast<const CObject_NodeBase*>(&object);
  case ObjectShape_Box:
  case ObjectShape_FixedBox:
    return dynamic_cast<const CObject_Box*>(&object) != nullptr;
  case ObjectShape_Line:
    return dynamic_cast<const CObject_LineBase*>(&object) != nullptr;
  case ObjectShape_RailNode:
    return dynamic_cast<const CObject_NodeBase*>(&object) != nullptr;
  case ObjectShape_Child:
    return dynamic_cast<const CObject_Child*>(&object) != nullptr;
  // Shapes without a case here demand no particular class, so the check passes for them.
  default:
    return true;
  }
}
} // namespace

TEST_F(ObjectDefTest, EveryKindCreatesAnObjectOfItsShape)
{
  // Collects the names seen so far; insert reports false in its second member when a name repeats.
  std::set<std::string> names;
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    SCOPED_TRACE(kind);
    const CObjectDef& def = GetObjectDef(kind);
    // The table is looked up by kind number, so a row out of place shows up as a mismatch here.
    EXPECT_EQ(def.m_iKind, kind);
    // Fatal, because the next line builds a std::string from this pointer and null is not allowed
    // there.
    ASSERT_NE(GetObjectTypeName(kind), nullptr);
    EXPECT_TRUE(names.insert(GetObjectTypeName(kind)).second) << "type names are unique";
    // Closes the round trip: kind to name and back to the same kind.
    EXPECT_EQ(FindObjectKindByType(def.m_pTypeName), kind);
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_iKind, kind);
    EXPECT_EQ(object->m_iId, 0) << "the reset to defaults gives the id its default";
    EXPECT_TRUE(HasShapeBase(*object, def.m_iShape)) << def.m_pTypeName;
    // weak_from_this yields an empty pointer unless a shared_ptr owns the object, so this fails if
    // the factory hands out an object without that link.
    EXPECT_EQ(object->weak_from_this().lock(), object) << "the self reference is wired";
    // Any bit left after removing the mask is a flag the mask does not know.
    EXPECT_EQ(def.m_uTypeFlags & ~kObjectTypeFlagMask, 0u);
  }
  EXPECT_EQ(GetObjectTypeName(kObjectKindCount), nullptr);
  // The count is the first number past the end and -1 the last before the start, so both edges
  // must give null rather than read outside the table.
  EXPECT_EQ(CreateObjectById(kObjectKindCount, nullptr), nullptr);
  EXPECT_EQ(CreateObjectById(-1, nullptr), nullptr);
  // The sound handler reads sound areas as their own class.
  EXPECT_NE(dynamic_cast<CObject_Sound_Area*>(CreateObjectById(ObjectKind_SoundArea, nullptr).get()), nullptr);
}

TEST_F(ObjectDefTest, RowsCarryTheTableData)
{
  struct Case
  {
    // Kinds are literal numbers, so inserting or moving a row breaks the match with the type name
    // beside it.
    int32_t kind;
    const char* type;
    int32_t shape;
    uint32_t category;
    int32_t layer;
    int32_t order;
    uint32_t flags;
    int32_t levels;
    // Not always derived from the type name: special_trunk is shown as "Object Chest" and
    // special_chest as "Point Loot Spawner".
    const char* display;
    const char* alt1;
    const char* alt2;
  };
  const Case cases[] = {
    {0, "undef", 9, 0, 5, 10, 0, 0, "Undef", "", ""},
    {1, "levelinfo", 9, 0, 5, 10, 0x180, 0, "Level Info", "", ""},
    {2, "circle", 2, 0x1, 11, 6, 0, 1, "Circle", "", ""},
    {3, "link", 3, 0x1, 9, 8, 0x200, 1, "Link Basic", "bo_ground", ""},
    {32, "flipper_flat", 1, 0x1000, 13, 10, 0x4, 1, "Flipper Flat", "flipper_flat_old", "flipper_flat_new"},
    {34, "flipper_lock", 1, 0x1000, 6, 10, 0x8, 0, "Flipper Lock", "lock_flipper", ""},
    {36, "flipper_stomp", 0, 0x1000, 5, 10, 0x4, 1, "Flipper Stomp", "", ""},
    {38, "flipper_curved", 1, 0x1000, 13, 10, 0xe, 1, "Flipper Curved", "", ""},
    {62, "special_trunk", 0, 0x1000, 6, 10, 0x8, 1, "Object Chest", "", ""},
    {61, "special_chest", 0, 0x40, 31, 10, 0, 0, "Point Loot Spawner", "", ""},
    {106, "fx_smoke", 4, 0x800, 32, 10, 0, 7, "Fx Smoke", "", ""},
    {136, "dynamics_link_rope", 3, 0x40, 31, 11, 0, 1, "Dynamics Link Rope", "", ""},
    {137, "dynamics_gfx_map", 4, 0x200, 5, 10, 0x470, 1, "Dynamics Gfx Map", "", ""},
    {151, "ball", 9, 0x2000, 7, 10, 0x401, 0, "Ball", "", ""},
    {153, "dynamic_system", 0, 0x2000, 5, 10, 0x440, 0, "Dynamic System", "", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    const CObjectDef& def = GetObjectDef(c.kind);
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(def.m_pTypeName, c.type);
    EXPECT_EQ(def.m_iShape, c.shape);
    EXPECT_EQ(def.m_uCategory, c.category);
    EXPECT_EQ(def.m_iDrawLayer, c.layer);
    EXPECT_EQ(def.m_iCreationOrder, c.order);
    EXPECT_EQ(def.m_uTypeFlags, c.flags);
    EXPECT_EQ(def.m_iLevelTypes, c.levels);
    EXPECT_EQ(def.m_sDisplayName, c.display);
    EXPECT_EQ(def.m_sAltName1, c.alt1);
    EXPECT_EQ(def.m_sAltName2, c.alt2);
  }
  // The flipper lock's old output name stands for its flipper shot, hidden.
  const std::vector<CNameAlias>& outputs = GetObjectDef(34).m_lOutputs;
  const auto alias = std::find_if(outputs.begin(), outputs.end(),
                                  [](const CNameAlias& entry) { return entry.m_sName == "onshootflipper"; });
  // Fatal, since the end iterator must not be dereferenced below.
  ASSERT_NE(alias, outputs.end());
  EXPECT_EQ(alias->m_sStandsFor, "onshoot_flipper");
  EXPECT_TRUE(alias->m_bHidden);
  // Creation order: nodes before links before the rail before the rest.
  EXPECT_LT(GetObjectDef(2).m_iCreationOrder, GetObjectDef(3).m_iCreationOrder);
  // Link has order 8 in the rows above, so kind 7 must have a higher value.
  EXPECT_LT(GetObjectDef(3).m_iCreationOrder, GetObjectDef(7).m_iCreationOrder);
}

TEST_F(ObjectDefTest, LinkKindsNameTheirNodeKinds)
{
  struct Case
  {
    int32_t link;
    std::vector<int32_t> nodes;
  };
  const Case cases[] = {
    {3, {2, 53}},   {7, {2, 53}},   {11, {2, 53}},      {76, {2, 53}},
    {9, {8, 10, 35}}, {102, {101}}, {135, {131, 132, 134}}, {136, {131, 132, 134}},
    {2, {}},        {20, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.link);
    // Vector equality covers length and order, so {53, 2} would not match {2, 53}. Kinds 2 and 20
    // expect an empty list.
    EXPECT_EQ(GetObjectDef(c.link).m_lNodeKinds, c.nodes);
  }
}

TEST_F(ObjectDefTest, TypeNamesResolveIgnoringCaseAndAlternativesOnlyWithTheEditor)
{
  struct Case
  {
    const char* json;
    int32_t game;   // kind created without the editor, -1 none
    int32_t editor; // with the editor
  };
  // The names one letter too long and one too short rule out prefix matching. "Flipper_Basic" and
  // "BALL" show that type names ignore case, while "flipper" against "FLIPPER" shows that
  // alternative names do not. "undef" has a table row yet creates nothing, as do an empty, numeric
  // or absent type.
  const Case cases[] = {
    {R"({"type":"Flipper_Basic"})", 31, 31},
    {R"({"type":"flipper_basicx"})", -1, -1},
    {R"({"type":"flipper_basi"})", -1, -1},
    {R"({"type":"flipper"})", -1, 31},
    {R"({"type":"FLIPPER"})", -1, -1},
    {R"({"type":"flipper_flat_new"})", -1, 32},
    {R"({"type":"lock_flipper"})", -1, 34},
    {R"({"type":"bo_ground"})", -1, 3},
    {R"({"type":"undef"})", -1, -1},
    {R"({"type":"UNDEF"})", -1, -1},
    {R"({"type":""})", -1, -1},
    {R"({"type":7})", -1, -1},
    {R"({"pos":"1,2"})", -1, -1},
    {R"({"type":"BALL"})", 151, 151},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.json);
    // The table was set up with false for the whole suite, so the alternative names depend on the
    // flag passed at creation, not on the one given to InitObjectDefs.
    for (bool editor : {false, true})
    {
      std::shared_ptr<CObject> object = FromJson(c.json, editor);
      const int32_t expected = editor ? c.editor : c.game;
      if (expected < 0)
        EXPECT_EQ(object, nullptr);
      else
      {
        // Fatal, to avoid reading through null; a failure here also skips the remaining cases.
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_iKind, expected);
      }
    }
  }
}

TEST_F(ObjectDefTest, JsonReadsTheBaseKeys)
{
  // The position is one text holding x and y, and the negative x checks that the sign survives.
  std::shared_ptr<CObject> object = FromJson(R"({"type":"circle","id":12,"pos":"-40,96"})", false);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->m_iId, 12);
  EXPECT_EQ(object->m_iX, -40);
  EXPECT_EQ(object->m_iY, 96);
  // A link stores no position.
  std::shared_ptr<CObject> link = FromJson(R"({"type":"link","id":3,"pos":"5,6"})", false);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_iX, 0);
  EXPECT_EQ(link->m_iY, 0);
}

TEST(ObjectDefInit, DisplayNameFallsBackToTheTitleCasedTypeName)
{
  CObjectDef def;
  def.m_pTypeName = "sound_point_thing";
  def.Init(false);
  // With no display name set, underscores become spaces and each word gets a capital.
  EXPECT_EQ(def.m_sDisplayName, "Sound Point Thing");
  CObjectDef named;
  named.m_pTypeName = "x";
  named.m_sDisplayName = "already set_here";
  named.Init(false);
  // A name already present is kept over the type name "x" but is still title-cased, with both the
  // space and the underscore starting a new word.
  EXPECT_EQ(named.m_sDisplayName, "Already Set Here");
}

TEST(ObjectDefInit, WithTheEditorTheIconLoadsFromTheKindsPath)
{
  ASSERT_TRUE(TestRendererUp());
  CTestWorkingDir cwd;
  // The renderer is global and outlives this test, so its mode is saved here and put back at the
  // end.
  const bool sourceData = g_Renderer.m_bSourceDataMode;
  g_Renderer.m_bSourceDataMode = true;
  CImageBase picture;
  // Width and height differ so that swapped dimensions would be noticed.
  picture.Create(12, 8, ImageFormat_BGRA, 0);
  picture.Fill(0xFF40C080u);
  // The file name ends in the type name used below, "test_kind", which is what ties the picture to
  // that definition.
  CTestWorkingDir::Put("data/edit/objecttypes/objecttype_test_kind.png", ArtistPng(picture));
  {
    // The inner block bounds the lock: icons are loaded and released while it is held, and it is
    // let go before the mode is restored.
    RenderLock lock;
    CObjectDef off;
    off.m_pTypeName = "test_kind";
    off.Init(false);
    EXPECT_FALSE(off.m_EditIcon.IsCreated()) << "no icon without the editor";
    CObjectDef on;
    on.m_pTypeName = "test_kind";
    on.Init(true);
    EXPECT_TRUE(on.m_EditIcon.IsCreated());
    EXPECT_EQ(on.m_EditIcon.m_iWidth, 12);
    EXPECT_EQ(on.m_EditIcon.m_iHeight, 8);
    // A kind without an icon file goes on without one.
    CObjectDef missing;
    missing.m_pTypeName = "no_icon_kind";
    missing.Init(true);
    EXPECT_FALSE(missing.m_EditIcon.m_spTexture);
    EXPECT_EQ(missing.m_sDisplayName, "No Icon Kind");
    // Released by hand before the block ends, while the lock still exists.
    on.m_EditIcon.Release();
    missing.m_EditIcon.Release();
  }
  // Reached even when a check above fails, because EXPECT, unlike ASSERT, does not return from the
  // test.
  g_Renderer.m_bSourceDataMode = sourceData;
}

namespace
{
// Each handler leaves a different mark here, so the tests can tell which one ran.
int g_iHandlerRan = 0;
// Supplies handlers with known effects. They are members of a derived class, hence the static_cast
// to the handler types at registration, and they may be called only on an object that really is of
// this class.
class CCountingObject : public CObject
{
public:
  void First() { g_iHandlerRan = 1; }
  void Second() { g_iHandlerRan = 2; }
  void WithArgs(uint64_t a, uint64_t b, CObject*) { g_iHandlerRan = static_cast<int>(a + b); }
};
} // namespace

TEST(ObjectDefInit, AnInputRegisteredTwiceKeepsItsFirstHandler)
{
  CObjectDef def;
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CCountingObject::First), 0);
  // Same name with another handler and a deferred value of 1; neither may replace what the first
  // call stored.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CCountingObject::Second), 1);
  def.AddInputWithArgs("add", static_cast<ObjectArgHandler>(&CCountingObject::WithArgs), 1);
  def.AddInput(nullptr, nullptr, 0);
  CCountingObject object;
  const CObjectAction* action = def.FindPlainAction("enable");
  ASSERT_NE(action, nullptr);
  // 0 comes from the first registration, so the rejected one did not alter the entry either.
  EXPECT_EQ(action->m_iDeferred, 0);
  (object.*(action->m_pfnPlain))();
  EXPECT_EQ(g_iHandlerRan, 1);
  const CObjectAction* add = def.FindArgAction("add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->m_iDeferred, 1);
  (object.*(add->m_pfnArgs))(3, 4, nullptr);
  // 3 + 4 = 7, which also differs from the 1 left by the earlier handler.
  EXPECT_EQ(g_iHandlerRan, 7);
  // Plain and argument handlers are looked up apart, so a plain input is not found here and cannot
  // be called with the wrong signature.
  EXPECT_EQ(def.FindArgAction("enable"), nullptr);
  ASSERT_NE(def.FindPlainAction(""), nullptr) << "a null name is the empty text";
}
