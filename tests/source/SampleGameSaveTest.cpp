// A game on the sample world from its press-start screen: a new game in
// slot 0, the walk into the table, a bumper's fruit, the pause menu's
// options, the way back to the main menu and "Continue" into the save,
// kept as a recorded session of tests/replay/ and played back to the same
// world in every pass, with the save's files and the game's own screenshots
// of the fruit counter and the main menu.
#include <gtest/gtest.h>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "InputRecording.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_Render.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "FxSystem.h"
#include "SampleWorldHarness.h"
#include "TestMonitor.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
constexpr char kRecordVariable[] = "KESTRUNE_RECORD_REPLAY";
constexpr char kSessionName[] = "saved_game";
constexpr char kStartScreen[] = "_start_screen";
constexpr char kTable[] = "bumbleglen_table";
// The table's checkpoint at its way in, where a drained ball comes back.
constexpr int32_t kTableCheckpointId = 600;
// Small: the world is the same at any render size, and the software
// driver's drawing is most of the run's time.
constexpr CIntPoint kRenderSize{640, 360};

// The data folder as git tracks it, and the pictures, fonts and animations
// our tools draw into it (the shared pictures too: the HUD's tiles).
std::string MakeTree(const CTestWorkingDir& dir)
{
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_render_art", "make_hud_art", "make_ui_art", "make_menu_art", "make_item_art"})
    tools.push_back(tool);
  if (std::string failed = SampleHarness::MakeToolTree(dir, tools, "sample_tree_shared"); !failed.empty())
    return failed;
  SampleHarness::PutSettings(kRenderSize);
  return "";
}

using SampleHarness::Key;
using SampleHarness::RunningLevel;
using SampleHarness::WaitForTheLoader;

CVector2 BallAt(const CLevel& level)
{
  const b2Vec2 at = level.m_pMainBall->m_pBody->GetPosition();
  return CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
}

// The menu's focused item, null when none is.
CUI_TreeSelectItem* Focused(CUI_TreeSelectItem* item)
{
  if (!item)
    return nullptr;
  if (!item->IsRootItem() && item->HasFocus())
    return item;
  for (size_t i = 0; i < item->m_lChildren.size(); ++i)
    if (CUI_TreeSelectItem* found = Focused(item->Child(i)))
      return found;
  return nullptr;
}

std::string UiText(const char* key) { return GetFrameServices().GetUiText(key); }

using CHash = SampleHarness::CWorldHash;

// One line of the world after a pass: the level, its bodies (position,
// angle, velocities bit for bit), the main ball, the live effect particles,
// the busy script coroutines, the fruit, and the menu's focused item.
std::string DescribeWorld(int32_t pass, int32_t frame)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  CHash bodies, effects;
  int32_t count = 0, particles = 0, busy = 0;
  CVector2 ball{0.0f, 0.0f};
  if (level && level->m_pWorld)
  {
    count = SampleHarness::AddBodies(bodies, *level->m_pWorld);
    if (level->m_pMainBall && level->m_pMainBall->m_pBody)
      ball = BallAt(*level);
    SampleHarness::AddEffects(effects, particles, *level, false);
    for (const CObject* object : level->m_lTickAfter)
      if (const auto* script = dynamic_cast<const CObject_Script*>(object); script && script->IsBusy())
        ++busy;
  }
  const CUI_TreeSelectItem* focus = Focused(GetPauseMenu().m_Menu.RootItem());
  char line[512];
  snprintf(line, sizeof(line), "%d %d %s %d %016llx ball %.9g %.9g fx %d %016llx lua %d fruit %d menu %s", pass, frame,
           level ? level->m_sName.c_str() : "-", count, static_cast<unsigned long long>(bodies.m_uHash), ball.x, ball.y,
           particles, static_cast<unsigned long long>(effects.m_uHash), busy, GetProgress().m_iFruit,
           focus ? (focus->m_sCommand.empty() ? focus->m_sLabel.c_str() : focus->m_sCommand.c_str()) : "-");
  return line;
}

// Presses keys on the menu as a player does: down until the wanted item has
// the focus, then Enter, a few passes apart so each move is drawn.
class CMenuWalk
{
public:
  // Each step names an item's command or its label, "@key" the label of
  // the key in the player's language; a leading "=" only waits on the item
  // a while without pressing it.
  explicit CMenuWalk(std::vector<std::string> steps) : m_lSteps(std::move(steps)) {}
  bool Done() const { return m_iStep >= m_lSteps.size(); }
  void Step(CKestrune& game, int& sent)
  {
    if (Done() || ++m_iWait < 12)
      return;
    const CUI_TreeSelectItem* focus = Focused(GetPauseMenu().m_Menu.RootItem());
    if (!focus || !GetPauseMenu().m_Menu.IsOpen())
      return;
    std::string want = m_lSteps[m_iStep];
    const bool look = !want.empty() && want[0] == '=';
    if (look)
      want.erase(0, 1);
    if (!want.empty() && want[0] == '@')
      want = UiText(want.c_str() + 1);
    m_iWait = 0;
    auto named = [&](const CUI_TreeSelectItem* item) { return item->m_sCommand == want || item->m_sLabel == want; };
    const CUI_TreeSelectItem* row = focus->ParentItem();
    // A choice of a row has the focus within its row.
    const bool onRow = look && row && !row->IsRootItem() && row->m_bChoiceRow && named(row);
    if (!named(focus) && !onRow)
    {
      if (++m_iMoves > 30)
      {
        ADD_FAILURE() << "no menu item " << want << " near " << focus->m_sLabel;
        m_iStep = m_lSteps.size();
        return;
      }
      // Up when the item stands above the focus in its list, else down.
      uint8_t key = KEY_DOWN;
      for (size_t i = 0; row && i < row->m_lChildren.size(); ++i)
        if (named(row->Child(i)) && static_cast<int32_t>(i) < focus->IndexInParent())
          key = KEY_UP;
      game.OnInputEvent(Key(CInputEvent::KeyDown, key));
      game.OnInputEvent(Key(CInputEvent::KeyUp, key));
      sent += 2;
      return;
    }
    m_iMoves = 0;
    ++m_iStep;
    if (look)
    {
      m_iWait = -30;
      return;
    }
    game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ENTER));
    game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_ENTER));
    sent += 2;
  }

private:
  std::vector<std::string> m_lSteps;
  size_t m_iStep = 0;
  int m_iWait = 0, m_iMoves = 0;
};

// A flipper player for the table: when the ball comes down into a flipper's
// reach it waits a few frames, flips and holds the paddle up a while.
class CFlippers
{
public:
  void Step(CKestrune& game, int32_t frame, int& sent)
  {
    const CLevel* level = RunningLevel(kTable);
    if (!level)
      return;
    const CVector2 at = BallAt(*level);
    const float vy = level->m_pMainBall->m_pBody->GetLinearVelocity().y * kPixelsPerMetre;
    for (int side = 0; side < 2; ++side)
    {
      CSide& flipper = m_aSides[side];
      const uint8_t key = side == 0 ? KEY_LSHIFT : KEY_RSHIFT;
      if (flipper.m_bDown)
      {
        if (frame - flipper.m_iPressed >= kHold)
        {
          game.OnInputEvent(Key(CInputEvent::KeyUp, key));
          flipper.m_bDown = false;
          ++sent;
        }
        continue;
      }
      const bool inReach = at.y > 200.0f && at.y < 400.0f && (side == 0 ? at.x < 10.0f : at.x > -10.0f) &&
                           vy > -150.0f && frame - flipper.m_iPressed > kHold + 10;
      if (!inReach)
      {
        flipper.m_iArmed = -1;
        continue;
      }
      if (flipper.m_iArmed < 0)
        flipper.m_iArmed = frame;
      if (frame - flipper.m_iArmed >= kWaits[m_iFlips % 8])
      {
        ++m_iFlips;
        game.OnInputEvent(Key(CInputEvent::KeyDown, key));
        ++sent;
        flipper.m_bDown = true;
        flipper.m_iPressed = frame;
        flipper.m_iArmed = -1;
      }
    }
  }

private:
  struct CSide
  {
    bool m_bDown = false;
    int32_t m_iPressed = -1000;
    int32_t m_iArmed = -1;
  };
  static constexpr int32_t kWaits[8] = {2, 9, 4, 1, 7, 3, 0, 6};
  static constexpr int32_t kHold = 22;
  int32_t m_iFlips = 0;
  CSide m_aSides[2];
};

// What the session saw and kept.
struct CRun
{
  std::vector<std::string> m_lLines;
  std::string m_sLog, m_sRecordingName;
  int32_t m_iSent = 0;
  bool m_bRecordingEnded = false, m_bContinued = false;
  // The save written at the table's checkpoint, decoded, and what the game
  // held as it was written.
  std::string m_sSaveText;
  bool m_bMapFile = false, m_bTrailFile = false;
  int32_t m_iFruitSaved = -1;
  // The main menu's first entry after "quittomain", and "ui_continue".
  std::string m_sMenuFirst, m_sContinueText;
  CIntRect m_MenuEntry{0, 0, 0, 0}; // its place as the screenshot was taken
  // After "Continue": the level, where the ball was, the fruit.
  std::string m_sContinuedLevel;
  CVector2 m_ContinuedBall{0.0f, 0.0f}, m_Checkpoint{0.0f, 0.0f};
  int32_t m_iContinuedFruit = -1;
  int32_t m_iShots = 0;
};

// The session's phases, in order.
enum EPhase
{
  Phase_NewGame,   // press start, "Start game", slot 0, "Start game"
  Phase_Walk,      // left to Mossle, her talk, on into the table
  Phase_Fruit,     // the flippers until a bumper's fruit reached the counter
  Phase_Options,   // paused: Options, the sound volume, back, resume
  Phase_Checkpoint, // no flippers: the drained ball back at the checkpoint saves
  Phase_QuitToMain, // paused: "Exit to main menu"
  Phase_Continue,  // the main menu's "Continue", slot 0, load
  Phase_Continued, // the save's level runs
};

// The player and the notes of one run: what it sends before each update
// (recorded by the game's recording or, while a playback runs, ignored in
// favour of the recorded events) and what it looks at after each.
class CSession
{
public:
  explicit CSession(CRun& run) : m_Run(run) {}

  // Up to the pause that ends the recording the player acts where the
  // playback injects its events, in the update's input step (a player's
  // key before the update would land a pass before its recorded copy);
  // after it, before the update, where the menus take the keys.
  void Before(CKestrune& game, bool atPlayback)
  {
    if (m_iPass < 0 || atPlayback != (m_ePhase < Phase_Options))
      return;
    const int32_t frame = m_iPass;
    int sent = 0;
    const bool menuOpen = GetPauseMenu().m_Menu.IsOpen();
    switch (m_ePhase)
    {
    case Phase_NewGame:
      m_NewGame.Step(game, sent);
      if (m_NewGame.Done() && !menuOpen && RunningLevel(kStartScreen))
        Next(Phase_Walk);
      break;
    case Phase_Walk:
      if (m_iPhasePasses == 60)
      {
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        ++sent;
      }
      if (m_iPhasePasses >= 60)
        Talk(game, sent);
      if (RunningLevel(kTable))
        Next(Phase_Fruit);
      break;
    case Phase_Fruit:
      if (m_iPhasePasses == 200)
      {
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        ++sent;
      }
      m_Flippers.Step(game, frame, sent);
      if (m_iFruitFrame < 0 && GetProgress().m_iFruit > 0)
        m_iFruitFrame = frame;
      if (m_iFruitFrame >= 0 && frame == m_iFruitFrame + 60)
        game.m_pSystem->Command(kCommandScreenshot, nullptr);
      if (m_iFruitFrame >= 0 && frame == m_iFruitFrame + 70)
      {
        // The pause ends the recording; the key's release comes after it.
        game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ESCAPE));
        ++sent;
        Next(Phase_Options);
      }
      break;
    case Phase_Options:
      m_Options.Step(game, sent);
      if (m_Options.Done() && !menuOpen && !game.m_Config.m_bPaused)
        Next(Phase_Checkpoint);
      break;
    case Phase_Checkpoint:
      // No flipper now: the ball drains and comes back at the checkpoint.
      if (m_iSavesBefore < 0)
        m_iSavesBefore = GetGameState().m_SaveState.m_iProgressSaves;
      if (GetGameState().m_SaveState.m_iProgressSaves > m_iSavesBefore && m_iPhasePasses > m_iSavedPass + 30 &&
          m_iSavedPass >= 0)
      {
        game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ESCAPE));
        game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_ESCAPE));
        sent += 2;
        Next(Phase_QuitToMain);
      }
      break;
    case Phase_QuitToMain:
      m_Quit.Step(game, sent);
      if (m_Quit.Done() && RunningLevel(kStartScreen) && menuOpen)
        Next(Phase_Continue);
      break;
    case Phase_Continue:
      if (m_iPhasePasses == 40)
        game.m_pSystem->Command(kCommandScreenshot, nullptr);
      if (m_iPhasePasses > 50)
        m_Continue.Step(game, sent);
      if (m_Continue.Done() && RunningLevel(kTable) && !menuOpen)
        Next(Phase_Continued);
      break;
    case Phase_Continued:
      if (m_iPhasePasses > 120)
        game.m_iQuit = 1;
      break;
    }
    // A phase that does not end fails the session, not the time limit.
    if (m_iPhasePasses > 2400)
    {
      ADD_FAILURE() << "phase " << m_ePhase << " did not end; last world: " << DescribeWorld(m_iPass, frame);
      game.m_iQuit = 1;
    }
    m_Run.m_iSent += sent;
  }

  void After(CKestrune& game)
  {
    CInputRecording& recording = game.m_InputRecording;
    if (++m_iAllPasses > 8000)
      game.m_iQuit = 1;
    WaitForTheLoader();
    if (m_iPass < 0)
    {
      // The session begins on the running start screen under its prompt.
      if (!RunningLevel(kStartScreen) || !GetPauseMenu().m_Menu.IsOpen())
        return;
      m_iPass = 0;
      m_Run.m_lLines.push_back(DescribeWorld(-1, recording.m_iFrame));
      if (!m_bRecord)
        game.m_Config.m_sLastInputPlayback = kSessionName;
      game.StartInputItem(m_bRecord ? "playback_record" : "playback");
      m_Run.m_sRecordingName = recording.m_sName;
      return;
    }
    if (recording.m_iState == -2)
      m_Run.m_bRecordingEnded = true;
    m_Run.m_lLines.push_back(DescribeWorld(m_iPass, recording.m_iFrame));
    ++m_iPass;
    ++m_iPhasePasses;
    Note(game);
  }

  bool m_bRecord = false;

private:
  void Next(EPhase phase)
  {
    // KESTRUNE_SESSION_TRACE shows where a retuned session goes.
    if (getenv("KESTRUNE_SESSION_TRACE"))
      fprintf(stderr, "phase %d at %s\n", phase, DescribeWorld(m_iPass, 0).c_str());
    m_ePhase = phase;
    m_iPhasePasses = 0;
  }

  // Mossle's talk: Enter after each line read a while, and at her question
  // the first answer.
  void Talk(CKestrune& game, int& sent)
  {
    CKestrune_UI& ui = GetKestruneUI();
    if (ui.m_iState == 0 || !ui.m_Dialog.IsWaiting() || ++m_iTalkWait < 60)
      return;
    m_iTalkWait = 0;
    if (ui.m_Dialog.HasChoice())
    {
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_LEFT));
      game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_LEFT));
      sent += 2;
    }
    game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_ENTER));
    game.OnInputEvent(Key(CInputEvent::KeyUp, KEY_ENTER));
    sent += 2;
  }

  void Note(CKestrune&)
  {
    CSaveState& save = GetGameState().m_SaveState;
    if (m_ePhase == Phase_Checkpoint && m_iSavedPass < 0 && m_iSavesBefore >= 0 &&
        save.m_iProgressSaves > m_iSavesBefore)
    {
      // The save thread's files, once it is done with them.
      save.Join();
      m_iSavedPass = m_iPhasePasses;
      m_Run.m_iFruitSaved = GetProgress().m_iFruit;
      CByteArray bytes;
      std::string text;
      if (FileReadAll(SaveSlotPath(0, ".save").c_str(), bytes) && DecodeSaveFile(bytes.Data(), bytes.Size(), text))
        m_Run.m_sSaveText = text;
      CByteArray other;
      m_Run.m_bMapFile = FileReadAll(SaveSlotPath(0, ".map").c_str(), other) && other.Size() > 0;
      m_Run.m_bTrailFile = FileReadAll(SaveSlotPath(0, ".trail").c_str(), other);
      CHash hash;
      hash.Add(text.data(), text.size());
      char line[64];
      snprintf(line, sizeof(line), "save %016llx", static_cast<unsigned long long>(hash.m_uHash));
      m_Run.m_lLines.push_back(line);
      if (const CLevel* table = RunningLevel(kTable))
        if (const CObject* checkpoint = table->FindById(kTableCheckpointId, true))
          m_Run.m_Checkpoint = CVector2{static_cast<float>(checkpoint->m_iX), static_cast<float>(checkpoint->m_iY)};
    }
    // As the screenshot is drawn.
    if (m_ePhase == Phase_Continue && m_iPhasePasses == 41 && GetPauseMenu().m_Menu.IsOpen())
      if (const CUI_TreeSelectItem* first = GetPauseMenu().m_Menu.RootItem()->Child(0))
      {
        m_Run.m_sMenuFirst = first->m_sLabel;
        m_Run.m_MenuEntry = first->GetAbsoluteRect();
        m_Run.m_sContinueText = UiText("ui_continue");
      }
    if (m_ePhase == Phase_Continued && m_iPhasePasses == 1)
    {
      m_Run.m_bContinued = true;
      const CLevel* level = GetGameState().m_spCurrentLevel.get();
      m_Run.m_sContinuedLevel = level ? level->m_sName : "";
      if (level && level->m_pMainBall && level->m_pMainBall->m_pBody)
        m_Run.m_ContinuedBall = BallAt(*level);
      m_Run.m_iContinuedFruit = GetProgress().m_iFruit;
    }
  }

  CRun& m_Run;
  EPhase m_ePhase = Phase_NewGame;
  int32_t m_iPass = -1, m_iPhasePasses = 0, m_iAllPasses = 0;
  int32_t m_iTalkWait = 0, m_iFruitFrame = -1, m_iSavesBefore = -1, m_iSavedPass = -1;
  CFlippers m_Flippers;
  CMenuWalk m_NewGame{{"press_start", "@ui_start_game", "slot_0", "slot_new_0"}};
  CMenuWalk m_Options{{"options", "=@ui_sound_volume", "$back", "resume"}};
  CMenuWalk m_Quit{{"quittomain"}};
  CMenuWalk m_Continue{{"=@ui_continue", "@ui_continue", "slot_0", "slot_load_0"}};
};

// The frame services of the program with a look in at the update's input
// step.
class CInputStepServices : public CFrameServices
{
public:
  std::function<void()> m_fnBeforeStep;
  void StepInputPlayback() override
  {
    if (m_fnBeforeStep)
      m_fnBeforeStep();
    CFrameServices::StepInputPlayback();
  }
};

CRun RunSession(bool record)
{
  CRun run;
  GetItemList() = CItemList();
  CSession session(run);
  session.m_bRecord = record;
  CInputStepServices services;
  services.m_fnBeforeStep = [&]() {
    if (g_pKestrune)
      session.Before(*g_pKestrune, true);
  };
  SetFrameServices(&services);
  // The program's loop on the offscreen driver; the session's player acts
  // before each pass's update, the session's notes come after it.
  auto* system = new SampleHarness::CHarnessSystem(kRenderSize);
  system->m_fnBeforeUpdate = [&](CKestrune& game) { session.Before(game, false); };
  system->m_fnAfterUpdate = [&](CKestrune& game) { session.After(game); };
  SampleHarness::CRunOptions options;
  options.m_fnAfterLoop = [] { SetFrameServices(nullptr); };
  const SampleHarness::CProgramRun program = SampleHarness::RunWholeProgram(system, options);
  run.m_sLog = program.m_sLog;
  EXPECT_TRUE(program.m_bRan) << run.m_sLog;
  return run;
}

std::vector<std::string> ReadLines(const std::string& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  return lines;
}

// The spread of the brightness over a rectangle of the picture.
float Spread(const CImageBase& image, int left, int top, int right, int bottom)
{
  double sum = 0.0, squares = 0.0;
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.m_iHeight); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.m_iWidth); ++x)
    {
      const uint32_t p = image.GetPixel(x, y);
      const double v = 0.30 * ((p >> 16) & 0xFFu) + 0.59 * ((p >> 8) & 0xFFu) + 0.11 * (p & 0xFFu);
      sum += v;
      squares += v * v;
      ++count;
    }
  if (!count)
    return 0.0f;
  const double mean = sum / count;
  return static_cast<float>(std::sqrt(std::max(0.0, squares / count - mean * mean)));
}

// What both the recording and its playback must have done.
void CheckSession(const CRun& run)
{
  EXPECT_TRUE(run.m_bRecordingEnded) << "the pause ended the game's recording";
  ASSERT_FALSE(run.m_sSaveText.empty()) << "saves/0.save at the table's checkpoint\n" << run.m_sLog;
  EXPECT_TRUE(run.m_bMapFile) << "saves/0.map";
  EXPECT_TRUE(run.m_bTrailFile) << "saves/0.trail";
  rapidjson::Document save;
  ASSERT_TRUE(ParseSaveText(run.m_sSaveText, save));
  ASSERT_TRUE(save.HasMember("_global") && save["_global"].IsObject());
  const rapidjson::Value& global = save["_global"];
  ASSERT_TRUE(global.HasMember("level") && global["level"].IsString());
  EXPECT_STREQ(global["level"].GetString(), kTable);
  ASSERT_TRUE(global.HasMember("spawner") && global["spawner"].IsInt());
  EXPECT_EQ(global["spawner"].GetInt(), kTableCheckpointId);
  ASSERT_TRUE(global.HasMember("fruit") && global["fruit"].IsInt());
  EXPECT_GT(global["fruit"].GetInt(), 0) << "the bumper's fruit";
  EXPECT_EQ(global["fruit"].GetInt(), run.m_iFruitSaved);
  EXPECT_FALSE(run.m_sContinueText.empty());
  EXPECT_EQ(run.m_sMenuFirst, run.m_sContinueText) << "the main menu with slot 0 in use";
  ASSERT_TRUE(run.m_bContinued) << run.m_sLog;
  EXPECT_EQ(run.m_sContinuedLevel, kTable);
  EXPECT_LT(std::hypot(run.m_ContinuedBall.x - run.m_Checkpoint.x, run.m_ContinuedBall.y - run.m_Checkpoint.y), 48.0f)
    << "the ball at (" << run.m_ContinuedBall.x << ", " << run.m_ContinuedBall.y << "), the checkpoint at ("
    << run.m_Checkpoint.x << ", " << run.m_Checkpoint.y << ")";
  EXPECT_EQ(run.m_iContinuedFruit, run.m_iFruitSaved) << "the save's fruit after continuing";
}

// The game's two screenshots in the working folder: the fruit counter with
// the count and the wallet's capacity where the HUD puts them, and the main
// menu over the start screen.
void CheckScreenshots(const CTestWorkingDir& dir, const CIntRect& menuEntry)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 2u) << "the HUD's and the main menu's screenshots";
  std::sort(names.begin(), names.end());
  CImageBase shots[2];
  const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS");
  for (size_t i = 0; i < 2; ++i)
  {
    if (keep && keep[0] && std::filesystem::is_directory(keep))
      std::filesystem::copy_file(dir.Path(names[i]), std::filesystem::path(keep) / ("save_" + names[i]),
                                 std::filesystem::copy_options::overwrite_existing);
    CByteArray bytes;
    ASSERT_TRUE(FileReadAll(names[i].c_str(), bytes) && DecodePng(shots[i], bytes, ImageFlag_KeepPixels, nullptr));
    ASSERT_EQ(shots[i].m_iWidth, kRenderSize.x);
  }
  // The plate centred on (200, 120) of 1080 at half scale: the count's gold
  // digits right of the apple, the capacity's pale ones right of them and
  // lower.
  auto count = [](const CImageBase& image, int left, int top, int right, int bottom, auto&& test) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        n += test(image.GetPixel(x, y)) ? 1 : 0;
    return n;
  };
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); };
  EXPECT_GT(count(shots[0], 58, 29, 80, 46,
                  [&](uint32_t c) { return channel(c, 16) > 200 && channel(c, 8) > 150 && channel(c, 0) < 120; }),
            30)
    << "the fruit count";
  EXPECT_GT(count(shots[0], 81, 44, 106, 55,
                  [&](uint32_t c) { return std::min({channel(c, 16), channel(c, 8), channel(c, 0)}) > 200; }),
            15)
    << "the wallet capacity";
  EXPECT_GT(Spread(shots[0], 18, 16, 116, 65), 25.0f) << "the fruit counter";
  // The main menu's first entry, "Continue", where the menu lays it out.
  const CIntRect& entry = menuEntry;
  ASSERT_GT(entry.right, entry.left);
  EXPECT_GT(Spread(shots[1], entry.left, entry.top, entry.right, entry.bottom), 25.0f) << "the menu's first entry";
}
} // namespace

// About half a minute of a first game: press start, a new game in slot 0,
// the walk left through Mossle's gate into the table, the flippers until a
// bumper's fruit flies to the counter, the pause menu's options and sound
// volume, back into the game, where the ball drains and comes back at the
// table's checkpoint, which saves, then
// "Exit to main menu", whose first entry now reads "Continue", and
// continuing slot 0 at that checkpoint. Up to the first pause the game's
// own recording plays the session back (a pause ends a recording); the
// menus after it take the same keys live. Every pass's world matches the
// recorded one, the save's text included.
TEST(SampleWorldReplay, ANewGameSavedAtACheckpointContinuesWhereItWasSaved)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeTree(dir), "") << "the sample tree as the run command makes it";
  const char* recordInto = getenv(kRecordVariable);
  const bool record = recordInto && recordInto[0];
  const std::string folder = record ? std::string(recordInto) : std::string(VANTRO_SOURCE_DIR) + "/tests/replay";
  const std::string inputPath = folder + "/" + kSessionName + ".input";
  const std::string statesPath = folder + "/" + kSessionName + ".states";
  if (record)
  {
    const CRun recorded = RunSession(true);
    {
      SCOPED_TRACE("the recording");
      CheckSession(recorded);
    }
    const std::string input = CTestWorkingDir::Get(recorded.m_sRecordingName + ".input");
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(input.size() % 40, 0u);
    std::filesystem::create_directories(folder);
    std::ofstream(inputPath, std::ios::binary | std::ios::trunc) << input;
    std::ofstream states(statesPath, std::ios::binary | std::ios::trunc);
    states << "# The world after each pass of the session of " << kSessionName << ".input: pass, recording frame,\n"
           << "# level, bodies, FNV-1a of every body's position, angle and velocities, the main ball (px), the\n"
           << "# live effect particles and FNV-1a of their positions, busy script coroutines, fruit, the menu's\n"
           << "# focused item; \"save\": FNV-1a of saves/0.save's text. Written by tools/record_replay.sh.\n";
    for (const std::string& line : recorded.m_lLines)
      states << line << "\n";
    ASSERT_TRUE(states.good());
    return;
  }
  const std::vector<std::string> expected = ReadLines(statesPath);
  ASSERT_GE(expected.size(), 3u) << "no states in " << statesPath;
  CTestWorkingDir::Put(std::string(kSessionName) + ".input", CTestTempDir::ReadFile(inputPath));
  const CRun replayed = RunSession(false);
  size_t first = 0;
  while (first < expected.size() && first < replayed.m_lLines.size() && replayed.m_lLines[first] == expected[first])
    ++first;
  if (first < expected.size() || replayed.m_lLines.size() != expected.size())
    ADD_FAILURE() << "first line that differs: " << first << "\n  recorded: "
                  << (first < expected.size() ? expected[first] : "(the recording ended)")
                  << "\n  replayed: " << (first < replayed.m_lLines.size() ? replayed.m_lLines[first] : "(ended)");
  {
    SCOPED_TRACE("the playback");
    CheckSession(replayed);
  }
  CheckScreenshots(dir, replayed.m_MenuEntry);
}

namespace
{
// Frame services that tell an input recording runs or plays.
class CRecordingServices : public CFrameServices
{
public:
  bool m_bRecording = false, m_bPlaying = false;
  bool IsRecordingInput() override { return m_bRecording; }
  bool IsPlayingInput() override { return m_bPlaying; }
};
} // namespace

// The main menu makes a seed for an empty slot's randomizer page: while an
// input recording runs or plays it comes from the program's generator as
// the recording seeded it, so a playback through the menu draws what the
// recording drew; otherwise from the clock.
TEST(SampleGameSeed, ANewSeedWhileAnInputRecordingRunsOrPlaysComesFromTheRecordedGenerator)
{
  CRecordingServices services;
  SetFrameServices(&services);
  const uint32_t kept = g_uMinstdState;
  auto next = [](uint64_t x) { return static_cast<uint32_t>(x * 48271u % 2147483647u); };
  for (int mode = 0; mode < 3; ++mode)
  {
    services.m_bRecording = mode == 0;
    services.m_bPlaying = mode == 1;
    g_uMinstdState = 123456789u;
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu;
    CRandomizer randomizer;
    randomizer.NewSeed();
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu;
    SCOPED_TRACE(mode);
    if (mode < 2)
      EXPECT_EQ(g_uMinstdState, next(123456789u));
    else
      EXPECT_TRUE(g_uMinstdState == next(before % 2147483647u) || g_uMinstdState == next(after % 2147483647u));
    EXPECT_EQ(randomizer.m_iSeed, static_cast<int32_t>(g_uMinstdState % 900000u + 100000u));
  }
  g_uMinstdState = kept;
  SetFrameServices(nullptr);
}
