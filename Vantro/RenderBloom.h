#pragma once
// Bloom of the composed scene (bright parts, separably blurred, in a pooled
// target) and the weighted composite of a base image and its layers.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/RenderDef.h"

constexpr int kBloomParamCount = 5;
constexpr int kCompositeLayers = 16;
// Pooled bloom targets: render target, premultiplied.
constexpr uint32_t kBloomTargetFlags = 0x480;
// Blur taps the "bloom_blur" constants hold.
constexpr int kBlurTaps = 32;

enum BloomPair
{
  BloomPair_Extract = 0,
  BloomPair_Extract4,
  BloomPair_Blur,
  BloomPair_Combine,
  BloomPair_CombineAndColorGrade,
  BloomPair_Count,
};

// The custom draw modes of the bloom pairs, each with its own constants.
struct CBloomShaders
{
  int32_t m_aiModes[BloomPair_Count] = {-1, -1, -1, -1, -1};
  // Under the render lock: registers the pairs from "data/shaders/"; false
  // when one is missing.
  bool Register();
  bool IsRegistered() const;
  // Copies bytes into the pair's constant buffer (counted as an upload).
  void SetConstants(BloomPair pair, const void* data, uint32_t bytes) const;
  // Gaussian weights for sigma, summing to 1, with texel offsets of a target
  // of that size in one direction; sets the params' mode to "bloom_blur".
  void SetBlurWeights(int width, int height, float sigma, bool horizontal, CDrawParams& params) const;
};

// The tap weights SetBlurWeights writes: m_afWeights[i] at m_afOffsets[i] texels.
struct CBlurKernel
{
  int32_t m_iCount = 0;
  float m_afOffsets[kBlurTaps] = {};
  float m_afWeights[kBlurTaps] = {};
};
CBlurKernel MakeBlurKernel(float sigma);

// Quality 1 quarter size, 3 full size, else half size.
int BloomDivisor(int quality);

// The bright parts of source's rect {left, top, right, bottom} (pixels),
// blurred, in an image borrowed from the pool (the caller releases it); null
// when the strength (params[4]) is not above 0.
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
