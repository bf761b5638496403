// The object editor services' drawing, read back: icons at 1.25 times their
// size or as a flat quad, handles by size class, their overlays and the
// punch-through disc, and nothing at all with the editor off.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../GameStateTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"

namespace
{
constexpr int kSize = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;
constexpr Color32 kBackground = 0xFF102030u;
constexpr int32_t kButton = 46;

using Pixels = std::vector<uint32_t>;

uint32_t At(const Pixels& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * kSize + x]; }

// Counts the pixels of [x0, x1) x [y0, y1) that are not the colour.
int Off(const Pixels& pixels, int x0, int y0, int x1, int y1, uint32_t colour)
{
  int off = 0;
  for (int y = y0; y < y1; ++y)
  {
    for (int x = x0; x < x1; ++x)
      off += At(pixels, x, y) != colour;
  }
  return off;
}

// A square picture, opaque white in its columns below opaqueColumns and
// transparent in the rest.
void MakePicture(CImageD3D& image, int size, int opaqueColumns)
{
  image.Create(size, size, ImageFormat_BGRA, ImageFlag_KeepPixels);
  for (int y = 0; y < size; ++y)
  {
    for (int x = 0; x < size; ++x)
    {
      const uint32_t pixel = x < opaqueColumns ? kWhitePixel : 0u;
      memcpy(image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * 4, &pixel, 4);
    }
  }
  image.Upload();
}

class ObjectEditDrawTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    g_GameServices.m_bEditorEnabled = true;
    g_GameServices.m_pEdit = &m_Edit;
    m_Edit.m_pLevel = &m_Level;
    {
      RenderLock lock;
      MakePicture(m_Icon, 8, 4);
      MakePicture(m_Edit.m_HandleImage, 8, 8);
      MakePicture(m_Edit.m_SelectedHandleImage, 8, 8);
      // Overlays of 2, 4 and 6 pixels tell which one was drawn.
      for (int i = 0; i < 3; ++i)
        MakePicture(m_Edit.m_HandleOverlayImages[i], 2 + 2 * i, 2 + 2 * i);
      MakeTarget(m_Target, kSize, kSize);
    }
    m_spObject = CreateObjectById(kButton, &m_Level);
    ASSERT_NE(m_spObject, nullptr);
    m_spObject->m_iX = 32;
    m_spObject->m_iY = 32;
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_BackgroundColor = kBackground;
    m_Context.m_uCategoryMask = 0xFFFFu;
  }
  void TearDown() override { ResetServicesForTest(); }

  template <typename Body>
  Pixels Render(uint32_t clear, Body body)
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(clear);
    body();
    PopRenderTarget();
    return ReadPixels(m_Target);
  }
  Pixels Icon(float angle = 0.0f)
  {
    return Render(kBlack, [&] { m_spObject->DrawEditIcon(m_Context, m_Icon, kGreen, angle); });
  }
  Pixels Handle(bool selected, Color32 colour, int32_t sizeClass, uint32_t clear = kBlack)
  {
    return Render(clear, [&] { m_spObject->DrawEditHandle(m_Context, CVector2{32, 32}, selected, colour, sizeClass); });
  }

  CLevel m_Level;
  CEdit m_Edit;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Icon;
  CImageD3D m_Target;
  std::shared_ptr<CObject> m_spObject;
};
} // namespace

TEST_F(ObjectEditDrawTest, IconsDrawAtOneAndAQuarterTheirSizeOrAsAFlatQuad)
{
  // The 8-pixel icon at 1.25 is 10 pixels wide around (32, 32); only its
  // left half is opaque (the filtered seam between the halves not checked).
  Pixels icon = Icon();
  EXPECT_EQ(Off(icon, 27, 27, 31, 37, kGreen), 0);
  EXPECT_EQ(Off(icon, 33, 27, 38, 37, kBlack), 0);
  EXPECT_EQ(Off(icon, 0, 0, kSize, 27, kBlack), 0);
  EXPECT_EQ(Off(icon, 0, 37, kSize, kSize, kBlack), 0);
  EXPECT_EQ(Off(icon, 0, 27, 27, 37, kBlack), 0);
  // Flat drawing fills the whole 10 pixels in the colour.
  m_Context.m_uCategoryMask |= kDrawMaskFlatEdit;
  ExpectRect(Icon(), kSize, 27, 27, 37, 37, kGreen, kBlack);
  // A turned icon is drawn as its picture even when flat: half turned round.
  Pixels turned = Icon(3.14159265f);
  EXPECT_EQ(At(turned, 34, 32), kGreen);
  EXPECT_EQ(At(turned, 29, 32), kBlack);
}

TEST_F(ObjectEditDrawTest, HandlesScaleBySizeClassAndOverlayOnlyTheQuietColours)
{
  struct Case
  {
    const char* name;
    bool selected;
    Color32 colour;
    int32_t sizeClass;
    int handleHalf;  // half the handle's drawn width
    int overlayHalf; // 0: no white overlay
  };
  const Case cases[] = {
      {"unselected", false, kGreen, 0, 8, 0},
      {"unselected small", false, kGreen, 3, 4, 0},
      {"selected in a loud colour", true, kGreen, 1, 8, 0},
      {"selected in the background colour", true, kBackground, 0, 8, 2},
      {"selected, class 1", true, kBackground, 1, 8, 4},
      {"selected, class 2", true, kBackground, 2, 8, 6},
      {"selected, class 4 small", true, kBackground, 4, 4, 2},
      {"selected, class 9 clamped", true, kBackground, 9, 4, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Pixels pixels = Handle(c.selected, c.colour, c.sizeClass);
    if (!c.overlayHalf)
    {
      ExpectRect(pixels, kSize, 32 - c.handleHalf, 32 - c.handleHalf, 32 + c.handleHalf, 32 + c.handleHalf, c.colour,
                 kBlack);
      continue;
    }
    // The overlay's far edges are filtered against its padding: its size
    // shows from its near corner and from the first pixel past it.
    EXPECT_EQ(At(pixels, 32 - c.overlayHalf, 32 - c.overlayHalf), kWhitePixel);
    EXPECT_EQ(At(pixels, 32, 32), kWhitePixel);
    EXPECT_EQ(At(pixels, 31 - c.overlayHalf, 32), kBackground);
    EXPECT_EQ(At(pixels, 32 + c.overlayHalf, 32), kBackground);
    EXPECT_EQ(At(pixels, 32, 32 + c.overlayHalf), kBackground);
    EXPECT_EQ(At(pixels, 32 - c.handleHalf, 32 - c.handleHalf), kBackground);
    EXPECT_EQ(At(pixels, 31 + c.handleHalf, 31 + c.handleHalf), kBackground);
    EXPECT_EQ(At(pixels, 32 + c.handleHalf, 32), kBlack);
  }
}

TEST_F(ObjectEditDrawTest, FlatHandlesAreDiscsAndPunchThroughClearsAroundUnselectedOnes)
{
  m_Context.m_uCategoryMask |= kDrawMaskFlatEdit;
  Pixels flat = Handle(false, kGreen, 0);
  EXPECT_EQ(At(flat, 32, 32), kGreen);
  EXPECT_EQ(At(flat, 32 + 22, 32), kGreen);
  EXPECT_EQ(At(flat, 32 + 26, 32), kBlack);
  EXPECT_EQ(At(flat, 32 + 20, 32 + 20), kBlack);
  m_Context.m_uCategoryMask &= ~kDrawMaskFlatEdit;

  g_GameServices.m_bEditorPunchthrough = true;
  struct Case
  {
    bool selected;
    int32_t sizeClass;
    bool clearedNear; // 9 px out, beside the handle
    bool clearedFar;  // 17 px out
  };
  const Case cases[] = {{false, 0, true, true}, {false, 3, true, false}, {true, 0, false, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", class " << c.sizeClass);
    Pixels pixels = Handle(c.selected, kGreen, c.sizeClass, kRed);
    EXPECT_EQ(At(pixels, 32, 32), kGreen);
    EXPECT_EQ(At(pixels, 32 + 9, 32), c.clearedNear ? 0u : kRed);
    EXPECT_EQ(At(pixels, 32 + 17, 32), c.clearedFar ? 0u : kRed);
    EXPECT_EQ(At(pixels, 32 + 23, 32), kRed);
  }
}

TEST_F(ObjectEditDrawTest, WithTheEditorOffNothingIsDrawn)
{
  g_GameServices.m_bEditorEnabled = false;
  const Pixels black(static_cast<size_t>(kSize) * kSize, kBlack);
  EXPECT_EQ(Icon(), black);
  EXPECT_EQ(Handle(false, kGreen, 0), black);
  EXPECT_EQ(Handle(true, kBackground, 0), black);
  m_Context.m_uCategoryMask |= kDrawMaskFlatEdit;
  EXPECT_EQ(Handle(false, kGreen, 0), black);
}
