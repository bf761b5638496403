// Channel interpolation, pose evaluation and blending, and the bone matrices.
#include <algorithm>
#include <cmath>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Utils.h"

namespace
{
CVector2 Add(CVector2 a, CVector2 b) { return {a.x + b.x, a.y + b.y}; }
CVector2 Sub(CVector2 a, CVector2 b) { return {a.x - b.x, a.y - b.y}; }
CVector2 Mul(CVector2 a, float f) { return {a.x * f, a.y * f}; }
float Length(CVector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
bool Equal(CVector2 a, CVector2 b) { return a.x == b.x && a.y == b.y; }
float Add(float a, float b) { return a + b; }
float Sub(float a, float b) { return a - b; }
float Mul(float a, float f) { return a * f; }
CVector2 Div(CVector2 a, float f) { return {a.x / f, a.y / f}; }
float Div(float a, float f) { return a / f; }
float Length(float a) { return std::fabs(a); }
bool Equal(float a, float b) { return a == b; }

CVector2 KeyValue(const CAnimKeyVec2& key) { return {key.m_fX, key.m_fY}; }
float KeyValue(const CAnimKeyFloat& key) { return key.m_fValue; }

template <typename T>
T Lerp(T a, T b, float t)
{
  return Add(a, Mul(Sub(b, a), t));
}

template <typename TKey>
const std::vector<TKey>* ListOf(const CAnimChannel<TKey>& channel, int index)
{
  return static_cast<size_t>(index) < channel.size() ? &channel[static_cast<size_t>(index)] : nullptr;
}

// The keys at or before the frame: the index of the first key after it.
template <typename TKey>
size_t KeysUpTo(const std::vector<TKey>& keys, int32_t frame)
{
  size_t i = 0;
  while (i < keys.size() && keys[i].m_iFrame <= frame)
    ++i;
  return i;
}

// Frames as 64-bit differences, so distant keys neither overflow nor meet.
float FramesFrom(int32_t frame, float fraction, int32_t from)
{
  return static_cast<float>(static_cast<int64_t>(frame) - from) + fraction;
}
float FrameSpan(int32_t from, int32_t to)
{
  return static_cast<float>(static_cast<int64_t>(to) - from);
}

// Linear channels. Before the first key only the whole frame counts.
template <typename TKey, typename T>
T LinearValue(const std::vector<TKey>* keys, T fallback, int32_t frame, float fraction)
{
  if (!keys || keys->empty())
    return fallback;
  const std::vector<TKey>& k = *keys;
  size_t n = k.size(), i = KeysUpTo(k, frame);
  if (i == 0)
  {
    // A first key on frame 0 with a frame before it (negative unwrapped
    // time) has no span to ramp over.
    if (k[0].m_iFrame == 0)
      return fallback;
    return Add(fallback, Div(Mul(Sub(KeyValue(k[0]), fallback), static_cast<float>(frame)), static_cast<float>(k[0].m_iFrame)));
  }
  if (i == n)
    return KeyValue(k[n - 1]);
  T from = KeyValue(k[i - 1]);
  return Add(from, Div(Mul(Sub(KeyValue(k[i]), from), FramesFrom(frame, fraction, k[i - 1].m_iFrame)),
                       FrameSpan(k[i - 1].m_iFrame, k[i].m_iFrame)));
}

// Smooth channels: a cubic Bezier between neighbouring keys whose control
// points lean along the neighbours on either side (with the loop flag, the
// list's other end). The weight is 0.25 for points, 0.5 for angles.
template <typename TKey, typename T>
T SmoothValue(const std::vector<TKey>* keys, T fallback, int32_t frame, float fraction, bool loop, float weight)
{
  if (!keys || keys->empty())
    return fallback;
  const std::vector<TKey>& k = *keys;
  size_t n = k.size(), i = KeysUpTo(k, frame);
  if (i == n)
    return KeyValue(k[n - 1]);
  T p0, p1 = KeyValue(k[i]);
  float t;
  if (i == 0)
  {
    if (k[0].m_iFrame == 0)
      return fallback;
    p0 = fallback;
    t = FramesFrom(frame, fraction, 0) / static_cast<float>(k[0].m_iFrame);
  }
  else
  {
    p0 = KeyValue(k[i - 1]);
    t = FramesFrom(frame, fraction, k[i - 1].m_iFrame) / FrameSpan(k[i - 1].m_iFrame, k[i].m_iFrame);
  }
  if (Equal(p0, p1))
    return p0;

  T c0 = p0, c1 = p1;
  const TKey* before = i >= 2 ? &k[i - 2] : (loop && n >= 2 ? &k[n - 2] : nullptr);
  if (before)
  {
    T pm = KeyValue(*before);
    c0 = Add(p0, Mul(Sub(p1, pm), weight / (1.0f + Length(Sub(p0, pm)) / Length(Sub(p1, p0)))));
  }
  const TKey* after = i + 1 < n ? &k[i + 1] : (loop && n >= 2 ? &k[1] : nullptr);
  if (after)
  {
    T pn = KeyValue(*after);
    c1 = Add(p1, Mul(Sub(p0, pn), weight / (1.0f + Length(Sub(pn, p1)) / Length(Sub(p0, p1)))));
  }
  T a = Lerp(p0, c0, t), b = Lerp(c0, c1, t), c = Lerp(c1, p1, t);
  T d = Lerp(a, b, t), e = Lerp(b, c, t);
  return Lerp(d, e, t);
}

// Step channels: the last key before the frame. The layer visibility
// channel lets its first key apply on frame 0 as well.
uint8_t StepValue(const std::vector<CAnimKeyByte>* keys, uint8_t fallback, int32_t frame, bool firstKeyOnFrameZero)
{
  if (!keys)
    return fallback;
  const std::vector<CAnimKeyByte>& k = *keys;
  size_t c = 0;
  while (c < k.size() && k[c].m_iFrame < frame)
    ++c;
  if (firstKeyOnFrameZero && frame == 0)
    c = std::min(c + 1, k.size());
  return c > 0 ? k[c - 1].m_uValue : fallback;
}

// Halves the ticks into frames and wraps them into [0, length) frames.
void TimeToFrame(int64_t time, int32_t length, int32_t& frame, float& fraction)
{
  int64_t t = time / 2;
  if (length > 0)
  {
    int64_t span = static_cast<int64_t>(length) * kAnimTickOne;
    t %= span;
    if (t < 0)
      t += span;
  }
  frame = static_cast<int32_t>(t >> 32);
  fraction = static_cast<float>(static_cast<uint32_t>(t)) * (1.0f / 4294967296.0f);
}

// a - 2pi * round((a - pi) / 2pi), halves away from zero: into [0, 2pi].
float NormaliseAngle(float a)
{
  float q = (a - 3.1415927f) * 0.15915494f;
  return a - 6.2831855f * std::trunc(q > 0.0f ? q + 0.5f : q - 0.5f);
}

CMatrix3 BoneLocal(const CAnimBoneState& state)
{
  CMatrix3 m = Matrix3FromPosAngle({state.m_fX, state.m_fY, state.m_fAngle});
  // A bone scales only along its own axis.
  m.m_af[1][0] *= state.m_fScale;
  m.m_af[1][1] *= state.m_fScale;
  return m;
}
} // namespace

CAnimLayerState CAnimAction::EvaluateLayer(int layerIndex, const CAnimLayer& layer, int32_t frame, float fraction) const
{
  CAnimLayerState state;
  CVector2 scale = LinearValue(ListOf(m_lLayerScale, layerIndex), CVector2{layer.m_fScaleX, layer.m_fScaleY}, frame, fraction);
  state.m_fScaleX = scale.x;
  state.m_fScaleY = scale.y;
  state.m_uVisible = StepValue(ListOf(m_lLayerVisible, layerIndex), layer.m_uVisible, frame, true);
  return state;
}

CAnimBoneState CAnimAction::EvaluateBone(int boneIndex, const CAnimBone& bone, int32_t frame, float fraction, bool loop) const
{
  CAnimBoneState state;
  CVector2 position =
      SmoothValue(ListOf(m_lBonePosition, boneIndex), CVector2{bone.m_Rest.m_fX, bone.m_Rest.m_fY}, frame, fraction, loop, 0.25f);
  state.m_fX = position.x + bone.m_Offset.x;
  state.m_fY = position.y + bone.m_Offset.y;
  state.m_fAngle = SmoothValue(ListOf(m_lBoneAngle, boneIndex), bone.m_Rest.m_fAngle, frame, fraction, loop, 0.5f);
  state.m_fScale = LinearValue(ListOf(m_lBoneScale, boneIndex), bone.m_Rest.m_fScale, frame, fraction);
  state.m_uLock = StepValue(ListOf(m_lBoneLock, boneIndex), bone.m_Rest.m_uLock, frame, false);
  return state;
}

void CAnimObject2D::EvaluateFrame(const CAnimAction& action, int32_t frame, float fraction, bool loop, CAnimPose& pose) const
{
  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  for (int i = 0; i < layerCount; ++i)
    pose.m_aLayerStates[i] = action.EvaluateLayer(i, m_lLayers[static_cast<size_t>(i)], frame, fraction);
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
    pose.m_aBoneStates[b] = action.EvaluateBone(b, m_lBones[static_cast<size_t>(b)], frame, fraction, loop);
}

void CAnimObject2D::EvaluateAction(int action, bool loop, int64_t time, CAnimPose& pose) const
{
  if (action < 0 || static_cast<size_t>(action) >= m_lActions.size())
    return;
  const CAnimAction& a = m_lActions[static_cast<size_t>(action)];
  int32_t frame;
  float fraction;
  TimeToFrame(time, a.m_iLength, frame, fraction);
  EvaluateFrame(a, frame, fraction, loop, pose);
}

void CAnimObject2D::BlendAction(int action, bool loop, int64_t time, CAnimPose& pose, float weight) const
{
  if (action < 0 || static_cast<size_t>(action) >= m_lActions.size())
    return;
  const CAnimAction& a = m_lActions[static_cast<size_t>(action)];
  int32_t frame;
  float fraction;
  TimeToFrame(time, a.m_iLength, frame, fraction);

  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  // Whether the layer on each bone was visible before and is visible in the
  // new action: a bone whose layer was hidden takes the new state whole, and
  // one whose layer hides keeps the old one.
  uint8_t oldVisible[kAnimMaxBones], newVisible[kAnimMaxBones];
  std::fill(oldVisible, oldVisible + kAnimMaxBones, 1);
  std::fill(newVisible, newVisible + kAnimMaxBones, 1);

  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  for (int i = 0; i < layerCount; ++i)
  {
    const CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    CAnimLayerState next = a.EvaluateLayer(i, layer, frame, fraction);
    CAnimLayerState& old = pose.m_aLayerStates[i];
    if (layer.m_iParentBone >= 0 && layer.m_iParentBone < boneCount)
    {
      oldVisible[layer.m_iParentBone] = old.m_uVisible;
      newVisible[layer.m_iParentBone] = next.m_uVisible;
    }
    if (!old.m_uVisible)
      old = next;
    else if (next.m_uVisible)
    {
      old.m_fScaleX += (next.m_fScaleX - old.m_fScaleX) * weight;
      old.m_fScaleY += (next.m_fScaleY - old.m_fScaleY) * weight;
    }
  }

  for (int b = 0; b < boneCount; ++b)
  {
    CAnimBoneState next = a.EvaluateBone(b, m_lBones[static_cast<size_t>(b)], frame, fraction, loop);
    CAnimBoneState& old = pose.m_aBoneStates[b];
    if (!oldVisible[b])
      old = next;
    else if (newVisible[b])
    {
      old.m_fX += (next.m_fX - old.m_fX) * weight;
      old.m_fY += (next.m_fY - old.m_fY) * weight;
      old.m_fScale += (next.m_fScale - old.m_fScale) * weight;
      // The shorter way round.
      float from = NormaliseAngle(old.m_fAngle), to = NormaliseAngle(next.m_fAngle);
      float shifted = from;
      float d = from - to;
      if (d > 3.1415927f)
        shifted -= 6.2831855f;
      else if (d < -3.1415927f)
        shifted += 6.2831855f;
      old.m_fAngle = from + (to - shifted) * weight;
      old.m_uLock = next.m_uLock;
    }
  }
}

CMatrix3 CAnimObject2D::ComputeBoneWorld(const CAnimBoneState (&states)[kAnimMaxBones], int bone) const
{
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  if (bone < 0 || bone >= boneCount)
    return CMatrix3::Identity();
  CMatrix3 world = BoneLocal(states[bone]);
  // A chain is never longer than the bone count; a parent loop in bad data
  // must not spin forever, and a parent outside the list ends the chain.
  int parent = m_lBones[static_cast<size_t>(bone)].m_iParent;
  for (int steps = 0; parent >= 0 && parent < boneCount && steps < boneCount; ++steps)
  {
    world = Matrix3Multiply(world, BoneLocal(states[parent]));
    parent = m_lBones[static_cast<size_t>(parent)].m_iParent;
  }
  return world;
}

void CAnimObject2D::ComputeBoneMatrices(CAnimPose& pose) const
{
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
    pose.m_aBoneMatrices[b] = ComputeBoneWorld(pose.m_aBoneStates, b);
}

void CAnimObject2D::TransformBone(CAnimPose& pose, int bone, const CMatrix3& m) const
{
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  if (bone < 0 || bone >= boneCount)
    return;
  // Each bone whose chain of parents reaches the bone, itself included, once.
  for (int b = 0; b < boneCount; ++b)
  {
    int a = b;
    for (int steps = 0; a >= 0 && a < boneCount && a != bone && steps < boneCount; ++steps)
      a = m_lBones[static_cast<size_t>(a)].m_iParent;
    if (a == bone)
      pose.m_aBoneMatrices[b] = Matrix3Multiply(pose.m_aBoneMatrices[b], m);
  }
}

bool CAnimObject2D::GetBoneTransformAt(int bone, int action, bool loop, int64_t time, float scale, float& x, float& y,
                                       float& angle) const
{
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  if (action < 0 || static_cast<size_t>(action) >= m_lActions.size() || bone < 0 || bone >= boneCount)
    return false;
  const CAnimAction& a = m_lActions[static_cast<size_t>(action)];
  int32_t frame;
  float fraction;
  TimeToFrame(time, a.m_iLength, frame, fraction);

  // Only the bone and its ancestors.
  CAnimBoneState states[kAnimMaxBones];
  int b = bone;
  for (int steps = 0; b >= 0 && b < boneCount && steps <= boneCount; ++steps)
  {
    states[b] = a.EvaluateBone(b, m_lBones[static_cast<size_t>(b)], frame, fraction, loop);
    b = m_lBones[static_cast<size_t>(b)].m_iParent;
  }
  CMatrix3 world = ComputeBoneWorld(states, bone);
  x = world.m_af[2][0] * scale;
  y = world.m_af[2][1] * scale;
  angle = AngleOfVector(-world.m_af[1][0], -world.m_af[1][1]);
  return true;
}

void CAnimObject2D::ComputeBindPose()
{
  CAnimPose pose;
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
    pose.m_aBoneStates[b] = m_lBones[static_cast<size_t>(b)].m_Rest;
  ComputeBoneMatrices(pose);
  for (int b = 0; b < boneCount; ++b)
    m_lBones[static_cast<size_t>(b)].m_InverseRest = Matrix3Inverse(pose.m_aBoneMatrices[b]);
}
