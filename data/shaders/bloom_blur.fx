// One direction of the separable Gaussian over the bloom image. Layout
// (floats), as the blur weights are written: 0-14 the weights (centre, then
// one pair per step: + and - side), 15-17 unused, 18-45 seven offset
// quadruples (+dx, +dy, -dx, -dy) in texture coordinates, step n at 2n + 1.5
// texels. The result is opaque, so it replaces what the pooled target held.
// A bilinear sample between texels 2n + 1 and 2n + 2 is their mean: the
// blur reads those 29 texels whole instead of filtering 15 samples, which a
// software rasterizer does at about half the cost, and gives each half the
// pair's weight. Texels are clamped to the texture's edge as the sampler
// clamps. The image drawn from and the one drawn into have the same texture
// size, so each pixel's centre is a texel's centre.
cbuffer Custom : register(b1)
{
  float4 Blur[12];
};
// Texels k and k + 1 along the step d from p, clamped to the texture.
float3 Pair(int2 p, int2 d, int k, int2 last)
{
  return txDiffuse.Load(int3(clamp(p + d * k, 0, last), 0)).rgb +
         txDiffuse.Load(int3(clamp(p + d * (k + 1), 0, last), 0)).rgb;
}
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  int2 last = int2(width, height) - 1;
  int2 p = int2(input.Tex * float2(width, height));
  // One texel along the blur, from the sign of the first + offset.
  int2 d = int2(sign(Blur[4].zw));
  // Step n: texels 2n + 1 and 2n + 2 on each side, weights 2n + 1 (+ side)
  // and 2n + 2 (- side).
  float3 plus = Pair(p, d, 1, last) * Blur[0].y;
  float3 minus = Pair(p, -d, 1, last) * Blur[0].z;
  plus += Pair(p, d, 3, last) * Blur[0].w;
  minus += Pair(p, -d, 3, last) * Blur[1].x;
  plus += Pair(p, d, 5, last) * Blur[1].y;
  minus += Pair(p, -d, 5, last) * Blur[1].z;
  plus += Pair(p, d, 7, last) * Blur[1].w;
  minus += Pair(p, -d, 7, last) * Blur[2].x;
  plus += Pair(p, d, 9, last) * Blur[2].y;
  minus += Pair(p, -d, 9, last) * Blur[2].z;
  plus += Pair(p, d, 11, last) * Blur[2].w;
  minus += Pair(p, -d, 11, last) * Blur[3].x;
  plus += Pair(p, d, 13, last) * Blur[3].y;
  minus += Pair(p, -d, 13, last) * Blur[3].z;
  float3 c = txDiffuse.Load(int3(p, 0)).rgb * Blur[0].x + (plus + minus) * 0.5;
  return float4(c, 1.0);
}
