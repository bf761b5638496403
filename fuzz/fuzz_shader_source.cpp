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

namespace
{
std::vector<char*> s_lArguments;
} // namespace

// The compile runs in a forked copy, which a sanitized build makes only
// from a process of one thread: the memory limit is kept per allocation
// instead of by libFuzzer's thread that watches the whole process.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  s_lArguments.assign(*argv, *argv + *argc);
  static char noWatch[] = "-rss_limit_mb=0";
  static char perAllocation[] = "-malloc_limit_mb=2048";
  // Last, so that they win over the same flags given before.
  s_lArguments.insert(s_lArguments.end(), {noWatch, perAllocation});
  s_lArguments.push_back(nullptr);
  *argc = static_cast<int>(s_lArguments.size()) - 1;
  *argv = s_lArguments.data();
  return 0;
}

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
