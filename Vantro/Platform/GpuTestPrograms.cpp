// Test and benchmark support only; see GpuTestPrograms.h.

#include "Vantro/Platform/GpuTestPrograms.h"

#include <string>

#include "Vantro/Platform/GpuProgram.h"

namespace
{
// Under std140 the matrices fill bytes 0 to 191, ConstantColor starts at 192, lClipPlanes at 208
// and iTextureFormat at 272; the three floats after it fill that row up to 288. A bound buffer
// must keep these offsets.
const char* const kGlobalBlock = R"(
layout(std140) uniform GlobalBuffer
{
  mat4 World;
  mat4 View;
  mat4 Projection;
  vec4 ConstantColor;
  vec4 lClipPlanes[4];
  uint iTextureFormat;
  float Dummy0;
  float Dummy1;
  float Dummy2;
};
)";

// Matrices arrive transposed, so GLSL's column-major read gives the row-vector
// matrices back and v * M applies them as the engine does.
std::string VertexSource(bool vertexColour, bool texture)
{
  std::string source = "#version 330\n";
  source += kGlobalBlock;
  source += "layout(location = 0) in vec4 POSITION;\n";
  // Locations run without gaps, so TEXCOORD0 sits at 1 without a colour and at 2 with one.
  // GpuTestProgramBytes counts the same way, so the order must change in both.
  int location = 1;
  if (vertexColour)
    source += "layout(location = " + std::to_string(location++) + ") in vec4 COLOR0;\n";
  if (texture)
    source += "layout(location = " + std::to_string(location++) + ") in vec2 TEXCOORD0;\n";
  // Both outputs are declared and written in every variant, so each vertex program supplies
  // whatever either pixel program reads; PixelSource must use the same names.
  source += "out vec4 vary_loc0;\nout vec2 vary_loc1;\n";
  source += "void main()\n{\n  gl_Position = POSITION * World * View * Projection;\n";
  source += vertexColour ? "  vary_loc0 = COLOR0;\n" : "  vary_loc0 = ConstantColor;\n";
  source += texture ? "  vary_loc1 = TEXCOORD0;\n" : "  vary_loc1 = vec2(0.0);\n";
  source += "}\n";
  return source;
}

std::string PixelSource(bool texture)
{
  std::string source = "#version 330\nin vec4 vary_loc0;\nin vec2 vary_loc1;\nout vec4 colour;\n";
  if (texture)
    source += "uniform sampler2D txDiffuse;\nvoid main()\n{\n  colour = texture(txDiffuse, vary_loc1) * vary_loc0;\n}\n";
  else
    source += "void main()\n{\n  colour = vary_loc0;\n}\n";
  return source;
}
} // namespace

std::vector<uint8_t> GpuTestProgramBytes(GpuTestProgram program)
{
  CGpuProgramInfo info;
  switch (program)
  {
  case GpuTestProgram_VertexV:
  case GpuTestProgram_VertexVT:
  case GpuTestProgram_VertexVTC:
  {
    bool colour = program == GpuTestProgram_VertexVTC;
    bool texture = program != GpuTestProgram_VertexV;
    info.m_eStage = GpuStage_Vertex;
    info.m_sGlsl = VertexSource(colour, texture);
    // GLSL 330 has no binding qualifier for the block, so its slot travels here, under the name
    // used in kGlobalBlock.
    info.m_lBlocks.push_back({"GlobalBuffer", 0});
    uint32_t location = 0;
    info.m_lInputs.push_back({"POSITION", 0, location++});
    if (colour)
      info.m_lInputs.push_back({"COLOR", 0, location++});
    if (texture)
      info.m_lInputs.push_back({"TEXCOORD", 0, location++});
    break;
  }
  case GpuTestProgram_PixelSolid:
  case GpuTestProgram_PixelTexture:
    info.m_eStage = GpuStage_Pixel;
    info.m_sGlsl = PixelSource(program == GpuTestProgram_PixelTexture);
    if (program == GpuTestProgram_PixelTexture)
      info.m_lSamplers.push_back({"txDiffuse", 0, 0});
    break;
  }
  // A value outside the enum matches no case and encodes a default info.
  return GpuEncodeProgram(info);
}
