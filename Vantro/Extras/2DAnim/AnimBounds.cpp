// Bounding rectangles of the visible layers: at rest, at one frame, and over
// every keyed frame of the actions.
#include <algorithm>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"

namespace
{
// The bounds must already hold a real point: the corners they start with count as part of the
// result.
void Widen(CAnimBounds& bounds, float x, float y)
{
  bounds.m_fMinX = std::min(bounds.m_fMinX, x);
  bounds.m_fMinY = std::min(bounds.m_fMinY, y);
  bounds.m_fMaxX = std::max(bounds.m_fMaxX, x);
  bounds.m_fMaxY = std::max(bounds.m_fMaxY, y);
}

// Appends to the frames without clearing them, so several channels can share one list. Key lists
// beyond the bone count are skipped, as no bone evaluates them.
template <typename TKey>
void CollectFrames(const CAnimChannel<TKey>& channel, size_t boneCount, int32_t length, std::vector<int32_t>& frames)
{
  size_t lists = std::min(channel.size(), boneCount);
  for (size_t b = 0; b < lists; ++b)
  {
    for (const TKey& key : channel[b])
    {
      // A key outside the action would wrap onto another frame in ComputePoseBounds: with length
      // 30, a key on frame 30 would be posed as frame 0. A length of 0 or less collects nothing.
      if (key.m_iFrame >= 0 && key.m_iFrame < length)
        frames.push_back(key.m_iFrame);
    }
  }
}
} // namespace

// Needs the pose's bone matrices computed first. The flag carries over from layer to layer, so one
// rectangle grows around them all.
void CAnimObject2D::AddLayerCorners(const CAnimPose& pose, int layer, const CAnimLayerState& state, CAnimBounds& bounds,
                                    bool& started) const
{
  const CAnimLayer& l = m_lLayers[static_cast<size_t>(layer)];
  float halfWidth = state.m_fScaleX * l.m_fWidth * 0.5f, halfHeight = state.m_fScaleY * l.m_fHeight * 0.5f;
  CMatrix3 m = Matrix3FromPosAngle(l.m_Rest);
  // A skinned layer is measured as a plain rectangle following its skin root bone; its vertices
  // are not visited.
  int bone = l.m_iParentBone == kAnimSkinned ? l.m_iSkinRoot : l.m_iParentBone;
  // With no usable bone the layer stays at its own rest placement. Otherwise the inverse rest
  // matrix takes it into the bone's space and the posed matrix brings it back out.
  if (bone >= 0 && bone < std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones))
    m = Matrix3Multiply(Matrix3Multiply(m, m_lBones[static_cast<size_t>(bone)].m_InverseRest), pose.m_aBoneMatrices[bone]);
  const CVector2 corners[4] = {{-halfWidth, -halfHeight}, {halfWidth, -halfHeight}, {-halfWidth, halfHeight}, {halfWidth, halfHeight}};
  for (const CVector2& corner : corners)
  {
    CVector2 p = Matrix3TransformPoint(m, corner);
    // The first corner replaces the bounds, so their initial values never widen the result.
    if (!started)
    {
      bounds = {p.x, p.y, p.x, p.y};
      started = true;
    }
    else
      Widen(bounds, p.x, p.y);
  }
}

void CAnimObject2D::ComputeRestBounds()
{
  CAnimPose pose;
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
  {
    const CAnimBone& bone = m_lBones[static_cast<size_t>(b)];
    pose.m_aBoneStates[b] = bone.m_Rest;
    // EvaluateBone adds the offset to the position in the same way, while ComputeBindPose leaves
    // it out.
    pose.m_aBoneStates[b].m_fX += bone.m_Offset.x;
    pose.m_aBoneStates[b].m_fY += bone.m_Offset.y;
  }
  ComputeBoneMatrices(pose);
  CAnimBounds bounds;
  bool started = false;
  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  for (int i = 0; i < layerCount; ++i)
  {
    const CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    if (layer.m_uVisible)
      AddLayerCorners(pose, i, {layer.m_fScaleX, layer.m_fScaleY, layer.m_uVisible}, bounds, started);
  }
  // With no visible layer the previous rest bounds stay.
  if (started)
    m_RestBounds = bounds;
}

bool CAnimObject2D::ComputePoseBounds(CAnimBounds& out, int action, int frame) const
{
  if (action < 0 || static_cast<size_t>(action) >= m_lActions.size())
    return false;
  const CAnimAction& a = m_lActions[static_cast<size_t>(action)];
  // The frame wraps as a time of 2 x frame ticks would, without the time's
  // range limit.
  int32_t wrapped = frame;
  if (a.m_iLength > 0)
  {
    wrapped %= a.m_iLength;
    // The remainder keeps the sign of the frame: with length 30, frame -1 gives -1 and becomes 29.
    if (wrapped < 0)
      wrapped += a.m_iLength;
  }
  CAnimPose pose;
  EvaluateFrame(a, wrapped, 0.0f, false, pose);
  ComputeBoneMatrices(pose);
  CAnimBounds bounds;
  bool started = false;
  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  for (int i = 0; i < layerCount; ++i)
  {
    if (pose.m_aLayerStates[i].m_uVisible)
      AddLayerCorners(pose, i, pose.m_aLayerStates[i], bounds, started);
  }
  // For a bad action or a pose without visible layers the caller's bounds stay untouched and the
  // result is false.
  if (started)
    out = bounds;
  return started;
}

void CAnimObject2D::ComputeAnimBounds()
{
  // Starting from the rest bounds means ComputeRestBounds has to run first, and the result always
  // encloses them.
  CAnimBounds bounds = m_RestBounds;
  std::vector<int32_t> frames;
  for (size_t i = 0; i < m_lActions.size(); ++i)
  {
    const CAnimAction& action = m_lActions[i];
    // The frames that hold a position, angle or scale key of any bone.
    frames.clear();
    CollectFrames(action.m_lBonePosition, m_lBones.size(), action.m_iLength, frames);
    CollectFrames(action.m_lBoneAngle, m_lBones.size(), action.m_iLength, frames);
    CollectFrames(action.m_lBoneScale, m_lBones.size(), action.m_iLength, frames);
    // Sorting puts equal frames side by side, which unique needs: 0, 10, 0, 5 becomes 0, 5, 10,
    // and each frame is posed once.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    for (int32_t frame : frames)
    {
      CAnimBounds pose;
      if (!ComputePoseBounds(pose, static_cast<int>(i), frame))
        continue;
      // Two opposite corners are enough to take in the whole rectangle.
      Widen(bounds, pose.m_fMinX, pose.m_fMinY);
      Widen(bounds, pose.m_fMaxX, pose.m_fMaxY);
    }
  }
  m_AnimBounds = bounds;
}
