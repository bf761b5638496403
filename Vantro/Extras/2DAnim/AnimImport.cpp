// Converts the import records of an animation package into a CAnimObject2D.
// The package's y axis points up and the engine's down; every channel's
// first per-action key repeats the mainline value and is dropped, and the
// package counts frames from 1.
#include "Vantro/Extras/2DAnim/AnimImport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"

namespace
{
// Copies the bytes, so a constant written as a bit pattern becomes exactly that float, with no
// decimal rounding.
float FloatFromBits(uint32_t bits)
{
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The package's non-root bones carry a quarter turn; these undo it with the
// authoring tool's own rounding.
const float kSkew = FloatFromBits(0x324CDE2Eu);      // 1.1924881e-8
// Two and a half pi: a quarter turn plus one full turn. Bone angles are not normalised here, so
// the extra turn stays in rest angles and keys alike and the two agree.
const float kRootAngle = FloatFromBits(0x40FB53D2u); // 7.853982

constexpr int kSkinMaxEdgeLength = 40;

const char* const kAnimSource = "Vantro/Extras/2DAnim/AnimObject2D";

bool IsRootBone(const CAnimBone& bone) { return bone.m_iParent == -1; }

// Root bones only flip y: (10, 20) becomes (10, -20). Other bones also swap the axes, so (10, 20)
// becomes about (-20, -10), the kSkew terms adding only around 1e-7. The bone's parent must
// already be set.
void ConvertBonePosition(const CAnimBone& bone, float x, float y, float& outX, float& outY)
{
  if (IsRootBone(bone))
  {
    outX = x;
    outY = -y;
  }
  else
  {
    outX = x * kSkew - y;
    outY = -y * kSkew - x;
  }
}

float ConvertBoneAngle(const CAnimBone& bone, float a) { return IsRootBone(bone) ? -a + kRootAngle : -a; }

// Into [0, 2pi], halves away from zero.
float NormaliseAngle(float a)
{
  // q is the distance from pi in turns; rounded, it is the number of turns to take off. For -1, q
  // is about -0.66 and rounds to -1, so one turn is added and the result is about 5.28.
  float q = (a - 3.1415927f) * 0.15915494f;
  return a - 6.2831855f * std::trunc(q > 0.0f ? q + 0.5f : q - 0.5f);
}

std::string ToLower(std::string text)
{
  StrToLower(text);
  return text;
}

// Groups add nothing themselves. The result sizes m_lLayers, so it must agree with AddLayerTree,
// which takes one slot per childless layer. A group of two images and a nested group of three
// gives 5.
int CountLeaves(const CAnimeLayer& layer)
{
  if (layer.m_lChildren.empty())
    return 1;
  int count = 0;
  for (const CAnimeLayer& child : layer.m_lChildren)
    count += CountLeaves(child);
  return count;
}

// Sizes an empty channel to one list per element; the list of element index.
template <typename TKey>
std::vector<TKey>& ChannelList(CAnimChannel<TKey>& channel, size_t elements, int index)
{
  // Sized on first use, so a channel nobody keys stays empty. After that elements is ignored:
  // callers must pass the same count each time, and an index below it.
  if (channel.empty())
    channel.resize(elements);
  return channel[static_cast<size_t>(index)];
}

// The keys after the first, each a frame earlier; the action's length grows
// to the last key's own frame.
template <typename TSource, typename TKey, typename TConvert>
void ConvertKeyList(const std::vector<TSource>& keys, CAnimAction& action, CAnimChannel<TKey>& channel, size_t elements, int index,
                    TConvert convert)
{
  // A lone key is only the mainline value; returning before ChannelList leaves the channel unsized
  // and the length unchanged.
  if (keys.size() < 2)
    return;
  std::vector<TKey>& list = ChannelList(channel, elements, index);
  // A later record for the same action and element replaces the earlier keys. This is how switch
  // keys override a child layer's own visibility keys.
  list.clear();
  for (size_t k = 1; k < keys.size(); ++k)
  {
    TKey key;
    key.m_iFrame = keys[k].m_iFrame - 1;
    convert(keys[k], key);
    list.push_back(key);
  }
  // Kept keys at frames 1 and 13 are stored at 0 and 12 and make the length at least 13. Only the
  // last key is looked at, so the source must ascend by frame.
  action.m_iLength = std::max(action.m_iLength, keys.back().m_iFrame);
}

// Member pointers let one test serve translation, scale and rotation. Values are compared exactly
// with the first key, so keys that merely repeat it do not count as movement.
bool KeysMove(const std::vector<CAnimeLayerKey>& keys, float CAnimeLayerKey::*a, float CAnimeLayerKey::*b, float CAnimeLayerKey::*c)
{
  if (keys.size() < 2)
    return false;
  for (const CAnimeLayerKey& key : keys)
  {
    if (key.*a != keys[0].*a || key.*b != keys[0].*b || key.*c != keys[0].*c)
      return true;
  }
  return false;
}

bool VisibilityChanges(const std::vector<CAnimeLayerKey>& keys)
{
  if (keys.size() < 2)
    return false;
  for (const CAnimeLayerKey& key : keys)
  {
    if (key.m_bVisible != keys[0].m_bVisible)
      return true;
  }
  return false;
}

void ShowImportWarning(const char* format, const std::string& object, const std::string& layer, const std::string& action)
{
  char text[1024];
  snprintf(text, sizeof(text), format, object.c_str(), layer.c_str(), action.c_str());
  if (g_pSystem)
    g_pSystem->ShowMessage(text);
  else
    LogPrintF("%s", 1, text);
}

// The folder of the package below "data/", with its trailing '/'.
std::string BaseFolder(const std::string& path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < 5 || path.size() < 5)
    return "";
  // Cuts the five characters of "data/" and keeps the rest up to the last slash:
  // "data/hero/walk.x" gives "hero/". A package directly in "data/" gives an empty folder.
  return path.substr(5, slash + 1 - 5);
}
} // namespace

// Needs the actions, the full bone list and this bone's parent in place. Position and angle keys
// go through the same conversions as the rest state, so both share one space.
void CAnimObject2D::ConvertBoneKeys(int bone, const CAnimeBone& source)
{
  if (bone < 0 || static_cast<size_t>(bone) >= m_lBones.size())
    return;
  const CAnimBone& target = m_lBones[static_cast<size_t>(bone)];
  const size_t bones = m_lBones.size();
  for (const CAnimeBoneActionKeys& record : source.m_lActionKeys)
  {
    // An action the bone layer does not list: reported by the lookup, skipped.
    CAnimAction* action = FindActionByName(record.m_sAction.c_str());
    if (!action)
      continue;
    ConvertKeyList(record.m_lPosition, *action, action->m_lBonePosition, bones, bone,
                   [&](const CAnimeBoneKey& in, CAnimKeyVec2& out) { ConvertBonePosition(target, in.m_fX, in.m_fY, out.m_fX, out.m_fY); });
    ConvertKeyList(record.m_lAngle, *action, action->m_lBoneAngle, bones, bone,
                   [&](const CAnimeBoneKey& in, CAnimKeyFloat& out) { out.m_fValue = ConvertBoneAngle(target, in.m_fAngle); });
    ConvertKeyList(record.m_lScale, *action, action->m_lBoneScale, bones, bone,
                   [](const CAnimeBoneKey& in, CAnimKeyFloat& out) { out.m_fValue = in.m_fScale; });
    ConvertKeyList(record.m_lLock, *action, action->m_lBoneLock, bones, bone,
                   [](const CAnimeBoneKey& in, CAnimKeyByte& out) { out.m_uValue = in.m_bLock ? 1 : 0; });
  }
}

// Walks depth first with counter as the next free slot of m_lLayers, so the leaves below a group
// form one unbroken range. A group is applied after its children, so nested transforms build up
// from the inside out.
bool CAnimObject2D::AddLayerTree(const std::string& baseFolder, const CAnimeLayer& layer, int& counter)
{
  if (layer.m_lChildren.empty())
  {
    // Failure empties the whole object, including layers already filled, so the callers up the
    // tree return at once without applying their groups.
    if (layer.m_sName.empty() || counter < 0 || static_cast<size_t>(counter) >= m_lLayers.size())
    {
      *this = CAnimObject2D();
      return false;
    }
    AddImageLayer(baseFolder, counter, layer);
    ++counter;
    return true;
  }
  const int first = counter;
  for (const CAnimeLayer& child : layer.m_lChildren)
  {
    if (!AddLayerTree(baseFolder, child, counter))
      return false;
  }
  if (layer.m_sType == "SwitchLayer")
    ConvertSwitchLayer(layer, first, counter - first);
  else
    ApplyGroupTransform(layer, first, counter - first);
  return true;
}

void CAnimObject2D::AddImageLayer(const std::string& baseFolder, int index, const CAnimeLayer& layer)
{
  if (index < 0 || static_cast<size_t>(index) >= m_lLayers.size())
    return;
  CAnimLayer& target = m_lLayers[static_cast<size_t>(index)];
  target.m_sName = ToLower(layer.m_sName);

  char extension[256];
  char baseName[256];
  StrExtension(layer.m_sImagePath, extension);
  StrBaseName(layer.m_sImagePath, baseName);
  size_t data = layer.m_sImagePath.find("data/");
  if (ToLower(extension) == "psd")
  {
    // Layers of a layered source file are exported one picture per layer name.
    target.m_sImagePath = baseFolder + target.m_sName;
  }
  else if (data != std::string::npos)
  {
    // For "C:/work/data/Props/Hat.png" start is 13 and the folder "Props/", lower-cased together
    // with the base name. A picture directly in "data/" has no folder part.
    size_t start = data + 5;
    size_t slash = layer.m_sImagePath.rfind('/');
    std::string folder = slash != std::string::npos && slash + 1 > start ? layer.m_sImagePath.substr(start, slash + 1 - start) : "";
    target.m_sImagePath = ToLower(folder + baseName);
  }
  else
  {
    target.m_sImagePath = baseFolder + ToLower(baseName);
  }

  target.m_fWidth = layer.m_fWidth;
  target.m_fHeight = layer.m_fHeight;
  target.m_iParentBone = layer.m_iParentBone;
  const CAnimeLayerKey& rest = layer.m_RestKey;
  target.m_Rest = {rest.m_fTranslationX, -rest.m_fTranslationY, -rest.m_fRotationZ};
  target.m_fScaleX = rest.m_fScaleX;
  target.m_fScaleY = rest.m_fScaleY;
  // A hidden layer stays hidden whatever its rest key says. Below a switch layer this value is
  // overwritten later by ConvertSwitchLayer.
  target.m_uVisible = rest.m_bVisible && layer.m_bVisible ? 1 : 0;

  // Translation and rotation keys of image layers are not played.
  const size_t layers = m_lLayers.size();
  for (const CAnimeLayerActionKeys& record : layer.m_lActionKeys)
  {
    CAnimAction* action = FindActionByName(record.m_sAction.c_str());
    if (!action)
      continue;
    ConvertKeyList(record.m_lScale, *action, action->m_lLayerScale, layers, index, [](const CAnimeLayerKey& in, CAnimKeyVec2& out) {
      out.m_fX = in.m_fScaleX;
      out.m_fY = in.m_fScaleY;
    });
    ConvertKeyList(record.m_lVisibility, *action, action->m_lLayerVisible, layers, index,
                   [](const CAnimeLayerKey& in, CAnimKeyByte& out) { out.m_uValue = in.m_bVisible ? 1 : 0; });
  }
}

// Scales, rotates, then moves each rest placement, with the signs arranged for y down. A group
// turned by pi/2 and moved by (10, 0) takes a layer from (5, 0) to (10, -5). Action keys are not
// touched.
void CAnimObject2D::ApplyGroupTransform(const CAnimeLayer& group, int first, int count)
{
  const CAnimeLayerKey& rest = group.m_RestKey;
  const float tx = rest.m_fTranslationX;
  const float ty = rest.m_fTranslationY;
  const float sx = rest.m_fScaleX;
  const float sy = rest.m_fScaleY;
  const float r = rest.m_fRotationZ;
  const float c = std::cos(r);
  const float s = std::sin(r);
  for (int i = std::max(first, 0); i < first + count && static_cast<size_t>(i) < m_lLayers.size(); ++i)
  {
    CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    const float x = layer.m_Rest.x;
    const float y = layer.m_Rest.y;
    layer.m_Rest.x = c * x * sx + s * y * sy + tx;
    layer.m_Rest.y = c * y * sy - s * x * sx - ty;
    layer.m_Rest.angle = NormaliseAngle(layer.m_Rest.angle - r);
    layer.m_fScaleX *= sx;
    layer.m_fScaleY *= sy;
  }
}

// Turns the choice of one named child into plain visibility: each layer of the range is shown
// exactly when its name equals the switch name, at rest and at each key. If no name matches, the
// whole range is hidden.
void CAnimObject2D::ConvertSwitchLayer(const CAnimeLayer& group, int first, int count)
{
  ApplyGroupTransform(group, first, count);
  const int begin = std::max(first, 0);
  const int end = std::min(first + count, static_cast<int>(m_lLayers.size()));
  for (int i = begin; i < end; ++i)
  {
    CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    layer.m_uVisible = layer.m_sName == group.m_RestKey.m_sSwitchName ? 1 : 0;
  }

  const size_t layers = m_lLayers.size();
  for (const CAnimeLayerActionKeys& record : group.m_lActionKeys)
  {
    CAnimAction* action = FindActionByName(record.m_sAction.c_str());
    // A missing action does not end the pass, so the warnings below are still given for its
    // record.
    if (action)
    {
      for (int i = begin; i < end; ++i)
      {
        const std::string& name = m_lLayers[static_cast<size_t>(i)].m_sName;
        // Kept switch keys "open" at frame 1 and "shut" at 13 give layer "open" the values 1 at 0
        // and 0 at 12, and layer "shut" the reverse. All layers get the same frames, so they swap
        // together.
        ConvertKeyList(record.m_lSwitch, *action, action->m_lLayerVisible, layers, i,
                       [&](const CAnimeLayerKey& in, CAnimKeyByte& out) { out.m_uValue = name == in.m_sSwitchName ? 1 : 0; });
      }
    }
    // A switch layer is only switched; anything else keyed on it is dropped.
    if (KeysMove(record.m_lTranslation, &CAnimeLayerKey::m_fTranslationX, &CAnimeLayerKey::m_fTranslationY, &CAnimeLayerKey::m_fTranslationZ) ||
        KeysMove(record.m_lScale, &CAnimeLayerKey::m_fScaleX, &CAnimeLayerKey::m_fScaleY, &CAnimeLayerKey::m_fScaleZ) ||
        KeysMove(record.m_lRotation, &CAnimeLayerKey::m_fRotationX, &CAnimeLayerKey::m_fRotationY, &CAnimeLayerKey::m_fRotationZ))
      ShowImportWarning("%s: Found Translation keys on Switch-layer '%s' on action '%s'", m_sName, group.m_sName, record.m_sAction);
    if (VisibilityChanges(record.m_lVisibility))
      ShowImportWarning("%s: Found Visibility keys on Switch-layer '%s' on action '%s'", m_sName, group.m_sName, record.m_sAction);
  }
}

// The order matters: actions come first because bone keys, layer keys and markers look them up by
// name, then bones, then layers, and the bind pose once the bones' rest states are complete.
bool ConvertAnimeBoneLayer(CAnimObject2D& object, const CAnimeBoneLayer& boneLayer, const char* path)
{
  const std::string packagePath = path ? path : "";
  object = CAnimObject2D();
  object.m_sName = packagePath;

  for (const std::string& name : boneLayer.m_lActionNames)
  {
    CAnimAction action;
    action.m_sName = name;
    // Must match the spelling FindActionByName builds: "Walk Left" is stored as "walk_left" and
    // found under either form. If two names become equal, lookups reach only the first.
    std::replace(action.m_sName.begin(), action.m_sName.end(), ' ', '_');
    StrToLower(action.m_sName);
    object.m_lActions.push_back(std::move(action));
  }

  // Checked before the bones are sized; exactly kAnimMaxBones is still accepted. The object is
  // emptied after the report, so a caller that gets false holds no actions either.
  if (boneLayer.m_lBones.size() > static_cast<size_t>(kAnimMaxBones))
  {
    size_t slash = packagePath.rfind('/');
    std::string text = "Too many bones in animation '" + packagePath.substr(slash == std::string::npos ? 0 : slash + 1) + "'";
    LogPrintF("%s", 1, text.c_str());
    FatalErrorF(kAnimSource, 718, "%s", text.c_str());
    object = CAnimObject2D();
    return false;
  }
  // Sized in full before any keys are converted, because ConvertBoneKeys takes the bone count as
  // the number of lists in a channel.
  object.m_lBones.resize(boneLayer.m_lBones.size());
  for (size_t i = 0; i < boneLayer.m_lBones.size(); ++i)
  {
    const CAnimeBone& source = boneLayer.m_lBones[i];
    CAnimBone& bone = object.m_lBones[i];
    bone.m_sName = ToLower(source.m_sName);
    bone.m_iParent = source.m_iParent;
    bone.m_fLength = source.m_fLength;
    bone.m_fStrength = source.m_fStrength;
    bone.m_uImportFlag = 1;
    bone.m_Rest.m_fScale = source.m_RestKey.m_fScale;
    bone.m_Rest.m_uLock = 0;
    ConvertBonePosition(bone, source.m_RestKey.m_fX, source.m_RestKey.m_fY, bone.m_Rest.m_fX, bone.m_Rest.m_fY);
    bone.m_Rest.m_fAngle = ConvertBoneAngle(bone, source.m_RestKey.m_fAngle);
    object.ConvertBoneKeys(static_cast<int>(i), source);
  }

  int leaves = 0;
  for (const CAnimeLayer& layer : boneLayer.m_lLayers)
    leaves += CountLeaves(layer);
  if (leaves > kAnimMaxLayers)
  {
    LogPrintF("'%s' contains %i layers. Current limit is %i", 1, packagePath.c_str(), leaves, kAnimMaxLayers);
    FatalErrorF(kAnimSource, 749, "'%s' contains %i layers. Current limit is %i", packagePath.c_str(), leaves, kAnimMaxLayers);
    object = CAnimObject2D();
    return false;
  }
  object.m_lLayers.resize(static_cast<size_t>(leaves));
  const std::string baseFolder = BaseFolder(packagePath);
  // Runs on across the top-level layers, so the leaves fill m_lLayers in the order the package
  // lists them.
  int counter = 0;
  for (const CAnimeLayer& layer : boneLayer.m_lLayers)
  {
    if (!object.AddLayerTree(baseFolder, layer, counter))
      return false;
  }

  object.ComputeBindPose();

  for (const CAnimeMarkerSet& set : boneLayer.m_lMarkerSets)
  {
    CAnimAction* action = object.FindActionByName(set.m_sAction.c_str());
    if (!action || set.m_lMarkers.size() < 2)
      continue;
    // The first marker repeats the mainline.
    action->m_lMarkers.clear();
    for (size_t m = 1; m < set.m_lMarkers.size(); ++m)
      action->m_lMarkers.push_back({set.m_lMarkers[m].m_iFrame - 1, set.m_lMarkers[m].m_sName});
    // Markers can lengthen an action beyond its keys: a last marker at frame 25 is stored at 24
    // and makes the length at least 25.
    action->m_iLength = std::max(action->m_iLength, set.m_lMarkers.back().m_iFrame);
  }
  return true;
}

// Runs the conversion, then the images, then the skin weights, which are cut from the images'
// packed strips, then offsets and bounds. A wrong number of bone layers leaves an empty object
// that keeps its name; later failures clear the name too.
bool ImportAnimeRecords(CAnimObject2D& object, const CAnimeProject& project, const char* path)
{
  if (project.m_lBoneLayers.size() != 1 || project.m_lBoneLayers[0].m_lLayers.empty())
  {
    object = CAnimObject2D();
    object.m_sName = path ? path : "";
    return false;
  }
  const CAnimeBoneLayer& boneLayer = project.m_lBoneLayers[0];
  if (!ConvertAnimeBoneLayer(object, boneLayer, path))
    return false;
  if (!object.LoadLayerImages())
    return false;
  object.ComputeSkinWeights(static_cast<float>(kSkinMaxEdgeLength));

  // Offsets get the same change of axes as positions: (3, 4) becomes about (3, -4) on a root bone
  // and (-4, -3) on others. They are added to evaluated positions, so they must be set before the
  // bounds.
  for (size_t i = 0; i < boneLayer.m_lBones.size() && i < object.m_lBones.size(); ++i)
  {
    const CAnimeBone& source = boneLayer.m_lBones[i];
    CAnimBone& bone = object.m_lBones[i];
    const float ox = source.m_fOffsetX;
    const float oy = source.m_fOffsetY;
    if (IsRootBone(bone))
      bone.m_Offset = {ox - oy * kSkew, -oy - ox * kSkew};
    else
      bone.m_Offset = {-oy, -ox};
  }

  object.ComputeRestBounds();
  // Joins in the rest bounds, so ComputeRestBounds has to run first.
  object.ComputeAnimBounds();
  return true;
}

bool ImportAnimeProject(CAnimObject2D& object, const char* path)
{
  object = CAnimObject2D();
  object.m_sName = path ? path : "";
  CAnimeProject project;
  // The null test comes first, so LoadPackage is not reached without a path. On failure the object
  // is empty but named.
  if (!path || !AnimeStudioParser::LoadPackage(project, path))
    return false;
  return ImportAnimeRecords(object, project, path);
}
