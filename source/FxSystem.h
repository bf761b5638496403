#pragma once
// STAND-IN for the particle effects (subsystem 10 replaces it): an effect
// definition that may name a sound, found by name but loaded from nothing,
// its running instance with one start frame per emitter, and the scene
// drawables that show an instance. Nothing is drawn yet.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scene2D.h"
#include "Vantro/Matrix.h"

class CObject;
class CKestrune_ResourceHandler;

class CFxSystem
{
public:
  std::string m_sName;
  std::string m_sSoundEvent; // empty: the effect has no sound
  int32_t m_iEmitterCount = 1;
  int32_t m_iDuration = 0; // ticks; 0: endless
};

class CFxInstance
{
public:
  struct CEmitterState
  {
    int32_t m_iStartFrame = 0;
    bool m_bStopping = false;
  };

  // One emitter state per emitter, none started.
  void Init(CFxSystem* fx, uint32_t seed, CKestrune_ResourceHandler* resources);
  // Starts every emitter at the frame; with the sound flag and a sound, posts it on the owner.
  void Start(int32_t frame, CObject* owner, bool playSound);
  // Only marks the emitters stopping: their particles fade out.
  void Stop();
  // Bound, with emitters, the first one started, and stopping with
  // particles left, or endless, or within its duration at the tick. Props
  // draw an instance only while it is live.
  bool IsLive(int32_t tick) const;
  // No particles are simulated yet: a stopping instance has none left.
  bool HasParticles() const { return false; }

  CFxSystem* m_pFx = nullptr;
  uint32_t m_uSeed = 0;
  uint32_t m_uPlayingId = 0;
  std::vector<CEmitterState> m_lEmitters;
};

class CSceneObject_FxSystemInstance : public CScene2DObject
{
public:
  bool IsVisible(const CDrawContext&) override { return false; }
  void Draw(const CDrawContext&) override {}

  CFxInstance m_Instance;
  bool m_bTickClock = false;
  CVector2 m_Position;
  float m_fAngle = 0.0f;
  float m_fScale = 0.0f;
  bool m_bMirror = false; // drawn mirrored horizontally
  bool m_bFinished = false;
};

class CSceneObject_FxSystemInstance_MoveToTarget : public CSceneObject_FxSystemInstance
{
public:
  CVector2 m_Target;
  float m_fTargetAngle = 0.0f;
  int32_t m_iStartFrame = 0;
  int32_t m_iDuration = 0;
  int32_t m_iCurve = 0;
  bool m_bMoving = false;
};

// The effect definition of that name; null for no name.
std::shared_ptr<CFxSystem> GetFxSystemResource(const char* name);

std::shared_ptr<CSceneObject_FxSystemInstance> MakeFxSystemInstance();
std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> MakeFxSystemInstanceMoveToTarget();
