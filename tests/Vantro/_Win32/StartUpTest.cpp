/*
 * Drives CSystem_Win32::Run with small application and system subclasses and checks the order and
 * outcome of start-up. The application appends a word to a vector owned by the test on each
 * callback, so one comparison covers both which steps ran and their order. The system answers
 * questions about keys, screen density and display from fields that must be set before Run. Most
 * tests then pass the system to FinishEntryPoint and check the exit code. The sound test also sets
 * a process-wide fail point, which has to be reset after each run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../TestTemp.h"
#include "Vantro/Display.h"
#include "Vantro/Input.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
class CPassApp : public CApp
{
public:
  CPassApp(CSystemBase* system, std::vector<std::string>* passes, std::string marker = "")
    : CApp(system), m_pPasses(passes), m_sMarker(std::move(marker))
  {
  }
  // Leaves a file behind as proof of deletion, because a test whose application dies in a child
  // process cannot look at the child's memory.
  ~CPassApp() override
  {
    if (!m_sMarker.empty())
    {
      FILE* f = fopen(m_sMarker.c_str(), "w");
      fputs("deleted", f);
      fclose(f);
    }
  }
  void ParseCommandLine(const char* line, bool second) override
  {
    // The prefix tells the passes apart: "-x" is recorded as "1:-x" in the first and "2:-x" in the
    // second.
    m_pPasses->push_back(std::string(second ? "2:" : "1:") + line);
    if (m_bQuitInFirstPass && !second)
      m_iQuit = 1;
  }
  // Quits on the first update, so Run returns instead of looping on.
  void Update() override { m_iQuit = 1; }
  void RenderStartupFrame(std::vector<CImageD3D*>&) override
  {
    m_pPasses->push_back("startup");
    if (!m_sMarker.empty())
    {
      // The vector entry is lost when a child process exits, so a drawn start-up frame also leaves
      // a file.
      FILE* f = fopen((m_sMarker + ".startup").c_str(), "w");
      fclose(f);
    }
  }
  void Init() override { m_pPasses->push_back("init"); }
  // Borrowed from the test, so the vector has to outlive the application.
  std::vector<std::string>* m_pPasses;
  std::string m_sMarker;
  bool m_bQuitInFirstPass = false;
};

// A system with a display that always opens and F7 held or not.
class CStartSystem : public CSystem_Win32
{
public:
  bool m_bF7 = false;
  // F7 can be read only once the window exists.
  bool m_bF7OnceTheWindowExists = false;
  float m_fDpiX = 0.0f;
  float m_fDpiY = 0.0f;
  // Serves as a result for the tests and as the sign for IsStartKeyHeld that the window exists.
  int m_iDisplaysCreated = 0;
  bool CreateDisplay() override
  {
    ++m_iDisplaysCreated;
    return true;
  }
  void RenderFrame() override {}

protected:
  bool IsStartKeyHeld(uint8_t code) override
  {
    return code == KEY_F7 && (m_bF7 || (m_bF7OnceTheWindowExists && m_iDisplaysCreated > 0));
  }
  bool GetScreenDpi(float& x, float& y) override
  {
    x = m_fDpiX;
    y = m_fDpiY;
    // Zero, the default, means the density is unknown; only x is looked at.
    return m_fDpiX > 0.0f;
  }
  bool PeekWindowMessage(CWindowMessage&) override { return false; }
  void PollPad() override {}
};
} // namespace

TEST(StartUp, F7IsAppendedToTheFirstPassOnly)
{
  std::vector<std::string> passes;
  CStartSystem* system = new CStartSystem();
  system->m_bF7 = true;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(system->Run(new CPassApp(system, &passes), "-x"));
  testing::internal::GetCapturedStdout();
  // The switch is added after a blank in the first pass, while the second pass gets the original
  // line again.
  EXPECT_EQ(passes, (std::vector<std::string>{"1:-x -f7_held", "startup", "init", "2:-x"}));
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(StartUp, F7SeenOnlyOnceTheWindowHadItsEventsRepeatsTheFirstPass)
{
  std::vector<std::string> passes;
  CStartSystem* system = new CStartSystem();
  system->m_bF7OnceTheWindowExists = true;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(system->Run(new CPassApp(system, &passes), "-x"));
  testing::internal::GetCapturedStdout();
  // The first key check finds no display and passes "-x" alone. Once CreateDisplay has counted up,
  // F7 reads as held, and the first pass runs again with the switch before the start-up frame.
  EXPECT_EQ(passes, (std::vector<std::string>{"1:-x", "1:-x -f7_held", "startup", "init", "2:-x"}));
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(StartUp, TheStartupFrameComesBetweenTheWindowAndInit)
{
  std::vector<std::string> passes;
  CStartSystem* system = new CStartSystem();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(system->Run(new CPassApp(system, &passes), ""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(system->m_iDisplaysCreated, 1);
  EXPECT_EQ(passes, (std::vector<std::string>{"1:", "startup", "init", "2:"}));
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(StartUp, TheScreenDensityComesFromTheSystemWhereItIsKnown)
{
  struct Row
  {
    float x, y;
    // Expected length of the diagonal of x and y: 96 by 96 gives 135.76, rounded to 136, and 120
    // by 160 gives exactly 200.
    int32_t ppi;
  };
  // 165 stays when the system cannot tell.
  const Row rows[] = {{96.0f, 96.0f, 136}, {120.0f, 160.0f, 200}, {0.0f, 0.0f, 165}};
  for (const Row& row : rows)
  {
    std::vector<std::string> passes;
    CStartSystem* system = new CStartSystem();
    system->m_fDpiX = row.x;
    system->m_fDpiY = row.y;
    CPassApp* app = new CPassApp(system, &passes);
    // The density is already set when Run returns from a first-pass quit, so no window is needed
    // for this check.
    app->m_bQuitInFirstPass = true;
    testing::internal::CaptureStdout();
    system->Run(app, "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(system->m_pDisplay->m_iPixelsPerInch, row.ppi) << row.x << "x" << row.y;
    EXPECT_EQ(FinishEntryPoint(system), 0);
  }
}

TEST(StartUp, TheApplicationGetsTheSystemsInternetObject)
{
  CSystem_Win32 system;
  CApp* app = new CApp(&system);
  system.TakeApplication(app);
  // Has to be an ASSERT: the last line dereferences the pointer, so the test must stop here on
  // null.
  ASSERT_NE(app->m_pInternet, nullptr);
  EXPECT_EQ(app->m_pInternet, system.m_pInternet);
  EXPECT_EQ(app->m_pInternet->m_iState, 0);
}

TEST(StartUp, QuitInTheFirstPassMakesNoWindow)
{
  std::vector<std::string> passes;
  CStartSystem* system = new CStartSystem();
  CPassApp* app = new CPassApp(system, &passes);
  app->m_bQuitInFirstPass = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(system->Run(app, ""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(system->m_iDisplaysCreated, 0);
  // The one entry is the first pass; start-up frame, Init and second pass are all skipped.
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_EQ(FinishEntryPoint(system), 0);
}

TEST(StartUp, StoreLanguageCodes)
{
  struct Row
  {
    const char* name;
    const char* code;
  };
  // Names match whole and by case: "koreana" gives "ko", but "korean" and "German" fall back to
  // "en", as do the empty name and null.
  const Row rows[] = {{"english", "en"}, {"french", "fr"},   {"italian", "it"}, {"german", "de"},
                      {"spanish", "es"}, {"russian", "ru"},  {"japanese", "ja"}, {"koreana", "ko"},
                      {"schinese", "zh"}, {"korean", "en"},  {"German", "en"},   {"", "en"}, {nullptr, "en"}};
  for (const Row& row : rows)
    EXPECT_STREQ(MapStoreLanguage(row.name), row.code) << (row.name ? row.name : "(null)");
}

TEST(StartUp, ReleaseLaunchEndsWithCodeZeroAfterTheApplicationIsDeleted)
{
  // The fast style forks without starting the test again, so the child writes to the very marker
  // path that the parent reads afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  std::string marker = dir.Path("deleted.txt");
  // The environment change stays in the child and does not reach other tests. Exit code 5 would
  // mean that Run had returned, and the check for 0 would fail.
  EXPECT_EXIT(
    {
      setenv("TESSIVAR_LAUNCH_MODE", "RELEASE", 1);
      std::vector<std::string> passes;
      CStartSystem* system = new CStartSystem();
      system->Run(new CPassApp(system, &passes, marker), "");
      _exit(5); // not reached
    },
    testing::ExitedWithCode(0), "");
  EXPECT_EQ(CTestTempDir::ReadFile(marker), "deleted");
  // Release launch draws no start-up frame.
  EXPECT_FALSE(std::filesystem::exists(marker + ".startup"));
}

TEST(StartUp, SoundEngineStartsWithTheListenerAndAFailedStepIsFatal)
{
  struct Row
  {
    AK::AkFailPoint point;
    bool fatal;
  };
  const Row rows[] = {
    {AK::AkFailPoint::None, false},
    {AK::AkFailPoint::MemoryMgrInit, true},
    {AK::AkFailPoint::StreamMgrCreate, true},
    {AK::AkFailPoint::CreateDevice, false}, // the device is not checked
    {AK::AkFailPoint::SoundEngineInit, true},
    {AK::AkFailPoint::MusicEngineInit, true},
    {AK::AkFailPoint::RegisterGameObj, false}, // only an assertion
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> passes;
    CStartSystem* system = new CStartSystem();
    CPassApp* app = new CPassApp(system, &passes);
    app->m_bQuitInFirstPass = true;
    // The fail point is global: it is set before Run and cleared right after, so a failing check
    // below cannot leave it on for later tests.
    AK::SetFailPoint(row.point);
    testing::internal::CaptureStdout();
    system->Run(app, "");
    std::string log = testing::internal::GetCapturedStdout();
    AK::SetFailPoint(AK::AkFailPoint::None);
    // Expected in the fatal rows too, so the version must be logged even when sound start-up
    // fails.
    EXPECT_NE(log.find("Wwise: 2017.2.10.6745"), std::string::npos);
    if (row.fatal)
    {
      EXPECT_EQ(system->GetExitError(), "Could not initialize sound") << int(row.point);
      // A fatal sound error ends Run before even the first command line pass.
      EXPECT_TRUE(passes.empty());
    }
    else
    {
      EXPECT_EQ(system->GetExitError(), "") << int(row.point);
      EXPECT_EQ(passes.size(), 1u);
      // One object, the listener, is registered unless that very step fails; a failed CreateDevice
      // still leaves 1.
      EXPECT_EQ(system->m_Sound.m_iRegisteredObjects, row.point == AK::AkFailPoint::None ? 1 : row.point == AK::AkFailPoint::RegisterGameObj ? 0 : 1);
    }
    EXPECT_FALSE(AK::SoundEngine::IsInitialized()); // the run shut it down again
    EXPECT_EQ(FinishEntryPoint(system), row.fatal ? 1 : 0);
    // Only the rows that end with exit code 1 delete the system here; after code 0 the test leaves
    // it alone.
    if (row.fatal)
      delete system;
  }
}
