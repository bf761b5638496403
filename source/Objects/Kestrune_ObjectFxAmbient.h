#pragma once
// Kinds 106-112, ambient life without the particle effects: four streams of
// textured quads computed afresh every frame from a deterministic random
// stream inside their box (fx_smoke, fx_fireflies, fx_glowdust,
// fx_dustbunnies; nothing but the emitter's accumulator and seed is kept),
// two boxes that start a short burst on "start" (fx_leaves, fx_debris) and
// fx_grass, which draws nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune_LevelFx.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/RenderDef.h"

class CObjectDef;
class CImageD3D;

constexpr int32_t ObjectKind_FxSmoke = 106;
constexpr int32_t ObjectKind_FxLeaves = 107;
constexpr int32_t ObjectKind_FxFireflies = 108;
constexpr int32_t ObjectKind_FxDebris = 109;
constexpr int32_t ObjectKind_FxGlowdust = 110;
constexpr int32_t ObjectKind_FxGrass = 111;
constexpr int32_t ObjectKind_FxDustbunnies = 112;

// One particle's quad of a frame: centre, half size and colour.
struct CAmbientQuad
{
  CVector2 m_Centre;
  float m_fHalfSize = 0.0f;
  Color32 m_Colour = 0;
};

// The box kinds: the box's editor marks only in the editor's all, effects
// and sound views, or for a selected or marked object.
class CObject_FxBoxBase : public CObject_Box
{
public:
  void Draw(const CDrawContext& context) override;
  bool ShowsEditMarks(const CDrawContext& context) const;
  // The box as a rectangle (x - hx, y - hy, x + hx, y + hy).
  CIntRect GetBoxRect() const;
};

// A stream of particles living a fixed time inside the box.
class CObject_FxStreamBase : public CObject_FxBoxBase
{
public:
  // The emission contract holds below 100 new particles a frame: a stream
  // is held under 99 a frame at full speed, so that the fraction carried
  // over never makes it 100.
  static constexpr float kMaxNewPerFrame = 99.0f;
  // The most particles one stream draws a frame, whatever it asks for: a
  // file's count of millions would take every frame's time.
  static constexpr int32_t kMaxStreamParticles = 2048;
  // Quads per vertex reservation, below the renderer's 64 KiB warning.
  static constexpr int32_t kQuadsPerBatch = 512;

  // Accumulator 0, seed the object's id, the image loaded.
  void Create() override;
  // Editor marks, then the frame's particles in batches of one texture.
  void Draw(const CDrawContext& context) override;

  // The frame's emission: the emitter moves on by the frame's step (the
  // current time scale / 60 s, nothing while the game is paused); the
  // number of particles to draw.
  int32_t BeginFrame(const CDrawContext& context, CParticleEmission& emission);
  // The next particle's quad, oldest first; it takes the particle's draws.
  void NextQuad(CParticleEmission& emission, CAmbientQuad& out) const;
  // The count the kind asks for, held to what the emission can carry; an
  // object that asks for more is reported once.
  int32_t GetStreamCount();
  // The most particles of the lifetime the emission carries (before the
  // frame's bound).
  static int32_t MaxStreamCount(float lifetime);

  // What the kinds tell apart.
  virtual int32_t GetRequestedCount() const = 0;
  virtual float GetLifetime() const = 0;
  virtual int32_t GetDrawsPerParticle() const = 0;
  virtual DrawMode GetDrawMode() const = 0;
  virtual const char* GetImageName() const = 0;
  // The particle of the age, placed and coloured; it takes its draws from
  // the emission in the order the kind gives them.
  virtual void ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                             CAmbientQuad& out) const = 0;

  CParticleEmitterState m_Emitter;
  std::shared_ptr<CImageD3D> m_spImage;
  bool m_bReportedDense = false;
};

// Kind 106: puffs rising from the box's lower edge.
class CObject_Fx_Smoke : public CObject_FxStreamBase
{
public:
  CObject_Fx_Smoke() { m_iKind = ObjectKind_FxSmoke; }
  // Within 512 px of the view: the smoke rises out of its box.
  bool IsVisible(const CDrawContext& context) override;
  // Box keys and "density".
  void Serialize(CSerializer& serializer) override;
  int32_t GetRequestedCount() const override;
  float GetLifetime() const override { return 2.0f; }
  int32_t GetDrawsPerParticle() const override { return 4; }
  DrawMode GetDrawMode() const override { return DrawMode_Alpha; }
  const char* GetImageName() const override { return "fx/smoke"; }
  void ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                     CAmbientQuad& out) const override;

  int32_t m_iDensity = 100;
};

// Kind 108: glows drifting through the box, added.
class CObject_Fx_Fireflies : public CObject_FxStreamBase
{
public:
  CObject_Fx_Fireflies() { m_iKind = ObjectKind_FxFireflies; }
  // Box keys and "count".
  void Serialize(CSerializer& serializer) override;
  int32_t GetRequestedCount() const override { return m_iCount; }
  float GetLifetime() const override { return 1.8f; }
  int32_t GetDrawsPerParticle() const override { return 6; }
  DrawMode GetDrawMode() const override { return DrawMode_Add; }
  const char* GetImageName() const override { return "fx/firefly"; }
  void ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                     CAmbientQuad& out) const override;

  int32_t m_iCount = 3;
};

// Kind 110: small twinkling motes, added.
class CObject_Fx_Glowdust : public CObject_FxStreamBase
{
public:
  CObject_Fx_Glowdust() { m_iKind = ObjectKind_FxGlowdust; }
  // Box keys and "count".
  void Serialize(CSerializer& serializer) override;
  int32_t GetRequestedCount() const override { return m_iCount; }
  float GetLifetime() const override { return 2.0f; }
  int32_t GetDrawsPerParticle() const override { return 8; }
  DrawMode GetDrawMode() const override { return DrawMode_Add; }
  const char* GetImageName() const override { return "fx/glowdust"; }
  void ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                     CAmbientQuad& out) const override;

  int32_t m_iCount = 120;
};

// Kind 112: 30 grey tufts twinkling in the box.
class CObject_Fx_Dustbunnies : public CObject_FxStreamBase
{
public:
  static constexpr int32_t kCount = 30;

  CObject_Fx_Dustbunnies() { m_iKind = ObjectKind_FxDustbunnies; }
  int32_t GetRequestedCount() const override { return kCount; }
  float GetLifetime() const override { return 1.0f; }
  int32_t GetDrawsPerParticle() const override { return 8; }
  DrawMode GetDrawMode() const override { return DrawMode_Alpha; }
  const char* GetImageName() const override { return "fx/dustbunny"; }
  void ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                     CAmbientQuad& out) const override;
};

// The box kinds whose "start" adds a burst to the level's scene.
class CObject_FxInstanceBase : public CObject_FxBoxBase
{
};

// Kind 107: a handful of leaves falls out of the box on each "start".
class CObject_Fx_Leaves : public CObject_FxInstanceBase
{
public:
  static constexpr int32_t kLayerKey = 0x1780FF;
  static constexpr uint32_t kSoundStart = 0x91B7D505u;

  // Bursts made with the object, so that a start takes no memory: a burst
  // lives 75 ticks, so four cover a start every 19 ticks.
  static constexpr int32_t kPooledBursts = 4;

  CObject_Fx_Leaves() { m_iKind = ObjectKind_FxLeaves; }
  // The pooled bursts.
  void Create() override;
  // Box keys and "texture".
  void Serialize(CSerializer& serializer) override;
  // Input "start" (deferred): a pooled burst no scene holds any more starts
  // again; only when every one is still falling is another made.
  void Start();

  CNamedImage m_Texture;
  // Each start is an independent burst of the scene; the object only keeps
  // their storage for the next starts.
  std::vector<std::shared_ptr<CFx_Leaves>> m_lBursts;
};

// Kind 109: stone chips tumble out of the box on each "start".
class CObject_Fx_Debris : public CObject_FxInstanceBase
{
public:
  static constexpr int32_t kLayerKey = 0x1280FF;

  CObject_Fx_Debris() { m_iKind = ObjectKind_FxDebris; }
  // The image "fx/debris".
  void Create() override;
  // Input "start" (deferred).
  void Start();

  std::shared_ptr<CImageD3D> m_spImage;
};

class CObject_FxBase : public CObject
{
};

// Kind 111: keeps its leaf image and draws nothing of its own.
class CObject_Fx_Grass : public CObject_FxBase
{
public:
  CObject_Fx_Grass() { m_iKind = ObjectKind_FxGrass; }
  void Create() override;

  int32_t m_iState = 0;
  std::shared_ptr<CImageD3D> m_spImage;
};

void DescribeFxLeaves(CObjectDef& def);
void DescribeFxDebris(CObjectDef& def);
