/*
 * Reads and writes the settings that hold for a whole level and lists the outputs its info object
 * can fire.
 */
#include "Objects/Kestrune_ObjectLevelInfo.h"

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"

const char* const kLevelTypeNames[4] = {"default", "map", "fx", nullptr};

// A material's number is its position here, so entries must not move; the "_" fillers keep
// "default" at 13.
const char* const kSurfaceMaterialNames[15] = {
  "grass", "dirt", "foliage", "moss", "sand", "snow", "stone", "wood", "sulfur", "metal_rail", "_", "_", "_", "default",
  nullptr,
};

void CObject_LevelInfo::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropFlags(s, "leveltype", &m_uLevelType, kLevelInfoTypeDefault, kLevelTypeNames);
  // An unset material is 0, "grass", and not the "default" entry. Links whose own material is
  // "default" take the level's material when their editor icon is drawn.
  PropEnum(s, "default_material", &m_iDefaultMaterial, 0, kSurfaceMaterialNames);
  PropString(s, "map", &m_sMap, "");
  PropFloat(s, "mapping_reference", &m_fMappingReference, 1.4f);
  PropColor(s, "geometry_color", &m_uGeometryColor, 0xFF5F5F5F);
  PropBool(s, "hide_geo_in_art_mode", &m_bHideGeoInArtMode, false);
  PropBool(s, "show_thumb_in_art_mode", &m_bShowThumbInArtMode, false);
  PropBool(s, "no_auto_abilities", &m_bNoAutoAbilities, false);
  PropBool(s, "flatten_extrude_up", &m_bFlattenExtrudeUp, false);
  PropBool(s, "flatten_extrude_down", &m_bFlattenExtrudeDown, false);
  PropBool(s, "flatten_extrude_left", &m_bFlattenExtrudeLeft, false);
  PropBool(s, "flatten_extrude_right", &m_bFlattenExtrudeRight, false);
}

void DescribeLevelInfo(CObjectDef& def)
{
  for (const char* output : {"ondrain", "onmailbox_completed", "onunlock_beeline", "onunlock_fruit_tunnel", "onbo_walk",
                             "onbo_hang", "onbo_inside", "onbo_swim", "onbo_dialog"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
