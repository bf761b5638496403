#pragma once
// Inside the GPU layer only: the GL side shared by Gpu.cpp, GpuContext.cpp
// and GpuSwapChain.cpp.

#include <epoxy/gl.h>

#include "Vantro/Platform/Gpu.h"
#include "Vantro/Platform/GpuProgram.h"

struct CGlFormat
{
  GLenum m_eInternal = 0;
  GLenum m_eFormat = 0; // pixel transfer format; 0 for block formats
  GLenum m_eType = 0;
};
// False for formats no texture of this layer can have.
bool GlTextureFormat(GpuFormat format, CGlFormat& out);

enum GlNameKind
{
  GlName_Buffer,
  GlName_Texture,
  GlName_Framebuffer,
  GlName_Sampler,
  GlName_Shader,
  GlName_Program,
  GlName_VertexArray,
};
// Deletes at once on the attached thread, else queues it for the next attach.
// Names of an older context are dropped.
void GlReleaseName(GlNameKind kind, uint32_t name, uint32_t generation);
void GlReleaseSync(void* sync, uint32_t generation);

// True on the attached thread; elsewhere an assertion (once per call site
// kind) and false.
bool GlCheckThread(const char* operation);
uint32_t GlGeneration();
// The immediate context objects report their release to.
void GlSetImmediate(CGpuContext* context);
void GlLabel(GLenum identifier, GLuint name, const std::string& label);
// Drains the GL error flags; the first one found, or GL_NO_ERROR.
GLenum GlTakeError();
// The result a GL error stands for.
GpuResult GlErrorResult(GLenum error);

// Units 0 to kGlDrawUnits - 1 serve draws; the scratch unit serves uploads
// and copies.
constexpr GLuint kGlDrawUnits = 16;
constexpr GLuint kGlScratchUnit = 31;

// What GL has bound, so that unchanged bindings cost no call. Deleting a
// name makes GL unbind it, so every deletion invalidates these.
struct CGlBindings
{
  GLuint m_auUnitTexture[kGlDrawUnits];
  GLuint m_auUnitSampler[kGlDrawUnits];
  GLuint m_uProgram;
  // Whether GL_CLIP_DISTANCE0-3 are on; -1 unknown.
  int m_iClipDistances;
  void Invalidate();
};
CGlBindings& GlBindings();

// One linked pair. Unit k of m_lUnits samples texture slot m_uTextureSlot of
// stage m_uStage with the sampler of m_uSamplerSlot.
struct CGpuLinkedProgram
{
  struct CUnit
  {
    uint8_t m_uStage;
    uint8_t m_uTextureSlot;
    uint8_t m_uSamplerSlot;
  };
  GLuint m_uProgram = 0;
  // The vertex stage writes gl_ClipDistance: clip distances 0-3 are enabled.
  bool m_bClipDistances = false;
  std::vector<CUnit> m_lUnits;
};
// Links the pair; null (logged) when GL refuses.
CGpuLinkedProgram* GlLinkProgram(const CGpuShader& vertex, const CGpuProgramInfo& vertexInfo, const CGpuShader& pixel,
                                 const CGpuProgramInfo& pixelInfo, const std::string& names);
// Uniform-block binding point of a stage's constant-buffer slot.
inline GLuint GlBlockBinding(uint32_t stage, uint32_t slot) { return stage * kGpuConstantBufferSlots + slot; }
