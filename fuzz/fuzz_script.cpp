// Runs arbitrary bytes as a script object's text in a level beside a second
// script object with the default text: compiled by the level's set-up, every
// input the text names started, its waits ticked through and a waited-for
// button pressed, then the other object's input. Whatever the text does,
// nothing crashes and the level's reset leaves no thread or waiting script. The bytes are
// also read as the kind's binary cache and JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr size_t kFuzzMemoryLimit = 8u * 1024u * 1024u;

CObject_Script* AddScript(CLevel& level, int32_t id, const std::string& text)
{
  std::shared_ptr<CObject> object = CreateObjectById(kObjectKindScript, &level);
  CObject_Script* script = static_cast<CObject_Script*>(object.get());
  script->m_iId = id;
  script->m_sScript = text;
  level.m_lObjects.push_back(object);
  return script;
}

void RunInLevel(const std::string& text)
{
  CLevel level;
  // A small share keeps a text that fills memory within the per-input
  // time; the refusal path is the same as at the game's own limit.
  level.m_Scripts.m_uMemoryLimit = kFuzzMemoryLimit;
  CObject_Script* fuzzed = AddScript(level, 7, text);
  CObject_Script* plain = AddScript(level, 8, kDefaultScriptText);
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    object->Reset();
    object->Create();
  }
  SetupLevelScripts(level.m_Scripts, level);
  if (!level.m_Scripts.HasState())
    abort();

  std::vector<std::string> inputs;
  fuzzed->ListInputs(inputs);
  inputs.push_back("run");
  if (inputs.size() > 8)
    inputs.resize(8);
  CGameState& state = GetGameState();
  for (const std::string& input : inputs)
  {
    fuzzed->CallInput(input.c_str(), 0, 0, nullptr, false);
    for (int tick = 0; tick < 5; ++tick)
    {
      state.m_iTickCounter += 30;
      state.m_iGameClock += int64_t(30) << 32;
      fuzzed->Tick();
    }
    GetKestruneUI().ConfirmPrompt(1);
  }
  // Scripts share their level's globals: the other object may have been
  // broken on purpose, but calling it must still be safe.
  plain->CallInput("run", 0, 0, nullptr, false);
  plain->Tick();

  level.ResetRuntime();
  CKestrune_UI& ui = GetKestruneUI();
  if (level.m_Scripts.HasState() || fuzzed->m_Coroutine.m_pState || ui.m_pWaitingScript || ui.m_pDialogScript)
    abort();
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
  CheckObjectBinary(input, kObjectKindScript);
  CheckObjectJson(input, kObjectKindScript);
  RunInLevel(input);
  return 0;
}
