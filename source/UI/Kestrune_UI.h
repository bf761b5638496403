#pragma once
// The game's UI root: the control tree's root that the application owns,
// feeds with input before the game and draws after the world. It keeps the
// state that ties the screens together: the full-screen interaction running
// (none, a dialog, a telescope view), the dialog's fades, a script waiting
// for the player to continue, a splash image and the telescope's view,
// cover fade and vignette.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_SlowMotion.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/UI_Control.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/ValueText.h"

class CObject;
class CObject_Script;
class CKestrune_ResourceHandler;
class CStringTableRes;

// The continue sound of a waiting script, posted on game object 1.
constexpr uint32_t kUiContinueSound = 0xA559D9E2u;
constexpr int32_t kUiDialogFadeOutLag = 3;

class CKestrune_UI : public CUIRoot
{
public:
  CKestrune_UI();

  enum EUiState
  {
    UiState_None = 0,
    UiState_Dialog = 1,
    UiState_Telescope = 2,
  };

  // From the application's Init: state none, the dialog's animation table
  // and the vignette loaded.
  void SetUp(CKestrune_ResourceHandler& handler);
  // From the application's destructor: the tree, the dialog, the splash
  // and the telescope view go.
  void Reset();
  // Splash, dialog fade, telescope vignette and the continue icon, on the
  // current render target (tick: the game's tick counter).
  void Render(std::vector<CImageD3D*>& scratch) override;

  // The root's own handlers, after the tree's routing.
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // A waiting script resumes with the result (and the continue sound);
  // otherwise an open dialog whose fade has ended advances.
  void ConfirmPrompt(int32_t result);
  // When play restarts or ends: the dialog, the telescope view, the splash
  // and the open screens close; a waiting script is forgotten, not resumed.
  void CloseScreens();
  void ReleaseSplash() { m_spSplashImage.reset(); }
  // A dialog or telescope view, a waiting script, a splash or an open
  // screen.
  bool IsScreenOpen() const;

  // CKestrune_Map::Open (STAND-IN until the map screen: only its flag).
  void OpenMap()
  {
    m_bMapOpen = true;
    ++m_iMapOpenings;
  }
  // Any state that keeps the map screen from opening by itself.
  bool BlocksMapNotice() const { return IsScreenOpen(); }

  // The HUD fruit counter shows itself for a while (frame: the
  // application's frame counter), telling whether the count changed.
  void ShowFruitCounter(bool changed, int32_t frame)
  {
    m_iFruitCounterStamp = frame;
    m_bFruitCounterChanged = changed;
    ++m_iFruitCounterRequests;
  }

  // The dialog starts (state 1) fading in over the ticks, or ends (state 0)
  // fading out over them.
  void StartDialogFade(int32_t tick, int32_t length);
  // CKestrune_Dialog::End, state none and the dialog's fade-out.
  void EndDialog();
  // The dialog's opacity at the tick: s(f) while it shows, s(1 - f) of a
  // fade-out measured 3 ticks late; 0 when neither.
  float GetDialogOpacity(int32_t tick) const;
  // The player's use, back and side presses for the script screens (the
  // script menus, credits, the dialog); whether one took the press.
  bool HandleScreenButtons(bool use, bool back, bool left, bool right);

  // Every frame: the cover amount from the telescope's view blend and the
  // 8-tick cover fade once it is fully in; the view is dropped once it has
  // blended out outside the telescope state. Whether a view is active.
  bool UpdateTelescopeView(int32_t tick);
  // The telescope's back prompt: state none, the telescope's use press
  // (which leaves the view), the prompts cleared.
  static void OnTelescopeBack(void* ui, int32_t value);
  // No telescope, rectangle, image, fade or cover.
  void DropTelescopeView();

  // Where the splash image of the size lands on a target of the size:
  // fitted by the smaller ratio and centred.
  static CRectF FitSplash(const CIntPoint& image, const CIntPoint& target);

  int32_t m_iState = UiState_None;
  int32_t m_iDialogFadeEnd = -1; // game tick; -1 idle
  int32_t m_iDialogFadeLength = 0;
  CKestrune_Dialog m_Dialog;
  // "text/dialog_anim": line key to the speaker's talk animations (held
  // here until the dialog box holds it).
  std::shared_ptr<CStringTableRes> m_spDialogAnimText;
  std::shared_ptr<CImageD3D> m_spSplashImage;
  CObject_Script* m_pWaitingScript = nullptr; // not owned: waits for a button
  CObject_Script* m_pDialogScript = nullptr;  // not owned: the script whose dialog is open

  CObject* m_pActiveTelescope = nullptr;              // not owned
  CFloatRect m_TelescopeRect{0.0f, 0.0f, 0.0f, 0.0f}; // world pixels of the telescope's level
  CFixedFade m_TelescopeFade;                         // the cover fade
  std::shared_ptr<CImageD3D> m_spTelescopeImage;      // the view's render target
  float m_fCoverAmount = 0.0f;                        // 0..1
  CImageD3D m_VignetteImage;                          // "data/ingameui/telescope_vignette"
  // Game tick the root last drew at (dialog and cover fades).
  int32_t m_iRenderTick = 0;

  // STAND-IN for the inventory, map and pause screens (their issues replace
  // these): the open flags and fades the game reads of them.
  bool m_bInventoryShown = false;
  int32_t m_iInventoryFade = 0;       // 16.16, 0x10000 fully open
  b2Body* m_pInventoryBody = nullptr; // the body the inventory view centres on, or the ball
  bool m_bMapOpen = false;
  int32_t m_iMapOpenings = 0;
  int32_t m_iPauseMenuItems = 0;
  CKestrune_PauseMenu m_PauseMenu;
  // The HUD's and the front end's parts that the game reads here.
  int32_t m_iUseBlockedUntil = -1; // game clock frames
  bool m_bFrontEndBlocking = false;
  std::string m_sStressTestLevel; // "debug_stresstest", empty when off
  int32_t m_iFruitCounterStamp = 0; // 0 while hidden
  bool m_bFruitCounterChanged = false;
  int32_t m_iFruitCounterRequests = 0;
  bool m_bFruitCounterHiding = false;     // the counter is on its way out
  int32_t m_iFruitCounterChangeFrame = 0; // the application frame of the last change
  // Continue sounds posted and audio frames rendered for them.
  int32_t m_iContinueSounds = 0;
};

// The application's UI root (a root of its own for a world run without the
// application: tools, fuzz targets and the world's tests).
CKestrune_UI& GetKestruneUI();
