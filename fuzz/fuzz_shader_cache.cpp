// Reads arbitrary bytes as a shader cache's program (what follows the
// ".cso" version word): a program that reads is whole and well-formed, and
// written again gives back exactly the bytes read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Vantro/Platform/GpuProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CGpuProgramInfo info;
  if (!GpuDecodeProgram(data, size, info))
    return 0;
  if (info.m_eStage >= GpuStage_Count || info.m_sGlsl.empty())
    abort();
  for (const CGpuProgramBlock& block : info.m_lBlocks)
    if (block.m_uSlot >= kGpuConstantBufferSlots)
      abort();
  for (const CGpuProgramSampler& sampler : info.m_lSamplers)
    if (sampler.m_uTextureSlot >= kGpuTextureSlots || sampler.m_uSamplerSlot >= kGpuSamplerSlots)
      abort();
  const std::vector<uint8_t> again = GpuEncodeProgram(info);
  if (again.size() != size || memcmp(again.data(), data, size) != 0)
    abort();
  return 0;
}
