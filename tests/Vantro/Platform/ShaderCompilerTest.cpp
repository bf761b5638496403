// HLSL through glslang and SPIRV-Cross to the GPU layer's program bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Vantro/Platform/GpuProgram.h"
#include "Vantro/Platform/ShaderCompiler.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"
#include "../TestTemp.h"

namespace
{
const char* const kVertex = R"(
cbuffer GlobalBuffer : register(b0) { matrix World; float4 ConstantColor; uint iTextureFormat; float Dummy0; float Dummy1; float Dummy2; };
struct VS_IN { float4 Pos : POSITION; float4 Color : COLOR0; float2 Tex : TEXCOORD1; };
struct PS_IN { float4 Pos : SV_POSITION; float4 Color : COLOR0; float2 Tex : TEXCOORD0; };
PS_IN main(VS_IN input)
{
  PS_IN output;
  output.Pos = mul(float4(input.Pos.xyz, 1.0), World);
  output.Color = input.Color * ConstantColor;
  output.Tex = input.Tex;
  return output;
}
)";

const char* const kPixel = R"(
Texture2D txFirst : register(t0);
Texture2D txSecond : register(t2);
SamplerState samA : register(s0);
SamplerState samB : register(s1);
struct PS_IN { float4 Pos : SV_POSITION; float4 Color : COLOR0; float2 Tex : TEXCOORD0; };
float4 main(PS_IN input) : SV_Target
{
  float w, h;
  txSecond.GetDimensions(w, h);
  return txFirst.Sample(samA, input.Tex) * txSecond.Sample(samB, input.Tex / float2(w, h)) * input.Color;
}
)";
} // namespace

TEST(ShaderCompiler, ProgramsCarryGlsl330AndTheirBindings)
{
  std::vector<uint8_t> bytes;
  std::string errors;
  ASSERT_TRUE(Sys_CompileShader(kVertex, GpuStage_Vertex, false, bytes, errors)) << errors;
  CGpuProgramInfo info;
  ASSERT_TRUE(GpuDecodeProgram(bytes.data(), bytes.size(), info));
  EXPECT_EQ(info.m_eStage, GpuStage_Vertex);
  EXPECT_EQ(info.m_sGlsl.rfind("#version 330", 0), 0u);
  EXPECT_EQ(info.m_sGlsl.find("420pack"), std::string::npos);
  EXPECT_NE(info.m_sGlsl.find("out vec4 vary_loc0;"), std::string::npos);
  EXPECT_NE(info.m_sGlsl.find("out vec2 vary_loc1;"), std::string::npos);
  ASSERT_EQ(info.m_lBlocks.size(), 1u);
  EXPECT_EQ(info.m_lBlocks[0].m_sName, "GlobalBuffer");
  EXPECT_EQ(info.m_lBlocks[0].m_uSlot, 0u);
  struct CInput
  {
    const char* m_pSemantic;
    uint32_t m_uIndex;
  };
  const CInput expected[] = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 1}};
  ASSERT_EQ(info.m_lInputs.size(), 3u);
  for (const CInput& want : expected)
  {
    bool found = false;
    for (const CGpuProgramInput& input : info.m_lInputs)
      found = found || (input.m_sSemantic == want.m_pSemantic && input.m_uSemanticIndex == want.m_uIndex);
    EXPECT_TRUE(found) << want.m_pSemantic << want.m_uIndex;
  }

  ASSERT_TRUE(Sys_CompileShader(kPixel, GpuStage_Pixel, true, bytes, errors)) << errors;
  ASSERT_TRUE(GpuDecodeProgram(bytes.data(), bytes.size(), info));
  EXPECT_NE(info.m_sGlsl.find("in vec4 vary_loc0;"), std::string::npos);
  bool first = false, second = false;
  for (const CGpuProgramSampler& sampler : info.m_lSamplers)
  {
    first = first || (sampler.m_sName == "txFirst" && sampler.m_uTextureSlot == 0 && sampler.m_uSamplerSlot == 0);
    second = second || (sampler.m_sName == "txSecond" && sampler.m_uTextureSlot == 2);
    EXPECT_NE(info.m_sGlsl.find(sampler.m_sName), std::string::npos) << sampler.m_sName;
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(ShaderCompiler, ErrorsComeBackWithTheCompilersText)
{
  struct CCase
  {
    const char* m_pSource;
    GpuStage m_eStage;
  };
  const CCase cases[] = {
      {"float4 main() : SV_Target { return undefined_name; }", GpuStage_Pixel},
      {"float4 main(float4 p : POSITION) : SV_POSITION { return p", GpuStage_Vertex},
      {"", GpuStage_Pixel},
  };
  for (const CCase& c : cases)
  {
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::string errors;
    EXPECT_FALSE(Sys_CompileShader(c.m_pSource, c.m_eStage, true, bytes, errors)) << c.m_pSource;
    EXPECT_FALSE(errors.empty()) << c.m_pSource;
    EXPECT_TRUE(bytes.empty());
  }
}

// A shader file may leave an entry point's parameter unnamed (the compiler
// library would crash on it, even when an error follows): it is a compile
// error with its text, and an unnamed parameter of another function still
// compiles.
TEST(ShaderCompiler, AnUnnamedEntryPointParameterIsAnErrorNotACrash)
{
  struct CCase
  {
    const char* m_pSource;
    GpuStage m_eStage;
    const char* m_pError; // null: it compiles
  };
  const CCase cases[] = {
      {"float4 main(float4 : SV_POSITION) : SV_Target { return 1; }", GpuStage_Pixel, "needs a name"},
      {"float4 main(float4) : SV_POSITION { return 1; }", GpuStage_Vertex, "needs a name"},
      {"float4 main(float4 p : SV_POSITION, float2 : TEXCOORD0) : SV_Target { return p; }", GpuStage_Pixel,
       "needs a name"},
      {"float4 main(float4 : SV_POSITION) : SV_Target { 1; return n p; }", GpuStage_Pixel, "ERROR"},
      {"float4 f(float4) { return 1; }\nfloat4 main(float4 p : SV_POSITION) : SV_Target { return f(p); }", GpuStage_Pixel,
       nullptr},
  };
  for (const CCase& c : cases)
  {
    std::vector<uint8_t> bytes;
    std::string errors;
    EXPECT_EQ(Sys_CompileShader(c.m_pSource, c.m_eStage, false, bytes, errors), c.m_pError == nullptr)
        << c.m_pSource << errors;
    if (c.m_pError)
      EXPECT_NE(errors.find(c.m_pError), std::string::npos) << c.m_pSource << errors;
    else
      EXPECT_EQ(errors, "") << c.m_pSource;
  }
}

// A source on which the compiler library itself crashes (found by fuzzing
// a shader file) is a compile error; the program goes on and the next
// source compiles.
TEST(ShaderCompiler, ASourceThatCrashesTheCompilerLibraryIsAnError)
{
  const std::string source = std::string(kShaderHeader) +
                             CTestTempDir::ReadFile(VANTRO_SOURCE_DIR "/tests/fixtures/shaders/stops_the_compiler.fx");
  std::vector<uint8_t> bytes = {1};
  std::string errors;
  EXPECT_FALSE(Sys_CompileShader(source, GpuStage_Pixel, true, bytes, errors));
  EXPECT_NE(errors.find("ERROR"), std::string::npos) << errors;
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(Sys_CompileShader("float4 main(float4 p : SV_POSITION) : SV_Target { return p; }", GpuStage_Pixel, true,
                                bytes, errors))
      << errors;
}

namespace
{
// Each case compiled through the server and forked from the process: the
// exit code for the test below (0 when every answer matched).
int CompileServerMatchesFork(const std::string& crashing)
{
  if (!Sys_StartShaderCompilerServer() || !Sys_ShaderCompilerServerRunning())
  {
    fprintf(stderr, "no compile server\n");
    return 2;
  }
  struct CCase
  {
    std::string m_sSource;
    GpuStage m_eStage;
    bool m_bCompiles;
  };
  const CCase cases[] = {
      {kVertex, GpuStage_Vertex, true},
      {kPixel, GpuStage_Pixel, true},
      {"float4 main() : SV_Target { return undefined_name; }", GpuStage_Pixel, false},
      {crashing, GpuStage_Pixel, false},
      // Larger than a pipe holds at once.
      {std::string(200000, '\n') + kPixel, GpuStage_Pixel, true},
  };
  int wrong = 0;
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    std::vector<uint8_t> bytes[2];
    std::string errors[2];
    bool ok[2];
    const int answers = Sys_ShaderCompilerServerAnswers();
    ok[0] = Sys_CompileShader(cases[i].m_sSource, cases[i].m_eStage, true, bytes[0], errors[0]);
    Sys_StopShaderCompilerServer();
    ok[1] = Sys_CompileShader(cases[i].m_sSource, cases[i].m_eStage, true, bytes[1], errors[1]);
    if (Sys_ShaderCompilerServerAnswers() != answers + 1)
    {
      fprintf(stderr, "case %zu: not answered by the server alone\n", i);
      ++wrong;
    }
    if (!Sys_StartShaderCompilerServer())
      return 3;
    if (ok[0] != ok[1] || bytes[0] != bytes[1] || errors[0] != errors[1] || ok[0] != cases[i].m_bCompiles ||
        (!ok[0] && errors[0].empty()) || (ok[0] && bytes[0].empty()))
    {
      fprintf(stderr, "case %zu: %d/%d, %zu/%zu bytes, errors '%s' / '%s'\n", i, ok[0], ok[1], bytes[0].size(),
              bytes[1].size(), errors[0].c_str(), errors[1].c_str());
      ++wrong;
    }
  }
  Sys_StopShaderCompilerServer();
  return wrong == 0 ? 0 : 1;
}
} // namespace

// The compile server (started while a process has one thread) gives every
// answer a compile forked from the whole process gives: the same program
// bytes, the same error text (a crash of the compiler library names the
// same signal). Run in a fresh copy of the test program, which has one
// thread at its start.
TEST(ShaderCompiler, TheCompileServerAnswersAsACompileForkedFromTheProcess)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string crashing = std::string(kShaderHeader) +
                               CTestTempDir::ReadFile(VANTRO_SOURCE_DIR "/tests/fixtures/shaders/stops_the_compiler.fx");
  EXPECT_EXIT(exit(CompileServerMatchesFork(crashing)), testing::ExitedWithCode(0), "");
}
