#pragma once
// The game's application: the one object the platform frame drives. It owns
// the top-level parts of the running game as members, built in declaration
// order; its destructor takes them down in the order that lets no thread or
// GPU object outlive what it uses.
//
// Kestrune.cpp: the object, the command line, the video mode and Init.
// Kestrune_Config.cpp: the settings file. Kestrune_Services.cpp: the services.

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/fwd.h>

#include "Edit/Kestrune_Edit.h"
#include "InputRecording.h"
#include "Kestrune_Config.h"
#include "Kestrune_DebugOverlay.h"
#include "Kestrune_Render.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/App.h"
#include "Vantro/Input.h"
#include "Vantro/RenderDef.h"
#include "Vantro/SlowdownBreak.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CAutoDetectServices;
class CFontBase;
class CLevel;
class CObject;

// One message of the run.
struct CMessageLogEntry
{
  static constexpr int kMaxText = 2048; // the text keeps at most 2047 bytes
  char m_szText[kMaxText] = {};
  int32_t m_iFrame = 0; // the application's frame counter when added
  int32_t m_iKind = 0;  // 0 note, 1 warning, 2 error
  CImageD3D m_Image;
};

// The messages of the whole run in the order they came. The loader and the
// editor's worker add to it too: the list has its own lock, and the log line
// is written after the lock is let go.
class CMessageLog
{
public:
  enum EKind : int32_t
  {
    kNote = 0,
    kWarning = 1,
    kError = 2,
  };

  // Stores the entry, then logs "- ", "WARNING: " or "ERROR: " and the text;
  // other kinds are stored only.
  void AddV(int32_t kind, int32_t frame, const char* format, va_list args) __attribute__((format(printf, 4, 0)));
  void Add(int32_t kind, int32_t frame, const char* format, ...) __attribute__((format(printf, 4, 5)));
  size_t GetCount() const;
  // A copy of the entry's fields; false past the end.
  bool GetEntry(size_t index, std::string& text, int32_t& frame, int32_t& kind) const;

private:
  mutable std::recursive_mutex m_Lock;
  std::vector<std::unique_ptr<CMessageLogEntry>> m_lEntries;
};

// The screen composite of the render resources.
class CScreenComposite;
CScreenComposite& GetScreenComposite();

// A note in the application's message log at the current frame.
void WriteLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One record per member of an object root, in member order; a value that is
// not a JSON integer reads 0. Any other root gives an empty list.
void ReadLootTables(const rapidjson::Value& root, std::vector<CLootTable>& out);

// The effects' noise: 8192 values in (0, 1), filled once by Init.
constexpr int kNoiseTableSize = 8192;
extern float g_afNoiseTable[kNoiseTableSize];
// The minimal standard generator from 165355166, each value x / 2^31.
void FillNoiseTable(float (&table)[kNoiseTableSize]);

// The seeds of one field of the randomizer batch "-randomizer_output ".
struct CRandomizerRange
{
  int32_t m_iFrom = 0;
  int32_t m_iTo = 0;         // inclusive; below m_iFrom there is no seed
  int32_t m_iDifficulty = 0; // "legacy" 0, "normal" 1, "hard" 2, "veryhard" 3
};
// The option's text: fields split at ',', each difficulty ':' from '-' to;
// an empty or zero "to" is "from". The difficulty is matched whole, ignoring
// case; an empty one is "legacy", an unknown one "normal".
std::vector<CRandomizerRange> ParseRandomizerRanges(const std::string& text);
// The seeds the ranges hold together (a backwards range holds none).
int64_t CountRandomizerSeeds(const std::vector<CRandomizerRange>& ranges);
// Each seed writes a spoiler log: a batch of more is refused as a mistake.
constexpr int64_t kRandomizerMaxSeeds = 1000000;

// The report of a program started while its other build is newer by more
// than 60 seconds; "" for none. Only the base names "Kestrune" and
// "Kestrune_beta" are checked; times in seconds, 0 for a missing file.
std::string CheckExecutableAge(const char* baseName, int64_t mainTime, int64_t betaTime);

// The window of a monitor: 80 % of its height rounded up to a multiple of
// 16, at 16:9.
CIntPoint GetStartWindowSize(const CIntPoint& monitor);

class CKestrune : public CApp
{
public:
  // Builds the members in order and becomes the program's application.
  explicit CKestrune(CSystemBase* system);
  // Closes the screens, joins the threads and lets the members release
  // their GPU objects while the renderer and the sound engine still run.
  ~CKestrune() override;

  void ParseCommandLine(const char* commandLine, bool secondPass) override;
  void SetupVideoMode() override;
  void RenderStartupFrame(std::vector<CImageD3D*>& scratchImages) override;
  // The game's set-up, up to the start screen (or the editor's save slot,
  // or a randomizer batch).
  void Init() override;
  void OnResize(int displayIndex, const CIntPoint& size) override;

  // The report of a content problem (Kestrune_Services.cpp's ShowErrorV).
  static void ShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The start screen: a fresh save document of "_start_screen", its level
  // loaded, and the document fresh again so that it keeps nothing.
  void ShowStartScreen();
  // The renderer's and the resource layer's switches from the settings and
  // the command line (source data, fingerprints, shader builds, packing,
  // texture quality, GPU skinning).
  void ApplyEngineSwitches();

  // 1. Display modes and the render size; the pool lends render targets.
  CRenderTargetPool m_RenderTargetPool;
  CFullscreenHandler m_FullscreenHandler;
  // 2. The game's resources, with the loader thread.
  CKestrune_ResourceHandler m_ResourceHandler;
  // 3. The render resources and their screen composite are the program-wide
  // GetRenderResources() and GetScreenComposite(): objects and passes draw
  // with them without the application object.
  // 4. The game state is the program-wide GetGameState(), which the world
  // core reads without the application object.
  // 5. The level handler is the program-wide GetLevelHandler(), which the
  // world core and the loader reach without the application object.
  // 6. The front end's fonts and images.
  CFrontend m_Frontend;
  // 7. The UI root with its screens (GetKestruneUI()).
  CKestrune_UI m_UI;
  // 8. The on-screen button prompts (GetButtonPrompts()).
  CSystemButtonBar m_ButtonBar;
  // 9. The HUD (GetHud()).
  CKestrune_HUD m_Hud;
  // 10. The loot tables: GetLootTables(), which the loot code reads.
  // 11. The frame timer comes with the debug overlay.
  CFrameTimer m_FrameTimer;
  // 12. The slowdown watchdog "_SlowdownBreak"; threshold 0 until the
  // developers' menu sets one.
  CDebugSlowdownBreak m_SlowdownBreak;
  // 13. The localised text.
  CLocalization m_Localization;
  // 14. The whole command line of the first pass.
  std::string m_sCommandLine;
  // 15. The update and render steps' flags.
  bool m_bWaitingForLevels = false;
  bool m_bLoadScreen = false;
  // Set at start-up when the boot screens are shown; a script asks once.
  bool m_bBootFlow = false;
  // The developers' "Velocity-teleport": a Tab teleport holds the ball
  // where it is instead of moving it (not stored).
  bool m_bVelocityTeleport = false;
  // 16.
  int32_t m_iLastInputFrame = 0;
  int32_t m_iDemoRunStartFrame = 0;
  // 17. Of every object kind and its property rows; 0 until Init.
  uint32_t m_uObjectKindFingerprint = 0;
  // 18. The application's own input states: keyboard and mouse, pad.
  CInputState m_aInputStates[2];

  // The settings file (Kestrune_Config.cpp): read once before the window
  // exists, written whenever a setting changes.
  void EnsureConfigLoaded() override;
  // Reads the file, finds the data folders (or ends the program), applies
  // the volumes and the language.
  void LoadConfig();
  // With showSaving the HUD's saving indicator starts.
  void SaveConfig(bool showSaving);
  // Empty, or the platform's own language, follows the platform.
  void SetLanguage(const char* language);
  // The settings values and the application's mode and status fields.
  CKestruneConfig m_Config;
  // 20. The level editor (its worker is m_Edit.m_Worker).
  CEdit m_Edit;

  // Application services (Kestrune_Services.cpp). ShowError formats through
  // ShowErrorV: a warning in the message log and, with the editor on and no
  // batch job running, a message box on the main thread.
  static void ShowErrorV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
  // On the main thread: the boxes that other threads' reports asked for.
  void ShowPendingErrors();
  void Pause();
  void Resume();
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnUserSignOut() override;
  void OnControllerDisconnected() override;
  void OnCloseRequest() override;
  // Saves a level with unsaved editor changes under a time-stamped name.
  void OnCrash() override;
  void RequestScreenshot(bool controlHeld) override;
  // The front end's blocking bit (the frame's slot of AskYesNo).
  bool IsFrontendBlocking();
  bool AskYesNo() override { return IsFrontendBlocking(); }
  // An AVI capture of the frames, with the sound into the WAV path when given.
  void StartCapture(const char* name, const char* wavPath, int32_t mode);
  // The playing id on game object 1 "global"; 0xFFFFFFFF while sound is off,
  // 0 for a missing name.
  uint32_t PostGlobalSoundEvent(const char* eventName);
  // Remembered as the current music; not posted while the music override
  // (a cannon ride) is on.
  void SetIngameMusic(const char* eventName);
  // Set by a cannon's catch, cleared when the ride ends (EndCannonRide).
  bool m_bMusicOverride = false;
  // Removes "saves/N.save", ".map" and ".trail".
  static void DeleteSaveSlot(int32_t slot);
  // Flips "editor_enabled", saves the settings and starts the program again.
  void ToggleEditorAndRestart();
  // Leaves fullscreen, shows the text and breaks into an attached debugger.
  void ShowErrorBox(const char* text);
  // An editor batch job runs on the editor's worker.
  bool IsEditorJobRunning() const;
  // Reads the settings again when the file changed outside the game.
  void CheckExternalSettingsEdit();

  CMessageLog m_MessageLog;
  // The render resources' screen composite: its keep-alive list is
  // released every frame.
  CScreenComposite& m_ScreenComposite = GetScreenComposite();
  // Reports of other threads waiting for the main thread's box.
  std::mutex m_PendingErrorLock;
  std::vector<std::string> m_lPendingErrors;

  // 22. The default text font (not owned): the front end's menus font.
  CFontBase* m_pDefaultFont = nullptr;
  // The dialog text font (not owned): the language's dialog font, else the
  // front end's body font. The dialog box itself lays its text out in the
  // language's face through the formatted text (GetFormattedTextFont).
  CFontBase* m_pDialogFont = nullptr;
  // 23. Recording and playback of the input.
  CInputRecording m_InputRecording;
  // 24. The developers' stress-test level; empty when off.
  std::string m_sStressTestLevel;
  // 25. The menus' pending main-menu countdown and its page.
  int32_t m_iMainMenuCountdown = 0;
  int32_t m_iMainMenuPage = 0;
  // The sound banks' event names that the sound overlay shows.
  CSoundBankInfo m_SoundBankInfo;

  // The frame (Kestrune_Update.cpp, Kestrune_Render.cpp): the update step
  // decides whether the game advances a tick; the render step advances game
  // time with the drawn frames and draws the world and the screen layers.
  void Update() override;
  void Render(std::vector<CImageD3D*>& scratchImages, int reserved) override;
  // Waits for a running save, closes every screen and puts the save state
  // back at the start screen.
  void ReturnToStartScreen();
  // Render size and texture quality for the adapter while the player has
  // not chosen them (Kestrune_AutoDetect.cpp); the settings keep their
  // values.
  void AutoDetectVideoSettings();
  void AutoDetectVideoSettings(CAutoDetectServices& services);
  // The pad's screen-busy flag: paused, a full fade, a modal control or the
  // UI root in its state 1.
  bool m_bScreenBusy = false;
  // The menus' delayed main menu is pending (with the countdown above).
  bool m_bMainMenuPending = false;
  // The developers' frame delay in milliseconds; 0 off.
  int32_t m_iDeveloperFrameDelayMs = 0;
  // The first frame's display settlement has run.
  bool m_bDisplayModeSettled = false;
  // The levels on screen this frame (kept to spare the frame an allocation).
  CVisibleLevels m_lVisibleLevels;
  // The failed level last reported, so that one failing again is reported once.
  std::weak_ptr<CLevel> m_wpReportedFailedLevel;


  // Input (Kestrune_Input.cpp): the entry of every input event, with the
  // recording, the filters and the routing; the handlers it ends in.
  void OnInputEvent(const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnButtonUp(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;
  void OnKeyUp(uint8_t key, const CInputEvent& event) override;
  // Whether the buttons hold one of the action's bits; an action outside
  // 0-13 asserts and answers false.
  static bool IsActionButton(int32_t action, uint32_t buttons);
  // The pad's held buttons or one of the action's keys.
  bool IsActionHeld(int32_t action) const;
  CVector2 GetMoveDirection() const;
  bool IsInputBlocked() const;
  void UseAction();
  // The mouse in the render size's pixels.
  CIntPoint GetMouseViewPosition() const;
  // The playback step: the update step runs it after the editor's tick and
  // before the game step; its frame counter advances in every state.
  void StepInputPlayback();
  // The developers' items: "playback_record" records, any other item whose
  // command begins with "playback" plays the last session back.
  void StartInputItem(const char* item);
  void StartInputRecording();
  // False when the session could not be loaded.
  bool StartInputPlayback(const char* item);
  // Ends a recording (written to its ".input" file) or a playback.
  void StopInputRecording();
  // Writes a recording whose write failed; true when none is waiting.
  bool SaveUnsavedInputRecording();
  // The last recording's write failed: its records are still in memory.
  bool m_bInputRecordingUnsaved = false;

  // Demo timers (Kestrune_Demo.cpp): the update step calls them without
  // targets, the render step with the frame's targets.
  void UpdateDemoTimers(std::vector<CImageD3D*>* targets);

  // The landing's world map level, loaded on this thread, when its file
  // holds only kinds that read nothing of the start-up's set-up; else none.
  std::shared_ptr<CLevel> LoadMapLevelAhead();

private:
  // The per-user folder becomes the save root and is created.
  void SetUpSaveRoot();
  // The cache builds run unattended and log to "log.txt".
  void SetUpCacheBuild();
  // A batch job that cannot do its work: logged, and the run's exit error.
  void FailBatchJob(const char* message);
  // Input (Kestrune_Input.cpp).
  bool FirePrompt(const CInputEvent& event);
  // Alt+Enter: true when the display mode changed.
  bool ToggleFullscreenMode();
  bool IsFrontendBusy() const;
  CIntPoint GetWindowSize() const;
  CIntPoint GetRenderSize() const;
  void TogglePause();
  void ToggleMapScreen();
  void ToggleInventoryScreen();
  // The second pass of a cache build: the levels and the editor's jobs.
  void RunCacheBuild(const char* firstJob, bool twice);
  void CheckExecutable();
  void LoadSoundBanks();
  void RegisterSoundObjects();
  void OpenRemoteConnection();
  void LoadLootTables();
  void RunRandomizerBatch();
  // The cache-build set-up was made (shader builds and packing stay on).
  bool m_bCacheBuild = false;
  // A cache build on several threads loads the landing it starts from, the
  // start screen and the levels of the landing's world map side by side
  // before the start screen's load; held until the build's first walk.
  void PrefetchCacheBuildLevels(bool mapLevels);
  std::vector<std::shared_ptr<CLevel>> m_lPrefetchedLevels;
};

extern CKestrune* g_pKestrune;

// The per-user folder below "APPDATA".
constexpr const char kSaveFolderName[] = "Hollowbeck/Marrowpine/";
constexpr const char kWindowTitle[] = "Marrowpine";

// Whether the command line ends with exactly the option (no trailing blank).
bool CommandLineEndsWith(const char* commandLine, const char* option);
