/*
 * Registers the draw modes for skinned layers, picks one per draw and uploads the skinning
 * affines. Register has to succeed first: it stores the mode numbers that the other methods
 * resolve to renderer records on every call. The modes share one constant buffer, so a single
 * Upload serves them all. The two switches at the end are independent of this and are atomic, so
 * they can be changed on one thread while another reads them.
 */
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"

#include <atomic>

#include "Vantro/Extras/2DAnim/AnimPose.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

namespace
{
// The pair's buffer is vertex constant buffer 1.
constexpr uint32_t kVertexConstantsFlag = 1u << 25;

// One row per SkinMode value. Register uses the same index for the row and for m_aiModes, so the
// table must follow the enum's order.
struct CSkinModeSpec
{
  const char* m_pPixelName;
  int m_iTextureKind;
  DrawMode m_eBlend;
};

// Without a pixel program the pair takes the built-in one of its texture
// kind, so the GPU path shades exactly as the CPU path's VT draw.
const CSkinModeSpec kSkinModes[SkinMode_Count] = {
    {"", 1, DrawMode_Alpha},
    {"", 2, DrawMode_Alpha},
    {"plus_stroke", 1, DrawMode_Stroke},
};

// Gives null for a number outside the custom modes. The pointer leads into a vector, so it must
// not be kept across a registration that may grow the list.
CustomDrawModeRecord* RecordOf(int mode)
{
  int index = mode - DrawMode_FirstCustom;
  if (index < 0 || index >= static_cast<int>(g_Renderer.m_lCustomDrawModes.size()))
    return nullptr;
  return &g_Renderer.m_lCustomDrawModes[static_cast<size_t>(index)];
}

std::atomic<bool> s_bGpuSkinning{false};
std::atomic<bool> s_bFlexiboneDebug{false};
} // namespace

bool CAnimSkinShaders::Register()
{
  for (int32_t& mode : m_aiModes)
    mode = -1;
  // Held as a shared pointer because the previous mode's record may move when the next one is
  // registered.
  std::shared_ptr<CGpuBuffer> buffer;
  for (int i = 0; i < SkinMode_Count; ++i)
  {
    const CSkinModeSpec& spec = kSkinModes[i];
    // The vertex format sits in the low bits, the texture kind starts at bit 8 and the blend mode
    // at bit 16; texture kind 2 thus adds 0x200.
    uint32_t flags = VertexFormat_VTCC | (static_cast<uint32_t>(spec.m_iTextureKind) << 8) |
                     (static_cast<uint32_t>(spec.m_eBlend) << 16);
    int mode = RegisterCustomDrawMode("skinning_vs", spec.m_pPixelName, flags);
    CustomDrawModeRecord* record = RecordOf(mode);
    if (!record)
      return false;
    if (i == 0)
      g_Renderer.CreateDynamicBuffer(record->m_spConstantBuffer, GpuBind_ConstantBuffer, GpuUsage_Default, 0,
                                     static_cast<uint32_t>(kAnimSkinConstantBytes));
    else
      record->m_spConstantBuffer = buffer;
    buffer = record->m_spConstantBuffer;
    record->m_uFlags |= kVertexConstantsFlag;
    m_aiModes[i] = mode;
  }
  return buffer != nullptr;
}

bool CAnimSkinShaders::IsRegistered() const
{
  for (int mode : m_aiModes)
  {
    const CustomDrawModeRecord* record = RecordOf(mode);
    if (!record || !record->m_spVertexProgram || !record->m_spConstantBuffer)
      return false;
  }
  return true;
}

// Stroke is tested first, so it wins whatever the image format is.
int CAnimSkinShaders::ModeFor(DrawMode mode, int imageFormat) const
{
  if (mode == DrawMode_Stroke)
    return m_aiModes[SkinMode_Stroke];
  if (imageFormat == ImageFormat_GreyAlpha8 || imageFormat == ImageFormat_BC5)
    return m_aiModes[SkinMode_TwoChannel];
  return m_aiModes[SkinMode_Colour];
}

CGpuBuffer* CAnimSkinShaders::ConstantBuffer() const
{
  const CustomDrawModeRecord* record = RecordOf(m_aiModes[SkinMode_Colour]);
  return record ? record->m_spConstantBuffer.get() : nullptr;
}

void CAnimSkinShaders::Upload(const void* block) const
{
  CGpuBuffer* buffer = ConstantBuffer();
  if (!buffer || !g_Renderer.m_spContext)
  {
    VASSERT(false);
    return;
  }
  g_Renderer.m_spContext->UpdateSubresource(buffer, 0, nullptr, block, static_cast<uint32_t>(kAnimSkinConstantBytes), 0);
  ++g_Renderer.m_Stats.m_iConstantUploads;
}

CAnimSkinShaders& AnimSkinShaders()
{
  static CAnimSkinShaders s_Shaders;
  return s_Shaders;
}

void SetGpuSkinning(bool on) { s_bGpuSkinning.store(on); }
bool IsGpuSkinning() { return s_bGpuSkinning.load(); }
void SetFlexiboneDebug(bool on) { s_bFlexiboneDebug.store(on); }
bool IsFlexiboneDebug() { return s_bFlexiboneDebug.load(); }
