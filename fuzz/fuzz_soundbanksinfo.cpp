// The banks' description file "soundbanksinfo.json" from outside bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CSoundBankInfo info;
  info.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
  for (const CSoundBankInfoEntry& entry : info.m_lEntries)
  {
    // Every name is a non-empty text inside the kept text.
    if (!entry.m_pName || entry.m_pName < info.m_sText.data() ||
        entry.m_pName + strlen(entry.m_pName) > info.m_sText.data() + info.m_sText.size() || !entry.m_pName[0])
      abort();
  }
  return 0;
}
