/*
 * Checks the small helpers of Utils.h and the platform clock, mostly with tables of inputs and
 * expected results. Arithmetic is tested with fixed numbers, including stopwatch marks written
 * straight into the fields, while tests that read the real clock compare against bounds instead of
 * exact times. The file handle test works in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "Vantro/Platform/Clock.h"
#include "Vantro/Utils.h"
#include "TestTemp.h"

TEST(Utils, NextPowerOfTwo)
{
  // Results stay between 2 and 65536: 0 and 1 give 2, exact powers are kept, 1025 gives 2048, and
  // 100000 gives 65536, less than the input.
  struct
  {
    unsigned m_uValue;
    int m_iExpected;
  } cases[] = {{0, 2},         {1, 2},         {2, 2},         {3, 4},          {1024, 1024},
               {1025, 2048},   {32768, 32768}, {32769, 65536}, {100000, 65536}, {0xFFFFFFFFu, 65536}};
  for (const auto& c : cases)
    EXPECT_EQ(NextPowerOfTwo(c.m_uValue), c.m_iExpected) << c.m_uValue;
}

TEST(Utils, RoundToSignificant)
{
  // Rounding can carry into a new digit, as 99.96 to three digits gives 100, and a half goes away
  // from zero, as 1234.5 to four digits gives 1235.
  struct
  {
    float m_fX;
    int m_iDigits;
    float m_fExpected;
  } cases[] = {
    {123.456f, 2, 120.0f}, {0.012345f, 2, 0.012f}, {-5.55f, 2, -5.6f}, {0.0f, 2, 0.0f},
    {99.96f, 3, 100.0f},   {-0.5f, 1, -0.5f},      {7.0f, 1, 7.0f},    {1234.5f, 4, 1235.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(RoundToSignificant(c.m_fX, c.m_iDigits), c.m_fExpected) << c.m_fX << " / " << c.m_iDigits;
}

TEST(Utils, RoundToSignificantLeavesUnroundableValues)
{
  // More digits than an int32 holds, and non-finite values, come back as they are.
  EXPECT_FLOAT_EQ(RoundToSignificant(3.5f, 12), 3.5f);
  EXPECT_TRUE(std::isinf(RoundToSignificant(INFINITY, 2)));
  EXPECT_TRUE(std::isnan(RoundToSignificant(NAN, 2)));
}

TEST(Utils, AngleOfVector)
{
  const float pi = 3.14159265f;
  // The angle is 0 at (0, -1) and grows through pi/2 at (1, 0) to pi at (0, 1), which is clockwise
  // with y pointing down; the zero vector gives 0.
  struct
  {
    float m_fX, m_fY, m_fExpected;
  } cases[] = {
    {0, 0, 0},           {0, -1, 0},           {1, 0, pi / 2},      {0, 1, pi},
    {-1, 0, 1.5f * pi},  {1, -1, pi / 4},      {1, 1, 0.75f * pi},  {-1, 1, 1.25f * pi},
    {-1, -1, 1.75f * pi}, {3, -1, pi / 2 - std::atan(1.0f / 3)}, {-1, -3, 2 * pi - std::atan(1.0f / 3)},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(AngleOfVector(c.m_fX, c.m_fY), c.m_fExpected, 1e-6f) << c.m_fX << ", " << c.m_fY;
}

TEST(Utils, StopwatchTruncatesTowardZero)
{
  struct
  {
    int64_t m_iStart, m_iStop, m_iMs, m_iUs;
  } cases[] = {{0, 2999999, 2, 2999}, {1000, 1000, 0, 0}, {5000000, 3000001, -1, -1999}};
  // The last row spans -1999999 ns: truncation gives -1 ms and -1999 us, where rounding down would
  // give -2 and -2000.
  for (const auto& c : cases)
  {
    CStopwatch watch;
    watch.m_iStart = c.m_iStart;
    watch.m_iStop = c.m_iStop;
    EXPECT_EQ(watch.ElapsedMs(), c.m_iMs);
    EXPECT_EQ(watch.ElapsedUs(), c.m_iUs);
  }
}

TEST(Utils, RunningStopwatchReadsTheClock)
{
  CStopwatch watch;
  watch.Start();
  EXPECT_TRUE(watch.m_bRunning);
  watch.m_iStart -= 5000000000LL; // started five seconds ago
  EXPECT_GE(watch.ElapsedMs(), 5000);
  EXPECT_LT(watch.ElapsedMs(), 60000);
  watch.Stop();
  EXPECT_FALSE(watch.m_bRunning);
  int64_t frozen = watch.ElapsedUs();
  EXPECT_EQ(watch.ElapsedUs(), frozen);
  EXPECT_LE(watch.m_iStart, watch.m_iStop);
}

TEST(Utils, MonotonicClockNeverGoesBack)
{
  int64_t last = Sys_MonotonicNs();
  for (int i = 0; i < 1000; ++i)
  {
    int64_t now = Sys_MonotonicNs();
    ASSERT_GE(now, last);
    last = now;
  }
  Sys_SleepMs(0);
}

// The coarse reading marks starts that a limit measures from, with a slack
// for its lag: it must be the same clock, never ahead of the fine one.
TEST(Utils, CoarseMonotonicReadingIsTheClockAsOfItsLastTick)
{
  const int64_t tick = Sys_MonotonicCoarseTickNs();
  EXPECT_GT(tick, 0);
  EXPECT_LE(tick, int64_t(100) * 1000000);
  for (int i = 0; i < 2000; ++i)
  {
    // The coarse clock is read first; in the other order a tick between the two reads could put it
    // ahead and fail a correct clock.
    const int64_t mark = Sys_MonotonicCoarseNs();
    const int64_t after = Sys_MonotonicNs();
    ASSERT_LE(mark, after) << "pass " << i;
    ASSERT_LT(after - mark, int64_t(1000) * 1000000) << "pass " << i;
    if (i % 100 == 0)
      Sys_WaitUs(700); // another phase of the tick
  }
}

TEST(Utils, FileHandleClosesOnScopeExit)
{
  {
    CFileHandle none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.Close());
  }
  CTestTempDir dir;
  std::string path = dir.Path("out.bin");
  {
    CFileHandle file(fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    fputs("buffered", file.Get());
    // Still in the stdio buffer until the handle closes it.
  }
  EXPECT_EQ(CTestTempDir::ReadFile(path), "buffered");

  CFileHandle file(fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  // Closing empties the handle, so the second Close has nothing to close and still reports
  // success.
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file);
  EXPECT_TRUE(file.Close());
}

TEST(Utils, TimeStampStringFormat)
{
  time_t before = time(nullptr);
  std::string stamp = TimeStampString();
  time_t after = time(nullptr);
  ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]{6}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}"))) << stamp;

  auto format = [](time_t t) {
    std::tm local = {};
    Sys_LocalTime(static_cast<int64_t>(t), local);
    char text[32];
    strftime(text, sizeof(text), "%y%m%d-%H.%M.%S", &local);
    return std::string(text);
  };
  // The second may change while the stamp is made, so either the time before or the time after may
  // match.
  EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << stamp;
}
