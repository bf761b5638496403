// Reads arbitrary bytes as a processed art mesh (".tvt", VTT). A file that
// reads has every index inside its strip's vertices and exactly as many
// bytes as its counts say; a refused one leaves no strip behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Arrays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);
  CByteStream stream(std::move(bytes));
  std::vector<CStripData_VTT> strips;
  if (!DecodeProcessedMeshVTT(stream, strips))
  {
    if (!strips.empty())
      abort();
    return 0;
  }
  size_t expected = kProcessedMeshHeaderBytes;
  for (const CStripData_VTT& strip : strips)
  {
    for (uint16_t index : strip.m_lIndices)
    {
      if (index >= strip.m_lVertices.size())
        abort();
    }
    expected += 12 + strip.m_lIndices.size() * 2 + strip.m_lVertices.size() * sizeof(CVertex_VTT);
  }
  int32_t header[2];
  memcpy(header, data, sizeof(header));
  if (expected != size || header[0] != kProcessedMeshVersionVTT || static_cast<size_t>(header[1]) != strips.size())
    abort();
  return 0;
}
