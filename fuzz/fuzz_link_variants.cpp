// Reads arbitrary bytes as the binary cache and the JSON of the link
// variants (accelerator, gate, slow-down, one-way, custom physics, with the
// old keys they still read), then as a level's object list set up as a load
// does. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes and settles as JSON, and that a gate's lamp
// targets, embers, open and close stay sound for any counts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr size_t kMaxObjects = 32;
constexpr int32_t kMaxEmbersTried = 40;

void CheckGate(CObject_Link_Gate& gate)
{
  const int32_t needed = gate.EmbersNeeded();
  if (needed < 1)
    abort();
  for (int32_t received = 0; received < std::min(needed, kMaxEmbersTried); ++received)
  {
    gate.m_iEmbersReceived = received;
    const CVector2 target = gate.GetEmberTargetPos();
    (void)target;
    if (gate.NextLampIndex() < 0)
      abort();
  }
  gate.m_iEmbersReceived = 0;
}

void CheckLevel(const std::string& input)
{
  CLevel level;
  if (!SetUpLevelFromJson(level, input, kMaxObjects))
    return;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (auto* gate = dynamic_cast<CObject_Link_Gate*>(object.get()))
    {
      CheckGate(*gate);
      for (int i = 0; i < 3 && gate->CanReceiveEmber(0, 0, nullptr); ++i)
        gate->ReceiveEmber();
      gate->Open(true);
      gate->Close();
    }
    else if (auto* oneway = dynamic_cast<CObject_Link_Oneway*>(object.get()))
    {
      oneway->InputDisablePhys();
      oneway->InputEnablePhys();
      CVector2 centre;
      oneway->GetCenter(centre, nullptr);
      oneway->IsBlockingSide(centre);
    }
  }
  level.m_ContactFlags.ClearAll();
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
  for (const int32_t kind : {72, 73, 74, 75, 76})
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (auto* gate = dynamic_cast<CObject_Link_Gate*>(object.get()))
      CheckGate(*gate);
  }
  CheckLevel(input);
  return 0;
}
