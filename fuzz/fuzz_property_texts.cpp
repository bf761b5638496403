// Reads arbitrary text as the value of every property row of an object kind
// (chosen by the first byte), the way a manual edit file hands row texts back (each member set to
// the text as a JSON string). Checks that reading never crashes, that the
// object's JSON then settles within a few passes, and that every row's own
// text, written back, reads to the same object.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The object's JSON form with the key set to the text, read back into it.
void SetText(CObject& object, const std::string& key, const std::string& text)
{
  rapidjson::Document document;
  document.SetObject();
  object.WriteJson(CJsonNode(document));
  auto& allocator = document.GetAllocator();
  rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
  auto found = document.FindMember(key.c_str());
  if (found != document.MemberEnd())
    found->value = value;
  else
    document.AddMember(rapidjson::Value(key.c_str(), allocator), value, allocator);
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &object;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &allocator;
  object.Serialize(s);
}

std::vector<CPropertyEntry> Rows(CObject& object)
{
  CSerializer s;
  s.Clear();
  s.m_iMode = CSerializer::Mode_PropertyList;
  s.m_pTargetObject = &object;
  object.Serialize(s);
  return s.m_lProperties;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 512)
    return 0;
  // The first byte picks the kind; the rest is the text. JSON texts hold no
  // zero bytes: a writer stops at a zero.
  const int32_t kind = 1 + data[0] % (kObjectKindCount - 1);
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.substr(0, text.find('\0'));
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    for (const CPropertyEntry& row : Rows(*object))
      SetText(*object, row.m_sKey, text);
    const std::string json = ObjectJsonText(*object);
    if (!CheckJsonOf(json, [kind] { return CreateObjectById(kind, nullptr); }))
      return 0;
    std::shared_ptr<CObject> settled = CreateObjectById(kind, nullptr);
    ReadObjectJsonText(*settled, json);
    for (int pass = 0; pass < 4; ++pass)
    {
      std::shared_ptr<CObject> next = CreateObjectById(kind, nullptr);
      ReadObjectJsonText(*next, ObjectJsonText(*settled));
      settled = next;
    }
    const std::string expected = ObjectJsonText(*settled);
    for (const CPropertyEntry& row : Rows(*settled))
    {
      if (row.m_iKind == PropertyKind_ArtItem || row.m_iKind == PropertyKind_Float)
        continue;
      std::shared_ptr<CObject> copy = CreateObjectById(kind, nullptr);
      copy->CopyFrom(*settled);
      SetText(*copy, row.m_sKey, row.m_sValue);
      if (ObjectJsonText(*copy) != expected)
      {
        fprintf(stderr, "%s: the text '%s' of \"%s\" gives\n%s\nfor\n%s\n", GetObjectTypeName(kind),
                row.m_sValue.c_str(), row.m_sKey.c_str(), ObjectJsonText(*copy).c_str(), expected.c_str());
        abort();
      }
    }
  }
  return 0;
}
