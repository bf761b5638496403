// Packing a picture with the polygon packer tool: pass 1 finds the polygon
// mesh of the whole picture, the picture is cut into the mesh's connected
// pieces, pass 2 packs the pieces into one sheet. Also the bake that redraws
// a packed layout from a new picture.

#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The pieces are drawn by the GPU, so their images need the render target flag before
// PushRenderTarget can take them.
constexpr uint32_t kPieceTargetFlags = ImageFlag_Created | ImageFlag_Dirty | ImageFlag_RenderTarget;

// Without a slash the whole path is the answer, so a plain "007.png" passes through PieceOfFrame
// unchanged.
std::string BaseName(const std::string& path)
{
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Up to and including the last '/'.
std::string FolderOf(const std::string& path)
{
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mapped path is copied into the returned string before the local buffer goes away. The tool
// and the Sys_ calls need this form, while the File functions here are given the unmapped path.
std::string RealPath(const std::string& path)
{
  char mapped[256];
  return FileMapPath(mapped, path.c_str());
}

// Rounds a size of zero or more up to a multiple of four: 13 gives 16 / 4 * 4 = 16, and 16 gives
// 19 / 4 * 4 = 16, since the division drops the remainder.
int RoundUp4(int value) { return (value + 3) / 4 * 4; }

// False for a null path, an unreadable file or text that does not parse. The caller's document may
// only be used after true.
bool ParseJsonFile(const char* path, rapidjson::Document& document)
{
  std::string text;
  return path && FileReadText(path, text) && JsonParseText(document, text.data(), text.size());
}

// Runs the tool once; its exit code, -1 when it could not run.
int RunPackerPass(const std::string& data, const std::string& input)
{
  // Without a system object the answer is -1, which RunTexturePacker treats like any other nonzero
  // exit code.
  if (!g_pSystem)
  {
    LogLine("TexturePacker: no system to run it");
    return -1;
  }
  // Both passes use the same options and differ in the input: a single picture first, then the
  // folder of piece files. The tool opens the files itself, so both paths are mapped here.
  const std::vector<std::string> argv = {GetTexturePackerPath(), "--format", "json-array", "--data", RealPath(data),
                                         "--max-width", "16384", "--max-height", "16384", "--algorithm", "Polygon",
                                         "--pack-mode", "Best", "--trim-mode", "Polygon", RealPath(input)};
  return g_pSystem->RunProgram(argv, kRunWait | kRunHidden | kRunNoLog);
}

// Images are packed on several threads at once (the loaders of a cache
// build, the editor's worker, the main thread), and two sources such as
// ".../finch/legs" and ".../beetle/legs" share a base name: each pack gets a
// scratch folder of its own, the base name (for the log) and a number no
// other pack of this run had, so none empties another's or waits for it.
std::string NewScratchFolder(const std::string& path)
{
  // The atomic counter gives two threads different numbers even when they pack at the same moment.
  // It starts at 0 again with each run, so a folder left by an earlier run can have the same name;
  // PrepareScratchFolder empties it.
  static std::atomic<uint32_t> s_uNext{0};
  return "temp/" + BaseName(path) + "_" + std::to_string(s_uNext.fetch_add(1));
}

// Empties and removes the scratch folder when it goes out of scope, also
// when a fatal error unwinds through it.
class CScratchFolder
{
public:
  explicit CScratchFolder(const std::string& folder) : m_sFolder(folder) {}
  ~CScratchFolder()
  {
    char mapped[256];
    FileMapPath(mapped, m_sFolder.c_str());
    CSysFileInfo info;
    // Nothing is done when the path does not map or the folder does not exist, so the guard may
    // also stand over a folder that was never made.
    if (!mapped[0] || !Sys_Stat(mapped, info))
      return;
    // The contents go first and the folder itself after them, because the directory call is meant
    // for the emptied folder.
    FileRemoveTree((m_sFolder + "/").c_str());
    if (!Sys_RemoveDirectory(mapped))
      ReportAssert("Vantro/_Win32/File_Posix", 247);
  }
  // A copy would remove the same folder a second time, and possibly while the other guard's owner
  // still used it.
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

private:
  std::string m_sFolder;
};

// Deletes the file when it goes out of scope.
class CScratchFile
{
public:
  explicit CScratchFile(const std::string& path) : m_sPath(path) {}
  ~CScratchFile() { FileRemove(m_sPath.c_str()); }
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

private:
  std::string m_sPath;
};

// Creates the folder and then empties it. The second pass packs whatever pictures lie in it, so an
// old "003.png" would otherwise end up in the sheet as a piece. The trailing slash addresses the
// contents; the folder itself must remain for the pieces.
void PrepareScratchFolder(const std::string& folder)
{
  FileCreateDirectories(folder.c_str());
  FileRemoveTree((folder + "/").c_str());
}

// The strip of a triangle list over the vertices, as one group.
void BuildStripFromLists(CRenderStrip_VT& strip, const std::vector<CVertex_VT>& vertices, const std::vector<uint16_t>& triangles)
{
  // The list is turned into one strip order before the old buffers are released. A list that
  // cannot be converted is fatal, so callers check the indices against the vertices first.
  std::vector<uint16_t> indices;
  if (!StripifyTriangleList(triangles, static_cast<int>(vertices.size()), indices))
    FatalAssert("Vantro/Extras/RenderStrip", 91);
  strip.Release();
  strip.CreateIndices(indices.data(), static_cast<int>(indices.size()));
  strip.CreateVertices(vertices.data(), static_cast<int>(vertices.size()));
}

// True only for an array of exactly count numbers, so callers can read elements 0 to count - 1
// with GetDouble, which requires a number.
bool IsNumberArray(const rapidjson::Value& value, rapidjson::SizeType count)
{
  if (!value.IsArray() || value.Size() != count)
    return false;
  for (const rapidjson::Value& item : value.GetArray())
  {
    if (!item.IsNumber())
      return false;
  }
  return true;
}

// Gives null both for a missing key and for a value that is not an object. The type test comes
// first because rapidjson's own FindMember may only be called on an object.
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* key)
{
  if (!object.IsObject())
    return nullptr;
  auto found = object.FindMember(key);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// The bounding box of one piece in whole source pixels. Right and bottom are taken as exclusive
// edges, so the size is a plain difference: corners at x 10.4 and 20.6 round to 10 and 21, a width
// of 11.
struct CPieceBox
{
  int m_iLeft = 0;
  int m_iTop = 0;
  int m_iRight = 0;
  int m_iBottom = 0;
  bool m_bEmpty = true;

  void Add(const CVertex_VT& corner)
  {
    const int x = RoundCornerCoordinate(corner.x);
    const int y = RoundCornerCoordinate(corner.y);
    // The first corner sets all four sides. Starting from the zeros instead would stretch every
    // box to the picture's top left corner.
    if (m_bEmpty)
    {
      m_iLeft = m_iRight = x;
      m_iTop = m_iBottom = y;
      m_bEmpty = false;
      return;
    }
    m_iLeft = std::min(m_iLeft, x);
    m_iRight = std::max(m_iRight, x);
    m_iTop = std::min(m_iTop, y);
    m_iBottom = std::max(m_iBottom, y);
  }
};
} // namespace

int RoundCornerCoordinate(float value)
{
  // The half is added away from zero and the cast then cuts towards zero: -2.5 becomes -3.0 and
  // gives -3, while 0 becomes -0.5 and gives 0.
  const float rounded = value > 0.0f ? value + 0.5f : value - 0.5f;
  // Outside the int range (or NaN) there is no pixel to name.
  if (!(rounded > -2147483520.0f && rounded < 2147483520.0f))
    return 0;
  return static_cast<int>(rounded);
}

// Connection goes by index, not by position: corners at the same place with different indices do
// not join triangles. For {0,1,2, 3,4,5, 2,6,7} the result is {0, 1, 0}, as the third triangle
// shares index 2 with the first. One or two indices left over at the end are ignored.
std::vector<int> FindTrianglePieces(const std::vector<uint16_t>& triangles)
{
  const size_t count = triangles.size() / 3;
  std::vector<int> pieces(count, -1);
  std::vector<size_t> members;
  int next = 0;
  for (size_t start = 0; start < count; ++start)
  {
    if (pieces[start] >= 0)
      continue;
    members.assign(1, start);
    pieces[start] = next;
    // The members list is also the queue: triangles found here are appended and get their own turn
    // later in the same loop. It is walked by position because push_back may move the elements.
    // Each triangle is scanned against all others once, so the cost grows with the square of the
    // count.
    for (size_t grown = 0; grown < members.size(); ++grown)
    {
      const uint16_t* a = &triangles[members[grown] * 3];
      for (size_t other = 0; other < count; ++other)
      {
        if (pieces[other] >= 0)
          continue;
        const uint16_t* b = &triangles[other * 3];
        bool shares = false;
        for (int i = 0; i < 3 && !shares; ++i)
          shares = a[i] == b[0] || a[i] == b[1] || a[i] == b[2];
        if (shares)
        {
          pieces[other] = next;
          members.push_back(other);
        }
      }
    }
    ++next;
  }
  return pieces;
}

bool ReadTexturePackerFrame(const rapidjson::Value& frame, std::vector<CVertex_VT>& vertices, std::vector<uint16_t>& triangles,
                            int textureWidth, int textureHeight)
{
  const rapidjson::Value* corners = FindMember(frame, "vertices");
  const rapidjson::Value* sheetCorners = FindMember(frame, "verticesUV");
  if (!corners || !sheetCorners || !corners->IsArray() || !sheetCorners->IsArray() || textureWidth < 1 || textureHeight < 1)
    return false;
  const size_t first = vertices.size();
  const rapidjson::SizeType count = corners->Size();
  // The new vertices are appended as zeros before the remaining checks, so after a fault the frame
  // still has its full number of vertices, the unread ones at the origin.
  vertices.resize(first + count, CVertex_VT{0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  if (sheetCorners->Size() < count)
    return false;
  // Sheet positions in pixels become fractions of the texture: 128 on a texture 512 wide gives u =
  // 0.25. The size must be that of the texture the strip is drawn with, padding included, not that
  // of the picture.
  const double uScale = 1.0 / textureWidth;
  const double vScale = 1.0 / textureHeight;
  for (rapidjson::SizeType i = 0; i < count; ++i)
  {
    const rapidjson::Value& corner = (*corners)[i];
    const rapidjson::Value& sheetCorner = (*sheetCorners)[i];
    if (!IsNumberArray(corner, 2) || !IsNumberArray(sheetCorner, 2))
      return false;
    CVertex_VT& vertex = vertices[first + i];
    vertex.x = static_cast<float>(corner[0].GetDouble());
    vertex.y = static_cast<float>(corner[1].GetDouble());
    vertex.z = 0.0f;
    vertex.u = static_cast<float>(uScale * sheetCorner[0].GetDouble());
    vertex.v = static_cast<float>(vScale * sheetCorner[1].GetDouble());
  }

  const rapidjson::Value* list = FindMember(frame, "triangles");
  if (!list || !list->IsArray())
    return false;
  const size_t firstIndex = triangles.size();
  // Room for all triangles is made at once, filled with index 0. After a fault the unread ones are
  // 0,0,0, which covers no area.
  triangles.resize(firstIndex + static_cast<size_t>(list->Size()) * 3, 0);
  for (rapidjson::SizeType i = 0; i < list->Size(); ++i)
  {
    const rapidjson::Value& triangle = (*list)[i];
    if (!IsNumberArray(triangle, 3))
      return false;
    for (rapidjson::SizeType corner = 0; corner < 3; ++corner)
    {
      // A number that is no 16-bit index would wrap onto another vertex.
      const double index = triangle[corner].GetDouble();
      // The test is written so that a NaN fails it as well. A fraction inside the range is cut
      // off, so 2.7 names vertex 2.
      if (!(index >= 0.0 && index <= 65535.0))
        return false;
      triangles[firstIndex + i * 3 + corner] = static_cast<uint16_t>(index);
    }
  }
  return true;
}

// Clears both lists, then reads only the first frame, because the first pass is given one picture.
// SplitPass1 looks up vertices by these indices with no test of its own and depends on the check
// made here.
bool ReadPackerMesh(const rapidjson::Value& document, int textureWidth, int textureHeight, std::vector<CVertex_VT>& vertices,
                    std::vector<uint16_t>& triangles, const char* path)
{
  vertices.clear();
  triangles.clear();
  const rapidjson::Value* frames = FindMember(document, "frames");
  if (!frames || !frames->IsArray() || frames->Empty() || !(*frames)[0].IsObject())
    return false;
  // A fault inside the frame keeps what was read before it.
  ReadTexturePackerFrame((*frames)[0], vertices, triangles, textureWidth, textureHeight);
  for (uint16_t index : triangles)
  {
    if (index >= vertices.size())
    {
      LogPrintF("TexturePacker: triangle index %i past the %i vertices in %s", 1, index, static_cast<int>(vertices.size()),
                path ? path : "");
      return false;
    }
  }
  return true;
}

// Gives the piece number from a frame's file name, or -1 when the name is not one SplitPass1 could
// have written or the number has no offset.
int PieceOfFrame(const rapidjson::Value& frame, size_t pieceCount)
{
  const rapidjson::Value* name = FindMember(frame, "filename");
  if (!name || !name->IsString())
    return -1;
  std::string base(name->GetString(), name->GetStringLength());
  base = BaseName(base);
  // Only the exact name the piece was written under: "%.3i.png".
  int piece = 0;
  // At most nine digits are read, so the number stays within an int (999999999 at the most).
  size_t digits = 0;
  while (digits < base.size() && base[digits] >= '0' && base[digits] <= '9' && digits < 9)
    piece = piece * 10 + (base[digits++] - '0');
  char expected[32];
  // Writing the number back and comparing the whole name rejects other spellings: "7.png" gives 7,
  // but the expected name is "007.png". "1000.png" matches, since the three digits are a minimum
  // width.
  snprintf(expected, sizeof(expected), "%.3i.png", piece);
  if (digits == 0 || base != expected || static_cast<size_t>(piece) >= pieceCount)
    return -1;
  return piece;
}

bool ReadPackerFrames(const rapidjson::Value& document, const std::vector<CPieceOffset>& offsets, int textureWidth,
                      int textureHeight, std::vector<CVertex_VT>& vertices, std::vector<uint16_t>& triangles, const char* path)
{
  vertices.clear();
  triangles.clear();
  const rapidjson::Value* frames = FindMember(document, "frames");
  if (!frames || !frames->IsArray() || frames->Size() > offsets.size())
    return false;
  // The tool lists its frames in its own order (by name, so "1000.png"
  // comes before "101.png"): each frame finds its piece by its file name.
  std::vector<bool> taken(offsets.size(), false);
  for (rapidjson::SizeType i = 0; i < frames->Size(); ++i)
  {
    const rapidjson::Value& frame = (*frames)[i];
    if (!frame.IsObject())
      return false;
    const int piece = PieceOfFrame(frame, offsets.size());
    if (piece < 0 || taken[static_cast<size_t>(piece)])
    {
      LogPrintF("TexturePacker: frame %i of %s names no piece or one named before", 1, static_cast<int>(i), path ? path : "");
      return false;
    }
    taken[static_cast<size_t>(piece)] = true;
    // Where this frame's vertices and indices begin. The reader appends, so the two loops below
    // touch this frame's part only and leave earlier frames as they are.
    const size_t firstVertex = vertices.size();
    const size_t firstIndex = triangles.size();
    ReadTexturePackerFrame(frame, vertices, triangles, textureWidth, textureHeight);
    // The tool saw each piece as a picture of its own, with corners counted from the piece's top
    // left. Adding the offset puts them back: x = 12 in a piece cut at left 40 becomes 52 in the
    // source picture.
    const float dx = static_cast<float>(offsets[static_cast<size_t>(piece)].m_iLeft);
    const float dy = static_cast<float>(offsets[static_cast<size_t>(piece)].m_iTop);
    for (size_t v = firstVertex; v < vertices.size(); ++v)
    {
      vertices[v].x += dx;
      vertices[v].y += dy;
    }
    for (size_t t = firstIndex; t < triangles.size(); ++t)
    {
      // The frame counts its vertices from 0, the joined list does not: index 3 in a frame that
      // starts at vertex 40 becomes 43. The sum is tested before it is narrowed to 16 bits, where
      // it could wrap onto another vertex.
      const size_t index = triangles[t] + firstVertex;
      if (index >= vertices.size() || index >= static_cast<size_t>(kStripMaxVertices))
      {
        LogPrintF("TexturePacker: triangle index %i of frame %i past its vertices in %s", 1, triangles[t], static_cast<int>(i),
                  path ? path : "");
        return false;
      }
      triangles[t] = static_cast<uint16_t>(index);
    }
  }
  return true;
}

// The loaded pixels and the file handed to the tool are the same PNG, as RunTexturePacker needs.
// With packing off BuildQuad's answer is not passed on, so a fully transparent picture still
// returns true.
bool CImage_PolygonPacked::PackFromSource(const char* path)
{
  const std::string source = path ? path : "";
  if (!LoadPng(*this, (source + ".png").c_str(), ImageFlag_TransparentBorder | ImageFlag_Mipmapped) || !HasPixels())
    return false;
  if (!g_Renderer.m_bTexturePacker)
  {
    BuildQuad();
    return true;
  }
  const std::string folder = NewScratchFolder(source);
  PrepareScratchFolder(folder);
  return RunTexturePacker(source.c_str(), folder, ImageFlag_TransparentBorder | ImageFlag_Mipmapped);
}

bool CImage_PolygonPacked::PackWithTexturePacker(const char* path, uint32_t loadFlags)
{
  if (!g_Renderer.m_bTexturePacker)
    return BuildQuad();
  const std::string folder = NewScratchFolder(path ? path : "");
  PrepareScratchFolder(folder);
  // The picture is saved beside the scratch folder, not in it, as the second pass would otherwise
  // pack it along with its pieces.
  const std::string picture = folder + ".png";
  CScratchFile scratch(picture);
  if (!SaveScratchPng(*this, picture.c_str()))
  {
    LogPrintF("TexturePacker: could not write %s", 1, picture.c_str());
    // RunTexturePacker, which normally removes the folder, is not reached on this path, so a guard
    // here does it.
    CScratchFolder remove(folder);
    return false;
  }
  // The folder path serves as the source too: with ".png" added it names the picture just saved.
  return RunTexturePacker(folder.c_str(), folder, loadFlags);
}

// The tool finds the mesh in source + ".png", but the pieces are cut from the pixels this image
// holds. Both must be the same picture, or the mesh will not fit what is cut.
bool CImage_PolygonPacked::RunTexturePacker(const char* source, const std::string& folder, uint32_t loadFlags)
{
  const std::string base = source ? source : "";
  // The guard stands before the first return, so each way out below removes the folder.
  CScratchFolder scratch(folder);
  if (!FileOpensForReading(GetTexturePackerPath().c_str()))
  {
    // A tool that is there but could not be opened just now (no file
    // handle left, say) is no missing installation.
    CSysFileInfo info;
    if (Sys_Stat(RealPath(GetTexturePackerPath()).c_str(), info) && !info.m_bDirectory)
    {
      LogPrintF("TexturePacker: %s is installed but could not be opened; %s not packed", 1, GetTexturePackerPath().c_str(),
                base.c_str());
      return false;
    }
    LogLine("TexturePacker was not installed");
    FatalError(__FILE__, __LINE__, "TexturePacker was not installed");
  }
  LogPrintF("TexturePacker: %s", 1, base.c_str());

  const std::string pass1 = folder + "/pass1.json";
  const int code = RunPackerPass(pass1, base + ".png");
  // The first pass's sheet is of no use, and it must be gone before the second pass: that one
  // takes the whole folder, and a frame named "pass1.png" matches no piece, so ReadPackerFrames
  // would refuse the result.
  FileRemove((folder + "/pass1.png").c_str());
  if (code != 0)
  {
    LogPrintF("TexturePacker: first pass on %s ended with %i", 1, base.c_str(), code);
    return false;
  }
  std::vector<CPieceOffset> offsets;
  const ESplitResult split = SplitPass1(pass1.c_str(), offsets);
  if (split == kSplitFailed)
  {
    LogPrintF("TexturePacker: no usable first pass in %s", 1, pass1.c_str());
    return false;
  }
  // After a whole mesh the image and its strip are already complete, so the second pass is
  // skipped.
  if (split == kSplitPieces)
  {
    const std::string pass2 = folder + "/pass2.json";
    const int code2 = RunPackerPass(pass2, folder);
    if (code2 != 0)
      LogPrintF("TexturePacker: second pass on %s ended with %i", 1, base.c_str(), code2);
    // The sheet is read only when the tool ended with 0.
    if (code2 != 0 || !ReadPackedSheet(pass2.c_str(), offsets, loadFlags))
    {
      LogLine("Texture packer failed");
      FatalError(__FILE__, __LINE__, "Texture packer failed");
      return false;
    }
  }
  return true;
}

bool CImage_PolygonPacked::SplitIntoPieces(const char* pass1Path, std::vector<CPieceOffset>& offsets)
{
  return SplitPass1(pass1Path, offsets) == kSplitPieces;
}

CImage_PolygonPacked::ESplitResult CImage_PolygonPacked::SplitPass1(const char* pass1Path, std::vector<CPieceOffset>& offsets)
{
  // Taken first, while the image still holds the source picture. The border or the packed sheet
  // replaces the pixels later, but the full size and the bounds have to describe the source.
  TakeSizesAndBounds();

  rapidjson::Document document;
  if (!ParseJsonFile(pass1Path, document))
    return kSplitFailed;
  std::vector<CVertex_VT> vertices;
  std::vector<uint16_t> triangles;
  if (!ReadPackerMesh(document, m_iTextureWidth, m_iTextureHeight, vertices, triangles, pass1Path))
    return kSplitFailed;
  const size_t triangleCount = triangles.size() / 3;
  // FindTrianglePieces compares triangles pairwise, so the limit also bounds its work, to about
  // 4.2 million comparisons at 2048 triangles.
  if (triangleCount > static_cast<size_t>(kPackerMaxTriangles))
  {
    LogLine("nTriangles > 2048");
    FatalError(__FILE__, __LINE__, "nTriangles > 2048");
    return kSplitFailed;
  }

  const std::vector<int> pieceOf = FindTrianglePieces(triangles);
  // Pieces are numbered from 0 without gaps, so the highest number plus one is their count. An
  // empty mesh has no highest number and is handled apart.
  const int pieceCount = pieceOf.empty() ? 0 : *std::max_element(pieceOf.begin(), pieceOf.end()) + 1;
  std::vector<CPieceBox> boxes(static_cast<size_t>(pieceCount));
  for (size_t t = 0; t < triangleCount; ++t)
  {
    for (int corner = 0; corner < 3; ++corner)
      boxes[static_cast<size_t>(pieceOf[t])].Add(vertices[triangles[t * 3 + corner]]);
  }

  // The count is tested first because boxes[0] does not exist for an empty mesh. Only the first
  // piece is compared, with the picture's size and not the texture's, which may be padded.
  if (pieceCount > 0 && boxes[0].m_iLeft == 0 && boxes[0].m_iTop == 0 && boxes[0].m_iRight == m_iWidth &&
      boxes[0].m_iBottom == m_iHeight)
  {
    // One piece over the whole picture: kept whole with a transparent
    // border, where the first pass placed it in its sheet.
    CImageD3D bordered;
    // One pixel is added on each side, so 100 by 50 becomes 102 by 52 and the picture is drawn at
    // (1, 1).
    bordered.Create(m_iWidth + 2, m_iHeight + 2, m_uFormat, m_uFlags & ImageFlag_CopyMask);
    bordered.Clear(0);
    bordered.Blit(this, CVector2{1.0f, 1.0f}, CVector2{0.0f, 0.0f},
                  CVector2{static_cast<float>(m_iWidth), static_cast<float>(m_iHeight)}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    // The name is kept aside and set again, so the image keeps its own name whatever the copy
    // brings along.
    const std::string name = m_szName;
    CopyFrom(bordered);
    SetName(name.c_str());
    // The sheet coordinates belong to the bordered picture's texture.
    ReadPackerMesh(document, m_iTextureWidth, m_iTextureHeight, vertices, triangles, pass1Path);
    BuildStripFromLists(m_Strip, vertices, triangles);
    return kSplitWholeMesh;
  }

  const std::string folder = FolderOf(pass1Path ? pass1Path : "");
  const float textureWidth = static_cast<float>(m_iTextureWidth);
  const float textureHeight = static_cast<float>(m_iTextureHeight);
  for (int piece = 0; piece < pieceCount; ++piece)
  {
    const CPieceBox& box = boxes[static_cast<size_t>(piece)];
    int width = box.m_iRight - box.m_iLeft;
    int height = box.m_iBottom - box.m_iTop;
    if (width < 1 || height < 1)
    {
      // A piece of no area still needs its file, so the sheet's frames stay in piece order.
      ReportAssert("Vantro/Image", 471);
      width = std::max(width, 1);
      height = std::max(height, 1);
    }
    CImageD3D target;
    // The lock covers the drawing and its read-back only: the piece's PNG is
    // encoded and written without it, so other threads' uploads go on meanwhile.
    std::optional<RenderLock> lock(std::in_place);
    // The texture size is rounded up to multiples of four while the image keeps the piece's size:
    // 13 by 6 gets a texture of 16 by 8.
    target.Create(width, height, m_uFormat, kPieceTargetFlags, RoundUp4(width), RoundUp4(height));
    PushRenderTarget(&target);
    target.Clear(0);
    std::vector<CImageD3D*> scratch;
    const float left = static_cast<float>(box.m_iLeft);
    const float top = static_cast<float>(box.m_iTop);
    for (size_t t = 0; t < triangleCount; ++t)
    {
      // Boxes of different pieces can overlap. Drawing only this piece's own triangles keeps a
      // neighbour's pixels out of the file.
      if (pieceOf[t] != piece)
        continue;
      CVertexBatch batch(scratch, AllocVertices(3 * sizeof(CVertex_VT), VertexFormat_VT), 3);
      CVertex_VT* out = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
      for (int corner = 0; corner < 3; ++corner)
      {
        const CVertex_VT& from = vertices[triangles[t * 3 + corner]];
        // The position counts from the box's corner, while u and v point to the same pixel in the
        // whole picture, so the cut is made at scale 1. With the box at left 40 and a texture 256
        // wide, x = 52 gives position 12 and u = 52 / 256 = 0.203125.
        out[corner] = {from.x - left, from.y - top, 0.0f, from.x / textureWidth, from.y / textureHeight};
      }
      FlushVertices_VT(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, this));
    }
    g_Renderer.BindRenderTarget();
    // The pixels are read back while the target is still the current one, and the texture is
    // released before the lock is given up. The encoding below needs only the pixels in memory.
    target.ReadBack(target);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    target.ReleaseTexture();
    lock.reset();
    // Offsets are appended in piece order and the list is not cleared, so it must arrive empty for
    // entry n to belong to piece n.
    offsets.push_back(CPieceOffset{box.m_iLeft, box.m_iTop});

    CByteArray png;
    char name[32];
    // PieceOfFrame rebuilds this name with the same format, so the two must change together.
    snprintf(name, sizeof(name), "%.3i.png", piece);
    if (!EncodeScratchPng(target, png) || !FileWriteAll((folder + name).c_str(), png.Data(), png.Size()))
      LogPrintF("TexturePacker: could not write the piece %s%s", 1, folder.c_str(), name);
    target.Release();
  }
  return kSplitPieces;
}

bool CImage_PolygonPacked::ReadPackedSheet(const char* pass2Path, const std::vector<CPieceOffset>& offsets, uint32_t loadFlags)
{
  rapidjson::Document document;
  if (!ParseJsonFile(pass2Path, document))
    return false;
  const rapidjson::Value* meta = FindMember(document, "meta");
  const rapidjson::Value* sheet = meta ? FindMember(*meta, "image") : nullptr;
  if (!sheet || !sheet->IsString())
    return false;
  const std::string name = m_szName;
  // The document names its sheet relative to itself, so the JSON file's folder is put in front.
  const std::string sheetPath = FolderOf(pass2Path) + std::string(sheet->GetString(), sheet->GetStringLength());
  LoadPng(*this, sheetPath.c_str(), loadFlags);
  // The answer of LoadPng is not used; whether pixels are there decides. From here on the image
  // holds the sheet, even if the frames turn out unusable and false is returned.
  if (!HasPixels())
    return false;
  SetName(name.c_str());

  std::vector<CVertex_VT> vertices;
  std::vector<uint16_t> triangles;
  // Comes after the sheet is loaded, because u and v are divided by the size of the texture now in
  // place.
  if (!ReadPackerFrames(document, offsets, m_iTextureWidth, m_iTextureHeight, vertices, triangles, pass2Path))
    return false;
  if (vertices.size() > static_cast<size_t>(kStripMaxVertices))
  {
    LogPrintF("TexturePacker: more vertices than 16-bit indices reach in %s", 1, pass2Path);
    return false;
  }
  BuildStripFromLists(m_Strip, vertices, triangles);
  return true;
}

// Draws the strip with its two coordinate pairs exchanged: u and v give the place to draw at, x
// and y the place to read from in the new picture. That picture must therefore use the same pixel
// coordinates as the one the layout was packed from.
void BakeRenderStrip(CImageD3D& image, CImageD3D& source, const CImage_PolygonPacked& layout, const CRenderStrip_VT& strip)
{
  // A layout read with its top mip levels dropped is baked at its level 0:
  // the texture coordinates cover the whole texture at any level.
  const bool reduced = layout.m_iFullWidth > 0 && layout.m_iFullHeight > 0;
  const int width = reduced ? layout.m_iFullWidth : layout.m_iWidth;
  const int height = reduced ? layout.m_iFullHeight : layout.m_iHeight;
  const int textureWidth = reduced ? layout.m_iFullTextureWidth : layout.m_iTextureWidth;
  const int textureHeight = reduced ? layout.m_iFullTextureHeight : layout.m_iTextureHeight;
  // The sizes are divisors further down, so a zero in any of them ends the bake before the image
  // is touched.
  if (width < 1 || height < 1 || textureWidth < 1 || textureHeight < 1 || source.m_iTextureWidth < 1 ||
      source.m_iTextureHeight < 1)
  {
    VASSERT(false);
    return;
  }
  CImageD3D target;
  target.Create(width, height, source.m_uFormat, ImageFlag_RenderTarget);
  const std::vector<CVertex_VT> vertices = strip.ReadBackVertices();
  const std::vector<uint16_t> indices = strip.ReadBackIndices();

  RenderLock lock;
  PushRenderTarget(&target);
  target.Clear(0);
  if (!indices.empty())
  {
    // Scales u to a pixel of the target: 0.25 on a layout texture 512 wide is x = 128. The second
    // factor is 1 as long as the target has the width asked for.
    const float xScale = static_cast<float>(textureWidth) * (static_cast<float>(target.m_iWidth) / width);
    const float yScale = static_cast<float>(textureHeight) * (static_cast<float>(target.m_iHeight) / height);
    const float uScale = 1.0f / static_cast<float>(source.m_iTextureWidth);
    const float vScale = 1.0f / static_cast<float>(source.m_iTextureHeight);
    std::vector<CImageD3D*> scratch;
    // The strip is drawn without an index buffer, so each index gets a vertex of its own and
    // shared vertices are written repeatedly.
    const int count = static_cast<int>(indices.size());
    CVertexBatch batch(scratch, AllocVertices(count * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), count);
    CVertex_VT* out = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
    for (int i = 0; i < count; ++i)
    {
      const uint16_t index = indices[static_cast<size_t>(i)];
      // An index past the vertices becomes a zero vertex rather than a read outside the list.
      const CVertex_VT from = index < vertices.size() ? vertices[index] : CVertex_VT{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      out[i] = {from.u * xScale, from.v * yScale, 0.0f, from.x * uScale, from.y * vScale};
    }
    FlushVertices_VT(batch, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &source));
    ReleaseScratchImages(scratch);
  }
  g_Renderer.BindRenderTarget();
  target.ReadBack(target);
  PopRenderTarget();

  // The destination is replaced only now, when the target has been drawn and read back. It gets
  // the layout's size with the source's pixel format.
  image.Release();
  image.Create(width, height, source.m_uFormat, ImageFlag_Mipmapped);
  image.Blit(&target, CVector2{0.0f, 0.0f}, CVector2{0.0f, 0.0f},
             CVector2{static_cast<float>(width), static_cast<float>(height)}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
  ExtendEdgesIntoPadding(image);
}
