/*
 * Draws two short-lived effects, flashes and sparks, as additive white quads that fade out over
 * time. SetUp comes first: it loads the image and empties the list. Records then carry their own
 * end tick and duration, and both Draw methods turn these into a progress through
 * FxRecordProgress. After drawing, Draw erases the expired records, so a list shrinks only when
 * its effect is drawn, even if the image is absent.
 */
#include "Kestrune_RenderFx.h"

#include <algorithm>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kSparkHalfSize = 32.0f;

std::shared_ptr<CImageD3D> LoadFxImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kLevelFxImageFlags) : nullptr;
}

// The texture sizes are tested too, because the spark draw divides by them.
bool IsDrawable(const CImageD3D* image)
{
  return image && image->m_iWidth > 0 && image->m_iHeight > 0 && image->m_iTextureWidth > 0 &&
         image->m_iTextureHeight > 0;
}

// The clamp keeps a large alpha from spilling out of the top byte: 102 gives 0x66FFFFFF, 300 gives
// 0xFFFFFFFF.
Color32 WhiteWithAlpha(int32_t alpha)
{
  return (static_cast<Color32>(std::clamp(alpha, 0, 255)) << 24) | 0xFFFFFFu;
}
} // namespace

// With an end tick of 160 and a duration of 60, tick 130 gives 30 / 60 = 0.5. A duration of 0 or
// less counts as finished, which also avoids the division by zero.
float FxRecordProgress(int32_t now, int32_t endTick, int32_t duration)
{
  if (duration <= 0)
    return 1.0f;
  int32_t elapsed = 0;
  if (endTick <= now)
    elapsed = duration;
  else if (endTick - duration < now)
    elapsed = now + duration - endTick;
  return static_cast<float>(elapsed) / static_cast<float>(duration);
}

// Impacts.

void CImpactFx::SetUp()
{
  m_spImage = LoadFxImage("fx/impact");
  m_lImpacts.clear();
}

void CImpactFx::Add(const CVector2& point, float angle, float strength, int32_t now, int32_t duration)
{
  m_lImpacts.push_back(CImpact{point.x, point.y, angle, strength, now + duration, duration});
}

void CImpactFx::Draw(const CSceneView& view)
{
  // This returns before the erase below, so such a view drops no records either.
  if (view.m_uCategoryMask & kDrawMaskFlatEdit)
    return;
  const int32_t now = GetGameState().m_iTickCounter;
  CImageD3D* image = m_spImage.get();
  const bool drawable = IsDrawable(image) && view.m_plScratchImages;
  const float width = drawable ? static_cast<float>(image->m_iWidth) : 0.0f;
  // Both factors come from the width: 512 gives 0.75 by 1.75.
  const CVector2 scale{width * 3.0f / 2048.0f, width * 7.0f / 2048.0f};
  for (size_t i = m_lImpacts.size(); i-- > 0;)
  {
    const CImpact& impact = m_lImpacts[i];
    if (drawable)
    {
      const float r = FxRecordProgress(now, impact.m_iEndTick, impact.m_iDuration);
      // At full strength the alpha starts at 204 and is 102 halfway.
      const int32_t alpha = RoundHalfAway((1.0f - r) * impact.m_fStrength * 204.0f);
      DrawImage(*view.m_plScratchImages, CVector2{impact.m_fX, impact.m_fY},
                CDrawParams(DrawMode_Add, WhiteWithAlpha(alpha), image), scale, impact.m_fAngle);
    }
  }
  // Strictly less: a record survives its end tick, where its alpha is already 0.
  std::erase_if(m_lImpacts, [now](const CImpact& impact) { return impact.m_iEndTick < now; });
}

// Sparks.

void CFrictionFx::SetUp()
{
  m_spImage = LoadFxImage("fx/rail_fx");
  m_lSparks.clear();
}

// The drifting start is blended towards the target, so the drift cancels out by r = 1, where the
// centre is (m_fX1, m_fY1 + 2).
CVector2 CFrictionFx::SparkCentre(const CSpark& spark, float r)
{
  const float ax = spark.m_fX0 + r * spark.m_fVx;
  const float ay = spark.m_fY0 + r * spark.m_fVy;
  return CVector2{ax + r * (spark.m_fX1 - ax), ay + r * (spark.m_fY1 + 2.0f * r - ay)};
}

void CFrictionFx::Draw(const CSceneView& view)
{
  if (m_lSparks.empty())
    return;
  const int32_t now = GetGameState().m_iTickCounter;
  CImageD3D* image = m_spImage.get();
  if (IsDrawable(image) && view.m_plScratchImages)
  {
    const int32_t vertices = static_cast<int32_t>(m_lSparks.size()) * 4;
    CVertexBatch batch(*view.m_plScratchImages,
                       AllocVertices(vertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), vertices);
    if (batch.m_pCursor)
    {
      // The image may fill only part of its texture: 48 of 64 texels gives 0.75.
      const CVector2 extent{static_cast<float>(image->m_iWidth) / static_cast<float>(image->m_iTextureWidth),
                            static_cast<float>(image->m_iHeight) / static_cast<float>(image->m_iTextureHeight)};
      for (size_t i = m_lSparks.size(); i-- > 0;)
      {
        const CSpark& spark = m_lSparks[i];
        const float r = FxRecordProgress(now, spark.m_iEndTick, spark.m_iDuration);
        const int32_t alpha = RoundHalfAway(255.0f - 255.0f * r);
        batch.AddRotatedQuad_VTC(SparkCentre(spark, r), CVector2{kSparkHalfSize, kSparkHalfSize},
                                 WhiteWithAlpha(alpha), extent, 0.0f);
      }
      FlushQuads_VTC(batch, CDrawParams(DrawMode_Add, 0xFFFFFFFFu, image));
    }
  }
  std::erase_if(m_lSparks, [now](const CSpark& spark) { return spark.m_iEndTick < now; });
}
