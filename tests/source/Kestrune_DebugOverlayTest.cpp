/*
 * Checks the arithmetic and the drawing of the frame time overlay. CFrameTimer keeps recent frame
 * stamps and CPU times, and from them derives a frame rate, graph points inside a box and lines of
 * statistics. The FrameTimer tests mostly fill those records by hand, which gives exact expected
 * values without a renderer. The FrameTimerDraw tests need the renderer, hold its lock and draw
 * into a small target; CTestFont records each text with its position and colour, so the wording
 * can be checked without reading pixels.
 */
#include "Kestrune_DebugOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../Vantro/FontTestFont.h"
#include "../Vantro/GpuTestUtil.h"
#include "Vantro/Image.h"

namespace
{
// A timer whose ring holds stamps the given milliseconds apart, starting at 1000.
CFrameTimer TimerWithIntervals(const std::vector<uint32_t>& intervals)
{
  CFrameTimer timer;
  // The starting stamp adds one to the count: n intervals give n + 1 stamps.
  uint32_t stamp = 1000;
  timer.AddStamp(stamp);
  for (uint32_t interval : intervals)
    timer.AddStamp(stamp += interval);
  return timer;
}

// Gives the first recorded run that begins with the prefix, or null. The pointer leads into the
// font's own list, so it must not be used after the runs are cleared.
const CRecordedRun* FindRun(const CTestFont& font, const std::string& prefix)
{
  for (const CRecordedRun& run : font.m_lRuns)
  {
    if (run.m_sText.compare(0, prefix.size(), prefix) == 0)
      return &run;
  }
  return nullptr;
}
} // namespace

TEST(FrameTimer, TheStampRingKeepsTheLast60OldestFirst)
{
  CFrameTimer timer;
  // 75 stamps go into 60 places: the first 15 are overwritten, the next place is 75 - 60 = 15, and
  // the oldest stamp left is 15 * 10 = 150.
  for (uint32_t i = 0; i < 75; ++i)
    timer.AddStamp(i * 10);
  EXPECT_EQ(timer.m_iStampCount, 60);
  EXPECT_EQ(timer.m_iNextStamp, 15);
  EXPECT_EQ(timer.GetStamp(0), 150u);
  EXPECT_EQ(timer.GetStamp(59), 740u);
  timer.Restart();
  EXPECT_EQ(timer.m_iStampCount, 0);
  EXPECT_EQ(timer.m_iNextStamp, 0);
  EXPECT_TRUE(timer.m_FrameClock.m_bRunning);
}

TEST(FrameTimer, FramesFeedTheRingAndTheCpuTimes)
{
  CFrameTimer timer;
  for (int i = 0; i < 3; ++i)
  {
    timer.BeginFrame();
    EXPECT_TRUE(timer.m_CpuTimes.m_Timer.m_bRunning);
    timer.EndFrame();
  }
  EXPECT_EQ(timer.m_iStampCount, 3);
  EXPECT_EQ(timer.m_CpuTimes.m_iCount, 3);
  EXPECT_FALSE(timer.m_CpuTimes.m_Timer.m_bRunning);
  // Not strictly less, since quick frames can fall on the same stamp.
  EXPECT_LE(timer.GetStamp(0), timer.GetStamp(2));
}

// A 150 x 50 box at (270, 83) for a height of 1080.
TEST(FrameTimer, TheGraphBoxFollowsTheRenderHeight)
{
  const CFloatRect box = CFrameTimer::GraphBox(1080.0f);
  EXPECT_NEAR(box.left, 270.0f, 1e-3f);
  EXPECT_NEAR(box.top, 83.0f, 1e-3f);
  EXPECT_NEAR(box.right - box.left, 150.0f, 1e-3f);
  EXPECT_NEAR(box.bottom - box.top, 50.0f, 1e-3f);
}

TEST(FrameTimer, IntervalsLieBetweenTheTopEdgeAtSixtyHertzAndTheBottomAt50Ms)
{
  const CFloatRect box = CFrameTimer::GraphBox(1080.0f);
  struct Row
  {
    uint32_t interval;
    float v;
  };
  // v is (interval - 16.667) / (50 - 16.667), held between 0 and 1: 25 ms gives 8.333 / 33.333 =
  // 0.25, while 100 ms stays on the bottom edge and 0 ms on the top edge.
  const Row rows[] = {{16, 0.0f}, {17, 0.01f}, {25, 0.25f}, {50, 1.0f}, {100, 1.0f}, {0, 0.0f}};
  std::vector<uint32_t> intervals;
  for (const Row& row : rows)
    intervals.push_back(row.interval);
  const CFrameTimer timer = TimerWithIntervals(intervals);
  CVector2 points[CFrameTimer::kMaxGraphPoints];
  ASSERT_EQ(timer.BuildIntervalPoints(box, points), 6);
  for (int i = 0; i < 6; ++i)
  {
    SCOPED_TRACE(rows[i].interval);
    // The factor is 1/58: a full ring of 60 stamps has 59 intervals, and their points are 58 steps
    // apart across the box.
    EXPECT_NEAR(points[i].x, 270.0f + static_cast<float>(i) * 150.0f * 0.017241379f, 1e-3f);
    EXPECT_NEAR(points[i].y, 83.0f + rows[i].v * 50.0f, 1e-3f);
  }
  // Two stamps or fewer draw nothing.
  EXPECT_EQ(TimerWithIntervals({16}).BuildIntervalPoints(box, points), 0);
  EXPECT_EQ(TimerWithIntervals({16, 16}).BuildIntervalPoints(box, points), 2);
}

TEST(FrameTimer, LongerCpuFramesSitHigherAndTheNewestIsLeftOut)
{
  const CFloatRect box = CFrameTimer::GraphBox(1080.0f);
  CFrameTimer timer;
  // The height is the time's share of 16667 microseconds, measured up from the bottom edge at 133.
  // 8333 is half, so y is 108, and 20000 is held at the top edge, 83. The last time, 99, is the
  // newest and gets no point.
  const int32_t times[] = {20000, 16667, 8333, 0, 99};
  for (int32_t us : times)
    timer.m_CpuTimes.AddFrameTime(us);
  CVector2 points[CFrameTimer::kMaxGraphPoints];
  ASSERT_EQ(timer.BuildCpuTimePoints(box, points), 4);
  const float expected[] = {83.0f, 83.0f, 83.0f + 0.5f * 50.0f, 133.0f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(points[i].y, expected[i], 0.01f) << times[i];
  CFrameTimer two;
  two.m_CpuTimes.AddFrameTime(1);
  two.m_CpuTimes.AddFrameTime(2);
  // Leaving out the newest would leave a single point, which makes no line, so nothing is built.
  EXPECT_EQ(two.BuildCpuTimePoints(box, points), 0);
}

TEST(FrameTimer, TheFrameRateTakesTheLast20Intervals)
{
  struct Row
  {
    const char* name;
    std::vector<uint32_t> intervals;
    int32_t fps;
  };
  // The rate is 20000 divided by the milliseconds of the last 20 intervals, rounded, so it needs
  // 21 stamps. The 1/60 s row adds up to 333 ms, and 20000 / 333 = 60.06 gives 60. With too few
  // stamps, or no time passed to divide by, the result is -1.
  const std::vector<Row> rows = {
    {"20 stamps", std::vector<uint32_t>(19, 16), -1},
    {"21 stamps of 1/60 s", {17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16, 17, 16}, 60},
    {"30 fps", std::vector<uint32_t>(40, 33), 30},
    // 20000 / 700 = 28.57
    {"older frames do not count", {500, 500, 500, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35,
                                   35, 35, 35},
     29},
    {"no time passed", std::vector<uint32_t>(25, 0), -1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TimerWithIntervals(row.intervals).GetFrameRate(), row.fps);
  }
  // Right after a restart the rate is missing until 21 frames have passed.
  CFrameTimer timer = TimerWithIntervals(std::vector<uint32_t>(30, 16));
  timer.Restart();
  EXPECT_EQ(timer.GetFrameRate(), -1);
}

TEST(FrameTimerDraw, TheGraphShowsTheRateInRedBesideTheBox)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 128, 64);
  CTestFont font;

  // 216 high: the box spans x 54 to 84 and y 16.6 to 26.6.
  CFrameTimer timer = TimerWithIntervals(std::vector<uint32_t>(30, 16));
  PushRenderTarget(&target);
  // A white ground makes the darkening of the box measurable.
  ClearRenderTarget(0xFFFFFFFFu);
  timer.DrawGraph(scratch, 0, 216.0f, &font);
  PopRenderTarget();
  ASSERT_EQ(font.m_lRuns.size(), 1u);
  // Twenty intervals of 16 ms are 320 ms; 20000 / 320 = 62.5 rounds up to 63.
  EXPECT_EQ(font.m_lRuns[0].m_sText, "63");
  EXPECT_NEAR(font.m_lRuns[0].m_Position.x, 84.0f + 5.0f, 0.01f);
  EXPECT_NEAR(font.m_lRuns[0].m_Position.y, 16.6f - 2.0f, 0.01f);
  EXPECT_EQ(font.m_lRuns[0].m_uColour, 0xFFFF0000u);

  const std::vector<uint32_t> pixels = ReadPixels(target);
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 128 + x]; };
  // The box darkens by an eighth; the top edge holds the red line.
  const uint32_t inside = at(70, 23);
  // Seven eighths of 255 is 223, or 0xDF. Green has to equal blue, as the box only darkens and
  // does not tint.
  EXPECT_NEAR(static_cast<int>(inside & 0xFF), 0xDF, 1);
  EXPECT_EQ((inside >> 8) & 0xFF, inside & 0xFF);
  // Intervals of 16 ms are shorter than a 60 Hz frame, so the line lies on the box's top edge at y
  // 16.6, close to this pixel.
  const uint32_t line = at(60, 17);
  EXPECT_GT((line >> 16) & 0xFF, 0xC0u);
  EXPECT_LT(line & 0xFF, 0x40u);
  EXPECT_EQ(at(20, 40), 0xFFFFFFFFu) << "outside the box";

  // The CPU graph has no figure.
  font.m_lRuns.clear();
  // Three times are the fewest that give a graph, so the CPU graph really has points to draw when
  // it is checked for having no text.
  timer.m_CpuTimes.AddFrameTime(1000);
  timer.m_CpuTimes.AddFrameTime(1000);
  timer.m_CpuTimes.AddFrameTime(1000);
  PushRenderTarget(&target);
  timer.DrawGraph(scratch, 1, 216.0f, &font);
  PopRenderTarget();
  EXPECT_TRUE(font.m_lRuns.empty());
}

// With a font line height of 24, line k is at y = 150 + 20 k.
TEST(FrameTimerDraw, TheStatisticsStandOnTheirLines)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  CTestFont font;
  font.m_iLineHeight = 24;
  CFrameTimer timer;
  for (int i = 0; i < 60; ++i)
    timer.m_CpuTimes.AddFrameTime(i % 2 ? 16700 : 16750);
  // 10 + 4 + 10 per character: "Features: " and the words wrap at 380 pixels.
  strcpy(timer.m_szFeatures, "bloom grading vignette caustics extrude grass shrubbery");
  // The counters are global; the test sets them here and clears them again at its end, so other
  // tests do not see these values.
  g_Renderer.m_Stats.m_iClears = 7;
  g_Renderer.m_Stats.m_iIndexedDraws = 12;

  PushRenderTarget(&target);
  timer.DrawStatistics(scratch, font, CIntPoint{1280, 720}, 3 * 1048576 + 500000, 32);
  PopRenderTarget();

  struct Row
  {
    const char* text;
    int line;
  };
  // Kept in named strings because the rows below hold only pointers to their characters.
  const std::string build = std::string("Build: ") + GetBuildDateText();
  const std::string images =
      "Image buffers: " + std::to_string(ImageLiveCount()) + ", " + std::to_string(ImageLiveBytes() / 1048576) + "MiB";
  // Texts are matched by their beginning, so an entry such as "Strip draws: " checks the place of
  // a line whose figure is not fixed here.
  const Row rows[] = {
    {build.c_str(), 0},
    {"Render resolution: 1280x720", 1},
    {"CPU time: 16.7 ms", 2},
    {"Vertices: 0K", 4},
    {"Clears: 7", 7},
    {"Strip draws: ", 8},
    {"Indexed draws: 12", 9},
    {"Map/Unmap: ", 23},
    {"Overdraw: 0", 24},
    {"Render buffers: 3MiB", 25},
    {"Textures buffers: ", 26},
    {images.c_str(), 27},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.text);
    const CRecordedRun* run = FindRun(font, row.text);
    ASSERT_TRUE(run);
    EXPECT_FLOAT_EQ(run->m_Position.x, 10.0f);
    EXPECT_FLOAT_EQ(run->m_Position.y, 150.0f + 20.0f * static_cast<float>(row.line));
    EXPECT_EQ(run->m_uColour, 0xFFFFFFFFu);
  }
  EXPECT_FLOAT_EQ(FindRun(font, "Clears: ")->m_Position.y, 290.0f);
  EXPECT_FLOAT_EQ(FindRun(font, "Image buffers: ")->m_Position.y, 690.0f);

  // The features wrap into lines no wider than 380 pixels, a font line apart.
  std::vector<const CRecordedRun*> features;
  for (const CRecordedRun& run : font.m_lRuns)
  {
    if (run.m_Position.y >= 150.0f + 20.0f * 28.0f - 0.5f && run.m_sText.find(':') == std::string::npos)
      features.push_back(&run);
  }
  const CRecordedRun* first = FindRun(font, "Features: ");
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(first->m_Position.y, 710.0f);
  // A line that wrapped after a blank keeps it at its end.
  auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
  std::string joined = trimmed(first->m_sText);
  float lastY = first->m_Position.y;
  int featureLines = 1;
  EXPECT_LE(font.GetTextWidth(first->m_sText.c_str(), static_cast<int>(first->m_sText.size()), 1.0f), 380.0f);
  const std::string adapter = g_Renderer.GetAdapterInfo();
  for (const CRecordedRun* run : features)
  {
    // The adapter text follows the features, so the first run found in it ends the features.
    if (!adapter.empty() && adapter.find(run->m_sText) != std::string::npos)
      break;
    EXPECT_FLOAT_EQ(run->m_Position.y, lastY + 24.0f);
    EXPECT_LE(font.GetTextWidth(run->m_sText.c_str(), static_cast<int>(run->m_sText.size()), 1.0f), 380.0f);
    lastY = run->m_Position.y;
    joined += " " + trimmed(run->m_sText);
    ++featureLines;
  }
  EXPECT_GT(featureLines, 1);
  // Joining the lines with single blanks must give back the full text, which shows that wrapping
  // lost, repeated or split no word.
  EXPECT_EQ(joined, std::string("Features: ") + timer.m_szFeatures);

  // The adapter text follows at line 29 + n, n = the feature lines' height
  // in font lines, rounded.
  if (!adapter.empty())
  {
    const std::string firstLine = adapter.substr(0, adapter.find('\n'));
    const CRecordedRun* run = FindRun(font, firstLine);
    ASSERT_TRUE(run);
    const float h = static_cast<float>(featureLines) * 24.0f;
    const int n = static_cast<int>(std::lround((h + 23.0f) / 24.0f));
    EXPECT_FLOAT_EQ(run->m_Position.y, 150.0f + 20.0f * static_cast<float>(29 + n));
  }
  g_Renderer.m_Stats = CRenderStats{};
}

