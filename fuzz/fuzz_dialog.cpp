// Reads arbitrary bytes as a dialog: the first line is the dialog's name,
// the first byte after it picks the line, its part and the presses, and the
// rest is the English dialog table. The table is walked, its lines played,
// completed, answered and left, and its text goes through the variables.
// Whatever is read, nothing crashes and the dialog ends closed, the world
// freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Takes every command and does nothing.
class CQuietSystem : public CSystem_Win32
{
public:
  int Command(int, void*) override { return 0; }
  void SetCursorVisible(bool) override {}
};

struct CRunningGame
{
  CRunningGame() : m_Game(&m_System) { m_System.m_Sound.m_bSoundOff = 1; }
  CQuietSystem m_System;
  CKestrune m_Game;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  static CRunningGame* running = new CRunningGame();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string rest = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  const uint8_t pick = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]);

  auto table = std::make_shared<CStringTableRes>();
  table->Parse(rest.data(), rest.size());
  running->m_Game.m_Localization.m_aspEnglish[kTextDialog] = table;

  SubstituteTextVariables(rest);
  char key[kDialogKeyBuffer];
  CKestrune_Dialog::GetLineKey(key, name, pick % 7 - 1, pick / 7 % 4);

  CObject_Script speaker;
  speaker.m_iKind = kObjectKindScript;
  CKestrune_UI& ui = GetKestruneUI();
  CKestrune_Dialog& dialog = ui.m_Dialog;
  ui.m_iState = CKestrune_UI::UiState_Dialog;
  dialog.Start(&speaker, nullptr, name.c_str());
  dialog.Speak(rest.c_str());
  dialog.GetLineText();
  dialog.Advance();
  for (int32_t id = -1; id <= 4 && dialog.m_pSpeaker; ++id)
  {
    dialog.PlayLine(id, (pick & 1) != 0);
    dialog.m_asChoices[0] = name;
    dialog.m_asChoices[1] = rest.substr(0, 64);
    dialog.SelectChoice((pick & 2) != 0);
    for (int press = 0; press < 3 && dialog.m_pSpeaker; ++press)
    {
      dialog.GetLineText();
      dialog.Advance();
    }
  }
  if (dialog.m_pSpeaker)
    ui.EndDialog();

  // The walk through the table, forward then back, then stopped.
  dialog.m_iTestIndex = -1;
  for (int step = 0; step < 64 && dialog.TestStep(&speaker, nullptr, step >= 32); ++step)
    dialog.GetLineText();
  dialog.StopTest();
  if (ui.m_iState != 0 || dialog.m_pSpeaker || dialog.m_iTestIndex != -1 || GetGameState().m_pLockBody)
    abort();
  running->m_Game.m_Localization.m_aspEnglish[kTextDialog].reset();
  return 0;
}
