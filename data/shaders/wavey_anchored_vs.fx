// Rooted plant art that bends where the ball moved. The second coordinate
// pair addresses two maps of the level: the distance map (vertex texture 3;
// blue 0 at a root to 1 at 24 map pixels or no root) and the motion field
// (vertex texture 4; red and green the x and y motion, 128 meaning none).
// A vertex moves by the motion (up to 24 units) plus a sway of Anchored.y
// units at Anchored.z cycles per second (Anchored.x the time in seconds),
// both scaled by its distance from its root, so the roots stay in place.
cbuffer Custom : register(b1)
{
  float4 Anchored; // t, a, b
};

float2 Bend(float2 place, float2 position)
{
  float reach = txVS0.SampleLevel(samLinear, place, 0.0).b;
  float2 motion = txVS1.SampleLevel(samLinear2, place, 0.0).rg - 128.0 / 255.0;
  float sway = Anchored.y * sin(6.2831853 * Anchored.z * Anchored.x + position.x * 0.01 + position.y * 0.005);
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
