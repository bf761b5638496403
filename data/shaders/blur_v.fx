// First pass of a highlight's glow: the picture (premultiplied) blurred
// vertically by a Gaussian of sigma 2 over nine texels.
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 d = float2(0.0, 1.0 / height);
  float w[5] = {0.2042, 0.1802, 0.1238, 0.0663, 0.0276};
  float4 c = txDiffuse.Sample(samLinear, input.Tex) * w[0];
  for (int i = 1; i < 5; ++i)
  {
    c += txDiffuse.Sample(samLinear, input.Tex + d * float(i)) * w[i];
    c += txDiffuse.Sample(samLinear, input.Tex - d * float(i)) * w[i];
  }
  return c;
}
