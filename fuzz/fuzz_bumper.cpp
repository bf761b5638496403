// Reads arbitrary bytes as the binary cache and as the JSON of the three
// bumper kinds (with the bumper links' old disabled keys). Checks that nothing reads past the stream, that what is
// written back reads to the same bytes again, and that the JSON text
// settles after a pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
std::string ToBinary(CObject& object)
{
  const CByteStream stream = WriteObjectBinary(object);
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

void CheckBinary(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (ReadObjectBinary(*object, input.data(), static_cast<int>(input.size())) > static_cast<int>(input.size()))
    abort();
  const std::string bytes = ToBinary(*object);
  std::shared_ptr<CObject> again = CreateObjectById(kind, nullptr);
  ReadObjectBinary(*again, bytes.data(), static_cast<int>(bytes.size()));
  if (ToBinary(*again) != bytes)
    abort();
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (!ReadObjectJsonText(*object, input))
    return;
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
  for (const int32_t kind : {11, 12, 13})
  {
    CheckBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
