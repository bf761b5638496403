// Parses arbitrary bytes as JSON, reads a record of every core member type
// from it, and checks that the JSON -> binary -> JSON trip gives the same
// text, that written text parses again, that node copies are deep and that
// parsed arrays hold no spare room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <rapidjson/document.h>

#include "Vantro/JsonNode.h"
#include "tests/Vantro/SerializerTestRecord.h"

namespace
{
// The parser gives every array exactly the room of its elements.
bool ArraysExact(const rapidjson::Value& value)
{
  if (value.IsArray())
  {
    if (value.Capacity() != value.Size())
      return false;
    for (const rapidjson::Value& element : value.GetArray())
    {
      if (!ArraysExact(element))
        return false;
    }
  }
  else if (value.IsObject())
  {
    for (const rapidjson::Value::Member& member : value.GetObject())
    {
      if (!ArraysExact(member.value))
        return false;
    }
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  rapidjson::Document document;
  if (!JsonParseText(document, reinterpret_cast<const char*>(data), size))
  {
    if (!document.IsNull())
      abort();
    return 0;
  }
  if (!ArraysExact(document))
    abort();

  // The writer's text reads back and writes the same text again.
  std::string text = JsonToString(document);
  rapidjson::Document reread;
  if (text.empty() || !JsonParseText(reread, text.data(), text.size()))
    abort();
  if (JsonToString(reread) != text)
    abort();

  // A deep copy into another document shows the same text after the source is gone.
  rapidjson::Document holder;
  {
    rapidjson::Document source;
    JsonParseText(source, text.data(), text.size());
    CJsonNode(holder).PushBack(source);
  }
  if (JsonToString(holder[0]) != text)
    abort();

  CSerializerTestRecord record;
  SerializeJson(record, CSerializer::Mode_ReadJson, document, document.GetAllocator());
  std::string direct = TestRecordToJson(record);
  CSerializerTestRecord fromBinary;
  TestRecordFromBinary(fromBinary, TestRecordToBinary(record));
  if (TestRecordToJson(fromBinary) != direct)
    abort();
  rapidjson::Document written;
  if (!JsonParseText(written, direct.data(), direct.size()))
    abort();

  // Writing over the parsed object keeps it an object and adds the keys.
  SerializeJson(record, CSerializer::Mode_WriteJson, document, document.GetAllocator());
  CJsonNode node = CJsonNode(document).GetOrAddMember("fuzz");
  // The input may hold the key already, with a value of any kind.
  node.m_pValue->SetNull();
  node.SetArraySize(static_cast<int>(size % 5));
  node.PushBack(written);
  if (!document.IsObject() || !document["fuzz"].IsArray() || document["fuzz"].Size() != size % 5 + 1)
    abort();
  if (JsonToString(document).empty())
    abort();
  return 0;
}
