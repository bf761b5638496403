#pragma once
// The state of the running game: the current level with the levels simulated
// beside it, the tick counter and the two 32.32 game clocks, slow motion,
// the use focus, the camera with the screen shake, the ball lock, the hero,
// the save state, the screen fade and the cut-scene record. The game step
// runs once per game tick; the render step advances the clocks.
//
// Kestrune_GameState.cpp: construction, reset, the step, flipper input, the
// ball lock, level switching and the drain hook.
// Kestrune_Fades.cpp: the screen fade, the cut-scene switch and the use prompt.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_Camera.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CLevel;
class CObject;
class CObject_Ball;
class CObject_Script;
class CPowerUpBase;
class CGfxItem;
class CImageD3D;

// The script waiting for a cut-scene level and the levels involved.
struct CCutsceneRecord
{
  CObject_Script* m_pWaitingScript = nullptr; // not owned
  std::shared_ptr<CLevel> m_spLevel;
  std::shared_ptr<CLevel> m_spPreviousLevel;
  int32_t m_iRequestTick = 0;
  int32_t m_iDelay = 0; // ticks
  bool m_bResumed = false; // the waiting script has been resumed for this request
};

// The flipper buttons as the game step saw them.
struct CFlipperInput
{
  int32_t m_iLeftPressTick = 0;
  int32_t m_iRightPressTick = 0;
  // Game-clock values the hero's tick reads and clears.
  int32_t m_iLeftHoldOff = 0;
  int32_t m_iRightHoldOff = 0;
  bool m_bLeftHeld = false;
  bool m_bRightHeld = false;
  // A held button counts as released until it is let go.
  bool m_bLeftSuppressed = false;
  bool m_bRightSuppressed = false;
  int32_t m_iPressCount = 0;
};

// The full-screen overlay faded by scripts and cut-scenes.
struct CScreenFade
{
  enum EColourMode : int32_t
  {
    Mode_White = 0,
    Mode_Black = 1,
  };

  CFixedFade m_Fade{-1, 0, 0, 0};
  int32_t m_iColourMode = Mode_White;
};

// The offset that takes a level's pixels to world-map pixels: the level's
// centre minus its place on the world map (integer halving), (0, 0) for a
// level without one.
CIntPair GetLevelMapOffset(const CLevel* level);

class CGameState
{
public:
  static constexpr int32_t kFirstTick = 11059200;
  static constexpr int64_t kFirstGameClock = (int64_t(0x12D6C8) << 32) | int64_t(0xB4395900u);
  static constexpr int kTaggedTextSize = 256;
  static constexpr int kTaggedTexts = 5;
  // Trail points are taken when the tick counter modulo 30 is 13: one per
  // 30 ticks of play, slow motion or not.
  static constexpr int32_t kTrailPeriod = 30;
  static constexpr int32_t kTrailPhase = 13;
  // The map opens by itself this many ticks at most after its notice.
  static constexpr int32_t kMapNoticeTicks = 600;
  static constexpr int kBubbleKinds = 9;

  CGameState();
  ~CGameState();
  CGameState(const CGameState&) = delete;
  CGameState& operator=(const CGameState&) = delete;

  // When a level is activated or restarted.
  void ResetForLevel();
  // One game tick.
  void Step();
  // The flipper part of the step.
  void StepFlipperInput();
  // Pins the main ball (true) or frees it; inside the world's step only the
  // request is stored for the next game step.
  void LockBall(bool lock);
  // Makes the level (or none) current.
  void SwitchLevel(std::shared_ptr<CLevel> level);
  // Moves the ball into the named neighbouring level (a null name matches an
  // area without a level).
  void ForceChangeLevel(const char* levelName);
  void OnBallDrained();
  void SetLastLootBubble(const std::weak_ptr<CObject>& bubble);
  // Drops every reference before the application is destroyed.
  void ReleaseReferences();
  // Replaces the hero by a fresh record, which lets go of everything he
  // holds, also what his drawing took after his set-up.
  void RenewHero();
  // Puts the clocks, slow motion, the ball lock, the probe ball, the camera
  // and the hero back to their state at construction; tests start over
  // this way.
  void ResetOwnedState();
  void AddScreenShake(float strength) { m_Camera.AddShake(strength); }

  // The render step: whether game time stands still this frame (pause, a
  // loading pending level, the map screen, a full fade, levels on screen
  // still loading, a blocking front end).
  bool IsGameTimeHeld(bool waitingForLevels) const;
  // The render step: one drawn game frame. The tick counter grows by one,
  // the clocks by the time scale (the view clock not while the telescope
  // view blends), and the play timer text is rewritten.
  void AdvanceGameTime(bool telescopeBlending);

  int32_t GetGameClockFrames() const { return static_cast<int32_t>(m_iGameClock >> 32); }
  // The current level's main ball, or null.
  CObject* GetMainBall() const;
  // The object holding the main ball, or null when it is free.
  CObject* GetMainBallHolder() const;
  // The main ball's position in pixels; false without a ball.
  bool GetMainBallPosition(CVector2& out) const;
  // The screen fade's 16.16 value now.
  int32_t GetScreenFadeValue() const { return m_ScreenFade.m_Fade.GetValue(m_iTickCounter); }
  // Restarts the screen fade toward full (0x10000) or clear over the ticks.
  void FadeScreen(int32_t colourMode, bool toFull, int32_t ticks);
  const char* GetTaggedText(int index) const { return m_aszTaggedTexts[index]; }

  std::shared_ptr<CLevel> m_spCurrentLevel;
  // Keeps a script's own level alive while it replaces the current level
  // inside its tick; empty outside a game step.
  std::shared_ptr<CLevel> m_spScriptLevelHold;
  std::shared_ptr<CLevel> m_spGlobalSimulationLevel;
  CCutsceneRecord m_Cutscene;
  CLevel* m_pLastMapLevel = nullptr;          // not owned
  CImageD3D* m_pMapClipBackground = nullptr;  // not owned
  CGfxItem* m_pMapBackground = nullptr;       // not owned: "map_bkg"
  CGfxItem* m_pMapTop = nullptr;              // "map_top"
  CGfxItem* m_pMapClouds = nullptr;           // "clouds_static"
  float m_fMoveDirection = 0.0f;
  CFlipperInput m_Flippers;
  bool m_bControlsLocked = false;
  int32_t m_iTickCounter = kFirstTick;
  int64_t m_iGameClock = kFirstGameClock; // 32.32
  int64_t m_iViewClock = 0;               // 32.32
  // Raised by the editor each time an effect level's preview replays; part
  // of the seed of the effect level's emitter nodes.
  int32_t m_iFxReplayCounter = 0;
  CSlowMotionControl m_SlowMotion;
  // "ms5" play timer, "ms6" level name, then "ms1" to "ms3"; "ms4" grows.
  char m_aszTaggedTexts[kTaggedTexts][kTaggedTextSize] = {};
  std::string m_sGrowingTaggedText;
  CSaveState m_SaveState;
  CUseFocus m_UseFocus;
  b2Body* m_pLockBody = nullptr; // owned by the current level's world
  int32_t m_iLockRequest = -1;   // -1 none, 0 free the ball, 1 lock it
  b2Body* m_pProbeBall = nullptr; // exists only inside the render step
  CGameCamera m_Camera;
  CKestrune_Bo m_Hero;
  CScreenFade m_ScreenFade;
  bool m_bBonusObjectiveFlag = false;
  bool m_bBallCharged = false; // set by the charge locks, cleared by a drain
  int32_t m_iBonusObjectiveValue = 0;
  void* m_pBonusObjectives = nullptr; // the current bonus-objectives record, not owned
  CSlugOnBallSlot m_aSlugSlots[kSlugSlotCount];
  float m_fVacuumFraction = 0.0f;
  uint32_t m_uVacuumSeed = 0;
  std::weak_ptr<CObject> m_wpLastLootBubble;
  CObject* m_pLastLootBubble = nullptr;
  std::vector<std::shared_ptr<CPowerUpBase>> m_lPowerUps;
  CRandomizer m_Randomizer;
  bool m_bCannonRide = false;
  int32_t m_aiLiveLootBubbles[kBubbleKinds] = {};

private:
  // Ticks the level's "logic_level_simulate" levels, skipping the excluded ones.
  void TickSimulatedLevels(CLevel& level, const CLevel* skip);
  // The move into a neighbouring level when the ball left the current one.
  void StepMapAreas(CLevel& level, CObject& ball);
  // The ball moves into the level of the first map area that matches and
  // whose level has not failed; failed is set when a matching area's level
  // failed to load.
  template <typename Match>
  bool RequestMapAreaMove(CLevel& level, CObject& ball, Match match, bool* failed = nullptr);
  void SetUpMapLevel(CLevel* mapLevel);
  void SetUpMapArt(CLevel* mapLevel);
  void WriteLevelText(const CLevel* level);
};

// The level resource of the name, queued for the loader when it is new; the
// caller does not wait for it.
std::shared_ptr<CLevel> RequestLevelResource(const char* name);

// The running game's state; the application and the world core reach it here.
CGameState& GetGameState();

// The height of the world-map reveal image for clouds art of the size: the
// 8192-wide image keeps the art's shape, rounded half away from zero and then
// up to a multiple of 4; 0 for art without a width.
int32_t GetMapRevealHeight(int32_t cloudsWidth, int32_t cloudsHeight);
// (Re)creates the reveal image "generated map" for the clouds art and uploads it.
void CreateMapRevealImage(CImageD3D& image, int32_t cloudsWidth, int32_t cloudsHeight);

// Fades and the use prompt (Kestrune_Fades.cpp).
// The fade's colour now: 0 when nothing is drawn, else the mode's colour with
// the alpha of the value.
Color32 GetScreenFadeColour(const CScreenFade& fade, int32_t now);
// Draws the fade over the whole screen of the size.
void DrawScreenFade(const CScreenFade& fade, std::vector<CImageD3D*>& targets, int32_t now, float width,
                    float height);
// The script waits while the named cut-scene level loads; the screen fades to
// black over the ticks.
void SwitchLevelForCutscene(CCutsceneRecord& record, CObject_Script* script, const char* levelName,
                            int32_t ticks);
// The size factor of the use glyph d frames after a use press: 0.25 at the
// press, easing to 0 over 8 frames.
float GetUsePromptPop(int32_t framesSincePress);
