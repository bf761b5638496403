// Reads arbitrary bytes as the binary cache of an object kind with one
// member of every property row kind, and of a plain point kind. Checks that
// nothing reads past the stream or claims memory the stream cannot back,
// that what is written back reads to the same bytes again, and that the
// object's JSON text reads back to the same text when its texts are UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kPointKind = 19;

void FromBinary(CObject& object, const std::string& bytes)
{
  if (ReadObjectBinary(object, bytes.data(), static_cast<int>(bytes.size())) > static_cast<int>(bytes.size()))
    abort();
}

std::string ToJson(CObject& object) { return ObjectJsonText(object); }

// False when the text is no valid JSON (texts that are not UTF-8).
bool FromJson(CObject& object, const std::string& text) { return ReadObjectJsonText(object, text); }

template <typename Make>
void Check(const std::string& input, Make make)
{
  std::shared_ptr<CObject> object = make();
  FromBinary(*object, input);
  const std::string bytes = ObjectBinaryBytes(*object);
  std::shared_ptr<CObject> again = make();
  FromBinary(*again, bytes);
  if (ObjectBinaryBytes(*again) != bytes)
    abort();

  // JSON holds no NaN and only UTF-8. Early passes may normalise values
  // (angles into one turn, durations into whole frames, texts cut at 255,
  // names holding ',' split into the next field); the text must then settle.
  std::shared_ptr<CObject> current = make();
  if (!FromJson(*current, ToJson(*object)))
    return;
  std::string json = ToJson(*current);
  for (int pass = 0;; ++pass)
  {
    std::shared_ptr<CObject> next = make();
    if (!FromJson(*next, json))
      abort();
    std::string text = ToJson(*next);
    if (text == json)
      break;
    if (pass == 8)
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
  if (size > 1 << 20)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  Check(input, [] { return std::shared_ptr<CObject>(MakeAllRowsObject()); });
  Check(input, [] { return CreateObjectById(kPointKind, nullptr); });
  return 0;
}
