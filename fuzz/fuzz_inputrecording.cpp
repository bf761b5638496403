// Feeds any bytes to the input-recording reader as an ".input" file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "InputRecording.h"

namespace
{
std::filesystem::path s_Folder;

void RemoveScratchFolder()
{
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(s_Folder, ignored);
}

// Program paths are relative: the fuzzer works in a folder of its own.
void EnterScratchFolder()
{
  if (!s_Folder.empty())
    return;
  s_Folder = std::filesystem::temp_directory_path() / ("fuzz_inputrecording_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(s_Folder);
  std::filesystem::current_path(s_Folder);
  atexit(RemoveScratchFolder);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  EnterScratchFolder();
  FILE* file = fopen("fuzz.input", "wb");
  if (!file)
    return 0;
  if (size > 0)
    fwrite(data, 1, size, file);
  fclose(file);

  CInputRecording recording;
  bool loaded = recording.Load("fuzz.input");
  if (loaded != (size > 0) || recording.m_lRecords.size() != (loaded ? size / 40 : 0))
    abort();
  // Every record turns into an event that the listener dispatch accepts.
  CInputListener listener;
  for (const CInputRecord& record : recording.m_lRecords)
    listener.OnInputEvent(record.ToEvent());
  return 0;
}
