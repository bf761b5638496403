#pragma once
// The drawing interface shared by every drawing operation: colours, draw
// modes, the parameter record, the transform stacks, the render-target stack,
// the render lock, scratch images and the pool of reusable render targets.
//
// All drawing is immediate-mode against the one render state (g_Renderer).
// Drawing code works in the pixels of the image on top of the render-target
// stack: origin top-left, y down, z = 0 on the screen plane.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/Matrix.h"

class CImageBase;
class CImageD3D;
class CRendererD3D;

// The render state, built during static initialisation.
extern CRendererD3D g_Renderer;

// 0xAARRGGBB, stored in memory as the bytes B, G, R, A.
using Color32 = uint32_t;

// Values 10 and up are custom shader pairs registered at run time.
enum DrawMode : int32_t
{
  DrawMode_Copy = 0,
  DrawMode_Alpha = 1,
  DrawMode_Inverse = 2,
  DrawMode_Multiply = 3,
  DrawMode_Add = 4,
  DrawMode_Stroke = 5,
  DrawMode_ColorBleed = 6,
  DrawMode_Max = 7,
  DrawMode_Erase = 8,
  DrawMode_PreMulAlpha = 9,
  DrawMode_FirstCustom = 10,
};
constexpr int kBuiltInDrawModes = 10;

// What every drawing operation draws with.
struct CDrawParams
{
  DrawMode m_eMode = DrawMode_Alpha;
  // Colour of vertex formats without colour; tint of images.
  Color32 m_uColour = 0xFFFFFFFF;
  // Texture slots 0-2; image drawing draws the image in slot 0.
  CImageD3D* m_apTextures[3] = {};

  CDrawParams() = default;
  CDrawParams(DrawMode mode, Color32 colour, CImageD3D* texture0 = nullptr, CImageD3D* texture1 = nullptr,
              CImageD3D* texture2 = nullptr)
      : m_eMode(mode), m_uColour(colour), m_apTextures{texture0, texture1, texture2}
  {
  }
};

constexpr int kRenderTargetStackSize = 6;
constexpr int kTransformStackSize = 12;
constexpr int kRenderTargetPoolSize = 10;
// The eye sits here on the z axis; the camera and parallax code read it.
constexpr float kCameraZ = -4.0f;
// Id of the identity world entry pushed with a render target.
constexpr int32_t kTargetWorldId = 1;
// Fresh ids run from 3 to this + 3, then start again.
constexpr int32_t kTransformIdWrap = 10000000;
// The first images of a scratch list keep their addresses (see AddScratchImage).
constexpr int kScratchImageReserve = 400;

struct CTransformEntry
{
  CMatrix4 m_Matrix;
  // Stands for the matrix: a changed matrix gets a fresh id, a copy keeps it.
  int32_t m_iId = 0;
};

// A stack of transforms; the top is entry count - 1.
class CTransformStack
{
public:
  // Pushes a copy of the top, id included (the identity on an empty stack,
  // with an assertion). At the limit the push is refused with an assertion:
  // until the matching Pop, the top is a spare entry outside the stack, so
  // changes meant for the refused entry never reach the ones below.
  bool Push();
  // Pushes the given entry (the limit as for Push).
  bool PushEntry(const CMatrix4& matrix, int32_t id);
  // Removes the top and zeroes it; an empty stack asserts and stays empty.
  void Pop();

  // The top; after a refused push the spare entry; on an empty stack an
  // entry outside the stack that writes go into harmlessly, with an assertion.
  CTransformEntry& Top();
  const CTransformEntry& Top() const;
  int32_t Count() const { return m_iCount; }

  CTransformEntry m_aEntries[kTransformStackSize];
  int32_t m_iCount = 0;

private:
  // Pushes refused at the limit, whose pops are still to come, and the entry
  // that stands in for the refused top meanwhile.
  int32_t m_iRefused = 0;
  CTransformEntry m_Overflow;
};

// A fresh transform id (3 to 10,000,003).
int32_t NextTransformId();

// Pushes M x top with a fresh id.
void PushTransform(CTransformStack& stack, const CMatrix4& matrix);
// The top gets a translation applied first, and a fresh id.
void TranslateTransform(CTransformStack& stack, float x, float y, float z);
// About the z axis; positive turns clockwise on screen. 0 and NaN do nothing.
void RotateTransform(CTransformStack& stack, float angle);
// Turns about the pivot; the drawing also moves angle + z deeper.
void RotateTransformAround(CTransformStack& stack, const CVector2& pivot, float angle, float z);
void ScaleTransform(CTransformStack& stack, float x, float y, float z);
// The view that maps a target's pixels onto the screen plane: the height
// spans -1 to 1, origin top-left, y down. Id width * 65536 + height.
void PushViewForTarget(CTransformStack& stack, int width, int height);
// The perspective projection for row vectors (near 1, far 100, clip w =
// view z): at z = 0 a point lands exactly on its pixel.
CMatrix4 MakeProjection(float cameraZ, float aspect);

// Makes the image the current target (uploading it first when its pixels
// changed) and pushes an identity world and the target's view. A full stack
// (or a null image) refuses the push with an assertion; until the matching
// pop there is no current target, so nothing is drawn into the one below.
void PushRenderTarget(CImageD3D* image);
// Pops the target, the world and the view pushed with it.
void PopRenderTarget();
// The top of the render-target stack; null when empty or after a refused push.
CImageD3D* GetCurrentRenderTarget();
// Sets the drawn-into flag on the current target; without one, assertion.
void MarkRenderTargetDrawn();
// True only when the calling thread already holds the render lock and the
// image is the top of the render-target stack. Never waits for the lock.
bool IsCurrentRenderTarget(const CImageBase* image);

// A scoped hold of the render lock.
class RenderLock
{
public:
  explicit RenderLock(CRendererD3D* renderer = &g_Renderer);
  ~RenderLock();
  RenderLock(const RenderLock&) = delete;
  RenderLock& operator=(const RenderLock&) = delete;

  CRendererD3D* m_pRenderer;
};

// A new empty image at the end of the list, alive until ReleaseScratchImages.
CImageD3D& AddScratchImage(std::vector<CImageD3D*>& list);
// Deletes every image of the list and empties it.
void ReleaseScratchImages(std::vector<CImageD3D*>& list);

// Reusable render targets, borrowed within a frame.
class CRenderTargetPool
{
public:
  CRenderTargetPool();
  ~CRenderTargetPool();
  CRenderTargetPool(const CRenderTargetPool&) = delete;
  CRenderTargetPool& operator=(const CRenderTargetPool&) = delete;

  // A BGRA target of that size, in use until released; null (with an
  // assertion) when all slots are in use.
  CImageD3D* Acquire(int width, int height, const char* name, uint32_t flags);
  void Release(CImageD3D* image);
  // Destroys every pooled image (the render size changed).
  void ReleaseAll();
  // The bytes the pooled images take, in use or free (the performance
  // read-out's render buffers).
  int64_t GetByteSize() const;

  std::unique_ptr<CImageD3D> m_apImages[kRenderTargetPoolSize];
  int32_t m_iCount = 0;
  uint8_t m_abInUse[kRenderTargetPoolSize] = {};
};

// The pixel program for a draw mode and a texture kind (0 none, 1 four
// channels, 2 two channels, 3 one channel, 4 one grey channel).
int PixelProgramFor(int mode, int textureKind);
