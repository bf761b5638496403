// A randomizer game through the whole program on the sample tree, as a
// player starts it: the main menu's randomizer page with a custom seed
// typed digit by digit, a checkpoint's save, the way back to the main menu
// and "Continue".
#include <gtest/gtest.h>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"

namespace
{
constexpr CIntPoint kSmall{80, 45};
constexpr char kSlotFolder[] = "xdg/Hollowbeck/Marrowpine/";
constexpr char kStartScreen[] = "_start_screen";
constexpr int32_t kSeed = 445418;
// The checkpoint past Mossle's gate, the start screen's first save.
constexpr int32_t kCheckpointId = 1502;
// Its log puts a wickerling where the table keeps its honeycomb.
constexpr char kHoneycombLocation[] = "bumbleglen_table:655";

CUI_TreeSelectItem* Focused() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

void Press(CKestrune& game, uint8_t key)
{
  game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyDown, key));
  game.OnInputEvent(SampleHarness::Key(CInputEvent::KeyUp, key));
}

bool MenuReady(const CKestrune& game)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return GetPauseMenu().m_bMainMenuMode && GetPauseMenu().IsOpen() && level &&
         level->m_iActivityState == kLevelCurrent && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame &&
         game.m_iMainMenuCountdown == 0 && Focused() != nullptr;
}

// The main menu as a player works it, one key a few passes apart: down to
// each named entry (a command, or "@key" for its label in the player's
// language) and Enter; "#seed" sets the custom seed's six digit rows with
// left and right before going on.
class CMenuPlayer
{
public:
  explicit CMenuPlayer(std::vector<std::string> steps) : m_lSteps(std::move(steps)) {}
  bool Done() const { return m_iStep >= m_lSteps.size(); }
  std::string m_sFailure;

  void Step(CKestrune& game)
  {
    if (Done() || !m_sFailure.empty() || !MenuReady(game) || ++m_iWait < 6)
      return;
    m_iWait = 0;
    if (++m_iKeys > 80)
    {
      m_sFailure = "no way to \"" + m_lSteps[m_iStep] + "\" near \"" + Focused()->m_sLabel + "\"";
      return;
    }
    CUI_TreeSelectItem* focus = Focused();
    CUI_TreeSelectItem* parent = focus->ParentItem();
    CUI_TreeSelectItem* row = focus->m_bChoiceRow ? focus : (parent && parent->m_bChoiceRow ? parent : nullptr);
    std::string want = m_lSteps[m_iStep];
    if (want == "#seed")
    {
      if (!row)
      {
        // Past the digit rows: on to the next step's entry.
        ++m_iStep;
        return;
      }
      const std::string seed = std::to_string(kSeed);
      const int32_t k = row->IndexInParent();
      int32_t checked = -1;
      for (size_t i = 0; i < row->m_lChildren.size(); ++i)
        if (row->Child(i)->m_bChecked)
          checked = static_cast<int32_t>(i);
      const int32_t digit =
        k >= 0 && k < static_cast<int32_t>(seed.size()) ? seed[static_cast<size_t>(k)] - '0' : checked;
      Press(game, checked < digit ? KEY_RIGHT : checked > digit ? KEY_LEFT : KEY_DOWN);
      return;
    }
    if (want[0] == '@')
      want = GetFrameServices().GetUiText(want.c_str() + 1);
    if (focus->m_sCommand == want || focus->m_sLabel == want)
    {
      ++m_iStep;
      Press(game, KEY_ENTER);
      return;
    }
    Press(game, KEY_DOWN);
  }

private:
  std::vector<std::string> m_lSteps;
  size_t m_iStep = 0;
  int m_iWait = 0, m_iKeys = 0;
};

std::vector<std::string> Placed(const CRandomizer& randomizer)
{
  std::vector<std::string> items;
  for (const CRandomizerLocation& location : randomizer.m_lLocations)
    items.push_back(location.m_sPlacedItem);
  return items;
}

std::string PlacedAt(CRandomizer& randomizer, int32_t handle)
{
  const CRandomizerLocation* location = randomizer.FindLocation(handle);
  return location ? location->m_sPlacedItem : std::string("<none>");
}

// The placed items of a spoiler log ("name<tab>level:id<tab>item" lines
// after a blank line), in its order.
std::vector<std::string> LoggedItems(const std::string& log)
{
  std::vector<std::string> items;
  const size_t body = log.find("\r\n\r\n");
  if (body == std::string::npos)
    return items;
  for (size_t start = body + 4, end; start < log.size(); start = end + 2)
  {
    end = log.find("\r\n", start);
    if (end == std::string::npos)
      end = log.size();
    const std::string line = log.substr(start, end - start);
    items.push_back(line.substr(line.rfind('\t') + 1));
  }
  return items;
}
} // namespace

// A new "Normal" randomizer game in slot 0 with the custom seed 445418:
// the checkpoint's save holds the placement the seed's spoiler log lists,
// the honeycomb's place on the table holding a wickerling; after "Exit to
// main menu", with nothing of the game left in memory, "Continue" plays
// that placement again.
TEST(SampleWorldRandomizer, ANewRandomizerGameSavesAndContinuesThePlacementItsSpoilerLogLists)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  SampleHarness::PutSettings(kSmall, "debug_force_load_levels_on_screen;1\r\n");
  const std::string saveFile = std::string(kSlotFolder) + "0.save";

  enum Phase { NewGame, Place, Saved, Paused, MainAgain, Continue, Done };
  Phase phase = NewGame;
  int allPasses = 0, inPhase = 0;
  CMenuPlayer newGame({"press_start", "@ui_start_game", "slot_0", "@ui_randomizer_mode", "@ui_randomizer_seed_custom",
                       "#seed", "slot_newrandom_0"});
  CMainMenuPass continueGame;
  int32_t mode = -1, continuedMode = -1, continuedSeed = -1, honeycomb = 0;
  std::vector<std::string> placed, continued;
  std::string placedAtHoneycomb, continuedAtHoneycomb, savedText, logText;
  auto* system = new SampleHarness::CHarnessSystem(kSmall);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000 || !newGame.m_sFailure.empty())
      game.m_iQuit = 1;
    SampleHarness::WaitForTheLoader();
    ++inPhase;
    auto next = [&](Phase to) {
      phase = to;
      inPhase = 0;
    };
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    switch (phase)
    {
    case NewGame:
      newGame.Step(game);
      if (newGame.Done() && !GetPauseMenu().IsOpen() && SampleHarness::RunningLevel(kStartScreen))
        next(Place);
      return;
    case Place:
    {
      if (inPhase < 30 || !SampleHarness::RunningLevel(kStartScreen))
        return;
      mode = g_GameServices.m_iGameMode;
      placed = Placed(GetRandomizer());
      honeycomb = level->m_spMapLevel ? ParseObjectHandle(kHoneycombLocation, *level->m_spMapLevel) : 0;
      placedAtHoneycomb = PlacedAt(GetRandomizer(), honeycomb);
      const CObject* checkpoint = level->FindById(kCheckpointId, true);
      if (!checkpoint)
      {
        ADD_FAILURE() << "no checkpoint " << kCheckpointId << " on the start screen";
        game.m_iQuit = 1;
        return;
      }
      // The ball set down on the post: the contact is the physics step's.
      b2Body* ball = level->m_pMainBall->m_pBody;
      ball->SetTransform(b2Vec2{static_cast<float>(checkpoint->m_iX) / kPixelsPerMetre,
                                static_cast<float>(checkpoint->m_iY) / kPixelsPerMetre},
                         0.0f);
      ball->SetLinearVelocity(b2Vec2{0.0f, 0.0f});
      next(Saved);
      return;
    }
    case Saved:
      if (!std::filesystem::exists(dir.Path(saveFile)) || GetGameState().m_SaveState.IsRunning())
      {
        if (inPhase > 600)
          game.m_iQuit = 1;
        return;
      }
      savedText = CTestWorkingDir::Get(saveFile);
      game.OnInputEvent(SampleHarness::KeyDown(KEY_ESCAPE));
      next(Paused);
      return;
    case Paused:
      if (inPhase < 10)
        return;
      for (int i = 0; i < 12 && Focused() && Focused()->m_sCommand != "quittomain"; ++i)
        game.OnInputEvent(SampleHarness::KeyDown(KEY_DOWN));
      game.OnInputEvent(SampleHarness::KeyDown(KEY_ENTER));
      next(MainAgain);
      return;
    case MainAgain:
      if (inPhase < 30 || !MenuReady(game))
      {
        if (inPhase > 600)
          game.m_iQuit = 1;
        return;
      }
      // A later session: nothing of the game in memory, "Continue" reads
      // the placement from the slot.
      GetGameState().m_Randomizer = CRandomizer();
      next(Continue);
      return;
    case Continue:
    {
      if (!continueGame.Step(game) || inPhase < 20 || !level || !level->m_pMainBall || !level->m_spMapLevel)
        return;
      continuedMode = g_GameServices.m_iGameMode;
      continuedSeed = GetRandomizer().m_iSeed;
      continued = Placed(GetRandomizer());
      continuedAtHoneycomb = PlacedAt(GetRandomizer(), honeycomb);
      // The seed's spoiler log as the randomizer batch writes it, into the
      // working folder.
      CRandomizer batch;
      batch.m_iSeed = kSeed;
      batch.m_iDifficulty = kRandomizerDifficultyNormal;
      EXPECT_TRUE(batch.Setup(*level->m_spMapLevel, true));
      logText = CTestWorkingDir::Get(CRandomizer::SpoilerLogName(kSeed, kRandomizerDifficultyNormal));
      next(Done);
      game.m_iQuit = 1;
      return;
    }
    case Done:
      return;
    }
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(newGame.m_sFailure, "");
  ASSERT_EQ(phase, Done) << "stopped in phase " << phase << "\n" << run.m_sLog;

  const std::vector<std::string> logged = LoggedItems(logText);
  ASSERT_FALSE(logged.empty()) << logText;
  ASSERT_NE(honeycomb, 0);
  EXPECT_EQ(mode, kGameModeRandomizer);
  EXPECT_EQ(placed, logged) << "the new game's placement is not its log's";
  EXPECT_EQ(placedAtHoneycomb, "wickerling");

  rapidjson::Document saved;
  saved.Parse(savedText.c_str());
  ASSERT_TRUE(saved.IsObject() && saved.HasMember("_global")) << savedText;
  const rapidjson::Value& global = saved["_global"];
  ASSERT_TRUE(global.HasMember("randomizer") && global["randomizer"].IsArray()) << "no placement saved\n" << savedText;
  std::vector<std::string> savedItems;
  std::string savedAtHoneycomb;
  for (const rapidjson::Value& location : global["randomizer"].GetArray())
  {
    const std::string item = location.HasMember("item") ? location["item"].GetString() : "";
    savedItems.push_back(item);
    if (location.HasMember("id") && location["id"].GetInt() == honeycomb)
      savedAtHoneycomb = item;
  }
  EXPECT_EQ(savedItems, logged);
  EXPECT_EQ(savedAtHoneycomb, "wickerling");

  EXPECT_EQ(continuedMode, kGameModeRandomizer);
  EXPECT_EQ(continuedSeed, kSeed);
  EXPECT_EQ(continued, logged) << "\"Continue\" did not restore the saved placement";
  EXPECT_EQ(continuedAtHoneycomb, "wickerling");
}
