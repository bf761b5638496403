/*
 * Checks name lookup, name listing and ownership on a 2D animation object. Most tests start from
 * the same small named object and compare returned indices, pointers or lists. Failed lookups are
 * also judged by what they add to the log tail, so the tail is cleared just before the call being
 * measured.
 */
#include "../../TestLog.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Vantro/Log.h"

namespace
{
// The tests rely on these positions: actions 0 to 2 are "idle", "walk_left" and the empty name,
// bones 0 and 1 are "root" and "hand".
CAnimObject2D MakeNamed()
{
  CAnimObject2D object;
  object.m_sName = "anim/thing";
  for (const char* name : {"idle", "walk_left", ""})
  {
    CAnimAction action;
    action.m_sName = name;
    object.m_lActions.push_back(action);
  }
  for (const char* name : {"root", "hand"})
  {
    CAnimBone bone;
    bone.m_sName = name;
    object.m_lBones.push_back(bone);
  }
  return object;
}

int s_iDestroyed = 0;
void CountDestroyImage(CImage_PolygonPacked*) { ++s_iDestroyed; }
} // namespace

TEST(AnimObject2DTest, FindActionComparesExactly)
{
  CAnimObject2D object = MakeNamed();
  struct
  {
    const char* m_pszName;
    // A null name gives the same result as an empty one, so both find the unnamed action at index
    // 2 rather than -1.
    int m_iExpected;
  } const cases[] = {{"idle", 0}, {"walk_left", 1}, {"Idle", -1}, {"walk left", -1}, {nullptr, 2}, {"", 2}};
  for (const auto& c : cases)
    EXPECT_EQ(object.FindAction(c.m_pszName, true), c.m_iExpected) << (c.m_pszName ? c.m_pszName : "(null)");
}

TEST(AnimObject2DTest, MissingActionAssertsUnlessQuiet)
{
  CAnimObject2D object = MakeNamed();
  LogTailClear();
  EXPECT_EQ(object.FindAction("run", true), -1);
  // The quiet miss must leave no entry, so the single one counted after the next call belongs to
  // the non-quiet miss.
  EXPECT_EQ(CountOccurrences(LogTail(), "Vantro/Extras/2DAnim/AnimObject2D:1608"), 0);
  EXPECT_EQ(object.FindAction("run", false), -1);
  EXPECT_EQ(CountOccurrences(LogTail(), "Vantro/Extras/2DAnim/AnimObject2D:1608"), 1);
}

TEST(AnimObject2DTest, FindActionByNameFoldsBlanksAndCase)
{
  CAnimObject2D object = MakeNamed();
  // The blank matches the underscore and case is ignored, whereas FindAction returns -1 for "walk
  // left".
  CAnimAction* action = object.FindActionByName("Walk Left");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action, &object.m_lActions[1]);
  LogTailClear();
  EXPECT_EQ(object.FindActionByName("Jump"), nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "AnimObject2D:1608"), 1);
}

TEST(AnimObject2DTest, MissingBoneIsFatalUnlessQuiet)
{
  CAnimObject2D object = MakeNamed();
  EXPECT_EQ(object.FindBone("hand", false), 1);
  EXPECT_EQ(object.FindBone("Hand", true), -1);
  LogTailClear();
  EXPECT_THROW(object.FindBone("foot", false), CFatalErrorUnwind);
  EXPECT_NE(LogTail().find("No bone named 'foot' in animobject 'anim/thing'"), std::string::npos);
}

TEST(AnimObject2DTest, NamesKeepOrderAndRepeats)
{
  CAnimObject2D object = MakeNamed();
  object.m_lActions[0].m_lMarkers = {{3, "step"}, {9, "land"}};
  object.m_lActions[2].m_lMarkers = {{1, "step"}};
  EXPECT_EQ(object.GetActionNames(), (std::vector<std::string>{"idle", "walk_left", ""}));
  EXPECT_EQ(object.GetMarkerNames(), (std::vector<std::string>{"step", "land", "step"}));
}

TEST(AnimObject2DTest, MoveTakesEverythingAndResetFreesLayers)
{
  CAnimObject2D object = MakeNamed();
  object.m_RestBounds = {1.0f, 2.0f, 3.0f, 4.0f};
  int token = 0;
  CAnimLayer layer;
  // The pointer is just the address of a local int; this deleter counts calls and neither reads
  // nor frees it.
  layer.m_spImage = CAnimOwned<CImage_PolygonPacked>(reinterpret_cast<CImage_PolygonPacked*>(&token), {&CountDestroyImage});
  object.m_lLayers.push_back(std::move(layer));
  s_iDestroyed = 0;

  CAnimObject2D moved(std::move(object));
  EXPECT_TRUE(object.m_lBones.empty() && object.m_lLayers.empty() && object.m_lActions.empty());
  EXPECT_EQ(moved.m_sName, "anim/thing");
  EXPECT_EQ(moved.m_RestBounds.m_fMaxY, 4.0f);
  EXPECT_EQ(moved.m_lBones.size(), 2u);
  EXPECT_EQ(s_iDestroyed, 0);

  // Replacing the contents releases the one layer, raising the count from 0 to 1.
  moved = CAnimObject2D();
  EXPECT_EQ(s_iDestroyed, 1);
  EXPECT_TRUE(moved.m_sName.empty() && moved.m_lBones.empty() && moved.m_lLayers.empty() && moved.m_lActions.empty());
}
