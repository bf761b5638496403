#pragma once
// The passes that prepare images in memory between decoding and upload:
// format conversion, halving, premultiplying, padding, colour bleeding,
// mirroring, the opaque rectangle and the alpha-edge distance field. The
// image loader runs them as its load flags say; tools and effects call them
// directly. Each works on an image's pixels in memory and marks the image
// dirty, except SwapRedBlue and the bleeds, which work on bare pixels.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Image.h"
#include "Vantro/ValueText.h"

class CImageD3D;

// Redraws the pixels in another format (-1 means BGRA) with the software
// blit's Copy rules, at the automatic texture size for the image's flags.
// Nothing happens when format and texture size already agree. The image is
// released first (its name becomes empty); pairs the blit does not cover
// leave the new pixels 0. Sources of 16:16 grey-alpha and 4-bit, which the
// blit cannot read, are narrowed to grey-alpha 8:8 and 8-bit first.
void ConvertFormat(CImageBase& image, int format);

// The target becomes a half-size copy of the source by a 2 x 2 box filter,
// alpha-weighted unless the source is premultiplied (formats BGRA,
// grey-alpha 8:8 and 8-bit; others log and leave the target as created).
void ResamplePow2(const CImageBase& source, CImageBase& target);

// Load option ImageFlag_LoadBorderBleed clears a 2-pixel border of the
// visible image and bleeds colour into it; ImageFlag_LoadHalveMask halves
// the image one to three times, never below 1 pixel a side.
void ApplyLoadFlags(CImageBase& image, uint32_t loadFlags);

// Over every texel of level 0, BGRA and grey-alpha 8:8; the flag
// ImageFlag_Premultiplied is set or cleared for every format.
void PremultiplyAlpha(CImageBase& image);
void UnpremultiplyAlpha(CImageBase& image);

// The padding repeats the last column and row (0 with
// ImageFlag_TransparentBorder).
void ExtendEdgesIntoPadding(CImageBase& image);

// Every fully transparent texel (padding included) takes the colour of its
// nearest non-transparent texel and keeps alpha 0. The pixels hold
// textureWidth x textureHeight texels of 4 (BGRA) or 2 (grey-alpha) bytes.
void BleedColorIntoTransparent(uint8_t* pixels, int textureWidth, int textureHeight);
void BleedColorIntoTransparentGrayAlpha(uint8_t* pixels, int textureWidth, int textureHeight);

// The visible rows mirrored top to bottom (BGRA and 24-bit).
void FlipVertical(CImageBase& image);
// Bytes 0 and 2 of every pixel of texture width x height (BGRA and 24-bit).
void SwapRedBlue(CImageBase& image);

// The smallest rectangle (right and bottom exclusive) holding every pixel
// whose alpha exceeds 2 (BGRA). Without one: left = right = width, top =
// bottom = height.
CIntRect GetOpaqueRect(const CImageBase& image);

// The distance of every texel of a BGRA image to the nearest edge between
// alpha above 127 and the rest, with that nearest edge texel. Both vectors
// get texture width x texture height entries; texels no edge reaches keep
// the largest float and (0, 0).
void ComputeEdgeDistances(const CImageBase& image, std::vector<float>& distances, std::vector<CIntPoint>& nearest);

// The target becomes an 8-bit image of the inside distance to the alpha
// edge: 0 on and outside the edge, rising by 255 / spread per pixel inside.
// A negative spread measures the outside distance instead: 0 on and inside
// the edge, rising by 255 / |spread| per pixel away from the shape.
void BuildDistanceField(const CImageBase& image, CImageBase& target, int reserved, float spread);

// The target becomes a half-size copy of the source, drawn by the GPU and
// read back. Takes the render lock for its whole run.
void DownscaleHalf(CImageD3D& source, CImageD3D& target);
