#pragma once
// Particle effects. An effect (CFxSystem, resource kind 8 "fx system") is a
// list of emitters read from "data/fx/<name>/fx.json" or its processed cache
// "processed/fx/<name>.fx"; each emitter owns its processes (forces) and
// renders (sprite drawers). A CFxInstance plays one effect: one ring of
// particles per emitter, advanced at fixed 60 Hz steps on a 32.32 frame
// clock, all randomness drawn from the application's noise table through
// counters seeded from the instance seed, so the same seed replays the same
// particles. Definitions never change after loading; any number of
// instances may read one at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_Serializer.h"
#include "Scene2D.h"
#include "Vantro/Matrix.h"
#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"

class CObject;
class CImageD3D;
class CKestrune_ResourceHandler;
class CSerializer;
class CFx_EmitBase;
struct CFxEmitterState;
struct CVertex_VTC;

// The binary cache's version.
constexpr int32_t kFxCacheVersion = 3;
// Rings above this size earn the authors' warning.
constexpr int32_t kFxWarnParticles = 680;
// No ring grows past this, whatever a file asks for (2 MiB of particles, a
// hundred times the authors' warning): a level of a few such emitters still
// sets up and steps in a frame's time.
constexpr int32_t kFxMaxRingParticles = 1 << 16;
// The longest effect name: its source and cache paths both add 16 characters
// and must stay within the file layer's 255.
constexpr size_t kFxMaxNameLength = 239;

enum EFxEmitterKind : int32_t
{
  kFxEmitPoint = 0,
  kFxEmitLine = 1,
  kFxEmitCircle = 2,
  kFxEmitRectangle = 3,
  kFxEmitKinds = 4,
};

enum EFxProcessType : int32_t
{
  kFxProcessAcceleration = 0,
  kFxProcessRandomness = 1,
  kFxProcessVortex = 2,
  kFxProcessDrag = 3,
  kFxProcessTypes = 4,
};

enum EFxRenderType : int32_t
{
  kFxRenderSpriteBasic = 0,
  kFxRenderSpriteSpeedStretch = 1,
  kFxRenderSpriteRandomizedAtlas = 2,
  kFxRenderSpriteAnimated = 3,
  kFxRenderSpriteGlowdust = 4,
  kFxRenderTypes = 5,
};

enum EFxCurve : int32_t
{
  kFxCurveNone = 0,
  kFxCurveLinear2 = 1,
  kFxCurveEaseIn = 2,
  kFxCurveEaseIn50 = 3,
  kFxCurveEaseIn80 = 4,
  kFxCurveEaseOut = 5,
  kFxCurveEaseOut50 = 6,
  kFxCurveEaseOut80 = 7,
  kFxCurveEaseInOut = 8,
  kFxCurveLinear3 = 9,
  kFxCurvePlateau = 10,
  kFxCurvePlateau50 = 11,
  kFxCurvePlateau80 = 12,
  kFxCurves = 13,
};

// Null-terminated name tables, by index.
extern const char* const kFxEmitterTypeNames[kFxEmitKinds + 1];
extern const char* const kFxProcessTypeNames[kFxProcessTypes + 1];
extern const char* const kFxRenderTypeNames[kFxRenderTypes + 1];
extern const char* const kFxEmitTypeNames[3];      // "continuous", "oneshot"
extern const char* const kFxEmitDirectionNames[3]; // "out", "forward"
extern const char* const kFxDrawModeNames[7];      // the first six draw modes
extern const char* const kFxCrossfadeNames[6];

// 32.32 frames.
constexpr int64_t kFxFrame = int64_t(1) << 32;
inline int64_t FxFrames(int32_t frames) { return static_cast<int64_t>(frames) * kFxFrame; }
inline int32_t FxWholeFrames(int64_t time) { return static_cast<int32_t>(time >> 32); }
// Seconds of a 32.32 value, in single precision by the two fixed factors.
float FxSeconds(int64_t time);

// 1 for "none", 2 for the two-point curves, 3 for the three-point ones.
int32_t GetCurvePointCount(int32_t curve);
// points: start, mid, end; x in 0..1. Inline: effects take them per
// particle and frame.
inline float EvaluateCurve(int32_t curve, const float* p, float x)
{
  const float s = p[0], m = p[1], e = p[2];
  switch (curve)
  {
  case kFxCurveLinear2: return s + (e - s) * x;
  case kFxCurveEaseIn: return s + (e - s) * (x * x);
  case kFxCurveEaseIn50:
  {
    if (x < 0.5f)
      return s;
    const float k = ((x - 0.5f) + x) - 0.5f;
    return s + (e - s) * (k * k);
  }
  case kFxCurveEaseIn80:
    if (x < 0.8f)
      return s;
    return s + (e - s) * (x - 0.8f) * ((x - 0.8f) * 25.000006f);
  case kFxCurveEaseOut: return s + (e - s) * (1.0f - (1.0f - x) * (1.0f - x));
  case kFxCurveEaseOut50:
  {
    if (x >= 0.5f)
      return e;
    const float k = 1.0f - 2.0f * x;
    return s + (e - s) * (1.0f - k * k);
  }
  case kFxCurveEaseOut80:
  {
    if (x >= 0.19999999f)
      return e;
    const float k = 1.0f - 5.0000005f * x;
    return s + (e - s) * (1.0f - k * k);
  }
  case kFxCurveEaseInOut:
  {
    const float k = x * x * (3.0f - 2.0f * x);
    return s + (e - s) * (k * k * (3.0f - 2.0f * k));
  }
  case kFxCurveLinear3:
    if (x < 0.5f)
      return s + (m - s) * (2.0f * x);
    return m + (e - m) * (2.0f * x - 1.0f);
  case kFxCurvePlateau:
    if (x < 0.5f)
    {
      const float k = 1.0f - 2.0f * x;
      return s + (m - s) * (1.0f - k * k);
    }
    else
    {
      const float k = 2.0f * x - 1.0f;
      return m + (e - m) * (k * k);
    }
  case kFxCurvePlateau50:
    if (x < 0.25f)
    {
      const float k = 1.0f - 4.0f * x;
      return s + (m - s) * (1.0f - k * k);
    }
    if (x < 0.75f)
      return m;
    return m + (e - m) * (x - 0.75f) * ((x - 0.75f) * 16.0f);
  case kFxCurvePlateau80:
    if (x < 0.099999994f)
    {
      const float k = 1.0f - 10.000001f * x;
      return s + (m - s) * (1.0f - k * k);
    }
    if (x < 0.89999998f)
      return m;
    return m + (e - m) * (x - 0.89999998f) * ((x - 0.89999998f) * 100.00002f);
  default: return s;
  }
}

inline Color32 EvaluateColorCurve(int32_t curve, const Color32* p, float x)
{
  const Color32 s = p[0], m = p[1], e = p[2];
  Color32 out = s;
  auto lerp = [&out](Color32 from, Color32 to, float f) {
    LerpColor(from, out, to, f);
    return out;
  };
  switch (curve)
  {
  case kFxCurveLinear2: return lerp(s, e, x);
  case kFxCurveEaseIn: return lerp(s, e, x * x);
  case kFxCurveEaseIn50:
  {
    if (x < 0.5f)
      return s;
    const float k = ((x - 0.5f) + x) - 0.5f;
    return lerp(s, e, k * k);
  }
  case kFxCurveEaseIn80:
    if (x < 0.8f)
      return s;
    return lerp(s, e, (x - 0.8f) * (x - 0.8f) * 25.000006f);
  case kFxCurveEaseOut: return lerp(s, e, 1.0f - (1.0f - x) * (1.0f - x));
  case kFxCurveEaseOut50:
  {
    if (x >= 0.5f)
      return e;
    const float k = 1.0f - 2.0f * x;
    return lerp(s, e, 1.0f - k * k);
  }
  case kFxCurveEaseOut80:
  {
    if (x >= 0.19999999f)
      return e;
    const float k = 1.0f - 5.0000005f * x;
    return lerp(s, e, 1.0f - k * k);
  }
  case kFxCurveEaseInOut: return lerp(s, e, x * x * (3.0f - 2.0f * x));
  case kFxCurveLinear3:
    if (x < 0.5f)
      return lerp(s, m, 2.0f * x);
    return lerp(m, e, 2.0f * x - 1.0f);
  case kFxCurvePlateau:
    if (x < 0.5f)
    {
      const float k = 1.0f - 2.0f * x;
      return lerp(s, m, 1.0f - k * k);
    }
    else
    {
      const float k = 2.0f * x - 1.0f;
      return lerp(m, e, k * k);
    }
  case kFxCurvePlateau50:
    if (x < 0.25f)
    {
      const float k = 1.0f - 4.0f * x;
      return lerp(s, m, 1.0f - k * k);
    }
    if (x < 0.75f)
      return m;
    return lerp(m, e, (x - 0.75f) * (x - 0.75f) * 16.0f);
  case kFxCurvePlateau80:
    if (x < 0.099999994f)
    {
      const float k = 1.0f - 10.000001f * x;
      return lerp(s, m, 1.0f - k * k);
    }
    if (x < 0.89999998f)
      return m;
    return lerp(m, e, (x - 0.89999998f) * (x - 0.89999998f) * 100.00002f);
  default: return s;
  }
}

// The next noise value of a counter moved on by the step.
float FxDraw(int32_t& counter, int32_t step);

// 32 bytes.
struct CFxParticle
{
  int64_t m_iBirth = 0;
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fVX = 0.0f;
  float m_fVY = 0.0f;
  float m_fRotation = 0.0f;
  float m_fAngularVelocity = 0.0f;
};
static_assert(sizeof(CFxParticle) == 32, "particles are 32 bytes");

// The owner's placement: the negated world origin, the scale and the negated angle.
struct FxTransform
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fScale = 1.0f;
  float m_fAngle = 0.0f;
};

class CFx_Process_Acceleration;

class CFx_ProcessBase : public std::enable_shared_from_this<CFx_ProcessBase>
{
public:
  virtual ~CFx_ProcessBase() = default;
  virtual void Serialize(CSerializer& s) = 0;
  virtual void Apply(CFxParticle* run, int32_t count, const CFx_EmitBase& emitter, CFxEmitterState& state,
                     const FxTransform& transform, float dt) const = 0;
  virtual int32_t GetRandomCount() const = 0;
  // A cache's members may hold what no file reads to: false when one does.
  virtual bool IsValid() const { return true; }
  // This process when it is an acceleration, else null: the motion pass
  // takes a leading acceleration in its own loop.
  virtual const CFx_Process_Acceleration* AsAcceleration() const { return nullptr; }

  int32_t m_iType = 0;
};

class CFx_Process_Acceleration : public CFx_ProcessBase
{
public:
  void Serialize(CSerializer& s) override;
  void Apply(CFxParticle* run, int32_t count, const CFx_EmitBase& emitter, CFxEmitterState& state,
             const FxTransform& transform, float dt) const override;
  int32_t GetRandomCount() const override { return 0; }
  const CFx_Process_Acceleration* AsAcceleration() const override { return this; }

  // One step's velocity change in effect space: added, then damped.
  struct CStep
  {
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fDamping = 1.0f;
    float m_fAngularDamping = 1.0f;
  };
  CStep GetStep(const FxTransform& transform, float dt) const;
  static void Accelerate(CFxParticle& p, const CStep& step)
  {
    p.m_fVX = (p.m_fVX + step.m_fX) * step.m_fDamping;
    p.m_fVY = (p.m_fVY + step.m_fY) * step.m_fDamping;
    p.m_fAngularVelocity *= step.m_fAngularDamping;
  }

  float m_fAccelerationX = 0.0f;
  float m_fAccelerationY = 100.0f;
  float m_fDamping = 0.0f;
  float m_fAngularDamping = 0.0f;
  bool m_bRelativeDirection = false;
};

class CFx_Process_Randomness : public CFx_ProcessBase
{
public:
  void Serialize(CSerializer& s) override;
  void Apply(CFxParticle* run, int32_t count, const CFx_EmitBase& emitter, CFxEmitterState& state,
             const FxTransform& transform, float dt) const override;
  int32_t GetRandomCount() const override { return 2; }

  float m_fStrength = 10.0f;
};

class CFx_Process_Vortex : public CFx_ProcessBase
{
public:
  void Serialize(CSerializer& s) override;
  // A particle exactly at the centre has no direction and gets no force.
  void Apply(CFxParticle* run, int32_t count, const CFx_EmitBase& emitter, CFxEmitterState& state,
             const FxTransform& transform, float dt) const override;
  int32_t GetRandomCount() const override { return 2; }

  CVector2 m_Pos{0.0f, 0.0f};
  float m_fSpinStrength = 100.0f;
  float m_fAttractStrength = 100.0f;
};

class CFx_Process_Drag : public CFx_ProcessBase
{
public:
  void Serialize(CSerializer& s) override;
  void Apply(CFxParticle*, int32_t, const CFx_EmitBase&, CFxEmitterState&, const FxTransform&, float) const override {}
  int32_t GetRandomCount() const override { return 0; }

  int32_t m_iDragDuration = 60;
};

// What a render draws with per call.
struct CFxDrawArgs
{
  std::vector<CImageD3D*>* m_plImages = nullptr;
  const CFx_EmitBase* m_pEmitter = nullptr;
  CFxEmitterState* m_pState = nullptr;
  FxTransform m_Transform;
  int64_t m_iTime = 0;
  float m_fFraction = 0.0f; // seconds since the last simulation step
  bool m_bFlip = false;
};

class CFx_RenderBase : public std::enable_shared_from_this<CFx_RenderBase>
{
public:
  virtual ~CFx_RenderBase() = default;
  virtual void Serialize(CSerializer& s) = 0;
  virtual void LoadImages(CKestrune_ResourceHandler* handler) = 0;
  virtual void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const = 0;
  virtual int32_t GetRandomCount() const = 0;
  virtual bool IsValid() const { return true; }

  int32_t m_iType = 0;
};

class CFx_Render_Sprite_Basic : public CFx_RenderBase
{
public:
  void Serialize(CSerializer& s) override;
  void LoadImages(CKestrune_ResourceHandler* handler) override;
  void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const override;
  int32_t GetRandomCount() const override { return 2; }
  bool IsValid() const override;
  // A run's quads, four vertices a particle, as Draw sends them for an image
  // of that size: the part of a frame's drawing that grows with the particles.
  void WriteQuads(const CFxDrawArgs& args, const CFxParticle* run, int32_t count, const CImageD3D& image,
                  CVertex_VTC* out) const;

  CNamedImage m_Image{"fx/leaf", nullptr};
  int32_t m_iDrawMode = 1;
  int32_t m_iColorCurve = kFxCurveLinear3;
  Color32 m_auColors[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  int32_t m_iSizeCurve = kFxCurveLinear3;
  float m_afSizes[3] = {16.0f, 16.0f, 16.0f};
  float m_fSizeRng = 0.0f;

protected:
  // The shared members, in file order.
  void SerializeSprite(CSerializer& s);
  // Per particle: the centre in the world, the curve colour and half size
  // (0 outside the particle's life), the rotation; t is the life fraction
  // (-1 when the emitter has no particle duration). Draws the life and size
  // values from counter 1.
  struct CSpriteValues
  {
    CVector2 m_Centre;
    Color32 m_uColour = 0;
    float m_fHalf = 0.0f;
    float m_fRotation = 0.0f;
    float m_fLife = 0.0f;
    bool m_bAlive = false;
  };
  void ComputeSprite(const CFxDrawArgs& args, const CFxParticle& p, CSpriteValues& out) const;
  // The assertion line of the type's "no particle duration" report.
  virtual int32_t NoDurationLine() const { return 1197; }
  DrawMode GetDrawMode() const;
};

class CFx_Render_Sprite_SpeedStretch : public CFx_Render_Sprite_Basic
{
public:
  void Serialize(CSerializer& s) override;
  void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const override;

  float m_fStretchAmount = 200.0f;
  float m_fStretchSpeed = 1000.0f;

protected:
  int32_t NoDurationLine() const override { return 1264; }
};

class CFx_Render_Sprite_Randomized_Atlas : public CFx_Render_Sprite_Basic
{
public:
  void Serialize(CSerializer& s) override;
  void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const override;
  int32_t GetRandomCount() const override { return 3; }

  // Sizes below 1 read as 1.
  int32_t m_iAtlasSizeX = 1;
  int32_t m_iAtlasSizeY = 1;

protected:
  int32_t NoDurationLine() const override { return 1389; }
};

class CFx_Render_Sprite_Animated : public CFx_Render_Sprite_Basic
{
public:
  enum ECrossfade : int32_t
  {
    kCrossfadeNone = 0,
    kCrossfadeNormal = 1,
    kCrossfadeAddFadeIn = 2,
    kCrossfadeAddFadeOut = 3,
    kCrossfadeAddFadeInAndOut = 4,
  };
  void Serialize(CSerializer& s) override;
  void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const override;

  // Sizes below 1 read as 1.
  int32_t m_iFramesX = 1;
  int32_t m_iFramesY = 1;
  int32_t m_iCrossfade = kCrossfadeNone;

protected:
  int32_t NoDurationLine() const override { return m_iCrossfade >= 1 && m_iCrossfade <= 4 ? 1489 : 1561; }
};

class CFx_Render_Sprite_Glowdust : public CFx_RenderBase
{
public:
  void Serialize(CSerializer& s) override;
  void LoadImages(CKestrune_ResourceHandler* handler) override;
  void Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const override;
  int32_t GetRandomCount() const override { return 4; }
  bool IsValid() const override;

  CNamedImage m_Image{"fx/leaf", nullptr};
  int32_t m_iDrawMode = 1;
  Color32 m_uColorFront = 0xFFFFFFFFu;
  Color32 m_uColorBack = 0xFFFFFFFFu;
  float m_fSize = 16.0f;
  float m_fSizeRng = 0.0f;
  float m_fFlickerFreq = 0.0f;
  float m_fFlickerFreqRng = 0.0f;
  float m_fFlickerStrength = 0.0f;
};

// One emitter's running state.
struct CFxEmitterState
{
  // Seed stored, the three counters from it, the ring emptied (its buffer is
  // kept for the next sizing), indices, times and the retired count 0.
  void Init(int32_t seed);
  bool IsEmpty() const { return m_iTail == m_iHead; }
  int32_t LiveCount() const;

  int32_t m_iSeed = 0;
  int32_t m_iCounterEmit = 0;    // counter 0
  int32_t m_iCounterRender = 0;  // counter 1
  int32_t m_iCounterProcess = 0; // counter 2
  std::vector<CFxParticle> m_lRing;
  int32_t m_iTail = 0;
  int32_t m_iHead = 0;
  int32_t m_iStartFrame = 0;
  int64_t m_iLastTime = 0; // 0: not started
  int32_t m_iRetired = 0;
  // The first emission that found the ring full was reported.
  bool m_bOverflowReported = false;
};

class CFx_EmitBase : public std::enable_shared_from_this<CFx_EmitBase>
{
public:
  enum EEmitType : int32_t
  {
    kContinuous = 0,
    kOneshot = 1,
  };
  enum EDirection : int32_t
  {
    kDirectionOut = 0,
    kDirectionForward = 1,
  };

  virtual ~CFx_EmitBase() = default;
  // The base members, then the shape's; the simulation rate is set to 60.
  virtual void Serialize(CSerializer& s);
  // Positions and unit directions (into vx, vy) of a run, drawn from counter 0.
  virtual void EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const = 0;
  bool IsValid() const;

  // Sizes the ring; the renders' images are the loader's (LoadRenderImages).
  void InitState(CFxEmitterState& state) const;
  // Loads every render's images and counts their random draws: once, where
  // the emitter is read or edited, before any instance draws it.
  void LoadRenderImages(CKestrune_ResourceHandler* handler);
  void PreRoll(CFxEmitterState& state, const FxTransform& transform, int64_t time, bool stop) const;
  int32_t Advance(const FxTransform& transform, int64_t time, CFxEmitterState& state, bool stop) const;
  void Draw(std::vector<CImageD3D*>& images, const FxTransform& transform, int64_t time, CFxEmitterState& state,
            bool flip) const;
  void Seek(const FxTransform& transform, CFxEmitterState& state, int32_t seed, CKestrune_ResourceHandler* handler);
  // Frames after the start at which it has finished; -1 when endless.
  int32_t GetEndTime() const;
  // The longest particle life, 32.32.
  int64_t GetMaxLife() const;
  // The ring size the definition needs.
  int32_t GetCapacity() const;

  int32_t m_iPreRoll = 0;
  int32_t m_iEmitType = kContinuous;
  float m_fEmitRate = 50.0f; // per second, or per shot
  int32_t m_iEmitDuration = 0;
  int32_t m_iTimeScatter = 0;
  int32_t m_iEmitDirection = kDirectionOut;
  int32_t m_iDirectionOffset = 0; // micro-radians
  float m_fDirectionRng = 0.0f;
  int32_t m_iParticleDuration = 120;
  float m_fParticleDurationRng = 0.0f;
  float m_fParticleSpeed = 100.0f;
  float m_fParticleSpeedRng = 0.0f;
  float m_fAngularVelocity = 0.0f;
  float m_fAngularVelocityRng = 0.0f;
  bool m_bRandomRotation = false;

  int32_t m_iKind = kFxEmitPoint;
  int32_t m_iStepsPerSecond = 60;
  std::vector<std::shared_ptr<CFx_ProcessBase>> m_lProcesses;
  std::vector<std::shared_ptr<CFx_RenderBase>> m_lRenders;
  int32_t m_iRenderRandomCount = 0;

protected:
  int32_t Emit(int64_t time, CFxEmitterState& state) const;
  void InitParticle(CFxParticle& p, int64_t birth, int32_t& counter) const;
  void Simulate(const FxTransform& transform, int64_t time, CFxEmitterState& state) const;
  // Direction offset in radians.
  float Offset() const { return static_cast<float>(m_iDirectionOffset) * 0.000001f; }
};

class CFx_Emit_Point : public CFx_EmitBase
{
public:
  void Serialize(CSerializer& s) override;
  void EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const override;
  CVector2 m_Pos{0.0f, 0.0f};
};

class CFx_Emit_Line : public CFx_EmitBase
{
public:
  void Serialize(CSerializer& s) override;
  void EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const override;
  CVector2 m_Pos0{0.0f, 0.0f};
  CVector2 m_Pos1{0.0f, 0.0f};
};

class CFx_Emit_Circle : public CFx_EmitBase
{
public:
  void Serialize(CSerializer& s) override;
  void EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const override;
  CVector2 m_Pos{0.0f, 0.0f};
  float m_fRadius = 24.0f;
};

class CFx_Emit_Rectangle : public CFx_EmitBase
{
public:
  void Serialize(CSerializer& s) override;
  void EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const override;
  CFloatRect m_Rect;
  int32_t m_iAngle = 0; // micro-radians
};

// Empty for an index outside the tables; the index is stored in the object.
std::shared_ptr<CFx_EmitBase> CreateFxEmitter(int32_t kind);
std::shared_ptr<CFx_ProcessBase> CreateFxProcess(int32_t type);
std::shared_ptr<CFx_RenderBase> CreateFxRender(int32_t type);

class CFxSystem : public CResourceBase
{
public:
  bool Load() override;
  void OnReloaded() override {}

  // "data/fx/" + name + "/fx.json", cut to 255 characters.
  void GetSourcePath(char (&out)[256]) const;
  // "processed/fx/" + name + ".fx".
  std::string GetCachePath() const;
  bool ReadCache(const char* path);
  bool WriteCache(const char* path) const;
  // The fx.json document's text into the definition; false (with a report
  // for an unknown type) when it is no effect.
  bool ReadJson(const char* text, size_t length);

  std::vector<std::shared_ptr<CFx_EmitBase>> m_lEmitters;
  std::string m_sSoundEvent; // empty: the effect has no sound
};

// Whether a name may become an effect's paths: no "..", no leading '/' or
// '\\', and short enough for both paths. The reason otherwise.
bool IsFxNameUsable(const char* name, const char** reason);

// The effect definition of that name from the services' resource handler;
// null for no name and, with a report, for a name that cannot be a path.
std::shared_ptr<CFxSystem> GetFxSystemResource(const char* name);

class CFxInstance
{
public:
  using CEmitterState = CFxEmitterState;

  // Binds and sizes; discards every particle (a second call restarts). The
  // handler is not asked: the effect's loader has its images.
  void Init(CFxSystem* fx, uint32_t seed, CKestrune_ResourceHandler* resources);
  // Every emitter starts at the frame and the stop clears; with an object,
  // the flag and a sound, the effect's sound is posted on the object.
  void Start(int32_t frame, CObject* owner, bool playSound);
  // As Start, the sound through the level's shared events.
  void StartShared(int32_t frame, CObject* owner);
  // Emitters emit nothing more; live particles play out.
  void Stop() { m_bStop = true; }
  void UpdateAndDraw(std::vector<CImageD3D*>& images, const FxTransform& transform, int64_t time, bool flip);
  // Bound, with emitters, the first one started, and stopping with
  // particles left, or endless, or within its end frame at the tick.
  bool IsLive(int32_t tick) const;
  bool HasParticles() const;
  // Sizes the emitters' storage for the effect without binding it, as Init
  // would, so that a later Init of it takes nothing from the heap.
  void SizeFor(const CFxSystem& fx);

  CFxSystem* m_pFx = nullptr;
  uint32_t m_uSeed = 0;
  std::vector<CFxEmitterState> m_lEmitters;
  int32_t m_iEndFrame = 0;
  uint32_t m_uPlayingId = 0;
  bool m_bStop = false;
  // The effect its emitters' storage was last sized for; kept through a
  // pool's reset, so the pool can hand it to that effect again.
  const CFxSystem* m_pSizedFor = nullptr;
  // Made or kept by a reservation for that effect: no other is handed it.
  bool m_bReserved = false;
};

// The stop event posted on an effect's sound when the effect ends.
constexpr uint32_t kFxStopEventId = 0x266A1CB7u;
// Half the side of the square an effect is culled by.
constexpr float kFxCullHalfSize = 256.0f;

// What the three effect scene objects share: the clock an effect runs on,
// 32.32 (the game clock, or the tick counter with no fraction); whether it
// has played out at that time; and the stop event posted on its sound's
// object while the sound engine still knows it (the id clears).
int64_t FxSceneClock(bool tickClock);
bool IsFxOver(const CFxInstance& instance, int64_t time);
void StopFxSound(CFxInstance& instance, const CSceneView& view);

// An effect at a fixed point, in a level's scene: it plays and draws from
// the scene's drawing pass and takes itself out when the effect is over.
// It never owns its effect definition.
class CSceneObject_FxSystemInstance : public CScene2DObject
{
public:
  bool IsVisible(const CSceneView& view) override;
  void Draw(const CSceneView& view) override;

  int64_t Clock() const { return FxSceneClock(m_bTickClock); }
  bool IsOver(int64_t time) const { return IsFxOver(m_Instance, time); }
  void StopSound(const CSceneView& view) { StopFxSound(m_Instance, view); }
  // Back to the state of a fresh object; storage is kept.
  void Reset();

  CVector2 m_Position;
  float m_fAngle = 0.0f; // radians
  float m_fScale = 1.0f;
  CFxInstance m_Instance;
  bool m_bTickClock = false; // runs on the tick counter, not slowed
  bool m_bMirror = false;    // drawn mirrored horizontally
  bool m_bNoCulling = false;
};

// An effect flying from its position to a target along a curve.
class CSceneObject_FxSystemInstance_MoveToTarget : public CSceneObject_FxSystemInstance
{
public:
  void Draw(const CSceneView& view) override;
  void Reset();

  CVector2 m_Target;
  float m_fTargetAngle = 0.0f;
  int32_t m_iDuration = 0; // frames
  int32_t m_iStartFrame = 0;
  int32_t m_iCurve = 0;
  bool m_bStopOnArrival = true;
};

class CObject_FxSystem;

// The effect of an fx_system object, following it every frame. The owner
// clears m_pOwner when it lets the effect go or is destroyed; without an
// owner the effect stops emitting and plays out where it was last drawn.
class CSceneObject_FxSystemInstanceFromObj : public CScene2DObject
{
public:
  bool IsVisible(const CSceneView& view) override;
  void Draw(const CSceneView& view) override;
  void Reset()
  {
    m_pOwner = nullptr;
    m_Instance.m_pFx = nullptr;
    m_Instance.m_uPlayingId = 0;
    m_Instance.m_bStop = false;
    m_Instance.m_iEndFrame = 0;
    for (CFxEmitterState& state : m_Instance.m_lEmitters)
      state.m_iStartFrame = 0;
    m_Last = FxTransform{};
    m_fDepth = 0.0f;
    m_bTickClock = false;
    m_bFlip = false;
  }

  CFxInstance m_Instance;
  CObject_FxSystem* m_pOwner = nullptr; // not owned
  // The last frame's placement, kept for playing out without an owner.
  FxTransform m_Last;
  float m_fDepth = 0.0f;
  bool m_bTickClock = false;
  bool m_bFlip = false;
};

// Spawned effects come from pools: an object the scenes no longer hold is
// reset and handed out again, its rings' storage kept, so that a frame that
// spawns effects allocates nothing once the pool has grown. Given the
// effect to be bound, a free object last sized for that same effect is
// handed out first (its storage fits it), then one never sized, then any
// not kept for its own effect by a reservation (below).
std::shared_ptr<CSceneObject_FxSystemInstance> MakeFxSystemInstance(const CFxSystem* fx = nullptr);
std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> MakeFxSystemInstanceMoveToTarget(const CFxSystem* fx = nullptr);
std::shared_ptr<CSceneObject_FxSystemInstanceFromObj> MakeFxSystemInstanceFromObj(const CFxSystem* fx = nullptr);

enum EFxPool
{
  kFxPoolPoint,
  kFxPoolMoveToTarget,
  kFxPoolFromObj,
  kFxPoolCount
};

// Sizes a pool at set-up for what a holder (a key of its own, such as a
// level's sound base id plus an object's id) may have of the effect alive
// at once: asking again replaces that holder's count, and the pool keeps as
// many objects sized for the effect as all its holders' counts together,
// so those spawns take nothing from the heap. Main thread only.
void ReserveFxInstances(EFxPool pool, uint64_t holder, const CFxSystem* fx, int32_t count);
// How many of the effect one spawner that starts it at most once every
// interval ticks has alive at once at full speed: those within its end
// frame, the one started in the frame the oldest ends, and one the scene
// lets go only at its next drawing. An endless effect, which its spawner
// stops, counts once.
int32_t FxAliveAtOnce(const CFxSystem& fx, int32_t interval);
// The reservation of a level's object, its holder key made of the level's
// name and the object's id, so that a level set up again asks the same.
void ReserveObjectFx(const CObject& object, EFxPool pool, const CFxSystem* fx, int32_t count);
