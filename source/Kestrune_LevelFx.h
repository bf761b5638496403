#pragma once
// Short-lived bursts a level's scene draws without the particle effects: a
// handful of falling leaves (CFx_Leaves) and debris pieces that tumble as
// Box2D bodies (CFx_Debris). Each removes itself from the scene that draws
// it when its time is up; a burst whose level is not drawn is retired by the
// level's tick instead (ExpireLevelBursts), so its bodies never linger.
//
// Also the emission step of the ambient particle emitters
// (CParticleEmission): how many particles one tick shows and the random
// stream each of them draws from.

#include <cstdint>
#include <memory>

#include "Scene2D.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CLevel;
class b2Body;

// The state an emitter keeps from tick to tick.
struct CParticleEmitterState
{
  float m_fAccumulator = 0.0f; // particles due but not yet emitted
  uint32_t m_uSeed = 0;        // MINSTD state
};

// One tick's emission.
class CParticleEmission
{
public:
  // MINSTD: x * 48271 mod (2^31 - 1).
  static uint32_t Next(uint32_t x);
  // n particles living L seconds, m draws each, a step of dt seconds.
  static void Begin(CParticleEmitterState& state, CParticleEmission& out, int32_t count, float lifetime,
                    int32_t drawsPerParticle, float dt);
  // Skips what the previous particle left of its block of draws, so that
  // every particle owns m consecutive draws of the stream.
  void BeginParticle();
  // One draw of the stream, counted in the particle's block.
  uint32_t Draw();
  // A point of the rectangle turned by the angle about its centre; two draws.
  void RandomPointInRect(CVector2& out, const CIntRect& rect, float angle);

  uint32_t m_uSeed = 0;
  float m_fSpacing = 0.0f;         // seconds between two emissions
  float m_fInverseLifetime = 0.0f;
  float m_fFirstAge = 0.0f;        // particle j is this - j * spacing old
  int32_t m_iCount = 0;            // particles alive
  int32_t m_iIndex = 0;            // the caller's particle counter
  int32_t m_iDrawsPerParticle = 0;
  int32_t m_iDrawsUsed = 0;
};

// A burst that retires itself by time.
class CLevelBurst : public CScene2DObject
{
public:
  CLevelBurst();
  ~CLevelBurst() override;
  CLevelBurst(const CLevelBurst&) = delete;
  CLevelBurst& operator=(const CLevelBurst&) = delete;

  // Whether its time is up at the tick counter and game clock given.
  virtual bool IsOver(int32_t tick, int64_t gameClock) const = 0;
  // Lets go of whatever it holds in the level's world.
  virtual void ReleaseBodies() {}

  CLevel* m_pLevel = nullptr; // not owned: whose scene and world hold it
};

// Retires the level's bursts whose time is up: their bodies leave the world
// and they leave the level's scene. The level's tick calls it after the step.
void ExpireLevelBursts(CLevel& level);

// 20 leaves drifting down out of a box for 75 ticks.
class CFx_Leaves : public CLevelBurst
{
public:
  static constexpr int32_t kLeafCount = 20;
  static constexpr int32_t kLifeTicks = 75;

  // The box and angle of the creating object, its image and the tick; the
  // seed comes from the game's generator.
  void Start(const CIntRect& rect, float angle, const std::shared_ptr<CImageD3D>& image, CLevel* level, int32_t tick);
  void Draw(const CSceneView& view) override;
  bool IsOver(int32_t tick, int64_t gameClock) const override;

  CIntRect m_Rect;
  float m_fAngle = 0.0f;
  std::shared_ptr<CImageD3D> m_spImage;
  int32_t m_iStartTick = 0;
  int32_t m_iSeed = 0;
};

// 16 debris pieces as dynamic bodies, drawn for 2.5 s of game time.
class CFx_Debris : public CLevelBurst
{
public:
  static constexpr int32_t kPieceCount = 16;
  static constexpr float kLifeSeconds = 2.5f;

  // Pieces scattered over the pixel rectangle turned by the angle, in the
  // level's world, started at the game clock. A burst without a seed takes
  // one from the game's generator.
  void Spawn(const CIntRect& rect, float angle, const std::shared_ptr<CImageD3D>& image, CLevel* level,
             int64_t gameClock);
  void Draw(const CSceneView& view) override;
  bool IsOver(int32_t tick, int64_t gameClock) const override;
  void ReleaseBodies() override;
  // Seconds of game time since the burst started.
  float Age(int64_t gameClock) const;

  std::shared_ptr<CImageD3D> m_spImage;
  b2Body* m_apPieces[kPieceCount] = {};
  int64_t m_iStartTime = 0; // game clock, 32.32
  int32_t m_iSeed = 0;
};
