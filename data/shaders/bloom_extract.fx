// The bright parts of the composed scene: each channel's part above the
// threshold, stretched back to 0 ... 1. The bloom draw gives coordinates
// half a texel up-left of the pixel's; one sample half a texel down-right
// takes a texel whole in a full-size target and the 2 x 2 texels under a
// pixel of a half-size one.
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
  float2 texel = float2(1.0 / width, 1.0 / height);
  float3 c = txDiffuse.Sample(samLinear, input.Tex + 0.5 * texel).rgb;
  float threshold = Bloom[0].x;
  return float4(saturate((c - threshold) / max(1.0 - threshold, 0.0001)), 1.0);
}
