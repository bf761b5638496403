#pragma once
// BC1, BC2 and BC3 blocks decoded to RGBA8 texels, BC4 to one channel and
// BC5 to two, as Mesa's software rasterizer samples them. That rasterizer decodes a block for every texel
// it filters, which makes compressed art several times dearer per pixel than
// plain texels; the GL layer therefore stores such textures decoded (and
// keeps their blocks for read-backs).

#include <cstdint>

#include "Vantro/Platform/Gpu.h"

// Whether the GL layer stores textures of that format decoded.
bool GpuDecodesBlocks(GpuFormat format);
// The texel format such a texture is held in: R8 for BC4 and R8G8 for BC5
// (sampled as (r, 0, 0, 1) and (r, g, 0, 1), as the compressed ones are),
// else R8G8B8A8.
GpuFormat GpuDecodedFormat(GpuFormat format);
// On by default; off, such textures go to GL compressed (tests compare both).
void GpuSetBlockDecoding(bool on);
bool GpuBlockDecoding();

// The width x height texels of a region of whole blocks (rows of
// GpuFormatRowBytes(format, width) bytes) into out, rows of outPitch bytes,
// texels of GpuDecodedFormat(format). Texels past width or height are not
// written.
void GpuDecodeBlocks(GpuFormat format, const uint8_t* blocks, uint32_t blockPitch, uint32_t width, uint32_t height,
                     uint8_t* out, uint32_t outPitch);
