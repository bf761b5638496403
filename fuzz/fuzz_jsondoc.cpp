// Parses arbitrary bytes as the game's JSON document resource does: strict,
// in place in the document's own bytes. A failure leaves a null root and the
// line of the error; a success keeps every string inside those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kestrune_ResourceWrappers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // The file as the resource reads it: through a buffer of its own, with a
  // zero byte appended (or, for odd first bytes, without one).
  const bool zero = size > 0 && (data[0] & 1) != 0;
  CByteArray bytes;
  bytes.Resize(static_cast<int>(size + (zero ? 1 : 0)));
  if (size)
    memcpy(bytes.Data(), data, size);
  if (zero)
    bytes.Data()[size] = 0;

  CJsonDoc doc;
  const bool parsed = doc.Parse(std::move(bytes));
  if (!parsed)
  {
    if (!doc.m_Document.IsNull() || doc.m_iErrorLine < 1)
      abort();
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
      lines += data[i] == '\n' ? 1 : 0;
    if (static_cast<size_t>(doc.m_iErrorLine) > lines)
      abort();
    return 0;
  }
  if (doc.m_iErrorLine != 0)
    abort();
  // Walked without recursion: the nesting may be deep.
  const char* begin = reinterpret_cast<const char*>(doc.m_Bytes.Data());
  const char* end = begin + doc.m_Bytes.Size();
  std::vector<const rapidjson::Value*> pending{&doc.m_Document};
  while (!pending.empty())
  {
    const rapidjson::Value* value = pending.back();
    pending.pop_back();
    if (value->IsString())
    {
      const char* text = value->GetString();
      if (text < begin || text + value->GetStringLength() >= end || text[value->GetStringLength()] != 0)
        abort();
    }
    else if (value->IsArray())
    {
      for (const rapidjson::Value& item : value->GetArray())
        pending.push_back(&item);
    }
    else if (value->IsObject())
    {
      for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it)
      {
        pending.push_back(&it->name);
        pending.push_back(&it->value);
      }
    }
  }
  return 0;
}
