/*
 * Turns an animation package into a CAnimeProject. The package is opened from disk or memory and
 * walked to its project entry, whose JSON text ParseProject follows down through bone layers to
 * layers, bones and marker sets. Layer and bone channels meet in ParseChannelKeys, which fills a
 * rest key from the mainline and key lists grouped by action name. Absent or wrongly typed scalars
 * read as zero, false or empty, while a missing required array, object or channel fails the parse,
 * except inside bones. A failed parse leaves what was read so far in the project.
 */
#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/ZipReader.h"

namespace
{
using rapidjson::Value;

const char kProjectEntry[] = "Project.animeproj";
const char kNoActionsText[] = "Anime files does not contain any actions";
const char kMainlineKeysFormat[] = "Found keys on Mainline on layer '%s'";

// A missing member, or any member of a value that is not an object, is null.
const Value* Member(const Value& object, const char* key)
{
  // FindMember may only be called on an object, so this test lets callers pass any value straight
  // from the file.
  if (!object.IsObject())
    return nullptr;
  Value::ConstMemberIterator it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Compares the exact rapidjson type. This does not suit booleans, because true and false are two
// separate types there.
const Value* MemberOfKind(const Value& object, const char* key, rapidjson::Type type)
{
  const Value* value = Member(object, key);
  return value && value->GetType() == type ? value : nullptr;
}

const Value* ArrayMember(const Value& object, const char* key) { return MemberOfKind(object, key, rapidjson::kArrayType); }
const Value* ObjectMember(const Value& object, const char* key) { return MemberOfKind(object, key, rapidjson::kObjectType); }

// Any JSON number; beyond the float range it becomes an infinity.
float ReadNumber(const Value* value)
{
  if (!value || !value->IsNumber())
    return 0.0f;
  // A double outside the float range must not reach the cast, whose result would be undefined;
  // 1e39, for example, is turned into INFINITY first.
  double number = value->GetDouble();
  if (number > FLT_MAX)
    return INFINITY;
  if (number < -FLT_MAX)
    return -INFINITY;
  return static_cast<float>(number);
}

// Accepts just numbers stored as 32-bit integers: 12 reads as 12, but 12.0 and values beyond the
// int range read as 0.
int32_t ReadInt(const Value* value) { return value && value->IsInt() ? value->GetInt() : 0; }
// Only a JSON true counts; the number 1 and the string "true" read as false.
bool ReadBool(const Value* value) { return value && value->IsTrue(); }

std::string ReadString(const Value* value)
{
  if (!value || !value->IsString())
    return std::string();
  // The explicit length keeps text after an embedded zero character.
  return std::string(value->GetString(), value->GetStringLength());
}

float NumberMember(const Value& object, const char* key) { return ReadNumber(Member(object, key)); }
std::string StringMember(const Value& object, const char* key) { return ReadString(Member(object, key)); }

// Layer names (and the switch names that refer to them) lose the quotes,
// the asterisks and the ".png" the authoring tool leaves in them.
std::string CleanLayerName(std::string name)
{
  StrTrimQuotes(name);
  StrReplaceAll(name, "*", "");
  StrReplaceAll(name, ".png", "");
  return name;
}

// The record of that action (byte-for-byte name), appended when new.
template <typename TRecord>
TRecord& FindOrAddAction(std::vector<TRecord>& records, const std::string& action)
{
  for (TRecord& record : records)
    if (record.m_sAction == action)
      return record;
  // Appending can move the records, so a reference returned earlier must not be used after another
  // call on the same vector.
  records.emplace_back();
  records.back().m_sAction = action;
  return records.back();
}

// The rules both kinds of channel share: exactly one mainline value into the
// rest key, then each action's keys into that action's record. setValue
// stores one JSON value into the channel's component of a key.
template <typename TKey, typename TRecord, typename FList, typename FSet>
bool ParseChannelKeys(const char* ownerKind, const std::string& ownerName, const char* channelName, const Value& channel,
                      TKey& restKey, std::vector<TRecord>& records, FList listOf, FSet setValue)
{
  if (!channel.IsObject())
    return false;
  const Value* when = ArrayMember(channel, "when");
  if (!when)
    return false;
  // An empty "when" is refused here just like one with several keys, and takes the same message.
  if (when->Size() != 1)
  {
    LogPrintF(kMainlineKeysFormat, true, ownerName.c_str());
    FatalErrorF(__FILE__, __LINE__, kMainlineKeysFormat, ownerName.c_str());
    return false;
  }
  const Value* val = ArrayMember(channel, "val");
  if (!val || val->Size() != 1)
    return false;
  setValue(restKey, (*val)[0]);

  // A channel without actions is complete with its rest value alone.
  const Value* actions = ArrayMember(channel, "actions");
  if (!actions)
    return true;
  for (const Value& action : actions->GetArray())
  {
    const Value* pose = ObjectMember(action, "pose");
    const Value* keyWhen = pose ? ArrayMember(*pose, "when") : nullptr;
    const Value* keyVal = pose ? ArrayMember(*pose, "val") : nullptr;
    // One action without usable key arrays fails the whole channel. Records filled by earlier
    // actions stay in place.
    if (!keyWhen || !keyVal)
      return false;
    std::string actionName = StringMember(action, "name");
    // Three keys with two values fail, as the last key would have nothing to read. Two keys with
    // three values pass, and the third value is ignored.
    if (keyVal->Size() < keyWhen->Size())
    {
      LogPrintF("Channel '%s' of %s '%s' has %u keys but only %u values on action '%s'", true, channelName, ownerKind,
                ownerName.c_str(), keyWhen->Size(), keyVal->Size(), actionName.c_str());
      return false;
    }
    // Channels of one owner that name the same action land in the same record, each in the list
    // that listOf selects. The reference stays valid through the loop because no record is added
    // there.
    std::vector<TKey>& keys = listOf(FindOrAddAction(records, actionName));
    // Resizing instead of clearing matters for the rotation axes, which share a list: key j keeps
    // the angles the other axes have already stored there.
    keys.resize(keyWhen->Size());
    for (rapidjson::SizeType j = 0; j < keyWhen->Size(); ++j)
    {
      keys[j].m_iFrame = ReadInt(&(*keyWhen)[j]);
      setValue(keys[j], (*keyVal)[j]);
    }
  }
  return true;
}

// Ties a channel's JSON name to the list it fills. The member pointer names a list inside any
// action record, so one parser can serve all channels. The table is indexed by EAnimeLayerChannel
// and must keep that order.
struct CLayerChannelInfo
{
  const char* m_pszName;
  std::vector<CAnimeLayerKey> CAnimeLayerActionKeys::*m_pList;
};

// Rotation about every axis shares one key list.
const CLayerChannelInfo kLayerChannels[] = {
  {"translation", &CAnimeLayerActionKeys::m_lTranslation}, {"scale", &CAnimeLayerActionKeys::m_lScale},
  {"rotation_x", &CAnimeLayerActionKeys::m_lRotation},     {"rotation_y", &CAnimeLayerActionKeys::m_lRotation},
  {"rotation_z", &CAnimeLayerActionKeys::m_lRotation},     {"visibility", &CAnimeLayerActionKeys::m_lVisibility},
  {"switch_keys", &CAnimeLayerActionKeys::m_lSwitch},
};

// The bone counterpart, indexed by EAnimeBoneChannel in the same way. Here every channel has a
// list of its own.
struct CBoneChannelInfo
{
  const char* m_pszName;
  std::vector<CAnimeBoneKey> CAnimeBoneActionKeys::*m_pList;
};

const CBoneChannelInfo kBoneChannels[] = {
  {"anim_pos", &CAnimeBoneActionKeys::m_lPosition},
  {"anim_angle", &CAnimeBoneActionKeys::m_lAngle},
  {"anim_scale", &CAnimeBoneActionKeys::m_lScale},
  {"ik_lock", &CAnimeBoneActionKeys::m_lLock},
};

// Writes just the components that belong to the channel and leaves the rest of the key alone, so
// several channels can fill one key in turn. A component missing from the JSON is stored as 0, for
// scale too.
void SetLayerValue(CAnimeLayerKey& key, const Value& value, EAnimeLayerChannel which)
{
  switch (which)
  {
  case AnimeLayerChannel_Translation:
    key.m_fTranslationX = NumberMember(value, "x");
    key.m_fTranslationY = NumberMember(value, "y");
    key.m_fTranslationZ = NumberMember(value, "z");
    break;
  case AnimeLayerChannel_Scale:
    key.m_fScaleX = NumberMember(value, "x");
    key.m_fScaleY = NumberMember(value, "y");
    key.m_fScaleZ = NumberMember(value, "z");
    break;
  case AnimeLayerChannel_RotationX:
    key.m_fRotationX = ReadNumber(&value);
    break;
  case AnimeLayerChannel_RotationY:
    key.m_fRotationY = ReadNumber(&value);
    break;
  case AnimeLayerChannel_RotationZ:
    key.m_fRotationZ = ReadNumber(&value);
    break;
  case AnimeLayerChannel_Visibility:
    key.m_bVisible = ReadBool(&value);
    break;
  case AnimeLayerChannel_Switch:
    // Cleaned in the same way as the layer names, since the two have to match.
    key.m_sSwitchName = CleanLayerName(ReadString(&value));
    break;
  }
}

void SetBoneValue(CAnimeBoneKey& key, const Value& value, EAnimeBoneChannel which)
{
  switch (which)
  {
  case AnimeBoneChannel_Position:
    key.m_fX = NumberMember(value, "x");
    key.m_fY = NumberMember(value, "y");
    break;
  case AnimeBoneChannel_Angle:
    key.m_fAngle = ReadNumber(&value);
    break;
  case AnimeBoneChannel_Scale:
    key.m_fScale = ReadNumber(&value);
    break;
  case AnimeBoneChannel_Lock:
    key.m_bLock = ReadBool(&value);
    break;
  }
}

// An absent channel counts as a failure, just like one that does not parse, so all channels
// requested through here are mandatory.
bool ParseLayerChannelMember(CAnimeLayer& layer, const Value& holder, EAnimeLayerChannel which)
{
  const Value* channel = Member(holder, AnimeStudioParser::LayerChannelName(which));
  return channel && AnimeStudioParser::ParseLayerChannel(layer, *channel, which);
}

bool ParseBoneChannelMember(CAnimeBone& bone, const Value& holder, EAnimeBoneChannel which)
{
  const Value* channel = Member(holder, AnimeStudioParser::BoneChannelName(which));
  return channel && AnimeStudioParser::ParseBoneChannel(bone, *channel, which);
}

// Walks an open package to its project entry, reads it and parses it.
bool ReadProjectEntry(CAnimeProject& project, CZipReader& reader)
{
  // The current entry is compared before moving on, so the first entry is looked at too. The name
  // must match exactly, including case and any folder in front of it.
  while (strcmp(reader.m_szEntryName, kProjectEntry) != 0)
    if (!reader.NextEntry())
      return false;
  // The size was checked against the package before this allocation.
  size_t length = reader.m_uEntrySize;
  // The extra byte keeps the text zero-terminated; the length passed on does not include it.
  std::vector<char> text(length + 1, 0);
  if (!reader.ReadEntry(text.data(), reader.m_uEntrySize))
    return false;
  // The text is now in its own buffer, so the package can be closed before parsing.
  reader.Close();
  return AnimeStudioParser::ParseProject(project, text.data(), length);
}
} // namespace

// Neither name lookup checks its argument, so callers must pass an actual channel value.
const char* AnimeStudioParser::LayerChannelName(EAnimeLayerChannel which) { return kLayerChannels[which].m_pszName; }
const char* AnimeStudioParser::BoneChannelName(EAnimeBoneChannel which) { return kBoneChannels[which].m_pszName; }

// If the package cannot be opened or has no project entry, the project keeps its previous content,
// because the reset happens in ParseProject.
bool AnimeStudioParser::LoadPackage(CAnimeProject& project, const char* path)
{
  CZipReader reader;
  return reader.Open(path) && ReadProjectEntry(project, reader);
}

bool AnimeStudioParser::LoadPackageFromMemory(CAnimeProject& project, const uint8_t* data, size_t size)
{
  CZipReader reader;
  return reader.OpenFromMemory(data, size) && ReadProjectEntry(project, reader);
}

bool AnimeStudioParser::ParseProject(CAnimeProject& project, const char* text, size_t length)
{
  // Starting from an empty project keeps a second parse into the same object from appending to the
  // first.
  project = CAnimeProject();
  rapidjson::Document document;
  if (!JsonParseText(document, text, length))
    return false;
  const Value* projectData = ObjectMember(document, "project_data");
  if (!projectData)
    return false;
  project.m_iWidth = ReadInt(Member(*projectData, "width"));
  project.m_iHeight = ReadInt(Member(*projectData, "height"));
  const Value* layers = ArrayMember(document, "layers");
  if (!layers)
    return false;
  for (const Value& layer : layers->GetArray())
  {
    if (!layer.IsObject())
      return false;
    // Top-level layers of other types are skipped without an error, whereas an element that is not
    // an object fails the project.
    if (StringMember(layer, "type") != "BoneLayer")
      continue;
    // The layer is added first and filled in place, so after a failure the last element may be
    // incomplete. The nested lists below work the same way.
    project.m_lBoneLayers.emplace_back();
    if (!ParseBoneLayer(project.m_lBoneLayers.back(), layer))
      return false;
  }
  return true;
}

// Reads the action names, the child layers, the skeleton's bones and the timeline markers, in that
// order. Each of these blocks must exist, though the arrays may be empty; within the markers the
// "actions" array is optional.
bool AnimeStudioParser::ParseBoneLayer(CAnimeBoneLayer& boneLayer, const Value& value)
{
  boneLayer.m_sName = StringMember(value, "name");

  const Value* actions = ArrayMember(value, "actions");
  if (!actions)
  {
    LogLine(kNoActionsText);
    FatalErrorF(__FILE__, __LINE__, "%s", kNoActionsText);
    return false;
  }
  for (const Value& action : actions->GetArray())
    boneLayer.m_lActionNames.push_back(StringMember(action, "name"));

  const Value* layers = ArrayMember(value, "layers");
  if (!layers)
    return false;
  for (const Value& layer : layers->GetArray())
  {
    boneLayer.m_lLayers.emplace_back();
    if (!ParseLayer(boneLayer.m_lLayers.back(), layer))
      return false;
  }

  const Value* skeleton = ObjectMember(value, "skeleton");
  const Value* bones = skeleton ? ArrayMember(*skeleton, "bones") : nullptr;
  if (!bones)
    return false;
  // A bone that stops at a bad channel keeps what it read; the channel logged why.
  for (const Value& bone : bones->GetArray())
  {
    // Every array element gets a bone, even one that fails to parse, so positions in m_lBones
    // match the order in the file.
    boneLayer.m_lBones.emplace_back();
    ParseBone(boneLayer.m_lBones.back(), bone);
  }

  const Value* markers = ObjectMember(value, "timeline_markers");
  if (!markers)
    return false;
  const Value* markerActions = ArrayMember(*markers, "actions");
  if (markerActions)
  {
    for (const Value& action : markerActions->GetArray())
    {
      // Two marker actions with the same name share one set, and ParseMarkers overwrites it, so
      // the later one wins.
      CAnimeMarkerSet& markerSet = FindOrAddAction(boneLayer.m_lMarkerSets, StringMember(action, "name"));
      const Value* pose = Member(action, "pose");
      if (!pose || !ParseMarkers(markerSet, *pose))
        return false;
    }
  }
  return true;
}

// The frames decide the number of markers: three frames with two names give three markers, the
// last without a name, and surplus names are dropped.
bool AnimeStudioParser::ParseMarkers(CAnimeMarkerSet& markerSet, const Value& pose)
{
  const Value* when = ArrayMember(pose, "when");
  const Value* val = ArrayMember(pose, "val");
  if (!when || !val)
    return false;
  markerSet.m_lMarkers.resize(when->Size());
  for (rapidjson::SizeType i = 0; i < when->Size(); ++i)
  {
    markerSet.m_lMarkers[i].m_iFrame = ReadInt(&(*when)[i]);
    // A name missing at the end of a short "val" reads as empty.
    markerSet.m_lMarkers[i].m_sName = i < val->Size() ? ReadString(&(*val)[i]) : std::string();
  }
  return true;
}

// Calls itself for the children of group and switch layers, so a layer tree of any depth is read
// depth first. A failure in a child fails all of its ancestors.
bool AnimeStudioParser::ParseLayer(CAnimeLayer& layer, const Value& value)
{
  layer.m_sName = CleanLayerName(StringMember(value, "name"));
  layer.m_sImagePath = StringMember(value, "image_path");
  layer.m_iParentBone = ReadInt(Member(value, "parent_bone"));
  layer.m_bVisible = ReadBool(Member(value, "visible"));
  layer.m_sType = StringMember(value, "type");

  // Both kinds need a "layers" array, while a switch layer also needs the keys that choose among
  // its children. For other types any children in the file are not looked at.
  bool isSwitch = layer.m_sType == "SwitchLayer";
  if (isSwitch || layer.m_sType == "GroupLayer")
  {
    const Value* children = ArrayMember(value, "layers");
    if (!children)
      return false;
    for (const Value& child : children->GetArray())
    {
      layer.m_lChildren.emplace_back();
      if (!ParseLayer(layer.m_lChildren.back(), child))
        return false;
    }
    if (isSwitch)
    {
      // The switch keys sit directly on the layer, unlike the transform channels and the
      // visibility channel, which have holder objects of their own.
      const Value* switchKeys = ObjectMember(value, "switch_keys");
      if (!switchKeys || !ParseLayerChannel(layer, *switchKeys, AnimeLayerChannel_Switch))
        return false;
    }
  }

  layer.m_fWidth = NumberMember(value, "width");
  layer.m_fHeight = NumberMember(value, "height");

  const Value* transforms = ObjectMember(value, "transforms");
  if (!transforms)
    return false;
  // All five channels are required. The loop stops at the first bad one, and the visibility below
  // is then not read either.
  for (EAnimeLayerChannel which : {AnimeLayerChannel_Translation, AnimeLayerChannel_Scale, AnimeLayerChannel_RotationX,
                                   AnimeLayerChannel_RotationY, AnimeLayerChannel_RotationZ})
    if (!ParseLayerChannelMember(layer, *transforms, which))
      return false;
  const Value* effects = ObjectMember(value, "layer_effects");
  return effects && ParseLayerChannelMember(layer, *effects, AnimeLayerChannel_Visibility);
}

// The four channels are members of the bone value itself, so it is passed as their holder. At a
// missing or bad channel the bone keeps its plain fields and the channels before it.
bool AnimeStudioParser::ParseBone(CAnimeBone& bone, const Value& value)
{
  bone.m_sName = StringMember(value, "name");
  bone.m_iParent = ReadInt(Member(value, "parent"));
  bone.m_fLength = NumberMember(value, "length");
  bone.m_fStrength = NumberMember(value, "strength");
  const Value* offset = Member(value, "offset");
  bone.m_fOffsetX = offset ? NumberMember(*offset, "x") : 0.0f;
  bone.m_fOffsetY = offset ? NumberMember(*offset, "y") : 0.0f;
  // Channels that are not reached after a failure thus keep the default values of a key.
  bone.m_RestKey = CAnimeBoneKey();
  for (EAnimeBoneChannel which :
       {AnimeBoneChannel_Position, AnimeBoneChannel_Angle, AnimeBoneChannel_Scale, AnimeBoneChannel_Lock})
    if (!ParseBoneChannelMember(bone, value, which))
      return false;
  return true;
}

// Selects the list and the setter for the channel and leaves the rest to ParseChannelKeys. A
// "translation" with one mainline value and an action "Walk" with keys at frames 1 and 13 sets the
// translation in m_RestKey and puts two keys into m_lTranslation of the "Walk" record.
bool AnimeStudioParser::ParseLayerChannel(CAnimeLayer& layer, const Value& channel, EAnimeLayerChannel which)
{
  std::vector<CAnimeLayerKey> CAnimeLayerActionKeys::*list = kLayerChannels[which].m_pList;
  // The first lambda needs its explicit reference return type; without it the list would be
  // returned as a copy and the keys would not reach the record.
  return ParseChannelKeys(
    "layer", layer.m_sName, kLayerChannels[which].m_pszName, channel, layer.m_RestKey, layer.m_lActionKeys,
    [list](CAnimeLayerActionKeys& record) -> std::vector<CAnimeLayerKey>& { return record.*list; },
    [which](CAnimeLayerKey& key, const Value& value) { SetLayerValue(key, value, which); });
}

// Works as for layers, with the bone's own rest key and records. The bone's name is passed along
// for the log messages, so it has to be read before the channels.
bool AnimeStudioParser::ParseBoneChannel(CAnimeBone& bone, const Value& channel, EAnimeBoneChannel which)
{
  std::vector<CAnimeBoneKey> CAnimeBoneActionKeys::*list = kBoneChannels[which].m_pList;
  return ParseChannelKeys(
    "bone", bone.m_sName, kBoneChannels[which].m_pszName, channel, bone.m_RestKey, bone.m_lActionKeys,
    [list](CAnimeBoneActionKeys& record) -> std::vector<CAnimeBoneKey>& { return record.*list; },
    [which](CAnimeBoneKey& key, const Value& value) { SetBoneValue(key, value, which); });
}
