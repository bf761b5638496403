// Lit art under moving caustics: the art (first texture, its format passed
// by the engine) tinted by the draw colour, times its lightmap tile (second
// texture, which stores half the light), darkened by Darken and brightened
// where the caustics map (third texture) is bright. The caustics map is laid
// over the screen: its coordinate is the target pixel / Caustics.z plus
// Caustics.xy.
cbuffer Custom : register(b1)
{
  float4 Caustics; // offset x, offset y, scale s, strength
  float4 Darken; // (1 - darken red) * darken, green, blue, unused
};

float4 Texel(float2 uv)
{
  float4 t = txDiffuse.Sample(samLinear, uv);
  if (iTextureFormat == 0u)
    return float4(1.0, 1.0, 1.0, 1.0);
  if (iTextureFormat == 2u || iTextureFormat == 7u || iTextureFormat == 9u)
    return float4(1.0, 1.0, 1.0, t.r);
  if (iTextureFormat == 3u || iTextureFormat == 4u || iTextureFormat == 10u)
    return float4(t.r, t.r, t.r, t.g);
  return t;
}

float4 main(PS_INPUT input) : SV_Target
{
  float4 art = Texel(input.Tex) * input.Color;
  float3 light = txDiffuse2.Sample(samLinear2, input.Tex).rrr * 2.0;
  float2 uv = frac(input.Pos.xy / max(Caustics.z, 0.0001) + Caustics.xy);
  float caustic = txDiffuse3.Sample(samLinear3, uv).r * Caustics.w;
  float3 rgb = art.rgb * light * (float3(1.0, 1.0, 1.0) - Darken.rgb + caustic);
  return float4(saturate(rgb), art.a);
}
