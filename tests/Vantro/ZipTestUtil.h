#pragma once
// Writes small zip files for tests with minizip's writer.

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/zip.h>

struct CZipTestEntry
{
  std::string m_sName;
  std::string m_sData;
  // Stored entries keep their bytes as they are, so a test can find and corrupt them.
  bool m_bStored = false;
};

inline bool WriteZipFile(const std::string& path, const std::vector<CZipTestEntry>& entries)
{
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    return false;
  bool ok = true;
  for (const CZipTestEntry& entry : entries)
  {
    zip_fileinfo info = {};
    int method = entry.m_bStored ? 0 : Z_DEFLATED;
    int level = entry.m_bStored ? 0 : Z_DEFAULT_COMPRESSION;
    ok = ok && zipOpenNewFileInZip(zip, entry.m_sName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.m_sData.data(), static_cast<unsigned>(entry.m_sData.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}
