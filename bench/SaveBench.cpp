// The main thread's part of a save of a full document (40 items, 20 levels
// of object states, 72000 trail points): the record written into "_global",
// the document as indented text, the grid and the trail copied and the
// thread started, against a plain JSON write of the same document: the
// indented text from rapidjson's pretty writer written to a file with
// stdio (no sync), what a save on the main thread would at least cost. The
// text alone is printed too. Rounds alternate so that a busy machine
// slows both alike, and the fastest round of each counts; the line with
// "ratio" gives plain / ours. The save thread's time, from the hand-over
// to its end (three files, each synced and renamed), is printed beside it
// as the median of the rounds: the disk's sync dominates it.
#include <benchmark/benchmark.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/Vantro/TestTemp.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_SaveState.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr double kRequiredRatio = 0.8;

void FillFullDocument(CSaveState& save)
{
  save.ResetMapReveal();
  save.Reset("_start_screen");
  GetItemList() = CItemList();
  for (int i = 0; i < 40; ++i)
    GetItemList().m_lItems.push_back(MakeItemEntry("item_" + std::to_string(i), i + 1));
  for (int level = 0; level < 20; ++level)
  {
    std::string text = "{";
    for (int object = 1; object <= 60; ++object)
      text += (object > 1 ? ",\"" : "\"") + std::to_string(object) + "\":{\"broken\":1,\"visited\":1,\"counter\":" +
              std::to_string(object * 7) + "}";
    save.SetLevelStateText("level_" + std::to_string(level), text + "}");
  }
  save.m_lTrailPoints.assign(CSaveState::kTrailCapacity, CIntPair{1234, -567});
  save.m_Progress.m_sLevel = "_start_screen";
  save.m_Progress.m_iFruit = 77;
}

size_t PlainWrite(const rapidjson::Document& document, const std::string& path)
{
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  if (path.empty())
    return buffer.GetSize();
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return 0;
  const size_t written = fwrite(buffer.GetString(), 1, buffer.GetSize(), file);
  fclose(file);
  return written;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SaveMainThreadPart(benchmark::State& state)
{
  CSaveState& save = GetGameState().m_SaveState;
  FillFullDocument(save);
  for (auto _ : state)
  {
    save.Save();
    state.PauseTiming();
    save.Join();
    state.ResumeTiming();
  }
}
BENCHMARK(SaveMainThreadPart)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
  CTestTempDir folder;
  FileSetSaveRoot((folder.Path() + "/").c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  CSaveState& save = GetGameState().m_SaveState;
  FillFullDocument(save);
  save.Save();
  save.Join();
  // The fastest round of each side: a busy machine only ever adds time.
  constexpr int kRounds = 100;
  const std::string plainPath = folder.Path("plain.json");
  double ours = 1e9;
  double plain = 1e9;
  double text = 1e9;
  std::vector<double> thread;
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round)
  {
    auto start = std::chrono::steady_clock::now();
    save.Save();
    ours = std::min(ours, Seconds(start));
    start = std::chrono::steady_clock::now();
    save.Join();
    thread.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    bytes = PlainWrite(save.m_Document, plainPath);
    plain = std::min(plain, Seconds(start));
    start = std::chrono::steady_clock::now();
    PlainWrite(save.m_Document, std::string());
    text = std::min(text, Seconds(start));
  }
  const double ratio = ours > 0.0 && bytes > 0 ? plain / ours : 0.0;
  std::sort(thread.begin(), thread.end());
  printf("save of %zu bytes: plain write %.2f ms (its text alone %.2f ms), main thread's part %.2f ms, "
         "\"ratio\" %.3f (plain/ours, at least %.1f)\n",
         bytes, plain * 1000.0, text * 1000.0, ours * 1000.0, ratio, kRequiredRatio);
  printf("save thread's part (three files synced and renamed): median %.2f ms, fastest %.2f ms of %d rounds\n",
         thread[thread.size() / 2] * 1000.0, thread.front() * 1000.0, kRounds);
  FileSetSaveRoot("");
  return ratio >= kRequiredRatio ? 0 : 1;
}
