// Art in mode Stroke: the draw colour, shaped by the texture's coverage, as
// the engine's Stroke mode draws. The engine passes the texture's format
// (image format + 1, 0 without texture), so one-channel and grey-and-alpha
// images give their coverage from the channel that holds it.
float Coverage(float2 uv)
{
  float4 t = txDiffuse.Sample(samLinear, uv);
  if (iTextureFormat == 0u)
    return 1.0;
  if (iTextureFormat == 2u || iTextureFormat == 7u || iTextureFormat == 9u)
    return t.r;
  if (iTextureFormat == 3u || iTextureFormat == 4u || iTextureFormat == 10u)
    return t.g;
  return t.a;
}
float4 main(PS_INPUT input) : SV_Target
{
  return float4(input.Color.rgb, input.Color.a * Coverage(input.Tex));
}
