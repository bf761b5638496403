// The game's frame against a plain one, in the same process and the same GL
// context: the start screen, the table and the table in the editor, in the
// whole program on the sample tree our tools make, headless. The game's
// passes are recorded as the GPU layer draws them (each pass's render
// target, size, clears, draws, and per picture its draws sampled, with its
// sampler, the pixels those draws drew); the plain frame draws the same
// passes with plain GL (targets of the same sizes, the same clears, and per
// picture full-screen quads sampling it as the game's draws did, as many
// pixels as they drew, the last cut to the rows left over; one simple
// shader) and swaps. Printed per state: a "ratio" line, plain time over
// ours for the wall and the CPU time of the whole process (the GL driver's
// rasterizer threads too); per pass, both sides' times with every pass
// waiting for the GPU, and the plain frame's again with as many draws as
// ours (what the game's number of draws costs the driver); and what made the
// game's frames wait for the GPU (read-backs, own-frame query results,
// flushes, ring waits, writes into what the frame drew with).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditorBench.h"
#include "SceneArrival.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/Platform/GpuPlainFrame.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kTable[] = "bumbleglen_table";


struct CTimes
{
  double m_fWall = 0.0, m_fCpu = 0.0;
};

struct CScene
{
  const char* m_pName = "";
  bool m_bTable = false;
  bool m_bEditor = false;
  // Filled by the run, per frame.
  std::vector<CTimes> m_lOurs, m_lPlain; // one per round
  std::vector<CGpuFramePass> m_lPasses;
  std::vector<double> m_lFills;
  std::vector<double> m_lPlainWall, m_lPlainCpu, m_lDrawsWall, m_lDrawsCpu;
  int32_t m_iRecorded = 0, m_iOtherFrames = 0, m_iPlainTimed = 0, m_iPlainDrawCalls = 0;
  double m_fLeadWall = 0.0, m_fLeadCpu = 0.0;
  CGpuFrameWaits m_Waits;
  int32_t m_iWaitFrames = 0;
  int32_t m_iWidth = 0, m_iHeight = 0;
  bool m_bRan = false;
};

CScene* g_pScene = nullptr;

// Levels load and the first run processes the tree's pictures beside the
// frames (and read them back): the warm-up waits until that is over.
bool Loading()
{
  const CKestrune_ResourceHandler* loader = g_GameServices.m_pResourceHandler;
  return loader && (loader->IsLoaderRunning() || loader->GetQueuedCount() > 0);
}


void AddWaits(CGpuFrameWaits& to, const CGpuFrameWaits& from)
{
  to.m_uReadBacks += from.m_uReadBacks;
  to.m_uOwnQueryReads += from.m_uOwnQueryReads;
  to.m_uFlushes += from.m_uFlushes;
  to.m_uFenceWaits += from.m_uFenceWaits;
  to.m_uWritesInUse += from.m_uWritesInUse;
  to.m_uCaptureReadBacks += from.m_uCaptureReadBacks;
}

// The platform loop as fast as the machine draws, on the start screen or
// from it to the table (paused there with the editor on). Once there:
// warm-up frames, recorded frames (each pass waits for the GPU), then
// rounds of timed frames of ours and of the plain frame, then plain frames
// timed pass by pass.
class CPlainSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    m_FramePacer.m_iFrame = 0;
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (game && ++m_iAllPasses > 20000)
      game->m_iQuit = 1;
    CScene& scene = *g_pScene;
    if (!game || !m_Arrival.Step(*game, kTable, scene.m_bTable, scene.m_bEditor))
    {
      CSystem_DirectX::RenderFrame();
      return;
    }
    const int warmUp = OnCi() ? 10 : 60;
    // The first recorded frame only makes the passes to match.
    const int recorded = OnCi() ? 4 : 21;
    // Short rounds, many of them, the best of each side kept: the other
    // work of a shared machine comes and goes between rounds.
    const int timed = OnCi() ? 8 : 20;
    const int rounds = OnCi() ? 6 : 9;
    const int plainProfiled = OnCi() ? 3 : 20;
    // The driver makes a shader variant per picture kind and sampler the
    // first time the plain frame draws it, as the game's warm-up did for its own.
    const int plainWarmUp = 4;
    if (m_iPasses < warmUp && Loading())
      m_iPasses = 0;
    const int step = m_iPasses++;
    if (step < warmUp)
    {
      CSystem_DirectX::RenderFrame();
      return;
    }
    int at = step - warmUp;
    if (at < recorded)
    {
      RecordFrame(at == 0, at + 1 == recorded);
      return;
    }
    at -= recorded;
    if (at < plainWarmUp)
    {
      // Both ways of drawing, for the pictures only the game's draw count reaches.
      PlainFrame(false, at % 2 == 1);
      return;
    }
    at -= plainWarmUp;
    if (at < 2 * timed * rounds)
    {
      const int round = at / (2 * timed), inRound = at % (2 * timed);
      const bool plain = inRound >= timed;
      const int frame = inRound % timed;
      std::vector<CTimes>& times = plain ? scene.m_lPlain : scene.m_lOurs;
      if (frame == 0)
      {
        times.resize(static_cast<size_t>(round) + 1);
        m_fCpuStart = ProcessCpuSeconds();
        m_WallStart = Clock::now();
      }
      if (plain)
        PlainFrame(false);
      else
      {
        CSystem_DirectX::RenderFrame();
        AddWaits(scene.m_Waits, g_Renderer.m_spContext->GetPresentedFrameWaits());
        ++scene.m_iWaitFrames;
      }
      if (frame + 1 == timed)
      {
        times.back().m_fWall = std::chrono::duration<double>(Clock::now() - m_WallStart).count() / timed;
        times.back().m_fCpu = (ProcessCpuSeconds() - m_fCpuStart) / timed;
      }
      return;
    }
    at -= 2 * timed * rounds;
    // Pass by pass, then again with as many draws as the game's.
    const bool asDraws = at >= plainProfiled;
    PlainFrame(true, asDraws);
    if (asDraws)
      scene.m_iPlainDrawCalls = m_Plain->GetDrawCalls();
    if (at + 1 == 2 * plainProfiled)
    {
      scene.m_lPlainWall = m_Plain->GetWallSeconds();
      scene.m_lPlainCpu = m_Plain->GetCpuSeconds();
      scene.m_lDrawsWall = m_Plain->GetWallSeconds(true);
      scene.m_lDrawsCpu = m_Plain->GetCpuSeconds(true);
      scene.m_iPlainTimed = plainProfiled;
      scene.m_iWidth = g_GameServices.m_iDisplayWidth;
      scene.m_iHeight = g_GameServices.m_iDisplayHeight;
      scene.m_bRan = !scene.m_lPasses.empty();
      RenderLock lock;
      m_Plain.reset();
      m_Recorder.reset();
      game->m_iQuit = 1;
    }
  }

private:
  void RecordFrame(bool first, bool last)
  {
    CScene& scene = *g_pScene;
    {
      RenderLock lock;
      if (first)
      {
        m_Recorder.reset(new CGpuFrameRecorder());
        m_Recorder->Start(*g_Renderer.m_spContext);
      }
      m_Recorder->BeginFrame();
    }
    CSystem_DirectX::RenderFrame();
    RenderLock lock;
    m_Recorder->EndFrame();
    if (first)
      m_Recorder->ClearFigures();
    if (!last)
      return;
    m_Recorder->Stop();
    scene.m_lPasses = m_Recorder->GetPasses();
    scene.m_iRecorded = m_Recorder->GetFrames();
    scene.m_iOtherFrames = m_Recorder->GetOtherFrames();
    scene.m_fLeadWall = m_Recorder->m_fLeadWallSeconds;
    scene.m_fLeadCpu = m_Recorder->m_fLeadCpuSeconds;
    m_Plain.reset(new CGpuPlainFrame());
    if (!m_Plain->Init(scene.m_lPasses, scene.m_iRecorded))
    {
      fprintf(stderr, "the plain frame could not be made\n");
      scene.m_lPasses.clear();
    }
    for (size_t i = 0; i < scene.m_lPasses.size(); ++i)
      scene.m_lFills.push_back(m_Plain->FillOf(i));
    m_Plain->End(*g_Renderer.m_spContext);
    g_Renderer.ResetStateCache();
  }

  void PlainFrame(bool timed, bool asGamesDraws = false)
  {
    RenderLock lock;
    m_Plain->Draw(timed, asGamesDraws);
    m_Plain->End(*g_Renderer.m_spContext);
    g_Renderer.ResetStateCache();
  }

  CSceneArrival m_Arrival;
  std::unique_ptr<CGpuFrameRecorder> m_Recorder;
  std::unique_ptr<CGpuPlainFrame> m_Plain;
  int m_iAllPasses = 0;
  int m_iPasses = 0;
  double m_fCpuStart = 0.0;
  Clock::time_point m_WallStart;
};

// The best round of each side: other builds share the machine.
CTimes Best(const std::vector<CTimes>& rounds)
{
  CTimes best{1e9, 1e9};
  for (const CTimes& round : rounds)
  {
    best.m_fWall = std::min(best.m_fWall, round.m_fWall);
    best.m_fCpu = std::min(best.m_fCpu, round.m_fCpu);
  }
  return best;
}

void Print(const CScene& scene)
{
  const CTimes ours = Best(scene.m_lOurs), plain = Best(scene.m_lPlain);
  printf("ratio %s: wall %.2f, CPU %.2f (plain over ours; ours %.1f ms wall, %.1f ms CPU; plain %.1f ms wall, %.1f ms "
         "CPU; %dx%d)\n",
         scene.m_pName, plain.m_fWall / ours.m_fWall, plain.m_fCpu / ours.m_fCpu, ours.m_fWall * 1e3, ours.m_fCpu * 1e3,
         plain.m_fWall * 1e3, plain.m_fCpu * 1e3, scene.m_iWidth, scene.m_iHeight);
  for (size_t round = 0; round < scene.m_lOurs.size() && round < scene.m_lPlain.size(); ++round)
    printf("  round %zu: ours %.1f / %.1f ms, plain %.1f / %.1f ms (wall / CPU)\n", round, scene.m_lOurs[round].m_fWall * 1e3,
           scene.m_lOurs[round].m_fCpu * 1e3, scene.m_lPlain[round].m_fWall * 1e3, scene.m_lPlain[round].m_fCpu * 1e3);
  const CGpuFrameWaits& w = scene.m_Waits;
  printf("  waits in %d frames of ours: %u read-backs, %u own-frame query reads, %u flushes, %u ring waits, %u writes "
         "into what the frame drew with (%u read-backs of captures)\n",
         scene.m_iWaitFrames, w.m_uReadBacks, w.m_uOwnQueryReads, w.m_uFlushes, w.m_uFenceWaits, w.m_uWritesInUse,
         w.m_uCaptureReadBacks);
  const double recorded = scene.m_iRecorded > 0 ? scene.m_iRecorded : 1;
  const double plainFrames = scene.m_iPlainTimed > 0 ? scene.m_iPlainTimed : 1;
  printf("  each pass waiting for the GPU (%d recorded frames, each draw of ours counted by a query of its own, %d "
         "others left out): before the first pass %.2f ms wall, %.2f ms CPU; \"as draws\": the plain frame with as "
         "many draws as ours (%d draw calls)\n",
         scene.m_iRecorded, scene.m_iOtherFrames, scene.m_fLeadWall / recorded * 1e3, scene.m_fLeadCpu / recorded * 1e3,
         scene.m_iPlainDrawCalls);
  printf("  %3s %-28s %10s %6s %7s %5s %9s %6s %9s %9s %9s %9s %9s %9s\n", "#", "target", "size", "clears", "draws", "pics",
         "Mpx drawn", "quads", "ours wall", "ours CPU", "plain wal", "plain CPU", "as draws", "draws CPU");
  constexpr int kColumns = 6;
  double sums[kColumns] = {};
  const auto perFrame = [&](const std::vector<double>& seconds, size_t i) {
    return i < seconds.size() ? seconds[i] / plainFrames * 1e3 : 0.0;
  };
  for (size_t i = 0; i < scene.m_lPasses.size(); ++i)
  {
    const CGpuFramePass& pass = scene.m_lPasses[i];
    char size[32];
    snprintf(size, sizeof(size), "%dx%d", pass.m_iWidth, pass.m_iHeight);
    const double values[kColumns] = {pass.m_fWallSeconds / recorded * 1e3, pass.m_fCpuSeconds / recorded * 1e3,
                                     perFrame(scene.m_lPlainWall, i),       perFrame(scene.m_lPlainCpu, i),
                                     perFrame(scene.m_lDrawsWall, i),       perFrame(scene.m_lDrawsCpu, i)};
    for (int k = 0; k < kColumns; ++k)
      sums[k] += values[k];
    std::string name = pass.m_bWindow ? std::string("(window)") : pass.m_sTarget;
    if (pass.m_iSource >= 0)
      name += " <" + std::to_string(pass.m_iSource);
    printf("  %3zu %-28.28s %10s %6d %7.1f %5zu %9.2f %6.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", i, name.c_str(), size,
           pass.m_iClears, pass.m_iDraws / recorded, pass.m_lSources.size(),
           static_cast<double>(pass.m_uSamples) / recorded * 1e-6,
           i < scene.m_lFills.size() ? scene.m_lFills[i] : 0.0, values[0], values[1], values[2], values[3], values[4],
           values[5]);
  }
  printf("  %3s %-28s %10s %6s %7s %5s %9s %6s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", "", "all passes", "", "", "", "", "",
         "", sums[0], sums[1], sums[2], sums[3], sums[4], sums[5]);
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path tree = MakeCompleteSampleTreeFor(kTable, "plain_frame_tree");
  if (tree.empty())
    return 1;
  std::vector<CScene> scenes(3);
  scenes[0].m_pName = "start screen";
  scenes[1].m_pName = "table";
  scenes[1].m_bTable = true;
  scenes[2].m_pName = "editor";
  scenes[2].m_bTable = scenes[2].m_bEditor = true;
  const int failed = PlayScenesOnCopies<CPlainSystem>(tree, scenes, g_pScene, &Print);
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
