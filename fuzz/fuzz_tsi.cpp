// Reads arbitrary bytes as a tiled image: the 20-byte ".tsi" header, then
// for every tile its mask names a chunk as an int32 length and that many
// bytes of the ".psm" layout. A header that reads writes back to the same
// bytes and names only tiles of its grid; a chunk that reads fits the
// tile's place or is refused with a reason; the spans of a draw over the
// image stay within its grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Image_Tiled.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  const int length = static_cast<int>(size);
  CTiledHeader header;
  std::string reason;
  if (!ReadTiledHeader(data, length, header, reason))
  {
    if (reason.empty())
      abort();
    return 0;
  }
  uint8_t written[kTiledHeaderBytes];
  WriteTiledHeader(header, written);
  if (memcmp(written, data, kTiledHeaderBytes) != 0)
    abort();

  CImage_Tiled image;
  image.m_iWidth = header.m_iWidth;
  image.m_iHeight = header.m_iHeight;
  image.m_uTileMask = header.m_uTileMask;
  const int tiles = image.Columns() * image.Rows();
  if (tiles < 1 || tiles > kTiledMaxTiles)
    abort();

  int at = kTiledHeaderBytes;
  for (int tile = 0; tile < kTiledMaxTiles; ++tile)
  {
    if (!(header.m_uTileMask >> tile & 1))
      continue;
    if (tile >= tiles)
      abort();
    if (length - at < 4)
      break;
    int32_t chunkLength;
    memcpy(&chunkLength, data + at, 4);
    at += 4;
    if (chunkLength < 0 || chunkLength > length - at)
      break;
    // An owned copy of exactly the chunk, so that a read past it is caught.
    CByteArray chunk;
    chunk.Allocate(chunkLength);
    if (chunkLength > 0)
      memcpy(chunk.Data(), data + at, static_cast<size_t>(chunkLength));
    at += chunkLength;
    CSimHeader sim;
    if (ReadSimHeader(chunk.Data(), chunk.Size(), sim) && sim.m_iPixelBytes > (1 << 24))
      continue;
    CImage_PolygonPacked packed;
    std::vector<uint16_t> indices;
    std::vector<CVertex_VT> vertices;
    reason.clear();
    if (!packed.DecodePsmData(chunk.Data(), chunk.Size(), 0, indices, vertices, reason))
    {
      if (reason.empty())
        abort();
      continue;
    }
    for (uint16_t index : indices)
    {
      if (index >= vertices.size())
        abort();
    }
    reason.clear();
    if (!image.CheckChunkFits(tile, packed, reason) && reason.empty())
      abort();
  }

  // The whole image and a span from the last bytes, split over the grid.
  float span[4] = {0.0f, 0.0f, static_cast<float>(header.m_iWidth), static_cast<float>(header.m_iHeight)};
  if (length - at >= 16)
    memcpy(span, data + length - 16, 16);
  std::vector<CStripRect> destinations, sources;
  std::vector<int> pieces;
  const int count = image.ClipToTiles({0.0f, 0.0f, 100.0f, 100.0f}, {span[0], span[1], span[2], span[3]}, destinations,
                                      sources, pieces);
  if (count < 0 || count > tiles || static_cast<size_t>(count) != pieces.size())
    abort();
  for (int piece : pieces)
  {
    if (piece < 0 || piece >= tiles)
      abort();
  }
  return 0;
}
