// One direction of the separable Gaussian over the bloom image. Layout
// (floats), as the blur weights are written: 0-14 the weights (centre, then
// one pair per step: + and - side), 15-17 unused, 18-45 seven offset
// quadruples (+dx, +dy, -dx, -dy) in texture coordinates, each between two
// texels so that one bilinear sample takes both. The result is opaque, so
// it replaces what the pooled target held.
// Every index is a constant: a software rasterizer then reads the weights
// and offsets straight from the buffer instead of selecting per pixel.
cbuffer Custom : register(b1)
{
  float4 Blur[12];
};
float3 Tap(float2 uv, float2 offset, float weight)
{
  return txDiffuse.Sample(samLinear, uv + offset).rgb * weight;
}
float4 main(PS_INPUT input) : SV_Target
{
  float2 uv = input.Tex;
  float3 c = txDiffuse.Sample(samLinear, uv).rgb * Blur[0].x;
  // Step n: weights 2n + 1 and 2n + 2, offsets at floats 18 + 4n.
  c += Tap(uv, Blur[4].zw, Blur[0].y);
  c += Tap(uv, Blur[5].xy, Blur[0].z);
  c += Tap(uv, Blur[5].zw, Blur[0].w);
  c += Tap(uv, Blur[6].xy, Blur[1].x);
  c += Tap(uv, Blur[6].zw, Blur[1].y);
  c += Tap(uv, Blur[7].xy, Blur[1].z);
  c += Tap(uv, Blur[7].zw, Blur[1].w);
  c += Tap(uv, Blur[8].xy, Blur[2].x);
  c += Tap(uv, Blur[8].zw, Blur[2].y);
  c += Tap(uv, Blur[9].xy, Blur[2].z);
  c += Tap(uv, Blur[9].zw, Blur[2].w);
  c += Tap(uv, Blur[10].xy, Blur[3].x);
  c += Tap(uv, Blur[10].zw, Blur[3].y);
  c += Tap(uv, Blur[11].xy, Blur[3].z);
  return float4(c, 1.0);
}
