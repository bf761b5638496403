#pragma once
// The processed image file ".sim": one image's finished pixel store
// (converted, mip-mapped and block-compressed as its load flags asked) with
// the fields needed to use it again, deflated with zlib. Little-endian:
//
//   0  uint32  magic 0x73696D0B (bytes 0B 6D 69 73)
//   4  int32   width             8  int32  height
//  12  int32   texture width    16  int32  texture height
//  20  uint16  format           22  uint16 reserved, written as 0
//  24  int32   1 when the image has ImageFlag_Grey, else 0
//  28  int32   bytes of the pixel store (0 marks an invalid file)
//  32  int32   compressed length n (> 0), then n bytes of zlib data
//
// The 32-byte header also opens the polygon-packed image file ".psm".

#include <cstdint>
#include <functional>

class CByteArray;
class CImageBase;

constexpr uint32_t kSimMagic = 0x73696D0B;
constexpr int kSimHeaderBytes = 32;

struct CSimHeader
{
  uint32_t m_uMagic = 0;
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  int32_t m_iTextureWidth = 0;
  int32_t m_iTextureHeight = 0;
  uint16_t m_uFormat = 0;
  uint16_t m_uReserved = 0;
  int32_t m_iGrey = 0;
  int32_t m_iPixelBytes = 0;
};

// False when fewer than 32 bytes are given; the fields are not checked.
bool ReadSimHeader(const uint8_t* data, int size, CSimHeader& header);
// The header of an image as WriteSim writes it.
CSimHeader MakeSimHeader(const CImageBase& image);
void WriteSimHeader(const CSimHeader& header, uint8_t (&out)[kSimHeaderBytes]);
// Whether the fields describe an image that can exist: sizes of 1 to the
// texture limit, a texture that holds the image, a known format, and pixel
// bytes above 0 and within what that texture with a full mip chain needs.
bool IsValidSimHeader(const CSimHeader& header);

// The file's content into the image: size, texture size, format and pixels
// from the bytes, flags from the load flags (ImageFlag_Premultiplied only
// for formats with alpha; created, ImageFlag_Grey from the file, dirty
// unless ImageFlag_NeverDirty). Never reads past the data and logs
// nothing; on false the image is in an undefined state for the caller to
// release.
bool DecodeSim(CImageBase& image, const uint8_t* data, int size, uint32_t loadFlags);
// The bytes of the file; false (output empty) for an image without pixels.
bool EncodeSim(const CImageBase& image, CByteArray& output);

// Reads a program path into the image and names it after the path; texture
// and upload are the caller's. A missing or bad file is fatal ("Could not
// open %s") unless the load flags hold ImageFlag_LoadQuiet; the image is
// then released and false returned.
bool ReadSim(CImageBase& image, const char* path, uint32_t loadFlags);
// Writes the whole file in one step (a temporary file and a rename); false,
// and no file left behind, when any of it could not be written.
bool WriteSim(const CImageBase& image, const char* path);
// WriteSim in two steps: the header and a copy of the pixels at once (the
// image may change or go afterwards), their compression and the write (the
// returned call) later, on any thread.
std::function<bool()> PrepareWriteSim(const CImageBase& image, const char* path);
