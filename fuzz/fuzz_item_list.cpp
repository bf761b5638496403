// Reads arbitrary bytes as the item list's binary form and, when they parse
// as JSON, as a save record's "items": what was read is written again and
// must read back to the same bytes or text; a binary count the bytes cannot
// hold is refused without making room for it.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrune_ItemList.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"

namespace
{
std::string WriteBinary(CItemList& items)
{
  CByteStream out;
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteBinary;
  writer.m_pStream = &out;
  SerializeItems(writer, items);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Cursor()));
}

bool ReadBinary(CItemList& items, const void* data, size_t size)
{
  CByteStream in(data, static_cast<int>(size));
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadBinary;
  reader.m_pStream = &in;
  SerializeItems(reader, items);
  return !in.ReadFailed();
}

std::string WriteJson(CItemList& items)
{
  rapidjson::Document out;
  out.SetObject();
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteJson;
  writer.m_pJsonValue = &out;
  writer.m_pJsonAllocator = &out.GetAllocator();
  SerializeItems(writer, items);
  return JsonToString(out);
}

void ReadJson(CItemList& items, rapidjson::Value& record)
{
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadJson;
  reader.m_pJsonValue = &record;
  SerializeItems(reader, items);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CItemList items;
  if (ReadBinary(items, data, size))
  {
    if (items.m_lItems.size() > size / 12)
      abort();
    const std::string first = WriteBinary(items);
    CItemList again;
    if (!ReadBinary(again, first.data(), first.size()) || WriteBinary(again) != first)
      abort();
  }
  for (const CItemList::CItem& item : items.m_lItems)
    items.Find(item.m_sName.c_str());

  rapidjson::Document document;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!JsonParseText(document, text.data(), text.size()) || !document.IsObject())
    return 0;
  CItemList json;
  ReadJson(json, document);
  const std::string first = WriteJson(json);
  rapidjson::Document reread;
  if (!JsonParseText(reread, first.data(), first.size()))
    abort();
  CItemList again;
  ReadJson(again, reread);
  if (WriteJson(again) != first)
    abort();
  // Taking every item away leaves the list empty.
  while (!again.m_lItems.empty())
    if (!again.Remove(again.m_lItems.front().m_sName.c_str()))
      abort();
  return 0;
}
