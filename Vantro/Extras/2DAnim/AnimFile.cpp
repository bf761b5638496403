// The processed animation file ".anm": one little-endian block, version 23.
//
//   int32 version; rest bounds, animation bounds (4 floats each);
//   int32 bone count, bone records; int32 layer count, layer records;
//   int32 action count, action records.
//
// Texts are an int32 length and the bytes. Counts are checked against the
// limits of the pose and against the bytes left, so a bad file is refused
// before anything is sized from it.
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr int32_t kAnmVersion = 23;

// The smallest size of each record: what a count promises at least.
constexpr int kBoneRecordMin = 4 + 4 + 4 + 4 + 1 + 8 + 20 + 36;
constexpr int kLayerRecordMin = 4 + 4 + 8 + 4 + 12 + 12 + 4;
constexpr int kActionRecordMin = 4 + 4 + 6 * 4 + 4;
constexpr int kKeyListRecordMin = 4;
constexpr int kMarkerRecordMin = 4 + 4;
constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

// Rest state as stored: the lock byte padded with zeros.
struct CAnmRestState
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fAngle = 0.0f;
  float m_fScale = 0.0f;
  uint8_t m_uLock = 0;
  uint8_t m_auZero[3] = {};
};

struct CAnmLayerDefaults
{
  float m_fScaleX = 0.0f;
  float m_fScaleY = 0.0f;
  uint8_t m_uVisible = 0;
  uint8_t m_auZero[3] = {};
};

struct CAnmSize
{
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
};

static_assert(sizeof(CAnmRestState) == 20 && sizeof(CAnmLayerDefaults) == 12 && sizeof(CAnmSize) == 8 && sizeof(CMatrix3) == 36 &&
                  sizeof(CPosAngle) == 12 && sizeof(CVector2) == 8 && sizeof(CAnimBounds) == 16,
              "stored field sizes");

// The stored rest state: the bone's rest with three zero bytes after the lock.
CAnmRestState StoredRest(const CAnimBone& bone)
{
  CAnmRestState rest;
  rest.m_fX = bone.m_Rest.m_fX;
  rest.m_fY = bone.m_Rest.m_fY;
  rest.m_fAngle = bone.m_Rest.m_fAngle;
  rest.m_fScale = bone.m_Rest.m_fScale;
  rest.m_uLock = bone.m_Rest.m_uLock;
  return rest;
}

class CAnmReader
{
public:
  CAnmReader(CByteStream& stream, const std::string& name) : m_Stream(stream), m_sName(name) {}

  // A fixed-size field keeps its value when the data does not hold all of it.
  template <typename T>
  void Field(T& value)
  {
    m_Stream.Read(value);
  }
  void Text(std::string& text) { m_Stream.ReadString(text); }

  // A count past the end reads as 0. Negative counts, counts above the limit
  // and counts of more records than the bytes left can hold are refused.
  bool Count(int32_t& count, int recordBytes, int32_t limit, const char* what)
  {
    count = 0;
    m_Stream.Read(count);
    if (count >= 0 && count <= limit && static_cast<int64_t>(count) * recordBytes <= m_Stream.Remaining())
      return true;
    return Refuse(what, count);
  }

  bool Refuse(const char* what, int64_t count)
  {
    LogPrintF("Refused animation file '%s': %s %lld at byte %d", 1, m_sName.c_str(), what, static_cast<long long>(count),
              m_Stream.Cursor());
    return false;
  }

  template <typename TKey>
  bool Channel(CAnimChannel<TKey>& channel, int32_t listLimit)
  {
    int32_t lists;
    if (!Count(lists, kKeyListRecordMin, listLimit, "key list count"))
      return false;
    channel.resize(static_cast<size_t>(lists));
    for (std::vector<TKey>& keys : channel)
    {
      int32_t keyCount = 0;
      m_Stream.Read(keyCount);
      if (keyCount < 0)
      {
        keys.clear();
        continue;
      }
      int64_t bytes = static_cast<int64_t>(keyCount) * static_cast<int64_t>(sizeof(TKey));
      if (bytes > m_Stream.Remaining())
        return Refuse("key count", keyCount);
      keys.resize(static_cast<size_t>(keyCount));
      m_Stream.ReadBytes(keys.data(), static_cast<int>(bytes));
    }
    return true;
  }

  // The counts of a skin strip record of the expected kind must fit the
  // data; another kind is left to the record reader, which refuses it. The
  // mesh goes where the GPU-skinning setting draws it from.
  bool SkinStrip(CAnimLayer& layer)
  {
    if (m_Stream.Remaining() >= 12)
    {
      int32_t header[3];
      memcpy(header, m_Stream.Data() + m_Stream.Cursor(), sizeof(header));
      if (header[0] == kAnimSkinStripKind)
      {
        int64_t bytes = 12;
        if (header[1] > 0)
          bytes += static_cast<int64_t>(header[1]) * static_cast<int64_t>(sizeof(uint16_t));
        if (header[2] > 0)
          bytes += static_cast<int64_t>(header[2]) * static_cast<int64_t>(sizeof(CVertex_VTCC));
        if (bytes > m_Stream.Remaining())
          return Refuse("skin strip size", bytes);
      }
    }
    // A record of another kind is skipped over its header, as drawing would.
    if (IsGpuSkinning())
    {
      layer.m_spSkinStrip = MakeAnimSkinStrip();
      ReadSkinStrip(m_Stream, *layer.m_spSkinStrip);
    }
    else
      layer.m_SkinMesh.Read(m_Stream);
    return true;
  }

private:
  CByteStream& m_Stream;
  const std::string& m_sName;
};

class CAnmWriter
{
public:
  explicit CAnmWriter(CByteStream& stream) : m_Stream(stream) {}

  template <typename T>
  void Field(const T& value)
  {
    m_bOk = m_bOk && m_Stream.Write(value);
  }
  void Text(const std::string& text) { m_bOk = m_bOk && m_Stream.WriteString(text); }
  void Count(size_t count) { Field(static_cast<int32_t>(count)); }

  template <typename TKey>
  void Channel(const CAnimChannel<TKey>& channel)
  {
    Count(channel.size());
    for (const std::vector<TKey>& keys : channel)
    {
      Count(keys.size());
      m_bOk = m_bOk && m_Stream.Write(keys.data(), static_cast<int>(keys.size() * sizeof(TKey)));
    }
  }
  // From memory when the mesh is there, else read back from the GPU;
  // counts 0 when neither holds one.
  void SkinStrip(const CAnimLayer& layer)
  {
    const CAnimSkinStrip* strip = layer.m_spSkinStrip.get();
    const CAnimSkinMesh& mesh = layer.m_SkinMesh;
    bool inMemory = !mesh.m_lIndices.empty() || !mesh.m_lVertices.empty();
    if (!inMemory && strip && (strip->m_IndexBuffer.m_iCount > 0 || strip->m_VertexBuffer.m_iCount > 0))
      m_bOk = m_bOk && strip->Write(m_Stream, kAnimSkinStripKind);
    else
      m_bOk = m_bOk && mesh.Write(m_Stream);
  }

  bool Ok() const { return m_bOk; }

private:
  CByteStream& m_Stream;
  bool m_bOk = true;
};

template <typename TKey>
bool WithinLimit(const CAnimChannel<TKey>& channel, int limit)
{
  return channel.size() <= static_cast<size_t>(limit);
}
} // namespace

bool CAnimObject2D::WriteAnm(CByteStream& stream) const
{
  if (m_lBones.size() > static_cast<size_t>(kAnimMaxBones) || m_lLayers.size() > static_cast<size_t>(kAnimMaxLayers))
    return false;
  for (const CAnimAction& action : m_lActions)
  {
    if (!WithinLimit(action.m_lBonePosition, kAnimMaxBones) || !WithinLimit(action.m_lBoneAngle, kAnimMaxBones) ||
        !WithinLimit(action.m_lBoneScale, kAnimMaxBones) || !WithinLimit(action.m_lBoneLock, kAnimMaxBones) ||
        !WithinLimit(action.m_lLayerScale, kAnimMaxLayers) || !WithinLimit(action.m_lLayerVisible, kAnimMaxLayers))
      return false;
  }

  CAnmWriter out(stream);
  out.Field(kAnmVersion);
  out.Field(m_RestBounds);
  out.Field(m_AnimBounds);

  out.Count(m_lBones.size());
  for (const CAnimBone& bone : m_lBones)
  {
    out.Text(bone.m_sName);
    out.Field(bone.m_iParent);
    out.Field(bone.m_fLength);
    out.Field(bone.m_fStrength);
    out.Field(bone.m_uImportFlag);
    out.Field(bone.m_Offset);
    CAnmRestState rest = StoredRest(bone);
    out.Field(rest);
    out.Field(bone.m_InverseRest);
  }

  out.Count(m_lLayers.size());
  for (const CAnimLayer& layer : m_lLayers)
  {
    out.Text(layer.m_sName);
    out.Text(layer.m_sImagePath);
    out.Field(CAnmSize{layer.m_fWidth, layer.m_fHeight});
    out.Field(layer.m_iParentBone);
    out.Field(layer.m_Rest);
    CAnmLayerDefaults defaults;
    defaults.m_fScaleX = layer.m_fScaleX;
    defaults.m_fScaleY = layer.m_fScaleY;
    defaults.m_uVisible = layer.m_uVisible;
    out.Field(defaults);
    if (layer.m_iParentBone == kAnimSkinned)
      out.SkinStrip(layer);
    out.Field(layer.m_iSkinRoot);
  }

  out.Count(m_lActions.size());
  for (const CAnimAction& action : m_lActions)
  {
    out.Text(action.m_sName);
    out.Field(action.m_iLength);
    out.Channel(action.m_lBonePosition);
    out.Channel(action.m_lBoneAngle);
    out.Channel(action.m_lBoneScale);
    out.Channel(action.m_lBoneLock);
    out.Channel(action.m_lLayerScale);
    out.Channel(action.m_lLayerVisible);
    out.Count(action.m_lMarkers.size());
    for (const CAnimMarker& marker : action.m_lMarkers)
    {
      out.Field(marker.m_iFrame);
      out.Text(marker.m_sName);
    }
  }
  return out.Ok();
}

bool CAnimObject2D::ReadAnm(CByteStream& stream)
{
  CAnmReader in(stream, m_sName);
  int32_t version = 0;
  in.Field(version);
  if (version != kAnmVersion)
    return false;
  in.Field(m_RestBounds);
  in.Field(m_AnimBounds);

  int32_t count;
  if (!in.Count(count, kBoneRecordMin, kAnimMaxBones, "bone count"))
    return false;
  m_lBones.resize(static_cast<size_t>(count));
  for (CAnimBone& bone : m_lBones)
  {
    in.Text(bone.m_sName);
    in.Field(bone.m_iParent);
    in.Field(bone.m_fLength);
    in.Field(bone.m_fStrength);
    in.Field(bone.m_uImportFlag);
    in.Field(bone.m_Offset);
    CAnmRestState rest = StoredRest(bone);
    in.Field(rest);
    bone.m_Rest = {rest.m_fX, rest.m_fY, rest.m_fAngle, rest.m_fScale, rest.m_uLock};
    in.Field(bone.m_InverseRest);
  }

  if (!in.Count(count, kLayerRecordMin, kAnimMaxLayers, "layer count"))
    return false;
  m_lLayers.resize(static_cast<size_t>(count));
  for (CAnimLayer& layer : m_lLayers)
  {
    in.Text(layer.m_sName);
    in.Text(layer.m_sImagePath);
    CAnmSize size{layer.m_fWidth, layer.m_fHeight};
    in.Field(size);
    layer.m_fWidth = size.m_fWidth;
    layer.m_fHeight = size.m_fHeight;
    in.Field(layer.m_iParentBone);
    in.Field(layer.m_Rest);
    CAnmLayerDefaults defaults;
    defaults.m_fScaleX = layer.m_fScaleX;
    defaults.m_fScaleY = layer.m_fScaleY;
    defaults.m_uVisible = layer.m_uVisible;
    in.Field(defaults);
    layer.m_fScaleX = defaults.m_fScaleX;
    layer.m_fScaleY = defaults.m_fScaleY;
    layer.m_uVisible = defaults.m_uVisible;
    if (layer.m_iParentBone == kAnimSkinned && !in.SkinStrip(layer))
      return false;
    in.Field(layer.m_iSkinRoot);
  }

  if (!in.Count(count, kActionRecordMin, kNoLimit, "action count"))
    return false;
  m_lActions.resize(static_cast<size_t>(count));
  for (CAnimAction& action : m_lActions)
  {
    in.Text(action.m_sName);
    in.Field(action.m_iLength);
    if (!in.Channel(action.m_lBonePosition, kAnimMaxBones) || !in.Channel(action.m_lBoneAngle, kAnimMaxBones) ||
        !in.Channel(action.m_lBoneScale, kAnimMaxBones) || !in.Channel(action.m_lBoneLock, kAnimMaxBones) ||
        !in.Channel(action.m_lLayerScale, kAnimMaxLayers) || !in.Channel(action.m_lLayerVisible, kAnimMaxLayers))
      return false;
    if (!in.Count(count, kMarkerRecordMin, kNoLimit, "marker count"))
      return false;
    action.m_lMarkers.resize(static_cast<size_t>(count));
    for (CAnimMarker& marker : action.m_lMarkers)
    {
      in.Field(marker.m_iFrame);
      in.Text(marker.m_sName);
    }
  }
  return true;
}

bool CAnimObject2D::SaveAnm(const char* path) const
{
  CByteStream stream;
  if (!WriteAnm(stream))
    return false;
  return FileWriteAll(path, stream.Data(), stream.Cursor());
}

bool CAnimObject2D::LoadAnm(const char* path)
{
  *this = CAnimObject2D();
  m_sName = path ? path : "";
  CByteArray bytes;
  if (!path || !FileReadAll(path, bytes))
    return false;
  CByteStream stream(std::move(bytes));
  // A layer image that fails to load empties the object.
  if (ReadAnm(stream))
    return LoadLayerImages();
  std::string name = std::move(m_sName);
  *this = CAnimObject2D();
  m_sName = std::move(name);
  return false;
}
