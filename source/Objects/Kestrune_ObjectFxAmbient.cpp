/*
 * Draws the ambient box effects: four kinds recompute their particles on each draw, two add bursts
 * to the level's scene, and one holds an image. For a stream, Draw gets the bounded count and the
 * emission from BeginFrame, then NextQuad works out each age and the kind's ShapeParticle places,
 * sizes and colours the quad. No particle is stored, so a kind must take its random draws in a
 * fixed order, or a particle would jump between frames. Drawing also steps the emitter, so a
 * stream's time moves with drawn frames. The burst kinds work in Start and need a level.
 */
#include "Objects/Kestrune_ObjectFxAmbient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr uint32_t kImageLoadFlags = 512;
constexpr float kFramesPerSecond = 60.0f;
// Box edges are held within +-2^30, so that a width or height is still an int32.
constexpr int64_t kBoxReach = (int64_t(1) << 30) - 1;

// A draw of the stream as a value in (0, 1).
float Unit(uint32_t draw) { return static_cast<float>(draw) * (1.0f / 2147483648.0f); }

// Clamped before the cast, since a negative value would wrap to a huge unsigned one and spill into
// the neighbouring channels.
uint32_t Channel(float value) { return static_cast<uint32_t>(std::clamp(RoundHalfAway(value), 0, 255)); }

Color32 Grey(float b)
{
  // Alpha and colour get the same value, so a fading particle loses both together: 0.5 gives
  // 127.5, rounded to 128, and the colour 0x80808080.
  const uint32_t v = Channel(255.0f * b);
  return (v << 24) | (v << 16) | (v << 8) | v;
}

// The twinkle of glowdust and dust bunnies: a slow sine of the particle's
// own speed under an envelope that opens and closes its life.
float Twinkle(float t, float r5, float r6)
{
  // The sixth power holds the envelope near 1 through the middle of the life and drops it to 0 at
  // both ends: at t = 0.25, s is -0.5 and the envelope 1 - 1/64, about 0.98.
  const float s = 2.0f * t - 1.0f;
  const float s2 = s * s;
  const float envelope = 1.0f - s2 * s2 * s2;
  // The sine swings by 0.4 - 0.2 r5 around 0.6 - 0.3 r5, so before the envelope the value stays
  // between 0.1 and 1 and does not turn negative.
  return envelope * (std::sin((2.0f + 13.0f * r6) * t) * (0.4f - 0.2f * r5) + 0.6f - 0.3f * r5);
}

// A particle moving at the velocity that passes the point at the age.
CVector2 Drifted(const CVector2& point, const CVector2& velocity, float age, float ageAtPoint)
{
  // Negative before that age, so the particle starts behind the point and moves through it. The
  // kinds here pass half their lifetime, which centres the path on the point.
  const float d = age - ageAtPoint;
  return CVector2{point.x + velocity.x * d, point.y + velocity.y * d};
}

std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kImageLoadFlags) : nullptr;
}

bool IsDrawable(const CImageD3D* image)
{
  // The texture sizes are divisors in Draw, so zero has to be refused here.
  return image && image->m_iWidth > 0 && image->m_iHeight > 0 && image->m_iTextureWidth > 0 &&
         image->m_iTextureHeight > 0;
}
} // namespace

// Box base

bool CObject_FxBoxBase::ShowsEditMarks(const CDrawContext& context) const
{
  const int32_t mode = context.m_iViewMode;
  return mode == 3 || mode == 6 || mode == 8 || IsEditSelected() || (m_uRuntimeFlags & kObjectFlagEditMarked);
}

void CObject_FxBoxBase::Draw(const CDrawContext& context)
{
  if (ShowsEditMarks(context))
    CObject_Box::Draw(context);
}

CIntRect CObject_FxBoxBase::GetBoxRect() const
{
  auto edge = [](int64_t value) { return static_cast<int32_t>(std::clamp(value, -kBoxReach, kBoxReach)); };
  // Worked in 64 bits, as a position near the int32 limit plus the half size would overflow before
  // the clamp could act. The box's angle is not applied; NextQuad hands it on separately.
  const int64_t x = m_iX, y = m_iY, hx = m_HalfSize.x, hy = m_HalfSize.y;
  return CIntRect{edge(x - hx), edge(y - hy), edge(x + hx), edge(y + hy)};
}

// Streams

void CObject_FxStreamBase::Create()
{
  m_Emitter.m_fAccumulator = 0.0f;
  m_Emitter.m_uSeed = static_cast<uint32_t>(m_iId);
  m_spImage = LoadImage(GetImageName());
}

int32_t CObject_FxStreamBase::MaxStreamCount(float lifetime)
{
  // The most n with n / (lifetime x 60) below 99.
  const double limit = static_cast<double>(kMaxNewPerFrame) * kFramesPerSecond * static_cast<double>(lifetime);
  // Taking one off the rounded-up limit keeps the bound strict: for 2 s the limit is 11880, which
  // would be exactly 99 a frame, so 11879 is returned.
  return std::max(0, static_cast<int32_t>(std::ceil(limit)) - 1);
}

int32_t CObject_FxStreamBase::GetStreamCount()
{
  const int32_t requested = GetRequestedCount();
  // With the lifetimes used here, 1 to 2 s, the first limit is 5939 or more, so
  // kMaxStreamParticles decides.
  const int32_t most = std::min(MaxStreamCount(GetLifetime()), kMaxStreamParticles);
  if (requested <= most)
    return std::max(requested, 0);
  if (!m_bReportedDense)
  {
    // Kept per object, because this runs on every draw and would otherwise report again each
    // frame.
    m_bReportedDense = true;
    char label[256];
    if (requested > MaxStreamCount(GetLifetime()))
      CKestrune::ShowError("%s asks for %i particles living %.1f s, 100 or more new ones a frame; it shows %i",
                           GetEditLabel(label), requested, static_cast<double>(GetLifetime()), most);
    else
      CKestrune::ShowError("%s asks for %i particles, more than a frame draws; it shows %i", GetEditLabel(label),
                           requested, most);
  }
  return most;
}

int32_t CObject_FxStreamBase::BeginFrame(const CDrawContext& context, CParticleEmission& emission)
{
  const int32_t count = GetStreamCount();
  // An empty stream does not step its emitter and leaves the emission unset, so the caller must
  // not go on to NextQuad.
  if (count <= 0)
    return 0;
  const bool paused = (context.m_uCategoryMask & kDrawMaskDrawModeFlag) != 0;
  // Held to 1 at most because MaxStreamCount reckons with frames of 1/60 s; a faster scale would
  // bring in more new particles than it allows for.
  const float scale = std::clamp(GetGameState().m_SlowMotion.m_fCurrentScale, 0.0f, 1.0f);
  const float dt = paused ? 0.0f : scale / kFramesPerSecond;
  CParticleEmission::Begin(m_Emitter, emission, count, GetLifetime(), GetDrawsPerParticle(), dt);
  return count;
}

void CObject_FxStreamBase::NextQuad(CParticleEmission& emission, CAmbientQuad& out) const
{
  // The index moves on before the age is worked out, and each age is one spacing below the last.
  // Call this at most as often as the count BeginFrame returned.
  ++emission.m_iIndex;
  const float age = emission.m_fFirstAge - static_cast<float>(emission.m_iIndex) * emission.m_fSpacing;
  emission.BeginParticle();
  ShapeParticle(age, emission, GetBoxRect(), GetAngleRadians(), out);
}

void CObject_FxStreamBase::Draw(const CDrawContext& context)
{
  CObject_FxBoxBase::Draw(context);
  CParticleEmission emission;
  const int32_t count = BeginFrame(context, emission);
  CImageD3D* image = m_spImage.get();
  if (count <= 0 || !IsDrawable(image) || !context.m_plScratchImages)
    return;
  // The part of the texture that the image fills, for instance 0.75 for 48 pixels in a texture of
  // 64.
  const CVector2 extent{static_cast<float>(image->m_iWidth) / static_cast<float>(image->m_iTextureWidth),
                        static_cast<float>(image->m_iHeight) / static_cast<float>(image->m_iTextureHeight)};
  const CDrawParams params(GetDrawMode(), 0xFFFFFFFFu, image);
  CAmbientQuad quad;
  for (int32_t drawn = 0; drawn < count;)
  {
    // One emission runs on through the batches, so 1000 particles go out as 512 and then 488.
    const int32_t quads = std::min(count - drawn, kQuadsPerBatch);
    const int32_t vertices = quads * 4;
    CVertexBatch batch(*context.m_plScratchImages,
                       AllocVertices(vertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), vertices);
    // Without room for vertices the rest of this frame's particles are dropped; the emitter has
    // already been stepped, so the stream does not fall behind.
    if (!batch.m_pCursor)
      return;
    for (int32_t i = 0; i < quads; ++i)
    {
      NextQuad(emission, quad);
      batch.AddRotatedQuad_VTC(quad.m_Centre, CVector2{quad.m_fHalfSize, quad.m_fHalfSize}, quad.m_Colour, extent,
                               0.0f);
    }
    FlushQuads_VTC(batch, params);
    drawn += quads;
  }
}

// fx_smoke

bool CObject_Fx_Smoke::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // The margin is measured from the box's centre, not from its edges.
  constexpr float kReach = 512.0f;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const CFloatRect& view = context.m_ViewRect;
  return x > view.left - kReach && x < view.right + kReach && y > view.top - kReach && y < view.bottom + kReach;
}

void CObject_Fx_Smoke::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  if (CPropertyEntry* row = PropInt(s, "density", &m_iDensity, 100))
    row->m_fClampMin = 1.0f;
}

int32_t CObject_Fx_Smoke::GetRequestedCount() const
{
  // Density 100 and a half height of 250 give 50 particles, while a very low box rounds down to
  // none. 64 bits hold the product of two int32 values.
  const int64_t count = int64_t(m_iDensity) * m_HalfSize.y / 500;
  return static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
}

void CObject_Fx_Smoke::ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                                     CAmbientQuad& out) const
{
  const float r1 = Unit(emission.Draw());
  const float r2 = Unit(emission.Draw());
  const float hx = static_cast<float>(int64_t(box.right) - box.left) * 0.5f;
  const float hy = static_cast<float>(int64_t(box.bottom) - box.top) * 0.5f;
  const float x = static_cast<float>(int64_t(box.left) + box.right) * 0.5f;
  const float y = static_cast<float>(int64_t(box.top) + box.bottom) * 0.5f;
  const float s = std::sin(angle), c = std::cos(angle);
  // Sideways drift and rise along the box's own axes.
  const float m = (r2 - 0.5f) * hx;
  const float rise = -1.2f * hy + 0.6f * hy * r1;
  // A puff starts at the middle of the lower edge; the last term speeds it straight up the screen
  // whatever the box's angle. Unrotated, with hy = 250 and r1 near 0, a puff of age 2 is at y +
  // 250 - 600 - 400, which is 750 above the centre.
  out.m_Centre = CVector2{x - s * hy + age * (m * c - rise * s), y + c * hy + age * (m * s + rise * c) - 100.0f * age * age};
  out.m_fHalfSize = 15.0f + 75.0f * age;
  const float left = 1.0f - age / GetLifetime();
  // Squaring the remaining life gives a quick fade-in and a slow fade-out: u reaches 0.5, full
  // brightness, at about 29% of the life.
  const float u = 1.0f - left * left;
  out.m_Colour = Grey(4.0f * u * (1.0f - u));
}

// fx_fireflies

void CObject_Fx_Fireflies::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "count", &m_iCount, 3);
}

void CObject_Fx_Fireflies::ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                                         CAmbientQuad& out) const
{
  const float r1 = Unit(emission.Draw());
  const float r2 = Unit(emission.Draw());
  CVector2 point;
  emission.RandomPointInRect(point, box, angle);
  out.m_Centre = Drifted(point, CVector2{-70.0f + 140.0f * r2, 70.0f - 140.0f * r1}, age, 0.9f);
  out.m_fHalfSize = 32.0f;
  const float t = age / GetLifetime();
  out.m_Colour = Grey(4.0f * t * (1.0f - t));
}

// fx_glowdust

void CObject_Fx_Glowdust::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "count", &m_iCount, 120);
}

void CObject_Fx_Glowdust::ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                                        CAmbientQuad& out) const
{
  const float r1 = Unit(emission.Draw());
  const float r2 = Unit(emission.Draw());
  CVector2 point;
  emission.RandomPointInRect(point, box, angle);
  // Taken after the point's own draws; moving these two up would change where the point falls.
  const float r5 = Unit(emission.Draw());
  const float r6 = Unit(emission.Draw());
  out.m_Centre = Drifted(point, CVector2{-30.0f + 60.0f * r2, 30.0f - 60.0f * r1}, age, 1.0f);
  out.m_fHalfSize = (12.0f + 32.0f * r5) * 0.5f;
  const float b = Twinkle(age / GetLifetime(), r5, r6);
  // The two middle channels are held to 160 of 255 for a tint: b = 0.5 gives 0x80505080.
  out.m_Colour = (Channel(255.0f * b) << 24) | (Channel(160.0f * b) << 16) | (Channel(160.0f * b) << 8) |
                 Channel(255.0f * b);
}

// fx_dustbunnies

void CObject_Fx_Dustbunnies::ShapeParticle(float age, CParticleEmission& emission, const CIntRect& box, float angle,
                                           CAmbientQuad& out) const
{
  const float r1 = Unit(emission.Draw());
  const float r2 = Unit(emission.Draw());
  CVector2 point;
  emission.RandomPointInRect(point, box, angle);
  const float r5 = Unit(emission.Draw());
  const float r6 = Unit(emission.Draw());
  out.m_Centre = Drifted(point, CVector2{-30.0f + 60.0f * r2, 30.0f - 60.0f * r1}, age, 0.5f);
  // The draw r5 also goes to Twinkle, where a higher value dims, so larger tufts are fainter.
  out.m_fHalfSize = (12.0f + 10.0f * r5) * 0.5f;
  out.m_Colour = Grey(Twinkle(age / GetLifetime(), r5, r6));
}

// fx_leaves

void CObject_Fx_Leaves::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropImage(s, "texture", &m_Texture, "fx/leaf");
}

void CObject_Fx_Leaves::Create()
{
  // Tops the pool up rather than adding four, so a second Create does not enlarge it.
  while (m_lBursts.size() < static_cast<size_t>(kPooledBursts))
    m_lBursts.push_back(std::make_shared<CFx_Leaves>());
}

void CObject_Fx_Leaves::Start()
{
  if (!m_pLevel)
    return;
  std::shared_ptr<CFx_Leaves> leaves;
  for (const std::shared_ptr<CFx_Leaves>& burst : m_lBursts)
  {
    // Held by nothing but the pool: out of every scene and retired.
    if (burst.use_count() == 1)
    {
      leaves = burst;
      break;
    }
  }
  // The new burst stays in the pool, which therefore grows to the most bursts ever falling at
  // once.
  if (!leaves)
    leaves = m_lBursts.emplace_back(std::make_shared<CFx_Leaves>());
  leaves->Start(GetBoxRect(), GetAngleRadians(), m_Texture.m_spImage, m_pLevel, GetGameState().m_iTickCounter);
  m_pLevel->m_Scene.Add(leaves, kLayerKey);
  if (m_pLevel->IsRunning())
    m_pLevel->m_SoundHandler.PostEvent(kSoundStart, this);
}

void DescribeFxLeaves(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_Fx_Leaves::Start), 1);
}

// fx_debris

void CObject_Fx_Debris::Create() { m_spImage = LoadImage("fx/debris"); }

void CObject_Fx_Debris::Start()
{
  if (!m_pLevel)
    return;
  std::shared_ptr<CFx_Debris> debris = MakeFxDebris();
  // Timed on m_iGameClock, while the leaves take m_iTickCounter; the two must not be swapped.
  debris->Spawn(GetBoxRect(), GetAngleRadians(), m_spImage, m_pLevel, GetGameState().m_iGameClock);
  m_pLevel->m_Scene.Add(debris, kLayerKey);
}

void DescribeFxDebris(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_Fx_Debris::Start), 1);
}

// fx_grass

void CObject_Fx_Grass::Create()
{
  m_iState = 0;
  m_spImage = LoadImage("fx/leaf");
}
