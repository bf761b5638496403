// Reads arbitrary bytes as the binary cache of a record of every core member
// type. Checks that nothing reads past the stream, that what is written back
// reads to the same bytes again, and that the record's JSON text parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <rapidjson/document.h>

#include "Vantro/Str.h"
#include "tests/Vantro/SerializerTestRecord.h"

namespace
{
bool IsUtf8(const std::string& text)
{
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  size_t length = strlen(text.c_str());
  size_t i = 0;
  while (i < length)
  {
    uint8_t lead = bytes[i];
    int count = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (count == 0 || length - i < static_cast<size_t>(count) || !IsLegalUtf8(bytes + i, count))
      return false;
    i += static_cast<size_t>(count);
  }
  return true;
}

bool TextsAreUtf8(const CSerializerTestRecord& record)
{
  if (!IsUtf8(record.m_sName))
    return false;
  for (const std::string& tag : record.m_lTags)
  {
    if (!IsUtf8(tag))
      return false;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  int32_t count0 = ByteArrayLiveCount();
  {
    std::string input(reinterpret_cast<const char*>(data), size);
    CSerializerTestRecord record;
    TestRecordFromBinary(record, input);

    // Written bytes read back to a record that writes the same bytes.
    std::string bytes = TestRecordToBinary(record);
    CSerializerTestRecord again;
    TestRecordFromBinary(again, bytes);
    if (TestRecordToBinary(again) != bytes)
      abort();

    std::string json = TestRecordToJson(record);
    if (TestRecordToJson(again) != json)
      abort();
    if (TextsAreUtf8(record))
    {
      rapidjson::Document document;
      if (!JsonParseText(document, json.data(), json.size()))
        abort();
      CSerializerTestRecord fromJson;
      SerializeJson(fromJson, CSerializer::Mode_ReadJson, document, document.GetAllocator());
    }
  }
  if (ByteArrayLiveCount() != count0)
    abort();
  return 0;
}
