#pragma once
// The randomizer game mode: the world's items moved between the places
// where they are found. The state owns the script table's entries and one
// location per row of the difficulty's location table; a new game shuffles
// the items with a solver that keeps every location reachable, and while the
// game runs the hooks below spawn each location's placed item instead of
// its own. One state lives in the game state; main thread only.
//
// A handle names an object across levels: the id of the world-map area of
// the object's level << 16, OR the object's id. Its text form is
// "level name:object id".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLevel;
class CObject;
class CObject_Bubble;
class CObject_BubbleSpawner;
class CSerializer;

constexpr const char kRandomizerScriptTable[] = "data/text/randomizer_scripts.csv";
// The solver's per-item counters and per-location arrays.
constexpr int32_t kRandomizerMaxItems = 64;
constexpr int32_t kRandomizerMaxRows = 5000;

// The location's object, through its level's world-map area.
int32_t MakeObjectHandle(int32_t areaId, int32_t objectId);
// The handle of "level:id" on the world map: (area id << 16) | id, the level
// found among the map areas by exact name. "Unknown level %s" and -1 when no
// area names it; -1 too for an id that is no object id (1 to 65535).
int32_t ParseObjectHandle(const char* text, const CLevel& mapLevel);

// Fisher-Yates on the program-wide generator: for i from count - 1 down to
// 1, k = MinstdNext() mod (i + 1) and the two swap.
void ShuffleIndices(int32_t* array, int32_t count);

struct CRandomizerLocation
{
  int32_t m_iHandle = 0;       // "id"
  std::string m_sDefaultItem;  // the row's item, not saved
  std::string m_sPlacedItem;   // "item"
  int32_t m_iTrackerX = 0;     // "tracker" x,y; (0, 0) is no mark
  int32_t m_iTrackerY = 0;
  bool m_bRevealed = false;    // "revealed": spawned here at least once
  bool m_bCollected = false;   // "collected"
  std::weak_ptr<CObject> m_wpSpawned; // the bubble or loot out for it
  uint32_t m_uSpawnedTurn = 0;        // the bubble's turn it went out on
};

// One location table, built by a set-up and dropped at its end.
class CRandomizerTable
{
public:
  struct CRow
  {
    std::string m_sName;
    int32_t m_iHandle = -1;
    int32_t m_iTrackerX = 0;
    int32_t m_iTrackerY = 0;
    bool m_bRevealed = false;
    int32_t m_iItem = -1;
    std::vector<std::vector<int32_t>> m_lAlternatives;
  };
  struct CItem
  {
    std::string m_sName;
    int32_t m_iNeeded = 0; // at least this many of the base; 0: a plain item
    int32_t m_iBase = -1;
    bool m_bFiller = false;
  };

  // Reads the tab-separated text: the header's requirement columns from
  // column 5, one row per further line, "//" lines skipped. The handles
  // resolve on the map level (none: every handle -1, quietly). False, with
  // the reason, for a table the solver cannot take: more than 64 items or
  // 5000 rows, or a requirement no row can ever meet; the table is then
  // empty.
  bool Parse(const char* text, size_t length, const CLevel* mapLevel, std::string& reason);
  // The shortfall of an alternative under the owned counts.
  int32_t Shortfall(const std::vector<int32_t>& alternative, const int32_t* owned) const;
  bool IsReachable(const CRow& row, const int32_t* owned) const;
  int32_t FindItem(const std::string& name) const;

  std::vector<CRow> m_lRows;
  std::vector<CItem> m_lItems;
};

class CRandomizer
{
public:
  struct CScriptEntry
  {
    int32_t m_iHandle = 0; // the area id for "onload" and "onenter"
    std::string m_sText;
  };
  struct CPickupRule
  {
    int32_t m_iHandle = 0;
    std::string m_sItem;
    std::string m_sInput;
  };
  struct CQueuedInput
  {
    int32_t m_iHandle = 0;
    std::string m_sInput;
  };

  // A new seed from the clock: t = the low 32 bits of the time in seconds
  // mod (2^31 - 1) (0 becomes 1), the generator's state t x 48271 mod
  // (2^31 - 1) and the seed that state mod 900000 + 100000.
  void NewSeed();

  // Reads the script table once and the difficulty's location table, and
  // fills the location list; a new game (an empty list) also gets its
  // placement, and with spoiler set its spoiler log. False when a new game
  // got no placement (its items then stay where they are).
  bool Setup(CLevel& mapLevel, bool spoiler);
  // The script table's text parsed onto the lists; levels resolve on the map.
  void ParseScripts(const char* text, size_t length, const CLevel& mapLevel);
  // One solver attempt on the table from perm = a shuffled identity: the
  // swaps made, -1 for a failed attempt (another may succeed).
  int32_t Solve(const CRandomizerTable& table, std::vector<int32_t>& perm);
  // The spoiler log's bytes and the file written from them.
  static std::string FormatSpoilerLog(const std::vector<int32_t>& perm, const CRandomizerTable& table,
                                      const CLevel& mapLevel, int32_t seed, int32_t difficulty);
  static void WriteSpoilerLog(const std::vector<int32_t>& perm, const CRandomizerTable& table, const CLevel& mapLevel,
                              int32_t seed, int32_t difficulty, const char* path);
  // "randomizer_" + difficulty + "_" + seed + ".csv".
  static std::string SpoilerLogName(int32_t seed, int32_t difficulty);
  // The generator's state for the seed and difficulty: h = seed, + 1000000
  // on hard, + 2000000 on veryhard; h x 104729 in 32 bits, unsigned, mod
  // (2^31 - 1), 0 becoming 1; h = 0 gives 104729.
  static uint32_t SeedState(int32_t seed, int32_t difficulty);

  // During play; each returns at once while the location list is empty.
  void OnLevelLoaded(CLevel& level);
  void OnLevelEntered(CLevel& level);
  // The object is about to give its reward: true when the randomizer gives
  // the location's placed item instead.
  bool OnPickupCollected(CObject& source, CObject* collector);
  // A bubble carrying the object was collected: true when handled.
  bool OnBubbleCollected(CObject& carried, CObject_Bubble& bubble);
  // The input for the object of the handle, at once when its level runs,
  // else queued until it loads.
  void SendInput(int32_t handle, const char* input);
  // The bubble spawner behind a bonus objective's impulses (through forward
  // repeaters), or null.
  CObject_BubbleSpawner* FindLocationSpawner(CObject& object);

  // The location of the handle, or null.
  CRandomizerLocation* FindLocation(int32_t handle);
  // The object's location (an object of a level without a map area, or a
  // run-time object, is never one), or null.
  CRandomizerLocation* FindLocationOf(const CObject& object);
  // The map screen's marks: each location of the area not collected yet that
  // has a tracker position, in list order.
  void ForEachUncollected(int32_t areaId, const std::function<void(const CRandomizerLocation&)>& visit) const;

  bool m_bScriptsLoaded = false;
  std::vector<CScriptEntry> m_lOnLoadScripts;
  std::vector<CScriptEntry> m_lOnEnterScripts;
  std::vector<CPickupRule> m_lPickupRules;
  std::vector<CScriptEntry> m_lReplacementScripts;
  std::vector<int32_t> m_lSkipOnPickup;
  int32_t m_iSeed = -1;      // "randomizer_seed"
  int32_t m_iDifficulty = 1; // 0 legacy, 1 normal, 2 hard, 3 veryhard
  std::vector<CRandomizerLocation> m_lLocations;
  std::vector<CQueuedInput> m_lQueuedInputs;
  // The tracker gift while it is out: it is not given twice.
  std::weak_ptr<CObject> m_wpTrackerGift;
};

// The game's one randomizer state (the game state's).
CRandomizer& GetRandomizer();

// The save record's "randomizer" and "randomizer_impulses" in every
// serializer mode.
void SerializeRandomizerLocations(CSerializer& s, std::vector<CRandomizerLocation>& list);
void SerializeRandomizerInputs(CSerializer& s, std::vector<CRandomizer::CQueuedInput>& list);
