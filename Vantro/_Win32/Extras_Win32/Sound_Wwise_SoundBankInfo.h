#pragma once
// The list of sound events that the banks' description file
// "data/sounds/windows/soundbanksinfo.json" names: what the editor's sound
// picker and the sound overlay offer.

#include <cstdint>
#include <string>
#include <vector>

struct CSoundBankInfoEntry
{
  const char* m_pName = nullptr; // inside CSoundBankInfo::m_sText
  uint32_t m_uEventId = 0;
  float m_fDuration = 0.0f; // seconds, the middle of the shortest and longest
};

class CSoundBankInfo
{
public:
  // Fills the list once. A file that cannot be read is tried again by the
  // next call; one that does not parse leaves the list empty for good.
  void Load();
  // The same from a text already read (Load's second half).
  void LoadFromText(std::string text);

  // The description file's text, parsed in place: the names point into it,
  // so it lives as long as the list.
  std::string m_sText;
  std::vector<CSoundBankInfoEntry> m_lEntries;
};
