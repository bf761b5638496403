// Bright parts of the scene: what lies above the threshold, scaled by the gain.
cbuffer Custom : register(b1)
{
  float4 BloomA; // threshold, blur amount, gain, unused
  float4 BloomB; // strength
};
float4 main(PS_INPUT input) : SV_Target
{
  float3 c = txDiffuse.Sample(samLinear, input.Tex).rgb;
  return float4(max(c - BloomA.x, 0.0) * BloomA.z, 1.0);
}
