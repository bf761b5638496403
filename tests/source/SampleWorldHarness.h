// The pieces the tests that run the whole program share: the sample tree in
// the working folder (the tracked data folder, or a fresh checkout's level
// files, shaders and texts, with what our tools draw into it), the player's
// settings file, the program's loop with hooks around each pass, a run of
// the program to its end, and input events as the platform layer sends them.
#pragma once

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "MadeTreeCache.h"
#include "TestMonitor.h"
#include "Vantro/App.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Image.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace SampleHarness
{
// Every tool the sample world needs: a world made without one (the hero's
// animations above all) is not the world a player sees.
inline std::vector<const char*> SampleTreeTools()
{
  return {"make_fonts",     "make_edit_icons", "make_ball_images", "make_level_art",
          "make_art_items", "make_anime",      "make_gate_art",      "make_lock_art",
          "make_flat_flipper_art", "make_button_art",
          "make_destructible_art", "make_tunnel_art", "make_specials_art",
          "make_grab_art", "make_sign_art", "make_guide_art", "make_flipper_art",
          "make_table_art", "make_start_art", "make_effects",
          "make_ambient_art", "make_pond_art"};
}

// The source tree's data folder as a fresh checkout has it: the files git
// tracks, so what a run of the program drew into the checkout (a vignette,
// a level's art) does not change what the test sees. Without git, the
// whole folder.
inline void CopyTrackedData(const CTestWorkingDir& dir)
{
  const std::filesystem::path source(VANTRO_SOURCE_DIR);
  std::string listing;
  const std::string command = "git -C '" + source.string() + "' ls-files -z -- data 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r"))
  {
    char buffer[4096];
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
      listing.append(buffer, read);
    if (pclose(pipe) != 0)
      listing.clear();
  }
  if (listing.empty())
  {
    std::filesystem::copy(source / "data", dir.Path("data"), std::filesystem::copy_options::recursive);
    return;
  }
  for (size_t start = 0, end; start < listing.size(); start = end + 1)
  {
    end = listing.find('\0', start);
    if (end == std::string::npos)
      end = listing.size();
    const std::string relative = listing.substr(start, end - start);
    if (relative.empty() || !std::filesystem::is_regular_file(source / relative))
      continue;
    std::filesystem::create_directories(std::filesystem::path(dir.Path(relative)).parent_path());
    std::filesystem::copy_file(source / relative, dir.Path(relative));
  }
}

// Runs a tool on the working folder (the animation tool writes into the
// data folder it is given). Empty when it ran, else what went wrong.
inline std::string RunTool(const CTestWorkingDir& dir, const std::string& tool)
{
  const std::string path = std::string(VANTRO_TOOLS_DIR) + "/" + tool;
  if (!std::filesystem::exists(path))
    return tool + " is not built beside the tests";
  if (Sys_SpawnProcess({path, tool == "make_anime" ? dir.Path("data") : dir.Path()}, true, true) != 0)
    return tool + " failed";
  return "";
}

// The tracked data folder with what the tools draw into it. The tools run
// once for the same data and binaries under the cache name given; later
// tests copy the tree they made. Empty when it is all there, else what is
// missing or failed.
inline std::string MakeToolTree(const CTestWorkingDir& dir, const std::vector<const char*>& tools,
                                const char* cacheName)
{
  const std::string folder = VANTRO_TOOLS_DIR;
  std::vector<std::string> binaries;
  for (const char* tool : tools)
  {
    if (!std::filesystem::exists(folder + "/" + tool))
      return std::string(tool) + " is not built beside the tests";
    binaries.push_back(folder + "/" + tool);
  }
  CopyTrackedData(dir);
  const uint64_t key = MadeTreeCache::HashStamps(binaries, MadeTreeCache::HashTree(dir.Path()));
  return MadeTreeCache::MakeOnce(cacheName, key, dir.Path(), [&]() -> std::string {
    for (const char* tool : tools)
      if (std::string failed = RunTool(dir, tool); !failed.empty())
        return failed;
    return "";
  });
}

// The sample data tree exactly as the run command makes it.
inline std::string MakeRunCommandTree(const CTestWorkingDir& dir) { return MadeTreeCache::MakeRunCommandTree(dir.Path()); }

// The level files, shaders and texts of the sample data as a fresh checkout
// has them (nothing the tools made), then the tools given run on it.
inline std::string MakeFreshTree(const CTestWorkingDir& dir, const std::vector<std::string>& tools)
{
  namespace fs = std::filesystem;
  const fs::path source = fs::path(VANTRO_SOURCE_DIR) / "data";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source))
  {
    if (!entry.is_regular_file())
      continue;
    const std::string relative = fs::relative(entry.path(), source).generic_string();
    const bool levelFile = relative.rfind("levels/", 0) == 0 && entry.path().filename() == "level.json";
    if (!levelFile && relative.rfind("shaders/", 0) != 0 && relative.rfind("text/", 0) != 0)
      continue;
    fs::create_directories(fs::path(dir.Path("data/" + relative)).parent_path());
    fs::copy_file(entry.path(), dir.Path("data/" + relative));
  }
  for (const std::string& tool : tools)
    if (std::string failed = RunTool(dir, tool); !failed.empty())
      return failed;
  return "";
}

// A render size the player chose ("W,H"): no graphics detection runs, which
// would time the renderer differently on every machine.
inline void PutSettings(const std::string& resolution, const std::string& more = "")
{
  CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv",
                       "video_resolution;" + resolution + "\r\nvideo_texture_quality;0\r\n" + more);
}

inline void PutSettings(const CIntPoint& renderSize, const std::string& more = "")
{
  PutSettings(std::to_string(renderSize.x) + "," + std::to_string(renderSize.y), more);
}

// Blocks until the resource loader has nothing running or queued (at most
// a minute: a loader that waits for this thread would show as a failure),
// so whatever it was asked for lands in the next pass however busy the
// machine is.
inline void WaitForTheLoader()
{
  const CKestrune_ResourceHandler* loader = g_GameServices.m_pResourceHandler;
  for (int waited = 0; loader && (loader->IsLoaderRunning() || loader->GetQueuedCount() > 0) && waited < 60000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The named level running with its ball: null otherwise.
inline CLevel* RunningLevel(const char* name)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  if (!level || level->m_sName != name || level->m_iActivityState != kLevelCurrent || !level->m_pMainBall ||
      !level->m_pMainBall->m_pBody)
    return nullptr;
  return level;
}

// FNV-1a over the bits of the values added.
struct CWorldHash
{
  uint64_t m_uHash = 1469598103934665603ull;
  void Add(const void* bytes, size_t size)
  {
    for (size_t i = 0; i < size; ++i)
    {
      m_uHash ^= static_cast<const uint8_t*>(bytes)[i];
      m_uHash *= 1099511628211ull;
    }
  }
  void Add(float value) { Add(&value, sizeof(value)); }
  void Add(int32_t value) { Add(&value, sizeof(value)); }
};

// Every body of the world in its order: position, angle and velocities
// bit for bit. Returns how many there are.
inline int32_t AddBodies(CWorldHash& hash, const b2World& world)
{
  int32_t count = 0;
  for (const b2Body* body = world.GetBodyList(); body; body = body->GetNext(), ++count)
  {
    hash.Add(body->GetPosition().x);
    hash.Add(body->GetPosition().y);
    hash.Add(body->GetAngle());
    hash.Add(body->GetLinearVelocity().x);
    hash.Add(body->GetLinearVelocity().y);
    hash.Add(body->GetAngularVelocity());
  }
  return count;
}

// The level's live effect particles, as its scene holds them: the particles
// of every effect instance (placed, flying or following an object) and,
// with leaves, the start and seed of every leaf burst, from which its
// leaves are drawn.
inline void AddEffects(CWorldHash& hash, int32_t& particles, const CLevel& level, bool leaves)
{
  auto addInstance = [&](const CFxInstance& instance) {
    for (const CFxEmitterState& state : instance.m_lEmitters)
    {
      const int32_t size = static_cast<int32_t>(state.m_lRing.size());
      for (int32_t i = state.m_iTail; size > 0 && i != state.m_iHead; i = i + 1 == size ? 0 : i + 1, ++particles)
      {
        const CFxParticle& p = state.m_lRing[static_cast<size_t>(i)];
        hash.Add(p.m_fX);
        hash.Add(p.m_fY);
      }
    }
  };
  for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
  {
    const CScene2DObject* object = entry.m_spObject.get();
    if (entry.m_uRemovePending || !object)
      continue;
    if (const auto* placed = dynamic_cast<const CSceneObject_FxSystemInstance*>(object))
      addInstance(placed->m_Instance);
    else if (const auto* following = dynamic_cast<const CSceneObject_FxSystemInstanceFromObj*>(object))
      addInstance(following->m_Instance);
    else if (const auto* burst = leaves ? dynamic_cast<const CFx_Leaves*>(object) : nullptr)
    {
      hash.Add(burst->m_iStartTick);
      hash.Add(burst->m_iSeed);
      particles += CFx_Leaves::kLeafCount;
    }
  }
}

// A key as the platform layer sends it: letters carry their character.
inline CInputEvent Key(uint8_t kind, uint8_t key)
{
  CInputEvent event{};
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  if (kind == CInputEvent::KeyDown && key >= 'A' && key <= 'Z')
    event.m_Key.m_iChar = key;
  return event;
}

// A key press with the character given (none by default).
inline CInputEvent KeyDown(uint8_t key, int32_t character = 0)
{
  CInputEvent event{};
  event.m_uKind = CInputEvent::KeyDown;
  event.m_Key.m_uCode = key;
  event.m_Key.m_iChar = character;
  return event;
}

// The whole program's loop on the offscreen driver, drawing as fast as the
// machine can (the game's time follows the drawn frames, not the clock).
// Before each pass's update, where a player's input arrives, and after it,
// before its frame is drawn, the test looks at the game; it sees the
// game's own capture of each frame too.
class CHarnessSystem : public CSystem_DirectX
{
public:
  // The engine's own monitor.
  CHarnessSystem() = default;
  // A monitor whose default window just holds the render size given: the
  // window's own passes then draw no more pixels than the render. With
  // logMessages the texts of the message boxes the program asks for go to
  // the log; a test never waits on a box.
  explicit CHarnessSystem(const CIntPoint& renderSize, bool logMessages = true)
    : m_Monitor(MonitorHolding(renderSize)), m_bLogMessages(logMessages)
  {
  }

  std::function<void(CKestrune&)> m_fnBeforeUpdate, m_fnAfterUpdate;
  // With whether the capture wrote a screenshot.
  std::function<void(CKestrune&, bool)> m_fnCaptured;
  // Where the message boxes' texts go too (the program deletes its system
  // as it ends).
  std::vector<std::string>* m_plMessages = nullptr;

  void ShowMessage(const char* text) override
  {
    if (!m_bLogMessages)
    {
      CSystem_DirectX::ShowMessage(text);
      return;
    }
    if (m_plMessages)
      m_plMessages->push_back(text ? text : "");
    LogPrintF("SystemMessage: %s", true, text ? text : "");
  }
  CIntPoint GetMonitorSize() override { return m_Monitor.x > 0 ? m_Monitor : CSystem_DirectX::GetMonitorSize(); }
  void PollPad() override
  {
    CSystem_DirectX::PollPad();
    if (m_fnBeforeUpdate && g_pKestrune)
      m_fnBeforeUpdate(*g_pKestrune);
  }
  void RenderFrame() override
  {
    m_FramePacer.m_iFrame = 0;
    m_bCaptured = false;
    if (m_fnAfterUpdate && g_pKestrune)
      m_fnAfterUpdate(*g_pKestrune);
    CSystem_DirectX::RenderFrame();
  }
  void CaptureFrame() override
  {
    const bool screenshot = m_bScreenshot != 0;
    CSystem_DirectX::CaptureFrame();
    // The game's own capture comes first; the loop captures again after it.
    if (m_bCaptured)
      return;
    m_bCaptured = true;
    if (m_fnCaptured && g_pKestrune)
      m_fnCaptured(*g_pKestrune, screenshot);
  }

private:
  bool m_bCaptured = false;
  CIntPoint m_Monitor{0, 0};
  bool m_bLogMessages = true;
};

struct CRunOptions
{
  bool m_bSound = false; // silent unless asked (the audio driver is a dummy)
  // Batch mode: an exit error is logged, not shown in a box; the log then
  // takes in what the program's end writes, and the exit is not checked.
  bool m_bBatch = false;
  // Called as soon as the program's loop has returned.
  std::function<void()> m_fnAfterLoop;
};

struct CProgramRun
{
  bool m_bRan = false;
  std::string m_sLog;
  int m_iExitCode = 0;
};

// Runs the program on the sample tree of the working folder until a hook
// sets the quit flag, and ends it as its entry point does; outside batch
// mode it must end without an exit error and with exit code 0.
inline CProgramRun RunWholeProgram(CHarnessSystem* system, const CRunOptions& options = {})
{
  // The program makes its own device; the tests' renderer comes back for
  // the tests after this one.
  if (g_Renderer.m_spDevice)
    g_Renderer.Shutdown();
  const int mipSkip = GetTextureMipSkip();
  system->m_Sound.m_bSoundOff = options.m_bSound ? 0 : 1;
  if (options.m_bBatch)
    system->m_bBatch = 1;
  testing::internal::CaptureStdout();
  CProgramRun run;
  run.m_bRan = system->Run(new CKestrune(system), "");
  if (options.m_bBatch)
  {
    run.m_iExitCode = FinishEntryPoint(system);
    run.m_sLog = testing::internal::GetCapturedStdout();
  }
  else
  {
    run.m_sLog = testing::internal::GetCapturedStdout();
    if (options.m_fnAfterLoop)
      options.m_fnAfterLoop();
    EXPECT_EQ(system->GetExitError(), "");
    run.m_iExitCode = FinishEntryPoint(system);
    EXPECT_EQ(run.m_iExitCode, 0);
  }
  // The start-up's graphics detection set the texture quality.
  SetTextureMipSkip(mipSkip);
  return run;
}
// The program's screenshots in the working folder, oldest first, decoded
// into shots (which holds as many as are expected); with
// KESTRUNE_KEEP_SCREENSHOTS set to a folder, each is also left there with
// the prefix, to be looked at. Empty when all were read, else what is wrong.
inline std::string ReadScreenshots(const CTestWorkingDir& dir, const char* prefix, std::vector<CImageBase>& shots)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  if (names.size() != shots.size())
    return std::to_string(names.size()) + " screenshots in the working folder, not " + std::to_string(shots.size());
  std::sort(names.begin(), names.end());
  const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS");
  for (size_t i = 0; i < names.size(); ++i)
  {
    if (keep && keep[0])
      std::filesystem::copy_file(dir.Path(names[i]), std::filesystem::path(keep) / (prefix + names[i]),
                                 std::filesystem::copy_options::overwrite_existing);
    CByteArray bytes;
    if (!FileReadAll(names[i].c_str(), bytes) || !DecodePng(shots[i], bytes, ImageFlag_KeepPixels, nullptr))
      return names[i] + " is no picture";
  }
  return "";
}

// The lines of the log that hold any of the texts.
inline std::string LinesWith(const std::string& log, std::initializer_list<const char*> texts)
{
  std::string found;
  size_t begin = 0;
  while (begin < log.size())
  {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos)
      end = log.size();
    const std::string line = log.substr(begin, end - begin);
    for (const char* text : texts)
      if (line.find(text) != std::string::npos)
      {
        found += line + "\n";
        break;
      }
    begin = end + 1;
  }
  return found;
}

} // namespace SampleHarness
