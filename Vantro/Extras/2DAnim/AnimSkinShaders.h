#pragma once
// The skinning draw modes of skinned animation layers and the settings that
// choose how those layers are drawn. The game registers the modes before the
// first frame; DrawLayer reaches them through AnimSkinShaders().

#include <cstdint>

#include "Vantro/RenderDef.h"

class CGpuBuffer;

// Settings keys and the developers' menu text.
constexpr const char* kGpuSkinningKey = "video_gpu_skinning";
constexpr const char* kFlexiboneDebugKey = "debug_flexibone";
constexpr const char* kFlexiboneMenuText = "Show Flexibone Info";

enum SkinMode
{
  // Four-channel (and one-channel) images; owns the constant buffer.
  SkinMode_Colour = 0,
  // Two-channel images (grey and alpha, BC5).
  SkinMode_TwoChannel,
  // Drawing in mode Stroke, with "plus_stroke".
  SkinMode_Stroke,
  SkinMode_Count,
};

struct CAnimSkinShaders
{
  int32_t m_aiModes[SkinMode_Count] = {-1, -1, -1};

  // Under the render lock: the three modes with the vertex program
  // "skinning_vs" and format VTCC, all bound to one 7680-byte buffer as
  // vertex constant buffer 1. False when a program is missing.
  bool Register();
  // The modes are registered and their records still exist.
  bool IsRegistered() const;
  // The draw mode for a skinned layer drawn with the parameters' mode and
  // the layer image's format.
  int ModeFor(DrawMode mode, int imageFormat) const;
  // The whole 7680-byte block into the shared buffer (one upload).
  void Upload(const void* block) const;
  CGpuBuffer* ConstantBuffer() const;
};

// The instance the game registers and drawing reads.
CAnimSkinShaders& AnimSkinShaders();

// GPU skinning ("video_gpu_skinning"): off by default; may change while
// the game runs. Loading reads it once per object, drawing on every draw.
void SetGpuSkinning(bool on);
bool IsGpuSkinning();
// The developers' switch "debug_flexibone": tints bone-attached and skinned
// layers while on. Off by default.
void SetFlexiboneDebug(bool on);
bool IsFlexiboneDebug();
