/*
 * Takes the editor's exchange with outside programs through both directions: the selection is
 * written as a properties file or a script, the test rewrites that file in the user's place, and
 * CheckExternalEdits takes the change in. The editor goes by the file time it noted last, so
 * SaveOutside gives the rewritten file a chosen stamp. The tests then compare the objects, the
 * undo steps and the noted time. A settings file changed on disk takes the same path, and the last
 * test records what the desktop opener is handed. Load has to come before Select, which looks ids
 * up in the loaded level.
 */
#include "Edit/Kestrune_EditManual.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../Vantro/TestEnv.h"
#include "../../Vantro/TestLog.h"
#include "EditLevelFixture.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The editor on a small level inside a running application whose key state
// the ctrl key reads; the desktop opener only logs.
class EditManualTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    // The service pointers are set last, so they hold these values whatever the constructor of the
    // application did with them.
    EditLevelTest::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    g_GameServices.m_pEdit = &m_Edit;
    g_GameServices.m_pResourceHandler = nullptr;
  }
  void TearDown() override
  {
    // Taken down in the reverse order of SetUp: the application goes while the base fixture is
    // still up.
    m_upGame.reset();
    EditLevelTest::TearDown();
  }

  void PressCtrlE()
  {
    // Ctrl is read from the key state and not from the event, so the state is set by hand around
    // the call. It is cleared again so that a later key press in the same test does not count as
    // ctrl.
    CInputState& keys = m_upGame->m_aInputStates[0];
    keys.m_abKeys[KEY_LCONTROL] = 1;
    m_Edit.OnKeyDown('E', 0, CInputEvent());
    keys.m_abKeys[KEY_LCONTROL] = 0;
  }
  void Select(std::vector<int32_t> ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  CObject_Camera_Focus* Focus(int32_t id) { return dynamic_cast<CObject_Camera_Focus*>(Find(id)); }
  CObject_Script* Script(int32_t id) { return dynamic_cast<CObject_Script*>(Find(id)); }

  // The file rewritten by the outside editor, stamped a few seconds ahead
  // (plus the nanoseconds) so that it is newer than anything written now.
  static void SaveOutside(const char* path, const std::string& text, long nanoseconds = 0)
  {
    CTestWorkingDir::Put(path, text);
    Stamp(path, nanoseconds);
  }
  static void Stamp(const char* path, long nanoseconds)
  {
    // Taken once, at the first call, so the saves of a run share one second and differ in their
    // nanoseconds alone. Two saves of one file with equal nanoseconds have equal times, and the
    // second would count as unchanged.
    static const time_t base = time(nullptr) + 10;
    const timespec times[2] = {{base, nanoseconds}, {base, nanoseconds}};
    // A failure here returns from Stamp but not from its caller; the test goes on and is marked as
    // failed.
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
  }
  // Replaces the value of one line of the properties file.
  static std::string WithLine(std::string text, const std::string& name, const std::string& value)
  {
    // The line break put in front lets the first line match the same pattern as the others, and
    // keeps a name from matching at the end of a longer one ("duration" in "move_duration"). It is
    // cut off again on return.
    text = "\r\n" + text;
    const size_t at = text.find("\r\n" + name + "=");
    EXPECT_NE(at, std::string::npos) << name;
    if (at == std::string::npos)
      return text.substr(2);
    // Skips the line break, the name and the equals sign: in "\r\nid=5\r\n" the match is at 0, the
    // value starts at 0 + 2 + 2 + 1 = 5 and ends at 6. On a last line without a line break the
    // search gives npos, and the replacement runs to the end of the text.
    const size_t start = at + 2 + name.size() + 1;
    text.replace(start, text.find("\r\n", start) - start, value);
    return text.substr(2);
  }
  size_t Steps() const { return m_pLevel->m_Undo.m_lSteps.size(); }
  // Needs at least one step in the history, as back() on an empty list is undefined.
  std::string LastStep() const { return m_pLevel->m_Undo.m_lSteps.back().m_sName; }
  std::string Messages() const
  {
    std::string all;
    for (size_t i = 0; i < m_upGame->m_MessageLog.GetCount(); ++i)
    {
      std::string text;
      int32_t frame = 0, kind = 0;
      // An entry that cannot be fetched is left out; the others are joined one to a line, so that
      // a test can count a message in the whole text.
      if (m_upGame->m_MessageLog.GetEntry(i, text, frame, kind))
        all += text + "\n";
    }
    return all;
  }

  // The order of these members matters. The variable is set before the application is made, and
  // the system is destroyed after the application that was given its address.
  CTestEnv m_Ci{"CI", "true"};
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
};

// The first object keeps the defaults but for its place, the second has its own place, scale and
// speed. A value that wrongly passes from one to the other therefore shows.
constexpr char kFocusPair[] = R"({"type": "camera_focus", "id": 1, "pos": "16,32"},
                                 {"type": "camera_focus", "id": 2, "pos": "48,64", "scale": 3, "move_speed": 2})";
} // namespace

TEST_F(EditManualTest, CtrlEWritesEveryRowOfAnAllDefaultObject)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({1, 2});
  PressCtrlE();
  ASSERT_TRUE(CTestWorkingDir::Exists(kManualEditFile));
  // With two objects selected the file holds the values of the first: scale=1 and move_speed=0,
  // although object 2 has 3 and 2.
  EXPECT_EQ(CTestWorkingDir::Get(kManualEditFile),
            "id=1\r\npos=16,32\r\nduration=2500\r\nduration_trigger=1500\r\ntransition_duration=500\r\n"
            "move_speed=0\r\nmove_angle=0\r\nmove_zoom=0\r\nmove_duration=5000\r\nscale=1\r\n"
            "slow_motion_amount=0.05\r\nlock_ball=0\r\nno_map_reveal=0\r\nscript_name=\r\n");
  // The time of the editor's own write is noted, so that the next check does not take this write
  // for a change from outside.
  EXPECT_NE(m_Edit.m_iManualEditTime, 0);
  EXPECT_EQ(m_Edit.m_iManualEditTime, GetManualEditFileTime(kManualEditFile));
  // Nothing selected: nothing is written.
  std::filesystem::remove(kManualEditFile);
  m_Edit.m_Selection.m_lSelected.clear();
  PressCtrlE();
  EXPECT_FALSE(CTestWorkingDir::Exists(kManualEditFile));
}

TEST_F(EditManualTest, FloatAndBoolMembersComeOnlyFromTheirRows)
{
  // 0.1 has no exact binary form: held as a float and printed as a double it would read
  // 0.10000000149011612.
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "camera_focus", "id": 5, "pos": "16,32", "scale": 0.1,
                                   "lock_ball": 1, "script_name": "cam", "move_angle": 1000000})"));
  Select({5});
  m_Edit.OpenManualEdit();
  const std::string text = CTestWorkingDir::Get(kManualEditFile);
  // The JSON pass would give the double's long text; the row gives what the
  // sidebar shows, and each name is there once.
  for (const char* line : {"\r\nscale=0.1\r\n", "\r\nlock_ball=1\r\n", "\r\nscript_name=cam\r\n",
                           "\r\nmove_angle=1000000\r\n", "id=5\r\n"})
    EXPECT_EQ(CountOccurrences(text, line), 1) << line;
  // Counts the bare name as well, since a second scale line with another value would slip past the
  // exact match above.
  EXPECT_EQ(CountOccurrences(text, "scale="), 1);
  // The first line feed has to be the one of the first CR LF; the equal counts below then extend
  // this to the rest of the file.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "CR LF line ends";
  EXPECT_EQ(CountOccurrences(text, "\n"), CountOccurrences(text, "\r\n"));
}

TEST_F(EditManualTest, AChangedLineGoesToEverySelectedObjectAsOneStep)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({1, 2});
  PressCtrlE();
  const std::string written = CTestWorkingDir::Get(kManualEditFile);
  const size_t steps = Steps();
  // The file still says scale=1, the value of object 1, while object 2 has 3. What counts is the
  // difference from the text written before, so this line must not reach object 2.
  SaveOutside(kManualEditFile, WithLine(written, "slow_motion_amount", "0.5"));
  m_Edit.CheckExternalEdits();
  for (int32_t id : {1, 2})
  {
    ASSERT_NE(Focus(id), nullptr) << id;
    EXPECT_FLOAT_EQ(Focus(id)->m_fSlowMotionAmount, 0.5f) << id;
  }
  // The first object's other values stay its own.
  EXPECT_FLOAT_EQ(Focus(2)->m_fScale, 3.0f);
  EXPECT_FLOAT_EQ(Focus(2)->m_fMoveSpeed, 2.0f);
  EXPECT_EQ(Focus(2)->m_iX, 48);
  ASSERT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStep(), "Manual edit");
  EXPECT_EQ(m_Edit.m_iManualEditTime, GetManualEditFileTime(kManualEditFile));
  // Focus again without touching the file: nothing happens.
  const std::string objects = ObjectsJson();
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(ObjectsJson(), objects);
  // A later save with another line changed applies that line only.
  SaveOutside(kManualEditFile, WithLine(WithLine(written, "slow_motion_amount", "0.5"), "lock_ball", "1"), 500);
  // The save above is stamped 500 nanoseconds after the first one. With equal stamps it would pass
  // for the file already read, as in the check before it.
  Focus(1)->m_fSlowMotionAmount = 0.25f;
  m_Edit.CheckExternalEdits();
  EXPECT_TRUE(Focus(2)->m_bLockBall);
  EXPECT_EQ(Steps(), steps + 2);
}

TEST_F(EditManualTest, EachRowKindReadsItsText)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({2});
  m_Edit.OpenManualEdit();
  std::string text = CTestWorkingDir::Get(kManualEditFile);
  const struct
  {
    const char* m_pName;
    const char* m_pText;
  } lines[] = {
    {"move_speed", "7.5"},           // float
    {"duration", "800 ms"},          // milliseconds, its leading integer
    {"move_angle", "1570796"},       // angle in millionths of a radian
    {"lock_ball", "1"},              // checkbox
    {"no_map_reveal", "3"},          // byte
    {"script_name", "cam two"},      // text
    {"pos", "100,-20"},              // integer pair as text
    {"move_zoom", "zero"},           // a float without a number reads 0
  };
  // The changes pile up in one text and are saved once, so a single check has to read the
  // different kinds of row together.
  for (const auto& line : lines)
    text = WithLine(text, line.m_pName, line.m_pText);
  SaveOutside(kManualEditFile, text);
  m_Edit.CheckExternalEdits();
  const CObject_Camera_Focus* focus = Focus(2);
  ASSERT_NE(focus, nullptr);
  EXPECT_FLOAT_EQ(focus->m_fMoveSpeed, 7.5f);
  // 800 ms at 60 ticks a second: 800 * 60 / 1000 = 48. The unit after the number is ignored.
  EXPECT_EQ(focus->m_iDurationTicks, 48);
  EXPECT_EQ(focus->m_iMoveAngle, 1570796);
  EXPECT_TRUE(focus->m_bLockBall);
  EXPECT_EQ(focus->m_uNoMapReveal, 3);
  EXPECT_EQ(focus->m_sScriptName, "cam two");
  EXPECT_EQ(focus->m_iX, 100);
  EXPECT_EQ(focus->m_iY, -20);
  EXPECT_FLOAT_EQ(focus->m_fMoveZoom, 0.0f);
  EXPECT_FLOAT_EQ(focus->m_fScale, 3.0f) << "an unchanged line";
}

TEST_F(EditManualTest, DeletedOrEmptiedLinesChangeNothing)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({2});
  m_Edit.OpenManualEdit();
  std::string text = CTestWorkingDir::Get(kManualEditFile);
  const size_t at = text.find("scale=");
  ASSERT_NE(at, std::string::npos);
  // Takes the line out together with its line break, so that no empty line stays behind.
  text.erase(at, text.find("\r\n", at) + 2 - at);
  text = WithLine(text, "move_speed", "");
  const std::string objects = ObjectsJson();
  const size_t steps = Steps();
  // The three bytes in front are the UTF-8 byte order mark, which some editors add on saving. It
  // must not make the first line look like a changed one.
  SaveOutside(kManualEditFile, "\xEF\xBB\xBF" + text);
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(ObjectsJson(), objects);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(m_Edit.m_iManualEditTime, GetManualEditFileTime(kManualEditFile)) << "noted all the same";
  // A missing file applies nothing either and notes its time (none).
  std::filesystem::remove(kManualEditFile);
  m_Edit.m_iManualEditTime = 1;
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(ObjectsJson(), objects);
}

TEST_F(EditManualTest, AnIdLineIsNeverApplied)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({2});
  m_Edit.OpenManualEdit();
  const std::string written = CTestWorkingDir::Get(kManualEditFile);
  const std::string objects = ObjectsJson();
  const size_t steps = Steps();
  // Goes up by 1000 nanoseconds with each save, so that the check sees a new file every time
  // round.
  long stamp = 0;
  // Another object's id, ids that are not positive, and a free id.
  for (const char* id : {"1", "-4", "0", "7"})
  {
    SaveOutside(kManualEditFile, WithLine(written, "id", id), stamp += 1000);
    m_Edit.CheckExternalEdits();
    EXPECT_EQ(ObjectsJson(), objects) << id;
    EXPECT_NE(Find(2), nullptr) << id;
    // The message contains the id, so refusals from earlier rounds that are still in the log are
    // not counted.
    EXPECT_EQ(CountOccurrences(LogTail(), std::string("the id ") + id + " is refused for object 2"), 1) << id;
  }
  EXPECT_EQ(Steps(), steps);
  // With another line changed too, that line still applies.
  SaveOutside(kManualEditFile, WithLine(WithLine(written, "id", "9"), "scale", "4"), stamp += 1000);
  m_Edit.CheckExternalEdits();
  ASSERT_NE(Focus(2), nullptr);
  EXPECT_FLOAT_EQ(Focus(2)->m_fScale, 4.0f);
  EXPECT_EQ(Find(9), nullptr);
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(EditManualTest, ASettingsFileChangedOutsideIsReadAndTheLevelRestarts)
{
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  CTestWorkingDir::Put(kDataFolderProbe, "png");
  CTestWorkingDir::Put("saves/config.csv", "editor_enabled;1\r\nvolume_sfx;4\r\n");
  m_upGame->LoadConfig();
  ASSERT_EQ(m_upGame->m_Config.m_iVolumeSfx, 4);
  // Unchanged on disk: nothing is read, the pending restart stays pending.
  m_Edit.m_bRestartPending = true;
  m_Edit.CheckExternalEdits();
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  SaveOutside("saves/config.csv", "editor_enabled;1\r\nvolume_sfx;2\r\n");
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(m_upGame->m_Config.m_iVolumeSfx, 2);
  EXPECT_FALSE(m_Edit.m_bRestartPending) << "the selection was refreshed";
}

TEST_F(EditManualTest, TwoScriptSavesWithinOneSecondBothApply)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "logic_script", "id": 3, "pos": "0,0", "script": "x = 0\ny = x"})"));
  Select({3});
  m_Edit.OpenScriptEdit();
  // Line feeds become CR LF on the way out, and the saves below show them turned back on the way
  // in.
  EXPECT_EQ(CTestWorkingDir::Get(kScriptEditFile), "x = 0\r\ny = x");
  ASSERT_NE(m_Edit.m_iScriptTime, 0);
  const size_t steps = Steps();
  struct
  {
    const char* m_pSaved;
    long m_iNanoseconds;
    const char* m_pScript;
  } saves[] = {{"x = 1\r\n", 100000000, "x = 1\n"}, {"x = 2\r\n", 600000000, "x = 2\n"}};
  // The stamps lie at 0.1 and 0.6 of the same second. A noted time in whole seconds would be equal
  // for both, and the second save would be missed.
  for (const auto& save : saves)
  {
    // Both rounds start from a script marked as failed, which has to accept the new text just the
    // same.
    Script(3)->m_bFailed = true;
    SaveOutside(kScriptEditFile, save.m_pSaved, save.m_iNanoseconds);
    m_Edit.CheckExternalEdits();
    m_Edit.RefreshSelection();
    // Looked up anew after the refresh, instead of through a pointer kept from before it.
    ASSERT_NE(Script(3), nullptr);
    EXPECT_EQ(Script(3)->m_sScript, save.m_pScript);
    EXPECT_EQ(LastStep(), "Edit script");
  }
  EXPECT_EQ(Steps(), steps + 2);
  // The same stamp again: nothing more.
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(Steps(), steps + 2);
}

TEST_F(EditManualTest, AScriptThatCannotBeReadIsReportedAfterTenTries)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "logic_script", "id": 3, "pos": "0,0", "script": "x = 0"})"));
  Select({3});
  m_Edit.OpenScriptEdit();
  std::filesystem::remove(kScriptEditFile);
  const auto start = std::chrono::steady_clock::now();
  m_Edit.CheckExternalEdits();
  // Ten tries have nine pauses between them, and 9 * 10 ms gives the lower bound of 90. There is
  // no upper bound, as a loaded machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90)) << "ten tries, 10 ms apart";
  EXPECT_EQ(CountOccurrences(Messages(), "Failed to load kestruneeditscript.txt"), 1);
  EXPECT_EQ(Script(3)->m_sScript, "x = 0");
  EXPECT_EQ(m_Edit.m_iScriptTime, 0);
}

TEST_F(EditManualTest, AScriptReadBackWithAnotherKindFirstOnlyNotesTheTime)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "logic_script", "id": 3, "pos": "0,0", "script": "x = 0"},
                                  {"type": "circle", "id": 4, "pos": "10,10"})"));
  Select({3});
  m_Edit.OpenScriptEdit();
  // The script stays in the selection but a circle now comes first, and it is the first object
  // that decides whether the text can be applied.
  Select({4, 3});
  const std::string objects = ObjectsJson();
  const size_t steps = Steps();
  SaveOutside(kScriptEditFile, "x = 9");
  m_Edit.CheckExternalEdits();
  EXPECT_EQ(ObjectsJson(), objects);
  EXPECT_EQ(Steps(), steps);
  // With the time noted, the same save is not picked up later, when the script is first in the
  // selection again.
  EXPECT_EQ(m_Edit.m_iScriptTime, GetManualEditFileTime(kScriptEditFile));
}

TEST_F(EditManualTest, TheDesktopOpenerGetsTheFileAsOneArgument)
{
  // A stand-in opener first on the path records what it was given.
  const std::string bin = m_pCwd->Path("bin");
  std::filesystem::create_directories(bin);
  const std::string record = m_pCwd->Path("opened.txt");
  // The script writes the argument count and then one argument to a line. It writes under a
  // temporary name and renames at the end, because the loop below waits for the record to exist
  // and must not find it half written.
  CTestWorkingDir::Put(bin + "/xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                                              record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const char* path = getenv("PATH");
  // The old path stays behind the new folder, since the script itself needs mv. The pointer from
  // getenv is used up here, as changing the variable may invalidate it.
  CTestEnv newPath("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str());
  // Takes back the CI setting of the fixture for this test, so that the opener is really started.
  CTestEnv noCi("CI", nullptr);

  // ctrl+E opens the properties file; a name with blanks stays one argument.
  ASSERT_NO_FATAL_FAILURE(Load(kFocusPair));
  Select({1});
  const char* files[] = {kManualEditFile, "manual edit with blanks.txt"};
  for (const char* file : files)
  {
    // A record left from the round before would end the wait at once.
    std::filesystem::remove(record);
    if (file == files[0])
      PressCtrlE();
    else
    {
      CTestWorkingDir::Put(file, "x");
      OpenWithDesktop(file);
    }
    // The opener is a process of its own, so its record turns up some time after the call. If it
    // does not within ten seconds, the loop ends and the comparison below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!CTestWorkingDir::Exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The first line is the argument count. Split at its blanks, the second name would give 4
    // instead of 1.
    EXPECT_EQ(CTestWorkingDir::Get(record), std::string("1\n") + file + "\n") << file;
  }
}
