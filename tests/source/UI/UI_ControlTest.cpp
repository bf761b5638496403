// The control tree and the root's routing, driven with recorded input
// events through a real CUIRoot: capture, hover, focus, modal controls,
// pad navigation between siblings, and controls removed while the root
// still refers to them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UI/UI_Buttons.h"
#include "UI/UI_Control.h"
#include "UITestUtil.h"

using namespace UITest;

namespace
{
struct CTree
{
  Log m_Log;
  std::shared_ptr<CLoggedRoot> m_spRoot = std::make_shared<CLoggedRoot>(&m_Log, "root");
  std::shared_ptr<CLogged<CUI_SolidButton>> m_spButton =
    std::make_shared<CLogged<CUI_SolidButton>>(&m_Log, "button", CIntRect{10, 10, 50, 30}, 7u);
  int m_iClicks = 0;

  CTree()
  {
    m_spRoot->AddChild(m_spButton);
    m_spButton->m_Click = CUICallback([](void* c, CUIControl*) { ++*static_cast<int*>(c); }, &m_iClicks);
  }
};

std::string Join(const Log& log)
{
  std::string text;
  for (const std::string& line : log)
    text += (text.empty() ? "" : " ") + line;
  return text;
}
} // namespace

// A press on a button captures it; moving off empties the hover while the
// button still gets every move; back over it, it is hovered again; the
// release goes to the button alone and clicks it only when it is hovered.
TEST(UIRouting, PressOnAButtonMoveOffAndBackThenReleaseGoesToTheButtonAlone)
{
  struct Row
  {
    const char* m_pCase;
    std::vector<CInputEvent> m_lEvents;
    std::string m_sLog;
    bool m_bHoveredAtEnd;
    int m_iClicks;
  };
  const Row rows[] = {
    {"press and release", {Down(20, 20), Up(20, 20)}, "button:down root:down button:up", true, 1},
    {"off and back", {Down(20, 20), Move(100, 100), Move(30, 15), Up(30, 15)},
     "button:down root:down button:move button:move button:up", true, 1},
    {"released off the button", {Down(20, 20), Move(100, 100), Up(100, 100)},
     "button:down root:down button:move button:up", false, 0},
    {"released after the capture ended elsewhere", {Down(100, 100), Move(20, 20), Up(20, 20)},
     "root:down button:move root:move button:up root:up", true, 1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    CTree tree;
    tree.m_Log.clear();
    std::vector<bool> hoverAfterEach;
    for (const CInputEvent& event : row.m_lEvents)
    {
      Play(*tree.m_spRoot, {event});
      hoverAfterEach.push_back(tree.m_spButton->IsHovered());
      if (event.m_uKind == CInputEvent::PointerDown && event.m_Point.x == 20)
      {
        EXPECT_TRUE(tree.m_spButton->HasCapture());
      }
      if (event.m_uKind == CInputEvent::PointerMove && event.m_Point.x == 100)
      {
        EXPECT_FALSE(tree.m_spButton->IsHovered()) << "a captured button off the pointer is not hovered";
      }
    }
    EXPECT_EQ(Join(tree.m_Log), row.m_sLog);
    EXPECT_EQ(hoverAfterEach.back(), row.m_bHoveredAtEnd);
    EXPECT_EQ(tree.m_iClicks, row.m_iClicks);
    EXPECT_FALSE(tree.m_spButton->HasCapture()) << "the release ends the capture";
  }
}

// With a modal control open, a press that hits nothing empties the hover
// and reaches the modal control's outside-press callback (not its own
// handlers, not the root's); a press on one of its items reaches the item
// and then the modal control's own handlers.
TEST(UIRouting, APressOnEmptySpaceWithAModalOpenReachesItsOutsidePressCallback)
{
  struct Row
  {
    const char* m_pCase;
    CIntPoint m_Press;
    std::string m_sLog;
    int m_iOutsidePresses;
    bool m_bHitNothing;
  };
  const Row rows[] = {
    {"empty space", {300, 300}, "", 1, true},
    {"inside the modal but on no item", {205, 245}, "", 1, true},
    {"an item of the modal", {220, 220}, "item:down modal:down", 0, false},
    {"a button outside the modal", {20, 20}, "button:down", 1, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    CTree tree;
    auto modal = std::make_shared<CLoggedModal>(&tree.m_Log, "modal", CIntRect{200, 200, 260, 260});
    auto item = std::make_shared<CLoggedBox>(&tree.m_Log, "item", CIntRect{10, 10, 50, 30});
    modal->AddChild(item);
    tree.m_spRoot->AddChild(modal);
    modal->ShowModal();
    int outside = 0;
    modal->m_OutsidePress = CUICallback([](void* c, CUIControl*) { ++*static_cast<int*>(c); }, &outside);
    Play(*tree.m_spRoot, {Move(220, 220)});
    tree.m_Log.clear();
    Play(*tree.m_spRoot, {Down(row.m_Press.x, row.m_Press.y)});
    EXPECT_EQ(Join(tree.m_Log), row.m_sLog);
    EXPECT_EQ(outside, row.m_iOutsidePresses);
    if (row.m_bHitNothing)
    {
      EXPECT_EQ(tree.m_spRoot->GetHover(), nullptr) << "nothing was hit";
    }
  }
}

// Keys and pad buttons go to the focused control only, even with a modal
// control open; without a focus they reach the root's own handlers. Axis
// events go to the modal control or the root.
TEST(UIRouting, AKeyWithAFocusedControlGoesOnlyThere)
{
  struct Row
  {
    const char* m_pCase;
    bool m_bFocus;
    bool m_bModal;
    CInputEvent m_Event;
    std::string m_sLog;
  };
  const Row rows[] = {
    {"key, focus and modal", true, true, Key('A', 'a'), "box:key"},
    {"key up, focus", true, false, Key('A', 0, CInputEvent::KeyUp), "box:keyup"},
    {"pad buttons, focus and modal", true, true, Buttons(kUIButton_Use), "box:buttons"},
    {"pad buttons up, focus", true, false, Buttons(kUIButton_Use, CInputEvent::ButtonsUp), "box:buttonsup"},
    {"key, modal, no focus", false, true, Key('A', 'a'), "root:key"},
    {"key, nothing", false, false, Key(kUIKey_Escape), "root:key"},
    {"axis, focus and modal", true, true, Axis(0.5f), "modal:axis"},
    {"axis, focus", true, false, Axis(0.5f), "root:axis"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    CTree tree;
    auto box = std::make_shared<CLoggedBox>(&tree.m_Log, "box", CIntRect{100, 10, 140, 30});
    tree.m_spRoot->AddChild(box);
    auto modal = std::make_shared<CLoggedModal>(&tree.m_Log, "modal", CIntRect{200, 200, 260, 260});
    tree.m_spRoot->AddChild(modal);
    if (row.m_bModal)
      modal->ShowModal();
    if (row.m_bFocus)
      box->SetFocus();
    tree.m_Log.clear();
    Play(*tree.m_spRoot, {row.m_Event});
    EXPECT_EQ(Join(tree.m_Log), row.m_sLog);
  }
}

// A release no control captured goes to the hovered control and then to
// the modal control or the root; an event of an unknown kind reaches the
// modal control or the root, whose dispatch ignores it.
TEST(UIRouting, AnUncapturedReleaseGoesToTheHoveredControlThenTheModalOrTheRoot)
{
  for (bool modalOpen : {false, true})
  {
    SCOPED_TRACE(modalOpen ? "modal open" : "no modal");
    CTree tree;
    auto box = std::make_shared<CLoggedBox>(&tree.m_Log, "box", CIntRect{100, 10, 140, 30});
    tree.m_spRoot->AddChild(box);
    auto modal = std::make_shared<CLoggedModal>(&tree.m_Log, "modal", CIntRect{200, 200, 260, 260});
    tree.m_spRoot->AddChild(modal);
    if (modalOpen)
      modal->ShowModal();
    Play(*tree.m_spRoot, {Move(110, 20)});
    EXPECT_TRUE(box->IsHovered());
    tree.m_Log.clear();
    CInputEvent unknown;
    unknown.m_uKind = 9;
    Play(*tree.m_spRoot, {Up(110, 20), unknown});
    EXPECT_EQ(Join(tree.m_Log), modalOpen ? "box:up modal:up" : "box:up root:up");
  }
}

// A hidden control is not drawn but is still hit, hovered, captured and
// focused, and still receives what is routed to it.
TEST(UIRouting, AHiddenControlIsStillHitTestedAndRoutedTo)
{
  CTree tree;
  tree.m_spButton->SetHidden(true);
  EXPECT_EQ(tree.m_spRoot->HitTest({20, 20}), tree.m_spButton.get());
  Play(*tree.m_spRoot, {Down(20, 20)});
  EXPECT_TRUE(tree.m_spButton->HasCapture());
  EXPECT_TRUE(tree.m_spButton->IsHovered());
  Play(*tree.m_spRoot, {Up(20, 20)});
  EXPECT_EQ(tree.m_iClicks, 1);
  tree.m_spButton->SetFocus();
  tree.m_Log.clear();
  Play(*tree.m_spRoot, {Key('Q', 'q')});
  EXPECT_EQ(Join(tree.m_Log), "button:key");
}

// Setting the focus on the focused control calls nothing; on another one
// the old control's focus-lost callback, its OnFocusLost and the new
// control's OnFocus run in that order.
TEST(UIRouting, FocusCallbacksRunInOrder)
{
  CTree tree;
  auto a = std::make_shared<CLoggedBox>(&tree.m_Log, "a", CIntRect{0, 0, 10, 10});
  auto b = std::make_shared<CLoggedBox>(&tree.m_Log, "b", CIntRect{20, 0, 30, 10});
  tree.m_spRoot->AddChild(a);
  tree.m_spRoot->AddChild(b);
  a->m_FocusLost = CUICallback([](void* log, CUIControl*) { static_cast<Log*>(log)->push_back("a:callback"); }, &tree.m_Log);

  struct Step
  {
    const char* m_pCase;
    std::shared_ptr<CUIControl> m_spTarget;
    std::string m_sLog;
  };
  const Step steps[] = {
    {"first focus", a, "a:OnFocus"},
    {"again", a, ""},
    {"another control", b, "a:callback a:OnFocusLost b:OnFocus"},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.m_pCase);
    tree.m_Log.clear();
    step.m_spTarget->SetFocus();
    EXPECT_EQ(Join(tree.m_Log), step.m_sLog);
    EXPECT_TRUE(step.m_spTarget->HasFocus());
  }
  tree.m_Log.clear();
  tree.m_spRoot->ClearFocus();
  EXPECT_EQ(Join(tree.m_Log), "b:OnFocusLost");
  EXPECT_FALSE(b->HasFocus());
}

// A focus-lost callback that removes the control about to be focused leaves
// the focus empty.
TEST(UIRouting, FocusOnAControlRemovedByTheOldFocusCallbackStaysEmpty)
{
  CTree tree;
  auto a = std::make_shared<CLoggedBox>(&tree.m_Log, "a", CIntRect{0, 0, 10, 10});
  auto panel = std::make_shared<CBox>(CIntRect{0, 20, 100, 100}, false);
  auto b = std::make_shared<CLoggedBox>(&tree.m_Log, "b", CIntRect{0, 0, 10, 10});
  tree.m_spRoot->AddChild(a);
  tree.m_spRoot->AddChild(panel);
  panel->AddChild(b);
  a->SetFocus();
  a->m_FocusLost = CUICallback([](void* p, CUIControl*) { static_cast<CUIControl*>(p)->Clear(); }, panel.get());
  tree.m_Log.clear();
  b->SetFocus();
  EXPECT_EQ(Join(tree.m_Log), "a:OnFocusLost");
  EXPECT_EQ(tree.m_spRoot->GetFocus(), nullptr);
}

// Pad navigation picks the nearest sibling within cos > 0.75 of the
// direction, ignores one straight below, and keeps the earlier child at
// equal distance.
TEST(UIRouting, FindNeighbourPicksTheNearestSiblingInTheDirection)
{
  struct Row
  {
    const char* m_pCase;
    std::vector<CIntPoint> m_lSiblingCentres;
    float m_fX, m_fY;
    int m_iExpected; // index into the siblings, -1 none
  };
  const Row rows[] = {
    {"straight below is ignored", {{100, 130}}, 1.0f, 0.0f, -1},
    {"right beats below", {{100, 130}, {200, 100}}, 1.0f, 0.0f, 1},
    {"nearer within 41 degrees wins", {{200, 100}, {150, 130}}, 1.0f, 0.0f, 1},
    {"45 degrees is outside", {{200, 100}, {140, 140}}, 1.0f, 0.0f, 0},
    {"equal distance keeps the earlier", {{150, 120}, {150, 80}}, 1.0f, 0.0f, 0},
    {"equal distance, the other order", {{150, 80}, {150, 120}}, 1.0f, 0.0f, 0},
    {"left", {{200, 100}, {40, 100}}, -1.0f, 0.0f, 1},
    {"down", {{200, 100}, {100, 130}}, 0.0f, 1.0f, 1},
    {"behind only", {{40, 100}}, 1.0f, 0.0f, -1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    auto root = std::make_shared<CUIRoot>();
    auto self = std::make_shared<CBox>(CIntRect{90, 90, 110, 110});
    root->AddChild(self);
    std::vector<std::shared_ptr<CBox>> siblings;
    for (const CIntPoint& c : row.m_lSiblingCentres)
    {
      siblings.push_back(std::make_shared<CBox>(CIntRect{c.x - 10, c.y - 10, c.x + 10, c.y + 10}));
      root->AddChild(siblings.back());
    }
    CUIControl* found = self->FindNeighbour(row.m_fX, row.m_fY);
    EXPECT_EQ(found, row.m_iExpected < 0 ? nullptr : siblings[static_cast<size_t>(row.m_iExpected)].get());
  }
}

// Clear keeps the root flag, so a cleared root still routes input; a
// closed control that was not the modal one still loses its children, and
// the modal one stops being modal.
TEST(UIRouting, ClearKeepsTheRootFlagAndCloseModalClearsEveryControl)
{
  CTree tree;
  tree.m_spRoot->m_uFlags |= 0x12345u | 0x80000000u | kUIFlag_Hidden;
  tree.m_spRoot->m_uValue = 99;
  tree.m_spRoot->Clear();
  EXPECT_EQ(tree.m_spRoot->m_uFlags, kUIFlag_Root | 0x80000000u);
  EXPECT_EQ(tree.m_spRoot->m_uValue, 0u);
  EXPECT_TRUE(tree.m_spRoot->m_lChildren.empty());
  EXPECT_EQ(tree.m_spButton->GetRoot(), tree.m_spRoot.get()) << "children are not told";
  auto box = std::make_shared<CLoggedBox>(&tree.m_Log, "box", CIntRect{0, 0, 10, 10});
  tree.m_spRoot->AddChild(box);
  tree.m_Log.clear();
  Play(*tree.m_spRoot, {Down(5, 5)});
  EXPECT_EQ(Join(tree.m_Log), "box:down root:down");

  for (bool isModal : {false, true})
  {
    SCOPED_TRACE(isModal ? "the modal control" : "not the modal control");
    auto modal = std::make_shared<CModalBox>(CIntRect{100, 100, 200, 200});
    modal->AddChild(std::make_shared<CBox>(CIntRect{0, 0, 10, 10}));
    tree.m_spRoot->AddChild(modal);
    auto other = std::make_shared<CModalBox>(CIntRect{0, 0, 1, 1});
    tree.m_spRoot->AddChild(other);
    (isModal ? modal : other)->ShowModal();
    modal->CloseModal();
    EXPECT_TRUE(modal->m_lChildren.empty());
    EXPECT_EQ(tree.m_spRoot->GetModal().get(), isModal ? nullptr : other.get());
  }
}

// The root's reset empties capture, focus and modal without notifying
// anyone and clears the tree.
TEST(UIRouting, ResetEmptiesTheReferencesWithoutNotifications)
{
  CTree tree;
  auto box = std::make_shared<CLoggedBox>(&tree.m_Log, "box", CIntRect{100, 10, 140, 30});
  tree.m_spRoot->AddChild(box);
  box->SetFocus();
  box->ShowModal();
  Play(*tree.m_spRoot, {Down(20, 20)});
  tree.m_Log.clear();
  tree.m_spRoot->Reset();
  EXPECT_EQ(Join(tree.m_Log), "");
  EXPECT_EQ(tree.m_spRoot->GetCapture(), nullptr);
  EXPECT_EQ(tree.m_spRoot->GetFocus(), nullptr);
  EXPECT_EQ(tree.m_spRoot->GetModal(), nullptr);
  EXPECT_TRUE(tree.m_spRoot->m_lChildren.empty());
  EXPECT_NE(tree.m_spRoot->m_uFlags & kUIFlag_Root, 0u);
}

// A control removed from the tree while it holds the capture, the focus or
// the hover leaves nothing in the root: the next event goes on as if the
// pointer had left it, whether its parent was cleared, closed as a modal
// control, or the control was taken out of its parent's list. It stays
// alive through another owner the whole time.
TEST(UIRouting, AControlRemovedWhileCapturedOrFocusedLeavesNoReferenceInTheRoot)
{
  enum Removal
  {
    ParentCleared,
    ModalClosed,
    TakenOutOfTheList,
  };
  struct Row
  {
    const char* m_pCase;
    Removal m_eRemoval;
    bool m_bFocus;
  };
  const Row rows[] = {
    {"captured, parent cleared", ParentCleared, false},
    {"captured and focused, parent cleared", ParentCleared, true},
    {"captured, modal parent closed", ModalClosed, false},
    {"captured and focused, modal parent closed", ModalClosed, true},
    {"captured, taken out of the list", TakenOutOfTheList, false},
    {"captured and focused, taken out of the list", TakenOutOfTheList, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    Log log;
    auto root = std::make_shared<CLoggedRoot>(&log, "root");
    auto panel = std::make_shared<CModalBox>(CIntRect{0, 0, 100, 100});
    root->AddChild(panel);
    panel->ShowModal();
    auto button = std::make_shared<CLogged<CUI_SolidButton>>(&log, "button", CIntRect{10, 10, 50, 30}, 0u);
    int clicks = 0;
    button->m_Click = CUICallback([](void* c, CUIControl*) { ++*static_cast<int*>(c); }, &clicks);
    panel->AddChild(button);
    if (row.m_bFocus)
      button->SetFocus();
    Play(*root, {Down(20, 20)});
    ASSERT_TRUE(button->HasCapture());
    ASSERT_TRUE(button->IsHovered());

    if (row.m_eRemoval == ParentCleared)
      panel->Clear();
    else if (row.m_eRemoval == ModalClosed)
      panel->CloseModal();
    else
      panel->m_lChildren.clear();
    if (row.m_eRemoval != TakenOutOfTheList)
    {
      // Removed through the tree's own operations: at once.
      EXPECT_EQ(root->GetCapture(), nullptr);
      EXPECT_EQ(root->GetHover(), nullptr);
    }
    log.clear();
    Play(*root, {Move(20, 20), Key('X', 'x'), Up(20, 20)});
    EXPECT_EQ(root->GetCapture(), nullptr);
    EXPECT_EQ(root->GetFocus(), nullptr);
    EXPECT_EQ(root->GetHover(), nullptr);
    EXPECT_FALSE(button->HasCapture());
    EXPECT_FALSE(button->HasFocus());
    EXPECT_EQ(clicks, 0);
    // Nothing reaches the removed button: the root (or the modal control,
    // while it is still modal) takes what is left.
    for (const std::string& line : log)
      EXPECT_EQ(line.rfind("button:", 0), std::string::npos) << line;
    EXPECT_FALSE(log.empty());
  }
}

// Children draw in order and hit-test last to first; a non-hit-testable
// parent passes the point on to its children at absolute positions.
TEST(UIRouting, HitTestAsksTheLastChildFirstAtAbsolutePositions)
{
  auto root = std::make_shared<CUIRoot>();
  auto panel = std::make_shared<CBox>(CIntRect{100, 50, 300, 250}, false);
  auto under = std::make_shared<CBox>(CIntRect{10, 10, 60, 60});
  auto over = std::make_shared<CBox>(CIntRect{40, 40, 90, 90});
  root->AddChild(panel);
  panel->AddChild(under);
  panel->AddChild(over);
  struct Row
  {
    CIntPoint m_Point;
    CUIControl* m_pExpected;
  };
  const Row rows[] = {
    {{115, 65}, under.get()},  {{145, 95}, over.get()},     {{110, 60}, under.get()},
    {{160, 110}, over.get()},  {{189, 139}, over.get()},    {{190, 140}, nullptr},
    {{15, 15}, nullptr},       {{200, 200}, nullptr},       {{250, 200}, nullptr},
  };
  for (const Row& row : rows)
    EXPECT_EQ(root->HitTest(row.m_Point), row.m_pExpected) << row.m_Point.x << "," << row.m_Point.y;
  EXPECT_EQ(over->GetAbsolutePos().x, 140);
  EXPECT_EQ(over->GetAbsolutePos().y, 90);
  EXPECT_TRUE(over->IsDescendantOf(root.get()));
  EXPECT_FALSE(root->IsDescendantOf(over.get()));
  const CIntRect bounds = panel->GetChildrenBounds();
  EXPECT_EQ(bounds.left, 10);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.right, 90);
  EXPECT_EQ(bounds.bottom, 90);
}

// A member control joins the tree through the do-nothing deleter: the tree
// never destroys it, and it can still hold the capture and the focus.
TEST(UIRouting, AMemberControlJoinsThroughTheNoOpDeleter)
{
  struct COwner
  {
    CUI_SolidButton m_Button{CIntRect{0, 0, 20, 20}, 0};
  } owner;
  auto root = std::make_shared<CUIRoot>();
  root->AddChild(std::shared_ptr<CUIControl>(&owner.m_Button, NoOp_sptr_Deleter()));
  Play(*root, {Down(5, 5)});
  EXPECT_TRUE(owner.m_Button.HasCapture());
  owner.m_Button.SetFocus();
  EXPECT_TRUE(owner.m_Button.HasFocus());
  root->Clear();
  EXPECT_FALSE(owner.m_Button.HasFocus());
  EXPECT_EQ(owner.m_Button.m_Rect.right, 20) << "the tree never destroyed it";
}
