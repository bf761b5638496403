// Reads arbitrary bytes as a ".trail" file: at most the trail's capacity of
// points, all or nothing, and the points write back to the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kestrune_SaveState.h"
#include "Vantro/Arrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::vector<CIntPair> points;
  DecodeTrail(data, static_cast<int>(size), points);
  if (points.size() > CSaveState::kTrailCapacity)
    abort();
  if (points.empty())
    return 0;
  CByteArray out;
  EncodeTrail(points, out);
  if (static_cast<size_t>(out.Size()) > size || memcmp(out.Data(), data, static_cast<size_t>(out.Size())) != 0)
    abort();
  return 0;
}
