#pragma once
// A non-owning slice of a text, for cutting lines, fields and names out of
// loaded files without copying, and the '+'-joined flag names of 32-bit bit
// sets. A name table is an array of names ended by a null pointer; entry i
// names bit i.

#include <cstdint>
#include <string>

class CStrView
{
public:
  CStrView() = default;
  CStrView(const char* text, int32_t length) : m_pText(text), m_iLength(text && length > 0 ? length : 0) {}
  // The whole of a NUL-terminated text.
  explicit CStrView(const char* text);

  bool IsEmpty() const { return !m_pText || m_iLength <= 0; }
  std::string ToString() const;

  // Offset of the first occurrence at or after start, -1 when there is none
  // or when start is not inside the view; an empty pattern is found at start.
  int Find(const char* pattern, int start = 0) const;
  // Without the leading and trailing characters of the set (a NUL-terminated
  // list); a view made only of them becomes the null view.
  CStrView Trim(const char* set) const;
  CStrView TrimRight(const char* set) const;
  // The next field up to the separator; the offset moves one past it, or to
  // the length when no separator follows. An empty field is the null view.
  CStrView Split(char separator, int& offset) const;
  // atoi of at most the first 255 characters; 0 for an empty view.
  int ToInt() const;
  // Slice by UTF-8 characters: a negative position counts from the end, a
  // count of 0 or less is added to the characters left after the position.
  // Positions past the end stop at the end; an empty result is the null view.
  CStrView SubstrUtf8(int position, int count) const;
  // Bit set from '+'-separated names (case ignored, blanks around them
  // trimmed). An empty field ends the parse; an unknown name is logged,
  // breaks into an attached debugger and adds no bit.
  uint32_t ParseFlags(const char* const* names) const;
  // The value of a tag attribute: of the tokens after a blank, the first that
  // is the key directly followed by '=', up to the next blank or the end.
  // The tag's name is never an attribute; a missing key is the null view.
  CStrView GetTagAttribute(const char* key) const;

  const char* m_pText = nullptr; // null for an empty view
  int32_t m_iLength = 0;
};

// Copy of a slice of a NUL-terminated text: a negative position counts from
// the end, a length of 0 or less is added to the characters left after it.
std::string TextSubstr(const char* text, int position, int length);
// As CStrView::Split on a NUL-terminated text; the offset must not pass the
// text's end.
std::string TextSplitAtChar(const char* text, char separator, int& offset);
// As CStrView::ParseFlags; an unknown name is only logged.
uint32_t TextParseFlags(const char* text, const char* const* names);
// The names of the set bits from bit 0 up, joined by '+'; bits without a
// name are left out.
std::string FlagNamesFromMask(uint32_t mask, const char* const* names);
