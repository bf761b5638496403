// Skinned animation layers. Colour word 1 holds the four bones (red first),
// colour word 2 the layer index (red) and the weights of bones 1 to 3; bone 0
// is the base of the blend. The block holds 256 layer affines, then 64 bone
// skin affines, six floats each: (u, v) maps to (u*a + v*c + e, u*b + v*d + f).
// The position is taken as a pixel of the layer image as it is stored; the
// engine folds the loaded-over-full size of a reduced image into the layer
// affines it uploads, so the shader needs no per-layer size.
cbuffer Custom : register(b1)
{
  float4 Affines[480];
};

float2 MapByAffine(int index, float2 p)
{
  // Six floats per affine: an even one starts a float4, an odd one its middle.
  int base = (index >> 1) * 3;
  float4 abcd;
  float2 ef;
  if ((index & 1) == 0)
  {
    abcd = Affines[base];
    ef = Affines[base + 1].xy;
  }
  else
  {
    abcd = float4(Affines[base + 1].zw, Affines[base + 2].xy);
    ef = Affines[base + 2].zw;
  }
  return float2(p.x * abcd.x + p.y * abcd.z + ef.x, p.x * abcd.y + p.y * abcd.w + ef.y);
}

float2 MapByBone(float bone, float2 q)
{
  return MapByAffine(256 + min(int(bone * 255.0 + 0.5), 63), q);
}

PS_INPUT main(VS_INPUT_VTCC input)
{
  PS_INPUT output = (PS_INPUT)0;
  int layer = min(int(input.Color2.r * 255.0 + 0.5), 255);
  float2 q = MapByAffine(layer, input.Pos.xy);
  // The weights as the CPU path applies them: bytes times 1/255.
  float3 weights = floor(input.Color2.gba * 255.0 + 0.5) * 0.003921569;
  float2 p = MapByBone(input.Color.r, q);
  p += (MapByBone(input.Color.g, q) - p) * weights.x;
  p += (MapByBone(input.Color.b, q) - p) * weights.y;
  p += (MapByBone(input.Color.a, q) - p) * weights.z;
  float4 world = mul(float4(p, 0.0, 1.0), World);
  output.Clip = ClipDistances(world);
  output.Pos = mul(mul(world, View), Projection);
  output.Color = ConstantColor;
  output.Tex = input.Tex;
  output.Tex2 = float2(0.0, 0.0);
  return output;
}
