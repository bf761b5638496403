#pragma once
// Reads an animation package (".anime": a zip archive whose entry
// "Project.animeproj" is a JSON document) into plain import records, which
// ImportAnimeProject then converts into a CAnimObject2D. The package's y
// axis points up; the records keep its values as they stand.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

struct CAnimeLayerKey
{
  int32_t m_iFrame = 0;
  float m_fTranslationX = 0.0f;
  float m_fTranslationY = 0.0f;
  float m_fTranslationZ = 0.0f;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  float m_fScaleZ = 1.0f;
  float m_fRotationX = 0.0f;
  float m_fRotationY = 0.0f;
  float m_fRotationZ = 0.0f;
  bool m_bVisible = true;
  std::string m_sSwitchName;
};

// One action's keys of one layer.
struct CAnimeLayerActionKeys
{
  std::string m_sAction;
  std::vector<CAnimeLayerKey> m_lTranslation;
  std::vector<CAnimeLayerKey> m_lScale;
  std::vector<CAnimeLayerKey> m_lRotation;
  std::vector<CAnimeLayerKey> m_lVisibility;
  std::vector<CAnimeLayerKey> m_lSwitch;
};

struct CAnimeLayer
{
  std::string m_sType;
  std::string m_sName;
  std::string m_sImagePath;
  CAnimeLayerKey m_RestKey;
  int32_t m_iParentBone = 0;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  bool m_bVisible = false;
  std::vector<CAnimeLayerActionKeys> m_lActionKeys;
  std::vector<CAnimeLayer> m_lChildren;
};

struct CAnimeBoneKey
{
  int32_t m_iFrame = 0;
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fScale = 1.0f;
  float m_fAngle = 0.0f;
  bool m_bLock = false;
};

// One action's keys of one bone.
struct CAnimeBoneActionKeys
{
  std::string m_sAction;
  std::vector<CAnimeBoneKey> m_lPosition;
  std::vector<CAnimeBoneKey> m_lAngle;
  std::vector<CAnimeBoneKey> m_lScale;
  std::vector<CAnimeBoneKey> m_lLock;
};

struct CAnimeBone
{
  std::string m_sName;
  CAnimeBoneKey m_RestKey;
  float m_fOffsetX = 0.0f;
  float m_fOffsetY = 0.0f;
  std::vector<CAnimeBoneActionKeys> m_lActionKeys;
  int32_t m_iParent = -1;
  float m_fLength = 0.0f;
  float m_fStrength = 0.0f;
};

struct CAnimeMarker
{
  int32_t m_iFrame = 0;
  std::string m_sName;
};

struct CAnimeMarkerSet
{
  std::string m_sAction;
  std::vector<CAnimeMarker> m_lMarkers;
};

struct CAnimeBoneLayer
{
  std::string m_sName;
  std::vector<CAnimeLayer> m_lLayers;
  std::vector<CAnimeBone> m_lBones;
  std::vector<CAnimeMarkerSet> m_lMarkerSets;
  std::vector<std::string> m_lActionNames;
};

struct CAnimeProject
{
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  std::vector<CAnimeBoneLayer> m_lBoneLayers;
};

// The channels of a layer and of a bone, by the JSON member that holds them.
enum EAnimeLayerChannel : uint8_t
{
  AnimeLayerChannel_Translation, // "translation"
  AnimeLayerChannel_Scale,       // "scale"
  AnimeLayerChannel_RotationX,   // "rotation_x"
  AnimeLayerChannel_RotationY,   // "rotation_y"
  AnimeLayerChannel_RotationZ,   // "rotation_z"
  AnimeLayerChannel_Visibility,  // "visibility"
  AnimeLayerChannel_Switch,      // "switch_keys"
};

enum EAnimeBoneChannel : uint8_t
{
  AnimeBoneChannel_Position, // "anim_pos"
  AnimeBoneChannel_Angle,    // "anim_angle"
  AnimeBoneChannel_Scale,    // "anim_scale"
  AnimeBoneChannel_Lock,     // "ik_lock"
};

namespace AnimeStudioParser
{
// Opens the package, finds "Project.animeproj", reads and parses it.
bool LoadPackage(CAnimeProject& project, const char* path);
// The same from the package's bytes in memory.
bool LoadPackageFromMemory(CAnimeProject& project, const uint8_t* data, size_t size);
bool ParseProject(CAnimeProject& project, const char* text, size_t length);
bool ParseBoneLayer(CAnimeBoneLayer& boneLayer, const rapidjson::Value& value);
bool ParseLayer(CAnimeLayer& layer, const rapidjson::Value& value);
bool ParseBone(CAnimeBone& bone, const rapidjson::Value& value);
// A channel's single mainline value goes into the rest key, its per-action
// keys into the record of each action.
bool ParseLayerChannel(CAnimeLayer& layer, const rapidjson::Value& channel, EAnimeLayerChannel which);
bool ParseBoneChannel(CAnimeBone& bone, const rapidjson::Value& channel, EAnimeBoneChannel which);
// A marker set's "pose": one marker per "when" element.
bool ParseMarkers(CAnimeMarkerSet& markerSet, const rapidjson::Value& pose);
// The JSON member names of the channels.
const char* LayerChannelName(EAnimeLayerChannel which);
const char* BoneChannelName(EAnimeBoneChannel which);
} // namespace AnimeStudioParser
