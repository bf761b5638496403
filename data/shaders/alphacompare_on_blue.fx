// Shows an image's alpha against plain blue: the tinted texel laid over
// opaque blue, so transparent parts read blue and half-covered ones purple.
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex) * input.Color;
  return float4(lerp(float3(0.0, 0.0, 1.0), t.rgb, t.a), 1.0);
}
