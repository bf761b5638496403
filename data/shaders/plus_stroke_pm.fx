// "plus_stroke" for a picture that holds premultiplied colour (an object
// drawn off screen, drawn in the premultiplied blend): the draw colour
// shaped by the picture's coverage, premultiplied.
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
  float a = input.Color.a * Coverage(input.Tex);
  return float4(input.Color.rgb * a, a);
}
