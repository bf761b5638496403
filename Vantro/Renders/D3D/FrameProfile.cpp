/*
 * Splits a frame's GPU work into consecutive segments at pass changes and later adds the measured
 * figures to per-pass totals. BeginFrame, PushPass, PopPass and EndFrame change a stack of pass
 * indices and call Switch, which closes the running segment and opens one for the pass now on top.
 * Finished frames queue in m_lPending until Collect finds their results, Fold adds them up and
 * Recycle hands the queries back for reuse. A pass index is a position in m_lTotals, so entries
 * there must not be removed or reordered.
 */
#include "Vantro/Renders/D3D/FrameProfile.h"

#include <cstring>

#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// What the frame draws outside every named pass.
constexpr const char kUnnamedPass[] = "other";
// Frames whose queries may be in flight before the oldest is waited for.
constexpr size_t kMaxPendingFrames = 4;

// The first counter is widened so that the whole sum is done in 64 bits. Switch uses only the
// difference between two calls.
int64_t DrawsSoFar()
{
  const CRenderStats& stats = g_Renderer.m_Stats;
  return static_cast<int64_t>(stats.m_iDraws) + stats.m_iIndexedDraws + stats.m_iStripDraws;
}
} // namespace

CFrameProfile::CFrameProfile() = default;
CFrameProfile::~CFrameProfile() = default;

CFrameProfile& GetFrameProfile()
{
  // Never destroyed: its queries must not outlive the renderer's shutdown.
  static CFrameProfile* s_pProfile = new CFrameProfile();
  return *s_pProfile;
}

void CFrameProfile::SetEnabled(bool enabled)
{
  if (!enabled && m_bInFrame)
  {
    // The open occlusion query has to end before its segment is dropped, or the context would keep
    // counting into it. Draws and cleared pixels already added to the totals stay there.
    if (m_bHasCurrent && g_Renderer.m_spContext)
      g_Renderer.m_spContext->End(m_Current.m_spSamples.get());
    m_Open = CFrame();
    m_Current = CSegment();
    m_bHasCurrent = false;
    m_lStack.clear();
    m_bInFrame = false;
  }
  m_bEnabled = enabled;
}

// Linear search that adds a pass at its first use. Equal names from different literals share one
// entry; the pointer test only saves the strcmp.
int32_t CFrameProfile::PassIndex(const char* name)
{
  for (size_t i = 0; i < m_lTotals.size(); ++i)
  {
    if (m_lTotals[i].m_pName == name || strcmp(m_lTotals[i].m_pName, name) == 0)
      return static_cast<int32_t>(i);
  }
  CFramePassTotals totals;
  totals.m_pName = name;
  m_lTotals.push_back(totals);
  return static_cast<int32_t>(m_lTotals.size() - 1);
}

std::shared_ptr<CGpuQuery> CFrameProfile::TakeQuery(bool timestamp)
{
  // Queries of another device (a new run) are of no use.
  if (m_pDevice != g_Renderer.m_spDevice.get())
  {
    m_pDevice = g_Renderer.m_spDevice.get();
    m_spFinished.reset();
    m_lFreeTimestamps.clear();
    m_lFreeSamples.clear();
  }
  std::vector<std::shared_ptr<CGpuQuery>>& free = timestamp ? m_lFreeTimestamps : m_lFreeSamples;
  if (!free.empty())
  {
    std::shared_ptr<CGpuQuery> query = std::move(free.back());
    free.pop_back();
    return query;
  }
  std::shared_ptr<CGpuQuery> query;
  if (g_Renderer.m_spDevice)
    g_Renderer.m_spDevice->CreateQuery(timestamp ? GpuQuery_Timestamp : GpuQuery_Occlusion, query);
  return query;
}

// For a frame that pushes A, pushes B inside it and pops both, the segments are the start marker,
// other, A, B, A, other. A's figures are the sum of its two segments, without B's.
void CFrameProfile::Switch()
{
  CGpuContext* context = g_Renderer.m_spContext.get();
  if (!context)
    return;
  std::shared_ptr<CGpuQuery> stamp = TakeQuery(true);
  if (m_bSynchronous)
  {
    if (!m_spFinished)
      g_Renderer.m_spDevice->CreateQuery(GpuQuery_Event, m_spFinished);
    // The event query is polled until the GPU has finished the closing segment's work, so the
    // clocks read below include it. A failed GetData also ends the loop.
    context->End(m_spFinished.get());
    bool done = false;
    while (GpuSucceeded(context->GetData(m_spFinished.get(), &done, 0)) && !done)
    {
    }
    const int64_t cpu = Sys_ProcessCpuNs(), wall = Sys_MonotonicNs();
    if (m_bHasCurrent)
    {
      CFramePassTotals& totals = m_lTotals[static_cast<size_t>(m_Current.m_iPass)];
      totals.m_uCpuNanoseconds += static_cast<uint64_t>(cpu - m_iCpuAtSwitch);
      totals.m_uWallNanoseconds += static_cast<uint64_t>(wall - m_iWallAtSwitch);
    }
    m_iCpuAtSwitch = cpu;
    m_iWallAtSwitch = wall;
  }
  if (m_bHasCurrent)
  {
    context->End(m_Current.m_spSamples.get());
    // One stamp both ends this segment and starts the next, so a segment needs a single timestamp
    // query.
    context->End(stamp.get());
    m_Current.m_spEnd = stamp;
    const int64_t draws = DrawsSoFar();
    m_lTotals[static_cast<size_t>(m_Current.m_iPass)].m_iDraws += draws - m_iDrawsAtStart;
    m_iDrawsAtStart = draws;
    m_Open.m_lSegments.push_back(std::move(m_Current));
  }
  else
  {
    // The frame's first stamp is the start of its first segment.
    context->End(stamp.get());
    CSegment start;
    start.m_iPass = -1;
    start.m_spEnd = stamp;
    m_Open.m_lSegments.push_back(std::move(start));
    m_iDrawsAtStart = DrawsSoFar();
  }
  m_Current = CSegment();
  m_bHasCurrent = false;
  // EndFrame empties the stack first: the last segment is closed and none is opened, so the next
  // frame begins with a start marker again.
  if (m_lStack.empty())
    return;
  m_Current.m_iPass = m_lStack.back();
  m_Current.m_spSamples = TakeQuery(false);
  context->Begin(m_Current.m_spSamples.get());
  m_bHasCurrent = true;
  // A pass that runs in several segments is listed once, so EndFrame adds one frame to it, not one
  // per segment.
  bool seen = false;
  for (int32_t pass : m_Open.m_lPassesRun)
    seen = seen || pass == m_Current.m_iPass;
  if (!seen)
    m_Open.m_lPassesRun.push_back(m_Current.m_iPass);
}

void CFrameProfile::BeginFrame()
{
  if (!m_bEnabled || m_bInFrame)
    return;
  m_bInFrame = true;
  m_lStack.assign(1, PassIndex(kUnnamedPass));
  Switch();
}

void CFrameProfile::EndFrame()
{
  if (!m_bEnabled || !m_bInFrame)
    return;
  m_lStack.clear();
  Switch();
  m_bInFrame = false;
  ++m_iFrames;
  for (int32_t pass : m_Open.m_lPassesRun)
    ++m_lTotals[static_cast<size_t>(pass)].m_iFrames;
  m_lPending.push_back(std::move(m_Open));
  m_Open = CFrame();
  Collect(false);
}

void CFrameProfile::PushPass(const char* name)
{
  if (!m_bEnabled || !m_bInFrame || !name)
    return;
  m_lStack.push_back(PassIndex(name));
  Switch();
}

void CFrameProfile::PopPass()
{
  // The frame's own pass stays at the bottom.
  if (!m_bEnabled || !m_bInFrame || m_lStack.size() <= 1)
    return;
  m_lStack.pop_back();
  Switch();
}

void CFrameProfile::AddClearedPixels(uint64_t pixels)
{
  if (m_bEnabled && m_bInFrame && m_bHasCurrent)
    m_lTotals[static_cast<size_t>(m_Current.m_iPass)].m_uClearedPixels += pixels;
}

bool CFrameProfile::Fold(CFrame& frame, bool wait)
{
  CGpuContext* context = g_Renderer.m_spContext.get();
  if (!context)
    return true;
  // Results stay in these local arrays until the whole frame has answered. A frame given up
  // halfway can then be folded again later without counting anything twice.
  std::vector<uint64_t> stamps(frame.m_lSegments.size()), samples(frame.m_lSegments.size());
  for (size_t i = 0; i < frame.m_lSegments.size(); ++i)
  {
    CSegment& segment = frame.m_lSegments[i];
    GpuResult result;
    while ((result = context->GetData(segment.m_spEnd.get(), &stamps[i], 0)) == kGpuFalse && wait)
    {
    }
    if (result == kGpuFalse)
      return false;
    // A failed query counts nothing.
    if (!GpuSucceeded(result))
      stamps[i] = i > 0 ? stamps[i - 1] : 0;
    if (segment.m_spSamples)
    {
      while ((result = context->GetData(segment.m_spSamples.get(), &samples[i], 0)) == kGpuFalse && wait)
      {
      }
      if (result == kGpuFalse)
        return false;
    }
  }
  // Segment 0 is the start marker and only supplies a stamp. With stamps 100, 130 and 180, segment
  // 1 adds 30 and segment 2 adds 50 to its pass.
  for (size_t i = 1; i < frame.m_lSegments.size(); ++i)
  {
    const CSegment& segment = frame.m_lSegments[i];
    if (segment.m_iPass < 0)
      continue;
    CFramePassTotals& totals = m_lTotals[static_cast<size_t>(segment.m_iPass)];
    if (stamps[i] > stamps[i - 1])
      totals.m_uNanoseconds += stamps[i] - stamps[i - 1];
    totals.m_uSamples += samples[i];
  }
  return true;
}

void CFrameProfile::Recycle(CFrame& frame)
{
  for (CSegment& segment : frame.m_lSegments)
  {
    if (segment.m_spEnd)
      m_lFreeTimestamps.push_back(std::move(segment.m_spEnd));
    if (segment.m_spSamples)
      m_lFreeSamples.push_back(std::move(segment.m_spSamples));
  }
  frame.m_lSegments.clear();
}

void CFrameProfile::Collect(bool wait)
{
  size_t done = 0;
  // Oldest first, stopping at the first unanswered frame. With five frames pending and wait false,
  // the first is waited for and the other four are only polled.
  while (done < m_lPending.size())
  {
    const bool mustWait = wait || m_lPending.size() - done > kMaxPendingFrames;
    if (!Fold(m_lPending[done], mustWait))
      break;
    Recycle(m_lPending[done++]);
  }
  m_lPending.erase(m_lPending.begin(), m_lPending.begin() + static_cast<std::ptrdiff_t>(done));
}

void CFrameProfile::Reset()
{
  for (CFrame& frame : m_lPending)
    Recycle(frame);
  m_lPending.clear();
  m_lFreeTimestamps.clear();
  m_lFreeSamples.clear();
  // Entries keep their names and positions, because the pass stack and the segments refer to them
  // by index.
  for (CFramePassTotals& totals : m_lTotals)
    totals = CFramePassTotals{totals.m_pName, 0, 0, 0, 0, 0, 0, 0};
  m_iFrames = 0;
}
