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

// Starts the compile server that later compiles fork from (see the source
// file): only while the process has one thread, so at the start of the
// program. True when it runs; false leaves each compile forking the whole
// process, which stays correct but slower.
bool Sys_StartShaderCompilerServer();
// Compiles fork from the process again (tests of that path).
void Sys_StopShaderCompilerServer();
bool Sys_ShaderCompilerServerRunning();
// How many compiles the server has answered.
int Sys_ShaderCompilerServerAnswers();
