// The fixed pipeline objects the first Init creates: rasterizer state, the
// three shared buffers, one blend state per draw mode, six samplers, and the
// input layouts of the vertex formats.

#include <cstring>
#include <vector>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/RenderDef.h"

namespace
{
// Each row fills the first render target of one blend description. The single operation serves
// both colour and alpha, while the factors for the two are separate.
struct CBlendRow
{
  // Becomes the state's debug name. It is null only in Stroke's row, which the creation loop
  // skips, so SetDebugName is not handed that null.
  const char* m_pName;
  bool m_bEnable;
  GpuBlendOp m_eOp;
  // Result = source x source factor + destination x destination factor. With Alpha's row, a source
  // alpha of 0.5 over a destination alpha of 0.5 stores 0.5 x 1 + 0.5 x 0.5 = 0.75.
  GpuBlend m_eSrc, m_eDest, m_eSrcAlpha, m_eDestAlpha;
};

// Indexed by DrawMode; Stroke (5) shares Alpha's state object.
const CBlendRow kBlendRows[kBlendStateCount] = {
    {"Copy", false, GpuBlendOp_Add, GpuBlend_One, GpuBlend_Zero, GpuBlend_One, GpuBlend_Zero},
    {"Alpha", true, GpuBlendOp_Add, GpuBlend_SrcAlpha, GpuBlend_InvSrcAlpha, GpuBlend_One, GpuBlend_InvSrcAlpha},
    {"Inverse", true, GpuBlendOp_Add, GpuBlend_InvDestColor, GpuBlend_InvSrcColor, GpuBlend_InvDestAlpha, GpuBlend_InvSrcAlpha},
    {"Multiply", true, GpuBlendOp_Add, GpuBlend_DestColor, GpuBlend_InvSrcAlpha, GpuBlend_DestAlpha, GpuBlend_InvSrcAlpha},
    {"Add", true, GpuBlendOp_Add, GpuBlend_SrcAlpha, GpuBlend_One, GpuBlend_Zero, GpuBlend_One},
    {nullptr, false, GpuBlendOp_Add, GpuBlend_One, GpuBlend_Zero, GpuBlend_One, GpuBlend_Zero},
    {"ColorBleed", true, GpuBlendOp_Add, GpuBlend_One, GpuBlend_Zero, GpuBlend_One, GpuBlend_Zero},
    {"Max", true, GpuBlendOp_Max, GpuBlend_One, GpuBlend_One, GpuBlend_One, GpuBlend_One},
    {"Erase", true, GpuBlendOp_Add, GpuBlend_Zero, GpuBlend_InvSrcAlpha, GpuBlend_Zero, GpuBlend_InvSrcAlpha},
    {"PreMulAlpha", true, GpuBlendOp_Add, GpuBlend_One, GpuBlend_InvSrcAlpha, GpuBlend_One, GpuBlend_InvSrcAlpha},
};

// The semantic names and indices must match the VS_INPUT structs in kShaderHeader, because
// Direct3D checks a layout against the shader's input signature. The last number is the byte
// offset within the vertex.
const CGpuInputElementDesc kLayoutV[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0}};
// Three floats of position take 12 bytes, so the four-byte colour starts at 12 and the vertex ends
// at 16.
const CGpuInputElementDesc kLayoutVC[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                          {"COLOR", 0, GpuFormat_B8G8R8A8, 0, 12}};
const CGpuInputElementDesc kLayoutVT[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                          {"TEXCOORD", 0, GpuFormat_R32G32Float, 0, 12}};
// The colour lies between position and texture coordinates: 12 + 4 puts TEXCOORD at 16, and the
// vertex ends at 24.
const CGpuInputElementDesc kLayoutVTC[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                           {"COLOR", 0, GpuFormat_B8G8R8A8, 0, 12},
                                           {"TEXCOORD", 0, GpuFormat_R32G32Float, 0, 16}};
// The second coordinate pair has semantic index 1 and starts at 12 + 8 = 20, giving 28 bytes in
// all.
const CGpuInputElementDesc kLayoutVTT[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                           {"TEXCOORD", 0, GpuFormat_R32G32Float, 0, 12},
                                           {"TEXCOORD", 1, GpuFormat_R32G32Float, 0, 20}};
// Offsets run 12, 16, 24 and the vertex ends at 32.
const CGpuInputElementDesc kLayoutVTTC[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                            {"COLOR", 0, GpuFormat_B8G8R8A8, 0, 12},
                                            {"TEXCOORD", 0, GpuFormat_R32G32Float, 0, 16},
                                            {"TEXCOORD", 1, GpuFormat_R32G32Float, 0, 24}};
// Both colours precede the texture coordinates, so these start at 12 + 4 + 4 = 20.
const CGpuInputElementDesc kLayoutVTCC[] = {{"POSITION", 0, GpuFormat_R32G32B32Float, 0, 0},
                                            {"COLOR", 0, GpuFormat_B8G8R8A8, 0, 12},
                                            {"COLOR", 1, GpuFormat_B8G8R8A8, 0, 16},
                                            {"TEXCOORD", 0, GpuFormat_R32G32Float, 0, 20}};

// Carries the element count beside the pointer, since the array's length is lost once it decays to
// one.
struct CLayoutRow
{
  const CGpuInputElementDesc* m_pElements;
  uint32_t m_uCount;
};
// Rows follow the order of VertexFormat, the same order as kVertexShaders. MakeVertexProgram picks
// the layout by format number, so moving a row in just one table pairs a shader with the wrong
// layout.
const CLayoutRow kLayouts[VertexFormat_Count] = {
    {kLayoutV, 1}, {kLayoutVC, 2}, {kLayoutVT, 2}, {kLayoutVTC, 3}, {kLayoutVTT, 3}, {kLayoutVTTC, 4}, {kLayoutVTCC, 4},
};

// One strip through all quads: 0, 1, 2, 3, 3, then f, f, f+1, f+2, f+3, f+3
// for f = 4k; the repeats make the degenerate joins.
std::vector<uint32_t> MakeQuadIndices()
{
  // The first quad needs no leading repeat, so it has five indices where the later ones have six.
  // N quads give 6N - 1 indices, for example 11 for two.
  std::vector<uint32_t> indices = {0, 1, 2, 3, 3};
  indices.reserve(kQuadIndexCount);
  // For k = 1 the strip goes on 3, 3, 4, 4, 5, 6, 7, 7. The triangles across the join repeat an
  // index and have no area; 4, 5, 6 and 5, 6, 7 then draw the quad. Six indices per step start
  // each quad at an even position, which keeps its winding the same.
  for (uint32_t k = 1; k < static_cast<uint32_t>(kQuadIndexQuads); ++k)
  {
    uint32_t f = 4 * k;
    for (uint32_t index : {f, f, f + 1, f + 2, f + 3, f + 3})
      indices.push_back(index);
  }
  return indices;
}
} // namespace

// The returned pointer refers to a constant table and is not the caller's to free. A format out of
// range gives null and a count of 0.
const CGpuInputElementDesc* VertexFormatInputLayout(int format, uint32_t& count)
{
  if (format < 0 || format >= VertexFormat_Count)
  {
    count = 0;
    return nullptr;
  }
  count = kLayouts[format].m_uCount;
  return kLayouts[format].m_pElements;
}

// Needs m_spDevice to be set already. It stops at the first failure and returns false, leaving the
// objects made so far in their members. LoadBuiltInPrograms indexes the program lists sized at the
// end, so it has to come after a successful call.
bool CRendererD3D::CreatePipelineObjects()
{
  CGpuDevice& device = *m_spDevice;
  CGpuRasterizerDesc rasterizer;
  rasterizer.m_eFill = GpuFill_Solid;
  // With culling off, quads mirrored by a negative scale still draw, and the winding setting below
  // has no effect on which faces appear.
  rasterizer.m_eCull = GpuCull_None;
  rasterizer.m_bFrontCounterClockwise = false;
  rasterizer.m_bDepthClip = false;
  if (!GpuSucceeded(device.CreateRasterizerState(rasterizer, m_spRasterizerState)))
    return false;

  // On the shader side GlobalBuffer takes 3 x 64 bytes of matrices, 16 of colour, 64 of clip
  // planes and 16 for the last four scalars: 288. CGlobalConstants has to agree with that order
  // and packing.
  CGpuBufferDesc constants;
  constants.m_uByteWidth = sizeof(CGlobalConstants);
  constants.m_eUsage = GpuUsage_Default;
  constants.m_uBindFlags = GpuBind_ConstantBuffer;
  VFATAL_ASSERT(GpuSucceeded(device.CreateBuffer(constants, nullptr, m_spConstantBuffer)));
  // Should the fatal report return, this test keeps a null buffer from being used below.
  if (!m_spConstantBuffer)
    return false;
  m_spConstantBuffer->SetDebugName("Global");
  ++m_Stats.m_iBufferCreations;

  // Dynamic usage with CPU write access lets the buffer be refilled through Map. It starts without
  // data, so vertices must be written before they are drawn.
  CGpuBufferDesc vertices;
  vertices.m_uByteWidth = kDynamicVertexBytes;
  vertices.m_eUsage = GpuUsage_Dynamic;
  vertices.m_uBindFlags = GpuBind_VertexBuffer;
  vertices.m_uCpuAccess = GpuCpuAccess_Write;
  if (!GpuSucceeded(device.CreateBuffer(vertices, nullptr, m_spDynamicVertexBuffer)))
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 81);
  if (!m_spDynamicVertexBuffer)
    return false;
  m_spDynamicVertexBuffer->SetDebugName("Dyn Vertices");
  ++m_Stats.m_iBufferCreations;

  std::vector<uint32_t> indices = MakeQuadIndices();
  CGpuBufferDesc indexDesc;
  indexDesc.m_uByteWidth = static_cast<uint32_t>(indices.size() * sizeof(uint32_t));
  // An immutable buffer must get its contents at creation and cannot be changed afterwards, hence
  // the initial data passed along.
  indexDesc.m_eUsage = GpuUsage_Immutable;
  indexDesc.m_uBindFlags = GpuBind_IndexBuffer;
  CGpuSubresourceData initial;
  initial.m_pData = indices.data();
  if (!GpuSucceeded(device.CreateBuffer(indexDesc, &initial, m_spQuadIndexBuffer)))
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 104);
  if (!m_spQuadIndexBuffer)
    return false;
  m_spQuadIndexBuffer->SetDebugName("Quad Indices");
  m_iQuadIndexCount = static_cast<int32_t>(indices.size());
  ++m_Stats.m_iBufferCreations;

  for (int mode = 0; mode < kBlendStateCount; ++mode)
  {
    // Shares the pointer instead of creating a second state. Alpha's index is lower than Stroke's,
    // so its state already exists when the loop gets here.
    if (mode == DrawMode_Stroke)
    {
      m_aspBlendStates[mode] = m_aspBlendStates[DrawMode_Alpha];
      continue;
    }
    const CBlendRow& row = kBlendRows[mode];
    CGpuBlendDesc blend;
    blend.m_Target0.m_bBlendEnable = row.m_bEnable;
    blend.m_Target0.m_eBlendOp = row.m_eOp;
    blend.m_Target0.m_eBlendOpAlpha = row.m_eOp;
    blend.m_Target0.m_eSrcBlend = row.m_eSrc;
    blend.m_Target0.m_eDestBlend = row.m_eDest;
    blend.m_Target0.m_eSrcBlendAlpha = row.m_eSrcAlpha;
    blend.m_Target0.m_eDestBlendAlpha = row.m_eDestAlpha;
    blend.m_Target0.m_uWriteMask = kGpuColorWriteAll;
    if (!GpuSucceeded(device.CreateBlendState(blend, m_aspBlendStates[mode])))
      return false;
    m_aspBlendStates[mode]->SetDebugName(row.m_pName);
  }

  // Index = addressing + 3 x filtering, made in the order 0, 3, 1, 4, 2, 5,
  // then the level-0 ones (6, 7, 8) for draws that magnify at every pixel.
  static const GpuAddress s_aAddressing[3] = {GpuAddress_Clamp, GpuAddress_Border, GpuAddress_Wrap};
  // The first and third filters are equal; what sets samplers 6 to 8 apart from 0 to 2 is the
  // level limit below.
  static const GpuFilter s_aFilters[3] = {GpuFilter_MinMagLinearMipPoint, GpuFilter_MinMagMipLinear,
                                          GpuFilter_MinMagLinearMipPoint};
  // Index 5, for instance, gives 5 / 3 = 1, linear between mip levels too, and 5 % 3 = 2, wrap.
  for (int index : {0, 3, 1, 4, 2, 5, 6, 7, 8})
  {
    CGpuSamplerDesc sampler;
    sampler.m_eFilter = s_aFilters[index / 3];
    // A maximum level of 0 holds sampling to the largest mip. The other samplers keep the
    // description's default limit.
    if (index >= 6)
      sampler.m_fMaxLod = 0.0f;
    sampler.m_eAddressU = sampler.m_eAddressV = sampler.m_eAddressW = s_aAddressing[index % 3];
    sampler.m_fMipLodBias = 0.0f;
    sampler.m_uMaxAnisotropy = 1;
    sampler.m_eComparison = GpuComparison_Never;
    sampler.m_fMinLod = 0.0f;
    if (!GpuSucceeded(device.CreateSamplerState(sampler, m_aspSamplers[index])))
      return false;
  }

  // The slots start empty and LoadBuiltInPrograms fills them by index, so the lists must have
  // their full size first.
  m_lVertexPrograms.assign(VertexFormat_Count, CVertexProgram());
  m_lPixelPrograms.assign(kPixelProgramSlots, nullptr);
  return true;
}

void CRendererD3D::CreateDynamicBuffer(std::shared_ptr<CGpuBuffer>& buffer, uint32_t bindFlags, GpuUsage usage, uint32_t cpuAccess,
                                       uint32_t bytes)
{
  // The main thread may call without the render lock; GL needs the context.
  RenderLock lock(this);
  // Drops the caller's old reference first, so that old and new storage need not exist together
  // when this was the last one.
  buffer.reset();
  CGpuBufferDesc desc;
  desc.m_uByteWidth = bytes;
  desc.m_eUsage = usage;
  desc.m_uBindFlags = bindFlags;
  desc.m_uCpuAccess = cpuAccess;
  if (!m_spDevice || !GpuSucceeded(m_spDevice->CreateBuffer(desc, nullptr, buffer)))
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 81);
  ++m_Stats.m_iBufferCreations;
}

// The data must provide at least the given number of bytes. The two fatal calls carry different
// numbers, which tells a missing device from a failed creation.
void CRendererD3D::CreateStaticBuffer(std::shared_ptr<CGpuBuffer>& buffer, uint32_t bindFlags, const void* data, uint32_t bytes)
{
  RenderLock lock(this);
  buffer.reset();
  CGpuBufferDesc desc;
  desc.m_uByteWidth = bytes;
  desc.m_eUsage = GpuUsage_Immutable;
  desc.m_uBindFlags = bindFlags;
  CGpuSubresourceData initial;
  initial.m_pData = data;
  if (!m_spDevice)
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 104);
  else if (!GpuSucceeded(m_spDevice->CreateBuffer(desc, &initial, buffer)))
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 110);
  ++m_Stats.m_iBufferCreations;
}

// Copies through a temporary staging buffer, since a buffer made for GPU use cannot be mapped for
// reading. The destination must have room for the given bytes.
void CRendererD3D::ReadBackBuffer(CGpuBuffer* buffer, void* destination, uint32_t bytes)
{
  RenderLock lock;
  std::shared_ptr<CGpuBuffer> staging;
  CGpuBufferDesc desc;
  desc.m_uByteWidth = bytes;
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  if (!m_spDevice || !m_spContext || !buffer || !GpuSucceeded(m_spDevice->CreateBuffer(desc, nullptr, staging)))
  {
    FatalAssert("Vantro/Renders/D3D/RendererD3D", 139);
    return;
  }
  // CopyResource copies whole resources of equal size, so the byte count must be the source
  // buffer's full width.
  m_spContext->CopyResource(staging.get(), buffer);
  CGpuMappedSubresource mapped;
  // Mapping for read without flags waits until the GPU has finished the copy. If it fails, the
  // destination stays untouched and there is nothing to unmap.
  if (!GpuSucceeded(m_spContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped)))
    return;
  memcpy(destination, mapped.m_pData, bytes);
  m_spContext->Unmap(staging.get(), 0);
}
