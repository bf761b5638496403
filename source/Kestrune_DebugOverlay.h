#pragma once
// The application's frame-timing block and the two developer displays drawn
// from it: the frame-interval or CPU-time graph with the frame rate, and the
// performance overlay with the renderer's counters, the image memory and the
// adapter text.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/FramePacer.h"
#include "Vantro/Matrix.h"
#include "Vantro/Utils.h"
#include "Vantro/ValueText.h"

class CFontBase;
class CImageD3D;

class CFrameTimer
{
public:
  static constexpr int kStampCount = 60;
  // The frame rate is taken over this many intervals.
  static constexpr int kRateSpan = 20;
  // Points of a graph: one per interval (or sample) but the newest.
  static constexpr int kMaxGraphPoints = kStampCount - 1;
  // Text lines of the overlay before the features.
  static constexpr int kFeaturesLine = 28;
  static constexpr float kFeaturesWidth = 380.0f;

  CFrameTimer() { Restart(); }

  // Empties the ring of frame stamps and starts the frame clock now.
  void Restart();
  // Start of a frame: the frame clock's milliseconds join the ring and the
  // CPU stopwatch starts.
  void BeginFrame();
  // End of a frame: the CPU time of the frame joins its ring.
  void EndFrame();
  // Writes one stamp at the next index (BeginFrame's ring step).
  void AddStamp(uint32_t milliseconds);
  // Stamp i counted from the oldest (0) held.
  uint32_t GetStamp(int i) const;

  // The graph box for a render height: left 0.25 H, top 0.07685185 H,
  // 0.13888888 H wide, 0.046296295 H high.
  static CFloatRect GraphBox(float renderHeight);
  // The interval graph's points (mode 0), oldest first; 0 points with 2
  // stamps or fewer.
  int BuildIntervalPoints(const CFloatRect& box, CVector2 (&out)[kMaxGraphPoints]) const;
  // The CPU-time graph's points (mode 1); the newest sample is left out.
  int BuildCpuTimePoints(const CFloatRect& box, CVector2 (&out)[kMaxGraphPoints]) const;
  // 20000 / the span of the last 20 intervals in milliseconds, rounded half
  // away from zero; -1 with fewer than 21 stamps or a span of 0.
  int32_t GetFrameRate() const;

  // Mode 0 the frame intervals and the rate (in the font, when given), mode
  // 1 the CPU frame times.
  void DrawGraph(std::vector<CImageD3D*>& targets, int mode, float renderHeight, CFontBase* font) const;
  // The overlay panel of the window's height, in the font, with the render
  // size and the bytes of the render resources' render images.
  void DrawStatistics(std::vector<CImageD3D*>& targets, CFontBase& font, const CIntPoint& renderSize,
                      int32_t renderBufferBytes, int32_t windowHeight) const;

  CStopwatch m_FrameClock;
  uint32_t m_auStamps[kStampCount] = {};
  int32_t m_iStampCount = 0;
  int32_t m_iNextStamp = 0;
  // The active render options' short names, written by the render step.
  char m_szFeatures[256] = {};
  CFrameTimeStats m_CpuTimes;
};

// The build's compile date and time, "Sep 26 2021 09:51:35".
const char* GetBuildDateText();
