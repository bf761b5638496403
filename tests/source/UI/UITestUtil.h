#pragma once
// Helpers of the UI tests: input events played into a real root through the
// game's input-recording records, and controls that log what reaches them.

#include <memory>
#include <string>
#include <vector>

#include "InputRecording.h"
#include "UI/UI_Control.h"

namespace UITest
{
inline CInputEvent Pointer(uint8_t kind, int x, int y)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Point = CIntPoint{x, y};
  return event;
}
inline CInputEvent Down(int x, int y) { return Pointer(CInputEvent::PointerDown, x, y); }
inline CInputEvent Move(int x, int y) { return Pointer(CInputEvent::PointerMove, x, y); }
inline CInputEvent Up(int x, int y) { return Pointer(CInputEvent::PointerUp, x, y); }
inline CInputEvent Key(uint8_t code, int32_t character = 0, uint8_t kind = CInputEvent::KeyDown)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Key.m_uCode = code;
  event.m_Key.m_iChar = character;
  return event;
}
inline CInputEvent Buttons(uint32_t mask, uint8_t kind = CInputEvent::ButtonsDown)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_uButtons = mask;
  return event;
}
inline CInputEvent Axis(float x)
{
  CInputEvent event;
  event.m_uKind = CInputEvent::Axis;
  event.m_afAxis[0] = x;
  return event;
}

// Each event is stored as the recording stores it and played back from there.
inline void Play(CUIRoot& root, const std::vector<CInputEvent>& events)
{
  int frame = 0;
  for (const CInputEvent& event : events)
    root.OnInputEvent(CInputRecord::FromEvent(frame++, event).ToEvent());
}

using Log = std::vector<std::string>;

inline const char* KindName(uint8_t kind)
{
  static const char* const kNames[] = {"down", "move", "up", "buttons", "buttonsup", "key", "keyup", "axis"};
  return kind < 8 ? kNames[kind] : "other";
}

// Logs "<name>:<kind>" for every event its own dispatch hands to a handler,
// then lets the base handle it.
template <class Base>
class CLogged : public Base
{
public:
  template <class... Args>
  CLogged(Log* log, std::string name, Args&&... args) : Base(std::forward<Args>(args)...), m_pLog(log), m_sName(std::move(name))
  {
  }
  void Note(const char* what) const
  {
    if (m_pLog)
      m_pLog->push_back(m_sName + ":" + what);
  }
  void OnPointerDown(const CIntPoint& p, const CInputEvent& e) override { Note("down"); Base::OnPointerDown(p, e); }
  void OnPointerMove(const CIntPoint& p, const CInputEvent& e) override { Note("move"); Base::OnPointerMove(p, e); }
  void OnPointerUp(const CInputEvent& e) override { Note("up"); Base::OnPointerUp(e); }
  void OnButtonDown(uint32_t b, const CInputEvent& e) override { Note("buttons"); Base::OnButtonDown(b, e); }
  void OnButtonUp(uint32_t b, const CInputEvent& e) override { Note("buttonsup"); Base::OnButtonUp(b, e); }
  void OnKeyDown(uint8_t k, int32_t c, const CInputEvent& e) override { Note("key"); Base::OnKeyDown(k, c, e); }
  void OnKeyUp(uint8_t k, const CInputEvent& e) override { Note("keyup"); Base::OnKeyUp(k, e); }
  void OnAxis(uint8_t a, float x, float y, float z) override { Note("axis"); Base::OnAxis(a, x, y, z); }
  void OnFocus() override { Note("OnFocus"); Base::OnFocus(); }
  void OnFocusLost() override { Note("OnFocusLost"); Base::OnFocusLost(); }

  Log* m_pLog;
  std::string m_sName;
};

// A plain hit-testable control at a rectangle.
class CBox : public CUIControl
{
public:
  explicit CBox(const CIntRect& rect, bool hitTestable = true)
  {
    m_Rect = rect;
    if (hitTestable)
      m_uFlags |= kUIFlag_HitTestable;
  }
};

// A modal control at a rectangle (not hit-testable itself, as tree menus are).
class CModalBox : public CUIModalControl
{
public:
  explicit CModalBox(const CIntRect& rect) { m_Rect = rect; }
};

using CLoggedRoot = CLogged<CUIRoot>;
using CLoggedBox = CLogged<CBox>;
using CLoggedModal = CLogged<CModalBox>;
} // namespace UITest
