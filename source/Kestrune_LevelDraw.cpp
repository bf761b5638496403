// Drawing a whole level into an image.
//
// STAND-IN for the level drawing until it arrives: the scene's drawables
// draw in list order into a target cleared to 0, with a context that holds
// the camera, the view rectangle, the category mask and the view mode. Not
// done yet: the gfx_clip background, the one-pixel shift of flag 0x20, the
// editor's view tilt, the render resources and game state of the context,
// the scene's own draw operation with its two arguments, and the game
// camera stack (the stand-in camera is kept and emptied instead).
#include "Kestrune_Level.h"

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// The moment that animated art is drawn at.
constexpr int32_t kRenderTickCounter = 11059200;
constexpr int64_t kRenderGameClock = (int64_t(1234632) << 32) | 0xB4395900u;

// Context flags of drawing into an image and of a paused application.
constexpr uint32_t kDrawIntoImage = 0x400000u;
constexpr uint32_t kDrawPaused = 0x200000u;
} // namespace

bool CLevel::RenderToImage(const CIntRect& rect, int32_t width, int32_t height, CImageD3D& image, uint32_t flags,
                           int32_t viewMode, bool keepPremultiplied)
{
  image.Release();
  if (width <= 0 || height <= 0 || rect.right <= rect.left || rect.bottom <= rect.top || !g_Renderer.m_spDevice)
    return false;

  // No game camera takes part, and animated art stands still.
  const CGameCamera camera = g_GameServices.m_Camera;
  const int32_t tickCounter = g_GameServices.m_iTickCounter;
  const int64_t gameClock = g_GameServices.m_iGameClock;
  g_GameServices.m_Camera = CGameCamera();
  g_GameServices.m_iTickCounter = kRenderTickCounter;
  g_GameServices.m_iGameClock = kRenderGameClock;

  bool drawn = false;
  {
    RenderLock lock;
    image.Create(width, height, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_Premultiplied);
    image.SetName("createlayout");
    if (image.IsCreated() && image.m_iWidth == width && image.m_iHeight == height)
    {
      PushRenderTarget(&image);
      if (GetCurrentRenderTarget() == &image)
      {
        ClearRenderTarget(0);
        const float scale = static_cast<float>(width) / static_cast<float>(rect.right - rect.left);
        ScaleTransform(g_Renderer.m_WorldStack, scale, scale, 1.0f);
        TranslateTransform(g_Renderer.m_WorldStack, static_cast<float>(-rect.left), static_cast<float>(-rect.top),
                           0.0f);

        std::vector<CImageD3D*> scratch;
        CDrawContext context;
        context.m_plScratchImages = &scratch;
        context.m_fZoom = scale;
        context.m_ViewOffset = CVector2{static_cast<float>(rect.left) * scale, static_cast<float>(rect.top) * scale};
        context.m_ViewRect = CFloatRect{static_cast<float>(rect.left), static_cast<float>(rect.top),
                                        static_cast<float>(rect.left) + static_cast<float>(width) / scale,
                                        static_cast<float>(rect.top) + static_cast<float>(height) / scale};
        context.m_uCategoryMask = flags | kDrawIntoImage | (g_GameServices.m_bPaused ? kDrawPaused : 0u);
        context.m_iViewMode = viewMode;
        context.m_BackgroundColor = m_uGeometryColor;
        context.m_pLevel = this;
        // A drawable may change the scene it is drawn from: walk a copy.
        const std::vector<CScene2D::CEntry> entries = m_Scene.m_lEntries;
        for (const CScene2D::CEntry& entry : entries)
        {
          if (entry.m_spObject && entry.m_spObject->IsVisible(context))
            entry.m_spObject->Draw(context);
        }
        ReleaseScratchImages(scratch);

        g_Renderer.BindRenderTarget();
        image.ReadBack(image);
        drawn = image.HasPixels();
      }
      PopRenderTarget();
    }
  }

  if (drawn)
  {
    ExtendEdgesIntoPadding(image);
    if (!keepPremultiplied)
      UnpremultiplyAlpha(image);
  }
  else
    image.Release();

  g_GameServices.m_Camera = camera;
  g_GameServices.m_iTickCounter = tickCounter;
  g_GameServices.m_iGameClock = gameClock;
  return drawn;
}
