#pragma once
// The game's resource handler: the engine's registry with the game's fifteen
// resource kinds, the failure report that names them, and the bookkeeping of
// loaded levels that the editor and the level handler need: the levels with
// unsaved edits kept alive across level changes and saved, a world map that
// goes away forgotten, the newly loaded levels started, and every image
// reloaded after the texture settings change. The level getters are in
// Kestrune_LevelResource.h.

#include <memory>
#include <vector>

#include "Vantro/Extras/ResourceHandler.h"

class CLevel;

enum EKestruneResourceKind : int
{
  kKindImage = 0,
  kKindAnimObject = 1,
  kKindPackedImage = 2,
  kKindLevel = 3,
  kKindLevelFx = 4,
  kKindGfxMapping = 5,
  kKindGfxItemGroup = 6,
  kKindShader = 7,
  kKindFxSystem = 8,
  kKindDynamicsSystem = 9,
  kKindStringTable = 10,
  kKindJson = 11,
  kKindFontTT = 12,
  kKindRenderStripVT = 13,
  kKindRenderStripVTT = 14,
  kKestruneResourceKinds = 15,
};

// Image load flag: a missing image is not worth a report.
constexpr uint32_t kImageLoadQuiet = 0x40000000u;

// The kind's name in failure reports; "" outside the kinds.
const char* GetResourceKindName(int kind);

class CKestrune_ResourceHandler : public CResourceHandler
{
public:
  // Lets the kept levels go, then waits for the loader, which calls this
  // class's failure report.
  ~CKestrune_ResourceHandler() override;
  void InitTypeLists() override;
  // "Failed to load %s '%s'" through the application's error report;
  // silent for levels, mappings, render strip groups and quiet images.
  void OnLoadFailed(CResourceBase* resource, int type) override;

  // Main thread. Rebuilds m_lModifiedLevels from the game levels with
  // unsaved edits; a level that stays modified is never let go in between.
  void KeepModifiedLevels();
  // Every game level whose world map is the level forgets its world map and
  // its area on it, and the game state its pointers into the map.
  void ReleaseMapLevel(const CLevel& mapLevel);
  // Every live game level, then every live effect level, in registration
  // order; the buffer is reused.
  void GetLoadedLevels(std::vector<std::shared_ptr<CLevel>>& out);
  // Starts and activates every loaded game level other than the excluded one
  // that is set up or started; logs the time when it took over 10 ms.
  void InitLoadedLevels(const CLevel* excluded);
  // The first game level with unsaved edits that is not the current level,
  // else the current level when it has them; null when none has.
  std::shared_ptr<CLevel> GetModifiedLevel();
  // Saves every game and effect level with unsaved edits (with thumbnails),
  // each once; whether every save succeeded.
  bool SaveModifiedLevels();
  // Loads every live image, packed image and animation again, without
  // touching their load states (after the texture settings change).
  void ReloadImages();

  // Main thread: the game levels that had unsaved edits at the last
  // KeepModifiedLevels; they stay loaded while listed.
  std::vector<std::shared_ptr<CLevel>> m_lModifiedLevels;

private:
  // Strong references to the live resources of one kind, in list order.
  void CollectLive(int kind, std::vector<std::shared_ptr<CResourceBase>>& out);
};

// Whether the level has edits not saved yet.
bool HasUnsavedEdits(const CLevel& level);
