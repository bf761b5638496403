#pragma once
// The game's resource handler: the fifteen resource kinds with the names its
// failure reports use.
//
// STAND-IN: only what the engine's resource handler needs of the game (the
// kinds, their failure report and the image reload). The game's typed
// get-or-create routines and its level bookkeeping come with the world
// renderer and replace this file.

#include "Vantro/Extras/ResourceHandler.h"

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
  // The loader calls this class's failure report: it ends before the class does.
  ~CKestrune_ResourceHandler() override;
  void InitTypeLists() override;
  // "Failed to load %s '%s'"; silent for levels, mappings, render strip
  // groups and quiet images.
  void OnLoadFailed(CResourceBase* resource, int type) override;

  // Loads every live image, packed image and animation again, without
  // touching their load states (after the texture settings change).
  void ReloadImages();
};
