// Reads arbitrary bytes as the binary cache and as the JSON of the ball
// spawner (with its old keys), the ball, the loot bubble, the bubble
// spawner (with its old "loot_type") and the bubble spawner group. Checks that nothing reads past the stream, that what is
// written back reads to the same bytes again, and that the JSON text
// settles after a pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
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
  for (const int32_t kind : {static_cast<int32_t>(ObjectKind_BallSpawner), static_cast<int32_t>(ObjectKind_Ball), 152, 40, 6})
  {
    CheckObjectBinary(input, kind);
    CheckObjectJson(input, kind);
  }
  return 0;
}
