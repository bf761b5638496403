// One direction of the separable Gaussian: Taps[i].xy is the texel offset in
// texture coordinates, Taps[i].z its weight; Count.x taps are in use.
cbuffer Custom : register(b1)
{
  float4 Taps[32];
  float4 Count;
};
float4 main(PS_INPUT input) : SV_Target
{
  float3 c = float3(0.0, 0.0, 0.0);
  int count = int(Count.x);
  for (int i = 0; i < 32; ++i)
  {
    if (i < count)
      c += txDiffuse.Sample(samLinear, input.Tex + Taps[i].xy).rgb * Taps[i].z;
  }
  return float4(c, 1.0);
}
