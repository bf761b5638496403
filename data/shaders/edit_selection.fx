// The editor's pick image: whatever is drawn comes out flat in the colour of
// its object's id (Id), where its texture covers at least half; elsewhere
// nothing is written, so ids never blend.
cbuffer Custom : register(b1)
{
  float4 Id;
};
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
  if (Coverage(input.Tex) < 0.5)
    discard;
  return float4(Id.rgb, 1.0);
}
