// Writes arbitrary bytes as "saves/autodetect_timing.txt" (after a first
// line naming the adapter) and runs the graphics detection over it with no
// adapter table: the timing test's answer is the file's for that adapter or
// a fresh one, which is then remembered, so that the next detection finds
// it, once, and keeps the other adapters' lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "Kestrune_AutoDetect.h"
#include "Kestrune_Config.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr int kTimedMs = 300;

class CFuzzServices : public CAutoDetectServices
{
public:
  bool GetAdapterDesc(CGpuAdapterDesc& out) override
  {
    out.m_sDescription = m_sDescription;
    // No adapter of any table: the timing test decides.
    out.m_uVendorId = 0xFFFF;
    out.m_uDeviceId = 0xFFFF;
    return true;
  }
  int BenchmarkGpu() override
  {
    ++m_iBenchmarks;
    return kTimedMs;
  }
  void ClampRenderSize(const CIntPoint&) override {}
  void SetTextureQuality(int32_t) override {}

  std::string m_sDescription;
  int m_iBenchmarks = 0;
};

std::string ReadTimings()
{
  CByteArray bytes;
  if (!FileReadAll(kAutoDetectTimingPath, bytes))
    return std::string();
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  // The file goes to a save root of the run's own, never the player's.
  static const bool ready = [] {
    char folder[] = "/tmp/fuzz_autodetect_timing_XXXXXX";
    return mkdtemp(folder) && FileSetSaveRoot((std::string(folder) + "/").c_str());
  }();
  if (!ready)
    return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t newline = bytes.find('\n');
  CFuzzServices services;
  services.m_sDescription = bytes.substr(0, newline);
  const std::string file = newline == std::string::npos ? std::string() : bytes.substr(newline + 1);
  FileRemove(kAutoDetectTimingPath);
  if (!file.empty() && !FileWriteAll(kAutoDetectTimingPath, file.data(), static_cast<int>(file.size())))
    return 0;

  // Unset resolution and texture quality: the detection runs.
  const CKestruneConfig config;
  const CAutoDetectOutcome first = RunAutoDetect(config, services);
  if (first.m_Row.m_bFound)
    return 0;
  if (first.m_iBenchmarkMs < 0 || first.m_bBenchmarkRemembered == (services.m_iBenchmarks == 1))
    abort();
  const std::string after = ReadTimings();
  const CAutoDetectOutcome second = RunAutoDetect(config, services);
  if (second.m_iBenchmarkMs < 0 || ReadTimings() != after)
    abort();
  // An adapter the file can name is timed at most once over both runs.
  const bool nameable = !services.m_sDescription.empty() &&
                        services.m_sDescription.find_first_of("\r\n") == std::string::npos;
  if (nameable && (!second.m_bBenchmarkRemembered || services.m_iBenchmarks > 1 ||
                   second.m_iBenchmarkMs != first.m_iBenchmarkMs))
    abort();
  return 0;
}
