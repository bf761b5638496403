#pragma once
// An ordered list of name/value texts read from, or written to, a text file of
// one "name<separator>value" line per pair: the settings file, the ".strings"
// tables, the art mapping and the editor's exchange files. The first separator
// of a line splits it; there is no quoting, no escaping and no trimming.
//
// The typed accessors let one routine per settings block read the table,
// write it, or reset to defaults, chosen by the table's mode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/ValueText.h"

class CStringTable
{
public:
  enum EMode : int32_t
  {
    Mode_Read = 0,
    Mode_Write = 1,
    Mode_Defaults = 2,
  };

  struct CEntry
  {
    std::string m_sName;
    std::string m_sValue;
  };

  // Replaces every entry with the lines of the text. A leading UTF-8
  // byte-order mark is skipped; lines end with LF, CR LF or a zero byte.
  // Empty lines and lines that start with the separator are dropped; a line
  // without a separator is a name with an empty value.
  void Parse(const char* text, size_t length, char separator);
  // False (and the table unchanged) when the file cannot be read.
  bool Load(const char* path, char separator);
  // Every entry as "name<separator>value\r\n"; a line is cut at 8191 characters.
  std::string ToText(char separator) const;

  // The first entry of that name (cut at 255 characters, lower-cased when
  // the flag is set); -1 when there is none.
  int FindIndex(const char* name) const;
  // Replaces the first entry's value or appends an entry.
  void Set(const char* name, const char* value);
  // The n-th (from 0) value of that exact name; null when there are fewer.
  const char* GetNth(const char* name, int n) const;
  void Clear() { m_lEntries.clear(); }

  void SerializeBool(const char* name, bool* value, bool defaultValue);
  // The default is the empty text.
  void SerializeString(const char* name, std::string* value);
  void SerializeIntPair(const char* name, CIntPair* value, const CIntPair& defaultValue);
  // Written only when the value differs from the default.
  void SerializeFloat(const char* name, float* value, float defaultValue);

  std::vector<CEntry> m_lEntries;
  // Lower-cases the names given to FindIndex and Set; names read from a file
  // stay as they are.
  bool m_bLowerCaseNames = false;
  int32_t m_iMode = Mode_Read;
};
