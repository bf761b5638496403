#pragma once
// Texts with inline tags in angle brackets laid out into at most 32
// positioned segments: runs of text (coloured by a style tag), reserved room
// for controller-button glyphs and inline images. Segments are slices of the
// caller's text, which must stay alive and unchanged while they are used;
// the layout allocates nothing but the image references it hands out.
//
// Tags: "<name key=value ...>", no nesting, values unquoted and without
// blanks; a '<' without a '>' after it is text. A tag governs the text runs
// after it until the next tag ("button" and "img" only their own segment).

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/StrView.h"

class CFontBase;
class CImageD3D;
class CResourceHandler;

// One laid-out piece: a text run, a button glyph or an inline image.
struct CFormatSegment
{
  float m_fX = 0.0f;   // left edge, pixels from the layout origin
  float m_fY = 0.0f;   // top of the segment's line
  CStrView m_Text;     // the run's UTF-8 bytes; empty for glyphs and images
  CStrView m_Tag;      // the governing tag's text between '<' and '>'
  int32_t m_iWidth = 0; // room of a button glyph, width of an image; 0 for text
  float m_fXEnd = 0.0f; // pen position after the segment
};

// The tag text names the tag: equal to it, or followed by a blank.
bool IsTagNamed(const CStrView& tag, const char* name);
// Characters of a run as the layout counts them: its UTF-8 code points (a
// byte that continues no sequence counts as one).
int CountFormatCharacters(const CStrView& text);
// Byte offset of the run's character of that index (the length past its end).
int FormatCharacterOffset(const CStrView& text, int characters);

class CFontFormatter
{
public:
  static constexpr int kMaxSegments = 32;
  // Load flags of the images "img" tags name.
  static constexpr uint32_t kImageLoadFlags = 0x200;
  // Longest attribute value taken (an "img" source longer than this is refused).
  static constexpr int kMaxAttributeValue = 255;

  // Empties the text, tag and width of every segment, count 0; the resource
  // handler, the scale and the language stay.
  void Clear();
  // Appends the segments of the text and returns the characters laid out
  // (code points of the text runs). A line height of -1 is the font's line
  // spacing times the scale. Images loaded by "img" tags join the image list
  // (when given) once each. Type names are a null-terminated list of button
  // types and type widths their widths; both may be null.
  int Layout(const char* text, CFontBase* font, int maxWidth, int lineHeight, float scale,
             std::vector<std::shared_ptr<CImageD3D>>* images, const char* const* typeNames, const int* typeWidths,
             int defaultButtonWidth);

  // The largest pen position after any segment; 0 without segments.
  float GetMaxXEnd() const;

  CFormatSegment m_aSegments[kMaxSegments];
  int32_t m_iCount = 0;
  // Loads the "img" images; null: they are not loaded and take no room.
  CResourceHandler* m_pResourceHandler = nullptr;
  float m_fScale = 1.0f;
  // The language whose line-break rules the word measure follows.
  char m_szLanguage[16] = "en";
};

// Whether the name may be loaded as a resource: not empty, at most 200
// bytes, relative, without '\\' or ':' and without a ".." path piece.
bool IsPlainResourceName(const char* name);
