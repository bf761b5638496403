#pragma once
// Free functions on UTF-8 text held in std::string or in fixed 256-byte
// buffers. Every write into a fixed buffer is cut at 255 characters plus the
// terminator; the fixed-buffer helpers never allocate.

#include <cstdarg>
#include <cstdint>
#include <string>

// Slices: a negative position counts from the end (raised to 0 when still
// negative); a length of 0 or less is added to the characters left after the
// position (0 = to the end, -1 = all but the last). Resolves position and
// length against a text of textLength characters, clamped to the text;
// returns false for an empty slice.
bool ApplySliceRule(int textLength, int& position, int& length);

// Formatting. StrFormatString and StrFormatAssign go through an 8 KiB buffer
// and cut the text at 8191 characters.
std::string StrFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string& StrFormatAssign(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string& StrFormatAssignV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
char* StrFormat256(char (&out)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));
// Characters written, or -1 when the text was cut (or could not be formatted).
int StrFormat256Len(char (&out)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));

// A float with the given decimals, trailing zeros and a bare point removed;
// values too close to zero to show are written as 0 (never "-0").
char* StrFormatFloatTrimmed(char (&out)[256], float value, int decimals);

// Joining and searching. A null text counts as empty.
char* StrConcat256(char (&out)[256], const char* a, const char* b);
std::string StrConcat(const std::string& a, const char* b);
// Index of the first occurrence, -1 when missing or when the text is empty.
int StrFind(const std::string& text, const char* pattern);
const char* StrCStr(const std::string& text);

// Changing text in place. The search goes on behind each inserted
// replacement, so the replacement is never searched again. The pattern must
// not be empty. Return whether anything was replaced.
bool StrReplaceAll(std::string& text, const char* pattern, const char* replacement);
bool StrReplaceAll256(char (&text)[256], const char* pattern, const char* replacement);
// Removes leading and trailing double quotes and blanks.
std::string& StrTrimQuotes(std::string& text);
// Only the blank character, not tabs or line ends.
std::string StrTrimBlanks(const std::string& text);
std::string& StrToLower(std::string& text);
// '_' becomes a blank; the first character and those after a blank go upper case.
std::string& StrToTitle(std::string& text);

// Paths: '/' and '\\' both separate folders.
// The text after the last '.' of the whole path, "" without one.
char* StrExtension(const std::string& path, char (&out)[256]);
// The file name without folders and extension (".hidden" stays whole).
char* StrBaseName(const std::string& path, char (&out)[256]);
char* PathBaseName(const char* path, char (&out)[256]);

// Numbers and sizes. Only the first 255 characters are read.
int StrToInt(const std::string& text);
float StrToFloat(const std::string& text);
// "N bytes" up to 1024, else KB, MB or GB with up to two decimals.
char* FormatByteSize(char (&out)[256], int64_t byteCount);

// Splitting with a running offset; callers loop while the offset is below the
// text's length. Returns the field and moves the offset one past the
// separator, or to the length when no separator follows.
std::string StrSplitAtChar(const std::string& text, char separator, int& offset);
// The same with the separator text "-randomizer_output ".
std::string StrSplitAtOption(const std::string& commandLine, int& offset);

// UTF-16 <-> UTF-8. UTF-16 text is char16_t on every platform.
enum class EUtfConvert : uint8_t
{
  Ok,
  SourceExhausted, // a sequence runs past the end of the source
  TargetExhausted,
  SourceIllegal,
};

// Converts a NUL-terminated UTF-16 text; stops at an unpaired surrogate or
// before a character that would not fit with the terminator. Always
// terminates the target when targetSize > 0. Returns the bytes written.
int Utf16ToUtf8(const char16_t* text, char* target, int targetSize);
std::string Utf16ToUtf8String(const char16_t* text);
// Stops at the first ill-formed sequence and keeps what came before it.
std::u16string Utf8ToUtf16String(const char* text);
// Strict conversion; on failure the source cursor stays at the start of the
// offending sequence.
EUtfConvert ConvertUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target, char16_t* targetEnd);
// Well-formedness of one sequence of 1 to 4 bytes.
bool IsLegalUtf8(const uint8_t* bytes, int length);

// Decodes one character at the offset and moves the offset past it. Returns
// 0 at the terminator (offset unchanged) and at a bad continuation byte
// (offset left on that byte); callers stop at 0. Characters above U+FFFF come
// back as their low 16 bits.
char16_t Utf8NextChar(const char* text, int& offset);
// The same, with every byte at or after length read as a terminator.
char16_t Utf8NextChar(const char* text, int length, int& offset);
