// The level editor's costs. On a generated level of 1,000 objects of mixed
// kinds loaded with the editor on, with 100 and with 10,000 steps of history
// (one-object moves recorded as the editor's commit of a selection does):
// one undo step and one redo step through the editor, each against the
// level's plain JSON round trip (its save written as text and parsed back),
// the least an undo that rebuilt the level from its text would cost. The
// history's snapshot as the level opens is printed beside them. In the
// whole program on SDL's offscreen driver,
// with the sample tree our tools make: a frame of the pinball table paused
// with the editor on, one object selected and its toolbar shown, against the
// same paused frame in a run with the editor off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "EditorBench.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "../tests/source/SampleWorldMenu.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLevelObjects = 1000;
constexpr char kEditedLevel[] = "edit_bench";
constexpr char kTable[] = "bumbleglen_table";
constexpr int32_t kSelectedId = 11; // the table's left flipper
constexpr int kWarmUpPasses = 30;
constexpr int kTimedPasses = 40;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---------------------------------------------------------------------------
// The table's frame in the whole program.

struct CFrameRun
{
  std::vector<double> m_lFrameSeconds;
  size_t m_uSelected = 0;
  size_t m_uToolbarEntries = 0;
  bool m_bEditorOn = false;
};

CFrameRun g_EditorOn;
CFrameRun g_EditorOff;
CFrameRun* g_pRun = nullptr;

CLevel* RunningTable()
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == kTable && level->m_iActivityState == kLevelCurrent && level->m_pMainBall &&
             level->m_pMainBall->m_pBody
           ? level
           : nullptr;
}

// The platform loop as fast as the machine draws: from the start screen to
// the table; there the game is paused and, with the editor on, the left
// flipper selected with the toolbar built for it, as a click on it does;
// then each drawn frame is timed.
class CEditorFrameSystem : public CSystem_DirectX
{
public:
  void RenderFrame() override
  {
    m_FramePacer.m_iFrame = 0;
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (game && ++m_iAllPasses > 20000)
      game->m_iQuit = 1;
    CLevel* table = RunningTable();
    if (!m_bAsked && game && m_Menu.Step(*game) && GetGameState().m_spCurrentLevel &&
        GetGameState().m_spCurrentLevel->m_sName == "_start_screen")
    {
      m_bAsked = true;
      GetLevelHandler().LoadLevel(kTable, true, false);
    }
    if (table && game && !m_bPrepared)
      m_bPrepared = Prepare(*game, *table);
    const Clock::time_point start = Clock::now();
    CSystem_DirectX::RenderFrame();
    const double frame = Seconds(start);
    if (!m_bPrepared || !game)
      return;
    if (++m_iPasses > kWarmUpPasses)
      g_pRun->m_lFrameSeconds.push_back(frame);
    if (m_iPasses >= kWarmUpPasses + kTimedPasses)
    {
      g_pRun->m_uSelected = game->m_Edit.m_Selection.m_lSelected.size();
      g_pRun->m_uToolbarEntries = game->m_Edit.m_lToolbar.size();
      game->m_iQuit = 1;
    }
  }

private:
  bool Prepare(CKestrune& game, CLevel& table)
  {
    game.Pause();
    if (!g_pRun->m_bEditorOn)
      return true;
    // The editor takes the level in its own update.
    if (game.m_Edit.m_pLevel != &table)
      return false;
    game.m_Edit.m_Selection.SelectOnly(kSelectedId, table);
    game.m_Edit.BuildToolbar(-1);
    return true;
  }

  CMainMenuPass m_Menu;
  int m_iAllPasses = 0;
  int m_iPasses = 0;
  bool m_bAsked = false;
  bool m_bPrepared = false;
};

bool RunTableFrames(const fs::path& tree, CFrameRun& run)
{
  WriteProgramSettings(tree, run.m_bEditorOn);
  g_pRun = &run;
  const bool ran = RunProgramIn<CEditorFrameSystem>(tree);
  g_pRun = nullptr;
  return ran && !run.m_lFrameSeconds.empty();
}

// ---------------------------------------------------------------------------
// The undo history on the generated level.

struct CEditedLevel
{
  CEdit m_Edit;
  std::unique_ptr<CLevel_Kestrune> m_pLevel;
  rapidjson::Document m_Saved; // the level's "objects" as its save writes them
  int32_t m_iMovedId = 0;
};

// The fastest pass of each: a busy machine only ever adds time.
double g_fSnapshotSeconds = 1e9;
double g_fSnapshotCopySeconds = 1e9;
double g_fPlainSeconds = 1e9;
size_t g_uLevelObjects = 0;
size_t g_uSavedBytes = 0;

CEditedLevel* EditedLevel()
{
  static CEditedLevel* s_pLevel = nullptr;
  if (s_pLevel)
    return s_pLevel;
  const fs::path folder = MakeBenchFolder("editor_bench");
  fs::current_path(folder);
  FileSetSaveRoot("");
  fs::create_directories(fs::path("data/levels") / kEditedLevel);
  std::ofstream(fs::path("data/levels") / kEditedLevel / "level.json", std::ios::binary)
    << GenerateLevelObjects(kLevelObjects);
  g_GameServices.m_bEditorEnabled = true;
  g_GameServices.m_bDataSources = false;
  g_GameServices.m_pResourceHandler = nullptr;
  InitObjectDefs(true);
  auto* edited = new CEditedLevel();
  g_GameServices.m_pEdit = &edited->m_Edit;
  edited->m_pLevel = std::make_unique<CLevel_Kestrune>();
  CLevel_Kestrune& level = *edited->m_pLevel;
  level.m_sName = kEditedLevel;
  if (!level.Load() || level.m_lObjects.size() != static_cast<size_t>(kLevelObjects))
  {
    fprintf(stderr, "the generated level did not load whole (%zu objects)\n", level.m_lObjects.size());
    exit(1);
  }
  edited->m_Edit.m_pLevel = &level;
  std::string text;
  level.WriteJson(text);
  rapidjson::Document saved;
  saved.Parse(text.c_str(), text.size());
  if (saved.HasParseError() || !saved.IsObject() || !saved.HasMember("objects"))
  {
    fprintf(stderr, "the generated level's save does not read back\n");
    exit(1);
  }
  edited->m_Saved.SetArray();
  JsonDeepCopy(edited->m_Saved, saved["objects"], edited->m_Saved.GetAllocator());
  g_uLevelObjects = level.m_lObjects.size();
  s_pLevel = edited;
  return s_pLevel;
}

// What the history takes as a level opens in the editor: the copy of the
// objects read and the load step's write and compare of every object.
void BM_UndoSnapshot(benchmark::State& state)
{
  CEditedLevel& edited = *EditedLevel();
  CLevel& level = *edited.m_pLevel;
  for (auto _ : state)
  {
    state.PauseTiming();
    level.m_Undo.Clear();
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    level.m_Undo.SetObjects(edited.m_Saved);
    g_fSnapshotCopySeconds = std::min(g_fSnapshotCopySeconds, Seconds(start));
    level.CommitLoadStep();
    g_fSnapshotSeconds = std::min(g_fSnapshotSeconds, Seconds(start));
  }
  // The save as read back is what this build writes: nothing to upgrade.
  if (!level.m_Undo.m_lChanges.empty() || level.m_Undo.m_lSteps.size() != 1)
    state.SkipWithError("the load step recorded changes");
  state.counters["objects"] = static_cast<double>(level.m_lObjects.size());
}

void BM_PlainSerialization(benchmark::State& state)
{
  CLevel& level = *EditedLevel()->m_pLevel;
  std::string text;
  for (auto _ : state)
  {
    const Clock::time_point start = Clock::now();
    level.WriteJson(text);
    g_fPlainSeconds = std::min(g_fPlainSeconds, Seconds(start));
  }
  g_uSavedBytes = text.size();
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The history as loaded, then the moves given, each of one circle (the four
// circles of each of the generated level's rows in turn).
bool MakeHistory(CEditedLevel& edited, int moves)
{
  CLevel& level = *edited.m_pLevel;
  level.m_Undo.Clear();
  level.m_Undo.SetObjects(edited.m_Saved);
  level.CommitLoadStep();
  for (int move = 0; move < moves; ++move)
  {
    const int32_t id = 2 + 10 * (move % 99) + (move / 99) % 4;
    CObject* object = level.FindById(id, true);
    if (!object)
      return false;
    edited.m_Edit.m_Selection.SelectOnly(id, level);
    object->m_iX += move % 2 ? -8 : 8;
    if (!edited.m_Edit.RecordSelectionChanges({id}, false, "Move"))
      return false;
    edited.m_iMovedId = id;
  }
  return level.m_Undo.m_lSteps.size() == static_cast<size_t>(moves) + 1;
}

// The objects the rebuild let go are freed by the level's next restart,
// outside the undo.
void FreeReleasedObjects(CLevel& level) { level.m_lReleasedObjects.clear(); }

constexpr int kHistories[] = {100, 10000};
double g_afUndoSeconds[2] = {1e9, 1e9};
double g_afRedoSeconds[2] = {1e9, 1e9};
double g_fRoundTripSeconds = 1e9;

// Undo of the newest step and its redo, each timed alone, with the history's
// length as the argument's index.
void BM_UndoRedoStep(benchmark::State& state)
{
  CEditedLevel& edited = *EditedLevel();
  CLevel& level = *edited.m_pLevel;
  const int index = static_cast<int>(state.range(0));
  const int moves = kHistories[index];
  if (!MakeHistory(edited, moves))
  {
    state.SkipWithError("the moves were not recorded");
    return;
  }
  bool shown = true;
  for (auto _ : state)
  {
    Clock::time_point start = Clock::now();
    edited.m_Edit.UndoRedo(true);
    g_afUndoSeconds[index] = std::min(g_afUndoSeconds[index], Seconds(start));
    state.PauseTiming();
    shown = shown && level.m_Undo.m_iCurrentStep == moves - 1;
    FreeReleasedObjects(level);
    state.ResumeTiming();
    start = Clock::now();
    edited.m_Edit.UndoRedo(false);
    g_afRedoSeconds[index] = std::min(g_afRedoSeconds[index], Seconds(start));
    state.PauseTiming();
    shown = shown && level.m_Undo.m_iCurrentStep == -1;
    FreeReleasedObjects(level);
    state.ResumeTiming();
  }
  if (!shown || !level.FindById(edited.m_iMovedId, true))
    state.SkipWithError("the undo or redo did not show its step");
  state.counters["steps"] = static_cast<double>(moves);
}

// The level's save as text and that text parsed back into a document.
void BM_PlainRoundTrip(benchmark::State& state)
{
  CLevel& level = *EditedLevel()->m_pLevel;
  std::string text;
  for (auto _ : state)
  {
    const Clock::time_point start = Clock::now();
    level.WriteJson(text);
    rapidjson::Document parsed;
    parsed.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(parsed.HasParseError());
    g_fRoundTripSeconds = std::min(g_fRoundTripSeconds, Seconds(start));
  }
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const fs::path tree = MakeCompleteSampleTreeFor(kTable, "editor_bench_tree");
  if (tree.empty())
    return 1;
  // Each run removes its folder: the editor's run gets a copy of the tree.
  const fs::path copy = tree.string() + "_editor";
  fs::copy(tree, copy, fs::copy_options::recursive);
  g_EditorOn.m_bEditorOn = true;
  const bool ranOn = RunTableFrames(copy, g_EditorOn);
  const bool ranOff = RunTableFrames(tree, g_EditorOff);
  if (!ranOn || !ranOff)
  {
    fprintf(stderr, "the program did not run on the paused table\n");
    return 1;
  }
  g_GameServices = CGameServices();

  benchmark::RegisterBenchmark("BM_UndoSnapshot", BM_UndoSnapshot)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_PlainSerialization", BM_PlainSerialization)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_PlainRoundTrip", BM_PlainRoundTrip)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_UndoRedoStep", BM_UndoRedoStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TableFrame/EditorOn", BM_TimedPasses, &g_EditorOn.m_lFrameSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TableFrame/EditorOff", BM_TimedPasses, &g_EditorOff.m_lFrameSeconds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  printf("level of %zu objects, %zu bytes saved: snapshot as it opens %.3f ms (its copy of the objects alone %.3f ms), "
         "its save written %.3f ms, written and parsed back %.3f ms (fastest passes)\n",
         g_uLevelObjects, g_uSavedBytes, g_fSnapshotSeconds * 1e3, g_fSnapshotCopySeconds * 1e3, g_fPlainSeconds * 1e3,
         g_fRoundTripSeconds * 1e3);
  for (int i = 0; i < 2; ++i)
    printf("with %d steps of history: undo step %.3f ms, redo step %.3f ms, plain round trip %.3f ms: undo \"ratio\" "
           "%.3f, redo \"ratio\" %.3f (plain/ours; fastest passes)\n",
           kHistories[i], g_afUndoSeconds[i] * 1e3, g_afRedoSeconds[i] * 1e3, g_fRoundTripSeconds * 1e3,
           g_fRoundTripSeconds / g_afUndoSeconds[i], g_fRoundTripSeconds / g_afRedoSeconds[i]);
  // A step's cost must not grow with the history behind it: near 1.
  printf("undo and redo step with %d against %d steps of history: undo \"ratio\" %.3f, redo \"ratio\" %.3f "
         "(%d/%d; fastest passes)\n",
         kHistories[1], kHistories[0], g_afUndoSeconds[1] / g_afUndoSeconds[0], g_afRedoSeconds[1] / g_afRedoSeconds[0],
         kHistories[1], kHistories[0]);
  const double on = Median(g_EditorOn.m_lFrameSeconds);
  const double off = Median(g_EditorOff.m_lFrameSeconds);
  printf("table paused, %zu passes: frame with the editor on (%zu selected, %zu toolbar entries) %.3f ms, "
         "editor off %.3f ms (median), \"ratio\" %.3f (on/off)\n",
         g_EditorOn.m_lFrameSeconds.size(), g_EditorOn.m_uSelected, g_EditorOn.m_uToolbarEntries, on * 1e3,
         off * 1e3, off > 0.0 ? on / off : -1.0);
  return g_EditorOn.m_uSelected == 1 && g_EditorOn.m_uToolbarEntries > 0 ? 0 : 1;
}
