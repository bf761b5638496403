// The frame's picture: the composed scene (slot 1, second coordinates) at
// the base intensity plus its bloom (slot 0, coordinates in the bloom
// image's pixels) at the bloom intensity. Opaque: it is the screen's
// picture, drawn onto the window with alpha blending.
// Bloom block (floats): 0 threshold, 1 blur amount, 2 base intensity,
// 3 bloom intensity, 4 weight.
cbuffer Custom : register(b1)
{
  float4 Bloom[2];
};
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float3 bloom = txDiffuse.Sample(samLinear, input.Tex * float2(1.0 / width, 1.0 / height)).rgb;
  // The scene is drawn one texel to one pixel: its texel is read whole,
  // which a software rasterizer does far cheaper than a filtered sample.
  float sw, sh;
  txDiffuse2.GetDimensions(sw, sh);
  float3 scene = txDiffuse2.Load(int3(int2(input.Tex2 * float2(sw, sh)), 0)).rgb;
  return float4(scene * Bloom[0].z + bloom * Bloom[0].w, 1.0);
}
