#pragma once
// Shader compiler layer: HLSL of the profiles vs_4_0 and ps_4_0 compiled in
// process (glslang to SPIR-V, SPIRV-Cross to GLSL 330). The result is the
// GPU layer's program bytes (GpuProgram.h) with the reflection it binds by:
// constant buffers by register, combined samplers named after their texture,
// vertex inputs by semantic. Thread-safe; the first call starts glslang.

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/Platform/GpuProgram.h"

// Entry point "main". False with the compiler's text in errors when the
// source does not compile; warnings count as errors when asked.
bool Sys_CompileShader(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint8_t>& bytes,
                       std::string& errors);
