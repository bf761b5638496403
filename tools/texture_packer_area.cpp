// Measures what the packer's concave outlines save over convex hulls: every
// folder holding PNGs (found below each INPUT) is packed into one sheet twice,
// once by the traced outlines the packer uses and once by the fanned convex
// hulls of the same pictures, and the sheet areas are printed side by side.
//
//   texture_packer_area [--max-width N] [--max-height N] INPUT...
//
// Exit codes: 0 done, 1 no picture could be measured, 2 bad arguments.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tools/lib/PolygonPacker.h"

namespace
{
using namespace PolygonPacker;

// The shape the packer places for one mesh: the covered pixels inside their box.
CShape ShapeOf(const CMesh& mesh, int width, int height)
{
  const std::vector<uint8_t> covered = CoveredPixels(mesh, width, height);
  // The box starts inside out, so the first covered pixel sets all four sides. Right and bottom
  // are kept one past the last pixel: columns 3 to 7 give left 3, right 8 and a width of 5.
  int left = width, top = height, right = 0, bottom = 0;
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      if (!covered[static_cast<size_t>(y) * width + x])
        continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  CShape shape;
  // With no covered pixel the right and bottom sides are still 0, and the shape goes back without
  // cells, which CellsOf counts as 0.
  if (right <= left || bottom <= top)
    return shape;
  shape.m_iWidth = right - left;
  shape.m_iHeight = bottom - top;
  shape.m_lCells.assign(static_cast<size_t>(shape.m_iWidth) * shape.m_iHeight, 0);
  // Copies the box row by row, shifting each cell by left and top back into the picture's own
  // row-major grid.
  for (int y = 0; y < shape.m_iHeight; ++y)
    for (int x = 0; x < shape.m_iWidth; ++x)
      shape.m_lCells[static_cast<size_t>(y) * shape.m_iWidth + x] = covered[static_cast<size_t>(top + y) * width + left + x];
  return shape;
}

int64_t CellsOf(const CShape& shape)
{
  return std::count_if(shape.m_lCells.begin(), shape.m_lCells.end(), [](uint8_t c) { return c != 0; });
}

// Holds one folder's figures as well as the run's sums. The areas are 64-bit, since they add up
// over many pictures and sheets.
struct CTotals
{
  int64_t m_iPictures = 0;
  int64_t m_iOutlineCells = 0;
  int64_t m_iHullCells = 0;
  int64_t m_iOutlineSheet = 0;
  int64_t m_iHullSheet = 0;
};

// Percentage by which the outline figure is below the hull figure: 75 against 100 gives 25.0. It
// turns negative when the outlines take more, and a hull figure of 0 gives 0 instead of a division
// by zero.
double Saved(int64_t outline, int64_t hull) { return hull > 0 ? 100.0 * static_cast<double>(hull - outline) / static_cast<double>(hull) : 0.0; }

// One folder's pictures packed both ways; false when it holds none that could be read or packed.
bool MeasureFolder(const std::string& folder, const std::vector<std::string>& files, int maxWidth, int maxHeight, CTotals& totals)
{
  // The two lists run in step: the same index is the same picture in both.
  std::vector<CShape> outlines, hulls;
  for (const std::string& file : files)
  {
    CPicture picture;
    std::string error;
    // An unreadable picture is skipped before either list grows, which keeps them in step and both
    // sheets made of the same pictures.
    if (!ReadPng(file, picture, error))
    {
      std::fprintf(stderr, "texture_packer_area: %s: %s\n", file.c_str(), error.c_str());
      continue;
    }
    outlines.push_back(ShapeOf(TraceMesh(picture), picture.m_iWidth, picture.m_iHeight));
    hulls.push_back(ShapeOf(Triangulate(TraceHulls(picture)), picture.m_iWidth, picture.m_iHeight));
  }
  if (outlines.empty())
    return false;
  // Both packings write their positions here, but just the sheet sizes are used.
  std::vector<CPoint> places;
  int outlineWidth = 0, outlineHeight = 0, hullWidth = 0, hullHeight = 0;
  // Both packings must fit. A folder that fails either one returns before the totals are touched,
  // so the sums never compare unequal sets.
  if (!PackShapes(outlines, maxWidth, maxHeight, places, outlineWidth, outlineHeight) ||
      !PackShapes(hulls, maxWidth, maxHeight, places, hullWidth, hullHeight))
  {
    std::fprintf(stderr, "texture_packer_area: %s: does not fit a sheet of %dx%d\n", folder.c_str(), maxWidth, maxHeight);
    return false;
  }
  CTotals folderTotals;
  folderTotals.m_iPictures = static_cast<int64_t>(outlines.size());
  for (size_t i = 0; i < outlines.size(); ++i)
  {
    folderTotals.m_iOutlineCells += CellsOf(outlines[i]);
    folderTotals.m_iHullCells += CellsOf(hulls[i]);
  }
  // One side is widened before the multiplication, so the product is formed in 64 bits.
  folderTotals.m_iOutlineSheet = static_cast<int64_t>(outlineWidth) * outlineHeight;
  folderTotals.m_iHullSheet = static_cast<int64_t>(hullWidth) * hullHeight;
  std::printf("%s: %lld pictures, covered %lld vs %lld px (%.1f%% less), sheet %dx%d vs %dx%d (%.1f%% less)\n", folder.c_str(),
              static_cast<long long>(folderTotals.m_iPictures), static_cast<long long>(folderTotals.m_iOutlineCells),
              static_cast<long long>(folderTotals.m_iHullCells), Saved(folderTotals.m_iOutlineCells, folderTotals.m_iHullCells),
              outlineWidth, outlineHeight, hullWidth, hullHeight, Saved(folderTotals.m_iOutlineSheet, folderTotals.m_iHullSheet));
  totals.m_iPictures += folderTotals.m_iPictures;
  totals.m_iOutlineCells += folderTotals.m_iOutlineCells;
  totals.m_iHullCells += folderTotals.m_iHullCells;
  totals.m_iOutlineSheet += folderTotals.m_iOutlineSheet;
  totals.m_iHullSheet += folderTotals.m_iHullSheet;
  return true;
}

// Takes a whole decimal number from 1 to kMaxSheetSide. Empty text and trailing characters, as in
// "512px", are refused, and out keeps its old value on failure.
bool ParseSide(const char* text, int& out)
{
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 1 || value > kMaxSheetSide)
    return false;
  out = static_cast<int>(value);
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  int maxWidth = kMaxSheetSide, maxHeight = kMaxSheetSide;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i)
  {
    const bool width = std::strcmp(argv[i], "--max-width") == 0;
    if (width || std::strcmp(argv[i], "--max-height") == 0)
    {
      // The check for a following argument comes first, so ParseSide isn't handed the null that
      // ends argv.
      if (i + 1 >= argc || !ParseSide(argv[i + 1], width ? maxWidth : maxHeight))
      {
        std::fprintf(stderr, "texture_packer_area: %s needs a side from 1 to %d\n", argv[i], kMaxSheetSide);
        return kExitUsage;
      }
      // Steps over the value, which would otherwise be taken for an input.
      ++i;
      continue;
    }
    inputs.emplace_back(argv[i]);
  }
  if (inputs.empty())
  {
    std::fprintf(stderr, "usage: texture_packer_area [--max-width N] [--max-height N] INPUT...\n");
    return kExitUsage;
  }

  // Folder by folder in name order, as the packer makes one sheet per folder.
  std::map<std::string, std::vector<std::string>> folders;
  for (const std::string& input : inputs)
  {
    std::error_code code;
    // The error code overloads report a failed walk through code instead of throwing. An input
    // that is no folder ends here at once.
    for (std::filesystem::recursive_directory_iterator it(input, code), end; !code && it != end; it.increment(code))
    {
      if (it->path().extension() == ".png" && it->is_regular_file(code))
        folders[it->path().parent_path().string()].push_back(it->path().string());
    }
    // An error ends the walk of this input alone; pictures already found stay in the map and are
    // measured.
    if (code)
      std::fprintf(stderr, "texture_packer_area: %s: %s\n", input.c_str(), code.message().c_str());
  }
  CTotals totals;
  for (auto& [folder, files] : folders)
  {
    // Directory iteration has no fixed order, so sorting gives the packer the same sequence on
    // each run.
    std::sort(files.begin(), files.end());
    // The result can be ignored: a folder that fails adds nothing, and the picture count below
    // tells whether any succeeded.
    MeasureFolder(folder, files, maxWidth, maxHeight, totals);
  }
  if (totals.m_iPictures == 0)
  {
    std::fprintf(stderr, "texture_packer_area: no picture measured\n");
    return kExitFailed;
  }
  // The percentages come from the sums, so large folders weigh more. Sheets of 50 vs 100 and 900
  // vs 1000 px give 13.6% less, not the 30% average of the two.
  std::printf("total: %lld pictures, covered %lld vs %lld px (%.1f%% less), sheets %lld vs %lld px (%.1f%% less)\n",
              static_cast<long long>(totals.m_iPictures), static_cast<long long>(totals.m_iOutlineCells),
              static_cast<long long>(totals.m_iHullCells), Saved(totals.m_iOutlineCells, totals.m_iHullCells),
              static_cast<long long>(totals.m_iOutlineSheet), static_cast<long long>(totals.m_iHullSheet),
              Saved(totals.m_iOutlineSheet, totals.m_iHullSheet));
  return kExitOk;
}
