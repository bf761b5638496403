#pragma once
// The application's state that the world core (objects, levels, the sound
// handler, the hero) reads without reaching the application object: the
// sound state, the current level, the display size of the game view, the
// frame number, the developers' and the editor's switches, the object-kind
// fingerprint, the ember effect, the resource handler and the front end's
// font. CKestrune keeps them up to date. The running game's own state (clocks, slow motion,
// camera, ball lock, hero) is the game state's: see GetGameState().

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_ProgressHelpers.h"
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

struct CGameServices
{
  CSound_Wwise* m_pSound = nullptr;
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
  CFxSystem* m_pEmberFx = nullptr;
  CKestrune_ResourceHandler* m_pResourceHandler = nullptr;
  CFontBase* m_pFrontEndFont = nullptr;
  // The application's game mode (EGameMode): the one copy every reader
  // reads; a new game, a loaded save's "gamemode" and the developers' menu
  // set it.
  int32_t m_iGameMode = kGameModeDefault;
  // The world's charged-ball flag: charge locks set it, a hit destructible
  // or a passed arch clears it; the ball glows while it is set.
  bool m_bBallCharged = false;
  float m_fDebugGravity = 1100.0f;  // "debug_gravity", pixels per second squared
  float m_fFrictionDefault = 0.3f;    // "debug_friction_default", the shapes' fixtures
  float m_fRestitutionDefault = 0.2f; // "debug_restitution_default"
  bool m_bVideoDevGraybox = false;  // "video_dev_graybox", the developers' grey-box drawing
  // The editor's drawable part: every level set up while "video_dev_graybox"
  // is on draws it in its scene.
  CScene2DObject* m_pEditDrawable = nullptr;

  // The developers' toggle "video_animobject": animations are drawn.
  bool m_bVideoAnimObject = true;
  // The developers' toggle "video_fxsystem" ("Fx System"): effects advance and draw.
  bool m_bVideoFxSystem = true;
  // The input layer's routing, counted as it goes so that a look at the
  // services tells where events went: the events handed to the front end
  // and to the editor (with the last pointer event's point), and the
  // developers' menu item the pause menu was last asked to open.
  int32_t m_iFrontendEvents = 0;
  int32_t m_iEditorEvents = 0;
  int32_t m_iEditorPointX = 0;
  int32_t m_iEditorPointY = 0;
  std::string m_sPauseMenuOpenItem;
  // The glyph family the prompts show (1 keyboard, 15 pad); the render
  // resources load its glyphs.
  int32_t m_iControllerGlyphs = 1;

  // The developers' switches that no settings row keeps; they last until
  // the program ends.
  uint32_t m_uDebugFlags = 0;        // kDebugFlagPhysicsShapes
  bool m_bDebugPerformance = false;  // "debug_performance": the performance read-out
  bool m_bShowLevelName = false;     // "video_level_name": drawn while paused
  bool m_bShowVersionInfo = false;   // "version_info": drawn while paused
};

// The developers' "debug_phys": the physics shapes are drawn.
constexpr uint32_t kDebugFlagPhysicsShapes = 0x10000u;

extern CGameServices g_GameServices;

// The editor's pause control: off, pause or hold. A level load waits before
// it finishes while it is at hold. Set on the main thread, read on the
// loader thread: an atomic of its own rather than a member of the editor,
// which the loader does not reach.
enum EEditorPauseControl : int32_t
{
  kEditorPauseOff = 0,
  kEditorPause = 1,
  kEditorHold = 2,
};
inline std::atomic<int32_t> g_iEditorPauseControl{kEditorPauseOff};
