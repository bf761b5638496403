/*
 * Times frames and draws the results over the picture, as a small graph or as a panel of text with
 * the renderer's counters. CFrameTimer keeps two rings: millisecond stamps taken when a frame
 * begins and CPU times added when it ends. Restart starts the clock that BeginFrame reads, and
 * EndFrame must follow BeginFrame for that frame's CPU time to be recorded. The drawing methods
 * are const and only read the rings, so they can run at any point between frames.
 */
#include "Kestrune_DebugOverlay.h"

#include <algorithm>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "Vantro/Extras/FontFormatter.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr Color32 kGraphBackground = 0x20000000u;
constexpr Color32 kIntervalColour = 0xFFFF0000u;
constexpr Color32 kCpuTimeColour = 0xFFFFFF00u;
constexpr Color32 kPanelColour = 0x40000000u;
constexpr Color32 kTextColour = 0xFFFFFFFFu;
constexpr float kGraphLineWidth = 2.0f;
// One step of the graph's x: the box width over 58 intervals.
constexpr float kGraphStep = 0.017241379f;
constexpr float kPanelWidth = 400.0f;
constexpr float kTextLeft = 10.0f;
constexpr float kTextTop = 150.0f;
// Being 64-bit, it widens the byte counts it divides, so the quotients are cast back to int for
// "%i".
constexpr int64_t kMiB = 1048576;

float Clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

void FillBox(std::vector<CImageD3D*>& targets, const CRectF& rect, Color32 colour)
{
  FillRect(targets, rect, CDrawParams(DrawMode_Alpha, colour));
}

// One left-aligned line of the overlay's grid.
class COverlayLines
{
public:
  COverlayLines(std::vector<CImageD3D*>& targets, CFontBase& font)
      : m_Targets(targets), m_Font(font), m_fStep(static_cast<float>(font.m_iLineHeight - 4))
  {
  }

  float LineY(int line) const { return kTextTop + static_cast<float>(line) * m_fStep; }

  void Draw(int line, const char* text, float x = kTextLeft, float yOffset = 0.0f)
  {
    DrawRun(text, static_cast<int>(strlen(text)), CVector2{x, LineY(line) + yOffset});
  }

  void DrawRun(const char* text, int length, const CVector2& position)
  {
    if (length > 0)
      m_Font.DrawRun(m_Targets, text, length, position, kTextColour, DrawMode_Alpha, 0, 1.0f);
  }

  // The hidden this pointer counts as argument 1, so the format is argument 3 and its values start
  // at 4.
  void Printf(int line, const char* format, ...) __attribute__((format(printf, 3, 4)))
  {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, still terminated.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Draw(line, text);
  }

private:
  std::vector<CImageD3D*>& m_Targets;
  CFontBase& m_Font;
  float m_fStep;
};
} // namespace

// Empties the stamp ring by its counters alone; the CPU times in m_CpuTimes stay.
void CFrameTimer::Restart()
{
  m_iStampCount = 0;
  m_iNextStamp = 0;
  m_FrameClock.Start();
}

// The stamp comes before the CPU timer starts, so stamp intervals span whole frames while the CPU
// time covers only BeginFrame to EndFrame.
void CFrameTimer::BeginFrame()
{
  AddStamp(static_cast<uint32_t>(m_FrameClock.ElapsedMs()));
  m_CpuTimes.m_Timer.Start();
}

void CFrameTimer::EndFrame() { m_CpuTimes.AddFrame(); }

// Once the ring is full, the count stays at kStampCount and the oldest stamp is overwritten.
void CFrameTimer::AddStamp(uint32_t milliseconds)
{
  m_auStamps[m_iNextStamp] = milliseconds;
  m_iNextStamp = (m_iNextStamp + 1) % kStampCount;
  m_iStampCount = std::min(m_iStampCount + 1, kStampCount);
}

// Index 0 is the oldest stamp and m_iStampCount - 1 the newest. The remainder can be negative in
// C++, hence the second addition: with next 2 and count 5, i = 0 gives -3, which becomes
// kStampCount - 3.
uint32_t CFrameTimer::GetStamp(int i) const
{
  int index = ((m_iNextStamp - m_iStampCount + i) % kStampCount + kStampCount) % kStampCount;
  return m_auStamps[index];
}

// Position and size scale with the height alone, so the aspect ratio has no effect. At 1080 the
// box is 150 x 50 with its corner at (270, 83).
CFloatRect CFrameTimer::GraphBox(float renderHeight)
{
  CFloatRect box;
  box.left = 0.25f * renderHeight;
  box.top = 0.07685185f * renderHeight;
  box.right = box.left + 0.13888888f * renderHeight;
  box.bottom = box.top + 0.046296295f * renderHeight;
  return box;
}

// Neighbouring stamps make one point, so n stamps give n - 1 points and out must hold kStampCount
// - 1. Two stamps would give a single point, which is no line.
int CFrameTimer::BuildIntervalPoints(const CFloatRect& box, CVector2 (&out)[kMaxGraphPoints]) const
{
  if (m_iStampCount <= 2)
    return 0;
  const float width = box.right - box.left;
  const float height = box.bottom - box.top;
  int count = 0;
  for (int i = 0; i + 1 < m_iStampCount; ++i)
  {
    // Unsigned: a clock that wrapped still gives the interval.
    const uint32_t delta = GetStamp(i + 1) - GetStamp(i);
    // Longer intervals go down the box: up to 16 ms stays on the top edge, 33 ms gives 0.49, and
    // 50 ms or more lies on the bottom edge.
    const float v = Clamp01(static_cast<float>(delta) * 0.03f - 0.5f);
    out[count++] = CVector2{box.left + static_cast<float>(i) * width * kGraphStep, box.top + v * height};
  }
  return count;
}

// Walks m_CpuTimes oldest first with the arithmetic of GetStamp, so that ring must also have
// kStampCount entries. The newest sample is left out.
int CFrameTimer::BuildCpuTimePoints(const CFloatRect& box, CVector2 (&out)[kMaxGraphPoints]) const
{
  const int samples = m_CpuTimes.m_iCount;
  if (samples <= 2)
    return 0;
  const float width = box.right - box.left;
  const float height = box.bottom - box.top;
  int count = 0;
  for (int i = 0; i + 1 < samples; ++i)
  {
    const int index = ((m_CpuTimes.m_iNext - samples + i) % kStampCount + kStampCount) % kStampCount;
    // Here longer times go up, the reverse of the interval graph: 8333 gives about 0.5 and 16667
    // reaches the top.
    const float v = Clamp01(static_cast<float>(m_CpuTimes.m_aiTimes[index]) * 0.000060000006f);
    out[count++] = CVector2{box.left + static_cast<float>(i) * width * kGraphStep, box.top + (1.0f - v) * height};
  }
  return count;
}

// Averages over the last kRateSpan intervals, which takes one more stamp than that. Returns -1
// while there are too few stamps or when the span is 0, which would divide by zero.
int32_t CFrameTimer::GetFrameRate() const
{
  if (m_iStampCount <= kRateSpan)
    return -1;
  const uint32_t span = GetStamp(m_iStampCount - 1) - GetStamp(m_iStampCount - 1 - kRateSpan);
  if (span == 0)
    return -1;
  // 20000 is 20 intervals times 1000 ms, so it must change along with kRateSpan. A span of 333 ms
  // gives 60.
  return RoundHalfAway(20000.0f / static_cast<float>(span));
}

// A mode other than 0 or 1 leaves just the background. Without a font the interval graph is still
// drawn, but not the rate.
void CFrameTimer::DrawGraph(std::vector<CImageD3D*>& targets, int mode, float renderHeight, CFontBase* font) const
{
  const CFloatRect box = GraphBox(renderHeight);
  FillBox(targets, CRectF{box.left, box.top, box.right, box.bottom}, kGraphBackground);
  CVector2 points[kMaxGraphPoints];
  if (mode == 0)
  {
    const int count = BuildIntervalPoints(box, points);
    if (count > 0)
      DrawPolyline(targets, points, count, kGraphLineWidth, CDrawParams(DrawMode_Alpha, kIntervalColour));
    const int32_t rate = GetFrameRate();
    if (rate >= 0 && font)
    {
      char text[32];
      snprintf(text, sizeof(text), "%i", rate);
      font->DrawRun(targets, text, static_cast<int>(strlen(text)), CVector2{box.right + 5.0f, box.top - 2.0f},
                    kIntervalColour, DrawMode_Alpha, 0, 1.0f);
    }
  }
  else if (mode == 1)
  {
    const int count = BuildCpuTimePoints(box, points);
    if (count > 0)
      DrawPolyline(targets, points, count, kGraphLineWidth, CDrawParams(DrawMode_Alpha, kCpuTimeColour));
  }
}

void CFrameTimer::DrawStatistics(std::vector<CImageD3D*>& targets, CFontBase& font, const CIntPoint& renderSize,
                                 int32_t renderBufferBytes, int32_t windowHeight) const
{
  FillBox(targets, CRectF{0.0f, 0.0f, kPanelWidth, static_cast<float>(windowHeight)}, kPanelColour);
  COverlayLines lines(targets, font);
  const CRenderStats& stats = g_Renderer.m_Stats;
  // The renderer here keeps no vertex, triangle or pixel totals.
  const uint64_t vertices = 0;
  const uint64_t triangles = 0;
  const uint64_t pixels = 0;
  // Negative sizes become 0 before the cast, which would otherwise make them huge, and the product
  // is formed in 64 bits.
  const uint64_t area = static_cast<uint64_t>(std::max(renderSize.x, 0)) * static_cast<uint64_t>(std::max(renderSize.y, 0));

  char median[256];
  lines.Printf(0, "Build: %s", GetBuildDateText());
  lines.Printf(1, "Render resolution: %ix%i", renderSize.x, renderSize.y);
  lines.Printf(2, "CPU time: %s", m_CpuTimes.FormatMedian(median));
  lines.Printf(4, "Vertices: %" PRIu64 "K", vertices / 1024);
  lines.Printf(5, "Triangles: %" PRIu64 "K", triangles / 1024);
  lines.Printf(6, "Pixels: %" PRIu64 "M", pixels / 1048576);
  struct CCounterLine
  {
    const char* m_pLabel;
    int32_t m_iValue;
  };
  const CCounterLine counters[] = {
    {"Clears: ", stats.m_iClears},
    {"Strip draws: ", stats.m_iStripDraws},
    {"Indexed draws: ", stats.m_iIndexedDraws},
    {"Buffer draws: ", stats.m_iDraws},
    {"Buffer updates: ", stats.m_iConstantUploads},
    {"Set Vertex buffers: ", stats.m_iVertexBufferChanges},
    {"Set Index buffers: ", stats.m_iIndexBufferChanges},
    {"Set Other buffers: ", stats.m_iLayoutChanges},
    {"Set Pixel shaders: ", stats.m_iPixelProgramChanges},
    {"Set Vertex shaders: ", stats.m_iVertexProgramChanges},
    {"Creation: ", stats.m_iBufferCreations},
    {"Texture creates: ", stats.m_iTextureCreations},
    {"Set Shader resources: ", stats.m_iTextureChanges},
    {"Set Samplers: ", stats.m_iSamplerChanges},
    {"Set RenderTargets: ", stats.m_iRenderTargetChanges},
    {"Set Blendstates: ", stats.m_iBlendChanges},
    {"Map/Unmap: ", stats.m_iVertexAllocations},
  };
  int line = 7;
  for (const CCounterLine& counter : counters)
    lines.Printf(line++, "%s%i", counter.m_pLabel, counter.m_iValue);
  lines.Printf(24, "Overdraw: %" PRIu64, area ? pixels / area : 0);
  lines.Printf(25, "Render buffers: %iMiB", static_cast<int>(renderBufferBytes / kMiB));
  lines.Printf(26, "Textures buffers: %i, %iMiB", g_Renderer.m_iTextureCount,
               static_cast<int>(g_Renderer.m_iTextureBytes / kMiB));
  lines.Printf(27, "Image buffers: %i, %iMiB", ImageLiveCount(), static_cast<int>(ImageLiveBytes() / kMiB));

  // Laid out in place: the formatter keeps slices of this buffer.
  char features[sizeof(m_szFeatures) + 16];
  // The label's 10 characters fit into the 16 extra bytes; sizeof needs m_szFeatures to be an
  // array.
  snprintf(features, sizeof(features), "Features: %s", m_szFeatures);
  CFontFormatter formatter;
  formatter.Layout(features, &font, static_cast<int>(kFeaturesWidth), font.m_iLineHeight, 1.0f, nullptr, nullptr, nullptr, 0);
  for (int i = 0; i < formatter.m_iCount; ++i)
  {
    const CFormatSegment& part = formatter.m_aSegments[i];
    lines.DrawRun(part.m_Text.m_pText, part.m_Text.m_iLength,
                  CVector2{kTextLeft + part.m_fX, lines.LineY(kFeaturesLine) + part.m_fY});
  }
  const float lineHeight = static_cast<float>(font.m_iLineHeight);
  // The bottom edge of the last segment, measured from the top of the features text.
  const float h = formatter.m_iCount == 0 ? 0.0f : formatter.m_aSegments[formatter.m_iCount - 1].m_fY + lineHeight;
  // Turns that height into rows for the adapter text to skip. With a line height of 20 and one
  // line, 39 / 20 = 1.95 rounds to 2.
  const int n = lineHeight > 0.0f ? RoundHalfAway((h + lineHeight - 1.0f) / lineHeight) : 0;

  const std::string adapter = g_Renderer.GetAdapterInfo();
  int adapterLine = kFeaturesLine + 1 + n;
  size_t start = 0;
  // Draws one row per '\n'-separated piece. An empty piece draws nothing but still takes a row,
  // and a final '\n' adds none.
  while (start < adapter.size())
  {
    size_t end = adapter.find('\n', start);
    if (end == std::string::npos)
      end = adapter.size();
    lines.DrawRun(adapter.c_str() + start, static_cast<int>(end - start), CVector2{kTextLeft, lines.LineY(adapterLine)});
    ++adapterLine;
    start = end + 1;
  }
}

// The moment this source file was compiled, so it stays the same when only other sources are
// rebuilt.
const char* GetBuildDateText() { return __DATE__ " " __TIME__; }
