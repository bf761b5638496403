#pragma once
// TrueType fonts rendered by FreeType from a font file held in memory. There
// is no glyph cache: each glyph is loaded, rendered at the current size and
// drawn on the spot, through a fresh scratch texture on screen and through
// the software blit into memory images. Callers that draw the same text every
// frame render it once into a text image instead.
//
// Each font has its own FreeType library, so fonts share no FreeType state;
// one font is used by one thread at a time.

#include <cstdint>
#include <unordered_map>

#include "Vantro/Arrays.h"
#include "Vantro/FontBase.h"
#include "Vantro/VertexBatch.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

class CFontTT : public CFontBase
{
public:
  CFontTT() = default;
  ~CFontTT() override;

  float GetCharAdvance(char16_t code, float scale) override;
  // UTF-16 runs are not drawn on screen: a fatal error.
  float DrawRunW(std::vector<CImageD3D*>& scratchImages, const char16_t* run, int length, const CVector2& position,
                 Color32 colour, DrawMode mode, int reserved, float scale) override;
  float DrawRun(std::vector<CImageD3D*>& scratchImages, const char* run, int length, const CVector2& position, Color32 colour,
                DrawMode mode, int reserved, float scale) override;
  float DrawRunToImage(const char* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                       DrawMode mode, int reserved, float scale) override;
  // Each 16-bit unit is one code; only the length ends the run.
  float DrawRunWToImage(const char16_t* run, int length, const CVector2& position, CImageBase& target, Color32 colour,
                        DrawMode mode, int reserved, float scale) override;
  // False without a face or a character map, or for a code the face maps to
  // glyph 0; else whether the glyph advances.
  bool HasGlyph(char16_t code) override;
  // Closes the face, then the font's FreeType library.
  virtual void ReleaseFace();

  // What the font loader does with a file's bytes: the bytes move into the
  // font, a library is started and face 0 opened from them. False (and the
  // font left without a face) when either fails.
  bool OpenFace(CByteArray&& data);
  // Nothing when the size is unchanged; else applies it and reads the metrics.
  void SetSize(int pixelSize);
  // Asks FreeType for size x scale pixels unless that is the size asked last.
  void SetSizeFromScale(float scale);

  // The box a glyph bitmap of width x height is drawn in on screen, grown by
  // 1.1 about its centre so that filtering softens its edges.
  static CRectF GlyphQuad(float left, float top, int width, int height);

  // The whole font file; the face reads from it.
  CByteArray m_FontData;
  FT_LibraryRec_* m_pLibrary = nullptr;
  FT_FaceRec_* m_pFace = nullptr;
  // The last size asked of FreeType in 26.6 units, before the 1-pixel minimum.
  int32_t m_iCurrentCharSize = 0;
  // The advances measured so far, by size and code: measuring a long text
  // would load every glyph from FreeType again. Emptied when it is full.
  static constexpr size_t kMaxCachedAdvances = 4096;
  std::unordered_map<uint64_t, float> m_lAdvances;

private:
  // Loads (and for drawing renders) the code's glyph; the advance in whole
  // pixels, 0 when negative. The glyph index comes back in index.
  float LoadGlyph(char16_t code, bool render, uint32_t& index);
  // Walks a UTF-8 run (or, when runW is given, a UTF-16 one) at the scale and
  // hands each drawable glyph bitmap to emit with its offset from the run's
  // position. Returns the total advance.
  template <typename Emit>
  float WalkRun(const char* run, const char16_t* runW, int length, float scale, Emit&& emit);
  void CloseFace();
};
