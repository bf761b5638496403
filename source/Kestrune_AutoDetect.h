#pragma once
// Picks a render size and a texture quality for the graphics adapter while
// the player has not chosen them: from the table of known adapters
// "data/text/autodetect.csv", else by timing the renderer.

#include <cstdint>
#include <string>

#include "Vantro/App.h"

class CStringTable;
struct CKestruneConfig;
struct CGpuAdapterDesc;

constexpr const char kAutoDetectTablePath[] = "data/text/autodetect.csv";
constexpr char kAutoDetectSeparator = ';';
// A timing test at most this long keeps the full 1080p render size.
constexpr int kAutoDetectFastGpuMs = 250;
// The timing test's answers, one line "milliseconds;adapter description" per
// adapter, in the per-user folder: the test runs once for each adapter.
constexpr const char kAutoDetectTimingPath[] = "saves/autodetect_timing.txt";
// Heights a table row may recommend.
constexpr int32_t kAutoDetectMinHeight = 360;
constexpr int32_t kAutoDetectMaxHeight = 16384;

// "0X10DE,0X1C82": the vendor and device ids, upper-cased whole.
std::string FormatAdapterId(uint32_t vendorId, uint32_t deviceId);

// The first row whose upper-cased name begins with the id text. The height
// and quality follow the id after one skipped character, split by ','; an
// unreadable number reads 0. A row with nothing after the id is skipped.
struct CAutoDetectRow
{
  bool m_bFound = false;
  int32_t m_iHeight = 0;
  int32_t m_iQuality = -1; // -1 without a row
  // The 16:9 size of the height, or 0 x 0 outside 360 to 16384.
  CIntPoint m_Recommended;
};
CAutoDetectRow FindAutoDetectRow(const CStringTable& table, const std::string& adapterId);

// What the detection reaches of the machine; tests give their own.
class CAutoDetectServices
{
public:
  virtual ~CAutoDetectServices() = default;
  // False when the device, its adapter or the description cannot be had.
  virtual bool GetAdapterDesc(CGpuAdapterDesc& out);
  // Milliseconds of the renderer's fixed workload.
  virtual int BenchmarkGpu();
  virtual void ClampRenderSize(const CIntPoint& size) = 0;
  virtual void SetTextureQuality(int32_t quality);
};

struct CAutoDetectOutcome
{
  bool m_bTableRead = false;
  CAutoDetectRow m_Row;
  int32_t m_iBenchmarkMs = -1; // -1 when the timing test was not asked
  // The timing test's answer came from an earlier start on this adapter.
  bool m_bBenchmarkRemembered = false;
  // The resolution the timing test chose; 0 x 0 when it was not asked.
  CIntPoint m_TimedResolution;
  int32_t m_iTextureQuality = 0;
};

// The whole detection for the settings; the settings themselves are left as
// they are, so it runs again at every start until the player chooses.
CAutoDetectOutcome RunAutoDetect(const CKestruneConfig& config, CAutoDetectServices& services);
