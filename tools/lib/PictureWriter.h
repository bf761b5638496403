#pragma once
// The sample-picture tools draw pixel by pixel through a shading function
// and write PNGs under <root>/data/.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct CColour
{
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f; // 0 to 1
};

uint8_t ToByte(float value);

// Makes the folder; a failure names the tool on stderr.
bool WriteToolFile(const char* tool, const std::filesystem::path& path, const uint8_t* bytes, size_t size);

// Shades each pixel at its centre (x + 0.5) and writes data/<name>.png.
bool WritePicture(const char* tool, const std::filesystem::path& root, const std::string& name, int width, int height,
                  const std::function<CColour(float, float)>& shade);
