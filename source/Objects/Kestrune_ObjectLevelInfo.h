#pragma once
// Kind 1 "levelinfo": the settings of a level as a whole (its type, its
// world-map name, the colour of its geometry, art-mode and extrusion
// switches, its default surface material) and the sender of the level-wide
// events. No body, no drawing of its own beyond the editor icon, no inputs,
// no saved state.
//
// The events come from their sources: the game state's drain, the
// mailbox, the hero's state changes and the dialog's start. The
// surface-material names are the table that links, rails and the ball's
// surface sounds share.

#include <cstdint>
#include <string>

#include "Objects/Kestrune_Object.h"

class CObjectDef;

// "leveltype" flags.
constexpr uint32_t kLevelInfoTypeDefault = 0x1;
constexpr uint32_t kLevelInfoTypeMap = 0x2;
constexpr uint32_t kLevelInfoTypeFx = 0x4;

// "leveltype" names by bit, null-terminated.
extern const char* const kLevelTypeNames[4];
// Surface materials by value ("default" is 13), null-terminated.
extern const char* const kSurfaceMaterialNames[15];

class CObject_LevelInfo : public CObject
{
public:
  CObject_LevelInfo() { m_iKind = ObjectKind_LevelInfo; }

  void Serialize(CSerializer& serializer) override;

  // Exactly the world-map type, or exactly the effect type.
  bool IsMapLevel() const { return m_uLevelType == kLevelInfoTypeMap; }
  bool IsFxLevel() const { return m_uLevelType == kLevelInfoTypeFx; }

  uint32_t m_uLevelType = kLevelInfoTypeDefault; // "leveltype"
  std::string m_sMap;                            // "map": the world-map level's name
  float m_fMappingReference = 1.4f;              // "mapping_reference"
  Color32 m_uGeometryColor = 0xFF5F5F5F;         // "geometry_color"
  bool m_bFlattenExtrudeUp = false;
  bool m_bFlattenExtrudeRight = false;
  bool m_bFlattenExtrudeDown = false;
  bool m_bFlattenExtrudeLeft = false;
  bool m_bHideGeoInArtMode = false;   // "hide_geo_in_art_mode"
  bool m_bShowThumbInArtMode = false; // "show_thumb_in_art_mode"
  bool m_bNoAutoAbilities = false;    // "no_auto_abilities"
  int32_t m_iDefaultMaterial = 0;     // "default_material", "grass"
};

// The kind's outputs, in order.
void DescribeLevelInfo(CObjectDef& def);

// The object as a level info, or null for any other object (or none).
inline CObject_LevelInfo* AsLevelInfo(CObject* object) { return dynamic_cast<CObject_LevelInfo*>(object); }
