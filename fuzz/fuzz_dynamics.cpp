// Reads arbitrary bytes as the binary cache and as the JSON of the dynamics
// kinds: the circles (with the old kind that turns into a circle and its
// old image key), the anchor, the links, the art map, the pin and the
// constraints. Checks that nothing reads past the stream, that what is
// written back reads to the same bytes again, and that the JSON text settles
// after a pass.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDynamics.h"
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
  for (int32_t kind = kKindDynamicsCircle; kind <= kKindDynamicsConstraintRevolve; ++kind)
  {
    CheckObjectBinary(input, kind);
    CheckObjectJson(input, kind);
  }
  return 0;
}
