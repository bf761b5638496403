// The sample tree's animation packages, described as import records.
#include <filesystem>

#include "tools/lib/AnimePackageWriter.h"

namespace
{
CAnimeBoneKey BoneKey(int32_t frame, float x, float y, float angle)
{
  CAnimeBoneKey key;
  key.m_iFrame = frame;
  key.m_fX = x;
  key.m_fY = y;
  key.m_fAngle = angle;
  return key;
}

CAnimeBone Bone(const char* name, int32_t parent, float x, float y, float angle, float length)
{
  CAnimeBone bone;
  bone.m_sName = name;
  bone.m_iParent = parent;
  bone.m_RestKey = BoneKey(0, x, y, angle);
  bone.m_fLength = length;
  bone.m_fStrength = 1.0f;
  return bone;
}

CAnimeBoneActionKeys& BoneKeys(CAnimeBone& bone, const char* action)
{
  for (CAnimeBoneActionKeys& keys : bone.m_lActionKeys)
  {
    if (keys.m_sAction == action)
      return keys;
  }
  bone.m_lActionKeys.emplace_back();
  bone.m_lActionKeys.back().m_sAction = action;
  return bone.m_lActionKeys.back();
}

CAnimeLayerActionKeys& LayerKeys(CAnimeLayer& layer, const char* action)
{
  for (CAnimeLayerActionKeys& keys : layer.m_lActionKeys)
  {
    if (keys.m_sAction == action)
      return keys;
  }
  layer.m_lActionKeys.emplace_back();
  layer.m_lActionKeys.back().m_sAction = action;
  return layer.m_lActionKeys.back();
}

// An image layer whose picture is "data/anim/<sample>/<picture>.png".
CAnimeLayer ImageLayer(const std::string& sample, const char* name, const char* picture, int32_t bone, float x, float y,
                       const CAnimePicture& size)
{
  CAnimeLayer layer;
  layer.m_sType = "ImageLayer";
  layer.m_sName = name;
  layer.m_sImagePath = "data/anim/" + sample + "/" + picture + ".png";
  layer.m_iParentBone = bone;
  layer.m_fWidth = static_cast<float>(size.m_iWidth);
  layer.m_fHeight = static_cast<float>(size.m_iHeight);
  layer.m_bVisible = true;
  layer.m_RestKey.m_fTranslationX = x;
  layer.m_RestKey.m_fTranslationY = y;
  return layer;
}

CAnimeLayerKey Visible(int32_t frame, bool visible)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_bVisible = visible;
  return key;
}

CAnimeLayerKey Scale(int32_t frame, float x, float y)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_fScaleX = x;
  key.m_fScaleY = y;
  return key;
}

CAnimeLayerKey Switch(int32_t frame, const char* name)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_sSwitchName = name;
  return key;
}

CAnimeSample MakeHero()
{
  CAnimeSample sample;
  sample.m_sName = "hero";
  const CAnimePicture body{"body", 48, 64, EAnimePictureShape::Box, 0xFF3A6EA5u};
  const CAnimePicture arm{"arm", 20, 48, EAnimePictureShape::Capsule, 0xFFE0A070u};
  const CAnimePicture hand{"hand", 20, 20, EAnimePictureShape::Disc, 0xFFE0A070u};
  const CAnimePicture headA{"head_a", 40, 40, EAnimePictureShape::Disc, 0xFFF0C090u};
  const CAnimePicture headB{"head_b", 40, 40, EAnimePictureShape::Box, 0xFFF0C090u};
  const CAnimePicture shadow{"shadow", 64, 16, EAnimePictureShape::Disc, 0x80000000u};
  sample.m_lPictures = {body, arm, hand, headA, headB, shadow};

  CAnimeProject& project = sample.m_Project;
  project.m_iWidth = 256;
  project.m_iHeight = 256;
  project.m_lBoneLayers.emplace_back();
  CAnimeBoneLayer& rig = project.m_lBoneLayers.back();
  rig.m_sName = "Rig";
  rig.m_lActionNames = {"Idle", "Walk Left"};

  // hip -> spine -> arm -> hand; the package measures y upwards.
  rig.m_lBones = {Bone("Hip", -1, 0.0f, -20.0f, 0.0f, 20.0f), Bone("Spine", 0, 20.0f, 0.0f, 0.0f, 40.0f),
                  Bone("Arm", 1, 36.0f, 0.0f, 1.2f, 30.0f), Bone("Hand", 2, 30.0f, 0.0f, 0.0f, 10.0f)};
  rig.m_lBones[1].m_fOffsetX = 2.0f;
  CAnimeBoneActionKeys& idleSpine = BoneKeys(rig.m_lBones[1], "Idle");
  idleSpine.m_lAngle = {BoneKey(0, 0, 0, 0.0f), BoneKey(20, 0, 0, 0.08f), BoneKey(40, 0, 0, 0.0f)};
  CAnimeBoneActionKeys& walkHip = BoneKeys(rig.m_lBones[0], "Walk Left");
  walkHip.m_lPosition = {BoneKey(0, 0.0f, -20.0f, 0), BoneKey(12, -6.0f, -16.0f, 0), BoneKey(24, 0.0f, -20.0f, 0)};
  CAnimeBoneActionKeys& walkArm = BoneKeys(rig.m_lBones[2], "Walk Left");
  walkArm.m_lAngle = {BoneKey(0, 0, 0, 1.2f), BoneKey(12, 0, 0, 0.6f), BoneKey(24, 0, 0, 1.2f)};

  // Back to front: the shadow, the torso group, the head switch.
  CAnimeLayer shadowLayer = ImageLayer(sample.m_sName, "Shadow*.png", "shadow", -1, 0.0f, 4.0f, shadow);
  LayerKeys(shadowLayer, "Walk Left").m_lScale = {Scale(0, 1.0f, 1.0f), Scale(12, 0.8f, 1.0f), Scale(24, 1.0f, 1.0f)};
  rig.m_lLayers.push_back(shadowLayer);

  CAnimeLayer torso;
  torso.m_sType = "GroupLayer";
  torso.m_sName = "Torso";
  torso.m_bVisible = true;
  torso.m_RestKey.m_fTranslationY = 4.0f;
  torso.m_lChildren.push_back(ImageLayer(sample.m_sName, "Body", "body", 1, 0.0f, 36.0f, body));
  torso.m_lChildren.push_back(ImageLayer(sample.m_sName, "Arm", "arm", 2, 14.0f, 48.0f, arm));
  CAnimeLayer handLayer = ImageLayer(sample.m_sName, "Hand", "hand", 3, 14.0f, 20.0f, hand);
  LayerKeys(handLayer, "Idle").m_lVisibility = {Visible(0, true), Visible(30, false), Visible(34, true)};
  torso.m_lChildren.push_back(handLayer);
  rig.m_lLayers.push_back(torso);

  CAnimeLayer head;
  head.m_sType = "SwitchLayer";
  head.m_sName = "Head";
  head.m_bVisible = true;
  head.m_RestKey.m_sSwitchName = "head_a";
  head.m_lChildren.push_back(ImageLayer(sample.m_sName, "head_a", "head_a", 1, 0.0f, 84.0f, headA));
  head.m_lChildren.push_back(ImageLayer(sample.m_sName, "head_b", "head_b", 1, 0.0f, 84.0f, headB));
  LayerKeys(head, "Walk Left").m_lSwitch = {Switch(0, "head_a"), Switch(12, "head_b"), Switch(24, "head_a")};
  rig.m_lLayers.push_back(head);

  rig.m_lMarkerSets = {{"Idle", {{0, "start"}, {20, "blink"}}}, {"Walk Left", {{0, "start"}, {6, "step_left"}, {18, "step_right"}}}};
  return sample;
}

CAnimeSample MakeBlob()
{
  CAnimeSample sample;
  sample.m_sName = "blob";
  const CAnimePicture jelly{"jelly", 64, 64, EAnimePictureShape::Disc, 0xFF50C878u};
  sample.m_lPictures = {jelly};

  CAnimeProject& project = sample.m_Project;
  project.m_iWidth = 128;
  project.m_iHeight = 128;
  project.m_lBoneLayers.emplace_back();
  CAnimeBoneLayer& rig = project.m_lBoneLayers.back();
  rig.m_sName = "Rig";
  rig.m_lActionNames = {"Wobble"};
  rig.m_lBones = {Bone("Root", -1, 0.0f, -32.0f, 0.0f, 32.0f), Bone("Tip", 0, 32.0f, 0.0f, 0.0f, 32.0f)};
  BoneKeys(rig.m_lBones[1], "Wobble").m_lAngle = {BoneKey(0, 0, 0, 0.0f), BoneKey(15, 0, 0, 0.3f), BoneKey(30, 0, 0, -0.3f),
                                                  BoneKey(45, 0, 0, 0.0f)};
  // Skinned over the whole skeleton.
  rig.m_lLayers.push_back(ImageLayer(sample.m_sName, "Jelly", "jelly", -3, 0.0f, 0.0f, jelly));
  rig.m_lMarkerSets = {{"Wobble", {{0, "start"}, {30, "squash"}}}};
  return sample;
}
} // namespace

std::vector<CAnimeSample> MakeAnimeSamples() { return {MakeHero(), MakeBlob()}; }

bool WriteAnimeSamples(const std::string& dataFolder)
{
  const std::filesystem::path root(dataFolder);
  bool ok = true;
  for (const CAnimeSample& sample : MakeAnimeSamples())
  {
    const std::filesystem::path folder = root / "anim";
    ok = WriteAnimePackage((folder / (sample.m_sName + ".anime")).string(), BuildAnimeProjectJson(sample.m_Project)) && ok;
    for (const CAnimePicture& picture : sample.m_lPictures)
      ok = WriteAnimePicture((folder / sample.m_sName / (picture.m_sName + ".png")).string(), picture) && ok;
  }
  return ok;
}
