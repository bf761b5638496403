// Stamps the ball into the level's motion field. The first texture is the
// ball's distance map (per pixel the step to the ball's edge along its
// radius, 127 meaning none); the second is the field before the stamp, read
// at this pixel. The step is added to the field, so what the ball covers is
// pushed out of it and the rest of the field keeps its motion.
float4 main(PS_INPUT input) : SV_Target
{
  const float none = 127.0 / 255.0;
  float width, height;
  txDiffuse2.GetDimensions(width, height);
  float2 field = input.Pos.xy / float2(max(width, 1.0), max(height, 1.0));
  float2 previous = txDiffuse2.Sample(samLinear2, field).rg;
  float2 step = txDiffuse.Sample(samLinear, input.Tex).rg - none;
  return float4(saturate(previous + step), 0.0, 1.0);
}
