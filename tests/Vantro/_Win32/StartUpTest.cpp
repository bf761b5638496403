#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../TestTemp.h"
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
    m_pPasses->push_back(std::string(second ? "2:" : "1:") + line);
    if (m_bQuitInFirstPass && !second)
      m_iQuit = 1;
  }
  void Update() override { m_iQuit = 1; }
  std::vector<std::string>* m_pPasses;
  std::string m_sMarker;
  bool m_bQuitInFirstPass = false;
};

// A system with a display that always opens and F7 held or not.
class CStartSystem : public CSystem_Win32
{
public:
  bool m_bF7 = false;
  int m_iDisplaysCreated = 0;
  bool CreateDisplay() override
  {
    ++m_iDisplaysCreated;
    return true;
  }
  void RenderFrame() override {}

protected:
  bool IsStartKeyHeld(uint8_t code) override { return code == KEY_F7 && m_bF7; }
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
  EXPECT_EQ(passes, (std::vector<std::string>{"1:-x -f7_held", "2:-x"}));
  EXPECT_EQ(FinishEntryPoint(system), 0);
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
  const Row rows[] = {{"english", "en"}, {"french", "fr"},   {"italian", "it"}, {"german", "de"},
                      {"spanish", "es"}, {"russian", "ru"},  {"japanese", "ja"}, {"koreana", "ko"},
                      {"schinese", "zh"}, {"korean", "en"},  {"German", "en"},   {"", "en"}, {nullptr, "en"}};
  for (const Row& row : rows)
    EXPECT_STREQ(MapStoreLanguage(row.name), row.code) << (row.name ? row.name : "(null)");
}

TEST(StartUp, ReleaseLaunchEndsWithCodeZeroAfterTheApplicationIsDeleted)
{
  GTEST_FLAG_SET(death_test_style, "fast");
  CTestTempDir dir;
  std::string marker = dir.Path("deleted.txt");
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
    AK::SetFailPoint(row.point);
    testing::internal::CaptureStdout();
    system->Run(app, "");
    std::string log = testing::internal::GetCapturedStdout();
    AK::SetFailPoint(AK::AkFailPoint::None);
    EXPECT_NE(log.find("Wwise: 2017.2.10.6745"), std::string::npos);
    if (row.fatal)
    {
      EXPECT_EQ(system->GetExitError(), "Could not initialize sound") << int(row.point);
      EXPECT_TRUE(passes.empty());
    }
    else
    {
      EXPECT_EQ(system->GetExitError(), "") << int(row.point);
      EXPECT_EQ(passes.size(), 1u);
      EXPECT_EQ(system->m_Sound.m_iRegisteredObjects, row.point == AK::AkFailPoint::None ? 1 : row.point == AK::AkFailPoint::RegisterGameObj ? 0 : 1);
    }
    EXPECT_FALSE(AK::SoundEngine::IsInitialized()); // the run shut it down again
    EXPECT_EQ(FinishEntryPoint(system), row.fatal ? 1 : 0);
    if (row.fatal)
      delete system;
  }
}
