// The fog image of a sample-sized world map (8192 x 4352, a quarter of the
// 192 x 102 grid revealed in patches) rebuilt by RebuildFogImage, against a
// plain draw of the same squares (each its own image draw) into the same
// target in the same run; prints the plain draw's time over the rebuild's
// as "ratio". Each pass ends by waiting for the GPU, so rasterising counts;
// one pass of each, as the software GL takes seconds over the full target.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchGpu.h"
#include "BenchFolder.h"
#include "Image_Tiled.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Vantro/ImageIO.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
namespace fs = std::filesystem;
constexpr int kFogWidth = 8192;
constexpr int kFogHeight = 4352;

struct CBench
{
  // Set as the last step of Setup, so a bench left half built by an early return is never handed
  // out.
  bool m_bReady = false;
  CKestrune_ResourceHandler m_Handler;
  CImageD3D m_Fog;
  CImageD3D m_Grid;
  CGfxItem m_Art;
  CFogBrushes m_Brushes;
  int m_iRevealed = 0;
};

// A white 64 x 64 brush whose shape is in its alpha alone. The soft one fades linearly from the
// centre at 31.5: pixel (31, 31) gets alpha 249, (0, 31) gets 3, and the corners, at distance
// 1.39, are clamped to 0. The hard one is opaque throughout.
std::shared_ptr<CImageD3D> Brush(bool soft)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(64, 64, ImageFormat_BGRA, 0);
  for (int y = 0; y < 64; ++y)
  {
    for (int x = 0; x < 64; ++x)
    {
      const float d = std::hypot(static_cast<float>(x) - 31.5f, static_cast<float>(y) - 31.5f) / 32.0f;
      const uint32_t alpha = soft ? static_cast<uint32_t>(255.0f * std::fmax(0.0f, 1.0f - d)) : 255u;
      // Rows are stepped by the texture's width, which need not equal the image's 64.
      reinterpret_cast<uint32_t*>(image->m_Pixels.Data())[y * image->m_iTextureWidth + x] = (alpha << 24) | 0xFFFFFFu;
    }
  }
  image->Upload();
  return image;
}

// Builds the bench on the first call and keeps it for the life of the process. A failed build is
// remembered too: the pointer is set before the first check, so later calls return null without
// trying again.
CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  if (!EnsureTestRenderer(64, 32))
    return nullptr;
  const char* root = std::getenv("VANTRO_SOURCE_DIR");
  const fs::path from = fs::path(root && root[0] ? root : VANTRO_SOURCE_DIR) / "data/shaders";
  std::error_code error;
  const fs::path work = MakeBenchFolder("bench_fog");
  fs::create_directories(work / "data/shaders", error);
  fs::create_directories(work / "data/map", error);
  fs::create_directories(work / "processed", error);
  for (const char* name : {"fogofwar_static.fx", "fogofwar_reveal.fx"})
  {
    if (!fs::copy_file(from / name, work / "data/shaders" / name, fs::copy_options::overwrite_existing, error))
      return nullptr;
  }
  // From here the relative paths below, for the shaders, the PNG and its packing, resolve in the
  // work folder. The shader files have to be copied in before this.
  fs::current_path(work, error);
  CKestrune_RenderResources& resources = GetRenderResources();
  RenderLock lock;
  for (EShaderPair pair : {kShaderFogOfWarStatic, kShaderFogOfWarReveal})
  {
    const CShaderPairRow& row = kShaderPairRows[pair];
    resources.m_aspShaders[pair] =
        LoadPixelShaderPair(s_pBench->m_Handler, row.m_pPixelName, row.m_iConstantBytes,
                            static_cast<DrawMode>(row.m_iBlendOrKind), row.m_eFormat, row.m_uBits != 0);
  }
  // Fog art of the sample map's shape.
  CImageD3D art;
  art.Create(1920, 1020, ImageFormat_BGRA, ImageFlag_KeepPixels);
  art.Fill(0xFFB0BCC8u);
  if (!SavePng(art, "data/map/clouds_static.png", false))
    return nullptr;
  s_pBench->m_Art.m_spImage = std::make_shared<CImagePackedRes>();
  if (!s_pBench->m_Art.m_spImage->m_Image.Pack("data/map/clouds_static", 0x2000000))
    return nullptr;
  s_pBench->m_Art.m_spImage->m_Image.UploadTiles();
  // Ten times the image's size, so one grid cell covers 100 x 100 units of the area.
  s_pBench->m_Art.m_Area = CFloatRect{0.0f, 0.0f, 19200.0f, 10200.0f};
  s_pBench->m_Brushes.m_spEraser = Brush(true);
  s_pBench->m_Brushes.m_spTexture = Brush(false);
  // A quarter revealed: the player's paths across the map, in patches.
  CImageD3D& grid = s_pBench->m_Grid;
  grid.Create(kMapRevealGridWidth, kMapRevealGridHeight, ImageFormat_8Bit, ImageFlag_NeverDirty);
  for (int y = 0; y < kMapRevealGridHeight; ++y)
  {
    for (int x = 0; x < kMapRevealGridWidth; ++x)
    {
      // A fixed formula, so every run reveals the same cells: (0, 0) gives 1.0 and is open, (0,
      // 10) gives about -0.13 and stays covered. Open cells are stored as 0.
      const bool open = std::sin(x * 0.11f) + std::cos(y * 0.17f + x * 0.03f) > 0.85f;
      grid.m_Pixels.Data()[y * grid.m_iTextureWidth + x] = open ? 0 : 0xFF;
      s_pBench->m_iRevealed += open ? 1 : 0;
    }
  }
  s_pBench->m_Fog.Create(kFogWidth, kFogHeight, 0, ImageFlag_RenderTarget);
  s_pBench->m_Fog.SetName("generated map");
  s_pBench->m_Fog.Upload();
  // Stops here if the target got no texture or the static fog shader has no custom draw mode,
  // rather than time draws that could not work.
  if (!s_pBench->m_Fog.m_spTexture || resources.DrawModeOf(kShaderFogOfWarStatic) < DrawMode_FirstCustom)
    return nullptr;
  s_pBench->m_bReady = true;
  return s_pBench;
}


// The same squares one image draw each, in the same two passes.
void PlainDraw(CBench& bench)
{
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D& fog = bench.m_Fog;
  PushRenderTarget(&fog);
  // Clears what the previous draw left, as both ways of drawing share this one target.
  ClearRenderTarget(0);
  CImage_Tiled& art = bench.m_Art.m_spImage->m_Image;
  const float w = static_cast<float>(fog.m_iWidth), h = static_cast<float>(fog.m_iHeight);
  art.Draw(scratch, CStripRect{0.0f, 0.0f, w, h},
           CStripRect{0.0f, 0.0f, static_cast<float>(art.m_iWidth), static_cast<float>(art.m_iHeight)},
           CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu));
  CImageD3D* eraser = bench.m_Brushes.m_spEraser.get();
  // The first pass blends 240-pixel squares over the art, the second erases with 130-pixel ones.
  // Both are wider than a cell's 42.67 pixels, so neighbouring squares overlap.
  for (int pass = 0; pass < 2; ++pass)
  {
    const float side = pass == 0 ? 240.0f : 130.0f;
    for (int y = 0; y < kMapRevealGridHeight; ++y)
    {
      for (int x = 0; x < kMapRevealGridWidth; ++x)
      {
        if (bench.m_Grid.m_Pixels.Data()[y * bench.m_Grid.m_iTextureWidth + x] != 0)
          continue;
        // The middle of the cell scaled to the target: column 0 lands at 21.33, column 191 at
        // 8170.67.
        const CVector2 centre{(x + 0.5f) * w / kMapRevealGridWidth, (y + 0.5f) * h / kMapRevealGridHeight};
        // The factor turns a random number below 2^31 into an angle below 6.23, just under a full
        // turn in radians.
        DrawImageScaled(scratch, centre, side, static_cast<float>(MinstdNext()) * 2.9e-9f,
                        CDrawParams(pass == 0 ? DrawMode_Alpha : DrawMode_Erase, 0x60FFFFFFu, eraser));
      }
    }
  }
  PopRenderTarget();
  ReleaseScratchImages(scratch);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FogRebuild(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device, fog shaders or 8192-wide target");
    return;
  }
  // Summed apart because the library's own time for an iteration covers both draws together.
  double rebuild = 0.0, plain = 0.0;
  int passes = 0;
  for (auto _ : state)
  {
    // Taking turns going first.
    for (int order = 0; order < 2; ++order)
    {
      auto start = std::chrono::steady_clock::now();
      // On even passes the rebuild goes first, on odd ones the plain draw; either way each runs
      // once a pass.
      if (order == passes % 2)
      {
        RebuildFogImage(bench->m_Fog, bench->m_Art, bench->m_Grid, bench->m_Brushes);
        RenderLock lock;
        // The clock is read only after this wait; without it the time would cover little more than
        // issuing the draws.
        WaitForGpu();
        rebuild += Seconds(start);
      }
      else
      {
        PlainDraw(*bench);
        RenderLock lock;
        WaitForGpu();
        plain += Seconds(start);
      }
    }
    ++passes;
  }
  state.counters["cells"] = bench->m_iRevealed;
  // Skips the line when nothing was timed, which also keeps the divisions from zero. A ratio above
  // 1 means the rebuild was the faster.
  if (passes > 0 && rebuild > 0.0)
    std::printf("FogBench: %d revealed cells, RebuildFogImage %.2f ms, plain draw %.2f ms, ratio %.2f\n",
                bench->m_iRevealed, 1000.0 * rebuild / passes, 1000.0 * plain / passes, plain / rebuild);
}
// The fixed count keeps the library from choosing its own number of iterations.
BENCHMARK(FogRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
