// Reads arbitrary bytes as the binary cache and as the JSON of the rail
// kinds: the entrance (with its old keys), the rail node, the rail link, the
// switch and the flipper rail. Checks that nothing reads past the stream,
// that what is written back reads to the same bytes again, and that the
// JSON text settles after a pass.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "fuzz/ObjectFuzzChecks.h"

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
  for (const int32_t kind : {7, 8, 9, 10, 35})
  {
    CheckObjectBinary(input, kind);
    CheckObjectJson(input, kind);
  }
  return 0;
}
