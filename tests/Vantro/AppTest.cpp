/*
 * Drives the input dispatcher and the application base class through small recording subclasses. A
 * test builds one event, hands it to the listener, and compares the text the handler left behind,
 * so a wrong handler and a wrong argument show up in the same comparison. The application tests
 * put a system on the stack; where it takes an application over, the application must come from
 * the heap, because the system deletes it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/System.h"

namespace
{
// Records which handler each event reached.
class CRecordingListener : public CInputListener
{
public:
  std::vector<std::string> m_lCalls;
  CInputEvent m_LastEvent;
  // Kept unsigned beside the text, which holds the buttons as a signed int.
  uint32_t m_uLastButtons = 0;

  void OnPointerDown(const CIntPoint& p, const CInputEvent&) override { Add("down", p.x, p.y); }
  void OnPointerMove(const CIntPoint& p, const CInputEvent&) override { Add("move", p.x, p.y); }
  void OnPointerUp(const CInputEvent& e) override
  {
    // This handler gets no separate point, so the event is copied for a test to look at and the
    // text carries plain zeros.
    m_LastEvent = e;
    Add("up", 0, 0);
  }
  void OnButtonDown(uint32_t b, const CInputEvent&) override
  {
    m_uLastButtons = b;
    Add("bdown", static_cast<int>(b), 0);
  }
  void OnButtonUp(uint32_t b, const CInputEvent&) override { Add("bup", static_cast<int>(b), 0); }
  void OnKeyDown(uint8_t k, int32_t c, const CInputEvent&) override { Add("kdown", k, c); }
  void OnKeyUp(uint8_t k, const CInputEvent&) override { Add("kup", k, 0); }
  void OnAxis(uint8_t a, float x, float y, float z) override
  {
    // Folds three floats into one integer so that their order shows: 1, 2, 3 gives 100 + 20 + 3 =
    // 123, while swapped axes would give another number.
    Add("axis", a, static_cast<int>(x * 100 + y * 10 + z));
  }

private:
  void Add(const char* name, int a, int b) { m_lCalls.push_back(std::string(name) + ":" + std::to_string(a) + "," + std::to_string(b)); }
};

CInputEvent MakeEvent(uint8_t kind)
{
  CInputEvent e;
  e.m_uKind = kind;
  return e;
}
} // namespace

TEST(InputListener, DispatchesEachKindToItsHandler)
{
  struct Row
  {
    uint8_t kind;
    const char* expected;
  };
  // The two numbers after the name are the handler's arguments; the pointer-up row expects zeros
  // although a point is set for it.
  const Row rows[] = {
    {0, "down:3,-4"}, {1, "move:3,-4"}, {2, "up:0,0"},      {3, "bdown:3,0"},
    {4, "bup:3,0"},   {5, "kdown:3,-4"}, {6, "kup:3,0"},     {7, "axis:2,123"},
  };
  for (const Row& row : rows)
  {
    CRecordingListener listener;
    CInputEvent e = MakeEvent(row.kind);
    // Fills just the payload that belongs to the kind. The negative coordinate and character would
    // expose a conversion to unsigned.
    if (row.kind <= 2)
      e.m_Point = CIntPoint{3, -4};
    else if (row.kind <= 4)
      e.m_uButtons = 3;
    else if (row.kind <= 6)
    {
      e.m_Key.m_uCode = 3;
      e.m_Key.m_iChar = -4;
    }
    else
    {
      e.m_uAxis = 2;
      e.m_afAxis[0] = 1.0f;
      e.m_afAxis[1] = 2.0f;
      e.m_afAxis[2] = 3.0f;
    }
    listener.OnInputEvent(e);
    // Must stop the test here on a mismatch, since the next line indexes the first call.
    ASSERT_EQ(listener.m_lCalls.size(), 1u) << "kind " << int(row.kind);
    EXPECT_EQ(listener.m_lCalls[0], row.expected) << "kind " << int(row.kind);
  }
}

TEST(InputListener, KindsAboveSevenReachNoHandler)
{
  for (int kind : {8, 9, 200, 255})
  {
    CRecordingListener listener;
    listener.OnInputEvent(MakeEvent(static_cast<uint8_t>(kind)));
    EXPECT_TRUE(listener.m_lCalls.empty()) << kind;
  }
}

TEST(InputListener, PointerUpReceivesTheWholeEvent)
{
  CRecordingListener listener;
  CInputEvent e = MakeEvent(CInputEvent::PointerUp);
  e.m_uDevice = 1;
  e.m_Point = CIntPoint{7, 9};
  listener.OnInputEvent(e);
  EXPECT_EQ(listener.m_LastEvent.m_uDevice, 1);
  EXPECT_EQ(listener.m_LastEvent.m_Point.x, 7);
  EXPECT_EQ(listener.m_LastEvent.m_Point.y, 9);
}

TEST(InputListener, EventPayloadLayout)
{
  CInputEvent e;
  // The code is expected at byte 4 and the character at byte 8 of the event. 0x20AC needs two
  // bytes, so a character narrowed to one byte would fail.
  e.m_Key.m_uCode = 0x41;
  e.m_Key.m_iChar = 0x20AC;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&e);
  EXPECT_EQ(bytes[4], 0x41);
  int32_t character = 0;
  memcpy(&character, bytes + 8, 4);
  EXPECT_EQ(character, 0x20AC);
}

TEST(InputListener, ForwardKeyAsButton)
{
  struct Row
  {
    uint8_t key;
    bool forwarded;
    uint32_t button;
  };
  const Row rows[] = {
    {13, true, 0x10},   {27, true, 0x400},  {147, true, 0x1},   {148, true, 0x2},
    {149, true, 0x4},   {150, true, 0x8},   {9, false, 0},      {'A', false, 0},
    {129, false, 0},    {140, false, 0},    {0, false, 0},
  };
  for (const Row& row : rows)
  {
    CRecordingListener listener;
    EXPECT_EQ(listener.ForwardKeyAsButton(row.key), row.forwarded) << int(row.key);
    if (row.forwarded)
    {
      ASSERT_EQ(listener.m_lCalls.size(), 1u);
      // The recorded buttons start at 0 and are set by the button-down handler alone, so a
      // non-zero match also proves which handler was called.
      EXPECT_EQ(listener.m_uLastButtons, row.button) << int(row.key);
    }
    else
    {
      EXPECT_TRUE(listener.m_lCalls.empty()) << int(row.key);
    }
  }
}

namespace
{
// Notes the event first and then passes it on, so that the base class still does its own handling
// and the test can check the result.
class CCloseApp : public CApp
{
public:
  using CApp::CApp;
  std::vector<CInputEvent> m_lEvents;
  void OnInputEvent(const CInputEvent& e) override
  {
    m_lEvents.push_back(e);
    CApp::OnInputEvent(e);
  }
};
} // namespace

TEST(App, ConstructionTakesTheSystemsPointers)
{
  CSystemBase system;
  CApp app(&system);
  EXPECT_EQ(app.m_pSystem, &system);
  EXPECT_EQ(app.m_pInput, system.m_pInput);
  EXPECT_EQ(app.m_iQuit, 0);
  EXPECT_EQ(app.m_iFrameCounter, 0);
  EXPECT_EQ(app.m_bInputSeen, 1);
}

TEST(App, BaseCloseRequestQuitsAndPressesTheCloseButton)
{
  CSystemBase system;
  CCloseApp* app = new CCloseApp(&system);
  system.TakeApplication(app);
  // Construction leaves this flag at 1; without the reset the last check would pass even if the
  // event never reached the base handler.
  app->m_bInputSeen = 0;
  app->OnCloseRequest();
  EXPECT_EQ(app->m_iQuit, 1);
  ASSERT_EQ(app->m_lEvents.size(), 1u);
  EXPECT_EQ(app->m_lEvents[0].m_uKind, CInputEvent::ButtonsDown);
  EXPECT_EQ(app->m_lEvents[0].m_uDevice, 0);
  EXPECT_EQ(app->m_lEvents[0].m_uButtons, 0x2000000u);
  EXPECT_EQ(app->m_bInputSeen, 1);
}

TEST(App, SystemOwnsItsApplication)
{
  struct CCountingApp : CApp
  {
    int* m_pDeaths;
    CCountingApp(CSystemBase* s, int* deaths) : CApp(s), m_pDeaths(deaths) {}
    ~CCountingApp() override { ++*m_pDeaths; }
  };
  // Declared outside the inner block because the destructors write through its address when the
  // system goes away.
  int deaths = 0;
  {
    CSystemBase system;
    system.TakeApplication(new CCountingApp(&system, &deaths));
    system.TakeApplication(new CCountingApp(&system, &deaths));
    EXPECT_EQ(deaths, 1); // the one held before was deleted
  }
  EXPECT_EQ(deaths, 2);
}
