/*
 * Feeds made-up pad readings, key presses and events into the input code, then checks the state
 * left in an array of two CInputState and the events sent to a CApp. CEventLog records those
 * events in order, so what was sent can be compared with what is held. The pad tests read element
 * 1 of the array, the key test element 0. Held buttons carry over from one ApplyPadReading call to
 * the next, so some tests clear the log between steps to see one step alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Vantro/Input.h"

namespace
{
class CEventLog : public CApp
{
public:
  CEventLog() : CApp(nullptr) {}
  std::vector<CInputEvent> m_lEvents;
  void OnInputEvent(const CInputEvent& e) override { m_lEvents.push_back(e); }

  // Keeps arrival order and repeats, so comparing the result with a list checks order and number
  // of events, not just which buttons occurred.
  std::vector<uint32_t> Buttons(uint8_t kind) const
  {
    std::vector<uint32_t> out;
    for (const CInputEvent& e : m_lEvents)
      if (e.m_uKind == kind)
        out.push_back(e.m_uButtons);
    return out;
  }
};

// googletest builds a new fixture for each test, so no held button or recorded event leaks from
// one test into another.
struct CInputFixture : testing::Test
{
  CInputState m_aStates[2];
  CEventLog m_App;
  CIntPoint m_Display{1000, 500};
};

CPadReading Pad(uint16_t buttons = 0)
{
  CPadReading pad;
  pad.m_bConnected = true;
  pad.m_uButtons = buttons;
  return pad;
}
} // namespace

using Input = CInputFixture;

TEST_F(Input, ReleasedButtonsGoOutOnePerPass)
{
  ApplyPadReading(m_aStates, &m_App, m_Display, Pad(0x1000 | 0x2000)); // A and B
  EXPECT_EQ(m_App.Buttons(CInputEvent::ButtonsDown), (std::vector<uint32_t>{0x10, 0x20}));
  m_App.m_lEvents.clear();
  ApplyPadReading(m_aStates, &m_App, m_Display, Pad(0));
  // Both buttons are missing from this reading, yet one ButtonsUp goes out. 0x20 stays held until
  // the same empty reading is applied again.
  EXPECT_EQ(m_App.Buttons(CInputEvent::ButtonsUp), (std::vector<uint32_t>{0x10}));
  EXPECT_EQ(m_aStates[1].m_uHeld & 0x30u, 0x20u);
  m_App.m_lEvents.clear();
  ApplyPadReading(m_aStates, &m_App, m_Display, Pad(0));
  EXPECT_EQ(m_App.Buttons(CInputEvent::ButtonsUp), (std::vector<uint32_t>{0x20}));
  EXPECT_EQ(m_aStates[1].m_uHeld, 0u);
}

TEST_F(Input, LeftStickActsAsDPad)
{
  struct Row
  {
    float x, y; // y positive upwards
    uint32_t expected;
  };
  // 0.5 * sin(60) is 0.433 and 0.5 * cos(60) is 0.25, so the angle is measured from straight up,
  // and 60 degrees still presses both directions.
  const float r = 0.5f;
  const Row rows[] = {
    {0.25f, 0.25f, BUTTON_DPAD_UP | BUTTON_DPAD_RIGHT},
    {0.2f, 0.2f, 0},
    {0.9f, 0.0f, BUTTON_DPAD_RIGHT},
    {r * std::sin(1.0471976f), r * std::cos(1.0471976f), BUTTON_DPAD_UP | BUTTON_DPAD_RIGHT}, // 60 degrees
    {0.0f, -0.9f, BUTTON_DPAD_DOWN},
    {-0.9f, 0.0f, BUTTON_DPAD_LEFT},
    {-0.5f, -0.5f, BUTTON_DPAD_DOWN | BUTTON_DPAD_LEFT},
  };
  for (const Row& row : rows)
  {
    // Each row needs its own state: directions held from the row before would go out one per pass
    // and mix into the result.
    CInputState states[2];
    CEventLog app;
    CPadReading pad = Pad();
    pad.m_iThumbLX = static_cast<int16_t>(row.x * 32765.0f);
    pad.m_iThumbLY = static_cast<int16_t>(row.y * 32765.0f);
    ApplyPadReading(states, &app, m_Display, pad);
    EXPECT_EQ(states[1].m_uHeld, row.expected) << row.x << "," << row.y;
  }
}

TEST_F(Input, TriggersNeedMoreThanThirty)
{
  CPadReading pad = Pad();
  pad.m_uLeftTrigger = 30;
  pad.m_uRightTrigger = 31;
  ApplyPadReading(m_aStates, &m_App, m_Display, pad);
  // Comparing the whole mask also proves that the left trigger, at exactly 30, pressed nothing.
  EXPECT_EQ(m_aStates[1].m_uHeld, BUTTON_RTRIGGER);
}

TEST_F(Input, GameBitsAboveTheTriggersSurviveAPoll)
{
  // Set by hand, as no pad button stands for them here. A poll that released whatever the reading
  // lacks would start clearing them.
  m_aStates[1].m_uHeld = 0x40000 | 0x2000000;
  ApplyPadReading(m_aStates, &m_App, m_Display, Pad(0x10)); // Start
  EXPECT_EQ(m_aStates[1].m_uHeld, 0x40000u | 0x2000000u | BUTTON_START);
}

TEST_F(Input, DisconnectedPadKeepsTheLastState)
{
  ApplyPadReading(m_aStates, &m_App, m_Display, Pad(0x1000));
  m_App.m_lEvents.clear();
  CPadReading gone;
  // A reading with m_bConnected left at its default returns 0 and sends no ButtonsUp, so A stays
  // held.
  EXPECT_EQ(ApplyPadReading(m_aStates, &m_App, m_Display, gone), 0u);
  EXPECT_TRUE(m_App.m_lEvents.empty());
  EXPECT_EQ(m_aStates[1].m_uHeld, BUTTON_A);
}

TEST_F(Input, SticksAreScaledAndSentAsAxes)
{
  CPadReading pad = Pad();
  pad.m_iThumbLX = 32767;
  pad.m_iThumbRY = -32768;
  ApplyPadReading(m_aStates, &m_App, m_Display, pad);
  EXPECT_FLOAT_EQ(m_aStates[1].m_afAxes[0][0], 32767 * (1.0f / 32765.0f));
  // 32767 / 32765 is about 1.00006: axis values are not clamped and can pass 1 slightly.
  EXPECT_GT(m_aStates[1].m_afAxes[0][0], 1.0f);
  EXPECT_FLOAT_EQ(m_aStates[1].m_afAxes[1][1], -32768 * (1.0f / 32765.0f));
  EXPECT_FLOAT_EQ(m_aStates[1].m_afAxes[1][2], 1.0f);
  // Two axis events for device 1, no pointer move.
  int axes = 0;
  for (const CInputEvent& e : m_App.m_lEvents)
  {
    EXPECT_NE(e.m_uKind, CInputEvent::PointerMove);
    axes += e.m_uKind == CInputEvent::Axis;
  }
  EXPECT_EQ(axes, 2);
}

TEST_F(Input, MouseButtonSendsPointerEventsAfterTheButtonEvents)
{
  // The position is a fraction of the display: 0.25 * 1000 and 0.5 * 500 both give 250.
  CInputState::SetAxis(m_aStates, &m_App, m_Display, 0, 0.25f, 0.5f, 0.0f, 0);
  ASSERT_EQ(m_App.m_lEvents.size(), 2u);
  EXPECT_EQ(m_App.m_lEvents[1].m_uKind, CInputEvent::PointerMove);
  EXPECT_EQ(m_App.m_lEvents[1].m_Point.x, 250);
  EXPECT_EQ(m_App.m_lEvents[1].m_Point.y, 250);
  m_App.m_lEvents.clear();

  CInputState::PressButtons(m_aStates, &m_App, m_Display, BUTTON_MOUSE_LEFT, 0);
  CInputState::ReleaseButtons(m_aStates, &m_App, BUTTON_MOUSE_LEFT, 0);
  ASSERT_EQ(m_App.m_lEvents.size(), 4u);
  EXPECT_EQ(m_App.m_lEvents[0].m_uKind, CInputEvent::ButtonsDown);
  EXPECT_EQ(m_App.m_lEvents[1].m_uKind, CInputEvent::PointerDown);
  EXPECT_EQ(m_App.m_lEvents[1].m_Point.x, 250);
  EXPECT_EQ(m_App.m_lEvents[2].m_uKind, CInputEvent::ButtonsUp);
  EXPECT_EQ(m_App.m_lEvents[3].m_uKind, CInputEvent::PointerUp);
  // ReleaseButtons is not given the display, and PointerUp carries 0,0; a handler has to take the
  // position from an earlier pointer event.
  EXPECT_EQ(m_App.m_lEvents[3].m_Point.x, 0);
  EXPECT_EQ(m_App.m_lEvents[3].m_Point.y, 0);
}

TEST_F(Input, KeysMarkAndClear)
{
  m_App.m_bInputSeen = 0;
  CInputState::PressKey(m_aStates, &m_App, 65, 'a');
  EXPECT_EQ(m_aStates[0].m_abKeys[65], 1);
  EXPECT_EQ(m_aStates[0].m_iChar, 'a');
  EXPECT_EQ(m_App.m_bInputSeen, 1);
  CInputState::ReleaseKey(m_aStates, &m_App, 65, 0);
  EXPECT_EQ(m_aStates[0].m_abKeys[65], 0);
  ASSERT_EQ(m_App.m_lEvents.size(), 2u);
  EXPECT_EQ(m_App.m_lEvents[0].m_Key.m_iChar, 'a');
  EXPECT_EQ(m_App.m_lEvents[1].m_uKind, CInputEvent::KeyUp);
}

TEST_F(Input, ApplyEventChangesStateWithoutSending)
{
  CInputState state;
  CInputEvent e;
  e.m_uKind = CInputEvent::ButtonsDown;
  e.m_uButtons = 0x30;
  state.ApplyEvent(e);
  e.m_uKind = CInputEvent::ButtonsUp;
  e.m_uButtons = 0x10;
  state.ApplyEvent(e);
  // 0x30 pressed, then 0x10 released, leaves 0x20: a ButtonsUp event removes its own bits and no
  // others.
  EXPECT_EQ(state.m_uHeld, 0x20u);
  CInputEvent axis;
  axis.m_uKind = CInputEvent::Axis;
  axis.m_uAxis = 1;
  axis.m_afAxis[0] = 0.5f;
  state.ApplyEvent(axis);
  EXPECT_FLOAT_EQ(state.m_afAxes[1][0], 0.5f);
  CInputEvent bad;
  bad.m_uKind = CInputEvent::Axis;
  bad.m_uAxis = 200; // out of range: ignored, never written past the axes
  state.ApplyEvent(bad);
  CInputEvent move;
  move.m_uKind = CInputEvent::PointerMove;
  state.ApplyEvent(move);
  EXPECT_EQ(state.m_uHeld, 0x20u);
}

TEST(InputKeys, TranslateVirtualKey)
{
  struct Row
  {
    uint32_t vk;
    uint8_t code;
  };
  // Left and right Alt, Ctrl and Shift get codes of their own (141 to 146), while the generic 16
  // to 18 stay as they are. Values from 256 up give 0 and are not cut to a byte: 70000 cut to
  // eight bits would be 0x70 and come out as 129.
  const Row rows[] = {
    {'A', 65},   {0x2E, 127}, {0x70, 129}, {0x7B, 140}, {0xA4, 141}, {0xA5, 142}, {0xA2, 143},
    {0xA3, 144}, {0xA0, 145}, {0xA1, 146}, {0x26, 147}, {0x27, 148}, {0x28, 149}, {0x25, 150},
    {16, 16},    {17, 17},    {18, 18},    {255, 255},  {256, 0},    {70000, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(TranslateVirtualKey(row.vk), row.code) << row.vk;
}
