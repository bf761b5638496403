// Skinned layers in mode Stroke: the draw colour, shaped by the texture's
// alpha, as the Stroke mode draws rigid layers.
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  return float4(input.Color.rgb, input.Color.a * t.a);
}
