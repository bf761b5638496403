/*
 * Checks what the level editor draws over a level: the text of its mode line, the level
 * statistics, the layout of impulse labels, and the drawn toolbar, label pairs and play timers.
 * Text and layout are compared as plain values, without a renderer. Drawing tests first make a 64
 * x 64 target, run the editor's drawing through DrawInto and then look at single pixels read back
 * from it. The timer test swaps in a font that records its runs, so that it can compare strings
 * and heights instead of pixels. Some tests change global renderer, pause or game state that the
 * editor reads while it formats or draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "EditLevelFixture.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/FontBase.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Compared exactly, alpha included, wherever a test expects that nothing was drawn.
constexpr Color32 kBlack = 0xFF000000u;

// An opaque image of one colour, on the GPU when a renderer is up.
void Solid(CImageD3D& image, int width, int height, Color32 colour)
{
  image.Create(width, height, ImageFormat_BGRA, 0);
  image.Fill(colour);
  image.Upload();
}

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// Near the colour in every channel (the edges of quads blend a little).
void ExpectColour(uint32_t pixel, Color32 colour, const char* what)
{
  // Stops before bit 24, so alpha is not compared. A tolerance of 3 accepts 0xFC to 0xFF for a
  // full channel.
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_NEAR(static_cast<int>(Channel(pixel, shift)), static_cast<int>(Channel(colour, shift)), 3)
      << what << ": " << std::hex << pixel;
}

// A font that draws nothing and keeps each run with its position.
class CRecordingFont : public CFontBase
{
public:
  struct CRun
  {
    std::string m_sText;
    CVector2 m_At;
  };
  // Whole-number metrics keep text positions exact in float, which LineAt relies on when it
  // compares heights with ==.
  CRecordingFont()
  {
    m_iLineHeight = 10;
    m_iLineSpacing = 10;
    m_iSpaceWidth = 1;
  }
  float GetCharAdvance(char16_t, float scale) override { return scale; }
  float DrawRunW(std::vector<CImageD3D*>&, const char16_t*, int length, const CVector2&, Color32, DrawMode, int,
                 float scale) override
  {
    return static_cast<float>(length) * scale;
  }
  // Only narrow runs are recorded; the wide and to-image variants just report a width. The run is
  // copied by its length, so it needs no terminator. The returned width agrees with
  // GetCharAdvance: five characters at scale 2 give 10.
  float DrawRun(std::vector<CImageD3D*>&, const char* run, int length, const CVector2& position, Color32, DrawMode, int,
                float scale) override
  {
    m_lRuns.push_back(CRun{std::string(run, static_cast<size_t>(length)), position});
    return static_cast<float>(length) * scale;
  }
  float DrawRunToImage(const char*, int length, const CVector2&, CImageBase&, Color32, DrawMode, int, float scale) override
  {
    return static_cast<float>(length) * scale;
  }
  float DrawRunWToImage(const char16_t*, int length, const CVector2&, CImageBase&, Color32, DrawMode, int,
                        float scale) override
  {
    return static_cast<float>(length) * scale;
  }
  bool HasGlyph(char16_t) override { return true; }

  // The runs drawn at that height, joined by blanks.
  std::string LineAt(float y) const
  {
    // Runs are joined in the order they were drawn, not by their x position. A height at which
    // nothing was drawn gives an empty string, which is how the tests express a missing line.
    std::string line;
    for (const CRun& run : m_lRuns)
      if (run.m_At.y == y)
        line += (line.empty() ? "" : " ") + run.m_sText;
    return line;
  }

  std::vector<CRun> m_lRuns;
};

class EditOverlayTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    // The level info is what the statistics test turns into a world map, and the three areas are
    // what it counts. A failed load ends the set-up here.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1},
      {"type": "map_area", "id": 2, "pos": "0,0"},
      {"type": "map_area", "id": 3, "pos": "5000,0"},
      {"type": "map_area", "id": 4, "pos": "9000,0"})"));
  }
  // Draws into a fresh black 64 x 64 target and reads it back.
  template <typename Fn> std::vector<uint32_t> DrawInto(Fn&& draw)
  {
    // The lock is held until the pixels have been read. Images that the callback adds to scratch
    // are released after it has returned and the target is popped, so they last for the whole
    // drawing.
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    draw(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    return ReadPixels(m_Target);
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
  {
    // Rows follow each other from the top, 64 pixels each: (16, 55) is element 55 * 64 + 16 =
    // 3536. Coordinates are not checked and must lie within 0 to 63, and the target must be 64
    // wide.
    return pixels[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)];
  }

  CImageD3D m_Target;
};
} // namespace

TEST(EditOverlayListTest, AppendListItemSeparatesWordsAndStopsAt255Characters)
{
  struct CCase
  {
    std::string m_sBefore;
    const char* m_pWord;
    std::string m_sAfter;
  };
  const std::string long250(250, 'x');
  // An empty text gets no separator. In the third case 250 characters and ", " make 252, which
  // leaves room for three letters of the word. In the last the text is already full, so not even
  // the separator is added.
  const CCase cases[] = {
      {"", "PHYSICS", "PHYSICS"},
      {"Defer Texture Compression", "PHYSICS", "Defer Texture Compression, PHYSICS"},
      {long250, "ABCDEFGHIJ", long250 + ", ABC"},
      {std::string(255, 'y'), "Z", std::string(255, 'y')},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWord);
    // Room for 255 characters and the terminator, so the longest case fills it exactly.
    char text[256];
    std::strcpy(text, c.m_sBefore.c_str());
    AppendListItem(text, c.m_pWord);
    EXPECT_EQ(std::string(text), c.m_sAfter);
  }
}

TEST_F(EditOverlayTest, TheModeTextListsDeferredCompressionThenTheViewFilters)
{
  struct CCase
  {
    bool m_bDefer;
    uint32_t m_uFilter;
    const char* m_pText;
  };
  // Bit 0x10000 yields PHYSICS and bit 0x800000 yields SELECTION; 0x810000 has both. The deferral
  // text comes first whatever the filters are.
  const CCase cases[] = {
      {false, 0, ""},
      {true, 0x10000, "Defer Texture Compression, PHYSICS"},
      {false, 0x800000, "SELECTION"},
      {true, 0x810000, "Defer Texture Compression, PHYSICS, SELECTION"},
  };
  // The flag is global and would leak into later tests. The loop uses EXPECT checks, which do not
  // leave the function on failure, so the restore below is still reached.
  const bool saved = g_Renderer.m_bDeferTextureCompression;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pText);
    g_Renderer.m_bDeferTextureCompression = c.m_bDefer;
    m_Edit.m_uViewFilter = c.m_uFilter;
    // Left uninitialised, so the first case also requires that the call terminates the text when
    // there is nothing to list.
    char text[256];
    m_Edit.FormatModeTexts(text);
    EXPECT_STREQ(text, c.m_pText);
  }
  g_Renderer.m_bDeferTextureCompression = saved;
}

TEST_F(EditOverlayTest, TheStatisticsCountAreasByStyleOnlyInTheWorldMapLevel)
{
  std::string text;
  EXPECT_FALSE(m_Edit.FormatLevelStats(text)) << "not the world-map level";
  auto* info = dynamic_cast<CObject_LevelInfo*>(Level().m_pLevelInfo);
  ASSERT_NE(info, nullptr);
  // The level type is what lets the second call succeed; the first was refused with the same
  // objects loaded.
  info->m_uLevelType = kLevelInfoTypeMap;
  auto area = [&](int32_t id) -> CObject_Map_Area& { return dynamic_cast<CObject_Map_Area&>(*Find(id)); };
  // Style 1 is counted as Adventure and style 5 as Secret. Style 0 appears in no count, yet its
  // area still adds to the size estimate: without it the sum would be about 17 MiB instead of 33.
  area(2).m_iStyle = 1;
  area(2).m_Size = CIntPair{1000, 1000};
  area(3).m_iStyle = 5;
  area(3).m_Size = CIntPair{100, 50};
  area(4).m_iStyle = 0;
  area(4).m_Size = CIntPair{1000, 1000};
  ASSERT_TRUE(m_Edit.FormatLevelStats(text));
  // 2411 x 2411 and 241 x 121 pixels of three bytes: 17029 + 85 + 17029 KiB.
  EXPECT_EQ(text, "Adventure: 1\nExploation: 0\nAction: 0\nTransition: 0\nSecret: 1\n\nEstm. gfx: 33 MiB\n\n"
                  "Wickerlings: 0\nBeacons: 0\nChests: 0\nMailboxes: 0\nScarabs: 0");
}

TEST(EditOverlayLayoutTest, ALabelPairLaysOutOutwardFromItsPoints)
{
  struct CCase
  {
    bool m_bTargetLeft;
    float m_fOutputLabelX, m_fLineEndX, m_fOutputArrowX, m_fInputLabelX, m_fInputArrowX, m_fAngle;
  };
  const float pi = 3.14159265f;
  // Target on the right: the 40 wide output label is centred at 100 + 20 = 120, and its line ends
  // 5 past the label at 145. The 30 wide input label is centred at 300 - 15 - 6 = 279, with its
  // arrow at 300 - 30 - 4 = 266. The second case mirrors each offset about its point, for example
  // 300 + 15 + 6 = 321, and turns the arrow by pi.
  const CCase cases[] = {
      {false, 120.0f, 145.0f, 143.0f, 279.0f, 266.0f, pi / 2},
      {true, 80.0f, 55.0f, 57.0f, 321.0f, 334.0f, 3 * pi / 2},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_bTargetLeft);
    CEdit::CImpulseLabel label;
    // Only the sizes matter to the layout, so the images are never filled or uploaded.
    label.m_OutputLabel.Create(40, 10, ImageFormat_BGRA, 0);
    label.m_InputLabel.Create(30, 12, ImageFormat_BGRA, 0);
    label.m_fOutputX = 100.0f;
    label.m_fOutputY = 50.0f;
    label.m_fInputX = 300.0f;
    label.m_fInputY = 80.0f;
    label.m_bTargetLeft = c.m_bTargetLeft;
    const CEdit::CImpulseLabelLayout layout = CEdit::GetImpulseLabelLayout(label);
    EXPECT_FLOAT_EQ(layout.m_OutputLabel.x, c.m_fOutputLabelX);
    EXPECT_FLOAT_EQ(layout.m_OutputLineEnd.x, c.m_fLineEndX);
    EXPECT_FLOAT_EQ(layout.m_OutputArrow.x, c.m_fOutputArrowX);
    EXPECT_FLOAT_EQ(layout.m_InputLabel.x, c.m_fInputLabelX);
    EXPECT_FLOAT_EQ(layout.m_InputArrow.x, c.m_fInputArrowX);
    EXPECT_FLOAT_EQ(layout.m_OutputLabel.y, 50.0f);
    EXPECT_FLOAT_EQ(layout.m_InputArrow.y, 80.0f);
    EXPECT_NEAR(layout.m_fArrowAngle, c.m_fAngle, 1e-5f);
    CVector2 outputEnd, inputEnd, outputOuter, inputOuter;
    // The four-vector form must agree with the struct: its ends are the arrow positions and its
    // outer points the label centres.
    label.GetLayout(outputEnd, inputEnd, outputOuter, inputOuter);
    EXPECT_FLOAT_EQ(outputEnd.x, c.m_fOutputArrowX);
    EXPECT_FLOAT_EQ(inputOuter.x, c.m_fInputLabelX);
  }
}

TEST_F(EditOverlayTest, TheFrameDrawsToolbarIconsCheckBoxesAndLabels)
{
  ASSERT_TRUE(TestRendererUp());
  MakeTarget(m_Target, 64, 64);
  g_GameServices.m_bPaused = true;
  CEdit::CEditButton& button = m_Edit.m_Buttons[3];
  // Each image has its own colour, so a wrong image at a sampled pixel shows up as a wrong colour
  // and not just as something drawn.
  Solid(button.m_Icon, 8, 8, 0xFF0000FFu);
  Solid(button.m_Label, 8, 4, 0xFF00FF00u);
  Solid(m_Edit.m_CheckOnImage, 4, 4, 0xFFFF0000u);
  Solid(m_Edit.m_CheckOffImage, 4, 4, 0xFFFFFF00u);
  // 0x10000 is the fully shown toolbar and 0 the fully faded one, which the second drawing uses.
  m_Edit.m_ToolbarFade.Set(0x10000);
  // Explicitly placed, so that a placing pass keeps them where they are.
  for (int32_t x : {16, 44})
  {
    CEdit::CToolbarEntry& entry = m_Edit.m_lToolbar.emplace_back();
    entry.m_iIndex = 3;
    entry.m_pButton = &button;
    entry.m_iPlacement = 4;
    entry.m_iTargetX = entry.m_iX = x;
    entry.m_iTargetY = entry.m_iY = 12;
    entry.m_iChecked = x == 16 ? 1 : 2;
  }
  const std::vector<uint32_t> pixels =
    DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f}); });
  ExpectColour(At(pixels, 16, 12), 0xFF0000FFu, "the icon");
  ExpectColour(At(pixels, 16, 28), 0xFFFF0000u, "the check mark 16 below");
  ExpectColour(At(pixels, 16, 55), 0xFF00FF00u, "the label 43 below");
  ExpectColour(At(pixels, 44, 12), 0xFF0000FFu, "the second icon");
  EXPECT_EQ(At(pixels, 44, 28), kBlack) << "check value 2: no check box";

  m_Edit.m_ToolbarFade.Set(0);
  m_Edit.m_lToolbar[0].m_bDisabled = true;
  const std::vector<uint32_t> faded =
    DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f}); });
  EXPECT_EQ(At(faded, 16, 55), kBlack) << "the label fades with the toolbar";
  // The icon's blue is 255, so half strength over black gives about 128. The icon stays visible
  // although the fade is 0; only the label goes.
  EXPECT_NEAR(static_cast<int>(Channel(At(faded, 16, 12), 0)), 128, 3) << "a disabled icon is dimmed";
  m_Edit.m_lToolbar.clear();
}

TEST_F(EditOverlayTest, ALabelPairDrawsBothLabelsJoinedByACurve)
{
  ASSERT_TRUE(TestRendererUp());
  MakeTarget(m_Target, 64, 64);
  Solid(m_Edit.m_LineImage, 4, 4, 0xFFFFFFFFu);
  CEdit::CImpulseLabel& label = m_Edit.m_lImpulseLabels.emplace_back();
  Solid(label.m_OutputLabel, 10, 6, 0xFF00FF00u);
  Solid(label.m_InputLabel, 10, 6, 0xFF0000FFu);
  label.m_fOutputX = 5.0f;
  label.m_fOutputY = 8.0f;
  label.m_fInputX = 58.0f;
  label.m_fInputY = 52.0f;
  const std::vector<uint32_t> pixels =
    DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.RenderImpulseLabels(scratch); });
  // The label is 10 wide and starts at its point, x = 5, so x = 10 falls in its middle.
  ExpectColour(At(pixels, 10, 8), 0xFF00FF00u, "the output label right of its point");
  ExpectColour(At(pixels, 50, 52), 0xFF0000FFu, "the input label left of its point");
  // The curve from (16, 8) to (47, 52) is symmetric about its middle.
  ExpectColour(At(pixels, 31, 30), 0xFFE98256u, "the line between the objects of other levels");

  // Labels that overlap: only the line and the arrows.
  label.m_fInputX = 16.0f;
  label.m_fInputY = 10.0f;
  const std::vector<uint32_t> compact =
    DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.RenderImpulseLabels(scratch); });
  EXPECT_EQ(At(compact, 10, 4), kBlack) << "no output label";
  m_Edit.m_lImpulseLabels.clear();
}

TEST_F(EditOverlayTest, WhilePausedTheFrameShowsPlayTimersPastTenSecondsAndTheModeLine)
{
  ASSERT_TRUE(TestRendererUp());
  MakeTarget(m_Target, 64, 64);
  CRecordingFont font;
  m_Edit.m_pUIFont = &font;
  g_GameServices.m_bPaused = true;
  m_Edit.m_uViewFilter = 0x10000;
  const bool saved = g_Renderer.m_bDeferTextureCompression;
  g_Renderer.m_bDeferTextureCompression = true;
  CGameState& game = GetGameState();
  // 3600 ticks are one minute at the 60 ticks a second that the expected texts imply.
  Level().m_iEntryTick = game.m_iTickCounter - 3600;
  CSaveState& save = game.m_SaveState;
  save.m_iPlayTimeStart = 0;
  // The timers sit 104 pixels above the bottom, the total one line higher.
  const float levelLine = 64.0f - 10.0f - 104.0f, totalLine = levelLine - 10.0f;
  struct CCase
  {
    int32_t m_iTotal;
    const char* m_pLevelTime;
    const char* m_pTotalTime;
  };
  // A total of 600 ticks is exactly ten seconds and hides both timers, even the level time of a
  // minute; 601 shows them. At 3600 the total equals the level time and gets no line of its own.
  // 7265 / 60 is 121 whole seconds, hence 2:01.
  const CCase cases[] = {{600, "", ""}, {601, "1:00", "0:10"}, {3600, "1:00", ""}, {7265, "1:00", "2:01"}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iTotal);
    save.m_iPlayTimeBase = c.m_iTotal;
    // The font collects runs across drawings, so the previous case must be dropped or its texts
    // would be joined to this one's.
    font.m_lRuns.clear();
    DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f}); });
    EXPECT_EQ(font.LineAt(levelLine), c.m_pLevelTime);
    EXPECT_EQ(font.LineAt(totalLine), c.m_pTotalTime);
    EXPECT_EQ(font.LineAt(10.0f), "Defer Texture Compression, PHYSICS");
  }
  g_GameServices.m_bPaused = false;
  font.m_lRuns.clear();
  DrawInto([&](std::vector<CImageD3D*>& scratch) { m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f}); });
  EXPECT_EQ(font.LineAt(levelLine), "") << "the game runs: no timers";
  EXPECT_EQ(font.LineAt(10.0f), "Defer Texture Compression, PHYSICS");
  g_Renderer.m_bDeferTextureCompression = saved;
  // The font is a local of this test, so the editor must let go of its pointer before the font is
  // destroyed.
  m_Edit.m_pUIFont = nullptr;
}
