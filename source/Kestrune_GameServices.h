#pragma once
// STAND-IN for the game application's state that the sound handler reads,
// until the game application arrives (these become CKestrune's fields and
// its game camera): the sound state, the game camera of the current level,
// the current level, the display size of the game view, the frame number,
// the setting "debugsound_listener_box_scale" and the level editor; the
// game state's clocks and slow motion, the settings "editor_enabled" and
// "editor_graybox_rendering_enabled", the ember effect, the resource handler
// and the front end's font that the object base uses.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_Camera.h"
#include "Kestrune_SlowMotion.h"
#include "Vantro/Matrix.h"

class CSound_Wwise;
class CLevel;
class CEdit;
class CFxSystem;
class CFontBase;
class CKestrune_ResourceHandler;
class CScene2DObject;
class CObject;
class b2Body;
class b2Contact;
class CVideoPlayer;

// The game state's hero in the services' storage. The game state refers
// to him, so he stays in place and is no value of the storage: copying or
// assigning the storage (tests save, restore and start over that way)
// gives a fresh record.
struct CHeroStorage : CKestrune_Bo
{
  CHeroStorage() = default;
  CHeroStorage(const CHeroStorage&) : CKestrune_Bo() {}
  CHeroStorage& operator=(const CHeroStorage&)
  {
    std::destroy_at(this);
    std::construct_at(this);
    return *this;
  }
};

struct CGameServices
{
  CSound_Wwise* m_pSound = nullptr;
  CGameCamera m_Camera;
  CLevel* m_pCurrentLevel = nullptr;
  int32_t m_iDisplayWidth = 1280;
  int32_t m_iDisplayHeight = 720;
  int32_t m_iFrameNumber = 0;
  int32_t m_iListenerBoxScale = 25; // "debugsound_listener_box_scale", percent
  CEdit* m_pEdit = nullptr;
  bool m_bEditorEnabled = false;           // "editor_enabled"
  // Set at start-up when "data/edit/objecttypes/objecttype_camera.png"
  // exists: the game runs on its source tree and rewrites its caches.
  bool m_bDataSources = false;
  // The application's object-kind fingerprint (CKestrune::Init), which the
  // level caches carry.
  uint32_t m_uObjectKindFingerprint = 0;
  bool m_bEditorGrayboxRendering = false;  // "editor_graybox_rendering_enabled"
  bool m_bEditorPunchthrough = false;      // "editor_punchthrough_to_background_enabled"
  bool m_bPaused = false;                  // CKestrune::Pause
  bool m_bLevelAwaitingActivation = false; // the level handler holds a loaded pending level
  // The tick counter (never slowed) and the 32.32 game clock.
  int32_t m_iTickCounter = 11059200;
  int64_t m_iGameClock = (int64_t(1234632) << 32) | int64_t(0xB4395900u); // whole part and fraction word
  CSlowMotionControl m_SlowMotion;
  CFxSystem* m_pEmberFx = nullptr;
  CKestrune_ResourceHandler* m_pResourceHandler = nullptr;
  CFontBase* m_pFrontEndFont = nullptr;
  // The game state's hero, its ball lock (lock body, pending request: -1
  // none, 0 free the ball, 1 lock it) and the probe copy of the main ball
  // that exists only while the render step steps it alone.
  CHeroStorage m_Hero;
  b2Body* m_pBallLockBody = nullptr;
  int32_t m_iBallLockRequest = -1;
  b2Body* m_pProbeBall = nullptr;
  // The world's charged-ball flag: charge locks set it, a hit destructible
  // or a passed arch clears it; the ball glows while it is set.
  bool m_bBallCharged = false;
  float m_fDebugGravity = 1100.0f;  // "debug_gravity", pixels per second squared
  bool m_bVideoDevGraybox = false;  // "video_dev_graybox", the developers' grey-box drawing
  // STAND-IN for the editor's drawable part until the editor is a drawable.
  CScene2DObject* m_pEditDrawable = nullptr;

  // The developers' toggle "video_animobject": animations are drawn.
  bool m_bVideoAnimObject = true;
  // STAND-IN for the save state's ability word (bit 5 "dive", bit 6
  // "dive_speed") that the hero reads, until the saves arrive.
  uint32_t m_uAbilities = 0;

  // STAND-IN for what the input layer and the demo timers reach of the
  // interface, the editor, the render resources and the saves, until they
  // arrive: each call only records itself, except the front end's video,
  // which plays. The front end's video player (shown until closed), its
  // dialog and the events routed to it; the events routed to the UI root
  // and to the editor (with the last pointer event's point); the editor's
  // live focused control, modal popup and camera hold; the pause menu's
  // openings, the item it expanded, its ball teleports and the developers'
  // ball drag with the mouse view position where it began; the UI's
  // telescope view blend; the render resources' glyph family (1 keyboard,
  // 15 pad); the reloads of the save slot.
  std::shared_ptr<CVideoPlayer> m_spFrontendVideo;
  bool m_bFrontendDialogOpen = false;
  int32_t m_iFrontendEvents = 0;
  int32_t m_iUiRootEvents = 0;
  int32_t m_iEditorEvents = 0;
  int32_t m_iEditorPointX = 0;
  int32_t m_iEditorPointY = 0;
  bool m_bEditorFocusedControl = false;
  bool m_bEditorModalPopup = false;
  bool m_bEditorHoldsCamera = false;
  int32_t m_iPauseMenuOpenings = 0;
  std::string m_sPauseMenuOpenItem;
  int32_t m_iBallTeleports = 0;
  bool m_bBallDrag = false;
  int32_t m_iBallDragStartX = 0;
  int32_t m_iBallDragStartY = 0;
  float m_fTelescopeViewBlend = 0.0f;
  int32_t m_iControllerGlyphs = 1;
  int32_t m_iSaveSlotReloads = 0;

  // Whole frames of the game clock.
  int32_t GameClockFrames() const { return static_cast<int32_t>(m_iGameClock >> 32); }
};

extern CGameServices g_GameServices;

// The program-wide generator MinstdNext: x = x * 48271 mod (2^31 - 1) on one
// state, the product taken in 64 bits; main thread only. Its home joins the
// saves and the randomizer when they arrive.
inline uint32_t g_uMinstdState = 1;
inline uint32_t MinstdNext()
{
  g_uMinstdState = static_cast<uint32_t>(static_cast<uint64_t>(g_uMinstdState) * 48271u % 2147483647u);
  return g_uMinstdState;
}

// STAND-IN for the editor's pause control until the editor arrives: off,
// pause or hold. A level load waits before it finishes while it is at hold.
// Set on the main thread, read on the loader thread, so not a copyable
// member of the services.
enum EEditorPauseControl : int32_t
{
  kEditorPauseOff = 0,
  kEditorPause = 1,
  kEditorHold = 2,
};
inline std::atomic<int32_t> g_iEditorPauseControl{kEditorPauseOff};
