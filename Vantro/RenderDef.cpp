/*
 * Keeps the state that drawing runs against: transform stacks, the render-target stack, the render
 * lock, scratch images and the pool of reusable targets. Pushing a target also pushes a world and
 * a view entry on the renderer's stacks, and popping it removes the three together. Both kinds of
 * stack count the pushes they refuse and use up as many pops before touching real entries, so
 * callers pop once per push even after a refusal.
 */
#include "Vantro/RenderDef.h"

#include <cmath>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Writes to the top of an empty stack land here instead of outside it.
CTransformEntry s_SpareEntry;

void ReportNoTarget() { ReportAssert("Vantro/RenderDef", 296); }
} // namespace

// Transform stacks --------------------------------------------------------------

bool CTransformStack::PushEntry(const CMatrix4& matrix, int32_t id)
{
  if (m_iCount >= kTransformStackSize || m_iRefused > 0)
  {
    VASSERT(false);
    // The count tells Pop how many calls to absorb. One spare entry serves all refusals, so a
    // further refused push overwrites it.
    ++m_iRefused;
    m_Overflow.m_Matrix = matrix;
    m_Overflow.m_iId = id;
    return false;
  }
  m_aEntries[m_iCount].m_Matrix = matrix;
  m_aEntries[m_iCount].m_iId = id;
  ++m_iCount;
  return true;
}

bool CTransformStack::Push()
{
  if (m_iCount == 0)
  {
    // There is no top to copy; a fresh stack starts from the identity.
    VASSERT(false);
    return PushEntry(CMatrix4::Identity(), 0);
  }
  const CTransformEntry top = Top();
  return PushEntry(top.m_Matrix, top.m_iId);
}

void CTransformStack::Pop()
{
  // Refused pushes came last, so their pops come first and leave the real entries alone.
  if (m_iRefused > 0)
  {
    if (--m_iRefused == 0)
      m_Overflow = CTransformEntry();
    return;
  }
  if (m_iCount == 0)
  {
    VASSERT(false);
    return;
  }
  --m_iCount;
  m_aEntries[m_iCount] = CTransformEntry();
}

CTransformEntry& CTransformStack::Top()
{
  if (m_iRefused > 0)
    return m_Overflow;
  if (m_iCount == 0)
  {
    VASSERT(false);
    // Cleared on each call, so that what an earlier caller wrote does not show up as this one's
    // top.
    s_SpareEntry = CTransformEntry();
    return s_SpareEntry;
  }
  return m_aEntries[m_iCount - 1];
}

const CTransformEntry& CTransformStack::Top() const { return const_cast<CTransformStack*>(this)->Top(); }

int32_t NextTransformId()
{
  // At 9,999,999 the counter steps to 10,000,000 and the id is 10,000,003; the next call starts
  // again at 3. Lower ids stay free for fixed entries such as kTargetWorldId.
  int32_t& counter = g_Renderer.m_iTransformIdCounter;
  if (counter >= kTransformIdWrap)
    counter = 0;
  else
    ++counter;
  return counter + 3;
}

void PushTransform(CTransformStack& stack, const CMatrix4& matrix)
{
  CMatrix4 top = stack.m_iCount > 0 ? stack.Top().m_Matrix : CMatrix4::Identity();
  stack.PushEntry(Matrix4Multiply(matrix, top), NextTransformId());
}

void TranslateTransform(CTransformStack& stack, float x, float y, float z)
{
  CTransformEntry& top = stack.Top();
  Matrix4Translate(top.m_Matrix, {x, y, z});
  top.m_iId = NextTransformId();
}

void RotateTransform(CTransformStack& stack, float angle)
{
  // An unchanged matrix keeps its id.
  if (angle == 0.0f || std::isnan(angle))
    return;
  CTransformEntry& top = stack.Top();
  top.m_Matrix = Matrix4RotateAxis(top.m_Matrix, angle, {0.0f, 0.0f, 1.0f});
  top.m_iId = NextTransformId();
}

void RotateTransformAround(CTransformStack& stack, const CVector2& pivot, float angle, float z)
{
  TranslateTransform(stack, pivot.x, pivot.y, angle);
  RotateTransform(stack, angle);
  TranslateTransform(stack, -pivot.x, -pivot.y, z);
}

void ScaleTransform(CTransformStack& stack, float x, float y, float z)
{
  CTransformEntry& top = stack.Top();
  top.m_Matrix = Matrix4Scale(top.m_Matrix, {x, y, z});
  top.m_iId = NextTransformId();
}

void PushViewForTarget(CTransformStack& stack, int width, int height)
{
  float w = static_cast<float>(width), h = static_cast<float>(height);
  // A later step acts on the point before the earlier ones: a pixel is shifted, scaled by 2 / h,
  // then moved by -1. For 1920 x 1080, pixel x 0 becomes -420, then -0.78, then -1.78, and x 1920
  // ends at 1.78.
  CMatrix4 view = MatrixLookAt({0.0f, 0.0f, g_Renderer.m_fCameraZ}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  Matrix4Translate(view, {-1.0f, -1.0f, 0.0f});
  view = Matrix4Scale(view, {2.0f / h, 2.0f / h, 1.0f});
  Matrix4Translate(view, {(h - w) / 2.0f, 0.0f, 0.0f});
  stack.PushEntry(view, width * 65536 + height);
}

CMatrix4 MakeProjection(float cameraZ, float aspect)
{
  // For cameraZ -4, f is -0.25, so x is scaled by 4 / aspect and y by -4. At z = 0 the divide by
  // w, which is 4, cancels the 4 and leaves y flipped from down to up.
  float f = std::tan(std::atan(1.0f / cameraZ));
  CMatrix4 projection;
  projection.m_af[0][0] = -1.0f / (f * aspect);
  projection.m_af[1][1] = 1.0f / f;
  projection.m_af[2][2] = 101.0f / 99.0f;
  projection.m_af[2][3] = 1.0f;
  projection.m_af[3][2] = -200.0f / 99.0f;
  return projection;
}

// Render targets ----------------------------------------------------------------

void PushRenderTarget(CImageD3D* image)
{
  CRendererD3D& renderer = g_Renderer;
  // Under a refused push every push is refused, so that pops still match.
  if (!image || renderer.m_iRenderTargetCount >= kRenderTargetStackSize || renderer.m_iRefusedTargets > 0)
  {
    VASSERT(false);
    ++renderer.m_iRefusedTargets;
    return;
  }
  if (image->m_uFlags & ImageFlag_Dirty)
    image->Upload();
  renderer.m_apRenderTargets[renderer.m_iRenderTargetCount++] = image;
  renderer.m_WorldStack.PushEntry(CMatrix4::Identity(), kTargetWorldId);
  PushViewForTarget(renderer.m_ViewStack, image->m_iWidth, image->m_iHeight);
}

void PopRenderTarget()
{
  CRendererD3D& renderer = g_Renderer;
  // A refused push put nothing on the three stacks, so its pop only lowers the count.
  if (renderer.m_iRefusedTargets > 0)
  {
    --renderer.m_iRefusedTargets;
    return;
  }
  if (renderer.m_iRenderTargetCount == 0)
  {
    VASSERT(false);
    return;
  }
  renderer.m_apRenderTargets[--renderer.m_iRenderTargetCount] = nullptr;
  renderer.m_WorldStack.Pop();
  renderer.m_ViewStack.Pop();
}

CImageD3D* GetCurrentRenderTarget()
{
  CRendererD3D& renderer = g_Renderer;
  if (renderer.m_iRefusedTargets > 0 || renderer.m_iRenderTargetCount == 0)
    return nullptr;
  return renderer.m_apRenderTargets[renderer.m_iRenderTargetCount - 1];
}

void MarkRenderTargetDrawn()
{
  CImageD3D* target = GetCurrentRenderTarget();
  if (!target)
  {
    ReportNoTarget();
    return;
  }
  target->m_uFlags |= ImageFlag_GpuNewer;
}

bool IsCurrentRenderTarget(const CImageBase* image)
{
  CRendererD3D& renderer = g_Renderer;
  // The stack is read only once the lock is known to be held here, since another thread could
  // otherwise be changing it.
  if (!image || !renderer.IsRenderLockHeldByCaller())
    return false;
  CImageD3D* target = GetCurrentRenderTarget();
  return target && static_cast<const CImageBase*>(target) == image;
}

// Render lock ---------------------------------------------------------------------

RenderLock::RenderLock(CRendererD3D* renderer) : m_pRenderer(renderer) { m_pRenderer->LockRender(); }

RenderLock::~RenderLock() { m_pRenderer->UnlockRender(); }

// Scratch images --------------------------------------------------------------------

CImageD3D& AddScratchImage(std::vector<CImageD3D*>& list)
{
  // Runs once per list, as clear() keeps the capacity. Images are allocated one by one, so a
  // returned reference stays valid even when the list outgrows the reserve.
  if (list.empty() && list.capacity() < kScratchImageReserve)
    list.reserve(kScratchImageReserve);
  list.push_back(new CImageD3D());
  return *list.back();
}

void ReleaseScratchImages(std::vector<CImageD3D*>& list)
{
  for (CImageD3D* image : list)
    delete image;
  list.clear();
}

// Render-target pool ----------------------------------------------------------------

CRenderTargetPool::CRenderTargetPool()
{
  for (std::unique_ptr<CImageD3D>& slot : m_apImages)
    slot.reset(new CImageD3D());
}

CRenderTargetPool::~CRenderTargetPool() = default;

CImageD3D* CRenderTargetPool::Acquire(int width, int height, const char* name, uint32_t flags)
{
  for (int i = 0; i < m_iCount; ++i)
  {
    CImageD3D& image = *m_apImages[i];
    // Size and format decide a match; the flags argument counts only when a slot is created.
    if (!m_abInUse[i] && image.m_iWidth == width && image.m_iHeight == height && image.m_uFormat == ImageFormat_BGRA)
    {
      m_abInUse[i] = 1;
      image.SetName(name);
      return &image;
    }
  }
  // A slot keeps its size until ReleaseAll, so null also comes back when free slots exist but none
  // has this size.
  if (m_iCount >= kRenderTargetPoolSize)
  {
    VASSERT(false);
    return nullptr;
  }
  CImageD3D& image = *m_apImages[m_iCount];
  image.Create(width, height, ImageFormat_BGRA, flags);
  image.SetName(name);
  m_abInUse[m_iCount] = 1;
  ++m_iCount;
  return &image;
}

void CRenderTargetPool::Release(CImageD3D* image)
{
  for (int i = 0; i < m_iCount; ++i)
  {
    if (m_apImages[i].get() == image)
    {
      m_abInUse[i] = 0;
      return;
    }
  }
  ReportAssert("Vantro/RenderDef", 68);
}

void CRenderTargetPool::ReleaseAll()
{
  for (int i = 0; i < m_iCount; ++i)
  {
    // Images still borrowed are released too, so borrowers must be done with them. The objects
    // stay, and a later Acquire calls Create on them again.
    m_apImages[i]->Release();
    m_abInUse[i] = 0;
  }
  m_iCount = 0;
}

int64_t CRenderTargetPool::GetByteSize() const
{
  int64_t bytes = 0;
  for (int i = 0; i < m_iCount; ++i)
    bytes += m_apImages[i]->GetByteSize(true);
  return bytes;
}

// Pixel programs --------------------------------------------------------------------

int PixelProgramFor(int mode, int textureKind)
{
  // Colour bleed and stroke are settled before the texture kind. Other modes go by the kind alone,
  // whose numbers differ from the program numbers: kind 2 gives 4, kind 3 gives 2.
  if (mode == DrawMode_ColorBleed)
    return textureKind == 2 ? 7 : 6;
  if (mode == DrawMode_Stroke)
    return 5;
  switch (textureKind)
  {
  case 1:
    return 1;
  case 2:
    return 4;
  case 3:
    return 2;
  case 4:
    return 3;
  default:
    return 0;
  }
}
