// The whole program killed from outside while it saves: started on a tiny
// level whose timer fires its checkpoint's "checkpoint" input every few
// frames, in slot 0 (the editor setting loads the slot at start), and
// killed with SIGKILL at random moments. After each kill slot 0 must load
// as an old or a new save, both here and in the program's next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "Kestrune_SaveState.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/_Win32/File_Posix.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kLevel[] = "savekill_loop";
constexpr char kLoopLoaded[] = "'savekill_loop' loaded";

std::string ToolsFolder() { return std::string(VANTRO_TOOLS_DIR); }

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The program's tree in the working folder: the fixture level, the shaders
// and texts, and what our tools make that tells the program it found its
// data (the editor's icons, the fonts).
std::string MakeTree(const CTestWorkingDir& dir)
{
  const fs::path source = fs::path(VANTRO_SOURCE_DIR);
  fs::create_directories(dir.Path("data/levels") + "/" + kLevel);
  fs::copy_file(source / "tests/fixtures/levels" / kLevel / "level.json",
                dir.Path("data/levels/") + kLevel + "/level.json");
  fs::copy(source / "data/shaders", dir.Path("data/shaders"), fs::copy_options::recursive);
  fs::copy(source / "data/text", dir.Path("data/text"), fs::copy_options::recursive);
  for (const char* tool : {"make_edit_icons", "make_fonts"})
  {
    const std::string path = ToolsFolder() + "/" + tool;
    if (!fs::exists(path))
      return std::string(tool) + " is not built beside the tests";
    if (Sys_SpawnProcess({path, dir.Path()}, true, true) != 0)
      return std::string(tool) + " failed";
  }
  return "";
}

// The program running on the working folder's tree, its output in a file.
class CProgram
{
public:
  CProgram(const std::string& home, const std::string& log)
  {
    std::vector<std::string> env;
    for (char** each = environ; *each; ++each)
    {
      const std::string entry = *each;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "XDG_DATA_HOME" && name != "SDL_VIDEODRIVER" && name != "SDL_AUDIODRIVER" && name != "DISPLAY" &&
          name != "WAYLAND_DISPLAY" && name != "LP_NUM_THREADS")
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + home);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("LP_NUM_THREADS=1");
    std::vector<char*> envp;
    for (std::string& entry : env)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ToolsFolder() + "/kestrune";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
      m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CProgram() { Kill(); }

  // True when it was still running.
  bool Kill()
  {
    if (m_Pid <= 0)
      return false;
    int status = 0;
    const bool running = waitpid(m_Pid, &status, WNOHANG) == 0;
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    return running;
  }

  pid_t m_Pid = -1;
};

// Waits until the test holds or the time runs out.
template <class TTest>
bool WaitFor(double seconds, TTest test, int pollMicroseconds = 2000)
{
  const Clock::time_point start = Clock::now();
  while (!test())
  {
    if (SecondsSince(start) > seconds)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(pollMicroseconds));
  }
  return true;
}

// Changes with each write of the file, in place or by rename.
std::string WriteStamp(const std::string& path)
{
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return "";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_size);
}

// Whether a safe write's temporary of slot 0 stands in the folder.
bool WriteInProgress(const std::string& folder)
{
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return false;
  bool found = false;
  while (const dirent* entry = readdir(dir))
  {
    const size_t length = strlen(entry->d_name);
    found = found || (length > 7 && strncmp(entry->d_name, ".0.", 3) == 0 && strcmp(entry->d_name + length - 4, ".tmp") == 0);
  }
  closedir(dir);
  return found;
}

std::string ReadBytes(const std::string& path) { return fs::exists(path) ? CTestWorkingDir::Get(path) : std::string(); }

// Slot 0 as a player's next start finds it: its summary, its three files
// decoded, the document naming the fixture level.
void ExpectSlotWhole(const std::string& saves, const std::string& when)
{
  SCOPED_TRACE(when);
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  EXPECT_EQ(slots[0].m_iVersion, kSaveVersion);

  const std::string save = ReadBytes(saves + "0.save");
  std::string text;
  ASSERT_TRUE(DecodeSaveFile(reinterpret_cast<const uint8_t*>(save.data()), static_cast<int>(save.size()), text))
    << save.size() << " bytes";
  rapidjson::Document document;
  ASSERT_TRUE(ParseSaveText(text, document)) << text;
  ASSERT_TRUE(document.HasMember("_global") && document["_global"].IsObject()) << text;
  const rapidjson::Value& global = document["_global"];
  ASSERT_TRUE(global.HasMember("level") && global["level"].IsString()) << text;
  EXPECT_STREQ(global["level"].GetString(), kLevel);

  const std::string map = ReadBytes(saves + "0.map");
  CImageBase grid;
  EXPECT_TRUE(DecodeMapGrid(reinterpret_cast<const uint8_t*>(map.data()), static_cast<int>(map.size()), grid))
    << map.size() << " bytes";
  const std::string trail = ReadBytes(saves + "0.trail");
  std::vector<CIntPair> points;
  EXPECT_TRUE(DecodeTrail(reinterpret_cast<const uint8_t*>(trail.data()), static_cast<int>(trail.size()), points))
    << trail.size() << " bytes";
}
} // namespace

TEST(SaveKillTest, TheProgramKilledAtRandomWhileItSavesLeavesASlotThatLoads)
{
  CTestWorkingDir dir;
  if (!fs::exists(ToolsFolder() + "/kestrune"))
    GTEST_FAIL() << "the program is not built beside the tests";
  const std::string made = MakeTree(dir);
  ASSERT_EQ(made, "");

  // A game in slot 0 at the fixture level, and settings that load it at
  // start in a tiny window.
  const std::string home = dir.Path("home");
  const std::string saves = home + "/Hollowbeck/Marrowpine/";
  fs::create_directories(saves);
  ASSERT_TRUE(FileSetSaveRoot(saves.c_str()));
  {
    CSaveState first;
    first.ResetMapReveal();
    first.Reset(kLevel);
    first.StartPlayClock();
    first.m_Progress.m_sLevel = kLevel;
    first.Save();
    first.Join();
  }
  CTestWorkingDir::Put(saves + "config.csv",
                       "editor_enabled;1\nsaveslot;0\nvideo_resolution;320,180\nui_show_boot_logos;0\n"
                       "volume_sfx;0\nvolume_music;0\n");
  ExpectSlotWhole(saves, "the first save");

  // Each start must load the slot the last kill left: the tree holds no
  // start screen to fall back on, so only the slot's level can load.
  const std::string log = dir.Path("program.log");
  const auto started = [&](CProgram& program, const std::string& when) {
    const bool loaded = WaitFor(60.0, [&] {
      return ReadBytes(log).find(kLoopLoaded) != std::string::npos || waitpid(program.m_Pid, nullptr, WNOHANG) != 0;
    }, 10000);
    const std::string text = ReadBytes(log);
    EXPECT_TRUE(loaded && text.find(kLoopLoaded) != std::string::npos) << when << ":\n" << text;
    EXPECT_EQ(text.find("is corrupt"), std::string::npos) << when << ":\n" << text;
    return loaded && text.find(kLoopLoaded) != std::string::npos;
  };

  // A first run measures how often the program saves on this machine.
  std::vector<double> gaps;
  {
    CProgram program(home, log);
    ASSERT_GT(program.m_Pid, 0);
    ASSERT_TRUE(started(program, "the first start"));
    std::string last = WriteStamp(saves + "0.save");
    Clock::time_point since = Clock::now();
    while (gaps.size() < 4)
    {
      ASSERT_TRUE(WaitFor(30.0, [&] { return WriteStamp(saves + "0.save") != last; }))
        << "the program saves again and again: " << gaps.size() << " saves\n" << ReadBytes(log);
      last = WriteStamp(saves + "0.save");
      gaps.push_back(SecondsSince(since));
      since = Clock::now();
    }
    EXPECT_TRUE(program.Kill());
  }
  ExpectSlotWhole(saves, "after the measuring run");
  double gap = 0.0;
  for (size_t i = 1; i < gaps.size(); ++i)
    gap += gaps[i] / static_cast<double>(gaps.size() - 1);
  gap = std::min(std::max(gap, 0.02), 2.0);

  // Half the kills come at a random moment over the next few saves, half
  // at the first sight of a write's temporary after a random wait.
  constexpr int kTries = 24;
  std::mt19937 random(82);
  std::uniform_real_distribution<double> over(0.0, 3.0 * gap);
  std::uniform_int_distribution<int> soon(0, 3000);
  int duringWrites = 0;
  for (int attempt = 0; attempt < kTries; ++attempt)
  {
    const std::string when = "attempt " + std::to_string(attempt);
    CProgram program(home, log);
    ASSERT_GT(program.m_Pid, 0);
    if (!started(program, when))
      break;
    const double wait = over(random);
    const int after = soon(random);
    if (attempt % 2 == 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    else
    {
      std::this_thread::sleep_for(std::chrono::duration<double>(wait * 0.5));
      WaitFor(3.0 * gap + 1.0, [&] { return WriteInProgress(saves); }, 300);
      std::this_thread::sleep_for(std::chrono::microseconds(after));
    }
    EXPECT_TRUE(program.Kill()) << when << ": the program ended by itself\n" << ReadBytes(log);
    duringWrites += WriteInProgress(saves) ? 1 : 0;
    ExpectSlotWhole(saves, when);
  }
  {
    CProgram program(home, log);
    ASSERT_GT(program.m_Pid, 0);
    started(program, "the start after the last kill");
  }
  RecordProperty("kills_during_writes", duringWrites);
  printf("%d kills of %d left a write's temporary; about %.0f ms between saves\n", duringWrites, kTries,
         gap * 1000.0);
}
