#pragma once
// The GPU layer's program bytes: what a compiled program (the bytes of a
// ".cso" after its version word) holds here. GLSL 330 text plus the names
// the layer needs to bind it the Direct3D way: uniform blocks by constant
// buffer slot, combined samplers by texture and sampler slot, and vertex
// inputs by semantic.
//
// Layout (little-endian): "VGLP", uint32 version 1, uint32 stage, then
// counted lists of blocks {slot, name}, samplers {texture slot, sampler slot,
// name} and inputs {semantic index, location, semantic}, then the GLSL text.
// A name is a uint32 length and its bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum GpuStage : uint32_t
{
  GpuStage_Vertex = 0,
  GpuStage_Pixel = 1,
  GpuStage_Count = 2,
};

// Slots per stage.
constexpr uint32_t kGpuConstantBufferSlots = 8;
constexpr uint32_t kGpuTextureSlots = 8;
constexpr uint32_t kGpuSamplerSlots = 8;

struct CGpuProgramBlock
{
  std::string m_sName;
  uint32_t m_uSlot = 0;
};

struct CGpuProgramSampler
{
  std::string m_sName;
  uint32_t m_uTextureSlot = 0;
  uint32_t m_uSamplerSlot = 0;
};

struct CGpuProgramInput
{
  std::string m_sSemantic;
  uint32_t m_uSemanticIndex = 0;
  uint32_t m_uLocation = 0;
};

struct CGpuProgramInfo
{
  GpuStage m_eStage = GpuStage_Vertex;
  std::vector<CGpuProgramBlock> m_lBlocks;
  std::vector<CGpuProgramSampler> m_lSamplers;
  // Empty: input element k of a layout feeds location k.
  std::vector<CGpuProgramInput> m_lInputs;
  std::string m_sGlsl;
};

std::vector<uint8_t> GpuEncodeProgram(const CGpuProgramInfo& info);
// False for anything that is not a whole, well-formed program of this layer.
bool GpuDecodeProgram(const void* bytes, size_t size, CGpuProgramInfo& info);
