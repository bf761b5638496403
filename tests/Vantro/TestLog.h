#pragma once
// What tests read back from the log: the in-memory tail of recent lines.

#include <cstddef>
#include <string>

#include "Vantro/Log.h"

inline std::string LogTail()
{
  char tail[8192];
  size_t n = LogTailCopy(tail, sizeof(tail));
  return std::string(tail, n);
}

// How often pattern occurs in text (overlapping occurrences count).
inline int CountOccurrences(const std::string& text, const std::string& pattern)
{
  int count = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
    ++count;
  return count;
}
