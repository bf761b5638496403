/*
 * Chooses a render size and a texture quality for the graphics adapter when the configuration
 * leaves them at -1. RunAutoDetect turns the adapter's ids into a key, looks for its row in a
 * table and takes the recommendation found there. Without a recommended size it times the GPU, or
 * reuses the time stored for this adapter in a text file, and settles on 1080p or 720p. Adapter
 * queries, timing and the resulting settings go through CAutoDetectServices, which keeps the
 * decision apart from the renderer and the window.
 */
#include "Kestrune_AutoDetect.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/StringTable.h"
#include "Vantro/ValueText.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The adapter description is a 256-byte text.
constexpr size_t kDescriptionBytes = 255;

// The leading integer of the text; 0 when there is none. Out-of-range
// values are held at the int range rather than wrapping.
int32_t ReadInt(const std::string& text)
{
  errno = 0;
  char* end = nullptr;
  // strtoll itself stops at the long long limits, so a number with too many digits still reaches
  // the clamps below.
  long long value = strtoll(text.c_str(), &end, 10);
  if (end == text.c_str())
    return 0;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string UpperCased(std::string text)
{
  for (char& c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The description cut to whole UTF-8 characters within its 255 bytes.
std::string CutDescription(const std::string& text)
{
  if (text.size() <= kDescriptionBytes)
    return text;
  size_t length = kDescriptionBytes;
  // text[length] is the first byte cut off. While it is a continuation byte the cut would split a
  // character, so it moves back: a three-byte character at bytes 254 to 256 leaves 254 bytes.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  return text.substr(0, length);
}
// The remembered lines other than the adapter's, and its milliseconds (-1
// when it has none).
int ReadRememberedTiming(const std::string& description, std::string& others)
{
  others.clear();
  std::string text;
  if (!FileOpensForReading(kAutoDetectTimingPath) || !FileReadText(kAutoDetectTimingPath, text))
    return -1;
  int ms = -1;
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // The first ';' ends the milliseconds, so the description may contain more of them. Lines
    // without a number part are not copied to others and vanish at the next rewrite.
    const size_t separator = line.find(';');
    if (separator == std::string::npos || separator == 0)
      continue;
    if (line.compare(separator + 1, std::string::npos, description) == 0)
    {
      // If the adapter has several lines, the last one counts.
      ms = ReadInt(line.substr(0, separator));
      continue;
    }
    others += line + "\r\n";
  }
  // A negative time in the file counts as none, so the test runs again.
  return ms < 0 ? -1 : ms;
}

void RememberTiming(const std::string& description, int ms)
{
  std::string text;
  // Read again just for the other adapters' lines. This adapter's old line is left out, so the
  // rewrite replaces it instead of adding a second.
  ReadRememberedTiming(description, text);
  text += std::to_string(ms) + ";" + description + "\r\n";
  FileCreateDirectories("saves/");
  if (!FileWriteAll(kAutoDetectTimingPath, text.data(), static_cast<int>(text.size())))
    LogPrintF("Could not remember the renderer performance test in %s", true, kAutoDetectTimingPath);
}

// Only a description that fits on one line names the adapter.
bool CanRemember(const std::string& description)
{
  // A line break inside the description would split its record, and it could not be found again.
  return !description.empty() && description.find_first_of("\r\n") == std::string::npos;
}
} // namespace

std::string FormatAdapterId(uint32_t vendorId, uint32_t deviceId)
{
  char text[32];
  // Ids are padded to four hex digits: 0x1A2B and 0x3C give "0X1A2B,0X003C" once upper-cased, the
  // form FindAutoDetectRow compares with.
  snprintf(text, sizeof(text), "0x%.4x,0x%.4x", vendorId, deviceId);
  return UpperCased(text);
}

CAutoDetectRow FindAutoDetectRow(const CStringTable& table, const std::string& adapterId)
{
  CAutoDetectRow row;
  if (adapterId.empty())
    return row;
  for (const CStringTable::CEntry& entry : table.m_lEntries)
  {
    const std::string name = UpperCased(entry.m_sName);
    if (name.compare(0, adapterId.size(), adapterId) != 0)
      continue;
    // Nothing after the id: the row recommends nothing and a later one may.
    if (name.size() <= adapterId.size() + 1)
      continue;
    // Skips the id and the separator after it: "0X1A2B,0X003C,1080,1" leaves "1080,1", so height
    // 1080 and quality 1, and the width becomes 1080 * 1.7777778, rounded to 1920.
    const std::string numbers = name.substr(adapterId.size() + 1);
    const size_t comma = numbers.find(',');
    row.m_bFound = true;
    row.m_iHeight = ReadInt(numbers.substr(0, comma));
    row.m_iQuality = comma == std::string::npos ? 0 : ReadInt(numbers.substr(comma + 1));
    // A height outside the range gives no recommended size, but the row still counts as found and
    // its quality is used.
    if (row.m_iHeight >= kAutoDetectMinHeight && row.m_iHeight <= kAutoDetectMaxHeight)
      row.m_Recommended = CIntPoint{RoundHalfAway(static_cast<float>(row.m_iHeight) * 1.7777778f), row.m_iHeight};
    return row;
  }
  return row;
}

bool CAutoDetectServices::GetAdapterDesc(CGpuAdapterDesc& out)
{
  std::shared_ptr<CGpuAdapter> adapter;
  // The chain stops at the first failure, a missing device included, and the result is then false.
  return g_Renderer.m_spDevice && GpuSucceeded(g_Renderer.m_spDevice->GetAdapter(adapter)) && adapter &&
         GpuSucceeded(adapter->GetDesc(out));
}

// The leading :: reaches the free function; without it the method would call itself.
int CAutoDetectServices::BenchmarkGpu() { return ::BenchmarkGpu(); }

void CAutoDetectServices::SetTextureQuality(int32_t quality) { SetTextureMipSkip(quality); }

CAutoDetectOutcome RunAutoDetect(const CKestruneConfig& config, CAutoDetectServices& services)
{
  CAutoDetectOutcome outcome;
  outcome.m_iTextureQuality = config.m_iVideoTextureQuality;
  // Applied before the early return, so a fully configured game gets its quality too.
  services.SetTextureQuality(config.m_iVideoTextureQuality);
  // Both parts have to be -1; a single -1 counts as a configured size.
  const bool resolutionUnset = config.m_VideoResolution.x == -1 && config.m_VideoResolution.y == -1;
  if (!resolutionUnset && config.m_iVideoTextureQuality != -1)
    return outcome;

  CStringTable table;
  // A missing table is no error: no row is found, and an unset size is then decided by the timing
  // test.
  outcome.m_bTableRead = FileOpensForReading(kAutoDetectTablePath) && table.Load(kAutoDetectTablePath, kAutoDetectSeparator);

  std::string adapterId;
  std::string description;
  CGpuAdapterDesc desc;
  if (services.GetAdapterDesc(desc))
  {
    adapterId = FormatAdapterId(desc.m_uVendorId, desc.m_uDeviceId);
    description = CutDescription(desc.m_sDescription);
  }

  if (!adapterId.empty())
  {
    outcome.m_Row = FindAutoDetectRow(table, adapterId);
    if (outcome.m_Row.m_bFound)
      LogPrintF("%s,%s - Recommended Resolution %i%c%i, Texture Quality %i", true, description.c_str(),
                adapterId.c_str(), outcome.m_Row.m_Recommended.x, 'x', outcome.m_Row.m_Recommended.y,
                outcome.m_Row.m_iQuality);
    else
      LogPrintF("%s,%s - No auto-detect settings found", true, description.c_str(), adapterId.c_str());
  }

  if (resolutionUnset)
  {
    const CIntPoint& recommended = outcome.m_Row.m_Recommended;
    if (recommended.x != 0 || recommended.y != 0)
    {
      services.ClampRenderSize(recommended);
    }
    else
    {
      std::string others;
      // An adapter that cannot be remembered is timed afresh on each run that needs the test.
      const bool remember = CanRemember(description);
      outcome.m_iBenchmarkMs = remember ? ReadRememberedTiming(description, others) : -1;
      outcome.m_bBenchmarkRemembered = outcome.m_iBenchmarkMs >= 0;
      if (!outcome.m_bBenchmarkRemembered)
      {
        outcome.m_iBenchmarkMs = services.BenchmarkGpu();
        if (remember)
          RememberTiming(description, outcome.m_iBenchmarkMs);
      }
      const char* remembered = outcome.m_bBenchmarkRemembered ? " (remembered for this adapter)" : "";
      // The fast case merely records 1080p; the slower one also has the render size clamped to
      // 1280x720.
      if (outcome.m_iBenchmarkMs <= kAutoDetectFastGpuMs)
      {
        LogPrintF("Renderer performance test: %i ms -> 1080p%s", true, outcome.m_iBenchmarkMs, remembered);
        outcome.m_TimedResolution = CIntPoint{1920, 1080};
      }
      else
      {
        LogPrintF("Renderer performance test: %i ms -> 720p%s", true, outcome.m_iBenchmarkMs, remembered);
        outcome.m_TimedResolution = CIntPoint{1280, 720};
        services.ClampRenderSize(outcome.m_TimedResolution);
      }
    }
  }

  outcome.m_iTextureQuality = config.m_iVideoTextureQuality;
  // A configured quality wins, then the row's, and 0 is used when neither gives one.
  if (outcome.m_iTextureQuality == -1)
    outcome.m_iTextureQuality = outcome.m_Row.m_iQuality != -1 ? outcome.m_Row.m_iQuality : 0;
  services.SetTextureQuality(outcome.m_iTextureQuality);
  return outcome;
}

namespace
{
// The machine of the running game: the renderer's adapter and timing test,
// the application's fullscreen handler.
class CAppAutoDetectServices : public CAutoDetectServices
{
public:
  // Keeps a reference, so the handler has to outlive this object.
  explicit CAppAutoDetectServices(CFullscreenHandler& handler) : m_Handler(handler) {}
  void ClampRenderSize(const CIntPoint& size) override { m_Handler.ClampRenderSize(size); }

private:
  CFullscreenHandler& m_Handler;
};
} // namespace

void CKestrune::AutoDetectVideoSettings()
{
  CAppAutoDetectServices services(m_FullscreenHandler);
  AutoDetectVideoSettings(services);
}

// The outcome is dropped here: what takes effect is what the services applied during the run.
void CKestrune::AutoDetectVideoSettings(CAutoDetectServices& services) { RunAutoDetect(m_Config, services); }
