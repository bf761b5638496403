#pragma once
// The application interface the system drives, and the input-listener
// interface every receiver of input events implements.

#include <atomic>
#include <cstdint>
#include <vector>

class CSystemBase;
class CDisplay;
class CInputState;
class CSound_Wwise;
class CInternetBase;
class CImageD3D;

struct CIntPoint
{
  int32_t x = 0;
  int32_t y = 0;
};

// One input event; passed by reference, never kept.
struct CInputEvent
{
  enum Kind : uint8_t
  {
    PointerDown = 0,
    PointerMove = 1,
    PointerUp = 2,
    ButtonsDown = 3,
    ButtonsUp = 4,
    KeyDown = 5,
    KeyUp = 6,
    Axis = 7,
  };

  uint16_t m_uDevice = 0; // 0 keyboard and mouse, 1 game pad
  uint8_t m_uKind = 0;
  uint8_t m_uAxis = 0; // kind 7 only
  union
  {
    CIntPoint m_Point; // kinds 0-2
    uint32_t m_uButtons; // kinds 3-4
    struct
    {
      uint8_t m_uCode;
      uint8_t m_aPad[3];
      int32_t m_iChar; // kind 5 only
    } m_Key; // kinds 5-6
    float m_afAxis[3]; // kind 7
  };

  CInputEvent() : m_afAxis{0.0f, 0.0f, 0.0f} {}
};
static_assert(sizeof(CInputEvent) == 16, "input events are stored in recordings");

class CInputListener
{
public:
  virtual ~CInputListener() = default;

  // Dispatches by kind; kinds 8 and above reach no handler.
  virtual void OnInputEvent(const CInputEvent& event);
  virtual void OnPointerDown(const CIntPoint& point, const CInputEvent& event);
  virtual void OnPointerMove(const CIntPoint& point, const CInputEvent& event);
  virtual void OnPointerUp(const CInputEvent& event);
  virtual void OnButtonDown(uint32_t buttons, const CInputEvent& event);
  virtual void OnButtonUp(uint32_t buttons, const CInputEvent& event);
  virtual void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event);
  virtual void OnKeyUp(uint8_t key, const CInputEvent& event);
  virtual void OnAxis(uint8_t axis, float x, float y, float z);

  // Lets a keyboard drive menus like a pad: Enter, Escape and the arrows
  // become pad buttons. True when the key was forwarded.
  bool ForwardKeyAsButton(uint8_t key);
};

class CApp : public CInputListener
{
public:
  explicit CApp(CSystemBase* system);
  ~CApp() override;

  virtual void ParseCommandLine(const char* commandLine, bool secondPass);
  virtual void SetupVideoMode();
  virtual void RenderStartupFrame(std::vector<CImageD3D*>& scratchImages);
  virtual void Init();
  virtual void OnResize(int displayIndex, const CIntPoint& size);
  virtual void OnFocusLost();
  virtual void OnFocusGained();
  virtual void EnsureConfigLoaded();
  virtual void OnUserSignOut();
  virtual void ReservedHook0();
  virtual void OnControllerDisconnected();
  virtual void RequestScreenshot(bool controlHeld);
  virtual bool AskYesNo();
  virtual void OnCloseRequest();
  virtual void OnCrash();
  virtual void ReservedHook1();
  virtual void Update();
  virtual void Render(std::vector<CImageD3D*>& scratchImages, int reserved);

  CSystemBase* m_pSystem = nullptr;
  CDisplay* m_pDisplay = nullptr;
  CInputState* m_pInput = nullptr; // device 0 then device 1
  CSound_Wwise* m_pSound = nullptr;
  CInternetBase* m_pInternet = nullptr;
  // Advanced once per frame; the slowdown watchdog reads it from its thread.
  std::atomic<int32_t> m_iFrameCounter{0};
  int32_t m_iQuit = 0;
  uint8_t m_bInputSeen = 1;
  // Set while the application draws nothing (suspended without the focus):
  // the system shows the last frame again instead of an undrawn one.
  uint8_t m_bDrawsNothing = 0;
};

// Pad buttons the keyboard stands in for.
constexpr uint32_t kButtonClose = 0x2000000;
