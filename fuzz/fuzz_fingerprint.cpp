// Reads arbitrary bytes as a ".fp" fingerprint file against a dependency
// list taken from the input's head: only the exact bytes WriteFingerprint
// would write may count as current, both in memory and from disk.
//
// Input: one byte (entry count 1-8), a 32-bit hash, eight bytes per entry
// time, then the fingerprint file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Vantro/Resource.h"

namespace
{
std::filesystem::path s_Folder;

void RemoveFolder()
{
  std::error_code ignored;
  std::filesystem::remove_all(s_Folder, ignored);
}

uint64_t ReadLittleEndian(const uint8_t* bytes, size_t count)
{
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i)
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The files go to a folder of their own, never into the caller's.
  std::random_device random;
  s_Folder = std::filesystem::temp_directory_path() / ("vantro_fuzz_fingerprint_" + std::to_string(random()));
  std::filesystem::create_directories(s_Folder / "processed");
  std::filesystem::current_path(s_Folder);
  std::atexit(RemoveFolder);
  SetFingerprintChecks(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 5 || size > 4096)
    return 0;
  size_t count = 1 + data[0] % 8;
  size_t head = 5 + 8 * count;
  if (size < head)
    return 0;

  CResourceDeps deps;
  deps.m_uHash = static_cast<uint32_t>(ReadLittleEndian(data + 1, 4));
  for (size_t i = 0; i < count; ++i)
    deps.m_lEntries.push_back({static_cast<int64_t>(ReadLittleEndian(data + 5 + 8 * i, 8)), "data/s" + std::to_string(i)});
  const uint8_t* file = data + head;
  size_t fileSize = size - head;

  std::vector<uint8_t> exact = deps.FingerprintBytes();
  if (exact.size() != 4 + 12 * count + 4)
    abort();
  if (!deps.MatchesFingerprint(exact.data(), exact.size()))
    abort();
  bool same = fileSize == exact.size() && std::equal(exact.begin(), exact.end(), file);
  if (deps.MatchesFingerprint(file, fileSize) != same)
    abort();

  // The single-source form keeps no ".fp"; every other list reads it from disk.
  if (deps.IsSingleSource())
    return 0;
  {
    std::ofstream out("processed/f.bin.fp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
  }
  if (deps.CheckFingerprint("processed/f.bin") != same)
    abort();
  return 0;
}
