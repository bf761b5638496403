// Plays any bytes back as a recorded session through the application's
// input: every record takes the full path of a live event (filters,
// routing, handlers) on a running level. The playback must end, every
// record having been fed, without touching memory it does not own. The
// first byte switches the editor, the teleport cheat and the automatic
// glyphs; the rest is the ".input" file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
std::filesystem::path s_Folder;

void RemoveScratchFolder()
{
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(s_Folder, ignored);
}

// Program paths are relative: the fuzzer works in a folder of its own.
void EnterScratchFolder()
{
  if (!s_Folder.empty())
    return;
  s_Folder = std::filesystem::temp_directory_path() / ("fuzz_input_recording_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(s_Folder);
  std::filesystem::current_path(s_Folder);
  atexit(RemoveScratchFolder);
}

// Takes every command and does nothing: no capture, window or screenshot.
class CQuietSystem : public CSystem_Win32
{
public:
  int Command(int, void*) override { return 0; }
  void SetCursorVisible(bool) override {}
};

struct CRunningGame
{
  CRunningGame() : m_Game(&m_System)
  {
    m_System.m_DisplaySize = CIntPoint{1000, 1000};
    m_Game.m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_System.m_Sound.m_bSoundOff = 1;
  }
  CQuietSystem m_System;
  CKestrune m_Game;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 40 * 4096)
    return 0;
  EnterScratchFolder();
  FILE* file = fopen("fuzz.input", "wb");
  if (!file)
    return 0;
  if (size > 1)
    fwrite(data + 1, 1, size - 1, file);
  fclose(file);

  static CRunningGame* running = new CRunningGame();
  CKestrune& game = running->m_Game;
  g_GameServices = CGameServices();
  GetGameState().ResetOwnedState();
  GetKestruneUI().Reset();
  CLevel level;
  level.m_sName = "fuzz";
  level.m_iActivityState = kLevelCurrent;
  CObject ball;
  ball.m_pLevel = &level;
  level.m_pMainBall = &ball;
  CGameState& state = GetGameState();
  state.m_spCurrentLevel = std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &level);
  game.m_Config.m_bPaused = false;
  game.m_Config.m_bEditorEnabled = (data[0] & 1) != 0;
  game.m_Config.m_bCheatTabTeleportation = (data[0] & 2) != 0;
  game.m_Config.m_iUiPlatformIcons = (data[0] & 4) ? 0 : -1;
  game.m_Config.m_sLastInputPlayback = "fuzz";
  game.m_aInputStates[0] = CInputState();
  game.m_aInputStates[1] = CInputState();

  const bool loaded = game.StartInputPlayback("playback");
  if (loaded != (size > 1))
    abort();
  const size_t records = game.m_InputRecording.m_lRecords.size();
  if (records != (size - 1) / 40)
    abort();
  // A few frames as they come, then one that is past every record.
  for (int frame = 0; frame < 4 && game.m_InputRecording.m_iState >= 0; ++frame)
    game.StepInputPlayback();
  if (game.m_InputRecording.m_iState >= 0)
  {
    game.m_InputRecording.m_iFrame = std::numeric_limits<int32_t>::max();
    game.StepInputPlayback();
  }
  if (game.m_InputRecording.m_iState != -2 || game.m_InputRecording.m_bInjecting)
    abort();
  state.m_spCurrentLevel.reset();
  level.m_pMainBall = nullptr;
  return 0;
}
