// A whole save of a full document (40 items, 20 levels of object states,
// 72000 trail points), from the record written into "_global" to the save
// thread's end, against a plain save doing the same writes: the indented
// text from rapidjson's pretty writer and the same map and trail bytes,
// each written to a temporary, synced and renamed over its file, and the
// folder synced. Rounds
// alternate so that a busy machine slows both alike, and the fastest
// round of each counts; the line with "ratio" gives plain / ours. The main
// thread's part of ours (up to the hand-over to the save thread) and the
// plain text alone are printed beside it; then the main thread's part of a
// save of 1,000 levels against its goal of 1 ms.
#include <benchmark/benchmark.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/Vantro/TestTemp.h"
#include "BenchGoal.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_SaveState.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr double kRequiredRatio = 0.8;
// The main thread's part of a save of a long game's document stays under
// this.
constexpr int kManyLevels = 1000;
constexpr double kMainThreadSeconds = 0.001;

void FillFullDocument(CSaveState& save, int levels = 20)
{
  save.ResetMapReveal();
  save.Reset("_start_screen");
  GetItemList() = CItemList();
  for (int i = 0; i < 40; ++i)
    GetItemList().m_lItems.push_back(MakeItemEntry("item_" + std::to_string(i), i + 1));
  for (int level = 0; level < levels; ++level)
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
  // Only a game that runs is saved.
  save.StartPlayClock();
}

// The plain side of the safe write: temporary, sync, rename, folder synced.
bool PlainSafeWrite(const std::string& path, const char* bytes, size_t length)
{
  const std::string temporary = path + ".tmp";
  const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0)
    return false;
  const bool written = write(file, bytes, length) == static_cast<ssize_t>(length) && fsync(file) == 0;
  close(file);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    return false;
  const int folder = open(path.substr(0, path.rfind('/') + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0)
  {
    fsync(folder);
    close(folder);
  }
  return true;
}

// A file of the save root, read through the game's own mapping of "saves/".
std::string ReadSaveFile(const std::string& path)
{
  CByteArray bytes;
  if (!FileReadAll(path.c_str(), bytes))
    return std::string();
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}

// Returns the text's size, or 0 when a write failed; an empty folder only
// makes the text.
size_t PlainSave(const rapidjson::Document& document, const std::string& folder, const std::string& map,
                 const std::string& trail)
{
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  if (folder.empty())
    return buffer.GetSize();
  const bool written = PlainSafeWrite(folder + "/plain.save", buffer.GetString(), buffer.GetSize()) &&
                       PlainSafeWrite(folder + "/plain.map", map.data(), map.size()) &&
                       PlainSafeWrite(folder + "/plain.trail", trail.data(), trail.size());
  return written ? buffer.GetSize() : 0;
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
  // The plain side writes the very bytes our save thread wrote.
  const std::string map = ReadSaveFile(SaveSlotPath(save.m_iSlot, ".map"));
  const std::string trail = ReadSaveFile(SaveSlotPath(save.m_iSlot, ".trail"));
  // The fastest round of each side: a busy machine only ever adds time.
  constexpr int kRounds = 60;
  double ours = 1e9;
  double oursMain = 1e9;
  double plain = 1e9;
  double text = 1e9;
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round)
  {
    auto start = std::chrono::steady_clock::now();
    save.Save();
    oursMain = std::min(oursMain, Seconds(start));
    save.Join();
    ours = std::min(ours, Seconds(start));
    start = std::chrono::steady_clock::now();
    bytes = PlainSave(save.m_Document, folder.Path(), map, trail);
    plain = std::min(plain, Seconds(start));
    start = std::chrono::steady_clock::now();
    PlainSave(save.m_Document, std::string(), map, trail);
    text = std::min(text, Seconds(start));
  }
  const double ratio = ours > 0.0 && bytes > 0 && !map.empty() && !trail.empty() ? plain / ours : 0.0;
  printf("save of %zu bytes of text, %zu of map and %zu of trail, each synced and renamed: plain %.2f ms, "
         "ours %.2f ms\n",
         bytes, map.size(), trail.size(), plain * 1000.0, ours * 1000.0);
  PrintGoal("whole save (plain / ours)", ratio, kRequiredRatio);
  printf("of it: our main thread's part %.2f ms, the plain text alone %.2f ms\n", oursMain * 1000.0, text * 1000.0);

  // The same at 1,000 levels of object states.
  FillFullDocument(save, kManyLevels);
  double manyMain = 1e9;
  double many = 1e9;
  for (int round = 0; round < kRounds / 4; ++round)
  {
    const auto start = std::chrono::steady_clock::now();
    save.Save();
    manyMain = std::min(manyMain, Seconds(start));
    save.Join();
    many = std::min(many, Seconds(start));
  }
  const size_t manyBytes = save.m_iLastTextBytes;
  printf("at %d levels (%zu bytes of text): our main thread's part %.3f ms of the whole save's %.2f ms\n",
         kManyLevels, manyBytes, manyMain * 1000.0, many * 1000.0);
  PrintGoal("main thread's part at 1,000 levels (1 ms / ours)", kMainThreadSeconds / manyMain, 1.0);
  FileSetSaveRoot("");
  return ratio > 0.0 ? 0 : 1;
}
