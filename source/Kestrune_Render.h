#pragma once
// The application's frame: the update step (Kestrune_Update.cpp) decides
// whether the game advances by one tick this pass and runs the work between
// ticks; the render step (Kestrune_Render.cpp) advances game time with the
// drawn frames, evaluates the camera, composes the visible levels into
// "composite1", places the sound listener and emitters, steps the probe
// ball, draws the screen layers and puts the frame on the back buffer.
//
// What the two steps ask of the rest of the game goes through
// CFrameServices, one operation per callee, so that a test can stand in for
// any of them. The default operations reach the game's parts; where a part
// does not exist yet its operation says so.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_CompositeFrame.h"
#include "Vantro/App.h"
#include "Vantro/Matrix.h"

class CLevel;
class CSound_Wwise;
class b2World;
class b2Body;
struct b2Vec2;
class CImageD3D;
class CFontBase;

// Render flags handed to the composition.
constexpr int32_t kRenderFlagsGame = 0x3A18;
constexpr int32_t kRenderFlagTelescope = 0x8000;
constexpr int32_t kRenderFlagProbeBall = 0x10000;
constexpr int32_t kRenderFlagSoundDebug = 0x20000;
constexpr int32_t kRenderFlagMapOpen = 0x80000;

// The frame target the world is composed into.
constexpr const char kCompositeTargetName[] = "composite1";
constexpr uint32_t kCompositeTargetFlags = 0x480;

// The first frame's refresh-rate check: 58 to 62 Hz passes.
constexpr int32_t kMinRefreshRate = 58;
constexpr int32_t kMaxRefreshRate = 62;
// The probe copy of the main ball collides only with these.
constexpr uint16_t kProbeBallCategory = 0x1000;
constexpr uint16_t kProbeBallMask = 0x0024;
// The game parameter of the sound zoom.
constexpr uint32_t kSoundZoomParameter = 0x654E6813u;
// The front end's cover replaces the world this many frames after it went up.
constexpr int32_t kCoverFrames = 30;

// The counts of the loading-information line.
struct CLoadingCounts
{
  int32_t m_iLevelResources = 0;
  int32_t m_iQueued = 0;
  int32_t m_iActiveSoundObjects = 0;
  int32_t m_iRegisteredSoundObjects = 0;
  int64_t m_iImageBytes = 0;
  int64_t m_iByteBufferBytes = 0;
};

// The callees of the update and render steps.
class CFrameServices
{
public:
  virtual ~CFrameServices() = default;

  // The save state and the interface.
  virtual void JoinSaveThread();
  virtual void CloseScreens();
  virtual void ResetSaveState(const char* levelName);
  virtual void RestoreSaveState(bool loadLevel);
  virtual std::string GetUiText(const char* key);
  // The front end's message: given (the message flag set) and shown.
  virtual void SetPendingMessage(const std::string& text);
  virtual std::string TakePendingMessage();
  virtual void ShowMessage(const std::string& text);
  virtual bool IsFrontendBlocking();
  virtual bool HasVideo();
  virtual bool IsVideoFinished();
  virtual void CloseVideo();
  virtual void ClosePauseMenu();
  virtual void OpenMainMenu(int32_t page);
  virtual bool IsModalOpen();
  virtual int32_t GetUiRootState();
  virtual int32_t GetUiScreenCount();
  // The game's dialog box shows (the HUD makes way for it).
  virtual bool IsDialogOpen();
  virtual bool IsScriptWaitingForButton();

  // Levels.
  virtual std::shared_ptr<CLevel> GetCurrentLevel();
  virtual std::shared_ptr<CLevel> GetPendingLevel();
  virtual void InitLoadedLevels(CLevel* excluded);
  virtual void ActivateLevel();
  // Gives up a pending level that failed to load.
  virtual void DropFailedPendingLevel();
  virtual void UpdateLevelStreaming();
  // The level handler's load raised the load screen since the last frame.
  virtual bool TakeLevelLoadFrame();
  // The map's levels that meet the view (never waited for); true when none
  // of them is still loading.
  virtual bool GatherVisibleLevels(CLevel& current, const CVector3& view, const CIntPoint& size, CVisibleLevels& out);
  virtual void PrepareDraw(CLevel& level, std::vector<CImageD3D*>& scratch);
  virtual void DrawLoadingInfo(std::vector<CImageD3D*>& scratch, const CVector3& view);
  virtual CLoadingCounts GetLoadingCounts();
  virtual bool IsLoadingPaused();
  virtual bool IsSlowLoadingSimulated();

  // The game.
  virtual void StepInputPlayback();
  virtual bool IsCameraTransitionHolding();
  virtual bool IsBallDragActive();
  virtual void StepGame();
  // scratch is null in the update step; the render step draws the texts.
  virtual void UpdateDemoTimers(std::vector<CImageD3D*>* scratch);
  virtual void EvaluateCamera(CVector3& view);
  virtual void GetCameraView(CVector3& view);
  virtual bool IsBallOnBeeline();
  // The telescope view's blend (0 when it is not shown) and whether its view
  // blends between the game camera and the telescope.
  virtual float GetTelescopeViewBlend();
  virtual bool IsTelescopeBlending();
  // The interface's telescope view for this frame (its alpha and its drop).
  virtual void UpdateTelescopeView();

  // The map screen.
  virtual void UpdateMap();
  virtual bool IsMapOpen();
  virtual void RenderMap(std::vector<CImageD3D*>& scratch);
  virtual void DrawMapProgress(std::vector<CImageD3D*>& scratch, const CVector3& view);

  // The editor.
  virtual bool IsEditorJobRunning();
  virtual void EditUpdate();
  virtual bool IsEditSelectionStale();
  virtual void EditRefreshSelection();
  virtual void EditRender(std::vector<CImageD3D*>& scratch, const CVector3& view);
  virtual void DrawEditorControls(std::vector<CImageD3D*>& scratch);
  virtual void EditRenderDialog(std::vector<CImageD3D*>& scratch);
  virtual void DrawJobProgress(std::vector<CImageD3D*>& scratch);
  // The editor's render flags and mode.
  virtual int32_t GetEditorRenderFlags();
  virtual int32_t GetEditorRenderMode();
  // The editor's layer mask (-1: every layer).
  virtual int32_t GetEditorLayerMask();

  // The display.
  virtual int ApplyExclusiveMode();
  virtual CIntPoint GetRenderSize();
  virtual CImageD3D* AcquireFrameTarget(const CIntPoint& size);
  // Draws the frame target letterboxed onto the back buffer and returns it.
  virtual void DrawToScreen(std::vector<CImageD3D*>& scratch, CImageD3D* frameTarget);

  // The world and the layers above it.
  virtual bool IsCoverUp(int32_t& startFrame);
  virtual void ComposeFrame(std::vector<CImageD3D*>& scratch, CLevel& level, const CVector3& view, int32_t flags,
                            int32_t mode, const CVisibleLevels& visible);
  virtual void DrawSoundDebug(std::vector<CImageD3D*>& scratch, CLevel& level, const CVector3& view);
  virtual void DrawBootSplash(std::vector<CImageD3D*>& scratch);
  virtual void DrawOverlay(std::vector<CImageD3D*>& scratch, float alpha);
  virtual void DrawVideos(std::vector<CImageD3D*>& scratch);
  virtual void DrawHudTitleText(std::vector<CImageD3D*>& scratch);
  virtual void DrawBallDrag(std::vector<CImageD3D*>& scratch);
  virtual void DrawHudCounters(std::vector<CImageD3D*>& scratch);
  // The item list's notice, beside the fruit counter.
  virtual void DrawItemNotice(std::vector<CImageD3D*>& scratch);
  virtual void DrawSaveHud(std::vector<CImageD3D*>& scratch);
  virtual void DrawHudPopup(std::vector<CImageD3D*>& scratch);
  virtual void DrawHudNotifications(std::vector<CImageD3D*>& scratch);
  virtual void DrawHudTimer(std::vector<CImageD3D*>& scratch);
  virtual void DrawSavingIndicator(std::vector<CImageD3D*>& scratch);
  virtual void DrawUsePrompt(std::vector<CImageD3D*>& scratch, const CVector3& view);
  virtual void DrawScreenFade(std::vector<CImageD3D*>& scratch, const CIntPoint& size);
  virtual void DrawUiRoot(std::vector<CImageD3D*>& scratch);
  virtual bool IsPerformanceOverlayOn();
  virtual void DrawPerformanceOverlay(std::vector<CImageD3D*>& scratch, const std::string& options);
  virtual void DrawButtonPrompts(std::vector<CImageD3D*>& scratch);
  virtual void DrawFrameRateGraph(std::vector<CImageD3D*>& scratch, int32_t mode);
  virtual void DrawVersionInfo(std::vector<CImageD3D*>& scratch);
  virtual CFontBase* GetMenusFont();

  // The frame timer: the frame's stamp and the CPU times.
  virtual void StartFrameTimer();
  virtual void EndFrameTimer();

  // Input recording and playback.
  virtual bool IsRecordingInput();
  virtual bool IsPlayingInput();
  virtual std::string GetRecordingName();

protected:
  std::string m_sPendingMessage;
};

// The services the steps use; a test may hand its own (null: the defaults).
CFrameServices& GetFrameServices();
void SetFrameServices(CFrameServices* services);

// The first frame's display settlement: 0 go on, else the frame ends (the
// quit flag is set). A refresh rate of 0 or less (virtual displays) counts
// as 60 Hz.
int SettleDisplayMode(CFrameServices& services, int32_t videoMode, int32_t& quit);

// The listener of game object 0 at the origin, or moved far away; nothing
// while sound is off.
void PlaceSoundListener(const CSound_Wwise* sound, bool away);

// Steps a copy of the ball's body alone through its contacts for the time
// and returns where it got to (metres); the real ball is left exactly as it
// was. False without a world or body.
bool StepProbeBall(b2World* world, b2Body* ball, float seconds, b2Vec2& out);

// The view another level on screen gives its sound emitters: the view moved
// by the difference of the two levels' map offsets (their centres less
// their places on the world map).
CVector3 GetLevelSoundView(const CVector3& view, const CLevel& current, const CLevel& other);

// The short names of the active render options, joined by ", ".
std::string FormatRenderOptions(bool trilinear, int32_t textureQuality, bool deferredCompression, bool colourGrading,
                                bool hud, bool grass, bool grassPhysics, bool shrubbery, bool caustics, bool effects,
                                bool extrusion, bool animations, bool graybox, bool punchthrough, bool texturePacker);

// The play time in ticks as "%i:%.2i" (hours and minutes of 60 Hz ticks).
std::string FormatPlayTime(int32_t ticks);

// The status line at the top left, empty for none; second line when it goes
// at (10, 30).
std::string FormatStatusText(int32_t captureState, const std::string& captureName, bool recording, bool playing,
                             const std::string& recordingName, bool loadingPaused, const char* pendingLevel,
                             bool slowLoading, bool& secondLine);

// "Levels: ..." of the loading information.
std::string FormatLoadingInfo(const CLoadingCounts& counts);
