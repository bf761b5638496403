// As bloom_extract, for a quarter-size target: four bilinear samples, each
// between four texels, cover the 4 x 4 texels under each pixel, and their
// average is cut at the threshold.
// Bloom block (floats): 0 threshold, 1 blur amount, 2 base intensity,
// 3 bloom intensity, 4 weight.
cbuffer Custom : register(b1)
{
  float4 Bloom[2];
};
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 texel = float2(1.0 / width, 1.0 / height);
  float2 centre = input.Tex + 0.5 * texel;
  float3 c = txDiffuse.Sample(samLinear, centre + float2(-texel.x, -texel.y)).rgb;
  c += txDiffuse.Sample(samLinear, centre + float2(texel.x, -texel.y)).rgb;
  c += txDiffuse.Sample(samLinear, centre + float2(-texel.x, texel.y)).rgb;
  c += txDiffuse.Sample(samLinear, centre + float2(texel.x, texel.y)).rgb;
  float threshold = Bloom[0].x;
  return float4(saturate((c * 0.25 - threshold) / max(1.0 - threshold, 0.0001)), 1.0);
}
