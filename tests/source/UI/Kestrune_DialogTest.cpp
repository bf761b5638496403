// The dialog box: its lines, parts and variants, the presses that complete
// and leave them, the reveal's budget and the answers' growth drawn by the
// real renderer, the text variables and the refused inputs; on fixture
// levels, the use prompt it takes down and gives back, the grab it ends and
// the world it stops.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/ThreadAllocations.h"
#include "../HeroTestUtil.h"
#include "../LevelTestUtil.h"
#include "../Objects/LinkLevelFixture.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Objects/Kestrune_ObjectGuideSign.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_UI.h"
#include "UIDrawTestUtil.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr char kTable[] = "N_1;Hello there.\r\n"
                          "N_2;first\r\n"
                          "N_2;second\r\n"
                          "N_4;Part one.\r\n"
                          "N_4b;Part two.\r\n"
                          "N_5;abcdef\r\n"
                          "N_name;Nolan\r\n";

// The application with a dialog table of its own, the DejaVu face as the
// dialog font, a 640 x 360 render and a script object as the speaker.
class DialogTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    // The height sets the UI unit u. 1080 lines make u = 1, so 360 lines make u = 1/3, and the
    // image width of 407 expected further down rests on it.
    m_upGame->m_FullscreenHandler.m_RenderSize = CIntPoint{640, 360};
    auto english = std::make_shared<CStringTableRes>();
    // sizeof counts the literal's closing zero, so one is taken off and the parser sees the text
    // alone.
    english->Parse(kTable, sizeof(kTable) - 1);
    m_upGame->m_Localization.m_aspEnglish[kTextDialog] = english;
    // With no translated table in place, the lines the tests expect can come only from the English
    // table set above.
    m_upGame->m_Localization.m_aspTranslated[kTextDialog].reset();
    m_Script.m_iKind = kObjectKindScript;
    // The dialog belongs to the UI root and not to this fixture, so it is put back both here and
    // in TearDown; otherwise an open dialog could reach into the next test.
    GetKestruneUI().Reset();
    LogTailClear();
  }
  void TearDown() override
  {
    {
      // The images go under the render lock and while the application still exists. The inner
      // block ends the lock before the UI and the application are taken down.
      RenderLock lock;
      Dialog().m_TextImage.Release();
      m_Target.Release();
      ReleaseScratchImages(m_lScratch);
    }
    GetKestruneUI().Reset();
    m_upGame.reset();
  }

  CKestrune_Dialog& Dialog() { return GetKestruneUI().m_Dialog; }
  int32_t& Now() { return GetGameState().m_iTickCounter; }
  // Sets the UI state by hand before Start, because PlayLine refuses to work outside dialog mode.
  // The partner is null, so no use focus is involved in these tests.
  void Open(const char* name = "N")
  {
    GetKestruneUI().m_iState = CKestrune_UI::UiState_Dialog;
    Dialog().Start(&m_Script, nullptr, name);
  }
  // One frame of the box on a 640 x 360 target; false without a renderer
  // or a face.
  bool Render()
  {
    if (!TestRendererUp())
      return false;
    // The face is opened at the first frame drawn, so tests that only look at the dialog's state
    // need none. It is stored only once it has opened, and a failed call leaves the pointer empty
    // for the next try.
    if (!m_upGame->m_Localization.m_spDialogFont)
    {
      auto font = std::make_shared<CFontTTRes>();
      if (!UITest::OpenTestFont(*font, 30))
        return false;
      m_upGame->m_Localization.m_spDialogFont = font;
    }
    RenderLock lock;
    if (!m_Target.IsCreated())
      MakeTarget(m_Target, 640, 360);
    PushRenderTarget(&m_Target);
    Dialog().Render(m_lScratch);
    PopRenderTarget();
    return true;
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CObject_Script m_Script;
  CImageD3D m_Target;
  // Collects the images a frame leaves behind. They stay here until ReleaseScratchImages runs, in
  // TearDown or after each frame in the test that counts allocations.
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(DialogTest, ARevealingLineIsCompletedByTheFirstPressAndLeftByTheSecond)
{
  struct Row
  {
    const char* what;
    bool literal;
    const char* shows;
  };
  const Row rows[] = {{"a table line", false, "Hello there."}, {"a literal text", true, "plain words"}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    Open();
    // Moves the clock away from its starting value, because a 0 in the dialog's frame fields means
    // "not set" and a reveal that began at tick 0 could not be told from an instant line.
    Now() += 100;
    if (row.literal)
      Dialog().Speak(row.shows);
    else
      Dialog().PlayLine(1, false);
    EXPECT_EQ(Dialog().GetLineText(), row.shows);
    EXPECT_EQ(Dialog().m_iLineStart, Now()) << "the reveal starts now";
    // Seven ticks give a budget of n(7 / 3) = 2 characters, well short of the 11 and 12 the two
    // texts have, so the press surely meets a line that is still revealing.
    Now() += 7;
    Dialog().Advance();
    EXPECT_FALSE(Dialog().IsRevealing()) << "the first press shows the rest at once";
    EXPECT_EQ(Dialog().m_iLineCompleteFrame, Now());
    EXPECT_EQ(Dialog().GetLineText(), row.shows) << "and stays on the line";
    EXPECT_EQ(GetKestruneUI().m_iState, CKestrune_UI::UiState_Dialog);
    Dialog().Advance();
    EXPECT_EQ(Dialog().m_pSpeaker, nullptr) << "the second leaves it: no script waits, so the dialog ends";
    EXPECT_EQ(GetKestruneUI().m_iState, CKestrune_UI::UiState_None);
  }
}

// The dialog's log lines stand on lines of their own, each ended.
TEST_F(DialogTest, TheStartAndEachLineAreLoggedOnLinesOfTheirOwn)
{
  Open("N");
  Dialog().PlayLine(1, false);
  const std::string log = LogTail();
  const size_t started = log.find("Dialog 'N' started");
  ASSERT_NE(started, std::string::npos) << log;
  // The 19 characters are the 18 of the message and its newline, so the check fails if anything is
  // logged on the same line after it.
  EXPECT_EQ(log.compare(started, 19, "Dialog 'N' started\n"), 0) << log;
  // The search begins at the start message, so a match also proves the order, and line - 1 cannot
  // run off the front of the log.
  const size_t line = log.find("Dialog line ", started);
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log[line - 1], '\n') << log;
  EXPECT_NE(log.find('\n', line), std::string::npos) << "the line was left open: " << log;
}

TEST_F(DialogTest, ASpeakerPlayingALineOfTwoVariantsThreeTimesShowsTheFirstTheSecondThenTheFirst)
{
  Open();
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i)
  {
    // Which variant comes next is kept with the speaker in m_DialogLines, not with the dialog, so
    // the same m_Script has to play all three. The third play wraps round to the first variant.
    Dialog().PlayLine(2, false);
    shown.push_back(Dialog().GetLineText());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "first"}));
  // The memory holds three lines; a fourth takes the oldest pair.
  for (int32_t id : {1, 4, 5})
    Dialog().PlayLine(id, false);
  EXPECT_EQ(m_Script.m_DialogLines.m_aiLineIds[0], 5) << "line 2's pair was the next to go";
  Dialog().PlayLine(2, false);
  EXPECT_EQ(Dialog().GetLineText(), "first") << "line 2 was forgotten and starts over";
}

TEST_F(DialogTest, ALineWithASecondPartTakesItsPressesAndIsLeftWithoutAThird)
{
  Open();
  Dialog().PlayLine(4, false);
  EXPECT_EQ(Dialog().GetLineText(), "Part one.");
  // Two presses for a part, as for a whole line: one completes the reveal, the next moves on. The
  // counter then reads 1, which is what picks the key with the letter b.
  Dialog().Advance();
  Dialog().Advance();
  EXPECT_EQ(Dialog().m_iLineCounter, 1);
  EXPECT_EQ(Dialog().GetLineText(), "Part two.");
  EXPECT_TRUE(Dialog().IsRevealing()) << "the second part reveals again";
  Dialog().Advance();
  EXPECT_EQ(Dialog().GetLineText(), "Part two.");
  Dialog().Advance();
  EXPECT_EQ(Dialog().m_pSpeaker, nullptr) << "no N_4c: the line is left";
}

TEST_F(DialogTest, TheRevealShowsACharacterEveryThreeTicksAndCompletesFourCharactersAfterTheEnd)
{
  Open();
  Now() += 1000;
  const int32_t start = Now();
  Dialog().PlayLine(5, false); // "abcdef": 6 characters
  // The budget n(elapsed / 3), halves away from zero; complete at 6 + 4.
  struct Row
  {
    int32_t elapsed;
    int drawn;
    bool complete;
  };
  // Worked through: 2 / 3 = 0.67 gives 1, 4 / 3 = 1.33 still gives 1, and 5 / 3 = 1.67 gives 2. At
  // 28 ticks 9.33 gives 9, one short of the 10 needed; at 29 ticks 9.67 gives 10 and the line is
  // complete.
  const Row rows[] = {{0, 0, false}, {1, 0, false}, {2, 1, false}, {4, 1, false}, {5, 2, false},
                      {17, 6, false}, {28, 9, false}, {29, 10, true}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.elapsed);
    // One PlayLine serves every row, so the rows must stay in rising order with the completing one
    // last: a completion is stored in the dialog and would spoil an earlier stage tried after it.
    Now() = start + row.elapsed;
    if (!Render())
      GTEST_SKIP() << "no renderer or face";
    EXPECT_EQ(Dialog().m_iDrawnCharacters, row.drawn);
    EXPECT_EQ(Dialog().IsRevealing(), !row.complete);
    // Drawing is what notices the end of the reveal here, so the frame of completion is the tick
    // of the Render call that reached the full budget, and 0 until then.
    EXPECT_EQ(Dialog().m_iLineCompleteFrame, row.complete ? Now() : 0);
  }
  EXPECT_TRUE(Dialog().m_TextImage.IsCreated());
  EXPECT_EQ(Dialog().m_TextImage.m_iWidth, 407) << "n(1222 u) with u = 1/3";
}

TEST_F(DialogTest, AnInstantLineShowsWholeWithThePromptAtOnce)
{
  Open();
  Now() += 1000;
  Dialog().PlayLine(1, true);
  EXPECT_FALSE(Dialog().IsRevealing()) << "the reveal start stays 0 after the start";
  if (!Render())
    GTEST_SKIP() << "no renderer or face";
  // The text "Hello there." has 12 characters. The budget has to cover them and the rest behind
  // them for the prompt to be there in the very first frame; a larger budget is just as good.
  EXPECT_GE(Dialog().m_iDrawnCharacters, 12 + kDialogRestCharacters);
  EXPECT_EQ(Dialog().m_iLineCompleteFrame, 0) << "complete from the start, not completed now";
}

// A dialog at rest takes nothing from the heap: a line shown whole (whose
// text, here with variables, is fetched and laid out again every frame)
// drawn 100 frames.
TEST_F(DialogTest, AShownLineDrawsOneHundredFramesWithoutAllocating)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  struct Row
  {
    const char* m_pWhat;
    const char* m_pDirect;
  } rows[] = {{"a line of the table", nullptr},
              {"a text with variables", "You hold [wallet_size] fruit and a [mystery]."}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    Open();
    Now() += 1000;
    // Speak is given no instant flag, so a press completes the direct text. The table line needs
    // none, since PlayLine is told to show it at once.
    if (row.m_pDirect)
    {
      Dialog().Speak(row.m_pDirect);
      Dialog().Advance(); // shown whole
    }
    else
      Dialog().PlayLine(1, true);
    // Room for the scratch images is made beforehand, so that growth of the test's own list is not
    // counted against the dialog.
    m_lScratch.reserve(64);
    // Three frames run before the counting starts, so that the font opened by the first Render,
    // the target and whatever else is set up on first use stay out of the count.
    for (int i = 0; i < 3; ++i)
    {
      if (!Render())
        GTEST_SKIP() << "no renderer or face";
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    StartCountingAllocations();
    for (int i = 0; i < 100; ++i)
    {
      // The clock moves on between frames as it does in the game, so anything that depends on the
      // time is worked out anew and a draw that is merely repeated cannot hide an allocation.
      ++Now();
      Render();
      // Render has given up its own lock by now, so it is taken again for the release. Emptying
      // the list after each frame also keeps it from filling up over the 100 frames.
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    // The count is closed before the check, so what the test framework allocates for its message
    // does not add to it.
    const size_t allocations = StopCountingAllocations();
    EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
  }
}

TEST(DialogChoices, TheAnswersGrowInOverTenTicksAndAChangedSelectionOverFive)
{
  struct Row
  {
    const char* what;
    // A change of 0 means the selection was never moved. Such rows show the growth after the
    // completion alone, or the resting sizes of 1.0 and 0.8.
    int32_t now, change;
    bool selected;
    float scale;
  };
  // Completed at tick 100.
  const Row rows[] = {
    {"at the completion", 100, 0, true, 0.0f},
    {"half way: eased", 105, 0, true, 0.75f},
    {"grown", 110, 0, true, 1.0f},
    {"grown, the one not selected", 110, 0, false, 0.8f},
    {"long after", 400, 0, true, 1.0f},
    {"the newly selected one at the change", 200, 200, true, 0.8f},
    {"the other at the change", 200, 200, false, 1.0f},
    {"the selected two ticks on", 202, 200, true, 1.0f - 0.2f * (1.0f - 0.352f)},
    {"the selected five ticks on", 205, 200, true, 1.0f},
    {"the other five ticks on", 205, 200, false, 0.8f},
    {"the other long after", 300, 200, false, 0.8f},
  };
  // The row two ticks after the change has t = 2/5, and 3 t t - 2 t t t = 0.48 - 0.128 = 0.352.
  // The answer grows from 0.8 to 1.0, so its scale is 0.8 + 0.2 x 0.352 = 0.8704.
  for (const Row& row : rows)
    EXPECT_NEAR(CKestrune_Dialog::ChoiceScale(row.now, 100, row.change, row.selected), row.scale, 1e-5f) << row.what;
}

TEST_F(DialogTest, SelectingAnAnswerMarksTheChangeOnlyWhenItChanges)
{
  Open();
  Dialog().PlayLine(1, false);
  // The answers are written straight into the dialog, after PlayLine because a new line takes them
  // away again, as the end of this test shows.
  Dialog().m_asChoices[0] = "N_4";
  Dialog().m_asChoices[1] = "N_5";
  Now() += 50;
  // True stands for the left answer, which PlayLine has already selected. Marking a change here
  // would restart the size animation for a press that moved nothing.
  Dialog().SelectChoice(true);
  EXPECT_EQ(Dialog().m_iChoiceChangeFrame, 0) << "the left one was selected already";
  Dialog().SelectChoice(false);
  EXPECT_EQ(Dialog().m_iChoice, 1);
  EXPECT_EQ(Dialog().m_iChoiceChangeFrame, Now());
  Dialog().PlayLine(2, false);
  EXPECT_EQ(Dialog().m_iChoice, 0) << "a new line selects the left answer";
  EXPECT_FALSE(Dialog().HasChoice());
}

TEST_F(DialogTest, TextVariablesAreReplacedAndUnknownNamesLoseTheirBrackets)
{
  GetItemList().m_iWalletCount = 1;
  CProgressRecord& progress = GetGameState().m_SaveState.m_Progress;
  progress.m_iFruit = 42;
  struct Row
  {
    const char* text;
    const char* shows;
  };
  // A name runs from a bracket to the first closing one. In "[[fruits]]" that makes the name
  // "[fruits", which is unknown and loses its own pair, while the last bracket is plain text:
  // "[fruits]" remains. Case counts, so "[Fruits]" is unknown too, and a bracket that is never
  // closed stays as it is.
  const Row rows[] = {
    {"A wallet for [wallet_size] fruit.", "A wallet for 150 fruit."},
    {"[fruits]/[wallet_size]", "42/150"},
    {"Say [hello]!", "Say hello!"},
    {"[Fruits]", "Fruits"},
    {"[]", ""},
    {"open [fruits", "open [fruits"},
    {"[[fruits]]", "[fruits]"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SubstituteTextVariables(row.text), row.shows) << row.text;

  const struct
  {
    // Trailing zeros and a bare point are dropped, so 2.0 reads "2". A value that rounds to
    // nothing must read "0" from either side, never "-0".
    float product;
    const char* shows;
  } distances[] = {{1.5f, "1.5"}, {2.0f, "2"}, {1.25f, "1.25"}, {10.0f, "10"}, {0.0004f, "0"}, {-0.0004f, "0"}};
  for (const auto& row : distances)
    EXPECT_EQ(FormatDialogDistance(row.product), row.shows) << row.product;
  // The distance is chosen backwards: about 73238 units times the factor 2.0481135e-5 gives 1.5,
  // the first product in the table above.
  progress.m_fDistanceTraveled = 1.5f / 2.0481135e-5f;
  EXPECT_EQ(SubstituteTextVariables("[distance_traveled] km"), "1.5 km");
  // The wallet count and the progress live in the game's shared state, so both are put back for
  // the tests that follow.
  GetItemList().m_iWalletCount = 0;
  progress = CProgressRecord();
}

TEST_F(DialogTest, AnIdOfZeroOrLessShowsItselfAndALineOutsideADialogIsReportedOnce)
{
  for (int32_t id : {0, -3})
  {
    Open();
    Dialog().PlayLine(id, false);
    EXPECT_EQ(Dialog().GetLineText(), "Invalid dialog-id " + std::to_string(id));
    // The message is shown as text, but no line is taken as playing: the id stays 0 for the
    // negative id as well.
    EXPECT_EQ(Dialog().m_iLineId, 0);
  }
  GetKestruneUI().EndDialog();
  // The log is emptied after the dialog has ended, so the count covers nothing but the one
  // PlayLine that follows.
  LogTailClear();
  Dialog().PlayLine(1, false);
  EXPECT_EQ(CountOccurrences(LogTail(), "Dialog line played outside of dialog-mode"), 1) << LogTail();
  EXPECT_EQ(Dialog().m_iLineId, 0) << "nothing changes";
  EXPECT_EQ(Dialog().m_iLineStart, 0);
}

TEST_F(DialogTest, AKeyOf255CharactersGetsNoPartLetterAndTheDialogShowsAnEmptyBox)
{
  char key[kDialogKeyBuffer];
  // With "_1" the key is 255 characters long and the part letter would make it 256. The 252
  // characters tried further down end at exactly 255 with "_1b" and are accepted, which pins the
  // limit from both sides.
  const std::string name(253, 'n'); // "_1" makes 255
  LogTailClear();
  EXPECT_FALSE(CKestrune_Dialog::GetLineKey(key, name, 1, 1));
  EXPECT_EQ(std::string(key), name + "_1") << "the key is left as it was";
  EXPECT_EQ(CountOccurrences(LogTail(), "source/UI/Kestrune_Dialog"), 1) << "reported once";
  EXPECT_TRUE(CKestrune_Dialog::GetLineKey(key, std::string(252, 'n'), 1, 1));
  EXPECT_EQ(std::string(key), std::string(252, 'n') + "_1b");
  EXPECT_FALSE(CKestrune_Dialog::GetLineKey(key, std::string(400, 'n'), 1, 0)) << "a key past the buffer";

  // The two names reach the empty text by different ways: the first still makes a key of 255
  // characters that no row of the table has, the second is too long to make a key at all.
  for (const std::string& longName : {name, std::string(600, 'x')})
  {
    Open(longName.c_str());
    Dialog().PlayLine(1, false);
    EXPECT_EQ(Dialog().GetLineText(), "");
    // Without a renderer only this check falls away; the presses below are tested either way.
    if (Render())
    {
      EXPECT_TRUE(Dialog().m_TextImage.IsCreated()) << "the empty box";
    }
    Dialog().Advance();
    Dialog().Advance();
    EXPECT_EQ(Dialog().m_pSpeaker, nullptr) << "no second part: the dialog ends";
  }
}

namespace
{
// A level without gravity, the main ball at rest where it is put and a
// script object as the speaker; the dialog of the UI root the game uses.
class DialogLevelTest : public LinkLevelTest
{
protected:
  void SetUp() override
  {
    LinkLevelTest::SetUp();
    // The grab sounds get a silent bank, so the grab point test can run through its catch, grab
    // and release without sound data.
    LoadSilentBank("grab", 9, {kGrabCatchSound, kGrabGrabSound, kGrabReleaseSound, kGrabLapSound});
    for (int i = 0; i < kRenderFxLateCount; ++i)
    {
      auto fx = std::make_shared<CFxSystem>();
      fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
      fx->m_sName = kRenderFxLateNames[i];
      GetRenderResources().m_aspLateFx[i] = fx;
    }
    CGameState& state = GetGameState();
    state.RenewHero();
    GiveHeroActions(state.m_Hero);
    state.m_UseFocus.Reset();
    state.m_SlowMotion.Reset();
    // The ball lock pins the current level's main ball.
    state.m_spCurrentLevel = Borrow(&m_Level);
    // The speaker is not loaded from a level, so its kind is set by hand. The dialog goes by the
    // kind of its speaker, as the collectible cases below show.
    m_Script.m_iKind = kObjectKindScript;
    GetKestruneUI().Reset();
  }
  void TearDown() override
  {
    CGameState& state = GetGameState();
    GetKestruneUI().Reset();
    state.m_UseFocus.Reset();
    state.m_SlowMotion.Reset();
    // The lock body lives in the level's world, so it has to be destroyed before the base class
    // takes that world down. The pointer is cleared in any case, or the game state would keep a
    // body that is gone.
    if (state.m_pLockBody && m_Level.m_pWorld)
      m_Level.m_pWorld->DestroyBody(state.m_pLockBody);
    state.m_pLockBody = nullptr;
    // The game state points at the fixture's own level, so it must let go before
    // LinkLevelTest::TearDown.
    state.m_spCurrentLevel.reset();
    state.RenewHero();
    LinkLevelTest::TearDown();
  }

  CKestrune_Dialog& Dialog() { return GetKestruneUI().m_Dialog; }
  static CObject* Focus() { return GetGameState().m_UseFocus.m_pFocus; }

  // The object (id 1) as a 200 x 200 box at the origin, its "onrelease" to
  // the recorder, and the main ball resting in it.
  void LoadBox(const char* type, const std::string& extra = "")
  {
    // Some tests load a level for each of their rows. The ball of the level before must not be
    // carried over, so the pointer starts empty and Launch fills it in.
    m_pBall = nullptr;
    // A fatal failure inside LoadLevel only returns from LoadLevel itself. The wrapper passes it
    // on, so nothing below runs on a level that was not loaded.
    ASSERT_NO_FATAL_FAILURE(LoadLevel(std::string("{\"type\":\"") + type +
                                        "\",\"id\":1,\"pos\":\"0,0\",\"size\":\"200,200\"" + extra +
                                        ",\"impulse0\":\"onrelease,onrelease,99\"}",
                                      {"onrelease"}));
    Launch(m_pBall, CVector2{0.0f, 0.0f}, CVector2{0.0f, 0.0f});
    // Box2D reports new contacts during a world step, so the object learns of the ball inside it,
    // and takes the focus, only here.
    Step();
  }

  CObject_Script m_Script;
  CObject_Ball* m_pBall = nullptr;
};
} // namespace

// The partner that had the use focus loses its prompt while the dialog runs
// and takes it back at the end only while it is enabled and the ball still
// touches it; the test walk's stop ends the same way.
TEST_F(DialogLevelTest, APartnerThatHadTheFocusGivesItUpAndTakesItBackWhileTheBallIsStillInIt)
{
  enum EMeanwhile
  {
    Nothing,
    Disabled,
    BallLeft,
  };
  const struct
  {
    const char* m_pWhat;
    const char* m_pType;
    const char* m_pExtra;
    EMeanwhile m_Meanwhile;
    bool m_bByTestStop;
    bool m_bFocusBack;
  } cases[] = {
    {"a use trigger", "trigger_use", "", Nothing, false, true},
    {"a use trigger, the walk stopped", "trigger_use", "", Nothing, true, true},
    {"a use trigger disabled meanwhile", "trigger_use", "", Disabled, false, false},
    {"a use trigger the ball left", "trigger_use", "", BallLeft, false, false},
    {"a sign popup, outside the use-trigger family", "guide_sign_popup", ",\"text\":\"hello\"", Nothing, false,
     true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // The focus may still name the object of the row before, so it is cleared before the next
    // level replaces that object.
    GetGameState().m_UseFocus.Reset();
    ASSERT_NO_FATAL_FAILURE(LoadBox(c.m_pType, c.m_pExtra));
    CObject* partner = m_pLink;
    ASSERT_EQ(Focus(), partner) << "the ball in it gave it the focus";

    GetKestruneUI().m_iState = CKestrune_UI::UiState_Dialog;
    Dialog().Start(&m_Script, partner, "N");
    EXPECT_TRUE(Dialog().m_bPartnerIsUseFocus);
    EXPECT_EQ(Focus(), nullptr) << "its prompt is taken down";
    // Null for the sign, which is no use trigger. The glow is therefore checked for the trigger
    // rows alone, and Disabled may be used only in a row whose type is a trigger.
    auto* trigger = dynamic_cast<CObject_Trigger_Use*>(partner);
    if (trigger)
    {
      EXPECT_TRUE(trigger->m_bGlowStopped);
    }

    if (c.m_Meanwhile == Disabled)
      trigger->Disable();
    else if (c.m_Meanwhile == BallLeft)
    {
      // The dialog has pinned the ball, so it is released before it is moved. The box reaches 100
      // from the origin, so x = 1000 is well clear of it, and the step lets Box2D end the contact.
      GetGameState().LockBall(false);
      Launch(m_pBall, CVector2{1000.0f, 0.0f}, CVector2{0.0f, 0.0f});
      Step();
      ASSERT_FALSE(Touching(partner->m_pBody, m_pBall->m_pBody));
    }
    if (c.m_bByTestStop)
      Dialog().StopTest();
    else
      Dialog().End();
    EXPECT_EQ(Dialog().m_pSpeaker, nullptr);
    // The partner's output comes exactly once at the end, also when it was disabled or the ball
    // has left it, and on the test stop as well as on the normal end.
    EXPECT_EQ(m_Recorder->m_lInputs, (std::vector<std::string>{"onrelease"}));
    EXPECT_EQ(Focus(), c.m_bFocusBack ? partner : nullptr);
    if (trigger && c.m_bFocusBack)
    {
      EXPECT_FALSE(trigger->m_bGlowStopped) << "its glow runs again";
    }
  }
}

// Only the partner that had the focus is touched: another object in which
// the ball rests keeps it through the dialog.
TEST_F(DialogLevelTest, APartnerWithoutTheFocusLeavesTheFocusAlone)
{
  ASSERT_NO_FATAL_FAILURE(LoadBox("trigger_use"));
  CObject* holder = Focus();
  ASSERT_EQ(holder, m_pLink);
  // A bare trigger that is in no level and never had the focus; only its kind is filled in.
  CObject_Trigger_Use other;
  other.m_iKind = kKindTriggerUse;
  Dialog().Start(&m_Script, &other, "N");
  EXPECT_FALSE(Dialog().m_bPartnerIsUseFocus);
  EXPECT_EQ(Focus(), holder);
  Dialog().End();
  EXPECT_EQ(Focus(), holder);
}

// A dialog that begins while the hero hangs from a grab point by his
// tongue ends the grab: the rope goes, the ball is no longer held and the
// grab point fades out, without its "onrelease", and does not catch the
// resting ball again.
TEST_F(DialogLevelTest, AHeroOnAGrabPointsTongueLetsGoWhenADialogBegins)
{
  GetItemList().m_uAbilityMask = kAbilityHook;
  m_pBall = nullptr;
  ASSERT_NO_FATAL_FAILURE(LoadLevel(
    "{\"type\":\"special_grab_point\",\"id\":1,\"pos\":\"0,0\",\"radius\":100,"
    "\"impulse0\":\"onrelease,onrelease,99\"}",
    {"onrelease"}));
  auto* grab = dynamic_cast<CObject_Special_GrabPoint*>(m_pLink);
  ASSERT_TRUE(grab);
  // The ball flies to the right and passes the point at a distance of 60, inside its radius of
  // 100. The loop gives it up to 40 steps to be caught, and the assertion after it tells a catch
  // from running out of steps.
  Launch(m_pBall, CVector2{-200.0f, -60.0f}, CVector2{400.0f, 0.0f});
  for (int i = 0; i < 40 && m_pBall->m_pHolder != grab; ++i)
    Step();
  ASSERT_EQ(m_pBall->m_pHolder, grab);
  m_Level.OnFlipPress(1);
  CKestrune_Bo& hero = GetGameState().m_Hero;
  ASSERT_EQ(hero.m_iState, CKestrune_Bo::State_GrabHang);
  // The tongue is let in fully first, so that the target of 0 checked below is a real change and
  // not a fade that had hardly begun.
  Step(kGrabFadeInTicks);

  Dialog().Start(&m_Script, nullptr, "N");
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Dialogue);
  EXPECT_EQ(hero.m_pGrabRope, nullptr) << "the rope is gone";
  EXPECT_EQ(m_pBall->m_pHolder, nullptr) << "the ball is free of the point";
  EXPECT_EQ(grab->m_Strength.m_iTargetValue, 0) << "the tongue fades out";
  EXPECT_EQ(grab->m_iGrabSide, -1);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "no onrelease";
  EXPECT_EQ(grab->m_iLastReleaseTick, GetGameState().m_iTickCounter) << "the cooldown of a release";
  // The ball still lies within reach of the point, so it is the cooldown just checked that has to
  // keep it free during these steps.
  Step(5);
  EXPECT_EQ(m_pBall->m_pHolder, nullptr) << "the point does not catch it again";
  Dialog().End();
}

// The world stops for a dialog unless the hero is on his way to the use
// object he pressed; the slow motion for a collectible, the ball lock for
// any other speaker.
TEST_F(DialogLevelTest, TheWorldStopsUnlessTheHeroIsBusyWithAUseObject)
{
  const struct
  {
    const char* m_pWhat;
    bool m_bApproach;
    bool m_bCollectible;
    bool m_bLocked;
    bool m_bSlowed;
  } cases[] = {
    {"a script speaker", false, false, true, false},
    {"a collectible speaker", false, true, false, true},
    {"a script speaker, the hero on his way", true, false, false, false},
    {"a collectible speaker, the hero on his way", true, true, false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    CGameState& state = GetGameState();
    state.m_SlowMotion.Reset();
    state.m_UseFocus.Reset();
    ASSERT_NO_FATAL_FAILURE(LoadBox("trigger_use", c.m_bApproach ? ",\"position_bo\":1" : ""));
    auto* trigger = dynamic_cast<CObject_Trigger_Use*>(m_pLink);
    ASSERT_TRUE(trigger);
    if (c.m_bApproach)
    {
      // The press sends the hero towards the trigger, which has "position_bo" set in these rows.
      // The pending approach is what makes Start leave the world running.
      trigger->OnUsePress();
      ASSERT_EQ(state.m_Hero.m_pUseApproach, trigger);
    }
    // A plain object with the collectible kind is enough, because the choice between slow motion
    // and ball lock looks at the speaker's kind.
    CObject collectible;
    collectible.m_iKind = kKindPickupCollectible;
    CObject* speaker = c.m_bCollectible ? &collectible : &m_Script;
    Dialog().Start(speaker, trigger, "N");
    EXPECT_EQ(state.m_pLockBody != nullptr, c.m_bLocked);
    EXPECT_EQ(state.m_SlowMotion.Find(kDialogSlowMotionKey) != nullptr, c.m_bSlowed);
    Dialog().End();
    EXPECT_EQ(state.m_pLockBody, nullptr);
    EXPECT_EQ(state.m_SlowMotion.Find(kDialogSlowMotionKey), nullptr);
    // The approach names a trigger of this row's level. It is cleared before the next row loads
    // another, so that the hero does not keep a pointer to an object that is gone.
    state.m_Hero.m_pUseApproach = nullptr;
  }
}
