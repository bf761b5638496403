// Reads arbitrary bytes as a ".map" file: only a 192 x 102 grid of one byte
// per cell is taken, and a taken grid writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kestrune_SaveState.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CImageBase grid;
  if (!DecodeMapGrid(data, static_cast<int>(size), grid))
    return 0;
  if (grid.m_iWidth != kMapRevealGridWidth || grid.m_iHeight != kMapRevealGridHeight)
    abort();
  CByteArray out;
  if (!EncodeRaw(grid, out) || out.Size() != 16 + kMapRevealGridWidth * kMapRevealGridHeight)
    abort();
  if (size >= static_cast<size_t>(out.Size()) && memcmp(out.Data(), data, static_cast<size_t>(out.Size())) != 0)
    abort();
  return 0;
}
