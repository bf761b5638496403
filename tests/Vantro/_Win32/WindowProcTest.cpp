/*
 * Tests how the system turns window messages into application events and how its loop orders its
 * work. A scripted system takes the place of the real window: it serves messages from a queue,
 * answers focus and modifier queries from fields, and replaces rendering, pad and audio with trace
 * entries. The application records the events it receives, so a test can compare both the events
 * and the order of steps. Messages arrive by three routes: directly through WindowProc, one at a
 * time through RunLoopPass, or all pending ones through PumpMessages. The system ignores them
 * unless m_bRunning is set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "Vantro/Display.h"
#include "Vantro/Input.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// One list shared by the application and the system, so that their steps appear in the order in
// which they ran. It points into the current fixture and is null between tests.
std::vector<std::string>* g_pTrace = nullptr;

// Does nothing without a list, as during the construction of the fixture's members, which happens
// before SetUp.
void Trace(const std::string& what)
{
  if (g_pTrace)
    g_pTrace->push_back(what);
}

// An application that records what reaches it.
class CTraceApp : public CApp
{
public:
  using CApp::CApp;
  std::vector<CInputEvent> m_lEvents;
  int m_iFocusLost = 0;
  int m_iFocusGained = 0;

  // The event is recorded first and then handed on, so the normal handling in CApp still takes
  // place.
  void OnInputEvent(const CInputEvent& e) override
  {
    m_lEvents.push_back(e);
    CApp::OnInputEvent(e);
  }
  void Update() override { Trace("update"); }
  void OnFocusLost() override { ++m_iFocusLost; }
  void OnFocusGained() override { ++m_iFocusGained; }

  // Lists the key events as text and leaves out the others, so key tests need not care about
  // buttons or axes. Code 65 with character 97 gives "down(65,97)", and its release "up(65)".
  std::string Keys() const
  {
    std::string out;
    for (const CInputEvent& e : m_lEvents)
    {
      if (e.m_uKind == CInputEvent::KeyDown)
        out += "down(" + std::to_string(e.m_Key.m_uCode) + "," + std::to_string(e.m_Key.m_iChar) + ")";
      else if (e.m_uKind == CInputEvent::KeyUp)
        out += "up(" + std::to_string(e.m_Key.m_uCode) + ")";
    }
    return out;
  }
};

// A system whose window messages, focus and modifiers the test supplies.
class CScriptedSystem : public CSystem_Win32
{
public:
  std::deque<CWindowMessage> m_lMessages;
  bool m_bFocus = true;
  uint32_t m_uModifiersDown = 0; // bit (code - 141)
  int m_iResizes = 0;

  // Starts in the running state because messages are dropped before that. Tests of the state
  // before the loop clear m_bRunning themselves.
  CScriptedSystem()
  {
    m_DisplaySize = CIntPoint{800, 450};
    m_bRunning = 1;
  }
  // Counts the calls and stores the size, with no window involved.
  void Resize(const CIntPoint& size) override
  {
    ++m_iResizes;
    m_DisplaySize = size;
  }
  void RenderFrame() override { Trace("render"); }
  void PresentLastFrame() override { Trace("last frame"); }

protected:
  // A message leaves the queue before it is dispatched, so a handler that looks at the queue sees
  // just those still waiting. An empty queue adds nothing to the trace.
  bool PeekWindowMessage(CWindowMessage& message) override
  {
    if (m_lMessages.empty())
      return false;
    message = m_lMessages.front();
    m_lMessages.pop_front();
    Trace("message");
    return true;
  }
  bool WindowHasFocus() override { return m_bFocus; }
  // Code 145 is bit 4 of the mask. Codes from 141 to 172 fit; others would shift by an invalid
  // amount.
  bool IsModifierDown(uint8_t code) override { return (m_uModifiersDown >> (code - 141)) & 1; }
  void PollPad() override { Trace("pad"); }
  void RenderAudioFrame() override { Trace("audio"); }
};

// Places display 0's image as the application does: its size, then the
// offset in window pixels and the scale in the slot.
void PlaceImage(CSystem_Win32& system, int width, int height, float x, float y, float scale)
{
  // Capturing stdout keeps the messages of AddDisplay out of the test log.
  testing::internal::CaptureStdout();
  system.m_pDisplay->AddDisplay(0, width, height, 0, kDisplayFlagExternal);
  testing::internal::GetCapturedStdout();
  // The slot takes its offset as 64 bits holding two floats, x first. memcpy carries over the bit
  // patterns, where a cast would convert the numbers.
  float pair[2] = {x, y};
  uint64_t value = 0;
  memcpy(&value, pair, sizeof(value));
  system.m_pDisplay->SetSlotData(0, value, scale);
}

// Fields other than the kind keep their defaults, and the test fills in what its message needs.
CWindowMessage Msg(EWindowMsg kind)
{
  CWindowMessage m;
  m.m_Kind = kind;
  return m;
}

// A unit of 0 stands for a key that produces no character, so the unit count is left at its
// default.
CWindowMessage Key(EWindowMsg kind, uint32_t vk, char16_t unit = 0, bool repeat = false)
{
  CWindowMessage m = Msg(kind);
  m.m_uVirtualKey = vk;
  m.m_bRepeat = repeat;
  if (unit)
  {
    m.m_aUnits[0] = unit;
    m.m_iUnitCount = 1;
  }
  return m;
}

// m_lTrace is declared before m_System and therefore outlives it, so late trace calls could not
// reach a destroyed list.
struct WindowProc : testing::Test
{
  std::vector<std::string> m_lTrace;
  CScriptedSystem m_System;
  CTraceApp* m_pApp = nullptr;

  void SetUp() override
  {
    // The list is connected before the application is created, so no step from then on is missed.
    g_pTrace = &m_lTrace;
    m_pApp = new CTraceApp(&m_System);
    m_System.TakeApplication(m_pApp);
    // The image is letterboxed 100 pixels down in the window.
    PlaceImage(m_System, 800, 450, 0.0f, 100.0f, 1.0f);
  }
  // m_lTrace ends with the fixture, and the global pointer would otherwise dangle into the next
  // test.
  void TearDown() override { g_pTrace = nullptr; }
};
} // namespace

TEST_F(WindowProc, OnePassHandlesOneMessageAndNothingElse)
{
  m_System.m_lMessages.push_back(Msg(EWindowMsg::Paint));
  m_System.m_lMessages.push_back(Msg(EWindowMsg::Paint));
  // A pass that finds a message ends after handling it. Pad, update, render and audio run in the
  // third pass, which finds the queue empty.
  m_System.RunLoopPass();
  EXPECT_EQ(m_lTrace, (std::vector<std::string>{"message"}));
  m_System.RunLoopPass();
  m_System.RunLoopPass();
  EXPECT_EQ(m_lTrace, (std::vector<std::string>{"message", "message", "pad", "update", "render", "audio"}));
}

TEST_F(WindowProc, NothingIsUpdatedUntilInputWasSeen)
{
  // The pad is still polled in this state, while update, render and audio are all held back.
  m_pApp->m_bInputSeen = 0;
  m_System.RunLoopPass();
  EXPECT_EQ(m_lTrace, (std::vector<std::string>{"pad"}));
}

// Nothing is updated while the loop holds its drawing, but an uncovered or
// resized window shows the last frame again instead of garbage.
TEST_F(WindowProc, AnUncoveredOrResizedWindowShowsTheLastFrameWhileNothingIsDrawn)
{
  struct Row
  {
    const char* what;
    bool inputSeen;
    bool drawsNothing;
    EWindowMsg message;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
    {"drawing: the next pass draws anyway", true, false, EWindowMsg::Paint, {"message"}},
    {"no input seen yet", false, false, EWindowMsg::Paint, {"message", "last frame"}},
    {"the application draws nothing", true, true, EWindowMsg::Paint, {"message", "last frame"}},
    {"resized while drawing", true, false, EWindowMsg::Size, {"message"}},
    {"resized while nothing is drawn", true, true, EWindowMsg::Size, {"message", "last frame"}},
  };
  // The rows share one system. That works because each pass takes the single message queued for it
  // and the trace is cleared at the start of a row.
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    m_lTrace.clear();
    m_pApp->m_bInputSeen = row.inputSeen ? 1 : 0;
    m_pApp->m_bDrawsNothing = row.drawsNothing ? 1 : 0;
    CWindowMessage message = Msg(row.message);
    message.m_iWidth = 640;
    message.m_iHeight = 360;
    m_System.m_lMessages.push_back(message);
    m_System.RunLoopPass();
    EXPECT_EQ(m_lTrace, row.expected);
  }
  // Two of the five rows are Size messages. The Paint messages carry a size too, but it must not
  // cause a resize.
  EXPECT_EQ(m_System.m_iResizes, 2);
}

TEST_F(WindowProc, ModifiersArePolledOnlyWithTheFocus)
{
  m_System.m_uModifiersDown = 1u << (KEY_LSHIFT - 141);
  // Shift is down from the start, but without the focus the pass must not report it, as the key
  // press may belong to another window.
  m_System.m_bFocus = false;
  m_System.RunLoopPass();
  EXPECT_EQ(m_pApp->Keys(), "");
  m_System.m_bFocus = true;
  m_System.RunLoopPass();
  EXPECT_EQ(m_pApp->Keys(), "down(145,0)");
  // No message announces the release. The next pass finds the modifier up and sends the event
  // itself.
  m_System.m_uModifiersDown = 0;
  m_System.RunLoopPass();
  EXPECT_EQ(m_pApp->Keys(), "down(145,0)up(145)");
}

TEST_F(WindowProc, KeysAndCharacters)
{
  struct Row
  {
    const char* what;
    std::vector<CWindowMessage> messages;
    const char* expected;
  };
  // In the first row the press sends down(65,97), and each repeat sends a down and an up with code
  // 0 and the character. Text thus repeats while key 65 counts as pressed once, until its own
  // up(65). Input method text takes the same code 0 form, with 0xE9 = 233. A repeat without a
  // character has nothing to send.
  const Row rows[] = {
    {"a held letter", {Key(EWindowMsg::KeyDown, 'A', u'a'), Key(EWindowMsg::KeyDown, 'A', u'a', true),
                       Key(EWindowMsg::KeyDown, 'A', u'a', true), Key(EWindowMsg::KeyUp, 'A')},
     "down(65,97)down(0,97)up(0)down(0,97)up(0)up(65)"},
    {"a key without a character", {Key(EWindowMsg::KeyDown, 0x70), Key(EWindowMsg::KeyUp, 0x70)}, "down(129,0)up(129)"},
    {"a repeat without a character", {Key(EWindowMsg::KeyDown, 0x70, 0, true)}, ""},
    {"text from an input method", {Key(EWindowMsg::Text, 0, u'\u00e9')}, "down(0,233)up(0)"},
    {"arrows get engine codes", {Key(EWindowMsg::KeyDown, 0x26)}, "down(147,0)"},
  };
  for (const Row& row : rows)
  {
    // A new system for each row keeps keys held in one row from affecting the next.
    CScriptedSystem system;
    CTraceApp* app = new CTraceApp(&system);
    system.TakeApplication(app);
    for (const CWindowMessage& m : row.messages)
      system.WindowProc(m);
    EXPECT_EQ(app->Keys(), row.expected) << row.what;
  }
}

TEST_F(WindowProc, ClickOnTheLetterboxSendsNoPressButTheReleaseStillGoesOut)
{
  CWindowMessage down = Msg(EWindowMsg::LButtonDown);
  down.m_iX = 400;
  down.m_iY = 50; // above the image
  m_System.WindowProc(down);
  EXPECT_TRUE(m_pApp->m_lEvents.empty());
  // A release is not filtered by position. A drag can begin on the image and end on the bar, and
  // the button must not stay held afterwards.
  m_System.WindowProc(Msg(EWindowMsg::LButtonUp));
  ASSERT_EQ(m_pApp->m_lEvents.size(), 2u);
  EXPECT_EQ(m_pApp->m_lEvents[0].m_uKind, CInputEvent::ButtonsUp);
  EXPECT_EQ(m_pApp->m_lEvents[0].m_uButtons, BUTTON_MOUSE_LEFT);
  EXPECT_EQ(m_pApp->m_lEvents[1].m_uKind, CInputEvent::PointerUp);
}

TEST_F(WindowProc, ClickInsideTheImageMovesThePointerAndPresses)
{
  CWindowMessage down = Msg(EWindowMsg::LButtonDown);
  // With the image 100 pixels down, the point becomes 200 / 800 = 0.25 and (325 - 100) / 450 =
  // 0.5.
  down.m_iX = 200;
  down.m_iY = 100 + 225;
  m_System.WindowProc(down);
  EXPECT_FLOAT_EQ(m_System.m_aInputStates[0].m_afAxes[0][0], 0.25f);
  EXPECT_FLOAT_EQ(m_System.m_aInputStates[0].m_afAxes[0][1], 0.5f);
  std::vector<uint8_t> kinds;
  for (const CInputEvent& e : m_pApp->m_lEvents)
    kinds.push_back(e.m_uKind);
  // The position is sent before the press, so a handler of the press already finds the pointer in
  // the right place.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{CInputEvent::Axis, CInputEvent::PointerMove, CInputEvent::ButtonsDown,
                                         CInputEvent::PointerDown}));
  // The event's point is in image pixels, with the 100-pixel offset removed.
  EXPECT_EQ(m_pApp->m_lEvents[3].m_Point.x, 200);
  EXPECT_EQ(m_pApp->m_lEvents[3].m_Point.y, 225);
}

TEST_F(WindowProc, PointerIsMeasuredAgainstWhereDisplayZerosImageSits)
{
  // The expected axis is the distance from the image's corner divided by its shown size. The left
  // bar gives (50 - 100) / 800 = -0.0625, and x = 701 at half size gives (701 - 300) / 400 = 401 /
  // 400. Moves outside the image are passed on unclamped. A press counts from 0 to 1 with both
  // ends included, so the bottom-right corner is still a hit.
  struct Row
  {
    const char* what;
    int width, height;
    float x, y, scale;
    int px, py;
    float nx, ny;
    bool pressed;
  };
  // An 800x450 image at (100, 100) in a 1000x650 window, and the same image
  // shown at half size.
  const Row rows[] = {
    {"top-left corner", 800, 450, 100.0f, 100.0f, 1.0f, 100, 100, 0.0f, 0.0f, true},
    {"bottom-right corner", 800, 450, 100.0f, 100.0f, 1.0f, 900, 550, 1.0f, 1.0f, true},
    {"centre", 800, 450, 100.0f, 100.0f, 1.0f, 500, 325, 0.5f, 0.5f, true},
    {"left bar", 800, 450, 100.0f, 100.0f, 1.0f, 50, 300, -0.0625f, 200.0f / 450.0f, false},
    {"bottom bar", 800, 450, 100.0f, 100.0f, 1.0f, 500, 600, 0.5f, 500.0f / 450.0f, false},
    {"half size", 800, 450, 300.0f, 200.0f, 0.5f, 500, 425, 0.5f, 1.0f, true},
    {"half size, right of it", 800, 450, 300.0f, 200.0f, 0.5f, 701, 300, 401.0f / 400.0f, 100.0f / 225.0f, false},
  };
  for (const Row& row : rows)
  {
    CScriptedSystem system;
    system.m_DisplaySize = CIntPoint{1000, 650};
    CTraceApp* app = new CTraceApp(&system);
    system.TakeApplication(app);
    PlaceImage(system, row.width, row.height, row.x, row.y, row.scale);

    CWindowMessage move = Msg(EWindowMsg::MouseMove);
    move.m_iX = row.px;
    move.m_iY = row.py;
    system.WindowProc(move);
    EXPECT_FLOAT_EQ(system.m_aInputStates[0].m_afAxes[0][0], row.nx) << row.what;
    EXPECT_FLOAT_EQ(system.m_aInputStates[0].m_afAxes[0][1], row.ny) << row.what;

    // No row expects -7, so the value shows whether the press wrote the axis: a hit replaces it,
    // and a miss must leave it alone.
    system.m_aInputStates[0].m_afAxes[0][0] = -7.0f;
    CWindowMessage down = move;
    down.m_Kind = EWindowMsg::LButtonDown;
    system.WindowProc(down);
    EXPECT_EQ((system.m_aInputStates[0].m_uHeld & BUTTON_MOUSE_LEFT) != 0, row.pressed) << row.what;
    EXPECT_FLOAT_EQ(system.m_aInputStates[0].m_afAxes[0][0], row.pressed ? row.nx : -7.0f) << row.what;
  }
}

TEST_F(WindowProc, PlacementThatShowsNoPixelFallsBackToTheWindow)
{
  // A zero scale must not turn a pointer into infinities.
  PlaceImage(m_System, 800, 450, 0.0f, 0.0f, 0.0f);
  // The fallback measures against the 800 x 450 window itself, so (400, 225) is its centre and
  // both axes are 0.5.
  CWindowMessage move = Msg(EWindowMsg::MouseMove);
  move.m_iX = 400;
  move.m_iY = 225;
  m_System.WindowProc(move);
  EXPECT_FLOAT_EQ(m_System.m_aInputStates[0].m_afAxes[0][0], 0.5f);
  EXPECT_FLOAT_EQ(m_System.m_aInputStates[0].m_afAxes[0][1], 0.5f);
}

TEST_F(WindowProc, WheelPressesAndReleasesAtOnce)
{
  CWindowMessage wheel = Msg(EWindowMsg::MouseWheel);
  // A delta of -120 presses and releases 0x4000, and 240 does the same with 0x1000. Twice the
  // delta still gives one pair, and 0 gives none. Since the wheel has no release message, the
  // button must not remain in m_uHeld.
  wheel.m_iWheelDelta = -120;
  m_System.WindowProc(wheel);
  wheel.m_iWheelDelta = 240;
  m_System.WindowProc(wheel);
  wheel.m_iWheelDelta = 0;
  m_System.WindowProc(wheel);
  std::vector<uint32_t> buttons;
  for (const CInputEvent& e : m_pApp->m_lEvents)
    buttons.push_back(e.m_uButtons);
  EXPECT_EQ(buttons, (std::vector<uint32_t>{0x4000, 0x4000, 0x1000, 0x1000}));
  EXPECT_EQ(m_System.m_aInputStates[0].m_uHeld, 0u);
}

TEST_F(WindowProc, FocusLossReleasesEverythingOnce)
{
  m_System.WindowProc(Key(EWindowMsg::KeyDown, 'A', u'a'));
  // Holds two buttons in addition to the key, so the focus loss has several things to release.
  CInputState::PressButtons(m_System.m_aInputStates, m_pApp, m_System.m_DisplaySize, 0x10 | 0x400, 1);
  // Drops the events of the presses, so that what follows comes from the focus loss alone.
  m_pApp->m_lEvents.clear();
  m_System.WindowProc(Msg(EWindowMsg::KillFocus));
  EXPECT_EQ(m_pApp->Keys(), "up(65)");
  std::vector<uint32_t> ups;
  for (const CInputEvent& e : m_pApp->m_lEvents)
    if (e.m_uKind == CInputEvent::ButtonsUp)
      ups.push_back(e.m_uButtons);
  // Each held button gets its own release event, the lower bit first.
  EXPECT_EQ(ups, (std::vector<uint32_t>{0x10, 0x400}));
  EXPECT_EQ(m_pApp->m_iFocusLost, 1);

  m_pApp->m_lEvents.clear();
  // The focus is already gone when the window is minimised, so no second release and no second
  // notification may follow.
  m_System.WindowProc(Msg(EWindowMsg::Minimised));
  EXPECT_TRUE(m_pApp->m_lEvents.empty());
  EXPECT_EQ(m_pApp->m_iFocusLost, 1);

  // Restoring from minimised regains the focus once and does not resize.
  m_System.WindowProc(Msg(EWindowMsg::Restored));
  CWindowMessage size = Msg(EWindowMsg::Size);
  size.m_iWidth = 640;
  size.m_iHeight = 360;
  m_System.WindowProc(size);
  EXPECT_EQ(m_pApp->m_iFocusGained, 1);
  EXPECT_EQ(m_System.m_iResizes, 1); // only the later size change
}

TEST_F(WindowProc, CloseAsksTheApplicationAndTheLoopEndsThroughQuit)
{
  m_System.m_bRunning = 0;
  m_System.m_lMessages.push_back(Msg(EWindowMsg::Close));
  m_System.m_bRunning = 1;
  m_System.RunLoopPass();
  // The close message reaches the application as a single event with BUTTON_CLOSE, and the
  // application's quit flag is set by the end of the pass.
  EXPECT_EQ(m_pApp->m_iQuit, 1);
  ASSERT_EQ(m_pApp->m_lEvents.size(), 1u);
  EXPECT_EQ(m_pApp->m_lEvents[0].m_uButtons, BUTTON_CLOSE);
}

TEST_F(WindowProc, MessagesBeforeTheLoopRunsAreIgnored)
{
  // The scripted system starts out running, so the state before the loop has to be set explicitly.
  m_System.m_bRunning = 0;
  m_System.WindowProc(Msg(EWindowMsg::Close));
  m_System.WindowProc(Key(EWindowMsg::KeyDown, 'A', u'a'));
  EXPECT_EQ(m_pApp->m_iQuit, 0);
  EXPECT_TRUE(m_pApp->m_lEvents.empty());
}

namespace
{
// Joins from inside a window message, as a handler that waits for a thread does.
class CPumpingApp : public CTraceApp
{
public:
  using CTraceApp::CTraceApp;
  // 99 is a size the test's queue never has, so the check also fails if the handler did not run.
  size_t m_uPendingInsideHandler = 99;
  // Must be set before a close message arrives, because the handler reads it without a null check.
  std::deque<CWindowMessage>* m_pQueue = nullptr;
  void OnCloseRequest() override
  {
    // This call is made during a dispatch and has to return with the queue untouched. The size
    // taken next shows whether it did.
    PumpMessages(m_pSystem);
    m_uPendingInsideHandler = m_pQueue->size();
    CTraceApp::OnCloseRequest();
  }
};
} // namespace

TEST_F(WindowProc, PumpMessagesServicesEveryPendingWindowMessage)
{
  CWindowMessage size = Msg(EWindowMsg::Size);
  size.m_iWidth = 640;
  size.m_iHeight = 360;
  m_System.m_lMessages = {Key(EWindowMsg::KeyDown, 'A', u'a'), size, Key(EWindowMsg::KeyUp, 'A'), Msg(EWindowMsg::Close)};
  // Unlike a loop pass, which takes one message, this call empties the queue. The order is kept,
  // so the key goes down before it comes up, and m_bInDispatch is back at 0 afterwards.
  PumpMessages(&m_System);
  EXPECT_TRUE(m_System.m_lMessages.empty());
  EXPECT_EQ(m_pApp->Keys(), "down(65,97)up(65)");
  EXPECT_EQ(m_System.m_iResizes, 1);
  EXPECT_EQ(m_pApp->m_iQuit, 1);
  EXPECT_EQ(m_System.m_bInDispatch, 0);
  // Messages only: no update, frame or audio while waiting.
  EXPECT_EQ(m_lTrace, (std::vector<std::string>{"message", "message", "message", "message"}));
}

TEST_F(WindowProc, PumpMessagesLeavesMessagesAloneWhereItMustNotDispatch)
{
  struct Row
  {
    const char* what;
    bool running;
    bool inDispatch;
    bool otherThread;
  };
  // Each row breaks a single condition: the loop must be running, no dispatch may be under way,
  // and the call must come from the main thread. The message has to stay queued in all three
  // cases.
  const Row rows[] = {
    {"before the loop runs", false, false, false},
    {"inside the loop's own dispatch", true, true, false},
    {"off the main thread", true, false, true},
  };
  for (const Row& row : rows)
  {
    CScriptedSystem system;
    CTraceApp* app = new CTraceApp(&system);
    system.TakeApplication(app);
    system.m_lMessages = {Key(EWindowMsg::KeyDown, 'A', u'a')};
    system.m_bRunning = row.running ? 1 : 0;
    system.m_bInDispatch = row.inDispatch ? 1 : 0;
    if (row.otherThread)
    {
      std::thread waiter([&] { PumpMessages(&system); });
      // The join comes before the checks, so the queue is not read while the other thread may
      // still use it.
      waiter.join();
    }
    else
      PumpMessages(&system);
    EXPECT_EQ(system.m_lMessages.size(), 1u) << row.what;
    EXPECT_EQ(app->Keys(), "") << row.what;
  }
}

TEST_F(WindowProc, AHandlerThatPumpsIsNotReentered)
{
  CPumpingApp* app = new CPumpingApp(&m_System);
  app->m_pQueue = &m_System.m_lMessages;
  // Replaces the fixture's application, so m_pApp is not used from here on.
  m_System.TakeApplication(app);
  // Close is taken first and leaves one message, the key. If the inner call dispatched it, the
  // handler would count 0 instead of 1.
  m_System.m_lMessages = {Msg(EWindowMsg::Close), Key(EWindowMsg::KeyDown, 'A', u'a')};
  PumpMessages(&m_System);
  // The key waited while the close handler ran, then came in turn.
  EXPECT_EQ(app->m_uPendingInsideHandler, 1u);
  EXPECT_TRUE(m_System.m_lMessages.empty());
  EXPECT_EQ(app->Keys(), "down(65,97)");
}
