// Reads arbitrary bytes as a slot's journal the way a load settles it: a
// whole journal is written out as the slot's three files, anything else is
// dropped; either way no journal is left and the slot then summarises and
// reads as any slot does. A journal that decodes encodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stdlib.h>

#include "Kestrune_SaveState.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/_Win32/File_Posix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CSlotJournal journal;
  const bool whole = DecodeSlotJournal(data, static_cast<int>(size), journal);
  if (whole)
  {
    CByteArray out;
    EncodeSlotJournal(journal, out);
    if (static_cast<size_t>(out.Size()) != size || (size != 0 && memcmp(out.Data(), data, size) != 0))
      abort();
  }
  // The slot goes to a folder of the run's own, never the player's.
  static const bool ready = [] {
    char folder[] = "/tmp/fuzz_save_journal_XXXXXX";
    return mkdtemp(folder) && FileSetSaveRoot((std::string(folder) + "/").c_str());
  }();
  if (!ready)
    return 0;
  const std::string journalPath = SaveSlotPath(0, kSlotJournalExtension);
  for (const char* extension : {".save", ".map", ".trail"})
    FileRemove(SaveSlotPath(0, extension).c_str());
  if (!FileWriteAll(journalPath.c_str(), data, static_cast<int>(size)) && size != 0)
    return 0;
  CByteArray read;
  if (whole && !ReadSlotSaveBytes(0, read))
    abort();
  SettleSaveSlot(0);
  if (FileOpensForReading(journalPath.c_str()))
    abort();
  CSaveSlotInfo slots[kSaveSlotCount];
  SummarizeSaveSlots(slots);
  CByteArray bytes;
  if (FileReadAll(SaveSlotPath(0, ".map").c_str(), bytes))
  {
    CImageBase grid;
    DecodeMapGrid(bytes.Data(), bytes.Size(), grid);
  }
  if (FileReadAll(SaveSlotPath(0, ".trail").c_str(), bytes))
  {
    std::vector<CIntPair> points;
    DecodeTrail(bytes.Data(), bytes.Size(), points);
  }
  return 0;
}
