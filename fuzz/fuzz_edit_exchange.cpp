// Reads arbitrary bytes as the editor's properties exchange file and applies
// them to fixture objects of a few kinds, against the text the editor wrote
// for each. Checks that the object still writes valid JSON and its exchange
// text, that the text parses to lines that all end with CR LF, and that the
// same lines applied against themselves change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "Edit/Kestrune_EditManual.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "Vantro/StringTable.h"

namespace
{
// Camera focus (floats, durations, angles, checkboxes, texts), circle and logic script.
constexpr int32_t kKinds[] = {94, 2, 77};

std::string ObjectJson(CObject& object)
{
  rapidjson::Document json;
  json.SetObject();
  object.WriteJson(CJsonNode(&json, &json.GetAllocator()));
  return JsonToString(json);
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
  CStringTable lines;
  lines.Parse(reinterpret_cast<const char*>(data), size, '=');
  for (const int32_t kind : kKinds)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    if (!object)
      abort();
    object->m_iId = 1;
    const std::string text = FormatManualEditText(*object);
    CStringTable written;
    written.Parse(text.data(), text.size(), '=');
    ApplyManualEditLines(*object, lines, written);
    if (object->m_iKind != kind)
      abort();
    if (ObjectJson(*object).empty())
      abort();
    const std::string again = FormatManualEditText(*object);
    if (!again.empty() && again.compare(again.size() - 2, 2, "\r\n") != 0)
      abort();
    for (size_t i = 0; i < again.size(); ++i)
      if (again[i] == '\n' && (i == 0 || again[i - 1] != '\r'))
        abort();
    // Lines equal to what was written are never applied.
    CStringTable same;
    same.Parse(again.data(), again.size(), '=');
    const std::string before = ObjectJson(*object);
    if (ApplyManualEditLines(*object, same, same) || ObjectJson(*object) != before)
      abort();
  }
  return 0;
}
