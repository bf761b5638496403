#pragma once
// The drawing state that outlives levels: the game's 35 shader pairs (each a
// resource of its own kind, registered with the engine as a custom draw
// mode), the images and effects many object kinds share, the impact effects
// by ground material, the ball's distance map and the controller glyphs;
// with the small writers of the pairs' constant buffers.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexFormat.h"

class CFxSystem;
class CGpuBuffer;
class CImageD3D;
class CScreenComposite;
class CLevel;
class CRenderTargetPool;
class CResourceHandler;

// Bits of a pair's flags word above its vertex format (bits 0-7), the
// built-in pixel shader's texture kind (8-15) and its blend (16-23).
constexpr uint32_t kShaderFlagTextureFormat = 1u << 24; // the first texture's format goes to the shaders
constexpr uint32_t kShaderFlagVertexConstants = 1u << 25; // constant buffer as vertex constant slot 1
constexpr uint32_t kShaderFlagPixelConstants = 1u << 26;  // constant buffer as pixel constant slot 1

// A vertex shader and a pixel shader from "data/shaders/" registered as an
// engine draw mode, with an optional constant buffer that game code fills.
// Its name is vertex name + ";" + pixel name (either may be empty: the
// engine's own program serves); its load flags are the pair's flags word.
class CCustomDrawMode : public CResourceBase
{
public:
  // Registers the pair (compiling a stale or missing cache from the ".fx");
  // false when the engine refused it.
  bool Load() override;
  // Remembered for every later load; on a registered pair (re)creates its
  // buffer at the size rounded up to 16 bytes.
  void SetConstantBufferSize(int32_t bytes);
  // From now on the pair draws from the other's buffer, bound to the same stages.
  void ShareConstantBuffer(const CCustomDrawMode& other);
  // The engine's buffer of the registered pair; null without one.
  CGpuBuffer* GetConstantBuffer() const;
  // Bytes [offset, offset + size) of the buffer; false (nothing written)
  // outside it or without one.
  bool WriteConstants(uint32_t offset, const void* data, uint32_t size) const;

  // 10 and up once registered.
  int32_t m_iDrawMode = -1;
  int32_t m_iConstantBufferSize = 0;
};

// The flags words of the three loaders.
uint32_t PixelShaderPairFlags(int32_t constantBytes, DrawMode blend, VertexFormat format, bool textureFormat);
uint32_t VertexShaderPairFlags(int32_t constantBytes, VertexFormat format, int32_t textureKind);
uint32_t ShaderPairFlags(VertexFormat format, uint32_t bits24to26);

// The registered pair of that name and flags word, or a new one loaded at once.
std::shared_ptr<CCustomDrawMode> GetShaderResource(CResourceHandler& handler, const char* name, uint32_t flags);
// Under the render lock. A pair that ends failed is fatal ("Could not load shader '%s'").
std::shared_ptr<CCustomDrawMode> LoadPixelShaderPair(CResourceHandler& handler, const char* pixelName, int32_t constantBytes,
                                                     DrawMode blend, VertexFormat format, bool textureFormat);
std::shared_ptr<CCustomDrawMode> LoadVertexShaderPair(CResourceHandler& handler, const char* vertexName,
                                                      int32_t constantBytes, VertexFormat format, int32_t textureKind);
std::shared_ptr<CCustomDrawMode> LoadShaderPair(CResourceHandler& handler, const char* vertexName, const char* pixelName,
                                                int32_t constantBytes, VertexFormat format, uint32_t bits24to26);

// The shader set's rows, in load order.
enum EShaderPair : int32_t
{
  kShaderTest = 0,
  kShaderPlusStroke,
  kShaderPlusStrokePm,
  kShaderGrowBorder,
  kShaderWavey,
  kShaderWaveyGrayAlpha,
  kShaderColorGrading,
  kShaderBlurV,
  kShaderBlurHPlusStroke,
  kShaderBlurNonPremul,
  kShaderPhysmapVel,
  kShaderPhysmapObj,
  kShaderBloomExtract,
  kShaderBloomExtract4,
  kShaderBloomBlur,
  kShaderBloomCombine,
  kShaderBloomCombineAndColorGrade,
  kShaderCausticsOverlay,
  kShaderCausticsCloud,
  kShaderFogOfWar,
  kShaderFogOfWarStatic,
  kShaderFogOfWarReveal,
  kShaderCrossfade,
  kShaderAlphaCompareOnBlue,
  kShaderYuvToRgb,
  kShaderEditBkg,
  kShaderEditSelection,
  kShaderWaveyAnchoredVs,
  kShaderDisplacementVs,
  kShaderPhysgridVs,
  kShaderSkinning,
  kShaderSkinningTwoChannel,
  kShaderSkinningStroke,
  kShaderPhysgridPlusStroke,
  kShaderWaveyAnchoredCaustics,
  kShaderPairCount,
};

struct CShaderPairRow
{
  enum ELoader : int32_t
  {
    kPixel,
    kVertex,
    kFull,
  };
  ELoader m_eLoader;
  const char* m_pVertexName; // "" for pixel-shader pairs
  const char* m_pPixelName;  // "" for vertex-shader pairs
  int32_t m_iConstantBytes;
  VertexFormat m_eFormat;
  // Pixel pairs: the blend; vertex pairs: the engine pixel shader's texture kind.
  int32_t m_iBlendOrKind;
  // Pixel pairs: bit 24 or 0; full pairs: bits 24-26.
  uint32_t m_uBits;
  // The row whose constant buffer the pair shares afterwards; -1 for none.
  int32_t m_iSharesWith;
};
extern const CShaderPairRow kShaderPairRows[kShaderPairCount];

// The shared images in load order; their load flags.
constexpr int kRenderImageCount = 52;
struct CRenderImageRow
{
  const char* m_pName;
  uint32_t m_uLoadFlags;
};
extern const CRenderImageRow kRenderImageRows[kRenderImageCount];

// The shared effects: the first list, then (after the impacts) the second.
constexpr int kRenderFxCount = 37;
constexpr int kRenderFxLateCount = 23;
extern const char* const kRenderFxNames[kRenderFxCount];
extern const char* const kRenderFxLateNames[kRenderFxLateCount];

// The nine materials "grass" to "sulfur" have impact effects.
constexpr int kImpactFxMaterials = 9;
extern const char* const kImpactFxMaterialNames[kImpactFxMaterials];

// The ball's distance map: 32 x 32 two-byte pixels, each the step from the
// pixel to the edge of a 16-pixel circle along its radius, biased by 127.
constexpr int kBallPhysDistSize = 32;
constexpr uint32_t kBallPhysDistLoadFlags = 0x3000200;
// The two bytes of the pixel at column j and row i (both -16 to 15).
std::pair<uint8_t, uint8_t> BallPhysDistPixel(int j, int i);

// The eight controller glyphs of a family (15 pad, 16 the other pad, 18 the
// handheld, any other the keyboard).
constexpr int kGlyphSlots = 8;
constexpr uint32_t kGlyphLoadFlags = 0x2010200;
const char* ControllerGlyphName(int32_t family, int slot);

constexpr Color32 kDialogColour = 0xB5E1E1E1;

struct CKestrune_RenderResources
{
  CKestrune_RenderResources() = default;
  CKestrune_RenderResources& operator=(CKestrune_RenderResources&&) = default;
  // Takes back the bloom pairs it handed to the engine.
  ~CKestrune_RenderResources();

  // Once, after the graphics device exists, before the first frame: the
  // shader set (every source compiles or the run ends; the skinning and
  // bloom pairs handed to the engine), then the images, effects, the
  // distance map and the glyphs of the setting's family (-1: 1).
  // The pool and the composite may be null (no composite to set up).
  void Load(CResourceHandler& handler, CRenderTargetPool* pool, CScreenComposite* composite,
            int32_t glyphFamily);
  // The family's eight glyphs, and the glyph table refilled from them.
  void SetControllerGlyphs(CResourceHandler& handler, int32_t family);

  // The flat edit colour of an object id (its low three bytes) into "edit_selection".
  void SetFlatColorFromId(int32_t id);
  // The 15 Gaussian weights and 7 offset quadruples for a texture of that
  // size into "blur_nonpremul" (non-premultiplied) or "bloom_blur"; that
  // pair's draw mode.
  int32_t SetBlurWeights(int width, int height, float sigma, bool horizontal, bool nonPremultiplied) const;
  // The game clock and the three pairs into both wave pairs; the draw mode of "wavey".
  int32_t SetWaveyConstants(const CVector2& p1, const CVector2& p2, const CVector2& p3) const;
  // The game clock (seconds, repeating every 120 s), the lean A, the map
  // offset, the strength B and 3 waves into both wave pairs as
  // CWaveyConstants; the draw mode of "wavey".
  int32_t SetupWaveyShader(const CVector2& lean, const CVector2& strength, const CVector2& mapOffset) const;
  // The pair's draw mode; -1 when not loaded.
  int32_t DrawModeOf(EShaderPair pair) const;

  // The shader set, one resource per row.
  std::shared_ptr<CCustomDrawMode> m_aspShaders[kShaderPairCount];
  std::shared_ptr<CImageD3D> m_aspImages[kRenderImageCount];
  Color32 m_uDialogColour = kDialogColour;
  std::shared_ptr<CFxSystem> m_aspFx[kRenderFxCount];
  std::shared_ptr<CFxSystem> m_aspLateFx[kRenderFxLateCount];
  std::shared_ptr<CFxSystem> m_aspImpactFx[3][kImpactFxMaterials];
  // What the ball and its spawner read (not owned: the lists above hold them).
  CFxSystem* m_apImpactTouchFx[kImpactFxMaterials] = {}; // "_general/impact_touch_" + material
  CFxSystem* m_apImpactSoftFx[kImpactFxMaterials] = {};  // "_general/impact_soft_" + material
  CFxSystem* m_apImpactHardFx[kImpactFxMaterials] = {};  // "_general/impact_hard_" + material
  CFxSystem* m_pWaterSplashFx = nullptr;                  // "_general/water_splash"
  CFxSystem* m_pWaterSplashDirectionalFx = nullptr;       // "_general/water_splash_directional"
  CFxSystem* m_pBallRollOverTrailFx = nullptr;            // "_general/ball_roll_over_trail"
  CFxSystem* m_pThornsBumpFruitFx = nullptr;              // "_general/thorns_bump_fruit"
  std::shared_ptr<CImageD3D> m_spBallPhysDist;
  int32_t m_iGlyphFamily = 0;
  // The id SetFlatColorFromId coloured last.
  int32_t m_iFlatColorId = 0;
  std::shared_ptr<CImageD3D> m_aspGlyphs[kGlyphSlots];
};
CKestrune_RenderResources& GetRenderResources();

// The two images' views to vertex-shader texture slots 3 and 4 and their
// samplers to vertex-shader sampler slots 0 and 1; a null image binds none.
void BindVertexTextures(CImageD3D* a, CImageD3D* b);
// Makes the image the current target keeping the current world and view
// transforms (the engine's push resets both).
void PushRenderTargetKeepTransforms(CImageD3D* image);

