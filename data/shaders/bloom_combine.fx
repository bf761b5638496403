// The bloom image added over the scene (drawn in the Add blend).
cbuffer Custom : register(b1)
{
  float4 BloomA; // threshold, blur amount, gain, unused
  float4 BloomB; // strength
};
float4 main(PS_INPUT input) : SV_Target
{
  float3 c = txDiffuse.Sample(samLinear, input.Tex).rgb * BloomB.x;
  return float4(c, 1.0);
}
