// The built-in programs' sources and the header every program is compiled
// with. Matrices arrive transposed, so mul(v, M) applies them as the engine's
// row vectors do.

#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

const char* const kShaderHeader = R"(
Texture2D txDiffuse : register(t0);
Texture2D txDiffuse2 : register(t1);
Texture2D txDiffuse3 : register(t2);
Texture2D txVS0 : register(t3);
Texture2D txVS1 : register(t4);
SamplerState samLinear : register(s0);
SamplerState samLinear2 : register(s1);
SamplerState samLinear3 : register(s2);

cbuffer GlobalBuffer : register(b0)
{
  matrix World;
  matrix View;
  matrix Projection;
  float4 ConstantColor;
  float4 lClipPlanes[4];
  uint iTextureFormat;
  float Dummy0;
  float Dummy1;
  float Dummy2;
};

struct VS_INPUT_V
{
  float4 Pos : POSITION;
};
struct VS_INPUT_VC
{
  float4 Pos : POSITION;
  float4 Color : COLOR0;
};
struct VS_INPUT_VT
{
  float4 Pos : POSITION;
  float2 Tex : TEXCOORD0;
};
struct VS_INPUT_VTC
{
  float4 Pos : POSITION;
  float4 Color : COLOR0;
  float2 Tex : TEXCOORD0;
};
struct VS_INPUT_VTT
{
  float4 Pos : POSITION;
  float2 Tex : TEXCOORD0;
  float2 Tex2 : TEXCOORD1;
};
struct VS_INPUT_VTTC
{
  float4 Pos : POSITION;
  float4 Color : COLOR0;
  float2 Tex : TEXCOORD0;
  float2 Tex2 : TEXCOORD1;
};
struct VS_INPUT_VTCC
{
  float4 Pos : POSITION;
  float4 Color : COLOR0;
  float4 Color2 : COLOR1;
  float2 Tex : TEXCOORD0;
};

struct PS_INPUT
{
  float4 Pos : SV_POSITION;
  float4 Color : COLOR0;
  float2 Tex : TEXCOORD0;
  float2 Tex2 : TEXCOORD1;
  float4 Clip : SV_ClipDistance;
};

float4 ClipDistances(float4 p)
{
  return float4(dot(p, lClipPlanes[0]), dot(p, lClipPlanes[1]), dot(p, lClipPlanes[2]), dot(p, lClipPlanes[3]));
}
)";

namespace
{
// The arguments are joined by literal concatenation, so they must be string literals: first the
// input struct's name, then three shader expressions. Position is widened to w = 1 so that the
// translation in World applies, and clipping uses that world position before View and Projection.
#define VANTRO_VERTEX_PROGRAM(INPUT, COLOUR, TEX, TEX2)            \
  "PS_INPUT main(" INPUT " input)\n"                               \
  "{\n"                                                            \
  "  PS_INPUT output = (PS_INPUT)0;\n"                             \
  "  float4 world = mul(float4(input.Pos.xyz, 1.0), World);\n"     \
  "  output.Clip = ClipDistances(world);\n"                        \
  "  output.Pos = mul(mul(world, View), Projection);\n"            \
  "  output.Color = " COLOUR ";\n"                                 \
  "  output.Tex = " TEX ";\n"                                      \
  "  output.Tex2 = " TEX2 ";\n"                                    \
  "  return output;\n"                                             \
  "}\n"

// "vs_vtcc" clips by the position before the world transform.
const char* const kVertexVTCC = R"(
PS_INPUT main(VS_INPUT_VTCC input)
{
  PS_INPUT output = (PS_INPUT)0;
  float4 local = float4(input.Pos.xyz, 1.0);
  output.Clip = ClipDistances(local);
  output.Pos = mul(mul(mul(local, World), View), Projection);
  output.Color = input.Color;
  output.Tex = input.Tex;
  output.Tex2 = float2(0.0, 0.0);
  return output;
}
)";

// Gives a fully transparent texel the colour and alpha of its most opaque direct neighbour.
// Neighbour alphas 0, 0.3, 0.8, 0.8 select the third, because a tie does not replace the one kept.
// If all four are transparent, the texel comes back unchanged. The offsets are one texel wide: 1 /
// 256 for a width of 256.
const char* const kPixelColorBleed = R"(
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  if (t.a != 0.0)
    return t;
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float dx = 1.0 / width;
  float dy = 1.0 / height;
  float2 offsets[4] = {float2(0.0, -dy), float2(-dx, 0.0), float2(0.0, dy), float2(dx, 0.0)};
  float4 kept = t;
  bool found = false;
  for (int i = 0; i < 4; ++i)
  {
    float4 n = txDiffuse.Sample(samLinear, input.Tex + offsets[i]);
    if (n.a > 0.0 && (!found || n.a > kept.a))
    {
      kept = n;
      found = true;
    }
  }
  return kept;
}
)";

const char* const kPixelColorBleedGrayAlpha = R"(
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  if (t.g != 0.0)
    return t;
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float dx = 1.0 / width;
  float dy = 1.0 / height;
  float2 offsets[4] = {float2(0.0, -dy), float2(-dx, 0.0), float2(0.0, dy), float2(dx, 0.0)};
  float sum = 0.0;
  float count = 0.0;
  for (int i = 0; i < 4; ++i)
  {
    float4 n = txDiffuse.Sample(samLinear, input.Tex + offsets[i]);
    if (n.g > 0.2)
    {
      sum += n.r;
      count += 1.0;
    }
  }
  if (count == 0.0)
    return t;
  return float4(sum / count, 1.0, 0.0, 0.0);
}
)";

// BODY must be a string literal holding complete statements that end in a return.
#define VANTRO_PIXEL_PROGRAM(BODY) "float4 main(PS_INPUT input) : SV_Target\n{\n" BODY "}\n"
// Declares t, so it has to precede any body that uses t. "ps_solid" leaves it out and samples no
// texture.
#define VANTRO_TEXEL "  float4 t = txDiffuse.Sample(samLinear, input.Tex);\n"

// Ordered by VertexFormat. Formats without a vertex colour take ConstantColor, and missing texture
// coordinates become zero, so each pixel program can read the same PS_INPUT.
const CBuiltInShader kVertexShaders[VertexFormat_Count] = {
    {"vs_v", VANTRO_VERTEX_PROGRAM("VS_INPUT_V", "ConstantColor", "float2(0.0, 0.0)", "float2(0.0, 0.0)")},
    {"vs_vc", VANTRO_VERTEX_PROGRAM("VS_INPUT_VC", "input.Color", "float2(0.0, 0.0)", "float2(0.0, 0.0)")},
    {"vs_vt", VANTRO_VERTEX_PROGRAM("VS_INPUT_VT", "ConstantColor", "input.Tex", "float2(0.0, 0.0)")},
    {"vs_vtc", VANTRO_VERTEX_PROGRAM("VS_INPUT_VTC", "input.Color", "input.Tex", "float2(0.0, 0.0)")},
    {"vs_vtt", VANTRO_VERTEX_PROGRAM("VS_INPUT_VTT", "ConstantColor", "input.Tex", "input.Tex2")},
    {"vs_vttc", VANTRO_VERTEX_PROGRAM("VS_INPUT_VTTC", "input.Color", "input.Tex", "input.Tex2")},
    {"vs_vtcc", kVertexVTCC},
};

// The position here is also the slot in m_lPixelPrograms, which RegisterCustomDrawMode looks up by
// the number from PixelProgramFor; reordering would change which program a mode gets. For
// "ps_grayalpha_tex", white at alpha 0.5 with r = 0.2 and g = 0.5 yields grey 0.2 at alpha 0.25.
const CBuiltInShader kPixelShaders[kBuiltInPixelPrograms] = {
    {"ps_solid", VANTRO_PIXEL_PROGRAM("  return input.Color;\n")},
    {"ps_tex", VANTRO_PIXEL_PROGRAM(VANTRO_TEXEL "  return t * input.Color;\n")},
    {"ps_alpha_tex", VANTRO_PIXEL_PROGRAM(VANTRO_TEXEL "  return float4(input.Color.rgb, input.Color.a * t.r);\n")},
    {"ps_lum_tex", VANTRO_PIXEL_PROGRAM(VANTRO_TEXEL "  return float4(input.Color.rgb * t.r, input.Color.a);\n")},
    {"ps_grayalpha_tex", VANTRO_PIXEL_PROGRAM(VANTRO_TEXEL "  return float4(input.Color.rgb * t.r, input.Color.a * t.g);\n")},
    {"stroke", VANTRO_PIXEL_PROGRAM(VANTRO_TEXEL "  return float4(input.Color.rgb, input.Color.a * t.a);\n")},
    {"colorbleed", kPixelColorBleed},
    {"colorbleed_grayalpha", kPixelColorBleedGrayAlpha},
};
} // namespace

// Does no range check: the format must lie from 0 to VertexFormat_Count - 1. The reference is to
// static data and stays valid.
const CBuiltInShader& BuiltInVertexShader(int format) { return kVertexShaders[format]; }
// The index must be below kBuiltInPixelPrograms and not negative.
const CBuiltInShader& BuiltInPixelShader(int index) { return kPixelShaders[index]; }
