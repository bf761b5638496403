/*
 * Keeps the saved game as one JSON document, with the progress record under "_global" and one
 * member per stored level, and moves it between memory and the slot's ".save", ".map" and ".trail"
 * files. Saving serializes the progress into the document, takes a snapshot of members, map grid
 * and trail, and starts a thread whose Run builds the text and writes it. Run writes a journal
 * first, then the three files, then removes the journal, so an interrupted save can be finished
 * later. Loading settles that journal, checks the files in scratch storage, swaps them in and
 * restores. m_ProgressMutex guards the document, while the snapshot has no lock: Join must come
 * before the main thread touches it.
 */
#include "Kestrune_SaveState.h"

#include <rapidjson/prettywriter.h>

#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// First int32 of a compressed save. A JSON text cannot begin with the byte 1, so this value tells
// the two forms of ".save" apart.
constexpr int32_t kCompressedSaveMarker = 1;
constexpr int32_t kTrailVersion = 1;
// The marker and the length of the uncompressed text, 4 bytes each.
constexpr int kSaveHeaderBytes = 8;
// Slack in Save's test for a bloated document pool. With a last text of 500,000 bytes the pool is
// rebuilt once it exceeds 4 * 500,000 + 1,048,576 = 3,048,576 bytes; the slack keeps small
// documents from being copied on each save.
constexpr size_t kCompactPoolBytes = 1 << 20;
constexpr int32_t kFreeCameraReturnFrames = 30;

// Built byte by byte, so p needs no alignment and the file order does not depend on the machine.
// The casts to unsigned come before the shifts because p[3] << 24 could otherwise run into the
// sign bit of an int.
int32_t ReadLe32(const uint8_t* p)
{
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(uint8_t* p, int32_t value)
{
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The engine's safe write; the "saves/" folder is made on the first miss.
bool WriteSlotFile(const std::string& path, const void* bytes, int length)
{
  if (FileWriteAll(path.c_str(), bytes, length))
    return true;
  if (FileCreateDirectories("saves/") && FileWriteAll(path.c_str(), bytes, length))
    return true;
  LogPrintF("Could not write save file %s", true, path.c_str());
  return false;
}

constexpr uint32_t kSlotJournalMagic = 0x314A534Bu; // "KSJ1"
// The magic and the three part lengths, 4 bytes each.
constexpr int kSlotJournalHeaderBytes = 16;

bool IsStoreRunning() { return g_pSystem && g_pSystem->Command(kCommandIsStoreRunning, nullptr) == 1; }

// Skips 0xEF, then 0xBB, then 0xBF, each only when present.
size_t SkipByteOrderMark(const std::string& text)
{
  size_t at = 0;
  if (at < text.size() && static_cast<uint8_t>(text[at]) == 0xEF)
    ++at;
  if (at < text.size() && static_cast<uint8_t>(text[at]) == 0xBB)
    ++at;
  if (at < text.size() && static_cast<uint8_t>(text[at]) == 0xBF)
    ++at;
  return at;
}
// "_global"."version", 0 when it is missing or no integer.
int32_t SavedVersion(const rapidjson::Document& document)
{
  auto global = document.IsObject() ? document.FindMember("_global") : document.MemberEnd();
  if (!document.IsObject() || global == document.MemberEnd() || !global->value.IsObject())
    return 0;
  auto version = global->value.FindMember("version");
  return version != global->value.MemberEnd() && version->value.IsInt() ? version->value.GetInt() : 0;
}
} // namespace

// Slot 3 with ".save" gives "saves/3.save". The journal uses the same scheme with its own
// extension, so a slot's files differ only in their endings.
std::string SaveSlotPath(int32_t slot, const char* extension)
{
  char path[64];
  snprintf(path, sizeof(path), "saves/%i%s", slot, extension);
  return path;
}

// Layout: magic at 0, the lengths of save, map and trail at 4, 8 and 12, then the three parts
// without gaps. Parts of 100, 20 and 8 bytes give 144 bytes in total, with the parts at 16, 116
// and 136. DecodeSlotJournal depends on the same order.
void EncodeSlotJournal(const CSlotJournal& journal, CByteArray& out)
{
  const std::string* parts[] = {&journal.m_sSave, &journal.m_sMap, &journal.m_sTrail};
  size_t total = kSlotJournalHeaderBytes;
  for (const std::string* part : parts)
    total += part->size();
  out.Allocate(static_cast<int>(total));
  WriteLe32(out.Data(), static_cast<int32_t>(kSlotJournalMagic));
  size_t at = kSlotJournalHeaderBytes;
  for (int i = 0; i < 3; ++i)
  {
    WriteLe32(out.Data() + 4 + 4 * i, static_cast<int32_t>(parts[i]->size()));
    if (!parts[i]->empty())
      memcpy(out.Data() + at, parts[i]->data(), parts[i]->size());
    at += parts[i]->size();
  }
}

// Fills the journal only after the magic and the lengths have passed, so on false it is as the
// caller left it. The sum is 64-bit because three int32 lengths can add up to more than an int32
// holds.
bool DecodeSlotJournal(const uint8_t* bytes, int size, CSlotJournal& journal)
{
  if (!bytes || size < kSlotJournalHeaderBytes || static_cast<uint32_t>(ReadLe32(bytes)) != kSlotJournalMagic)
    return false;
  int64_t lengths[3];
  int64_t total = kSlotJournalHeaderBytes;
  for (int i = 0; i < 3; ++i)
  {
    lengths[i] = ReadLe32(bytes + 4 + 4 * i);
    if (lengths[i] < 0)
      return false;
    total += lengths[i];
  }
  // Exactly the three parts: anything else is no journal this game wrote.
  if (total != size)
    return false;
  std::string* parts[] = {&journal.m_sSave, &journal.m_sMap, &journal.m_sTrail};
  size_t at = kSlotJournalHeaderBytes;
  for (int i = 0; i < 3; ++i)
  {
    parts[i]->assign(reinterpret_cast<const char*>(bytes) + at, static_cast<size_t>(lengths[i]));
    at += static_cast<size_t>(lengths[i]);
  }
  return true;
}

namespace
{
// The journal's three files, then the journal gone; false (the journal
// kept) when a write failed.
bool WriteJournalFiles(int32_t slot, const CSlotJournal& journal)
{
  const std::pair<const char*, const std::string*> files[] = {
    {".save", &journal.m_sSave}, {".map", &journal.m_sMap}, {".trail", &journal.m_sTrail}};
  bool written = true;
  // The write stands left of the &&, so a failure of one file does not stop the attempts at the
  // others. The journal is removed only when the three writes succeeded; otherwise it stays, and
  // SettleSaveSlot can repeat the work.
  for (const auto& [extension, content] : files)
    written = WriteSlotFile(SaveSlotPath(slot, extension), content->data(), static_cast<int>(content->size())) &&
              written;
  return written && FileRemove(SaveSlotPath(slot, kSlotJournalExtension).c_str());
}

// The slot's journal when it holds a whole save.
bool ReadSlotJournal(int32_t slot, CSlotJournal& journal, bool& present)
{
  CByteArray bytes;
  const std::string path = SaveSlotPath(slot, kSlotJournalExtension);
  // An empty journal reads as none but still stands in the folder.
  const bool read = FileReadAll(path.c_str(), bytes);
  // A false result with present set means that a file stands there without a whole save in it.
  // SettleSaveSlot drops such a file, while ReadSlotSaveBytes falls back to the ".save".
  present = read || FileOpensForReading(path.c_str());
  return read && DecodeSlotJournal(bytes.Data(), bytes.Size(), journal);
}
} // namespace

// Finishes a save that stopped between its journal and its last file. Call it with the save thread
// joined, as LoadSlot and CopySlot do, or both would write the same files. If the writes fail
// again the journal stays for the next call.
void SettleSaveSlot(int32_t slot)
{
  CSlotJournal journal;
  bool present = false;
  if (ReadSlotJournal(slot, journal, present))
    WriteJournalFiles(slot, journal);
  else if (present)
  {
    const std::string path = SaveSlotPath(slot, kSlotJournalExtension);
    LogPrintF("Save slot %i: %s is damaged and was dropped", true, slot, path.c_str());
    FileRemove(path.c_str());
  }
}

// Gives the bytes that ".save" would hold once the slot is settled, but changes nothing on disk. A
// whole journal goes first because it is newer than the ".save" beside it.
bool ReadSlotSaveBytes(int32_t slot, CByteArray& out)
{
  CSlotJournal journal;
  bool present = false;
  if (ReadSlotJournal(slot, journal, present))
  {
    out.Allocate(static_cast<int>(journal.m_sSave.size()));
    if (!journal.m_sSave.empty())
      memcpy(out.Data(), journal.m_sSave.data(), journal.m_sSave.size());
    return true;
  }
  return FileReadAll(SaveSlotPath(slot, ".save").c_str(), out);
}

// Accepts both forms of a save. Null or empty input succeeds with an empty text, which
// ReadSaveDocument then reports as its own problem. False is left for a stated length that is
// negative or above kMaxSaveTextBytes.
bool DecodeSaveFile(const uint8_t* bytes, int size, std::string& text)
{
  text.clear();
  if (!bytes || size <= 0)
    return true;
  // Fewer than 8 bytes cannot hold the header and are taken as plain text.
  if (size >= kSaveHeaderBytes && ReadLe32(bytes) == kCompressedSaveMarker)
  {
    const int32_t length = ReadLe32(bytes + 4);
    // A length beyond the limit is corrupt before anything is allocated.
    if (length < 0 || length > kMaxSaveTextBytes)
      return false;
    text.resize(static_cast<size_t>(length));
    if (ZlibUncompress(bytes + kSaveHeaderBytes, size - kSaveHeaderBytes, text.data(), length))
      return true;
    // Not the compressed form after all: the raw bytes, which fail as JSON.
  }
  text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  return true;
}

// A root that is an array, a string or a number parses as JSON but gives false, since the callers
// look up members right away.
bool ParseSaveText(const std::string& text, rapidjson::Document& document)
{
  const size_t start = SkipByteOrderMark(text);
  return JsonParseText(document, text.data() + start, text.size() - start) && document.IsObject();
}

// The order of the tests matters, as each works on what the one before produced. An empty problem
// is the success signal, so a new failure branch must set a text.
bool ReadSaveDocument(const uint8_t* bytes, int size, rapidjson::Document& document, std::string& problem)
{
  problem.clear();
  std::string text;
  if (!DecodeSaveFile(bytes, size, text))
    problem = "its compressed text does not inflate to the length it gives";
  else if (text.empty())
    problem = "it is empty";
  else if (!ParseSaveText(text, document))
    problem = "it is no JSON object";
  return problem.empty();
}

// An empty result means that the save can be resumed; otherwise the text is the end of LoadSlot's
// log line. It runs before anything is replaced, so a save whose level is gone leaves the running
// game alone.
std::string CheckSavedLevel(const rapidjson::Document& document)
{
  const auto global = document.IsObject() ? document.FindMember("_global") : document.MemberEnd();
  const rapidjson::Value* level = nullptr;
  if (document.IsObject() && global != document.MemberEnd() && global->value.IsObject())
  {
    const auto member = global->value.FindMember("level");
    level = member != global->value.MemberEnd() && member->value.IsString() ? &member->value : nullptr;
  }
  if (!level || level->GetStringLength() == 0)
    return "it names no level to resume in";
  const std::string name(level->GetString(), level->GetStringLength());
  CLevelBase probe;
  probe.m_sName = name;
  // A JSON string may contain a zero character. The c_str() lookups below would stop at it, so
  // "cave" followed by a zero and more text would be checked as plain "cave".
  if (name.find('\0') != std::string::npos || !probe.HasValidName())
    return "its level name '" + name + "' cannot name a level";
  // The start screen is the game's own; a level the game holds (current or
  // loaded) is reset in place by the load, file or not.
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  const std::shared_ptr<CResourceBase> loaded = handler ? handler->Find(kKindLevel, name.c_str(), 0, false) : nullptr;
  if (name == kSaveStartLevel || (current && current->m_sName == name) || (loaded && loaded->GetLoadState() == kResourceLoaded) ||
      LevelExists(name.c_str()))
    return std::string();
  return "its level '" + name + "' does not exist";
}

// A text of 5,000 bytes that packs to 300 gives 308 bytes: marker 1, length 5,000, then the packed
// data. The length must be that of the unpacked text because DecodeSaveFile sizes its buffer by
// it. When packing fails, out is not touched.
bool EncodeCompressedSave(const char* text, size_t length, CByteArray& out)
{
  CByteArray packed;
  CompressToByteArray(packed, text, static_cast<int>(length));
  if (packed.IsEmpty())
    return false;
  out.Allocate(kSaveHeaderBytes + packed.Size());
  WriteLe32(out.Data(), kCompressedSaveMarker);
  WriteLe32(out.Data() + 4, static_cast<int32_t>(length));
  memcpy(out.Data() + kSaveHeaderBytes, packed.Data(), static_cast<size_t>(packed.Size()));
  return true;
}

// False means too short for a version or another version. A header without a usable count still
// gives true, with no points: the count must be 0 to kTrailCapacity and fit the bytes. Three
// points need 8 + 3 * 8 = 32 bytes; bytes after the last point are ignored.
bool DecodeTrail(const uint8_t* bytes, int size, std::vector<CIntPair>& points)
{
  points.clear();
  if (!bytes || size < 4 || ReadLe32(bytes) != kTrailVersion)
    return false;
  if (size < 8)
    return true;
  const int32_t count = ReadLe32(bytes + 4);
  if (count < 0 || static_cast<size_t>(count) > CSaveState::kTrailCapacity ||
      static_cast<int64_t>(size) - 8 < static_cast<int64_t>(count) * 8)
    return true;
  for (int32_t i = 0; i < count; ++i)
    points.push_back(CIntPair{ReadLe32(bytes + 8 + i * 8), ReadLe32(bytes + 12 + i * 8)});
  return true;
}

// An empty trail still gives 8 bytes, the version and a count of 0, which DecodeTrail accepts as a
// trail without points.
void EncodeTrail(const std::vector<CIntPair>& points, CByteArray& out)
{
  out.Allocate(8 + static_cast<int>(points.size()) * 8);
  uint8_t* p = out.Data();
  WriteLe32(p, kTrailVersion);
  WriteLe32(p + 4, static_cast<int32_t>(points.size()));
  p += 8;
  for (const CIntPair& point : points)
  {
    WriteLe32(p, point.x);
    WriteLe32(p + 4, point.y);
    p += 8;
  }
}

// Decodes into a local image first, so a file of the wrong size or format leaves grid unchanged.
// Existing pixels are reused when they already fit.
bool DecodeMapGrid(const uint8_t* bytes, int size, CImageBase& grid)
{
  CImageBase read;
  if (!bytes || !DecodeRaw(read, bytes, size) || read.m_iWidth != kMapRevealGridWidth ||
      read.m_iHeight != kMapRevealGridHeight || read.m_uFormat != ImageFormat_8Bit)
    return false;
  if (grid.m_iWidth != kMapRevealGridWidth || grid.m_iHeight != kMapRevealGridHeight ||
      grid.m_uFormat != ImageFormat_8Bit || !grid.HasPixels())
    grid.Create(kMapRevealGridWidth, kMapRevealGridHeight, ImageFormat_8Bit, ImageFlag_NeverDirty);
  // Copied row by row because the two images may have different m_iTextureWidth, the distance
  // between rows, even though the visible width is the same.
  for (int y = 0; y < kMapRevealGridHeight; ++y)
    memcpy(grid.m_Pixels.Data() + y * grid.m_iTextureWidth, read.m_Pixels.Data() + y * read.m_iTextureWidth,
           kMapRevealGridWidth);
  grid.MarkDirty();
  return true;
}

CSaveState::CSaveState()
{
  // A new rapidjson document is null, and member lookups and additions need an object.
  m_Document.SetObject();
  ClearTrail();
  ClearSnapshot();
}

// Run works on m_Snapshot, so the thread has to end before the members are destroyed.
CSaveState::~CSaveState() { Join(); }

// Raising the generation tells CopyTrailToSnapshot that its copy is no longer the start of the
// trail. Code that replaces points instead of appending them must raise it too, as LoadSlot does.
void CSaveState::ClearTrail()
{
  std::vector<CIntPair>().swap(m_lTrailPoints);
  m_lTrailPoints.reserve(kTrailCapacity);
  ++m_uTrailGeneration;
}

// Needs the save thread joined, since Run reads the same bytes. The rows are packed to
// kMapRevealGridWidth here, without the padding that m_iTextureWidth may add in memory.
void CSaveState::CopyMapToSnapshot()
{
  const CImageBase& grid = m_MapReveal;
  // grid refers to m_MapReveal itself, so after the reset it shows the newly made pixels and the
  // row copies below have something to read.
  if (grid.m_iWidth != kMapRevealGridWidth || grid.m_iHeight != kMapRevealGridHeight ||
      grid.m_uFormat != ImageFormat_8Bit || !grid.HasPixels())
    ResetMapReveal();
  // The raw image file of the grid, into storage kept from the last save.
  constexpr int kHeaderBytes = 16;
  constexpr int kBytes = kHeaderBytes + kMapRevealGridWidth * kMapRevealGridHeight;
  CByteArray& out = m_Snapshot.m_Map;
  if (out.Size() != kBytes)
    out.Allocate(kBytes);
  WriteLe32(out.Data(), static_cast<int32_t>(kRawImageMagic));
  WriteLe32(out.Data() + 4, kMapRevealGridWidth);
  WriteLe32(out.Data() + 8, kMapRevealGridHeight);
  WriteLe32(out.Data() + 12, 1);
  for (int y = 0; y < kMapRevealGridHeight; ++y)
    memcpy(out.Data() + kHeaderBytes + y * kMapRevealGridWidth, grid.m_Pixels.Data() + y * grid.m_iTextureWidth,
           kMapRevealGridWidth);
}

void CSaveState::CopyTrailToSnapshot()
{
  // The trail only grows between clears: the points the last snapshot took
  // are still its start, so only the new ones are copied.
  std::vector<CIntPair>& copy = m_Snapshot.m_lTrail;
  const size_t kept = copy.size();
  // With 200 points copied, 230 in the trail, equal generations and an equal point 199, only the
  // last 30 are appended. A mismatch in one of these tests leads to a full copy. The comparison of
  // the last kept point also catches a replaced trail whose generation was not raised, if that
  // point differs.
  const bool extends = m_Snapshot.m_uTrailGeneration == m_uTrailGeneration && kept <= m_lTrailPoints.size() &&
                       (kept == 0 || (copy[kept - 1].x == m_lTrailPoints[kept - 1].x &&
                                      copy[kept - 1].y == m_lTrailPoints[kept - 1].y));
  if (extends)
    copy.insert(copy.end(), m_lTrailPoints.begin() + static_cast<std::ptrdiff_t>(kept), m_lTrailPoints.end());
  else
    copy.assign(m_lTrailPoints.begin(), m_lTrailPoints.end());
  m_Snapshot.m_uTrailGeneration = m_uTrailGeneration;
}

// Gives the grid its fixed size and format, then sets each byte to 0xFF. LoadSlot uses this state
// for a slot without a readable map.
void CSaveState::ResetMapReveal()
{
  CImageBase& grid = m_MapReveal;
  if (grid.m_iWidth != kMapRevealGridWidth || grid.m_iHeight != kMapRevealGridHeight ||
      grid.m_uFormat != ImageFormat_8Bit || !grid.HasPixels())
    grid.Create(kMapRevealGridWidth, kMapRevealGridHeight, ImageFormat_8Bit, ImageFlag_NeverDirty);
  memset(grid.m_Pixels.Data(), 0xFF, static_cast<size_t>(grid.m_Pixels.Size()));
  grid.MarkDirty();
}

void CSaveState::ClearNotices()
{
  m_bQuestNotification = false;
  m_Quests.m_Notification.Clear();
  m_Quests.ClearQueuedReveals();
  m_iNoticeCounter = 0;
}

// Must not run on the main thread while Run is active. With keepTrail the map bytes stay too, so
// CopyMapToSnapshot finds the right size and allocates nothing; without it the generation goes
// back to 0 and the trail is copied afresh.
void CSaveState::ClearSnapshot(bool keepTrail)
{
  // The text's and the grid's storage stay for the next save; so does the
  // trail's copy after a write, which the next save only extends.
  m_Snapshot.m_lMembers.clear();
  // The writer in Run appends to this buffer, so text left here would end up in front of the next
  // save.
  m_Snapshot.m_Text.Clear();
  if (!keepTrail)
  {
    m_Snapshot.m_Map.Free();
    m_Snapshot.m_lTrail.clear();
    m_Snapshot.m_uTrailGeneration = 0;
  }
  m_Snapshot.m_lTrail.reserve(kTrailCapacity);
}

// With a base of 600, a start at tick 1,000 and the counter at 1,250 the result is 850. A start of
// 0 means that the clock stands, and the base alone counts.
int32_t CSaveState::GetPlayTime() const
{
  const int32_t tick = GetGameState().m_iTickCounter;
  return m_iPlayTimeStart != 0 ? m_iPlayTimeBase + (tick - m_iPlayTimeStart) : m_iPlayTimeBase;
}

// On a running clock the ticks so far go into the base before the start moves, so calling it again
// loses no time and counts none twice.
void CSaveState::StartPlayClock()
{
  const int32_t tick = GetGameState().m_iTickCounter;
  if (m_iPlayTimeStart != 0)
    m_iPlayTimeBase += tick - m_iPlayTimeStart;
  // The tick counter starts far above 0, so 0 stays "no game".
  m_iPlayTimeStart = tick != 0 ? tick : 1;
}

bool CSaveState::LoadSlot(int32_t slot)
{
  if (g_GameServices.m_iGameMode == kGameModeDemo)
  {
    // Demo mode reads no files: the slot number changes and the document already in memory is
    // restored.
    m_iSlot = slot;
    return Restore(true);
  }
  // The slot's files are whole before they are read: no save thread
  // writes them, and a save a kill interrupted is finished.
  Join();
  SettleSaveSlot(slot);
  // Everything is read into scratch first: a failed load changes nothing.
  const std::string path = SaveSlotPath(slot, ".save");
  CByteArray bytes;
  if (!FileReadAll(path.c_str(), bytes))
    return false;
  // The version is tested before the level, so a save from a newer game that names a level unknown
  // here is reported as newer and not as lacking its level.
  rapidjson::Document document;
  std::string problem;
  if (!ReadSaveDocument(bytes.Data(), bytes.Size(), document, problem))
  {
    LogPrintF("Save slot %i is corrupt: %s: %s", true, slot, path.c_str(), problem.c_str());
    return false;
  }
  if (const int32_t version = SavedVersion(document); version > kSaveVersion)
  {
    // Its record may mean things this build does not know.
    LogPrintF("Save slot %i was made by a newer version of the game (save version %i): %s", true, slot, version,
              path.c_str());
    return false;
  }
  problem = CheckSavedLevel(document);
  if (!problem.empty())
  {
    LogPrintF("Save slot %i cannot be loaded: %s: %s", true, slot, path.c_str(), problem.c_str());
    return false;
  }

  CByteArray mapBytes;
  CImageBase grid;
  // A missing or unreadable map does not fail the load; the grid is reset instead. The trail below
  // is treated the same way and stays empty.
  const bool haveGrid =
      FileReadAll(SaveSlotPath(slot, ".map").c_str(), mapBytes) && DecodeMapGrid(mapBytes.Data(), mapBytes.Size(), grid);

  Join();
  m_iSlot = slot;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
    // The swap exchanges the pools as well, so the old record's memory is freed with the local
    // document on return. The save thread may read values in that pool and therefore has to be
    // joined before this.
    m_Document.Swap(document);
  }
  if (haveGrid)
  {
    // Run first for the size and format: it makes sure that m_MapReveal has rows to copy into.
    ResetMapReveal();
    for (int y = 0; y < kMapRevealGridHeight; ++y)
      memcpy(m_MapReveal.m_Pixels.Data() + y * m_MapReveal.m_iTextureWidth, grid.m_Pixels.Data() + y * grid.m_iTextureWidth,
             kMapRevealGridWidth);
  }
  else
    ResetMapReveal();

  ClearTrail();
  CByteArray trailBytes;
  if (FileReadAll(SaveSlotPath(slot, ".trail").c_str(), trailBytes))
  {
    std::vector<CIntPair> points;
    DecodeTrail(trailBytes.Data(), trailBytes.Size(), points);
    // assign keeps the storage that ClearTrail reserved, which is enough because DecodeTrail gives
    // at most kTrailCapacity points. A swap would replace it with a smaller block.
    m_lTrailPoints.assign(points.begin(), points.end());
    ++m_uTrailGeneration;
  }
  if (!Restore(true))
    return false;
  // The clock goes on from the loaded "duration".
  m_iPlayTimeStart = 0;
  StartPlayClock();
  return true;
}

// Leaves a record with just the level and, for modes above the default up to kGameModeTest, the
// mode name; a null level becomes "". Nothing is loaded here: Restore has to follow before the
// game plays from the record.
void CSaveState::Reset(const char* level)
{
  {
    std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
    m_Document.SetObject();
    rapidjson::Value global(rapidjson::kObjectType);
    JsonAllocator& allocator = m_Document.GetAllocator();
    global.AddMember("level", rapidjson::Value(level ? level : "", allocator), allocator);
    // The fresh record plays in the application's mode: restoring it keeps
    // the mode, as a loaded save's "gamemode" sets it.
    const int32_t mode = g_GameServices.m_iGameMode;
    if (mode > kGameModeDefault && mode <= kGameModeTest)
      global.AddMember("gamemode", rapidjson::StringRef(kGameModeNames[mode]), allocator);
    m_Document.AddMember("_global", global, m_Document.GetAllocator());
  }
  m_iPlayTimeBase = 0;
  m_iPlayTimeStart = 0;
  ResetMapReveal();
  ClearTrail();
  ClearNotices();
  // ClearSnapshot frees the buffers that Run reads, so the thread must be finished first.
  Join();
  ClearSnapshot();
}

// Puts the game into the state of the document: the level state is reset, the progress is read
// from "_global", then what depends on it is rebuilt, and the level comes last because its name is
// part of the progress. A document without "_global" is read as an empty record.
bool CSaveState::Restore(bool reload)
{
  CGameState& game = GetGameState();
  game.ResetForLevel();
  // The editor's free camera would keep looking at the old place.
  game.m_Camera.DropEditorView(g_GameServices.m_iFrameNumber, kFreeCameraReturnFrames);
  game.m_Randomizer = CRandomizer();

  // Taken before the record is read, so the count ends exactly one above its old value, whatever
  // the read does to the field.
  const int32_t resets = m_iResetCount;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
    rapidjson::Value empty(rapidjson::kObjectType);
    auto global = m_Document.IsObject() ? m_Document.FindMember("_global") : m_Document.MemberEnd();
    rapidjson::Value* record = (m_Document.IsObject() && global != m_Document.MemberEnd()) ? &global->value : &empty;
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_ReadJson;
    serializer.m_pTargetObject = this;
    serializer.m_pJsonValue = record;
    SerializeProgressRecord(serializer);
  }
  // The randomizer plays the game the record names.
  game.m_Randomizer.m_iSeed = m_Progress.m_iRandomizerSeed;
  game.m_Randomizer.m_iDifficulty = m_Progress.m_iRandomizerDifficulty;
  m_iResetCount = resets + 1;
  m_Items.RebuildAfterRestore();
  // The record's "duration" is the total now: a running clock goes on from it.
  if (m_iPlayTimeStart != 0)
    m_iPlayTimeStart = game.m_iTickCounter;

  // False is given only here, when the game state has been reset and the progress read over. A
  // caller cannot expect the earlier game to be intact after it.
  if (m_Progress.m_sLevel.empty())
    return false;
  if (g_pKestrune)
    g_pKestrune->Resume();
  // Nothing loaded is released while the level loads.
  std::vector<std::shared_ptr<CResourceBase>> held;
  if (g_GameServices.m_pResourceHandler)
    g_GameServices.m_pResourceHandler->GetAllResources(held);
  // Loaded at once: the game's first frame already shows the level.
  GetLevelHandler().LoadLevel(m_Progress.m_sLevel.c_str(), true, reload);
  held.clear();
  return true;
}

void CSaveState::SaveProgress(CObject* checkpoint)
{
  // Both counters rise before the early returns, so they count requests and not written saves.
  ++m_iProgressSaves;
  ++m_Progress.m_iSaves;
  // A checkpoint on the start screen before a game starts saves nothing.
  if (!IsGameRunning() || (g_pKestrune && g_pKestrune->IsEditorJobRunning()))
    return;
  CGameState& game = GetGameState();
  if (g_GameServices.m_iGameMode != kGameModeDemo)
    m_iLastProgressSaveTick = game.m_iTickCounter;
  CLevel* current = game.m_spCurrentLevel ? game.m_spCurrentLevel.get() : g_GameServices.m_pCurrentLevel;
  if (checkpoint)
  {
    if (checkpoint->m_pLevel != current)
      ReportAssert(__FILE__, __LINE__);
    m_Progress.m_sLevel = checkpoint->m_pLevel ? checkpoint->m_pLevel->m_sName : std::string();
    m_Progress.m_iSpawner = checkpoint->m_iId;
  }
  else
  {
    // While another level is pending, the current one is not where the game will resume. The
    // request is only noted in m_bPendingSave, and neither the level states nor the files are
    // touched.
    const std::shared_ptr<CLevel>& pending = GetLevelHandler().m_spPendingLevel;
    if (pending && pending.get() != current)
    {
      m_bPendingSave = true;
      return;
    }
    m_Progress.m_sLevel = current ? current->m_sName : std::string();
    m_Progress.m_iSpawner = -1;
  }
  if (current)
  {
    // The level states go into the document before Save, because StartSave takes its snapshot from
    // there.
    StoreLevelState(*current);
    if (current->m_spMapLevel)
      StoreLevelState(*current->m_spMapLevel);
  }
  if (game.m_spGlobalSimulationLevel && game.m_spGlobalSimulationLevel.get() != current)
    StoreLevelState(*game.m_spGlobalSimulationLevel);
  // Set before Save, which serializes m_Progress; a later change would reach the files only with
  // the next save.
  m_Progress.m_iCompletion = ComputeCompletion();
  Save();
  m_bPendingSave = false;
}

void CSaveState::Save()
{
  {
    // Join is called below while this lock is held. That cannot deadlock as long as Run does not
    // take m_ProgressMutex, so keep that lock out of the save thread.
    std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
    if (!m_Document.IsObject())
      m_Document.SetObject();
    // The document's pool keeps every value a save or a level store
    // replaced; a copy into a fresh pool lets them go.
    if (m_Document.GetAllocator().Size() > 4 * m_iLastTextBytes.load() + kCompactPoolBytes)
    {
      // The save thread may still read the old pool.
      Join();
      // The copy goes into a pool of its own and the swap brings that pool along. The old pool,
      // with the replaced values, is freed at the end of this block.
      rapidjson::Document fresh;
      fresh.CopyFrom(m_Document, fresh.GetAllocator());
      m_Document.Swap(fresh);
    }
    JsonAllocator& allocator = m_Document.GetAllocator();
    auto member = m_Document.FindMember("_global");
    if (member == m_Document.MemberEnd())
    {
      m_Document.AddMember("_global", rapidjson::Value(rapidjson::kObjectType), allocator);
      // Looked up again because AddMember may move the member array, which makes the earlier
      // iterator useless.
      member = m_Document.FindMember("_global");
    }
    // Emptied first because rapidjson's AddMember does not look for an existing name: fields
    // written over the old record would appear twice.
    member->value.SetObject();
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = this;
    serializer.m_pJsonValue = &member->value;
    serializer.m_pJsonAllocator = &allocator;
    SerializeProgressRecord(serializer);
    member->value.AddMember("version", kSaveVersion, allocator);
  }
  StartSave();
}

// Only the files are held back. Save has already updated the document when StartSave asks here, so
// level states and progress still carry over in memory.
bool CSaveState::IsSavingOff() const
{
  if (!IsGameRunning() || g_GameServices.m_iGameMode == kGameModeDemo)
    return true;
  return g_pKestrune && (g_pKestrune->m_Config.m_bDemoDontSaveProgress || g_pKestrune->m_InputRecording.m_iState >= 0);
}

void CSaveState::StartSave()
{
  if (IsSavingOff())
    return;
  // The player sees that the game saves.
  if (g_pKestrune)
    g_pKestrune->m_Config.m_iSavingIndicatorFrame = g_pKestrune->m_iFrameCounter.load();
  // The quest places still waiting for the map screen are in the grid saved.
  m_Quests.FlushQueuedReveals();
  Join();
  {
    // The text is the save thread's to build: only the members are taken.
    std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
    // Later level stores may add, move or replace entries of the document while Run writes. Run
    // walks this separate list and so needs no lock.
    std::vector<CSaveSnapshotMember>& members = m_Snapshot.m_lMembers;
    members.clear();
    if (m_Document.IsObject())
    {
      members.reserve(m_Document.MemberCount());
      for (auto it = m_Document.MemberBegin(); it != m_Document.MemberEnd(); ++it)
        members.emplace_back(*it);
    }
  }
  CopyMapToSnapshot();
  CopyTrailToSnapshot();
  // Run takes the slot from the snapshot, so a change of m_iSlot during the write cannot send the
  // files to another slot.
  m_Snapshot.m_iSlot = m_iSlot;
  // Otherwise the save is plain JSON text. DecodeSaveFile tells the forms apart by content, so a
  // slot may change from one to the other between saves.
  m_Snapshot.m_bCompressed = IsStoreRunning() && g_GameServices.m_iGameMode == kGameModeDefault;
  Start("save", 0, 0);
}

// Runs on the save thread and works from the snapshot alone, handing back just the text size in
// m_iLastTextBytes. It gives 1 when the three files are written and the journal is removed. A 0
// after the journal was written still leaves a save that the next load can finish.
int32_t CSaveState::Run()
{
  const int32_t slot = m_Snapshot.m_iSlot;
  bool written = true;
  {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(m_Snapshot.m_Text);
    written = writer.StartObject();
    for (const CSaveSnapshotMember& copy : m_Snapshot.m_lMembers)
    {
      const rapidjson::Value::Member& member = copy.Get();
      written = written && writer.Key(member.name.GetString(), member.name.GetStringLength()) &&
                member.value.Accept(writer);
    }
    written = written && writer.EndObject(static_cast<rapidjson::SizeType>(m_Snapshot.m_lMembers.size()));
  }
  m_Snapshot.m_lMembers.clear();
  m_iLastTextBytes = m_Snapshot.m_Text.GetSize();
  if (!written)
  {
    // A number JSON cannot show: the slot keeps its old files.
    LogPrintF("Save slot %i not written: a number is NaN or infinite", true, slot);
    ClearSnapshot();
    return 0;
  }
  CSlotJournal journal;
  if (m_Snapshot.m_bCompressed)
  {
    CByteArray packed;
    if (m_Snapshot.m_Text.GetSize() == 0)
      ReportAssert(__FILE__, __LINE__);
    written = EncodeCompressedSave(m_Snapshot.m_Text.GetString(), m_Snapshot.m_Text.GetSize(), packed);
    journal.m_sSave.assign(reinterpret_cast<const char*>(packed.Data()), static_cast<size_t>(packed.Size()));
  }
  else
    journal.m_sSave.assign(m_Snapshot.m_Text.GetString(), m_Snapshot.m_Text.GetSize());
  journal.m_sMap.assign(reinterpret_cast<const char*>(m_Snapshot.m_Map.Data()),
                        static_cast<size_t>(m_Snapshot.m_Map.Size()));
  CByteArray trail;
  EncodeTrail(m_Snapshot.m_lTrail, trail);
  journal.m_sTrail.assign(reinterpret_cast<const char*>(trail.Data()), static_cast<size_t>(trail.Size()));
  // The journal now has its own copies of the three parts, so the snapshot can be cleared. The
  // trail copy stays for CopyTrailToSnapshot to extend.
  ClearSnapshot(true);
  // A failed compression ends here, before a file is written, so the slot keeps its old save.
  if (!written)
    return 0;
  // The journal is the moment the new save exists: killed before it the
  // slot is the old save, after it the next load finishes the new one.
  CByteArray bytes;
  EncodeSlotJournal(journal, bytes);
  if (!WriteSlotFile(SaveSlotPath(slot, kSlotJournalExtension), bytes.Data(), bytes.Size()))
    return 0;
  return WriteJournalFiles(slot, journal) ? 1 : 0;
}

// The second Reset discards what restoring and loading put into the record, map, trail and
// notices, and leaves the clock stopped at 0. level is read again after Restore, so it must not
// point into m_Progress.m_sLevel, which Restore may overwrite.
void CSaveState::ResetToLevel(const char* level)
{
  Reset(level);
  Restore(true);
  Reset(level);
}

// False means that the slot was not loaded, even when the editor has been moved to the start level
// instead.
bool CSaveState::ReloadCurrentSlot()
{
  if (LoadSlot(m_iSlot))
    return true;
  if (g_GameServices.m_bEditorEnabled)
    ResetToLevel(kSaveStartLevel);
  return false;
}

void CSaveState::CopySlot(int32_t target)
{
  Join();
  // An interrupted save of the source lies in its journal, which is not copied. Settling brings it
  // into the three files read below.
  SettleSaveSlot(m_iSlot);
  // A journal the target holds would later overwrite the copy.
  FileRemove(SaveSlotPath(target, kSlotJournalExtension).c_str());
  for (const char* extension : {".save", ".map", ".trail"})
  {
    const std::string source = SaveSlotPath(m_iSlot, extension);
    const std::string destination = SaveSlotPath(target, extension);
    CByteArray bytes;
    if (FileReadAll(source.c_str(), bytes))
      WriteSlotFile(destination, bytes.Data(), bytes.Size());
    else if (strcmp(extension, ".trail") == 0 && (FileOpensForReading(destination.c_str()) || FileIsRemote(destination.c_str())))
      // The copy shows the source's trail, which is none.
      FileRemove(destination.c_str());
  }
}

// Drops items, quests, notices, images and trail, but leaves m_Document and m_Progress alone. The
// map grid is created again by ResetMapReveal when next needed.
void CSaveState::ClearPlayState()
{
  Join();
  m_Items = CItemList();
  m_Quests = CQuestProgress();
  ClearNotices();
  m_FogImage.Release();
  m_MapReveal.Release();
  ClearTrail();
}

// A level without a stored object still gets ReadSaveState, with an empty one. The lock is held
// throughout the call because state points into the document.
void CSaveState::RestoreLevelState(CLevel& level)
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  static const rapidjson::Value s_Empty(rapidjson::kObjectType);
  const rapidjson::Value* state = &s_Empty;
  if (m_Document.IsObject())
  {
    auto member = m_Document.FindMember(level.m_sName.c_str());
    if (member != m_Document.MemberEnd() && member->value.IsObject())
      state = &member->value;
  }
  level.ReadSaveState(*state);
}

void CSaveState::StoreLevelState(CLevel& level)
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  if (!m_Document.IsObject())
    m_Document.SetObject();
  JsonAllocator& allocator = m_Document.GetAllocator();
  auto member = m_Document.FindMember(level.m_sName.c_str());
  if (member == m_Document.MemberEnd())
  {
    m_Document.AddMember(rapidjson::Value(level.m_sName.c_str(), allocator), rapidjson::Value(rapidjson::kObjectType),
                         allocator);
    member = m_Document.FindMember(level.m_sName.c_str());
  }
  rapidjson::Value& states = member->value;
  // The old states go as a whole, so an object that has left the level keeps no entry. Their
  // memory stays in the pool until Save rebuilds it.
  states.SetObject();
  CSerializer serializer;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    rapidjson::Value state(rapidjson::kObjectType);
    serializer.Clear();
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = object.get();
    serializer.m_pJsonValue = &state;
    serializer.m_pJsonAllocator = &allocator;
    object->SerializeSaveState(serializer);
    // Objects with nothing to store get no entry, which keeps the level's record to those that
    // differ.
    if (!state.IsObject() || state.MemberCount() == 0)
      continue;
    char key[16];
    // The object with id 42 is stored under "42". The longest int32, sign and closing zero
    // included, takes 12 characters, so 16 are enough.
    snprintf(key, sizeof(key), "%i", object->m_iId);
    states.AddMember(rapidjson::Value(key, allocator), state, allocator);
  }
}

std::string CSaveState::GetLevelStateText(const std::string& level)
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  if (!m_Document.IsObject())
    return std::string();
  auto member = m_Document.FindMember(level.c_str());
  return member == m_Document.MemberEnd() ? std::string() : JsonToString(member->value);
}

// The old state is removed before the text is parsed, so a text that is no JSON object deletes the
// level's state.
void CSaveState::SetLevelStateText(const std::string& level, const std::string& text)
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  if (!m_Document.IsObject())
    m_Document.SetObject();
  m_Document.RemoveMember(level.c_str());
  rapidjson::Document parsed;
  if (!JsonParseText(parsed, text.data(), text.size()) || !parsed.IsObject())
    return;
  rapidjson::Value copy;
  // A deep copy is needed because the values in parsed belong to its own pool, which is freed on
  // return.
  JsonDeepCopy(copy, parsed, m_Document.GetAllocator());
  m_Document.AddMember(rapidjson::Value(level.c_str(), m_Document.GetAllocator()), copy, m_Document.GetAllocator());
}

bool CSaveState::HasLevelState(const std::string& level)
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  return m_Document.IsObject() && m_Document.HasMember(level.c_str());
}

void CSaveState::ClearLevelStates()
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  if (!m_Document.IsObject())
  {
    m_Document.SetObject();
    return;
  }
  // EraseMember returns the iterator to the entry that followed, so the loop advances only past
  // "_global"; a further step after erasing would skip a level.
  for (auto it = m_Document.MemberBegin(); it != m_Document.MemberEnd();)
  {
    if (strcmp(it->name.GetString(), "_global") == 0)
      ++it;
    else
      it = m_Document.EraseMember(it);
  }
}

// "_global" shows the progress as of the last Save, Reset or load; later changes in m_Progress are
// not in it yet.
std::string CSaveState::GetDocumentText()
{
  std::lock_guard<std::recursive_mutex> lock(m_ProgressMutex);
  return JsonToString(m_Document);
}
