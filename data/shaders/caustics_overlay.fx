// Caustic light laid over the picture: the brightness of the caustics
// texture times the strength gives the light's coverage in the draw colour.
cbuffer Custom : register(b1)
{
  float4 Overlay; // strength
};
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex);
  float light = dot(t.rgb, float3(0.299, 0.587, 0.114));
  return float4(input.Color.rgb, saturate(light * Overlay.x) * input.Color.a);
}
