#pragma once
// The resource side of a level: its objects, bounds, activity state, level
// info, next editor id, modified state and undo history, and the file side
// of loading and saving (JSON source and binary cache).

#include <cstdint>
#include <string>

#include "Edit/Kestrune_Undo.h"
#include "Kestrune_ObjectList.h"
#include "Kestrune_Scene2DKestrune.h"
#include "Vantro/Resource.h"

#include <rapidjson/document.h>

class CByteStream;
class CObject;
class CObject_LevelInfo;

// Activity states of a level (see CLevel).
enum ELevelActivity : int32_t
{
  kLevelLoadFailed = -1,
  kLevelReset = 1,
  kLevelLoaded = 2,
  kLevelSetUpWorld = 3,
  kLevelSetUpFixed = 4,
  kLevelSetUp = 5,
  kLevelStarted = 6,
  kLevelActivating = 7,
  kLevelActive = 8,
  kLevelCurrent = 9,
  kLevelLeaving = 10,
};

// Sounds are posted only while the level is in one of these states.
constexpr int32_t kLevelFirstRunningState = kLevelActivating;
constexpr int32_t kLevelLastRunningState = kLevelLeaving;

// Modified states.
constexpr int32_t kLevelUnmodified = 0;
constexpr int32_t kLevelModifiedAway = 1;    // changed while not current
constexpr int32_t kLevelModifiedCurrent = 2; // changed while current

// The ".lvl" cache's version.
constexpr int32_t kLevelCacheVersion = 3;

class CLevelBase : public CResourceBase, public CObjectList
{
public:
  CLevelBase() = default;
  ~CLevelBase() override;

  // Reads the level's objects from its cache or its source; success.
  bool Load() override;
  // The level's folder, ending in "/"; the base reports an assertion and
  // answers "".
  virtual std::string GetFolder() const;

  bool IsRunning() const
  {
    return m_iActivityState >= kLevelFirstRunningState && m_iActivityState <= kLevelLastRunningState;
  }

  // Objects released, bounds zero, no level info, next object id 1.
  void ClearObjects();
  // True when the level was read from the cache.
  bool ReadCache(const std::string& cachePath);
  // True when the cache and its fingerprint file were written.
  bool WriteCache(const std::string& cachePath);
  // ReadCache on bytes already read; the path names the cache in reports.
  bool ReadCacheData(const uint8_t* data, int size, const std::string& cachePath);
  // The cache's bytes as WriteCache writes them.
  void WriteCacheData(CByteStream& out) const;
  // False when an element is not a JSON object.
  bool CreateObjects(const rapidjson::Value& objects);
  // True when the bounds came from camera bounds.
  bool ComputeBounds();
  std::string& WriteJson(std::string& out) const;
  bool SaveJson();
  // Folder + "level.json".
  std::string GetJsonPath() const;
  // "processed/levels/" + name + "/level.lvl" (effect levels have their own).
  virtual std::string GetCachePath() const;
  // Whether the level's name may be a file name at all; reports when not.
  bool HasValidName() const;

  // Left, top, right, bottom in pixels: inside when left <= x < right and
  // top <= y < bottom.
  int32_t m_iMinX = 0;
  int32_t m_iMinY = 0;
  int32_t m_iMaxX = 0;
  int32_t m_iMaxY = 0;
  int32_t m_iActivityState = kLevelReset;
  CObject* m_pLevelInfo = nullptr; // not owned: the first levelinfo object
  CScene2DKestrune m_Scene;
  int32_t m_iNextObjectId = 1;
  int32_t m_iModified = kLevelUnmodified;
  CUndo m_Undo; // editor only
  // Why the last load failed: the source file and what is wrong with it
  // (a parse error with its line); empty after a load that succeeded.
  std::string m_sLoadError;

private:
  // Reports the damage, keeps it as the load error and answers false.
  bool FailLoad(const std::string& report);
};

// True when "data/levels/" + name + "/level.json" can be opened for reading.
bool LevelExists(const char* name);
