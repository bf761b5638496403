// A frame of 500 art objects ("gfx", each a 48 x 48 art item of one tiled
// picture, a fifth of them on parallax layers) drawn through the art kind's
// visibility and drawing, against plain image draws of the same 500 quads
// with the same picture, both uncompressed. Each frame waits for the GPU. The ratio printed is
// the plain frame's time over ours: at least 0.5 means the art kind costs
// no more than twice a plain draw.

#include "BenchFolder.h"
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
namespace fs = std::filesystem;

// The 500 objects form 25 columns and 20 rows. At steps of 50.4 and 33.6 pixels the last one ends
// near 1258 by 686, so the grid fits the 1280 x 720 target.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kObjects = 500;
constexpr int kColumns = 25;
constexpr float kSide = 48.0f;

// What both runs share. m_lArt points at objects owned by m_Level, so the level must keep them for
// as long as frames are drawn.
struct CBench
{
  bool m_bReady = false;
  CKestrune_ResourceHandler m_Handler;
  CLevel m_Level;
  CImageD3D m_Screen;
  CImageD3D m_Plain;
  std::vector<CObject_Gfx*> m_lArt;
  double m_fOursMs = 0.0;
  double m_fPlainMs = 0.0;
};

// Does its work on the first call. The bench is stored before anything can fail, so after a
// failure m_bReady stays false and later calls return null without trying again. It is not
// deleted, which keeps the resource handler pointer given to the game services valid.
CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  if (!EnsureTestRenderer(kWidth, kHeight))
    return nullptr;
  std::error_code error;
  // The complete sample tree under the bench's picture: the art kind's
  // services load the tree's own pictures beside it.
  const fs::path work = MakeSampleTreeBenchFolder("bench_art");
  if (work.empty())
    return nullptr;
  fs::create_directories(work / "data" / "art", error);
  // The picture is saved and loaded by relative paths, so the working folder has to be set before
  // either.
  fs::current_path(work, error);
  UseSourceData();
  {
    // A leaf: a green disc with a darker rim on transparent ground.
    CImageD3D picture;
    picture.Create(64, 64, ImageFormat_BGRA, ImageFlag_KeepPixels);
    picture.Fill(0);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(picture.m_Pixels.Data());
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
      {
        // Squared distance from the centre, which spares a root: 26 pixels out gives 676 and the
        // inner green, 27 gives 729 and the rim, 30 gives 900 and stays transparent.
        const int dx = x - 32, dy = y - 32, d = dx * dx + dy * dy;
        if (d < 900)
          pixels[y * picture.m_iTextureWidth + x] = d > 700 ? 0xFF2E6B2Eu : 0xFF59B34Au;
      }
    if (!SavePng(picture, "data/art/leaf.png", false))
      return nullptr;
  }
  InitObjectDefs(false);
  g_GameServices.m_pResourceHandler = &s_pBench->m_Handler;
  std::string json = "[";
  for (int i = 0; i < kObjects; ++i)
  {
    // Object 26 is in column 1, row 1: x 50.4 and y 33.6, written as area corner 50,33 and
    // position 74,57. Rows are closer together than the objects are tall, so neighbours overlap
    // and blend.
    const float x = (i % kColumns) * kSide * 1.05f, y = (i / kColumns) * kSide * 0.7f;
    const char* parallax = i % 5 == 0 ? ",\"parallax_scale\":-0.3" : "";
    char object[320];
    snprintf(object, sizeof(object),
             "%s{\"type\":\"gfx\",\"id\":%d,\"pos\":\"%d,%d\",\"size\":\"24,24\"%s,\"texture_format\":\"uncompressed_premul\",\"gfx\":{\"image\":\"art/leaf\","
             "\"area\":\"%d,%d,%d,%d\"}}",
             i ? "," : "", i + 10, static_cast<int>(x + 24), static_cast<int>(y + 24), parallax, static_cast<int>(x),
             static_cast<int>(y), static_cast<int>(kSide), static_cast<int>(kSide));
    json += object;
  }
  json += "]";
  rapidjson::Document document;
  if (!JsonParseText(document, json.data(), json.size()))
    return nullptr;
  CLevel& level = s_pBench->m_Level;
  level.m_sName = "artbench";
  if (!level.CreateObjects(document))
    return nullptr;
  level.ComputeBounds();
  level.ResetRuntime();
  level.SetUp();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    auto* art = dynamic_cast<CObject_Gfx*>(object.get());
    if (art && art->IsImageLoaded())
      s_pBench->m_lArt.push_back(art);
  }
  // A single object missing its image fails the set-up, as both sides must start from the same 500
  // quads.
  if (static_cast<int>(s_pBench->m_lArt.size()) != kObjects)
    return nullptr;
  RenderLock lock;
  if (!LoadPng(s_pBench->m_Plain, "data/art/leaf.png", 0))
    return nullptr;
  s_pBench->m_Plain.Upload();
  s_pBench->m_Screen.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  s_pBench->m_Screen.SetName("bench screen");
  // Set last, so that an early return above leaves the bench marked unusable.
  s_pBench->m_bReady = true;
  return s_pBench;
}

void Frame(benchmark::State& state, bool ours)
{
  // Set-up runs before the clock is read, so making the level and its pictures does not count
  // towards the frame time.
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device");
    return;
  }
  std::vector<CImageD3D*> scratch;
  int drawn = 0;
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state)
  {
    RenderLock lock;
    CDrawContext context;
    SetupDrawContext(&bench->m_Level, context, &scratch, &bench->m_Level.m_Scene, CVector3{-16.0f, -16.0f, 1.0f}, kWidth,
                     kHeight, 0xFFFFu, 0);
    PushRenderTarget(&bench->m_Screen);
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(0xFF203040u);
    drawn = 0;
    // The plain picture is 64 wide, so 48 / 64 draws it at 0.75, the size of the art items.
    const float scale = kSide / static_cast<float>(bench->m_Plain.m_iWidth);
    for (CObject_Gfx* art : bench->m_lArt)
    {
      if (ours)
      {
        // The visibility test is part of the cost measured for the art kind; the plain side has no
        // counterpart. Objects it rejects are left out of the drawn count.
        if (!art->IsVisible(context))
          continue;
        art->Draw(context);
      }
      else
      {
        // DrawImage is given the middle of the area: an area from 0,0 to 48,48 is drawn around
        // 24,24.
        const CFloatRect& r = art->m_Gfx.m_Area;
        DrawImage(scratch, CVector2{(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f},
                  CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, &bench->m_Plain), CVector2{scale, scale}, 0.0f);
      }
      ++drawn;
    }
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    // Waiting inside the loop makes the time cover the GPU's work and not just its submission. It
    // also comes before the scratch images are released, when the frame's draws are done with
    // them.
    g_Renderer.WaitForGpu();
    ReleaseScratchImages(scratch);
    ++frames;
  }
  // The benchmark library may call this several times with different iteration counts; each call
  // overwrites the stored mean, so the last one is what main compares. The lower bound of 1 avoids
  // dividing by zero.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / std::max<int64_t>(frames, 1);
  (ours ? bench->m_fOursMs : bench->m_fPlainMs) = ms;
  state.counters["drawn"] = static_cast<double>(drawn);
}

void ArtObjects(benchmark::State& state) { Frame(state, true); }
void PlainImages(benchmark::State& state) { Frame(state, false); }
// Real time is reported because time spent waiting for the GPU hardly shows as CPU time.
BENCHMARK(PlainImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArtObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Returns the bench the runs used. If a filter left the art run out, its time is still 0 and no
  // ratio is printed.
  CBench* bench = Setup();
  if (bench && bench->m_fOursMs > 0.0)
  {
    std::printf("art objects frame %.3f ms, plain images frame %.3f ms\n", bench->m_fOursMs, bench->m_fPlainMs);
    // Plain 2 ms against art 4 ms gives 0.5, which just meets the goal.
    PrintGoal("art frame (plain / ours)", bench->m_fPlainMs / bench->m_fOursMs, 0.5);
  }
  benchmark::Shutdown();
  return 0;
}
