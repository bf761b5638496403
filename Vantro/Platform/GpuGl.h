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
// Whether every texel of the rows has full alpha; false for formats without
// an alpha byte (their texels sample as opaque, but are not drawn as such).
bool GlTexelsOpaque(GpuFormat format, const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch);

enum GlNameKind
{
  GlName_Buffer,
  GlName_Texture,
  GlName_Framebuffer,
  GlName_Sampler,
  GlName_Shader,
  GlName_Program,
  GlName_VertexArray,
  GlName_Query,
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
// The immediate context, or null.
CGpuContext* GlImmediate();
void GlLabel(GLenum identifier, GLuint name, const std::string& label);
// Drains the GL error flags; the first one found, or GL_NO_ERROR.
GLenum GlTakeError();
// A GLSL stage compiled from plain source (the benches' own programs); 0
// when it does not compile.
GLuint GlCompileStage(GLenum stage, const char* source);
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
  GLuint m_uCopyWriteBuffer;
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

// Dynamic buffers of at least this size are mapped persistently when they can be.
constexpr uint32_t kGlPersistentMinBytes = 65536;
// True when the driver offers glBufferStorage and it is allowed.
bool GlUsePersistentMapping();
// Binds GL_COPY_WRITE_BUFFER unless the name is bound there already.
void GlBindCopyWrite(GLuint name);

// Fences of a persistently mapped buffer written as a ring. The writer goes
// forward through segments; the segments it leaves get one fence, and
// writing into a segment again waits first for the fence of its last use,
// so no write ever lands on bytes a queued draw still reads.
struct CGpuRingFences
{
  static constexpr uint32_t kSegments = 16;
  static constexpr uint32_t kQueue = 2 * kSegments;

  explicit CGpuRingFences(uint32_t bufferBytes) : m_uSegmentBytes((bufferBytes + kSegments - 1) / kSegments) {}
  // Before the bytes [offset, offset + size) are written; discard starts a new lap.
  void BeforeWrite(uint32_t offset, uint32_t size, bool discard);
  void Release(uint32_t generation);

  uint32_t m_uSegmentBytes;
  // Serial of the fence whose signal frees each segment; 0 for none.
  uint64_t m_auSegmentFence[kSegments] = {};
  // Segments written since their last fence; -1 for none.
  int32_t m_iOpenFirst = -1;
  int32_t m_iOpenLast = -1;
  uint64_t m_uIssued = 0;
  uint64_t m_uDone = 0;
  struct CFence
  {
    uint64_t m_uSerial;
    GLsync m_pSync;
  };
  CFence m_aQueue[kQueue] = {};
  uint32_t m_uHead = 0;
  uint32_t m_uCount = 0;
  // Fence waits that blocked so far (a fence found signalled is none).
  uint64_t m_uWaits = 0;

private:
  // Fences the open segments up to last; those after it stay open.
  void Close(int32_t last);
  void WaitFor(uint64_t serial);
};
