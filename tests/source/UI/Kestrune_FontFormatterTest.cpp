// Formatted text: the tag parser and the layout in tables over a font of
// fixed advances, then the game's layout, the windowed reveal and the panel
// drawn by the real renderer with a TrueType face and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../../Vantro/ThreadAllocations.h"
#include "../CompositeTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "UI/Kestrune_FontFormatter.h"
#include "UIDrawTestUtil.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// The test font: 10 pixels a character ('W' 16, 'i' 3, '.' 2), blank 4,
// line spacing 24.
struct CSeg
{
  // Text and tag are copied into strings of their own, so the comparison and its messages do not
  // depend on the formatter's table staying as it is.
  std::string text;
  std::string tag;
  float x, y;
};

std::vector<CSeg> Segments(const CFontFormatter& formatter)
{
  std::vector<CSeg> out;
  // The table has a fixed size and only its first m_iCount entries belong to the current layout.
  for (int i = 0; i < formatter.m_iCount; ++i)
  {
    const CFormatSegment& s = formatter.m_aSegments[i];
    out.push_back({s.m_Text.ToString(), s.m_Tag.ToString(), s.m_fX, s.m_fY});
  }
  return out;
}

// Used for failure messages only. Positions are cut to whole pixels, so two that differ by a
// fraction look alike here.
std::string Describe(const std::vector<CSeg>& segments)
{
  std::string text;
  for (const CSeg& s : segments)
    text += "[" + s.text + "|" + s.tag + "|" + std::to_string(static_cast<int>(s.x)) + "," +
            std::to_string(static_cast<int>(s.y)) + "] ";
  return text;
}
} // namespace

TEST(FontFormatterTags, AttributesAreTheTokensAfterABlankAndNamesMatchWhole)
{
  struct Row
  {
    const char* tag;
    const char* key;
    const char* value;
  };
  // A key has to match the whole token up to its '=', so "srcx=b" is passed over and "src=c" is
  // found. Case counts, so "Duration" misses "duration". A key without a value and a missing key
  // both give an empty text.
  const Row rows[] = {
    {"img src=a", "src", "a"},
    {"img srcx=b src=c", "src", "c"},
    {"img src", "src", ""},
    {"src=a", "src", ""}, // the name is never an attribute
    {"img  src=f  ", "src", "f"},
    {"button width= type=x", "width", ""},
    {"button type=x width=12", "width", "12"},
    {"pause duration=1000", "Duration", ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CStrView(row.tag).GetTagAttribute(row.key).ToString(), row.value) << row.tag << " / " << row.key;

  struct NameRow
  {
    const char* tag;
    const char* name;
    bool named;
  };
  const NameRow names[] = {
    {"style1", "style1", true},   {"style1 x=1", "style1", true}, {"style12", "style1", false},
    {"Style1", "style1", false},  {"/style1", "style1", false},   {"", "img", false},
    {"imgx src=a", "img", false},
  };
  for (const NameRow& row : names)
    EXPECT_EQ(IsTagNamed(CStrView(row.tag), row.name), row.named) << row.tag;
  // Colours are alpha, red, green, blue from the top byte down. A closing tag and an empty one
  // both fall back to opaque black, which is how a text returns to black after a styled word.
  EXPECT_EQ(FormatTagColour(CStrView("style2")), 0xFF169519u);
  EXPECT_EQ(FormatTagColour(CStrView("style6")), 0xFF000001u);
  EXPECT_EQ(FormatTagColour(CStrView("/style2")), 0xFF000000u);
  EXPECT_EQ(FormatTagColour(CStrView()), 0xFF000000u);
}

TEST(FontFormatterLayout, SegmentsFollowTagsLineBreaksAndTheWidth)
{
  struct Row
  {
    const char* what;
    const char* text;
    int width;
    std::vector<CSeg> segments;
    // What Layout returns: the characters placed. Newlines, dropped blanks, tags and buttons do
    // not count, so "a\n\nb" makes 2 and "aaaa bb" with its blank dropped makes 6.
    int characters;
  };
  // In the first row "one two " takes 30 + 4 + 30 + 4 = 68 of the 75 pixels, and "three" would
  // need 50 more, so it starts the next line at y 24. Two newlines in a row give 24 + 12 = 36. A
  // button with no width of its own takes the default of 7, so "cd" after one at x 20 starts at
  // 27.
  const Row rows[] = {
    {"a text without tags and lines within the width: one segment per line", "one two three", 75,
     {{"one two ", "", 0, 0}, {"three", "", 0, 24}}, 13},
    {"a style governs the runs after it, a closing tag is just another tag", "<style2>green</style2> rest", 1000,
     {{"green", "style2", 0, 0}, {" rest", "/style2", 50, 0}}, 10},
    {"the tag stays in force across a newline", "<style3>ab\ncd", 1000,
     {{"ab", "style3", 0, 0}, {"cd", "style3", 0, 24}}, 4},
    {"two newlines: a line height, then half of one on the empty line", "a\n\nb", 1000,
     {{"a", "", 0, 0}, {"b", "", 0, 36}}, 2},
    {"a word wider than an empty line is split where it passes the width", "aaaaaaaaaa", 45,
     {{"aaaa", "", 0, 0}, {"aaaa", "", 0, 24}, {"aa", "", 0, 48}}, 10},
    {"a word that overflows a line holding text moves whole", "aa bbbbbb", 60,
     {{"aa ", "", 0, 0}, {"bbbbbb", "", 0, 24}}, 9},
    {"a full stop that would pass the edge stays at the end of the line", "<style2>bbbb</style2>.", 40,
     {{"bbbb", "style2", 0, 0}, {".", "/style2", 40, 0}}, 5},
    {"so does an ideographic full stop", "<style1>\xE4\xB8\x80\xE4\xB8\x80</style1>\xE3\x80\x82", 20,
     {{"\xE4\xB8\x80\xE4\xB8\x80", "style1", 0, 0}, {"\xE3\x80\x82", "/style1", 20, 0}}, 3},
    {"a word ending in a comma is not split before the comma", "aaaa,", 40, {{"aaaa,", "", 0, 0}}, 5},
    {"a blank past the edge is dropped and the next word wraps", "aaaa bb", 42,
     {{"aaaa", "", 0, 0}, {"bb", "", 0, 24}}, 6},
    {"a '<' without a '>' after it is text", "a < b", 1000, {{"a < b", "", 0, 0}}, 5},
    {"a button takes its own segment and governs nothing after it", "ab<button type=map>cd", 1000,
     {{"ab", "", 0, 0}, {"", "button type=map", 20, 0}, {"cd", "", 27, 0}}, 4},
    {"a button wider than the rest of the line moves to the next", "aaaa<button width=20>b", 50,
     {{"aaaa", "", 0, 0}, {"", "button width=20", 0, 24}, {"b", "", 20, 24}}, 5},
    {"an image without a resource handler takes no room nor governs the text", "a<img src=ui/leaf>b", 1000,
     {{"a", "", 0, 0}, {"b", "", 10, 0}}, 2},
    {"code points are counted, tags and glyphs not", "\xC3\xA4<x>\xC3\xB6 <button>", 1000,
     {{"\xC3\xA4", "", 0, 0}, {"\xC3\xB6 ", "x", 10, 0}, {"", "button", 24, 0}}, 3},
    {"an empty text adds nothing", "", 100, {}, 0},
  };
  CTestFont font;
  CFontFormatter formatter;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    // One formatter serves all rows, so it is emptied before each or the segments of the row
    // before would still be in the table.
    formatter.Clear();
    const int characters = formatter.Layout(row.text, &font, row.width, -1, 1.0f, nullptr, nullptr, nullptr, 7);
    EXPECT_EQ(characters, row.characters);
    const std::vector<CSeg> got = Segments(formatter);
    ASSERT_EQ(got.size(), row.segments.size()) << Describe(got);
    for (size_t i = 0; i < got.size(); ++i)
    {
      EXPECT_EQ(got[i].text, row.segments[i].text) << Describe(got);
      EXPECT_EQ(got[i].tag, row.segments[i].tag) << Describe(got);
      EXPECT_FLOAT_EQ(got[i].x, row.segments[i].x) << Describe(got);
      EXPECT_FLOAT_EQ(got[i].y, row.segments[i].y) << Describe(got);
    }
  }
  // A null text is allowed and counts as no characters, but the call still takes over the scale.
  EXPECT_EQ(formatter.Layout(nullptr, &font, 100, -1, 2.0f, nullptr, nullptr, nullptr, 7), 0);
  EXPECT_FLOAT_EQ(formatter.m_fScale, 2.0f) << "the scale is kept even for no text";
}

TEST(FontFormatterLayout, ButtonWidthsComeFromTheTagTheTypeOrTheDefault)
{
  // The list of types ends with a null, and the widths run beside it index by index without an end
  // mark of their own, so each type needs its width at the same place.
  const char* const types[] = {"lflipper", "left", nullptr};
  const int widths[] = {50, 60};
  struct Row
  {
    const char* text;
    int width;
  };
  // A usable width in the tag beats the type, so "left" with width=12 gives 12. "width=x" is no
  // number and falls through to the 60 of "left"; "right" is not in the list and takes the default
  // of 35.
  const Row rows[] = {
    {"<button type=lflipper>", 50}, {"<button type=left>", 60},        {"<button type=right>", 35},
    {"<button>", 35},               {"<button type=left width=12>", 12}, {"<button width=x type=left>", 60},
  };
  CTestFont font;
  CFontFormatter formatter;
  for (const Row& row : rows)
  {
    formatter.Clear();
    formatter.Layout(row.text, &font, 1000, -1, 1.0f, nullptr, types, widths, 35);
    ASSERT_EQ(formatter.m_iCount, 1) << row.text;
    EXPECT_EQ(formatter.m_aSegments[0].m_iWidth, row.width) << row.text;
    EXPECT_FLOAT_EQ(formatter.m_aSegments[0].m_fXEnd, static_cast<float>(row.width)) << row.text;
  }
}

TEST(FontFormatterLayout, AThirtyThirdSegmentIsReportedOnceAndDroppedUncounted)
{
  std::string text;
  // Every tag starts a new segment even though the style is the same, so this asks for 40 segments
  // of one character each.
  for (int i = 0; i < 40; ++i)
    text += "<style1>a";
  CTestFont font;
  CFontFormatter formatter;
  LogTailClear();
  // The width of 10000 rules out line breaks. The eight characters without a segment are left out
  // of the result, so a caller gets the number that can really be drawn.
  EXPECT_EQ(formatter.Layout(text.c_str(), &font, 10000, -1, 1.0f, nullptr, nullptr, nullptr, 0), 32);
  EXPECT_EQ(formatter.m_iCount, 32);
  // Eight segments are dropped but one message is logged; a report for each would flood the log of
  // a text that is laid out every frame.
  EXPECT_EQ(CountOccurrences(LogTail(), "more than 32 segments"), 1) << LogTail();
  // Clear empties the table but keeps the handler and scale.
  formatter.m_fScale = 3.0f;
  formatter.Clear();
  EXPECT_EQ(formatter.m_iCount, 0);
  // The last slot was in use, so finding it empty shows that Clear empties the entries themselves
  // and does not just set the count to 0.
  EXPECT_TRUE(formatter.m_aSegments[31].m_Text.IsEmpty());
  EXPECT_FLOAT_EQ(formatter.m_fScale, 3.0f);
}

TEST(FontFormatterLayout, LayingOutAgainTakesNothingFromTheHeap)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  // One text with a button, a style, a pause, a newline and enough words to wrap at 120 pixels, so
  // the count covers these branches of the layout together.
  const char* text = "Press <button type=lflipper> to <style2>flip</style2>, then\n<pause duration=500>go on a long way.";
  CTestFont font;
  CFontFormatter formatter;
  const char* const types[] = {"lflipper", nullptr};
  const int widths[] = {50};
  // A first layout runs outside the count, so memory taken once and then kept does not matter;
  // only repeated work is held to zero.
  formatter.Layout(text, &font, 120, -1, 1.0f, nullptr, types, widths, 35);
  StartCountingAllocations();
  for (int i = 0; i < 20; ++i)
  {
    formatter.Clear();
    formatter.Layout(text, &font, 120, -1, 1.0f, nullptr, types, widths, 35);
  }
  const size_t allocations = StopCountingAllocations();
  EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
}

namespace
{
constexpr int kW = 400;
constexpr int kH = 120;

// The application with the DejaVu face as the language's dialog font, a
// render of 1080 lines (u = 1) and a working folder for inline images.
class FontFormatterGameTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    // 1080 lines make u = 1, so positions and sizes expected below are the plain layout numbers
    // times the scale given to Layout.
    m_upGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1920, 1080};
    auto font = std::make_shared<CFontTTRes>();
    if (!UITest::OpenTestFont(*font, 30))
      GTEST_SKIP() << "no DejaVu face";
    m_upGame->m_Localization.m_spDialogFont = font;
    m_upGame->m_Localization.m_sLanguage = "en";
    m_iGlyphFamily = GetRenderResources().m_iGlyphFamily;
    LogTailClear();
  }
  void TearDown() override
  {
    // The lock is held through the whole teardown, since images and the render target are let go
    // on the way.
    RenderLock lock;
    GetRenderResources().m_iGlyphFamily = m_iGlyphFamily;
    // Only the slots filled by GiveRenderImage are emptied; the shared image table would otherwise
    // keep a test's flat pictures for the next one.
    for (int slot : m_lSlots)
      GetRenderResources().m_aspImages[slot].reset();
    m_lImages.clear();
    m_Target.Release();
    ReleaseScratchImages(m_lScratch);
    m_upGame.reset();
  }

  // Empties the formatter but not m_lImages, so pictures loaded by one layout are still held in
  // the next and a second use of the same name can find them.
  int Layout(const char* text, int width = kW, float scale = 1.0f)
  {
    m_Formatter.Clear();
    return LayoutGameText(&m_lImages, m_Formatter, text, width, scale);
  }

  // The windows drawn one after the other onto the cleared target.
  std::vector<uint32_t> Draw(std::initializer_list<std::pair<int, int>> windows, std::pair<int, bool>* result = nullptr)
  {
    RenderLock lock;
    if (!m_Target.IsCreated())
      MakeTarget(m_Target, kW, kH);
    PushRenderTarget(&m_Target);
    // The target is kept from call to call, so it is cleared once at the start of each Draw. The
    // windows of one call then add up on it, as the steps of a reveal do on the dialog's text
    // image.
    ClearRenderTarget(0);
    for (const auto& [first, budget] : windows)
    {
      const std::pair<int, bool> got =
        DrawFormattedText(m_lScratch, m_Formatter, 0.0f, 0.0f, kW, kH, first, budget, 0.0f, 1.0f);
      // With several windows the result of the last one is what the caller gets.
      if (result)
        *result = got;
    }
    PopRenderTarget();
    return ReadPixels(m_Target);
  }

  void GiveRenderImage(const char* name, std::shared_ptr<CImageD3D> image)
  {
    for (int i = 0; i < kRenderImageCount; ++i)
    {
      if (std::string(kRenderImageRows[i].m_pName) == name)
      {
        GetRenderResources().m_aspImages[i] = std::move(image);
        // The slot is noted so that TearDown can empty it again.
        m_lSlots.push_back(i);
      }
    }
  }

  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CFontFormatter m_Formatter;
  std::vector<std::shared_ptr<CImageD3D>> m_lImages;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_lScratch;
  std::vector<int> m_lSlots;
  int32_t m_iGlyphFamily = 0;
};

// Counts the pixels with any alpha at all, so faint glyph edges and shadows are included.
int Drawn(const std::vector<uint32_t>& pixels)
{
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) != 0; }));
}

// Pixels that differ by more than the tolerance in a channel.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance = 2)
{
  int count = 0;
  // Stops at the end of the shorter picture, so only pictures of the same size are fully compared.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
  {
    for (int shift = 0; shift < 32; shift += 8)
    {
      const int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance)
      {
        ++count;
        // One channel out of tolerance is enough, and leaving the loop keeps the pixel from being
        // counted once per channel.
        break;
      }
    }
  }
  return count;
}

// The leftmost column holding a drawn pixel; kW for none.
int LeftmostDrawn(const std::vector<uint32_t>& pixels)
{
  // Starts one past the last column, so an empty picture gives kW, a value no drawn pixel can
  // have. The column comes from the index because the rows are kW pixels wide.
  int left = kW;
  for (size_t i = 0; i < pixels.size(); ++i)
    if ((pixels[i] >> 24) != 0)
      left = std::min(left, static_cast<int>(i % kW));
  return left;
}
} // namespace

TEST_F(FontFormatterGameTest, ButtonWidthsFollowTheGlyphSetInUse)
{
  struct Row
  {
    int family;
    const char* text;
    int width;
  };
  // At scale 1.5: keys 50 and 35, pads 35 and 60; others the default 35.
  const Row rows[] = {
    {1, "<button type=lflipper>", 75}, {15, "<button type=lflipper>", 53}, {1, "<button type=right>", 53},
    {16, "<button type=right>", 90},   {18, "<button type=rflipper>", 53}, {1, "<button type=map>", 53},
    {15, "<button type=map>", 53},
  };
  for (const Row& row : rows)
  {
    GetRenderResources().m_iGlyphFamily = row.family;
    Layout(row.text, kW, 1.5f);
    ASSERT_EQ(m_Formatter.m_iCount, 1) << row.text;
    EXPECT_EQ(m_Formatter.m_aSegments[0].m_iWidth, row.width) << row.family << " " << row.text;
  }
  // Lines n(34 x scale) apart.
  EXPECT_EQ(Layout("a\nb", kW, 1.5f), 2);
  // The line spacing is 34 x 1.5 = 51, so the second line starts there.
  EXPECT_FLOAT_EQ(m_Formatter.m_aSegments[1].m_fY, 51.0f);
}

TEST_F(FontFormatterGameTest, ImageTagsLoadTheirPictureOnceAndRefuseNamesOutsideTheData)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  auto shade = [](float, float) { return CColour{0.2f, 0.6f, 0.9f, 1.0f}; };
  // The picture is written below the current folder, which the fixture's m_Dir provides, so the
  // tag can name it like any resource.
  ASSERT_TRUE(WritePicture("test", ".", "ui/inline_leaf", 12, 8, shade));
  {
    // Laying out this text loads a picture, so the render lock is held around it.
    RenderLock lock;
    EXPECT_EQ(Layout("a<img src=ui/inline_leaf>b <img src=ui/inline_leaf>"), 3);
  }
  ASSERT_EQ(m_lImages.size(), 1u) << "held once";
  EXPECT_EQ(m_lImages[0]->m_iWidth, 12);
  const std::vector<CSeg> segments = Segments(m_Formatter);
  // The four segments are "a", the picture, "b " and the picture again. The returned 3 characters
  // are "a", "b" and the blank, as pictures do not count.
  ASSERT_EQ(segments.size(), 4u) << Describe(segments);
  EXPECT_EQ(m_Formatter.m_aSegments[1].m_iWidth, 12);
  EXPECT_FLOAT_EQ(m_Formatter.m_aSegments[1].m_fXEnd - m_Formatter.m_aSegments[1].m_fX, 12.0f) << "unscaled";
  EXPECT_EQ(segments[2].tag, "") << "the text after an image carries no tag";
  EXPECT_FLOAT_EQ(m_Formatter.m_aSegments[2].m_fX, m_Formatter.m_aSegments[1].m_fXEnd);

  LogTailClear();
  // One name climbs out of the folder, the other starts at the root. Each is refused with a
  // message of its own and the texts around it join up without a gap.
  Layout("x<img src=../../etc/passwd>y<img src=/etc/passwd>");
  EXPECT_EQ(CountOccurrences(LogTail(), "Formatted text image '../../etc/passwd' is no resource name"), 1) << LogTail();
  EXPECT_EQ(CountOccurrences(LogTail(), "Formatted text image '/etc/passwd' is no resource name"), 1) << LogTail();
  ASSERT_EQ(m_Formatter.m_iCount, 2) << "refused images take no room";
  EXPECT_FLOAT_EQ(m_Formatter.m_aSegments[1].m_fX, m_Formatter.m_aSegments[0].m_fXEnd);
  // The one picture is still the leaf from the first layout; a refused name adds no entry.
  EXPECT_EQ(m_lImages.size(), 1u);
}

TEST_F(FontFormatterGameTest, APauseOf1000MsHoldsTheRevealTwentyCharactersOnce)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  struct Row
  {
    const char* text;
    int first, budget;
    int returned;
    bool waiting;
  };
  // With two pauses and a budget of 45, the first pause at character 3 takes 20 and leaves 25. The
  // second, at character 5, takes another 20 and leaves 5, which shows nothing after it, so the
  // draw is still waiting. A budget of -1 stands for 100000, and the one pause leaves 99980.
  const Row rows[] = {
    {"abc<pause duration=1000>defgh", 0, 2, 2, false},    // before the pause: the budget as given
    {"abc<pause duration=1000>defgh", 0, 23, 3, true},    // reached: 23 - 20 leaves none after it
    {"abc<pause duration=1000>defgh", 0, 24, 4, false},   // 1000 ms = 60 frames = 20 characters
    {"abc<pause duration=1000>defgh", 0, 25, 5, false},
    {"abc<pause duration=1000>defgh", 3, 10, 3, true},    // never below the first character
    {"abc<pause duration=1000>defgh", 0, 10, 3, true},    // nor below the characters drawn before it
    {"abc<pause duration=500>defgh", 0, 25, 15, false},   // 30 frames: 10 characters
    {"abc<pause duration=x>defgh", 0, 5, 5, false},       // not a number: no pause
    {"<pause duration=1000>ab\ncd", 0, 30, 10, false},   // once for both runs it governs
    {"abc<pause duration=1000>de<pause duration=1000>fg", 0, 45, 5, true},
    {"abc<pause duration=1000>defgh", 0, -1, 99980, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.text) + " budget " + std::to_string(row.budget));
    Layout(row.text);
    std::pair<int, bool> result;
    Draw({{row.first, row.budget}}, &result);
    // The first value is the budget left after the pauses that were reached, not the number of
    // characters drawn, so it may be larger than the text. The second is true while a pause still
    // holds the reveal back.
    EXPECT_EQ(result.first, row.returned);
    EXPECT_EQ(result.second, row.waiting);
  }
}

TEST_F(FontFormatterGameTest, AWindowDrawsItsCharactersWhereTheFullDrawPutsThem)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  ASSERT_EQ(Layout("<style2>abcd</style2> efgh ij"), 12);
  const std::vector<uint32_t> upTo8 = Draw({{0, 8}});
  const std::vector<uint32_t> inSteps = Draw({{0, 5}, {5, 8}});
  // Characters 0 to 4 are "abcd" and the blank, so this window holds "efg". It starts in the
  // middle of the text and still has to land where the full draw puts it.
  const std::vector<uint32_t> window = Draw({{5, 8}});
  const std::vector<uint32_t> firstFive = Draw({{0, 5}});
  const std::vector<uint32_t> full = Draw({{0, -1}});
  ASSERT_GT(Drawn(window), 0);
  EXPECT_EQ(Differing(upTo8, inSteps), 0) << "5..8 drawn over 0..5 is the draw of 0..8";
  // The window's pixels are the full draw's, right of the first four letters.
  int outside = 0;
  // The comparison is exact and looks only at pixels the window drew; what the other characters
  // left elsewhere is not its concern.
  for (size_t i = 0; i < window.size(); ++i)
    outside += (window[i] >> 24) != 0 && window[i] != upTo8[i] ? 1 : 0;
  EXPECT_EQ(outside, 0);
  // Five characters come before the window, so it must begin clearly to the right. A window drawn
  // from the left edge would fail here.
  EXPECT_GT(LeftmostDrawn(window), LeftmostDrawn(firstFive) + 40);
  EXPECT_GT(Drawn(full), Drawn(upTo8)) << "characters 8 and on only in the full draw";
  EXPECT_EQ(Drawn(Draw({{8, 8}})), 0) << "an empty window draws nothing";
}

TEST_F(FontFormatterGameTest, AStyledWordIsDrawnInItsColourAndTheRestInBlack)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  struct Row
  {
    const char* text;
    uint32_t first;  // the first word's colour
    uint32_t second; // the rest's
    bool whiteShadow;
  };
  // The second row closes with a tag of another name, and the rest is black all the same: any new
  // tag takes over from the style before it, whether the names match or not.
  const Row rows[] = {
    {"<style2>WW</style2> WW", 0xFF169519, 0xFF000000, false},
    {"<style5>WW</x> WW", 0xFFD22121, 0xFF000000, false},
    {"<style6>WW</style6> WW", 0xFF000001, 0xFF000000, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.text);
    Layout(row.text);
    ASSERT_GE(m_Formatter.m_iCount, 1);
    // The end of the first segment is where the rest begins, so it tells which of the two colours
    // a pixel should have.
    const float split = m_Formatter.m_aSegments[0].m_fXEnd;
    const std::vector<uint32_t> pixels = Draw({{0, -1}});
    // Fully covered pixels show the text colour itself; over a dark shadow
    // every opaque pixel does (a white one mixes into greys).
    int firstSeen = 0, secondSeen = 0, wrong = 0;
    bool white = false;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
      const uint32_t p = pixels[i];
      const float x = static_cast<float>(i % kW);
      const bool light = (p & 0xFF) > 0xF0 && ((p >> 8) & 0xFF) > 0xF0 && ((p >> 16) & 0xFF) > 0xF0;
      white = white || ((p >> 24) > 0xF0 && light);
      // Partly covered pixels and the near white ones of a light shadow are mixtures or shadow, so
      // only opaque, darker pixels are judged by colour.
      if ((p >> 24) != 0xFF || light)
        continue;
      // A strip from 2 pixels before the split to 4 after it is left out, so that a glyph or
      // shadow reaching across the border is not held against the wrong word.
      if (x < split - 2.0f)
        (Differing({p}, {row.first}, 3) == 0 ? firstSeen : wrong) += 1;
      else if (x > split + 4.0f)
        (Differing({p}, {row.second}, 3) == 0 ? secondSeen : wrong) += 1;
    }
    // Both words must show a fair number of pixels in their colour; without this an empty picture
    // would pass the check for wrong ones.
    EXPECT_GT(firstSeen, 10);
    EXPECT_GT(secondSeen, 10);
    if (!row.whiteShadow)
    {
      EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(white, row.whiteShadow);
  }
}

TEST_F(FontFormatterGameTest, ThirtyThreeSegmentsDrawTheFirstThirtyTwo)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  std::string first32;
  for (int i = 0; i < 32; ++i)
    first32 += i % 2 ? "<style1>i" : "<style2>i";
  // The 33rd segment is a wide letter in another colour on a line of its own, so it would change
  // pixels that the first 32 leave clear.
  const std::string all33 = first32 + "\n<style3>W";
  EXPECT_EQ(Layout(first32.c_str()), 32);
  const std::vector<uint32_t> expected = Draw({{0, -1}});
  LogTailClear();
  EXPECT_EQ(Layout(all33.c_str()), 32);
  EXPECT_EQ(CountOccurrences(LogTail(), "more than 32 segments"), 1) << LogTail();
  EXPECT_EQ(m_Formatter.m_iCount, 32);
  const std::vector<uint32_t> drawn = Draw({{0, -1}});
  EXPECT_GT(Drawn(drawn), 0);
  // No tolerance is allowed, since the same 32 segments drawn twice should give the very same
  // pixels.
  EXPECT_EQ(Differing(expected, drawn, 0), 0) << "the 33rd is not drawn";
}

TEST_F(FontFormatterGameTest, TheTextPanelIsItsSizeWithTheBoxAndTheNamePlate)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  RenderLock lock;
  // Flat pictures make single pixels predictable: the white box shows the dialog colour unchanged,
  // and the grey plate can be recognised by its exact value.
  GiveRenderImage("ui/dialog_bkg", MakeFlatImage(30, 30, 0xFFFFFFFF));
  GiveRenderImage("ui/dialog_nametag", MakeFlatImage(24, 40, 0xFF808080));
  struct Row
  {
    const char* name;
    bool plate;
  };
  // A name of one blank counts as no name, just like an empty one, and gets no plate.
  const Row rows[] = {{"Mossle", true}, {" ", false}, {"", false}};
  // A small target is bound around the call, so that the check below can see whether DrawTextPanel
  // puts back the target it found.
  CImageD3D outer;
  MakeTarget(outer, 8, 8);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    CImageD3D panel;
    PushRenderTarget(&outer);
    DrawTextPanel(m_lScratch, 300, 120, row.name, panel);
    EXPECT_EQ(GetCurrentRenderTarget(), &outer) << "the previous target comes back";
    PopRenderTarget();
    EXPECT_EQ(panel.m_iWidth, 300);
    EXPECT_EQ(panel.m_iHeight, 120);
    const std::vector<uint32_t> pixels = ReadPixels(panel);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 300 + x]; };
    // The box from 40 - 8 down to 120 - 8 in the dialog colour; clear around it.
    EXPECT_EQ(at(150, 80), 0xB5E1E1E1u);
    // The box ends at y 112, so 115 lies just below it. The point at 20, 20 is above the box,
    // which starts at 32, and left of the plate.
    EXPECT_EQ(at(150, 115), 0u);
    EXPECT_EQ(at(20, 20), 0u);
    // The plate from x 70 in the bar's grey with the name in orange.
    const uint32_t plate = at(75, 20);
    // The point at x 75 is on the plate but left of the columns searched for the name, so no
    // letter is expected to cover it.
    EXPECT_EQ(plate == 0xFF808080u, row.plate) << std::hex << plate;
    bool orange = false;
    // Looks for one pixel of the exact name colour. Fully covered pixels have it unmixed, so a
    // single hit proves that the name was drawn and none proves that it was not.
    for (int y = 0; y < 40; ++y)
      for (int x = 90; x < 200; ++x)
        orange = orange || at(x, y) == 0xFFC94C00u;
    EXPECT_EQ(orange, row.plate);
    panel.Release();
  }
  outer.Release();
}
