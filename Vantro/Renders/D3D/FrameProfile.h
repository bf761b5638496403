#pragma once
// The frame profile: what each pass of a frame costs the GPU, its time
// (timestamp queries) and the pixels it filled (occlusion queries for the
// drawn samples, the target's area for each clear), with its draw count.
// Passes nest; a pass's figures are its own, without the passes inside it.
// Off (the default) every call returns at once and nothing reaches the GPU.
//
// Main thread, under the render lock, between BeginFrame and EndFrame (the
// renderer's frame hooks call both).

#include <cstdint>
#include <memory>
#include <vector>

class CGpuQuery;

struct CFramePassTotals
{
  const char* m_pName = nullptr; // a literal of the pass
  uint64_t m_uNanoseconds = 0;
  // Synchronous profiles only: the process's CPU time and the wall time
  // until the GPU finished the pass (a software driver's cost).
  uint64_t m_uCpuNanoseconds = 0;
  uint64_t m_uWallNanoseconds = 0;
  uint64_t m_uSamples = 0;       // drawn
  uint64_t m_uClearedPixels = 0;
  int64_t m_iDraws = 0;
  int32_t m_iFrames = 0;         // frames in which it ran
};

class CFrameProfile
{
public:
  CFrameProfile();
  ~CFrameProfile();
  CFrameProfile(const CFrameProfile&) = delete;
  CFrameProfile& operator=(const CFrameProfile&) = delete;

  // Turning it off drops the open frame's queries.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_bEnabled; }
  // Each pass waits for the GPU to finish it before the next begins, so
  // that the CPU time the process spent on it (a software driver draws on
  // the CPU) is its own. Slows the frame down.
  void SetSynchronous(bool synchronous) { m_bSynchronous = synchronous; }

  void BeginFrame();
  void EndFrame();
  // The name must outlive the profile (a string literal).
  void PushPass(const char* name);
  void PopPass();
  // Counted into the open pass.
  void AddClearedPixels(uint64_t pixels);

  // The finished frames' queries folded into the totals; with wait, also
  // those the GPU has not answered yet.
  void Collect(bool wait);
  const std::vector<CFramePassTotals>& GetTotals() const { return m_lTotals; }
  int32_t GetFrameCount() const { return m_iFrames; }
  // Totals and frames back to none (queries in flight are dropped).
  void Reset();

private:
  struct CSegment
  {
    int32_t m_iPass = 0;
    std::shared_ptr<CGpuQuery> m_spStart, m_spEnd, m_spSamples;
  };
  struct CFrame
  {
    std::vector<CSegment> m_lSegments;
    std::vector<int32_t> m_lPassesRun;
  };

  int32_t PassIndex(const char* name);
  std::shared_ptr<CGpuQuery> TakeQuery(bool timestamp);
  // Ends the open segment and starts one of the pass on top of the stack.
  void Switch();
  bool Fold(CFrame& frame, bool wait);
  void Recycle(CFrame& frame);

  bool m_bEnabled = false;
  bool m_bSynchronous = false;
  int64_t m_iCpuAtSwitch = 0, m_iWallAtSwitch = 0;
  std::shared_ptr<CGpuQuery> m_spFinished;
  bool m_bInFrame = false;
  int32_t m_iFrames = 0;
  std::vector<int32_t> m_lStack;
  std::vector<CFramePassTotals> m_lTotals;
  CFrame m_Open;
  CSegment m_Current;
  bool m_bHasCurrent = false;
  int64_t m_iDrawsAtStart = 0;
  std::vector<CFrame> m_lPending;
  std::vector<std::shared_ptr<CGpuQuery>> m_lFreeTimestamps, m_lFreeSamples;
  const void* m_pDevice = nullptr; // the one the free queries belong to
};

CFrameProfile& GetFrameProfile();

// A pass of the profile for the scope.
class CProfilePass
{
public:
  explicit CProfilePass(const char* name) : m_bOn(GetFrameProfile().IsEnabled())
  {
    if (m_bOn)
      GetFrameProfile().PushPass(name);
  }
  ~CProfilePass()
  {
    if (m_bOn)
      GetFrameProfile().PopPass();
  }
  CProfilePass(const CProfilePass&) = delete;
  CProfilePass& operator=(const CProfilePass&) = delete;

private:
  bool m_bOn;
};
