// Writes the base colour grading under <root>/data/:
//   colorgrading/basic.png   the grading table that changes nothing: 16
//       slices of 16 x 16 side by side, blue choosing the slice, red the
//       column in it and green the row.
//
//   make_grading [root]     (root defaults to the working folder)
#include <cmath>
#include <filesystem>

#include "tools/lib/PictureWriter.h"

int main(int argc, char** argv)
{
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  constexpr int kSlices = 16;
  const bool ok = WritePicture("make_grading", root, "colorgrading/basic", kSlices * kSlices, kSlices,
                               [](float x, float y)
                               {
                                 const int column = static_cast<int>(std::floor(x));
                                 const int row = static_cast<int>(std::floor(y));
                                 const float step = 1.0f / static_cast<float>(kSlices - 1);
                                 return CColour{static_cast<float>(column % kSlices) * step,
                                                static_cast<float>(row) * step,
                                                static_cast<float>(column / kSlices) * step, 1.0f};
                               });
  return ok ? 0 : 1;
}
