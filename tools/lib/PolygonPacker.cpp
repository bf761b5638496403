/*
 * Packs one PNG, or a folder of them, into a sheet and writes a JSON file that describes each
 * picture's polygon mesh and its place there. ParseArguments fills the options and Run picks the
 * single-picture or the folder path. Visible blobs become convex hulls, hulls become triangle
 * fans, and for a folder the covered pixels become shapes that PackShapes lays out with a ring of
 * padding around each. WriteOutput then saves the sheet and after it the JSON. Failures travel
 * upwards as false with a text in the caller's error string.
 */
#include "tools/lib/PolygonPacker.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Vantro/BuildThreads.h"
#include "Vantro/JsonNode.h"

namespace PolygonPacker
{
namespace
{
// Twice the signed area of the triangle o, a, b: the sign tells which way the path turns and zero
// means the three are collinear. (0,0), (1,0), (0,1) gives 1. The casts widen each product to 64
// bits before it is multiplied.
int64_t Cross(const CPoint& o, const CPoint& a, const CPoint& b)
{
  return static_cast<int64_t>(a.m_iX - o.m_iX) * (b.m_iY - o.m_iY) - static_cast<int64_t>(a.m_iY - o.m_iY) * (b.m_iX - o.m_iX);
}

// Starts from the first point, so the origin does not creep into a box that lies away from it. An
// empty list returns the default box.
CBox BoxOf(const std::vector<CPoint>& points)
{
  CBox box;
  if (points.empty())
    return box;
  box.m_iLeft = box.m_iRight = points[0].m_iX;
  box.m_iTop = box.m_iBottom = points[0].m_iY;
  for (const CPoint& p : points)
  {
    box.m_iLeft = std::min(box.m_iLeft, p.m_iX);
    box.m_iRight = std::max(box.m_iRight, p.m_iX);
    box.m_iTop = std::min(box.m_iTop, p.m_iY);
    box.m_iBottom = std::max(box.m_iBottom, p.m_iY);
  }
  return box;
}

// Strict comparisons, so boxes that merely touch do not overlap: 0 to 4 and 4 to 8 fail on 4 < 4.
bool BoxesOverlap(const CBox& a, const CBox& b)
{
  return a.m_iLeft < b.m_iRight && b.m_iLeft < a.m_iRight && a.m_iTop < b.m_iBottom && b.m_iTop < a.m_iBottom;
}

// True when the edges of a give an axis along which a and b do not overlap.
bool HasSeparatingEdge(const std::vector<CPoint>& a, const std::vector<CPoint>& b)
{
  for (size_t i = 0; i < a.size(); ++i)
  {
    const CPoint& p = a[i];
    const CPoint& q = a[(i + 1) % a.size()];
    // The normal of the edge from p to q. Its length does not matter, because both polygons are
    // projected onto the same vector and only the order of the results counts.
    const int64_t nx = q.m_iY - p.m_iY;
    const int64_t ny = p.m_iX - q.m_iX;
    int64_t minA = INT64_MAX, maxA = INT64_MIN, minB = INT64_MAX, maxB = INT64_MIN;
    for (const CPoint& v : a)
    {
      const int64_t d = nx * v.m_iX + ny * v.m_iY;
      minA = std::min(minA, d);
      maxA = std::max(maxA, d);
    }
    for (const CPoint& v : b)
    {
      const int64_t d = nx * v.m_iX + ny * v.m_iY;
      minB = std::min(minB, d);
      maxB = std::max(maxB, d);
    }
    // Equal ends count as apart, so polygons that share just an edge or a corner are not joined by
    // MergeHulls.
    if (maxA <= minB || maxB <= minA)
      return true;
  }
  return false;
}

// A fan over n corners has n - 2 triangles, the number Triangulate emits for the hull. The test
// for three corners also keeps the unsigned subtraction from wrapping on smaller hulls.
size_t FanTriangles(const std::vector<std::vector<CPoint>>& hulls)
{
  size_t count = 0;
  for (const auto& hull : hulls)
    count += hull.size() >= 3 ? hull.size() - 2 : 0;
  return count;
}

// Joins hulls until no two share area (margin 0) or no two boxes come
// within the margin of each other. The earlier hull takes the later one in;
// a grown hull may reach earlier ones, so the scan starts over.
void MergeHulls(std::vector<std::vector<CPoint>>& hulls, int margin)
{
  // Runs beside hulls, index for index; each join must change and erase in both or the tests would
  // look at the wrong hull.
  std::vector<CBox> boxes(hulls.size());
  for (size_t i = 0; i < hulls.size(); ++i)
    boxes[i] = BoxOf(hulls[i]);
  bool merged = true;
  // Hull i may also grow into a hull before it, which this pass has already gone by, so passes
  // repeat until one joins nothing. Every join removes a hull, so the loop ends.
  while (merged)
  {
    merged = false;
    for (size_t i = 0; i < hulls.size(); ++i)
    {
      // The reference survives the joins below: erasing at j, which lies above i, moves nothing in
      // front of it, and it sees the new box once boxes[i] is assigned.
      const CBox& b = boxes[i];
      for (size_t j = i + 1; j < hulls.size();)
      {
        // Only one of the two boxes is grown, so a gap joins when it is smaller than the margin:
        // boxes ending at 10 and starting at 13 join at margin 4 but not at 3.
        const CBox grown = {b.m_iLeft - margin, b.m_iTop - margin, b.m_iRight + margin, b.m_iBottom + margin};
        const bool join = margin > 0 ? BoxesOverlap(grown, boxes[j]) : BoxesOverlap(b, boxes[j]) && HullsOverlap(hulls[i], hulls[j]);
        if (!join)
        {
          ++j;
          continue;
        }
        std::vector<CPoint> all = hulls[i];
        all.insert(all.end(), hulls[j].begin(), hulls[j].end());
        hulls[i] = ConvexHull(std::move(all));
        boxes[i] = BoxOf(hulls[i]);
        hulls.erase(hulls.begin() + static_cast<std::ptrdiff_t>(j));
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        // The larger hull may now meet hulls that j has already passed over, so they are tested
        // again.
        j = i + 1;
      }
    }
  }
}

// A shape grown by its ring of padding, as runs of taken cells per row.
struct CFootprint
{
  // Two more than the shape's side, for one ring cell at either end.
  int m_iWidth = 0;
  int m_iHeight = 0;
  // The sum of the run lengths, so holes and notches are not counted as they would be in width
  // times height.
  int64_t m_iCells = 0;
  std::vector<std::vector<std::pair<int, int>>> m_lRows; // [start, end) per row
};

// Marks the 3 by 3 block around every taken cell, then reads each row back as runs. Cell (0, 0) of
// the shape lands at (1, 1) here, which is why PackShapes adds one to the corners it gets back.
CFootprint FootprintOf(const CShape& shape)
{
  CFootprint f;
  f.m_iWidth = shape.m_iWidth + 2;
  f.m_iHeight = shape.m_iHeight + 2;
  f.m_lRows.resize(static_cast<size_t>(f.m_iHeight));
  std::vector<uint8_t> grown(static_cast<size_t>(f.m_iWidth) * f.m_iHeight, 0);
  for (int y = 0; y < shape.m_iHeight; ++y)
  {
    for (int x = 0; x < shape.m_iWidth; ++x)
    {
      if (!shape.m_lCells[static_cast<size_t>(y) * shape.m_iWidth + x])
        continue;
      // The grown grid is shifted by one cell, so the block around shape cell (x, y) starts at (x,
      // y) itself. The last one ends at index width + 1, still inside the row, and needs no bounds
      // test.
      for (int dy = 0; dy < 3; ++dy)
        std::memset(&grown[static_cast<size_t>(y + dy) * f.m_iWidth + x], 1, 3);
    }
  }
  for (int y = 0; y < f.m_iHeight; ++y)
  {
    const uint8_t* row = &grown[static_cast<size_t>(y) * f.m_iWidth];
    for (int x = 0; x < f.m_iWidth;)
    {
      if (!row[x])
      {
        ++x;
        continue;
      }
      const int start = x;
      while (x < f.m_iWidth && row[x])
        ++x;
      // Runs come out from left to right with a free cell between them: taken cells 0 and 4 of a
      // shape five wide grow to [0, 3) and [4, 7).
      f.m_lRows[static_cast<size_t>(y)].push_back({start, x});
      f.m_iCells += x - start;
    }
  }
  return f;
}

// Taken cells of the sheet: sorted, disjoint [start, end) runs per row.
using CSheetRows = std::vector<std::vector<std::pair<int, int>>>;

// Leaves in open (inclusive spans of x) the places where the footprint's
// row does not meet the sheet row's taken runs.
void NarrowOpenSpans(const std::vector<std::pair<int, int>>& row, const std::vector<std::pair<int, int>>& taken,
                     std::vector<std::pair<int, int>>& open, std::vector<std::pair<int, int>>& blocked)
{
  // Each pair of runs rules out a half-open interval of x. A footprint run [0, 3) against a taken
  // run [5, 7) blocks [3, 7): at x = 2 it ends just before 5 and at x = 7 it starts just after. An
  // open span of 0 to 9 is thus cut into 0 to 2 and 7 to 9.
  blocked.clear();
  for (const auto& [a, b] : row)
    for (const auto& [c, d] : taken)
      blocked.push_back({c - b + 1, d - a}); // x where [x + a, x + b) meets [c, d)
  if (blocked.empty())
    return;
  std::sort(blocked.begin(), blocked.end());
  std::vector<std::pair<int, int>> next;
  size_t k = 0;
  for (auto [lo, hi] : open) // inclusive spans
  {
    int x = lo;
    // Open spans come in ascending order, so a blocked interval that ends at or before this x
    // cannot matter to a later span either, and k need not go back.
    while (k < blocked.size() && blocked[k].second <= x)
      ++k;
    for (size_t j = k; j < blocked.size() && x <= hi; ++j)
    {
      if (blocked[j].second <= x)
        continue;
      // The intervals are sorted by their start, so all that follow begin beyond this span as
      // well.
      if (blocked[j].first > hi)
        break;
      if (blocked[j].first > x)
        next.push_back({x, blocked[j].first - 1});
      // Blocked intervals can overlap, and a later one may end before an earlier one; the maximum
      // keeps x from stepping back into blocked ground.
      x = std::max(x, blocked[j].second);
    }
    if (x <= hi)
      next.push_back({x, hi});
  }
  open.swap(next);
}

// Adds the footprint's row at offset x. The runs stay disjoint only because NarrowOpenSpans has
// left just those x where nothing meets; neighbouring runs are not joined into one.
void TakeRuns(std::vector<std::pair<int, int>>& taken, int x, const std::vector<std::pair<int, int>>& row)
{
  for (const auto& [a, b] : row)
    taken.push_back({x + a, x + b});
  std::sort(taken.begin(), taken.end());
}

// Each footprint in order at the first row, then column, where it fits a
// sheet of the given width. Fills the corners and the used extent.
bool PlaceFootprints(const std::vector<CFootprint>& footprints, const std::vector<size_t>& order, int width, int maxHeight,
                     std::vector<CPoint>& corners, int& usedWidth, int& usedHeight)
{
  // Holds rows only down to the lowest footprint so far; a row past its end is free and needs no
  // narrowing.
  CSheetRows sheet;
  usedWidth = usedHeight = 0;
  std::vector<std::pair<int, int>> open, blocked;
  for (size_t index : order)
  {
    const CFootprint& f = footprints[index];
    // One footprint that does not fit fails the whole order. Corners and extents are then only
    // partly filled, so the caller must go by the result.
    if (f.m_iWidth > width || f.m_iHeight > maxHeight)
      return false;
    bool placed = false;
    for (int y = 0; y + f.m_iHeight <= maxHeight && !placed; ++y)
    {
      // Every x at which the width still fits, as one inclusive span: a footprint 4 wide on a
      // sheet 10 wide starts with 0 to 6.
      open.assign(1, {0, width - f.m_iWidth});
      // Each row can only shrink the spans, so the search at this height stops as soon as none is
      // left.
      for (int r = 0; r < f.m_iHeight && !open.empty(); ++r)
      {
        const size_t row = static_cast<size_t>(y + r);
        if (row < sheet.size())
          NarrowOpenSpans(f.m_lRows[static_cast<size_t>(r)], sheet[row], open, blocked);
      }
      if (open.empty())
        continue;
      // The spans are in ascending order, so the first one starts at the leftmost fit.
      const int x = open.front().first;
      corners[index] = {x, y};
      if (sheet.size() < static_cast<size_t>(y + f.m_iHeight))
        sheet.resize(static_cast<size_t>(y + f.m_iHeight));
      for (int r = 0; r < f.m_iHeight; ++r)
        TakeRuns(sheet[static_cast<size_t>(y + r)], x, f.m_lRows[static_cast<size_t>(r)]);
      usedWidth = std::max(usedWidth, x + f.m_iWidth);
      usedHeight = std::max(usedHeight, y + f.m_iHeight);
      placed = true;
    }
    if (!placed)
      return false;
  }
  return true;
}

// One frame of the output: where the trimmed box of the picture sits in the sheet.
struct CFrame
{
  std::string m_sName;
  int m_iSourceWidth = 0;
  int m_iSourceHeight = 0;
  // In the picture's own pixels, not shifted to the box or the sheet.
  CMesh m_Mesh;
  // In the picture's pixels too; the whole picture when it was not trimmed.
  CBox m_Box;
  // Where the top left of m_Box lands in the sheet, with the padding ring already left out.
  CPoint m_Place;
};

// Passing the allocator makes rapidjson copy the text, which lets callers hand in temporaries such
// as a file name just taken from a path.
rapidjson::Value JsonString(const std::string& text, JsonAllocator& allocator)
{
  return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

rapidjson::Value JsonSize(int w, int h, JsonAllocator& allocator)
{
  rapidjson::Value size(rapidjson::kObjectType);
  size.AddMember("w", w, allocator);
  size.AddMember("h", h, allocator);
  return size;
}

rapidjson::Value JsonRect(int x, int y, int w, int h, JsonAllocator& allocator)
{
  rapidjson::Value rect(rapidjson::kObjectType);
  rect.AddMember("x", x, allocator);
  rect.AddMember("y", y, allocator);
  rect.AddMember("w", w, allocator);
  rect.AddMember("h", h, allocator);
  return rect;
}

// Writes each point as an [x, y] pair moved by (dx, dy). JsonFrame calls it with no shift for
// picture coordinates and with the placement for sheet coordinates.
rapidjson::Value JsonPoints(const std::vector<CPoint>& points, int dx, int dy, JsonAllocator& allocator)
{
  rapidjson::Value array(rapidjson::kArrayType);
  array.Reserve(static_cast<rapidjson::SizeType>(points.size()), allocator);
  for (const CPoint& p : points)
  {
    rapidjson::Value pair(rapidjson::kArrayType);
    pair.PushBack(p.m_iX + dx, allocator);
    pair.PushBack(p.m_iY + dy, allocator);
    array.PushBack(pair, allocator);
  }
  return array;
}

// The vertices and verticesUV lists hold the same points in the same order, once in picture pixels
// and once in sheet pixels, so the triangle indices serve both.
rapidjson::Value JsonFrame(const CFrame& frame, JsonAllocator& allocator)
{
  const CBox& box = frame.m_Box;
  rapidjson::Value out(rapidjson::kObjectType);
  out.AddMember("filename", JsonString(frame.m_sName, allocator), allocator);
  out.AddMember("frame", JsonRect(frame.m_Place.m_iX, frame.m_Place.m_iY, box.Width(), box.Height(), allocator), allocator);
  out.AddMember("rotated", false, allocator);
  // A box that covers the whole source picture, as RunPicture sets it, counts as untrimmed.
  const bool trimmed =
    box.m_iLeft != 0 || box.m_iTop != 0 || box.Width() != frame.m_iSourceWidth || box.Height() != frame.m_iSourceHeight;
  out.AddMember("trimmed", trimmed, allocator);
  out.AddMember("spriteSourceSize", JsonRect(box.m_iLeft, box.m_iTop, box.Width(), box.Height(), allocator), allocator);
  out.AddMember("sourceSize", JsonSize(frame.m_iSourceWidth, frame.m_iSourceHeight, allocator), allocator);
  out.AddMember("vertices", JsonPoints(frame.m_Mesh.m_lVertices, 0, 0, allocator), allocator);
  // Takes a picture coordinate to the sheet: with the box starting at 5 and placed at 1, dx is -4
  // and a vertex at 5 lands on 1.
  const int dx = frame.m_Place.m_iX - box.m_iLeft;
  const int dy = frame.m_Place.m_iY - box.m_iTop;
  out.AddMember("verticesUV", JsonPoints(frame.m_Mesh.m_lVertices, dx, dy, allocator), allocator);
  rapidjson::Value triangles(rapidjson::kArrayType);
  triangles.Reserve(static_cast<rapidjson::SizeType>(frame.m_Mesh.m_lTriangles.size()), allocator);
  for (const CTriangle& t : frame.m_Mesh.m_lTriangles)
  {
    rapidjson::Value triple(rapidjson::kArrayType);
    for (uint32_t index : t.m_aIndex)
      triple.PushBack(index, allocator);
    triangles.PushBack(triple, allocator);
  }
  out.AddMember("triangles", triangles, allocator);
  return out;
}

bool WriteText(const std::string& path, const char* text, size_t length, std::string& error)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
  {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The file is closed even after a short write, and the close has a say in the result, since
  // buffered bytes may reach the disk only then.
  const bool written = std::fwrite(text, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed)
  {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// The sheet goes out first, so when it cannot be written the JSON file is not touched.
bool WriteOutput(const COptions& options, const std::vector<CFrame>& frames, const CPicture& sheet, std::string& error)
{
  const std::string sheetPath = SheetPathFor(options.m_sData);
  if (!WritePng(sheetPath, sheet, error))
    return false;

  rapidjson::Document document;
  JsonAllocator& allocator = document.GetAllocator();
  document.SetObject();
  rapidjson::Value list(rapidjson::kArrayType);
  for (const CFrame& frame : frames)
    list.PushBack(JsonFrame(frame, allocator), allocator);
  // AddMember moves the array into the document and leaves list null, so all frames have to be in
  // it by now.
  document.AddMember("frames", list, allocator);
  rapidjson::Value meta(rapidjson::kObjectType);
  // Just the file name: the sheet lies in the same folder as the data file.
  meta.AddMember("image", JsonString(std::filesystem::path(sheetPath).filename().string(), allocator), allocator);
  meta.AddMember("size", JsonSize(sheet.m_iWidth, sheet.m_iHeight, allocator), allocator);
  meta.AddMember("format", "RGBA8888", allocator);
  document.AddMember("meta", meta, allocator);
  std::string text = JsonToString(document);
  if (text.empty())
  {
    error = "cannot write " + options.m_sData + ": no JSON text";
    return false;
  }
  text += '\n';
  return WriteText(options.m_sData, text.data(), text.size(), error);
}

// Callers ask before they create the sheet, so an oversized one costs no memory. The limits are
// inclusive: with a limit of 2048, a picture of 2046 plus its two padding pixels still passes.
bool FitsLimits(const COptions& options, int width, int height, std::string& error)
{
  if (width <= options.m_iMaxWidth && height <= options.m_iMaxHeight)
    return true;
  error = "sheet of " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the limit of " +
          std::to_string(options.m_iMaxWidth) + "x" + std::to_string(options.m_iMaxHeight);
  return false;
}

// The whole picture at (1, 1), so texture coordinates are the picture's own plus one.
bool RunPicture(const COptions& options, std::string& error)
{
  CPicture picture;
  if (!ReadPng(options.m_sInput, picture, error))
    return false;
  if (!FitsLimits(options, picture.m_iWidth + 2, picture.m_iHeight + 2, error))
    return false;

  CFrame frame;
  frame.m_sName = std::filesystem::path(options.m_sInput).filename().string();
  frame.m_iSourceWidth = picture.m_iWidth;
  frame.m_iSourceHeight = picture.m_iHeight;
  frame.m_Mesh = TraceMesh(picture);
  // The box is the whole picture rather than the mesh's bounds, so nothing is trimmed in this
  // path.
  frame.m_Box = {0, 0, picture.m_iWidth, picture.m_iHeight};
  frame.m_Place = {1, 1};

  CPicture sheet;
  // Create clears to zero, which leaves the one-pixel border transparent. The loop below copies
  // complete rows, including the pixels outside the polygons.
  sheet.Create(picture.m_iWidth + 2, picture.m_iHeight + 2);
  for (int y = 0; y < picture.m_iHeight; ++y)
    std::memcpy(sheet.Pixel(1, y + 1), picture.Pixel(0, y), static_cast<size_t>(picture.m_iWidth) * 4);
  return WriteOutput(options, {frame}, sheet, error);
}

bool ListPictures(const std::string& folder, const std::string& skip, std::vector<std::string>& names, std::string& error)
{
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  const std::filesystem::directory_iterator end;
  // Advancing with an error code ends the loop on a failure instead of throwing; the test after
  // the loop catches that and a folder that could not be opened.
  for (; !ec && it != end; it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    // The comparison is case sensitive, so names ending in .PNG are passed over.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
      continue;
    // Kept apart from ec, which steers the loop: trouble with one entry, or a sheet that does not
    // exist yet, must not read as a failed listing.
    std::error_code entryError;
    if (!it->is_regular_file(entryError))
      continue;
    // A sheet left from an earlier run must not be packed into the new one.
    if (std::filesystem::equivalent(it->path(), skip, entryError))
      continue;
    names.push_back(name);
  }
  if (ec)
  {
    error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  // The order of a directory listing is unspecified; sorting gives the same frame order, and the
  // same ties in the packer, on every run.
  std::sort(names.begin(), names.end());
  return true;
}

// Every picture of the folder trimmed to its polygons and packed into one sheet.
bool RunFolder(const COptions& options, std::string& error)
{
  std::vector<std::string> names;
  if (!ListPictures(options.m_sInput, SheetPathFor(options.m_sData), names, error))
    return false;

  // Frames, pictures and shapes share the index of names, and later places does too. All decoded
  // pictures stay in memory until they are copied into the sheet.
  std::vector<CFrame> frames(names.size());
  std::vector<CPicture> pictures(names.size());
  std::vector<CShape> shapes(names.size());
  for (size_t i = 0; i < names.size(); ++i)
  {
    CPicture& picture = pictures[i];
    if (!ReadPng((std::filesystem::path(options.m_sInput) / names[i]).string(), picture, error))
      return false;
    CFrame& frame = frames[i];
    frame.m_sName = names[i];
    frame.m_iSourceWidth = picture.m_iWidth;
    frame.m_iSourceHeight = picture.m_iHeight;
    frame.m_Mesh = TraceMesh(picture);
    // Taken from the mesh and not from the visible pixels, because the hulls also reach over
    // transparent ones.
    frame.m_Box = BoxOf(frame.m_Mesh.m_lVertices);
    // The shape is what the triangles cover: other frames may use the rest of the box.
    const CBox& box = frame.m_Box;
    const std::vector<uint8_t> covered = CoveredPixels(frame.m_Mesh, picture.m_iWidth, picture.m_iHeight);
    CShape& shape = shapes[i];
    shape.m_iWidth = box.Width();
    shape.m_iHeight = box.Height();
    // The maximum with zero stops a negative side from turning into a huge size when it becomes
    // unsigned.
    shape.m_lCells.assign(static_cast<size_t>(std::max(box.Width(), 0)) * std::max(box.Height(), 0), 0);
    for (int y = 0; y < box.Height(); ++y)
      for (int x = 0; x < box.Width(); ++x)
        shape.m_lCells[static_cast<size_t>(y) * box.Width() + x] =
          covered[static_cast<size_t>(box.m_iTop + y) * picture.m_iWidth + box.m_iLeft + x];
  }

  std::vector<CPoint> places;
  int width = 0, height = 0;
  if (!PackShapes(shapes, options.m_iMaxWidth, options.m_iMaxHeight, places, width, height))
  {
    // PackShapes returns no text, so the reason is put into words here.
    error = "the pictures do not fit a sheet of " + std::to_string(options.m_iMaxWidth) + "x" + std::to_string(options.m_iMaxHeight);
    return false;
  }

  // A PNG needs one pixel at least, even for a folder of empty pictures.
  CPicture sheet;
  // Starts fully transparent, so the padding and all cells that no shape takes stay empty.
  sheet.Create(std::max(width, 1), std::max(height, 1));
  for (size_t i = 0; i < frames.size(); ++i)
  {
    frames[i].m_Place = places[i];
    const CShape& shape = shapes[i];
    const CBox& box = frames[i].m_Box;
    for (int y = 0; y < shape.m_iHeight; ++y)
    {
      for (int x = 0; x < shape.m_iWidth; ++x)
      {
        // Copies single cells, not the box: another picture may sit in the free part of this one,
        // and a whole rectangle would overwrite it.
        if (shape.m_lCells[static_cast<size_t>(y) * shape.m_iWidth + x])
          std::memcpy(sheet.Pixel(places[i].m_iX + x, places[i].m_iY + y), pictures[i].Pixel(box.m_iLeft + x, box.m_iTop + y), 4);
      }
    }
  }
  return WriteOutput(options, frames, sheet, error);
}

// A decimal side length from 1 to kMaxSheetSide.
bool ParseSide(const char* text, int& out)
{
  // Like the digit test below, this turns down text that is no plain number; signs and blanks are
  // refused as well.
  if (!*text)
    return false;
  int value = 0;
  for (const char* c = text; *c; ++c)
  {
    if (*c < '0' || *c > '9')
      return false;
    value = value * 10 + (*c - '0');
    // Tested after each digit, so a long run of digits is rejected at once and the value does not
    // keep growing.
    if (value > kMaxSheetSide)
      return false;
  }
  if (value < 1)
    return false;
  // Written only on success, so a refused text leaves the option as it was.
  out = value;
  return true;
}
} // namespace

// Drops earlier contents and leaves every pixel transparent black. The size is computed in size_t
// from the first factor on.
void CPicture::Create(int width, int height)
{
  m_iWidth = width;
  m_iHeight = height;
  m_lPixels.assign(static_cast<size_t>(width) * height * 4, 0);
}

// Returns the corners in order around the hull, without repeating the first. The four corners of a
// unit square come back as (0,0), (1,0), (1,1), (0,1), which is clockwise on a picture whose y
// runs down. The chain needs its points sorted and without duplicates.
std::vector<CPoint> ConvexHull(std::vector<CPoint> points)
{
  std::sort(points.begin(), points.end(),
            [](const CPoint& a, const CPoint& b) { return a.m_iX != b.m_iX ? a.m_iX < b.m_iX : a.m_iY < b.m_iY; });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // One or two points enclose no area and go back as they are; points all on one line end as just
  // the two ends. Callers therefore test for three corners.
  if (points.size() < 3)
    return points;

  // Andrew's monotone chain; popping on cross <= 0 drops collinear points.
  std::vector<CPoint> hull(points.size() * 2);
  size_t k = 0;
  for (const CPoint& p : points)
  {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0)
      --k;
    hull[k++] = p;
  }
  // Keeps the way back from popping the last point of the first chain, which both chains share.
  const size_t lower = k + 1;
  // Begins at the second to last point, since the last is already on the hull.
  for (size_t i = points.size() - 1; i-- > 0;)
  {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
      --k;
    hull[k++] = points[i];
  }
  // The second chain ends by pushing the starting point again; that copy is cut off.
  hull.resize(k - 1);
  return hull;
}

// Two convex polygons are apart exactly when an edge of one of them gives a separating axis, so
// both sets of edges are asked. The box test first spares the projections for distant pairs, and
// anything under three corners has no area to share.
bool HullsOverlap(const std::vector<CPoint>& a, const std::vector<CPoint>& b)
{
  if (a.size() < 3 || b.size() < 3 || !BoxesOverlap(BoxOf(a), BoxOf(b)))
    return false;
  return !HasSeparatingEdge(a, b) && !HasSeparatingEdge(b, a);
}

// Labels the connected visible pixels with a flood fill, collects corner points per blob in a
// second scan, and takes the hull of each. Hulls that overlap are then joined, so the result can
// hold fewer polygons than there are blobs.
std::vector<std::vector<CPoint>> TraceHulls(const CPicture& picture)
{
  const int width = picture.m_iWidth;
  const int height = picture.m_iHeight;
  // -1 marks a pixel that is invisible or not yet reached.
  std::vector<int32_t> labels(static_cast<size_t>(width) * height, -1);
  int32_t count = 0;
  // An explicit stack in place of recursion, so a large blob does not run down the call stack.
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      if (labels[static_cast<size_t>(y) * width + x] >= 0 || !picture.IsVisible(x, y))
        continue;
      const int32_t label = count++;
      labels[static_cast<size_t>(y) * width + x] = label;
      stack.push_back({x, y});
      while (!stack.empty())
      {
        const auto [px, py] = stack.back();
        stack.pop_back();
        // Looks at all eight neighbours, clipped to the picture, so pixels that touch only at a
        // corner belong to one blob.
        for (int ny = std::max(py - 1, 0); ny <= std::min(py + 1, height - 1); ++ny)
        {
          for (int nx = std::max(px - 1, 0); nx <= std::min(px + 1, width - 1); ++nx)
          {
            int32_t& l = labels[static_cast<size_t>(ny) * width + nx];
            if (l < 0 && picture.IsVisible(nx, ny))
            {
              // Labelled when pushed, not when popped, so no pixel gets onto the stack twice.
              l = label;
              stack.push_back({nx, ny});
            }
          }
        }
      }
    }
  }

  // Only the outer corners of each row's leftmost and rightmost pixel can be on a hull.
  struct CRun
  {
    // -1 means no row yet, which makes the first Flush add nothing.
    int m_iRow = -1;
    int m_iMin = 0;
    int m_iMax = 0;
    std::vector<CPoint> m_lCorners;
    void Flush()
    {
      if (m_iRow < 0)
        return;
      // Corners lie on pixel edges, hence the added ones: a single pixel at (3, 2) gives (3,2),
      // (3,3), (4,2) and (4,3), a square of area one.
      m_lCorners.push_back({m_iMin, m_iRow});
      m_lCorners.push_back({m_iMin, m_iRow + 1});
      m_lCorners.push_back({m_iMax + 1, m_iRow});
      m_lCorners.push_back({m_iMax + 1, m_iRow + 1});
    }
  };
  std::vector<CRun> runs(static_cast<size_t>(count));
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      const int32_t label = labels[static_cast<size_t>(y) * width + x];
      if (label < 0)
        continue;
      CRun& run = runs[static_cast<size_t>(label)];
      // The scan goes row by row, so a new y for this label means its previous row is complete and
      // can be flushed.
      if (run.m_iRow != y)
      {
        run.Flush();
        run.m_iRow = y;
        run.m_iMin = x;
      }
      run.m_iMax = x;
    }
  }
  std::vector<std::vector<CPoint>> hulls;
  hulls.reserve(runs.size());
  for (CRun& run : runs)
  {
    // The last row of each blob is still pending after the scan.
    run.Flush();
    hulls.push_back(ConvexHull(std::move(run.m_lCorners)));
  }

  // First only real overlaps, so that no area is covered by two hulls. The margins that follow run
  // 1, 2, 4 and so on, and stop once the triangle count fits or a single hull is left.
  MergeHulls(hulls, 0);
  // Too many triangles: join blobs ever further apart, nearest first.
  for (int margin = 1; hulls.size() > 1 && FanTriangles(hulls) > static_cast<size_t>(kMaxTriangles); margin *= 2)
    MergeHulls(hulls, margin);
  return hulls;
}

// A fan from the first corner fills a hull without overlaps because it is convex.
CMesh Triangulate(const std::vector<std::vector<CPoint>>& hulls)
{
  CMesh mesh;
  for (const auto& hull : hulls)
  {
    if (hull.size() < 3)
      continue;
    // Indices count over the whole mesh, so each hull adds its own offset: a four-cornered hull
    // starting at vertex 4 yields (4,5,6) and (4,6,7).
    const uint32_t first = static_cast<uint32_t>(mesh.m_lVertices.size());
    mesh.m_lVertices.insert(mesh.m_lVertices.end(), hull.begin(), hull.end());
    for (uint32_t i = 1; i + 1 < hull.size(); ++i)
      mesh.m_lTriangles.push_back({{first, first + i, first + i + 1}});
  }
  return mesh;
}

// One box around the corners of all hulls; with no corners it is the default box.
CBox HullsBox(const std::vector<std::vector<CPoint>>& hulls)
{
  std::vector<CPoint> all;
  for (const auto& hull : hulls)
    all.insert(all.end(), hull.begin(), hull.end());
  return BoxOf(all);
}

// Tries up to three orders of the shapes at a range of sheet widths and keeps the smallest result.
// The returned places point at the shape itself, inside its padding ring, while the sheet size
// includes the rings.
bool PackShapes(const std::vector<CShape>& shapes, int maxWidth, int maxHeight, std::vector<CPoint>& places, int& sheetWidth,
                int& sheetHeight)
{
  places.assign(shapes.size(), CPoint());
  sheetWidth = sheetHeight = 0;
  std::vector<CFootprint> footprints(shapes.size());
  std::vector<size_t> order;
  int64_t area = 0;
  int widestSide = 0;
  int64_t totalWidth = 0;
  for (size_t i = 0; i < shapes.size(); ++i)
  {
    const CShape& shape = shapes[i];
    // A shape with no taken cell is left out of the packing and keeps its default place, so places
    // still matches shapes by index.
    if (shape.m_iWidth <= 0 || shape.m_iHeight <= 0 ||
        std::none_of(shape.m_lCells.begin(), shape.m_lCells.end(), [](uint8_t c) { return c != 0; }))
      continue;
    footprints[i] = FootprintOf(shape);
    // Besides failing early, this guarantees widestSide <= maxWidth, which the clamp of the trial
    // widths depends on.
    if (footprints[i].m_iWidth > maxWidth || footprints[i].m_iHeight > maxHeight)
      return false;
    order.push_back(i);
    area += footprints[i].m_iCells;
    widestSide = std::max(widestSide, footprints[i].m_iWidth);
    totalWidth += footprints[i].m_iWidth;
  }
  // Nothing to place is a success with a sheet of 0 by 0; RunFolder raises that to one pixel.
  if (order.empty())
    return true;
  // Tallest, widest and largest first; the index keeps equal shapes in input order.
  auto tallest = [&](size_t a, size_t b) {
    if (footprints[a].m_iHeight != footprints[b].m_iHeight)
      return footprints[a].m_iHeight > footprints[b].m_iHeight;
    if (footprints[a].m_iWidth != footprints[b].m_iWidth)
      return footprints[a].m_iWidth > footprints[b].m_iWidth;
    return a < b;
  };
  auto widest = [&](size_t a, size_t b) {
    if (footprints[a].m_iWidth != footprints[b].m_iWidth)
      return footprints[a].m_iWidth > footprints[b].m_iWidth;
    return tallest(a, b);
  };
  auto largest = [&](size_t a, size_t b) {
    if (footprints[a].m_iCells != footprints[b].m_iCells)
      return footprints[a].m_iCells > footprints[b].m_iCells;
    return tallest(a, b);
  };
  // Equal orders are kept once, since they would only repeat the same trials; shapes that are all
  // alike leave a single order.
  std::vector<std::vector<size_t>> orders;
  for (int kind = 0; kind < 3; ++kind)
  {
    std::vector<size_t> sorted = order;
    if (kind == 0)
      std::sort(sorted.begin(), sorted.end(), tallest);
    else if (kind == 1)
      std::sort(sorted.begin(), sorted.end(), widest);
    else
      std::sort(sorted.begin(), sorted.end(), largest);
    if (std::find(orders.begin(), orders.end(), sorted) == orders.end())
      orders.push_back(std::move(sorted));
  }

  // Several sheet widths around the square one; the smallest area wins.
  std::vector<int> widths = {widestSide, static_cast<int>(std::min<int64_t>(totalWidth, maxWidth))};
  // The side of a square holding exactly the taken cells. The steps run from 0.7 to 2 times that,
  // so 10000 cells give a side of 100 and widths from 70 to 200.
  const double side = std::sqrt(static_cast<double>(area));
  for (int step = 7; step <= 20; ++step)
    widths.push_back(static_cast<int>(std::ceil(side * step / 10.0)));
  for (int& w : widths)
    w = std::clamp(w, widestSide, maxWidth);
  // Clamping can make many widths equal; sorting brings them together for unique to drop.
  std::sort(widths.begin(), widths.end());
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  // Every order at every width is a trial of its own; they run side by
  // side and the best is then picked in the same order as one by one.
  struct CTrial
  {
    // Points into orders, which must not grow or move while trials are in use.
    const std::vector<size_t>* m_pOrder = nullptr;
    int m_iWidth = 0;
    bool m_bPlaced = false;
    int m_iUsedWidth = 0;
    int m_iUsedHeight = 0;
    std::vector<CPoint> m_lCorners;
  };
  std::vector<CTrial> trials;
  for (const std::vector<size_t>& sorted : orders)
    for (int width : widths)
    {
      CTrial trial;
      trial.m_pOrder = &sorted;
      trial.m_iWidth = width;
      trials.push_back(std::move(trial));
    }
  // Writes to nothing but its own trial and only reads the shared footprints, so the threads need
  // no lock.
  auto runTrial = [&](CTrial& trial) {
    trial.m_lCorners.assign(shapes.size(), CPoint());
    trial.m_bPlaced = PlaceFootprints(footprints, *trial.m_pOrder, trial.m_iWidth, maxHeight, trial.m_lCorners,
                                      trial.m_iUsedWidth, trial.m_iUsedHeight);
  };
  const size_t threads = std::min(trials.size(), static_cast<size_t>(GetBuildThreadCount()));
  if (threads <= 1)
    for (CTrial& trial : trials)
      runTrial(trial);
  else
  {
    std::atomic<size_t> next{0};
    auto work = [&] {
      // The atomic increment hands each index to one thread only; a thread stops at the first
      // index past the end.
      for (size_t i = next++; i < trials.size(); i = next++)
        runTrial(trials[i]);
    };
    std::vector<std::thread> helpers;
    // Counts from one because the calling thread takes a share of the work itself.
    for (size_t i = 1; i < threads; ++i)
      helpers.emplace_back(work);
    work();
    // All helpers must be done before the results are read and before the counter they hold by
    // reference goes out of scope.
    for (std::thread& helper : helpers)
      helper.join();
  }
  bool found = false;
  int64_t bestArea = 0;
  int bestSide = 0;
  const std::vector<CPoint>* bestCorners = nullptr;
  for (const CTrial& trial : trials)
  {
    if (!trial.m_bPlaced)
      continue;
    const int64_t used = static_cast<int64_t>(trial.m_iUsedWidth) * trial.m_iUsedHeight;
    const int longer = std::max(trial.m_iUsedWidth, trial.m_iUsedHeight);
    // A tie in area goes to the shorter long side: 80 by 50 beats 100 by 40, both 4000. If that is
    // equal too, the earlier trial stays, so the outcome does not depend on which thread finished
    // first.
    if (!found || used < bestArea || (used == bestArea && longer < bestSide))
    {
      found = true;
      bestArea = used;
      bestSide = longer;
      bestCorners = &trial.m_lCorners;
      sheetWidth = trial.m_iUsedWidth;
      sheetHeight = trial.m_iUsedHeight;
    }
  }
  // Each trial ran out of height, or there was no room for one of its shapes.
  if (!found)
    return false;
  // Moves from the corner of the footprint to the shape inside its ring: a corner at (0, 0)
  // becomes (1, 1).
  for (size_t i : order)
    places[i] = {(*bestCorners)[i].m_iX + 1, (*bestCorners)[i].m_iY + 1};
  return true;
}

bool PackBoxes(const std::vector<CPoint>& sizes, int maxWidth, int maxHeight, std::vector<CPoint>& places, int& sheetWidth,
               int& sheetHeight)
{
  std::vector<CShape> shapes(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i)
  {
    // A box without area stays an empty shape, so PackShapes skips it and the indices still line
    // up.
    if (sizes[i].m_iX <= 0 || sizes[i].m_iY <= 0)
      continue;
    // A box that could never fit costs no memory.
    if (sizes[i].m_iX + 2 > maxWidth || sizes[i].m_iY + 2 > maxHeight)
    {
      // Sets the same outputs as a failed PackShapes, so callers see no leftovers of an earlier
      // call.
      places.assign(sizes.size(), CPoint());
      sheetWidth = sheetHeight = 0;
      return false;
    }
    shapes[i].m_iWidth = sizes[i].m_iX;
    shapes[i].m_iHeight = sizes[i].m_iY;
    shapes[i].m_lCells.assign(static_cast<size_t>(sizes[i].m_iX) * sizes[i].m_iY, 1);
  }
  // With every cell taken, the shapes pack as plain rectangles and nothing can sit inside
  // another's box.
  return PackShapes(shapes, maxWidth, maxHeight, places, sheetWidth, sheetHeight);
}

bool ReadPng(const std::string& path, CPicture& picture, std::string& error)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
  {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
  // apart, and that before the file is closed.
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed)
  {
    error = "cannot read " + path;
    return false;
  }
  if (!ReadPngBytes(bytes.data(), bytes.size(), picture, error))
  {
    // Puts the path in front of the decoder's message, which does not know it.
    error = "cannot read " + path + ": " + error;
    return false;
  }
  return true;
}

bool ReadPngBytes(const uint8_t* data, size_t size, CPicture& picture, std::string& error, int maxSide)
{
  png_image image;
  // libpng's simplified reader expects a cleared structure with the version set before the first
  // call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!data || size == 0 || !png_image_begin_read_from_memory(&image, data, size))
  {
    error = size ? image.message : "no bytes";
    return false;
  }
  // Only the header has been read so far; checking the sides here keeps a huge claimed size from
  // being allocated.
  if (image.width < 1 || image.height < 1 || image.width > static_cast<png_uint_32>(maxSide) ||
      image.height > static_cast<png_uint_32>(maxSide))
  {
    // The read was begun but will not be finished, so its state must be freed by hand.
    png_image_free(&image);
    error = "a picture side is above " + std::to_string(maxSide);
    return false;
  }
  // Asks libpng to convert whatever the file holds to four bytes per pixel, the layout
  // CPicture::Create has made room for.
  image.format = PNG_FORMAT_RGBA;
  picture.Create(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, picture.m_lPixels.data(), 0, nullptr))
  {
    error = image.message;
    png_image_free(&image);
    // Leaves no half-decoded picture behind.
    picture = CPicture();
    return false;
  }
  return true;
}

namespace
{
// Writes the rows; false on any error of libpng's (which jumps back here).
bool WritePngRows(FILE* file, const CPicture& picture, std::vector<png_bytep>& rows)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error jumps back to this setjmp, which then returns non-zero and leads to the
  // cleanup. If png could not be made, info is null and the jump buffer is not touched. The row
  // vector belongs to the caller, so the jump skips no destructor in this function.
  if (!info || setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.m_iWidth), static_cast<png_uint_32>(picture.m_iHeight), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The sheets are read back once by the program that ran the packer: the
  // fastest level and no row filters, their size does not matter.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
} // namespace

bool WritePng(const std::string& path, const CPicture& picture, std::string& error)
{
  std::vector<png_bytep> rows(static_cast<size_t>(std::max(picture.m_iHeight, 0)));
  // libpng wants pointers to non-const rows, though writing only reads them; hence the const_cast.
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(picture.m_lPixels.data()) + y * static_cast<size_t>(picture.m_iWidth) * 4;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
  {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = WritePngRows(file, picture, rows);
  // fclose stands first so that the file is closed even when the rows failed.
  if (std::fclose(file) != 0 || !written)
  {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Returns an exit code rather than a bool. Options may come in any order and a repeated one takes
// its last value; the combined checks run after all arguments are read.
int ParseArguments(int argc, const char* const* argv, COptions& options, std::string& error)
{
  options = COptions();
  options.m_sFormat = "json-array";
  struct COption
  {
    const char* m_pName;
    // Each entry of the table sets exactly one of the two pointers, and that decides how the value
    // is read.
    std::string* m_pText;
    int* m_pSide;
  };
  const COption table[] = {
    {"--format", &options.m_sFormat, nullptr},       {"--data", &options.m_sData, nullptr},
    {"--algorithm", &options.m_sAlgorithm, nullptr}, {"--pack-mode", &options.m_sPackMode, nullptr},
    {"--trim-mode", &options.m_sTrimMode, nullptr},  {"--max-width", nullptr, &options.m_iMaxWidth},
    {"--max-height", nullptr, &options.m_iMaxHeight},
  };
  bool hasInput = false;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    // A lone dash or an empty argument counts as an input, not as an option.
    if (arg.size() < 2 || arg[0] != '-')
    {
      if (hasInput)
      {
        error = "more than one input: " + options.m_sInput + " and " + arg;
        return kExitUsage;
      }
      options.m_sInput = arg;
      hasInput = true;
      continue;
    }
    const COption* option = nullptr;
    for (const COption& o : table)
    {
      if (arg == o.m_pName)
        option = &o;
    }
    if (!option)
    {
      error = "unknown option " + arg;
      return kExitUsage;
    }
    if (i + 1 >= argc)
    {
      error = "option " + arg + " needs a value";
      return kExitUsage;
    }
    // Takes the next argument whatever it looks like, even when it starts with a dash.
    const char* value = argv[++i];
    if (option->m_pText)
      *option->m_pText = value;
    else if (!ParseSide(value, *option->m_pSide))
    {
      error = "option " + arg + " needs a size from 1 to " + std::to_string(kMaxSheetSide) + ", not \"" + value + "\"";
      return kExitUsage;
    }
  }
  if (options.m_sFormat != "json-array")
  {
    error = "unsupported format \"" + options.m_sFormat + "\" (only json-array)";
    return kExitUsage;
  }
  if (options.m_sAlgorithm != "Polygon" || options.m_sTrimMode != "Polygon")
  {
    error = "only --algorithm Polygon with --trim-mode Polygon is supported";
    return kExitUsage;
  }
  if (options.m_sPackMode != "Fast" && options.m_sPackMode != "Good" && options.m_sPackMode != "Best")
  {
    error = "unknown pack mode \"" + options.m_sPackMode + "\"";
    return kExitUsage;
  }
  if (options.m_sData.empty())
  {
    error = "missing --data";
    return kExitUsage;
  }
  // Also catches an input that was given as an empty string.
  if (options.m_sInput.empty())
  {
    error = "missing input picture or folder";
    return kExitUsage;
  }
  return kExitOk;
}

// A path that does not exist is no directory, so it goes to RunPicture, where ReadPng reports it.
bool Run(const COptions& options, std::string& error)
{
  std::error_code ec;
  if (std::filesystem::is_directory(options.m_sInput, ec))
    return RunFolder(options, error);
  return RunPicture(options, error);
}

// Swaps the last extension or adds one: out/a.json becomes out/a.png. WriteOutput and RunFolder
// both use it, so the sheet that is skipped as input is the one that gets written.
std::string SheetPathFor(const std::string& dataPath)
{
  return std::filesystem::path(dataPath).replace_extension(".png").string();
}
} // namespace PolygonPacker
