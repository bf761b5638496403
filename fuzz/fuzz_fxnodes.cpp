// Reads arbitrary bytes as the nodes of an effect level (fx_emit_point,
// fx_emit_line, fx_emit_circle, fx_emit_rectangle, fx_process, fx_render):
// each kind's binary cache and JSON forms, and the bytes as an effect
// level's object list that is set up, previewed for a few frames and saved
// as its effect definition. The definition always loads back as the
// previews' emitters, key for key, and a preview never leaves its ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "FxSystem.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectFxNodes.h"
#include "Vantro/JsonNode.h"
#include "fuzz/FxFuzzChecks.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// Rings of any size are bounded; previewing huge ones only costs time.
constexpr size_t kMostPreviewed = 20000;

// A part's members as its JSON text: positions are written as text of
// limited precision, so the text is what a save and a load keep.
template <class T>
std::string Json(T& part)
{
  rapidjson::Document document;
  document.SetObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pTargetObject = &part;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  part.Serialize(s);
  return JsonToString(document);
}

template <class T>
bool SameParts(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (!a[i] || !b[i] || a[i]->m_iType != b[i]->m_iType || Json(*a[i]) != Json(*b[i]))
      return false;
  }
  return true;
}

void CheckLevel(CLevel_Fx& level)
{
  std::vector<CObject*> nodes;
  size_t particles = 0;
  // Children find their emitter by id: with an id given twice the first
  // object of it takes them, while the save lists them under each.
  std::set<int32_t> ids;
  bool uniqueIds = true;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    uniqueIds = ids.insert(object->m_iId).second && uniqueIds;
    if (CFx_EmitBase* emitter = object->GetFxEmitter())
    {
      nodes.push_back(object.get());
      particles += static_cast<size_t>(emitter->GetCapacity());
    }
    object->GetFxDuration();
    object->GetFxChildEditPos(3);
  }
  rapidjson::Document definition;
  level.BuildFxDefinition(definition);
  const std::string text = JsonToString(definition);
  // Empty only for a value JSON cannot hold (an infinity read from a cache).
  if (!text.empty())
  {
    CFxSystem fx;
    fx.m_sName = "fuzz";
    if (!fx.ReadJson(text.data(), text.size()) || fx.m_lEmitters.size() != nodes.size())
      abort();
    for (size_t i = 0; uniqueIds && i < nodes.size(); ++i)
    {
      CFx_EmitBase& preview = *nodes[i]->GetFxEmitter();
      CFx_EmitBase& loaded = *fx.m_lEmitters[i];
      if (preview.m_iKind != loaded.m_iKind || Json(preview) != Json(loaded) ||
          !SameParts(preview.m_lProcesses, loaded.m_lProcesses) || !SameParts(preview.m_lRenders, loaded.m_lRenders))
        abort();
    }
  }
  if (particles > kMostPreviewed)
    return;
  const int64_t start = GetGameState().m_iGameClock;
  for (int32_t frame = 1; frame <= 4; ++frame)
  {
    for (CObject* node : nodes)
    {
      auto step = [&](auto* typed) {
        if (!typed)
          return false;
        typed->StepPreview(start + FxFrames(frame * 7));
        const CFxEmitterState& state = typed->m_Preview;
        if (state.LiveCount() < 0 || state.LiveCount() > static_cast<int32_t>(state.m_lRing.size()))
          abort();
        return true;
      };
      step(dynamic_cast<CObject_Fx_Emit_Point*>(node)) || step(dynamic_cast<CObject_Fx_Emit_Line*>(node)) ||
        step(dynamic_cast<CObject_Fx_Emit_Circle*>(node)) || step(dynamic_cast<CObject_Fx_Emit_Rectangle*>(node));
    }
  }
  // An edit replays every preview from its start.
  for (CObject* node : nodes)
    node->OnEdited();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitFxFuzz();
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (int32_t kind = ObjectKind_FxEmitPoint; kind <= ObjectKind_FxRender; ++kind)
  {
    CheckObjectBinary(input, kind);
    CheckObjectJson(input, kind);
  }
  CLevel_Fx level;
  level.m_sName = "fuzz_fxnodes";
  if (SetUpLevelFromJson(level, input, 32))
    CheckLevel(level);
  level.ResetRuntime();
  return 0;
}
