// STAND-IN: see Kestrune_ResourceWrappers.h.
#include "Kestrune_ResourceWrappers.h"

#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"

bool CJsonDoc::Load()
{
  m_Document.SetNull();
  std::string path = "data/" + m_sName + ".json";
  CByteArray bytes;
  if (!LoadProcessedFile(path.c_str(), bytes, true))
    return false;
  rapidjson::Document document;
  if (!JsonParseText(document, reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size())))
    return false;
  m_Document.Swap(document);
  return true;
}

// ---- Packed images cut into tiles -------------------------------------

#include "Vantro/ImageLoad.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Added to the resource's flags: quiet, and two bits the tile processing reads.
constexpr uint32_t kPackedResExtraFlags = 0x58000000;
constexpr uint32_t kPackedResProcessedOnly = 0x1000000;
constexpr uint32_t kPackedResNoCacheWrite = 0x20000000;
constexpr uint32_t kPackedResQuiet = 0x40000000;

// Neither the processed tiles nor their stamp may count as current after a
// save that failed part way: the next load packs again.
void ForgetProcessedTiles(const std::string& path)
{
  for (const std::string& file : {path + ".fp", path})
  {
    if (FileOpensForReading(file.c_str()))
      FileRemove(file.c_str());
  }
}
} // namespace

bool CImagePackedRes::Load()
{
  const std::string source = "data/" + m_sName;
  const std::string png = source + ".png";
  m_Image.Release();
  std::string processed;
  if (png.size() > kTiledMaxPathLength || !GetTiledImageProcessedPath(processed, source.c_str(), m_uLoadFlags))
  {
    LogPrintF("Packed image name too long: %.60s...", 1, m_sName.c_str());
    return false;
  }
  m_Deps.Add(png.c_str());
  const uint32_t flags = m_uLoadFlags | kPackedResExtraFlags;

  if (m_Deps.CheckFingerprint(processed.c_str()) && m_Image.Load(processed.c_str(), flags))
  {
    m_Image.UploadTiles();
    return true;
  }
  if (m_uLoadFlags & kPackedResProcessedOnly)
  {
    m_Image.Release();
    return true;
  }
  if (!m_Image.Pack(source.c_str(), flags) || m_Image.IsEmpty())
  {
    m_Image.Release();
    return (m_uLoadFlags & kPackedResQuiet) != 0;
  }
  for (int tile = 0; tile < static_cast<int>(m_Image.m_lTiles.size()); ++tile)
  {
    if (m_Image.HasTile(tile))
      PrepareForUpload(m_Image.m_lTiles[static_cast<size_t>(tile)], flags);
  }
  const size_t slash = processed.find_last_of('/');
  if (slash != std::string::npos)
    FileCreateDirectories(processed.substr(0, slash).c_str());
  if (!(flags & kPackedResNoCacheWrite))
  {
    if (m_Image.Save(processed.c_str()))
    {
      LogPrintF("processed: %s", 1, processed.c_str());
      m_Deps.WriteFingerprint(processed.c_str());
    }
    else
    {
      LogPrintF("Failed to save '%s'", 1, processed.c_str());
      BreakIfDebugging();
      ForgetProcessedTiles(processed);
    }
  }
  m_Image.UploadTiles();
  return true;
}
