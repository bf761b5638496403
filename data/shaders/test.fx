// A check pattern over the texture: every other 8-pixel cell of the target
// shows the tinted texel's colour inverted, so a misplaced or stretched draw
// is seen at once.
float4 main(PS_INPUT input) : SV_Target
{
  float4 t = txDiffuse.Sample(samLinear, input.Tex) * input.Color;
  float2 cell = floor(input.Pos.xy / 8.0);
  if (fmod(cell.x + cell.y, 2.0) >= 1.0)
    t.rgb = float3(1.0, 1.0, 1.0) - t.rgb;
  return t;
}
