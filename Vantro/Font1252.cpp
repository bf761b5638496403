// Bitmap fonts: loading the glyph image, finding its cells, and drawing runs
// of cells on screen and into memory images.

#include "Vantro/Font1252.h"

#include <cstring>

#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Load flags of the glyph images: no block compression, no upload by the
// loader (the font uploads once the marker row is read); text fonts keep
// their pixels after upload for drawing into memory images.
constexpr uint32_t kTextFontLoadFlags = ImageLoad_NoCompression | ImageLoad_NoUpload | ImageFlag_KeepPixels;
constexpr uint32_t kDigitFontLoadFlags = ImageLoad_NoCompression | ImageLoad_NoUpload;

// Row 0 of an 8-bit image marks cell columns with values from this up.
constexpr uint8_t kMarker8Bit = 2;
// Row 0 of a BGRA image: a cell starts above this alpha and goes on while
// the alpha is at least this.
constexpr uint8_t kMarkerAlpha = 128;
} // namespace

// Three columns serve as the space width only until BuildGlyphTable replaces the value with the
// width of the image's own space cell.
CFont1252::CFont1252() { m_iSpaceWidth = 3; }

// Returns the Windows-1252 byte that indexes m_aiCellStart and m_auCellWidth. A result of 0 or
// more does not mean the font has the glyph, so callers still test the cell width.
int CFont1252::GlyphIndex(char16_t code)
{
  if (code < 0x80)
    return code;
  // From 0xA0 up the code page holds the codes themselves.
  if (code >= 0xA0 && code <= 0xFF)
    return code;
  // Only bytes 0x80 to 0x9F need a search, since there the byte differs from the code: U+2013 is
  // found at i = 0x16 and gives 0x96.
  for (int i = 0; i < 0x20; ++i)
  {
    // The undefined bytes hold U+0020, which never gets here.
    if (kWindows1252High[i] == code)
      return 0x80 + i;
  }
  // Codes 0x80 to 0x9F end here too, because the searched part of the table does not hold them.
  return -1;
}

float CFont1252::CellAdvance(int index, float scale) const
{
  // A width of 12 with a reduction of 2 at scale 1.5 advances by 15. Without the zero test, an
  // empty cell would move the pen back by the reduction.
  const int width = m_auCellWidth[index];
  return width ? (static_cast<float>(width) - m_fAdvanceReduction) * scale : 0.0f;
}

// Chooses in the same order as DrawRun and DrawRunW: space, own cell, fallback, bullet. Change
// them together, or measured text no longer matches what is drawn.
float CFont1252::GetCharAdvance(char16_t code, float scale)
{
  if (code == u' ')
    return static_cast<float>(m_iSpaceWidth) * scale;
  const int index = GlyphIndex(code);
  if (index >= 0 && index != kFont1252Bullet)
    return CellAdvance(index, scale);
  if (m_pFallback)
    return m_pFallback->GetCharAdvance(code, scale);
  return CellAdvance(kFont1252Bullet, scale);
}

bool CFont1252::HasGlyph(char16_t code)
{
  if (code < 255 && m_auCellWidth[code] != 0)
    return true;
  return m_pFallback && m_pFallback->HasGlyph(code);
}

void CFont1252::DrawCell(std::vector<CImageD3D*>& scratchImages, int index, const CVector2& pen, Color32 colour,
                         DrawMode mode, float scale)
{
  const int cell = m_auCellWidth[index];
  const float x0 = static_cast<float>(m_aiCellStart[index]);
  const float height = static_cast<float>(m_GlyphImage.m_iHeight);
  const float textureWidth = static_cast<float>(m_GlyphImage.m_iTextureWidth);
  const float textureHeight = static_cast<float>(m_GlyphImage.m_iTextureHeight);
  // One column wider than the cell; rows 2 to h - 1 of the image.
  const float right = pen.x + static_cast<float>(cell + 1) * scale;
  const float bottom = pen.y + (height - 2.0f) * scale;
  const float u0 = x0 / textureWidth;
  // Texture coordinates divide by the texture's size, which is kept apart from the image's size. A
  // cell of width 10 starting at column 40 of a 256-wide texture spans 40/256 to 51/256.
  const float u1 = (x0 + static_cast<float>(cell + 1)) / textureWidth;
  const float v0 = 2.0f / textureHeight;
  const float v1 = height / textureHeight;
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* vertices = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  // The corners run top left, top right, bottom left, bottom right, and their number must match
  // the four vertices allocated for the batch.
  vertices[0] = {pen.x, pen.y, 0.0f, u0, v0};
  vertices[1] = {right, pen.y, 0.0f, u1, v0};
  vertices[2] = {pen.x, bottom, 0.0f, u0, v1};
  vertices[3] = {right, bottom, 0.0f, u1, v1};
  FlushVertices_VT(batch, CDrawParams(mode, colour, &m_GlyphImage));
}

void CFont1252::BlitCell(CImageBase& target, int index, const CVector2& pen, Color32 colour, DrawMode mode, float scale)
{
  // Rows 1 to h - 1, unscaled.
  const float cell = static_cast<float>(m_auCellWidth[index]);
  CImageBase::BlitClipped(target, &m_GlyphImage, pen, {static_cast<float>(m_aiCellStart[index]), 1.0f},
                          {cell + 1.0f, static_cast<float>(m_GlyphImage.m_iHeight - 1)}, mode, colour, scale);
}

// Draws from left to right and returns the total advance, not the right edge of the last quad,
// which reaches at least one column further. Characters given to the fallback are drawn at this
// font's pen, and their returned advance moves it on.
float CFont1252::DrawRun(std::vector<CImageD3D*>& scratchImages, const char* run, int length, const CVector2& position,
                         Color32 colour, DrawMode mode, int reserved, float scale)
{
  if (!run)
    return 0.0f;
  CVector2 pen = position;
  float total = 0.0f;
  int offset = 0;
  while (offset < length)
  {
    // Kept because Utf8NextChar moves offset past the character, while the fallback needs its
    // first byte and byte count.
    const int start = offset;
    const char16_t code = Utf8NextChar(run, length, offset);
    // A NUL ends the run even when length reaches further.
    if (code == 0)
      break;
    float advance;
    int index = GlyphIndex(code);
    if (code == u' ')
      advance = static_cast<float>(m_iSpaceWidth) * scale;
    else if ((index < 0 || index == kFont1252Bullet) && m_pFallback)
    {
      // The whole character, however many bytes it takes.
      advance = m_pFallback->DrawRun(scratchImages, run + start, offset - start, pen, colour, mode, reserved, scale);
    }
    else
    {
      if (index < 0)
        index = kFont1252Bullet;
      // Must come before DrawCell, which would still make a quad one column wide for an empty
      // cell. The pen stays where it is, and offset has already moved on.
      if (m_auCellWidth[index] == 0)
        continue;
      DrawCell(scratchImages, index, pen, colour, mode, scale);
      advance = CellAdvance(index, scale);
    }
    pen.x += advance;
    total += advance;
  }
  return total;
}

// The UTF-16 form of DrawRun: every char16_t is looked up by itself, and the fallback receives
// them one at a time.
float CFont1252::DrawRunW(std::vector<CImageD3D*>& scratchImages, const char16_t* run, int length, const CVector2& position,
                          Color32 colour, DrawMode mode, int reserved, float scale)
{
  if (!run)
    return 0.0f;
  CVector2 pen = position;
  float total = 0.0f;
  for (int i = 0; i < length; ++i)
  {
    const char16_t code = run[i];
    if (code == 0)
      break;
    float advance;
    int index = GlyphIndex(code);
    if (code == u' ')
      advance = static_cast<float>(m_iSpaceWidth) * scale;
    else if ((index < 0 || index == kFont1252Bullet) && m_pFallback)
      advance = m_pFallback->DrawRunW(scratchImages, run + i, 1, pen, colour, mode, reserved, scale);
    else
    {
      if (index < 0)
        index = kFont1252Bullet;
      if (m_auCellWidth[index] == 0)
        continue;
      DrawCell(scratchImages, index, pen, colour, mode, scale);
      advance = CellAdvance(index, scale);
    }
    pen.x += advance;
    total += advance;
  }
  return total;
}

float CFont1252::DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                                DrawMode mode, int reserved, float scale)
{
  if (!run)
    return 0.0f;
  // A digit font gave its pixels to the GPU; its cells still advance.
  const bool drawable = m_GlyphImage.HasPixels();
  // Asserts for a created image whose pixels are gone; a font whose image was never created passes
  // and draws nothing.
  VASSERT(drawable || !m_GlyphImage.IsCreated());
  CVector2 pen = position;
  float total = 0.0f;
  int offset = 0;
  while (offset < length)
  {
    const int start = offset;
    const char16_t code = Utf8NextChar(run, length, offset);
    if (code == 0)
      break;
    float advance;
    int index = GlyphIndex(code);
    if (code == u' ')
      advance = static_cast<float>(m_iSpaceWidth) * scale;
    else if ((index < 0 || index == kFont1252Bullet) && m_pFallback)
      advance = m_pFallback->DrawRunToImage(run + start, offset - start, pen, target, colour, mode, reserved, scale);
    else
    {
      if (index < 0)
        index = kFont1252Bullet;
      if (m_auCellWidth[index] == 0)
        continue;
      // Only the blit depends on the pixels; the advance below is added either way, so the
      // returned width stays the same.
      if (drawable)
        BlitCell(target, index, pen, colour, mode, scale);
      advance = CellAdvance(index, scale);
    }
    pen.x += advance;
    total += advance;
  }
  return total;
}

float CFont1252::DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& target,
                                 Color32 colour, DrawMode mode, int /*reserved*/, float scale)
{
  if (!run)
    return 0.0f;
  const bool drawable = m_GlyphImage.HasPixels();
  VASSERT(drawable || !m_GlyphImage.IsCreated());
  CVector2 pen = position;
  float total = 0.0f;
  for (int i = 0; i < length; ++i)
  {
    const char16_t code = run[i];
    if (code == 0)
      break;
    float advance;
    if (code == u' ')
      advance = static_cast<float>(m_iSpaceWidth) * scale;
    else
    {
      // The index is replaced by the bullet before the width test, so a font without a bullet cell
      // skips the character.
      int index = GlyphIndex(code);
      if (index < 0)
        index = kFont1252Bullet;
      if (m_auCellWidth[index] == 0)
        continue;
      if (drawable)
        BlitCell(target, index, pen, colour, mode, scale);
      advance = CellAdvance(index, scale);
    }
    pen.x += advance;
    total += advance;
  }
  return total;
}

void CFont1252::SetMetricsFromImage()
{
  // The marker row is not counted. An image 21 rows high gives h = 20: ascent 16, size 16 (100 / 6
  // rounded down), small ascent 12 and line spacing 18.
  const int h = m_GlyphImage.m_iHeight - 1;
  m_iLineHeight = h;
  m_iAscent = 4 * h / 5;
  m_iSize = 5 * h / 6;
  m_iSmallAscent = 3 * h / 5;
  m_iLineSpacing = h - 2;
}

// One pass over row 0 finds the runs of marked pixels, and run number i belongs to character i of
// the order. The pixels must still be in memory at this point.
void CFont1252::BuildGlyphTable(const char* order)
{
  if (!order)
    order = "";
  // Where char is signed, bytes from 0x80 up are negative, and without the cast they would index
  // before the start of the tables.
  auto indexAt = [order](int i) { return static_cast<uint8_t>(order[i]); };
  CImageD3D& image = m_GlyphImage;
  // The cell of 'A' tells whether the table is built.
  if (m_auCellWidth[static_cast<uint8_t>('A')] != 0)
  {
    LogLine("Does this happen?");
    BreakIfDebugging();
  }
  else
  {
    memset(m_aiCellStart, 0, sizeof(m_aiCellStart));
    memset(m_auCellWidth, 0, sizeof(m_auCellWidth));
    const int format = image.m_uFormat;
    if (image.HasPixels() && format != ImageFormat_8Bit && format != ImageFormat_BGRA)
    {
      char text[256];
      StrFormat256(text, "No font-support for image-mode %i", format);
      FatalError(__FILE__, __LINE__, text);
      m_aiCellStart[indexAt(0)] = -1;
    }
    else
    {
      // Without pixels the width is 0, so the scan and the clearing below never touch the row
      // pointer.
      const int width = image.HasPixels() ? image.m_iWidth : 0;
      const uint8_t* row = image.m_Pixels.Data();
      const uint8_t extra = format == ImageFormat_8Bit ? static_cast<uint8_t>(m_uExtraCellWidth) : 0;
      int i = 0;
      int cellStart = -1;
      for (int x = 0; x < width; ++x)
      {
        bool marked;
        if (format == ImageFormat_8Bit)
          marked = row[x] >= kMarker8Bit;
        else
        {
          const uint8_t alpha = row[x * 4 + 3];
          marked = cellStart < 0 ? alpha > kMarkerAlpha : alpha >= kMarkerAlpha;
        }
        if (cellStart < 0 && marked)
        {
          // Cells past the end of the order have no character to go to.
          if (indexAt(i) == 0)
            break;
          cellStart = x;
          m_aiCellStart[indexAt(i)] = static_cast<int16_t>(x);
        }
        else if (cellStart >= 0 && !marked)
        {
          // x is the first unmarked column: marks in columns 3 to 7 end at x = 8 and give width 5,
          // plus the extra width for 8-bit images.
          m_auCellWidth[indexAt(i)] = static_cast<uint8_t>(x - cellStart + extra);
          ++i;
          cellStart = -1;
        }
      }
      // Comes after the scan, which needs the markers, and before LoadWithOrder uploads, so they
      // do not reach the texture.
      if (width > 0)
        memset(image.m_Pixels.Data(), 0, static_cast<size_t>(width) * (format == ImageFormat_8Bit ? 1 : 4));
      // A cell touching the right edge has no unmarked pixel after it to close it in the loop.
      if (cellStart >= 0)
      {
        m_auCellWidth[indexAt(i)] = static_cast<uint8_t>(width - cellStart);
        ++i;
      }
      // The entry after the last cell gets the last column as its start. When the whole order is
      // used up, that entry is index 0, the terminating NUL.
      m_aiCellStart[indexAt(i)] = static_cast<int16_t>(width - 1);
    }
  }
  // GlyphOrder names the space three times, so the last of those cells found sets this width.
  // DigitOrder has no space, so spaces in a digit font take no room.
  m_iSpaceWidth = m_auCellWidth[static_cast<uint8_t>(' ')];
  image.MarkDirty();
}

// The order of steps matters: the load flags hold back the upload, the table reads and clears row
// 0 in memory, and only then does the image go to the GPU.
void CFont1252::LoadWithOrder(const char* path, int format, uint32_t loadFlags, const char* order)
{
  LoadImage(m_GlyphImage, path, format, loadFlags);
  SetMetricsFromImage();
  BuildGlyphTable(order);
  if (m_GlyphImage.IsCreated())
    m_GlyphImage.Upload();
}

void CFont1252::Load(const char* path, int format) { LoadWithOrder(path, format, kTextFontLoadFlags, GlyphOrder.data()); }

void CFont1252::LoadDigits(const char* path) { LoadWithOrder(path, ImageFormat_Default, kDigitFontLoadFlags, DigitOrder); }
