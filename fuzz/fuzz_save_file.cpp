// Reads arbitrary bytes as a ".save" file the way a slot load does: the
// compressed form or the text, the byte-order mark, the JSON and the
// progress record read from "_global"; then the record is written again and
// must read back to the same text. The slot summary of the same bytes must
// agree with the parse and with the check of the level the load makes.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrune_GameState.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Vantro/JsonNode.h"

namespace
{
std::string RecordText(CSaveState& save)
{
  rapidjson::Document out;
  out.SetObject();
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteJson;
  writer.m_pTargetObject = &save;
  writer.m_pJsonValue = &out;
  writer.m_pJsonAllocator = &out.GetAllocator();
  save.SerializeProgressRecord(writer);
  return JsonToString(out);
}

void ReadRecord(CSaveState& save, rapidjson::Value& record)
{
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadJson;
  reader.m_pTargetObject = &save;
  reader.m_pJsonValue = &record;
  save.SerializeProgressRecord(reader);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::string text;
  const bool decoded = DecodeSaveFile(data, static_cast<int>(size), text);
  const CSaveSlotInfo info = SummarizeSaveFile(data, static_cast<int>(size), true);
  if (!decoded && info.m_iVersion != -1)
    abort();
  if (!decoded || text.size() > static_cast<size_t>(kMaxSaveTextBytes))
    return 0;
  rapidjson::Document document;
  std::string problem;
  const bool read = ReadSaveDocument(data, static_cast<int>(size), document, problem);
  rapidjson::Document parsed;
  if (read != (!text.empty() && ParseSaveText(text, parsed)) || read != problem.empty())
    abort();
  if (!read)
  {
    // What a load refuses, the summary calls damaged.
    if (info.m_iVersion != -1)
      abort();
    return 0;
  }
  auto global = document.FindMember("_global");
  if (global == document.MemberEnd() || !global->value.IsObject())
  {
    if (info.m_iVersion != -1)
      abort();
    return 0;
  }
  // A save this build reads is listed as loadable exactly when its load
  // would go ahead; a newer one by its version.
  auto version = global->value.FindMember("version");
  const int32_t saved = version != global->value.MemberEnd() && version->value.IsInt() ? version->value.GetInt() : 0;
  const bool playable = CheckSavedLevel(document).empty();
  const int32_t listed = saved == 0 ? -1 : saved > kSaveVersion ? saved : playable ? saved : -1;
  if (info.m_iVersion != listed)
    abort();

  static CSaveState& save = GetGameState().m_SaveState;
  ReadRecord(save, global->value);
  const std::string first = RecordText(save);
  rapidjson::Document again;
  if (!JsonParseText(again, first.data(), first.size()) || !again.IsObject())
    abort();
  ReadRecord(save, again);
  if (RecordText(save) != first)
    abort();
  return 0;
}
