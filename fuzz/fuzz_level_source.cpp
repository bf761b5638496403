// Loads arbitrary bytes as a level's JSON source file. Checks that a source
// the loader refuses leaves the level empty with a load error that names
// the file (and, for a parse error, a line the text has), and that one it
// takes leaves no load error.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Kestrune_GameServices.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
constexpr char kSource[] = "data/levels/fuzz/level.json";
CLevel_Kestrune* g_pLevel = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  char folder[] = "/tmp/fuzz_level_source_XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0)
    abort();
  std::filesystem::create_directories("data/levels/fuzz");
  g_pLevel = new CLevel_Kestrune();
  g_pLevel->m_sName = "fuzz";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  FILE* file = fopen(kSource, "wb");
  if (!file)
    abort();
  if (size && fwrite(data, 1, size, file) != size)
    abort();
  fclose(file);
  CLevel_Kestrune& level = *g_pLevel;
  if (level.CLevelBase::Load())
  {
    if (!level.m_sLoadError.empty())
      abort();
    return 0;
  }
  const std::string& error = level.m_sLoadError;
  if (error.rfind(std::string(kSource) + ": ", 0) != 0 || !level.m_lObjects.empty() || level.m_pLevelInfo)
    abort();
  const size_t at = error.rfind(" (line ");
  if (error.find("JSON parse error") != std::string::npos)
  {
    if (at == std::string::npos)
      abort();
    const long line = strtol(error.c_str() + at + 7, nullptr, 10);
    // The text is read up to its first zero byte.
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t read = end ? static_cast<size_t>(end - data) : size;
    const long lines = 1 + static_cast<long>(std::count(data, data + read, '\n'));
    if (line < 1 || line > lines)
      abort();
  }
  return 0;
}
