// TrueType fonts on a system DejaVu face: sizes and metrics, glyph placement
// into images and on screen, refused faces, and the layout on a real font.
// FreeType's hinting changes between versions, so placement is checked
// against FreeType's own bitmaps, not against stored pixels.

#include <gtest/gtest.h>

#include <ctime>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Str.h"

namespace
{
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> ReadBytes(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CByteArray ToByteArray(const std::vector<uint8_t>& bytes)
{
  CByteArray array;
  if (!bytes.empty())
  {
    array.Allocate(static_cast<int>(bytes.size()));
    memcpy(array.Data(), bytes.data(), bytes.size());
  }
  return array;
}

// Opens the system face at the pixel size.
bool OpenDejaVu(CFontTT& font, int pixelSize)
{
  std::vector<uint8_t> bytes = ReadBytes(kDejaVuSans);
  if (bytes.empty() || !font.OpenFace(ToByteArray(bytes)))
    return false;
  font.SetSize(pixelSize);
  return true;
}

// What FreeType itself renders for the code at the face's current size.
struct CReferenceGlyph
{
  int m_iLeft = 0, m_iTop = 0, m_iWidth = 0, m_iRows = 0;
  int m_iAdvance = 0;
  std::vector<uint8_t> m_lCoverage;
};

CReferenceGlyph RenderReference(FT_Face face, char16_t code)
{
  CReferenceGlyph glyph;
  FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_FORCE_AUTOHINT);
  FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  glyph.m_iLeft = face->glyph->bitmap_left;
  glyph.m_iTop = face->glyph->bitmap_top;
  glyph.m_iWidth = static_cast<int>(bitmap.width);
  glyph.m_iRows = static_cast<int>(bitmap.rows);
  glyph.m_iAdvance = static_cast<int>(face->glyph->advance.x / 64);
  for (int y = 0; y < glyph.m_iRows; ++y)
    glyph.m_lCoverage.insert(glyph.m_lCoverage.end(), bitmap.buffer + y * bitmap.pitch, bitmap.buffer + y * bitmap.pitch + glyph.m_iWidth);
  return glyph;
}

uint8_t Coverage(const CImageBase& image, int x, int y)
{
  return image.m_Pixels.Data()[static_cast<size_t>(y) * image.m_iTextureWidth + x];
}

class FontTT : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(OpenDejaVu(m_Font, 20)) << kDejaVuSans; }
  CFontTT m_Font;
};
} // namespace

TEST_F(FontTT, SetSizeReadsTheMetricsOfTheFace)
{
  const FT_Size_Metrics& metrics = m_Font.m_pFace->size->metrics;
  EXPECT_EQ(metrics.x_ppem, 20);
  EXPECT_EQ(m_Font.m_iSize, 20);
  EXPECT_EQ(m_Font.m_iCurrentCharSize, 20 * 64);
  EXPECT_EQ(m_Font.m_iAscent, metrics.ascender >> 6);
  EXPECT_EQ(m_Font.m_iLineSpacing, metrics.height >> 6);
  EXPECT_EQ(m_Font.m_iLineHeight, (metrics.ascender >> 6) - (metrics.descender >> 6));
  EXPECT_EQ(m_Font.m_iSmallAscent, m_Font.m_iAscent * 9 / 13);
  EXPECT_EQ(m_Font.m_iSpaceWidth, RenderReference(m_Font.m_pFace, u' ').m_iAdvance);
  // DejaVu Sans at 20 pixels, whatever the hinting: plausible proportions.
  EXPECT_GE(m_Font.m_iAscent, 17);
  EXPECT_LE(m_Font.m_iAscent, 21);
  EXPECT_GT(m_Font.m_iLineHeight, m_Font.m_iAscent);
  EXPECT_GE(m_Font.m_iSpaceWidth, 5);
  EXPECT_LE(m_Font.m_iSpaceWidth, 8);
  EXPECT_EQ(m_Font.m_uExtraCellWidth, 0u);
  EXPECT_EQ(m_Font.m_pFallback, nullptr);
}

TEST_F(FontTT, UnchangedSizesDoNotGoToFreeTypeAgain)
{
  // The same pixel size reads no metrics.
  m_Font.m_iAscent = -1;
  m_Font.SetSize(20);
  EXPECT_EQ(m_Font.m_iAscent, -1);
  m_Font.SetSize(21);
  EXPECT_GT(m_Font.m_iAscent, 0);

  // The same product asks FreeType nothing: a size set behind the font's back stays.
  FT_Set_Char_Size(m_Font.m_pFace, 33 * 64, 33 * 64, 72, 72);
  m_Font.SetSizeFromScale(1.0f);
  EXPECT_EQ(m_Font.m_pFace->size->metrics.x_ppem, 33);
  m_Font.SetSizeFromScale(2.0f);
  EXPECT_EQ(m_Font.m_pFace->size->metrics.x_ppem, 42);

  struct CCase
  {
    int m_iSize;
    float m_fScale;
    int m_iCharSize; // remembered
    int m_iPixels;   // asked of FreeType
  };
  const CCase cases[] = {
      {10, 0.05f, 32, 1}, // raised to one pixel
      {10, 0.0f, 0, 1},
      {10, -1.0f, -640, 1},
      {10, 1.5f, 960, 15},
      {7, 1.0f / 3.0f, 149, 2}, // 149.33 rounds to 149: 2.33 pixels
      {12, 1.0f, 768, 12},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_iSize << " x " << c.m_fScale);
    m_Font.SetSize(c.m_iSize);
    m_Font.SetSizeFromScale(c.m_fScale);
    EXPECT_EQ(m_Font.m_iCurrentCharSize, c.m_iCharSize);
    EXPECT_EQ(m_Font.m_pFace->size->metrics.x_ppem, c.m_iPixels);
  }
}

TEST_F(FontTT, GlyphQuadsGrowByATenthAboutTheirCentre)
{
  // A glyph 10 x 20 at pen (100, 50), bearings (1, 15), ascent 16.
  const CRectF box = CFontTT::GlyphQuad(100 + 1, 50 + 16 - 15, 10, 20);
  EXPECT_FLOAT_EQ(box.left, 100.5f);
  EXPECT_FLOAT_EQ(box.right, 111.5f);
  EXPECT_FLOAT_EQ(box.top, 50.0f);
  EXPECT_FLOAT_EQ(box.bottom, 72.0f);
}

// Each glyph lands at pen + left bearing, ascent - top bearing below the
// run's top, with FreeType's coverage; spaces only advance.
TEST_F(FontTT, DrawRunToImagePlacesFreeTypeBitmaps)
{
  struct CCase
  {
    const char16_t* m_szCodes;
    int m_iSize;
    float m_fScale;
  };
  const CCase cases[] = {
      {u"Ag", 20, 1.0f},
      {u"j W", 16, 1.0f},
      {u"\u00C4\u0416", 20, 1.0f}, // A with diaeresis, Cyrillic Zhe
      {u"Tx", 10, 2.0f},           // scale 2 renders at 20 pixels
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_iSize << " x " << c.m_fScale);
    m_Font.SetSize(c.m_iSize);
    std::u16string codes(c.m_szCodes);
    CImageBase target;
    target.Create(96, 64, ImageFormat_8Bit, 0);
    target.Fill(0);
    float total = m_Font.DrawRunWToImage(codes.c_str(), static_cast<int>(codes.size()), {5, 3}, target, 0xFFFFFFFF,
                                         DrawMode_Copy, 0, c.m_fScale);
    std::string utf8;
    for (char16_t code : codes)
    {
      char16_t one[2] = {code, 0};
      utf8 += Utf16ToUtf8String(one);
    }
    CImageBase same;
    same.Create(96, 64, ImageFormat_8Bit, 0);
    same.Fill(0);
    EXPECT_FLOAT_EQ(m_Font.DrawRunToImage(utf8.c_str(), static_cast<int>(utf8.size()), {5, 3}, same, 0xFFFFFFFF,
                                          DrawMode_Copy, 0, c.m_fScale),
                    total);
    EXPECT_FLOAT_EQ(m_Font.GetTextWidth(utf8.c_str(), static_cast<int>(utf8.size()), c.m_fScale), total);

    std::vector<uint8_t> expected(96 * 64, 0);
    int pen = 0;
    for (char16_t code : codes)
    {
      if (code == u' ')
      {
        pen += static_cast<int>(m_Font.m_iSpaceWidth * c.m_fScale);
        continue;
      }
      CReferenceGlyph glyph = RenderReference(m_Font.m_pFace, code);
      const int left = 5 + pen + glyph.m_iLeft;
      const int top = 3 + static_cast<int>(m_Font.m_iAscent * c.m_fScale) - glyph.m_iTop;
      for (int y = 0; y < glyph.m_iRows; ++y)
      {
        for (int x = 0; x < glyph.m_iWidth; ++x)
        {
          // Copy: a later glyph's box replaces what lies under it.
          expected[static_cast<size_t>((top + y) * 96 + left + x)] = glyph.m_lCoverage[static_cast<size_t>(y * glyph.m_iWidth + x)];
        }
      }
      pen += glyph.m_iAdvance;
    }
    EXPECT_FLOAT_EQ(total, static_cast<float>(pen));
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
    {
      for (int x = 0; x < 96; ++x)
      {
        if (Coverage(target, x, y) != expected[static_cast<size_t>(y * 96 + x)] && wrong++ < 4)
          ADD_FAILURE() << "pixel " << x << "," << y;
        if (Coverage(same, x, y) != Coverage(target, x, y) && wrong++ < 4)
          ADD_FAILURE() << "UTF-8 and UTF-16 differ at " << x << "," << y;
      }
    }
  }
}

TEST_F(FontTT, SpacesAdvanceWithoutDrawingAndMissingCodesTakeGlyphZero)
{
  CImageBase target;
  target.Create(32, 32, ImageFormat_8Bit, 0);
  target.Fill(0);
  EXPECT_FLOAT_EQ(m_Font.DrawRunToImage("   ", 3, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 2.0f),
                  6.0f * m_Font.m_iSpaceWidth);
  EXPECT_FLOAT_EQ(m_Font.GetCharAdvance(u' ', 2.0f), 2.0f * m_Font.m_iSpaceWidth);

  // DejaVu has no ideographs: glyph 0's advance, nothing drawn.
  m_Font.SetSizeFromScale(1.0f);
  FT_Load_Glyph(m_Font.m_pFace, 0, FT_LOAD_FORCE_AUTOHINT);
  const float notdef = static_cast<float>(m_Font.m_pFace->glyph->advance.x / 64);
  EXPECT_GT(notdef, 0.0f);
  EXPECT_FLOAT_EQ(m_Font.GetCharAdvance(0x4E00, 1.0f), notdef);
  EXPECT_FLOAT_EQ(m_Font.DrawRunToImage("\xE4\xB8\x80", 3, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), notdef);
  for (int y = 0; y < 32; ++y)
  {
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(Coverage(target, x, y), 0) << x << "," << y;
  }

  // In UTF-16 runs only the length ends the run: a 0 unit is a code too.
  const char16_t withZero[] = {u'A', 0, u'B'};
  EXPECT_FLOAT_EQ(m_Font.DrawRunWToImage(withZero, 3, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f),
                  m_Font.GetCharAdvance(u'A', 1) + m_Font.GetCharAdvance(0, 1) + m_Font.GetCharAdvance(u'B', 1));
  // In UTF-8 runs a malformed sequence ends the run.
  EXPECT_FLOAT_EQ(m_Font.DrawRunToImage("AB\xC3(CD", 6, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f),
                  m_Font.GetTextWidth("AB", 2, 1.0f));
}

TEST_F(FontTT, HasGlyphAsksTheCharacterMap)
{
  const std::pair<char16_t, bool> cases[] = {
      {u'A', true}, {0x0416, true}, {0x20AC, true}, {u' ', true}, {0x4E00, false}, {0xAC00, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_Font.HasGlyph(c.first), c.second) << std::hex << static_cast<int>(c.first);
  m_Font.ReleaseFace();
  EXPECT_EQ(m_Font.m_pFace, nullptr);
  EXPECT_EQ(m_Font.m_pLibrary, nullptr);
  EXPECT_FALSE(m_Font.HasGlyph(u'A'));
}

TEST_F(FontTT, DrawRunWIsAFatalError)
{
  std::vector<CImageD3D*> scratch;
  const char16_t text[] = u"A";
  testing::internal::CaptureStdout();
  EXPECT_THROW(m_Font.DrawRunW(scratch, text, 1, {0, 0}, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f), CFatalErrorUnwind);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Not implemented"), std::string::npos) << log;
  EXPECT_TRUE(scratch.empty());
}

// Faces FreeType refuses leave a font that measures 0, draws nothing and
// has no glyphs, without a fatal error.
TEST(FontTTFaces, RefusedFacesLeaveAnInertFont)
{
  std::vector<uint8_t> dejaVu = ReadBytes(kDejaVuSans);
  ASSERT_GT(dejaVu.size(), 100000u);
  std::vector<uint8_t> scrambled = dejaVu;
  for (size_t i = 12; i < 12 + 16 * 20 && i < scrambled.size(); ++i)
    scrambled[i] ^= 0x5A; // the table directory
  struct CCase
  {
    const char* m_szName;
    std::vector<uint8_t> m_lBytes;
  };
  const CCase cases[] = {
      {"empty", {}},
      {"text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}},
      {"the first 2 KB", std::vector<uint8_t>(dejaVu.begin(), dejaVu.begin() + 2048)},
      {"a scrambled table directory", scrambled},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szName);
    CFontTT font;
    EXPECT_FALSE(font.OpenFace(ToByteArray(c.m_lBytes)));
    EXPECT_EQ(font.m_pFace, nullptr);
    EXPECT_EQ(font.m_pLibrary, nullptr);
    font.SetSize(20);
    EXPECT_FLOAT_EQ(font.GetCharAdvance(u'A', 1.0f), 0.0f);
    EXPECT_FALSE(font.HasGlyph(u'A'));
    CImageBase target;
    target.Create(16, 16, ImageFormat_8Bit, 0);
    EXPECT_FLOAT_EQ(font.DrawRunToImage("Hello", 5, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), 0.0f);
    CImageD3D text;
    font.RenderTextToImage("Hello", 5, text, 0, 0, 0, nullptr);
    EXPECT_EQ(text.m_iWidth, 1);
    EXPECT_EQ(text.m_iHeight, 1);
  }

  // A face can be opened again after a refusal.
  CFontTT font;
  EXPECT_FALSE(font.OpenFace(ToByteArray({1, 2, 3})));
  EXPECT_TRUE(font.OpenFace(ToByteArray(dejaVu)));
  font.SetSize(12);
  EXPECT_GT(font.GetCharAdvance(u'A', 1.0f), 0.0f);
}

// A damaged face whose one glyph reaches hundreds of ems outside its em
// (found by the fuzzer): the glyph is not rendered, so drawing with it takes
// a moment instead of gigabytes of coverage and half a minute.
TEST(FontTTFaces, AGlyphReachingFarOutsideItsEmIsNotRendered)
{
  const std::vector<uint8_t> bytes = ReadBytes(VANTRO_SOURCE_DIR "/tests/fixtures/fonts/outsized_glyph.ttf");
  ASSERT_EQ(bytes.size(), 452u);
  CFontTT font;
  ASSERT_TRUE(font.OpenFace(ToByteArray(bytes)));
  const std::clock_t start = std::clock();
  const char text[] = "Ag jW \xE2\x82\xAC\xD0\x96 B\nA-B/AB \xE6\x97\xA5\xC3(";
  const int length = static_cast<int>(strlen(text));
  for (int size : {1, 13, 40})
  {
    font.SetSize(size);
    CImageBase target;
    target.Create(128, 64, ImageFormat_8Bit, 0);
    font.DrawRunToImage(text, length, {3.0f, 2.0f}, target, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
    font.DrawWrapped(text, {64.0f, 0.0f}, target, 0xFFFFFFFF, 0, 0, nullptr, 0, 0.0f, 1);
    CImageD3D image;
    const CIntPoint limit{256, 96};
    font.RenderTextToImage(text, length, image, 0, 0, 1, &limit);
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 3.0) << "the outsized glyph was rendered";
}

// The layout on a real face: words are never split, lines come only from
// line breaks, and text images are sized from the widest line.
TEST_F(FontTT, LayoutOnATrueTypeFace)
{
  int length = 0;
  float well = m_Font.GetTextWidth("well", 4, 1.0f);
  EXPECT_FLOAT_EQ(m_Font.MeasureWord("well-known", length, 1.0f, "en"), well);
  EXPECT_EQ(length, 4);

  const char* text = "Hello there\nwide world of words";
  const float widest = m_Font.GetTextWidth("wide world of words", 19, 1.0f);
  EXPECT_FLOAT_EQ(m_Font.GetTextWidth(text, static_cast<int>(strlen(text)), 1.0f), widest);

  // However narrow the image, no line is added.
  CImageBase narrow;
  narrow.Create(20, 100, ImageFormat_8Bit, 0);
  narrow.Fill(0);
  EXPECT_EQ(m_Font.DrawWrapped(text, {0, 0}, narrow, 0xFFFFFFFF, 0, 0, nullptr, 0, 0, 0), 2);
  EXPECT_EQ(m_Font.DrawWrapped(text, {10, 0}, narrow, 0xFFFFFFFF, 0, 0, nullptr, 0, 0, 1), 2);

  CImageD3D image;
  m_Font.RenderTextToImage(text, static_cast<int>(strlen(text)), image, 0, 0, 1, nullptr);
  EXPECT_EQ(image.m_iWidth, static_cast<int>(std::lround(widest)) + 1);
  EXPECT_EQ(image.m_iHeight, m_Font.m_iLineHeight + m_Font.m_iLineSpacing);
  // Both lines have ink, centred: the second (widest) reaches both edges.
  int firstInk = image.m_iWidth, lastInk = -1;
  for (int y = m_Font.m_iLineSpacing; y < image.m_iHeight; ++y)
  {
    for (int x = 0; x < image.m_iWidth; ++x)
    {
      if (Coverage(image, x, y))
      {
        firstInk = std::min(firstInk, x);
        lastInk = std::max(lastInk, x);
      }
    }
  }
  EXPECT_LE(firstInk, 2);
  EXPECT_GE(lastInk, image.m_iWidth - 4);
}

class FontTTGpu : public FontTT
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    FontTT::SetUp();
  }
  void TearDown() override { EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0); }
};

// On screen each glyph is its own scratch texture on a quad grown by 1.1
// with matching texture coordinates: the glyph still lands texel for pixel
// where the memory drawing puts it. Drawn in Copy mode, a coverage texture
// leaves the colour with the coverage as alpha.
TEST_F(FontTTGpu, DrawRunMatchesTheMemoryDrawing)
{
  for (const char* glyph : {"W", "g", "\xC3\x84", "@"})
  {
    SCOPED_TRACE(glyph);
    const int length = static_cast<int>(strlen(glyph));
    CImageBase reference;
    reference.Create(48, 32, ImageFormat_8Bit, 0);
    reference.Fill(0);
    const float advance = m_Font.DrawRunToImage(glyph, length, {6, 4}, reference, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f);

    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 48, 32);
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    EXPECT_FLOAT_EQ(m_Font.DrawRun(scratch, glyph, length, {6, 4}, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), advance);
    PopRenderTarget();
    ASSERT_EQ(scratch.size(), 1u);
    EXPECT_EQ(scratch[0]->m_uFormat, ImageFormat_8Bit);
    EXPECT_TRUE(scratch[0]->m_uFlags & ImageFlag_TransparentBorder);
    std::vector<uint32_t> pixels = ReadPixels(target);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
    {
      for (int x = 0; x < 48; ++x)
      {
        int shown = static_cast<int>(pixels[static_cast<size_t>(y * 48 + x)] >> 24);
        if (std::abs(shown - Coverage(reference, x, y)) > 2 && wrong++ < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << shown << " for " << int(Coverage(reference, x, y));
      }
    }
    ReleaseScratchImages(scratch);
  }

  // One scratch image per drawn glyph; spaces take none.
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 48, 32);
  std::vector<CImageD3D*> scratch;
  PushRenderTarget(&target);
  m_Font.DrawRun(scratch, "a b  c", 6, {0, 0}, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
  EXPECT_EQ(scratch.size(), 3u);
  EXPECT_EQ(m_Font.DrawText(scratch, "x y\nz", {0, 0}, 0xFFFFFFFF, 0, 1.0f), 2);
  EXPECT_EQ(scratch.size(), 6u);
  PopRenderTarget();
  ReleaseScratchImages(scratch);
}

TEST_F(FontTTGpu, OutlinedTextIsTheTextImageAndItsShadow)
{
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  const char* text = "Quest: find the key";
  m_Font.RenderOutlinedTextToImage(scratch, text, static_cast<int>(strlen(text)), target, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(scratch.size(), 1u);
  const int width = static_cast<int>(std::lround(m_Font.GetTextWidth(text, static_cast<int>(strlen(text)), 1.0f))) + 1;
  EXPECT_EQ(scratch[0]->m_iWidth, width);
  EXPECT_EQ(scratch[0]->m_iHeight, m_Font.m_iLineHeight);
  EXPECT_EQ(target.m_iWidth, width + 3);
  EXPECT_EQ(target.m_iHeight, m_Font.m_iLineHeight + 4);
  EXPECT_STREQ(target.m_szName, text);
  ReleaseScratchImages(scratch);
}

// A long run measures each of its few codes once per size: FreeType is not
// asked again for a width it gave, while a new size asks again.
TEST_F(FontTT, AdvancesAreMeasuredOncePerCodeAndSize)
{
  const float a = m_Font.GetCharAdvance(u'a', 1.0f);
  const float w = m_Font.GetCharAdvance(u'W', 1.0f);
  EXPECT_EQ(a, RenderReference(m_Font.m_pFace, u'a').m_iAdvance);
  EXPECT_EQ(w, RenderReference(m_Font.m_pFace, u'W').m_iAdvance);
  // The face's glyph slot holds the last glyph FreeType loaded.
  const FT_UInt indexW = FT_Get_Char_Index(m_Font.m_pFace, u'W');
  ASSERT_EQ(m_Font.m_pFace->glyph->glyph_index, indexW);
  EXPECT_EQ(m_Font.GetCharAdvance(u'a', 1.0f), a);
  EXPECT_EQ(m_Font.m_pFace->glyph->glyph_index, indexW) << "the width of 'a' came from the cache";

  const float doubled = m_Font.GetCharAdvance(u'a', 2.0f);
  EXPECT_EQ(m_Font.m_pFace->glyph->glyph_index, FT_Get_Char_Index(m_Font.m_pFace, u'a')) << "a new size loads again";
  EXPECT_GT(doubled, a);

  // A long text of a few codes is measured quickly, and the cache stays bounded.
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += static_cast<char>('a' + i % 26);
  const clock_t started = clock();
  float total = 0.0f;
  for (char c : text)
    total += m_Font.GetCharAdvance(static_cast<char16_t>(c), 1.0f);
  EXPECT_LT(static_cast<double>(clock() - started) / CLOCKS_PER_SEC, 0.5);
  EXPECT_GT(total, 0.0f);
  for (char16_t code = 0x100; code < 0x100 + 2 * CFontTT::kMaxCachedAdvances; ++code)
    m_Font.GetCharAdvance(code, 1.0f);
  EXPECT_LE(m_Font.m_lAdvances.size(), CFontTT::kMaxCachedAdvances);
}
