/*
 * Drives the 2D scene's render pass with drawables that write to a string instead of the screen,
 * so draw order can be checked by comparing text. The fixture owns that string, makes the
 * drawables and wraps scenes in views. The tests cover how keys order the entries of one scene,
 * how several views merge in one pass, what happens when the list changes during a walk, the flat
 * edit pass, and the limit on views. Scenes and drawables hold references or pointers to each
 * other and to the fixture's log, so the log has to outlive them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Scene2DKestrune.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Appends its name to a shared log when drawn, with what it saw of the view
// and of the renderer's view stack; may run a step while it draws.
class CNamed : public CScene2DObject
{
public:
  CNamed(std::string& log, std::string name) : m_rLog(log), m_sName(std::move(name)) {}
  bool IsVisible(const CSceneView&) override { return m_bVisible; }
  void Draw(const CSceneView& view) override
  {
    m_rLog += m_sName + " ";
    m_iSeenLayer = view.m_iCurrentLayer;
    // Copied here because the view stack is empty again once the pass has ended.
    m_SeenTop = g_Renderer.m_ViewStack.Top().m_Matrix;
    if (m_fnWhileDrawing)
      m_fnWhileDrawing(*this, view);
  }

  std::string& m_rLog;
  std::string m_sName;
  bool m_bVisible = true;
  // Stays -1 until a draw overwrites it, which lets a test prove that a drawable was skipped.
  int32_t m_iSeenLayer = -1;
  CMatrix4 m_SeenTop;
  std::function<void(CNamed&, const CSceneView&)> m_fnWhileDrawing;
};

// Logs "id:flat colour id" and is visible in every context, so an object missing from the log was
// left out by the scene's own filtering.
class CNamedObject : public CObject
{
public:
  explicit CNamedObject(std::string& log, int32_t id) : m_rLog(log) { m_iId = id; }
  bool IsVisible(const CDrawContext&) override { return true; }
  void Draw(const CDrawContext&) override { m_rLog += std::to_string(m_iId) + ":" + std::to_string(GetFlatColorId()) + " "; }
  std::string& m_rLog;
};

class Scene2DTest : public ::testing::Test
{
protected:
  std::shared_ptr<CNamed> Make(const std::string& name) { return std::make_shared<CNamed>(m_sLog, name); }
  CSceneView ViewOf(CScene2D& scene, float depth = 4.0f)
  {
    CSceneView view;
    view.m_pScene = &scene;
    // The depth serves as a tag: a drawable that reads it back from the view stack shows which
    // view it was drawn under.
    view.m_ViewTransform.m_af[3][2] = depth;
    return view;
  }
  // Clears the log first, so the returned text holds this pass alone. With one view the scene is
  // walked once, which matters for erasing removed entries.
  std::string Draw(CScene2DKestrune& scene, uint32_t firstKey = 0, uint32_t keyCount = kSceneEndKey)
  {
    m_sLog.clear();
    CSceneView view = ViewOf(scene);
    scene.Render(&view, 1, firstKey, keyCount);
    return m_sLog;
  }

  std::string m_sLog;
};
} // namespace

TEST_F(Scene2DTest, InsertGoesAfterEqualKeysAndSetLayerBeforeThem)
{
  CScene2DKestrune scene;
  scene.Insert(Make("5a"), 5);
  scene.Insert(Make("3"), 3);
  scene.Insert(Make("5b"), 5);
  scene.Insert(Make("4"), 4);
  EXPECT_EQ(Draw(scene), "3 4 5a 5b ");

  std::shared_ptr<CNamed> moved = Make("m");
  scene.Add(moved, 9);
  scene.SetLayer(moved.get(), 5);
  EXPECT_EQ(Draw(scene), "3 4 m 5a 5b ");
  // The keys are now 3, 4, 5, 5, 5, so the first 5 is at index 2. No key reaches 6, and the answer
  // is the list's size, 5.
  EXPECT_EQ(scene.FindLayerIndex(5), 2);
  EXPECT_EQ(scene.FindLayerIndex(6), 5);

  LogTailClear();
  CNamed stranger(m_sLog, "x");
  // Setting the layer of an object the scene doesn't hold logs a message and adds no entry.
  scene.SetLayer(&stranger, 5);
  EXPECT_NE(LogTail().find("source/Scene2D:57"), std::string::npos);
  EXPECT_FALSE(scene.Remove(&stranger));
  EXPECT_EQ(scene.m_lEntries.size(), 5u);

  // A sub-draw-order of 0 is none and sorts as 127; keys keep 30 bits.
  std::shared_ptr<CNamed> art = Make("a");
  scene.AddAtDrawOrder(art, 13, 0);
  scene.AddAtDrawOrder(art, 13, 127);
  scene.AddAtDrawOrder(art, 13, -128);
  scene.Add(art, 0x7FFFFFFF);
  // Draw order 13 gives 13 << 16 = 0xD0000, to which 0x8000 and the sub-order plus 128 are added.
  // So -128 ends in 0x00, while 127, and 0 treated as 127, end in 0xFF.
  EXPECT_EQ(scene.m_lEntries[5].m_uKey, 0xD8000u);
  EXPECT_EQ(scene.m_lEntries[6].m_uKey, 0xD80FFu);
  EXPECT_EQ(scene.m_lEntries[7].m_uKey, 0xD80FFu);
  EXPECT_EQ(scene.m_lEntries[8].m_uKey, 0x3FFFFFFFu);
  EXPECT_TRUE(scene.Remove(art.get()));
  EXPECT_EQ(scene.m_lEntries.size(), 5u) << "every entry of the object goes";
}

TEST_F(Scene2DTest, RenderMergesTheViewsByKeyWithTiesToTheLowerView)
{
  CScene2DKestrune west, east;
  west.Add(Make("w13a"), 0xD80FF);
  west.Add(Make("w13b"), 0xD80FF);
  west.Add(Make("w20"), 0x1480FF);
  east.Add(Make("e5"), 0x580FF);
  east.Add(Make("e13"), 0xD80FF);
  east.Add(Make("e256"), 0x10080FF);
  CSceneView views[2] = {ViewOf(west, 4.0f), ViewOf(east, 9.0f)};

  struct CCase
  {
    uint32_t m_uFirst;
    uint32_t m_uCount;
    const char* m_pOrder;
  };
  // A range starts at the first key and stops before first plus count: 0xD0000 with 0x10000 takes
  // just draw order 13. In the last case a 32-bit sum would wrap to 0x580FE, below the start, and
  // nothing would draw. The key of e256 lies past the end key, so no case draws it.
  const CCase cases[] = {
    {0, kSceneEndKey, "e5 w13a w13b e13 w20 "},
    {0xD0000, 0x10000, "w13a w13b e13 "},
    {0x1000000, 0x1000000, ""},
    {0x580FF, 0xFFFFFFFFu, "e5 w13a w13b e13 w20 "}, // capped at the end key, never past it
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pOrder);
    m_sLog.clear();
    // What is drawn comes from the scenes named in the views, not from the scene Render is called
    // on; the call through west further down merges both lists as well.
    east.Render(views, 2, c.m_uFirst, c.m_uCount);
    EXPECT_EQ(m_sLog, c.m_pOrder);
  }

  // Each drawable sees its own view's transform on top and its draw layer.
  auto* e13 = static_cast<CNamed*>(east.m_lEntries[1].m_spObject.get());
  auto* w20 = static_cast<CNamed*>(west.m_lEntries[2].m_spObject.get());
  EXPECT_EQ(e13->m_SeenTop.m_af[3][2], 9.0f);
  EXPECT_EQ(w20->m_SeenTop.m_af[3][2], 4.0f);
  // The layer is the key's upper part: 0x1480FF >> 16 is 0x14, which is 20.
  EXPECT_EQ(w20->m_iSeenLayer, 20);
  EXPECT_EQ(g_Renderer.m_ViewStack.Count(), 0);
  EXPECT_FALSE(west.IsIterating());
  EXPECT_FALSE(east.IsIterating());

  // A hidden drawable is skipped and its layer not written.
  w20->m_bVisible = false;
  w20->m_iSeenLayer = -1;
  m_sLog.clear();
  west.Render(views, 2, 0, kSceneEndKey);
  EXPECT_EQ(m_sLog, "e5 w13a w13b e13 ");
  EXPECT_EQ(w20->m_iSeenLayer, -1);
}

TEST_F(Scene2DTest, ADrawableRemovingItselfWhileDrawnIsErasedByTheNextPassThatWalksAlone)
{
  CScene2DKestrune scene;
  scene.Add(Make("a"), 1);
  std::shared_ptr<CNamed> self = Make("self");
  std::shared_ptr<CNamed> added = Make("added");
  self->m_fnWhileDrawing = [&](CNamed& me, const CSceneView& view) {
    EXPECT_TRUE(view.m_pScene->Remove(&me));
    EXPECT_FALSE(view.m_pScene->Contains(&me));
    // Key 0 would sort ahead of the entry being drawn, so inserting at once would shift the list
    // under the walk. The addition waits until the pass ends.
    view.m_pScene->Add(added, 0);
    me.m_fnWhileDrawing = nullptr;
  };
  scene.Add(self, 2);
  scene.Add(Make("c"), 3);
  std::weak_ptr<CNamed> weakSelf = self;
  // Leaves the scene's entry as the only owner, so the weak pointer expires exactly when that
  // entry is erased.
  self.reset();

  EXPECT_EQ(Draw(scene), "a self c ");
  EXPECT_FALSE(weakSelf.expired()) << "kept, marked, until a pass reaches it alone";
  // The four are added, a, the marked self and c.
  ASSERT_EQ(scene.m_lEntries.size(), 4u) << "the addition joined after the pass";
  EXPECT_EQ(scene.m_lEntries[0].m_spObject, added);

  // The same list named twice walks it twice in one pass: the mark is only skipped.
  m_sLog.clear();
  CSceneView twice[2] = {ViewOf(scene), ViewOf(scene)};
  // With two walks over one list, erasing in one would shift the positions of the other, so the
  // marked entry outlives this pass too.
  scene.Render(twice, 2, 0, kSceneEndKey);
  EXPECT_EQ(m_sLog, "added added a a c c ");
  EXPECT_FALSE(weakSelf.expired());

  EXPECT_EQ(Draw(scene), "added a c ");
  EXPECT_TRUE(weakSelf.expired());
  EXPECT_EQ(scene.m_lEntries.size(), 3u);
}

TEST_F(Scene2DTest, FlatEditDrawingDrawsObjectsOutsideThePickExclusionsInTheirIdColourAndTheEditorDrawable)
{
  CScene2DKestrune scene;
  auto plain = std::make_shared<CNamedObject>(m_sLog, 7);
  auto selected = std::make_shared<CNamedObject>(m_sLog, 8);
  std::shared_ptr<CNamed> effect = Make("fx");
  std::shared_ptr<CNamed> editor = Make("edit");
  scene.Add(plain, 1);
  scene.Add(selected, 2);
  scene.Add(effect, 3);
  scene.Add(editor, 4);

  CEdit edit;
  // A selected object stays pickable; an excluded one is left out.
  edit.m_Selection.m_lSelected = {7};
  edit.m_lPickExclusions = {8};
  const bool wasEnabled = g_GameServices.m_bEditorEnabled;
  g_GameServices.m_bEditorEnabled = true;
  g_GameServices.m_pEdit = &edit;
  // The editor's drawable is registered by its address; fx is the same type but unregistered, and
  // the flat pass leaves it out.
  g_GameServices.m_pEditDrawable = editor.get();

  CSceneView view = ViewOf(scene);
  view.m_uCategoryMask = kDrawMaskFlatEdit;
  m_sLog.clear();
  scene.Render(&view, 1, 0, kSceneEndKey);
  const std::string flat = m_sLog;
  view.m_uCategoryMask = 0;
  m_sLog.clear();
  scene.Render(&view, 1, 0, kSceneEndKey);
  const std::string plainPass = m_sLog;
  // Put back before the checks, since the services are global and edit is a local that later tests
  // must not reach.
  g_GameServices.m_bEditorEnabled = wasEnabled;
  g_GameServices.m_pEdit = nullptr;
  g_GameServices.m_pEditDrawable = nullptr;

  EXPECT_EQ(flat, "7:7 edit ");
  // Only the id is compared, as the flat colour id outside the flat pass is not what this test
  // pins down.
  EXPECT_EQ(plainPass.substr(0, 2), "7:");
  EXPECT_NE(plainPass.find("8:"), std::string::npos);
  EXPECT_NE(plainPass.find("fx edit"), std::string::npos);
}

TEST_F(Scene2DTest, MoreViewsThanAPassMergesAreFatal)
{
  CScene2DKestrune scene;
  scene.Add(Make("a"), 1);
  std::vector<CSceneView> views(kMaxSceneViews + 1, ViewOf(scene));
  LogTailClear();
  // The limit is checked before anything is drawn or marked as being walked, so the same scene can
  // render again below.
  EXPECT_THROW(scene.Render(views.data(), kMaxSceneViews + 1, 0, kSceneEndKey), CFatalErrorUnwind);
  EXPECT_NE(LogTail().find("MAX_SCENES too low?"), std::string::npos);
  EXPECT_EQ(m_sLog, "");
  EXPECT_FALSE(scene.IsIterating());

  m_sLog.clear();
  scene.Render(views.data(), kMaxSceneViews, 0, kSceneEndKey);
  // Every view names the same scene, so its one drawable is logged once per view.
  EXPECT_EQ(CountOccurrences(m_sLog, "a "), kMaxSceneViews);
}
