// The window layer's event translation, fed through SDL's own queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Vantro/Platform/Window.h"

namespace
{
void PushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scan, bool repeat = false)
{
  SDL_Event e = {};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scan;
  e.key.repeat = repeat ? 1 : 0;
  // Kept in step with the type, so that a pushed event does not contradict itself.
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

void PushText(const char* utf8)
{
  SDL_Event e = {};
  e.type = SDL_TEXTINPUT;
  // The event holds a fixed array; longer text would be cut to fit with its terminator.
  SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
  SDL_PushEvent(&e);
}

struct WindowLayer : testing::Test
{
  void SetUp() override
  {
    ASSERT_TRUE(Sys_EventsInit());
    // Starting the event system may queue events of its own; they are dropped so that the first
    // message a test peeks is the one it pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
};
} // namespace

TEST_F(WindowLayer, KeyDownTakesItsCharacterAlong)
{
  // Three events make two messages: the text is folded into the key press before it. The bytes C3
  // A9 are one UTF-16 unit, 00E9.
  PushKey(SDL_KEYDOWN, SDLK_e, SDL_SCANCODE_E);
  PushText("\xC3\xA9"); // é
  PushKey(SDL_KEYUP, SDLK_e, SDL_SCANCODE_E);
  CWindowMessage m;
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::KeyDown);
  EXPECT_EQ(m.m_uVirtualKey, uint32_t('E'));
  ASSERT_EQ(m.m_iUnitCount, 1);
  EXPECT_EQ(m.m_aUnits[0], u'\u00e9');
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::KeyUp);
  EXPECT_FALSE(Sys_PeekWindowMessage(m));
}

TEST_F(WindowLayer, BackspaceCarriesItsErasingCharacterAlsoWhenRepeated)
{
  // No text event is pushed here, so the character 0x08 has to come from the translation itself,
  // for the first press and for the repeat.
  PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true);
  // Other keys that type nothing carry no character.
  PushKey(SDL_KEYDOWN, SDLK_DELETE, SDL_SCANCODE_DELETE);
  CWindowMessage m;
  for (bool repeat : {false, true})
  {
    ASSERT_TRUE(Sys_PeekWindowMessage(m));
    EXPECT_EQ(m.m_Kind, EWindowMsg::KeyDown);
    EXPECT_EQ(m.m_uVirtualKey, 0x08u);
    EXPECT_EQ(m.m_bRepeat, repeat);
    ASSERT_EQ(m.m_iUnitCount, 1) << "repeat " << repeat;
    EXPECT_EQ(m.m_aUnits[0], 0x08);
  }
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_uVirtualKey, 0x2Eu);
  EXPECT_EQ(m.m_iUnitCount, 0);
}

TEST_F(WindowLayer, OneEventPerCallAndCharactersBeyondTheBasicPlane)
{
  // Text without a key press before it is a message of its own, and the key that follows is not
  // merged into it. U+1F600 less 0x10000 is 0xF600: the upper ten bits 0x3D give D83D, the lower
  // ten 0x200 give DE00.
  PushText("\xF0\x9F\x98\x80"); // U+1F600
  PushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, true);
  CWindowMessage m;
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::Text);
  ASSERT_EQ(m.m_iUnitCount, 2);
  EXPECT_EQ(m.m_aUnits[0], 0xD83D);
  EXPECT_EQ(m.m_aUnits[1], 0xDE00);
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::KeyDown);
  EXPECT_EQ(m.m_uVirtualKey, 0x25u);
  EXPECT_TRUE(m.m_bRepeat);
  EXPECT_EQ(m.m_iUnitCount, 0);
}

TEST_F(WindowLayer, MouseAndWindowEvents)
{
  SDL_Event e = {};
  e.type = SDL_MOUSEWHEEL;
  // One notch towards the user; the message counts 120 to a notch, so -120.
  e.wheel.y = -1;
  SDL_PushEvent(&e);
  // Cleared between uses because SDL_Event is a union: bytes of the previous event would otherwise
  // show through in the next one.
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 640;
  e.window.data2 = 360;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);

  // Messages come out in the order the events were pushed, one per call.
  CWindowMessage m;
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::MouseWheel);
  EXPECT_EQ(m.m_iWheelDelta, -120);
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::RButtonDown);
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::Size);
  EXPECT_EQ(m.m_iWidth, 640);
  EXPECT_EQ(m.m_iHeight, 360);
  ASSERT_TRUE(Sys_PeekWindowMessage(m));
  EXPECT_EQ(m.m_Kind, EWindowMsg::Close);
}

TEST(WindowLayerKeys, VirtualKeyNumbering)
{
  struct Row
  {
    SDL_Keycode sym;
    SDL_Scancode scan;
    uint32_t vk;
  };
  // Letters and digits use their upper-case ASCII codes, left and right modifiers share one
  // number, and keypad digits count up from 0x60, so keypad 5 is 0x65.
  const Row rows[] = {
    {SDLK_a, SDL_SCANCODE_A, 'A'},          {SDLK_z, SDL_SCANCODE_Z, 'Z'},
    {SDLK_7, SDL_SCANCODE_7, '7'},          {SDLK_F1, SDL_SCANCODE_F1, 0x70},
    {SDLK_F12, SDL_SCANCODE_F12, 0x7B},     {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27}, {SDLK_DELETE, SDL_SCANCODE_DELETE, 0x2E},
    {SDLK_UP, SDL_SCANCODE_UP, 0x26},       {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},   {SDLK_LALT, SDL_SCANCODE_LALT, 18},
    {SDLK_KP_5, SDL_SCANCODE_KP_5, 0x65},   {SDLK_KP_0, SDL_SCANCODE_KP_0, 0x60},
    {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},   {SDLK_MINUS, SDL_SCANCODE_MINUS, 0xBD},
    // The key left of 1 by its place, whatever the layout prints on it.
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192}, {SDLK_CARET, SDL_SCANCODE_GRAVE, 192},
    {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Sys_VirtualKeyFromSdl(row.sym, row.scan), row.vk) << SDL_GetKeyName(row.sym);
}
