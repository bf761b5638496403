// Art moved by a displacement map (vertex texture 3, read at the second
// coordinate pair plus Displace.zw): red and green are the x and y push,
// 128 meaning none, 0 and 255 a full push of Displace.xy units.
cbuffer Custom : register(b1)
{
  float4 Displace; // amount x, amount y, scroll u, scroll v
};

PS_INPUT main(VS_INPUT_VTT input)
{
  PS_INPUT output = (PS_INPUT)0;
  float2 push = txVS0.SampleLevel(samLinear, input.Tex2 + Displace.zw, 0.0).rg - 128.0 / 255.0;
  float4 local = float4(input.Pos.xyz, 1.0);
  local.xy += push * (255.0 / 127.0) * Displace.xy;
  float4 world = mul(local, World);
  output.Clip = ClipDistances(world);
  output.Pos = mul(mul(world, View), Projection);
  output.Color = ConstantColor;
  output.Tex = input.Tex;
  output.Tex2 = input.Tex2;
  return output;
}
