// Reads arbitrary bytes as the hero's ragdoll cache. A cache the reader
// takes is consistent and encodes back to exactly the bytes it was read from
// (nothing read past the end, skipped or made up); a refused one leaves the
// description cleared. A ragdoll created from a taken cache never touches a
// body that is not there.
#include <box2d/box2d.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kestrune_Ragdoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::vector<uint8_t> bytes(data, data + size);
  // fmemopen refuses an empty buffer; a missing file stands for it.
  FILE* file = size ? fmemopen(bytes.data(), size, "rb") : nullptr;
  CRagdollDesc desc;
  const ERagdollCacheRead read = ReadRagdollCache(file, desc);
  if (file)
    fclose(file);
  if (read != RagdollCache_Read)
  {
    if (!desc.m_lCircles.empty() || !desc.m_lMaxLengths.empty() || !desc.m_lDistances.empty() ||
        !desc.m_lRevolves.empty() || desc.m_iRootCircle != 0)
      abort();
    return 0;
  }
  if (!desc.IsConsistent())
    abort();
  const std::vector<uint8_t> encoded = EncodeRagdollCache(desc);
  if (encoded.size() > size || memcmp(encoded.data(), data, encoded.size()) != 0)
    abort();
  // Small ragdolls only: bodies of huge or broken sizes are the world's
  // business, not the reader's.
  if (desc.m_lCircles.size() <= 16)
  {
    b2World world(b2Vec2(0.0f, 10.0f));
    CBox2DParams params;
    params.m_iBodyType = 2;
    CRagdoll ragdoll = desc.CreateRagdoll(&world, CVector2{100.0f, 100.0f}, (size & 1) != 0, params);
    if (ragdoll.m_lBodies.size() != desc.m_lCircles.size() || ragdoll.m_lRevolutes.size() != desc.m_lRevolves.size())
      abort();
  }
  return 0;
}
