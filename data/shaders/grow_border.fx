// Map thumbnails drawn edge to edge: the texture coordinate stays inside the
// image's used area (Limit, its right and bottom edge less a small margin),
// and a texel that is not fully covered takes the colour of its most covered
// neighbour up to two texels away, so neighbouring areas meet without seams.
cbuffer Custom : register(b1)
{
  float4 Limit; // used width / padded width - 0.003, used height / padded height - 0.003
};

float4 Texel(float2 uv)
{
  float4 t = txDiffuse.Sample(samLinear, clamp(uv, float2(0.0, 0.0), Limit.xy));
  if (iTextureFormat == 0u)
    return float4(1.0, 1.0, 1.0, 1.0);
  if (iTextureFormat == 2u || iTextureFormat == 7u || iTextureFormat == 9u)
    return float4(1.0, 1.0, 1.0, t.r);
  if (iTextureFormat == 3u || iTextureFormat == 4u || iTextureFormat == 10u)
    return float4(t.r, t.r, t.r, t.g);
  return t;
}

static const float2 kRing[8] = {float2(1.0, 0.0), float2(-1.0, 0.0), float2(0.0, 1.0), float2(0.0, -1.0),
                                float2(1.0, 1.0), float2(-1.0, 1.0), float2(1.0, -1.0), float2(-1.0, -1.0)};

float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 texel = float2(1.0 / max(width, 1.0), 1.0 / max(height, 1.0));
  float4 c = Texel(input.Tex);
  if (c.a < 1.0)
  {
    float4 best = c;
    for (int r = 1; r <= 2; ++r)
    {
      for (int i = 0; i < 8; ++i)
      {
        float4 n = Texel(input.Tex + kRing[i] * texel * float(r));
        if (n.a > best.a)
          best = n;
      }
    }
    c = best;
  }
  return c * input.Color;
}
