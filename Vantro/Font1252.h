#pragma once
// Bitmap fonts: glyphs are cells of one image. Marker pixels in the image's
// first row give the cells, which are assigned from left to right to the
// characters of an order; characters are looked up through the Windows-1252
// code page. What the font lacks can come from a fallback font (any
// CFontBase, owned elsewhere), else it is drawn with the bullet glyph.

#include <array>
#include <cstdint>

#include "Vantro/FontBase.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

// The glyph that stands in for every character the font cannot show.
constexpr int kFont1252Bullet = 0x95;
// Characters in a full font image.
constexpr int kFont1252GlyphCount = 218;

// The characters of the Windows-1252 bytes 0x80 to 0xFF, with U+0020 at the
// five undefined bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
inline constexpr char16_t kWindows1252High[128] = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0020, 0x017D, 0x0020,
    0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The cells of a full font image from left to right: ASCII 0x20 to 0x7E,
// then the Windows-1252 bytes 0x80 to 0xFF without the undefined ones, with
// a space in the places of 0xA0 (no-break space) and 0xAD (soft hyphen).
constexpr std::array<char, kFont1252GlyphCount + 1> MakeFont1252GlyphOrder()
{
  std::array<char, kFont1252GlyphCount + 1> order{};
  int i = 0;
  for (int c = 0x20; c < 0x7F; ++c)
    order[i++] = static_cast<char>(c);
  for (int c = 0x80; c < 0x100; ++c)
  {
    if (kWindows1252High[c - 0x80] == u' ')
      continue;
    order[i++] = static_cast<char>(c == 0xA0 || c == 0xAD ? ' ' : c);
  }
  return order;
}

class CFont1252 : public CFontBase
{
public:
  // Glyph indices (Windows-1252 bytes) in the order of the cells; the
  // terminating NUL is index 0.
  static constexpr std::array<char, kFont1252GlyphCount + 1> GlyphOrder = MakeFont1252GlyphOrder();
  static constexpr char DigitOrder[] = "0123456789/";

  CFont1252();

  float GetCharAdvance(char16_t code, float scale) override;
  float DrawRunW(std::vector<CImageD3D*>& scratchImages, const char16_t* run, int length, const CVector2& position,
                 Color32 colour, DrawMode mode, int reserved, float scale) override;
  float DrawRun(std::vector<CImageD3D*>& scratchImages, const char* run, int length, const CVector2& position, Color32 colour,
                DrawMode mode, int reserved, float scale) override;
  float DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                       DrawMode mode, int reserved, float scale) override;
  // Has no fallback: missing characters are drawn with the bullet glyph.
  float DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                        DrawMode mode, int reserved, float scale) override;
  // True for a code below 255 whose own cell (no code-page lookup) has a
  // width; else the fallback's answer.
  bool HasGlyph(char16_t code) override;

  // Loads the glyph image by name through the image loader (format -1 keeps
  // the file's), keeping its pixels for drawing into memory images; sets the
  // metrics, builds the table from GlyphOrder and uploads the image. A
  // missing image is fatal.
  void Load(const char* path, int format);
  // The same for a digit font: the file's format, DigitOrder, and the pixels
  // freed at upload (such a font cannot draw into memory images).
  void LoadDigits(const char* path);
  // Line height, ascent, size, small ascent and line spacing from the glyph
  // image's height.
  void SetMetricsFromImage();
  // Finds the cells in row 0 of the glyph image (8-bit or BGRA), assigns
  // them to the characters of the order and clears the row. A table that is
  // already built is kept.
  void BuildGlyphTable(const char* order);

  // The glyph index of a code: itself below 128, else its place in the
  // Windows-1252 table; -1 when the code page lacks it.
  static int GlyphIndex(char16_t code);

  // Row 0 holds the cell markers (cleared once read); the glyphs lie below.
  CImageD3D m_GlyphImage;
  // By glyph index: the first column of each cell, and its width (0: no glyph).
  int16_t m_aiCellStart[256] = {};
  uint8_t m_auCellWidth[256] = {};
  // Taken from every cell width to give the advance (the HUD digit fonts
  // draw overlapping outlines).
  float m_fAdvanceReduction = 0.0f;

private:
  // One cell as a quad through the drawing interface, and through the
  // software blit into a memory image.
  void DrawCell(std::vector<CImageD3D*>& scratchImages, int index, const CVector2& pen, Color32 colour, DrawMode mode,
                float scale);
  void BlitCell(CImageBase& target, int index, const CVector2& pen, Color32 colour, DrawMode mode, float scale);
  void LoadWithOrder(const char* path, int format, uint32_t loadFlags, const char* order);
  // The pen moves by the cell width less the reduction; an empty cell does not move it.
  float CellAdvance(int index, float scale) const;
};
