// Our polygon packer for the content pipeline: traces the visible parts of
// pictures into polygons and packs them into one sheet.
//
//   texture_packer --format json-array --data OUT.json [--max-width N] [--max-height N]
//                  [--algorithm Polygon] [--pack-mode Best] [--trim-mode Polygon] INPUT
//
// INPUT is a PNG (one frame, untrimmed) or a folder (every "*.png" in it,
// trimmed and packed). The sheet is written beside OUT.json as OUT.png.
// Exit codes: 0 done, 1 a file could not be read or written or the sheet
// does not fit, 2 bad arguments.
#include <cstdio>
#include <string>

#include "tools/lib/PolygonPacker.h"

int main(int argc, char** argv)
{
  PolygonPacker::COptions options;
  std::string error;
  const int parsed = PolygonPacker::ParseArguments(argc, argv, options, error);
  if (parsed != PolygonPacker::kExitOk)
  {
    std::fprintf(stderr, "texture_packer: %s\n", error.c_str());
    return parsed;
  }
  if (!PolygonPacker::Run(options, error))
  {
    std::fprintf(stderr, "texture_packer: %s\n", error.c_str());
    return PolygonPacker::kExitFailed;
  }
  return PolygonPacker::kExitOk;
}
