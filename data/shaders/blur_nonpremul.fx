// One direction of a separable Gaussian over a picture without
// premultiplied alpha: colours are weighted by their coverage, so that
// transparent texels lend no colour to their neighbours. Layout (floats):
// 0-14 the weights (centre, then one pair per step: + and - side), 15-17
// unused, 18-45 seven offset quadruples (+dx, +dy, -dx, -dy) in texture
// coordinates.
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
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  float w = BlurFloat(0);
  float3 rgb = t.rgb * t.a * w;
  float a = t.a * w;
  for (int n = 0; n < 7; ++n)
  {
    int o = 18 + n * 4;
    float2 plus = float2(BlurFloat(o), BlurFloat(o + 1));
    float2 minus = float2(BlurFloat(o + 2), BlurFloat(o + 3));
    float4 p = txDiffuse.Sample(samLinear, input.Tex + plus);
    float4 m = txDiffuse.Sample(samLinear, input.Tex + minus);
    float wp = BlurFloat(2 * n + 1);
    float wm = BlurFloat(2 * n + 2);
    rgb += p.rgb * p.a * wp + m.rgb * m.a * wm;
    a += p.a * wp + m.a * wm;
  }
  return float4(a > 0.0 ? rgb / a : float3(0.0, 0.0, 0.0), a);
}
