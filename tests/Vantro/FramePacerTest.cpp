#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vantro/FramePacer.h"

namespace
{
// A pacer on a clock the test moves by hand; waits advance the clock.
class CFakePacer : public CFramePacer
{
public:
  int64_t m_iNowNs = 1000000000;
  std::vector<int64_t> m_lWaitsUs;
  bool m_bTimerWorks = true;

protected:
  int64_t NowNs() override { return m_iNowNs; }
  bool CreateTimer() override { return m_bTimerWorks; }
  bool WaitUs(int64_t us) override
  {
    m_lWaitsUs.push_back(us);
    m_iNowNs += us * 1000;
    return true;
  }
};

constexpr int64_t kMs = 1000000;
} // namespace

TEST(FramePacer, FirstCallStartsTheScheduleWithoutWaiting)
{
  CFakePacer pacer;
  EXPECT_TRUE(pacer.Pace());
  EXPECT_EQ(pacer.m_iFrame, 1);
  EXPECT_EQ(pacer.m_iStart, pacer.m_iNowNs);
  EXPECT_TRUE(pacer.m_lWaitsUs.empty());
}

TEST(FramePacer, EarlyAndLateFrames)
{
  struct Row
  {
    const char* what;
    int64_t offsetNs; // from the schedule's due time of frame 1
    int64_t expectedFrame;
    int64_t expectedWaitUs; // -1: no wait
  };
  const Row rows[] = {
    {"10 ms early waits about 2 ms", -10 * kMs, 2, 2000},
    {"7 ms early does not wait", -7 * kMs, 2, -1},
    {"on time", 0, 2, -1},
    {"50 ms late does not skip", 50 * kMs, 2, -1},
    {"70 ms late skips four frames", 70 * kMs, 6, -1},
  };
  for (const Row& row : rows)
  {
    CFakePacer pacer;
    pacer.Pace();
    const int64_t due = 1000000 / 60 * 1000; // frame 1 in ns, as the schedule rounds
    pacer.m_iNowNs += due + row.offsetNs;
    pacer.Pace();
    EXPECT_EQ(pacer.m_iFrame, row.expectedFrame) << row.what;
    if (row.expectedWaitUs < 0)
      EXPECT_TRUE(pacer.m_lWaitsUs.empty()) << row.what;
    else
    {
      ASSERT_EQ(pacer.m_lWaitsUs.size(), 1u) << row.what;
      EXPECT_NEAR(static_cast<double>(pacer.m_lWaitsUs[0]), static_cast<double>(row.expectedWaitUs), 1.0) << row.what;
      EXPECT_EQ(pacer.m_iLastFrame, pacer.m_iNowNs) << "read again after the wait";
    }
  }
}

TEST(FramePacer, LateScheduleCatchesUpWithoutWaiting)
{
  CFakePacer pacer;
  pacer.Pace();
  pacer.m_iNowNs += 50 * kMs + 16 * kMs; // three frames behind
  for (int i = 0; i < 4; ++i)
    pacer.Pace(); // frames 1-4 are due by now; the fourth is less than 8 ms early
  EXPECT_TRUE(pacer.m_lWaitsUs.empty());
  pacer.Pace(); // frame 5 is due 17 ms ahead: this one waits
  EXPECT_EQ(pacer.m_lWaitsUs.size(), 1u);
}

TEST(FramePacer, FarTooEarlyRestartsTheSchedule)
{
  CFakePacer pacer;
  pacer.Pace();
  pacer.m_iFrame = 10; // the schedule expects 150 ms more than has passed
  testing::internal::CaptureStdout();
  pacer.Pace();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Vantro/FramePacer.cpp:"), std::string::npos);
  EXPECT_EQ(pacer.m_iFrame, 0);
  pacer.Pace();
  EXPECT_EQ(pacer.m_iFrame, 1);
}

TEST(FramePacer, NoTimerSkipsTheWait)
{
  CFakePacer pacer;
  pacer.m_bTimerWorks = false;
  pacer.Pace();
  pacer.Pace(); // 16.7 ms early
  EXPECT_TRUE(pacer.m_lWaitsUs.empty());
  EXPECT_EQ(pacer.m_iFrame, 2);
}

TEST(FrameTimeStats, MedianAndLongest)
{
  CFrameTimeStats stats;
  char text[256];
  EXPECT_STREQ(stats.FormatMedian(text), "0 ms");
  for (int32_t t : {16000, 17000, 33000})
    stats.AddFrameTime(t);
  EXPECT_EQ(stats.NthLongest(0), 33000);
  EXPECT_EQ(stats.NthLongest(2), 16000);
  EXPECT_STREQ(stats.FormatMedian(text), "16 ms");

  CFrameTimeStats ring;
  for (int i = 0; i < 100; ++i)
    ring.AddFrameTime(16720);
  EXPECT_EQ(ring.m_iCount, 60);
  EXPECT_EQ(ring.m_iNext, 40);
  EXPECT_STREQ(ring.FormatMedian(text), "16.7 ms");
}
