#pragma once
// The checks every object-kind fuzz target runs on its input: read as the
// kind's binary cache form and as its JSON form.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

inline std::string ObjectBinaryBytes(CObject& object)
{
  const CByteStream stream = WriteObjectBinary(object);
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

// Nothing reads past the input, and what is written back reads to the same
// bytes again.
inline void CheckObjectBinary(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (ReadObjectBinary(*object, input.data(), static_cast<int>(input.size())) > static_cast<int>(input.size()))
    abort();
  const std::string bytes = ObjectBinaryBytes(*object);
  std::shared_ptr<CObject> again = CreateObjectById(kind, nullptr);
  ReadObjectBinary(*again, bytes.data(), static_cast<int>(bytes.size()));
  if (ObjectBinaryBytes(*again) != bytes)
    abort();
}

// The JSON text of what was read settles within a few passes. Returns the
// object read from the input, or null when the input is not its JSON.
inline std::shared_ptr<CObject> CheckObjectJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (!ReadObjectJsonText(*object, input))
    return nullptr;
  std::string json = ObjectJsonText(*object);
  for (int pass = 0;; ++pass)
  {
    std::shared_ptr<CObject> next = CreateObjectById(kind, nullptr);
    if (!ReadObjectJsonText(*next, json))
      abort();
    std::string text = ObjectJsonText(*next);
    if (text == json)
      break;
    if (pass == 4)
      abort();
    json = std::move(text);
  }
  return object;
}
