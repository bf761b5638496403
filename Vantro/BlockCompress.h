#pragma once
// 4 x 4 block compression of one mip level into BC1, BC3, BC4 or BC5 with
// stb_dxt, and the matching decoders for tools and checks. Levels that are
// not whole blocks are padded by repeating their last column and row.

#include <cstdint>

// Source pixels: BGRA for BC1 and BC3, one byte for BC4, grey then alpha for
// BC5; rows are rowPitch bytes apart. The output receives
// ceil(width / 4) x ceil(height / 4) blocks, row by row. False for any other
// format or a size below 1.
bool CompressLevel(int compressedFormat, const uint8_t* source, int width, int height, int rowPitch, uint8_t* output);

// Bytes of one compressed block (8 or 16), 0 for other formats.
int CompressedBlockBytes(int compressedFormat);

// Back to the pixels CompressLevel takes (BGRA, 8-bit or grey-alpha), rows
// of width pixels without padding; false for other formats.
bool DecompressLevel(int compressedFormat, const uint8_t* blocks, int width, int height, uint8_t* output);
