// Image loading: PNG decode and block compression in megapixels per second
// (ours beside stb_dxt's own block loop, one core), and loading 500 small
// images cold (PNG -> ".sim"), warm (".sim" only) and on the loader thread,
// in images per second.
#include <benchmark/benchmark.h>

#include <stb/stb_dxt.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/BlockCompress.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"

namespace
{
// Both sides are multiples of four, so 4 x 4 blocks cover an image exactly: 512 x 512 pixels make
// 262,144 / 16 = 16,384 blocks with no partial ones at the edges. The block count and the output
// size below rely on this.
constexpr int kSide = 512;
constexpr int kSmallImages = 500;
constexpr int kSmallSide = 32;

// A photo-like image: smooth ramps with noise, some translucency.
void MakeImage(CImageBase& image, int side, uint32_t seed)
{
  image.Create(side, side, ImageFormat_BGRA, 0);
  // The standard fixes the sequence of mt19937, so one seed gives the same pixels in every run and
  // timings stay comparable.
  std::mt19937 random(seed);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
    {
      // Rows are stepped by m_iTextureWidth, not by side, so the write stays right where the two
      // differ.
      uint8_t* p = image.m_Pixels.Data() + (y * image.m_iTextureWidth + x) * 4;
      int noise = static_cast<int>(random() % 24);
      p[0] = static_cast<uint8_t>((x + noise) & 0xFF);
      p[1] = static_cast<uint8_t>((y * 2 + noise) & 0xFF);
      p[2] = static_cast<uint8_t>((x + y + noise) & 0xFF);
      // The left half is opaque and the right half varies from 128 to 151, so the formats that
      // store alpha meet both flat and noisy blocks.
      p[3] = static_cast<uint8_t>(x < side / 2 ? 255 : 128 + noise);
    }
}

// The counter takes the total over all iterations, because kIsRate divides it by the measured
// time: 262,144 pixels x 100 iterations are 26.2 megapixels, which in 0.5 s gives 52.4 MP/s.
void SetMegapixels(benchmark::State& state, int64_t pixelsPerIteration)
{
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixelsPerIteration) * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_PngDecode(benchmark::State& state)
{
  CImageBase image;
  MakeImage(image, kSide, 1);
  CByteArray png;
  EncodePng(image, png, false);
  for (auto _ : state)
  {
    // A new image in each iteration, so the time includes allocating and releasing the decoded
    // pixels; the encoding above stays outside.
    CImageBase decoded;
    benchmark::DoNotOptimize(DecodePng(decoded, png, 0, nullptr));
  }
  SetMegapixels(state, int64_t{kSide} * kSide);
}
BENCHMARK(BM_PngDecode);

// The source pixels each format compresses from.
std::vector<uint8_t> SourceFor(int format)
{
  CImageBase image;
  MakeImage(image, kSide, 2);
  int bytes = format == ImageFormat_BC4 ? 1 : format == ImageFormat_BC5 ? 2 : 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide * kSide * bytes));
  // With two channels, c * 3 picks bytes 0 and 3 (a ramp and the alpha); one channel takes byte 0
  // and four are copied as they are. Pixel i is read at i * 4, which needs the image's rows to lie
  // exactly kSide pixels apart.
  for (int i = 0; i < kSide * kSide; ++i)
    for (int c = 0; c < bytes; ++c)
      pixels[static_cast<size_t>(i * bytes + c)] = image.m_Pixels.Data()[i * 4 + (bytes == 2 ? c * 3 : c)];
  return pixels;
}

void BM_Compress(benchmark::State& state)
{
  int format = static_cast<int>(state.range(0));
  std::vector<uint8_t> source = SourceFor(format);
  // Recovered from the buffer's size: 1,048,576 / 262,144 = 4 for BC1 and BC3, 2 for BC5 and 1 for
  // BC4.
  int bytes = static_cast<int>(source.size()) / (kSide * kSide);
  // One byte per pixel is what BC3 and BC5 fill (16 bytes for 16 pixels); BC1 and BC4 need half of
  // it.
  std::vector<uint8_t> output(static_cast<size_t>(kSide * kSide));
  for (auto _ : state)
  {
    CompressLevel(format, source.data(), kSide, kSide, kSide * bytes, output.data());
    benchmark::DoNotOptimize(output.data());
  }
  SetMegapixels(state, int64_t{kSide} * kSide);
}
BENCHMARK(BM_Compress)->Arg(ImageFormat_BC1)->Arg(ImageFormat_BC3)->Arg(ImageFormat_BC4)->Arg(ImageFormat_BC5);

// stb_dxt alone on blocks already in its layout: the ceiling for ours.
void BM_StbDxtBlocks(benchmark::State& state)
{
  int format = static_cast<int>(state.range(0));
  int bytes = format == ImageFormat_BC4 ? 1 : format == ImageFormat_BC5 ? 2 : 4;
  std::vector<uint8_t> source = SourceFor(format);
  const int blocks = kSide * kSide / 16;
  // Room for the largest block, 16 bytes. The blocks overwrite one another here, so DoNotOptimize
  // follows each call to keep its result alive.
  std::vector<uint8_t> output(16);
  for (auto _ : state)
  {
    for (int b = 0; b < blocks; ++b)
    {
      // Takes 16 consecutive pixels as a block (64, 32 or 16 bytes), so no time goes into
      // gathering 4 x 4 tiles from rows.
      const uint8_t* block = source.data() + static_cast<size_t>(b) * 16 * bytes;
      if (format == ImageFormat_BC1 || format == ImageFormat_BC3)
        stb_compress_dxt_block(output.data(), block, format == ImageFormat_BC3, STB_DXT_HIGHQUAL);
      else if (format == ImageFormat_BC4)
        stb_compress_bc4_block(output.data(), block);
      else
        stb_compress_bc5_block(output.data(), block);
      benchmark::DoNotOptimize(output.data());
    }
  }
  SetMegapixels(state, int64_t{kSide} * kSide);
}
BENCHMARK(BM_StbDxtBlocks)->Arg(ImageFormat_BC1)->Arg(ImageFormat_BC3)->Arg(ImageFormat_BC4)->Arg(ImageFormat_BC5);

// A working folder with 500 small PNGs under data/bench/.
class CBenchFolder
{
public:
  // The old working directory has to be saved before the body changes it, since the destructor
  // returns there.
  CBenchFolder() : m_Previous(std::filesystem::current_path())
  {
    m_Path = std::filesystem::temp_directory_path() / ("vantro_bench_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(m_Path / "data/bench");
    std::filesystem::current_path(m_Path);
    for (int i = 0; i < kSmallImages; ++i)
    {
      CImageBase image;
      MakeImage(image, kSmallSide, static_cast<uint32_t>(i));
      SavePng(image, Name(i, true).c_str(), false);
    }
  }
  ~CBenchFolder()
  {
    // The folder is left before it is deleted, as some systems refuse to remove the current
    // directory. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    std::filesystem::current_path(m_Previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  // For i = 7 this gives "data/bench/7.png" to write the source and "bench/7" as the resource
  // name, without "data/" and extension; LoadAll puts the "data/" back.
  static std::string Name(int i, bool png)
  {
    return (png ? "data/bench/" : "bench/") + std::to_string(i) + (png ? ".png" : "");
  }

private:
  std::filesystem::path m_Previous;
  std::filesystem::path m_Path;
};

void LoadAll(bool sourceData)
{
  // The renderer's flag is global, so it is set for this pass and put to false at the end,
  // whatever it was before.
  g_Renderer.m_bSourceDataMode = sourceData;
  for (int i = 0; i < kSmallImages; ++i)
  {
    CImageD3D image;
    LoadImage(image, ("data/" + CBenchFolder::Name(i, false)).c_str(), -1, ImageLoad_NoUpload);
    benchmark::DoNotOptimize(image.m_Pixels.Data());
  }
  g_Renderer.m_bSourceDataMode = false;
}

void BM_LoadImagesCold(benchmark::State& state)
{
  CBenchFolder folder;
  for (auto _ : state)
  {
    // Drops what the previous pass left in "processed", so each pass starts from the PNGs again;
    // the deletion itself is not timed.
    state.PauseTiming();
    std::filesystem::remove_all("processed");
    state.ResumeTiming();
    LoadAll(true);
  }
  state.SetItemsProcessed(state.iterations() * kSmallImages);
}
BENCHMARK(BM_LoadImagesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadImagesWarm(benchmark::State& state)
{
  CBenchFolder folder;
  // One untimed pass from the sources makes the files that the timed passes read.
  LoadAll(true);
  for (auto _ : state)
    LoadAll(false);
  state.SetItemsProcessed(state.iterations() * kSmallImages);
}
BENCHMARK(BM_LoadImagesWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Image resources queued for the loader thread, current caches read.
void BM_LoaderThreadImages(benchmark::State& state)
{
  CBenchFolder folder;
  SetFingerprintChecks(true);
  {
    // An untimed first round through a handler of its own, so that the caches exist before the
    // timing starts.
    CResourceHandler handler;
    for (int i = 0; i < kSmallImages; ++i)
      GetImageResource(handler, CBenchFolder::Name(i, false).c_str(), ImageFlag_NoTexture);
  }
  for (auto _ : state)
  {
    CResourceHandler handler;
    // Declared after the handler and so destroyed before it: the references go while the handler
    // they were registered with still exists.
    std::vector<std::shared_ptr<CImageRef>> images;
    images.reserve(kSmallImages);
    for (int i = 0; i < kSmallImages; ++i)
    {
      images.push_back(std::make_shared<CImageRef>());
      handler.RegisterResource(images.back().get(), kResourceTypeImage, CBenchFolder::Name(i, false).c_str(),
                               ImageFlag_NoTexture, false);
    }
    // Waiting starts after all 500 are queued, so the loader thread works through a filled queue
    // instead of one image at a time.
    for (auto& image : images)
      image->WaitUntilLoaded();
  }
  SetFingerprintChecks(false);
  state.SetItemsProcessed(state.iterations() * kSmallImages);
}
// Real time, because the loading happens on another thread and the CPU time of this one would miss
// it.
BENCHMARK(BM_LoaderThreadImages)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
