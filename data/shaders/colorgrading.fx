// The composed frame (slot 0) looked up in the grading table (slot 1): a
// strip of N slices of N x N texels side by side (256 x 16 for N = 16), blue
// choosing the slice, red the column in it and green the row; neighbouring
// slices are blended by the blue fraction. The graded frame is opaque: it
// is the screen's picture, drawn onto the window with alpha blending.
float4 main(PS_INPUT input) : SV_Target
{
  // The frame is drawn one texel to one pixel: its texel is read whole,
  // which a software rasterizer does far cheaper than a filtered sample.
  float fw, fh;
  txDiffuse.GetDimensions(fw, fh);
  float3 c = saturate(txDiffuse.Load(int3(int2(input.Tex * float2(fw, fh)), 0)).rgb);
  float width, height;
  txDiffuse2.GetDimensions(width, height);
  float n = height;
  float2 texel = float2(1.0 / width, 1.0 / height);
  float b = c.b * (n - 1.0);
  float slice0 = floor(b);
  float slice1 = min(slice0 + 1.0, n - 1.0);
  float2 inSlice = float2(c.r * (n - 1.0) + 0.5, c.g * (n - 1.0) + 0.5) * texel;
  float3 g0 = txDiffuse2.Sample(samLinear2, float2(slice0 * n * texel.x + inSlice.x, inSlice.y)).rgb;
  float3 g1 = txDiffuse2.Sample(samLinear2, float2(slice1 * n * texel.x + inSlice.x, inSlice.y)).rgb;
  return float4(lerp(g0, g1, b - slice0), 1.0);
}
