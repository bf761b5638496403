#pragma once
// Value noise shared by the tools that paint the sample pictures.

#include <cmath>
#include <cstdint>

// 0 to 1 from a grid point and a seed.
inline float NoiseHash(int x, int y, uint32_t seed)
{
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

inline float NoiseSmooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise in [0, 1] on a grid of the given cell size, smoothly
// interpolated.
inline float ValueNoise(float x, float y, float cell, uint32_t seed)
{
  const float gx = x / cell, gy = y / cell;
  const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  const float fx = NoiseSmooth(gx - static_cast<float>(ix)), fy = NoiseSmooth(gy - static_cast<float>(iy));
  const float a = NoiseHash(ix, iy, seed), b = NoiseHash(ix + 1, iy, seed);
  const float c = NoiseHash(ix, iy + 1, seed), d = NoiseHash(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Four octaves of value noise in [0, 1], each half the cell and half the
// weight of the last; octave i takes the seed plus i times seedStep.
inline float FractalNoise(float x, float y, float cell, uint32_t seed, uint32_t seedStep)
{
  float sum = 0.0f, weight = 0.5f, total = 0.0f;
  for (int i = 0; i < 4; ++i)
  {
    sum += ValueNoise(x, y, cell, seed + static_cast<uint32_t>(i) * seedStep) * weight;
    total += weight;
    weight *= 0.5f;
    cell *= 0.5f;
  }
  return sum / total;
}
