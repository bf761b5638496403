/*
 * Tests characters and level scripts from end to end: a level is put together as JSON with Lua
 * text inside, loaded, driven by inputs and judged by the log, the UI's state or the pixels drawn.
 * A script's debugText is the usual witness, so Load clears the log once the level is up. SetUp
 * writes the animation package of the model "tester" before a test loads anything, and tests with
 * other models write theirs first. Several tests put pointers to local objects or to the level's
 * objects into global services and must take them out again before they end. The drawing tests
 * render into small targets of their own and find the parts by colour.
 */
#include "Objects/Kestrune_ObjectNpc.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../HeroTestUtil.h"
#include "BallTestFixture.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/System_Win32.h"
#include "tools/lib/AnimePackageWriter.h"
#include "tools/lib/AnimeArt.h"

namespace
{
// Makes the text fit inside a JSON string: a quote or backslash gets a backslash in front, and
// tabs and line ends become two characters. Other control characters pass through unchanged, so
// the test scripts must not contain them.
std::string Escaped(const std::string& text)
{
  std::string out;
  for (char c : text)
  {
    switch (c)
    {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
  }
  return out;
}

// Wraps a body as a function on self, whose name is then the input that runs it: Method("talk",
// ...) is started by Input(id, "talk").
std::string Method(const char* name, const std::string& body)
{
  return std::string("function self.") + name + "()\r\n" + body + "\r\nend\r\n";
}

// A character of the model "tester" with the text and extra keys.
std::string Npc(int32_t id, const std::string& text, const std::string& extra = "")
{
  // The extra keys are spliced in right before the closing brace, so they must begin with a comma,
  // as in ,"dialog_camera":8. The script is escaped here, and callers pass plain Lua.
  return "{\"type\":\"special_npc\",\"id\":" + std::to_string(id) + ",\"pos\":\"200,100\",\"model\":\"tester\"," +
         "\"script_name\":\"tester\",\"anim_hold\":\"hold_idle\",\"script\":\"" + Escaped(text) + "\"" + extra + "}";
}

// A script object without a body in the level, used to run calls that need no character or to
// receive a character's outputs.
std::string Script(int32_t id, const std::string& text)
{
  return "{\"type\":\"logic_script\",\"id\":" + std::to_string(id) + ",\"pos\":\"0,0\",\"script\":\"" + Escaped(text) +
         "\"}";
}

// A disc around the middle of the picture; what lies outside gets the default colour. For 64 by 64
// pixels the squared radius is 64 * 64 * 0.2 = 819.2, so the disc reaches about 28.6 pixels out.
CColour TesterShade(float x, float y, float w, float h)
{
  const bool inside = (x - w * 0.5f) * (x - w * 0.5f) + (y - h * 0.5f) * (y - h * 0.5f) < w * h * 0.2f;
  return inside ? CColour{0.8f, 0.5f, 0.25f, 1.0f} : CColour{};
}

// "npc/tester/main": one bone with one picture, the actions of the sample
// character and their markers (the first marker of a set repeats the
// mainline).
void WriteTesterAnime()
{
  const std::vector<std::string> actions = {"hold_idle", "talk_1", "hold_happy", "quest"};
  CAnimeBone bone = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f));
  // Matched to the actions by index, in animation frames: "talk_1" lasts 20 and "hold_happy" 30.
  // The animations run at 30 frames a second against 60 game ticks, so an action takes twice as
  // many ticks as it has frames.
  const int32_t lengths[] = {40, 20, 30, 10};
  for (size_t i = 0; i < actions.size(); ++i)
    bone.m_lActionKeys.push_back(BoneActionKeys(actions[i].c_str(), bone.m_RestKey,
                                                {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(lengths[i], 0.0f, 0.0f, 0.2f)}));
  const std::vector<CArtLayer> layers = {{"body", 1.0f, 1.4f, 0.0f, 0.0f, 0, &TesterShade, {}}};
  CAnimeProject project = ArtProject("npc/tester/main", actions, {bone}, layers);
  // "blink" and "jump" are the markers the tests wire outputs to. Their frames, 5 and 7, and the
  // lengths above decide how many ticks those tests have to step.
  project.m_lBoneLayers[0].m_lMarkerSets.push_back(
      CAnimeMarkerSet{"talk_1", {CAnimeMarker{0, "main"}, CAnimeMarker{5, "blink"}}});
  project.m_lBoneLayers[0].m_lMarkerSets.push_back(
      CAnimeMarkerSet{"hold_happy", {CAnimeMarker{0, "main"}, CAnimeMarker{7, "jump"}}});
  int pictures = 0;
  ASSERT_TRUE(WriteArtPackage("npc_test", ".", "npc/tester/main", layers, 64.0f, project, pictures));
}

// Characters and scripts on fixture levels loaded through the real loader,
// their animations from packages through the game's resource handler.
class NpcTest : public BallTestBase
{
protected:
  // The renderer has to be up before the packages' pictures can be used. The package is written
  // last but still ahead of any Load, as the characters' "model" key leads to it.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    GetKestruneUI().Reset();
    ASSERT_NO_FATAL_FAILURE(WriteTesterAnime());
  }
  // The level lets go of its runtime state first, while the handler and the UI it uses are still
  // in place. The hero is renewed because one of the tests adds an action to his shared animation.
  void TearDown() override
  {
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
    GetKestruneUI().Reset();
    GetGameState().RenewHero();
  }

  // Clearing the log afterwards keeps the loader's own messages out of the results; some tests
  // compare the whole log to the letter. No recorder is passed, since scripts report what they
  // receive.
  void Load(const std::string& objects, bool restore = false)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("chars", objects, nullptr, 99, restore));
    LogTailClear();
  }
  CObject_Special_Npc* NpcAt(int32_t id) { return dynamic_cast<CObject_Special_Npc*>(m_Level.FindById(id, true)); }
  bool Input(int32_t id, const char* input) { return m_Level.FindById(id, true)->CallInput(input, 0, 0, nullptr, false); }
  void Step(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }
  // Writes the level's save state by hand: one member per object, keyed by its id and left out
  // when the object wrote nothing. The text is stored under the level's name, where a later Load
  // with restore set finds it.
  void SaveLevel()
  {
    rapidjson::Document document;
    document.SetObject();
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    {
      rapidjson::Value state(rapidjson::kObjectType);
      CSerializer serializer;
      serializer.m_iMode = CSerializer::Mode_WriteJson;
      serializer.m_pTargetObject = object.get();
      serializer.m_pJsonValue = &state;
      // The state must use the document's allocator, because AddMember moves it into the document
      // without copying. The id's text is a temporary, so the member's name is copied with that
      // allocator.
      serializer.m_pJsonAllocator = &document.GetAllocator();
      object->SerializeSaveState(serializer);
      if (state.MemberCount() != 0)
        document.AddMember(rapidjson::Value(std::to_string(object->m_iId).c_str(), document.GetAllocator()), state,
                           document.GetAllocator());
    }
    GetGameState().m_SaveState.SetLevelStateText(m_Level.m_sName, JsonToString(document));
  }

  // Declared first, so it is set up before the other members and outlives them, the resource
  // handler included.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
};
} // namespace

// Follows one conversation through its pauses: the script stops at each line or choice, and a
// press in the UI resumes it with the answer as the call's return value. The first object's
// animation output then reaches the second one's script.
TEST_F(NpcTest, ACharactersScriptTalksChoosesAndResumesWithTheAnswerThenFiresAnOutput)
{
  const std::string text = Method("talk", "dialogBegin(\"Meet Tester\")\r\n"
                                          "local a = dialogLine(1)\r\n"
                                          "dialogSpeak(\"plain words\")\r\n"
                                          "local c = dialogChoice(2, \"Yes\", \"No\")\r\n"
                                          "dialogEnd()\r\n"
                                          "debugText(\"line \" .. a .. \" answer \" .. c)\r\n"
                                          "playAnim(\"talk_1\")");
  Load(Npc(5, text, ",\"impulse0\":\"ondone_talk_1,heard,6\"") + "," +
       Script(6, Method("heard", "debugText(\"heard\")")));
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc);
  ASSERT_TRUE(npc->m_Anim.IsUsable()) << "the model names npc/tester/main";
  CKestrune_UI& ui = GetKestruneUI();
  ASSERT_TRUE(Input(5, "talk"));
  EXPECT_EQ(ui.m_iState, 1);
  // Presses wait for the box's opening fade.
  GetGameState().m_iTickCounter += kUiDialogFadeTicks;
  EXPECT_EQ(ui.m_Dialog.m_sName, "Meet Tester") << "the name is kept as given";
  EXPECT_TRUE(ui.m_Dialog.IsWaiting());
  // The fixture has no dialog table: the line shows an empty box.
  EXPECT_EQ(ui.m_Dialog.m_iLineId, 1);
  EXPECT_EQ(ui.m_Dialog.GetLineText(), "");
  // The third button moves a choice, so it is refused while a plain line shows. The fourth, used
  // below on the choice line, goes from "Yes" at 0 to "No" at 1.
  EXPECT_FALSE(ui.HandleScreenButtons(false, false, true, false)) << "no choice shows yet";
  // Each revealing line takes two presses: the first shows it whole.
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_FALSE(ui.m_Dialog.IsRevealing());
  EXPECT_EQ(ui.m_Dialog.m_iLineId, 1);
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_EQ(ui.m_Dialog.GetLineText(), "plain words");
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  EXPECT_EQ(ui.m_Dialog.m_iLineId, 2);
  EXPECT_EQ(ui.m_Dialog.m_asChoices[0], "Yes");
  EXPECT_EQ(ui.m_Dialog.m_asChoices[1], "No");
  EXPECT_TRUE(ui.HandleScreenButtons(false, false, false, true));
  EXPECT_EQ(ui.m_Dialog.m_iChoice, 1);
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  // The press before this only showed the choice line whole, so the script is still waiting. The
  // next press gives the answer and lets it run to the end.
  EXPECT_EQ(LogTail().find("answer"), std::string::npos);
  EXPECT_TRUE(ui.HandleScreenButtons(true, false, false, false));
  // The plain line returned 0 and the choice returned its index counted from zero, so "No" is 1.
  EXPECT_NE(LogTail().find("line 0 answer 1\n"), std::string::npos) << LogTail();
  EXPECT_EQ(ui.m_iState, 0);
  // "talk_1" has 20 frames, which are 40 ticks, so 60 steps are enough to reach its end and fire
  // "ondone_talk_1".
  Step(60);
  EXPECT_NE(LogTail().find("heard\n"), std::string::npos) << LogTail();
}

TEST_F(NpcTest, DialogMisusesAreReported)
{
  struct
  {
    std::string m_pszBody;
    const char* m_pszReport;
    // Tells whether the script stays paused at the call. The "after" printed behind the body shows
    // it: of these calls, a line outside a dialog alone leaves the script waiting.
    bool m_bSuspends;
  } const cases[] = {
    {"dialogBegin(\"x\")", "Dialog was not ended. Code needs to be fixed if this was intentional", false},
    {"dialogLine(3)", "Dialog line played outside of dialog-mode", true},
    {"dialogTestAll()", "dialogTestAll() was called on something else than an NPC", false},
    {"setAnimObject(\"npc/tester/main\")", "setAnimObject() was called on something else than an NPC", false},
    {"playMusic(\"x\")", "playMusic is depricated", false},
    {"playBoAnim(\"nothing\")", "Failed to play anim 'nothing' on Bo", false},
    {"setHealthBar(\"nobody\")", "setHealthBar() called for name 'nobody', which does not exist", false},
    {"playVideo(\"video/none\")", "Failed to play video data/video/none.mp4", false},
    {"playVideo(\"../../etc/passwd\")", "playVideo: '../../etc/passwd' is no resource name", false},
    {"showSplashScreen(\"/tmp/x\")", "showSplashScreen: '/tmp/x' is no resource name", false},
    {"playSound(\"" + std::string(250, 's') + "\")", "playSound: 'sss", false},
  };
  for (const auto& c : cases)
  {
    // A fresh level per case, so that a script left waiting or a dialog left open cannot affect
    // the next one.
    Load(Script(7, Method("run", c.m_pszBody + "\r\ndebugText(\"after\")")));
    ASSERT_TRUE(Input(7, "run"));
    const std::string log = LogTail();
    // Compares from the start of the report on, so a row may give just its beginning, as the one
    // with the overlong sound name does.
    EXPECT_EQ(CountOccurrences(log, std::string("WARNING: ") + c.m_pszReport), 1) << c.m_pszBody << "\n" << log;
    EXPECT_EQ(log.find("after") == std::string::npos, c.m_bSuspends) << c.m_pszBody;
    EXPECT_EQ(GetKestruneUI().m_iState, 0) << c.m_pszBody;
    // A misuse is reported and no more: the script object must not count as failed afterwards.
    EXPECT_FALSE(dynamic_cast<CObject_Script*>(m_Level.FindById(7, true))->m_bFailed) << c.m_pszBody;
  }
}

TEST_F(NpcTest, TheHerosSideAndAnimationTimesReachTheScript)
{
  CKestrune_Bo& hero = GetHero();
  GiveHeroActions(hero);
  CAnimAction wave;
  wave.m_sName = "wave";
  // 45 frames at 30 a second are the 1500 ms expected below. The marker at frame 7 lies at 233.3
  // ms, which is given as 233.
  wave.m_iLength = 45;
  wave.m_lMarkers.push_back(CAnimMarker{7, "lift"});
  hero.m_spMainAnim->m_lActions.push_back(wave);
  struct
  {
    const char* m_pszCall;
    const char* m_pszOut;
  } const cases[] = {
    {"setBoSide(1) debugText(isFacingRight())", "0\n"},
    {"setBoSide(0) debugText(isFacingRight())", "1\n"},
    {"setBoSide(2) debugText(isFacingRight())", "1\n"},
    {"debugText(getBoAnimDuration(\"wave\"))", "1500\n"},
    {"debugText(getBoMarker(\"wave\", \"lift\"))", "233\n"},
    {"debugText(getBoMarker(\"wave\", \"drop\"))",
     "WARNING: getBoMarker: Couldn't find marker 'drop' on action 'wave'\n-16\n"},
    {"debugText(getBoMarker(\"none\", \"lift\"))", "WARNING: getBoMarker: Couldn't find action 'none'\n0\n"},
    {"debugText(getBoAnimDuration(\"none\"))", "WARNING: getBoAnimDuration: Couldn't find action 'none'\n0\n"},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, Method("run", c.m_pszCall)));
    ASSERT_TRUE(Input(7, "run"));
    // Compares the whole log, so a warning has to come before the value and any further message
    // fails the case.
    EXPECT_EQ(LogTail(), c.m_pszOut) << c.m_pszCall;
  }
}

TEST_F(NpcTest, ACharactersHoldAndOneShotFireTheirDoneAndMarkerOutputs)
{
  Load(Npc(5, Method("run", ""),
           ",\"impulse0\":\"ondone_talk_1,done,6\",\"impulse1\":\"onmarker_blink,blink,6\","
           "\"impulse2\":\"onmarker_jump,jump,6\"") +
       "," +
       Script(6, Method("done", "debugText(\"done\")") + Method("blink", "debugText(\"blink\")") +
                     Method("jump", "debugText(\"jump\")")));
  ASSERT_TRUE(Input(5, "play_anim_talk_1"));
  // The blink at frame 5 comes around tick 10 and the end of the 20 frames around tick 40, so 50
  // steps cover both, in that order.
  Step(50);
  EXPECT_EQ(LogTail(), "blink\ndone\n");
  LogTailClear();
  ASSERT_TRUE(Input(5, "set_anim_hold_hold_happy"));
  // A loop of 30 frames takes 60 ticks and the jump at frame 7 comes about 14 ticks into it. That
  // makes it fall near ticks 14 and 74 and next near 134, which 130 steps do not reach.
  Step(130);
  EXPECT_EQ(CountOccurrences(LogTail(), "jump\n"), 2) << "once per loop of 60 ticks: " << LogTail();
  EXPECT_EQ(NpcAt(5)->m_iCurrentHold, NpcAt(5)->m_Anim.m_spAnim->FindAction("hold_happy", true));
}

TEST_F(NpcTest, TheExclamationMarkIsSavedAndSurvivesAReload)
{
  const std::string level = Npc(5, Method("mark", "showExclamation(1)") + Method("unmark", "showExclamation(true)"));
  Load(level);
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc);
  EXPECT_FALSE(npc->m_bExclamation);
  ASSERT_TRUE(Input(5, "mark"));
  EXPECT_TRUE(npc->m_bExclamation);
  // Goes before the second load, which rebuilds the level from the same JSON. As that JSON has no
  // mark in it, the flag found afterwards can come from the saved text alone.
  SaveLevel();
  EXPECT_NE(GetGameState().m_SaveState.GetLevelStateText("chars").find("\"show_exclamation\""), std::string::npos)
      << GetGameState().m_SaveState.GetLevelStateText("chars");
  Load(level, true);
  EXPECT_TRUE(NpcAt(5)->m_bExclamation) << "restored from the save state";
  ASSERT_TRUE(Input(5, "unmark"));
  EXPECT_FALSE(NpcAt(5)->m_bExclamation) << "a boolean reads as 0";
  // Removes what SaveLevel stored, so that no later test can restore it under the same level name,
  // "chars".
  GetGameState().m_SaveState.ClearLevelStates();
}

// The same event plays on two sound objects, one belonging to the level's script and one
// registered by the test. Killing the sound by its name has to end the first and spare the second.
TEST_F(NpcTest, KillSoundStopsTheLevelsPlaySoundButNotTheGlobalOne)
{
  const AkUniqueID hum = AK::SoundEngine::GetIDFromString("npc_hum");
  // The bank with the event has to be loaded before anything is posted.
  LoadSilentBank("chars", 9, {hum});
  Load(Script(7, Method("run", "playSound(\"npc_hum\")") + Method("kill", "killSound(\"npc_hum\")")));
  AK::SoundEngine::RegisterGameObj(1, "global");
  const AkPlayingID global = AK::SoundEngine::PostEvent(hum, 1);
  ASSERT_NE(global, AK_INVALID_PLAYING_ID);
  ASSERT_TRUE(Input(7, "run"));
  // Counts how often the sound plays on one sound object. The count goes in as the room in the
  // array and comes back as the number of ids filled in.
  auto playing = [&](AkGameObjectID object) {
    AkPlayingID ids[64];
    AkUInt32 count = 64;
    AK::SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, ids);
    int found = 0;
    for (AkUInt32 i = 0; i < count; ++i)
      found += AK::SoundEngine::Query::GetEventIDFromPlayingID(ids[i]) == hum;
    return found;
  };
  const AkGameObjectID own =
      static_cast<AkGameObjectID>(static_cast<int64_t>(m_Level.m_SoundHandler.GetGameObject(m_Level.FindById(7, true)).m_iId));
  EXPECT_EQ(playing(own), 1);
  ASSERT_TRUE(Input(7, "kill"));
  EXPECT_EQ(playing(own), 0);
  EXPECT_EQ(playing(1), 1) << "the global object is not the level's";
}

// The character names camera 8 as its dialog camera, so the dialog's start sets that camera
// running and its end must let it go, even when the level is left halfway through.
TEST_F(NpcTest, LeavingTheLevelDuringADialogEndsItAndReleasesTheSpeakersCamera)
{
  Load(Npc(5, Method("talk", "dialogBegin(\"x\")\r\ndialogLine(1)"), ",\"dialog_camera\":8") + "," +
       "{\"type\":\"camera_focus\",\"id\":8,\"pos\":\"200,0\"}");
  auto* camera = dynamic_cast<CObject_Camera_Focus*>(m_Level.FindById(8, true));
  ASSERT_TRUE(camera);
  ASSERT_TRUE(Input(5, "talk"));
  EXPECT_TRUE(camera->IsRunning());
  // Steps far on with the line still open: the camera has to last as long as the dialog and not
  // run out by itself.
  Step(200);
  EXPECT_TRUE(camera->IsRunning()) << "its own end was cancelled";
  m_Level.Leave();
  EXPECT_EQ(GetKestruneUI().m_iState, 0);
  // The UI outlives the level, so it must not keep a pointer to a character of the level that was
  // left.
  EXPECT_EQ(GetKestruneUI().m_Dialog.m_pSpeaker, nullptr);
  EXPECT_FALSE(camera->IsRunning());
}

// In a list of animations a hold becomes the queue's hold, while a one-shot after it starts at
// once on top of it.
TEST_F(NpcTest, PlayDialogAnimPlaysTheListAndRepeatsItsLastEntry)
{
  Load(Npc(5, Method("run", "")));
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc && npc->m_Anim.IsUsable());
  const int32_t talk = npc->m_Anim.m_spAnim->FindAction("talk_1", true);
  const int32_t happy = npc->m_Anim.m_spAnim->FindAction("hold_happy", true);
  npc->PlayDialogAnim("hold_happy,talk_1");
  ASSERT_TRUE(npc->m_Anim.m_Queue.GetHold());
  EXPECT_EQ(npc->m_Anim.m_Queue.GetHold()->m_iAnim, happy);
  EXPECT_EQ(npc->m_Anim.m_Queue.m_lEntries.back().m_iAnim, talk) << "talk_1 at once";
  // An unknown name is reported and the list still goes on to its next entry.
  npc->PlayDialogAnim("nothing,talk_1");
  EXPECT_NE(LogTail().find("Invalid dialog-anim nothing"), std::string::npos);
  npc->CancelAnimTimers();
  // A timer is identified by its callback. The method belongs to the derived class, so it is cast
  // to the base's pointer type for the comparison.
  EXPECT_FALSE(npc->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Special_Npc::DialogAnimRepeatTimer)));
}

namespace
{
// The two flat colours are chosen to pass the thresholds of CountMarks: 0.9 is about 229 and well
// over 150, while 0.1 and 0.2 are about 25 and 51 and stay below 100.
CColour MarkShade(float, float, float, float) { return CColour{0.1f, 0.9f, 0.2f, 1.0f}; }
CColour BodyShade(float, float, float, float) { return CColour{0.2f, 0.2f, 0.9f, 1.0f}; }

// "npc/marker/main": the tester's actions over four bones, the fourth (the
// "quest" action's index) a unit right of the root; and the exclamation
// mark, a green square.
void WriteMarkerAnimes()
{
  const std::vector<std::string> actions = {"hold_idle", "talk_1", "hold_happy", "quest"};
  // The first three bones share one place and "top" alone stands apart. A mark fixed to the wrong
  // bone would therefore be drawn on the root, where its position gives it away.
  std::vector<CAnimeBone> bones = {Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f)),
                                   Bone("a", 0, BoneKey(0, 0.0f, 0.0f, 0.0f)),
                                   Bone("b", 0, BoneKey(0, 0.0f, 0.0f, 0.0f)),
                                   Bone("top", 0, BoneKey(0, 1.0f, 0.0f, 0.0f))};
  for (CAnimeBone& bone : bones)
    for (const std::string& action : actions)
      bone.m_lActionKeys.push_back(BoneActionKeys(action.c_str(), bone.m_RestKey,
                                                  {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(10, 0.0f, 0.0f, 0.0f)}));
  const std::vector<CArtLayer> body = {{"body", 1.0f, 1.0f, 0.0f, 0.0f, 0, &BodyShade, {}}};
  int pictures = 0;
  ASSERT_TRUE(WriteArtPackage("npc_test", ".", "npc/marker/main", body, 64.0f,
                              ArtProject("npc/marker/main", actions, bones, body), pictures));
  CAnimeBone mark = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f));
  mark.m_lActionKeys.push_back(
    BoneActionKeys("idle", mark.m_RestKey, {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(10, 0.0f, 0.0f, 0.0f)}));
  // Drawn at scale 1: its units are pixels.
  const std::vector<CArtLayer> square = {{"mark", 20.0f, 20.0f, 0.0f, 0.0f, 0, &MarkShade, {}}};
  // Written under the name the character's code loads its mark by, so each character that is
  // loaded afterwards finds this square.
  ASSERT_TRUE(WriteArtPackage("npc_test", ".", kNpcExclamationName, square, 1.0f,
                              ArtProject(kNpcExclamationName, {"idle"}, {mark}, square), pictures));
}

// Green (the mark) and blue (the body) pixels of a frame and where the
// green ones lie on average.
struct CMarkCount
{
  int m_iGreen = 0, m_iBlue = 0;
  float m_fGreenX = 0.0f;
};
// Reads the pixels as 0xAARRGGBB. A pixel's column is its index modulo the width: at 320 wide,
// index 28000 is 87 rows and column 160. Without green pixels the average stays 0 and the division
// is skipped.
CMarkCount CountMarks(const std::vector<uint32_t>& pixels, int width)
{
  CMarkCount count;
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    const uint32_t c = pixels[i];
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (g > 150 && r < 100 && b < 100)
    {
      ++count.m_iGreen;
      count.m_fGreenX += static_cast<float>(static_cast<int>(i) % width);
    }
    else if (b > 150 && r < 100 && g < 100)
      ++count.m_iBlue;
  }
  if (count.m_iGreen > 0)
    count.m_fGreenX /= static_cast<float>(count.m_iGreen);
  return count;
}
} // namespace

// The character's pass and then the mark's pass of layer 7, drawn on a
// 320 x 180 frame centred on the character: at draw order 7 its one entry
// draws the mark as well; the mark stands at the "quest" action's attach
// point, a unit right of the root, not on the root.
TEST_F(NpcTest, TheExclamationMarkShowsAtDrawOrderSevenAndStandsAtTheQuestAttachPoint)
{
  ASSERT_NO_FATAL_FAILURE(WriteMarkerAnimes());
  struct Row
  {
    const char* m_pWhat;
    int32_t m_iDrawOrder;
  } rows[] = {{"draw order 5", 5}, {"draw order 7", 7}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    Load("{\"type\":\"special_npc\",\"id\":5,\"pos\":\"160,90\",\"model\":\"marker\",\"script_name\":\"marker\","
         "\"anim_hold\":\"hold_idle\",\"radius\":30}");
    CObject_Special_Npc* npc = NpcAt(5);
    ASSERT_TRUE(npc && npc->m_Anim.IsUsable() && npc->m_Exclamation.IsUsable());
    // The attach point is the bone with the quest action's index, so the test depends on this
    // being 3, the place of "top" in the list of bones.
    ASSERT_EQ(npc->m_iQuestAction, 3);
    // Set on the loaded object, so both rows can share the same level text.
    npc->m_iDrawOrder = row.m_iDrawOrder;
    npc->m_bExclamation = true;
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &scratch, nullptr, CVector3{0.0f, 0.0f, 1.0f}, 320, 180, kRenderFlagsGame, 0);
    CImageD3D target;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      MakeTarget(target, 320, 180);
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      // The view goes on the stack after the target and comes off before it, so the two stacks are
      // undone in reverse order.
      g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
      // The passes the scene makes: the character's layer, then layer 7's
      // second entry when the character has one.
      const std::vector<int32_t> layers =
        row.m_iDrawOrder == 7 ? std::vector<int32_t>{7} : std::vector<int32_t>{row.m_iDrawOrder, 7};
      for (int32_t layer : layers)
      {
        context.m_iCurrentLayer = layer;
        npc->Draw(context);
      }
      g_Renderer.m_ViewStack.Pop();
      PopRenderTarget();
      pixels = ReadPixels(target);
      ReleaseScratchImages(scratch);
    }
    // A mark on the root would average near column 160 and one at the quest point near 220, so the
    // tolerance of 8 tells them apart without doubt.
    const CMarkCount count = CountMarks(pixels, 320);
    EXPECT_GT(count.m_iBlue, 0) << "the character";
    ASSERT_GT(count.m_iGreen, 0) << "the mark";
    // A unit of the animation is 60 pixels at radius 30 (bounds one unit wide).
    EXPECT_NEAR(count.m_fGreenX, 160.0f + 60.0f, 8.0f) << "at the quest attach point";
  }
}

// A character that draws the health bar shows the frame of its first
// queued action that the counter's share asks for: its hold walks a unit to
// the right over ten frames, so a full bar shows frame 0, half a bar frame
// 5 and an empty one frame 9, under the game camera with the bar's opacity.
TEST_F(NpcTest, AsTheHealthBarACharacterShowsTheFrameOfItsCountersShare)
{
  const std::vector<std::string> actions = {"hold_idle"};
  CAnimeBone bone = Bone("root", -1, BoneKey(0, 0.0f, 0.0f, 0.0f));
  // One unit over ten frames: the picture's position then tells which frame was shown.
  bone.m_lActionKeys.push_back(BoneActionKeys("hold_idle", bone.m_RestKey, {},
                                              {BoneKey(0, 0.0f, 0.0f, 0.0f), BoneKey(10, 1.0f, 0.0f, 0.0f)}));
  const std::vector<CArtLayer> body = {{"body", 0.5f, 0.5f, 0.0f, 0.0f, 0, &BodyShade, {}}};
  int pictures = 0;
  ASSERT_TRUE(WriteArtPackage("npc_test", ".", "npc/gauge/main", body, 64.0f,
                              ArtProject("npc/gauge/main", actions, {bone}, body), pictures));
  Load("{\"type\":\"special_npc\",\"id\":5,\"pos\":\"100,90\",\"model\":\"gauge\",\"script_name\":\"gauge\","
       "\"anim_hold\":\"hold_idle\",\"radius\":30},"
       "{\"type\":\"logic_counter\",\"id\":6,\"pos\":\"0,0\",\"max\":4}");
  CObject_Special_Npc* npc = NpcAt(5);
  auto* counter = dynamic_cast<CObject_Logic_Counter*>(m_Level.FindById(6, true));
  ASSERT_TRUE(npc && npc->m_Anim.IsUsable() && counter);
  ASSERT_EQ(npc->m_Anim.m_spAnim->m_lActions[0].m_iLength, 10);
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CHudHealthBar& bar = GetHud().m_HealthBar;
  const int32_t now = GetGameState().m_iTickCounter;
  bar.Set(counter, npc, now - 100);
  struct Row
  {
    // With a maximum of 4 the frame is the empty share of ten frames, rounded down: 3 gives 2.5
    // and so 2, 2 gives 5, 1 gives 7.5 and so 7. At 0 it would be 10, which is held to the last
    // frame, 9.
    int32_t m_iValue;
    int32_t m_iFrame;
  } rows[] = {{4, 0}, {0, 9}, {2, 5}, {1, 7}, {3, 2}};
  // Measured in the first two rows, for the full and the empty bar, and used by the later ones.
  // The rows for 4 and 0 must therefore stay in front.
  float atFirst = 0.0f, perFrame = 0.0f;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_iValue);
    counter->m_iValue = row.m_iValue;
    CImageD3D target;
    std::vector<CImageD3D*> scratch;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      MakeTarget(target, 320, 180);
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      bar.Draw(scratch, now, 320, 180);
      PopRenderTarget();
      pixels = ReadPixels(target);
      ReleaseScratchImages(scratch);
    }
    float x = 0.0f;
    int blue = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if ((pixels[i] & 0xFF) > 150 && ((pixels[i] >> 16) & 0xFF) < 100)
      {
        ++blue;
        x += static_cast<float>(static_cast<int>(i) % 320);
      }
    ASSERT_GT(blue, 0) << "the character draws the bar";
    x /= static_cast<float>(blue);
    if (row.m_iFrame == 0)
      atFirst = x;
    else if (row.m_iFrame == 9)
    {
      // Frames 0 and 9 lie nine steps apart. Demanding more than 2 pixels a step keeps the
      // tolerance of 1.5 below one frame, so a neighbouring frame would fail the later rows.
      perFrame = (x - atFirst) / 9.0f;
      EXPECT_GT(perFrame, 2.0f) << "the empty bar's frame is the walk's last";
    }
    else
      EXPECT_NEAR(x - atFirst, perFrame * static_cast<float>(row.m_iFrame), 1.5f);
  }
  // The global bar was handed this level's counter and character, so it is reset before the level
  // goes away.
  GetHud().m_HealthBar.Reset();
}

namespace
{
// The character's frame drawn into a 400 x 200 target at zoom 1.
std::vector<uint32_t> DrawNpcFrame(CObject_Special_Npc& npc, int32_t viewMode)
{
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 400, 200);
  std::vector<CImageD3D*> scratch;
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_iViewMode = viewMode;
  context.m_uCategoryMask = 0xFFFFu;
  // The layer is the upper half of the layer key: a key of 0x00050012 gives layer 5. Taking it
  // from the character itself makes this pass the one it draws in.
  context.m_iCurrentLayer = npc.GetLayerKey() >> 16;
  context.m_BackgroundColor = 0xFFFFFFFFu;
  context.m_Camera = CVector3{0.0f, 0.0f, 1.0f};
  PushRenderTarget(&target);
  // Opaque black is the background that the tests compare with: any other value counts as drawn.
  ClearRenderTarget(0xFF000000u);
  npc.Draw(context);
  PopRenderTarget();
  ReleaseScratchImages(scratch);
  return ReadPixels(target);
}
} // namespace

// In the mechanics view the character shows its marker: a dashed rectangle
// of its size in the edit colour, and, while the editor points at it, its
// draw bounds outlined in orange.
TEST_F(NpcTest, TheEditorDrawsTheCharactersSizeAndOutlinesItsBoundsWhenFocused)
{
  Load(Npc(5, ""));
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc);
  const int32_t r = npc->m_iRadius;
  // Counts the pixels of one column that differ from the background, with the rows held inside the
  // 200 of the picture so that the index stays in range.
  auto columnLit = [](const std::vector<uint32_t>& pixels, int x, int top, int bottom) {
    int lit = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, 200); ++y)
      lit += pixels[static_cast<size_t>(y) * 400 + static_cast<size_t>(x)] != 0xFF000000u ? 1 : 0;
    return lit;
  };
  // View mode 2 is the mechanics view, where the marker takes the place of the picture. The side
  // is looked for in two neighbouring columns, as the line may fall in either, and a few lit
  // pixels are enough because it is dashed.
  const std::vector<uint32_t> marker = DrawNpcFrame(*npc, 2);
  // The left side of the dashed rectangle, at x = 200 - radius.
  EXPECT_GT(columnLit(marker, 200 - r, 60, 140) + columnLit(marker, 200 - r + 1, 60, 140), 4)
    << "no dashed side at the character's left edge";
  EXPECT_EQ(columnLit(marker, 200 - r - 8, 0, 200), 0) << "nothing left of it";

  // Being focused takes the editor enabled, its pointer set and the character's id hovered. The
  // edit object is local, so the services are put back at the end.
  CEdit edit;
  edit.m_pLevel = &m_Level;
  edit.m_iHoveredId = 5;
  g_GameServices.m_pEdit = &edit;
  g_GameServices.m_bEditorEnabled = true;
  ASSERT_TRUE(npc->IsEditFocused());
  const std::vector<uint32_t> focused = DrawNpcFrame(*npc, 2);
  // The first of the draw bounds is the left edge, and the second and fourth give its vertical
  // middle. The red channel is read one column to either side as well, since the edge need not lie
  // on a whole pixel.
  const int left = static_cast<int>(std::floor(npc->m_afDrawBounds[0]));
  const int middle = static_cast<int>((npc->m_afDrawBounds[1] + npc->m_afDrawBounds[3]) * 0.5f);
  uint32_t outline = 0;
  for (int x = left - 1; x <= left + 1; ++x)
    outline = std::max(outline, (focused[static_cast<size_t>(middle) * 400 + static_cast<size_t>(x)] >> 16) & 0xFFu);
  EXPECT_GT(outline, 0x40u) << "the orange bounds at the left edge of the draw bounds";
  g_GameServices.m_bEditorEnabled = false;
  g_GameServices.m_pEdit = nullptr;
}

// The rotate handle sits 43 view pixels right of the character's right edge.
TEST_F(NpcTest, TheRotateHandleIsInViewPixelsRightOfTheCharacter)
{
  Load(Npc(5, ""));
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc);
  CGameCamera& camera = GetGameState().m_Camera;
  // The view's third number is the zoom and the first two are its offset: x is 200 * 0.5 + 50 =
  // 150 plus half the radius and the 43, y is 100 * 0.5 - 20 = 30. The 43 is not scaled by the
  // zoom.
  camera.m_View = CVector3{-50.0f, 20.0f, 0.5f};
  const CBodyTransform handle = npc->GetRotateHandle();
  EXPECT_FLOAT_EQ(handle.m_Position.x, 200.0f * 0.5f + 50.0f + static_cast<float>(npc->m_iRadius) * 0.5f + 43.0f);
  EXPECT_FLOAT_EQ(handle.m_Position.y, 100.0f * 0.5f - 20.0f);
  // The camera belongs to the global game state, so it is set back to its default for the tests
  // that follow.
  camera = CGameCamera();
}

// While the use focus highlights the character it is drawn through a
// highlight (whose pictures come from the pool); otherwise not.
TEST_F(NpcTest, TheUseFocusDrawsTheCharacterInsideAHighlight)
{
  Load(Npc(5, ""));
  CObject_Special_Npc* npc = NpcAt(5);
  ASSERT_TRUE(npc);
  // One tick puts the hold into the animation queue; the assertion below makes sure there is a
  // picture to highlight.
  Step();
  ASSERT_FALSE(npc->m_Anim.m_Queue.m_lEntries.empty()) << "the hold plays";
  CRenderTargetPool pool;
  GetHighlightResources().m_pPool = &pool;
  const std::vector<uint32_t> plain = DrawNpcFrame(*npc, 0);
  // Proves that the character was really drawn, as otherwise an untouched pool would say nothing
  // about the highlight.
  ASSERT_GT(std::count_if(plain.begin(), plain.end(), [](uint32_t c) { return c != 0xFF000000u; }), 100)
    << "the character is drawn";
  EXPECT_EQ(pool.m_iCount, 0) << "no focus, no highlight";
  CUseFocus& focus = GetGameState().m_UseFocus;
  focus.m_pHighlight = npc;
  // Gives the focus a fade that yields a visible colour at once. The next line checks this, since
  // with a colour of 0 there would be nothing to highlight with.
  focus.m_FadeIn = CFixedFade{-1, 0, kFixedOne, kFixedOne};
  ASSERT_NE(focus.GetHighlightColour(npc), 0u);
  DrawNpcFrame(*npc, 0);
  EXPECT_GT(pool.m_iCount, 0) << "the highlight took its pictures";
  // The focus lets go of the character first, then the pool's pictures are released under the
  // render lock, and last the global pointer to this local pool is cleared.
  focus.m_pHighlight = nullptr;
  {
    RenderLock lock;
    pool.ReleaseAll();
  }
  GetHighlightResources().m_pPool = nullptr;
}
