// Lit anchored art under moving caustics, as "caustics_cloud" draws lit art:
// art (first texture, its format passed by the engine) tinted by the draw
// colour, times its lightmap tile (second texture, half the light), darkened
// and brightened by the caustics map (third texture) laid over the screen.
cbuffer Custom : register(b1)
{
  float4 C0; // t, a, b, caustics offset x
  float4 C1; // caustics offset y, scale s, strength, darken red
  float4 C2; // darken green, darken blue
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
  // Lightmaps are grey, often stored in one channel: red lights all three.
  float3 light = txDiffuse2.Sample(samLinear2, input.Tex).rrr * 2.0;
  float2 uv = frac(input.Pos.xy / max(C1.y, 0.0001) + float2(C0.w, C1.x));
  float caustic = txDiffuse3.Sample(samLinear3, uv).r * C1.z;
  float3 darken = float3(C1.w, C2.x, C2.y);
  float3 rgb = art.rgb * light * (float3(1.0, 1.0, 1.0) - darken + caustic);
  return float4(saturate(rgb), art.a);
}
