// Ages the level's motion field, drawn from the previous field one pixel to
// one pixel: each of the two channels (x and y motion, 128 meaning none)
// loses an eighth of its distance from rest per frame.
float4 main(PS_INPUT input) : SV_Target
{
  const float rest = 128.0 / 255.0;
  float2 m = txDiffuse.Sample(samLinear, input.Tex).rg;
  return float4(rest + (m - rest) * 0.875, 0.0, 1.0);
}
