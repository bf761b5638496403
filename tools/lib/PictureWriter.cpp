/*
 * Turns a shading function into a PNG on disk: WritePicture asks it for one colour per pixel,
 * stores the bytes as blue, green, red, alpha, encodes them in memory and hands the result to
 * WriteToolFile. A failed encode or write is told on stderr and returned as false.
 */
#include "tools/lib/PictureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"

namespace fs = std::filesystem;

uint8_t ToByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

bool WriteToolFile(const char* tool, const fs::path& path, const uint8_t* bytes, size_t size)
{
  std::error_code error;
  // The error is not tested here: without the folder the stream fails, and the check after the
  // write reports it.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out)
  {
    fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
    return false;
  }
  return true;
}

bool WritePicture(const char* tool, const fs::path& root, const std::string& name, int width, int height,
                  const std::function<CColour(float, float)>& shade)
{
  CImageBase image;
  image.Create(width, height, ImageFormat_BGRA, 0);
  for (int y = 0; y < height; ++y)
  {
    uint8_t* row = image.m_Pixels.Data() + static_cast<size_t>(y) * image.m_iTextureWidth * 4;
    for (int x = 0; x < width; ++x)
    {
      const CColour c = shade(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      uint8_t* pixel = row + x * 4;
      pixel[0] = ToByte(c.b);
      pixel[1] = ToByte(c.g);
      pixel[2] = ToByte(c.r);
      pixel[3] = ToByte(c.a);
    }
  }
  CByteArray png;
  if (!EncodePng(image, png, true))
  {
    fprintf(stderr, "%s: cannot encode %s\n", tool, name.c_str());
    return false;
  }
  return WriteToolFile(tool, root / "data" / (name + ".png"), png.Data(), static_cast<size_t>(png.Size()));
}
