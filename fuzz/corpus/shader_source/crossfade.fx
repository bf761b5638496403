// Two pictures crossfaded: the first (slot 0, first coordinates) gives way
// to the second (slot 1, second coordinates) as the colour's alpha rises
// from 0 to 1.
float4 main(PS_INPUT input) : SV_Target
{
  float4 a = txDiffuse.Sample(samLinear, input.Tex);
  float4 b = txDiffuse2.Sample(samLinear2, input.Tex2);
  return lerp(a, b, input.Color.a);
}
