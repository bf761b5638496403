// The world map's fog of war: the fog image (first texture, premultiplied,
// transparent where the map is revealed) shaded by slowly drifting clouds
// (second texture, its brightness), faded by the draw colour's alpha.
// Fog.x is the time in seconds. The result is premultiplied.
cbuffer Custom : register(b1)
{
  float4 Fog;
};
float4 main(PS_INPUT input) : SV_Target
{
  float4 fog = txDiffuse.Sample(samLinear, input.Tex);
  float2 drift = float2(0.004, 0.0015) * Fog.x;
  // The drift tiles twice over the map; frac's jump must not reach the
  // sampler's footprint, or each wrap draws a seam.
  float2 tiled = input.Tex * 2.0 + drift;
  float cloud = txDiffuse2.SampleGrad(samLinear2, frac(tiled), ddx(tiled), ddy(tiled)).r;
  float shade = 0.85 + 0.3 * (cloud - 0.5);
  return float4(saturate(fog.rgb * shade), fog.a) * input.Color.a;
}
