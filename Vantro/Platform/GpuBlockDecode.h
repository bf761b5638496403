#pragma once
// BC1, BC2 and BC3 blocks decoded to RGBA8 texels as Mesa's software
// rasterizer samples them. That rasterizer decodes a block for every texel
// it filters, which makes compressed art several times dearer per pixel than
// plain texels; the GL layer therefore stores such textures decoded (and
// keeps their blocks for read-backs).

#include <cstdint>

#include "Vantro/Platform/Gpu.h"

// Whether the GL layer stores textures of that format decoded.
bool GpuDecodesBlocks(GpuFormat format);
// On by default; off, such textures go to GL compressed (tests compare both).
void GpuSetBlockDecoding(bool on);
bool GpuBlockDecoding();

// The width x height texels of a region of whole blocks (rows of
// GpuFormatRowBytes(format, width) bytes) into out, rows of outPitch bytes,
// RGBA order. Texels past width or height are not written.
void GpuDecodeBlocks(GpuFormat format, const uint8_t* blocks, uint32_t blockPitch, uint32_t width, uint32_t height,
                     uint8_t* out, uint32_t outPitch);
