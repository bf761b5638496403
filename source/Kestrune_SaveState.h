#pragma once
// The save slot in use and the whole record of the player's progress: the
// save document ("_global" and one member per level with saved object
// states), the progress record, the world map's reveal grid and the ball's
// trail. Three slots of three files each under "saves/"; the save thread
// "save" writes them from a snapshot.
//
// Kestrune_SaveState.cpp: slots, files, the save thread and level states.
// Kestrune_SaveProgress.cpp: the progress record, map counts, completion,
// achievements and the slot summaries.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Kestrune_ItemList.h"
#include "Kestrune_ProgressHelpers.h"
#include "Vantro/Arrays.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Thread.h"
#include "Vantro/ValueText.h"

class CLevel;
class CObject;
class CSerializer;

constexpr int32_t kSaveSlotCount = 3;
// Where a fresh game starts.
constexpr const char kSaveStartLevel[] = "_start_screen";
constexpr int32_t kSaveVersion = 2;
constexpr int32_t kMapRevealGridWidth = 192;
constexpr int32_t kMapRevealGridHeight = 102;
// A compressed ".save" claiming more text than this is corrupt.
constexpr int32_t kMaxSaveTextBytes = 64 * 1024 * 1024;

// The seven done/total pairs of the world map's areas, in record order.
enum EProgressPair : int32_t
{
  ProgressPair_Collectibles = 0,
  ProgressPair_Objectives,
  ProgressPair_Mailboxes,
  ProgressPair_Chests,
  ProgressPair_Beacons,
  ProgressPair_FruitAltars,
  ProgressPair_PremiumFlippers,
  ProgressPair_Count
};

struct CProgressCount
{
  int32_t m_iDone = 0;
  int32_t m_iTotal = 0;
};

// One slot as the main menu shows it.
struct CSaveSlotInfo
{
  int32_t m_iDuration = 0;
  int32_t m_iVersion = 0; // 0 no file, -1 corrupt, else the saved version
  int32_t m_iGameMode = 0;
  int32_t m_iRandomizerSeed = 0;
  int32_t m_iRandomizerDifficulty = 0;
  int32_t m_iFruit = 0;
  int32_t m_iCollectibles = 0;
  int32_t m_iObjectives = 0;
  int32_t m_iCompletion = 0;
};

// One member of the save document as the save began, bit for bit: its
// nodes stay in the document's pool, which frees nothing until the save
// thread has been joined, and the main thread only ever replaces a
// member's value, never changes the nodes under it.
class CSaveSnapshotMember
{
public:
  static_assert(!rapidjson::Document::AllocatorType::kNeedFree, "the document's pool must not free replaced values");
  explicit CSaveSnapshotMember(const rapidjson::Value::Member& member) { Take(member); }
  CSaveSnapshotMember(const CSaveSnapshotMember& other) { Take(other.m_Member); }
  CSaveSnapshotMember& operator=(const CSaveSnapshotMember& other)
  {
    Take(other.m_Member);
    return *this;
  }
  const rapidjson::Value::Member& Get() const { return m_Member; }

private:
  void Take(const rapidjson::Value::Member& member)
  {
    memcpy(static_cast<void*>(&m_Member), static_cast<const void*>(&member), sizeof(m_Member));
  }
  rapidjson::Value::Member m_Member;
};

// What the save thread writes.
struct CSaveSnapshot
{
  // The document's members, from which the save thread builds the text.
  std::vector<CSaveSnapshotMember> m_lMembers;
  // The document as indented text (4 blanks per level).
  rapidjson::StringBuffer m_Text;
  CByteArray m_Map; // the reveal grid as a raw image file
  std::vector<CIntPair> m_lTrail;
  uint32_t m_uTrailGeneration = 0; // of the trail the copy was taken from
  int32_t m_iSlot = 0;
  bool m_bCompressed = false;
};

// The slot's file: "saves/" + slot + extension.
std::string SaveSlotPath(int32_t slot, const char* extension);
// The text of a ".save" file: the compressed form inflated, else the bytes
// themselves. False for a compressed form that does not inflate to exactly
// its length (or claims more than kMaxSaveTextBytes) and so is corrupt.
bool DecodeSaveFile(const uint8_t* bytes, int size, std::string& text);
// The text after a byte-order mark (0xEF, 0xBB and 0xBF each skipped when
// present) as a JSON object.
bool ParseSaveText(const std::string& text, rapidjson::Document& document);
// A ".save" file's bytes as the save document, the one reading of the slot
// loads and the slot summaries: DecodeSaveFile, then ParseSaveText. False
// with what is wrong in problem.
bool ReadSaveDocument(const uint8_t* bytes, int size, rapidjson::Document& document, std::string& problem);
// Why the level the document resumes in ("_global" "level") cannot be
// played: none named, a name no level's files can have, or no such level
// (neither loaded nor on disk). Empty when it can.
std::string CheckSavedLevel(const rapidjson::Document& document);
// The compressed form: int32 1, int32 length, zlib level 9.
bool EncodeCompressedSave(const char* text, size_t length, CByteArray& out);
// A ".trail" file's points; false (and no points) when it is no trail.
bool DecodeTrail(const uint8_t* bytes, int size, std::vector<CIntPair>& points);
void EncodeTrail(const std::vector<CIntPair>& points, CByteArray& out);
// The reveal grid from a ".map" file; false when it is missing or not a
// 192 x 102 grid of one byte per cell.
bool DecodeMapGrid(const uint8_t* bytes, int size, CImageBase& grid);

// A slot's three files are one save: the save thread first writes all three
// into the slot's journal "saves/" + slot + ".pending" (magic "KSJ1", three
// int32 lengths, then the ".save", ".map" and ".trail" bytes), then each
// file, then removes the journal. A journal left behind holds the newest
// whole save.
struct CSlotJournal
{
  std::string m_sSave;
  std::string m_sMap;
  std::string m_sTrail;
};
constexpr char kSlotJournalExtension[] = ".pending";
void EncodeSlotJournal(const CSlotJournal& journal, CByteArray& out);
// False when the bytes are no whole journal.
bool DecodeSlotJournal(const uint8_t* bytes, int size, CSlotJournal& journal);
// Finishes a save a kill interrupted: a whole journal is written out as the
// slot's files and removed; a damaged one is reported and removed. Without
// a journal the files stay as they are (slots written before journals
// existed load unchanged). Runs with no save thread writing the slot.
void SettleSaveSlot(int32_t slot);
// The ".save" bytes a load of the slot reads: a whole journal's, else the
// file's. False when there are none.
bool ReadSlotSaveBytes(int32_t slot, CByteArray& out);

// The three slots for the menus.
void SummarizeSaveSlots(CSaveSlotInfo (&slots)[kSaveSlotCount]);
// One slot's summary from its ".save" bytes (null for no file).
CSaveSlotInfo SummarizeSaveFile(const uint8_t* bytes, int size, bool exists);
// "ui_slot N - ..." in the player's language.
std::string FormatSaveSlotCaption(const CSaveSlotInfo& info, int32_t slot);

class CSaveState : public CThread
{
public:
  static constexpr size_t kTrailCapacity = 72000;

  CSaveState();
  ~CSaveState() override;

  // Makes the slot current and loads its three files, then restores; the
  // loaded game runs, its play clock from the saved "duration". The slot,
  // document, grid and trail change only when the ".save" parsed.
  bool LoadSlot(int32_t slot);
  // A fresh document for a new game at the level.
  void Reset(const char* level);
  // Makes the game match the document; false when it names no level.
  bool Restore(bool reload);
  // Records where play resumes (the checkpoint's, or the current level's
  // default spawner), stores the levels in play and saves.
  void SaveProgress(CObject* checkpoint);
  // Rewrites "_global" and starts the save thread.
  void Save();
  void StartSave();
  // The save thread: writes the snapshot's three files.
  int32_t Run() override;
  // The start-screen sequence: Reset, Restore with reload, Reset, which
  // leaves nothing of the level in the document.
  void ResetToLevel(const char* level);
  bool ReloadCurrentSlot();
  // Copies the current slot's three files to the target slot.
  void CopySlot(int32_t target);
  void ClearPlayState();

  // The level's object states from the document (any thread).
  void RestoreLevelState(CLevel& level);
  // Replaces the level's member by what each of its objects writes.
  void StoreLevelState(CLevel& level);
  // A level's member as JSON text ("" when missing); replaced from text (a
  // text that does not parse drops the member); all levels' members dropped.
  std::string GetLevelStateText(const std::string& level);
  void SetLevelStateText(const std::string& level, const std::string& text);
  bool HasLevelState(const std::string& level);
  void ClearLevelStates();
  // The document as indented text.
  std::string GetDocumentText();

  void SerializeProgressRecord(CSerializer& serializer);
  void CountMapProgress();
  // The completion in percent from the pairs and the items owned.
  int32_t ComputeCompletion() const;
  void UpdateAchievement(int32_t index, int32_t progress, int32_t goal);

  // The trail is emptied with room for kTrailCapacity points.
  void ClearTrail();
  // The grid as an 8-bit 192 x 102 image, every cell hidden.
  void ResetMapReveal();
  // Quest notification, the queued map reveals and the further counter.
  void ClearNotices();
  // Played ticks including the running stretch.
  int32_t GetPlayTime() const;
  // A game runs from its start or load from the menu until the start
  // screen's fresh document: only then is anything saved, and its play
  // clock runs.
  bool IsGameRunning() const { return m_iPlayTimeStart != 0; }
  // The game runs from now; a running stretch joins the total first.
  void StartPlayClock();

  int32_t m_iSlot = 0;
  rapidjson::Document m_Document;
  int32_t m_iPlayTimeBase = 0;  // ticks
  int32_t m_iPlayTimeStart = 0; // tick counter, 0 while no game runs
  int32_t m_iResetCount = 0;
  bool m_bPendingSave = false;
  CProgressRecord m_Progress; // holds "level" and "spawner"
  CQuestProgress m_Quests;
  CItemList m_Items; // "items"
  // The render target "generated map" the map screen shows, drawn from the
  // reveal grid; made when a world map with fog art becomes current.
  CImageD3D m_FogImage;
  CImageD3D m_MapReveal; // 0 revealed, 0xFF hidden
  // World-map pixels; only appended to between ClearTrail calls.
  std::vector<CIntPair> m_lTrailPoints;
  uint32_t m_uTrailGeneration = 0; // raised whenever the trail is replaced
  CSaveSnapshot m_Snapshot;
  // Guards the document, the counters and the map areas' done-sets.
  std::recursive_mutex m_ProgressMutex;
  int32_t m_iDrainCount = 0;  // "drains"
  int32_t m_iHornsHonked = 0; // "horns_honked"
  CProgressCount m_aPairs[ProgressPair_Count];
  int32_t m_iLastProgressSaveTick = 0;
  std::atomic<size_t> m_iLastTextBytes{0}; // of the last save's text, set by the save thread
  // Counts of calls, for the log and the tests.
  int32_t m_iProgressSaves = 0;
  int32_t m_iMapProgressCounts = 0;

  bool m_bQuestNotification = false;
  int32_t m_iNoticeCounter = 0;

private:
  // The snapshot back to empty, trail storage reserved again; the trail's
  // copy stays when asked.
  void ClearSnapshot(bool keepTrail = false);
  void CopyTrailToSnapshot();
  void CopyMapToSnapshot();
  // Whether saving is off: no game runs, the setting, input playback or
  // demo mode.
  bool IsSavingOff() const;
};
