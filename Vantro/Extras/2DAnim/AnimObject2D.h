#pragma once
// 2D skeletal animation: a tree of bones, a flat list of image layers that
// follow one bone rigidly or are skinned over the whole skeleton, and named
// actions whose keyed channels move the bones and scale or hide the layers.
//
// Positions and sizes are pixels of the object's own space (y down), angles
// radians, frames whole animation frames from 0. Objects come from the
// import, from processed ".anm" files or from game code; every producer fills
// bones and layers, then ComputeBindPose, the layer images, the skin weights
// and ComputeRestBounds, in that order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimPose.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexFormat.h"

class CByteStream;
class CImageD3D;
struct CAnimeBone;
struct CAnimeLayer;
class CImage_PolygonPacked;
// The skinned layer's VTCC render strip (GPU vertex and index buffers).
class CAnimSkinStrip;

// Layer parent codes besides a bone index.
constexpr int32_t kAnimNoBone = -1;
constexpr int32_t kAnimSkinned = -3;

// Owns an object of a type this header only names: its creator passes the
// destroy function that knows the type.
template <typename T>
struct CAnimOwnedDeleter
{
  void (*m_pfnDestroy)(T*) = nullptr;
  void operator()(T* object) const
  {
    if (m_pfnDestroy)
      m_pfnDestroy(object);
  }
};
template <typename T>
using CAnimOwned = std::unique_ptr<T, CAnimOwnedDeleter<T>>;

// Rectangle as min x, min y, max x, max y.
struct CAnimBounds
{
  float m_fMinX = 0.0f;
  float m_fMinY = 0.0f;
  float m_fMaxX = 0.0f;
  float m_fMaxY = 0.0f;
};

struct CAnimBone
{
  std::string m_sName;
  // -1 for a root bone.
  int32_t m_iParent = -1;
  // Also the numerator of the bone's skin weight.
  float m_fLength = 0.0f;
  // Distance scale of the skin influence.
  float m_fStrength = 1.0f;
  uint8_t m_uImportFlag = 0;
  // Added to every evaluated position, not to the rest state of the bind matrices.
  CVector2 m_Offset;
  CAnimBoneState m_Rest{0.0f, 0.0f, 0.0f, 1.0f, 0};
  // Inverse of the rest world matrix without offsets (ComputeBindPose).
  CMatrix3 m_InverseRest = CMatrix3::Identity();
};

// A skinned layer's mesh in memory, for CPU skinning.
struct CAnimSkinMesh
{
  std::vector<CVertex_VTCC> m_lVertices;
  std::vector<uint16_t> m_lIndices;

  // The stored strip record at the cursor (kind 23). False when fewer than 12
  // bytes remain or the kind differs (the 12 bytes stay consumed), or when a
  // positive count runs past the data; nothing is sized beyond the data.
  bool Read(CByteStream& stream);
  // Appends the record: kind 23, index count, vertex count, the lists.
  bool Write(CByteStream& stream) const;
};

constexpr int32_t kAnimSkinStripKind = 23;

struct CAnimLayer
{
  std::string m_sName;
  // Below "data/", lower case, without extension.
  std::string m_sImagePath;
  // Drawn size at scale 1.
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  // A bone index, kAnimNoBone (object space) or kAnimSkinned.
  int32_t m_iParentBone = kAnimNoBone;
  // Placement in the rest pose, in object space.
  CPosAngle m_Rest;
  // Defaults of the layer scale and visibility channels.
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  uint8_t m_uVisible = 1;
  CAnimOwned<CImage_PolygonPacked> m_spImage;
  // Skinned layers keep their mesh in at most one of these two forms.
  CAnimOwned<CAnimSkinStrip> m_spSkinStrip;
  CAnimSkinMesh m_SkinMesh;
  // Skinned layers: the bone with the largest summed skin weight.
  int32_t m_iSkinRoot = 0;
};

struct CAnimKeyVec2
{
  int32_t m_iFrame = 0;
  float m_fX = 0.0f;
  float m_fY = 0.0f;
};

struct CAnimKeyFloat
{
  int32_t m_iFrame = 0;
  float m_fValue = 0.0f;
};

// The three bytes after the value are zero in files; key lists are copied
// as blocks.
struct CAnimKeyByte
{
  int32_t m_iFrame = 0;
  uint8_t m_uValue = 0;
  uint8_t m_auZero[3] = {};
};

static_assert(sizeof(CAnimKeyVec2) == 12 && sizeof(CAnimKeyFloat) == 8 && sizeof(CAnimKeyByte) == 8, "key records are stored as blocks");

struct CAnimMarker
{
  int32_t m_iFrame = 0;
  std::string m_sName;
};

// A channel is empty or holds one key list per bone (per layer); keys of a
// list ascend by frame.
template <typename TKey>
using CAnimChannel = std::vector<std::vector<TKey>>;

class CAnimAction
{
public:
  // One element's state at a whole frame and its fraction. An element past
  // the channel's lists has no keys.
  CAnimLayerState EvaluateLayer(int layerIndex, const CAnimLayer& layer, int32_t frame, float fraction) const;
  CAnimBoneState EvaluateBone(int boneIndex, const CAnimBone& bone, int32_t frame, float fraction, bool loop) const;

  // Lower case, blanks replaced by '_'.
  std::string m_sName;
  // Frames; playback wraps at this length (0: no wrap).
  int32_t m_iLength = 0;
  CAnimChannel<CAnimKeyVec2> m_lBonePosition;
  CAnimChannel<CAnimKeyFloat> m_lBoneAngle;
  CAnimChannel<CAnimKeyFloat> m_lBoneScale;
  CAnimChannel<CAnimKeyByte> m_lBoneLock;
  CAnimChannel<CAnimKeyVec2> m_lLayerScale;
  CAnimChannel<CAnimKeyByte> m_lLayerVisible;
  std::vector<CAnimMarker> m_lMarkers;
};

class CAnimObject2D
{
public:
  CAnimObject2D() = default;
  ~CAnimObject2D() = default;
  CAnimObject2D(CAnimObject2D&& other) noexcept;
  // Takes over name, bounds and the three lists; the source keeps empty
  // lists. Assigning a default object is how an object is emptied.
  CAnimObject2D& operator=(CAnimObject2D&& other) noexcept;
  CAnimObject2D(const CAnimObject2D&) = delete;
  CAnimObject2D& operator=(const CAnimObject2D&) = delete;

  // Lookups compare byte for byte; a null name matches an empty one.
  // A missing action is -1, reported as an assertion unless quiet.
  int FindAction(const char* name, bool quiet) const;
  // The import's lookup: blanks to '_', lower case, then FindAction (not quiet).
  CAnimAction* FindActionByName(const char* name);
  // A missing bone is -1, and a fatal error unless quiet.
  int FindBone(const char* name, bool quiet) const;
  std::vector<std::string> GetActionNames() const;
  // Every marker of every action, in order; repeated names stay.
  std::vector<std::string> GetMarkerNames() const;

  // Pose evaluation (time in kAnimTickOne units). An action index that is
  // not a real action does nothing.
  void EvaluateAction(int action, bool loop, int64_t time, CAnimPose& pose) const;
  // Blends the action into the states already in the pose with a weight 0..1.
  void BlendAction(int action, bool loop, int64_t time, CAnimPose& pose, float weight) const;
  void ComputeBoneMatrices(CAnimPose& pose) const;
  CMatrix3 ComputeBoneWorld(const CAnimBoneState (&states)[kAnimMaxBones], int bone) const;
  // The bone's matrix and those of its whole subtree become (matrix then m).
  void TransformBone(CAnimPose& pose, int bone, const CMatrix3& m) const;
  // World position (times scale) and clockwise angle from up of one bone at
  // a time; false (outputs untouched) for an action or bone that is not real.
  bool GetBoneTransformAt(int bone, int action, bool loop, int64_t time, float scale, float& x, float& y, float& angle) const;
  void ComputeBindPose();

  // Bounds of the visible layers: at rest, at one whole frame of an action
  // (false and out untouched when no layer is visible), and over every keyed
  // frame of every action joined with the rest bounds.
  void ComputeRestBounds();
  bool ComputePoseBounds(CAnimBounds& out, int action, int frame) const;
  void ComputeAnimBounds();

  // Loads every layer image ("data/" + image path) as a packed image; the
  // first that fails empties the whole object and answers false.
  bool LoadLayerImages();
  // Skin strips and skin data of every skinned layer, from the layer image's
  // packed strip split to edges of at most maxEdgeLength.
  void ComputeSkinWeights(float maxEdgeLength);
  // The pose's layer affines and bone skin affines under the object matrix;
  // with upload also into the skinning shader's constant buffer.
  void ComputeSkinMatrices(CAnimPose& pose, const CMatrix3& object, bool upload) const;
  // Draws one layer of the posed object (rigid or skinned). A skinned
  // layer's mesh moves to the form the GPU-skinning setting needs.
  void DrawLayer(std::vector<CImageD3D*>& scratchImages, int layer, CAnimPose& pose, const CMatrix3& object,
                 const CDrawParams& params);
  // Action 0, looping, at scale 80, every layer.
  void DrawAtTime(std::vector<CImageD3D*>& scratchImages, const CPosAngle& transform, int64_t time, const CDrawParams& params);

  // Import steps (AnimImport.cpp).
  void ConvertBoneKeys(int bone, const CAnimeBone& source);
  // False when a leaf layer has no name.
  bool AddLayerTree(const std::string& baseFolder, const CAnimeLayer& layer, int& counter);
  void AddImageLayer(const std::string& baseFolder, int index, const CAnimeLayer& layer);
  void ApplyGroupTransform(const CAnimeLayer& group, int first, int count);
  void ConvertSwitchLayer(const CAnimeLayer& group, int first, int count);

  // The processed file ".anm".
  bool SaveAnm(const char* path) const;
  // Empties the object, names it after the path and reads the file; false
  // (object empty) for a missing, refused or wrong-version file.
  bool LoadAnm(const char* path);
  // The file's bytes appended to the stream; false when the object breaks
  // the bone or layer limit or the stream is full.
  bool WriteAnm(CByteStream& stream) const;
  // Reads the file's bytes from the stream into this object. On false the
  // object is in an undefined state for the caller to empty; the reason of a
  // refusal (not of a wrong version) is logged once.
  bool ReadAnm(CByteStream& stream);

  // The path the object was imported or loaded from.
  std::string m_sName;
  CAnimBounds m_RestBounds;
  CAnimBounds m_AnimBounds;
  std::vector<CAnimBone> m_lBones;
  // Drawing order, back to front.
  std::vector<CAnimLayer> m_lLayers;
  std::vector<CAnimAction> m_lActions;

private:
  void EvaluateFrame(const CAnimAction& action, int32_t frame, float fraction, bool loop, CAnimPose& pose) const;
  // The layer's corners under the pose's bone matrices, into the rectangle.
  void AddLayerCorners(const CAnimPose& pose, int layer, const CAnimLayerState& state, CAnimBounds& bounds, bool& started) const;
};

// The object matrix of a drawn animation: position and angle, the first two
// rows scaled, the first row negated when mirrored.
void MakeAnimTransform(CMatrix3& out, const CPosAngle& transform, float scale, bool mirror);
// Builds the object from the package at path (below "data/").
bool ImportAnimeProject(CAnimObject2D& object, const char* path);
