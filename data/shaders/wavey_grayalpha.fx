// "wavey" for grey-and-alpha art (red holds the grey, green the alpha): the
// texture coordinate is moved by a few waves running over the level. Wave.x is the time in seconds, Wave.yz a steady
// lean A, Wave.w and Shape.x the map offset, Shape.yz the wave strength B and
// Shape.w the number of waves (written as an integer or as a float).
// Tex2 is the level position of the vertex.
cbuffer Custom : register(b1)
{
  float4 Wave;
  float4 Shape;
};

float2 WaveOffset(float2 levelPosition)
{
  uint bits = asuint(Shape.w);
  int count = bits < 256u ? int(bits) : int(Shape.w);
  count = clamp(count, 0, 4);
  float2 p = levelPosition + float2(Wave.w, Shape.x);
  float2 w = float2(0.0, 0.0);
  float amplitude = 1.0;
  float frequency = 1.0;
  for (int k = 0; k < 4; ++k)
  {
    if (k < count)
    {
      w += amplitude * float2(sin(Wave.x * 1.7 * frequency + p.y * 0.031 * frequency + float(k)),
                              cos(Wave.x * 1.3 * frequency + p.x * 0.027 * frequency + 2.0 * float(k)));
      amplitude *= 0.5;
      frequency *= 2.0;
    }
  }
  // In texels: a lean of 1 moves by two texels, a wave of strength 1 by up to three.
  return Wave.yz * 2.0 + Shape.yz * w * 1.5;
}

float4 main(PS_INPUT input) : SV_Target
{
  float width, height;
  txDiffuse.GetDimensions(width, height);
  float2 texel = float2(1.0 / max(width, 1.0), 1.0 / max(height, 1.0));
  float4 t = txDiffuse.Sample(samLinear, input.Tex + WaveOffset(input.Tex2) * texel);
  return float4(input.Color.rgb * t.r, input.Color.a * t.g);
}
