// The immediate context: Direct3D-style bindings kept here and applied to GL
// lazily before each draw, copies and read-backs, maps and clears.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuBlockDecode.h"
#include "Vantro/Platform/GpuGl.h"
#include "Vantro/Platform/GpuPlainFrame.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTRO_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTRO_LEAK_CHECKS 1
#endif
#endif
#ifdef VANTRO_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
enum Dirty : uint32_t
{
  Dirty_Viewport = 0x1,
  Dirty_Rasterizer = 0x2,
  Dirty_Blend = 0x4,
  Dirty_Program = 0x8,
  Dirty_VertexInput = 0x10,
  Dirty_Index = 0x20,
  Dirty_Textures = 0x40,
  Dirty_ClipDistances = 0x80,
  Dirty_All = 0xFF,
};

GLenum GlBlend(GpuBlend blend)
{
  switch (blend)
  {
  case GpuBlend_Zero:
    return GL_ZERO;
  case GpuBlend_One:
    return GL_ONE;
  case GpuBlend_SrcColor:
    return GL_SRC_COLOR;
  case GpuBlend_InvSrcColor:
    return GL_ONE_MINUS_SRC_COLOR;
  case GpuBlend_SrcAlpha:
    return GL_SRC_ALPHA;
  case GpuBlend_InvSrcAlpha:
    return GL_ONE_MINUS_SRC_ALPHA;
  case GpuBlend_DestAlpha:
    return GL_DST_ALPHA;
  case GpuBlend_InvDestAlpha:
    return GL_ONE_MINUS_DST_ALPHA;
  case GpuBlend_DestColor:
    return GL_DST_COLOR;
  case GpuBlend_InvDestColor:
    return GL_ONE_MINUS_DST_COLOR;
  case GpuBlend_BlendFactor:
    return GL_CONSTANT_COLOR;
  case GpuBlend_InvBlendFactor:
    return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum GlBlendOp(GpuBlendOp op)
{
  switch (op)
  {
  case GpuBlendOp_Subtract:
    return GL_FUNC_SUBTRACT;
  case GpuBlendOp_RevSubtract:
    return GL_FUNC_REVERSE_SUBTRACT;
  case GpuBlendOp_Min:
    return GL_MIN;
  case GpuBlendOp_Max:
    return GL_MAX;
  case GpuBlendOp_Add:
  default:
    return GL_FUNC_ADD;
  }
}

GLenum GlTopology(GpuTopology topology)
{
  switch (topology)
  {
  case GpuTopology_PointList:
    return GL_POINTS;
  case GpuTopology_LineList:
    return GL_LINES;
  case GpuTopology_LineStrip:
    return GL_LINE_STRIP;
  case GpuTopology_TriangleList:
    return GL_TRIANGLES;
  case GpuTopology_TriangleStrip:
    return GL_TRIANGLE_STRIP;
  default:
    return 0;
  }
}

// Mesa's llvmpipe loses a few bytes of every shader variant it builds while
// drawing; the leak checker is told to look away from them.
struct CDriverLeakScope
{
#ifdef VANTRO_LEAK_CHECKS
  CDriverLeakScope() { __lsan_disable(); }
  ~CDriverLeakScope() { __lsan_enable(); }
#else
  CDriverLeakScope() {}
  ~CDriverLeakScope() {}
#endif
};

uint32_t LevelSize(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

int RoundToInt(float value) { return static_cast<int>(lroundf(value)); }
} // namespace

struct CGpuContextState
{
  GLuint m_uVertexArray = 0;
  GLuint m_uReadFramebuffer = 0;
  CGpuRenderTargetView* m_pTarget = nullptr;
  int m_iBackBufferHeight = 0; // when the target is the back buffer
  GLenum m_eOrigin = 0;
  CGpuViewport m_Viewport;
  bool m_bHasViewport = false;
  CGpuRect m_Scissor;
  CGpuRasterizerState* m_pRasterizer = nullptr;
  CGpuBlendState* m_pBlend = nullptr;
  float m_afBlendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  GpuTopology m_eTopology = GpuTopology_Undefined;
  CGpuBuffer* m_pVertexBuffer = nullptr;
  uint32_t m_uStride = 0;
  uint32_t m_uVertexOffset = 0;
  CGpuBuffer* m_pIndexBuffer = nullptr;
  GpuFormat m_eIndexFormat = GpuFormat_R32Uint;
  uint32_t m_uIndexOffset = 0;
  CGpuInputLayout* m_pLayout = nullptr;
  CGpuVertexShader* m_pVertexShader = nullptr;
  CGpuPixelShader* m_pPixelShader = nullptr;
  CGpuLinkedProgram* m_pProgram = nullptr;
  CGpuBuffer* m_apConstantBuffers[GpuStage_Count][kGpuConstantBufferSlots] = {};
  CGpuShaderResourceView* m_apViews[GpuStage_Count][kGpuTextureSlots] = {};
  CGpuSamplerState* m_apSamplers[GpuStage_Count][kGpuSamplerSlots] = {};
  uint32_t m_uDirty = Dirty_All;
  uint32_t m_uClipDistanceMask = 0xF;
  uint32_t m_uEnabledAttributes = 0;
  // Read-backs and copies reuse this; it grows to the largest one.
  std::vector<uint8_t> m_lScratch;
};

CGpuContext::CGpuContext() : m_pState(new CGpuContextState())
{
  CGpuContextState& state = *m_pState;
  glGenVertexArrays(1, &state.m_uVertexArray);
  glBindVertexArray(state.m_uVertexArray);
  glGenFramebuffers(1, &state.m_uReadFramebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Direct3D neither dithers nor tests depth without a depth target.
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  state.m_eOrigin = GL_UPPER_LEFT;
  GlSetImmediate(this);
}

CGpuContext::~CGpuContext()
{
  GlSetImmediate(nullptr);
  GlReleaseName(GlName_Framebuffer, m_pState->m_uReadFramebuffer, m_uGeneration);
  GlReleaseName(GlName_VertexArray, m_pState->m_uVertexArray, m_uGeneration);
}

void CGpuContext::ForgetObject(const CGpuObject* object)
{
  CGpuContextState& state = *m_pState;
  auto forget = [object, &state](auto*& slot, uint32_t dirty) {
    if (slot && static_cast<const CGpuObject*>(slot) == object)
    {
      slot = nullptr;
      state.m_uDirty |= dirty;
    }
  };
  forget(state.m_pTarget, 0);
  forget(state.m_pRasterizer, Dirty_Rasterizer);
  forget(state.m_pBlend, Dirty_Blend);
  forget(state.m_pVertexBuffer, Dirty_VertexInput);
  forget(state.m_pIndexBuffer, Dirty_Index);
  forget(state.m_pLayout, Dirty_VertexInput);
  forget(state.m_pVertexShader, Dirty_Program);
  if (state.m_pPixelShader && static_cast<const CGpuObject*>(state.m_pPixelShader) == object)
    state.m_pProgram = nullptr;
  forget(state.m_pPixelShader, Dirty_Program);
  for (uint32_t stage = 0; stage < GpuStage_Count; ++stage)
  {
    for (uint32_t slot = 0; slot < kGpuConstantBufferSlots; ++slot)
      forget(state.m_apConstantBuffers[stage][slot], 0);
    for (uint32_t slot = 0; slot < kGpuTextureSlots; ++slot)
      forget(state.m_apViews[stage][slot], Dirty_Textures);
    for (uint32_t slot = 0; slot < kGpuSamplerSlots; ++slot)
      forget(state.m_apSamplers[stage][slot], Dirty_Textures);
  }
}

// State setters ---------------------------------------------------------------

void CGpuContext::BindTargetFramebuffer()
{
  CGpuContextState& state = *m_pState;
  CGpuRenderTargetView* target = state.m_pTarget;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target ? target->m_uFramebuffer : 0);
  // Textures keep Direct3D's rows (row 0 on top, where clip y = +1 goes);
  // the window's framebuffer has GL's, so it is drawn unflipped.
  GLenum origin = target && target->m_spTexture->IsBackBuffer() ? GL_LOWER_LEFT : GL_UPPER_LEFT;
  if (origin != state.m_eOrigin)
  {
    glClipControl(origin, GL_ZERO_TO_ONE);
    state.m_eOrigin = origin;
  }
}

void CGpuContext::OMSetRenderTargets(uint32_t count, CGpuRenderTargetView* const* views)
{
  ++m_uBindingCalls;
  if (!GlCheckThread("OMSetRenderTargets"))
    return;
  CGpuContextState& state = *m_pState;
  VASSERT(count <= 1);
  state.m_pTarget = count > 0 && views ? views[0] : nullptr;
  if (state.m_pTarget && state.m_pTarget->m_spTexture->IsBackBuffer())
  {
    int width;
    Sys_GetDrawableSize(Sys_GlSurfaceWindow(), width, state.m_iBackBufferHeight);
  }
  BindTargetFramebuffer();
  state.m_uDirty |= Dirty_Viewport | Dirty_Rasterizer;
}

void CGpuContext::OMSetBlendState(CGpuBlendState* blend, const float* blendFactor, uint32_t /*sampleMask*/)
{
  ++m_uBindingCalls;
  CGpuContextState& state = *m_pState;
  state.m_pBlend = blend;
  for (int i = 0; i < 4; ++i)
    state.m_afBlendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
  state.m_uDirty |= Dirty_Blend;
}

void CGpuContext::RSSetState(CGpuRasterizerState* rasterizer)
{
  ++m_uBindingCalls;
  m_pState->m_pRasterizer = rasterizer;
  m_pState->m_uDirty |= Dirty_Rasterizer;
}

void CGpuContext::RSSetViewports(uint32_t count, const CGpuViewport* viewports)
{
  ++m_uBindingCalls;
  CGpuContextState& state = *m_pState;
  state.m_bHasViewport = count > 0 && viewports;
  if (state.m_bHasViewport)
    state.m_Viewport = viewports[0];
  state.m_uDirty |= Dirty_Viewport;
}

void CGpuContext::RSSetScissorRects(uint32_t count, const CGpuRect* rects)
{
  ++m_uBindingCalls;
  m_pState->m_Scissor = count > 0 && rects ? rects[0] : CGpuRect();
  m_pState->m_uDirty |= Dirty_Rasterizer;
}

void CGpuContext::IASetPrimitiveTopology(GpuTopology topology)
{
  ++m_uBindingCalls;
  m_pState->m_eTopology = topology;
}

void CGpuContext::IASetVertexBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers, const uint32_t* strides,
                                     const uint32_t* offsets)
{
  ++m_uBindingCalls;
  CGpuContextState& state = *m_pState;
  if (slot != 0 || count == 0)
  {
    VASSERT(count == 0);
    return;
  }
  state.m_pVertexBuffer = buffers ? buffers[0] : nullptr;
  state.m_uStride = strides ? strides[0] : 0;
  state.m_uVertexOffset = offsets ? offsets[0] : 0;
  state.m_uDirty |= Dirty_VertexInput;
}

void CGpuContext::IASetIndexBuffer(CGpuBuffer* buffer, GpuFormat format, uint32_t offset)
{
  ++m_uBindingCalls;
  CGpuContextState& state = *m_pState;
  VASSERT(!buffer || format == GpuFormat_R16Uint || format == GpuFormat_R32Uint);
  state.m_pIndexBuffer = buffer;
  state.m_eIndexFormat = format == GpuFormat_R16Uint ? GpuFormat_R16Uint : GpuFormat_R32Uint;
  state.m_uIndexOffset = offset;
  state.m_uDirty |= Dirty_Index;
}

void CGpuContext::IASetInputLayout(CGpuInputLayout* layout)
{
  ++m_uBindingCalls;
  m_pState->m_pLayout = layout;
  m_pState->m_uDirty |= Dirty_VertexInput;
}

void CGpuContext::VSSetShader(CGpuVertexShader* shader)
{
  ++m_uBindingCalls;
  if (m_pState->m_pVertexShader == shader)
    return;
  m_pState->m_pVertexShader = shader;
  m_pState->m_uDirty |= Dirty_Program;
}

void CGpuContext::PSSetShader(CGpuPixelShader* shader)
{
  ++m_uBindingCalls;
  if (m_pState->m_pPixelShader == shader)
    return;
  m_pState->m_pPixelShader = shader;
  m_pState->m_uDirty |= Dirty_Program;
}

// Constant buffers bind at once: each stage's slots are uniform block bindings of their own.
void CGpuContext::SetConstantBuffers(GpuStage stage, const char* call, uint32_t slot, uint32_t count, CGpuBuffer* const* buffers)
{
  CGpuContextState& state = *m_pState;
  for (uint32_t i = 0; i < count && slot + i < kGpuConstantBufferSlots; ++i)
  {
    CGpuBuffer* buffer = buffers ? buffers[i] : nullptr;
    state.m_apConstantBuffers[stage][slot + i] = buffer;
    if (GlCheckThread(call))
      glBindBufferBase(GL_UNIFORM_BUFFER, GlBlockBinding(stage, slot + i), buffer ? buffer->m_uName : 0);
  }
}

void CGpuContext::VSSetConstantBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers)
{
  ++m_uBindingCalls;
  SetConstantBuffers(GpuStage_Vertex, "VSSetConstantBuffers", slot, count, buffers);
}

void CGpuContext::PSSetConstantBuffers(uint32_t slot, uint32_t count, CGpuBuffer* const* buffers)
{
  ++m_uBindingCalls;
  SetConstantBuffers(GpuStage_Pixel, "PSSetConstantBuffers", slot, count, buffers);
}

void CGpuContext::VSSetShaderResources(uint32_t slot, uint32_t count, CGpuShaderResourceView* const* views)
{
  ++m_uBindingCalls;
  for (uint32_t i = 0; i < count && slot + i < kGpuTextureSlots; ++i)
    m_pState->m_apViews[GpuStage_Vertex][slot + i] = views ? views[i] : nullptr;
  m_pState->m_uDirty |= Dirty_Textures;
}

void CGpuContext::PSSetShaderResources(uint32_t slot, uint32_t count, CGpuShaderResourceView* const* views)
{
  ++m_uBindingCalls;
  for (uint32_t i = 0; i < count && slot + i < kGpuTextureSlots; ++i)
    m_pState->m_apViews[GpuStage_Pixel][slot + i] = views ? views[i] : nullptr;
  m_pState->m_uDirty |= Dirty_Textures;
}

void CGpuContext::VSSetSamplers(uint32_t slot, uint32_t count, CGpuSamplerState* const* samplers)
{
  ++m_uBindingCalls;
  for (uint32_t i = 0; i < count && slot + i < kGpuSamplerSlots; ++i)
    m_pState->m_apSamplers[GpuStage_Vertex][slot + i] = samplers ? samplers[i] : nullptr;
  m_pState->m_uDirty |= Dirty_Textures;
}

void CGpuContext::PSSetSamplers(uint32_t slot, uint32_t count, CGpuSamplerState* const* samplers)
{
  ++m_uBindingCalls;
  for (uint32_t i = 0; i < count && slot + i < kGpuSamplerSlots; ++i)
    m_pState->m_apSamplers[GpuStage_Pixel][slot + i] = samplers ? samplers[i] : nullptr;
  m_pState->m_uDirty |= Dirty_Textures;
}

// Applying state --------------------------------------------------------------

void CGpuContext::ApplyViewport()
{
  CGpuContextState& state = *m_pState;
  CGpuViewport viewport = state.m_Viewport;
  if (!state.m_bHasViewport && state.m_pTarget)
  {
    const CGpuTexture2DDesc& desc = state.m_pTarget->m_spTexture->GetDesc();
    viewport = CGpuViewport();
    viewport.m_fWidth = static_cast<float>(LevelSize(desc.m_uWidth, state.m_pTarget->m_uMipSlice));
    viewport.m_fHeight = static_cast<float>(LevelSize(desc.m_uHeight, state.m_pTarget->m_uMipSlice));
  }
  int x = RoundToInt(viewport.m_fTopLeftX), y = RoundToInt(viewport.m_fTopLeftY);
  int width = RoundToInt(viewport.m_fWidth), height = RoundToInt(viewport.m_fHeight);
  bool flip = state.m_eOrigin == GL_LOWER_LEFT;
  glViewport(x, flip ? state.m_iBackBufferHeight - y - height : y, width, height);
  glDepthRange(viewport.m_fMinDepth, viewport.m_fMaxDepth);
}

void CGpuContext::ApplyRasterizer()
{
  CGpuContextState& state = *m_pState;
  const CGpuRasterizerDesc desc = state.m_pRasterizer ? state.m_pRasterizer->GetDesc() : CGpuRasterizerDesc();
  if (desc.m_eCull == GpuCull_None)
    glDisable(GL_CULL_FACE);
  else
  {
    glEnable(GL_CULL_FACE);
    glCullFace(desc.m_eCull == GpuCull_Front ? GL_FRONT : GL_BACK);
  }
  // Clip control's upper-left origin keeps the winding as Direct3D sees it.
  glFrontFace(desc.m_bFrontCounterClockwise ? GL_CCW : GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, desc.m_eFill == GpuFill_Wireframe ? GL_LINE : GL_FILL);
  if (desc.m_bDepthClip)
    glDisable(GL_DEPTH_CLAMP);
  else
    glEnable(GL_DEPTH_CLAMP);
  if (desc.m_iDepthBias != 0 || desc.m_fSlopeScaledDepthBias != 0.0f)
  {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(desc.m_fSlopeScaledDepthBias, static_cast<float>(desc.m_iDepthBias));
  }
  else
    glDisable(GL_POLYGON_OFFSET_FILL);
  if (desc.m_bMultisample)
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  if (desc.m_bScissor)
  {
    const CGpuRect& rect = state.m_Scissor;
    int height = rect.m_iBottom - rect.m_iTop;
    bool flip = state.m_eOrigin == GL_LOWER_LEFT;
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.m_iLeft, flip ? state.m_iBackBufferHeight - rect.m_iBottom : rect.m_iTop,
              std::max(0, rect.m_iRight - rect.m_iLeft), std::max(0, height));
  }
  else
    glDisable(GL_SCISSOR_TEST);
}

void CGpuContext::ApplyBlend()
{
  CGpuContextState& state = *m_pState;
  const CGpuBlendDesc desc = state.m_pBlend ? state.m_pBlend->GetDesc() : CGpuBlendDesc();
  const CGpuTargetBlendDesc& target = desc.m_Target0;
  if (target.m_bBlendEnable)
  {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GlBlend(target.m_eSrcBlend), GlBlend(target.m_eDestBlend), GlBlend(target.m_eSrcBlendAlpha),
                        GlBlend(target.m_eDestBlendAlpha));
    glBlendEquationSeparate(GlBlendOp(target.m_eBlendOp), GlBlendOp(target.m_eBlendOpAlpha));
    glBlendColor(state.m_afBlendFactor[0], state.m_afBlendFactor[1], state.m_afBlendFactor[2], state.m_afBlendFactor[3]);
  }
  else
    glDisable(GL_BLEND);
  uint8_t mask = target.m_uWriteMask;
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  if (desc.m_bAlphaToCoverage)
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

bool CGpuContext::ApplyProgram()
{
  CGpuContextState& state = *m_pState;
  state.m_pProgram = nullptr;
  CGpuVertexShader* vertex = state.m_pVertexShader;
  CGpuPixelShader* pixel = state.m_pPixelShader;
  if (!vertex || !pixel)
    return false;
  for (CGpuPixelShader::CLinked& linked : pixel->m_lLinked)
  {
    if (linked.m_uVertexSerial == vertex->m_uSerial)
    {
      state.m_pProgram = linked.m_pProgram.get();
      break;
    }
  }
  if (!state.m_pProgram)
  {
    bool known = false;
    for (const CGpuPixelShader::CLinked& linked : pixel->m_lLinked)
      known = known || linked.m_uVertexSerial == vertex->m_uSerial;
    if (known)
      return false; // linking this pair failed before
    std::string names = "'" + vertex->GetDebugName() + "' + '" + pixel->GetDebugName() + "'";
    CGpuLinkedProgram* program = GlLinkProgram(*vertex, *vertex->m_pInfo, *pixel, *pixel->m_pInfo, names);
    pixel->m_lLinked.push_back({vertex->m_uSerial, std::unique_ptr<CGpuLinkedProgram>(program)});
    state.m_pProgram = program;
    if (!program)
      return false;
  }
  CGlBindings& bindings = GlBindings();
  if (bindings.m_uProgram != state.m_pProgram->m_uProgram)
  {
    glUseProgram(state.m_pProgram->m_uProgram);
    bindings.m_uProgram = state.m_pProgram->m_uProgram;
  }
  state.m_uDirty |= Dirty_Textures | Dirty_ClipDistances;
  return true;
}

void CGpuContext::ApplyClipDistances()
{
  CGpuContextState& state = *m_pState;
  // A program that writes no clip distances must not have them enabled.
  int clip = state.m_pProgram && state.m_pProgram->m_bClipDistances ? static_cast<int>(state.m_uClipDistanceMask & 0xF) : 0;
  CGlBindings& bindings = GlBindings();
  if (bindings.m_iClipDistances == clip)
    return;
  for (GLenum k = 0; k < 4; ++k)
  {
    if (clip & (1 << k))
      glEnable(GL_CLIP_DISTANCE0 + k);
    else
      glDisable(GL_CLIP_DISTANCE0 + k);
  }
  bindings.m_iClipDistances = clip;
}

void CGpuContext::SetClipDistanceMask(uint32_t mask)
{
  ++m_uBindingCalls;
  m_pState->m_uClipDistanceMask = mask & 0xF;
  m_pState->m_uDirty |= Dirty_ClipDistances;
}

void CGpuContext::ApplyVertexInput()
{
  CGpuContextState& state = *m_pState;
  uint32_t enabled = 0;
  CGpuBuffer* buffer = state.m_pVertexBuffer;
  if (state.m_pLayout && buffer && buffer->m_uName)
  {
    glBindBuffer(GL_ARRAY_BUFFER, buffer->m_uName);
    GLsizei stride = static_cast<GLsizei>(state.m_uStride);
    for (const CGpuInputLayout::CAttribute& attribute : state.m_pLayout->GetAttributes())
    {
      GLuint location = attribute.m_uLocation;
      const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(state.m_uVertexOffset + attribute.m_uOffset));
      switch (attribute.m_eFormat)
      {
      case GpuFormat_B8G8R8A8:
        // Four bytes B, G, R, A arrive as normalised red, green, blue, alpha.
        glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
        break;
      case GpuFormat_R8G8B8A8:
        glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
        break;
      case GpuFormat_R32Uint:
        glVertexAttribIPointer(location, 1, GL_UNSIGNED_INT, stride, offset);
        break;
      case GpuFormat_R32G32Float:
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, stride, offset);
        break;
      case GpuFormat_R32G32B32Float:
        glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, stride, offset);
        break;
      default:
        glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, stride, offset);
        break;
      }
      enabled |= 1u << location;
    }
  }
  uint32_t changed = enabled ^ state.m_uEnabledAttributes;
  for (GLuint location = 0; changed; ++location, changed >>= 1)
  {
    if (!(changed & 1))
      continue;
    if (enabled & (1u << location))
      glEnableVertexAttribArray(location);
    else
      glDisableVertexAttribArray(location);
  }
  state.m_uEnabledAttributes = enabled;
}

void CGpuContext::ApplyTextures()
{
  CGpuContextState& state = *m_pState;
  if (!state.m_pProgram)
    return;
  CGlBindings& bindings = GlBindings();
  const std::vector<CGpuLinkedProgram::CUnit>& units = state.m_pProgram->m_lUnits;
  for (GLuint unit = 0; unit < units.size(); ++unit)
  {
    const CGpuLinkedProgram::CUnit& use = units[unit];
    CGpuShaderResourceView* view = state.m_apViews[use.m_uStage][use.m_uTextureSlot];
    CGpuSamplerState* sampler = state.m_apSamplers[use.m_uStage][use.m_uSamplerSlot];
    GLuint texture = view ? view->m_spTexture->m_uName : 0;
    GLuint samplerName = sampler ? sampler->m_uName : 0;
    if (bindings.m_auUnitTexture[unit] != texture)
    {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, texture);
      bindings.m_auUnitTexture[unit] = texture;
    }
    if (bindings.m_auUnitSampler[unit] != samplerName)
    {
      glBindSampler(unit, samplerName);
      bindings.m_auUnitSampler[unit] = samplerName;
    }
  }
}

bool CGpuContext::PrepareDraw()
{
  CGpuContextState& state = *m_pState;
  if (!GlCheckThread("Draw") || !state.m_pTarget || GlTopology(state.m_eTopology) == 0)
    return false;
  uint32_t dirty = state.m_uDirty;
  if (dirty & Dirty_Program)
  {
    state.m_uDirty &= ~Dirty_Program;
    ApplyProgram();
    dirty = state.m_uDirty;
  }
  if (!state.m_pProgram)
    return false;
  if (dirty & Dirty_Viewport)
    ApplyViewport();
  if (dirty & Dirty_Rasterizer)
    ApplyRasterizer();
  if (dirty & Dirty_Blend)
    ApplyBlend();
  if (dirty & Dirty_VertexInput)
    ApplyVertexInput();
  if (dirty & Dirty_Index)
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state.m_pIndexBuffer ? state.m_pIndexBuffer->m_uName : 0);
  if (dirty & Dirty_Textures)
    ApplyTextures();
  if (dirty & Dirty_ClipDistances)
    ApplyClipDistances();
  state.m_uDirty = 0;
  return true;
}

void CGpuContext::MarkDrawn()
{
  CGpuContextState& state = *m_pState;
  const uint64_t frame = m_uFrameSerial;
  state.m_pTarget->m_spTexture->m_uDrawnFrame = frame;
  if (m_pRecorder)
    m_pRecorder->Into(*state.m_pTarget->m_spTexture, false);
  for (const CGpuLinkedProgram::CUnit& use : state.m_pProgram->m_lUnits)
  {
    if (CGpuShaderResourceView* view = state.m_apViews[use.m_uStage][use.m_uTextureSlot])
    {
      view->m_spTexture->m_uDrawnFrame = frame;
      if (m_pRecorder)
      {
        const CGpuSamplerState* sampler = state.m_apSamplers[use.m_uStage][use.m_uSamplerSlot];
        m_pRecorder->Sampled(*view->m_spTexture, sampler ? sampler->m_uName : 0);
      }
    }
  }
  for (uint32_t stage = 0; stage < GpuStage_Count; ++stage)
  {
    for (CGpuBuffer* buffer : state.m_apConstantBuffers[stage])
    {
      if (buffer)
        buffer->m_uDrawnFrame = frame;
    }
  }
  if (state.m_pVertexBuffer)
    state.m_pVertexBuffer->m_uDrawnFrame = frame;
  if (state.m_pIndexBuffer)
    state.m_pIndexBuffer->m_uDrawnFrame = frame;
}

void CGpuContext::EndFrame()
{
  m_PresentedWaits = m_FrameWaits;
  m_FrameWaits = CGpuFrameWaits();
  ++m_uFrameSerial;
}

void CGpuContext::CountWait(Wait wait)
{
  CGpuFrameWaits& waits = m_FrameWaits;
  switch (wait)
  {
  case Wait_ReadBack:
    ++(m_iCaptureScopes > 0 ? waits.m_uCaptureReadBacks : waits.m_uReadBacks);
    break;
  case Wait_OwnQueryRead:
    ++waits.m_uOwnQueryReads;
    break;
  case Wait_Flush:
    ++waits.m_uFlushes;
    break;
  case Wait_FenceWait:
    ++waits.m_uFenceWaits;
    break;
  case Wait_WriteInUse:
    ++waits.m_uWritesInUse;
    break;
  }
}

void CGpuContext::Draw(uint32_t vertexCount, uint32_t startVertex)
{
  if (vertexCount == 0 || !PrepareDraw())
    return;
  MarkDrawn();
  CDriverLeakScope scope;
  glDrawArrays(GlTopology(m_pState->m_eTopology), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

void CGpuContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
  CGpuContextState& state = *m_pState;
  if (indexCount == 0 || !state.m_pIndexBuffer || !PrepareDraw())
    return;
  MarkDrawn();
  uint32_t size = state.m_eIndexFormat == GpuFormat_R16Uint ? 2 : 4;
  const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(state.m_uIndexOffset + startIndex * size));
  CDriverLeakScope scope;
  glDrawElementsBaseVertex(GlTopology(state.m_eTopology), static_cast<GLsizei>(indexCount),
                           size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, offset, baseVertex);
}

void CGpuContext::ClearRenderTargetView(CGpuRenderTargetView* view, const float colour[4])
{
  if (!view || !GlCheckThread("ClearRenderTargetView"))
    return;
  view->m_spTexture->m_uDrawnFrame = m_uFrameSerial;
  if (m_pRecorder)
    m_pRecorder->Into(*view->m_spTexture, true);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, view->m_uFramebuffer);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // glClear, not glClearBufferfv: Mesa's offscreen window surfaces ignore
  // the latter.
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  BindTargetFramebuffer();
  m_pState->m_uDirty |= Dirty_Rasterizer | Dirty_Blend;
}

// Maps ------------------------------------------------------------------------

void CGpuRingFences::BeforeWrite(uint32_t offset, uint32_t size, bool discard)
{
  const int32_t first = static_cast<int32_t>(offset / m_uSegmentBytes);
  const int32_t last = static_cast<int32_t>((offset + size - 1) / m_uSegmentBytes);
  // Segments the writer leaves behind get their fence now: every draw that
  // reads them is queued. A write that runs on from the last open segment
  // into the next leaves the ones before it; were they kept open, a lap of
  // such writes would be fenced only at its wrap, by a fence that has the
  // whole frame still to draw, and the wrap would wait for it.
  if (m_iOpenFirst >= 0)
  {
    if (discard || first < m_iOpenFirst || first > m_iOpenLast)
      Close(m_iOpenLast);
    else if (first > m_iOpenFirst)
      Close(first - 1);
  }
  for (int32_t segment = first; segment <= last; ++segment)
  {
    if (m_iOpenFirst >= 0 && segment >= m_iOpenFirst && segment <= m_iOpenLast)
      continue;
    if (m_auSegmentFence[segment] != 0)
    {
      WaitFor(m_auSegmentFence[segment]);
      m_auSegmentFence[segment] = 0;
    }
  }
  if (m_iOpenFirst < 0)
    m_iOpenFirst = first;
  m_iOpenLast = std::max(m_iOpenLast, last);
}

void CGpuRingFences::Close(int32_t last)
{
  if (m_uCount == kQueue)
    WaitFor(m_aQueue[m_uHead].m_uSerial);
  CFence& fence = m_aQueue[(m_uHead + m_uCount) % kQueue];
  fence.m_uSerial = ++m_uIssued;
  fence.m_pSync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ++m_uCount;
  for (int32_t segment = m_iOpenFirst; segment <= last; ++segment)
    m_auSegmentFence[segment] = fence.m_uSerial;
  if (last >= m_iOpenLast)
    m_iOpenFirst = m_iOpenLast = -1;
  else
    m_iOpenFirst = last + 1;
}

void CGpuRingFences::WaitFor(uint64_t serial)
{
  if (serial <= m_uDone)
    return;
  while (m_uCount > 0 && m_aQueue[m_uHead].m_uSerial <= serial)
  {
    CFence& fence = m_aQueue[m_uHead];
    // Fences signal in order: waiting for the newest one needed covers the older ones.
    if (fence.m_uSerial == serial && fence.m_pSync)
    {
      // A fence signalled long ago (the usual lap) costs no wait; only one
      // still pending blocks, and counts.
      GLenum status = glClientWaitSync(fence.m_pSync, 0, 0);
      if (status == GL_TIMEOUT_EXPIRED)
      {
        ++m_uWaits;
        if (CGpuContext* context = GlImmediate())
          context->CountWait(CGpuContext::Wait_FenceWait);
      }
      while (status == GL_TIMEOUT_EXPIRED)
        status = glClientWaitSync(fence.m_pSync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    }
    if (fence.m_pSync)
      glDeleteSync(fence.m_pSync);
    fence = CFence();
    m_uHead = (m_uHead + 1) % kQueue;
    --m_uCount;
  }
  m_uDone = std::max(m_uDone, serial);
}

void CGpuRingFences::Release(uint32_t generation)
{
  for (uint32_t i = 0; i < m_uCount; ++i)
    GlReleaseSync(m_aQueue[(m_uHead + i) % kQueue].m_pSync, generation);
  m_uCount = 0;
}

GpuResult CGpuContext::MapBufferRange(CGpuBuffer* buffer, uint32_t offset, uint32_t size, GpuMap type,
                                      CGpuMappedSubresource& mapped)
{
  mapped = CGpuMappedSubresource();
  if (!GlCheckThread("Map"))
    return kGpuFail;
  if (!buffer || buffer->m_Desc.m_eUsage != GpuUsage_Dynamic || size == 0 || offset > buffer->m_Desc.m_uByteWidth ||
      size > buffer->m_Desc.m_uByteWidth - offset || (type != GpuMap_WriteDiscard && type != GpuMap_WriteNoOverwrite))
    return kGpuInvalidArg;
  if (buffer->m_bMapped)
    return kGpuInvalidCall;
  void* data;
  if (buffer->m_pPersistent)
  {
    // Waits only where the bytes of an earlier lap may still be read.
    buffer->m_pFences->BeforeWrite(offset, size, type == GpuMap_WriteDiscard);
    data = buffer->m_pPersistent + offset;
  }
  else
  {
    GlBindCopyWrite(buffer->m_uName);
    // Discard orphans the storage: draws still reading the old one keep it,
    // and the new one has nothing pending, so neither case ever waits.
    if (type == GpuMap_WriteDiscard)
      glBufferData(GL_COPY_WRITE_BUFFER, buffer->m_Desc.m_uByteWidth, nullptr, GL_STREAM_DRAW);
    data = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (!data)
    {
      GpuResult result = GlErrorResult(GlTakeError());
      return GpuSucceeded(result) ? kGpuFail : result;
    }
  }
  buffer->m_bMapped = true;
  mapped.m_pData = data;
  mapped.m_uRowPitch = size;
  mapped.m_uDepthPitch = size;
  return kGpuOk;
}

GpuResult CGpuContext::Map(CGpuResource* resource, uint32_t subresource, GpuMap type, uint32_t /*flags*/,
                           CGpuMappedSubresource& mapped)
{
  mapped = CGpuMappedSubresource();
  if (!resource)
    return kGpuInvalidArg;
  if (resource->GetKind() == CGpuResource::Kind_Buffer)
  {
    CGpuBuffer* buffer = static_cast<CGpuBuffer*>(resource);
    if (buffer->m_Desc.m_eUsage != GpuUsage_Staging)
      return MapBufferRange(buffer, 0, buffer->m_Desc.m_uByteWidth, type, mapped);
    if (subresource != 0 || buffer->m_bMapped)
      return kGpuInvalidArg;
    buffer->m_bMapped = true;
    mapped.m_pData = buffer->m_lStaging.data();
    mapped.m_uRowPitch = buffer->m_Desc.m_uByteWidth;
    mapped.m_uDepthPitch = buffer->m_Desc.m_uByteWidth;
    return kGpuOk;
  }
  CGpuTexture2D* texture = static_cast<CGpuTexture2D*>(resource);
  const CGpuTexture2DDesc& desc = texture->m_Desc;
  if (desc.m_eUsage != GpuUsage_Staging || subresource >= desc.m_uMipLevels)
    return kGpuInvalidArg;
  uint32_t width = LevelSize(desc.m_uWidth, subresource), height = LevelSize(desc.m_uHeight, subresource);
  mapped.m_pData = texture->m_lStaging.data() + texture->m_lLevelOffsets[subresource];
  mapped.m_uRowPitch = GpuFormatRowBytes(desc.m_eFormat, width);
  mapped.m_uDepthPitch = mapped.m_uRowPitch * GpuFormatRowCount(desc.m_eFormat, height);
  return kGpuOk;
}

void CGpuContext::Unmap(CGpuResource* resource, uint32_t /*subresource*/)
{
  if (!resource || resource->GetKind() != CGpuResource::Kind_Buffer)
    return;
  CGpuBuffer* buffer = static_cast<CGpuBuffer*>(resource);
  if (!buffer->m_bMapped)
    return;
  buffer->m_bMapped = false;
  // A coherent persistent mapping needs no unmap for the GPU to see the writes.
  if (buffer->m_pPersistent || buffer->m_uName == 0 || !GlCheckThread("Unmap"))
    return;
  GlBindCopyWrite(buffer->m_uName);
  if (!glUnmapBuffer(GL_COPY_WRITE_BUFFER))
    LogPrintF("A mapped buffer lost its contents ('%s')", true, buffer->GetDebugName().c_str());
}

// Copies and read-backs -------------------------------------------------------

bool CGpuContext::ReadTexture(CGpuTexture2D* source, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              uint8_t* out, uint32_t rowPitch)
{
  CGpuContextState& state = *m_pState;
  const GpuFormat format = source->m_Desc.m_eFormat;
  const uint32_t rowBytes = GpuFormatRowBytes(format, width);
  const uint32_t rows = GpuFormatRowCount(format, height);
  std::vector<uint8_t>& scratch = state.m_lScratch;

  if (source->IsBackBuffer())
  {
    CountWait(Wait_ReadBack);
    // The window's rows run bottom-up: read them and hand them out top-first.
    int drawableWidth, drawableHeight;
    Sys_GetDrawableSize(Sys_GlSurfaceWindow(), drawableWidth, drawableHeight);
    if (x + width > static_cast<uint32_t>(drawableWidth) || y + height > static_cast<uint32_t>(drawableHeight))
      return false;
    scratch.resize(static_cast<size_t>(rowBytes) * rows);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(static_cast<GLint>(x), drawableHeight - static_cast<GLint>(y + height), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_BYTE, scratch.data());
    for (uint32_t row = 0; row < rows; ++row)
      memcpy(out + static_cast<size_t>(row) * rowPitch, &scratch[static_cast<size_t>(rows - 1 - row) * rowBytes], rowBytes);
    return true;
  }

  CGlFormat gl;
  if (!GlTextureFormat(format, gl))
    return false;
  if (source->m_bDecoded)
  {
    uint32_t levelRowBytes = GpuFormatRowBytes(format, LevelSize(source->m_Desc.m_uWidth, level));
    const uint8_t* kept = source->m_lBlocks.data() + source->m_lBlockOffsets[level];
    size_t skip = GpuFormatRowBytes(format, x);
    for (uint32_t row = 0; row < rows; ++row)
      memcpy(out + static_cast<size_t>(row) * rowPitch, kept + static_cast<size_t>(y / 4 + row) * levelRowBytes + skip, rowBytes);
    return true;
  }
  CountWait(Wait_ReadBack);
  if (GpuFormatIsBlockCompressed(format))
  {
    uint32_t levelWidth = LevelSize(source->m_Desc.m_uWidth, level), levelHeight = LevelSize(source->m_Desc.m_uHeight, level);
    uint32_t levelRowBytes = GpuFormatRowBytes(format, levelWidth);
    scratch.resize(static_cast<size_t>(levelRowBytes) * GpuFormatRowCount(format, levelHeight));
    glActiveTexture(GL_TEXTURE0 + kGlScratchUnit);
    glBindTexture(GL_TEXTURE_2D, source->m_uName);
    glGetCompressedTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), scratch.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t skip = GpuFormatRowBytes(format, x);
    for (uint32_t row = 0; row < rows; ++row)
      memcpy(out + static_cast<size_t>(row) * rowPitch, &scratch[static_cast<size_t>(y / 4 + row) * levelRowBytes + skip], rowBytes);
    return true;
  }

  uint32_t pixelBytes = GpuFormatElementBytes(format);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, state.m_uReadFramebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->m_uName, static_cast<GLint>(level));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  bool direct = rowPitch % pixelBytes == 0;
  glPixelStorei(GL_PACK_ROW_LENGTH, direct ? static_cast<GLint>(rowPitch / pixelBytes) : 0);
  if (!direct)
    scratch.resize(static_cast<size_t>(rowBytes) * rows);
  glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height), gl.m_eFormat,
               gl.m_eType, direct ? out : scratch.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  if (!direct)
  {
    for (uint32_t row = 0; row < rows; ++row)
      memcpy(out + static_cast<size_t>(row) * rowPitch, &scratch[static_cast<size_t>(row) * rowBytes], rowBytes);
  }
  return GlTakeError() == GL_NO_ERROR;
}

void CGpuContext::WriteTexture(CGpuTexture2D* destination, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                               const uint8_t* data, uint32_t rowPitch)
{
  CGlFormat gl;
  const GpuFormat format = destination->m_Desc.m_eFormat;
  if (destination->IsBackBuffer() || !GlTextureFormat(format, gl))
    return;
  const uint32_t rowBytes = GpuFormatRowBytes(format, width);
  const uint32_t rows = GpuFormatRowCount(format, height);
  const uint32_t pixelBytes = GpuFormatElementBytes(format);
  if (rowPitch == 0)
    rowPitch = rowBytes;
  // The driver waits for the queued draws that read the texture or draw into it.
  if (destination->m_uDrawnFrame == m_uFrameSerial)
    CountWait(Wait_WriteInUse);
  glActiveTexture(GL_TEXTURE0 + kGlScratchUnit);
  glBindTexture(GL_TEXTURE_2D, destination->m_uName);
  bool opaque = false;
  if (destination->m_bDecoded)
  {
    // The blocks kept, then the region decoded from them.
    const uint32_t levelRowBytes = GpuFormatRowBytes(format, LevelSize(destination->m_Desc.m_uWidth, level));
    uint8_t* kept = destination->m_lBlocks.data() + destination->m_lBlockOffsets[level] +
                    static_cast<size_t>(y / 4) * levelRowBytes + GpuFormatRowBytes(format, x);
    for (uint32_t row = 0; row < rows; ++row)
      memcpy(kept + static_cast<size_t>(row) * levelRowBytes, data + static_cast<size_t>(row) * rowPitch, rowBytes);
    const GpuFormat texelFormat = GpuDecodedFormat(format);
    CGlFormat texel;
    GlTextureFormat(texelFormat, texel);
    const uint32_t texelPitch = GpuFormatRowBytes(texelFormat, width);
    std::vector<uint8_t>& texels = m_pState->m_lScratch;
    texels.resize(static_cast<size_t>(texelPitch) * height);
    GpuDecodeBlocks(format, kept, levelRowBytes, width, height, texels.data(), texelPitch);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(width), static_cast<GLsizei>(height), texel.m_eFormat, texel.m_eType, texels.data());
    opaque = GlTexelsOpaque(texelFormat, texels.data(), width, height, texelPitch);
  }
  else if (GpuFormatIsBlockCompressed(format))
  {
    if (rowPitch != rowBytes)
    {
      std::vector<uint8_t>& scratch = m_pState->m_lScratch;
      scratch.resize(static_cast<size_t>(rowBytes) * rows);
      for (uint32_t row = 0; row < rows; ++row)
        memcpy(&scratch[static_cast<size_t>(row) * rowBytes], data + static_cast<size_t>(row) * rowPitch, rowBytes);
      data = scratch.data();
    }
    glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                              static_cast<GLsizei>(width), static_cast<GLsizei>(height), gl.m_eInternal,
                              static_cast<GLsizei>(rowBytes * rows), data);
  }
  else
  {
    bool direct = rowPitch % pixelBytes == 0;
    if (!direct)
    {
      std::vector<uint8_t>& scratch = m_pState->m_lScratch;
      scratch.resize(static_cast<size_t>(rowBytes) * rows);
      for (uint32_t row = 0; row < rows; ++row)
        memcpy(&scratch[static_cast<size_t>(row) * rowBytes], data + static_cast<size_t>(row) * rowPitch, rowBytes);
      data = scratch.data();
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, direct ? static_cast<GLint>(rowPitch / pixelBytes) : 0);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(width), static_cast<GLsizei>(height), gl.m_eFormat, gl.m_eType, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    opaque = GlTexelsOpaque(format, data, width, height, direct ? rowPitch : rowBytes);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  const CGpuTexture2DDesc& desc = destination->m_Desc;
  destination->NoteWritten(level, x == 0 && y == 0 && width == LevelSize(desc.m_uWidth, level) && height == LevelSize(desc.m_uHeight, level),
                           opaque);
}

void CGpuContext::UpdateSubresource(CGpuResource* resource, uint32_t subresource, const CGpuBox* box, const void* data,
                                    uint32_t rowPitch, uint32_t /*depthPitch*/)
{
  ++m_uBindingCalls;
  if (!resource || !data || !GlCheckThread("UpdateSubresource"))
    return;
  if (resource->GetKind() == CGpuResource::Kind_Buffer)
  {
    CGpuBuffer* buffer = static_cast<CGpuBuffer*>(resource);
    uint32_t width = buffer->m_Desc.m_uByteWidth;
    uint32_t begin = box ? box->m_uLeft : 0, end = box ? box->m_uRight : width;
    if (buffer->m_Desc.m_eUsage == GpuUsage_Immutable || buffer->m_Desc.m_eUsage == GpuUsage_Dynamic || begin >= end || end > width)
    {
      VASSERT(false);
      return;
    }
    if (buffer->m_Desc.m_eUsage == GpuUsage_Staging)
    {
      memcpy(buffer->m_lStaging.data() + begin, data, end - begin);
      return;
    }
    GlBindCopyWrite(buffer->m_uName);
    if (!buffer->m_lShadow.empty())
    {
      // Constants change between the draws of a frame: the whole buffer goes
      // into fresh storage (orphaning), the queued draws keep the bytes they
      // read, and the write waits for none of them.
      memcpy(buffer->m_lShadow.data() + begin, data, end - begin);
      glBufferData(GL_COPY_WRITE_BUFFER, width, buffer->m_lShadow.data(), GL_DYNAMIC_DRAW);
      return;
    }
    if (buffer->m_uDrawnFrame == m_uFrameSerial)
      CountWait(Wait_WriteInUse);
    glBufferSubData(GL_COPY_WRITE_BUFFER, begin, end - begin, data);
    return;
  }
  CGpuTexture2D* texture = static_cast<CGpuTexture2D*>(resource);
  const CGpuTexture2DDesc& desc = texture->m_Desc;
  if (desc.m_eUsage != GpuUsage_Default || subresource >= desc.m_uMipLevels)
  {
    VASSERT(false);
    return;
  }
  uint32_t width = LevelSize(desc.m_uWidth, subresource), height = LevelSize(desc.m_uHeight, subresource);
  uint32_t left = box ? box->m_uLeft : 0, top = box ? box->m_uTop : 0;
  uint32_t right = box ? box->m_uRight : width, bottom = box ? box->m_uBottom : height;
  if (left >= right || top >= bottom || right > width || bottom > height)
  {
    VASSERT(false);
    return;
  }
  WriteTexture(texture, subresource, left, top, right - left, bottom - top, static_cast<const uint8_t*>(data), rowPitch);
}

void CGpuContext::CopyResource(CGpuResource* destination, CGpuResource* source)
{
  if (!destination || !source || destination->GetKind() != source->GetKind())
  {
    VASSERT(false);
    return;
  }
  if (destination->GetKind() == CGpuResource::Kind_Buffer)
  {
    CGpuBox box;
    box.m_uRight = std::min(static_cast<CGpuBuffer*>(destination)->m_Desc.m_uByteWidth,
                            static_cast<CGpuBuffer*>(source)->m_Desc.m_uByteWidth);
    CopySubresourceRegion(destination, 0, 0, 0, 0, source, 0, &box);
    return;
  }
  const CGpuTexture2DDesc& to = static_cast<CGpuTexture2D*>(destination)->m_Desc;
  const CGpuTexture2DDesc& from = static_cast<CGpuTexture2D*>(source)->m_Desc;
  if (to.m_uWidth != from.m_uWidth || to.m_uHeight != from.m_uHeight || to.m_uMipLevels != from.m_uMipLevels)
  {
    VASSERT(false);
    return;
  }
  for (uint32_t level = 0; level < to.m_uMipLevels; ++level)
    CopySubresourceRegion(destination, level, 0, 0, 0, source, level, nullptr);
}

void CGpuContext::CopySubresourceRegion(CGpuResource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                        uint32_t /*z*/, CGpuResource* source, uint32_t sourceSubresource, const CGpuBox* box)
{
  if (!destination || !source || destination->GetKind() != source->GetKind() || !GlCheckThread("CopySubresourceRegion"))
  {
    VASSERT(destination && source && destination->GetKind() == source->GetKind());
    return;
  }
  if (destination->GetKind() == CGpuResource::Kind_Buffer)
  {
    CGpuBuffer* to = static_cast<CGpuBuffer*>(destination);
    CGpuBuffer* from = static_cast<CGpuBuffer*>(source);
    uint32_t begin = box ? box->m_uLeft : 0, end = box ? box->m_uRight : from->m_Desc.m_uByteWidth;
    if (begin >= end || end > from->m_Desc.m_uByteWidth || x > to->m_Desc.m_uByteWidth || end - begin > to->m_Desc.m_uByteWidth - x)
    {
      VASSERT(false);
      return;
    }
    uint32_t size = end - begin;
    bool toStaging = to->m_Desc.m_eUsage == GpuUsage_Staging, fromStaging = from->m_Desc.m_eUsage == GpuUsage_Staging;
    if (toStaging && fromStaging)
      memmove(to->m_lStaging.data() + x, from->m_lStaging.data() + begin, size);
    else if (toStaging)
    {
      CountWait(Wait_ReadBack);
      glBindBuffer(GL_COPY_READ_BUFFER, from->m_uName);
      glGetBufferSubData(GL_COPY_READ_BUFFER, begin, size, to->m_lStaging.data() + x);
    }
    else if (fromStaging)
    {
      if (to->m_uDrawnFrame == m_uFrameSerial)
        CountWait(Wait_WriteInUse);
      GlBindCopyWrite(to->m_uName);
      glBufferSubData(GL_COPY_WRITE_BUFFER, x, size, from->m_lStaging.data() + begin);
    }
    else
    {
      glBindBuffer(GL_COPY_READ_BUFFER, from->m_uName);
      GlBindCopyWrite(to->m_uName);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, begin, x, size);
    }
    return;
  }

  CGpuTexture2D* to = static_cast<CGpuTexture2D*>(destination);
  CGpuTexture2D* from = static_cast<CGpuTexture2D*>(source);
  const CGpuTexture2DDesc& toDesc = to->m_Desc;
  const CGpuTexture2DDesc& fromDesc = from->m_Desc;
  if (toDesc.m_eFormat != fromDesc.m_eFormat || destinationSubresource >= toDesc.m_uMipLevels ||
      sourceSubresource >= fromDesc.m_uMipLevels || to->IsBackBuffer())
  {
    VASSERT(false);
    return;
  }
  uint32_t fromWidth = LevelSize(fromDesc.m_uWidth, sourceSubresource), fromHeight = LevelSize(fromDesc.m_uHeight, sourceSubresource);
  uint32_t left = box ? box->m_uLeft : 0, top = box ? box->m_uTop : 0;
  uint32_t right = box ? box->m_uRight : fromWidth, bottom = box ? box->m_uBottom : fromHeight;
  uint32_t toWidth = LevelSize(toDesc.m_uWidth, destinationSubresource), toHeight = LevelSize(toDesc.m_uHeight, destinationSubresource);
  if (left >= right || top >= bottom || right > fromWidth || bottom > fromHeight || x + (right - left) > toWidth ||
      y + (bottom - top) > toHeight)
  {
    VASSERT(false);
    return;
  }
  const GpuFormat format = toDesc.m_eFormat;
  uint32_t width = right - left, height = bottom - top;
  uint32_t toPitch = GpuFormatRowBytes(format, toWidth);
  uint32_t fromPitch = GpuFormatRowBytes(format, fromWidth);
  size_t toSkip = static_cast<size_t>(GpuFormatRowCount(format, y)) * toPitch + GpuFormatRowBytes(format, x);
  size_t fromSkip = static_cast<size_t>(GpuFormatRowCount(format, top)) * fromPitch + GpuFormatRowBytes(format, left);
  bool toStaging = toDesc.m_eUsage == GpuUsage_Staging, fromStaging = fromDesc.m_eUsage == GpuUsage_Staging;
  uint8_t* toData = toStaging ? to->m_lStaging.data() + to->m_lLevelOffsets[destinationSubresource] + toSkip : nullptr;
  const uint8_t* fromData = fromStaging ? from->m_lStaging.data() + from->m_lLevelOffsets[sourceSubresource] + fromSkip : nullptr;

  if (toStaging && fromStaging)
  {
    uint32_t rowBytes = GpuFormatRowBytes(format, width);
    for (uint32_t row = 0; row < GpuFormatRowCount(format, height); ++row)
      memmove(toData + static_cast<size_t>(row) * toPitch, fromData + static_cast<size_t>(row) * fromPitch, rowBytes);
  }
  else if (toStaging)
  {
    if (!ReadTexture(from, sourceSubresource, left, top, width, height, toData, toPitch))
      LogPrintF("Reading back '%s' failed", true, from->GetDebugName().c_str());
  }
  else if (fromStaging)
    WriteTexture(to, destinationSubresource, x, y, width, height, fromData, fromPitch);
  else if (!from->IsBackBuffer() && !GpuFormatIsBlockCompressed(format))
  {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_pState->m_uReadFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->m_uName,
                           static_cast<GLint>(sourceSubresource));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glActiveTexture(GL_TEXTURE0 + kGlScratchUnit);
    glBindTexture(GL_TEXTURE_2D, to->m_uName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(destinationSubresource), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLint>(left), static_cast<GLint>(top), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    to->NoteWritten(destinationSubresource, false, false);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
  else
  {
    // Through memory: the back buffer's rows and block formats.
    uint32_t rowBytes = GpuFormatRowBytes(format, width);
    std::vector<uint8_t> staging(static_cast<size_t>(rowBytes) * GpuFormatRowCount(format, height));
    if (ReadTexture(from, sourceSubresource, left, top, width, height, staging.data(), rowBytes))
      WriteTexture(to, destinationSubresource, x, y, width, height, staging.data(), rowBytes);
  }
}

// Queries, state reset, flush -------------------------------------------------

void CGpuContext::Begin(CGpuQuery* query)
{
  if (!query || query->m_eType != GpuQuery_Occlusion || !GlCheckThread("Begin"))
    return;
  glBeginQuery(GL_SAMPLES_PASSED, query->m_uName);
}

void CGpuContext::End(CGpuQuery* query)
{
  if (!query || !GlCheckThread("End"))
    return;
  if (query->m_eType == GpuQuery_Occlusion || query->m_eType == GpuQuery_Timestamp)
  {
    if (query->m_eType == GpuQuery_Occlusion)
      glEndQuery(GL_SAMPLES_PASSED);
    else
      glQueryCounter(query->m_uName, GL_TIMESTAMP);
    query->m_bIssued = true;
    query->m_uEndFrame = m_uFrameSerial;
    return;
  }
  query->m_uEndFrame = m_uFrameSerial;
  if (query->m_pFence)
    glDeleteSync(static_cast<GLsync>(query->m_pFence));
  query->m_pFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

GpuResult CGpuContext::GetData(CGpuQuery* query, bool* done, uint32_t /*flags*/)
{
  if (done)
    *done = false;
  if (!query || !GlCheckThread("GetData"))
    return kGpuFail;
  if (!query->m_pFence)
    return kGpuInvalidCall;
  if (query->m_uEndFrame == m_uFrameSerial)
    CountWait(Wait_OwnQueryRead);
  GLenum status = glClientWaitSync(static_cast<GLsync>(query->m_pFence), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  if (status == GL_WAIT_FAILED)
    return kGpuFail;
  if (status == GL_TIMEOUT_EXPIRED)
    return kGpuFalse;
  if (done)
    *done = true;
  return kGpuOk;
}

GpuResult CGpuContext::GetData(CGpuQuery* query, uint64_t* value, uint32_t /*flags*/)
{
  if (value)
    *value = 0;
  if (!query || !GlCheckThread("GetData"))
    return kGpuFail;
  if (query->m_eType == GpuQuery_Event || !query->m_bIssued)
    return kGpuInvalidCall;
  // A query of a context that is gone never answers.
  if (query->m_uGeneration != Sys_GlContextGeneration())
    return kGpuFail;
  // Even asking whether it is ready makes a software driver flush.
  if (query->m_uEndFrame == m_uFrameSerial)
    CountWait(Wait_OwnQueryRead);
  GLuint ready = 0;
  glGetQueryObjectuiv(query->m_uName, GL_QUERY_RESULT_AVAILABLE, &ready);
  if (!ready)
    return kGpuFalse;
  GLuint64 result = 0;
  glGetQueryObjectui64v(query->m_uName, GL_QUERY_RESULT, &result);
  if (value)
    *value = result;
  return kGpuOk;
}

void CGpuContext::ClearState()
{
  if (!GlCheckThread("ClearState"))
    return;
  CGpuContextState& state = *m_pState;
  GLuint vertexArray = state.m_uVertexArray, readFramebuffer = state.m_uReadFramebuffer;
  GLenum origin = state.m_eOrigin;
  uint32_t enabled = state.m_uEnabledAttributes;
  std::vector<uint8_t> scratch;
  scratch.swap(state.m_lScratch);
  state = CGpuContextState();
  state.m_uVertexArray = vertexArray;
  state.m_uReadFramebuffer = readFramebuffer;
  state.m_eOrigin = origin;
  state.m_uEnabledAttributes = enabled;
  state.m_lScratch.swap(scratch);
  for (uint32_t stage = 0; stage < GpuStage_Count; ++stage)
  {
    for (uint32_t slot = 0; slot < kGpuConstantBufferSlots; ++slot)
      glBindBufferBase(GL_UNIFORM_BUFFER, GlBlockBinding(stage, slot), 0);
  }
  BindTargetFramebuffer();
}

void CGpuContext::Flush()
{
  if (!GlCheckThread("Flush"))
    return;
  CountWait(Wait_Flush);
  glFlush();
}
