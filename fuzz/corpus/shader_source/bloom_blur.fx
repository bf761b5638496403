// One direction of the separable Gaussian over the bloom image. Layout
// (floats), as the blur weights are written: 0-14 the weights (centre, then
// one pair per step: + and - side), 15-17 unused, 18-45 seven offset
// quadruples (+dx, +dy, -dx, -dy) in texture coordinates, each between two
// texels so that one bilinear sample takes both. The result is opaque, so
// it replaces what the pooled target held.
cbuffer Custom : register(b1)
{
  float4 Blur[12];
};
float BlurFloat(int i)
{
  float4 v = Blur[i / 4];
  int k = i - (i / 4) * 4;
  return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w;
}
float4 main(PS_INPUT input) : SV_Target
{
  float3 c = txDiffuse.Sample(samLinear, input.Tex).rgb * BlurFloat(0);
  for (int n = 0; n < 7; ++n)
  {
    int o = 18 + n * 4;
    float2 plus = float2(BlurFloat(o), BlurFloat(o + 1));
    float2 minus = float2(BlurFloat(o + 2), BlurFloat(o + 3));
    c += txDiffuse.Sample(samLinear, input.Tex + plus).rgb * BlurFloat(2 * n + 1);
    c += txDiffuse.Sample(samLinear, input.Tex + minus).rgb * BlurFloat(2 * n + 2);
  }
  return float4(c, 1.0);
}
