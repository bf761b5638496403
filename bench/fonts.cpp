// Glyphs per second from a TrueType font (DejaVu Sans at 20 pixels, no glyph
// cache: every glyph is loaded and rendered by FreeType) and from a bitmap
// font (one texture of cells), drawn on screen through the vertex stream and
// into an 8-bit memory image. On-screen runs wait for the GPU after each
// line, so rasterising counts (software Mesa in CI).

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchGpu.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Font1252.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/Str.h"

namespace
{
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// 60 glyphs and 11 spaces, some outside ASCII.
constexpr const char* kLine = "The quick brown fox jumps over the lazy dog: 0123456789 \xC3\x84\xC3\x96\xC3\x9C \xE2\x82\xAC 42 caf\xC3\xA9s";

int GlyphCount(const char* text)
{
  int count = 0;
  int offset = 0;
  for (char16_t code; (code = Utf8NextChar(text, offset)) != 0;)
    count += code != u' ';
  return count;
}

CFontTT* TrueTypeFont()
{
  static std::unique_ptr<CFontTT> s_pFont;
  if (!s_pFont)
  {
    std::ifstream in(kFace, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CByteArray data;
    if (bytes.empty())
      return nullptr;
    data.Allocate(static_cast<int>(bytes.size()));
    memcpy(data.Data(), bytes.data(), bytes.size());
    s_pFont = std::make_unique<CFontTT>();
    if (!s_pFont->OpenFace(std::move(data)))
      return nullptr;
    s_pFont->SetSize(20);
  }
  return s_pFont.get();
}

// An 8-bit sheet of every glyph of the order, 11 pixels a cell, 26 rows.
CFont1252* BitmapFont()
{
  static std::unique_ptr<CFont1252> s_pFont;
  if (!s_pFont)
  {
    s_pFont = std::make_unique<CFont1252>();
    CImageD3D& image = s_pFont->m_GlyphImage;
    image.Create(kFont1252GlyphCount * 12, 26, ImageFormat_8Bit, ImageFlag_KeepPixels);
    for (int y = 0; y < image.m_iHeight; ++y)
    {
      for (int x = 0; x < image.m_iWidth; ++x)
        image.m_Pixels.Data()[y * image.m_iTextureWidth + x] = static_cast<uint8_t>(y == 0 ? (x % 12 < 11 ? 255 : 0) : (x * 31 + y * 17) & 0xFF);
    }
    s_pFont->SetMetricsFromImage();
    s_pFont->BuildGlyphTable(CFont1252::GlyphOrder.data());
  }
  return s_pFont.get();
}

CImageD3D* Target()
{
  static CImageD3D* s_pTarget = nullptr;
  if (!s_pTarget)
  {
    s_pTarget = new CImageD3D();
    s_pTarget->Create(1024, 64, ImageFormat_BGRA, ImageFlag_RenderTarget);
    s_pTarget->SetName("bench target");
  }
  return s_pTarget;
}

bool ScreenReady(benchmark::State& state)
{
  if (EnsureTestRenderer(64, 32))
    return true;
  state.SkipWithError("no GL device");
  return false;
}


void DrawOnScreen(benchmark::State& state, CFontBase* font)
{
  if (!font)
  {
    state.SkipWithError("no font");
    return;
  }
  if (!ScreenReady(state))
    return;
  const int length = static_cast<int>(strlen(kLine));
  std::vector<CImageD3D*> scratch;
  RenderLock lock;
  PushRenderTarget(Target());
  for (auto _ : state)
  {
    ClearRenderTarget(0xFF000000);
    font->DrawRun(scratch, kLine, length, {4.0f, 8.0f}, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
    WaitForGpu();
    // The frame's end: the TrueType glyphs' scratch textures go.
    ReleaseScratchImages(scratch);
  }
  PopRenderTarget();
  state.SetItemsProcessed(state.iterations() * GlyphCount(kLine));
}

void DrawIntoImage(benchmark::State& state, CFontBase* font)
{
  if (!font)
  {
    state.SkipWithError("no font");
    return;
  }
  const int length = static_cast<int>(strlen(kLine));
  CImageBase image;
  image.Create(1024, 64, ImageFormat_8Bit, 0);
  for (auto _ : state)
  {
    font->DrawRunToImage(kLine, length, {4.0f, 8.0f}, image, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
    benchmark::DoNotOptimize(image.m_Pixels.Data());
  }
  state.SetItemsProcessed(state.iterations() * GlyphCount(kLine));
}

void TrueTypeOnScreen(benchmark::State& state) { DrawOnScreen(state, TrueTypeFont()); }
void TrueTypeIntoImage(benchmark::State& state) { DrawIntoImage(state, TrueTypeFont()); }
void BitmapOnScreen(benchmark::State& state) { DrawOnScreen(state, BitmapFont()); }
void BitmapIntoImage(benchmark::State& state) { DrawIntoImage(state, BitmapFont()); }

// Measuring only: what every centred label and layout pays per glyph.
void TrueTypeMeasure(benchmark::State& state)
{
  CFontTT* font = TrueTypeFont();
  if (!font)
  {
    state.SkipWithError("no font");
    return;
  }
  const int length = static_cast<int>(strlen(kLine));
  for (auto _ : state)
    benchmark::DoNotOptimize(font->GetTextWidth(kLine, length, 1.0f));
  state.SetItemsProcessed(state.iterations() * GlyphCount(kLine));
}
// A paragraph laid out word by word into an image: each word's end comes
// from the line-break rules run over the rest of the text, so the cost per
// glyph grows with the paragraph's length.
void BitmapLayoutParagraph(benchmark::State& state)
{
  CFont1252* font = BitmapFont();
  std::string text;
  while (static_cast<int>(text.size()) < state.range(0))
    text += kLine, text += (text.size() / 80) % 2 ? "\n" : " ";
  CImageBase image;
  image.Create(1024, 256, ImageFormat_8Bit, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(font->DrawWrapped(text.c_str(), {0.0f, 0.0f}, image, 0xFFFFFFFF, 0, 0, nullptr, 0, 0.0f, 0));
  state.SetItemsProcessed(state.iterations() * GlyphCount(text.c_str()));
}
} // namespace

BENCHMARK(TrueTypeOnScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrueTypeIntoImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrueTypeMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BitmapOnScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BitmapIntoImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BitmapLayoutParagraph)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
