/*
 * Checks resource descriptors and turns them into OpenGL objects, and gives their GL names back
 * when the objects die. A device must be created first, and a thread must hold the context through
 * GpuAttachThread before it creates anything that needs GL. Creation checks its arguments, builds
 * the object, collects GL errors and fills the caller's pointer last, so a failed call leaves that
 * pointer null. Destructors may run on a thread without the context: they queue the name, and the
 * next attach deletes it. A shared binding cache saves repeated binds and is reset whenever a name
 * is deleted.
 */
#include "Vantro/Platform/Gpu.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Vantro/Log.h"
#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuBlockDecode.h"
#include "Vantro/Platform/GpuGl.h"

#ifndef GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
#define GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX 0x9047
#endif

namespace
{
// A GL name or sync object whose owner died on a thread without the context, kept until
// DrainPending can delete it.
struct CPendingName
{
  GlNameKind m_eKind;
  uint32_t m_uName;
  // The context creation the name belongs to. DrainPending drops the entry when this no longer
  // matches, because the same number may then name a live object of the newer context.
  uint32_t m_uGeneration;
  // When this is set the entry is a sync object, and the kind and name are not read.
  void* m_pSync;
};

// Guards s_lPending alone. The binding cache and the buffer serial have no lock and rely on the
// context being current on one thread at a time.
std::mutex s_PendingLock;
std::vector<CPendingName> s_lPending;
// A plain pointer that does not own the context. Destructors of other objects use it to reach
// ForgetObject.
CGpuContext* s_pImmediate = nullptr;
bool s_bHasLabels = false;
bool s_bHasBufferStorage = false;
bool s_bAllowPersistent = true;
uint64_t s_uBufferSerial = 0;
// What this layer believes is bound in GL. A bind made past the cache leaves it stale, and a later
// bind could then be skipped wrongly.
CGlBindings s_Bindings;

// Needs the context current on the calling thread. Both release paths for names, the direct one
// and the queued one, end here.
void DeleteNow(GlNameKind kind, GLuint name)
{
  switch (kind)
  {
  case GlName_Buffer:
    glDeleteBuffers(1, &name);
    break;
  case GlName_Texture:
    glDeleteTextures(1, &name);
    break;
  case GlName_Framebuffer:
    glDeleteFramebuffers(1, &name);
    break;
  case GlName_Sampler:
    glDeleteSamplers(1, &name);
    break;
  case GlName_Shader:
    glDeleteShader(name);
    break;
  case GlName_Program:
    glDeleteProgram(name);
    break;
  case GlName_VertexArray:
    glDeleteVertexArrays(1, &name);
    break;
  case GlName_Query:
    glDeleteQueries(1, &name);
    break;
  }
  // GL resets the current context's bindings of a deleted buffer, texture or sampler to 0 and may
  // hand the same number out again. Without this reset the cache could take a new object for the
  // old one and skip its bind.
  s_Bindings.Invalidate();
}

void DrainPending()
{
  std::vector<CPendingName> pending;
  {
    // The list is swapped out under the lock and the GL calls run after it is released, so threads
    // that queue names do not wait for the driver.
    std::lock_guard<std::mutex> lock(s_PendingLock);
    pending.swap(s_lPending);
  }
  uint32_t generation = Sys_GlContextGeneration();
  for (const CPendingName& entry : pending)
  {
    if (entry.m_uGeneration != generation)
      continue;
    if (entry.m_pSync)
      glDeleteSync(static_cast<GLsync>(entry.m_pSync));
    else
      DeleteNow(entry.m_eKind, entry.m_uName);
  }
}

// Both tests are needed: the generation moves on creation and not on destruction, so after the
// context is destroyed the number still matches although the names are gone.
bool LiveGeneration(uint32_t generation) { return Sys_GlHasContext() && generation == Sys_GlContextGeneration(); }

GLenum GlWrap(GpuAddress address)
{
  switch (address)
  {
  case GpuAddress_Wrap:
    return GL_REPEAT;
  case GpuAddress_Mirror:
    return GL_MIRRORED_REPEAT;
  case GpuAddress_Border:
    return GL_CLAMP_TO_BORDER;
  case GpuAddress_Clamp:
  default:
    return GL_CLAMP_TO_EDGE;
  }
}

// The PCI vendor ids of the vendor names GL drivers report; others are 0.
uint32_t VendorIdOf(const char* vendor)
{
  // glGetString can return null, which counts as an unknown vendor. The matches are case-sensitive
  // substrings, so extra words in the driver's string do no harm.
  if (!vendor)
    return 0;
  if (strstr(vendor, "NVIDIA"))
    return 0x10DE;
  if (strstr(vendor, "AMD") || strstr(vendor, "ATI"))
    return 0x1002;
  if (strstr(vendor, "Intel"))
    return 0x8086;
  return 0;
}

// Counts levels down to 1x1, halving both sides and holding each at 1. For 256x64 the width needs
// 8 halvings, which gives 9 levels; for 5x3 the sizes are 5x3, 2x1 and 1x1, which gives 3.
uint32_t FullMipCount(uint32_t width, uint32_t height)
{
  uint32_t levels = 1;
  while (width > 1 || height > 1)
  {
    width = std::max(1u, width >> 1);
    height = std::max(1u, height >> 1);
    ++levels;
  }
  return levels;
}
} // namespace

// Formats -------------------------------------------------------------------

uint32_t GpuFormatElementBytes(GpuFormat format)
{
  switch (format)
  {
  case GpuFormat_B8G8R8A8:
  case GpuFormat_R8G8B8A8:
  case GpuFormat_R16G16:
  case GpuFormat_R32Uint:
    return 4;
  case GpuFormat_R8:
    return 1;
  case GpuFormat_R8G8:
  case GpuFormat_R16Uint:
    return 2;
  case GpuFormat_BC1:
  case GpuFormat_BC4:
    return 8;
  case GpuFormat_BC2:
  case GpuFormat_BC3:
  case GpuFormat_BC5:
    return 16;
  case GpuFormat_R32G32Float:
    return 8;
  case GpuFormat_R32G32B32Float:
    return 12;
  case GpuFormat_R32G32B32A32Float:
    return 16;
  default:
    return 0;
  }
}

// A range test, so the enum must keep the BC formats next to each other with BC1 first and BC5
// last.
bool GpuFormatIsBlockCompressed(GpuFormat format) { return format >= GpuFormat_BC1 && format <= GpuFormat_BC5; }

// Bytes of one tight row, which for BC formats is a row of blocks with partial blocks rounded up.
// BC1 at width 10 has (10 + 3) / 4 = 3 blocks, so 24 bytes; at width 1 it still takes a whole
// block of 8.
uint32_t GpuFormatRowBytes(GpuFormat format, uint32_t width)
{
  if (GpuFormatIsBlockCompressed(format))
    return ((width + 3) / 4) * GpuFormatElementBytes(format);
  return width * GpuFormatElementBytes(format);
}

// Rows to copy, not texel rows, for BC formats: a height of 10 gives 3 block rows. It must be
// paired with GpuFormatRowBytes when sizing a level.
uint32_t GpuFormatRowCount(GpuFormat format, uint32_t height)
{
  return GpuFormatIsBlockCompressed(format) ? (height + 3) / 4 : height;
}

// Doubles as the test of which formats a texture may have: CreateTexture2D refuses those that give
// false, such as R32Uint, and out is then left unchanged. The BC entries carry no transfer format
// or type because compressed uploads take neither.
bool GlTextureFormat(GpuFormat format, CGlFormat& out)
{
  switch (format)
  {
  case GpuFormat_B8G8R8A8:
    out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    return true;
  case GpuFormat_R8G8B8A8:
    out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    return true;
  case GpuFormat_R8:
    out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    return true;
  case GpuFormat_R8G8:
    out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    return true;
  case GpuFormat_R16G16:
    out = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    return true;
  case GpuFormat_BC1:
    out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0};
    return true;
  case GpuFormat_BC2:
    out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0};
    return true;
  case GpuFormat_BC3:
    out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0};
    return true;
  case GpuFormat_BC4:
    out = {GL_COMPRESSED_RED_RGTC1, 0, 0};
    return true;
  case GpuFormat_BC5:
    out = {GL_COMPRESSED_RG_RGTC2, 0, 0};
    return true;
  default:
    return false;
  }
}

// True when each alpha byte is 255. Other formats and null texels give false, so callers treat
// what they cannot judge as translucent. The pitch is in bytes and may be larger than the row.
bool GlTexelsOpaque(GpuFormat format, const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch)
{
  if ((format != GpuFormat_B8G8R8A8 && format != GpuFormat_R8G8B8A8) || !texels)
    return false;
  for (uint32_t row = 0; row < height; ++row)
  {
    const uint8_t* at = texels + static_cast<size_t>(row) * pitch;
    uint8_t all = 0xFF;
    // Alpha is the fourth byte in both accepted orders. ANDing a whole row leaves 0xFF when no
    // alpha bit is clear, so one alpha of 0xFE is enough to fail the row.
    for (uint32_t x = 0; x < width; ++x)
      all &= at[4 * x + 3];
    if (all != 0xFF)
      return false;
  }
  return true;
}

// Threads and names -----------------------------------------------------------

void CGlBindings::Invalidate()
{
  for (GLuint unit = 0; unit < kGlDrawUnits; ++unit)
  {
    m_auUnitTexture[unit] = ~0u;
    m_auUnitSampler[unit] = ~0u;
  }
  m_uProgram = ~0u;
  m_uCopyWriteBuffer = ~0u;
  m_iClipDistances = -1;
}

// Buffers are created through the copy-write target because binding there changes no vertex array
// state, whereas binding an index buffer target would alter the bound vertex array.
void GlBindCopyWrite(GLuint name)
{
  if (s_Bindings.m_uCopyWriteBuffer == name)
    return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  s_Bindings.m_uCopyWriteBuffer = name;
}

// CreateBuffer decides on persistent mapping once for each buffer, so a change here does not
// convert buffers that already exist.
void GpuAllowPersistentMapping(bool allow) { s_bAllowPersistent = allow; }

bool GlUsePersistentMapping() { return s_bHasBufferStorage && s_bAllowPersistent; }

// Hands out the live cache, not a copy. Code that changes one of these bindings in GL has to
// record it here or call Invalidate.
CGlBindings& GlBindings() { return s_Bindings; }

// A thread that already has the context returns at once without draining. Queued names are deleted
// when the context is newly made current, the first moment this thread may call GL. False means
// the context could not be made current.
bool GpuAttachThread()
{
  if (Sys_GlIsCurrent())
    return true;
  if (!Sys_GlMakeCurrent())
    return false;
  DrainPending();
  return true;
}

void GpuDetachThread() { Sys_GlReleaseCurrent(); }

bool GpuIsThreadAttached() { return Sys_GlIsCurrent(); }

void GlSetImmediate(CGpuContext* context) { s_pImmediate = context; }

CGpuContext* GlImmediate() { return s_pImmediate; }

// Guards the entry points that need GL. It logs, asserts and returns false, so where the assertion
// does not stop the program the caller still has to bail out.
bool GlCheckThread(const char* operation)
{
  if (Sys_GlIsCurrent())
    return true;
  LogPrintF("GPU call without the render lock: %s", true, operation);
  VASSERT(false);
  return false;
}

uint32_t GlGeneration() { return Sys_GlContextGeneration(); }

// May be called from a thread without the context. Name 0 and names of a dead context are ignored;
// otherwise the name is deleted at once if the context is current here, or queued for the next
// attach.
void GlReleaseName(GlNameKind kind, uint32_t name, uint32_t generation)
{
  if (name == 0 || !LiveGeneration(generation))
    return;
  if (Sys_GlIsCurrent())
  {
    DeleteNow(kind, name);
    return;
  }
  std::lock_guard<std::mutex> lock(s_PendingLock);
  s_lPending.push_back({kind, name, generation, nullptr});
}

void GlReleaseSync(void* sync, uint32_t generation)
{
  if (!sync || !LiveGeneration(generation))
    return;
  if (Sys_GlIsCurrent())
  {
    glDeleteSync(static_cast<GLsync>(sync));
    return;
  }
  std::lock_guard<std::mutex> lock(s_PendingLock);
  // The kind and the name 0 only fill the entry: DrainPending sees the sync pointer first and
  // never passes them to DeleteNow.
  s_lPending.push_back({GlName_Buffer, 0, generation, sync});
}

// Does nothing without debug labels or off the context's thread. The object's own m_sDebugName is
// set before this is called, so the name is still kept there.
void GlLabel(GLenum identifier, GLuint name, const std::string& label)
{
  if (s_bHasLabels && name != 0 && Sys_GlIsCurrent())
    glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.c_str());
}

// Empties GL's error flags and returns the first one read. It is also called with the result
// ignored before a group of GL calls, so that older errors are not blamed on them.
GLenum GlTakeError()
{
  GLenum first = GL_NO_ERROR;
  // Bounded: a lost context may keep reporting.
  for (int i = 0; i < 16; ++i)
  {
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
      break;
    if (first == GL_NO_ERROR)
      first = error;
  }
  return first;
}

GpuResult GlErrorResult(GLenum error)
{
  if (error == GL_NO_ERROR)
    return kGpuOk;
  if (error == GL_OUT_OF_MEMORY)
    return kGpuOutOfMemory;
  if (error == GL_INVALID_VALUE || error == GL_INVALID_ENUM)
    return kGpuInvalidArg;
  return kGpuFail;
}

// Objects ---------------------------------------------------------------------

CGpuObject::CGpuObject() : m_uGeneration(Sys_GlContextGeneration()) {}

CGpuObject::~CGpuObject()
{
  // The immediate context must drop its pointer to an object that is going away. The second test
  // keeps the context from calling itself during its own destruction. This base destructor runs
  // after the derived one, so the GL name has been released or queued by then.
  if (s_pImmediate && s_pImmediate != this)
    s_pImmediate->ForgetObject(this);
}

void CGpuObject::SetDebugName(const char* name) { m_sDebugName = name ? name : ""; }

CGpuBuffer::~CGpuBuffer()
{
  if (m_pFences)
    m_pFences->Release(m_uGeneration);
  GlReleaseName(GlName_Buffer, m_uName, m_uGeneration);
}

void CGpuBuffer::SetDebugName(const char* name)
{
  CGpuObject::SetDebugName(name);
  GlLabel(GL_BUFFER, m_uName, m_sDebugName);
}

CGpuTexture2D::~CGpuTexture2D() { GlReleaseName(GlName_Texture, m_uName, m_uGeneration); }

// Keeps one bit per level that may hold alpha below 255. Level 2 is bit 4: a translucent write
// sets it, an opaque write of the whole level clears it, and an opaque write of a part leaves it
// alone.
void CGpuTexture2D::NoteWritten(uint32_t level, bool wholeLevel, bool opaque)
{
  // Drawing can change a render target's alpha at any time, so its bits stay all set as
  // CreateTexture2D left them.
  if (m_Desc.m_uBindFlags & GpuBind_RenderTarget)
    return;
  // Part of a level written opaque says nothing of the rest.
  const uint32_t bit = level < 32 ? 1u << level : 0u;
  if (!opaque)
    m_uTranslucentLevels |= bit;
  else if (wholeLevel)
    m_uTranslucentLevels &= ~bit;
}

void CGpuTexture2D::SetDebugName(const char* name)
{
  CGpuObject::SetDebugName(name);
  GlLabel(GL_TEXTURE, m_uName, m_sDebugName);
}

CGpuRenderTargetView::~CGpuRenderTargetView() { GlReleaseName(GlName_Framebuffer, m_uFramebuffer, m_uGeneration); }

CGpuSamplerState::~CGpuSamplerState() { GlReleaseName(GlName_Sampler, m_uName, m_uGeneration); }

CGpuQuery::~CGpuQuery()
{
  // Both releases ignore null and 0, so the query's type need not be checked: an event query gets
  // no name at creation.
  GlReleaseSync(m_pFence, m_uGeneration);
  GlReleaseName(GlName_Query, m_uName, m_uGeneration);
}

// Device ----------------------------------------------------------------------

CGpuDevice::CGpuDevice() = default;

CGpuDevice::~CGpuDevice()
{
  // The device owns the GL context: every name of it goes with it.
  Sys_GlDestroyContext();
}

// Creates the single context, probes the driver and picks a feature level. The calling thread ends
// up attached or detached as it was before, and each failure after the context is made destroys it
// again, so a later call can retry.
GpuResult GpuCreateDevice(const GpuFeatureLevel* levels, uint32_t count, std::shared_ptr<CGpuDevice>& device,
                          GpuFeatureLevel* obtained, std::shared_ptr<CGpuContext>& context)
{
  device.reset();
  context.reset();
  if (Sys_GlHasContext())
  {
    LogPrintF("The GPU device exists already", true);
    return kGpuInvalidCall;
  }
  if (!Sys_GlCreateContext())
    return kGpuUnsupported;
  // Version, extension and string queries need a current context. This remembers whether to detach
  // afterwards.
  bool attachedHere = !Sys_GlIsCurrent();
  if (attachedHere && !GpuAttachThread())
  {
    Sys_GlDestroyContext();
    return kGpuFail;
  }

  int version = epoxy_gl_version();
  bool clipControl = version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  // The version is ten times the major number plus the minor, so 4.1 reads as 41 and reaches 11_0.
  GpuFeatureLevel reached = version >= 43 ? GpuFeatureLevel_11_1 : version >= 40 ? GpuFeatureLevel_11_0 : GpuFeatureLevel_10_1;
  static const GpuFeatureLevel s_aDefaultLevels[] = {GpuFeatureLevel_11_0, GpuFeatureLevel_10_1, GpuFeatureLevel_10_0};
  if (!levels || count == 0)
  {
    levels = s_aDefaultLevels;
    count = 3;
  }
  bool found = false;
  GpuFeatureLevel chosen = GpuFeatureLevel_10_0;
  for (uint32_t i = 0; i < count && !found; ++i)
  {
    // The caller's order is the order of preference: the first level within reach wins, not the
    // highest. With 4.1 the list 11_1, 11_0 gives 11_0; with 3.3 the default list skips 11_0 and
    // gives 10_1.
    if (levels[i] <= reached)
    {
      chosen = levels[i];
      found = true;
    }
  }
  if (version < 33 || !clipControl || !found)
  {
    LogPrintF("OpenGL %d.%d without the needed features (3.3 core with clip control)", true, version / 10, version % 10);
    if (attachedHere)
      GpuDetachThread();
    Sys_GlDestroyContext();
    return kGpuUnsupported;
  }

  s_bHasLabels = version >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
  // A 3.3 driver (or Mesa told to act as one) may still offer the extension.
  s_bHasBufferStorage = version >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
  std::shared_ptr<CGpuDevice> made(new CGpuDevice());
  made->m_eFeatureLevel = chosen;
  made->m_spAdapter.reset(new CGpuAdapter());
  CGpuAdapterDesc& desc = made->m_spAdapter->m_Desc;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  desc.m_sDescription = renderer ? renderer : "";
  desc.m_uVendorId = VendorIdOf(vendor);
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
  {
    GLint kib = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kib);
    // The driver reports KiB and the field holds bytes. A failed query leaves 0, and a negative
    // value is also taken as 0.
    desc.m_uDedicatedVideoMemory = static_cast<uint64_t>(kib > 0 ? kib : 0) * 1024;
  }
  desc.m_uSharedSystemMemory = static_cast<uint64_t>(Sys_SystemRamMiB()) << 20;

  std::shared_ptr<CGpuContext> immediate(new CGpuContext());
  s_pImmediate = immediate.get();
  // Nothing is known about the bindings of a new context, and cached values may come from an
  // earlier one.
  s_Bindings.Invalidate();
  GlTakeError();

  if (attachedHere)
    GpuDetachThread();
  device = made;
  context = immediate;
  if (obtained)
    *obtained = chosen;
  return kGpuOk;
}

GpuResult CGpuDevice::GetDeviceRemovedReason() const { return kGpuOk; }

GpuResult CGpuDevice::GetAdapter(std::shared_ptr<CGpuAdapter>& adapter) const
{
  adapter = m_spAdapter;
  return adapter ? kGpuOk : kGpuFail;
}

// Zero selects the default of 3. Values above 16 are refused and leave the current setting as it
// was.
GpuResult CGpuDevice::SetMaximumFrameLatency(uint32_t frames)
{
  if (frames > 16)
    return kGpuInvalidArg;
  m_uMaxFrameLatency = frames == 0 ? 3 : frames;
  return kGpuOk;
}

// A buffer gets one of three backings: plain memory for staging, a persistent mapping for large
// dynamic buffers where allowed, or ordinary GL storage for the rest.
GpuResult CGpuDevice::CreateBuffer(const CGpuBufferDesc& desc, const CGpuSubresourceData* initial,
                                   std::shared_ptr<CGpuBuffer>& buffer)
{
  buffer.reset();
  if (!GlCheckThread("CreateBuffer"))
    return kGpuFail;
  // Constant buffers must be a multiple of 16 bytes, so 20 is refused and 32 passes. Immutable
  // buffers need their data now, dynamic ones need CPU write access, and staging ones can't be
  // bound.
  if (desc.m_uByteWidth == 0 || ((desc.m_uBindFlags & GpuBind_ConstantBuffer) && desc.m_uByteWidth % 16 != 0) ||
      (desc.m_eUsage == GpuUsage_Immutable && (!initial || !initial->m_pData)) ||
      (desc.m_eUsage == GpuUsage_Dynamic && !(desc.m_uCpuAccess & GpuCpuAccess_Write)) ||
      (desc.m_eUsage == GpuUsage_Staging && desc.m_uBindFlags != 0))
    return kGpuInvalidArg;

  std::shared_ptr<CGpuBuffer> made(new CGpuBuffer());
  made->m_Desc = desc;
  // Gives each buffer its own number, starting at 1. Unlike a GL name it is not reused after
  // deletion. The plain increment relies on the thread check above.
  made->m_uSerial = ++s_uBufferSerial;
  const void* data = initial ? initial->m_pData : nullptr;
  // Default constant buffers also keep a CPU copy, which must start out equal to the GL contents;
  // without initial data it is zeroed.
  if (desc.m_eUsage == GpuUsage_Default && (desc.m_uBindFlags & GpuBind_ConstantBuffer))
  {
    made->m_lShadow.assign(desc.m_uByteWidth, 0);
    if (data)
      memcpy(made->m_lShadow.data(), data, desc.m_uByteWidth);
  }
  if (desc.m_eUsage == GpuUsage_Staging)
  {
    made->m_lStaging.assign(desc.m_uByteWidth, 0);
    if (data)
      memcpy(made->m_lStaging.data(), data, desc.m_uByteWidth);
    buffer = made;
    return kGpuOk;
  }

  GlTakeError();
  glGenBuffers(1, &made->m_uName);
  GlBindCopyWrite(made->m_uName);
  if (desc.m_eUsage == GpuUsage_Dynamic && desc.m_uByteWidth >= kGlPersistentMinBytes && GlUsePersistentMapping())
  {
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    // The dynamic storage bit permits later glBufferSubData calls on this fixed storage. It is not
    // a mapping flag, so it is left out of the access passed to glMapBufferRange.
    glBufferStorage(GL_COPY_WRITE_BUFFER, desc.m_uByteWidth, data, access | GL_DYNAMIC_STORAGE_BIT);
    // Mapping is tried only if the storage call raised no error; either failure leads to the
    // fallback below.
    void* mapped = GlTakeError() == GL_NO_ERROR ? glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, desc.m_uByteWidth, access) : nullptr;
    if (mapped)
    {
      made->m_pPersistent = static_cast<uint8_t*>(mapped);
      made->m_pFences.reset(new CGpuRingFences(desc.m_uByteWidth));
    }
    else
    {
      // Offered but refused: a fresh name (storage once given is for good)
      // with ordinary storage.
      GlTakeError();
      LogPrintF("Persistent mapping refused; the buffer is mapped for each write", true);
      glDeleteBuffers(1, &made->m_uName);
      // The deleted name is still cached as bound. If glGenBuffers returned the same number,
      // GlBindCopyWrite would skip the bind and glBufferData would have no buffer to fill.
      s_Bindings.Invalidate();
      glGenBuffers(1, &made->m_uName);
      GlBindCopyWrite(made->m_uName);
    }
  }
  // Reached by ordinary buffers and by those whose persistent mapping was refused, so the initial
  // data is uploaded here for both.
  if (!made->m_pPersistent)
  {
    GLenum hint = desc.m_eUsage == GpuUsage_Immutable ? GL_STATIC_DRAW : desc.m_eUsage == GpuUsage_Dynamic ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW;
    glBufferData(GL_COPY_WRITE_BUFFER, desc.m_uByteWidth, data, hint);
  }
  GpuResult result = GlErrorResult(GlTakeError());
  if (!GpuSucceeded(result))
    return result;
  buffer = made;
  return kGpuOk;
}

namespace
{
// Where each level's bytes start in a tight copy of all of them, and the
// copy's whole size.
uint32_t LevelOffsets(GpuFormat format, uint32_t width, uint32_t height, uint32_t levels, std::vector<uint32_t>& offsets)
{
  uint32_t total = 0;
  for (uint32_t level = 0; level < levels; ++level)
  {
    offsets.push_back(total);
    const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
    total += GpuFormatRowBytes(format, w) * GpuFormatRowCount(format, h);
  }
  return total;
}
} // namespace

// Accepts single-sample, non-array textures that are not dynamic. When initial is given it must
// point to one entry per level, as each level reads its own.
GpuResult CGpuDevice::CreateTexture2D(const CGpuTexture2DDesc& desc, const CGpuSubresourceData* initial,
                                      std::shared_ptr<CGpuTexture2D>& texture)
{
  texture.reset();
  if (!GlCheckThread("CreateTexture2D"))
    return kGpuFail;
  CGlFormat gl;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (desc.m_uWidth == 0 || desc.m_uHeight == 0 || desc.m_uWidth > static_cast<uint32_t>(maxSize) ||
      desc.m_uHeight > static_cast<uint32_t>(maxSize) || desc.m_uArraySize != 1 || desc.m_uSampleCount != 1 ||
      !GlTextureFormat(desc.m_eFormat, gl) || (desc.m_eUsage == GpuUsage_Immutable && (!initial || !initial[0].m_pData)) ||
      (desc.m_eUsage == GpuUsage_Staging && desc.m_uBindFlags != 0) || desc.m_eUsage == GpuUsage_Dynamic)
    return kGpuInvalidArg;

  std::shared_ptr<CGpuTexture2D> made(new CGpuTexture2D());
  made->m_Desc = desc;
  uint32_t levels = desc.m_uMipLevels == 0 ? FullMipCount(desc.m_uWidth, desc.m_uHeight) : desc.m_uMipLevels;
  if (levels > FullMipCount(desc.m_uWidth, desc.m_uHeight))
    return kGpuInvalidArg;
  // The stored description holds the real level count, never the 0 that asks for a full chain,
  // because the view checks compare against it.
  made->m_Desc.m_uMipLevels = levels;
  const GpuFormat format = desc.m_eFormat;
  const bool blocks = GpuFormatIsBlockCompressed(format);

  if (desc.m_eUsage == GpuUsage_Staging)
  {
    made->m_lStaging.assign(LevelOffsets(format, desc.m_uWidth, desc.m_uHeight, levels, made->m_lLevelOffsets), 0);
    texture = made;
    return kGpuOk;
  }

  GlTakeError();
  glGenTextures(1, &made->m_uName);
  // Uploads bind on the scratch unit. It stays the active unit afterwards, so code that binds a
  // texture must select its own unit first.
  glActiveTexture(GL_TEXTURE0 + kGlScratchUnit);
  glBindTexture(GL_TEXTURE_2D, made->m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default maximum level is 1000. Without this limit a texture with a shorter chain would
  // count as incomplete when sampled with mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  std::vector<uint8_t> packed;
  uint32_t translucent = 0;
  made->m_bDecoded = GpuDecodesBlocks(format);
  if (made->m_bDecoded)
  {
    // Where blocks are decoded on the CPU, GL receives plain texels and the original blocks are
    // kept here, level after level. Zero filling gives a level without data defined blocks to
    // decode.
    made->m_lBlocks.assign(LevelOffsets(format, desc.m_uWidth, desc.m_uHeight, levels, made->m_lBlockOffsets), 0);
  }
  for (uint32_t level = 0; level < levels; ++level)
  {
    uint32_t w = std::max(1u, desc.m_uWidth >> level), h = std::max(1u, desc.m_uHeight >> level);
    uint32_t rowBytes = GpuFormatRowBytes(format, w), rows = GpuFormatRowCount(format, h);
    const uint8_t* data = initial ? static_cast<const uint8_t*>(initial[level].m_pData) : nullptr;
    // A pitch of 0 means tight rows. For BC formats the pitch spans a row of blocks, not a row of
    // texels.
    uint32_t pitch = initial && initial[level].m_uRowPitch ? initial[level].m_uRowPitch : rowBytes;
    if (data && pitch != rowBytes)
    {
      // GL wants rows packed tightly (block rows for BC formats).
      packed.resize(static_cast<size_t>(rowBytes) * rows);
      for (uint32_t row = 0; row < rows; ++row)
        memcpy(&packed[static_cast<size_t>(row) * rowBytes], data + static_cast<size_t>(row) * pitch, rowBytes);
      data = packed.data();
    }
    if (made->m_bDecoded)
    {
      uint8_t* kept = made->m_lBlocks.data() + made->m_lBlockOffsets[level];
      if (data)
        memcpy(kept, data, static_cast<size_t>(rowBytes) * rows);
      const GpuFormat texelFormat = GpuDecodedFormat(format);
      CGlFormat texel;
      GlTextureFormat(texelFormat, texel);
      const uint32_t texelPitch = GpuFormatRowBytes(texelFormat, w);
      std::vector<uint8_t> texels(static_cast<size_t>(texelPitch) * h);
      GpuDecodeBlocks(format, kept, rowBytes, w, h, texels.data(), texelPitch);
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(texel.m_eInternal), static_cast<GLsizei>(w),
                   static_cast<GLsizei>(h), 0, texel.m_eFormat, texel.m_eType, texels.data());
      // A level without data counts as translucent whatever its zero blocks decode to.
      if (!data || !GlTexelsOpaque(texelFormat, texels.data(), w, h, texelPitch))
        translucent |= 1u << level;
    }
    else if (blocks)
    {
      if (data)
        glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), gl.m_eInternal, static_cast<GLsizei>(w),
                               static_cast<GLsizei>(h), 0, static_cast<GLsizei>(rowBytes * rows), data);
      else
      {
        // A block texture needs its storage given as blocks.
        packed.assign(static_cast<size_t>(rowBytes) * rows, 0);
        glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), gl.m_eInternal, static_cast<GLsizei>(w),
                               static_cast<GLsizei>(h), 0, static_cast<GLsizei>(rowBytes * rows), packed.data());
      }
    }
    else
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(gl.m_eInternal), static_cast<GLsizei>(w),
                   static_cast<GLsizei>(h), 0, gl.m_eFormat, gl.m_eType, data);
    // By now data is tight, so rowBytes is the right pitch. Formats other than the two with 8-bit
    // alpha, BC included, always set the bit here, as do levels without data.
    if (!made->m_bDecoded && !GlTexelsOpaque(format, data, w, h, rowBytes))
      translucent |= 1u << level;
  }
  made->m_uTranslucentLevels = (desc.m_uBindFlags & GpuBind_RenderTarget) ? ~0u : translucent;
  glBindTexture(GL_TEXTURE_2D, 0);
  GpuResult result = GlErrorResult(GlTakeError());
  if (!GpuSucceeded(result))
    return result; // made's destructor deletes the name
  texture = made;
  return kGpuOk;
}

// A view is a checked description that shares ownership of its texture, with no GL object of its
// own. It must cover the whole chain in the texture's format; a level count of 0xFFFFFFFF means
// all levels.
GpuResult CGpuDevice::CreateShaderResourceView(const std::shared_ptr<CGpuTexture2D>& texture, const CGpuShaderViewDesc* desc,
                                               std::shared_ptr<CGpuShaderResourceView>& view)
{
  view.reset();
  if (!GlCheckThread("CreateShaderResourceView"))
    return kGpuFail;
  if (!texture || texture->IsBackBuffer() || !(texture->m_Desc.m_uBindFlags & GpuBind_ShaderResource))
    return kGpuInvalidArg;
  CGpuShaderViewDesc viewDesc = desc ? *desc : CGpuShaderViewDesc();
  // Views of other formats or of part of the chain would need texture views (GL 4.3).
  if ((viewDesc.m_eFormat != GpuFormat_Unknown && viewDesc.m_eFormat != texture->m_Desc.m_eFormat) ||
      viewDesc.m_uMostDetailedMip != 0 ||
      (viewDesc.m_uMipLevels != 0xFFFFFFFFu && viewDesc.m_uMipLevels != texture->m_Desc.m_uMipLevels))
    return kGpuInvalidArg;
  std::shared_ptr<CGpuShaderResourceView> made(new CGpuShaderResourceView());
  made->m_spTexture = texture;
  made->m_Desc = viewDesc;
  view = made;
  return kGpuOk;
}

// An ordinary texture gets a framebuffer with the chosen level attached. A back buffer gets none,
// since it is not a GL texture that could be attached. The view keeps the texture alive.
GpuResult CGpuDevice::CreateRenderTargetView(const std::shared_ptr<CGpuTexture2D>& texture, const CGpuRenderTargetViewDesc* desc,
                                             std::shared_ptr<CGpuRenderTargetView>& view)
{
  view.reset();
  if (!GlCheckThread("CreateRenderTargetView"))
    return kGpuFail;
  if (!texture || (!texture->IsBackBuffer() && !(texture->m_Desc.m_uBindFlags & GpuBind_RenderTarget)))
    return kGpuInvalidArg;
  uint32_t mip = desc ? desc->m_uMipSlice : 0;
  if (mip >= texture->m_Desc.m_uMipLevels ||
      (desc && desc->m_eFormat != GpuFormat_Unknown && desc->m_eFormat != texture->m_Desc.m_eFormat))
    return kGpuInvalidArg;
  std::shared_ptr<CGpuRenderTargetView> made(new CGpuRenderTargetView());
  made->m_spTexture = texture;
  made->m_uMipSlice = mip;
  if (!texture->IsBackBuffer())
  {
    // The caller's draw framebuffer is saved and put back, so creating a view between draws does
    // not redirect them.
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &made->m_uFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, made->m_uFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->m_uName, static_cast<GLint>(mip));
    GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Returning here drops the last reference to the new view, and its destructor deletes the
    // framebuffer.
    if (status != GL_FRAMEBUFFER_COMPLETE)
      return kGpuInvalidArg;
  }
  view = made;
  return kGpuOk;
}

// Makes no GL call, so the thread need not hold the context. The checks cover the first target's
// factors and operations whether or not blending is enabled.
GpuResult CGpuDevice::CreateBlendState(const CGpuBlendDesc& desc, std::shared_ptr<CGpuBlendState>& state)
{
  state.reset();
  const CGpuTargetBlendDesc& target = desc.m_Target0;
  // Accepts the run from Zero to InvDestColor and the two blend-factor values; anything else is
  // refused. Like the operation test below, it depends on the order of the enum.
  auto validBlend = [](GpuBlend blend) {
    return (blend >= GpuBlend_Zero && blend <= GpuBlend_InvDestColor) || blend == GpuBlend_BlendFactor ||
           blend == GpuBlend_InvBlendFactor;
  };
  auto validOp = [](GpuBlendOp op) { return op >= GpuBlendOp_Add && op <= GpuBlendOp_Max; };
  if (!validBlend(target.m_eSrcBlend) || !validBlend(target.m_eDestBlend) || !validBlend(target.m_eSrcBlendAlpha) ||
      !validBlend(target.m_eDestBlendAlpha) || !validOp(target.m_eBlendOp) || !validOp(target.m_eBlendOpAlpha))
    return kGpuInvalidArg;
  std::shared_ptr<CGpuBlendState> made(new CGpuBlendState());
  made->m_Desc = desc;
  state = made;
  return kGpuOk;
}

GpuResult CGpuDevice::CreateRasterizerState(const CGpuRasterizerDesc& desc, std::shared_ptr<CGpuRasterizerState>& state)
{
  state.reset();
  if ((desc.m_eFill != GpuFill_Solid && desc.m_eFill != GpuFill_Wireframe) || desc.m_eCull < GpuCull_None ||
      desc.m_eCull > GpuCull_Back)
    return kGpuInvalidArg;
  std::shared_ptr<CGpuRasterizerState> made(new CGpuRasterizerState());
  made->m_Desc = desc;
  state = made;
  return kGpuOk;
}

// Filters outside the three listed are refused before a GL sampler is made. Address modes are not
// refused: GlWrap turns an unknown one into clamp to edge.
GpuResult CGpuDevice::CreateSamplerState(const CGpuSamplerDesc& desc, std::shared_ptr<CGpuSamplerState>& state)
{
  state.reset();
  if (!GlCheckThread("CreateSamplerState"))
    return kGpuFail;
  GLenum minFilter, magFilter;
  switch (desc.m_eFilter)
  {
  case GpuFilter_MinMagMipPoint:
    minFilter = GL_NEAREST_MIPMAP_NEAREST;
    magFilter = GL_NEAREST;
    break;
  case GpuFilter_MinMagLinearMipPoint:
    minFilter = GL_LINEAR_MIPMAP_NEAREST;
    magFilter = GL_LINEAR;
    break;
  case GpuFilter_MinMagMipLinear:
    minFilter = GL_LINEAR_MIPMAP_LINEAR;
    magFilter = GL_LINEAR;
    break;
  default:
    return kGpuInvalidArg;
  }
  // Held at level 0 every sample takes the magnification filter: saying so
  // spares the driver a level per pixel.
  if (desc.m_fMaxLod <= 0.0f && desc.m_fMinLod <= 0.0f)
    minFilter = magFilter;
  std::shared_ptr<CGpuSamplerState> made(new CGpuSamplerState());
  made->m_Desc = desc;
  glGenSamplers(1, &made->m_uName);
  GLuint name = made->m_uName;
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlWrap(desc.m_eAddressU)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlWrap(desc.m_eAddressV)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(GlWrap(desc.m_eAddressW)));
  glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.m_afBorderColour);
  glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.m_fMipLodBias);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.m_fMinLod);
  // Callers may pass a huge value to mean no limit; it is cut to 1000, which is GL's own default
  // for this parameter.
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, std::min(desc.m_fMaxLod, 1000.0f));
  GpuResult result = GlErrorResult(GlTakeError());
  if (!GpuSucceeded(result))
    return result;
  state = made;
  return kGpuOk;
}

GpuResult CGpuDevice::CreateQuery(GpuQueryType type, std::shared_ptr<CGpuQuery>& query)
{
  query.reset();
  if (type != GpuQuery_Event && type != GpuQuery_Occlusion && type != GpuQuery_Timestamp)
    return kGpuInvalidArg;
  std::shared_ptr<CGpuQuery> made(new CGpuQuery());
  made->m_eType = type;
  // An event query needs no GL name at creation, so it can be made on a thread without the
  // context. Occlusion and timestamp queries need one and are checked.
  if (type != GpuQuery_Event)
  {
    if (!GlCheckThread("CreateQuery"))
      return kGpuFail;
    GLuint name = 0;
    glGenQueries(1, &name);
    if (!name)
      return kGpuOutOfMemory;
    made->m_uName = name;
    made->m_uGeneration = Sys_GlContextGeneration();
  }
  query = made;
  return kGpuOk;
}
