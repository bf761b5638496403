// "wavey_anchored_vs" for lit art under caustics: the same bend, with the
// constants of the pair's pixel program after the three of the bend.
cbuffer Custom : register(b1)
{
  float4 C0; // t, a, b, caustics offset x
  float4 C1; // caustics offset y, scale s, strength, darken red
  float4 C2; // darken green, darken blue
};

float2 Bend(float2 place, float2 position)
{
  float reach = txVS0.SampleLevel(samLinear, place, 0.0).b;
  float2 motion = txVS1.SampleLevel(samLinear2, place, 0.0).rg - 128.0 / 255.0;
  float sway = C0.y * sin(6.2831853 * C0.z * C0.x + position.x * 0.01 + position.y * 0.005);
  return reach * (motion * 48.0 + float2(sway, 0.0));
}

PS_INPUT main(VS_INPUT_VTT input)
{
  PS_INPUT output = (PS_INPUT)0;
  float4 local = float4(input.Pos.xyz, 1.0);
  local.xy += Bend(input.Tex2, input.Pos.xy);
  float4 world = mul(local, World);
  output.Clip = ClipDistances(world);
  output.Pos = mul(mul(world, View), Projection);
  output.Color = ConstantColor;
  output.Tex = input.Tex;
  output.Tex2 = input.Tex2;
  return output;
}
