// The processed art mesh of a wavey art object (a 4200 x 1400 picture, three
// tiles) loaded from its ".tvt" against the same mesh built from its image
// (its tiles' strips read back from the GPU and reworked). Each pass waits
// for the GPU. The ratio printed is meshes per millisecond from the cache
// over built, with a goal of at least 2 (on a software GL driver reading
// buffers back costs little, so the two stay closer than that). A third
// run times a cached pass piece by piece, as the load takes them, to name
// what it still costs: both sides upload the same buffers and wait for the
// same GPU, and that shared part bounds the ratio.

#include "BenchFolder.h"
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"
#include "../tests/source/MadeTreeCache.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kPictureWidth = 4200;
constexpr int kPictureHeight = 1400;

struct CBench
{
  bool m_bReady = false;
  // Runs the packer.
  CSystem_Win32 m_System;
  CKestrune_ResourceHandler m_Handler;
  CLevel m_Level;
  CObject_Gfx_Wavey* m_pWavey = nullptr;
  double m_fLoadedMs = 0.0;
  double m_fBuiltMs = 0.0;
  // The pieces of a cached pass.
  enum EPart
  {
    kFingerprint,
    kRead,
    kScan,
    kUpload,
    kWait,
    kRelease,
    kParts
  };
};

// The polygon packer beside the benchmark, as the game finds it beside itself.
std::string g_sPacker;

CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  s_pBench->m_System.m_bBatch = 1;
  if (!EnsureTestRenderer(64, 32))
    return nullptr;
  std::error_code error;
  // The complete sample tree under the bench's picture: the level's
  // services load the tree's own art beside it.
  const fs::path work = MakeBenchFolder("bench_artmesh");
  if (const std::string failed = MadeTreeCache::MakeRunCommandTree(work); !failed.empty())
  {
    fprintf(stderr, "the sample tree was not made: %s\n", failed.c_str());
    return nullptr;
  }
  fs::create_directories(work / "data" / "art", error);
  fs::current_path(work, error);
  SetFingerprintChecks(true);
  // Polygon-packed tiles, as the game's art is: many small pieces.
  g_Renderer.m_bTexturePacker = !g_sPacker.empty() && fs::exists(g_sPacker, error);
  if (g_Renderer.m_bTexturePacker)
    SetTexturePackerPath(g_sPacker.c_str());
  {
    // Reeds: thin stalks on transparent ground, so the tiles pack into
    // many small pieces as real art does.
    CImageD3D picture;
    picture.Create(kPictureWidth, kPictureHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
    picture.Fill(0);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(picture.m_Pixels.Data());
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
      {
        const int stalk = (x + (y * y) / 9000) % 97;
        if (stalk < 5 && y > (x * 37) % 600)
          pixels[y * picture.m_iTextureWidth + x] = 0xFF3E7A2Eu;
      }
    if (!SavePng(picture, "data/art/reeds.png", false))
      return nullptr;
  }
  InitObjectDefs(false);
  g_GameServices.m_pResourceHandler = &s_pBench->m_Handler;
  const std::string json = "[{\"type\":\"gfx_wavey\",\"id\":5,\"pos\":\"2100,700\",\"size\":\"4200,1400\","
                           "\"texture_format\":\"uncompressed_premul\",\"gfx\":{\"image\":\"art/reeds\","
                           "\"area\":\"0,0,4200,1400\"}}]";
  rapidjson::Document document;
  if (!JsonParseText(document, json.data(), json.size()))
    return nullptr;
  CLevel& level = s_pBench->m_Level;
  level.m_sName = "artmeshbench";
  if (!level.CreateObjects(document))
    return nullptr;
  level.ComputeBounds();
  level.ResetRuntime();
  level.SetUp();
  s_pBench->m_pWavey = dynamic_cast<CObject_Gfx_Wavey*>(level.FindById(5, true));
  if (!s_pBench->m_pWavey || !s_pBench->m_pWavey->m_spMesh || s_pBench->m_pWavey->m_spMesh->m_lStrips.size() != 3 ||
      !fs::exists("processed/art/reeds_wavey.tvt"))
    return nullptr;
  s_pBench->m_bReady = true;
  return s_pBench;
}

// One pass as the game's object creation takes it, the GPU waited for;
// the mesh let go at its end. False when the cache did not load.
bool Pass(CBench& bench, bool fromCache, size_t& strips)
{
  const std::shared_ptr<CRenderStripGroup_VTT>& shared = bench.m_pWavey->m_spMesh;
  CRenderStripGroup_VTT mesh;
  mesh.m_sName = shared->m_sName;
  mesh.m_Deps = shared->m_Deps;
  bool ok = true;
  if (fromCache)
    ok = LoadProcessedMesh(mesh);
  else
    bench.m_pWavey->BuildMesh(mesh);
  g_Renderer.WaitForGpu();
  strips = mesh.m_lStrips.size();
  return ok;
}

void Mesh(benchmark::State& state, bool fromCache)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device or no mesh");
    return;
  }
  const std::shared_ptr<CRenderStripGroup_VTT>& shared = bench->m_pWavey->m_spMesh;
  int64_t passes = 0;
  size_t strips = 0;
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    ok = Pass(*bench, fromCache, strips) && ok;
    ++passes;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / std::max<int64_t>(passes, 1);
  (fromCache ? bench->m_fLoadedMs : bench->m_fBuiltMs) = ms;
  state.counters["strips"] = static_cast<double>(strips);
  size_t vertices = 0;
  for (const CRenderStrip_VTT& strip : shared->m_lStrips)
    vertices += static_cast<size_t>(strip.m_VertexBuffer.m_iCount);
  state.counters["vertices"] = static_cast<double>(vertices);
  if (!ok)
    state.SkipWithError("the cache did not load");
}

// A cached pass with LoadProcessedMesh's steps taken one by one, a clock
// reading between each; each part's microseconds are added to sums.
bool PartsPass(CBench& bench, double (&sums)[CBench::kParts])
{
  const std::shared_ptr<CRenderStripGroup_VTT>& shared = bench.m_pWavey->m_spMesh;
  using Clock = std::chrono::steady_clock;
  Clock::time_point marks[CBench::kParts + 1];
  bool ok = true;
  {
    CRenderStripGroup_VTT mesh;
    mesh.m_sName = shared->m_sName;
    mesh.m_Deps = shared->m_Deps;
    marks[0] = Clock::now();
    const std::string path = ProcessedMeshPath(mesh);
    ok = mesh.m_Deps.CheckFingerprint(path.c_str()) && ok;
    marks[1] = Clock::now();
    CByteArray bytes;
    ok = FileReadAll(path.c_str(), bytes) && ok;
    marks[2] = Clock::now();
    CByteStream stream(std::move(bytes));
    std::vector<CStripView_VTT> views;
    ok = ScanProcessedMeshVTT(stream, views) && ok;
    marks[3] = Clock::now();
    mesh.m_lStrips.resize(views.size());
    for (size_t i = 0; i < views.size(); ++i)
    {
      mesh.m_lStrips[i].CreateIndexBytes(views[i].m_pIndices, views[i].m_iIndexCount);
      mesh.m_lStrips[i].CreateVertexBytes(views[i].m_pVertices, views[i].m_iVertexCount);
    }
    marks[4] = Clock::now();
    g_Renderer.WaitForGpu();
    marks[5] = Clock::now();
  }
  marks[6] = Clock::now();
  for (int i = 0; i < CBench::kParts; ++i)
    sums[i] += std::chrono::duration<double, std::micro>(marks[i + 1] - marks[i]).count();
  return ok;
}

// The ratio from rounds that alternate the two sides, each side first in
// every other round: a busy machine's load changes within seconds, and two
// runs one after the other would each see a different machine. Medians of
// the rounds' ratios and of each side's pass time.
constexpr int kRounds = 31;
constexpr int kPassesPerRound = 20;

struct CInterleaved
{
  double m_fRatio = 0.0, m_fBuiltMs = 0.0, m_fLoadedMs = 0.0;
  double m_afPartUs[CBench::kParts] = {};
};

double Median(std::vector<double> values)
{
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

CInterleaved Interleaved(CBench& bench)
{
  auto round = [&bench](bool fromCache) {
    size_t strips = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPassesPerRound; ++i)
      Pass(bench, fromCache, strips);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           kPassesPerRound;
  };
  std::vector<double> ratios, built, loaded, parts[CBench::kParts];
  for (int r = 0; r < kRounds; ++r)
  {
    // The pieces of a cached pass, in the same round as the figures.
    double sums[CBench::kParts] = {};
    for (int i = 0; i < kPassesPerRound; ++i)
      PartsPass(bench, sums);
    for (int i = 0; i < CBench::kParts; ++i)
      parts[i].push_back(sums[i] / kPassesPerRound);
    double b, l;
    if (r % 2 == 0)
    {
      b = round(false);
      l = round(true);
    }
    else
    {
      l = round(true);
      b = round(false);
    }
    ratios.push_back(b / l);
    built.push_back(b);
    loaded.push_back(l);
  }
  CInterleaved figures{Median(ratios), Median(built), Median(loaded), {}};
  for (int i = 0; i < CBench::kParts; ++i)
    figures.m_afPartUs[i] = Median(parts[i]);
  return figures;
}

void CachedPassParts(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device or no mesh");
    return;
  }
  double sums[CBench::kParts] = {};
  bool ok = true;
  for (auto _ : state)
    ok = PartsPass(*bench, sums) && ok;
  if (!ok)
    state.SkipWithError("the cache did not load");
}

void MeshFromCache(benchmark::State& state) { Mesh(state, true); }
void MeshBuilt(benchmark::State& state) { Mesh(state, false); }
BENCHMARK(MeshBuilt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MeshFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedPassParts)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
  std::error_code error;
  g_sPacker = (fs::absolute(argv[0], error).parent_path() / "texture_packer").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CBench* bench = Setup();
  if (bench && bench->m_fLoadedMs > 0.0 && bench->m_fBuiltMs > 0.0)
  {
    const CInterleaved figures = Interleaved(*bench);
    std::printf("mesh from the cache %.3f ms, built %.3f ms (medians of %d alternating rounds)\n", figures.m_fLoadedMs,
                figures.m_fBuiltMs, kRounds);
    PrintGoal("art mesh (meshes per ms from the cache / built)", figures.m_fRatio, 2.0);
    const double* us = figures.m_afPartUs;
    if (us[CBench::kUpload] > 0.0)
    {
      // What a built pass shares with a cached one: the same buffers made,
      // waited for and let go. Built over that alone is the most the
      // ratio could reach with a cache that cost nothing else.
      const double builtUs = figures.m_fBuiltMs * 1000.0;
      const double sharedUs = us[CBench::kUpload] + us[CBench::kWait] + us[CBench::kRelease];
      const double ownUs = us[CBench::kFingerprint] + us[CBench::kRead] + us[CBench::kScan];
      std::printf("a cached pass: fingerprint %.1f us, file read %.1f us, record checks %.1f us, upload %.1f us, GPU "
                  "wait %.1f us, release %.1f us\n",
                  us[CBench::kFingerprint], us[CBench::kRead], us[CBench::kScan], us[CBench::kUpload], us[CBench::kWait],
                  us[CBench::kRelease]);
      std::printf("shared with a built pass (upload, wait, release) %.1f us: the ratio could reach at most %.2f; the "
                  "cache's own work %.1f us against the build's own %.1f us is %.2f\n",
                  sharedUs, builtUs / sharedUs, ownUs, builtUs - sharedUs, (builtUs - sharedUs) / std::max(ownUs, 1e-3));
    }
  }
  benchmark::Shutdown();
  return 0;
}
