// As bloom_combine, then looked up in the grading table (slot 2) as
// colorgrading does: a strip of N slices of N x N texels side by side, blue
// choosing the slice, red the column in it and green the row; neighbouring
// slices are blended by the blue fraction. Opaque.
// Bloom block (floats): 0 threshold, 1 blur amount, 2 base intensity,
// 3 bloom intensity, 4 weight.
cbuffer Custom : register(b1)
{
  float4 Bloom[2];
};
float4 main(PS_INPUT input) : SV_Target
{
  float bw, bh;
  txDiffuse.GetDimensions(bw, bh);
  float3 bloom = txDiffuse.Sample(samLinear, input.Tex * float2(1.0 / bw, 1.0 / bh)).rgb;
  // The scene is drawn one texel to one pixel: its texel is read whole,
  // which a software rasterizer does far cheaper than a filtered sample.
  float sw, sh;
  txDiffuse2.GetDimensions(sw, sh);
  float3 scene = txDiffuse2.Load(int3(int2(input.Tex2 * float2(sw, sh)), 0)).rgb;
  float3 c = saturate(scene * Bloom[0].z + bloom * Bloom[0].w);

  float width, height;
  txDiffuse3.GetDimensions(width, height);
  float n = height;
  float2 texel = float2(1.0 / width, 1.0 / height);
  float b = c.b * (n - 1.0);
  float slice0 = floor(b);
  float slice1 = min(slice0 + 1.0, n - 1.0);
  float2 inSlice = float2(c.r * (n - 1.0) + 0.5, c.g * (n - 1.0) + 0.5) * texel;
  float3 g0 = txDiffuse3.Sample(samLinear3, float2(slice0 * n * texel.x + inSlice.x, inSlice.y)).rgb;
  float3 g1 = txDiffuse3.Sample(samLinear3, float2(slice1 * n * texel.x + inSlice.x, inSlice.y)).rgb;
  return float4(lerp(g0, g1, b - slice0), 1.0);
}
