// The stored skin strip record of a skinned layer, read into and written
// from the layer's mesh in memory.
#include <cstdint>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"

// Expects three 32-bit values, then the indices, then the vertices. A count of zero or less means
// that part is absent and leaves its array as it was. A failure at the vertices comes after the
// indices are already stored.
bool CAnimSkinMesh::Read(CByteStream& stream)
{
  if (stream.Remaining() < 12)
    return false;
  int32_t kind = 0, indexCount = 0, vertexCount = 0;
  stream.Read(kind);
  stream.Read(indexCount);
  stream.Read(vertexCount);
  if (kind != kAnimSkinStripKind)
    return false;
  if (indexCount > 0)
  {
    // The size is computed in 64 bits because 1073741824 indices of two bytes would overflow a
    // 32-bit int, and it is checked before memory is allocated.
    int64_t bytes = static_cast<int64_t>(indexCount) * static_cast<int64_t>(sizeof(uint16_t));
    if (bytes > stream.Remaining())
      return false;
    m_lIndices.resize(static_cast<size_t>(indexCount));
    stream.ReadBytes(m_lIndices.data(), static_cast<int>(bytes));
  }
  if (vertexCount <= 0)
    return true;
  int64_t bytes = static_cast<int64_t>(vertexCount) * static_cast<int64_t>(sizeof(CVertex_VTCC));
  if (bytes > stream.Remaining())
    return false;
  m_lVertices.resize(static_cast<size_t>(vertexCount));
  stream.ReadBytes(m_lVertices.data(), static_cast<int>(bytes));
  return true;
}

// Must keep the field order that Read expects. The chained conditions skip the remaining writes
// after the first one that fails.
bool CAnimSkinMesh::Write(CByteStream& stream) const
{
  int32_t indexCount = static_cast<int32_t>(m_lIndices.size());
  int32_t vertexCount = static_cast<int32_t>(m_lVertices.size());
  bool ok = stream.Write(kAnimSkinStripKind) && stream.Write(indexCount) && stream.Write(vertexCount);
  ok = ok && stream.Write(m_lIndices.data(), indexCount * static_cast<int>(sizeof(uint16_t)));
  ok = ok && stream.Write(m_lVertices.data(), vertexCount * static_cast<int>(sizeof(CVertex_VTCC)));
  return ok;
}
