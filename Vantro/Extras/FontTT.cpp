// TrueType fonts through FreeType: sizes and metrics, glyph loading, and the
// run drawing on screen and into memory images.

#include "Vantro/Extras/FontTT.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Str.h"
#include "Vantro/VertexFormat.h"

namespace
{
// Every glyph goes through FreeType's auto-hinter, whatever hints the font has.
constexpr FT_Int32 kLoadFlags = FT_LOAD_FORCE_AUTOHINT;
// Sizes are asked for in 26.6 units; one pixel is the least.
constexpr long kOnePixel = 64;
// Far beyond any text size, and keeps the 26.6 value inside FreeType's range.
constexpr float kLargestCharSize = 65536.0f * 64.0f;

// A glyph of a damaged face can reach far outside its em: rendered, its
// coverage would take gigabytes. Text never needs one wider or taller than
// eight ems (or 256 pixels at small sizes).
bool OutlineFitsCharSize(const FT_Outline& outline, int32_t charSize)
{
  // The control box surrounds the outline's control points, so it is never smaller than the drawn
  // shape. It and the limit are both in 26.6 units: at 20 pixels (1280) eight ems are 10240, so
  // the floor of 16384 (256 pixels) rules; above 32 pixels the eight ems do. The differences are
  // taken in double so that extreme coordinates cannot overflow.
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const double limit = std::max(256.0 * 64.0, 8.0 * static_cast<double>(charSize));
  return static_cast<double>(box.xMax) - static_cast<double>(box.xMin) <= limit &&
         static_cast<double>(box.yMax) - static_cast<double>(box.yMin) <= limit;
}

// The rendered coverage as rows exactly width bytes apart, as the image
// wrapper reads them; FreeType's own rows are used when they already are.
const uint8_t* PackedRows(const FT_Bitmap& bitmap)
{
  const int width = static_cast<int>(bitmap.width);
  // A bottom-up bitmap has a negative pitch and so never matches here, even when its rows are
  // tight; it goes through the copy, which also turns it top-down.
  if (bitmap.pitch == width)
    return bitmap.buffer;
  // One buffer per thread, reused from glyph to glyph. The returned rows are valid only until the
  // next call on the same thread.
  thread_local std::vector<uint8_t> t_lRows;
  t_lRows.resize(static_cast<size_t>(width) * bitmap.rows);
  const int pitch = bitmap.pitch;
  // A negative pitch means the buffer starts with the bottom row.
  const uint8_t* first = pitch < 0 ? bitmap.buffer - static_cast<ptrdiff_t>(pitch) * (bitmap.rows - 1) : bitmap.buffer;
  // Adding the pitch steps one row down the picture for either sign: with pitch -4 and 3 rows,
  // first is buffer + 8 and the rows below it are at buffer + 4 and buffer.
  for (unsigned int row = 0; row < bitmap.rows; ++row)
    memcpy(t_lRows.data() + static_cast<size_t>(row) * width, first + static_cast<ptrdiff_t>(row) * pitch,
           static_cast<size_t>(width));
  return t_lRows.data();
}

// Whether the glyph slot holds an 8-bit coverage bitmap that can be drawn.
bool HasDrawableBitmap(const FT_GlyphSlot slot)
{
  // A glyph without ink has no width or rows and fails here, yet still moves the pen in WalkRun.
  // The texture limit matters because DrawRun makes a texture of the bitmap's size.
  const FT_Bitmap& bitmap = slot->bitmap;
  return slot->format == FT_GLYPH_FORMAT_BITMAP && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer &&
         bitmap.width > 0 && bitmap.rows > 0 && bitmap.width <= static_cast<unsigned int>(kImageMaxTextureSize) &&
         bitmap.rows <= static_cast<unsigned int>(kImageMaxTextureSize);
}
} // namespace

CFontTT::~CFontTT() { CloseFace(); }

bool CFontTT::OpenFace(CByteArray&& data)
{
  // The old face reads from m_FontData, so it has to be closed before the bytes are replaced. The
  // size goes back to 0 so that the next SetSize does not take the new face for one already sized.
  CloseFace();
  m_FontData = std::move(data);
  m_iSize = 0;
  if (FT_Init_FreeType(&m_pLibrary) != 0)
  {
    m_pLibrary = nullptr;
    return false;
  }
  // FreeType does not copy the bytes: m_FontData must stay unchanged for as long as the face is
  // open.
  if (FT_New_Memory_Face(m_pLibrary, m_FontData.Data(), m_FontData.Size(), 0, &m_pFace) != 0)
  {
    // With the face pointer null, CloseFace frees just the library that was started above.
    m_pFace = nullptr;
    CloseFace();
    return false;
  }
  return true;
}

void CFontTT::ReleaseFace() { CloseFace(); }

void CFontTT::CloseFace()
{
  // The face goes first: FT_Done_FreeType also destroys the faces still open in its library, so
  // closing one afterwards would free it twice.
  if (m_pFace)
    FT_Done_Face(m_pFace);
  m_pFace = nullptr;
  if (m_pLibrary)
    FT_Done_FreeType(m_pLibrary);
  m_pLibrary = nullptr;
  // The remembered size and the cached advances describe the closed face. The cache key holds only
  // size and code, so entries kept here would be returned for the next face.
  m_iCurrentCharSize = 0;
  m_lAdvances.clear();
}

void CFontTT::SetSize(int pixelSize)
{
  if (pixelSize == m_iSize)
    return;
  m_iSize = pixelSize;
  // Metrics are read at scale 1. m_iSize has to be set before, since the wanted size is computed
  // from it.
  SetSizeFromScale(1.0f);
  if (!m_pFace || !m_pFace->size)
    return;
  const FT_Size_Metrics& metrics = m_pFace->size->metrics;
  // The metrics are 26.6 values and the shift rounds down. The descender is normally negative, so
  // taking it away adds the depth below the baseline: ascent 15 and descender -4 give a line
  // height of 19.
  m_iAscent = static_cast<int32_t>(metrics.ascender >> 6);
  m_iLineSpacing = static_cast<int32_t>(metrics.height >> 6);
  m_iSmallAscent = m_iAscent * 9 / 13;
  m_iLineHeight = m_iAscent - static_cast<int32_t>(metrics.descender >> 6);
  uint32_t index = 0;
  // The space is measured once, at scale 1; GetCharAdvance and WalkRun both multiply this width by
  // the scale, so measured and drawn text agree.
  m_iSpaceWidth = static_cast<int32_t>(LoadGlyph(u' ', false, index));
}

void CFontTT::SetSizeFromScale(float scale)
{
  // A font whose face did not open has nothing to size.
  if (!m_pFace)
    return;
  // 20 pixels at scale 1.5 become 1920 units. NaN would pass through the clamp and has no integer
  // value, so it becomes 0 first.
  float wanted = static_cast<float>(m_iSize) * scale * 64.0f;
  wanted = std::isnan(wanted) ? 0.0f : std::clamp(wanted, -kLargestCharSize, kLargestCharSize);
  const int32_t value = static_cast<int32_t>(std::lround(wanted));
  if (value == m_iCurrentCharSize)
    return;
  // Kept before the minimum is applied, so that a tiny size asked for again compares equal and
  // returns early.
  m_iCurrentCharSize = value;
  const FT_F26Dot6 size = std::max<FT_F26Dot6>(value, kOnePixel);
  // At 72 dots per inch one point is one pixel, so the size counts as pixels.
  if (FT_Set_Char_Size(m_pFace, size, size, 72, 72) != 0)
    FatalError(__FILE__, __LINE__, "Freetype2: font size set failed!");
}

float CFontTT::LoadGlyph(char16_t code, bool render, uint32_t& index)
{
  index = 0;
  if (!m_pFace)
    return 0.0f;
  // A code the font lacks gives index 0. Glyph 0 is still loaded and its advance counts, but
  // WalkRun does not draw it.
  index = FT_Get_Char_Index(m_pFace, code);
  // A glyph FreeType cannot load neither advances nor draws.
  if (FT_Load_Glyph(m_pFace, index, kLoadFlags) != 0)
  {
    index = 0;
    return 0.0f;
  }
  FT_GlyphSlot slot = m_pFace->glyph;
  // The outline is checked before rendering, because rendering is what allocates the coverage.
  // Either failure only clears the index: the glyph is not drawn, but its advance still counts.
  if (render && slot->format == FT_GLYPH_FORMAT_OUTLINE && !OutlineFitsCharSize(slot->outline, m_iCurrentCharSize))
    index = 0;
  else if (render && slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    index = 0;
  return slot->advance.x > 0 ? static_cast<float>(slot->advance.x / 64) : 0.0f;
}

float CFontTT::GetCharAdvance(char16_t code, float scale)
{
  if (code == u' ')
    return static_cast<float>(m_iSpaceWidth) * scale;
  SetSizeFromScale(scale);
  // Size above, code in the low 16 bits: 'A' (0x41) at 20 pixels (0x500 units) gives 0x5000041.
  // The cast through uint32_t keeps a negative size from filling the upper half with sign bits.
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(m_iCurrentCharSize)) << 16) | code;
  const auto found = m_lAdvances.find(key);
  if (found != m_lAdvances.end())
    return found->second;
  uint32_t index = 0;
  const float advance = LoadGlyph(code, false, index);
  if (m_lAdvances.size() >= kMaxCachedAdvances)
    m_lAdvances.clear();
  m_lAdvances.emplace(key, advance);
  return advance;
}

bool CFontTT::HasGlyph(char16_t code)
{
  if (!m_pFace || !m_pFace->charmap)
    return false;
  FT_UInt index = FT_Get_Char_Index(m_pFace, code);
  // This loads at whatever size was asked last and replaces the glyph in the face's slot. A glyph
  // that does not advance, such as a combining mark, counts as missing.
  if (index == 0 || FT_Load_Glyph(m_pFace, index, kLoadFlags) != 0)
    return false;
  return m_pFace->glyph->advance.x != 0;
}

CRectF CFontTT::GlyphQuad(float left, float top, int width, int height)
{
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // A 10 x 20 bitmap at (0, 0) has its centre at (5, 10) and gets the box from (-0.5, -1) to
  // (10.5, 21).
  const float centreX = left + w / 2.0f;
  const float centreY = top + h / 2.0f;
  return {centreX - w * 0.55f, centreY - h * 0.55f, centreX + w * 0.55f, centreY + h * 0.55f};
}

template <typename Emit>
float CFontTT::WalkRun(const char* run, const char16_t* runW, int length, float scale, Emit&& emit)
{
  SetSizeFromScale(scale);
  float pen = 0.0f;
  int offset = 0;
  while (offset < length)
  {
    char16_t code;
    if (runW)
      code = runW[offset++];
    else
    {
      // Utf8NextChar moves the offset past what it read. A code of 0 ends a UTF-8 run before its
      // length.
      code = Utf8NextChar(run, length, offset);
      if (code == 0)
        break;
    }
    if (code == u' ')
    {
      pen += static_cast<float>(m_iSpaceWidth) * scale;
      continue;
    }
    uint32_t index = 0;
    float advance = LoadGlyph(code, true, index);
    if (index != 0 && HasDrawableBitmap(m_pFace->glyph))
    {
      const FT_GlyphSlot slot = m_pFace->glyph;
      const int width = static_cast<int>(slot->bitmap.width);
      const int rows = static_cast<int>(slot->bitmap.rows);
      // Borrows FreeType's rows; released before the next glyph replaces them.
      CImageBase bitmap;
      // The wrapper takes a writable pointer, but the emit functions use the bitmap only as the
      // source of a blit.
      bitmap.Wrap(const_cast<uint8_t*>(PackedRows(slot->bitmap)), width, rows, ImageFormat_8Bit, 0, width, rows);
      // The run's position is its top left corner, while FreeType measures bitmap_top upwards from
      // the baseline. With ascent 15, scale 1 and bitmap_top 12 the bitmap starts 3 pixels below
      // the top.
      const float left = pen + static_cast<float>(slot->bitmap_left);
      const float top = static_cast<float>(m_iAscent) * scale - static_cast<float>(slot->bitmap_top);
      emit(bitmap, left, top);
    }
    pen += advance;
  }
  return pen;
}

float CFontTT::DrawRun(std::vector<CImageD3D*>& scratchImages, const char* run, int length, const CVector2& position,
                       Color32 colour, DrawMode mode, int /*reserved*/, float scale)
{
  if (!run)
    return 0.0f;
  return WalkRun(run, nullptr, length, scale, [&](CImageBase& bitmap, float left, float top) {
    const int width = bitmap.m_iWidth;
    const int height = bitmap.m_iHeight;
    CImageD3D& glyph = AddScratchImage(scratchImages);
    glyph.Create(width, height, ImageFormat_8Bit, ImageFlag_TransparentBorder);
    CImageBase::BlitClipped(glyph, &bitmap, {0.0f, 0.0f}, {0.0f, 0.0f},
                            {static_cast<float>(width), static_cast<float>(height)}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    // The texture can be larger than the glyph, and the quad samples a little past the glyph's
    // edges; the texels there must hold no coverage.
    glyph.ClearPadding(0);

    const CRectF box = GlyphQuad(position.x + left, position.y + top, width, height);
    const float u = static_cast<float>(width) / static_cast<float>(glyph.m_iTextureWidth);
    const float v = static_cast<float>(height) / static_cast<float>(glyph.m_iTextureHeight);
    CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
    CVertex_VT* vertices = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
    // The quad is 1.1 times the bitmap's size, and the texture coordinates reach 5% past each edge
    // to match. A 10 pixel wide glyph thus covers 11 pixels with 11 texels and is not stretched.
    vertices[0] = {box.left, box.top, 0.0f, -0.05f * u, -0.05f * v};
    vertices[1] = {box.right, box.top, 0.0f, 1.05f * u, -0.05f * v};
    vertices[2] = {box.left, box.bottom, 0.0f, -0.05f * u, 1.05f * v};
    vertices[3] = {box.right, box.bottom, 0.0f, 1.05f * u, 1.05f * v};
    FlushVertices_VT(batch, CDrawParams(mode, colour, &glyph));
  });
}

float CFontTT::DrawRunW(std::vector<CImageD3D*>& /*scratchImages*/, const char16_t* /*run*/, int /*length*/,
                        const CVector2& /*position*/, Color32 /*colour*/, DrawMode /*mode*/, int /*reserved*/,
                        float /*scale*/)
{
  FatalError(__FILE__, __LINE__, "Not implemented");
  return 0.0f;
}

float CFontTT::DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                              DrawMode mode, int /*reserved*/, float scale)
{
  if (!run)
    return 0.0f;
  // Drawn at the bitmap's own size, without the growth GlyphQuad gives on screen; colour and mode
  // are applied by the blit itself.
  return WalkRun(run, nullptr, length, scale, [&](CImageBase& bitmap, float left, float top) {
    CImageBase::BlitClipped(target, &bitmap, {position.x + left, position.y + top}, {0.0f, 0.0f},
                            {static_cast<float>(bitmap.m_iWidth), static_cast<float>(bitmap.m_iHeight)}, mode, colour,
                            1.0f);
  });
}

float CFontTT::DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& target,
                               Color32 colour, DrawMode mode, int /*reserved*/, float scale)
{
  if (!run)
    return 0.0f;
  // The null first argument is never read: WalkRun takes its codes from the UTF-16 run whenever
  // one is given.
  return WalkRun(nullptr, run, length, scale, [&](CImageBase& bitmap, float left, float top) {
    CImageBase::BlitClipped(target, &bitmap, {position.x + left, position.y + top}, {0.0f, 0.0f},
                            {static_cast<float>(bitmap.m_iWidth), static_cast<float>(bitmap.m_iHeight)}, mode, colour,
                            1.0f);
  });
}
