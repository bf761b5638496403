// The randomizer's set-up: the script and location tables, the seed, the
// placement solver and the spoiler log; and its two save lists. The hooks
// of play are in Kestrune_RandomizerPlay.cpp.
#include "Kestrune_Randomizer.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Serializer.h"
#include "Vantro/Str.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The prime 2^31 - 1 that the minstd generator works modulo. Its states run from 1 to 2147483646;
// a state of 0 would yield 0 for ever, hence the checks for zero below.
constexpr uint32_t kMinstdModulus = 2147483647u;
// Multiplied into the seed by SeedState. A different factor would give existing seeds different
// placements.
constexpr uint32_t kSeedFactor = 104729u;
constexpr const char kUnknownLevel[] = "Unknown level %s";
// This location must not end up with the item below: Solve rejects a finished placement that pairs
// them, and Setup then tries again.
constexpr const char kGuardedLocation[] = "Wl. 64: Underbelly I Right";
constexpr const char kGuardedItem[] = "reward_fruit_big";
// Indexed by difficulty. Entry 0 is null because Setup returns before the lookup for difficulty 0
// and maps values outside 1 to 3 to 1.
const char* const kLocationTables[4] = {nullptr, "data/text/randomizer_normal.csv", "data/text/randomizer_hard.csv",
                                        "data/text/randomizer_veryhard.csv"};
// A table that no attempt can place is reported rather than retried for ever.
constexpr int32_t kMaxSolveAttempts = 1000;

bool IsComment(const std::string& key) { return key.compare(0, 2, "//") == 0; }

// Field n (from 0) of a tab-separated value; "" past the last.
std::string Field(const std::string& value, int n)
{
  size_t start = 0;
  for (int i = 0; i < n; ++i)
  {
    const size_t tab = value.find('\t', start);
    if (tab == std::string::npos)
      return std::string();
    start = tab + 1;
  }
  const size_t end = value.find('\t', start);
  // For "a\tb\tc" and n = 1 the loop leaves start at 2, the next tab is at 3, and the result is
  // "b".
  return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Empty pieces are kept, so a piece's index is its column: "1,,1" gives three pieces and "" gives
// one empty piece. The result is never an empty vector.
std::vector<std::string> SplitAll(const std::string& text, char separator)
{
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;)
  {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos)
      return pieces;
    start = at + 1;
  }
}

const CObject_Map_Area* FindAreaOfLevel(const CLevel& mapLevel, const std::string& level)
{
  for (const std::shared_ptr<CObject>& object : mapLevel.m_lObjects)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(object.get());
    if (area && area->m_sLevel == level)
      return area;
  }
  return nullptr;
}

// Shows an error and returns -1 for an unknown level; ParseScripts then drops that line and goes
// on.
int32_t AreaIdOfLevel(const CLevel& mapLevel, const std::string& level)
{
  const CObject_Map_Area* area = FindAreaOfLevel(mapLevel, level);
  if (!area)
  {
    CKestrune::ShowError(kUnknownLevel, level.c_str());
    return -1;
  }
  return area->m_iId;
}

const char* DifficultyName(int32_t difficulty)
{
  return difficulty >= 0 && difficulty <= 3 ? kRandomizerDifficultyNames[difficulty] : kRandomizerDifficultyNames[1];
}

// Brings a number into the generator's valid range, with 0 replaced by 1.
uint32_t Reduced(uint32_t state)
{
  state %= kMinstdModulus;
  return state == 0 ? 1 : state;
}
} // namespace

int32_t MakeObjectHandle(int32_t areaId, int32_t objectId)
{
  // Area id in the high 16 bits, object id in the low 16: area 3 and object 18 give 3 * 65536 + 18
  // = 196626. The shift is done unsigned so that it cannot overflow a signed int.
  return static_cast<int32_t>((static_cast<uint32_t>(areaId) << 16) | (static_cast<uint32_t>(objectId) & 0xFFFFu));
}

int32_t ParseObjectHandle(const char* text, const CLevel& mapLevel)
{
  const std::string whole = text ? text : "";
  const size_t colon = whole.find(':');
  const std::string level = whole.substr(0, colon);
  // The text is a level name, a colon and an object id. Without a colon the id becomes 0, which
  // the range check below turns into -1.
  const int id = colon == std::string::npos ? 0 : StrToInt(whole.substr(colon + 1));
  const CObject_Map_Area* area = FindAreaOfLevel(mapLevel, level);
  if (!area)
  {
    CKestrune::ShowError(kUnknownLevel, level.c_str());
    return -1;
  }
  // An id outside the object ids would spill into the area's bits.
  if (id < 1 || id > 0xFFFF || area->m_iId < 1 || area->m_iId > 0x7FFF)
    return -1;
  // With the area at most 0x7FFF the sign bit stays clear, so a valid handle is positive and can't
  // be confused with the -1 that means none.
  return MakeObjectHandle(area->m_iId, id);
}

void ShuffleIndices(int32_t* array, int32_t count)
{
  // Fisher-Yates from the end: for count 5 the first draw picks k from 0 to 4, the next from 0 to
  // 3. It takes count - 1 draws, none for a count of 0 or 1. The number and order of draws are
  // part of what a seed means, so changing them changes the placements.
  for (int32_t i = count - 1; i >= 1; --i)
  {
    const int32_t k = static_cast<int32_t>(MinstdNext() % static_cast<uint32_t>(i + 1));
    std::swap(array[i], array[k]);
  }
}

CRandomizer& GetRandomizer() { return GetGameState().m_Randomizer; }

// ---------------------------------------------------------------------------
// Tables

int32_t CRandomizerTable::FindItem(const std::string& name) const
{
  for (size_t i = 0; i < m_lItems.size(); ++i)
  {
    if (m_lItems[i].m_sName == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Fills the table from tab-separated text whose first entry is the header. Header titles from the
// fifth value column on become the first items, so requirement column j is also item index j;
// items that first appear in rows are appended after them. With a null map level the handles stay
// -1.
bool CRandomizerTable::Parse(const char* text, size_t length, const CLevel* mapLevel, std::string& reason)
{
  m_lRows.clear();
  m_lItems.clear();
  m_lItems.reserve(kRandomizerMaxItems);
  CStringTable lines;
  lines.Parse(text, length, '\t');
  // Empty text is accepted as a table without rows; for a new game Setup then returns false.
  if (lines.m_lEntries.empty())
    return true;
  const std::string& header = lines.m_lEntries[0].m_sValue;
  const std::vector<std::string> titles = SplitAll(header, '\t');
  int32_t columns = 0;
  // The four titles before these belong to the fixed columns: item, handle, tracker and revealed.
  // A title starts as no filler, because a row may require it.
  for (size_t j = 4; j < titles.size(); ++j, ++columns)
    m_lItems.push_back(CItem{titles[j], 0, -1, false});
  // Leaves no half-filled table behind. The reason arrives as a finished string, so it may be
  // built from names in the lists that are cleared here.
  auto refuse = [&](const std::string& why) {
    reason = why;
    m_lRows.clear();
    m_lItems.clear();
    return false;
  };
  // Solve counts owned items in an array of kRandomizerMaxItems, so a larger table would index
  // past its end.
  if (static_cast<int32_t>(m_lItems.size()) > kRandomizerMaxItems)
    return refuse("more than 64 items");

  for (size_t e = 1; e < lines.m_lEntries.size(); ++e)
  {
    const CStringTable::CEntry& line = lines.m_lEntries[e];
    if (IsComment(line.m_sName))
      continue;
    if (static_cast<int32_t>(m_lRows.size()) >= kRandomizerMaxRows)
      return refuse("more than 5000 rows");
    const std::vector<std::string> cells = SplitAll(line.m_sValue, '\t');
    // Lines may have fewer cells than the header; the missing ones read as empty, which for a
    // requirement column means no requirement.
    auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::string(); };
    CRow row;
    row.m_sName = line.m_sName;
    const std::string item = cell(0);
    row.m_iItem = FindItem(item);
    if (row.m_iItem < 0)
    {
      if (static_cast<int32_t>(m_lItems.size()) >= kRandomizerMaxItems)
        return refuse("more than 64 items");
      row.m_iItem = static_cast<int32_t>(m_lItems.size());
      // An item that is no column title starts as filler: no requirement names it directly, so
      // Solve may trade it away. The counting pass further down takes that status back from items
      // that are counted.
      m_lItems.push_back(CItem{item, 0, -1, true});
    }
    const std::string handle = cell(1);
    row.m_iHandle = mapLevel ? ParseObjectHandle(handle.c_str(), *mapLevel) : -1;
    const std::string tracker = cell(2);
    if (!tracker.empty())
    {
      // "12,7" gives x 12 and y 7; without a comma the whole text is x and y is 0.
      const size_t comma = tracker.find(',');
      row.m_iTrackerX = StrToInt(tracker.substr(0, comma));
      row.m_iTrackerY = comma == std::string::npos ? 0 : StrToInt(tracker.substr(comma + 1));
    }
    row.m_bRevealed = StrToInt(cell(3)) != 0;

    // One alternative per piece of the longest cell; a shorter cell goes on
    // with its last piece.
    std::vector<std::vector<std::string>> pieces(static_cast<size_t>(columns));
    size_t alternatives = 0;
    for (int32_t j = 0; j < columns; ++j)
    {
      const std::string text = cell(4 + static_cast<size_t>(j));
      if (text.empty())
        continue;
      pieces[j] = SplitAll(text, ',');
      alternatives = std::max(alternatives, pieces[j].size());
    }
    // Take column A with "1,0" and column B with "1". That makes two alternatives: the first needs
    // A and B, the second only B, because B's single piece carries on. A row whose requirement
    // cells are all empty gets no alternatives and is open from the start.
    row.m_lAlternatives.resize(alternatives);
    for (size_t k = 0; k < alternatives; ++k)
    {
      for (int32_t j = 0; j < columns; ++j)
      {
        const std::vector<std::string>& own = pieces[j];
        if (!own.empty() && (k < own.size() ? own[k] : own.back()) == "1")
          row.m_lAlternatives[k].push_back(j);
      }
    }
    m_lRows.push_back(std::move(row));
  }

  for (CItem& item : m_lItems)
  {
    // A title such as "key:3" asks for three of the item "key": m_iNeeded becomes 3 and m_iBase
    // the index of "key". This waits until the rows are read, since the base item may first appear
    // in the last of them.
    const size_t colon = item.m_sName.find(':');
    if (colon == std::string::npos || colon + 1 == item.m_sName.size())
      continue;
    item.m_iNeeded = StrToInt(item.m_sName.substr(colon + 1));
    item.m_iBase = FindItem(item.m_sName.substr(0, colon));
    if (item.m_iBase < 0)
      return refuse("'" + item.m_sName + "' counts an item no row holds");
    // Copies of a counted item matter, so Solve must not treat them as filler to be swapped away.
    m_lItems[static_cast<size_t>(item.m_iBase)].m_bFiller = false;
  }

  // Every requirement must be one the rows can meet, or no attempt places
  // the table.
  std::vector<int32_t> held(m_lItems.size(), 0);
  for (const CRow& row : m_lRows)
    ++held[static_cast<size_t>(row.m_iItem)];
  for (const CRow& row : m_lRows)
  {
    for (const std::vector<int32_t>& alternative : row.m_lAlternatives)
    {
      for (int32_t index : alternative)
      {
        const CItem& item = m_lItems[static_cast<size_t>(index)];
        // A counted item is measured by the rows that hold its base, a plain one by rows that hold
        // the item itself. For "key:3" at least three rows must hold "key".
        const bool met = item.m_iNeeded > 0 ? held[static_cast<size_t>(item.m_iBase)] >= item.m_iNeeded
                                            : held[static_cast<size_t>(index)] > 0;
        if (!met)
          return refuse("'" + row.m_sName + "' requires '" + item.m_sName + "', which the rows do not hold");
      }
    }
  }
  return true;
}

// Counts the item copies still missing from one alternative. With one "key" owned, an alternative
// of "key:3" and an unowned plain item is 2 + 1 = 3 short. The owned array must have an entry for
// every item of the table.
int32_t CRandomizerTable::Shortfall(const std::vector<int32_t>& alternative, const int32_t* owned) const
{
  int32_t shortfall = 0;
  for (int32_t index : alternative)
  {
    const CItem& item = m_lItems[static_cast<size_t>(index)];
    if (item.m_iNeeded > 0)
    {
      const int32_t have = owned[item.m_iBase];
      if (have < item.m_iNeeded)
        shortfall += item.m_iNeeded - have;
    }
    else if (owned[index] == 0)
      shortfall += 1;
  }
  return shortfall;
}

bool CRandomizerTable::IsReachable(const CRow& row, const int32_t* owned) const
{
  // Alternatives are joined by "or", the items within one by "and"; no alternatives at all means
  // no requirement.
  if (row.m_lAlternatives.empty())
    return true;
  for (const std::vector<int32_t>& alternative : row.m_lAlternatives)
  {
    if (Shortfall(alternative, owned) == 0)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Scripts

void CRandomizer::ParseScripts(const char* text, size_t length, const CLevel& mapLevel)
{
  // Appends to the lists without clearing them, so a second call would double the entries; Setup
  // prevents that with m_bScriptsLoaded. Lines with an unknown key, or whose level or handle does
  // not resolve, are skipped.
  CStringTable lines;
  lines.Parse(text, length, '\t');
  for (const CStringTable::CEntry& line : lines.m_lEntries)
  {
    const std::string& key = line.m_sName;
    if (IsComment(key))
      continue;
    const std::string first = Field(line.m_sValue, 0);
    if (key == "onload" || key == "onenter")
    {
      const int32_t area = AreaIdOfLevel(mapLevel, first);
      if (area < 0)
        continue;
      (key == "onload" ? m_lOnLoadScripts : m_lOnEnterScripts).push_back(CScriptEntry{area, Field(line.m_sValue, 1)});
    }
    else if (key == "onpickup")
    {
      // Here the handle is the second field, unlike in the two kinds below; the first field goes
      // into the rule as text.
      const int32_t handle = ParseObjectHandle(Field(line.m_sValue, 1).c_str(), mapLevel);
      if (handle != -1)
        m_lPickupRules.push_back(CPickupRule{handle, first, Field(line.m_sValue, 2)});
    }
    else if (key == "replace_script")
    {
      const int32_t handle = ParseObjectHandle(first.c_str(), mapLevel);
      if (handle != -1)
        m_lReplacementScripts.push_back(CScriptEntry{handle, Field(line.m_sValue, 1)});
    }
    else if (key == "skip_onpickup")
    {
      const int32_t handle = ParseObjectHandle(first.c_str(), mapLevel);
      if (handle != -1)
        m_lSkipOnPickup.push_back(handle);
    }
  }
}

// ---------------------------------------------------------------------------
// Set-up

void CRandomizer::NewSeed()
{
  // The main menu makes a seed for its empty slots: while an input
  // recording runs or plays, the clock would set the program's generator
  // apart from the recorded one, so the recording's own state stands in.
  CFrameServices& services = GetFrameServices();
  const bool recorded = services.IsRecordingInput() || services.IsPlayingInput();
  uint32_t t = recorded ? g_uMinstdState % kMinstdModulus
                        : static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu) % kMinstdModulus;
  if (t == 0)
    t = 1;
  // This reseeds the program's shared generator and leaves it so; unlike Setup, nothing is put
  // back afterwards.
  g_uMinstdState = t;
  // The remainder is 0 to 899999, so the seed is a six-digit number from 100000 to 999999.
  m_iSeed = static_cast<int32_t>(MinstdNext() % 900000u + 100000u);
}

uint32_t CRandomizer::SeedState(int32_t seed, int32_t difficulty)
{
  // The offsets exceed the largest seed NewSeed makes, so the same seed on another difficulty
  // starts from a different number. Seed 123456 on difficulty 2 gives 1123456; times 104729,
  // wrapped to 32 bits, that is 1694306432, which is already below the modulus. The wrap is part
  // of the result: widening the product would change the placements.
  uint32_t h = static_cast<uint32_t>(seed);
  if (difficulty == 2)
    h += 1000000u;
  else if (difficulty == 3)
    h += 2000000u;
  if (h == 0)
    return kSeedFactor;
  return Reduced(h * kSeedFactor);
}

// Serves both a new game and a loaded one, told apart by whether the location list is empty, so a
// save's list must be read before this call. Returns true when a placement was solved or already
// existed. After a failed solve it returns false, yet the locations are filled with their own
// items.
bool CRandomizer::Setup(CLevel& mapLevel, bool spoiler)
{
  if (m_iDifficulty == 0)
  {
    CKestrune::ShowError("Legacy randomizer mode is deprecated");
    return false;
  }
  if (!m_bScriptsLoaded)
  {
    std::string text;
    if (!FileReadText(kRandomizerScriptTable, text))
    {
      CKestrune::ShowError("Can't load %s", kRandomizerScriptTable);
      return false;
    }
    ParseScripts(text.data(), text.size(), mapLevel);
    m_bScriptsLoaded = true;
  }

  const int32_t difficulty = m_iDifficulty >= 1 && m_iDifficulty <= 3 ? m_iDifficulty : 1;
  const char* path = kLocationTables[difficulty];
  CRandomizerTable table;
  std::string text;
  if (!FileReadText(path, text))
    CKestrune::ShowError("Can't load '%s'", path);
  else
  {
    std::string reason;
    if (!table.Parse(text.data(), text.size(), &mapLevel, reason))
      CKestrune::ShowError("Randomizer table '%s' refused: %s", path, reason.c_str());
  }

  // Must be read before the resize below, which would make a new game look like a loaded one.
  const bool newGame = m_lLocations.empty();
  const size_t rows = table.m_lRows.size();
  // Entries of a loaded game are matched to rows by position, not by handle, so reordering the
  // rows of a table would attach saved items to other locations.
  m_lLocations.resize(rows);
  for (size_t i = 0; i < rows; ++i)
  {
    const CRandomizerTable::CRow& row = table.m_lRows[i];
    CRandomizerLocation& location = m_lLocations[i];
    location.m_iHandle = row.m_iHandle;
    location.m_sDefaultItem = table.m_lItems[static_cast<size_t>(row.m_iItem)].m_sName;
    location.m_iTrackerX = row.m_iTrackerX;
    location.m_iTrackerY = row.m_iTrackerY;
    // The table can only switch this on; a location revealed during play stays revealed after
    // loading.
    if (row.m_bRevealed)
      location.m_bRevealed = true;
  }
  // A loaded game keeps its placed items and does not run the solver again.
  if (!newGame)
    return true;
  if (rows == 0)
    return false;

  // The solver runs on the shared generator from a state derived from the seed, so the same seed,
  // difficulty and table give the same placement. The previous state is put back afterwards, so
  // the rest of the program does not notice the draws.
  const uint32_t kept = g_uMinstdState;
  g_uMinstdState = SeedState(m_iSeed, m_iDifficulty);
  std::vector<int32_t> perm;
  int32_t result = -1;
  // The generator is not reseeded between attempts, so each retry continues the sequence and
  // starts from another shuffle. A result of 0 is a success that needed no swaps.
  for (int32_t attempt = 0; attempt < kMaxSolveAttempts && result == -1; ++attempt)
    result = Solve(table, perm);
  g_uMinstdState = Reduced(kept);
  if (result < 0)
  {
    // Every item then stays where it is: the game can still be finished.
    CKestrune::ShowError("Randomizer: no placement for seed %i on %s", m_iSeed, DifficultyName(m_iDifficulty));
    // perm already has one entry per row, because Solve sizes it at its start and at least one
    // attempt has run.
    for (size_t i = 0; i < rows; ++i)
      perm[i] = static_cast<int32_t>(i);
  }
  else if (spoiler)
    WriteSpoilerLog(perm, table, mapLevel, m_iSeed, m_iDifficulty, SpoilerLogName(m_iSeed, m_iDifficulty).c_str());
  for (size_t i = 0; i < rows; ++i)
  {
    // perm[i] is the row whose item goes to location i: perm[4] = 9 puts the item of row 9 at
    // location 4.
    const CRandomizerTable::CRow& source = table.m_lRows[static_cast<size_t>(perm[i])];
    m_lLocations[i].m_sPlacedItem = table.m_lItems[static_cast<size_t>(source.m_iItem)].m_sName;
  }
  return result >= 0;
}

// ---------------------------------------------------------------------------
// Solver

int32_t CRandomizer::Solve(const CRandomizerTable& table, std::vector<int32_t>& perm)
{
  // Shuffles the items over the locations, then plays the table through: each pass collects what
  // the owned items open. When a pass opens nothing, a missing required item is swapped with a
  // filler at a location already reached. Returns the number of swaps once every location is
  // reached, or -1 when this attempt cannot go on.
  const int32_t count = static_cast<int32_t>(table.m_lRows.size());
  perm.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    perm[i] = i;
  ShuffleIndices(perm.data(), count);

  // Reads through perm, so the answer changes as soon as two entries are swapped.
  auto held = [&](int32_t location) { return table.m_lRows[static_cast<size_t>(perm[location])].m_iItem; };
  auto filler = [&](int32_t item) { return table.m_lItems[static_cast<size_t>(item)].m_bFiller; };

  int32_t owned[kRandomizerMaxItems] = {};
  // 0 means not reached yet; otherwise the number, from 1, of the pass that reached the location.
  std::vector<int32_t> stamps(static_cast<size_t>(count), 0);
  // Reached locations that still hold a filler item: the places where a required item can be put.
  std::vector<int32_t> fillers;
  std::vector<int32_t> blocked;
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::vector<int32_t> missing;
  fillers.reserve(static_cast<size_t>(count));
  blocked.reserve(static_cast<size_t>(count));
  int32_t swaps = 0;
  int32_t reachedTotal = 0;
  // The alternative being opened (row, index) and the location it opens.
  int32_t rememberedRow = -1;
  int32_t rememberedAlternative = -1;
  int32_t target = -1;

  int32_t pass = 0;
  while (reachedTotal < count)
  {
    const int32_t stamp = pass + 1;
    blocked.clear();
    int32_t reached = 0;
    for (int32_t j = 0; j < count; ++j)
    {
      if (stamps[j] != 0)
        continue;
      // Items found earlier in this sweep already count, so one pass can open a chain of rows that
      // happen to stand in the right order.
      if (table.IsReachable(table.m_lRows[static_cast<size_t>(j)], owned))
      {
        stamps[j] = stamp;
        ++owned[held(j)];
        if (filler(held(j)))
          fillers.push_back(j);
        ++reached;
      }
      else
        blocked.push_back(j);
    }
    reachedTotal += reached;
    if (reached > 0)
    {
      // Something opened, so sweep again with the larger set of items before swapping anything.
      pass = stamp;
      continue;
    }

    ShuffleIndices(fillers.data(), static_cast<int32_t>(fillers.size()));
    for (int32_t i = 0; i < count; ++i)
      order[i] = i;
    ShuffleIndices(order.data(), count);
    ShuffleIndices(blocked.data(), static_cast<int32_t>(blocked.size()));

    // Keep working on the alternative chosen at an earlier dead end until its location is reached,
    // so that swaps do not scatter over many half-met requirements.
    if (rememberedRow < 0 || target < 0 || stamps[target] != 0)
    {
      for (int32_t b : blocked)
      {
        const auto& alternatives = table.m_lRows[static_cast<size_t>(b)].m_lAlternatives;
        // A blocked row has at least one alternative, since a row without any is reachable, so the
        // remainder is never taken by 0.
        const int32_t k = static_cast<int32_t>(MinstdNext() % static_cast<uint32_t>(alternatives.size()));
        rememberedRow = b;
        rememberedAlternative = k;
        // Each missing copy uses up one filler location, so the choice must fit the number
        // available. If no choice fits, the last one tried is used for this swap, and the next
        // dead end chooses afresh.
        if (table.Shortfall(alternatives[static_cast<size_t>(k)], owned) <= static_cast<int32_t>(fillers.size()))
        {
          target = b;
          break;
        }
      }
    }
    const std::vector<int32_t>& alternative =
      table.m_lRows[static_cast<size_t>(rememberedRow)].m_lAlternatives[static_cast<size_t>(rememberedAlternative)];

    missing.clear();
    for (int32_t index : alternative)
    {
      const CRandomizerTable::CItem& item = table.m_lItems[static_cast<size_t>(index)];
      if (item.m_iNeeded > 0)
      {
        // One entry per missing copy: "key:3" with one "key" owned adds two, which also makes it
        // twice as likely to be drawn below.
        for (int32_t n = item.m_iNeeded - owned[item.m_iBase]; n > 0; --n)
          missing.push_back(index);
      }
      else if (owned[index] == 0)
        missing.push_back(index);
    }
    // Also keeps the remainder below from dividing by zero.
    if (missing.empty())
      return -1;
    const int32_t entry = missing[MinstdNext() % static_cast<uint32_t>(missing.size())];
    const int32_t base = table.m_lItems[static_cast<size_t>(entry)].m_iBase;
    // Rows hold "key", not "key:3", so for a counted requirement the base item is the one to move.
    const int32_t wanted = base >= 0 ? base : entry;

    int32_t source = -1;
    for (int32_t location : order)
    {
      // Only copies at unreached locations will do; those at reached ones are already counted in
      // owned. The shuffled order makes the choice among several copies random.
      if (stamps[location] == 0 && held(location) == wanted)
      {
        source = location;
        break;
      }
    }
    if (source < 0)
      return -1;

    int32_t given = -1;
    // Searches from the newest pass back to the first, so the required item lands at a location
    // reached as late as possible rather than near the start. The shuffle above varies the choice
    // within a pass.
    for (int32_t r = pass; r >= 1 && given < 0; --r)
    {
      for (size_t i = fillers.size(); i-- > 0;)
      {
        if (stamps[fillers[i]] == r)
        {
          given = fillers[i];
          // The location is about to receive a required item and must not be offered as filler
          // again.
          fillers.erase(fillers.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    if (given < 0)
      return -1;
    ++swaps;
    // Must be read before the swap, after which this location holds the wanted item.
    const int32_t fillerItem = held(given);
    std::swap(perm[given], perm[source]);
    // The receiving location is already stamped and will not be collected again, so its change of
    // item is booked by hand. The other location is still unreached and counts when a later pass
    // gets there.
    ++owned[wanted];
    --owned[fillerItem];
    // That was the last missing copy, so the alternative is now met and the next dead end may
    // choose another. Otherwise the choice stays for the copies still to be placed.
    if (missing.size() == 1)
    {
      rememberedRow = -1;
      rememberedAlternative = -1;
      target = -1;
    }
    pass = stamp;
  }

  // Checked on the finished placement, since swaps may still move items until then; a match costs
  // the whole attempt.
  for (int32_t j = 0; j < count; ++j)
  {
    if (table.m_lRows[static_cast<size_t>(j)].m_sName == kGuardedLocation)
    {
      if (table.m_lItems[static_cast<size_t>(held(j))].m_sName == kGuardedItem)
        return -1;
      break;
    }
  }
  return swaps;
}

// ---------------------------------------------------------------------------
// Spoiler log

std::string CRandomizer::SpoilerLogName(int32_t seed, int32_t difficulty)
{
  // Seed and difficulty are both in the name, so repeating the same pair writes to the same file.
  char piece[256];
  std::string name = "randomizer_";
  name += StrFormat256(piece, "%s", DifficultyName(difficulty));
  name += "_";
  name += StrFormat256(piece, "%i", seed);
  name += ".csv";
  return name;
}

std::string CRandomizer::FormatSpoilerLog(const std::vector<int32_t>& perm, const CRandomizerTable& table,
                                          const CLevel& mapLevel, int32_t seed, int32_t difficulty)
{
  char line[256];
  std::string text = StrFormat256(line, "difficulty: %s\r\n", DifficultyName(difficulty));
  text += StrFormat256(line, "seed: %i\r\n\r\n", seed);
  for (size_t i = 0; i < table.m_lRows.size() && i < perm.size(); ++i)
  {
    const CRandomizerTable::CRow& row = table.m_lRows[i];
    const int32_t handle = row.m_iHandle;
    const char* level = "";
    if (handle != -1)
    {
      const auto* area = dynamic_cast<const CObject_Map_Area*>(mapLevel.FindById(handle >> 16, true));
      // Undoes MakeObjectHandle: 196626 >> 16 is area 3, and the low 16 bits printed below are
      // object 18.
      if (area)
        level = area->m_sLevel.c_str();
    }
    const CRandomizerTable::CItem& placed =
      table.m_lItems[static_cast<size_t>(table.m_lRows[static_cast<size_t>(perm[i])].m_iItem)];
    text += StrFormat256(line, "%s\t%s:%i\t%s\r\n", row.m_sName.c_str(), level,
                         static_cast<int>(static_cast<uint32_t>(handle) & 0xFFFFu), placed.m_sName.c_str());
  }
  return text;
}

void CRandomizer::WriteSpoilerLog(const std::vector<int32_t>& perm, const CRandomizerTable& table,
                                  const CLevel& mapLevel, int32_t seed, int32_t difficulty, const char* path)
{
  const std::string text = FormatSpoilerLog(perm, table, mapLevel, seed, difficulty);
  // A failed write is logged and nothing more; Setup goes on with the placement.
  if (!FileWriteAll(path, text.data(), static_cast<int>(text.size())))
    LogPrintF("Could not write the spoiler log %s", 1, path);
}

// ---------------------------------------------------------------------------
// Save lists

namespace
{
// The least bytes one element takes in a binary save.
constexpr int kSmallestBinaryLocation = 18;
// Used to bound the stored count while reading, so these must not exceed the real least size of an
// element: too large a value would reject intact lists. Adjust them when the fields below change.
constexpr int kSmallestBinaryInput = 8;

// Null for a missing member as well as for one that is no array; the caller reads both as an empty
// list.
const rapidjson::Value* FindArray(CSerializer& s, const char* key)
{
  if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return nullptr;
  auto member = s.m_pJsonValue->FindMember(key);
  return member == s.m_pJsonValue->MemberEnd() || !member->value.IsArray() ? nullptr : &member->value;
}

// A flag saved as a JSON boolean (a number is read too), omitted when false.
void SerializeFlag(CSerializer& s, const char* key, bool* member)
{
  if (s.m_iMode == CSerializer::Mode_ReadJson)
  {
    // FindMember needs a JSON object; SerializeList sees to that by passing an empty object in
    // place of any other element.
    auto found = s.m_pJsonValue->FindMember(key);
    const rapidjson::Value* value = found == s.m_pJsonValue->MemberEnd() ? nullptr : &found->value;
    *member = value && (value->IsBool() ? value->GetBool() : value->IsNumber() && value->GetDouble() != 0.0);
  }
  else if (s.m_iMode == CSerializer::Mode_WriteJson)
  {
    if (*member)
      s.m_pJsonValue->AddMember(rapidjson::Value(key, *s.m_pJsonAllocator), rapidjson::Value(true), *s.m_pJsonAllocator);
  }
  else
    s.SerializeByte(key, member, false);
}

// The order of the calls is the binary layout, for reading and writing alike. The default item is
// not stored, because Setup fills it in from the table.
void SerializeLocation(CSerializer& s, CRandomizerLocation& location)
{
  s.SerializeInt("id", &location.m_iHandle, 0);
  s.SerializeString("item", &location.m_sPlacedItem, "");
  SerializeFlag(s, "collected", &location.m_bCollected);
  SerializeFlag(s, "revealed", &location.m_bRevealed);
  // The two coordinates are separate members, so they pass through a local pair; the copy back is
  // what delivers them when reading.
  CIntPair tracker{location.m_iTrackerX, location.m_iTrackerY};
  s.SerializeIntPair("tracker", &tracker, CIntPair{0, 0});
  location.m_iTrackerX = tracker.x;
  location.m_iTrackerY = tracker.y;
}

void SerializeInput(CSerializer& s, CRandomizer::CQueuedInput& input)
{
  s.SerializeInt("id", &input.m_iHandle, 0);
  s.SerializeString("input", &input.m_sInput, "");
}

// The member's array in every mode, element by element.
template <typename T, typename Visit>
void SerializeList(CSerializer& s, const char* key, std::vector<T>& list, int smallest, Visit visit)
{
  switch (s.m_iMode)
  {
  case CSerializer::Mode_ReadJson:
  {
    const rapidjson::Value* array = FindArray(s, key);
    if (!array)
    {
      list.clear();
      break;
    }
    list.assign(array->Size(), T());
    // Stands in for an element that is no object, which then takes its defaults. Skipping it would
    // shift the later entries, and locations are matched to table rows by position.
    rapidjson::Value empty(rapidjson::kObjectType);
    for (rapidjson::SizeType i = 0; i < array->Size(); ++i)
    {
      const rapidjson::Value& element = (*array)[i];
      // Each element gets a serializer of its own rooted at that element, so its keys are looked
      // up there and not in the parent object.
      CSerializer reader;
      reader.m_iMode = CSerializer::Mode_ReadJson;
      reader.m_pJsonValue = const_cast<rapidjson::Value*>(element.IsObject() ? &element : &empty);
      visit(reader, list[i]);
    }
    break;
  }
  case CSerializer::Mode_WriteJson:
  {
    if (!s.m_pJsonValue || !s.m_pJsonValue->IsObject() || !s.m_pJsonAllocator)
      break;
    // AddMember does not look for an existing key, so without this a second write would leave two
    // members of the same name. It also removes the old list when the new one is empty.
    s.m_pJsonValue->RemoveMember(key);
    if (list.empty())
      break;
    JsonAllocator& allocator = *s.m_pJsonAllocator;
    rapidjson::Value array(rapidjson::kArrayType);
    for (T& each : list)
    {
      rapidjson::Value element(rapidjson::kObjectType);
      CSerializer writer;
      writer.m_iMode = CSerializer::Mode_WriteJson;
      writer.m_pJsonValue = &element;
      writer.m_pJsonAllocator = &allocator;
      visit(writer, each);
      // PushBack moves the value out of element, which is why a new one is made in each round.
      array.PushBack(element, allocator);
    }
    s.m_pJsonValue->AddMember(rapidjson::Value(key, allocator), array, allocator);
    break;
  }
  case CSerializer::Mode_ReadBinary:
  {
    int32_t count = 0;
    if (!s.m_pStream || s.m_pStream->Remaining() < 4 || !s.m_pStream->Read(count))
    {
      list.clear();
      break;
    }
    // A count the bytes cannot hold is damage, not a list to make room for.
    if (count < 0 || count > s.m_pStream->Remaining() / smallest)
    {
      s.m_pStream->MarkReadFailed();
      list.clear();
      break;
    }
    list.assign(static_cast<size_t>(count), T());
    for (T& each : list)
      visit(s, each);
    break;
  }
  case CSerializer::Mode_WriteBinary:
    if (!s.m_pStream)
      break;
    // The count is written even for an empty list, since the binary form has no keys to show that
    // it is absent.
    s.m_pStream->Write(static_cast<int32_t>(list.size()));
    for (T& each : list)
      visit(s, each);
    break;
  case CSerializer::Mode_Defaults: list.clear(); break;
  case CSerializer::Mode_PropertyList:
  case CSerializer::Mode_ArtProperties: break;
  default: ReportAssert(__FILE__, __LINE__); break;
  }
}
} // namespace

// The list's emptiness after loading matters: Setup takes an empty list for a new game and solves
// a placement.
void SerializeRandomizerLocations(CSerializer& s, std::vector<CRandomizerLocation>& list)
{
  SerializeList(s, "randomizer", list, kSmallestBinaryLocation, SerializeLocation);
}

void SerializeRandomizerInputs(CSerializer& s, std::vector<CRandomizer::CQueuedInput>& list)
{
  SerializeList(s, "randomizer_impulses", list, kSmallestBinaryInput, SerializeInput);
}
