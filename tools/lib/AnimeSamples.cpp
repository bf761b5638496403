// The sample tree's animation packages, described as import records, and
// the hero's ragdoll level.
#include "tools/lib/AnimeSamples.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "tools/lib/AnimeArt.h"
#include "tools/lib/AnimePackageWriter.h"

namespace
{
// Unlike the shared Bone helper, this overload takes the rest pose as numbers. For a child, x and
// y are measured in the parent's frame and the angle is added to the parent's; for a root (parent
// -1) they are package space.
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

// Finds the bone's record for the action, or adds an empty one. The reference points into the
// bone's vector, so a later call that adds another action to the same bone can invalidate it;
// finish with one record before asking for the next.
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

// The layer counterpart of BoneKeys, with the same limit on how long the reference may be kept.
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
  // Here one animation unit is one picture pixel, while the hero's parts below use 200 pixels a
  // unit.
  layer.m_fWidth = static_cast<float>(size.m_iWidth);
  layer.m_fHeight = static_cast<float>(size.m_iHeight);
  layer.m_bVisible = true;
  layer.m_RestKey.m_fTranslationX = x;
  layer.m_RestKey.m_fTranslationY = y;
  return layer;
}

CAnimeLayerKey Scale(int32_t frame, float x, float y)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_fScaleX = x;
  key.m_fScaleY = y;
  return key;
}

// The name has to match a child of the switch layer, as "head_a" and "head_b" do in MakeHero.
CAnimeLayerKey Switch(int32_t frame, const char* name)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_sSwitchName = name;
  return key;
}

// Builds a small figure that exercises most of what the writer can express: a bone chain, nested
// and switched layers, several kinds of channels, and markers. Its key lists are written out by
// hand, so each starts with a copy of the rest value at frame 0, the key the import drops.
CAnimeSample MakeHero()
{
  CAnimeSample sample;
  sample.m_sName = "hero";
  // Colours are 0xAARRGGBB; the shadow's alpha of 0x80 makes it about half transparent.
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
  // The offset lies outside the rest key, so it is not part of any channel.
  rig.m_lBones[1].m_fOffsetX = 2.0f;
  CAnimeBoneActionKeys& idleSpine = BoneKeys(rig.m_lBones[1], "Idle");
  idleSpine.m_lAngle = {BoneKey(0, 0, 0, 0.0f), BoneKey(20, 0, 0, 0.08f), BoneKey(40, 0, 0, 0.0f)};
  CAnimeBoneActionKeys& walkHip = BoneKeys(rig.m_lBones[0], "Walk Left");
  // The first key repeats the hip's rest position (0, -20). The body then moves 6 back and 4 up by
  // frame 12 and returns by frame 24.
  walkHip.m_lPosition = {BoneKey(0, 0.0f, -20.0f, 0), BoneKey(12, -6.0f, -16.0f, 0), BoneKey(24, 0.0f, -20.0f, 0)};
  CAnimeBoneActionKeys& walkArm = BoneKeys(rig.m_lBones[2], "Walk Left");
  walkArm.m_lAngle = {BoneKey(0, 0, 0, 1.2f), BoneKey(12, 0, 0, 0.6f), BoneKey(24, 0, 0, 1.2f)};

  // Back to front: the shadow, the torso group, the head switch.
  CAnimeLayer shadowLayer = ImageLayer(sample.m_sName, "Shadow*.png", "shadow", -1, 0.0f, 4.0f, shadow);
  // The keys go in before push_back, because the rig stores a copy and later changes to
  // shadowLayer would not reach it.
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
  // Hides the hand from frame 30 until frame 34.
  LayerKeys(handLayer, "Idle").m_lVisibility = {Visible(0, true), Visible(30, false), Visible(34, true)};
  torso.m_lChildren.push_back(handLayer);
  rig.m_lLayers.push_back(torso);

  CAnimeLayer head;
  head.m_sType = "SwitchLayer";
  head.m_sName = "Head";
  head.m_bVisible = true;
  // The rest value names the child shown outside any action; the first switch key below repeats
  // it.
  head.m_RestKey.m_sSwitchName = "head_a";
  head.m_lChildren.push_back(ImageLayer(sample.m_sName, "head_a", "head_a", 1, 0.0f, 84.0f, headA));
  head.m_lChildren.push_back(ImageLayer(sample.m_sName, "head_b", "head_b", 1, 0.0f, 84.0f, headB));
  LayerKeys(head, "Walk Left").m_lSwitch = {Switch(0, "head_a"), Switch(12, "head_b"), Switch(24, "head_a")};
  rig.m_lLayers.push_back(head);

  rig.m_lMarkerSets = {{"Idle", {{0, "start"}, {20, "blink"}}}, {"Walk Left", {{0, "start"}, {6, "step_left"}, {18, "step_right"}}}};
  return sample;
}

// The smallest skinned case: one picture, two bones, and one action that bends the tip.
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
  // Tip starts at x 32, exactly Root's length, so the two bones join end to end along y -32.
  rig.m_lBones = {Bone("Root", -1, 0.0f, -32.0f, 0.0f, 32.0f), Bone("Tip", 0, 32.0f, 0.0f, 0.0f, 32.0f)};
  BoneKeys(rig.m_lBones[1], "Wobble").m_lAngle = {BoneKey(0, 0, 0, 0.0f), BoneKey(15, 0, 0, 0.3f), BoneKey(30, 0, 0, -0.3f),
                                                  BoneKey(45, 0, 0, 0.0f)};
  // Skinned over the whole skeleton.
  rig.m_lLayers.push_back(ImageLayer(sample.m_sName, "Jelly", "jelly", -3, 0.0f, 0.0f, jelly));
  rig.m_lMarkerSets = {{"Wobble", {{0, "start"}, {30, "squash"}}}};
  return sample;
}

// The hero. Package space: y up, angles counter-clockwise, a child bone's
// place measured in its parent's frame (x along the parent bone).
constexpr float kPi = 3.14159265f;
// Layer sizes are animation units; their pictures have this many pixels per unit.
constexpr float kHeroPicturePixels = 200.0f;
// Ragdoll level pixels per animation unit: drawn at 85, built at 0.09.
constexpr float kRagdollLevelScale = 85.0f / 0.09f;
// Part of the sample's name, so the package and its picture folder both land below it, and the
// image paths in the layers follow from the same string.
const char kHeroFolder[] = "bo/bo_flexibend/";

// A bone's start point and absolute angle in package space, with the parents' turns already added.
struct CPlaced
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fAngle = 0.0f;
};

// Forward kinematics of the rest keys in package space.
std::vector<CPlaced> PlaceBones(const std::vector<CAnimeBone>& bones)
{
  // One pass is enough because parents stand before their children in the list; a child listed
  // first would read a parent that is still all zeros.
  std::vector<CPlaced> placed(bones.size());
  for (size_t i = 0; i < bones.size(); ++i)
  {
    const CAnimeBoneKey& rest = bones[i].m_RestKey;
    if (bones[i].m_iParent < 0)
    {
      placed[i] = CPlaced{rest.m_fX, rest.m_fY, rest.m_fAngle};
      continue;
    }
    const CPlaced& parent = placed[static_cast<size_t>(bones[i].m_iParent)];
    const float c = std::cos(parent.m_fAngle), s = std::sin(parent.m_fAngle);
    // Turns the child's offset by the parent's angle and adds the parent's place. In the main rig,
    // b1 stands at (0, 0.28) pointing straight up, so b2 with the offset (0.12, 0) lands at (0,
    // 0.40), and its angle is pi/2 - 0.6.
    placed[i] = CPlaced{parent.m_fX + rest.m_fX * c - rest.m_fY * s, parent.m_fY + rest.m_fX * s + rest.m_fY * c,
                        parent.m_fAngle + rest.m_fAngle};
  }
  return placed;
}

// A point along a placed bone, as a fraction of its length.
CPlaced AlongBone(const std::vector<CAnimeBone>& bones, const std::vector<CPlaced>& placed, int bone, float fraction)
{
  // The bone must be a valid index. A fraction of 0 gives the bone's start and 1 its far end.
  const CPlaced& p = placed[static_cast<size_t>(bone)];
  const float length = bones[static_cast<size_t>(bone)].m_fLength * fraction;
  return CPlaced{p.m_fX + length * std::cos(p.m_fAngle), p.m_fY + length * std::sin(p.m_fAngle), p.m_fAngle};
}

int BoneIndex(const std::vector<CAnimeBone>& bones, const char* name)
{
  for (size_t i = 0; i < bones.size(); ++i)
  {
    if (bones[i].m_sName == name)
      return static_cast<int>(i);
  }
  // No bone has this name. Callers pass names from the tables in this file, which must match the
  // rig.
  return -1;
}

// A picture and its image layer on a bone, centred a fraction along it.
struct CHeroPart
{
  // Names both the layer and its PNG, so it must be unique within a sample.
  const char* m_pName;
  const char* m_pBone;
  float m_fAlong;
  float m_fWidth; // units
  float m_fHeight;
  EAnimePictureShape m_eShape;
  uint32_t m_uColor;
};

// Adds a picture and a matching layer for each part. The rig's bones have to be in place first,
// since the rest pose is worked out once here, and the order of the parts becomes the drawing
// order.
void AddParts(CAnimeSample& sample, const std::vector<CHeroPart>& parts)
{
  CAnimeBoneLayer& rig = sample.m_Project.m_lBoneLayers.at(0);
  const std::vector<CPlaced> placed = PlaceBones(rig.m_lBones);
  for (const CHeroPart& part : parts)
  {
    // Rounds to whole pixels: the head's 0.2 x 0.17 units become 40 x 34.
    CAnimePicture picture{part.m_pName, static_cast<int>(std::lround(part.m_fWidth * kHeroPicturePixels)),
                          static_cast<int>(std::lround(part.m_fHeight * kHeroPicturePixels)), part.m_eShape,
                          part.m_uColor};
    sample.m_lPictures.push_back(picture);
    const int bone = BoneIndex(rig.m_lBones, part.m_pBone);
    const CPlaced centre = AlongBone(rig.m_lBones, placed, bone, part.m_fAlong);
    CAnimeLayer layer;
    layer.m_sType = "ImageLayer";
    layer.m_sName = part.m_pName;
    layer.m_sImagePath = "data/" + sample.m_sName + "/" + part.m_pName + ".png";
    layer.m_iParentBone = bone;
    layer.m_fWidth = part.m_fWidth;
    layer.m_fHeight = part.m_fHeight;
    layer.m_bVisible = true;
    // The layer's place is in package space, not in the bone's frame. The head sits halfway along
    // b13, at about (0.087, 0.493), although the bone's own rest key says (0.08, 0).
    layer.m_RestKey.m_fTranslationX = centre.m_fX;
    layer.m_RestKey.m_fTranslationY = centre.m_fY;
    rig.m_lLayers.push_back(layer);
  }
}

// How a channel moves over an action: (fraction of the action, share of
// the move's amount) points.
using CHeroCurve = std::vector<std::pair<float, float>>;
// Starts and ends at 0, so a looping action joins up without a jump.
const CHeroCurve kSwing = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f}, {1.0f, 0.0f}};
const CHeroCurve kPulse = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
// Rise ends at the full amount, hold starts and ends there, and fall begins there. Three actions
// that use them in turn with the same amounts therefore meet without a step.
const CHeroCurve kRise = {{0.0f, 0.0f}, {0.6f, 0.85f}, {1.0f, 1.0f}};
const CHeroCurve kFall = {{0.0f, 1.0f}, {0.4f, 0.15f}, {1.0f, 0.0f}};
// Goes 8 percent past the pose halfway through, so a held pose is not frozen.
const CHeroCurve kHold = {{0.0f, 1.0f}, {0.5f, 1.08f}, {1.0f, 1.0f}};

// One bone's movement within an action, either a turn or a shift. The amounts are added to the
// rest key and scaled by the curve, so zeros leave the rest pose alone.
struct CHeroMove
{
  const char* m_pBone;
  bool m_bPosition;
  float m_fX; // position: package units; angle: unused
  float m_fY;
  float m_fAngle;
  const CHeroCurve* m_pCurve;
};

// Both helpers keep the curve's address, so they must be given a curve that outlives the move,
// such as the constants above, and not a temporary.
CHeroMove Turn(const char* bone, float angle, const CHeroCurve& curve) { return {bone, false, 0.0f, 0.0f, angle, &curve}; }
CHeroMove Shift(const char* bone, float x, float y, const CHeroCurve& curve) { return {bone, true, x, y, 0.0f, &curve}; }

struct CHeroAction
{
  const char* m_pName;
  // Length in frames; the last key falls on this number, because key frames are one higher than
  // the action's own.
  int32_t m_iFrames;
  std::vector<CHeroMove> m_lMoves;
  std::vector<CAnimeMarker> m_lMarkers; // engine frames
};

// Keys of every move: the package's frames count from 1 and the first key
// of each list repeats the rest value, so frame f of the action is key
// frame f + 1 and the last key ends the action.
void AddActions(CAnimeSample& sample, const std::vector<CHeroAction>& actions)
{
  CAnimeBoneLayer& rig = sample.m_Project.m_lBoneLayers.at(0);
  for (const CHeroAction& action : actions)
  {
    rig.m_lActionNames.push_back(action.m_pName);
    for (const CHeroMove& move : action.m_lMoves)
    {
      // A name that is not in the rig gives -1, which at() rejects with an exception.
      CAnimeBone& bone = rig.m_lBones.at(static_cast<size_t>(BoneIndex(rig.m_lBones, move.m_pBone)));
      const CAnimeBoneKey& rest = bone.m_RestKey;
      CAnimeBoneActionKeys& keys = BoneKeys(bone, action.m_pName);
      // Keys are appended, so an action may hold at most one turn and one shift for a bone; a
      // second one would start again from frame 0 in the middle of the list.
      std::vector<CAnimeBoneKey>& list = move.m_bPosition ? keys.m_lPosition : keys.m_lAngle;
      list.push_back(BoneKey(0, rest.m_fX, rest.m_fY, rest.m_fAngle));
      for (const std::pair<float, float>& point : *move.m_pCurve)
      {
        // For the 24 frames of "walk" and the swing curve, the fractions 0, 0.25, 0.5, 0.75 and 1
        // give the key frames 1, 7, 13, 18 and 24.
        const int32_t frame = 1 + static_cast<int32_t>(std::lround(point.first * static_cast<float>(action.m_iFrames - 1)));
        const float share = point.second;
        // Each key carries place and angle, but the channel that is written takes just its own
        // part.
        list.push_back(BoneKey(frame, rest.m_fX + move.m_fX * share, rest.m_fY + move.m_fY * share,
                               rest.m_fAngle + move.m_fAngle * share));
      }
    }
    if (!action.m_lMarkers.empty())
    {
      // Markers get the same shift by one as the keys. The walk's "step_left" at 6 becomes 7, the
      // frame of the swing's first peak. An action without markers gets no set at all.
      CAnimeMarkerSet set{action.m_pName, {{0, "start"}}};
      for (const CAnimeMarker& marker : action.m_lMarkers)
        set.m_lMarkers.push_back({marker.m_iFrame + 1, marker.m_sName});
      rig.m_lMarkerSets.push_back(set);
    }
  }
}

// Makes the shared frame of the hero's samples: one empty rig. Callers fill in the bones first,
// then the parts and actions, since both look bones up by name.
CAnimeSample MakeHeroSample(const char* name)
{
  CAnimeSample sample;
  sample.m_sName = std::string(kHeroFolder) + name;
  CAnimeProject& project = sample.m_Project;
  project.m_iWidth = 256;
  project.m_iHeight = 256;
  project.m_lBoneLayers.emplace_back();
  project.m_lBoneLayers.back().m_sName = "Rig";
  return sample;
}

// Builds the hero's main package. The parts and actions refer to bones by name, while the bones
// refer to their parents by index, so a bone inserted into the list shifts the parent numbers
// after it.
CAnimeSample MakeHeroMain()
{
  CAnimeSample sample = MakeHeroSample("main_flex");
  CAnimeBoneLayer& rig = sample.m_Project.m_lBoneLayers.back();
  // The shell stands on the legs with the feet at the origin; the neck and
  // head lean forward (+x), an antenna of two bones tops the head.
  rig.m_lBones = {Bone("b1", -1, 0.0f, 0.28f, kPi * 0.5f, 0.12f), Bone("b2", 0, 0.12f, 0.0f, -0.6f, 0.08f),
                  Bone("b13", 1, 0.08f, 0.0f, -0.4f, 0.1f),      Bone("b32", 2, 0.1f, 0.02f, 0.9f, 0.07f),
                  Bone("b33", 3, 0.07f, 0.0f, 0.3f, 0.05f),      Bone("b9", 0, -0.12f, -0.09f, kPi, 0.08f),
                  Bone("b6", 5, 0.08f, 0.0f, 0.2f, 0.08f),       Bone("b10", 0, -0.14f, -0.02f, kPi, 0.14f),
                  Bone("b4", 0, -0.14f, 0.1f, kPi, 0.14f)};
  // Back to front.
  AddParts(sample, {
                       {"leg_back2", "b4", 0.5f, 0.05f, 0.16f, EAnimePictureShape::Capsule, 0xFF5B3A1Eu},
                       {"shell", "b1", 0.0f, 0.36f, 0.3f, EAnimePictureShape::Disc, 0xFF8A5A2Bu},
                       {"leg_front3", "b10", 0.5f, 0.05f, 0.16f, EAnimePictureShape::Capsule, 0xFF6E4826u},
                       {"leg_front1", "b6", 0.5f, 0.05f, 0.12f, EAnimePictureShape::Capsule, 0xFF6E4826u},
                       {"head", "b13", 0.5f, 0.2f, 0.17f, EAnimePictureShape::Disc, 0xFFF2C27Au},
                       {"eye", "b13", 0.8f, 0.05f, 0.05f, EAnimePictureShape::Disc, 0xFF202020u},
                       {"antenna", "b33", 0.5f, 0.03f, 0.08f, EAnimePictureShape::Capsule, 0xFFE0A040u},
                   });
  // The leg on b10 swings against the other two, so the legs alternate. The array is kept apart so
  // that the walking horn action can reuse it.
  const CHeroMove walkLegs[] = {Turn("b9", 0.5f, kSwing), Turn("b10", -0.5f, kSwing), Turn("b4", 0.4f, kSwing)};
  const std::vector<CHeroMove> walk = {walkLegs[0], walkLegs[1], walkLegs[2], Shift("b1", 0.0f, 0.012f, kPulse),
                                       Turn("b2", 0.05f, kSwing)};
  // The body's tilt uses the hold curve, so it is there from the action's first frame and swells
  // from -0.5 to -0.54 midway, while the legs swing around their rest angles.
  const std::vector<CHeroMove> paddle = {Turn("b9", 0.7f, kSwing), Turn("b10", -0.7f, kSwing), Turn("b4", 0.6f, kSwing),
                                         Turn("b1", -0.5f, kHold)};
  const std::vector<CHeroMove> tread = {Turn("b9", 0.2f, kSwing), Turn("b4", -0.2f, kSwing), Turn("b1", -0.3f, kHold)};
  const std::vector<CHeroMove> horn = {Turn("b13", 0.4f, kPulse), Turn("b2", 0.2f, kPulse), Turn("b33", -0.5f, kPulse)};
  // Takes the list by value, so the shared move lists stay unchanged. The added moves must be for
  // bones that the base list does not already turn.
  auto with = [](std::vector<CHeroMove> moves, std::initializer_list<CHeroMove> more) {
    moves.insert(moves.end(), more);
    return moves;
  };
  // Actions that lead into, hold and leave one pose repeat the same amounts: the pickup uses 0.6
  // for b2 and 0.3 for b13 in all three. Change them together, or the figure jumps where one
  // action hands over to the next.
  AddActions(sample, {
      {"idle", 40, {Turn("b2", 0.05f, kSwing), Turn("b32", 0.2f, kSwing), Shift("b1", 0.0f, 0.005f, kPulse)}, {}},
      {"walk", 24, walk, {{6, "step_left"}, {18, "step_right"}}},
      {"jump_out", 30, {Shift("b1", 0.05f, 0.25f, kPulse), Turn("b9", -0.6f, kPulse), Turn("b10", -0.6f, kPulse),
                        Turn("b4", -0.6f, kPulse)}, {{10, "leave"}}},
      {"push_and_enter", 30, {Shift("b1", 0.0f, -0.28f, kRise), Turn("b2", 0.5f, kRise), Turn("b13", 0.3f, kRise)}, {}},
      {"switch_side", 16, {Turn("b1", 0.4f, kPulse), Turn("b13", -0.3f, kPulse)}, {}},
      {"hang", 40, {Turn("b9", 0.3f, kSwing), Turn("b10", 0.3f, kSwing), Turn("b4", -0.3f, kSwing),
                    Turn("b13", 0.1f, kSwing)}, {}},
      {"hop", 12, {Shift("b1", 0.0f, 0.1f, kPulse), Turn("b9", -0.4f, kPulse), Turn("b4", -0.4f, kPulse)}, {{10, "land"}}},
      {"idle_dialogue", 40, {Turn("b13", 0.15f, kSwing), Turn("b32", 0.1f, kSwing)}, {}},
      {"exit_dialogue", 16, {Turn("b13", 0.3f, kFall), Turn("b2", 0.1f, kFall)}, {}},
      {"enter_dialogue", 16, {Turn("b13", 0.3f, kPulse), Turn("b2", 0.1f, kPulse)}, {}},
      {"telescope_enter", 20, {Turn("b2", 0.4f, kRise), Turn("b13", 0.3f, kRise), Turn("b9", 1.0f, kRise)}, {}},
      {"telescope_hold", 40, {Turn("b2", 0.4f, kHold), Turn("b13", 0.3f, kHold), Turn("b9", 1.0f, kHold)}, {}},
      {"swim", 32, paddle, {}},
      {"swim_idle", 40, tread, {}},
      {"swim_fish", 28, with(paddle, {Turn("b33", 0.4f, kSwing)}), {}},
      {"swim_idle_fish", 40, with(tread, {Turn("b33", 0.3f, kSwing)}), {}},
      {"swim_switch_side_fish", 16, {Turn("b1", 1.0f, kPulse), Turn("b13", -0.4f, kPulse)}, {}},
      {"swim_fish_upg", 24, with(paddle, {Turn("b33", 0.6f, kSwing), Turn("b32", 0.3f, kSwing)}), {}},
      {"swim_idle_fish_upg", 40, with(tread, {Turn("b33", 0.4f, kSwing), Turn("b32", 0.2f, kSwing)}), {}},
      {"swim_switch_side_fish_upg", 14, {Turn("b1", 1.1f, kPulse), Turn("b13", -0.5f, kPulse)}, {}},
      {"pickup_start", 16, {Turn("b2", 0.6f, kRise), Turn("b13", 0.3f, kRise)}, {}},
      {"hold_pickup_idle", 40, {Turn("b2", 0.6f, kHold), Turn("b13", 0.3f, kHold)}, {}},
      {"pickup_end", 16, {Turn("b2", 0.6f, kFall), Turn("b13", 0.3f, kFall)}, {}},
      {"open_inventory", 16, {Turn("b13", -0.4f, kRise), Turn("b9", 0.8f, kRise)}, {}},
      {"hold_inventory_idle", 40, {Turn("b13", -0.4f, kHold), Turn("b9", 0.8f, kHold)}, {}},
      {"close_inventory", 16, {Turn("b13", -0.4f, kFall), Turn("b9", 0.8f, kFall)}, {}},
      {"fruit_start", 20, {Turn("b9", 1.2f, kRise), Turn("b6", -0.3f, kRise)}, {}},
      {"fruit_start_fast", 10, {Turn("b9", 1.2f, kRise), Turn("b6", -0.3f, kRise)}, {}},
      {"hold_fruit_idle", 40, {Turn("b9", 1.2f, kHold), Turn("b6", -0.3f, kHold)}, {}},
      {"hold_fruit_shoot", 12, {Turn("b9", 1.2f, kHold), Turn("b6", 0.4f, kPulse)}, {{4, "shoot"}}},
      {"fruit_end", 16, {Turn("b9", 1.2f, kFall), Turn("b6", -0.3f, kFall)}, {}},
      {"jump_up_throw", 24, {Shift("b1", 0.0f, 0.2f, kPulse), Turn("b9", 1.5f, kPulse)}, {{12, "throw"}}},
      {"blow_party_horn", 30, horn, {{12, "toot"}}},
      {"blow_party_horn_fly", 30, with(horn, {Turn("b10", 0.3f, kSwing), Turn("b4", -0.3f, kSwing)}), {{12, "toot"}}},
      {"blow_party_horn_walk", 30, with(horn, {walkLegs[0], walkLegs[1], walkLegs[2]}), {{12, "toot"}}},
      // Greets a character: 45 frames, the wave's peak at frame 7.
      {"wave", 45, {Turn("b9", 1.3f, kHold), Turn("b6", 0.5f, kSwing), Turn("b13", 0.15f, kPulse)}, {{7, "lift"}}},
  });
  return sample;
}

// An arm with a tip that the ball's drawing turns toward a slug or a grab point.
CAnimeSample MakeHeroExtra(const char* name, const char* tip, uint32_t color, const std::vector<const char*>& actions)
{
  // The tip string names the second bone, its layer and its picture at once.
  CAnimeSample sample = MakeHeroSample(name);
  CAnimeBoneLayer& rig = sample.m_Project.m_lBoneLayers.back();
  rig.m_lBones = {Bone("arm", -1, 0.0f, 0.0f, kPi * 0.5f, 0.3f), Bone(tip, 0, 0.3f, 0.0f, 0.0f, 0.1f)};
  // The OR sets one bit in each colour byte and leaves alpha at full, which tints the tip lighter
  // than the hose: 0xFF4A7A9A becomes 0xFF6A7ABA.
  AddParts(sample, {{"hose", "arm", 0.5f, 0.05f, 0.3f, EAnimePictureShape::Capsule, color},
                    {tip, tip, 0.5f, 0.12f, 0.12f, EAnimePictureShape::Disc, color | 0x00202020u}});
  std::vector<CHeroAction> list;
  for (size_t i = 0; i < actions.size(); ++i)
  {
    // Starts stretch out, loops pump, ends draw back.
    const std::string action = actions[i];
    // The curve is picked from the action's name, with "start" tested before "end".
    // "vacuum_start_riding" rises, "hang_shoot_end" falls, and names with neither, such as "idle",
    // swing.
    const CHeroCurve& curve = action.find("start") != std::string::npos ? kRise
                              : action.find("end") != std::string::npos ? kFall
                                                                        : kSwing;
    // Stores the caller's pointer and not the text of the local string, which is gone after this
    // turn of the loop while the list is still in use.
    list.push_back({actions[i], action.find("loop") != std::string::npos ? 16 : 12,
                    {Shift(tip, 0.06f, 0.0f, curve), Turn("arm", 0.15f, curve)}, {}});
  }
  AddActions(sample, list);
  return sample;
}

// Ids of the ragdoll level's objects.
constexpr int32_t kFirstCircleId = 1;
// The gap leaves room for the circles, which take 1 to 6, while the constraints take 20 to 25.
// More than 19 circles would run into these ids.
constexpr int32_t kFirstConstraintId = 20;
} // namespace

std::vector<CAnimeSample> MakeAnimeSamples() { return {MakeHero(), MakeBlob()}; }

// The folders match the image paths that ImageLayer puts into the records. A failed file does not
// stop the rest from being written.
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

std::vector<CAnimeSample> MakeHeroAnimeSamples()
{
  return {MakeHeroMain(),
          MakeHeroExtra("slug_vac", "nozzle", 0xFF4A7A9Au,
                        {"idle", "vacuum_loop", "vacuum_start", "vacuum_end", "vacuum_start_riding"}),
          MakeHeroExtra("grab_shoot", "claw", 0xFF7A4A9Au,
                        {"shoot_start", "shoot_end", "shoot_loop", "hang_shoot_start", "hang_shoot_end",
                         "hang_shoot_loop"})};
}

namespace
{
// The level measures y downwards, so the sign flips. The scale is about 944 pixels a unit, and the
// shell's centre at (0, 0.28) lands at about (0, -264).
CVector2 RagdollLevelPoint(float x, float y)
{
  return CVector2{x * kRagdollLevelScale, -y * kRagdollLevelScale};
}

int32_t Round(float value) { return static_cast<int32_t>(std::lround(value)); }

// The line kinds' end A lies ahead of the position along the angle.
void PlaceLine(CObject_LineBase& line, const CVector2& a, const CVector2& b)
{
  // A line is stored as its midpoint, half its length and its direction from b to a. Swapping the
  // two ends keeps the place but turns the angle by half a circle.
  line.m_iX = Round((a.x + b.x) * 0.5f);
  line.m_iY = Round((a.y + b.y) * 0.5f);
  line.m_HalfSize = CIntPair{Round(std::hypot(a.x - b.x, a.y - b.y) * 0.5f), 8};
  float angle = std::atan2(a.y - b.y, a.x - b.x);
  // Moves the angle from atan2's range into 0 to 2 pi. With a straight above b it is -pi/2, which
  // becomes 3 pi/2 and is stored as about 4712389 millionths of a radian.
  if (angle < 0.0f)
    angle += 2.0f * kPi;
  line.m_iAngle = Round(angle * 1000000.0f);
}

int32_t MicroRadians(float radians) { return Round(radians * 1000000.0f); }
} // namespace

// Derives the ragdoll from the main rig's rest pose, so a change to the bones moves the circles
// and constraints along with it. Circles come first, because each constraint is placed from their
// centres.
std::string BuildHeroRagdollLevelJson()
{
  InitObjectDefs(false);
  const CAnimeSample main = MakeHeroMain();
  const std::vector<CAnimeBone>& bones = main.m_Project.m_lBoneLayers.at(0).m_lBones;
  const std::vector<CPlaced> placed = PlaceBones(bones);
  struct
  {
    const char* m_pBone;
    float m_fAlong;
    float m_fRadius; // units
  } const circles[] = {{"b13", 0.5f, 0.07f}, {"b4", 0.5f, 0.035f},  {"b1", 0.0f, 0.13f},
                       {"b6", 0.5f, 0.035f}, {"b10", 0.5f, 0.035f}, {"b33", 0.5f, 0.02f}};
  // Positions in the circles table. The pins below also use 1, 3 and 4 for the legs on b4, b6 and
  // b10, so reordering the table means changing these numbers too.
  constexpr int kShell = 2, kHead = 0, kAntenna = 5;

  CLevel_Kestrune level;
  level.m_sName = "ragdoll_bo";
  std::vector<CVector2> centres;
  std::vector<float> radii;
  int32_t id = kFirstCircleId;
  for (const auto& c : circles)
  {
    const CPlaced at = AlongBone(bones, placed, BoneIndex(bones, c.m_pBone), c.m_fAlong);
    std::shared_ptr<CObject> object = CreateObjectById(kKindDynamicsCircle, &level);
    // The cast is not checked at run time, so the kind passed above has to be the one that creates
    // this class.
    auto* circle = static_cast<CObject_Dynamics_Circle*>(object.get());
    const CVector2 centre = RagdollLevelPoint(at.m_fX, at.m_fY);
    circle->m_iId = id++;
    circle->m_iX = Round(centre.x);
    circle->m_iY = Round(centre.y);
    circle->m_iRadius = Round(c.m_fRadius * kRagdollLevelScale);
    circle->m_sBoneName = c.m_pBone;
    // Keeps the rounded values, so the constraints are built from the same whole pixels that the
    // level file holds.
    centres.push_back(CVector2{static_cast<float>(circle->m_iX), static_cast<float>(circle->m_iY)});
    radii.push_back(static_cast<float>(circle->m_iRadius));
    level.m_lObjects.push_back(object);
  }

  id = kFirstConstraintId;
  // Shell to head and legs: the pivot inside the shell on the way to the
  // limb, end B at the limb's centre; range and offset of the swing.
  struct
  {
    int m_iLimb;
    float m_fRange;
    // Offsets are kept positive: a turn of -0.2 is written as 2 pi - 0.2.
    float m_fOffset;
  } const pins[] = {{kHead, 1.0f, 0.0f}, {1, 1.2f, 2.0f * kPi - 0.2f}, {3, 1.4f, 0.2f}, {4, 1.2f, 0.0f}};
  const CVector2 shell = centres[kShell];
  for (const auto& pin : pins)
  {
    const CVector2 limb = centres[static_cast<size_t>(pin.m_iLimb)];
    const float length = std::hypot(limb.x - shell.x, limb.y - shell.y);
    // Fraction of the way to the limb that puts the pivot at 0.8 of the shell's radius. The head's
    // centre is about 218 pixels from the shell's and the radius is 123, so the fraction is about
    // 0.45 and the pivot lies near (37, -355). A limb centred on the shell itself would divide by
    // zero.
    const float reach = radii[kShell] * 0.8f / length;
    const CVector2 pivot{shell.x + (limb.x - shell.x) * reach, shell.y + (limb.y - shell.y) * reach};
    std::shared_ptr<CObject> object = CreateObjectById(kKindDynamicsConstraintRevolve, &level);
    auto* revolve = static_cast<CObject_Dynamics_Constraint_Revolve*>(object.get());
    revolve->m_iId = id++;
    PlaceLine(*revolve, pivot, limb);
    revolve->m_iAngleLimitRange = MicroRadians(pin.m_fRange);
    revolve->m_iAngleLimitOffset = MicroRadians(pin.m_fOffset);
    level.m_lObjects.push_back(object);
  }
  // The antenna hangs at its distance from the head and never farther than
  // its slack from the shell.
  std::shared_ptr<CObject> distance = CreateObjectById(kKindDynamicsConstraintDistance, &level);
  distance->m_iId = id++;
  PlaceLine(static_cast<CObject_LineBase&>(*distance), centres[kAntenna], centres[kHead]);
  level.m_lObjects.push_back(distance);
  std::shared_ptr<CObject> rope = CreateObjectById(kKindDynamicsConstraintMaxLength, &level);
  auto* maxLength = static_cast<CObject_Dynamics_Constraint_MaxLength*>(rope.get());
  maxLength->m_iId = id++;
  maxLength->m_iRelaxLength = 30;
  PlaceLine(*maxLength, centres[kAntenna], centres[kShell]);
  level.m_lObjects.push_back(rope);

  std::string text;
  level.WriteJson(text);
  // Must follow WriteJson, which needs the objects still in the level.
  level.m_lObjects.clear();
  return text;
}

// The sample names already hold their folder, so the packages go straight below the data folder
// and not into "anim". The ragdoll level is written last, from the same rig that the packages use.
bool WriteHeroSamples(const std::string& dataFolder)
{
  const std::filesystem::path root(dataFolder);
  bool ok = true;
  for (const CAnimeSample& sample : MakeHeroAnimeSamples())
  {
    ok = WriteAnimePackage((root / (sample.m_sName + ".anime")).string(), BuildAnimeProjectJson(sample.m_Project)) && ok;
    for (const CAnimePicture& picture : sample.m_lPictures)
      ok = WriteAnimePicture((root / sample.m_sName / (picture.m_sName + ".png")).string(), picture) && ok;
  }
  // His rope's strip, drawn along its length.
  ok = WriteAnimePicture((root / "bo" / "rope.png").string(),
                         CAnimePicture{"rope", 12, 64, EAnimePictureShape::Box, 0xFFB08850u}) &&
       ok;
  const std::filesystem::path level = root / "levels" / "ragdoll_bo" / "level.json";
  const std::string json = BuildHeroRagdollLevelJson();
  std::string old;
  {
    std::ifstream in(level, std::ios::binary);
    // A missing level file reads as empty text, which differs from the new document, so the first
    // run writes it.
    old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An unchanged level is not touched and keeps its file time.
  if (old != json)
  {
    std::error_code error;
    std::filesystem::create_directories(level.parent_path(), error);
    // Binary mode stops line ends from being translated; otherwise the next run's byte comparison
    // could find a difference in an unchanged level.
    std::ofstream out(level, std::ios::binary | std::ios::trunc);
    out << json;
    ok = static_cast<bool>(out) && ok;
  }
  return ok;
}
