// A revealed cell of the fog image: the fog texture (first texture) tinted
// by the draw colour, its coverage shaped by the eraser's soft edge (second
// texture, at the second coordinate pair).
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  float edge = txDiffuse2.Sample(samLinear2, input.Tex2).a;
  return float4(t.rgb * input.Color.rgb, t.a * edge * input.Color.a);
}
