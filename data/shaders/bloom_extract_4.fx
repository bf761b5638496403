// As bloom_extract, for a quarter-size target: four bilinear taps cover the
// 4 x 4 source texels under each target pixel.
cbuffer Custom : register(b1)
{
  float4 BloomA; // threshold, blur amount, gain, unused
  float4 BloomB; // strength
};
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 d = float2(1.0 / width, 1.0 / height);
  float3 c = txDiffuse.Sample(samLinear, input.Tex + float2(-d.x, -d.y)).rgb;
  c += txDiffuse.Sample(samLinear, input.Tex + float2(d.x, -d.y)).rgb;
  c += txDiffuse.Sample(samLinear, input.Tex + float2(-d.x, d.y)).rgb;
  c += txDiffuse.Sample(samLinear, input.Tex + float2(d.x, d.y)).rgb;
  return float4(max(c * 0.25 - BloomA.x, 0.0) * BloomA.z, 1.0);
}
