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
#include "UI/Kestrune_Inventory.h"
#include "UI/Kestrune_Map.h"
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
class CFontTTRes;

// The continue sound of a waiting script, posted on game object 1.
constexpr uint32_t kUiContinueSound = 0xA559D9E2u;
constexpr int32_t kUiDialogFadeOutLag = 3;
// Game ticks of the dialog box's opening and closing fades.
constexpr int32_t kUiDialogFadeTicks = 10;
// The splash the demo ends on, which carries two greeting texts.
constexpr char kUiDemoSplash[] = "splash/splash_demo";
constexpr int kLanguageFlagCount = 9;
// The language codes of the pause menu's flags, in its order.
extern const char* const kUiLanguageFlagCodes[kLanguageFlagCount];

// The pause menu's pictures and its tree menu's art: loaded by the UI
// root's set-up (or the menu's first opening) and drawn by the pause menu.
struct CPauseMenuArt
{
  CImageD3D m_Overlay;                              // "data/ui/menu_overlay", 8-bit
  CImageD3D m_Mute;                                 // "data/ui/icons/mute"
  CImageD3D m_MuteRumble;                           // "data/ui/icons/mute_rumble"
  CImageD3D m_VolumeBox;                            // "data/ui/icons/volume_box"
  CImageD3D m_aFlags[kLanguageFlagCount];           // "data/ui/flags/<code>"
  CImageD3D m_MenuArrow, m_MenuCheck, m_MenuKeyCap; // "data/ui/menu_arrow", "_check", "_keycap"
  std::shared_ptr<CFontTTRes> m_spOutlineFont;      // "data/font/menu.font"
  bool m_bLoaded = false;
  // Each missing picture or face is reported once per load.
  void Load(CKestrune_ResourceHandler* handler);
  void Release();
};

// One of the demo splash's texts, rendered once for its text and size.
struct CUiSplashText
{
  CImageD3D m_Image; // 8-bit coverage
  std::string m_sText;
  int32_t m_iScreenHeight = 0;
};
constexpr uint32_t kUiDemoTextShadow = 0x40000000u;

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

  // From the application's Init: state none, the dialog's animation table,
  // the pause menu's and its tree menu's pictures, the vignette and the map
  // screen's resources loaded; the map and inventory screens attached.
  // A picture that is missing is reported, once each.
  void SetUp(CKestrune_ResourceHandler& handler);
  // From the cache builds: what the screens load only when first shown, so
  // that the build writes its processed caches.
  void PrecacheResources(CKestrune_ResourceHandler& handler);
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

  // The map button's toggle: a map that is open (and not closing) closes,
  // otherwise it opens.
  static void ToggleMap();
  // Any state that keeps the map screen from opening by itself.
  bool BlocksMapNotice() const { return IsScreenOpen(); }

  // The HUD fruit counter shows itself for a while (frame: the
  // application's frame counter), telling whether the count changed.
  // A changed count also bumps the HUD's counter.
  void ShowFruitCounter(bool changed, int32_t frame);

  // The dialog starts (state 1) fading in over the ticks, or ends (state 0)
  // fading out over them.
  void StartDialogFade(int32_t tick, int32_t length);
  // State dialog; a dialog that was not open fades in (presses wait for it).
  void BeginDialog();
  // CKestrune_Dialog::End and state none (the speaker may be leaving with
  // its level); an open dialog fades out.
  void EndDialog(bool speakerLeaving = false);
  // The dialog's opacity at the tick: s(f) while it shows, s(1 - f) of a
  // fade-out measured 3 ticks late; 0 when neither.
  float GetDialogOpacity(int32_t tick) const;
  // The player's use, back and side presses for the script screens (the
  // script menus, credits, the dialog); whether one took the press.
  bool HandleScreenButtons(bool use, bool back, bool left, bool right);
  // The dialog's test walk through a character's lines: a step to the next
  // line (or the one before); a step past either end stops the walk.
  bool IsDialogTestRunning() const { return m_Dialog.m_iTestIndex >= 0; }
  void StepDialogTest(bool backward);
  // The walk ends: the dialog closes and the character's script resumes
  // with the answer chosen.
  void StopDialogTest();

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
  // Over the demo splash: "ui_demo_greet" and "ui_thankyou" in the
  // language's font, each with its soft shadow.
  void DrawDemoTexts(std::vector<CImageD3D*>& scratch, const CIntPoint& size);

  int32_t m_iState = UiState_None;
  int32_t m_iDialogFadeEnd = -1; // game tick; -1 idle
  int32_t m_iDialogFadeLength = 0;
  CKestrune_Dialog m_Dialog;
  std::shared_ptr<CImageD3D> m_spSplashImage;
  CObject_Script* m_pWaitingScript = nullptr; // not owned: waits for a button
  CObject_Script* m_pDialogScript = nullptr;  // not owned: the script whose dialog is open

  CObject* m_pActiveTelescope = nullptr;              // not owned
  CFloatRect m_TelescopeRect{0.0f, 0.0f, 0.0f, 0.0f}; // world pixels of the telescope's level
  CFixedFade m_TelescopeFade;                         // the cover fade
  std::shared_ptr<CImageD3D> m_spTelescopeImage;      // the view's render target
  float m_fCoverAmount = 0.0f;                        // 0..1
  CImageD3D m_VignetteImage;                          // "data/ingameui/telescope_vignette"
  CPauseMenuArt m_PauseMenuArt;
  // "ui_demo_greet" and "ui_thankyou" over the demo splash.
  CUiSplashText m_aDemoTexts[2];
  // Game tick the root last drew at (dialog and cover fades).
  int32_t m_iRenderTick = 0;

  CKestrune_Map m_Map;
  CKestrune_Inventory m_Inventory;
  // The pause menu and its item count, which the game and the flippers read.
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
