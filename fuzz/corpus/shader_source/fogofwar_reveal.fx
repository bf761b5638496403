// Cuts the eraser's shape out of the fog image (drawn in the Erase blend:
// the target keeps 1 - alpha of itself).
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  return float4(0.0, 0.0, 0.0, t.a * input.Color.a);
}
