#pragma once
// The engine's font interface: one set of metrics, six operations each kind
// provides (measure one code, draw a run on screen or into a memory image,
// answer whether a code has a glyph), and the text layout built on them.
//
// Text is UTF-8 unless a name ends in W (UTF-16); codes are 16-bit values.
// A run is a pointer and a length and needs no terminator; the layout
// operations take NUL-terminated texts. Lines end only at U+000A: nothing
// here breaks a line for width.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"

class CImageBase;
class CImageD3D;

class CFontBase
{
public:
  CFontBase() = default;
  virtual ~CFontBase() = default;
  CFontBase(const CFontBase&) = delete;
  CFontBase& operator=(const CFontBase&) = delete;

  // Scale multiplies every advance and, when drawing, the glyph size. The
  // position is the top left of the run's first line. The reserved value is
  // passed on unchanged and has no effect. Each returns the total advance.
  virtual float GetCharAdvance(char16_t code, float scale) = 0;
  virtual float DrawRunW(std::vector<CImageD3D*>& scratchImages, const char16_t* run, int length, const CVector2& position,
                         Color32 colour, DrawMode mode, int reserved, float scale) = 0;
  virtual float DrawRun(std::vector<CImageD3D*>& scratchImages, const char* run, int length, const CVector2& position,
                        Color32 colour, DrawMode mode, int reserved, float scale) = 0;
  virtual float DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                               DrawMode mode, int reserved, float scale) = 0;
  virtual float DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& target,
                                Color32 colour, DrawMode mode, int reserved, float scale) = 0;
  // Whether the font, or its fallback, can draw the code.
  virtual bool HasGlyph(char16_t code) = 0;

  // Width of the widest line of the run.
  float GetTextWidth(const char* run, int length, float scale);
  // Advance of the word that starts the text, and its length in bytes. The
  // line-break rules of the language decide where a word ends; a line break,
  // space, hyphen, slash or '<' after the first code also ends it.
  float MeasureWord(const char* text, int& length, float scale, const char* language);
  // Draws word by word in draw mode Alpha; a line advance of 0 is the line
  // spacing times the scale. Returns the number of lines.
  int DrawText(std::vector<CImageD3D*>& scratchImages, const char* text, const CVector2& position, Color32 colour,
               float lineAdvance, float scale);
  // Each line centred on the position's x, at scale 1. Returns the number of
  // lines (a final line break adds an empty one).
  int DrawLines(std::vector<CImageD3D*>& scratchImages, const char* text, const CVector2& position, Color32 colour);
  // Draws into a memory image at scale 1; with flag bit 0 each line is
  // centred on the position's x. The count is set to 0. Returns the number
  // of lines.
  int DrawWrapped(const char* text, const CVector2& position, CImageBase& target, Color32 colour, int reserved1,
                  int reserved2, int* count, int reserved3, float lineAdvance, uint32_t flags);
  // The image becomes an 8-bit image just large enough for the run, holding
  // its coverage; a maximum size with a width above 0 limits both sides.
  void RenderTextToImage(const char* run, int length, CImageD3D& target, int lineAdvance, uint32_t createFlags,
                         uint32_t flags, const CIntPoint* maximumSize);
  // The target becomes a premultiplied BGRA render target holding the run in
  // white over a soft dark shadow offset by (2, 3). Takes the render lock.
  void RenderOutlinedTextToImage(std::vector<CImageD3D*>& scratchImages, const char* run, int length, CImageD3D& target,
                                 int reserved1, int reserved2, int reserved3, int reserved4, const CIntPoint* maximumSize);

  // Nominal size in pixels.
  int32_t m_iSize = 0;
  // Added to every cell width found in an 8-bit bitmap-font image; only the
  // low byte is used.
  uint32_t m_uExtraCellWidth = 0;
  // Advance of U+0020 at scale 1.
  int32_t m_iSpaceWidth = 0;
  // Height of one line of glyphs: the first line of a text image.
  int32_t m_iLineHeight = 0;
  // A reduced ascent for the font's users; the font itself never reads it.
  int32_t m_iSmallAscent = 0;
  // From the top of a line to the baseline.
  int32_t m_iAscent = 0;
  // From one line to the next.
  int32_t m_iLineSpacing = 0;
  // Draws what a bitmap font lacks; owned elsewhere.
  CFontBase* m_pFallback = nullptr;

private:
  // The layout walks over a text of known length: the lines of a text are
  // laid out in place, without copies.
  float MeasureWordIn(const char* text, int textLength, int& length, float scale, const char* language);
  int DrawTextIn(std::vector<CImageD3D*>& scratchImages, const char* text, int textLength, const CVector2& position,
                 Color32 colour, float lineAdvance, float scale);
  int DrawWrappedIn(const char* text, int textLength, const CVector2& position, CImageBase& target, Color32 colour,
                    float lineAdvance, uint32_t flags);
};
