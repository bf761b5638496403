#pragma once
// GPU layer: a Direct3D 11 shaped device, immediate context, resources,
// views, states, queries, adapter, outputs and swap chain, over one OpenGL
// 3.3 core context.
//
// Threads: the GL context is current on at most one thread, the one that
// called GpuAttachThread (the render lock does, at its outermost level).
// Every call that reaches GL must come from that thread; elsewhere it is
// refused with an assertion. Objects may be released anywhere: their GL
// names are deleted at once on the attached thread, else at the next attach.
//
// Coordinates are Direct3D's: clip y = +1 is the top row, texture row 0 is
// the top, viewports count from the top-left, read-backs give rows top-first.
// The layer flips once, where the default framebuffer differs from textures.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SysWindow;
class CGpuContext;
class CGpuDevice;

// HRESULT-shaped results: negative values are failures.
using GpuResult = int32_t;
constexpr GpuResult kGpuOk = 0;
constexpr GpuResult kGpuFalse = 1; // a query whose data is not ready yet
constexpr GpuResult kGpuOccluded = 0x087A0001;
constexpr GpuResult kGpuFail = static_cast<int32_t>(0x80004005u);
constexpr GpuResult kGpuInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr GpuResult kGpuOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr GpuResult kGpuInvalidCall = static_cast<int32_t>(0x887A0001u);
constexpr GpuResult kGpuNotFound = static_cast<int32_t>(0x887A0002u);
constexpr GpuResult kGpuUnsupported = static_cast<int32_t>(0x887A0004u);
constexpr GpuResult kGpuDeviceRemoved = static_cast<int32_t>(0x887A0005u);
constexpr GpuResult kGpuDeviceReset = static_cast<int32_t>(0x887A0007u);
constexpr GpuResult kGpuStillDrawing = static_cast<int32_t>(0x887A000Au);
constexpr GpuResult kGpuDriverInternalError = static_cast<int32_t>(0x887A0020u);
inline bool GpuSucceeded(GpuResult result) { return result >= 0; }

enum GpuFeatureLevel : uint32_t
{
  GpuFeatureLevel_10_0 = 0xA000,
  GpuFeatureLevel_10_1 = 0xA100,
  GpuFeatureLevel_11_0 = 0xB000,
  GpuFeatureLevel_11_1 = 0xB100,
};

enum GpuFormat : uint32_t
{
  GpuFormat_Unknown = 0,
  GpuFormat_B8G8R8A8,
  GpuFormat_R8G8B8A8,
  GpuFormat_R8,
  GpuFormat_R8G8,
  GpuFormat_R16G16,
  GpuFormat_BC1,
  GpuFormat_BC2,
  GpuFormat_BC3,
  GpuFormat_BC4,
  GpuFormat_BC5,
  GpuFormat_R16Uint,
  GpuFormat_R32Uint,
  GpuFormat_R32G32Float,
  GpuFormat_R32G32B32Float,
  GpuFormat_R32G32B32A32Float,
  GpuFormat_Count,
};
// Bytes of one pixel, or of one 4 x 4 block for the BC formats; 0 unknown.
uint32_t GpuFormatElementBytes(GpuFormat format);
bool GpuFormatIsBlockCompressed(GpuFormat format);
// Bytes of one row of pixels (or of blocks) of a level of that width.
uint32_t GpuFormatRowBytes(GpuFormat format, uint32_t width);
// Rows of pixels (or of blocks) of a level of that height.
uint32_t GpuFormatRowCount(GpuFormat format, uint32_t height);

enum GpuUsage : uint32_t
{
  GpuUsage_Default = 0,
  GpuUsage_Immutable = 1,
  GpuUsage_Dynamic = 2,
  GpuUsage_Staging = 3,
};

enum GpuBindFlag : uint32_t
{
  GpuBind_VertexBuffer = 0x1,
  GpuBind_IndexBuffer = 0x2,
  GpuBind_ConstantBuffer = 0x4,
  GpuBind_ShaderResource = 0x8,
  GpuBind_RenderTarget = 0x20,
};

enum GpuCpuAccess : uint32_t
{
  GpuCpuAccess_Write = 0x10000,
  GpuCpuAccess_Read = 0x20000,
};

enum GpuMap : uint32_t
{
  GpuMap_Read = 1,
  GpuMap_Write = 2,
  GpuMap_ReadWrite = 3,
  // The old contents are given up: a dynamic buffer gets fresh storage
  // (orphaning), so nothing waits for draws still reading the old one.
  GpuMap_WriteDiscard = 4,
  // The caller promises not to touch data still in use: no wait at all.
  GpuMap_WriteNoOverwrite = 5,
};

enum GpuBlend : uint32_t
{
  GpuBlend_Zero = 1,
  GpuBlend_One = 2,
  GpuBlend_SrcColor = 3,
  GpuBlend_InvSrcColor = 4,
  GpuBlend_SrcAlpha = 5,
  GpuBlend_InvSrcAlpha = 6,
  GpuBlend_DestAlpha = 7,
  GpuBlend_InvDestAlpha = 8,
  GpuBlend_DestColor = 9,
  GpuBlend_InvDestColor = 10,
  GpuBlend_BlendFactor = 14,
  GpuBlend_InvBlendFactor = 15,
};

enum GpuBlendOp : uint32_t
{
  GpuBlendOp_Add = 1,
  GpuBlendOp_Subtract = 2,
  GpuBlendOp_RevSubtract = 3,
  GpuBlendOp_Min = 4,
  GpuBlendOp_Max = 5,
};

constexpr uint8_t kGpuColorWriteAll = 0xF;

enum GpuFill : uint32_t
{
  GpuFill_Wireframe = 2,
  GpuFill_Solid = 3,
};

enum GpuCull : uint32_t
{
  GpuCull_None = 1,
  GpuCull_Front = 2,
  GpuCull_Back = 3,
};

enum GpuFilter : uint32_t
{
  GpuFilter_MinMagMipPoint = 0x0,
  GpuFilter_MinMagLinearMipPoint = 0x14,
  GpuFilter_MinMagMipLinear = 0x15,
};

enum GpuAddress : uint32_t
{
  GpuAddress_Wrap = 1,
  GpuAddress_Mirror = 2,
  GpuAddress_Clamp = 3,
  GpuAddress_Border = 4,
};

enum GpuComparison : uint32_t
{
  GpuComparison_Never = 1,
  GpuComparison_Always = 8,
};

enum GpuTopology : uint32_t
{
  GpuTopology_Undefined = 0,
  GpuTopology_PointList = 1,
  GpuTopology_LineList = 2,
  GpuTopology_LineStrip = 3,
  GpuTopology_TriangleList = 4,
  GpuTopology_TriangleStrip = 5,
};

enum GpuQueryType : uint32_t
{
  GpuQuery_Event = 0,
  // Samples drawn between Begin and End (no depth test here: pixels filled).
  GpuQuery_Occlusion = 2,
  // The GPU's clock in nanoseconds when the work before End is done.
  GpuQuery_Timestamp = 5,
};

enum GpuPresentFlag : uint32_t
{
  GpuPresent_DoNotWait = 0x8,
};

enum GpuSwapChainFlag : uint32_t
{
  GpuSwapChain_AllowModeSwitch = 0x2,
};

enum GpuBufferUsage : uint32_t
{
  GpuBufferUsage_RenderTargetOutput = 0x20,
};

struct CGpuBufferDesc
{
  uint32_t m_uByteWidth = 0;
  GpuUsage m_eUsage = GpuUsage_Default;
  uint32_t m_uBindFlags = 0;
  uint32_t m_uCpuAccess = 0;
  uint32_t m_uMiscFlags = 0;
  uint32_t m_uStructureStride = 0;
};

struct CGpuTexture2DDesc
{
  uint32_t m_uWidth = 0;
  uint32_t m_uHeight = 0;
  uint32_t m_uMipLevels = 1;
  uint32_t m_uArraySize = 1;
  GpuFormat m_eFormat = GpuFormat_Unknown;
  uint32_t m_uSampleCount = 1;
  uint32_t m_uSampleQuality = 0;
  GpuUsage m_eUsage = GpuUsage_Default;
  uint32_t m_uBindFlags = 0;
  uint32_t m_uCpuAccess = 0;
  uint32_t m_uMiscFlags = 0;

  bool operator==(const CGpuTexture2DDesc& other) const = default;
};

struct CGpuSubresourceData
{
  const void* m_pData = nullptr;
  uint32_t m_uRowPitch = 0;
  uint32_t m_uSlicePitch = 0;
};

struct CGpuMappedSubresource
{
  void* m_pData = nullptr;
  uint32_t m_uRowPitch = 0;
  uint32_t m_uDepthPitch = 0;
};

struct CGpuBox
{
  uint32_t m_uLeft = 0;
  uint32_t m_uTop = 0;
  uint32_t m_uFront = 0;
  uint32_t m_uRight = 0;
  uint32_t m_uBottom = 0;
  uint32_t m_uBack = 1;
};

struct CGpuViewport
{
  float m_fTopLeftX = 0.0f;
  float m_fTopLeftY = 0.0f;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fMinDepth = 0.0f;
  float m_fMaxDepth = 1.0f;
};

struct CGpuRect
{
  int32_t m_iLeft = 0;
  int32_t m_iTop = 0;
  int32_t m_iRight = 0;
  int32_t m_iBottom = 0;
};

struct CGpuTargetBlendDesc
{
  bool m_bBlendEnable = false;
  GpuBlend m_eSrcBlend = GpuBlend_One;
  GpuBlend m_eDestBlend = GpuBlend_Zero;
  GpuBlendOp m_eBlendOp = GpuBlendOp_Add;
  GpuBlend m_eSrcBlendAlpha = GpuBlend_One;
  GpuBlend m_eDestBlendAlpha = GpuBlend_Zero;
  GpuBlendOp m_eBlendOpAlpha = GpuBlendOp_Add;
  uint8_t m_uWriteMask = kGpuColorWriteAll;
};

// One render target is all the layer binds, so target 0 speaks for all.
struct CGpuBlendDesc
{
  bool m_bAlphaToCoverage = false;
  bool m_bIndependentBlend = false;
  CGpuTargetBlendDesc m_Target0;
};

struct CGpuRasterizerDesc
{
  GpuFill m_eFill = GpuFill_Solid;
  GpuCull m_eCull = GpuCull_Back;
  bool m_bFrontCounterClockwise = false;
  int32_t m_iDepthBias = 0;
  float m_fDepthBiasClamp = 0.0f;
  float m_fSlopeScaledDepthBias = 0.0f;
  bool m_bDepthClip = true;
  bool m_bScissor = false;
  bool m_bMultisample = false;
  bool m_bAntialiasedLine = false;
};

struct CGpuSamplerDesc
{
  GpuFilter m_eFilter = GpuFilter_MinMagMipLinear;
  GpuAddress m_eAddressU = GpuAddress_Clamp;
  GpuAddress m_eAddressV = GpuAddress_Clamp;
  GpuAddress m_eAddressW = GpuAddress_Clamp;
  float m_fMipLodBias = 0.0f;
  uint32_t m_uMaxAnisotropy = 1;
  GpuComparison m_eComparison = GpuComparison_Never;
  float m_afBorderColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_fMinLod = 0.0f;
  float m_fMaxLod = 3.402823466e+38f;
};

struct CGpuShaderViewDesc
{
  GpuFormat m_eFormat = GpuFormat_Unknown; // unknown: the texture's
  uint32_t m_uMostDetailedMip = 0;
  uint32_t m_uMipLevels = 0xFFFFFFFFu; // all from the first
};

struct CGpuRenderTargetViewDesc
{
  GpuFormat m_eFormat = GpuFormat_Unknown;
  uint32_t m_uMipSlice = 0;
};

struct CGpuInputElementDesc
{
  const char* m_pSemanticName = nullptr;
  uint32_t m_uSemanticIndex = 0;
  GpuFormat m_eFormat = GpuFormat_Unknown; // B8G8R8A8 reads as normalised B, G, R, A
  uint32_t m_uInputSlot = 0;
  uint32_t m_uAlignedByteOffset = 0;
  uint32_t m_uPerInstance = 0;
  uint32_t m_uInstanceStepRate = 0;
};

struct CGpuRational
{
  uint32_t m_uNumerator = 0;
  uint32_t m_uDenominator = 1;
};

struct CGpuModeDesc
{
  uint32_t m_uWidth = 0;
  uint32_t m_uHeight = 0;
  CGpuRational m_RefreshRate;
  GpuFormat m_eFormat = GpuFormat_Unknown;
  uint32_t m_uScanlineOrdering = 0;
  uint32_t m_uScaling = 0;
};

struct CGpuSwapChainDesc
{
  CGpuModeDesc m_BufferDesc;
  uint32_t m_uSampleCount = 1;
  uint32_t m_uSampleQuality = 0;
  uint32_t m_uBufferUsage = GpuBufferUsage_RenderTargetOutput;
  uint32_t m_uBufferCount = 2;
  SysWindow* m_pOutputWindow = nullptr;
  bool m_bWindowed = true;
  uint32_t m_uSwapEffect = 0; // discard
  uint32_t m_uFlags = 0;
};

// Texts are UTF-8; what the driver does not tell is 0.
struct CGpuAdapterDesc
{
  std::string m_sDescription;
  uint32_t m_uVendorId = 0;
  uint32_t m_uDeviceId = 0;
  uint32_t m_uSubSysId = 0;
  uint32_t m_uRevision = 0;
  uint64_t m_uDedicatedVideoMemory = 0;
  uint64_t m_uDedicatedSystemMemory = 0;
  uint64_t m_uSharedSystemMemory = 0;
};

struct CGpuOutputDesc
{
  std::string m_sDeviceName;
  CGpuRect m_DesktopCoordinates;
  bool m_bAttachedToDesktop = false;
};

// Base of every object the device makes; names show up in GL debuggers.
class CGpuObject
{
public:
  virtual ~CGpuObject();
  CGpuObject(const CGpuObject&) = delete;
  CGpuObject& operator=(const CGpuObject&) = delete;

  virtual void SetDebugName(const char* name);
  const std::string& GetDebugName() const { return m_sDebugName; }

protected:
  CGpuObject();
  // Context generation the GL names belong to.
  uint32_t m_uGeneration = 0;
  std::string m_sDebugName;
};

class CGpuResource : public CGpuObject
{
public:
  enum Kind
  {
    Kind_Buffer,
    Kind_Texture2D,
  };
  virtual Kind GetKind() const = 0;
};

struct CGpuRingFences;

class CGpuBuffer : public CGpuResource
{
public:
  ~CGpuBuffer() override;
  Kind GetKind() const override { return Kind_Buffer; }
  const CGpuBufferDesc& GetDesc() const { return m_Desc; }
  void SetDebugName(const char* name) override;
  // Never repeated in the program's life, unlike the address of a released
  // buffer: binding caches compare serials.
  uint64_t GetSerial() const { return m_uSerial; }
  // A large dynamic buffer stays mapped for good where the driver has
  // GL_ARB_buffer_storage: its maps and unmaps make no GL call.
  bool IsPersistentlyMapped() const { return m_pPersistent != nullptr; }

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  CGpuBufferDesc m_Desc;
  uint32_t m_uName = 0; // GL buffer; 0 for staging buffers
  uint64_t m_uSerial = 0;
  std::vector<uint8_t> m_lStaging; // CPU copy of a staging buffer
  bool m_bMapped = false;
  uint8_t* m_pPersistent = nullptr;
  std::unique_ptr<CGpuRingFences> m_pFences;
  // The frame (CGpuContext::GetFrameSerial) of the last draw that read it; 0 never.
  uint64_t m_uDrawnFrame = 0;
  // A default-usage constant buffer's bytes: a write of part of it sends
  // the whole buffer into fresh storage.
  std::vector<uint8_t> m_lShadow;
};

class CGpuTexture2D : public CGpuResource
{
public:
  ~CGpuTexture2D() override;
  Kind GetKind() const override { return Kind_Texture2D; }
  const CGpuTexture2DDesc& GetDesc() const { return m_Desc; }
  // The swap chain's buffer: the window's default framebuffer.
  bool IsBackBuffer() const { return m_bBackBuffer; }
  // Every texel of every level was written from memory with full alpha (a
  // render target, a GPU copy or a format without alpha never is): drawn
  // with alpha blending it hides what lies below, as a copy would.
  bool IsOpaque() const { return m_uTranslucentLevels == 0; }
  void SetDebugName(const char* name) override;

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  friend class CGpuSwapChain;
  friend class CGpuRawQuads;
  friend class CGpuFrameRecorder;
  CGpuTexture2DDesc m_Desc;
  uint32_t m_uName = 0; // GL texture; 0 for staging textures and back buffers
  bool m_bBackBuffer = false;
  // Staging textures live in memory: every level, rows tightly packed.
  std::vector<uint8_t> m_lStaging;
  std::vector<uint32_t> m_lLevelOffsets;
  // A block format GL holds decoded (GpuBlockDecode.h): its blocks, laid
  // out as a staging texture's, for writes of part of it and read-backs.
  bool m_bDecoded = false;
  std::vector<uint8_t> m_lBlocks;
  std::vector<uint32_t> m_lBlockOffsets;
  // The frame of the last draw or clear that read it or drew into it; 0 never.
  uint64_t m_uDrawnFrame = 0;
  // A bit per level that may hold a texel below full alpha.
  uint32_t m_uTranslucentLevels = ~0u;
  void NoteWritten(uint32_t level, bool wholeLevel, bool opaque);
};

class CGpuShaderResourceView : public CGpuObject
{
public:
  CGpuTexture2D* GetTexture() const { return m_spTexture.get(); }

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  std::shared_ptr<CGpuTexture2D> m_spTexture;
  CGpuShaderViewDesc m_Desc;
};

class CGpuRenderTargetView : public CGpuObject
{
public:
  ~CGpuRenderTargetView() override;
  CGpuTexture2D* GetTexture() const { return m_spTexture.get(); }

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  friend class CGpuRawQuads;
  std::shared_ptr<CGpuTexture2D> m_spTexture;
  uint32_t m_uFramebuffer = 0; // 0 for the back buffer
  uint32_t m_uMipSlice = 0;
};

class CGpuSamplerState : public CGpuObject
{
public:
  ~CGpuSamplerState() override;
  const CGpuSamplerDesc& GetDesc() const { return m_Desc; }

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  CGpuSamplerDesc m_Desc;
  uint32_t m_uName = 0;
};

class CGpuBlendState : public CGpuObject
{
public:
  const CGpuBlendDesc& GetDesc() const { return m_Desc; }

private:
  friend class CGpuDevice;
  CGpuBlendDesc m_Desc;
};

class CGpuRasterizerState : public CGpuObject
{
public:
  const CGpuRasterizerDesc& GetDesc() const { return m_Desc; }

private:
  friend class CGpuDevice;
  CGpuRasterizerDesc m_Desc;
};

class CGpuQuery : public CGpuObject
{
public:
  ~CGpuQuery() override;

private:
  friend class CGpuDevice;
  friend class CGpuContext;
  GpuQueryType m_eType = GpuQuery_Event;
  void* m_pFence = nullptr; // GLsync of the last End
  uint32_t m_uName = 0;     // GL query of the counting types
  bool m_bIssued = false;   // an End since it was made
  uint64_t m_uEndFrame = 0; // the frame of that End
};

struct CGpuProgramInfo;
struct CGpuLinkedProgram;
enum GpuStage : uint32_t;

// A compiled stage; the GL program of a pair is linked when first drawn.
class CGpuShader : public CGpuObject
{
public:
  ~CGpuShader() override;
  bool IsVertex() const;

protected:
  friend class CGpuDevice;
  friend class CGpuContext;
  friend CGpuLinkedProgram* GlLinkProgram(const CGpuShader&, const CGpuProgramInfo&, const CGpuShader&, const CGpuProgramInfo&,
                                          const std::string&);
  std::unique_ptr<CGpuProgramInfo> m_pInfo;
  uint32_t m_uName = 0; // GL shader object
  uint64_t m_uSerial = 0;
};

class CGpuVertexShader : public CGpuShader
{
};

class CGpuPixelShader : public CGpuShader
{
public:
  ~CGpuPixelShader() override;

private:
  friend class CGpuContext;
  // Linked programs of this pixel stage, by vertex stage.
  struct CLinked
  {
    uint64_t m_uVertexSerial;
    std::unique_ptr<CGpuLinkedProgram> m_pProgram;
  };
  std::vector<CLinked> m_lLinked;
};

class CGpuInputLayout : public CGpuObject
{
public:
  struct CAttribute
  {
    uint32_t m_uLocation;
    GpuFormat m_eFormat;
    uint32_t m_uSlot;
    uint32_t m_uOffset;
  };
  const std::vector<CAttribute>& GetAttributes() const { return m_lAttributes; }

private:
  friend class CGpuDevice;
  std::vector<CAttribute> m_lAttributes;
};

class CGpuOutput : public CGpuObject
{
public:
  int GetDisplayIndex() const { return m_iDisplay; }
  GpuResult GetDesc(CGpuOutputDesc& desc) const;
  // The modes of this format, in the order the display lists them; a rate
  // the display cannot tell counts as 60 Hz.
  GpuResult GetDisplayModeList(GpuFormat format, uint32_t flags, std::vector<CGpuModeDesc>& modes) const;
  // The listed mode nearest in size, then in refresh rate. Fields of the
  // wanted mode that are 0 are not compared.
  GpuResult FindClosestMatchingMode(const CGpuModeDesc& wanted, CGpuModeDesc& closest) const;
  // The mode the display shows now (its desktop mode).
  GpuResult GetCurrentMode(CGpuModeDesc& mode) const;

private:
  friend class CGpuAdapter;
  friend class CGpuSwapChain;
  int m_iDisplay = 0;
};

class CGpuSwapChain;
class CGpuDevice;

// The one adapter; its factory operations make swap chains.
class CGpuAdapter : public CGpuObject
{
public:
  GpuResult GetDesc(CGpuAdapterDesc& desc) const;
  GpuResult EnumOutputs(uint32_t index, std::shared_ptr<CGpuOutput>& output) const;
  GpuResult CreateSwapChain(CGpuDevice& device, const CGpuSwapChainDesc& desc, std::shared_ptr<CGpuSwapChain>& swapChain);
  // Window shortcuts are the window layer's; accepted and ignored here.
  GpuResult MakeWindowAssociation(SysWindow* window, uint32_t flags);

private:
  friend GpuResult GpuCreateDevice(const GpuFeatureLevel*, uint32_t, std::shared_ptr<CGpuDevice>&, GpuFeatureLevel*,
                                   std::shared_ptr<CGpuContext>&);
  CGpuAdapterDesc m_Desc;
};

// The window's default framebuffer with SDL_GL_SwapWindow.
class CGpuSwapChain : public CGpuObject
{
public:
  ~CGpuSwapChain() override;
  GpuResult GetBuffer(uint32_t index, std::shared_ptr<CGpuTexture2D>& buffer);
  GpuResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, GpuFormat format, uint32_t flags);
  // Windowed: resizes the window; fullscreen: the mode used.
  GpuResult ResizeTarget(const CGpuModeDesc& mode);
  // Sync interval 0 or 1 (a driver refusing it is not an error). Occluded
  // while the window is minimised.
  GpuResult Present(uint32_t syncInterval, uint32_t flags);
  GpuResult GetFullscreenState(bool& fullscreen, std::shared_ptr<CGpuOutput>* output);
  GpuResult SetFullscreenState(bool fullscreen, CGpuOutput* output);
  GpuResult GetContainingOutput(std::shared_ptr<CGpuOutput>& output);
  const CGpuSwapChainDesc& GetDesc() const { return m_Desc; }
  // The next Present keeps a copy of the frame it shows (one blit of the
  // window's buffer); other presents copy nothing.
  void KeepNextFrame() { m_bKeepNextFrame = true; }
  // Draws the kept copy back into the window's buffer, scaled to it. False
  // when none is kept.
  bool RestoreLastFrame();

private:
  friend class CGpuAdapter;
  void MakeBackBuffer(uint32_t width, uint32_t height, GpuFormat format);
  void KeepFrame();
  CGpuSwapChainDesc m_Desc;
  // The copy of the last presented frame: a texture and its framebuffer.
  uint32_t m_uKeptTexture = 0;
  uint32_t m_uKeptFramebuffer = 0;
  uint32_t m_uKeptGeneration = 0;
  int32_t m_iKeptWidth = 0;
  int32_t m_iKeptHeight = 0;
  bool m_bKeepNextFrame = false;
  std::shared_ptr<CGpuTexture2D> m_spBackBuffer;
  CGpuModeDesc m_TargetMode;
  int32_t m_iSwapInterval = -1;
};

class CGpuDevice : public CGpuObject
{
public:
  ~CGpuDevice() override;

  GpuResult CreateBuffer(const CGpuBufferDesc& desc, const CGpuSubresourceData* initial, std::shared_ptr<CGpuBuffer>& buffer);
  // initial: one entry per mip level, or null.
  GpuResult CreateTexture2D(const CGpuTexture2DDesc& desc, const CGpuSubresourceData* initial,
                            std::shared_ptr<CGpuTexture2D>& texture);
  GpuResult CreateShaderResourceView(const std::shared_ptr<CGpuTexture2D>& texture, const CGpuShaderViewDesc* desc,
                                     std::shared_ptr<CGpuShaderResourceView>& view);
  GpuResult CreateRenderTargetView(const std::shared_ptr<CGpuTexture2D>& texture, const CGpuRenderTargetViewDesc* desc,
                                   std::shared_ptr<CGpuRenderTargetView>& view);
  // The vertex program's bytes name the locations of its inputs.
  GpuResult CreateInputLayout(const CGpuInputElementDesc* elements, uint32_t count, const void* vertexBytes, size_t size,
                              std::shared_ptr<CGpuInputLayout>& layout);
  // Program bytes are the layer's own (GpuProgram.h).
  GpuResult CreateVertexShader(const void* bytes, size_t size, std::shared_ptr<CGpuVertexShader>& shader);
  GpuResult CreatePixelShader(const void* bytes, size_t size, std::shared_ptr<CGpuPixelShader>& shader);
  GpuResult CreateBlendState(const CGpuBlendDesc& desc, std::shared_ptr<CGpuBlendState>& state);
  GpuResult CreateRasterizerState(const CGpuRasterizerDesc& desc, std::shared_ptr<CGpuRasterizerState>& state);
  GpuResult CreateSamplerState(const CGpuSamplerDesc& desc, std::shared_ptr<CGpuSamplerState>& state);
  GpuResult CreateQuery(GpuQueryType type, std::shared_ptr<CGpuQuery>& query);
  // GL without robustness reports no removal: always kGpuOk.
  GpuResult GetDeviceRemovedReason() const;
  GpuResult GetAdapter(std::shared_ptr<CGpuAdapter>& adapter) const;
  // Frames are not queued ahead beyond what the driver does; remembered only.
  GpuResult SetMaximumFrameLatency(uint32_t frames);
  uint32_t GetMaximumFrameLatency() const { return m_uMaxFrameLatency; }
  GpuFeatureLevel GetFeatureLevel() const { return m_eFeatureLevel; }

private:
  friend GpuResult GpuCreateDevice(const GpuFeatureLevel*, uint32_t, std::shared_ptr<CGpuDevice>&, GpuFeatureLevel*,
                                   std::shared_ptr<CGpuContext>&);
  CGpuDevice();
  template <typename TShader>
  static GpuResult CreateShaderOf(const void* bytes, size_t size, GpuStage stage, std::shared_ptr<TShader>& shader);
  std::shared_ptr<CGpuAdapter> m_spAdapter;
  GpuFeatureLevel m_eFeatureLevel = GpuFeatureLevel_10_0;
  uint32_t m_uMaxFrameLatency = 3;
};

struct CGpuContextState;

// What made a frame wait for the GPU, counted by the context from one
// present to the next: results read back (pixels or a buffer's bytes), the
// value of a query or an event asked for in the frame that issued it,
// flushes, blocking waits on a stream ring's fences, and writes into a
// texture or buffer that a draw of the same frame read or drew into. A
// software driver finishes the queued passes at each; a GPU's pipeline
// drains. Screenshots and captures read back on purpose, in scopes of
// CGpuCaptureScope, and are counted apart.
struct CGpuFrameWaits
{
  uint32_t m_uReadBacks = 0;
  uint32_t m_uOwnQueryReads = 0;
  uint32_t m_uFlushes = 0;
  uint32_t m_uFenceWaits = 0;
  uint32_t m_uWritesInUse = 0;
  // Read-backs inside a capture scope: not waits of the frame's drawing.
  uint32_t m_uCaptureReadBacks = 0;
  uint32_t Waits() const { return m_uReadBacks + m_uOwnQueryReads + m_uFlushes + m_uFenceWaits + m_uWritesInUse; }
};

class CGpuContext : public CGpuObject
{
public:
  ~CGpuContext() override;

  // One render target (or none); no depth target.
  void OMSetRenderTargets(uint32_t count, CGpuRenderTargetView* const* views);
  void OMSetBlendState(CGpuBlendState* state, const float* blendFactor, uint32_t sampleMask);
  void RSSetState(CGpuRasterizerState* state);
  void RSSetViewports(uint32_t count, const CGpuViewport* viewports);
  void RSSetScissorRects(uint32_t count, const CGpuRect* rects);
  void IASetPrimitiveTopology(GpuTopology topology);
  void IASetVertexBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets);
  // Formats R16Uint or R32Uint.
  void IASetIndexBuffer(CGpuBuffer* buffer, GpuFormat format, uint32_t offset);
  void IASetInputLayout(CGpuInputLayout* layout);
  void VSSetShader(CGpuVertexShader* shader);
  void PSSetShader(CGpuPixelShader* shader);
  void VSSetConstantBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers);
  void PSSetConstantBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers);
  void VSSetShaderResources(uint32_t slot, uint32_t count, CGpuShaderResourceView* const* views);
  void PSSetShaderResources(uint32_t slot, uint32_t count, CGpuShaderResourceView* const* views);
  void VSSetSamplers(uint32_t slot, uint32_t count, CGpuSamplerState* const* samplers);
  void PSSetSamplers(uint32_t slot, uint32_t count, CGpuSamplerState* const* samplers);

  // Buffers: dynamic ones for writing (discard orphans the storage,
  // no-overwrite never waits; a persistently mapped one waits only for
  // draws still reading the bytes of its previous lap), staging ones for
  // reading. Textures: staging ones, by mip level.
  GpuResult Map(CGpuResource* resource, uint32_t subresource, GpuMap type, uint32_t flags, CGpuMappedSubresource& mapped);
  // Maps only bytes [offset, offset + size) of a dynamic buffer; the pointer
  // is that of the first byte. Lets the driver skip the rest.
  GpuResult MapBufferRange(CGpuBuffer* buffer, uint32_t offset, uint32_t size, GpuMap type, CGpuMappedSubresource& mapped);
  void Unmap(CGpuResource* resource, uint32_t subresource);
  // Default-usage buffers and textures (box: a texel rectangle, or null).
  void UpdateSubresource(CGpuResource* resource, uint32_t subresource, const CGpuBox* box, const void* data, uint32_t rowPitch,
                         uint32_t depthPitch);
  void CopyResource(CGpuResource* destination, CGpuResource* source);
  void CopySubresourceRegion(CGpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                             CGpuResource* source, uint32_t sourceSubresource, const CGpuBox* box);
  // Clears the whole view, regardless of scissor and write mask.
  void ClearRenderTargetView(CGpuRenderTargetView* view, const float colour[4]);
  void Draw(uint32_t vertexCount, uint32_t startVertex);
  void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
  // Starts an occlusion query (one at a time); other types ignore it.
  void Begin(CGpuQuery* query);
  // An event query is signalled once the GPU has done the work before End;
  // an occlusion query stops counting; a timestamp query takes the time.
  void End(CGpuQuery* query);
  // kGpuOk with *done = true when finished, kGpuFalse while pending.
  GpuResult GetData(CGpuQuery* query, bool* done, uint32_t flags);
  // The count or the nanoseconds of a counting query: kGpuOk with the value,
  // kGpuFalse while pending (never waits), kGpuInvalidCall before its End.
  GpuResult GetData(CGpuQuery* query, uint64_t* value, uint32_t flags);
  // Every binding back to none and every state to its default.
  void ClearState();
  void Flush();

  // Which of the four clip distances a vertex stage writes take effect
  // (all after ClearState). Not Direct3D's: a distance its caller knows to
  // be 0 clips nothing there either, so leaving it out changes no pixel and
  // saves the clipping work.
  void SetClipDistanceMask(uint32_t mask);

  // Drops every binding of an object that is going away.
  void ForgetObject(const CGpuObject* object);

  // Calls that set pipeline state (the *Set* calls) and buffer updates so far;
  // lets callers check that their caches skip redundant work.
  uint64_t GetBindingCallCount() const { return m_uBindingCalls; }

  // Frames are numbered from 1, one more at each present of the swap chain.
  uint64_t GetFrameSerial() const { return m_uFrameSerial; }
  // The open frame's waits so far, and those of the last frame presented.
  const CGpuFrameWaits& GetFrameWaits() const { return m_FrameWaits; }
  const CGpuFrameWaits& GetPresentedFrameWaits() const { return m_PresentedWaits; }
  // The swap chain's present closes the frame.
  void EndFrame();
  // Inside the layer: counts one wait of the open frame.
  enum Wait
  {
    Wait_ReadBack,
    Wait_OwnQueryRead,
    Wait_Flush,
    Wait_FenceWait,
    Wait_WriteInUse,
  };
  void CountWait(Wait wait);
  // Capture scopes open (CGpuCaptureScope).
  int32_t m_iCaptureScopes = 0;
  // The benchmarks' recorder of the frame's passes (GpuPlainFrame.h), or null.
  class CGpuFrameRecorder* m_pRecorder = nullptr;

private:
  uint64_t m_uBindingCalls = 0;
  uint64_t m_uFrameSerial = 1;
  CGpuFrameWaits m_FrameWaits, m_PresentedWaits;
  // Marks what the draw about to be made reads and draws into as used by this frame.
  void MarkDrawn();
  friend GpuResult GpuCreateDevice(const GpuFeatureLevel*, uint32_t, std::shared_ptr<CGpuDevice>&, GpuFeatureLevel*,
                                   std::shared_ptr<CGpuContext>&);
  CGpuContext();
  // Applies the bound state to GL before a draw; false when it cannot draw.
  bool PrepareDraw();
  void ApplyViewport();
  void ApplyRasterizer();
  void ApplyBlend();
  bool ApplyProgram();
  void ApplyClipDistances();
  void ApplyVertexInput();
  void ApplyTextures();
  void BindTargetFramebuffer();
  void SetConstantBuffers(GpuStage stage, const char* call, uint32_t slot, uint32_t count, CGpuBuffer* const* buffers);
  bool ReadTexture(CGpuTexture2D* source, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   uint8_t* out, uint32_t rowPitch);
  void WriteTexture(CGpuTexture2D* destination, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                    const uint8_t* data, uint32_t rowPitch);
  std::unique_ptr<CGpuContextState> m_pState;
};

// A screenshot or a capture: the read-backs inside it are meant, and are
// counted apart from the frame's waits.
class CGpuCaptureScope
{
public:
  explicit CGpuCaptureScope(CGpuContext* context) : m_pContext(context)
  {
    if (m_pContext)
      ++m_pContext->m_iCaptureScopes;
  }
  ~CGpuCaptureScope()
  {
    if (m_pContext)
      --m_pContext->m_iCaptureScopes;
  }
  CGpuCaptureScope(const CGpuCaptureScope&) = delete;
  CGpuCaptureScope& operator=(const CGpuCaptureScope&) = delete;

private:
  CGpuContext* m_pContext;
};

// Creates the GL context, the device and its immediate context with the
// first feature level of the list that the driver reaches (OpenGL 3.3 core
// with clip control reaches 10.1, 4.0 reaches 11.0, 4.3 reaches 11.1).
// kGpuUnsupported when none is reached.
GpuResult GpuCreateDevice(const GpuFeatureLevel* levels, uint32_t count, std::shared_ptr<CGpuDevice>& device,
                          GpuFeatureLevel* obtained, std::shared_ptr<CGpuContext>& context);

// Makes the GL context current on the calling thread (the render lock's
// outermost level); it also deletes the GL names released meanwhile.
bool GpuAttachThread();
void GpuDetachThread();
bool GpuIsThreadAttached();

// Whether dynamic buffers created from now on may be mapped persistently
// (on by default; it still needs the driver's GL_ARB_buffer_storage). Tests
// turn it off to run the other path.
void GpuAllowPersistentMapping(bool allow);
