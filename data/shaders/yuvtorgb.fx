// A video frame: the luma plane (first texture, one channel) and the
// half-size plane of chroma pairs (second texture, Cb in red, Cr in green),
// both read at the luma coordinate, turned into colour by the video range
// BT.601 matrix and tinted by the draw colour.
float4 main(PS_INPUT input) : SV_Target
{
  float lumaWidth, lumaHeight, chromaWidth, chromaHeight;
  txDiffuse.GetDimensions(lumaWidth, lumaHeight);
  txDiffuse2.GetDimensions(chromaWidth, chromaHeight);
  float2 chromaUv = input.Tex * float2(lumaWidth, lumaHeight) * 0.5 / float2(max(chromaWidth, 1.0), max(chromaHeight, 1.0));
  float y = (txDiffuse.Sample(samLinear, input.Tex).r - 16.0 / 255.0) * 1.164383;
  float2 c = txDiffuse2.Sample(samLinear2, chromaUv).rg - 128.0 / 255.0;
  float3 rgb = float3(y + 1.596027 * c.y, y - 0.391762 * c.x - 0.812968 * c.y, y + 2.017232 * c.x);
  return float4(saturate(rgb), 1.0) * input.Color;
}
