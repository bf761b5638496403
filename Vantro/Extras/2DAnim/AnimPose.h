#pragma once
// One evaluated frame of a 2D skeletal animation: a state per layer and per
// bone, the bones' world matrices, and the skinning affines that drawing
// fills. The caller keeps one pose per object per frame as a local value.

#include <cstddef>
#include <cstdint>

#include "Vantro/Matrix.h"

// The pose has room for this many; objects never hold more.
constexpr int kAnimMaxBones = 64;
constexpr int kAnimMaxLayers = 256;

// Animation time: 60 Hz game ticks in fixed point with 32 fraction bits.
// One animation frame lasts two ticks.
constexpr int64_t kAnimTickOne = int64_t(1) << 32;

struct CAnimLayerState
{
  float m_fScaleX = 0.0f;
  float m_fScaleY = 0.0f;
  uint8_t m_uVisible = 0;
};

// Also a bone's rest state: position relative to the parent bone.
struct CAnimBoneState
{
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fAngle = 0.0f;
  float m_fScale = 0.0f;
  uint8_t m_uLock = 0;
};

struct CAnimPose
{
  // Set by drawing once the affines below hold this pose.
  uint8_t m_uSkinDataReady = 0;
  CAnimLayerState m_aLayerStates[kAnimMaxLayers];
  CAnimBoneState m_aBoneStates[kAnimMaxBones];
  // World matrix of each bone in object space.
  CMatrix3 m_aBoneMatrices[kAnimMaxBones];
  // The skinning shader takes these two arrays as one block.
  float m_aafLayerAffines[kAnimMaxLayers][6] = {};
  float m_aafBoneSkinAffines[kAnimMaxBones][6] = {};
};

constexpr int kAnimSkinConstantBytes = (kAnimMaxLayers + kAnimMaxBones) * 6 * static_cast<int>(sizeof(float));
static_assert(offsetof(CAnimPose, m_aafBoneSkinAffines) == offsetof(CAnimPose, m_aafLayerAffines) + kAnimMaxLayers * 6 * sizeof(float),
              "the skinning constants are uploaded as one block");
static_assert(kAnimSkinConstantBytes == 7680, "the skinning shader's constant buffer size");
