#pragma once
// Loading images by name through their processed cache: "processed/...
// _x<code>.sim" holds the finished pixel store (converted, premultiplied,
// colour-bled, mip-mapped and block-compressed). In the source-data mode a
// cache older than its PNG, or missing, is rebuilt from the PNG and stamped
// with the PNG's modification time, which is what makes it current.

#include <cstdint>

#include "Vantro/Image.h"

class CImageD3D;

// Load options above the image state bits.
constexpr uint32_t ImageLoad_ProcessedOnly = 0x1000000; // source-data mode: try the cache even without a PNG
constexpr uint32_t ImageLoad_NoCompression = 0x2000000;
constexpr uint32_t ImageLoad_CompressOpaque = 0x4000000; // BC1 / BC4 even when translucent, marked premultiplied
constexpr uint32_t ImageLoad_NoUpload = 0x8000000;
constexpr uint32_t ImageLoad_NoCacheWrite = 0x20000000;

// The 11-bit code of the load flags that change the processed result.
uint32_t SimNameCode(uint32_t loadFlags);
// name (at most 255 characters, null gives "") with every "data/" turned
// into "processed/", then "_x<code in hex>.sim".
void MakeSimCachePath(char (&out)[256], const char* name, uint32_t loadFlags);

// Formats whose pixels can hold premultiplied alpha.
bool CanPremultiplyFormat(int format);
// The compressed format PrepareForUpload would choose; -1 when the image
// is not compressed (paletted, or already compressed).
int ChooseCompressedFormat(const CImageBase& image, uint32_t loadFlags);

// Fills levels 1 to count - 1 of the store from level 0 with a box filter
// (alpha-weighted unless premultiplied). The levels are the image's own
// layout for its format; formats 0 to 4 only.
void GenerateMipMaps(CImageBase& image, const CMipLevel* levels, int count);

// Processing before upload or a cache write, in place: conversion,
// premultiplying, colour bleeding, mip-maps and block compression (BC1,
// BC3, BC4 or BC5) as the load flags and the pixels ask. 16:16 grey-alpha
// and 4-bit pixels are processed as grey-alpha 8:8 and 8-bit. The texture
// is released first. When compression cannot be set up the image keeps its
// uncompressed pixels.
void PrepareForUpload(CImageD3D& image, uint32_t loadFlags);

// Loads the image by name (no extension) into the image, through the cache
// as above; format -1 takes any. Failure is fatal ("Could not open %s")
// unless quiet, and leaves the image released. Uploads unless the flags
// hold ImageFlag_NeverDirty or ImageLoad_NoUpload.
void LoadImage(CImageD3D& image, const char* name, int format, uint32_t loadFlags);
