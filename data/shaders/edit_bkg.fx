// The editor's background: its image repeated over the target in screen
// pixels, scrolled by Scroll.xy pixels with the view.
cbuffer Custom : register(b1)
{
  float4 Scroll;
};
float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 size = float2(max(width, 1.0), max(height, 1.0));
  float2 uv = frac((input.Pos.xy + Scroll.xy) / size);
  return txDiffuse.Sample(samLinear, uv) * input.Color;
}
