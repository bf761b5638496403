// Second pass of a highlight's glow: the vertically blurred picture blurred
// horizontally, its coverage strengthened (doubled, to 1 at most) and filled
// with the draw colour. The result is premultiplied.
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 d = float2(1.0 / width, 0.0);
  float w[5] = {0.2042, 0.1802, 0.1238, 0.0663, 0.0276};
  float a = txDiffuse.Sample(samLinear, input.Tex).a * w[0];
  for (int i = 1; i < 5; ++i)
  {
    a += txDiffuse.Sample(samLinear, input.Tex + d * float(i)).a * w[i];
    a += txDiffuse.Sample(samLinear, input.Tex - d * float(i)).a * w[i];
  }
  a = saturate(a * 2.0) * input.Color.a;
  return float4(input.Color.rgb * a, a);
}
