// Reads arbitrary bytes as the binary cache and as the JSON of a character
// and as its saved state. Checks that nothing reads past the stream, that
// what is written back reads to the same bytes again and that whatever was
// read never crashes: created in a level without resources, its script set
// up and run, its dialog animations played and cancelled, its animation
// object swapped, its inputs called, drawn, and torn down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "UI/Kestrune_UI.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void Check(const std::shared_ptr<CObject>& object, const std::string& input)
{
  CObject_Special_Npc& npc = static_cast<CObject_Special_Npc&>(*object);
  CLevel level;
  level.m_Scripts.m_uMemoryLimit = 8u * 1024u * 1024u;
  npc.m_pLevel = &level;
  npc.m_iId = 5;
  level.m_lObjects.push_back(object);
  rapidjson::Document state;
  if (JsonParseText(state, input.data(), input.size()) && state.IsObject())
    ReadObjectSaveState(npc, state);
  npc.Reset();
  npc.Create();
  if (npc.m_iRadius < 0 || npc.m_fScale != 1.0f)
    abort();
  SetupLevelScripts(level.m_Scripts, level);
  for (const char* name : {"enable", "show_exclamation", "play_anim_talk_1", "set_anim_hold_x", "run", "hide_exclamation",
                           "disable"})
    npc.CallInput(name, 0, 0, nullptr, true);
  npc.PlayDialogAnim(npc.m_sScriptName.c_str());
  npc.PlayDialogAnim(nullptr);
  npc.BeginDialogAnim();
  npc.EndDialogAnim();
  npc.SetAnimObject(npc.m_sScriptName.c_str());
  npc.CancelAnimTimers();
  GetKestruneUI().m_Dialog.Advance();
  CDrawContext context;
  npc.Draw(context);
  npc.IsVisible(context);
  char label[256];
  npc.GetEditLabel(label);
  npc.OnLevelLeave();
  level.ResetRuntime();
  CKestrune_UI& ui = GetKestruneUI();
  if (ui.m_pDialogScript || ui.m_Dialog.m_pSpeaker || ui.m_iState)
    abort();
  npc.m_pLevel = nullptr;
  level.m_lObjects.clear();
}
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
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckObjectBinary(input, kObjectKindNpc);
  if (std::shared_ptr<CObject> object = CheckObjectJson(input, kObjectKindNpc))
    Check(object, input);
  return 0;
}
