// The pipeline objects, the built-in and custom programs and the draw-state
// caches, checked by read-back.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "../../GpuTestUtil.h"
#include "../../TestCwd.h"
#include "../../TestEnv.h"
#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

namespace
{
// g_Renderer outlives the single test, so TearDown puts back the clip and forced-mode settings.
// Anything else a test changes there, such as the trilinear flag, the shader build mode or the
// custom draw mode list, it has to restore itself.
class RendererPipeline : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  void TearDown() override
  {
    g_Renderer.m_iClipMask = 0;
    g_Renderer.m_iForcedDrawMode = -1;
    g_Renderer.m_iForcedStages = 0;
    // A test that pushes a target without popping it fails here under its own name, instead of
    // sending a later test's draws to the wrong image.
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }
};

// Colours are 0xAARRGGBB, so shift 24 is alpha, 16 red, 8 green and 0 blue. For 0x80C04020 a shift
// of 16 gives 0xC0, which is 192 / 255 = 0.753.
float Channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF) / 255.0f; }

// Source over destination by the blend state's equation, per channel.
uint32_t Blend(int mode, uint32_t source, uint32_t dest)
{
  // Worked for Alpha with source 0x80C04020 over 0xC0306090: as is 128 / 255 = 0.502, so red is
  // 192 * 0.502 + 48 * 0.498 = 120 (0x78), while alpha is added unscaled, 128 + 192 * 0.498 = 224
  // (0xE0).
  uint32_t out = 0;
  float as = Channel(source, 24), ad = Channel(dest, 24);
  for (int shift : {16, 8, 0, 24})
  {
    float s = Channel(source, shift), d = Channel(dest, shift);
    bool alpha = shift == 24;
    float r = 0;
    // A mode without a case leaves r at 0. Stroke and ColorBleed are such modes, and the blend
    // test compares their state objects instead of calling this with them.
    switch (mode)
    {
    case DrawMode_Copy: r = s; break;
    case DrawMode_Alpha: r = alpha ? s + d * (1 - as) : s * as + d * (1 - as); break;
    // Each side is scaled by what the other leaves over: red 192 over 48 gives 192 * 207 / 255 +
    // 48 * 63 / 255 = 168. The alpha branch is the same formula, since s and d are as and ad
    // there.
    case DrawMode_Inverse: r = alpha ? s * (1 - ad) + d * (1 - as) : s * (1 - d) + d * (1 - s); break;
    case DrawMode_Multiply: r = alpha ? s * ad + d * (1 - as) : s * d + d * (1 - as); break;
    // Add leaves the target's alpha as it was; the source alpha only scales the colour that is
    // added.
    case DrawMode_Add: r = alpha ? d : s * as + d; break;
    case DrawMode_Max: r = std::max(s, d); break;
    case DrawMode_Erase: r = d * (1 - as); break;
    case DrawMode_PreMulAlpha: r = s + d * (1 - as); break;
    }
    // PreMulAlpha and Add can go past 1, for instance full source and destination with a source
    // alpha of 0 under PreMulAlpha gives 2. Without the clamp the carry would spill into the next
    // channel's bits.
    r = std::min(1.0f, std::max(0.0f, r));
    out |= static_cast<uint32_t>(std::lround(r * 255.0f)) << shift;
  }
  return out;
}

// The GPU may round a blend differently from lround, so each channel may be off by two steps. Both
// bytes become int before the subtraction, because an unsigned difference could not go below zero.
bool Near(uint32_t a, uint32_t b)
{
  for (int shift = 0; shift < 32; shift += 8)
  {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -2 || d > 2)
      return false;
  }
  return true;
}

// A quad over [x0, x1) x [y0, y1) with texture coordinates [u0, u1) x [v0, v1).
void DrawTexturedRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const CDrawParams& params)
{
  // The list is declared before the batch that is built with it, so it is destroyed after the
  // batch.
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* v = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  // Corners go top left, top right, bottom left, bottom right, the order a triangle strip needs:
  // 0-1-2 and 1-2-3 share the diagonal. Going round the edge instead would fold the quad and leave
  // part of it undrawn.
  v[0] = {x0, y0, 0, u0, v0};
  v[1] = {x1, y0, 0, u1, v0};
  v[2] = {x0, y1, 0, u0, v1};
  v[3] = {x1, y1, 0, u1, v1};
  FlushVertices_VT(batch, params);
}

// The texels come tightly packed, width * height of them, but the image's rows are m_iTextureWidth
// apart, which may be more than width. With a texture width of 4 for an image 3 wide, texels[3],
// the start of the second row, goes to index 4.
void FillImage(CImageD3D& image, int width, int height, const std::vector<uint32_t>& texels, uint32_t flags = 0)
{
  image.Create(width, height, ImageFormat_BGRA, flags);
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
      reinterpret_cast<uint32_t*>(image.m_Pixels.Data())[y * image.m_iTextureWidth + x] = texels[y * width + x];
  }
}

// Passing an error code makes a folder that does not exist count as 0 files instead of throwing.
// Subfolders are not entered.
int CsoFilesIn(const char* folder)
{
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    count += entry.path().extension() == ".cso";
  return count;
}
} // namespace

// Quad k uses vertices 4k to 4k + 3. The first quad takes five indices and the other 32767 take
// six, 5 + 6 * 32767 = 196607. Repeating the last vertex of one quad and the first of the next
// makes zero-area triangles, which join the quads into one strip without drawing anything between
// them. Six per quad also keeps the start of each quad at an even position, so the winding stays
// the same.
TEST_F(RendererPipeline, TheQuadIndexListIsOneStripOfSeparateQuads)
{
  CRendererD3D& renderer = g_Renderer;
  ASSERT_EQ(renderer.m_iQuadIndexCount, 196607);
  std::vector<uint32_t> indices(196607);
  renderer.ReadBackBuffer(renderer.m_spQuadIndexBuffer.get(), indices.data(), 196607 * 4);
  const std::vector<uint32_t> start = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8};
  // The last quad starts at 4 * 32767 = 131068. Its vertex numbers do not fit in 16 bits, hence
  // the four bytes per index in the read-back.
  const std::vector<uint32_t> end = {131068, 131068, 131069, 131070, 131071, 131071};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), indices.begin()));
  EXPECT_TRUE(std::equal(end.begin(), end.end(), indices.end() - 6));
  for (size_t k = 1; k < 32768; ++k)
  {
    uint32_t f = static_cast<uint32_t>(4 * k);
    // For k = 1 the run starts at index 5 and reads 4, 4, 5, 6, 7, 7. The first quad has no
    // leading duplicate, which is where the 5 comes from.
    const uint32_t* run = &indices[5 + 6 * (k - 1)];
    ASSERT_TRUE(run[0] == f && run[1] == f && run[2] == f + 1 && run[3] == f + 2 && run[4] == f + 3 && run[5] == f + 3) << k;
  }
}

TEST_F(RendererPipeline, EachBlendModeFollowsItsEquation)
{
  // Both alphas are partial and the colour channels differ from each other, so a swapped factor or
  // channel shows in the result.
  const uint32_t source = 0x80C04020, dest = 0xC0306090;
  const int modes[] = {DrawMode_Copy, DrawMode_Alpha, DrawMode_Inverse, DrawMode_Multiply, DrawMode_Add,
                       DrawMode_Max, DrawMode_Erase, DrawMode_PreMulAlpha};
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 4, 4);
  for (int mode : modes)
  {
    PushRenderTarget(&target);
    // Clearing inside the loop gives each mode the same destination; otherwise a mode would blend
    // over the result of the one before.
    ClearRenderTarget(dest);
    // The rectangle covers pixels 1 and 2 in both directions, so pixel 5 (row 1, column 1) is
    // blended and pixel 0 must still hold the clear colour.
    DrawRect(1, 1, 3, 3, 0, source, static_cast<DrawMode>(mode));
    PopRenderTarget();
    std::vector<uint32_t> pixels = ReadPixels(target);
    uint32_t expected = Blend(mode, source, dest);
    EXPECT_TRUE(Near(pixels[1 * 4 + 1], expected)) << "mode " << mode << ": " << std::hex << pixels[5] << " expected " << expected;
    EXPECT_EQ(pixels[0], dest) << "mode " << mode;
  }
  // Stroke is Alpha's very state; ColorBleed is a copy.
  EXPECT_EQ(g_Renderer.m_aspBlendStates[DrawMode_Stroke], g_Renderer.m_aspBlendStates[DrawMode_Alpha]);
  // Blending is enabled, yet source * One + destination * Zero is just the source, which makes the
  // state a copy.
  const auto& bleed = g_Renderer.m_aspBlendStates[DrawMode_ColorBleed]->GetDesc().m_Target0;
  EXPECT_TRUE(bleed.m_bBlendEnable);
  EXPECT_EQ(bleed.m_eSrcBlend, GpuBlend_One);
  EXPECT_EQ(bleed.m_eDestBlend, GpuBlend_Zero);
}

TEST_F(RendererPipeline, SamplersAddressAndFilterAsListed)
{
  struct CRow
  {
    GpuAddress m_eAddress;
    GpuFilter m_eFilter;
  };
  // The index is 0 for clamp, 1 for border and 2 for wrap, plus 3 when the mip levels are filtered
  // linearly too. Trilinear wrap is therefore 2 + 3 = 5, as the draw cases below expect.
  const CRow rows[6] = {{GpuAddress_Clamp, GpuFilter_MinMagLinearMipPoint}, {GpuAddress_Border, GpuFilter_MinMagLinearMipPoint},
                        {GpuAddress_Wrap, GpuFilter_MinMagLinearMipPoint},  {GpuAddress_Clamp, GpuFilter_MinMagMipLinear},
                        {GpuAddress_Border, GpuFilter_MinMagMipLinear},     {GpuAddress_Wrap, GpuFilter_MinMagMipLinear}};
  for (int i = 0; i < 6; ++i)
  {
    const CGpuSamplerDesc& desc = g_Renderer.m_aspSamplers[i]->GetDesc();
    EXPECT_EQ(desc.m_eAddressU, rows[i].m_eAddress) << i;
    EXPECT_EQ(desc.m_eAddressV, rows[i].m_eAddress) << i;
    EXPECT_EQ(desc.m_eFilter, rows[i].m_eFilter) << i;
    // With a border alpha of 0, a sample outside the image leaves the target unchanged under Alpha
    // blending. That is why the border cases expect the black clear colour.
    EXPECT_EQ(desc.m_afBorderColour[3], 0.0f);
  }

  // A 4 x 4 image of columns red, blue, green, white over 8 pixels with u
  // from 0 to 2: wrap repeats it, clamp repeats the last column, a
  // transparent border gives nothing.
  const uint32_t r = 0xFFFF0000, b = 0xFF0000FF, g = 0xFF00FF00, w = 0xFFFFFFFF, black = 0xFF000000;
  struct CCase
  {
    uint32_t m_uFlags;
    bool m_bTrilinear;
    int m_iSampler;
    uint32_t m_auExpected[8];
  };
  // Pixel x samples u = (x + 0.5) / 4, which is the centre of a texel, so linear filtering returns
  // exact colours. Pixel 5 has u = 1.375: wrap brings it to 0.375, the centre of the blue column,
  // while clamp stays on white.
  const CCase cases[] = {
      {0, true, 3, {r, b, g, w, w, w, w, w}},
      {ImageFlag_Wrap, true, 5, {r, b, g, w, r, b, g, w}},
      {ImageFlag_Wrap, false, 2, {r, b, g, w, r, b, g, w}},
      {ImageFlag_TransparentBorder, true, 4, {r, b, g, w, black, black, black, black}},
      {ImageFlag_TransparentBorder, false, 1, {r, b, g, w, black, black, black, black}},
  };
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 8, 4);
  for (const CCase& c : cases)
  {
    // The sampler is picked when the draw is made, from this switch and the image's flags, so the
    // switch has to be set before the draw.
    g_Renderer.m_bTrilinearFiltering = c.m_bTrilinear;
    CImageD3D picture;
    std::vector<uint32_t> texels;
    for (int i = 0; i < 4; ++i)
      texels.insert(texels.end(), {r, b, g, w});
    FillImage(picture, 4, 4, texels, c.m_uFlags);
    PushRenderTarget(&target);
    ClearRenderTarget(black);
    DrawTexturedRect(0, 0, 8, 4, 0, 0, 2, 1, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &picture));
    EXPECT_EQ(g_Renderer.m_aiBoundSamplers[0], c.m_iSampler);
    PopRenderTarget();
    std::vector<uint32_t> pixels = ReadPixels(target);
    // Index 8 + x is the second row of the 8 pixel wide target.
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(pixels[8 + x], c.m_auExpected[x]) << "flags " << c.m_uFlags << " x " << x;
    // A draw with slot 0 empty keeps the sampler.
    PushRenderTarget(&target);
    DrawRect(0, 0, 1, 1, 0, r);
    EXPECT_EQ(g_Renderer.m_aiBoundSamplers[0], c.m_iSampler);
    PopRenderTarget();
  }
  // TearDown does not touch this switch, and the last case leaves it off.
  g_Renderer.m_bTrilinearFiltering = true;
}

// The rectangle is stored as left, top, right, bottom, but the mask bits run in another order:
// bits 0 and 2 (mask 5) are top and bottom, bits 1 and 3 (mask 10) are left and right.
TEST_F(RendererPipeline, ClipPlanesKeepTheRectangleBetweenTheirEdges)
{
  struct CCase
  {
    int32_t m_iMask;
    float m_afRect[4];
    int m_iX0, m_iY0, m_iX1, m_iY1;
  };
  // Edges whose bits are off hold values that would cut the whole target away if they were used.
  // In the first row the right edge is 0, and still columns 0 to 9 must be filled.
  const CCase cases[] = {
      {5, {0, 3, 0, 6}, 0, 3, 10, 6},   // top and bottom only, at any x
      {10, {2, 0, 7, 0}, 2, 0, 7, 8},   // left and right only
      {15, {1, 2, 4, 5}, 1, 2, 4, 5},   // all four
      {0, {4, 4, 5, 5}, 0, 0, 10, 8},   // none
  };
  const uint32_t green = 0xFF00FF00, black = 0xFF000000;
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 10, 8);
  for (const CCase& c : cases)
  {
    g_Renderer.m_iClipMask = c.m_iMask;
    // The rectangle stays in the renderer after the test. It has no effect there, because TearDown
    // sets the mask to 0.
    std::copy(c.m_afRect, c.m_afRect + 4, g_Renderer.m_afClipRect);
    PushRenderTarget(&target);
    ClearRenderTarget(black);
    DrawRect(0, 0, 10, 8, 0, green);
    PopRenderTarget();
    SCOPED_TRACE(c.m_iMask);
    ExpectRect(ReadPixels(target), 10, c.m_iX0, c.m_iY0, c.m_iX1, c.m_iY1, green, black);
  }
}

// The renderer remembers what it bound and uploaded last. The test reads the context's call
// counter and the upload counter around draws that differ from the one before in nothing, in one
// constant or in the image's flags.
TEST_F(RendererPipeline, ASecondIdenticalDrawBindsAndUploadsNothing)
{
  RenderLock lock;
  CImageD3D target, picture;
  MakeTarget(target, 8, 8);
  FillImage(picture, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  PushRenderTarget(&target);
  const CDrawParams params(DrawMode_Alpha, 0x80FFFFFF, &picture);
  DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
  CGpuContext& context = *g_Renderer.m_spContext;
  // The counters are read after the first draw, which may bind whatever it needs. The next draw
  // has other vertices but the same parameters, so neither counter may move.
  uint64_t calls = context.GetBindingCallCount();
  int uploads = g_Renderer.m_Stats.m_iConstantUploads;
  DrawTexturedRect(4, 4, 8, 8, 0, 0, 1, 1, params);
  EXPECT_EQ(context.GetBindingCallCount(), calls);
  EXPECT_EQ(g_Renderer.m_Stats.m_iConstantUploads, uploads);
  // A new colour is one constant upload and nothing else.
  DrawTexturedRect(4, 4, 8, 8, 0, 0, 1, 1, CDrawParams(DrawMode_Alpha, 0x40FFFFFF, &picture));
  // An upload counts as one call on the context too, so both counters go up by exactly one.
  EXPECT_EQ(context.GetBindingCallCount(), calls + 1);
  EXPECT_EQ(g_Renderer.m_Stats.m_iConstantUploads, uploads + 1);
  // A premultiplied image under Alpha blends with PreMulAlpha.
  picture.m_uFlags |= ImageFlag_Premultiplied;
  // The parameters are the same object as before and only the flags of the image they point to
  // have changed, so comparing parameters alone would miss it.
  DrawTexturedRect(4, 4, 8, 8, 0, 0, 1, 1, params);
  EXPECT_EQ(g_Renderer.m_pBoundBlendState, g_Renderer.m_aspBlendStates[DrawMode_PreMulAlpha].get());
  picture.m_uFlags &= ~ImageFlag_Premultiplied;
  // Taking the flag away must bring the Alpha state back, which shows that the substitution is not
  // left behind from the previous draw.
  DrawTexturedRect(4, 4, 8, 8, 0, 0, 1, 1, params);
  EXPECT_EQ(g_Renderer.m_pBoundBlendState, g_Renderer.m_aspBlendStates[DrawMode_Alpha].get());
  PopRenderTarget();
}

// A draw like the one before skips the selection, but every input that
// the selection reads still takes effect on the very next draw.
TEST_F(RendererPipeline, ARepeatedDrawSeesEveryChangeOfItsInputs)
{
  // A case changes one input, tells from the renderer's or the picture's state whether the next
  // draw noticed, and then undoes the change. The lambdas capture nothing, so they convert to
  // plain function pointers.
  struct CCase
  {
    const char* m_pName;
    void (*m_pChange)(CImageD3D& picture);
    void (*m_pUndo)(CImageD3D& picture);
    bool (*m_pTookEffect)(const CImageD3D& picture);
  };
  // In the clip case a top edge of 3 is held as a plane with -3 as its last component: a y of 5
  // gives 2 and is kept, a y of 1 gives -2 and is cut. The forced case names stage 2, the pixel
  // stage, and the blend state follows the forced mode as well.
  const CCase cases[] = {
      {"premultiplied", [](CImageD3D& p) { p.m_uFlags |= ImageFlag_Premultiplied; },
       [](CImageD3D& p) { p.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied); },
       [](const CImageD3D&) { return g_Renderer.m_pBoundBlendState == g_Renderer.m_aspBlendStates[DrawMode_PreMulAlpha].get(); }},
      {"8-bit format", [](CImageD3D& p) { p.m_uFormat = ImageFormat_8Bit; }, [](CImageD3D& p) { p.m_uFormat = ImageFormat_BGRA; },
       [](const CImageD3D&) { return g_Renderer.m_pBoundPixelProgram == g_Renderer.m_lPixelPrograms[2].get(); }},
      {"forced mode", [](CImageD3D&) { g_Renderer.m_iForcedDrawMode = DrawMode_Add; g_Renderer.m_iForcedStages = 2; },
       [](CImageD3D&) { g_Renderer.m_iForcedDrawMode = -1; g_Renderer.m_iForcedStages = 0; },
       [](const CImageD3D&) { return g_Renderer.m_pBoundBlendState == g_Renderer.m_aspBlendStates[DrawMode_Add].get(); }},
      {"clip rectangle", [](CImageD3D&) { g_Renderer.m_iClipMask = 1; g_Renderer.m_afClipRect[1] = 3.0f; },
       [](CImageD3D&) { g_Renderer.m_iClipMask = 0; g_Renderer.m_afClipRect[1] = 0.0f; },
       [](const CImageD3D&) { return g_Renderer.m_Constants.m_aafClipPlanes[0][3] == -3.0f; }},
      {"new pixels", [](CImageD3D& p) { p.Fill(0xFF0000FF); }, [](CImageD3D& p) { p.Fill(0xFFFF0000); },
       [](const CImageD3D& p) { return !(p.m_uFlags & ImageFlag_Dirty); }},
  };
  RenderLock lock;
  CImageD3D target, picture;
  MakeTarget(target, 4, 4);
  // The cases call Fill on a picture that has already been drawn, so it is created with the flag
  // that keeps its pixels after the upload.
  FillImage(picture, 1, 1, {0xFFFF0000}, ImageFlag_KeepPixelsAfterUpload);
  PushRenderTarget(&target);
  const CDrawParams params(DrawMode_Alpha, 0xFFFFFFFF, &picture);
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // Two equal draws come before the change: the first settles the state and the second is the
    // repeat that may skip the selection. The change therefore lands right after a skipped
    // selection.
    DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
    DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
    c.m_pChange(picture);
    DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
    EXPECT_TRUE(c.m_pTookEffect(picture));
    // Undoing the change gives the next case a plain start, so a failure points at one input.
    c.m_pUndo(picture);
  }
  // The last case's pixels: the refilled texel is what was drawn.
  DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
  // The table checks just the dirty flag for new pixels; here the colour itself is read back. The
  // undo left the picture red, so a skipped upload would leave the target red instead of blue.
  picture.Fill(0xFF0000FF);
  DrawTexturedRect(0, 0, 4, 4, 0, 0, 1, 1, params);
  PopRenderTarget();
  // The expected rectangle covers the whole target, so the outside colour 0 plays no part.
  ExpectRect(ReadPixels(target), 4, 0, 0, 4, 4, 0xFF0000FF, 0);
}

// A texel with alpha above zero is kept, however faint: white stays although its alpha is 0x20 and
// red beside it has 0x40. A transparent one takes the neighbour with the largest alpha, and a tie
// goes to the one looked at first.
TEST_F(RendererPipeline, ColourBleedingFillsTransparentTexelsFromTheirNeighbours)
{
  const uint32_t red = 0x40FF0000, green = 0x8000FF00, blue = 0x800000FF, none = 0x00000000, white = 0x20FFFFFF;
  // Centre: above red (0x40), left green (0x80), below blue (0x80, not
  // larger): green. The padding beyond the image is transparent.
  const std::vector<uint32_t> texels = {white, red, none, green, none, none, none, blue, none};
  CImageD3D picture;
  FillImage(picture, 3, 3, texels);
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 3, 3);
  PushRenderTarget(&target);
  // This colour is not among the expected ones, so a pixel that was blended or left undrawn would
  // show up. Even the result for an empty texel, 0, has to overwrite it.
  ClearRenderTarget(0xFF123456);
  // 0.75 is 3 / 4: the image is 3 texels wide and high inside a texture of 4, so pixels and texels
  // match one to one.
  DrawTexturedRect(0, 0, 3, 3, 0, 0, 0.75f, 0.75f, CDrawParams(DrawMode_ColorBleed, 0xFF000000, &picture));
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  // Neighbours are read from the source image, not from results. The middle right texel stays
  // empty, although the centre and the top right one beside it are filled in this same pass.
  const uint32_t expected[9] = {white, red, red, green, green, none, green, blue, blue};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(pixels[i], expected[i]) << i;
}

// The temporary folder starts without caches, so the first load compiles the programs and the
// second can read them back. The steps after that spoil a cache or its source in one way at a time
// and load again.
TEST_F(RendererPipeline, BuiltInProgramsAreCachedAndBadCachesAreRewritten)
{
  CTestWorkingDir dir;
  RenderLock lock;
  CRendererD3D& renderer = g_Renderer;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  double compileMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(CsoFilesIn("processed/shaders/basic"), 15);
  std::string cso = CTestWorkingDir::Get("processed/shaders/basic/vs_v.cso");
  ASSERT_GT(cso.size(), 4u);
  // A cache starts with the version, 8, as four little-endian bytes. The length is given to the
  // string because the literal contains zeros.
  EXPECT_EQ(cso.substr(0, 4), std::string("\x08\0\0\0", 4));

  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  double cachedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  printf("built-in programs: %.1f ms compiled, %.1f ms from caches\n", compileMs, cachedMs);

  // Another version, too short, or foreign bytes: compiled again and rewritten.
  const std::string bad[] = {std::string("\x07\0\0\0", 4) + cso.substr(4), std::string("\x08\0\0", 3),
                             std::string("\x08\0\0\0garbage", 11)};
  for (const std::string& bytes : bad)
  {
    // One pixel program and one vertex program are spoiled together, so both kinds of loading have
    // to recover.
    CTestWorkingDir::Put("processed/shaders/basic/ps_tex.cso", bytes);
    CTestWorkingDir::Put("processed/shaders/basic/vs_vtc.cso", bytes);
    ASSERT_TRUE(renderer.LoadBuiltInPrograms());
    std::string rewritten = CTestWorkingDir::Get("processed/shaders/basic/ps_tex.cso");
    EXPECT_EQ(rewritten.substr(0, 4), std::string("\x08\0\0\0", 4));
    // The longest short replacement is 11 bytes, so a size above 100 shows that compiled code was
    // written again.
    EXPECT_GT(rewritten.size(), 100u);
    EXPECT_GT(CTestWorkingDir::Get("processed/shaders/basic/vs_vtc.cso").size(), 100u);
  }

  // An edited source is compiled and its cache takes the source's time.
  CTestWorkingDir::Put("data/shaders/basic/ps_tex.fx", "float4 main(PS_INPUT input) : SV_Target { return float4(0, 0, 1, 1); }");
  // The source is made five hours old, older than the cache that was just written. It must be
  // compiled all the same, so a check for "source newer than cache" would not do: the two times
  // have to be equal.
  std::filesystem::last_write_time("data/shaders/basic/ps_tex.fx", std::filesystem::file_time_type::clock::now() -
                                                                       std::chrono::hours(5));
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  auto seconds = [](const char* path) {
    // Times are cut to whole seconds before they are compared, so a difference in the fraction of
    // a second does not fail the test.
    return std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(path).time_since_epoch()).count();
  };
  EXPECT_EQ(seconds("processed/shaders/basic/ps_tex.cso"), seconds("data/shaders/basic/ps_tex.fx"));
  // The stamped cache is current: the next load takes it as it is.
  LogTailClear();
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  char log[8192];
  // One byte less than the buffer is offered, which leaves room for the zero at the returned
  // length.
  log[LogTailCopy(log, sizeof(log) - 1)] = 0;
  EXPECT_EQ(strstr(log, "Processed:"), nullptr) << log;
  EXPECT_EQ(seconds("processed/shaders/basic/ps_tex.cso"), seconds("data/shaders/basic/ps_tex.fx"));
  CImageD3D target, picture;
  MakeTarget(target, 2, 2);
  FillImage(picture, 1, 1, {0xFFFFFFFF});
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  // The picture is white and the edited program returns blue whatever it samples, so a blue pixel
  // proves that the edited program is the one drawing.
  DrawTexturedRect(0, 0, 2, 2, 0, 0, 1, 1, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, &picture));
  PopRenderTarget();
  EXPECT_EQ(ReadPixels(target)[0], 0xFF0000FFu);

  // Back to the built-in text for the tests that follow.
  std::filesystem::remove("data/shaders/basic/ps_tex.fx");
  // The cache goes together with the source, since it still holds the blue program.
  std::filesystem::remove("processed/shaders/basic/ps_tex.cso");
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  // The renderer keeps raw pointers to the bound programs to skip repeated binds. The programs
  // behind them were just replaced, so what it remembers has to be dropped before the next draw.
  renderer.ResetStateCache();
}

// Caches for this platform are made first, so that what the modes do afterwards cannot be
// explained by missing files.
TEST_F(RendererPipeline, TheCacheBuildModeRecompilesAndExportsOnlyWithAConsoleCompiler)
{
  CTestWorkingDir dir;
  CRendererD3D& renderer = g_Renderer;
  RenderLock lock;
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  auto processedLines = [] {
    char log[8192];
    log[LogTailCopy(log, sizeof(log) - 1)] = 0;
    int count = 0;
    // Stepping on by one character after a match keeps strstr from finding the same line again.
    for (const char* at = log; (at = strstr(at, "Processed: ")) != nullptr; ++at)
      ++count;
    return count;
  };

  // Mode 2 compiles every program although its cache is current; no
  // compiler means no export and no scratch file.
  CTestEnv orbis("SCE_ORBIS_SDK_DIR", dir.Path("sdk").c_str());
  CTestEnv nx("NINTENDO_SDK_ROOT", nullptr);
  renderer.m_iShaderBuildMode = 2;
  LogTailClear();
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  // One line per built-in program, the same 15 as the cache files in the test above.
  EXPECT_EQ(processedLines(), 15);
  EXPECT_FALSE(std::filesystem::exists("processed_ps4"));
  EXPECT_FALSE(std::filesystem::exists("processed_gl"));

  // A stand-in compiler gets an argument vector and its own scratch file.
  std::string compiler = dir.Path("sdk/host_tools/bin/orbis-wave-psslc.exe");
  // The script appends its arguments, one per line, to calls.txt beside itself and copies the
  // third argument to the fifth. The exported "binary" is thus the very text handed to the
  // compiler, which the checks below can search.
  CTestWorkingDir::Put(compiler, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\ncp \"$3\" \"$5\"\n");
  // A file that was just written has no execute permission, and the renderer could not start it.
  std::filesystem::permissions(compiler, std::filesystem::perms::owner_all);
  renderer.m_iShaderBuildMode = 1;
  ASSERT_TRUE(renderer.LoadBuiltInPrograms());
  // TearDown does not reset the build mode, and later loads would go on exporting.
  renderer.m_iShaderBuildMode = 0;
  std::string exported = CTestWorkingDir::Get("processed_ps4/shaders/basic/ps_solid.sb");
  // The exported text holds the platform switch, the shared constant buffer and the program's own
  // body, so the compiler was given the complete source.
  EXPECT_NE(exported.find("#ifdef __PSSL__"), std::string::npos);
  EXPECT_NE(exported.find("cbuffer GlobalBuffer"), std::string::npos);
  EXPECT_NE(exported.find("return input.Color;"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("temp/shader_ps4.fx"));
  std::string calls = CTestWorkingDir::Get(dir.Path("sdk/host_tools/bin/calls.txt"));
  // Vertex and pixel programs need different profiles. The newlines show that option and value
  // arrived as two separate arguments.
  EXPECT_NE(calls.find("-profile\nsce_vs_vs_orbis\n"), std::string::npos);
  EXPECT_NE(calls.find("-profile\nsce_ps_orbis\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("processed_gl"));
  renderer.ResetStateCache();
}

TEST_F(RendererPipeline, CustomPairsGetDrawModesFromTenAndDrawWithTheirPrograms)
{
  CTestWorkingDir dir;
  CRendererD3D& renderer = g_Renderer;
  // A mode's number is 10 plus its place in the list, so records left from elsewhere would shift
  // the numbers expected below.
  renderer.m_lCustomDrawModes.clear();
  CTestWorkingDir::Put("data/shaders/green.fx", "float4 main(PS_INPUT input) : SV_Target { return float4(0, 1, 0, 1); }");
  CTestWorkingDir::Put("data/shaders/format.fx",
                       "float4 main(PS_INPUT input) : SV_Target { return float4(iTextureFormat / 255.0, 0, 0, 1); }");
  // This program moves the vertices 2 units to the right before the view transform, so a rectangle
  // drawn over columns 0 and 1 appears in columns 2 and 3.
  CTestWorkingDir::Put("data/shaders/shift.fx", R"(
PS_INPUT main(VS_INPUT_V input)
{
  PS_INPUT output = (PS_INPUT)0;
  float4 world = mul(float4(input.Pos.xyz + float3(2, 0, 0), 1.0), World);
  output.Pos = mul(mul(world, View), Projection);
  output.Color = ConstantColor;
  return output;
}
)");
  CTestWorkingDir::Put("data/shaders/tint.fx", "cbuffer Custom : register(b1) { float4 Tint; };\n"
                                               "float4 main(PS_INPUT input) : SV_Target { return Tint; }");
  CTestWorkingDir::Put("data/shaders/broken.fx", "float4 main(PS_INPUT input) : SV_Target { return nothing_here; }");
  RenderLock lock;
  // The registration word has the vertex format in its low bits, the draw mode to blend with from
  // bit 16 and flags from bit 24.
  const uint32_t copyBlend = DrawMode_Copy << 16;
  // An empty name takes the built-in program for that stage.
  EXPECT_EQ(RegisterCustomDrawMode("", "green", VertexFormat_V | copyBlend), 10);
  EXPECT_EQ(RegisterCustomDrawMode("shift", "", VertexFormat_V | copyBlend), 11);
  EXPECT_EQ(RegisterCustomDrawMode("", "format", VertexFormat_VT | copyBlend | (1u << 24)), 12);
  EXPECT_EQ(CTestWorkingDir::Get("processed/shaders/green.cso").substr(0, 4), std::string("\x08\0\0\0", 4));

  const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, black = 0xFF000000;
  CImageD3D target;
  MakeTarget(target, 8, 4);
  struct CCase
  {
    int m_iMode;
    int m_iForced, m_iStages;
    int m_iX0, m_iX1;
    uint32_t m_uInside;
  };
  // Stage bit 1 forces the vertex program and bit 2 the pixel program. In the last row the mode's
  // own vertex program would move the rectangle; forcing Copy's takes the move away, so it stays
  // in columns 0 and 1.
  const CCase cases[] = {
      {10, -1, 0, 0, 2, green},             // custom pixel program, built-in vertex program
      {11, -1, 0, 2, 4, red},               // custom vertex program moves it, built-in solid pixels
      {DrawMode_Copy, 10, 2, 0, 2, green},  // forced pixel stage
      {DrawMode_Copy, 11, 1, 2, 4, red},    // forced vertex stage
      {11, DrawMode_Copy, 1, 0, 2, red},    // forced built-in vertex stage only
  };
  for (const CCase& c : cases)
  {
    renderer.m_iForcedDrawMode = c.m_iForced;
    renderer.m_iForcedStages = c.m_iStages;
    PushRenderTarget(&target);
    ClearRenderTarget(black);
    DrawRect(0, 0, 2, 4, 0, red, static_cast<DrawMode>(c.m_iMode));
    PopRenderTarget();
    // Joins both modes in one number for the failure message: mode 10 with nothing forced prints
    // 10 * 100 - 1 = 999.
    SCOPED_TRACE(c.m_iMode * 100 + c.m_iForced);
    ExpectRect(ReadPixels(target), 8, c.m_iX0, 0, c.m_iX1, 4, c.m_uInside, black);
  }
  // The last row leaves a forced mode behind, which would also apply to the draws below.
  renderer.m_iForcedDrawMode = -1;

  // Bit 24: the pair sees the format + 1 of the image in slot 0.
  CImageD3D picture;
  FillImage(picture, 1, 1, {0xFFFFFFFF});
  PushRenderTarget(&target);
  DrawTexturedRect(0, 0, 8, 4, 0, 0, 1, 1, CDrawParams(static_cast<DrawMode>(12), 0xFFFFFFFF, &picture));
  PopRenderTarget();
  // The program writes the value divided by 255 to red, so a red of 1 means it received 1, that is
  // format 0 plus one.
  EXPECT_EQ(ReadPixels(target)[0], 0xFF010000u);

  // Bit 26: the pair's own buffer is pixel-stage constant buffer 1, bound once.
  EXPECT_EQ(RegisterCustomDrawMode("", "tint", VertexFormat_V | copyBlend), 13);
  const float tint[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // Mode 13 is record 13 - 10 = 3. No mode is registered while this reference is in use, so the
  // list does not move under it.
  CustomDrawModeRecord& tinted = renderer.m_lCustomDrawModes[3];
  renderer.CreateStaticBuffer(tinted.m_spConstantBuffer, GpuBind_ConstantBuffer, tint, sizeof(tint));
  // The buffer is created by hand after the registration, so the flag that has it bound is set by
  // hand as well.
  tinted.m_uFlags |= 1u << 26;
  PushRenderTarget(&target);
  DrawRect(0, 0, 8, 4, 0, red, static_cast<DrawMode>(13));
  // Read after the first draw, which has to bind the buffer; the repeat must not bind it again.
  uint64_t calls = renderer.m_spContext->GetBindingCallCount();
  DrawRect(0, 0, 8, 4, 0, red, static_cast<DrawMode>(13));
  EXPECT_EQ(renderer.m_spContext->GetBindingCallCount(), calls);
  PopRenderTarget();
  // The draw colour is red, so blue can only have come from the Tint constant.
  EXPECT_EQ(ReadPixels(target)[0], 0xFF0000FFu);

  // A program that does not compile, or does not exist: fatal, no record.
  struct CBad
  {
    const char* m_pVertex;
    const char* m_pPixel;
    const char* m_pMessage;
  };
  const CBad bad[] = {{"", "broken", "Error compiling shader 'data/shaders/broken'\n"},
                      {"", "missing", "Could not compile missing"},
                      {"absent", "", "Could not compile absent"}};
  for (const CBad& b : bad)
  {
    LogTailClear();
    // The fatal error arrives as an exception, which lets the test go on and look at the log and
    // the list.
    EXPECT_THROW(RegisterCustomDrawMode(b.m_pVertex, b.m_pPixel, VertexFormat_V), CFatalErrorUnwind);
    char tail[8192];
    tail[LogTailCopy(tail, sizeof(tail) - 1)] = 0;
    EXPECT_NE(strstr(tail, b.m_pMessage), nullptr) << tail;
    // Modes 10 to 13 are still the whole list: a failed registration uses up no number and moves
    // none.
    EXPECT_EQ(renderer.m_lCustomDrawModes.size(), 4u);
  }
  LogTailClear();
  // Run once more with a cleared log to check that the compiler's own message, naming the unknown
  // identifier, reaches the log next to the general one.
  EXPECT_THROW(RegisterCustomDrawMode("", "broken", VertexFormat_V), CFatalErrorUnwind);
  char tail[8192];
  tail[LogTailCopy(tail, sizeof(tail) - 1)] = 0;
  EXPECT_NE(strstr(tail, "nothing_here"), nullptr) << tail;
  renderer.m_lCustomDrawModes.clear();
  // The custom programs went away with the list, so the remembered bindings must not be compared
  // with later programs.
  renderer.ResetStateCache();
}
