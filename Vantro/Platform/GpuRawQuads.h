#pragma once
// Benchmark support only: separate quads drawn with plain OpenGL 3.3 calls
// and nothing of the engine between them, the baseline the engine's drawing
// speed is measured against. Runs on the attached thread, into a target of
// the layer, and gives GL back to the layer at the end.

#include <cstdint>
#include <memory>

class CGpuContext;
class CGpuRenderTargetView;
class CGpuShaderResourceView;
struct CGpuRingFences;

// The layout of the engine's VTC vertex: position, B G R A colour, coordinate.
struct CGpuRawQuadVertex
{
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(CGpuRawQuadVertex) == 24, "as the engine's VTC vertex");

class CGpuRawQuads
{
public:
  CGpuRawQuads();
  ~CGpuRawQuads();
  CGpuRawQuads(const CGpuRawQuads&) = delete;
  CGpuRawQuads& operator=(const CGpuRawQuads&) = delete;

  // Program, vertex array, stream and index buffers; false when GL refuses.
  // Gives GL back to the layer as End does.
  bool Init(CGpuContext& context);
  // Draws from now on go into the view's width x height pixels with alpha
  // blending, each texel of the texture (none: white) times the colours.
  void Begin(CGpuRenderTargetView* target, int width, int height, CGpuShaderResourceView* texture);
  // Room for four vertices per quad in the stream buffer itself, written
  // before the next Draw; the stream is mapped and laps as the engine's
  // vertex ring is, so both sides upload the same way.
  CGpuRawQuadVertex* Map(int quads);
  // The mapped quads, with a colour that multiplies the vertex colours.
  void Draw(int quads, uint32_t colour);
  // Leaves the GL state to the layer again: every binding it caches is
  // marked unknown; the callers above the layer reset their own caches.
  void End(CGpuContext& context);

private:
  uint32_t m_uProgram[2] = {};
  int32_t m_aiColourLocation[2] = {-1, -1};
  int32_t m_aiScaleLocation[2] = {-1, -1};
  uint32_t m_uVertexArray = 0;
  uint32_t m_uVertexBuffer = 0;
  uint32_t m_uIndexBuffer = 0;
  uint32_t m_uSampler = 0;
  int m_iTextured = 0;
  uint32_t m_uOffset = 0;
  uint32_t m_uStart = 0;
  uint32_t m_uColour = 0;
  int32_t m_iSavedVertexArray = 0;
  uint8_t* m_pPersistent = nullptr;
  std::unique_ptr<CGpuRingFences> m_pFences;
};
