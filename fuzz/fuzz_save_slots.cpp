// Writes arbitrary bytes as the three slots' ".save" files (split at the
// first two bytes 0xFE 0xFE) and summarises them: every slot is empty,
// corrupt or a version, and a caption is built for each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "Kestrune_SaveState.h"
#include "Vantro/_Win32/File_Posix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  // The slots go to a folder of the run's own, never the player's.
  static const bool ready = [] {
    char folder[] = "/tmp/fuzz_save_slots_XXXXXX";
    return mkdtemp(folder) && FileSetSaveRoot((std::string(folder) + "/").c_str());
  }();
  if (!ready)
    return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
  {
    const std::string path = SaveSlotPath(slot, ".save");
    if (at > bytes.size())
    {
      FileRemove(path.c_str());
      continue;
    }
    size_t end = bytes.find("\xFE\xFE", at);
    if (end == std::string::npos)
      end = bytes.size();
    FileWriteAll(path.c_str(), bytes.data() + at, static_cast<int>(end - at));
    at = end + 2;
  }
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
  {
    if (slots[slot].m_iVersion == 0 && slots[slot].m_iCompletion != 0)
      abort();
    if (FormatSaveSlotCaption(slots[slot], slot).size() > 255)
      abort();
  }
  return 0;
}
