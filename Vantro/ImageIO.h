#pragma once
// PNG in memory and on disk through libpng, and the small raw image format
// of the save system (the world-map reveal image ".map").
//
// Pixels cross libpng in B, G, R order, so the image formats keep their
// byte order: grey -> 8-bit, RGB -> 24-bit, grey-alpha -> grey-alpha 8:8,
// RGBA -> BGRA; palettes expand to 24-bit (BGRA with transparency), and
// any colour type with a transparency chunk gains alpha.
//
// Every PNG written here carries a tIME chunk of year 65531. Reading
// reports that year as a marker: the source conditioning of LoadPng skips
// such files, so an image it rewrote is never conditioned twice.

#include <cstdint>

class CByteArray;
class CImageBase;

// tIME years and the markers DecodePng reports for them.
constexpr int kPngWrittenYear = 65531;
constexpr int kPngBledYear = 65530;
enum PngMarker : int
{
  PngMarker_Source = 0, // any other year or none: bleed colour and rewrite
  PngMarker_Bled = 1, // bleed colour, but do not rewrite the file
  PngMarker_Written = 2, // written by EncodePng: leave as it is
};

// Raw image file: "RAW " magic, width, height and bytes per pixel as
// little-endian int32, then the rows without padding. Pixels are R, G, B(, A),
// grey, or grey then alpha.
constexpr uint32_t kRawImageMagic = 0x52415720;
constexpr int kRawImageHeaderBytes = 16;

// Decodes PNG bytes into the image (created at the automatic texture size
// from the load flags, premultiplied with ImageFlag_Premultiplied, padding
// from ExtendEdgesIntoPadding or 0 with ImageFlag_TransparentBorder). Never
// reads past the data. Low-bit grey, 16-bit and unknown colour types are
// logged and refused; other libpng errors fail silently, leaving whatever
// the image received so far. The marker may be null.
bool DecodePng(CImageBase& image, const CByteArray& data, uint32_t loadFlags, int* marker);

// The visible area as PNG (formats BGRA, 8-bit, grey-alpha 8:8 and 24-bit;
// others are a fatal assertion), zlib level 9 with best compression. The
// output holds exactly the bytes written; it is empty on failure.
bool EncodePng(const CImageBase& image, CByteArray& output, bool bestCompression);
// The same for a picture only our own tools read back (the packer's input
// and pieces): zlib's fastest level without row filters, since its size
// does not matter and a cache build encodes hundreds.
bool EncodeScratchPng(const CImageBase& image, CByteArray& output);

// Reads and decodes a program path and names the image after it. A failure
// is fatal ("Could not open %s") unless the load is quiet
// (ImageFlag_LoadQuiet); the image is then released.
//
// A source under "data/" is conditioned once, unless compression is deferred
// or the system runs in batch mode: colour is bled into its transparent
// pixels and the file is rewritten with the marker, so later loads skip it.
// The rewrite holds straight colours: ImageFlag_Premultiplied premultiplies
// the image in memory only.
// A file that cannot be rewritten is reported once; the load goes on with
// the bled image in memory.
bool LoadPng(CImageBase& image, const char* path, uint32_t loadFlags);

// EncodePng, then the whole file written in one step (a temporary file and a
// rename): a failed write leaves any old file as it was.
bool SavePng(const CImageBase& image, const char* path, bool bestCompression);
// SavePng with EncodeScratchPng.
bool SaveScratchPng(const CImageBase& image, const char* path);

// Reads a raw image file; any failure releases the image, silently.
bool LoadRaw(CImageBase& image, const char* path);
// The same from bytes in memory, without the name.
bool DecodeRaw(CImageBase& image, const uint8_t* data, int size);
// The visible area as a raw file's bytes (formats BGRA, 8-bit, grey-alpha 8:8
// and 24-bit, red and blue swapped into file order); empty on failure.
bool EncodeRaw(const CImageBase& image, CByteArray& output);
