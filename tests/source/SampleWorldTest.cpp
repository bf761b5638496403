// The sample world as shipped in data/: its two meadows joined on the world
// map, a screenshot of the start screen taken by the engine's own screenshot
// path, and the recorded session of tests/replay/ played back on the start
// screen to the same world in every frame.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "InputRecording.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Config.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "MapAreaTestUtil.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Kestrune_Input.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Resource.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
// The meadows loaded beside each other on their world map, as the level
// handler's tests do, and put back afterwards.
class SampleWorldLevelsTest : public testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pResources.get();
    CopySampleLevels();
    m_spMap = LoadSampleWorldMap(*m_pResources);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    for (const char* name : {"meadow_west", "meadow_east"})
    {
      m_lKeep.push_back(GetLevelResource(m_pResources.get(), name, true));
      ASSERT_EQ(m_lKeep.back()->GetLoadState(), kResourceLoaded) << name;
    }
  }
  void TearDown() override
  {
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_lKeep.clear();
    m_spMap.reset();
    m_pResources.reset();
    m_pCwd.reset();
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  std::shared_ptr<CLevel> m_spMap;
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
};
} // namespace

// Left alone, the ball dropped on the western ramp rolls down the valley
// into the eastern meadow, meets its hill and rolls back into the west.
TEST_F(SampleWorldLevelsTest, TheBallRollsFromTheWestMeadowIntoTheEastAndBack)
{
  GetLevelHandler().LoadLevel("meadow_west", true, false);
  CGameState& state = GetGameState();
  ASSERT_NE(state.m_spCurrentLevel, nullptr);
  std::vector<std::string> visited{state.m_spCurrentLevel->m_sName};
  for (int tick = 0; tick < 60 * 60 && visited.size() < 3; ++tick)
  {
    state.m_Camera.m_View = CVector3{0.0f, 0.0f, 0.9f};
    state.Step();
    ASSERT_NE(state.m_spCurrentLevel, nullptr) << tick;
    ASSERT_NE(state.m_spCurrentLevel->m_pMainBall, nullptr) << tick;
    if (state.m_spCurrentLevel->m_sName != visited.back())
      visited.push_back(state.m_spCurrentLevel->m_sName);
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"meadow_west", "meadow_east", "meadow_west"}));
}

// The start screen's map as the game loads it, from its JSON and again
// from the cache that load wrote: each area names its level and places the
// level's rectangle on the map, the two side by side.
TEST_F(SampleWorldLevelsTest, TheStartMapsAreasNameTheirLevelsAndPlaceThemSideBySide)
{
  const std::string path = "data/levels/start_map/level.json";
  CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  // The game on its source tree writes the cache and takes it when current.
  const bool sources = g_GameServices.m_bDataSources;
  const uint32_t fingerprint = g_GameServices.m_uObjectKindFingerprint;
  g_GameServices.m_bDataSources = true;
  g_GameServices.m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  SetFingerprintChecks(true);
  struct CPutBack
  {
    bool m_bSources;
    uint32_t m_uFingerprint;
    ~CPutBack()
    {
      g_GameServices.m_bDataSources = m_bSources;
      g_GameServices.m_uObjectKindFingerprint = m_uFingerprint;
      SetFingerprintChecks(false);
    }
  } putBack{sources, fingerprint};
  for (const bool fromCache : {false, true})
  {
    LogTailClear();
    CKestrune_ResourceHandler handler;
    std::shared_ptr<CLevel> map = GetLevelResource(&handler, "start_map", true);
    ASSERT_EQ(map->GetLoadState(), kResourceLoaded) << fromCache;
    EXPECT_EQ(CountOccurrences(LogTail(), "processed: processed/levels/start_map/level.json"), fromCache ? 0 : 1);
    EXPECT_TRUE(CTestWorkingDir::Exists("processed/levels/start_map/level.lvl"));
    ASSERT_EQ(map->m_lMapAreas.size(), 3u) << fromCache;
    EXPECT_EQ(GetMapAreaLevelName(*map->m_lMapAreas[0]), "_start_screen") << fromCache;
    EXPECT_EQ(GetMapAreaLevelName(*map->m_lMapAreas[1]), "hillside") << fromCache;
    // The pinball table beside the start screen on its other side.
    EXPECT_EQ(GetMapAreaLevelName(*map->m_lMapAreas[2]), "bumbleglen_table") << fromCache;
    const CIntRect table = GetMapAreaLevelRect(*map->m_lMapAreas[2]);
    EXPECT_EQ((std::vector<int32_t>{table.left, table.top, table.right, table.bottom}),
              (std::vector<int32_t>{-400, 1550, 1200, 2450}))
      << fromCache;
    const CIntRect start = GetMapAreaLevelRect(*map->m_lMapAreas[0]);
    const CIntRect hill = GetMapAreaLevelRect(*map->m_lMapAreas[1]);
    EXPECT_EQ((std::vector<int32_t>{start.left, start.top, start.right, start.bottom}),
              (std::vector<int32_t>{1200, 1550, 2800, 2450}))
      << fromCache;
    EXPECT_EQ((std::vector<int32_t>{hill.left, hill.top, hill.right, hill.bottom}),
              (std::vector<int32_t>{2800, 1550, 4400, 2450}))
      << fromCache;
  }
}

namespace
{
// The sample tree as the run command makes it, in the test's working
// folder: the data folder of the sources and the pictures, fonts and
// animations our tools draw into it. Empty when it is all there, else what
// is missing or failed.
std::string MakeSampleTree(const CTestWorkingDir& dir, const std::string& settings = "")
{
  const std::string tools = PathFolderOf(GetExecutablePath());
  // Every tool: a world made without one (the hero's animations above all)
  // is not the world a player sees.
  const char* const kTools[] = {"make_fonts",     "make_edit_icons", "make_ball_images", "make_level_art",
                                "make_art_items", "make_anime",      "make_gate_art",      "make_lock_art",
                                "make_flat_flipper_art", "make_button_art",
                                "make_destructible_art", "make_tunnel_art", "make_specials_art",
                                "make_grab_art", "make_sign_art", "make_guide_art", "make_flipper_art",
                                "make_table_art"};
  for (const char* tool : kTools)
  {
    if (!std::filesystem::exists(tools + "/" + tool))
      return std::string(tool) + " is not built beside the tests";
  }
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data", dir.Path("data"),
                        std::filesystem::copy_options::recursive);
  for (const char* tool : kTools)
  {
    // The animation tool writes into the data folder it is given.
    const std::string into = std::string(tool) == "make_anime" ? dir.Path("data") : dir.Path();
    if (Sys_SpawnProcess({tools + "/" + tool, into}, true, true) != 0)
      return std::string(tool) + " failed";
  }
  // A render size the player chose: no graphics detection runs, which would
  // time the renderer differently on every machine.
  CTestWorkingDir::Put("xdg/Hollowbeck/Marrowpine/config.csv",
                       "video_resolution;1280,720\r\nvideo_texture_quality;0\r\n" + settings);
  return "";
}

constexpr char kStartScreen[] = "_start_screen";

// Checks that count the program's passes from the start screen's first
// frame hold the world still until every level in view has loaded (its
// game time waits for them), however long the loader takes on a busy
// machine; behind the load screen it would run on unseen.
const std::string kWaitForLevelsOnScreen = "debug_force_load_levels_on_screen;1\r\n";

// The start screen running with its ball: where a session begins.
CLevel* RunningStartScreen()
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  if (!level || level->m_sName != kStartScreen || level->m_iActivityState != kLevelCurrent || !level->m_pMainBall ||
      !level->m_pMainBall->m_pBody)
    return nullptr;
  return level;
}

// Whether the pass shows the start screen's world, not the load screen.
bool ShowsTheStartScreen(const CKestrune& game)
{
  return RunningStartScreen() && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

// The whole program's loop on the offscreen driver, drawing as fast as the
// machine can (the game's time follows the drawn frames, not the clock).
// After each pass's update, before its frame is drawn, the test looks at
// the game; it sees the game's own capture of each frame too.
class CSampleWorldSystem : public CSystem_DirectX
{
public:
  std::function<void(CKestrune&)> m_fnAfterUpdate;
  // With whether the capture wrote a screenshot.
  std::function<void(CKestrune&, bool)> m_fnCaptured;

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
};

// Runs the program on the sample tree of the working folder until a hook
// sets the quit flag. Returns the program's log.
std::string RunProgram(CSampleWorldSystem* system, bool& ran)
{
  // The program makes its own device; the tests' renderer comes back for
  // the tests after this one.
  if (g_Renderer.m_spDevice)
    g_Renderer.Shutdown();
  const int mipSkip = GetTextureMipSkip();
  system->m_Sound.m_bSoundOff = 1;
  testing::internal::CaptureStdout();
  ran = system->Run(new CKestrune(system), "");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(system->GetExitError(), "");
  EXPECT_EQ(FinishEntryPoint(system), 0);
  // The start-up's graphics detection set the texture quality.
  SetTextureMipSkip(mipSkip);
  return log;
}

bool SameColour(uint32_t a, uint32_t b, int tolerance)
{
  for (int shift = 0; shift < 24; shift += 8)
  {
    const int d = static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
    if (d > tolerance || d < -tolerance)
      return false;
  }
  return true;
}

// The share of the disc's pixels inside the image that are not the colour.
float ShareNotOfColour(const CImageBase& image, const CVector2& centre, float radius, uint32_t colour)
{
  int inside = 0, other = 0;
  for (int y = static_cast<int>(centre.y - radius); y <= static_cast<int>(centre.y + radius); ++y)
    for (int x = static_cast<int>(centre.x - radius); x <= static_cast<int>(centre.x + radius); ++x)
    {
      const float dx = static_cast<float>(x) + 0.5f - centre.x, dy = static_cast<float>(y) + 0.5f - centre.y;
      if (x < 0 || y < 0 || x >= image.m_iWidth || y >= image.m_iHeight || dx * dx + dy * dy > radius * radius)
        continue;
      ++inside;
      other += SameColour(image.GetPixel(x, y), colour, 3) ? 0 : 1;
    }
  return inside ? static_cast<float>(other) / static_cast<float>(inside) : 0.0f;
}
} // namespace

// The start screen while its ball rolls with Bo hanging below it, taken by
// the engine's own screenshot path: the level fills the frame, and the ball
// and Bo are drawn where their bodies are, through the camera's view.
TEST(SampleWorldScreenshot, TheScreenshotShowsTheLevelTheBallAndBoWhereTheWorldHasThem)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";

  // A second and a half in: the ball rolls down the slope in the view.
  constexpr int kShotPass = 90;
  int passes = 0;
  bool shot = false;
  CVector2 ball{0.0f, 0.0f};
  float ballRadius = 0.0f;
  CVector3 view{0.0f, 0.0f, 0.0f};
  uint32_t geometry = 0;
  // Bo hanging below the ball on his rope: where his ragdoll's bodies are.
  std::vector<CVector2> hero;
  CSampleWorldSystem* system = new CSampleWorldSystem();
  int allPasses = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    // A start screen that never runs ends the program too.
    if (++allPasses > 5000)
      game.m_iQuit = 1;
    if (passes == 0 && !ShowsTheStartScreen(game))
      return;
    ++passes;
    if (passes == kShotPass)
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    if (passes > kShotPass + 2)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    CLevel* level = RunningStartScreen();
    if (!screenshot || !level)
      return;
    shot = true;
    const b2Body* body = level->m_pMainBall->m_pBody;
    ball = CVector2{body->GetPosition().x * kPixelsPerMetre, body->GetPosition().y * kPixelsPerMetre};
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture && ballRadius == 0.0f; fixture = fixture->GetNext())
      if (fixture->GetShape()->GetType() == b2Shape::e_circle && !fixture->IsSensor())
        ballRadius = fixture->GetShape()->m_radius * kPixelsPerMetre;
    GetGameState().m_Camera.GetView(view, true);
    geometry = level->m_uGeometryColor;
    for (const b2Body* piece : GetHero().m_Ragdoll.m_lBodies)
      if (piece)
        hero.push_back(CVector2{piece->GetPosition().x * kPixelsPerMetre, piece->GetPosition().y * kPixelsPerMetre});
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_TRUE(shot) << "the start screen never ran with its ball\n" << log;

  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      pictures.push_back(entry.path().filename().string());
  ASSERT_EQ(pictures.size(), 1u) << "one screenshot in the working folder";
  CByteArray bytes;
  ASSERT_TRUE(FileReadAll(pictures[0].c_str(), bytes));
  CImageBase image;
  ASSERT_TRUE(DecodePng(image, bytes, ImageFlag_KeepPixels, nullptr));
  ASSERT_GT(image.m_iWidth, 0);

  // The frame is the level's: mostly its geometry colour, opaque, with
  // something drawn on it.
  int ofGeometry = 0, pixels = 0;
  for (int y = 0; y < image.m_iHeight; y += 2)
    for (int x = 0; x < image.m_iWidth; x += 2, ++pixels)
      ofGeometry += SameColour(image.GetPixel(x, y), geometry, 3) ? 1 : 0;
  EXPECT_GT(ofGeometry, pixels / 2) << "a frame that is not the level";
  EXPECT_LT(ofGeometry, pixels) << "nothing drawn on the level";

  // The ball: its disc where the view puts its body, and not the same disc
  // on the other side of the frame.
  ASSERT_GT(view.z, 0.0f);
  const CVector2 onScreen{ball.x * view.z - view.x, ball.y * view.z - view.y};
  const float radius = ballRadius * view.z;
  ASSERT_GT(radius, 4.0f);
  ASSERT_GE(onScreen.x, radius);
  ASSERT_LT(onScreen.x, static_cast<float>(image.m_iWidth) - radius);
  ASSERT_GE(onScreen.y, radius);
  ASSERT_LT(onScreen.y, static_cast<float>(image.m_iHeight) - radius);
  EXPECT_GT(ShareNotOfColour(image, onScreen, radius * 0.6f, geometry), 0.9f)
    << "no ball at " << onScreen.x << "," << onScreen.y;
  const CVector2 mirrored{static_cast<float>(image.m_iWidth) - onScreen.x, onScreen.y};
  ASSERT_GT(std::fabs(mirrored.x - onScreen.x), 4.0f * radius) << "the ball rests at the middle";
  EXPECT_LT(ShareNotOfColour(image, mirrored, radius * 0.6f, geometry), 0.1f)
    << "the ball's disc at " << mirrored.x << "," << mirrored.y << " too";

  // Bo, out of the ball by now, is drawn over his ragdoll's bodies.
  ASSERT_FALSE(hero.empty()) << "Bo is not hanging below the ball";
  float drawn = 0.0f;
  for (const CVector2& piece : hero)
    drawn = std::max(drawn, ShareNotOfColour(image, CVector2{piece.x * view.z - view.x, piece.y * view.z - view.y},
                                             4.0f, geometry));
  EXPECT_GT(drawn, 0.8f) << "Bo is not drawn where his bodies are";
}

namespace
{
// Set to a folder, the replay tests record their sessions anew into it
// (tools/record_replay.sh), then play them back.
constexpr char kRecordVariable[] = "KESTRUNE_RECORD_REPLAY";
constexpr char kTableLevel[] = "bumbleglen_table";

// One live event of the scripted session, at its recording frame.
struct CScripted
{
  int32_t m_iFrame;
  CInputEvent m_Event;
};

CInputEvent Key(uint8_t kind, uint8_t key)
{
  CInputEvent event{};
  event.m_uKind = kind;
  event.m_Key.m_uCode = key;
  if (kind == CInputEvent::KeyDown && key >= 'A' && key <= 'Z')
    event.m_Key.m_iChar = key;
  return event;
}

CInputEvent Stick(float x, float y)
{
  CInputEvent event{};
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::Axis;
  event.m_afAxis[0] = x;
  event.m_afAxis[1] = y;
  return event;
}

CInputEvent Pad(uint8_t kind, uint32_t buttons)
{
  CInputEvent event{};
  event.m_uDevice = 1;
  event.m_uKind = kind;
  event.m_uButtons = buttons;
  return event;
}

// About 30 seconds on the start screen: walk right, walk left, stand, the
// pad's stick and d-pad, the flippers, up and down, use, and Escape, which
// ends the recording.
std::vector<CScripted> ScriptedSession()
{
  using E = CInputEvent;
  return {
    {60, Key(E::KeyDown, 'D')},
    {330, Key(E::KeyUp, 'D')},         {390, Key(E::KeyDown, 'A')},      {690, Key(E::KeyUp, 'A')},
    {900, Stick(0.8f, 0.0f)},          {1080, Stick(-0.5f, 0.2f)},       {1140, Stick(0.0f, 0.0f)},
    {1160, Pad(E::ButtonsDown, 0x10000)}, {1170, Pad(E::ButtonsUp, 0x10000)}, {1180, Key(E::KeyDown, 'E')},
    {1190, Key(E::KeyUp, 'E')},        {1220, Key(E::KeyDown, 'W')},     {1260, Key(E::KeyUp, 'W')},
    {1300, Key(E::KeyDown, KEY_RIGHT)}, {1480, Key(E::KeyUp, KEY_RIGHT)}, {1500, Pad(E::ButtonsDown, 0x8)},
    {1600, Pad(E::ButtonsUp, 0x8)},    {1620, Key(E::KeyDown, 'S')},     {1680, Key(E::KeyUp, 'S')},
    {1700, Pad(E::ButtonsDown, 0x10)}, {1706, Pad(E::ButtonsUp, 0x10)},  {1790, Key(E::KeyDown, KEY_ESCAPE)},
  };
}

// About 40 seconds on the pinball table: the table's player (below) keeps
// the ball in play with the shift keys, and the session ends with Escape.
std::vector<CScripted> TableSession()
{
  // KESTRUNE_TABLE_FRAMES and KESTRUNE_TABLE_PLAYER ("wait,hold") retune a
  // recording when a change of the table keeps the player from the rail or
  // the gate.
  int32_t end = 2400;
  if (const char* length = getenv("KESTRUNE_TABLE_FRAMES"))
    end = atoi(length);
  return {{end, Key(CInputEvent::KeyDown, KEY_ESCAPE)}};
}

// A recorded session: its file name in tests/replay/, the level it is
// played on, its scripted events and its player.
struct CReplayPlan
{
  const char* m_pName;
  const char* m_pLevel;
  std::vector<CScripted> m_lScript;
  // A player that watches the world and sends its own events each frame
  // (recorded like the script's, ignored by a playback); may be empty.
  std::function<int(CKestrune&, int32_t frame)> m_fnPlayer;
};

CReplayPlan StartScreenPlan() { return {"start_screen", kStartScreen, ScriptedSession()}; }
// A flipper player for the table: when the ball comes down into a flipper's
// reach it waits a few frames, flips and holds the paddle up a while. The
// wait sets where along the paddle the ball is struck, so where it goes;
// the first wait is chosen by where in its cycle the player starts.
class CTablePlayer
{
public:
  CTablePlayer(int32_t wait, int32_t hold) : m_iWait(wait), m_iHold(hold) {}

  // Sends this frame's events; answers how many.
  int operator()(CKestrune& game, int32_t frame)
  {
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    if (!level || level->m_sName != kTableLevel || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
      return 0;
    int sent = 0;
    const b2Vec2 at = level->m_pMainBall->m_pBody->GetPosition();
    const b2Vec2 v = level->m_pMainBall->m_pBody->GetLinearVelocity();
    const float x = at.x * kPixelsPerMetre, y = at.y * kPixelsPerMetre, vy = v.y * kPixelsPerMetre;
    for (int side = 0; side < 2; ++side)
    {
      CSide& flipper = m_aSides[side];
      const uint8_t key = side == 0 ? KEY_LSHIFT : KEY_RSHIFT;
      if (flipper.m_bDown)
      {
        if (frame - flipper.m_iPressed >= m_iHold)
        {
          game.OnInputEvent(Key(CInputEvent::KeyUp, key));
          flipper.m_bDown = false;
          ++sent;
        }
        continue;
      }
      const bool inReach = y > 200.0f && y < 400.0f && (side == 0 ? x < 10.0f : x > -10.0f) && vy > -150.0f &&
                           frame - flipper.m_iPressed > m_iHold + 10;
      if (!inReach)
      {
        flipper.m_iArmed = -1;
        continue;
      }
      if (flipper.m_iArmed < 0)
        flipper.m_iArmed = frame;
      if (frame - flipper.m_iArmed >= kWaits[(m_iWait + m_iFlips) % kWaitCount])
      {
        ++m_iFlips;
        game.OnInputEvent(Key(CInputEvent::KeyDown, key));
        ++sent;
        flipper.m_bDown = true;
        flipper.m_iPressed = frame;
        flipper.m_iArmed = -1;
      }
    }
    return sent;
  }

private:
  struct CSide
  {
    bool m_bDown = false;
    int32_t m_iPressed = -1000;
    int32_t m_iArmed = -1;
  };
  // Each flip waits the next of these, so the shots spread over the table.
  static constexpr int32_t kWaits[] = {0, 6, 2, 9, 4, 1, 7, 3};
  static constexpr int32_t kWaitCount = 8;
  int32_t m_iWait, m_iHold;
  int32_t m_iFlips = 0;
  CSide m_aSides[2];
};

CReplayPlan TablePlan()
{
  int wait = 3, hold = 18;
  if (const char* tune = getenv("KESTRUNE_TABLE_PLAYER"))
    sscanf(tune, "%d,%d", &wait, &hold);
  return {"bumbleglen_table", kTableLevel, TableSession(), CTablePlayer(wait, hold)};
}

// The named level running with its ball.
CLevel* RunningLevel(const char* name)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  if (!level || level->m_sName != name || level->m_iActivityState != kLevelCurrent || !level->m_pMainBall ||
      !level->m_pMainBall->m_pBody)
    return nullptr;
  return level;
}

// One line of the world: the level, its body count, an FNV-1a hash over
// every body's position, angle and velocities bit for bit, and the main
// ball's position (pixels) and velocity (pixels per second), exactly.
std::string DescribeWorld(const std::string& frame, const CLevel& level)
{
  uint64_t hash = 1469598103934665603ull;
  auto add = [&](float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i)
    {
      hash ^= (bits >> (8 * i)) & 0xFFu;
      hash *= 1099511628211ull;
    }
  };
  int bodies = 0;
  for (const b2Body* body = level.m_pWorld->GetBodyList(); body; body = body->GetNext(), ++bodies)
  {
    add(body->GetPosition().x);
    add(body->GetPosition().y);
    add(body->GetAngle());
    add(body->GetLinearVelocity().x);
    add(body->GetLinearVelocity().y);
    add(body->GetAngularVelocity());
  }
  b2Vec2 at{0.0f, 0.0f}, velocity{0.0f, 0.0f};
  if (level.m_pMainBall && level.m_pMainBall->m_pBody)
  {
    at = level.m_pMainBall->m_pBody->GetPosition();
    velocity = level.m_pMainBall->m_pBody->GetLinearVelocity();
  }
  char line[256];
  snprintf(line, sizeof(line), "%s %s %d %016llx ball %.9g %.9g %.9g %.9g", frame.c_str(), level.m_sName.c_str(),
           bodies, static_cast<unsigned long long>(hash), at.x * kPixelsPerMetre, at.y * kPixelsPerMetre,
           velocity.x * kPixelsPerMetre, velocity.y * kPixelsPerMetre);
  return line;
}

// What one run of the session saw: a line of the world where it began,
// one after each frame of the recording or playback, and its end.
struct CSessionRun
{
  std::vector<std::string> m_lLines;
  int32_t m_iEndFrame = -1;
  std::string m_sRecordingName;
  bool m_bPausedAtEnd = false;
  std::string m_sLog;
  // What the table's session did: the main ball rode a rail, and the most
  // embers the gate held and whether it opened.
  bool m_bRodeRail = false;
  int32_t m_iGateEmbers = 0;
  bool m_bGateOpened = false;
  // Where the main ball first was outside the table's bounds, if it ever was.
  std::string m_sLeftTable;
  // Events sent to the game while the session ran.
  int32_t m_iSent = 0;
};

constexpr int32_t kTableGateId = 32;

void NoteTablePlay(CSessionRun& run, CLevel& level)
{
  if (level.m_sName != kTableLevel)
    return;
  const auto* ball = dynamic_cast<const CObject_Ball*>(level.m_pMainBall);
  if (ball && ball->m_bOnRail)
    run.m_bRodeRail = true;
  if (ball && ball->m_pBody && run.m_sLeftTable.empty())
  {
    const b2Vec2 at = ball->m_pBody->GetPosition();
    const float x = at.x * kPixelsPerMetre, y = at.y * kPixelsPerMetre;
    if (x < level.m_iMinX || x > level.m_iMaxX || y < level.m_iMinY || y > level.m_iMaxY)
      run.m_sLeftTable = "(" + std::to_string(x) + ", " + std::to_string(y) + ") after " +
                         std::to_string(run.m_lLines.size()) + " lines";
  }

  if (const auto* gate = dynamic_cast<const CObject_Link_Gate*>(level.FindById(kTableGateId, true)))
  {
    run.m_iGateEmbers = std::max(run.m_iGateEmbers, gate->m_iEmbersReceived);
    run.m_bGateOpened = run.m_bGateOpened || gate->IsOpen();
  }
}

// The program on the sample tree from its start: on the running start
// screen (or, for another level, once the level handler has made that
// level current and it runs) the session begins, recorded from the scripted
// events through the game's own recording, or played back from the plan's
// ".input" file in the working folder with the script's events sent live
// (which a playback ignores); it ends with the recording's Escape.
CSessionRun RunSession(const CReplayPlan& plan, bool record)
{
  CSessionRun run;
  const std::vector<CScripted>& script = plan.m_lScript;
  std::function<int(CKestrune&, int32_t)> player = plan.m_fnPlayer;
  bool asked = false;
  size_t next = 0;
  bool started = false;
  int32_t seen = 0;
  int passes = 0;
  int after = 0;
  CSampleWorldSystem* system = new CSampleWorldSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    CInputRecording& recording = game.m_InputRecording;
    if (++passes > 20000)
      game.m_iQuit = 1;
    if (!started)
    {
      if (!asked && std::string(plan.m_pLevel) != kStartScreen && RunningStartScreen())
      {
        asked = true;
        GetLevelHandler().LoadLevel(plan.m_pLevel, true, false);
        return;
      }
      CLevel* level = RunningLevel(plan.m_pLevel);
      if (!level)
        return;
      started = true;
      run.m_lLines.push_back(DescribeWorld("start", *level));
      if (!record)
        game.m_Config.m_sLastInputPlayback = plan.m_pName;
      game.StartInputItem(record ? "playback_record" : "playback");
      run.m_sRecordingName = recording.m_sName;
      if (recording.m_iState == -2)
        game.m_iQuit = 1;
    }
    else if (run.m_iEndFrame >= 0)
    {
      if (++after > 3)
        game.m_iQuit = 1;
      return;
    }
    CLevel* level = GetGameState().m_spCurrentLevel.get();
    for (; seen < recording.m_iFrame && level; ++seen)
      run.m_lLines.push_back(DescribeWorld(std::to_string(seen), *level));
    if (level)
      NoteTablePlay(run, *level);
    if (recording.m_iState == -2)
    {
      run.m_iEndFrame = seen;
      run.m_bPausedAtEnd = game.m_Config.m_bPaused;
      return;
    }
    for (; next < script.size() && script[next].m_iFrame <= recording.m_iFrame; ++next)
    {
      game.OnInputEvent(script[next].m_Event);
      ++run.m_iSent;
    }
    if (player)
      run.m_iSent += player(game, recording.m_iFrame);
    if (record && recording.m_iState == -2)
    {
      run.m_iEndFrame = seen;
      run.m_bPausedAtEnd = game.m_Config.m_bPaused;
    }
  };
  bool ran = false;
  run.m_sLog = RunProgram(system, ran);
  EXPECT_TRUE(ran) << run.m_sLog;
  EXPECT_TRUE(started) << plan.m_pLevel << " never ran with its ball\n" << run.m_sLog;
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
} // namespace

namespace
{
// A recorded session of tests/replay/ replays to the world it was recorded
// with, frame by frame: a change of the game's behaviour shows as the first
// frame that differs. tools/record_replay.sh records it anew when such a
// change is meant.
void CheckReplay(const CReplayPlan& plan)
{
  const char* const kReplayName = plan.m_pName;
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir), "") << "the sample tree as the run command makes it";

  const char* recordInto = getenv(kRecordVariable);
  const std::string folder = recordInto && recordInto[0] ? std::string(recordInto)
                                                         : std::string(VANTRO_SOURCE_DIR) + "/tests/replay";
  const std::string inputPath = folder + "/" + kReplayName + ".input";
  const std::string statesPath = folder + "/" + kReplayName + ".states";
  if (recordInto && recordInto[0])
  {
    const CSessionRun recorded = RunSession(plan, true);
    ASSERT_GT(recorded.m_iEndFrame, 0) << recorded.m_sLog;
    ASSERT_TRUE(recorded.m_bPausedAtEnd) << "the recording's Escape pauses the game";
    if (std::string(plan.m_pLevel) == kTableLevel)
    {
      EXPECT_TRUE(recorded.m_bRodeRail) << "the session rides the rail";
      EXPECT_TRUE(recorded.m_bGateOpened) << "the session opens the ember gate; embers: " << recorded.m_iGateEmbers;
      EXPECT_EQ(recorded.m_sLeftTable, "") << "the ball stays on the table";
    }
    const std::string input = CTestWorkingDir::Get(recorded.m_sRecordingName + ".input");
    ASSERT_EQ(input.size() % 40, 0u);
    ASSERT_EQ(input.size() / 40, static_cast<size_t>(recorded.m_iSent)) << "every event sent recorded";
    std::filesystem::create_directories(folder);
    std::ofstream(inputPath, std::ios::binary | std::ios::trunc) << input;
    std::ofstream states(statesPath, std::ios::binary | std::ios::trunc);
    states << "# The world where the session of " << kReplayName << ".input began and after each of its frames:\n"
           << "# frame, level, bodies, FNV-1a of every body's position, angle and velocities, the main ball's\n"
           << "# position (px) and velocity (px/s). Written by tools/record_replay.sh.\n";
    for (const std::string& line : recorded.m_lLines)
      states << line << "\n";
    states << "end " << recorded.m_iEndFrame << "\n";
    ASSERT_TRUE(states.good());
    // The record command plays it back next, in a program of its own.
    return;
  }

  const std::vector<std::string> expected = ReadLines(statesPath);
  ASSERT_GE(expected.size(), 3u) << "no states in " << statesPath;
  ASSERT_EQ(expected.back().compare(0, 4, "end "), 0) << statesPath;
  const int32_t endFrame = std::stoi(expected.back().substr(4));
  CTestWorkingDir::Put(std::string(kReplayName) + ".input", CTestTempDir::ReadFile(inputPath));

  const CSessionRun replayed = RunSession(plan, false);
  ASSERT_FALSE(replayed.m_lLines.empty()) << replayed.m_sLog;
  // Recorded: the start, frames 0 to the frame before the Escape, the end.
  const size_t compared = expected.size() - 1;
  size_t first = 0;
  while (first < compared && first < replayed.m_lLines.size() && replayed.m_lLines[first] == expected[first])
    ++first;
  if (first < compared)
  {
    const std::string got = first < replayed.m_lLines.size() ? replayed.m_lLines[first] : "(the playback ended)";
    ADD_FAILURE() << (first == 0 ? std::string("the session began in another world")
                                 : "first frame that differs: " + std::to_string(static_cast<int>(first) - 1))
                  << "\n  recorded: " << expected[first] << "\n  replayed: " << got;
  }
  // It ended as the recording did, at its Escape, with the same world.
  EXPECT_EQ(replayed.m_iEndFrame, endFrame + 1) << "the Escape's frame ran";
  EXPECT_TRUE(replayed.m_bPausedAtEnd);
  if (std::string(plan.m_pLevel) == kTableLevel)
  {
    EXPECT_TRUE(replayed.m_bRodeRail) << "the session rides the rail";
    EXPECT_TRUE(replayed.m_bGateOpened) << "the session opens the ember gate; embers: " << replayed.m_iGateEmbers;
    EXPECT_EQ(replayed.m_sLeftTable, "") << "the ball stays on the table";
  }
  EXPECT_EQ(replayed.m_lLines.size() >= compared ? replayed.m_lLines[compared - 1] : "", expected[compared - 1])
    << "the final world";
}
} // namespace

TEST(SampleWorldReplay, TheRecordedSessionReplaysToTheSameWorldEveryFrame) { CheckReplay(StartScreenPlan()); }

// The table's session: a flipper rally, a rail ride and the gate's embers.
TEST(SampleWorldReplay, TheTableSessionReplaysToTheSameWorldEveryFrame) { CheckReplay(TablePlan()); }

namespace
{
constexpr char kStartNeighbour[] = "hillside";

// The ball's place in its level's pixels and where the camera's view puts
// it on the screen.
struct CBallSeen
{
  std::string m_sLevel;
  CVector2 m_Level{0.0f, 0.0f};
  CVector2 m_Screen{0.0f, 0.0f};
};

bool SeeBall(CBallSeen& seen)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  if (!level || !level->m_pMainBall || !level->m_pMainBall->m_pBody)
    return false;
  const b2Vec2 at = level->m_pMainBall->m_pBody->GetPosition();
  CVector3 view{0.0f, 0.0f, 0.0f};
  GetGameState().m_Camera.GetView(view, true);
  seen.m_sLevel = level->m_sName;
  seen.m_Level = CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
  seen.m_Screen = CVector2{seen.m_Level.x * view.z - view.x, seen.m_Level.y * view.z - view.y};
  return true;
}
} // namespace

// The running program from its start: the ball comes to rest in the start
// screen's basin; Bo walking right takes it over the hump into the hillside
// beside it on the map, and walking left brings it back, with the camera
// following it across each time.
TEST(SampleWorldLevels, TheBallWalkedFromTheStartScreenCrossesIntoTheHillsideAndBack)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";

  // Passes on the start screen: resting, then each walk until the ball is
  // a second past the edge it crosses.
  constexpr int kRest = 420, kWalkLimit = 1500, kPastEdge = 60;
  enum { Resting, Right, PastRight, Left, PastLeft, Done } phase = Resting;
  int passes = 0, inPhase = 0, allPasses = 0;
  std::vector<std::string> visited;
  std::string restedIn;
  std::vector<CBallSeen> acrossFrames;
  CSampleWorldSystem* system = new CSampleWorldSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 8000)
      game.m_iQuit = 1;
    if (passes == 0 && !ShowsTheStartScreen(game))
      return;
    ++passes;
    ++inPhase;
    CBallSeen seen;
    if (!SeeBall(seen))
      return;
    if (visited.empty() || visited.back() != seen.m_sLevel)
      visited.push_back(seen.m_sLevel);
    auto next = [&](auto to) {
      phase = to;
      inPhase = 0;
    };
    switch (phase)
    {
    case Resting:
      if (inPhase >= kRest)
      {
        restedIn = seen.m_sLevel;
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'D'));
        next(Right);
      }
      break;
    case Right:
      if (seen.m_sLevel == kStartNeighbour || inPhase > kWalkLimit)
        next(PastRight);
      break;
    case PastRight:
      if (inPhase >= kPastEdge)
      {
        acrossFrames.push_back(seen);
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'D'));
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        next(Left);
      }
      break;
    case Left:
      if (seen.m_sLevel == kStartScreen || inPhase > kWalkLimit)
        next(PastLeft);
      break;
    case PastLeft:
      if (inPhase >= kPastEdge)
      {
        acrossFrames.push_back(seen);
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        next(Done);
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(restedIn, kStartScreen) << "the ball left the start screen by itself";
  EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen, kStartNeighbour, kStartScreen})) << log;
  ASSERT_EQ(acrossFrames.size(), 2u);
  for (const CBallSeen& seen : acrossFrames)
  {
    EXPECT_GT(seen.m_Screen.x, 0.0f) << seen.m_sLevel << ": the camera did not follow";
    EXPECT_LT(seen.m_Screen.x, 1280.0f) << seen.m_sLevel;
    EXPECT_GT(seen.m_Screen.y, 0.0f) << seen.m_sLevel;
    EXPECT_LT(seen.m_Screen.y, 720.0f) << seen.m_sLevel;
  }
}

// Walked left from its rest, the ball climbs the start screen's slope of
// stones, passes under the cliff into the pinball table beside it on the
// map, rolls down the table's inlet chute and through its one-way wall into
// the playfield, with the camera following it there.
TEST(SampleWorldLevels, TheBallWalkedLeftFromTheStartScreenRollsIntoThePinballTable)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";

  constexpr int kRest = 420, kWalkLimit = 2400, kInTable = 240;
  enum { Resting, Left, InTable, Done } phase = Resting;
  int passes = 0, inPhase = 0, allPasses = 0;
  std::vector<std::string> visited;
  std::string restedIn;
  CBallSeen last;
  bool boOnBall = false;
  CSampleWorldSystem* system = new CSampleWorldSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 8000)
      game.m_iQuit = 1;
    if (passes == 0 && !ShowsTheStartScreen(game))
      return;
    ++passes;
    ++inPhase;
    CBallSeen seen;
    if (!SeeBall(seen))
      return;
    if (visited.empty() || visited.back() != seen.m_sLevel)
      visited.push_back(seen.m_sLevel);
    switch (phase)
    {
    case Resting:
      if (inPhase >= kRest)
      {
        restedIn = seen.m_sLevel;
        game.OnInputEvent(Key(CInputEvent::KeyDown, 'A'));
        phase = Left;
        inPhase = 0;
      }
      break;
    case Left:
      if (seen.m_sLevel == kTableLevel || inPhase > kWalkLimit)
      {
        game.OnInputEvent(Key(CInputEvent::KeyUp, 'A'));
        phase = InTable;
        inPhase = 0;
      }
      break;
    case InTable:
      if (inPhase >= kInTable)
      {
        last = seen;
        boOnBall = GetGameState().m_Hero.m_iState != 0;
        phase = Done;
      }
      break;
    case Done:
      game.m_iQuit = 1;
      break;
    }
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(restedIn, kStartScreen) << "the ball left the start screen by itself";
  EXPECT_EQ(visited, (std::vector<std::string>{kStartScreen, kTableLevel})) << log;
  ASSERT_EQ(phase, Done) << log;
  // Inside the table's walls, which run within 585 px of its middle.
  EXPECT_LT(std::fabs(last.m_Level.x), 585.0f) << last.m_Level.x << "," << last.m_Level.y;
  EXPECT_LT(last.m_Level.y, 460.0f) << "below the drain";
  EXPECT_GT(last.m_Level.y, -450.0f);
  EXPECT_GT(last.m_Screen.x, 0.0f) << "the camera did not follow";
  EXPECT_LT(last.m_Screen.x, 1280.0f);
  EXPECT_GT(last.m_Screen.y, 0.0f);
  EXPECT_LT(last.m_Screen.y, 720.0f);
  EXPECT_TRUE(boOnBall) << "Bo came along";
}

namespace
{
// The paddle's middle in level pixels: half way from the pivot to the tip
// (120 px along and 55 px down from it unturned, mirrored on the right),
// turned by the flipper's own angle and the body's.
CVector2 PaddleMiddle(const CLevel& level, int32_t id)
{
  const auto* flipper = dynamic_cast<const CObject_PosRot*>(const_cast<CLevel&>(level).FindById(id, true));
  if (!flipper || !flipper->m_pBody)
    return CVector2{0.0f, 0.0f};
  const float along = id == 11 ? 60.0f : -60.0f, down = 27.5f;
  const float turn = static_cast<float>(flipper->m_iAngle) * 0.000001f + flipper->m_pBody->GetAngle();
  return CVector2{static_cast<float>(flipper->m_iX) + along * std::cos(turn) - down * std::sin(turn),
                  static_cast<float>(flipper->m_iY) + along * std::sin(turn) + down * std::cos(turn)};
}

// The mean difference of the two pictures' channels over a disc.
float DiscDifference(const CImageBase& a, const CImageBase& b, const CVector2& centre, float radius)
{
  int count = 0, sum = 0;
  for (int y = static_cast<int>(centre.y - radius); y <= static_cast<int>(centre.y + radius); ++y)
    for (int x = static_cast<int>(centre.x - radius); x <= static_cast<int>(centre.x + radius); ++x)
    {
      const float dx = static_cast<float>(x) - centre.x, dy = static_cast<float>(y) - centre.y;
      if (x < 0 || y < 0 || x >= a.m_iWidth || y >= a.m_iHeight || dx * dx + dy * dy > radius * radius)
        continue;
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((a.GetPixel(x, y) >> shift) & 0xFFu) -
                        static_cast<int>((b.GetPixel(x, y) >> shift) & 0xFFu));
      count += 3;
    }
  return count ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
}
} // namespace

// The table's composed frame (its clip's bloom and the grading on), taken by
// the engine's screenshot path with both flippers down and again with both
// shift keys held: the frame is not empty, and the paddles are drawn where
// their bodies are, since the picture changes where each paddle was and
// where it went, and not on the far wall.
TEST(SampleWorldScreenshot, TheTablesFrameShowsItsFlippersWhereTheWorldHasThem)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";
  constexpr int kRestShot = 60, kPress = 70, kRaisedShot = 90;
  constexpr int32_t kFlippers[2] = {11, 12};
  int passes = 0, allPasses = 0;
  bool asked = false;
  std::vector<std::vector<CVector2>> paddles; // per shot, both flippers on the screen
  CSampleWorldSystem* system = new CSampleWorldSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
      game.m_iQuit = 1;
    if (!asked && RunningStartScreen())
    {
      asked = true;
      GetLevelHandler().LoadLevel(kTableLevel, true, false);
      return;
    }
    if (passes == 0 && (!RunningLevel(kTableLevel) || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame))
      return;
    ++passes;
    if (passes == kRestShot || passes == kRaisedShot)
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    if (passes == kPress)
    {
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_LSHIFT));
      game.OnInputEvent(Key(CInputEvent::KeyDown, KEY_RSHIFT));
    }
    if (passes > kRaisedShot + 2)
      game.m_iQuit = 1;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    CLevel* level = RunningLevel(kTableLevel);
    if (!screenshot || !level)
      return;
    CVector3 view{0.0f, 0.0f, 0.0f};
    GetGameState().m_Camera.GetView(view, true);
    std::vector<CVector2> onScreen;
    for (int32_t id : kFlippers)
    {
      const CVector2 at = PaddleMiddle(*level, id);
      onScreen.push_back(CVector2{at.x * view.z - view.x, at.y * view.z - view.y});
    }
    // The far right wall's node, which nothing crosses.
    onScreen.push_back(CVector2{585.0f * view.z - view.x, -180.0f * view.z - view.y});
    paddles.push_back(onScreen);
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(paddles.size(), 2u) << "the table never ran for both shots\n" << log;

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 2u) << "two screenshots in the working folder";
  std::sort(names.begin(), names.end());
  // Set to a folder, the test leaves its two pictures there to be looked at.
  if (const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS"); keep && keep[0])
    for (const std::string& name : names)
      std::filesystem::copy_file(dir.Path(name), std::filesystem::path(keep) / ("table_" + name),
                                 std::filesystem::copy_options::overwrite_existing);
  CImageBase shots[2];
  for (int i = 0; i < 2; ++i)
  {
    CByteArray bytes;
    ASSERT_TRUE(FileReadAll(names[i].c_str(), bytes));
    ASSERT_TRUE(DecodePng(shots[i], bytes, ImageFlag_KeepPixels, nullptr));
  }
  ASSERT_EQ(shots[0].m_iWidth, shots[1].m_iWidth);
  ASSERT_EQ(shots[0].m_iHeight, shots[1].m_iHeight);

  // Not empty: many colours, not one flat fill.
  std::vector<uint32_t> colours;
  for (int y = 0; y < shots[0].m_iHeight; y += 8)
    for (int x = 0; x < shots[0].m_iWidth; x += 8)
      colours.push_back(shots[0].GetPixel(x, y) & 0xF0F0F0u);
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50) << "a nearly flat frame";

  for (int f = 0; f < 2; ++f)
  {
    SCOPED_TRACE(f == 0 ? "left flipper" : "right flipper");
    const CVector2 rest = paddles[0][f], raised = paddles[1][f];
    ASSERT_GT(std::hypot(raised.x - rest.x, raised.y - rest.y), 20.0f) << "the paddle did not turn";
    EXPECT_GT(DiscDifference(shots[0], shots[1], rest, 6.0f), 20.0f) << "nothing drawn where the paddle rested";
    EXPECT_GT(DiscDifference(shots[0], shots[1], raised, 6.0f), 20.0f) << "nothing drawn where the paddle rose";
  }
  EXPECT_LT(DiscDifference(shots[0], shots[1], paddles[0][2], 6.0f), 12.0f) << "the still wall changed";
}

namespace
{
// The table's painted picture: level pixels x -800..800, y -450..450.
constexpr float kTableArtHalfWidth = 800.0f, kTableArtHalfHeight = 450.0f;
constexpr int32_t kTableFocusId = 40;

// The level rectangle the camera shows: left, top, right, bottom.
std::vector<float> ShownRect()
{
  CVector3 view{0.0f, 0.0f, 0.0f};
  GetGameState().m_Camera.GetView(view, true);
  const float w = static_cast<float>(g_GameServices.m_iDisplayWidth), h = static_cast<float>(g_GameServices.m_iDisplayHeight);
  return {view.x / view.z, view.y / view.z, (view.x + w) / view.z, (view.y + h) / view.z};
}
} // namespace

// The ember gate filled in play: its camera focus takes the view to the
// gate pocket for a short while and back, never showing past the table's
// painted picture. Its screenshot is the table's art all over: no dark
// void at an edge and no bare white slab anywhere.
TEST(SampleWorldScreenshot, TheGateFocusFramesThePocketInsideTheTablesArt)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeSampleTree(dir, kWaitForLevelsOnScreen), "") << "the sample tree as the run command makes it";
  constexpr int kOpenPass = 30, kShotAfter = 45, kMaxFocusPasses = 4 * 60;
  int passes = 0, allPasses = 0, focusPasses = 0, openedAt = -1, endedAt = -1;
  bool asked = false, shotTaken = false;
  std::vector<float> widest{1e9f, 1e9f, -1e9f, -1e9f};
  CVector2 focusCentre{0.0f, 0.0f};
  CSampleWorldSystem* system = new CSampleWorldSystem();
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
      game.m_iQuit = 1;
    if (!asked && RunningStartScreen())
    {
      asked = true;
      GetLevelHandler().LoadLevel(kTableLevel, true, false);
      return;
    }
    CLevel* level = RunningLevel(kTableLevel);
    if (passes == 0 && (!level || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame))
      return;
    ++passes;
    auto* focus = level ? dynamic_cast<CObject_Camera_Focus*>(level->FindById(kTableFocusId, true)) : nullptr;
    if (!focus)
      return;
    if (passes == kOpenPass)
    {
      // Two embers fill the gate, as two broken stones do.
      auto* gate = dynamic_cast<CObject_Link_Gate*>(level->FindById(kTableGateId, true));
      if (gate)
        for (int i = 0; i < 2; ++i)
          gate->ReceiveEmber();
      openedAt = passes;
    }
    if (openedAt >= 0 && endedAt < 0)
    {
      if (focus->IsRunning() || passes == openedAt)
      {
        ++focusPasses;
        // Once the view has gone over to the focus.
        if (passes - openedAt > focus->m_iTransitionTicks + 2)
        {
          const std::vector<float> shown = ShownRect();
          widest = {std::min(widest[0], shown[0]), std::min(widest[1], shown[1]), std::max(widest[2], shown[2]),
                    std::max(widest[3], shown[3])};
        }
        if (passes == openedAt + kShotAfter)
        {
          shotTaken = true;
          focusCentre = CVector2{static_cast<float>(focus->m_iX), static_cast<float>(focus->m_iY)};
          game.m_pSystem->Command(kCommandScreenshot, nullptr);
        }
      }
      else
        endedAt = passes;
    }
    if (endedAt >= 0 || passes > kOpenPass + kMaxFocusPasses + 60)
      game.m_iQuit = 1;
  };
  bool ran = false;
  const std::string log = RunProgram(system, ran);
  ASSERT_TRUE(ran) << log;
  ASSERT_GE(openedAt, 0) << "the table never ran\n" << log;
  ASSERT_TRUE(shotTaken) << "the focus ended before its screenshot";
  EXPECT_GE(endedAt, 0) << "the focus never gave the view back";
  EXPECT_LE(focusPasses, kMaxFocusPasses) << "frames the focus held the view";
  EXPECT_GE(widest[0], -kTableArtHalfWidth) << "shown left of the art";
  EXPECT_GE(widest[1], -kTableArtHalfHeight) << "shown above the art";
  EXPECT_LE(widest[2], kTableArtHalfWidth) << "shown right of the art";
  EXPECT_LE(widest[3], kTableArtHalfHeight) << "shown below the art";
  EXPECT_LT(std::hypot(0.5f * (widest[0] + widest[2]) - focusCentre.x, 0.5f * (widest[1] + widest[3]) - focusCentre.y),
            400.0f)
    << "the view is not about the focus";

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u) << "one screenshot in the working folder";
  if (const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS"); keep && keep[0])
    std::filesystem::copy_file(dir.Path(names[0]), std::filesystem::path(keep) / ("focus_" + names[0]),
                               std::filesystem::copy_options::overwrite_existing);
  CByteArray bytes;
  ASSERT_TRUE(FileReadAll(names[0].c_str(), bytes));
  CImageBase shot;
  ASSERT_TRUE(DecodePng(shot, bytes, ImageFlag_KeepPixels, nullptr));
  ASSERT_GT(shot.m_iWidth, 64);
  // Each edge strip shows painted art, in many colours, not the smooth
  // void past it; and no bare white (all channels over 235) anywhere.
  auto colours = [&](int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> seen;
    for (int y = y0; y < y1; y += 2)
      for (int x = x0; x < x1; x += 2)
        seen.push_back(shot.GetPixel(x, y) & 0xF0F0F0u);
    std::sort(seen.begin(), seen.end());
    return std::unique(seen.begin(), seen.end()) - seen.begin();
  };
  auto white = [&] {
    int count = 0, of = 0;
    for (int y = 0; y < shot.m_iHeight; y += 2)
      for (int x = 0; x < shot.m_iWidth; x += 2, ++count)
      {
        const uint32_t c = shot.GetPixel(x, y);
        of += ((c >> 16) & 0xFF) > 235 && ((c >> 8) & 0xFF) > 235 && (c & 0xFF) > 235;
      }
    return static_cast<float>(of) / static_cast<float>(count);
  };
  const int w = shot.m_iWidth, h = shot.m_iHeight, edge = w / 16;
  const int strips[4][4] = {{0, 0, edge, h}, {w - edge, 0, w, h}, {0, 0, w, edge}, {0, h - edge, w, h}};
  for (const auto& s : strips)
    EXPECT_GT(colours(s[0], s[1], s[2], s[3]), 30) << "the void at the edge " << s[0] << "," << s[1];
  EXPECT_LT(white(), 0.01f) << "a bare white slab in the frame";
}
