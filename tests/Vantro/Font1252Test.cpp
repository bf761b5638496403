// Bitmap fonts: the cells found in the marker row, the code page and the
// fallback, drawing into images and on screen, and loading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FontTestFont.h"
#include "GpuTestUtil.h"
#include "TestCwd.h"
#include "Vantro/Font1252.h"
#include "Vantro/ImageIO.h"

namespace
{
// The glyph index of an ASCII character (tables are indexed by byte).
constexpr uint8_t Index(char c)
{
  return static_cast<uint8_t>(c);
}

uint8_t* Texel(CImageBase& image, int x, int y)
{
  return image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * GetImageFormatInfo(image.m_uFormat)->m_iBytes;
}

// A glyph value of the sheet's pixel (x, y) below the marker row: never 0, so
// copies show, and different from its neighbours.
uint8_t Ink(int x, int y)
{
  return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
}

// The font's glyph image: row 0 holds the marker byte (8-bit) or alpha
// (BGRA) of each column, the rows below the ink pattern.
void MakeSheet(CFont1252& font, int format, int height, const std::vector<uint8_t>& row0)
{
  CImageD3D& image = font.m_GlyphImage;
  image.Create(static_cast<int>(row0.size()), height, format, ImageFlag_KeepPixels);
  for (int x = 0; x < image.m_iWidth; ++x)
  {
    for (int y = 0; y < height; ++y)
    {
      uint8_t* texel = Texel(image, x, y);
      uint8_t value = y == 0 ? row0[x] : Ink(x, y);
      if (format == ImageFormat_BGRA)
      {
        // The marker shows in the colour too, so that the row survives a
        // conversion to 8-bit.
        texel[0] = texel[1] = texel[2] = value;
        texel[3] = y == 0 ? value : 255;
      }
      else
        texel[0] = value;
    }
  }
}

// Row 0 marking the columns [from, to] of each range with the value.
std::vector<uint8_t> Markers(int width, const std::vector<std::pair<int, int>>& ranges, uint8_t value = 255)
{
  std::vector<uint8_t> row(static_cast<size_t>(width), 0);
  for (const auto& range : ranges)
  {
    for (int x = range.first; x <= range.second; ++x)
      row[static_cast<size_t>(x)] = value;
  }
  return row;
}

// A font of three cells: 'A' at 0 (5 wide), 'B' at 6 (3 wide), the bullet at 10 (4 wide); 12 rows.
void MakeSmallFont(CFont1252& font, int format = ImageFormat_8Bit)
{
  MakeSheet(font, format, 12, Markers(16, {{0, 4}, {6, 8}, {10, 13}}));
  font.SetMetricsFromImage();
  font.BuildGlyphTable("AB\x95");
}

bool RowIsZero(CImageBase& image)
{
  for (int x = 0; x < image.m_iWidth; ++x)
  {
    for (int b = 0; b < GetImageFormatInfo(image.m_uFormat)->m_iBytes; ++b)
    {
      if (Texel(image, x, 0)[b] != 0)
        return false;
    }
  }
  return true;
}
} // namespace

TEST(Font1252Table, MarkerRowCellsGoToTheCharactersOfTheOrder)
{
  CFont1252 font;
  MakeSheet(font, ImageFormat_8Bit, 30, Markers(30, {{0, 3}, {5, 9}}));
  font.SetMetricsFromImage();
  font.BuildGlyphTable("ab");
  EXPECT_EQ(font.m_aiCellStart[Index('a')], 0);
  EXPECT_EQ(font.m_auCellWidth[Index('a')], 4);
  EXPECT_EQ(font.m_aiCellStart[Index('b')], 5);
  EXPECT_EQ(font.m_auCellWidth[Index('b')], 5);
  EXPECT_EQ(font.m_aiCellStart[0], 29); // the order's terminating NUL
  EXPECT_EQ(font.m_auCellWidth[0], 0);
  EXPECT_TRUE(RowIsZero(font.m_GlyphImage));
  EXPECT_TRUE(font.m_GlyphImage.m_uFlags & ImageFlag_Dirty);
  EXPECT_EQ(font.m_iLineHeight, 29);
  EXPECT_EQ(font.m_iAscent, 23);
  EXPECT_EQ(font.m_iSize, 24);
  EXPECT_EQ(font.m_iSmallAscent, 17);
  EXPECT_EQ(font.m_iLineSpacing, 27);
  EXPECT_EQ(font.m_iSpaceWidth, 0); // no cell for the space
}

TEST(Font1252Table, MarkerRules)
{
  struct CCell
  {
    char m_cCharacter;
    int m_iStart, m_iWidth;
  };
  struct CCase
  {
    const char* m_szName;
    int m_iFormat;
    std::vector<uint8_t> m_lRow0;
    const char* m_szOrder;
    uint32_t m_uExtra;
    std::vector<CCell> m_lCells; // the last one is the character after the cells
  };
  const CCase cases[] = {
      {"8-bit markers are 2 and up; a cell open at the edge", ImageFormat_8Bit, {0, 1, 2, 2, 0, 255, 255, 255}, "ab", 0,
       {{'a', 2, 2}, {'b', 5, 3}, {'\0', 7, 0}}},
      {"8-bit cells get the extra width, except at the edge", ImageFormat_8Bit, {2, 2, 0, 2, 0, 2}, "abc", 2,
       {{'a', 0, 4}, {'b', 3, 3}, {'c', 5, 1}, {'\0', 5, 0}}},
      {"BGRA cells start above alpha 128 and go on from 128", ImageFormat_BGRA, {128, 129, 128, 127, 200, 0}, "ab", 2,
       {{'a', 1, 2}, {'b', 4, 1}, {'\0', 5, 0}}},
      {"no marker: no cells", ImageFormat_8Bit, {0, 0, 1, 0, 0, 0}, "ab", 0, {{'a', 5, 0}, {'b', 0, 0}}},
      {"cells past the order are left out", ImageFormat_8Bit, {2, 0, 2, 0, 2, 0}, "a", 0, {{'a', 0, 1}, {'\0', 5, 0}}},
      {"an empty order takes no cell", ImageFormat_BGRA, {255, 255, 0}, "", 0, {{'\0', 2, 0}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szName);
    CFont1252 font;
    font.m_uExtraCellWidth = c.m_uExtra;
    MakeSheet(font, c.m_iFormat, 4, c.m_lRow0);
    font.BuildGlyphTable(c.m_szOrder);
    for (const CCell& cell : c.m_lCells)
    {
      const uint8_t index = static_cast<uint8_t>(cell.m_cCharacter);
      EXPECT_EQ(font.m_aiCellStart[index], cell.m_iStart) << "start of " << static_cast<int>(index);
      EXPECT_EQ(font.m_auCellWidth[index], cell.m_iWidth) << "width of " << static_cast<int>(index);
    }
    int cells = 0;
    for (uint8_t width : font.m_auCellWidth)
      cells += width != 0;
    EXPECT_EQ(cells, static_cast<int>(std::count_if(c.m_lCells.begin(), c.m_lCells.end(), [](const CCell& cell) {
                return cell.m_iWidth != 0;
              })));
    EXPECT_TRUE(RowIsZero(font.m_GlyphImage));
  }
}

TEST(Font1252Table, ASecondBuildIsRefusedAndKeepsTheTable)
{
  CFont1252 font;
  MakeSheet(font, ImageFormat_8Bit, 4, Markers(12, {{0, 2}, {4, 5}}));
  font.BuildGlyphTable("A ");
  ASSERT_EQ(font.m_auCellWidth[Index('A')], 3);
  // New markers in row 0 would give other cells.
  Texel(font.m_GlyphImage, 9, 0)[0] = 255;
  testing::internal::CaptureStdout();
  font.BuildGlyphTable("BA");
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "Does this happen?\n");
  EXPECT_EQ(font.m_auCellWidth[Index('A')], 3);
  EXPECT_EQ(font.m_auCellWidth[Index('B')], 0);
  EXPECT_EQ(font.m_iSpaceWidth, 2);
  EXPECT_EQ(Texel(font.m_GlyphImage, 9, 0)[0], 255); // the row is left as it is
}

TEST(Font1252Table, OtherImageFormatsAreAFatalError)
{
  CFont1252 font;
  font.m_GlyphImage.Create(8, 4, ImageFormat_GreyAlpha8, ImageFlag_KeepPixels);
  font.m_GlyphImage.Fill(0xFFFFFFFF);
  testing::internal::CaptureStdout();
  EXPECT_THROW(font.BuildGlyphTable(CFont1252::GlyphOrder.data()), CFatalErrorUnwind);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("No font-support for image-mode 2"), std::string::npos) << log;
  for (uint8_t width : font.m_auCellWidth)
    EXPECT_EQ(width, 0);
}

TEST(Font1252Table, GlyphOrderIsPrintableAsciiThenWindows1252)
{
  const auto& order = CFont1252::GlyphOrder;
  ASSERT_EQ(strlen(order.data()), 218u);
  for (int i = 0; i < 95; ++i)
    EXPECT_EQ(static_cast<uint8_t>(order[i]), 0x20 + i);
  EXPECT_EQ(static_cast<uint8_t>(order[95]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(order[96]), 0x82); // 0x81 is undefined
  EXPECT_EQ(static_cast<uint8_t>(order[217]), 0xFF);
  for (uint8_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xA0, 0xAD})
    EXPECT_EQ(memchr(order.data(), undefined, order.size() - 1), nullptr) << static_cast<int>(undefined);
  EXPECT_EQ(std::count(order.begin(), order.end() - 1, ' '), 3);
  EXPECT_STREQ(CFont1252::DigitOrder, "0123456789/");

  // A full sheet: cell i is 1 + i % 7 wide. The cell in the place of 0xAD
  // is the last space and gives the space width.
  std::vector<uint8_t> row0;
  std::vector<int> starts;
  for (int i = 0; i < kFont1252GlyphCount; ++i)
  {
    starts.push_back(static_cast<int>(row0.size()));
    row0.insert(row0.end(), static_cast<size_t>(1 + i % 7), 255);
    row0.push_back(0);
  }
  CFont1252 font;
  MakeSheet(font, ImageFormat_8Bit, 6, row0);
  font.BuildGlyphTable(order.data());
  const auto last = order.end() - 1;
  const int softHyphenPlace = static_cast<int>(std::find(order.begin() + 96, last, ' ') - order.begin());
  const int lastSpacePlace = static_cast<int>(std::find(std::make_reverse_iterator(last), order.rend(), ' ').base() - 1 - order.begin());
  EXPECT_EQ(font.m_iSpaceWidth, 1 + lastSpacePlace % 7);
  EXPECT_GT(lastSpacePlace, softHyphenPlace);
  EXPECT_EQ(font.m_aiCellStart[Index(' ')], starts[static_cast<size_t>(lastSpacePlace)]);
  EXPECT_EQ(font.m_aiCellStart[Index('~')], starts[94]);
  EXPECT_EQ(font.m_auCellWidth[0x80], 1 + 95 % 7);
  EXPECT_EQ(font.m_aiCellStart[0xFF], starts[217]);
  EXPECT_EQ(font.m_auCellWidth[0xA0], 0);
  EXPECT_EQ(font.m_auCellWidth[0xAD], 0);
  EXPECT_EQ(font.m_aiCellStart[0], static_cast<int>(row0.size()) - 1);
}

TEST(Font1252Glyphs, CodesMapThroughWindows1252)
{
  const std::pair<char16_t, int> cases[] = {
      {u'A', 'A'},       {0x7F, 0x7F},     {0x20AC, 0x80}, // the euro sign
      {0x0081, -1},                                        // undefined in the code page
      {0x0090, -1},      {0x00E9, 0xE9},   {0x00A0, 0xA0},   {0x2022, 0x95}, // the bullet
      {0x0153, 0x9C},    {0x0178, 0x9F},   {0x0100, -1},     {0x4E00, -1},
      {u' ', ' '},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CFont1252::GlyphIndex(c.first), c.second) << std::hex << static_cast<int>(c.first);
}

TEST(Font1252Glyphs, AdvancesAndGlyphsWithAndWithoutAFallback)
{
  CFont1252 font;
  MakeSmallFont(font);
  font.m_iSpaceWidth = 6;
  EXPECT_FLOAT_EQ(font.GetCharAdvance(u' ', 2.0f), 12.0f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(u'A', 2.0f), 10.0f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(0x4E00, 1.0f), 4.0f); // the bullet's cell
  EXPECT_FLOAT_EQ(font.GetCharAdvance(0x2022, 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(u'C', 1.0f), 0.0f);   // no cell
  EXPECT_TRUE(font.HasGlyph(u'A'));
  EXPECT_TRUE(font.HasGlyph(0x95)); // by its own cell, not the code page
  EXPECT_FALSE(font.HasGlyph(0x2022));
  EXPECT_FALSE(font.HasGlyph(u'C'));

  CTestFont fallback;
  font.m_pFallback = &fallback;
  EXPECT_FLOAT_EQ(font.GetCharAdvance(0x4E00, 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(0x2022, 2.0f), 20.0f);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(u'A', 1.0f), 5.0f);
  EXPECT_TRUE(font.HasGlyph(0x4E00));
  EXPECT_FALSE(font.HasGlyph(u'#')); // the fallback lacks it too
}

TEST(Font1252Glyphs, MissingCharactersGoToTheFallbackAsWholeCharacters)
{
  struct CCase
  {
    const char* m_szText;
    std::vector<std::string> m_lFallbackRuns;
    std::vector<float> m_lFallbackX;
    float m_fTotal; // at scale 1
  };
  const CCase cases[] = {
      {"A\xE6\x97\xA5" "B", {"\xE6\x97\xA5"}, {15}, 5 + 10 + 3},  // an ideograph, three bytes
      {"\xE2\x80\xA2", {"\xE2\x80\xA2"}, {10}, 10},                // the bullet always comes from the fallback
      {"\xC2\x81" "A", {"\xC2\x81"}, {10}, 15},                    // U+0081: undefined in the code page
      {"AB", {}, {}, 8},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CFont1252 font;
    MakeSmallFont(font);
    CTestFont fallback;
    font.m_pFallback = &fallback;
    CImageBase target;
    target.Create(64, 16, ImageFormat_8Bit, 0);
    EXPECT_FLOAT_EQ(font.DrawRunToImage(c.m_szText, static_cast<int>(strlen(c.m_szText)), {10, 2}, target, 0xFF00FF00,
                                        DrawMode_Add, 77, 1.0f),
                    c.m_fTotal);
    ASSERT_EQ(fallback.m_lRuns.size(), c.m_lFallbackRuns.size());
    for (size_t i = 0; i < c.m_lFallbackRuns.size(); ++i)
    {
      const CRecordedRun& run = fallback.m_lRuns[i];
      EXPECT_EQ(run.m_sText, c.m_lFallbackRuns[i]);
      EXPECT_FLOAT_EQ(run.m_Position.x, c.m_lFallbackX[i]);
      EXPECT_FLOAT_EQ(run.m_Position.y, 2.0f);
      EXPECT_EQ(run.m_uColour, 0xFF00FF00u);
      EXPECT_EQ(run.m_eMode, DrawMode_Add);
      EXPECT_EQ(run.m_iReserved, 77);
      EXPECT_TRUE(run.m_bToImage);
    }
  }

  // UTF-16 into images has no fallback: the bullet's cell stands in.
  CFont1252 font;
  MakeSmallFont(font);
  CTestFont fallback;
  font.m_pFallback = &fallback;
  CImageBase target;
  target.Create(64, 16, ImageFormat_8Bit, 0);
  const char16_t text[] = {u'A', 0x4E00, 0x2022, u'B'};
  EXPECT_FLOAT_EQ(font.DrawRunWToImage(text, 4, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), 5 + 4 + 4 + 3);
  EXPECT_TRUE(fallback.m_lRuns.empty());
}

// Rows 1 to h - 1 of the cell and one column more are copied at the pen,
// unscaled; the pen moves by the cell width less the reduction, scaled.
TEST(Font1252Draw, CellsAreCopiedIntoImagesUnscaled)
{
  struct CCase
  {
    const char* m_szText;
    float m_fScale;
    float m_fReduction;
    std::vector<std::pair<int, int>> m_lCells; // (cell start, pen x) of each drawn cell
    float m_fTotal;
  };
  const CCase cases[] = {
      {"A", 1.0f, 0.0f, {{0, 3}}, 5},
      {"AB", 1.0f, 0.0f, {{0, 3}, {6, 8}}, 8},
      {"B A", 2.0f, 0.0f, {{6, 3}, {0, 15}}, 6 + 6 + 10}, // the space's 3 pixels scaled too
      {"AA", 1.0f, 2.0f, {{0, 3}, {0, 6}}, 6},
      {"\xE6\x97\xA5", 1.0f, 0.0f, {{10, 3}}, 4}, // no fallback: the bullet
      {"C", 1.0f, 0.0f, {}, 0},                  // no cell: nothing, no advance
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_szText);
    CFont1252 font;
    MakeSmallFont(font);
    font.m_iSpaceWidth = 3;
    font.m_fAdvanceReduction = c.m_fReduction;
    // Tall enough that the blit's clipping, which scales the size, leaves every row.
    CImageBase target;
    target.Create(48, 32, ImageFormat_8Bit, 0);
    target.Fill(0);
    EXPECT_FLOAT_EQ(font.DrawRunToImage(c.m_szText, static_cast<int>(strlen(c.m_szText)), {3, 2}, target, 0xFFFFFFFF,
                                        DrawMode_Copy, 0, c.m_fScale),
                    c.m_fTotal);
    std::vector<uint8_t> expected(static_cast<size_t>(48 * 32), 0);
    for (const auto& cell : c.m_lCells)
    {
      const int width = font.m_auCellWidth[cell.first == 0 ? 'A' : cell.first == 6 ? 'B' : 0x95] + 1;
      for (int y = 0; y < 11; ++y)
      {
        for (int x = 0; x < width; ++x)
          expected[static_cast<size_t>((2 + y) * 48 + cell.second + x)] = Ink(cell.first + x, 1 + y);
      }
    }
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
    {
      for (int x = 0; x < 48; ++x)
      {
        if (Texel(target, x, y)[0] != expected[static_cast<size_t>(y * 48 + x)] && wrong++ < 4)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(Font1252Draw, DigitFontsOverlapByTheAdvanceReduction)
{
  CFont1252 font;
  MakeSheet(font, ImageFormat_BGRA, 20, Markers(40, {{0, 13}, {15, 28}}));
  font.BuildGlyphTable("01");
  font.m_fAdvanceReduction = 10.0f;
  ASSERT_EQ(font.m_auCellWidth[Index('0')], 14);
  EXPECT_FLOAT_EQ(font.GetCharAdvance(u'0', 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(font.GetTextWidth("0101", 4, 1.0f), 16.0f);
  CImageBase target;
  target.Create(40, 20, ImageFormat_BGRA, 0);
  target.Fill(0);
  EXPECT_FLOAT_EQ(font.DrawRunToImage("0", 1, {5, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), 4.0f);
  // The cell and one column more: 15 pixels.
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(target.GetPixel(x, 3) >> 24, x >= 5 && x < 20 ? 255u : 0u) << x;
}

TEST(Font1252Draw, BadInputDrawsNothingAndNeverCrashes)
{
  // A sheet without marker cells: nothing has a width, the space included.
  CFont1252 blank;
  MakeSheet(blank, ImageFormat_8Bit, 10, std::vector<uint8_t>(32, 1));
  blank.SetMetricsFromImage();
  blank.BuildGlyphTable(CFont1252::GlyphOrder.data());
  CImageBase target;
  target.Create(32, 16, ImageFormat_8Bit, 0);
  target.Fill(0);
  const char* hello = "Hello world \xE2\x82\xAC";
  EXPECT_FLOAT_EQ(blank.DrawRunToImage(hello, static_cast<int>(strlen(hello)), {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1), 0);
  EXPECT_FLOAT_EQ(blank.GetTextWidth("Hello world", 11, 1), 0);
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(Texel(target, x, 5)[0], 0);
  CImageD3D text;
  blank.RenderTextToImage("Hello\nworld", 11, text, 0, 0, 0, nullptr);
  EXPECT_EQ(text.m_iWidth, 1);
  EXPECT_EQ(text.m_iHeight, 9 + 7);

  // Malformed UTF-8 ends the run where it starts.
  CFont1252 font;
  MakeSmallFont(font);
  EXPECT_FLOAT_EQ(font.DrawRunToImage("A\xC3(B", 4, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1), 5);
  EXPECT_FLOAT_EQ(font.DrawRunToImage("\xFF\xFF" "AB", 4, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1), 0);
  EXPECT_FLOAT_EQ(font.DrawRunToImage("AB\xE2\x82", 4, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1), 8);

  // A font that never loaded draws nothing, and has no glyphs.
  CFont1252 empty;
  EXPECT_FLOAT_EQ(empty.DrawRunToImage("AB", 2, {0, 0}, target, 0xFFFFFFFF, DrawMode_Copy, 0, 1), 0);
  EXPECT_FLOAT_EQ(empty.GetCharAdvance(u' ', 1), 3); // the constructed space width
  EXPECT_FALSE(empty.HasGlyph(u'A'));
}

class Font1252Gpu : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override { EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0); }

  // A BGRA sheet file of the three cells of MakeSmallFont.
  static void WriteSheet(const char* path, int format)
  {
    CFont1252 source;
    MakeSheet(source, format, 12, Markers(16, {{0, 4}, {6, 8}, {10, 13}}));
    ASSERT_TRUE(SavePng(source.m_GlyphImage, path, false));
  }
};

TEST_F(Font1252Gpu, LoadFindsTheCellsAndUploadsTheImage)
{
  CTestWorkingDir dir;
  std::filesystem::create_directories("data");
  // Sources are read from data/ and their caches written to processed/.
  struct CSourceData
  {
    bool m_bOld = g_Renderer.m_bSourceDataMode;
    CSourceData() { g_Renderer.m_bSourceDataMode = true; }
    ~CSourceData() { g_Renderer.m_bSourceDataMode = m_bOld; }
  } sourceData;
  WriteSheet("data/font_test.png", ImageFormat_BGRA);
  WriteSheet("data/font_digits.png", ImageFormat_8Bit);

  CFont1252 font;
  font.Load("data/font_test", ImageFormat_8Bit);
  EXPECT_EQ(font.m_GlyphImage.m_uFormat, ImageFormat_8Bit); // converted as asked
  EXPECT_STREQ(font.m_GlyphImage.m_szName, "data/font_test");
  EXPECT_EQ(font.m_auCellWidth[Index(' ')], 5); // the first three cells: space, '!', '"'
  EXPECT_EQ(font.m_auCellWidth[Index('!')], 3);
  EXPECT_EQ(font.m_aiCellStart[Index('"')], 10);
  EXPECT_EQ(font.m_iSpaceWidth, 5);
  EXPECT_EQ(font.m_iLineHeight, 11);
  EXPECT_EQ(font.m_iLineSpacing, 9);
  EXPECT_TRUE(font.m_GlyphImage.m_spTexture != nullptr);
  EXPECT_TRUE(font.m_GlyphImage.HasPixels()); // kept for drawing into memory images
  EXPECT_FALSE(font.m_GlyphImage.m_uFlags & ImageFlag_Dirty);

  CFont1252 digits;
  digits.LoadDigits("data/font_digits");
  EXPECT_EQ(digits.m_auCellWidth[Index('0')], 5);
  EXPECT_EQ(digits.m_auCellWidth[Index('2')], 4);
  EXPECT_EQ(digits.m_aiCellStart[Index('3')], 15);
  EXPECT_TRUE(digits.m_GlyphImage.m_spTexture != nullptr);
  EXPECT_FALSE(digits.m_GlyphImage.HasPixels()); // freed at upload

  CFont1252 missing;
  testing::internal::CaptureStdout();
  EXPECT_THROW(missing.Load("data/font_missing", -1), CFatalErrorUnwind);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Could not open data/font_missing.png"), std::string::npos) << log;
}

// On screen each cell is a quad one column wider than the cell and h - 2
// rows high, textured with rows 2 to h - 1.
TEST_F(Font1252Gpu, DrawRunDrawsOneQuadPerCell)
{
  CFont1252 font;
  MakeSmallFont(font, ImageFormat_BGRA);
  font.m_fAdvanceReduction = 1.0f;
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 40, 24);
  std::vector<CImageD3D*> scratch;
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  EXPECT_FLOAT_EQ(font.DrawRun(scratch, "AB", 2, {4, 3}, 0xFFFFFFFF, DrawMode_Copy, 0, 1.0f), 4 + 2);
  PopRenderTarget();
  EXPECT_TRUE(scratch.empty()); // the glyph image is the texture
  std::vector<uint32_t> pixels = ReadPixels(target);
  auto sheet = [](int x, int y) { return 0xFF000000u | Ink(x, y) * 0x010101u; };
  for (int y = 0; y < 24; ++y)
  {
    for (int x = 0; x < 40; ++x)
    {
      uint32_t expected = 0xFF000000u;
      if (y >= 3 && y < 13 && x >= 4 && x < 10 && !(x >= 8))
        expected = sheet(x - 4, y - 1); // 'A' (rows 2 to 11)
      if (y >= 3 && y < 13 && x >= 8 && x < 12)
        expected = sheet(6 + x - 8, y - 1); // 'B' at 4 + 4, drawn over the last columns of 'A'
      EXPECT_EQ(pixels[static_cast<size_t>(y * 40 + x)], expected) << x << "," << y;
    }
  }

  // At scale 2 the quad doubles: (5 + 1) x 2 wide, (12 - 2) x 2 high.
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  EXPECT_FLOAT_EQ(font.DrawRun(scratch, "A", 1, {2, 1}, 0xFFFFFFFF, DrawMode_Copy, 0, 2.0f), 8);
  PopRenderTarget();
  pixels = ReadPixels(target);
  for (int y = 0; y < 24; ++y)
  {
    for (int x = 0; x < 40; ++x)
    {
      bool inside = x >= 2 && x < 14 && y >= 1 && y < 21;
      EXPECT_EQ(pixels[static_cast<size_t>(y * 40 + x)] != 0xFF000000u, inside) << x << "," << y;
    }
  }
}
