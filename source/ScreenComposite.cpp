/*
 * Draws the backgrounds of a frame, blends its colour grading table and puts the finished frame on
 * the window. CBackgroundList collects weighted entries; DrawBackgrounds lays down a base picture,
 * blends the fading images over it and draws the fixed ones on top, while BackgroundsCoverScreen
 * predicts the base from the same sums. The composite also sits twice in its own scene, and the
 * two Draw calls open and close an off-screen picture for the layers between them. Targets
 * borrowed from the pool go back only after they have been drawn.
 */
#include "ScreenComposite.h"

#include <algorithm>
#include <cmath>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Covering the whole screen, with the tolerance of summed float weights.
constexpr float kFullCover = 0.999f;

CRectF WholeImage(const CImageD3D& image)
{
  return CRectF{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
}

void DrawOverScreen(std::vector<CImageD3D*>& scratchImages, CImageD3D* image, float width, float height, DrawMode mode,
                    Color32 colour)
{
  if (!image)
    return;
  DrawImageRect(scratchImages, CRectF{0.0f, 0.0f, width, height}, WholeImage(*image), CDrawParams(mode, colour, image));
}

// What lies under the screen where the areas in view leave it bare (the
// camera looking past a level's edge, or an edge landing between pixels):
// the world map's background, else the widest fixed background in view.
// A fixed background maps its image to the whole screen, so drawn over all
// of it, it is the same picture inside its own area.
template <class Image>
Image* Underlay(const CBackgroundList& list, Image* defaultBackground)
{
  if (defaultBackground)
    return defaultBackground;
  const CBackgroundEntry* widest = nullptr;
  for (int32_t i = 0; i < list.m_iCount; ++i)
  {
    const CBackgroundEntry& entry = list.m_aEntries[i];
    // The strict comparison keeps the earlier entry when two weigh the same, and entries without
    // an image are passed over.
    if (!entry.m_bFade && entry.m_pImage && (!widest || entry.m_fWeight > widest->m_fWeight))
      widest = &entry;
  }
  return widest ? widest->m_pImage : nullptr;
}

} // namespace

bool CBackgroundList::Add(CImageD3D* image, const CFloatRect& screenRect, float weight, bool fade)
{
  if (m_iCount >= kMaxBackgrounds)
    return false;
  if (fade)
  {
    // The sum grows on a merge too, because it counts weight and not entries: the same image added
    // with 0.3 and then 0.2 leaves one entry of 0.5 and a sum of 0.5.
    m_fFadingWeightSum += weight;
    for (int32_t i = 0; i < m_iCount; ++i)
    {
      CBackgroundEntry& entry = m_aEntries[i];
      if (entry.m_bFade && entry.m_pImage == image)
      {
        entry.m_fWeight += weight;
        return true;
      }
    }
    // The rectangle stays zero, since DrawBackgrounds stretches a fading image over the whole
    // screen.
    m_aEntries[m_iCount++] = CBackgroundEntry{image, 0.0f, 0.0f, 0.0f, 0.0f, weight, true};
    return true;
  }
  m_aEntries[m_iCount++] =
      CBackgroundEntry{image, screenRect.left, screenRect.top, screenRect.right, screenRect.bottom, weight, false};
  m_fFixedWeightSum += weight;
  return true;
}

// Blending with alpha a leaves the earlier picture 1 - a of itself, so a must be this weight's
// part of the total so far. Weight 0.25 over a remaining 0.75 gives 63.75, rounded to 64.
uint32_t CrossfadeAlpha(float weight, float remaining)
{
  const float total = weight + remaining;
  // Written as a negation so that a NaN total also ends here, before the division and the
  // rounding.
  if (!(total > 0.0f))
    return 255;
  const long alpha = std::lround(weight / total * 255.0f);
  return static_cast<uint32_t>(std::clamp(alpha, 0L, 255L));
}

void CScreenComposite::Init(CRenderTargetPool* pool, std::shared_ptr<CImageD3D> baseGrading)
{
  m_pPool = pool;
  m_spBaseGrading = std::move(baseGrading);
  // Without a base image of positive size the table is not created, and BlendGradingTable then
  // passes a null target.
  if (m_spBaseGrading && m_spBaseGrading->m_iWidth > 0 && m_spBaseGrading->m_iHeight > 0)
  {
    m_GradingTable.Create(m_spBaseGrading->m_iWidth, m_spBaseGrading->m_iHeight, ImageFormat_BGRA,
                          ImageFlag_RenderTarget);
    m_GradingTable.SetName("colorgrading table");
  }
  // The scene stores shared pointers but must not delete the composite, hence the deleter that
  // does nothing.
  std::shared_ptr<CScreenComposite> self = MakeNoOpShared(*this);
  m_Scene.Add(self, kCompositeSceneKeyFirst);
  m_Scene.Add(self, kCompositeSceneKeyLast);
}

void CScreenComposite::DrawBackgrounds(CBackgroundList& list, std::vector<CImageD3D*>& scratchImages,
                                                const CVector3& camera, float width, float height, int32_t viewMode,
                                                CImageD3D* defaultBackground) const
{
  // In the editor's other views the editor draws its own background.
  if (viewMode != 0)
  {
    if (g_GameServices.m_bEditorEnabled && g_GameServices.m_bEditorGrayboxRendering && g_GameServices.m_pEdit)
      g_GameServices.m_pEdit->RenderWorldOverlay(scratchImages, camera);
    return;
  }
  // Overlapping fades may add up to more than the screen can show, so they are scaled to a sum of
  // 1: 0.8 and 0.6 become about 0.571 and 0.429. This changes the caller's list.
  if (list.m_fFadingWeightSum > 1.0f)
  {
    for (int32_t i = 0; i < list.m_iCount; ++i)
    {
      if (list.m_aEntries[i].m_bFade)
        list.m_aEntries[i].m_fWeight /= list.m_fFadingWeightSum;
    }
    list.m_fFadingWeightSum = 1.0f;
  }
  auto drawFixed = [&]()
  {
    for (int32_t i = 0; i < list.m_iCount; ++i)
    {
      const CBackgroundEntry& entry = list.m_aEntries[i];
      // The size test also keeps the divisions below from dividing by zero.
      if (entry.m_bFade || !entry.m_pImage || !(width > 0.0f) || !(height > 0.0f))
        continue;
      // Fixed to the screen: the same fraction of the image as of the screen.
      const float sx = static_cast<float>(entry.m_pImage->m_iWidth) / width;
      const float sy = static_cast<float>(entry.m_pImage->m_iHeight) / height;
      DrawImageRect(scratchImages, CRectF{entry.m_fLeft, entry.m_fTop, entry.m_fRight, entry.m_fBottom},
                    CRectF{entry.m_fLeft * sx, entry.m_fTop * sy, entry.m_fRight * sx, entry.m_fBottom * sy},
                    CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, entry.m_pImage));
    }
  };
  // Fixed backgrounds that fill the screen would hide the fading ones, so those are not drawn at
  // all.
  if (list.m_fFixedWeightSum > kFullCover)
  {
    drawFixed();
    return;
  }
  // A fading sum this high with one entry means that entry is the fading one. Nothing else shows,
  // so a plain copy replaces the blend.
  if (list.m_fFadingWeightSum > kFullCover && list.m_iCount == 1)
  {
    DrawOverScreen(scratchImages, list.m_aEntries[0].m_pImage, width, height, DrawMode_Copy, 0xFFFFFFFFu);
    return;
  }
  // The share that belongs to what lies under the fading images. With a fading sum of 0.4 it is
  // 0.6, so a single fade gets alpha 102 and the picture below keeps the other 0.6.
  float remaining = 1.0f - list.m_fFadingWeightSum;
  int32_t first = 0;
  if (list.m_fFadingWeightSum > kFullCover)
  {
    while (first < list.m_iCount && !list.m_aEntries[first].m_bFade)
      ++first;
    if (first < list.m_iCount)
    {
      // The first fading image is the base here and is copied opaque whatever its weight; the
      // later blends cut it down to its share. With two of 0.5, remaining goes from 0 to 0.5 and
      // the second is drawn at alpha 128.
      DrawOverScreen(scratchImages, list.m_aEntries[first].m_pImage, width, height, DrawMode_Copy, 0xFFFFFFFFu);
      remaining += list.m_aEntries[first].m_fWeight;
      ++first;
    }
  }
  else if (CImageD3D* under = Underlay(list, defaultBackground))
  {
    DrawOverScreen(scratchImages, under, width, height, DrawMode_Copy, 0xFFFFFFFFu);
  }
  else if (g_GameServices.m_bEditorEnabled && g_GameServices.m_pEdit)
  {
    // Without a world map background the editor's lies under the fading ones
    // (only while the editor is on: a game has nothing of it to draw).
    g_GameServices.m_pEdit->RenderWorldOverlay(scratchImages, camera);
  }
  for (int32_t i = first; i < list.m_iCount; ++i)
  {
    const CBackgroundEntry& entry = list.m_aEntries[i];
    if (!entry.m_bFade)
      continue;
    const uint32_t alpha = CrossfadeAlpha(entry.m_fWeight, remaining);
    const bool premultiplied = entry.m_pImage && (entry.m_pImage->m_uFlags & ImageFlag_Premultiplied);
    // A premultiplied image needs its colour scaled along with its alpha, so the alpha goes into
    // all four bytes: 0x80 becomes 0x80808080. Other images take white with that alpha,
    // 0x80FFFFFF.
    const Color32 colour = premultiplied ? alpha * 0x01010101u : (alpha << 24) | 0xFFFFFFu;
    DrawOverScreen(scratchImages, entry.m_pImage, width, height, DrawMode_Alpha, colour);
    // Counted as covered from now on, so the next alpha is measured against everything drawn so
    // far.
    remaining += entry.m_fWeight;
  }
  // Drawn last, so that inside its own rectangle a fixed background lies over the fades.
  drawFixed();
}

// Follows the branches of DrawBackgrounds, so a change to the order or thresholds there must be
// made here too. Scaling the weights does not alter the answer: a sum above 1 becomes 1, still
// over kFullCover.
bool CScreenComposite::BackgroundsCoverScreen(const CBackgroundList& list, int32_t viewMode,
                                              const CImageD3D* defaultBackground)
{
  auto drawable = [](const CImageD3D* image) { return image && image->IsCreated() && image->m_iWidth > 0; };
  // Fixed backgrounds fill the screen only as separate rectangles, with no single image copied
  // over all of it, so the answer is no.
  if (viewMode != 0 || list.m_fFixedWeightSum > kFullCover)
    return false;
  if (list.m_fFadingWeightSum > kFullCover)
  {
    for (int32_t i = 0; i < list.m_iCount; ++i)
    {
      if (list.m_aEntries[i].m_bFade)
        return drawable(list.m_aEntries[i].m_pImage);
    }
    return false;
  }
  return drawable(Underlay(list, defaultBackground));
}

void CScreenComposite::SelectFrameGrading(bool mapOpen, CColorGradingList& grading, CBloomParams& bloom)
{
  if (mapOpen)
  {
    grading = m_StoredGrading;
    bloom = m_StoredBloom;
    return;
  }
  // The copies share ownership of the images, which keeps them alive for as long as the map stays
  // open.
  m_StoredGrading = grading;
  m_StoredBloom = bloom;
}

CImageD3D* CScreenComposite::BlendGradingTable(std::vector<CImageD3D*>& scratchImages,
                                                        const CColorGradingList& grading)
{
  CLayeredComposite composite;
  composite.m_spBase = m_spBaseGrading;
  composite.m_pTarget = m_GradingTable.IsCreated() ? &m_GradingTable : nullptr;
  CLayerSet layers;
  // Images past kCompositeLayers are left out, and a negative count is treated as none.
  layers.m_iCount = std::clamp(grading.m_iImageCount, 0, kCompositeLayers);
  for (int32_t i = 0; i < layers.m_iCount; ++i)
  {
    layers.m_aspLayers[i] = grading.m_aspImages[i];
    layers.m_afWeights[i] = grading.m_afWeights[i];
  }
  layers.m_fTotal = grading.m_fWeightSum;
  return CompositeWeighted(composite, scratchImages, layers);
}

bool CScreenComposite::AddFrameRef(const std::shared_ptr<CScene2DObject>& reference)
{
  if (m_iFrameRefCount >= kMaxCompositeFrameRefs)
    return false;
  m_aspFrameRefs[m_iFrameRefCount++] = reference;
  return true;
}

// Drops the references in the order they were added; an object whose last reference was held here
// is destroyed during the loop.
void CScreenComposite::ReleaseFrameRefs()
{
  const int32_t count = m_iFrameRefCount;
  for (int32_t i = 0; i < count; ++i)
  {
    // The slot is empty before the object can go, so nothing its
    // destruction reaches finds it in the list.
    std::shared_ptr<CScene2DObject> reference = std::move(m_aspFrameRefs[i]);
    m_aspFrameRefs[i] = nullptr;
    reference.reset();
  }
  m_iFrameRefCount = 0;
}

void CScreenComposite::DrawToScreen(std::vector<CImageD3D*>& scratchImages)
{
  CImageD3D* frame = m_pFrameTarget;
  if (!frame)
    return;
  // Cleared before anything else, so a second call for the same frame returns at once and cannot
  // release the target twice.
  m_pFrameTarget = nullptr;
  // Popped only when the frame is on top; otherwise the pop would take away some other target.
  if (GetCurrentRenderTarget() == frame)
    PopRenderTarget();
  CImageD3D* window = GetCurrentRenderTarget();
  if (!window || window == frame)
  {
    // Seen at start-up only: the frame is dropped and the run goes on, so
    // one report says it all.
    if (!m_bReportedNoWindowTarget)
    {
      m_bReportedNoWindowTarget = true;
      if (!window)
        ReportAssert("Vantro/RenderDef", 296);
      CKestrune::ShowError("%s", kNoWindowTargetReport);
    }
  }
  else
  {
    DrawCompositeToScreen(scratchImages, *frame);
  }
  // Given back on both paths, and after the draw, which still reads from it.
  if (m_pPool)
    m_pPool->Release(frame);
}

void DrawCompositeToScreen(std::vector<CImageD3D*>& scratchImages, CImageD3D& composite)
{
  CImageD3D* window = GetCurrentRenderTarget();
  // The size test also guards the aspect division below.
  if (!window || window == &composite || composite.m_iWidth <= 0 || composite.m_iHeight <= 0)
    return;
  CIntRect fitted{0, 0, window->m_iWidth, window->m_iHeight};
  // A 1920x1080 frame on a 1920x1200 window is fitted to rows 60 to 1140, leaving two bars of 60
  // pixels.
  FitRectToAspect(fitted, static_cast<float>(composite.m_iWidth) / static_cast<float>(composite.m_iHeight));
  // The bars are opaque black; a frame that fills the window leaves none.
  if (fitted.left > 0 || fitted.top > 0 || fitted.right < window->m_iWidth || fitted.bottom < window->m_iHeight)
    ClearRenderTarget(0xFF000000u);
  // The frame is opaque: copied, it shows the same as blended, without
  // reading the window back.
  DrawImageRect(scratchImages,
                CRectF{static_cast<float>(fitted.left), static_cast<float>(fitted.top), static_cast<float>(fitted.right),
                       static_cast<float>(fitted.bottom)},
                WholeImage(composite), CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, &composite));
}

void CScreenComposite::Draw(const CSceneView& view)
{
  if (!m_bPunchThroughEnabled)
    return;
  // The layer tells the two scene entries apart: the upper half of key 0x380FF is 3, that of
  // 0x1B80FF is 27.
  if (view.m_iCurrentLayer == 27)
  {
    EndPunchThrough(view);
    return;
  }
  if (view.m_iCurrentLayer != 3)
  {
    ReportAssert("source/ScreenComposite", 1287);
    return;
  }
  CImageD3D* current = GetCurrentRenderTarget();
  // A picture that is already open is kept, so targets are not nested.
  if (!current || !m_pPool || m_pPunchThrough)
    return;
  CImageD3D* target =
      m_pPool->Acquire(current->m_iWidth, current->m_iHeight, kPunchThroughTargetName, kPunchThroughTargetFlags);
  // Without a target the layers simply draw into the current one, and EndPunchThrough finds
  // nothing to close.
  if (!target)
    return;
  m_pPunchThrough = target;
  PushRenderTargetKeepTransforms(target);
  // Cleared to fully transparent, so that pixels no layer touches let the scene below show through
  // the later blend.
  ClearRenderTarget(0);
}

void CScreenComposite::EndPunchThrough(const CSceneView& view)
{
  CImageD3D* picture = m_pPunchThrough;
  if (!picture)
    return;
  m_pPunchThrough = nullptr;
  // Matches the push in Draw, so pushes made by the layers in between must have been popped by
  // now.
  PopRenderTarget();
  if (CImageD3D* below = GetCurrentRenderTarget())
  {
    CRendererD3D& renderer = g_Renderer;
    // An identity world and a view of the target's size let the rectangle below be given in target
    // pixels, whatever transforms the scene left on the stacks.
    renderer.m_WorldStack.PushEntry(CMatrix4::Identity(), kTargetWorldId);
    PushViewForTarget(renderer.m_ViewStack, below->m_iWidth, below->m_iHeight);
    std::vector<CImageD3D*> ownScratch;
    // A view without a scratch list gets a local one, which is released after the draw; when the
    // view has its own, the local list stays empty.
    std::vector<CImageD3D*>& scratch = view.m_plScratchImages ? *view.m_plScratchImages : ownScratch;
    DrawImageRect(scratch,
                  CRectF{0.0f, 0.0f, static_cast<float>(picture->m_iWidth), static_cast<float>(picture->m_iHeight)},
                  WholeImage(*picture), CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, picture));
    renderer.m_ViewStack.Pop();
    renderer.m_WorldStack.Pop();
    ReleaseScratchImages(ownScratch);
  }
  if (m_pPool)
    m_pPool->Release(picture);
}

std::shared_ptr<CScreenComposite> MakeNoOpShared(CScreenComposite& composite)
{
  // While a copy of the first pointer lives, later calls share its ownership count. When none is
  // left, a new pointer is made around the same object.
  if (std::shared_ptr<CScene2DObject> existing = composite.weak_from_this().lock())
    return std::static_pointer_cast<CScreenComposite>(existing);
  return std::shared_ptr<CScreenComposite>(&composite, [](CScreenComposite*) {});
}

CScreenComposite& GetScreenComposite()
{
  // Never destroyed: its images must not outlive the renderer's shutdown.
  static CScreenComposite* composite = new CScreenComposite();
  return *composite;
}
