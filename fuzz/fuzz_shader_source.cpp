// Compiles arbitrary text as a shader source after the shared header, as
// every program is (the first byte picks the stage and whether warnings
// fail): the compiler answers with a program or
// with its errors, and a program it gives reads back as the program bytes
// of the stage asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Vantro/Platform/GpuProgram.h"
#include "Vantro/Platform/ShaderCompiler.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 1 << 16)
    return 0;
  const GpuStage stage = (data[0] & 1) ? GpuStage_Pixel : GpuStage_Vertex;
  const bool warningsAsErrors = (data[0] & 2) != 0;
  const std::string source = std::string(kShaderHeader) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint8_t> bytes;
  std::string errors;
  if (!Sys_CompileShader(source, stage, warningsAsErrors, bytes, errors))
    return 0;
  CGpuProgramInfo info;
  if (!GpuDecodeProgram(bytes.data(), bytes.size(), info) || info.m_eStage != stage)
    abort();
  return 0;
}
