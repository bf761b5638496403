// Text layout over the font interface: widths, word ends, lines, text images.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FontTestFont.h"
#include "GpuTestUtil.h"
#include "Vantro/FontBase.h"

namespace
{
struct CExpectedRun
{
  const char* m_szText;
  float m_fX, m_fY;
};

void ExpectRuns(const CTestFont& font, const std::vector<CExpectedRun>& expected)
{
  ASSERT_EQ(font.m_lRuns.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    SCOPED_TRACE(testing::Message() << "run " << i);
    EXPECT_EQ(font.m_lRuns[i].m_sText, expected[i].m_szText);
    EXPECT_FLOAT_EQ(font.m_lRuns[i].m_Position.x, expected[i].m_fX);
    EXPECT_FLOAT_EQ(font.m_lRuns[i].m_Position.y, expected[i].m_fY);
  }
}
} // namespace

TEST(FontLayout, TextWidthIsTheWidestLine)
{
  struct CCase
  {
    const char* m_szText;
    int m_iLength; // -1: the whole text
    float m_fScale;
    float m_fWidth;
  };
  const CCase cases[] = {
      {"ab\ncdef", -1, 1.0f, 40.0f},  // the last line is the widest
      {"abcd\nab", -1, 1.0f, 40.0f},  // the first
      {"", -1, 1.0f, 0.0f},
      {"ab\n", -1, 1.0f, 20.0f},      // a trailing line break changes nothing
      {"a b", -1, 1.0f, 24.0f},       // space width 4
      {"a b", -1, 2.0f, 48.0f},
      {"Wi.", -1, 1.0f, 21.0f},
      {"abcdef", 2, 1.0f, 20.0f},     // the run ends at its length
      {"ab\xC3(cd", -1, 1.0f, 20.0f}, // a malformed sequence ends the walk
  };
  for (const CCase& c : cases)
  {
    CTestFont font;
    int length = c.m_iLength < 0 ? static_cast<int>(strlen(c.m_szText)) : c.m_iLength;
    EXPECT_FLOAT_EQ(font.GetTextWidth(c.m_szText, length, c.m_fScale), c.m_fWidth) << c.m_szText;
  }
}

// Word ends come from the language's line-break rules, and a few bytes end
// a word before them whatever the rules say.
TEST(FontLayout, MeasureWordStopsAtWordEnds)
{
  struct CCase
  {
    const char* m_szText;
    int m_iLength;
    float m_fAdvance;
  };
  const CCase cases[] = {
      {"well-known", 4, 40.0f},                    // stops before the hyphen
      {"-known", 1, 10.0f},                        // a break is allowed after a hyphen
      {" x", 1, 4.0f},                             // a space alone, the space width
      {"word", 4, 40.0f},
      {"word next", 4, 40.0f},                     // the break after the space ends it at the space
      {"a/b", 1, 10.0f},
      {"a<b>", 1, 10.0f},
      {"ab\ncd", 2, 20.0f},
      {"/usr", 1, 10.0f},                          // begins a word; a break is allowed after it
      {"\xC3\xA9t\xC3\xA9!", 6, 40.0f},            // no break before '!'; two-byte codes count their bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC", 3, 10.0f},      // ideographs break between each other
      {"a\xC3(b", 2, 10.0f},                       // a malformed byte ends the word and belongs to it
      {"\xC3", 1, 0.0f},
      // Malformed text the line-break rules could not read (libunibreak asserts on it).
      {"\xFF\xEF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 1, 0.0f},
      {"ab\xFF\xEF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 3, 20.0f},
  };
  for (const CCase& c : cases)
  {
    CTestFont font;
    int length = -1;
    EXPECT_FLOAT_EQ(font.MeasureWord(c.m_szText, length, 1.0f, "en"), c.m_fAdvance) << c.m_szText;
    EXPECT_EQ(length, c.m_iLength) << c.m_szText;
  }
  CTestFont font;
  int length = 0;
  EXPECT_FLOAT_EQ(font.MeasureWord("Wide", length, 2.0f, "en"), 2.0f * (16 + 10 + 10 + 3));
  EXPECT_EQ(length, 4);
}

TEST(FontLayout, DrawTextLaysWordsOutOnLinesAndNeverBreaksForWidth)
{
  struct CCase
  {
    const char* m_szText;
    float m_fLineAdvance;
    float m_fScale;
    int m_iLines;
    std::vector<CExpectedRun> m_lRuns;
  };
  const CCase cases[] = {
      {"", 0, 1, 1, {}},
      {"a\n", 0, 1, 1, {{"a", 100, 50}}},                            // a final line break is ignored
      {"a\nb", 0, 1, 2, {{"a", 100, 50}, {"b", 100, 74}}},          // one line spacing below
      {"a\n\nb", 0, 1, 3, {{"a", 100, 50}, {"b", 100, 98}}},
      {"ab  cd", 0, 1, 1, {{"ab", 100, 50}, {"cd", 128, 50}}},       // each space advances 4
      {"ab cd\nef", 0, 2, 2, {{"ab", 100, 50}, {"cd", 148, 50}, {"ef", 100, 98}}}, // all of it scaled
      {"a\nb", 30, 2, 2, {{"a", 100, 50}, {"b", 100, 80}}},         // a given advance is not scaled
      {"well-known/path", 0, 1, 1, {{"well", 100, 50}, {"-", 140, 50}, {"known", 150, 50}, {"/", 200, 50}, {"path", 210, 50}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CTestFont font;
    std::vector<CImageD3D*> scratch;
    EXPECT_EQ(font.DrawText(scratch, c.m_szText, {100, 50}, 0xFF123456, c.m_fLineAdvance, c.m_fScale), c.m_iLines);
    ExpectRuns(font, c.m_lRuns);
    for (const CRecordedRun& run : font.m_lRuns)
    {
      EXPECT_EQ(run.m_eMode, DrawMode_Alpha);
      EXPECT_EQ(run.m_uColour, 0xFF123456u);
      EXPECT_FLOAT_EQ(run.m_fScale, c.m_fScale);
      EXPECT_FALSE(run.m_bToImage);
    }
    EXPECT_TRUE(scratch.empty());
  }

  // However long, a line stays one line: words are never moved for width.
  CTestFont font;
  std::vector<CImageD3D*> scratch;
  std::string longWord(500, 'a');
  std::string text = longWord + " " + longWord;
  EXPECT_EQ(font.DrawText(scratch, text.c_str(), {0, 0}, 0xFFFFFFFF, 0, 1), 1);
  ASSERT_EQ(font.m_lRuns.size(), 2u);
  EXPECT_EQ(font.m_lRuns[0].m_sText, longWord); // no break inside a word
  EXPECT_FLOAT_EQ(font.m_lRuns[1].m_Position.x, 5004.0f);
  EXPECT_FLOAT_EQ(font.m_lRuns[1].m_Position.y, 0.0f);
}

// Malformed UTF-8 inside a word is skipped; the rest of the text is still drawn.
TEST(FontLayout, DrawTextWalksOverMalformedBytes)
{
  CTestFont font;
  std::vector<CImageD3D*> scratch;
  EXPECT_EQ(font.DrawText(scratch, "ab\xC3(cd \xFF", {0, 0}, 0xFFFFFFFF, 0, 1), 1);
  ExpectRuns(font, {{"ab\xC3", 0, 0}, {"(cd", 20, 0}, {"\xFF", 54, 0}});
}

TEST(FontLayout, DrawLinesCentresEachLine)
{
  struct CCase
  {
    const char* m_szText;
    int m_iLines;
    std::vector<CExpectedRun> m_lRuns;
  };
  const CCase cases[] = {
      {"a\n", 2, {{"a", 95, 10}}}, // the empty second line counts
      {"ab\ncdef", 2, {{"ab", 90, 10}, {"cdef", 80, 34}}},
      {"", 1, {}},
      {"x y", 1, {{"x", 88, 10}, {"y", 102, 10}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CTestFont font;
    std::vector<CImageD3D*> scratch;
    EXPECT_EQ(font.DrawLines(scratch, c.m_szText, {100, 10}, 0xFFFFFFFF), c.m_iLines);
    ExpectRuns(font, c.m_lRuns);
  }
}

TEST(FontLayout, DrawWrappedDrawsIntoTheImageAtScaleOne)
{
  struct CCase
  {
    const char* m_szText;
    uint32_t m_uFlags;
    float m_fLineAdvance;
    int m_iLines;
    std::vector<CExpectedRun> m_lRuns;
  };
  const CCase cases[] = {
      {"ab cd\nef", 0, 0, 2, {{"ab", 10, 5}, {"cd", 34, 5}, {"ef", 10, 29}}},
      {"ab cd\nef", 2, 30, 2, {{"ab", 10, 5}, {"cd", 34, 5}, {"ef", 10, 35}}},
      {"ab\ncdef", 1, 0, 2, {{"ab", 0, 5}, {"cdef", -10, 29}}}, // centred on x
      {"ab\n", 1, 0, 2, {{"ab", 0, 5}}},                         // centred: the final empty line counts
      {"ab\n", 0, 0, 1, {{"ab", 10, 5}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_szText << " flags " << c.m_uFlags);
    CTestFont font;
    CImageBase image;
    image.Create(64, 64, ImageFormat_8Bit, 0);
    int count = 7;
    EXPECT_EQ(font.DrawWrapped(c.m_szText, {10, 5}, image, 0xFFFFFFFF, 0, 0, &count, 0, c.m_fLineAdvance, c.m_uFlags),
              c.m_iLines);
    EXPECT_EQ(count, 0);
    ExpectRuns(font, c.m_lRuns);
    for (const CRecordedRun& run : font.m_lRuns)
    {
      EXPECT_TRUE(run.m_bToImage);
      EXPECT_EQ(run.m_eMode, DrawMode_Alpha);
      EXPECT_FLOAT_EQ(run.m_fScale, 1.0f);
      EXPECT_EQ(run.m_iReserved, static_cast<int>(c.m_uFlags & ~1u)); // the flags ride along
    }
  }

  // The last line of a centred text is laid out from its first 1024 bytes.
  CTestFont font;
  CImageBase image;
  image.Create(8, 8, ImageFormat_8Bit, 0);
  std::string text = "ab\n" + std::string(1100, 'x');
  EXPECT_EQ(font.DrawWrapped(text.c_str(), {0, 0}, image, 0xFFFFFFFF, 0, 0, nullptr, 0, 0, 1), 2);
  ASSERT_EQ(font.m_lRuns.size(), 2u);
  EXPECT_EQ(font.m_lRuns[1].m_sText.size(), 1024u);
  EXPECT_FLOAT_EQ(font.m_lRuns[1].m_Position.x, -5120.0f);
}

TEST(FontLayout, RenderTextToImageMakesAnImageJustLargeEnough)
{
  struct CCase
  {
    const char* m_szText;
    int m_iLineAdvance;
    uint32_t m_uFlags;
    CIntPoint m_Maximum; // x 0: no maximum
    int m_iWidth, m_iHeight;
    float m_fFirstRunX;
  };
  const CCase cases[] = {
      {"ab\ncd", 0, 0, {0, 0}, 21, 44, 0},     // line height 20 + line spacing 24
      {"ab\ncd", 10, 0, {0, 0}, 21, 30, 0},
      {"", 0, 0, {0, 0}, 1, 20, 0},            // an empty run: 1 pixel wide
      {"abcd\n\n", 0, 0, {0, 0}, 41, 68, 0},
      {"abcd\nab", 0, 1, {0, 0}, 41, 44, 0},   // centred at (41 / 2, 0): the first line at 20 - 20
      {"ab", 0, 1, {0, 0}, 21, 20, 0},
      {"abcdef", 0, 0, {30, 8}, 30, 8, 0},     // both sides limited
      {"abcdef", 0, 0, {0, 8}, 61, 20, 0},     // a maximum of width 0 is none
      {"ab", 0, 0, {30, 0}, 21, 1, 0},         // never below one pixel
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CTestFont font;
    CImageD3D image;
    font.RenderTextToImage(c.m_szText, static_cast<int>(strlen(c.m_szText)), image, c.m_iLineAdvance, ImageFlag_KeepPixels,
                           c.m_uFlags, c.m_Maximum.x || c.m_Maximum.y ? &c.m_Maximum : nullptr);
    EXPECT_EQ(image.m_iWidth, c.m_iWidth);
    EXPECT_EQ(image.m_iHeight, c.m_iHeight);
    EXPECT_EQ(image.m_uFormat, ImageFormat_8Bit);
    EXPECT_TRUE(image.m_uFlags & ImageFlag_KeepPixels);
    if (!font.m_lRuns.empty())
    {
      EXPECT_FLOAT_EQ(font.m_lRuns[0].m_Position.x, c.m_fFirstRunX);
      EXPECT_EQ(font.m_lRuns[0].m_uColour, 0xFFFFFFFFu);
    }
  }

  // The image holds the coverage the font drew, and 0 elsewhere.
  CTestFont font;
  CImageD3D image;
  font.RenderTextToImage("ab  Wi", 6, image, 0, ImageFlag_PowerOfTwo, 0, nullptr);
  ASSERT_EQ(image.m_iWidth, 48); // 20 + 8 + 19, plus 1
  EXPECT_EQ(image.m_iTextureWidth, 64);
  for (int x = 0; x < image.m_iWidth; ++x)
  {
    bool ink = x < 20 || (x >= 28 && x < 47);
    EXPECT_EQ(image.GetPixel(x, 10) >> 24, ink ? 255u : 0u) << x;
  }
}

class FontOutlinedText : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override { EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0); }
};

TEST_F(FontOutlinedText, TheTargetIsTheTextImageGrownByTheShadow)
{
  struct CCase
  {
    const char* m_szText;
    CIntPoint m_Maximum;
    int m_iWidth, m_iHeight;
  };
  const CCase cases[] = {
      {"abWi", {0, 0}, 43, 24},      // a text image of 40 x 20
      {"", {0, 0}, 4, 24},
      {"ab\ncd", {0, 0}, 24, 48},
      {"abcdef", {12, 10}, 15, 14},  // the maximum limits the text image
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CTestFont font;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    font.RenderOutlinedTextToImage(scratch, c.m_szText, static_cast<int>(strlen(c.m_szText)), target, 0, 0, 0, 0,
                                   c.m_Maximum.x ? &c.m_Maximum : nullptr);
    EXPECT_EQ(target.m_iWidth, c.m_iWidth);
    EXPECT_EQ(target.m_iHeight, c.m_iHeight);
    EXPECT_EQ(target.m_uFormat, ImageFormat_BGRA);
    EXPECT_EQ(target.m_uFlags & (ImageFlag_RenderTarget | ImageFlag_Premultiplied),
              ImageFlag_RenderTarget | ImageFlag_Premultiplied);
    EXPECT_TRUE(target.m_uFlags & ImageFlag_GpuNewer);
    EXPECT_STREQ(target.m_szName, c.m_szText);
    // The text image is the frame's scratch image: 8-bit, sized to power-of-two texture.
    ASSERT_EQ(scratch.size(), 1u);
    EXPECT_EQ(scratch[0]->m_uFormat, ImageFormat_8Bit);
    EXPECT_EQ(scratch[0]->m_iWidth + 3, c.m_iWidth);
    EXPECT_TRUE(scratch[0]->m_uFlags & ImageFlag_PowerOfTwo);
    ReleaseScratchImages(scratch);
  }

  // White text on top; below and right of it the soft black shadow; above
  // the shadow's offset nothing.
  {
    CTestFont font;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    font.RenderOutlinedTextToImage(scratch, "abWi", 4, target, 0, 0, 0, 0, nullptr);
    std::vector<uint32_t> pixels = ReadPixels(target);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * target.m_iWidth + x)]; };
    EXPECT_EQ(at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(38, 19), 0xFFFFFFFFu); // the text is 39 wide
    const uint32_t shadow = at(41, 22);
    EXPECT_EQ(shadow & 0xFFFFFF, 0u);
    EXPECT_GT(shadow >> 24, 0u);
    EXPECT_LT(shadow >> 24, 0x80u);
    EXPECT_EQ(at(41, 0), 0u);
    EXPECT_EQ(at(0, 23), 0u);
    ReleaseScratchImages(scratch);
  }

  // The name is the text, cut at 255 characters.
  CTestFont font;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  std::string longText(300, 'i');
  font.RenderOutlinedTextToImage(scratch, longText.c_str(), static_cast<int>(longText.size()), target, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(std::string(target.m_szName), std::string(255, 'i'));
  ReleaseScratchImages(scratch);
}
