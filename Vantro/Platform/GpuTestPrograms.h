#pragma once
// Test support only: tiny hand-written GLSL 330 programs that let the GPU
// layer's tests draw without the shader compiler layer. They are not the
// engine's built-in programs.

#include <cstdint>
#include <vector>

enum GpuTestProgram
{
  // Vertex programs for the formats V, VT and VTC: position through World,
  // View and Projection of "GlobalBuffer" (slot 0); colour from
  // ConstantColor or the vertex; texture coordinate 0 passed on.
  GpuTestProgram_VertexV,
  GpuTestProgram_VertexVT,
  GpuTestProgram_VertexVTC,
  // Pixel programs: the interpolated colour; texel of slot 0 x colour.
  GpuTestProgram_PixelSolid,
  GpuTestProgram_PixelTexture,
};

// The layer's program bytes for CreateVertexShader / CreatePixelShader.
std::vector<uint8_t> GpuTestProgramBytes(GpuTestProgram program);
