// The scene (slot 0) plus its bloom (slot 1), then graded: the fourth
// value of the block blends towards grey (0 keeps the colour).
cbuffer Custom : register(b1)
{
  float4 BloomA; // threshold, blur amount, gain, desaturation
  float4 BloomB; // strength
};
float4 main(PS_INPUT input) : SV_Target
{
  float4 scene = txDiffuse.Sample(samLinear, input.Tex);
  float3 c = scene.rgb + txDiffuse2.Sample(samLinear2, input.Tex).rgb * BloomB.x;
  float grey = dot(c, float3(0.299, 0.587, 0.114));
  c = lerp(c, float3(grey, grey, grey), saturate(BloomA.w));
  return float4(c, scene.a);
}
