/*
 * Hands input events to typed handlers and gives the application interface its default behaviour.
 * OnInputEvent picks one virtual handler by the event's kind, and the base handlers do nothing, so
 * a derived class overrides just those it wants. CApp copies the system's device pointers once, at
 * construction, and can exist without a system: the hooks that use it test it first. The hooks
 * that do act set up a display, clear the target or record a wish to quit.
 */
#include "Vantro/App.h"

#include <cstdlib>
#include <ctime>

#include "Vantro/Rand15.h"
#include "Vantro/System.h"

void CInputListener::OnInputEvent(const CInputEvent& event)
{
  switch (event.m_uKind)
  {
  case CInputEvent::PointerDown: OnPointerDown(event.m_Point, event); break;
  case CInputEvent::PointerMove: OnPointerMove(event.m_Point, event); break;
  case CInputEvent::PointerUp: OnPointerUp(event); break;
  case CInputEvent::ButtonsDown: OnButtonDown(event.m_uButtons, event); break;
  case CInputEvent::ButtonsUp: OnButtonUp(event.m_uButtons, event); break;
  case CInputEvent::KeyDown: OnKeyDown(event.m_Key.m_uCode, event.m_Key.m_iChar, event); break;
  case CInputEvent::KeyUp: OnKeyUp(event.m_Key.m_uCode, event); break;
  case CInputEvent::Axis: OnAxis(event.m_uAxis, event.m_afAxis[0], event.m_afAxis[1], event.m_afAxis[2]); break;
  default: break;
  }
}

void CInputListener::OnPointerDown(const CIntPoint&, const CInputEvent&) {}
void CInputListener::OnPointerMove(const CIntPoint&, const CInputEvent&) {}
void CInputListener::OnPointerUp(const CInputEvent&) {}
void CInputListener::OnButtonDown(uint32_t, const CInputEvent&) {}
void CInputListener::OnButtonUp(uint32_t, const CInputEvent&) {}
void CInputListener::OnKeyDown(uint8_t, int32_t, const CInputEvent&) {}
void CInputListener::OnKeyUp(uint8_t, const CInputEvent&) {}
void CInputListener::OnAxis(uint8_t, float, float, float) {}

// Calls OnButtonDown directly with a made-up event, past OnInputEvent, and sends just the press.
// Key 13, for example, arrives as button 0x10 from device 0, the event's default.
bool CInputListener::ForwardKeyAsButton(uint8_t key)
{
  uint32_t button = 0;
  switch (key)
  {
  case 13: button = 0x10; break;
  case 27: button = 0x400; break;
  case 147: button = 0x1; break;
  case 148: button = 0x2; break;
  case 149: button = 0x4; break;
  case 150: button = 0x8; break;
  default: return false;
  }
  CInputEvent event;
  event.m_uKind = CInputEvent::ButtonsDown;
  event.m_uButtons = button;
  OnButtonDown(button, event);
  return true;
}

CApp::CApp(CSystemBase* system) : m_pSystem(system)
{
  // With a null system the pointers keep their null defaults.
  if (system)
  {
    m_pDisplay = system->m_pDisplay;
    m_pInput = system->m_pInput;
    m_pSound = system->m_pSound;
    m_pInternet = system->m_pInternet;
  }
  // The seed is the clock in whole seconds, so two starts within the same second get the same
  // seed.
  SeedRand15(static_cast<uint32_t>(time(nullptr)));
  for (int i = 0; i < 20; ++i)
    (void)Rand15();
}

CApp::~CApp() = default;

void CApp::ParseCommandLine(const char*, bool) {}

void CApp::SetupVideoMode()
{
  if (m_pSystem)
    m_pSystem->AddDefaultDisplay();
}

void CApp::RenderStartupFrame(std::vector<CImageD3D*>&)
{
  if (m_pSystem)
    m_pSystem->ClearCurrentTarget(0);
}

void CApp::Init() {}
void CApp::OnResize(int, const CIntPoint&) {}
void CApp::OnFocusLost() {}
void CApp::OnFocusGained() {}
void CApp::EnsureConfigLoaded() {}
void CApp::OnUserSignOut() {}
void CApp::ReservedHook0() {}
void CApp::OnControllerDisconnected() {}
void CApp::RequestScreenshot(bool) {}
bool CApp::AskYesNo() { return false; }

void CApp::OnCloseRequest()
{
  // Set before the system is tested, so quitting is recorded even without one.
  m_iQuit = 1;
  if (m_pSystem)
    m_pSystem->PressButtons(kButtonClose, 0);
}

void CApp::OnCrash() {}
void CApp::ReservedHook1() {}
void CApp::Update() {}
void CApp::Render(std::vector<CImageD3D*>&, int) {}
