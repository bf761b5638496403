#pragma once
// Bloom of the composed scene (bright parts, separably blurred, in a pooled
// target) and the weighted composite of a base image and its layers.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Vantro/RenderDef.h"

constexpr int kBloomParamCount = 5;
// The block as the extract and combine pairs receive it, unchanged.
constexpr uint32_t kBloomParamBytes = kBloomParamCount * sizeof(float);
constexpr int kCompositeLayers = 16;
// Pooled bloom targets: render target, premultiplied.
constexpr uint32_t kBloomTargetFlags = 0x480;

enum BloomPair
{
  BloomPair_Extract = 0,
  BloomPair_Extract4,
  BloomPair_Blur,
  BloomPair_Combine,
  BloomPair_CombineAndColorGrade,
  BloomPair_Count,
};

// The bloom pairs as the game registered them, handed over before the first
// frame: their draw modes (each with its own constant buffer) and the game's
// writer of the blur weights. The engine registers none of them itself.
struct CBloomShaders
{
  // Writes the Gaussian weights for sigma with the texel offsets of a
  // target of that size along x (horizontal) or y into the "bloom_blur"
  // constants; the draw mode to blur with, -1 when it could not.
  using BlurWeightsFn = std::function<int32_t(int width, int height, float sigma, bool horizontal)>;

  int32_t m_aiModes[BloomPair_Count] = {-1, -1, -1, -1, -1};
  BlurWeightsFn m_fnSetBlurWeights;
  // Whoever filled the record (cleared by it when it goes away).
  const void* m_pOwner = nullptr;

  // Every mode's record exists with a constant buffer, and the writer is set.
  bool IsRegistered() const;
  // Copies bytes into the pair's constant buffer (counted as an upload);
  // false, nothing written, without a buffer or when it is smaller.
  bool SetConstants(BloomPair pair, const void* data, uint32_t bytes) const;
  void Clear();
};

// The record the game fills and the frame's bloom reads.
CBloomShaders& BloomShaders();

// Quality 1 quarter size, 3 full size, else half size.
int BloomDivisor(int quality);

// The bright parts of source's rect {left, top, right, bottom} (pixels),
// blurred, in an image borrowed from the pool (the caller releases it); null
// when the strength (params[4]) is not above 0 or the pairs are missing. The
// block goes unchanged into the extract and both combine pairs.
CImageD3D* RenderBloom(CRenderTargetPool& pool, const CBloomShaders& shaders, const float params[kBloomParamCount],
                       std::vector<CImageD3D*>& scratchImages, CImageD3D* source, const float rect[4], int quality);

struct CLayeredComposite
{
  std::shared_ptr<CImageD3D> m_spBase;
  // Sized by the owner.
  CImageD3D* m_pTarget = nullptr;
};

struct CLayerSet
{
  std::shared_ptr<CImageD3D> m_aspLayers[kCompositeLayers];
  int32_t m_iCount = 0;
  float m_afWeights[kCompositeLayers] = {};
  float m_fTotal = 0.0f;
};

// The weighted sum of base and layers: the base itself, the single layer, or
// the composite's target.
CImageD3D* CompositeWeighted(CLayeredComposite& composite, std::vector<CImageD3D*>& scratchImages, const CLayerSet& layers);
