#pragma once
// The render state: drawing stacks and the render lock, the GPU device with
// its swap chain, the pipeline objects, the draw-state caches and the frame
// statistics. One global instance, g_Renderer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/Platform/Gpu.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexFormat.h"

class CFramePacer;
class CImageD3D;

// Size of "Dyn Vertices", the ring every draw writes into.
constexpr int kDynamicVertexBytes = 4194304;
// Reservations from this size on are reported once.
constexpr int kLargeVertexAllocation = 65536;
// Quads "Quad Indices" covers, and its index count.
constexpr int kQuadIndexQuads = 32768;
constexpr int kQuadIndexCount = 196607;
constexpr int kBlendStateCount = 10;
// Addressing (clamp, border, wrap) x filtering (mip point, trilinear, level 0 only).
constexpr int kSamplerCount = 9;
constexpr int kPixelProgramSlots = 10;

// The 288-byte constant buffer "Global", bound as slot 0 of both stages.
struct CGlobalConstants
{
  CMatrix4 m_World; // transposed
  CMatrix4 m_View; // transposed
  CMatrix4 m_Projection; // transposed
  float m_afConstantColor[4];
  float m_aafClipPlanes[4][4];
  uint32_t m_uTextureFormat;
  // Three scalars, not a float3: a float3 after a uint has no GLSL layout.
  float m_fDummy0;
  float m_fDummy1;
  float m_fDummy2;
};
static_assert(sizeof(CGlobalConstants) == 288, "the shaders declare this layout");

struct CVertexProgram
{
  std::shared_ptr<CGpuVertexShader> m_spShader;
  std::shared_ptr<CGpuInputLayout> m_spLayout;
};

// A shader pair registered at run time; draw mode 10 + its position.
struct CustomDrawModeRecord
{
  uint32_t m_uFlags = 0;
  std::shared_ptr<CGpuVertexShader> m_spVertexProgram;
  std::shared_ptr<CGpuPixelShader> m_spPixelProgram;
  std::shared_ptr<CGpuInputLayout> m_spLayout;
  std::shared_ptr<CGpuBuffer> m_spConstantBuffer;
};

// Per-frame counters, zeroed by BeginFrameStats; statistics only.
struct CRenderStats
{
  int32_t m_iDraws;
  int32_t m_iIndexedDraws;
  int32_t m_iStripDraws;
  int32_t m_iConstantUploads;
  int32_t m_iPixelProgramChanges;
  int32_t m_iVertexProgramChanges;
  int32_t m_iLayoutChanges;
  int32_t m_iVertexBufferChanges;
  int32_t m_iIndexBufferChanges;
  int32_t m_iTextureChanges;
  int32_t m_iSamplerChanges;
  int32_t m_iRenderTargetChanges;
  int32_t m_iBlendChanges;
  int32_t m_iClears;
  int32_t m_iTextureCreations;
  int32_t m_iBufferCreations;
  int32_t m_iVertexAllocations;
};
static_assert(sizeof(CRenderStats) == 17 * 4, "17 counters");

// One display mode of GetDisplayModes.
struct CDisplayMode
{
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  int32_t m_iRefreshRate = 0; // whole hertz
};

class CRendererD3D
{
public:
  CRendererD3D();
  ~CRendererD3D();
  CRendererD3D(const CRendererD3D&) = delete;
  CRendererD3D& operator=(const CRendererD3D&) = delete;

  // The render lock (RenderLock holds it). The outermost level makes the GL
  // context current on the locking thread and releases it again.
  void LockRender();
  void UnlockRender();
  // True only for a thread inside a RenderLock; never waits.
  bool IsRenderLockHeldByCaller();

  // Device and context; false without a GPU of feature level 10.0.
  bool CreateDevice();
  // First call: swap chain on the window and every pipeline object; later
  // calls: resize. The display image gets the back buffer.
  bool Init(SysWindow* window, CImageD3D& display);
  // Device loss ends the program with its message.
  void Present();
  // The next Present keeps its frame for PresentLastFrame.
  void KeepNextFrame();
  // The kept frame back into the back buffer, scaled to it; false when no
  // frame was presented yet.
  bool RestoreLastFrame();
  // RestoreLastFrame, then presented; nothing without a kept frame.
  void PresentLastFrame();
  void Shutdown();
  void SetMaxFrameLatency(int frames);
  void WaitForGpu();
  // Description, ids and memory of the adapter; empty when unknown.
  std::string GetAdapterInfo();
  // The output of the swap chain, else the adapter's first; null for none.
  std::shared_ptr<CGpuOutput> GetOutput();
  // Every mode of GetOutput in the R8G8B8A8 format.
  std::vector<CGpuModeDesc> GetOutputModeList();

  // Draw set-up and caches.
  void BindRenderTarget();
  void ResetStateCache();
  // magnified: every pixel of the draw magnifies slot 0's picture (see
  // RingDrawMagnifies), so its level 0 alone gives the same texels.
  void SetupDraw(VertexFormat format, const CDrawParams& params, bool magnified = false);
  // Whether the count vertices just written to the ring (a strip, or quads
  // of four) magnify slot 0's mipmapped picture at every pixel: a plane
  // facing the screen, and each triangle stepping less than one texel per
  // pixel, both coordinates summed, in both screen directions.
  bool RingDrawMagnifies(VertexFormat format, int count, const CDrawParams& params, bool quads) const;
  // The same for count vertices anywhere (positions first, slot 0's texture
  // coordinates at texOffset) under the current transforms and target; the
  // triangles are a strip's, quads' of four, or every one of at most four corners.
  enum MagnifyTriangles
  {
    Magnify_Strip,
    Magnify_Quads,
    Magnify_AnyOfFour,
  };
  bool VerticesMagnify(const uint8_t* vertices, int stride, int texOffset, int count, MagnifyTriangles triangles,
                       const CImageD3D* image) const;
  int GetVertexStart(VertexFormat format);
  void ClearRenderTarget(Color32 colour);
  // Forgets every cached binding of an image (its texture is going away).
  void ForgetImage(const CImageD3D* image);

  // Buffers for static geometry; a failure is a fatal assertion. Both take
  // the render lock.
  void CreateDynamicBuffer(std::shared_ptr<CGpuBuffer>& buffer, uint32_t bindFlags, GpuUsage usage, uint32_t cpuAccess, uint32_t bytes);
  void CreateStaticBuffer(std::shared_ptr<CGpuBuffer>& buffer, uint32_t bindFlags, const void* data, uint32_t bytes);
  // The buffer's first bytes; takes the render lock.
  void ReadBackBuffer(CGpuBuffer* buffer, void* destination, uint32_t bytes);

  // Ring reservation and the end of a reservation's draw (VertexBatch.h).
  void* AllocVertices(int bytes, VertexFormat format);
  // Unmaps the ring; false when the reservation gave no GPU memory.
  bool EndVertexWrite();

  // Drawing members.
  CImageD3D* m_apRenderTargets[kRenderTargetStackSize] = {};
  int32_t m_iRenderTargetCount = 0;
  CTransformStack m_WorldStack;
  CTransformStack m_ViewStack;
  std::recursive_mutex m_RenderMutex;
  int32_t m_iLockDepthA = 0;
  int32_t m_iLockDepthB = 0;
  int32_t m_iTransformIdCounter = 0;
  float m_fCameraZ = kCameraZ;
  // Render-target pushes refused at the limit; their pops are absorbed.
  int32_t m_iRefusedTargets = 0;

  // Device members.
  std::shared_ptr<CGpuDevice> m_spDevice;
  std::shared_ptr<CGpuContext> m_spContext;
  std::shared_ptr<CGpuSwapChain> m_spSwapChain;
  std::shared_ptr<CGpuRasterizerState> m_spRasterizerState;
  std::shared_ptr<CGpuBuffer> m_spConstantBuffer;
  std::shared_ptr<CGpuBuffer> m_spDynamicVertexBuffer;
  std::shared_ptr<CGpuBuffer> m_spQuadIndexBuffer;
  int32_t m_iQuadIndexCount = 0;
  std::shared_ptr<CGpuBlendState> m_aspBlendStates[kBlendStateCount];
  std::shared_ptr<CGpuSamplerState> m_aspSamplers[kSamplerCount];
  std::vector<std::shared_ptr<CGpuPixelShader>> m_lPixelPrograms;
  std::vector<CVertexProgram> m_lVertexPrograms;
  std::vector<CustomDrawModeRecord> m_lCustomDrawModes;

  // Draw-state caches.
  CGlobalConstants m_Constants = {};
  int32_t m_iLastWorldId = -1;
  int32_t m_iLastViewId = -1;
  float m_fLastAspect = -1.0f;
  Color32 m_uDrawColour = 0;
  Color32 m_uLastColour = 0xCDCDCDCD;
  CGpuPixelShader* m_pBoundPixelProgram = nullptr;
  CGpuVertexShader* m_pBoundVertexProgram = nullptr;
  CGpuInputLayout* m_pBoundLayout = nullptr;
  CGpuBlendState* m_pBoundBlendState = nullptr;
  // The custom pairs' buffers bound as constant buffer 1 of each stage (the
  // buffer, not the record: the record list may move).
  CGpuBuffer* m_pBoundVertexUniforms = nullptr;
  CGpuBuffer* m_pBoundPixelUniforms = nullptr;
  CImageD3D* m_apBoundImages[3] = {};
  bool m_bBoundImagesValid = false;
  int32_t m_aiBoundSamplers[3] = {-1, -1, -1};
  int32_t m_iBoundVertexFormat = -1;
  bool m_bQuadIndicesBound = false;
  // The buffers a strip draw bound last, by serial (0 none) and stride.
  uint64_t m_uBoundStripVertices = 0;
  uint32_t m_uBoundStripStride = 0;
  uint64_t m_uBoundStripIndices = 0;
  CImageD3D* m_pBoundRenderTarget = nullptr;
  // The clip distances GL clips against (~0 unknown).
  uint32_t m_uBoundClipMask = ~0u;
  // What the last full set-up of a built-in mode was made from; a draw
  // with the same inputs while it is valid binds and uploads nothing.
  struct CLastSetup
  {
    bool m_bValid = false;
    int32_t m_iFormat = -1;
    CDrawParams m_Params;
    CImageD3D* m_pTarget = nullptr;
    uint32_t m_auImageState[3] = {};
    bool m_bTrilinear = false;
  };
  CLastSetup m_LastSetup;

  // Clip rectangle (left, top, right, bottom) and edge mask: 1 top, 2 right,
  // 4 bottom, 8 left. The game writes the requested one.
  float m_afClipRect[4] = {};
  int32_t m_iClipMask = 0;
  float m_afCurrentClipRect[4] = {};
  int32_t m_iCurrentClipMask = 0;
  // The editor's forced draw mode (-1 none) and the stages it replaces
  // (1 vertex, 2 pixel).
  int32_t m_iForcedDrawMode = -1;
  int32_t m_iForcedStages = 0;

  // The vertex ring.
  int32_t m_iAllocStart = 0;
  int32_t m_iAllocEnd = 0;
  uint8_t m_bLargeAllocWarned = 0;
  bool m_bVerticesMapped = false;
  const uint8_t* m_pMappedVertices = nullptr; // the reservation's bytes while mapped
  // Where writes go when the ring could not be mapped; such draws are dropped.
  std::vector<uint8_t> m_lVertexSink;
  bool m_bVertexSinkInUse = false;

  // Statistics.
  CRenderStats m_Stats = {};
  int32_t m_iTextureBytes = 0;
  int32_t m_iTextureCount = 0;

  // Settings, read when used.
  bool m_bVsync = true;
  bool m_bBlockOnPresent = true;
  int32_t m_iMaxFrameLatency = 1;
  bool m_bTrilinearFiltering = true;
  bool m_bSourceDataMode = false;
  bool m_bDeferTextureCompression = false;
  bool m_bTexturePacker = false;
  int32_t m_iShaderBuildMode = 0;
  // The frame pacer of the display (set by the system object); a fullscreen
  // switch gives it the desktop's new refresh rate at once.
  CFramePacer* m_pFramePacer = nullptr;

  void SelectPipelineState(CImageD3D* target, VertexFormat format, const CDrawParams& params, bool matricesChanged);
  bool DrawsOpaque(const CImageD3D* image, VertexFormat format, int pixelProgram) const;
  // True when the last set-up holds for this draw as it stands.
  bool SetupUnchanged(VertexFormat format, const CDrawParams& params) const;
  void BindTexturesAndSamplers(const CDrawParams& params);
  int SamplerIndexFor(const CImageD3D& image, bool levelZero) const;
  void BindSlotZeroSampling(const CDrawParams& params, bool magnified);
  void UpdateGlobalConstants(bool changed, bool trackTextureFormat);

  // The built-in vertex and pixel programs, from their caches or compiled.
  bool LoadBuiltInPrograms();

private:
  bool CreatePipelineObjects();
};

inline void SetupDraw(VertexFormat format, const CDrawParams& params) { g_Renderer.SetupDraw(format, params); }
inline int GetVertexStart(VertexFormat format) { return g_Renderer.GetVertexStart(format); }
inline void ClearRenderTarget(Color32 colour) { g_Renderer.ClearRenderTarget(colour); }

// Start of a frame: zeroes the counters and forgets the bound render target.
void BeginFrameStats();
// End-of-render hook of the frame; has no effect.
void MarkGpuTimestamp(int value);
// 0 done, 1 no suitable mode, 2 fullscreen refused.
int SetDisplayMode(int width, int height, bool fullscreen);
// Modes of the output (aspect 0: all), as the output lists them.
std::vector<CDisplayMode> GetDisplayModes(float aspect);
// Milliseconds of a fixed GPU workload.
int BenchmarkGpu();

// The modes whose width / height is within 1% of the aspect (0 keeps all).
std::vector<CDisplayMode> FilterDisplayModes(const std::vector<CGpuModeDesc>& modes, float aspect);
// A fullscreen mode must run at about 60 Hz (58 to 62) in R8G8B8A8.
bool IsUsableFullscreenMode(const CGpuModeDesc& mode);
// numerator / denominator with at most 6 decimals and no trailing zeros.
std::string FormatRefreshRate(uint32_t numerator, uint32_t denominator);
// The exit message for a failed present.
std::string PresentErrorMessage(GpuResult result, GpuResult removedReason);
// The adapter text of GetAdapterInfo.
std::string FormatAdapterInfo(const CGpuAdapterDesc& desc);
// The texture kind PixelProgramFor takes for the image in texture slot 0.
int TextureKindOf(const CImageD3D* image);
// The input layout of a vertex format (semantics POSITION, COLOR, TEXCOORD).
const CGpuInputElementDesc* VertexFormatInputLayout(int format, uint32_t& count);
