#pragma once
// STAND-IN for what the game state reads of the interface (the UI root, the
// map, inventory and pause screens and the front end replace it): the busy
// states that keep the map from opening by itself, the use-blocked-until
// clock, the inventory view, the telescope blend, the front end's blocking
// bit, the developers' stress-test level, the HUD fruit counter's request,
// the script that waits for a button and the script that owns the dialog.
// Opening the map only sets its flag; nothing is drawn. The telescope
// view and its two prompts are the interface's own.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_SlowMotion.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/ValueText.h"

class CObject;
class CObject_Script;
class CImageD3D;

class CKestrune_UI
{
public:
  // CKestrune_Map::Open.
  void OpenMap()
  {
    m_bMapOpen = true;
    ++m_iMapOpenings;
  }
  // Any state that keeps the map screen from opening by itself.
  bool BlocksMapNotice() const
  {
    return m_iDialogueState != 0 || m_iMode != UiMode_Normal || m_pWaitingScript || m_iInventoryFade == 0x10000 || m_bMapOpen ||
           m_iPauseMenuItems != 0 || m_bSplashShown;
  }

  // The HUD fruit counter shows itself for a while (frame: the
  // application's frame counter), telling whether the count changed.
  void ShowFruitCounter(bool changed, int32_t frame)
  {
    m_iFruitCounterStamp = frame;
    m_bFruitCounterChanged = changed;
    ++m_iFruitCounterRequests;
  }

  // The waiting script is resumed with the button's value (1 the use
  // button, 0 back or map) and forgotten; false when none waits.
  bool PressWaitButton(int32_t value);
  // CKestrune_Dialog::End and the dialog-active flag cleared.
  void EndDialog();
  // The player's use, back and side presses for the open script screens
  // (dialog, menu, credits); whether one took the press.
  bool HandleScreenButtons(bool use, bool back, bool left, bool right);
  // Drops the splash image: nothing is drawn over the screen.
  void ClearSplashImage()
  {
    m_spSplashImage.reset();
    m_bSplashShown = false;
  }

  // Every frame while a telescope is active: the view's alpha from the
  // telescope's blend and the 8-tick fade once it is fully in; the view is
  // dropped once the camera has left it outside the telescope mode.
  // Whether a telescope is still active.
  bool UpdateTelescopeView(int32_t tick);
  // The prompts' callback: back to the normal mode, the active telescope's
  // use press (which ends its view), the prompts cleared.
  static void EndTelescopeView(void* ui);
  // No telescope, rectangle, image or alpha (the image's target goes).
  void DropTelescopeView();

  enum EUiMode
  {
    UiMode_Normal = 0,
    UiMode_Telescope = 2,
  };
  int32_t m_iMode = UiMode_Normal;
  CObject* m_pActiveTelescope = nullptr; // not owned
  CFloatRect m_TelescopeRect{0.0f, 0.0f, 0.0f, 0.0f}; // world pixels of the telescope's level
  CFixedFade m_TelescopeFade;
  std::shared_ptr<CImageD3D> m_spTelescopeImage; // the view's render target
  float m_fTelescopeAlpha = 0.0f;                 // the view image's alpha as drawn
  CUI_SystemButtons m_SystemButtons;

  int32_t m_iDialogueState = 0;
  CObject_Script* m_pDialogScript = nullptr;  // not owned: the script whose dialog is open
  CObject_Script* m_pWaitingScript = nullptr; // not owned: waits in "waitButton"
  bool m_bInventoryShown = false;
  int32_t m_iInventoryFade = 0;     // 16.16, 0x10000 fully open
  b2Body* m_pInventoryBody = nullptr; // the body the inventory view centres on, or the ball
  bool m_bMapOpen = false;
  int32_t m_iMapOpenings = 0;
  int32_t m_iPauseMenuItems = 0;
  bool m_bSplashShown = false;
  int32_t m_iUseBlockedUntil = -1; // game clock frames
  bool m_bFrontEndBlocking = false;
  std::string m_sStressTestLevel; // "debug_stresstest", empty when off
  int32_t m_iFruitCounterStamp = 0; // 0 while hidden
  bool m_bFruitCounterChanged = false;
  int32_t m_iFruitCounterRequests = 0;
  bool m_bFruitCounterHiding = false;   // the counter is on its way out
  int32_t m_iFruitCounterChangeFrame = 0; // the application frame of the last change
  // STAND-IN members of the script screens: the dialog and the splash
  // image ("showSplashScreen"), drawn over the screen fitted to it.
  CKestrune_Dialog m_Dialog;
  std::shared_ptr<CImageD3D> m_spSplashImage;
};

inline CKestrune_UI& GetKestruneUI()
{
  static CKestrune_UI s_UI;
  return s_UI;
}
