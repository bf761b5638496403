// JsonParseText against rapidjson's own document parser on one level-like
// text of about 10 MB: speed, the memory the document keeps and the peak
// heap during the parse. rapidjson runs with the same guarantees (UTF-8
// validation, correctly rounded doubles) and, for reference, with none.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <rapidjson/document.h>

#include "Vantro/JsonNode.h"

// Heap accounting for the memory figures: every allocation of the program
// passes here on its way to glibc's allocator.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void __libc_free(void* block);

namespace
{
// Atomic because any thread may allocate, and constant-initialised, so the counts already hold for
// allocations made before main by other static objects.
std::atomic<int64_t> g_iHeapBytes{0};
std::atomic<int64_t> g_iHeapPeak{0};

// Counts the block's usable size, which may exceed the size asked for. CountFreed can read the
// same figure from the pointer alone, so additions and subtractions cancel out without a stored
// size.
void CountAllocated(void* block)
{
  if (!block)
    return;
  int64_t now = g_iHeapBytes += static_cast<int64_t>(malloc_usable_size(block));
  int64_t peak = g_iHeapPeak.load(std::memory_order_relaxed);
  // A failed exchange loads the current peak into peak, so the loop ends as soon as this thread
  // has stored its value or another has stored one at least as high.
  while (now > peak && !g_iHeapPeak.compare_exchange_weak(peak, now))
  {
  }
}

// Has to run before the block is released, since malloc_usable_size needs a live block.
void CountFreed(void* block)
{
  if (block)
    g_iHeapBytes -= static_cast<int64_t>(malloc_usable_size(block));
}
} // namespace

// A definition in the program replaces the C library's malloc, also for operator new and the
// libraries linked in. It must call __libc_malloc, as calling malloc here would recurse without
// end.
extern "C" void* malloc(size_t size)
{
  void* block = __libc_malloc(size);
  CountAllocated(block);
  return block;
}

extern "C" void* calloc(size_t count, size_t size)
{
  void* block = __libc_calloc(count, size);
  CountAllocated(block);
  return block;
}

// The old block is taken off the count first because it may be gone after the call. With size 0
// glibc frees it and returns null, so nothing is added back; if a larger request fails, the old
// block is counted again.
extern "C" void* realloc(void* old, size_t size)
{
  CountFreed(old);
  void* block = __libc_realloc(old, size);
  // A failed realloc leaves the old block in place.
  CountAllocated(block ? block : (size ? old : nullptr));
  return block;
}

extern "C" void free(void* block)
{
  CountFreed(block);
  __libc_free(block);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
  void* block = __libc_memalign(alignment, size);
  CountAllocated(block);
  return block;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
  // Goes through memalign above, which does the counting; counting here as well would enter the
  // block twice.
  return memalign(alignment, size);
}

// Reports failure by its return value and then leaves *out untouched, as POSIX callers expect.
extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
  void* block = memalign(alignment, size);
  if (!block)
    return 12; // ENOMEM
  *out = block;
  return 0;
}

namespace
{
// Compared with the running estimate, not with real text: at 1016 bytes an object the loop in
// LevelText stops after 10,630 objects (10,630 x 1016 = 10,800,080).
constexpr size_t kTextBytes = 10800000;
constexpr unsigned kRapidjsonFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

// A fixed seed makes the text the same in every run, so figures can be compared. Another call to
// Next() anywhere in LevelText shifts all values after it.
uint32_t g_iSeed = 12345;
uint32_t Next()
{
  g_iSeed = g_iSeed * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so the lowest eight are dropped;
  // results lie between 0 and 16,777,215.
  return g_iSeed >> 8;
}

// A float stored as a double, as the serializer writes them: 17 digits.
double FloatValue()
{
  // The range is about -520.8 to 520.8. The division by 3 makes most values inexact: a draw of
  // 100,064 gives 64 / 64 / 3, which as a float widened to double is 0.3333333432674408, a long
  // number to parse.
  return static_cast<double>(static_cast<float>(static_cast<int>(Next() % 200000) - 100000) / 64.0f / 3.0f);
}

// The constructor with an allocator copies the characters, which callers need because they pass
// temporaries. String literals go to AddMember directly and are kept by reference.
rapidjson::Value Text(const std::string& text, JsonAllocator& allocator)
{
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Level objects as the editor writes them: kind, id and position strings,
// integer angles and colours, float members, a few texts with accents, and
// nested arrays of outline points and art items.
const std::string& LevelText()
{
  // Built on the first call and kept; later calls, also those inside timed parses, pay just for
  // the check that it exists. The document it is written from is freed on return and does not
  // weigh on the heap figures.
  static const std::string s_Text = []
  {
    static const char* const kTypes[] = {"flipper_basic", "bumper_round", "ramp_wire", "light_group", "sensor_rect",
                                         "deco_image"};
    rapidjson::Document document;
    document.SetObject();
    JsonAllocator& allocator = document.GetAllocator();
    document.AddMember("version", 7, allocator);
    // A hex escape swallows all hex digits that follow it, so a letter from a to f right after one
    // has to be written as an escape too, here and in the label below.
    document.AddMember("name", "Caf\xC3\xA9 d\xE2\x80\x99\x65t\xC3\xA9", allocator);
    rapidjson::Value objects(rapidjson::kArrayType);
    size_t estimate = 0;
    for (int i = 0; estimate < kTextBytes; i++)
    {
      rapidjson::Value object(rapidjson::kObjectType);
      object.AddMember("type", Text(kTypes[Next() % 6], allocator), allocator);
      object.AddMember("id", Text("obj_" + std::to_string(i), allocator), allocator);
      char pos[64];
      snprintf(pos, sizeof(pos), "%g,%g", FloatValue(), FloatValue());
      object.AddMember("pos", Text(pos, allocator), allocator);
      object.AddMember("angle", static_cast<int>(Next() % 6283185), allocator);
      object.AddMember("scale", FloatValue(), allocator);
      // The cast comes before the subtraction, so the result runs from -32 to 31 instead of
      // wrapping as unsigned.
      object.AddMember("draworder", static_cast<int>(Next() % 64) - 32, allocator);
      char color[16];
      // The multiplication spreads the 24-bit draw over 32 bits. The text is "#" and eight digits,
      // ten bytes with its end.
      snprintf(color, sizeof(color), "#%.8x", Next() * 2654435761u);
      object.AddMember("color", Text(color, allocator), allocator);
      if (Next() % 4 == 0)
        object.AddMember("label", "\xC3\x9c\x62\x65rgang \xE2\x86\x92 Ausgang", allocator);
      rapidjson::Value points(rapidjson::kArrayType);
      for (uint32_t k = 0, count = 2 + Next() % 6; k < count; k++)
      {
        rapidjson::Value point(rapidjson::kArrayType);
        point.PushBack(FloatValue(), allocator);
        // Multiples of 1/8 up to 511.875, written in few digits, so short numbers stand beside the
        // long ones of FloatValue.
        point.PushBack(static_cast<double>(Next() % 4096) / 8.0, allocator);
        // PushBack and AddMember move the value and leave the source null, which is why point,
        // points, item, gfx and object are declared anew in each turn.
        points.PushBack(point, allocator);
      }
      object.AddMember("points", points, allocator);
      rapidjson::Value gfx(rapidjson::kArrayType);
      rapidjson::Value item(rapidjson::kObjectType);
      item.AddMember("image", Text("data/gfx/level/piece_" + std::to_string(Next() % 500) + ".png", allocator),
                     allocator);
      item.AddMember("sub_draworder", static_cast<int>(Next() % 8), allocator);
      item.AddMember("alpha", FloatValue(), allocator);
      item.AddMember("visible", Next() % 2 == 0, allocator);
      gfx.PushBack(item, allocator);
      object.AddMember("gfx", gfx, allocator);
      objects.PushBack(object, allocator);
      // About the pretty text of one such object.
      estimate += 1016;
    }
    document.AddMember("objects", objects, allocator);
    std::string text = JsonToString(document);
    return text;
  }();
  return s_Text;
}

bool ParseOurs(rapidjson::Document& document)
{
  const std::string& text = LevelText();
  // Takes the length, while rapidjson's Parse below reads up to the terminating zero. Both leave
  // the shared text unchanged, so it can be parsed again.
  return JsonParseText(document, text.data(), text.size());
}

template <unsigned Flags>
bool ParseRapidjson(rapidjson::Document& document)
{
  document.Parse<Flags>(LevelText().c_str());
  return !document.HasParseError();
}

using ParseFunction = bool (*)(rapidjson::Document&);

template <ParseFunction Parse>
void BM_Parse(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Made and destroyed inside the loop, so the time also covers freeing the document, unlike in
    // Measure.
    rapidjson::Document document;
    if (!Parse(document))
    {
      state.SkipWithError("parse failed");
      return;
    }
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LevelText().size()));
}
BENCHMARK_TEMPLATE(BM_Parse, ParseOurs)->Name("JsonParseText")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, ParseRapidjson<kRapidjsonFlags>)
  ->Name("RapidjsonValidateFullPrecision")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, ParseRapidjson<rapidjson::kParseDefaultFlags>)
  ->Name("RapidjsonDefault")
  ->Unit(benchmark::kMillisecond);

struct SParseFigures
{
  // Starts far above any real time, so the first run replaces it. The two byte counts are
  // overwritten by each run and end up as the last one's.
  double m_fBestSeconds = 1e30;
  int64_t m_iKeptBytes = 0;
  int64_t m_iPeakBytes = 0;
};

// One timed and accounted parse into a fresh document.
void Measure(ParseFunction parse, SParseFigures& figures)
{
  int64_t before = g_iHeapBytes.load();
  // The peak still holds the highest point of earlier work, so it is lowered to the present level;
  // both figures are then differences from that level.
  g_iHeapPeak.store(before);
  auto start = std::chrono::steady_clock::now();
  {
    rapidjson::Document document;
    if (!parse(document))
    {
      fprintf(stderr, "parse failed\n");
      std::exit(1);
    }
    // The clock is read before the document is destroyed, so freeing is not timed. The heap is
    // read in the same block, while the document still holds its memory.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.m_fBestSeconds = std::min(figures.m_fBestSeconds, seconds);
    figures.m_iKeptBytes = g_iHeapBytes.load() - before;
    figures.m_iPeakBytes = g_iHeapPeak.load() - before;
  }
}

void PrintRatios()
{
  const double megabytes = static_cast<double>(LevelText().size()) / 1e6;
  SParseFigures ours, theirs, plain;
  // Alternating, best of several, so that both meet the same machine state.
  for (int i = 0; i < 7; i++)
  {
    Measure(ParseOurs, ours);
    Measure(ParseRapidjson<kRapidjsonFlags>, theirs);
    Measure(ParseRapidjson<rapidjson::kParseDefaultFlags>, plain);
  }
  printf("JSON text: %.1f MB\n", megabytes);
  printf("JsonParseText: %.1f MB/s, document %.1f MB, peak %.1f MB\n", megabytes / ours.m_fBestSeconds,
         static_cast<double>(ours.m_iKeptBytes) / 1e6, static_cast<double>(ours.m_iPeakBytes) / 1e6);
  printf("rapidjson validate + full precision: %.1f MB/s, document %.1f MB, peak %.1f MB\n",
         megabytes / theirs.m_fBestSeconds, static_cast<double>(theirs.m_iKeptBytes) / 1e6,
         static_cast<double>(theirs.m_iPeakBytes) / 1e6);
  printf("rapidjson default flags: %.1f MB/s\n", megabytes / plain.m_fBestSeconds);
  // Both parse the same text, so the ratio of speeds is the inverse ratio of times: 0.04 s against
  // 0.02 s for JsonParseText gives 2.00, and above 1 JsonParseText is faster.
  printf("JSON parse speed ratio (JsonParseText / rapidjson validate + full precision): %.2f\n",
         theirs.m_fBestSeconds / ours.m_fBestSeconds);
  printf("JSON parse speed ratio (JsonParseText / rapidjson default flags): %.2f\n",
         plain.m_fBestSeconds / ours.m_fBestSeconds);
  // The other way round from the speeds: ours over theirs, so below 1 means JsonParseText needs
  // less memory.
  printf("JSON document memory ratio (JsonParseText / rapidjson): %.2f\n",
         static_cast<double>(ours.m_iKeptBytes) / static_cast<double>(theirs.m_iKeptBytes));
  printf("JSON parse peak memory ratio (JsonParseText / rapidjson): %.2f\n",
         static_cast<double>(ours.m_iPeakBytes) / static_cast<double>(theirs.m_iPeakBytes));
}
} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Made once, outside the timings.
  LevelText();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Uses its own clock and loop, so these figures are printed whichever benchmarks the command
  // line selects.
  PrintRatios();
  return 0;
}
