// The image work of a cache build (conversion, bleeding, mip chains, block
// compression) over the pictures of the sample tree as the run command
// makes it (the data tools run once into a bench folder, or their tree kept
// by the tests is copied), once on one core and once on the image pool, in
// the same process. Prints the two times and their ratio, and fails when the
// pooled bytes differ from the one-core bytes. Only when the tools cannot
// make the tree does it work on made pictures, and it says so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/source/MadeTreeCache.h"
#include "BenchFolder.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/WorkerPool.h"

namespace
{
namespace fs = std::filesystem;

// The game's usual picture flags: mip-mapped and premultiplied.
constexpr uint32_t kPictureFlags = ImageFlag_Mipmapped | ImageFlag_Premultiplied;
// At most this many pixels of pictures, so that a brief CI run stays brief.
constexpr int64_t kMaxPixels = 24LL * 1024 * 1024;

bool g_bBytesDiffer = false;

struct CPicture
{
  std::string m_sName;
  std::vector<uint8_t> m_lPng;
};

std::vector<CPicture> FindPictures(const fs::path& data)
{
  std::vector<CPicture> pictures;
  std::error_code error;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(data, error), end; !error && it != end; it.increment(error))
  {
    if (it->is_regular_file() && it->path().extension() == ".png")
      paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  int64_t pixels = 0;
  for (const fs::path& path : paths)
  {
    std::ifstream in(path, std::ios::binary);
    CPicture picture{path.string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    CByteArray bytes(picture.m_lPng.data(), static_cast<int>(picture.m_lPng.size()));
    CImageBase probe;
    if (!DecodePng(probe, bytes, 0, nullptr))
      continue;
    pixels += static_cast<int64_t>(probe.m_iWidth) * probe.m_iHeight;
    pictures.push_back(std::move(picture));
    if (pixels >= kMaxPixels)
      break;
  }
  return pictures;
}

// Pictures of a few sizes and kinds when the tree has none.
std::vector<CPicture> MakePictures()
{
  std::vector<CPicture> pictures;
  std::mt19937 random(7);
  const int sides[] = {2048, 1024, 1024, 512, 512, 256, 300, 130};
  for (int i = 0; i < static_cast<int>(std::size(sides)); ++i)
  {
    const int side = sides[i];
    CImageBase image;
    image.Create(side, side, ImageFormat_BGRA, ImageFlag_KeepPixels);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
      {
        uint8_t* p = image.m_Pixels.Data() + (static_cast<int64_t>(y) * image.m_iTextureWidth + x) * 4;
        const int noise = static_cast<int>(random() % 32);
        p[0] = static_cast<uint8_t>(x + noise);
        p[1] = static_cast<uint8_t>(y * 3 + noise);
        p[2] = static_cast<uint8_t>(i % 2 ? p[1] : x + y);
        p[3] = static_cast<uint8_t>(i % 3 == 0 ? 255 : (x * 255) / side);
      }
    CByteArray png;
    EncodePng(image, png, false);
    pictures.push_back({"made_" + std::to_string(i), std::vector<uint8_t>(png.Data(), png.Data() + png.Size())});
  }
  return pictures;
}

// The decoded pictures, ready for the work (decoding is not timed).
std::vector<std::unique_ptr<CImageD3D>> Decode(const std::vector<CPicture>& pictures)
{
  std::vector<std::unique_ptr<CImageD3D>> images;
  for (const CPicture& picture : pictures)
  {
    auto image = std::make_unique<CImageD3D>();
    CByteArray bytes(picture.m_lPng.data(), static_cast<int>(picture.m_lPng.size()));
    DecodePng(*image, bytes, kPictureFlags, nullptr);
    if (image->m_uFormat == ImageFormat_24Bit)
      ConvertFormat(*image, ImageFormat_BGRA);
    images.push_back(std::move(image));
  }
  return images;
}

// Seconds of the work over every picture on that many threads (0: every
// core), and the bytes it made.
// The process's CPU seconds so far, every thread's.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double TimeWork(const std::vector<CPicture>& pictures, int threads, std::vector<std::vector<uint8_t>>& output,
                uint32_t extraFlags = 0, double* coresUsed = nullptr)
{
  SetImageWorkThreads(threads);
  std::vector<std::unique_ptr<CImageD3D>> images = Decode(pictures);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  for (std::unique_ptr<CImageD3D>& image : images)
    PrepareForUpload(*image, kPictureFlags | extraFlags);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (coresUsed)
    *coresUsed = seconds > 0.0 ? (CpuSeconds() - cpuStart) / seconds : 0.0;
  output.clear();
  for (const std::unique_ptr<CImageD3D>& image : images)
  {
    std::vector<uint8_t> bytes(image->m_Pixels.Data(), image->m_Pixels.Data() + image->m_Pixels.Size());
    bytes.push_back(static_cast<uint8_t>(image->m_uFormat));
    output.push_back(std::move(bytes));
  }
  return seconds;
}

void BM_CacheBuildImageWork(benchmark::State& state)
{
  const fs::path tree = MakeBenchFolder("cache_build_bench");
  const std::string failed = MadeTreeCache::MakeRunCommandTree(tree);
  if (!failed.empty())
    printf("CacheBuildBench: the sample tree could not be made (%s); timing made pictures instead\n", failed.c_str());
  std::vector<CPicture> pictures = failed.empty() ? FindPictures(tree / "data") : std::vector<CPicture>();
  const bool made = pictures.empty();
  if (made)
    pictures = MakePictures();
  double single = 0.0, pooled = 0.0, uncompressed = 0.0, cores = 0.0;
  bool same = true;
  for (auto _ : state)
  {
    std::vector<std::vector<uint8_t>> one, many, plain;
    single = TimeWork(pictures, 1, one);
    pooled = TimeWork(pictures, 0, many, 0, &cores);
    // What stays on one thread: everything but the compression.
    uncompressed = TimeWork(pictures, 1, plain, ImageLoad_NoCompression);
    same = same && one == many;
    state.SetIterationTime(pooled);
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  printf("CacheBuildBench: %zu %s pictures, one core %.3f s (%.3f s of it not compression), pooled on %u threads %.3f s "
         "(%.2f cores busy), ratio %.2f\n",
         pictures.size(), made ? "made" : "sample", single, uncompressed, threads, pooled, cores,
         pooled > 0.0 ? single / pooled : 0.0);
  state.counters["ratio"] = pooled > 0.0 ? single / pooled : 0.0;
  if (!same)
  {
    g_bBytesDiffer = true;
    state.SkipWithError("the pooled bytes differ from the one-core bytes");
  }
}
BENCHMARK(BM_CacheBuildImageWork)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

// A difference in the bytes fails the run (CTest runs the benchmarks briefly).
int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_bBytesDiffer ? 1 : 0;
}
