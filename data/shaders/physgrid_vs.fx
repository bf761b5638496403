// Shrubs on a spring grid: each vertex moves by the grid's displacement at
// its place in the group (the second coordinate pair, 0 to 1 across the
// group), interpolated between the four nearest of the Grid.x by Grid.y
// points. Points holds 8 rows of 8 displacements, two per float4, already
// scaled to the art's units. Item is the item's place in the group
// (left, top, width per image pixel, height per image pixel).
cbuffer Custom : register(b1)
{
  float4 Item;
  float4 Grid; // points across, points down
  float4 Points[32];
};

float2 PointAt(int i, int j)
{
  int k = j * 8 + i;
  float4 pair = Points[k >> 1];
  return (k & 1) == 0 ? pair.xy : pair.zw;
}

float2 GridDisplacement(float2 place)
{
  int across = clamp(int(Grid.x + 0.5), 1, 8);
  int down = clamp(int(Grid.y + 0.5), 1, 8);
  float2 cell = saturate(place) * float2(float(across - 1), float(down - 1));
  int i0 = min(int(cell.x), across - 1);
  int j0 = min(int(cell.y), down - 1);
  int i1 = min(i0 + 1, across - 1);
  int j1 = min(j0 + 1, down - 1);
  float2 f = cell - float2(float(i0), float(j0));
  float2 top = lerp(PointAt(i0, j0), PointAt(i1, j0), f.x);
  float2 bottom = lerp(PointAt(i0, j1), PointAt(i1, j1), f.x);
  return lerp(top, bottom, f.y);
}

PS_INPUT main(VS_INPUT_VTT input)
{
  PS_INPUT output = (PS_INPUT)0;
  float4 local = float4(input.Pos.xyz, 1.0);
  local.xy += GridDisplacement(input.Tex2);
  float4 world = mul(local, World);
  output.Clip = ClipDistances(world);
  output.Pos = mul(mul(world, View), Projection);
  output.Color = ConstantColor;
  output.Tex = input.Tex;
  output.Tex2 = input.Tex2;
  return output;
}
