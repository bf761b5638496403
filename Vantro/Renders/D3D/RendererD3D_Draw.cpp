// Draw set-up: the current target, matrices and constants, programs,
// textures, samplers and blend state, each bound only when it changed; and
// the vertex ring's reservations.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/System.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Roughly 1/255, so a colour byte of 0 becomes 0 and 255 becomes 1.
constexpr float kByteToUnit = 0.003921569f;
// Indexed by an image's m_uFormat. The kind found here goes to PixelProgramFor to choose the
// built-in pixel program, so a new format needs its entry in the matching place; an entry left off
// the end would silently read as 0.
constexpr int kTextureKinds[ImageFormat_Count] = {1, 3, 2, 2, 0, 0, 3, 1, 3, 2, 1, 1};

// The image properties a set-up depends on besides its address.
constexpr uint32_t kSetupImageFlags = ImageFlag_Premultiplied | ImageFlag_Grey | ImageFlag_TransparentBorder | ImageFlag_Wrap;

// Whether its texture is opaque: a draw of it may be copied instead of blended.
constexpr uint32_t kSetupOpaqueTexture = 0x100000;

// Packs into one word what can change about an image while its address stays the same, so that
// SetupUnchanged can compare a single integer. The format sits from bit 24 up and opacity in bit
// 20: format 2 with an opaque texture and none of the listed flags gives 0x02100000. No image
// gives 0.
uint32_t SetupImageState(const CImageD3D* image)
{
  if (!image)
    return 0;
  const bool opaque = image->m_spTexture && image->m_spTexture->IsOpaque();
  return (image->m_uFlags & kSetupImageFlags) | (opaque ? kSetupOpaqueTexture : 0u) | (static_cast<uint32_t>(image->m_uFormat) << 24);
}

// The colour holds alpha in its top byte, then red, green and blue, while the output order is red,
// green, blue, alpha: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void ColourToFloats(Color32 colour, float (&out)[4])
{
  out[0] = static_cast<float>((colour >> 16) & 0xFF) * kByteToUnit;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) * kByteToUnit;
  out[2] = static_cast<float>(colour & 0xFF) * kByteToUnit;
  out[3] = static_cast<float>((colour >> 24) & 0xFF) * kByteToUnit;
}
} // namespace

// A null image or an out-of-range format yields kind 0, which keeps the table lookup within
// bounds.
int TextureKindOf(const CImageD3D* image)
{
  if (!image || image->m_uFormat >= ImageFormat_Count)
    return 0;
  int kind = kTextureKinds[image->m_uFormat];
  // The grey flag splits kind 3 in two: a grey image of that kind reports 4, a value the table
  // itself does not hold.
  return kind == 3 && (image->m_uFlags & ImageFlag_Grey) ? 4 : kind;
}

// Makes the cache forget what is bound by giving each entry a value that the next comparison
// should not match, so the following draw binds everything again. Call it whenever the context's
// state may have changed behind the cache's back.
void CRendererD3D::ResetStateCache()
{
  m_iTransformIdCounter = -1;
  if (m_spContext)
  {
    // The draw set-up below does not bind the rasterizer state, the strip topology or constant
    // buffer 0 again, so they are put in place here.
    m_spContext->RSSetState(m_spRasterizerState.get());
    m_spContext->IASetPrimitiveTopology(GpuTopology_TriangleStrip);
    CGpuBuffer* global = m_spConstantBuffer.get();
    m_spContext->VSSetConstantBuffers(0, 1, &global);
    m_spContext->PSSetConstantBuffers(0, 1, &global);
  }
  m_pBoundPixelProgram = nullptr;
  m_pBoundVertexProgram = nullptr;
  m_pBoundLayout = nullptr;
  m_pBoundBlendState = nullptr;
  m_pBoundVertexUniforms = nullptr;
  m_pBoundPixelUniforms = nullptr;
  // The old image pointers stay in the array but must not be believed while this is false; the
  // next BindTexturesAndSamplers fills all three slots again.
  m_bBoundImagesValid = false;
  // Sampler indices start at 0, so -1 matches none of them.
  for (int32_t& sampler : m_aiBoundSamplers)
    sampler = -1;
  m_iBoundVertexFormat = -1;
  m_bQuadIndicesBound = false;
  m_uBoundStripVertices = 0;
  m_uBoundStripStride = 0;
  m_uBoundStripIndices = 0;
  // A clip mask sent by SelectPipelineState has at most four bits, so all ones cannot equal it and
  // the next mask is sent.
  m_uBoundClipMask = ~0u;
  m_LastSetup.m_bValid = false;
  m_iLastWorldId = -1;
  m_iLastViewId = -1;
  // The aspect of a real target is positive, so a negative one forces the matrices to be written
  // again.
  m_fLastAspect = -1.0f;
  m_uLastColour = 0xCDCDCDCD;
  m_pBoundRenderTarget = nullptr;
}

// The cache identifies images by address alone. Dropping an image here keeps a later one created
// at the same address from being mistaken for it. Nothing is unbound on the context itself.
void CRendererD3D::ForgetImage(const CImageD3D* image)
{
  if (m_pBoundRenderTarget == image)
    m_pBoundRenderTarget = nullptr;
  m_LastSetup.m_bValid = false;
  // One match is enough to distrust the whole set, because the three slots are compared and bound
  // together.
  for (CImageD3D* bound : m_apBoundImages)
  {
    if (bound == image)
      m_bBoundImagesValid = false;
  }
}

void CRendererD3D::BindRenderTarget()
{
  if (m_iRenderTargetCount == 0)
  {
    ReportAssert("Vantro/Renders/D3D/RendererD3D", 1665);
    return;
  }
  if (m_iRefusedTargets > 0)
  {
    // The target the caller wanted was refused: no output at all, so that
    // a draw cannot land in the target below it.
    VASSERT(false);
    if (m_pBoundRenderTarget && m_spContext)
      m_spContext->OMSetRenderTargets(0, nullptr);
    // With no target recorded, the next accepted one differs from the cache and gets bound.
    m_pBoundRenderTarget = nullptr;
    return;
  }
  CImageD3D* top = m_apRenderTargets[m_iRenderTargetCount - 1];
  if (top == m_pBoundRenderTarget || !m_spContext)
    return;
  // Needed because the loop below can empty a texture slot. Say image A is drawn into B, then A is
  // cleared, then A is drawn into B again: the parameters and target match the remembered set-up,
  // yet A is no longer bound as a texture.
  m_LastSetup.m_bValid = false;
  // Direct3D unbinds a texture that becomes the output; so do we.
  for (uint32_t slot = 0; slot < 3; ++slot)
  {
    if (m_bBoundImagesValid && m_apBoundImages[slot] == top)
    {
      CGpuShaderResourceView* none = nullptr;
      m_spContext->PSSetShaderResources(slot, 1, &none);
      m_apBoundImages[slot] = nullptr;
    }
  }
  CGpuRenderTargetView* view = top->m_spRenderTargetView.get();
  m_spContext->OMSetRenderTargets(1, &view);
  CGpuViewport viewport;
  viewport.m_fWidth = static_cast<float>(top->m_iWidth);
  viewport.m_fHeight = static_cast<float>(top->m_iHeight);
  m_spContext->RSSetViewports(1, &viewport);
  m_pBoundRenderTarget = top;
  // Set at binding time, before any draw, so whatever is drawn while the target stays bound is
  // already covered.
  top->m_uFlags |= ImageFlag_GpuNewer;
  ++m_Stats.m_iRenderTargetChanges;
}

// Binds the target first, which also records it as the output, then clears its view directly. An
// empty target stack or a target without a view is reported and leaves the contents alone.
void CRendererD3D::ClearRenderTarget(Color32 colour)
{
  BindRenderTarget();
  CImageD3D* top = GetCurrentRenderTarget();
  if (!top)
  {
    ReportAssert("Vantro/RenderDef", 296);
    return;
  }
  if (!top->m_spRenderTargetView || !m_spContext)
  {
    ReportAssert("Vantro/Renders/D3D/RendererD3D", 1508);
    return;
  }
  float values[4];
  ColourToFloats(colour, values);
  m_spContext->ClearRenderTargetView(top->m_spRenderTargetView.get(), values);
  ++m_Stats.m_iClears;
  // Clearing a view covers the whole texture whatever the viewport is, so the texture's size is
  // counted here and not the image's.
  GetFrameProfile().AddClearedPixels(static_cast<uint64_t>(top->m_iTextureWidth) *
                                     static_cast<uint64_t>(top->m_iTextureHeight));
  // BindRenderTarget sets this flag when the target changes; clearing one that is already bound
  // has to set it as well.
  top->m_uFlags |= ImageFlag_GpuNewer;
}

// Gives the index of the first vertex of the latest AllocVertices reservation and binds the ring
// if the format changed. The ring is bound at offset 0, so the byte start must be a multiple of
// the stride: a start of 480 with a stride of 24 gives vertex 20. An unknown format, with stride
// 0, gives 0.
int CRendererD3D::GetVertexStart(VertexFormat format)
{
  int stride = VertexFormatStride(format);
  if (stride == 0)
    return 0;
  if (m_iBoundVertexFormat != format && m_spContext)
  {
    CGpuBuffer* ring = m_spDynamicVertexBuffer.get();
    uint32_t strides = static_cast<uint32_t>(stride), offsets = 0;
    m_spContext->IASetVertexBuffers(0, 1, &ring, &strides, &offsets);
    m_iBoundVertexFormat = format;
    // Vertex slot 0 now holds the ring, so the strip binding remembered for it no longer stands.
    m_uBoundStripVertices = 0;
    ++m_Stats.m_iVertexBufferChanges;
  }
  return m_iAllocStart / stride;
}

// Brings the context to the state one draw needs. The target comes first, since the aspect ratio
// and the comparison with the last set-up depend on it; then the matrices; then either the short
// path or a full SelectPipelineState. The slot 0 sampler is settled last on both paths.
void CRendererD3D::SetupDraw(VertexFormat format, const CDrawParams& params, bool magnified)
{
  BindRenderTarget();
  CImageD3D* target = GetCurrentRenderTarget();
  if (!target || format < 0 || format >= VertexFormat_Count)
    return;
  float aspect = static_cast<float>(target->m_iWidth) / static_cast<float>(target->m_iHeight);
  const CTransformEntry& world = m_WorldStack.Top();
  const CTransformEntry& view = m_ViewStack.Top();
  bool changed = false;
  // Matrices are compared by the id of their stack entry, not by content, so a changed matrix must
  // carry a new id or the old one stays in use.
  if (world.m_iId != m_iLastWorldId || view.m_iId != m_iLastViewId || aspect != m_fLastAspect)
  {
    // On this side vectors are rows and the translation is in row 3, as VerticesMagnify shows; the
    // constant buffer takes the transposed form.
    m_Constants.m_World = Matrix4Transpose(world.m_Matrix);
    m_Constants.m_View = Matrix4Transpose(view.m_Matrix);
    m_Constants.m_Projection = Matrix4Transpose(MakeProjection(m_fCameraZ, aspect));
    m_iLastWorldId = world.m_iId;
    m_iLastViewId = view.m_iId;
    m_fLastAspect = aspect;
    changed = true;
  }
  // The common case, a draw like the one before: nothing to select again,
  // at most the new matrices to upload.
  if (SetupUnchanged(format, params))
  {
    // The colour and clip rectangle are known to match here, so the matrices are the sole reason
    // to upload.
    if (changed)
      UpdateGlobalConstants(true, false);
    // Whether a draw magnifies is not part of the comparison, so two otherwise equal draws may
    // still need different samplers.
    BindSlotZeroSampling(params, magnified);
    return;
  }
  SelectPipelineState(target, format, params, changed);
  BindSlotZeroSampling(params, magnified);
  CLastSetup& last = m_LastSetup;
  // Draws with a custom or forced mode are never remembered, so each one goes through the full
  // selection, including its own uniforms.
  last.m_bValid = params.m_eMode >= 0 && params.m_eMode < kBuiltInDrawModes && m_iForcedDrawMode == -1;
  last.m_iFormat = format;
  last.m_Params = params;
  last.m_pTarget = m_pBoundRenderTarget;
  // Recorded after the selection because that is where dirty images are uploaded; the state kept
  // is that of the texture actually drawn.
  for (int slot = 0; slot < 3; ++slot)
    last.m_auImageState[slot] = SetupImageState(params.m_apTextures[slot]);
  last.m_bTrilinear = m_bTrilinearFiltering;
}

// Compares everything SelectPipelineState bases its choices on with what the last remembered draw
// used. Matrices and magnification are left out because SetupDraw handles them separately. Any new
// input to the selection must be added here, or draws will keep stale state.
bool CRendererD3D::SetupUnchanged(VertexFormat format, const CDrawParams& params) const
{
  const CLastSetup& last = m_LastSetup;
  if (!last.m_bValid || last.m_iFormat != format || last.m_pTarget != m_pBoundRenderTarget || m_iForcedDrawMode != -1 ||
      params.m_eMode != last.m_Params.m_eMode || params.m_uColour != last.m_Params.m_uColour ||
      m_bTrilinearFiltering != last.m_bTrilinear || m_iClipMask != m_iCurrentClipMask ||
      memcmp(m_afClipRect, m_afCurrentClipRect, sizeof(m_afClipRect)) != 0)
    return false;
  for (int slot = 0; slot < 3; ++slot)
  {
    const CImageD3D* image = params.m_apTextures[slot];
    if (image != last.m_Params.m_apTextures[slot])
      return false;
    // A dirty image has to reach BindTexturesAndSamplers to be uploaded. The packed state catches
    // an image whose address is the same but whose format, flags or opacity changed, since those
    // steer the program and blend choice.
    if (image && ((image->m_uFlags & ImageFlag_Dirty) || SetupImageState(image) != last.m_auImageState[slot]))
      return false;
  }
  return true;
}

namespace
{
// These share m_uFlags with the blend mode in bits 16 to 23: 0x01020000 asks for mode 2 and for
// texture format tracking.
constexpr uint32_t kCustomTracksTextureFormat = 1u << 24;
constexpr uint32_t kCustomVertexUniforms = 1u << 25;
constexpr uint32_t kCustomPixelUniforms = 1u << 26;

int CustomBlendMode(const CustomDrawModeRecord& record)
{
  int mode = static_cast<int>((record.m_uFlags >> 16) & 0xFF);
  if (mode >= kBuiltInDrawModes)
  {
    VASSERT(false);
    // The result indexes the blend state table, so a number outside the built-in modes is replaced
    // by plain alpha.
    return DrawMode_Alpha;
  }
  return mode;
}
} // namespace

// The pair's own buffer as constant buffer 1 of the stages it asks for.
static void BindCustomUniforms(CRendererD3D& renderer, const CustomDrawModeRecord& record, int stages)
{
  // In stages, 1 stands for vertex, 2 for pixel and 3 for both. A stage gets the buffer when the
  // caller asks for it and the record's flags do too; otherwise its slot 1 keeps what it had.
  CGpuBuffer* buffer = record.m_spConstantBuffer.get();
  if (!buffer || !renderer.m_spContext)
    return;
  if ((stages & 1) && (record.m_uFlags & kCustomVertexUniforms) && renderer.m_pBoundVertexUniforms != buffer)
  {
    renderer.m_spContext->VSSetConstantBuffers(1, 1, &buffer);
    renderer.m_pBoundVertexUniforms = buffer;
  }
  if ((stages & 2) && (record.m_uFlags & kCustomPixelUniforms) && renderer.m_pBoundPixelUniforms != buffer)
  {
    renderer.m_spContext->PSSetConstantBuffers(1, 1, &buffer);
    renderer.m_pBoundPixelUniforms = buffer;
  }
}

// Whether a built-in program's every pixel comes out at full alpha. Blended
// (straight or premultiplied) such a pixel replaces what is below exactly, so
// the draw may copy instead, which spares reading the target back.
bool CRendererD3D::DrawsOpaque(const CImageD3D* image, VertexFormat format, int pixelProgram) const
{
  // The colour is the constant one: vertex colours may vary.
  if ((format != VertexFormat_V && format != VertexFormat_VT && format != VertexFormat_VTT) || (m_uDrawColour >> 24) != 0xFF)
    return false;
  switch (pixelProgram)
  {
  case 0: // ps_solid: the colour
  case 3: // ps_lum_tex: grey times the colour, the colour's alpha
    return true;
  case 1: // ps_tex: the texel times the colour; a transparent border samples clear texels
    return image && image->m_spTexture && image->m_spTexture->IsOpaque() && !(image->m_uFlags & ImageFlag_TransparentBorder);
  // Programs not proven opaque, including a number that names none, keep their blending, which is
  // slower but gives the right picture.
  default:
    return false;
  }
}

// Decides programs, layout and blend from the draw's own mode, lets a forced mode override parts
// of that, and then binds what differs from the cache. The order matters: textures are uploaded
// before their opacity is asked for, and the constants are updated before the clip mask is read.
void CRendererD3D::SelectPipelineState(CImageD3D*, VertexFormat format, const CDrawParams& params, bool matricesChanged)
{
  // DrawsOpaque and UpdateGlobalConstants read the colour from this member, so it has to be set
  // before either runs.
  m_uDrawColour = params.m_uColour;
  BindTexturesAndSamplers(params);
  CImageD3D* image = params.m_apTextures[0];
  const int kind = TextureKindOf(image);
  // Gives null for a program number outside the loaded list; the binding code below then clears
  // the stage.
  auto builtInPixel = [&](int mode) -> CGpuPixelShader* {
    int program = PixelProgramFor(mode, kind);
    return program >= 0 && program < static_cast<int>(m_lPixelPrograms.size()) ? m_lPixelPrograms[program].get() : nullptr;
  };
  auto record = [&](int mode) -> const CustomDrawModeRecord* {
    // For a mode below the first custom one this subtraction wraps to a huge index, but the test
    // on the mode rejects it before it is used.
    size_t index = static_cast<size_t>(mode - DrawMode_FirstCustom);
    if (mode < DrawMode_FirstCustom || index >= m_lCustomDrawModes.size())
      return nullptr;
    return &m_lCustomDrawModes[index];
  };
  // SetupDraw has already checked the format against the enum; this guards against a program list
  // shorter than that.
  const CVertexProgram* builtInVertex = format < static_cast<int>(m_lVertexPrograms.size()) ? &m_lVertexPrograms[format] : nullptr;
  CGpuVertexShader* vertex = builtInVertex ? builtInVertex->m_spShader.get() : nullptr;
  CGpuInputLayout* layout = builtInVertex ? builtInVertex->m_spLayout.get() : nullptr;
  bool customVertex = false;
  // Takes the shader and layout together, as a layout belongs to its vertex program. Null, or a
  // record without a vertex program, brings back the built-in pair. customVertex is kept in step
  // because the clip mask below depends on it.
  auto useVertexOf = [&](const CustomDrawModeRecord* custom) {
    customVertex = custom && custom->m_spVertexProgram;
    if (customVertex)
    {
      vertex = custom->m_spVertexProgram.get();
      layout = custom->m_spLayout.get();
    }
    else
    {
      vertex = builtInVertex ? builtInVertex->m_spShader.get() : nullptr;
      layout = builtInVertex ? builtInVertex->m_spLayout.get() : nullptr;
    }
  };

  CGpuPixelShader* pixel = nullptr;
  int blend = DrawMode_Alpha;
  bool track = false;
  int mode = params.m_eMode;
  if (mode >= 0 && mode < kBuiltInDrawModes)
  {
    pixel = builtInPixel(mode);
    blend = mode;
  }
  else if (const CustomDrawModeRecord* custom = record(mode))
  {
    pixel = custom->m_spPixelProgram.get();
    BindCustomUniforms(*this, *custom, 3);
    useVertexOf(custom);
    blend = CustomBlendMode(*custom);
    track = (custom->m_uFlags & kCustomTracksTextureFormat) != 0;
  }
  else
  {
    VASSERT(false);
    pixel = builtInPixel(DrawMode_Alpha);
  }

  const int forced = m_iForcedDrawMode;
  if (forced >= 0 && forced < kBuiltInDrawModes)
  {
    if (m_iForcedStages & 2)
      pixel = builtInPixel(forced);
    else
      useVertexOf(nullptr);
    // The forced mode's blend applies whichever stage is forced.
    blend = forced;
  }
  else if (forced >= kBuiltInDrawModes)
  {
    const CustomDrawModeRecord* custom = record(forced);
    VASSERT(custom);
    // Forcing the pixel stage brings the record's blend along. Forcing the vertex stage alone
    // leaves the blend of the draw's own mode in place.
    if (custom && (m_iForcedStages & 2))
    {
      BindCustomUniforms(*this, *custom, 2);
      pixel = custom->m_spPixelProgram.get();
      blend = CustomBlendMode(*custom);
    }
    if (custom && (m_iForcedStages & 1))
    {
      BindCustomUniforms(*this, *custom, 1);
      useVertexOf(custom);
    }
    if (custom)
      track = (custom->m_uFlags & kCustomTracksTextureFormat) != 0;
  }

  if (m_spContext)
  {
    // An empty slot is bound every time: a null cache entry means unknown.
    if (pixel != m_pBoundPixelProgram || !pixel)
    {
      m_spContext->PSSetShader(pixel);
      m_pBoundPixelProgram = pixel;
      ++m_Stats.m_iPixelProgramChanges;
    }
    if (vertex != m_pBoundVertexProgram || !vertex)
    {
      m_spContext->VSSetShader(vertex);
      m_pBoundVertexProgram = vertex;
      ++m_Stats.m_iVertexProgramChanges;
    }
    if (layout != m_pBoundLayout || !layout)
    {
      m_spContext->IASetInputLayout(layout);
      m_pBoundLayout = layout;
      ++m_Stats.m_iLayoutChanges;
    }
  }
  // Must come after BindTexturesAndSamplers, because format tracking looks at the image in slot 0,
  // and before the clip mask, because this call refreshes m_iCurrentClipMask.
  UpdateGlobalConstants(matricesChanged, track);
  // A built-in vertex program's clip distance k is its plane's dot product,
  // and a plane whose mask bit is clear is zero: it clips nothing, so GL
  // need not clip against it. A custom program may compute its own.
  uint32_t clipMask = customVertex ? 0xFu : static_cast<uint32_t>(m_iCurrentClipMask) & 0xFu;
  if (m_spContext && clipMask != m_uBoundClipMask)
  {
    m_spContext->SetClipDistanceMask(clipMask);
    m_uBoundClipMask = clipMask;
  }
  // Colours already multiplied by alpha must not be multiplied again by the blend, so plain alpha
  // becomes its premultiplied counterpart.
  if (blend == DrawMode_Alpha && image && (image->m_uFlags & ImageFlag_Premultiplied))
    blend = DrawMode_PreMulAlpha;
  // Replaces a blend by a copy where the result is the same. Mode alpha with format VT, colour
  // 0xFFFFFFFF, pixel program 1 and an opaque texture without a transparent border ends as
  // DrawMode_Copy; colour 0x80FFFFFF stays blended. Custom and forced modes are excluded because
  // their pixel output is not known here.
  if ((blend == DrawMode_Alpha || blend == DrawMode_PreMulAlpha) && forced < 0 && mode < kBuiltInDrawModes &&
      DrawsOpaque(image, format, PixelProgramFor(mode, kind)))
    blend = DrawMode_Copy;
  CGpuBlendState* state = m_aspBlendStates[blend].get();
  if (m_spContext && (state != m_pBoundBlendState || !state))
  {
    m_spContext->OMSetBlendState(state, nullptr, 0xFFFFFFFF);
    m_pBoundBlendState = state;
    ++m_Stats.m_iBlendChanges;
  }
}

void CRendererD3D::BindTexturesAndSamplers(const CDrawParams& params)
{
  CImageD3D* const* images = params.m_apTextures;
  // Uploads come before the early return below, which compares addresses and would not notice new
  // contents.
  for (int slot = 0; slot < 3; ++slot)
  {
    if (images[slot] && (images[slot]->m_uFlags & ImageFlag_Dirty))
      images[slot]->Upload();
  }
  if (m_bBoundImagesValid && images[0] == m_apBoundImages[0] && images[1] == m_apBoundImages[1] && images[2] == m_apBoundImages[2])
    return;
  if (!m_spContext)
    return;
  CGpuShaderResourceView* views[3];
  int32_t samplers[3];
  for (int slot = 0; slot < 3; ++slot)
  {
    CImageD3D* image = images[slot];
    views[slot] = image ? image->m_spShaderView.get() : nullptr;
    if (!image)
    {
      // An empty slot keeps its sampler, so going from one texture to none does not cause a
      // sampler change.
      samplers[slot] = m_aiBoundSamplers[slot];
      continue;
    }
    // This is the ordinary filtered choice; BindSlotZeroSampling may replace it for slot 0 once
    // the draw is known to magnify.
    samplers[slot] = SamplerIndexFor(*image, false);
  }
  m_spContext->PSSetShaderResources(0, 3, views);
  for (int slot = 0; slot < 3; ++slot)
    m_apBoundImages[slot] = images[slot];
  m_bBoundImagesValid = true;
  ++m_Stats.m_iTextureChanges;
  if (samplers[0] != m_aiBoundSamplers[0] || samplers[1] != m_aiBoundSamplers[1] || samplers[2] != m_aiBoundSamplers[2])
  {
    CGpuSamplerState* states[3];
    for (int slot = 0; slot < 3; ++slot)
    {
      // A negative index is left from ResetStateCache when a slot has had no image since, and it
      // binds no sampler.
      states[slot] = samplers[slot] >= 0 ? m_aspSamplers[samplers[slot]].get() : nullptr;
      m_aiBoundSamplers[slot] = samplers[slot];
    }
    m_spContext->PSSetSamplers(0, 3, states);
    ++m_Stats.m_iSamplerChanges;
  }
}

// The samplers form three groups of three: from 0 plain filtering, from 3 trilinear, from 6 level
// 0. Within a group come the default addressing, transparent border and wrap. Wrap with trilinear
// is 2 + 3 = 5; a transparent border at level 0 is 1 + 6 = 7. The border wins over wrap if both
// flags are set, and level 0 wins over trilinear.
int CRendererD3D::SamplerIndexFor(const CImageD3D& image, bool levelZero) const
{
  const int addressing = (image.m_uFlags & ImageFlag_TransparentBorder) ? 1 : (image.m_uFlags & ImageFlag_Wrap) ? 2 : 0;
  return addressing + (levelZero ? 6 : m_bTrilinearFiltering ? 3 : 0);
}

// Where every pixel magnifies, the driver would pick level 0 with the
// magnification filter anyway: the level-0 sampler gives the same texels
// without it working out a level per pixel. Built-in programs only: they
// sample slot 0 at the vertices' own coordinates.
void CRendererD3D::BindSlotZeroSampling(const CDrawParams& params, bool magnified)
{
  // Works from the cached binding, so it has to follow the texture set-up. If slot 0 does not hold
  // this draw's image, the sampler is left alone.
  const CImageD3D* image = m_apBoundImages[0];
  if (!m_spContext || !m_bBoundImagesValid || !image || image != params.m_apTextures[0])
    return;
  const bool builtIn = params.m_eMode >= 0 && params.m_eMode < kBuiltInDrawModes && m_iForcedDrawMode < 0;
  // When a magnified draw is followed by one that is not, this computes the filtered index again,
  // so the level 0 sampler does not linger.
  const int index = SamplerIndexFor(*image, magnified && builtIn);
  if (index == m_aiBoundSamplers[0])
    return;
  CGpuSamplerState* state = m_aspSamplers[index].get();
  m_spContext->PSSetSamplers(0, 1, &state);
  m_aiBoundSamplers[0] = index;
  ++m_Stats.m_iSamplerChanges;
}

namespace
{
// Whether a triangle (screen pixels, texels) steps less than kMost texels per
// pixel along both screen axes, both coordinates summed: that bounds the
// driver's level whichever length of the step it takes. A triangle of no
// area covers no pixel and says nothing.
bool TriangleMagnifies(const float (&sx)[4], const float (&sy)[4], const float (&tu)[4], const float (&tv)[4], int a, int b, int c,
                       bool& covers)
{
  constexpr float kMost = 0.99f; // below one, with room for the driver's rounding
  // The e values are two triangle edges in pixels and the f values the same edges in texels, both
  // measured from corner a.
  const float e1x = sx[b] - sx[a], e1y = sy[b] - sy[a], e2x = sx[c] - sx[a], e2y = sy[c] - sy[a];
  const float f1u = tu[b] - tu[a], f1v = tv[b] - tv[a], f2u = tu[c] - tu[a], f2v = tv[c] - tv[a];
  const float det = e1x * e2y - e1y * e2x;
  // Returns true so that one flat triangle does not spoil the batch, but leaves covers unset.
  if (det == 0.0f)
    return true;
  // Solves for the texel step per pixel from the two edges. Corners (0,0), (100,0), (0,100) with
  // texels (0,0), (50,0), (0,50) give det 10000 and dudx = 50 * 100 / 10000 = 0.5, likewise dvdy,
  // so the triangle magnifies. With 100 texels instead of 50 the step is 1.0, above kMost, and it
  // does not. Reversed winding flips the sign of both numerator and det and changes nothing.
  const float dudx = (f1u * e2y - f2u * e1y) / det, dvdx = (f1v * e2y - f2v * e1y) / det;
  const float dudy = (f2u * e1x - f1u * e2x) / det, dvdy = (f2v * e1x - f1v * e2x) / det;
  covers = true;
  return std::fabs(dudx) + std::fabs(dvdx) <= kMost && std::fabs(dudy) + std::fabs(dvdy) <= kMost;
}
} // namespace

// Projects the vertices as the built-in vertex set-up would and tests each triangle's texel step.
// A single failing triangle makes the answer false, which merely keeps the ordinary sampler, so
// every doubtful case returns false.
bool CRendererD3D::VerticesMagnify(const uint8_t* vertices, int stride, int texOffset, int count, MagnifyTriangles triangles,
                                   const CImageD3D* image) const
{
  constexpr int kMostVertices = 1024; // a bound on the check's cost
  const CImageD3D* target = GetCurrentRenderTarget();
  // A texture with fewer than two mip levels has no level to choose, so the check would gain
  // nothing. The four-vertex limit for AnyOfFour comes from the position arrays below.
  if (!vertices || texOffset < 0 || !image || !image->m_spTexture || image->m_spTexture->GetDesc().m_uMipLevels < 2 || !target ||
      target->m_iWidth < 1 || target->m_iHeight < 1 || count < 3 || count > kMostVertices ||
      (triangles == Magnify_AnyOfFour && count > 4))
    return false;
  const float aspect = static_cast<float>(target->m_iWidth) / static_cast<float>(target->m_iHeight);
  const CMatrix4 m = Matrix4Multiply(Matrix4Multiply(m_WorldStack.Top().m_Matrix, m_ViewStack.Top().m_Matrix),
                                     MakeProjection(m_fCameraZ, aspect));
  const float halfWidth = 0.5f * static_cast<float>(target->m_iWidth), halfHeight = 0.5f * static_cast<float>(target->m_iHeight);
  const float texelsU = static_cast<float>(image->m_iTextureWidth), texelsV = static_cast<float>(image->m_iTextureHeight);
  // Screen and texel positions of the last vertices (all four for AnyOfFour).
  float sx[4] = {}, sy[4] = {}, tu[4] = {}, tv[4] = {};
  float firstW = 0.0f;
  bool covers = false;
  for (int i = 0; i < count; ++i)
  {
    float position[3], uv[2];
    const uint8_t* vertex = vertices + static_cast<size_t>(i) * static_cast<size_t>(stride);
    // Each vertex starts with three position floats. Copying avoids assuming that the bytes are
    // aligned for floats.
    memcpy(position, vertex, sizeof(position));
    memcpy(uv, vertex + texOffset, sizeof(uv));
    float clip[4];
    for (int j = 0; j < 4; ++j)
      clip[j] = position[0] * m.m_af[0][j] + position[1] * m.m_af[1][j] + position[2] * m.m_af[2][j] + m.m_af[3][j];
    // Written as a negated comparison so that a w that is not a number is rejected too, along with
    // points at or behind the eye.
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
      return false;
    if (i == 0)
      firstW = clip[3];
    else if (std::fabs(clip[3] - firstW) > 1e-5f * firstW)
      return false; // not facing the screen: the step varies over a triangle
    // Strips and quads need just the last three vertices, kept in a ring: vertex 4 goes to entry
    // 1, while vertices 2 and 3 are in entries 2 and 0.
    const int k = triangles == Magnify_AnyOfFour ? i : i % 3;
    // The viewport's centre offset and its downward y are left out: the test uses differences and
    // absolute values, which neither affects.
    sx[k] = clip[0] / clip[3] * halfWidth;
    sy[k] = clip[1] / clip[3] * halfHeight;
    tu[k] = uv[0] * texelsU;
    tv[k] = uv[1] * texelsV;
    // A strip's triangle ends at every vertex from the third; quads' at the third and fourth of each.
    if (triangles == Magnify_AnyOfFour || i < 2 || (triangles == Magnify_Quads && i % 4 < 2))
      continue;
    // For quads this runs at vertices 2 and 3 of each four, giving triangles 0-1-2 and 1-2-3, so
    // none spans two quads.
    if (!TriangleMagnifies(sx, sy, tu, tv, (i - 2) % 3, (i - 1) % 3, k, covers))
      return false;
  }
  if (triangles == Magnify_AnyOfFour)
  {
    // Whatever the indices make of them: every triangle of the corners.
    const int corners[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    // With three vertices the first row is the one triangle there is; the other rows would read
    // the unset fourth corner.
    for (int t = 0; t < (count == 4 ? 4 : 1); ++t)
    {
      if (!TriangleMagnifies(sx, sy, tu, tv, corners[t][0], corners[t][1], corners[t][2], covers))
        return false;
    }
  }
  // Stays false when every triangle was flat, since nothing was then shown about the sampling.
  return covers;
}

// Reads the vertices back from the mapped ring, so call it after they are written and before
// EndVertexWrite. Formats marked -1 have no texture coordinates, and VerticesMagnify turns them
// down.
bool CRendererD3D::RingDrawMagnifies(VertexFormat format, int count, const CDrawParams& params, bool quads) const
{
  // The offset of the first texture coordinates in each vertex format.
  static constexpr int kTexOffsets[VertexFormat_Count] = {-1, -1, 12, 16, 12, 16, 20};
  if (format < 0 || format >= VertexFormat_Count || !m_bVerticesMapped)
    return false;
  return VerticesMagnify(m_pMappedVertices, VertexFormatStride(format), kTexOffsets[format], count,
                         quads ? Magnify_Quads : Magnify_Strip, params.m_apTextures[0]);
}

// Compares the colour, clip planes and, on request, texture format with the last values, and
// uploads the whole block once if anything differs. The caller passes changed as true when it has
// already written new matrices into the block.
void CRendererD3D::UpdateGlobalConstants(bool changed, bool trackTextureFormat)
{
  if (m_uDrawColour != m_uLastColour)
  {
    ColourToFloats(m_uDrawColour, m_Constants.m_afConstantColor);
    m_uLastColour = m_uDrawColour;
    changed = true;
  }
  if (m_iClipMask != m_iCurrentClipMask || memcmp(m_afClipRect, m_afCurrentClipRect, sizeof(m_afClipRect)) != 0)
  {
    // These copies are what SetupUnchanged compares against and what the clip mask is taken from,
    // so they must move together with the planes.
    memcpy(m_afCurrentClipRect, m_afClipRect, sizeof(m_afClipRect));
    m_iCurrentClipMask = m_iClipMask;
    // A point is kept where dot(plane, point) >= 0; a zero plane keeps everything.
    const float left = m_afClipRect[0], top = m_afClipRect[1], right = m_afClipRect[2], bottom = m_afClipRect[3];
    // Mask bits 0 to 3 stand for top, right, bottom and left. With left = 10, a point at x = 15
    // gives 15 - 10 = 5 and is kept, while x = 4 gives -6 and is cut.
    const float planes[4][4] = {{0, 1, 0, -top}, {-1, 0, 0, right}, {0, -1, 0, bottom}, {1, 0, 0, -left}};
    for (int k = 0; k < 4; ++k)
    {
      bool on = (m_iClipMask & (1 << k)) != 0;
      for (int i = 0; i < 4; ++i)
        m_Constants.m_aafClipPlanes[k][i] = on ? planes[k][i] : 0.0f;
    }
    changed = true;
  }
  if (trackTextureFormat)
  {
    const CImageD3D* image = m_bBoundImagesValid ? m_apBoundImages[0] : nullptr;
    // Shifted by one so that 0 can mean no image in slot 0, distinct from format 0.
    uint32_t format = image ? image->m_uFormat + 1 : 0;
    if (format != m_Constants.m_uTextureFormat)
    {
      m_Constants.m_uTextureFormat = format;
      changed = true;
    }
  }
  if (changed && m_spContext && m_spConstantBuffer)
  {
    m_spContext->UpdateSubresource(m_spConstantBuffer.get(), 0, nullptr, &m_Constants, 0, 0);
    ++m_Stats.m_iConstantUploads;
  }
}

// The vertex ring -------------------------------------------------------------------

void* CRendererD3D::AllocVertices(int bytes, VertexFormat format)
{
  // Reserves a range of the ring and returns memory to write the vertices to; EndVertexWrite must
  // follow before they are drawn. When the ring cannot serve the request, the caller gets ordinary
  // memory instead and can write without checking.
  const int stride = VertexFormatStride(format);
  // This warns once but does not refuse the request; the real limit is kDynamicVertexBytes,
  // checked further down.
  if (bytes >= kLargeVertexAllocation && !m_bLargeAllocWarned)
  {
    const char* text = "Requested vertex buffer larger than 64k. This will crash the PS4. Content needs to be fixed.\n\n"
                       "This message is only shown once. Please restart the game to see it in other locations.";
    m_bLargeAllocWarned = 1;
    if (g_pSystem)
      g_pSystem->ShowMessage(text);
    else
      LogLine(text);
  }
  if (m_bVerticesMapped)
  {
    // The last reservation was never flushed; its vertices are given up.
    VASSERT(false);
    EndVertexWrite();
  }
  // At least one byte is allocated, so a zero or negative size still yields a usable pointer. The
  // memory is reused by the next request that ends up here, so the pointer must not be kept.
  auto sink = [this](int size) {
    m_lVertexSink.resize(static_cast<size_t>(std::max(size, 1)));
    m_bVertexSinkInUse = true;
    return static_cast<void*>(m_lVertexSink.data());
  };
  if (stride == 0 || bytes <= 0 || bytes > kDynamicVertexBytes)
  {
    VASSERT(false);
    return sink(bytes);
  }
  if (!m_spContext || !m_spDynamicVertexBuffer)
    return sink(bytes);

  int start, end;
  GpuMap map = GpuMap_WriteNoOverwrite;
  // A true result switches to a discarding map, which supplies fresh memory while the GPU may
  // still read the old. Otherwise the no-overwrite map promises that bytes used by earlier draws
  // are left untouched, which holds as long as the caller stays within the reserved range.
  if (ReserveVertexRange(m_iAllocEnd, bytes, stride, kDynamicVertexBytes, start, end))
  {
    // Makes the next GetVertexStart bind the ring again and the next SetupDraw take the full path.
    m_iBoundVertexFormat = -1;
    m_pBoundVertexProgram = nullptr;
    m_LastSetup.m_bValid = false;
    map = GpuMap_WriteDiscard;
  }
  // Stored before mapping, so a failed map still uses up its range. GetVertexStart derives the
  // first vertex from this start.
  m_iAllocStart = start;
  m_iAllocEnd = end;
  CGpuMappedSubresource mapped;
  GpuResult result = m_spContext->MapBufferRange(m_spDynamicVertexBuffer.get(), static_cast<uint32_t>(start),
                                                 static_cast<uint32_t>(bytes), map, mapped);
  ++m_Stats.m_iVertexAllocations;
  if (!GpuSucceeded(result))
  {
    LogPrintF("Could not map the vertex ring (%.8x)", true, static_cast<unsigned>(result));
    return sink(bytes);
  }
  m_bVerticesMapped = true;
  m_bVertexSinkInUse = false;
  // Kept for RingDrawMagnifies; valid until EndVertexWrite unmaps the ring.
  m_pMappedVertices = static_cast<const uint8_t*>(mapped.m_pData);
  return mapped.m_pData;
}

// Closes the latest reservation. True means the vertices are in the ring and can be drawn; false
// means they went to the substitute memory or nothing was open, so there is nothing to draw.
bool CRendererD3D::EndVertexWrite()
{
  if (m_bVertexSinkInUse)
  {
    m_bVertexSinkInUse = false;
    return false;
  }
  if (!m_bVerticesMapped)
    return false;
  m_bVerticesMapped = false;
  // The mapped address is no longer valid after Unmap, so it is dropped together with the flag.
  m_pMappedVertices = nullptr;
  if (m_spContext && m_spDynamicVertexBuffer)
    m_spContext->Unmap(m_spDynamicVertexBuffer.get(), 0);
  return true;
}
