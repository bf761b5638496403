/*
 * Checks what the graphics auto-detection reads, decides, records and logs, with a fake machine in
 * place of real hardware. The lookup is tested directly through FindAutoDetectRow; the other tests
 * write a table into a fresh working directory, clear the log and call RunAutoDetect. They then
 * compare the calls the fake recorded, the returned outcome and the log tail. Table and log have
 * to be prepared before the run. The last two tests turn to the table in the source tree, and the
 * final one also to the renderer's real adapter.
 */
#include "Kestrune_AutoDetect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_Config.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The machine as the detection sees it: a fixed adapter, a timing test of a
// fixed length, and a record of what the detection did.
class CFakeMachine : public CAutoDetectServices
{
public:
  bool GetAdapterDesc(CGpuAdapterDesc& out) override
  {
    // Counted before the failure check, so a machine without an adapter still shows that one query
    // was made; on failure the descriptor is left untouched.
    ++m_iAdapterQueries;
    if (!m_bHasAdapter)
      return false;
    out.m_sDescription = m_sDescription;
    out.m_uVendorId = m_uVendor;
    out.m_uDeviceId = m_uDevice;
    return true;
  }
  // Returns the preset length instead of measuring, which lets a test sit exactly on a threshold
  // such as 250 or 251 ms.
  int BenchmarkGpu() override
  {
    ++m_iBenchmarks;
    return m_iBenchmarkMs;
  }
  void ClampRenderSize(const CIntPoint& size) override { m_lClamps.push_back(size); }
  // Keeps the calls in order, because a run may set the configured quality first and the detected
  // one afterwards.
  void SetTextureQuality(int32_t quality) override { m_lQualities.push_back(quality); }

  bool m_bHasAdapter = true;
  std::string m_sDescription = "NVIDIA GeForce GTX 1050 Ti/PCIe/SSE2";
  uint32_t m_uVendor = 0x10de;
  uint32_t m_uDevice = 0x1c82;
  int m_iBenchmarkMs = 100;
  int m_iAdapterQueries = 0;
  int m_iBenchmarks = 0;
  std::vector<CIntPoint> m_lClamps;
  std::vector<int32_t> m_lQualities;
};

// Builds a configuration in which only the two settings under test differ from the defaults; a
// quality of -1 means the player has not chosen one.
CKestruneConfig Settings(CIntPair resolution, int32_t quality)
{
  CKestruneConfig config;
  config.m_VideoResolution = resolution;
  config.m_iVideoTextureQuality = quality;
  return config;
}

// A resolution of -1 by -1 counts as not chosen, which is what allows a size to be detected at
// all.
const CIntPair kUnset{-1, -1};

std::string SourceDir()
{
  // The environment variable takes precedence; the compiled-in path is used only when the variable
  // is not set.
  const char* dir = getenv("VANTRO_SOURCE_DIR");
  return dir ? dir : VANTRO_SOURCE_DIR;
}
} // namespace

TEST(AutoDetectTest, AdapterIdIsUpperCasedVendorAndDevice)
{
  // Both numbers are padded to four digits and the x is upper-cased as well, so 0xabc becomes
  // 0X0ABC. Lookups depend on this exact form.
  EXPECT_EQ(FormatAdapterId(0x10de, 0x1c82), "0X10DE,0X1C82");
  EXPECT_EQ(FormatAdapterId(0, 0), "0X0000,0X0000");
  EXPECT_EQ(FormatAdapterId(0x8086, 0xabc), "0X8086,0X0ABC");
}

TEST(AutoDetectTest, RowsAreReadAfterTheIdAndOneSkippedCharacter)
{
  struct CCase
  {
    const char* m_pTable;
    bool m_bFound;
    int32_t m_iHeight;
    int32_t m_iQuality;
    // The width follows from the height at 16:9, rounded down: 900 gives 1600, and 16384 gives
    // 29127. Zero by zero means no size is recommended.
    CIntPoint m_Recommended;
  };
  // A row that is not found reports height 0 and quality -1. The id looked up is upper case while
  // most rows are lower case, so matching has to ignore case. The over-long number saturates at
  // 2147483647, which then falls outside the height range and yields no size.
  const CCase cases[] = {
    {"0x10de,0x1c82,720,1;GTX\n", true, 720, 1, {1280, 720}},
    {"0X10DE,0X1C82,1080,2;upper case\n", true, 1080, 2, {1920, 1080}},
    // Any one character may separate the id from the height.
    {"0x10de,0x1c82;1080,0;the first separator splits the line\n", false, 0, -1, {0, 0}},
    {"0x10de,0x1c82 900,3\n", true, 900, 3, {1600, 900}},
    // The first matching row wins.
    {"0x10de,0x1c82,720,1\n0x10de,0x1c82,1080,2\n", true, 720, 1, {1280, 720}},
    // Rows of other adapters, or of a longer id that only starts the same, do not match.
    {"0x10de,0x1c8,720,1\n0x1002,0x1c82,720,1\n", false, 0, -1, {0, 0}},
    // Heights outside 360 to 16384 recommend no size; the quality still counts.
    {"0x10de,0x1c82,359,2\n", true, 359, 2, {0, 0}},
    {"0x10de,0x1c82,360,2\n", true, 360, 2, {640, 360}},
    {"0x10de,0x1c82,16384,2\n", true, 16384, 2, {29127, 16384}},
    {"0x10de,0x1c82,16385,2\n", true, 16385, 2, {0, 0}},
    // Unreadable numbers read 0.
    {"0x10de,0x1c82,tall,wide\n", true, 0, 0, {0, 0}},
    {"0x10de,0x1c82,1080\n", true, 1080, 0, {1920, 1080}},
    {"0x10de,0x1c82,99999999999999,1\n", true, 2147483647, 1, {0, 0}},
    // A row that ends at the id recommends nothing: the next row is taken.
    {"0x10de,0x1c82\n0x10de,0x1c82x\n0x10de,0x1c82,720,1\n", true, 720, 1, {1280, 720}},
    {"", false, 0, -1, {0, 0}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pTable);
    CStringTable table;
    table.Parse(c.m_pTable, strlen(c.m_pTable), ';');
    CAutoDetectRow row = FindAutoDetectRow(table, "0X10DE,0X1C82");
    EXPECT_EQ(row.m_bFound, c.m_bFound);
    EXPECT_EQ(row.m_iHeight, c.m_iHeight);
    EXPECT_EQ(row.m_iQuality, c.m_iQuality);
    EXPECT_EQ(row.m_Recommended.x, c.m_Recommended.x);
    EXPECT_EQ(row.m_Recommended.y, c.m_Recommended.y);
  }
  CStringTable table;
  // The length of 20 covers the row and its newline. An empty id is a prefix of any row, so it
  // needs its own refusal or it would match this one.
  table.Parse("0x10de,0x1c82,720,1\n", 20, ';');
  EXPECT_FALSE(FindAutoDetectRow(table, "").m_bFound);
}

TEST(AutoDetectTest, TableRowRecommendsSizeAndQuality)
{
  CTestWorkingDir dir;
  // The row for another adapter comes first, so getting 720 and quality 1 proves that the id was
  // matched and not simply the first row taken.
  CTestWorkingDir::Put(kAutoDetectTablePath, "0x1002,0x67df,1080,0;RX 580\n0x10de,0x1c82,720,1;GTX 1050 Ti\n");
  CFakeMachine machine;
  LogTailClear();
  CAutoDetectOutcome outcome = RunAutoDetect(Settings(kUnset, -1), machine);

  EXPECT_TRUE(outcome.m_bTableRead);
  // An ASSERT, because the next lines index the first element.
  ASSERT_EQ(machine.m_lClamps.size(), 1u);
  EXPECT_EQ(machine.m_lClamps[0].x, 1280);
  EXPECT_EQ(machine.m_lClamps[0].y, 720);
  EXPECT_EQ(machine.m_iBenchmarks, 0);
  EXPECT_EQ(outcome.m_iTextureQuality, 1);
  // The unset quality of -1 is applied first and the row's value second; the later call is the one
  // that counts.
  EXPECT_EQ(machine.m_lQualities, (std::vector<int32_t>{-1, 1}));
  EXPECT_EQ(outcome.m_TimedResolution.x, 0);
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "NVIDIA GeForce GTX 1050 Ti/PCIe/SSE2,0X10DE,0X1C82 - Recommended Resolution "
                                  "1280x720, Texture Quality 1\n"),
            1)
    << log;
}

TEST(AutoDetectTest, WithoutARowTheTimingTestPicksTheSize)
{
  struct CCase
  {
    int m_iMs;
    const char* m_pLine;
    int m_iClamps;
    // The size the timing test settled on. It is reported even when no clamp was needed, as with
    // 1080p.
    CIntPoint m_Kept;
  };
  // 250 ms is still fast enough for 1080p, which the render size already is.
  const CCase cases[] = {
    {0, "Renderer performance test: 0 ms -> 1080p\n", 0, {1920, 1080}},
    {250, "Renderer performance test: 250 ms -> 1080p\n", 0, {1920, 1080}},
    {251, "Renderer performance test: 251 ms -> 720p\n", 1, {1280, 720}},
    {4000, "Renderer performance test: 4000 ms -> 720p\n", 1, {1280, 720}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_iMs);
    // All cases share one adapter, and a timing is remembered per adapter. A new directory for
    // each case keeps an earlier result from replacing the benchmark expected here.
    CTestWorkingDir dir;
    // The table is readable but has no row for this adapter, so it is the missing row, not a
    // missing file, that leads to the timing test.
    CTestWorkingDir::Put(kAutoDetectTablePath, "0x8086,0x5917,720,1;other adapter\n");
    CFakeMachine machine;
    machine.m_iBenchmarkMs = c.m_iMs;
    LogTailClear();
    CAutoDetectOutcome outcome = RunAutoDetect(Settings(kUnset, -1), machine);

    EXPECT_FALSE(outcome.m_Row.m_bFound);
    EXPECT_EQ(machine.m_iBenchmarks, 1);
    EXPECT_EQ(outcome.m_iBenchmarkMs, c.m_iMs);
    ASSERT_EQ(static_cast<int>(machine.m_lClamps.size()), c.m_iClamps);
    if (c.m_iClamps)
    {
      EXPECT_EQ(machine.m_lClamps[0].x, 1280);
      EXPECT_EQ(machine.m_lClamps[0].y, 720);
    }
    EXPECT_EQ(outcome.m_TimedResolution.x, c.m_Kept.x);
    EXPECT_EQ(outcome.m_TimedResolution.y, c.m_Kept.y);
    EXPECT_EQ(outcome.m_iTextureQuality, 0);
    const std::string log = LogTail();
    EXPECT_EQ(CountOccurrences(log, "NVIDIA GeForce GTX 1050 Ti/PCIe/SSE2,0X10DE,0X1C82 - No auto-detect settings found\n"),
              1)
      << log;
    EXPECT_EQ(CountOccurrences(log, c.m_pLine), 1) << log;
  }
}

TEST(AutoDetectTest, TheTimingTestRunsOncePerAdapterAndIsRememberedInThePerUserFolder)
{
  CTestWorkingDir dir;
  // The save root has to be set before the first run, as the remembered timings are expected below
  // it. No table is written in this test, so each run reaches the timing step.
  ASSERT_TRUE(FileSetSaveRoot(dir.Path("user/").c_str()));
  // The rows form one sequence and depend on their order: m_iBenchmarks is a running total, while
  // m_iClamps counts a single run.
  struct CRow
  {
    const char* m_pDescription;
    int m_iMachineMs;    // what a timing test would measure now
    int m_iBenchmarks;   // timing tests run so far
    int m_iClamps;       // to 1280 x 720
    const char* m_pLine;
  };
  // Vendor and device ids are the same throughout, so the description alone tells the adapters
  // apart. GPU A is stored at 400 ms and stays at 720p although the machine would now measure 100.
  // The name with a semicolon must neither be cut at that character nor be taken for GPU A, so the
  // total rises to 3.
  const CRow rows[] = {
    {"GPU A", 400, 1, 1, "Renderer performance test: 400 ms -> 720p\n"},
    {"GPU A", 100, 1, 1, "Renderer performance test: 400 ms -> 720p (remembered for this adapter)\n"},
    {"GPU B", 100, 2, 0, "Renderer performance test: 100 ms -> 1080p\n"},
    {"GPU A", 100, 2, 1, "Renderer performance test: 400 ms -> 720p (remembered for this adapter)\n"},
    {"GPU B", 900, 2, 0, "Renderer performance test: 100 ms -> 1080p (remembered for this adapter)\n"},
    {"GPU A;B", 300, 3, 1, "Renderer performance test: 300 ms -> 720p\n"},
    {"GPU A;B", 10, 3, 1, "Renderer performance test: 300 ms -> 720p (remembered for this adapter)\n"},
  };
  // Summed here because each row gets a new machine whose own counter starts at 0.
  int benchmarks = 0;
  for (const CRow& row : rows)
  {
    SCOPED_TRACE(std::string(row.m_pDescription) + " now " + std::to_string(row.m_iMachineMs));
    CFakeMachine machine;
    machine.m_sDescription = row.m_pDescription;
    machine.m_iBenchmarkMs = row.m_iMachineMs;
    LogTailClear();
    RunAutoDetect(Settings(kUnset, -1), machine);
    benchmarks += machine.m_iBenchmarks;
    EXPECT_EQ(benchmarks, row.m_iBenchmarks);
    EXPECT_EQ(static_cast<int>(machine.m_lClamps.size()), row.m_iClamps);
    EXPECT_EQ(CountOccurrences(LogTail(), row.m_pLine), 1) << LogTail();
  }
  EXPECT_TRUE(CTestWorkingDir::Exists(dir.Path("user/autodetect_timing.txt")));
  // The save root outlives the test, so it is reset before later tests run with a path into this
  // directory.
  FileSetSaveRoot("");
}

TEST(AutoDetectTest, ChosenSettingsLimitWhatIsDetected)
{
  struct CCase
  {
    const char* m_pName;
    CIntPair m_Resolution;
    int32_t m_iQuality;
    bool m_bHasAdapter;
    bool m_bWriteTable;
    // What is expected.
    int m_iAdapterQueries;
    int m_iBenchmarks;
    int m_iClamps;
    int32_t m_iTextureQuality;
  };
  // With the table written, its row is 1080 at quality 2. A size from the table is passed on as a
  // clamp even at 1080, unlike a 1080p result of the timing test, which clamps nothing.
  const CCase cases[] = {
    // Only the quality comes from the table; no timing test runs.
    {"chosen resolution", {1280, 720}, -1, true, true, 1, 0, 0, 2},
    {"chosen resolution, no row", {1280, 720}, -1, true, false, 1, 0, 0, 0},
    // The table's size is taken, the player's quality kept.
    {"chosen quality", kUnset, 3, true, true, 1, 0, 1, 3},
    // Nothing is read, queried or timed.
    {"both chosen", {1920, 1080}, 1, true, true, 0, 0, 0, 1},
    // An adapter that cannot be queried leads to the timing test and quality 0.
    {"no adapter", kUnset, -1, false, true, 1, 1, 0, 0},
    // A missing table as well.
    {"no table", kUnset, -1, true, false, 1, 1, 0, 0},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    CTestWorkingDir dir;
    if (c.m_bWriteTable)
      CTestWorkingDir::Put(kAutoDetectTablePath, "0x10de,0x1c82,1080,2\n");
    CFakeMachine machine;
    machine.m_bHasAdapter = c.m_bHasAdapter;
    LogTailClear();
    CAutoDetectOutcome outcome = RunAutoDetect(Settings(c.m_Resolution, c.m_iQuality), machine);
    EXPECT_EQ(machine.m_iAdapterQueries, c.m_iAdapterQueries);
    EXPECT_EQ(machine.m_iBenchmarks, c.m_iBenchmarks);
    EXPECT_EQ(static_cast<int>(machine.m_lClamps.size()), c.m_iClamps);
    EXPECT_EQ(outcome.m_iTextureQuality, c.m_iTextureQuality);
    ASSERT_FALSE(machine.m_lQualities.empty());
    // Only the last call has to match, since the configured value may have been applied before the
    // detected one.
    EXPECT_EQ(machine.m_lQualities.back(), c.m_iTextureQuality);
    if (!c.m_bHasAdapter)
    {
      EXPECT_EQ(CountOccurrences(LogTail(), "auto-detect"), 0);
    }
  }
}

// The table the game ships holds a row for every id the GL adapter layer
// reports (known vendors without a device id, and no vendor at all), each
// recommending a size.
TEST(AutoDetectTest, ShippedTableCoversTheGlVendors)
{
  const std::string text = CTestWorkingDir::Get(SourceDir() + "/" + kAutoDetectTablePath);
  ASSERT_FALSE(text.empty());
  CStringTable table;
  table.Parse(text.data(), text.size(), kAutoDetectSeparator);
  // With device 0 these become ids such as 0X8086,0X0000, the form expected for an adapter that
  // reports no device.
  const uint32_t vendors[] = {0, 0x8086, 0x1002, 0x10de};
  for (uint32_t vendor : vendors)
  {
    SCOPED_TRACE(vendor);
    CAutoDetectRow row = FindAutoDetectRow(table, FormatAdapterId(vendor, 0));
    ASSERT_TRUE(row.m_bFound);
    // A height of at least 720 also proves that a size was recommended, since none would read 0;
    // the quality check likewise rules out the -1 of a row not found.
    EXPECT_GE(row.m_Recommended.y, 720);
    EXPECT_GE(row.m_iQuality, 0);
  }
  CAutoDetectRow row = FindAutoDetectRow(table, FormatAdapterId(0x10de, 0x1c82));
  EXPECT_EQ(row.m_Recommended.y, 1080);
}

// The renderer's own adapter (software GL here) is found in the shipped
// table, so no timing test runs on it.
TEST(AutoDetectTest, RendererAdapterMatchesTheShippedTable)
{
  ASSERT_TRUE(TestRendererUp());
  CTestWorkingDir dir;
  // RunAutoDetect reads the table relative to the working directory, so the one from the source
  // tree is copied there first.
  CTestWorkingDir::Put(kAutoDetectTablePath, CTestWorkingDir::Get(SourceDir() + "/" + kAutoDetectTablePath));
  // Overrides only the benchmark and the clamp. The adapter query and the texture quality go
  // through the base class, so they reach the running renderer.
  class CRealAdapter : public CAutoDetectServices
  {
  public:
    int BenchmarkGpu() override
    {
      ++m_iBenchmarks;
      return 0;
    }
    void ClampRenderSize(const CIntPoint& size) override { m_lClamps.push_back(size); }
    int m_iBenchmarks = 0;
    std::vector<CIntPoint> m_lClamps;
  } machine;
  LogTailClear();
  CAutoDetectOutcome outcome = RunAutoDetect(Settings(kUnset, -1), machine);
  EXPECT_TRUE(outcome.m_Row.m_bFound) << LogTail();
  EXPECT_EQ(machine.m_iBenchmarks, 0);
  ASSERT_EQ(machine.m_lClamps.size(), 1u);
  // The quality was applied by the base class, so it shows up in the renderer's global mip skip.
  EXPECT_EQ(GetTextureMipSkip(), outcome.m_iTextureQuality);
  EXPECT_EQ(CountOccurrences(LogTail(), " - Recommended Resolution "), 1);
  // Puts the global mip skip back to 0, so that textures in later tests are not affected.
  SetTextureMipSkip(0);
}
