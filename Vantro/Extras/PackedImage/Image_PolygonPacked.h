#pragma once
// An image whose texture holds only the visible parts of a source picture,
// with a render strip that draws them back at their places in the source
// picture's pixel coordinates. The texture is the source trimmed to its
// opaque rectangle (one quad) or a sheet of polygon pieces made by the
// polygon packer tool. Its processed form is the ".psm" file under
// processed/:
//
//   0  32  the ".sim" header (Image_Sim.h)
//  32   8  current size: width, height (int32)
//  40  16  bounds: left, top, right, bottom (float)
//  56   4  compressed length n (int32, > 0)
//  60   n  the pixel store, deflated
//  60+n    one strip record of kind 2

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

#include <rapidjson/document.h>

// Bytes before the deflated pixels.
constexpr int kPsmHeaderBytes = 60;
// At most this many triangles in the packer's first pass.
constexpr int kPackerMaxTriangles = 2048;

// One piece's place in the source picture.
struct CPieceOffset
{
  int32_t m_iLeft = 0;
  int32_t m_iTop = 0;
};

class CImage_PolygonPacked : public CImageD3D
{
public:
  // The packed picture of the source path (without extension, e.g. under
  // "data/"), from its ".psm" or rebuilt from the PNG, named by the path and
  // uploaded.
  void Load(const char* path);
  // The PNG trimmed to one quad; true when it loaded and a quad was made.
  bool LoadUnpacked(const char* path);
  // Trims the current pixels to their opaque rectangle and gives the strip
  // one quad; false when the picture is fully transparent.
  bool BuildQuad();
  bool ReadPsm(const char* path, uint32_t loadFlags);
  bool WritePsm(const char* path) const;
  // The ".psm" content from bytes (what ReadPsm does after reading the
  // file): false, with the reason, for a malformed file; logs nothing.
  bool DecodePsm(const uint8_t* data, int size, uint32_t loadFlags, std::string& reason);
  bool EncodePsm(CByteArray& output) const;
  // DecodePsm without the GPU: the strip record's lists are handed back
  // instead of becoming the strip's buffers.
  bool DecodePsmData(const uint8_t* data, int size, uint32_t loadFlags, std::vector<uint16_t>& indices,
                     std::vector<CVertex_VT>& vertices, std::string& reason);
  // EncodePsm with the strip given as lists.
  bool EncodePsmData(const std::vector<uint16_t>& indices, const std::vector<CVertex_VT>& vertices, CByteArray& output) const;
  // A ".psm" content in two steps: what reads the image (and its strip on
  // the GPU) at once, with a copy of the pixels; their compression, the
  // costly part, later on any thread. AssemblePsm gives EncodePsm's bytes.
  struct CPsmParts
  {
    CByteArray m_Pixels;
    std::vector<uint8_t> m_Before; // the header and the fields before the compressed pixels
    std::vector<uint8_t> m_After; // the strip record
  };
  bool TakePsmParts(CPsmParts& parts) const;
  static bool AssemblePsm(const CPsmParts& parts, CByteArray& output);

  // Packing with the polygon packer tool. The scratch files live in a
  // folder of the pack's own, "temp/" + the path's base name + "_" + a
  // number, and are gone afterwards, also on failure.
  // The path's PNG packed (one quad with packing off); false when the PNG
  // cannot be loaded or the packing failed.
  bool PackFromSource(const char* path);
  // The current pixels packed; with packing off BuildQuad's answer.
  bool PackWithTexturePacker(const char* path, uint32_t loadFlags);
  // Both passes on source + ".png" with the scratch folder given, which is
  // gone afterwards. False when a pass failed (the tool could not run, or its
  // output was unusable); a bad second pass is fatal.
  bool RunTexturePacker(const char* source, const std::string& folder, uint32_t loadFlags);
  // Cuts the picture into the pieces of the first pass's mesh, one PNG each
  // beside the file; false when the file is unusable or the mesh covers the
  // whole picture (then kept whole, with a 1-pixel transparent border).
  bool SplitIntoPieces(const char* pass1Path, std::vector<CPieceOffset>& offsets);
  enum ESplitResult
  {
    kSplitFailed, // the file is unusable
    kSplitWholeMesh, // one piece covering the picture: kept whole, no second pass
    kSplitPieces, // the piece files were written
  };
  // SplitIntoPieces telling a whole mesh from an unusable file.
  ESplitResult SplitPass1(const char* pass1Path, std::vector<CPieceOffset>& offsets);
  // The second pass's sheet becomes the image and its frames the strip.
  bool ReadPackedSheet(const char* pass2Path, const std::vector<CPieceOffset>& offsets, uint32_t loadFlags);

  // x, y: pixels of the full-resolution source; u, v: place in the texture.
  CRenderStrip_VT m_Strip;
  int32_t m_iFullSizeWidth = 0;
  int32_t m_iFullSizeHeight = 0;
  // The full size shifted right by the mip levels dropped while reading.
  int32_t m_iCurrentWidth = 0;
  int32_t m_iCurrentHeight = 0;
  // The source's opaque rectangle, shrunk by 0.0001 on each side.
  CStripRect m_Bounds;

  // Full and current size from the image's size, the bounds from its opaque
  // rectangle, which is returned.
  CIntRect TakeSizesAndBounds();
};

// One packer frame into the lists: vertices with u, v divided by the texture
// size, and three indices per triangle as they stand. False when the frame
// is malformed; what was read before the fault stays.
bool ReadTexturePackerFrame(const rapidjson::Value& frame, std::vector<CVertex_VT>& vertices, std::vector<uint16_t>& triangles,
                            int textureWidth, int textureHeight);
// Redraws the template's packed layout from a new picture into image, at
// the layout's full resolution even when it was read with its top mip
// levels dropped.
void BakeRenderStrip(CImageD3D& image, CImageD3D& source, const CImage_PolygonPacked& layout, const CRenderStrip_VT& strip);

// The first frame of a first-pass document ("frames"[0]) into the lists;
// false when the document has no usable frame or a triangle names a vertex
// the frame does not have (logged with the path).
bool ReadPackerMesh(const rapidjson::Value& document, int textureWidth, int textureHeight, std::vector<CVertex_VT>& vertices,
                    std::vector<uint16_t>& triangles, const char* path);
// The frames of a second-pass document, each moved by the offset of the
// piece its "filename" names ("%.3i.png") and its indices by the vertices
// before it. False when "frames" is not an array, holds more frames than
// offsets or a non-object, a frame names no piece or one named before, or an
// index leaves its frame's vertices (logged with the path).
bool ReadPackerFrames(const rapidjson::Value& document, const std::vector<CPieceOffset>& offsets, int textureWidth,
                      int textureHeight, std::vector<CVertex_VT>& vertices, std::vector<uint16_t>& triangles, const char* path);

// The pieces of a triangle list: triangles sharing any vertex index are one
// piece, grown breadth first from the lowest untaken triangle. One entry
// per triangle: its piece number, pieces numbered in the order they start.
std::vector<int> FindTrianglePieces(const std::vector<uint16_t>& triangles);
// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
int RoundCornerCoordinate(float value);

// Process-wide settings of the packed images, set before loading starts.
// Top mip levels dropped when packed images are read (0: full resolution).
void SetTextureMipSkip(int levels);
int GetTextureMipSkip();
// The polygon packer program (default: the project's own tool).
void SetTexturePackerPath(const char* path);
const std::string& GetTexturePackerPath();
