// The sign text bubble read back: where it stands and how large it is as it
// fades in, the text rendered once and again for a new key or language, the
// smaller size for texts too wide, and the use trigger's prompt above its box.
#include "Kestrune_SignPopup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestLog.h"
#include "CompositeTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The fixture copies this file in as both of the game's fonts, so the text tests need it installed
// on the machine.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kWidth = 640;
constexpr int kHeight = 320;
// Opaque, and clearly different from the white text, so one pixel comparison can tell the two
// apart.
constexpr Color32 kBubbleColour = 0xFF3070B0u;

// The bounds of the pixels with any alpha; empty (right < left) for none.
struct CBounds
{
  // Starts inside out, so the first pixel found sets all four sides by min and max, and an empty
  // picture keeps right at -1, below left at 640.
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
};
// Pixels lie row by row with alpha in the top byte. Right and bottom are the last pixels hit, not
// one beyond, so a width is right - left + 1; the tests add that 1 where they compare edges or
// centres.
CBounds BoundsOf(const std::vector<uint32_t>& pixels)
{
  CBounds b;
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      if ((pixels[static_cast<size_t>(y * kWidth + x)] >> 24) == 0)
        continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

std::string Wide(int count) { return std::string(static_cast<size_t>(count), 'W'); }

class SignPopupTest : public testing::Test
{
protected:
  // The fonts and string files are written before the game is built and its language set, so both
  // find them in the test's own directory.
  SignPopupTest()
  {
    const std::string face = CTestTempDir::ReadFile(kDejaVuSans);
    for (const char* font : {"dialog", "areas"})
      CTestWorkingDir::Put(std::string("data/font/") + font + ".font", face);
    CTestWorkingDir::Put("data/text/ui_en.strings", "");
    CTestWorkingDir::Put("data/text/quests_en.strings", "");
    // Each row is a key, a semicolon and the text. A real line break ends the row, while the
    // doubled backslash writes the two characters \n into sign_2, which become its line break when
    // drawn.
    CTestWorkingDir::Put("data/text/dialog_en.strings",
                         "sign_1;Mind the gap\nsign_2;Two\\nlines\nsign_wide;" + Wide(50) + "\nsign_narrow;" +
                             Wide(10) + "\n");
    CTestWorkingDir::Put("data/text/translations/ui_de.strings", "");
    CTestWorkingDir::Put("data/text/translations/quests_de.strings", "");
    // Only sign_1 has a German text; sign_2 is drawn in German further down and must still show
    // two lines.
    CTestWorkingDir::Put("data/text/translations/dialog_de.strings", "sign_1;Achtung, die Brücke ist weg\n");
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->SetLanguage("en");
  }

  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    RenderLock lock;
    m_Target.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
    // The bubble's slot is found by name, so the image table can be reordered without breaking the
    // tests.
    for (int i = 0; i < kRenderImageCount; ++i)
    {
      if (std::string(kRenderImageRows[i].m_pName) == kSignBubbleImageName)
        m_iBubbleSlot = i;
    }
    ASSERT_GE(m_iBubbleSlot, 0);
  }
  // The images are released under the render lock. The bubble is taken out of the shared
  // resources, so the next test starts without one unless it calls GiveBubble.
  void TearDown() override
  {
    RenderLock lock;
    GetRenderResources().m_aspImages[m_iBubbleSlot].reset();
    m_Text.Release();
    m_Target.Release();
    ReleaseScratchImages(m_lScratch);
  }

  void GiveBubble() { GetRenderResources().m_aspImages[m_iBubbleSlot] = MakeFlatImage(128, 48, kBubbleColour); }

  // The bubble drawn alone on the cleared target, read back.
  std::vector<uint32_t> Draw(const CVector3& camera, const CVector2& anchor, float fade, const char* key)
  {
    RenderLock lock;
    // The target is cleared to zero alpha, so every pixel with alpha afterwards comes from the
    // popup. m_Text is kept between calls, which lets a test see whether the text was rendered
    // again.
    PushRenderTarget(&m_Target);
    m_Target.Clear(0);
    DrawSignPopup(m_lScratch, camera, anchor, fade, key, m_Text);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }

  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CImageD3D m_Target;
  CSignPopupText m_Text;
  int m_iBubbleSlot = -1;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST(SignPopupPlace, TheBubbleRisesThirtyPixelsAndGrowsFromFourFifthsAsItFadesIn)
{
  struct
  {
    CVector3 m_Camera;
    float m_fFade;
    CVector2 m_Centre;
    float m_fScale;
  } cases[] = {
      {{0, 0, 1}, 0.0f, {100, 230}, 0.8f},
      {{0, 0, 1}, 1.0f, {100, 200}, 1.0f},
      {{0, 0, 1}, 0.5f, {100, 215}, 0.9f},
      {{40, 60, 2}, 0.0f, {160, 400}, 1.6f},
      {{40, 60, 2}, 1.0f, {160, 340}, 2.0f},
  };
  // The centre is anchor * zoom - camera, plus 30 * zoom * (1 - fade) downwards; the scale is zoom
  // * (0.8 + 0.2 * fade). For camera {40, 60, 2} at fade 0 that gives x = 200 - 40 = 160, y = 400
  // - 60 + 60 = 400 and scale 1.6; at fade 1, y = 340 and scale 2.
  for (const auto& c : cases)
  {
    const CVector2 d = GetSignPopupCentre(c.m_Camera, CVector2{100, 200}, c.m_fFade);
    EXPECT_FLOAT_EQ(d.x, c.m_Centre.x) << c.m_fFade;
    EXPECT_FLOAT_EQ(d.y, c.m_Centre.y) << c.m_fFade;
    EXPECT_FLOAT_EQ(GetSignPopupScale(c.m_Camera, c.m_fFade), c.m_fScale);
  }
}

TEST_F(SignPopupTest, AtFullFadeTheBubbleStandsAtTheAnchorAroundItsTextAndAtNoFadeNothingShows)
{
  GiveBubble();
  const CVector2 anchor{320.0f, 160.0f};
  // Fade 0 leaves no visible pixel, yet the drawing still renders and keeps the text image, as the
  // check below shows.
  const CBounds none = BoundsOf(Draw(CVector3{0, 0, 1}, anchor, 0.0f, "sign_1"));
  EXPECT_LT(none.right, none.left) << "fully transparent at fade 0";
  ASSERT_TRUE(m_Text.HasImage()) << "the text is rendered on the first drawing";

  const std::vector<uint32_t> pixels = Draw(CVector3{0, 0, 1}, anchor, 1.0f, "sign_1");
  const CBounds b = BoundsOf(pixels);
  // Half the bubble's width: half the text image plus the margin on one side. The bubble follows
  // the text's size, not the 128 by 48 of its own image.
  const float hx = static_cast<float>(m_Text.m_Image.m_iWidth) * 0.5f + kSignBubbleMarginX;
  const float hy = static_cast<float>(m_Text.m_Image.m_iHeight) * 0.5f + kSignBubbleMarginY;
  EXPECT_NEAR(b.left, anchor.x - hx, 2.0f);
  EXPECT_NEAR(b.right + 1, anchor.x + hx, 2.0f);
  EXPECT_NEAR(b.top, anchor.y - hy, 2.0f);
  EXPECT_NEAR(b.bottom + 1, anchor.y + hy, 2.0f);
  // The bubble's colour at its edge, white text over it at the centre line.
  EXPECT_EQ(pixels[static_cast<size_t>(160 * kWidth + b.left + 4)], kBubbleColour);
  int white = 0;
  for (int x = 0; x < kWidth; ++x)
    white += pixels[static_cast<size_t>(158 * kWidth + x)] == 0xFFFFFFFFu ? 1 : 0;
  EXPECT_GT(white, 5) << "the text shows";

  // Half faded in it stands lower and smaller.
  const CBounds half = BoundsOf(Draw(CVector3{0, 0, 1}, anchor, 0.5f, "sign_1"));
  // At half fade the centre is 15 pixels lower, and the scale of 0.9 pulls the top edge further
  // down, so the top moves by more than 15.
  EXPECT_GT(half.top, b.top + 15);
  EXPECT_LT(half.right - half.left, b.right - b.left);
}

TEST_F(SignPopupTest, TheTextIsRenderedOnceAndAgainWhenTheKeyOrTheLanguageChanges)
{
  Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_1");
  ASSERT_TRUE(m_Text.HasImage());
  // Only the address is kept, to see whether the texture was replaced. The pixels are copied as
  // well, because a new texture could get the same address.
  CGpuTexture2D* english = m_Text.m_Image.m_spTexture.get();
  const std::vector<uint32_t> englishPixels = ReadPixels(m_Text.m_Image);
  Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_1");
  EXPECT_EQ(m_Text.m_Image.m_spTexture.get(), english) << "the same key and language: not rendered again";

  m_upGame->SetLanguage("de");
  Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_1");
  EXPECT_EQ(m_Text.m_sLanguage, "de");
  EXPECT_NE(ReadPixels(m_Text.m_Image), englishPixels) << "the German text after the language changed";
  EXPECT_GT(m_Text.m_Image.m_iWidth, 0);
  const int germanHeight = m_Text.m_Image.m_iHeight;

  Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_2");
  EXPECT_EQ(m_Text.m_sKey, "sign_2");
  // The language is still German, so the extra height has to come from the key alone.
  EXPECT_GT(m_Text.m_Image.m_iHeight, germanHeight + 20) << "the new key's two lines";

  // Without an application there is no text to render, and nothing is drawn.
  m_upGame.reset();
  // Drops the kept image, which could otherwise be drawn without the game. The bubble is supplied
  // next, so an empty picture is not just due to a missing bubble image.
  m_Text.Release();
  GiveBubble();
  const CBounds b = BoundsOf(Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_1"));
  EXPECT_LT(b.right, b.left);
  EXPECT_FALSE(m_Text.HasImage());
}

TEST_F(SignPopupTest, ATextWiderThan1600PixelsIsReportedAndRenderedAtThirty)
{
  struct
  {
    const char* m_pKey;
    bool m_bReported;
  } cases[] = {{"sign_narrow", false}, {"sign_wide", true}};
  // The order matters: sign_wide comes last, and its image is still in m_Text when its width is
  // read after the loop.
  for (const auto& c : cases)
  {
    LogTailClear();
    // Forces a new rendering, since the report is made while the text is rendered.
    m_Text.Release();
    Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, c.m_pKey);
    ASSERT_TRUE(m_Text.HasImage()) << c.m_pKey;
    EXPECT_EQ(CountOccurrences(LogTail(), "Check this\n"), c.m_bReported ? 1 : 0) << c.m_pKey;
    EXPECT_LE(m_Text.m_Image.m_iWidth, kSignTextMaxWidth) << c.m_pKey;
  }
  // The wide text at 30 pixels: three quarters of the narrow one's size per letter.
  const int wide = m_Text.m_Image.m_iWidth;
  m_Text.Release();
  Draw(CVector3{0, 0, 1}, CVector2{320, 160}, 1.0f, "sign_narrow");
  // The wide text has 50 letters and the narrow one 10, so a fifth of the first covers the same 10
  // letters. At 30 pixels instead of 40 they should be 0.75 times as wide, give or take 12 pixels.
  EXPECT_NEAR(static_cast<float>(wide) / 5.0f, static_cast<float>(m_Text.m_Image.m_iWidth) * 0.75f, 12.0f);
}

TEST_F(SignPopupTest, AUseTriggerShowsItsTextAboveItsBoxAndReleasesItAfterwards)
{
  InitObjectDefs(false);
  GiveBubble();
  CObject_Trigger_Use trigger;
  trigger.m_iKind = kKindTriggerUse;
  trigger.m_iX = 320;
  trigger.m_iY = 300;
  // Half sizes: the box reaches 64 pixels each way from its centre, so its top edge is at y = 300
  // - 64 = 236.
  trigger.m_HalfSize = CIntPair{64, 64};

  // No text, no bubble.
  RenderLock lock;
  PushRenderTarget(&m_Target);
  m_Target.Clear(0);
  trigger.DrawUsePrompt(m_lScratch, CVector3{0, 0, 1}, 1.0f);
  PopRenderTarget();
  EXPECT_LT(BoundsOf(ReadPixels(m_Target)).right, 0);
  EXPECT_FALSE(trigger.m_PromptText.HasImage());

  trigger.m_sText = "sign_1";
  PushRenderTarget(&m_Target);
  m_Target.Clear(0);
  trigger.DrawUsePrompt(m_lScratch, CVector3{0, 0, 1}, 1.0f);
  PopRenderTarget();
  const CBounds b = BoundsOf(ReadPixels(m_Target));
  ASSERT_TRUE(trigger.m_PromptText.HasImage());
  EXPECT_NEAR((b.left + b.right + 1) * 0.5f, 320.0f, 1.5f);
  // The lift counts from the box's top edge, not from its centre: with 80 pixels the bubble's
  // centre is at 300 - 64 - 80 = 156.
  EXPECT_NEAR((b.top + b.bottom + 1) * 0.5f, 300.0f - (64.0f + kUsePromptLift), 1.5f) << "80 px above the box";

  // The trigger owns its prompt's image, which the fixture's teardown does not release, so it is
  // let go here while the render lock is still held.
  trigger.ReleaseUsePrompt();
  EXPECT_FALSE(trigger.m_PromptText.HasImage());
}
