// Banks: read through the stream manager, with their clips, and the lookups
// of what they define.
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/Platform/SoundEngineState.h"
#include "Vantro/Platform/SoundOutput.h"

namespace AkInternal
{
namespace
{
// The file of a bank name: ".bnk" is added when the last part has no extension.
std::u16string BankFileName(const char* name)
{
  std::string file = name;
  size_t slash = file.find_last_of('/');
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    file += ".bnk";
  return Utf8ToUtf16String(file.c_str());
}

void RebuildLookupsLocked()
{
  CEngine& e = Engine();
  e.m_lEvents.clear();
  e.m_lSounds.clear();
  e.m_lGroups.clear();
  e.m_lParameterDefaults.clear();
  for (const auto& bank : e.m_lBanks)
  {
    const CSoundBankData& data = bank->m_Data;
    for (const CSoundBankEvent& event : data.m_lEvents)
      e.m_lEvents[event.m_uId] = &event;
    for (const CSoundBankSound& sound : data.m_lSounds)
      e.m_lSounds[sound.m_uId] = &sound;
    for (const CSoundBankGroup& group : data.m_lGroups)
      e.m_lGroups[group.m_uId] = &group;
    for (const CSoundBankParameter& parameter : data.m_lParameters)
      e.m_lParameterDefaults[parameter.m_uId] = parameter.m_fDefault;
  }
  RebuildBusesLocked();
}

void LoadClipLocked(AkFileID fileID, const std::string& bankName)
{
  CEngine& e = Engine();
  CClipEntry& entry = e.m_lClips[fileID];
  ++entry.m_uBanks;
  if (entry.m_spClip)
    return;
  auto clip = std::make_shared<CClip>();
  std::vector<uint8_t> bytes;
  AKRESULT read = ReadFileLocked(nullptr, fileID, bytes);
  std::string error;
  if (read != AK_Success)
    error = read == AK_FileNotFound ? "it does not open" : "it cannot be read";
  else if (!Sys_SoundDecode(bytes.data(), bytes.size(), clip->m_lSamples, error))
    clip->m_lSamples.clear();
  if (!error.empty())
  {
    LogPrintF("Sound engine: sound %u.wem of bank \"%s\" is missing: %s", true, fileID, bankName.c_str(), error.c_str());
    clip->m_bMissing = true;
  }
  entry.m_spClip = std::move(clip);
}

void ReleaseClipsLocked(const CSoundBankData& bank)
{
  CEngine& e = Engine();
  for (AkFileID id : bank.m_lMedia)
  {
    auto found = e.m_lClips.find(id);
    if (found != e.m_lClips.end() && --found->second.m_uBanks == 0)
      e.m_lClips.erase(found);
  }
}

template <typename T>
bool Inside(const T* item, const std::vector<T>& list)
{
  return !list.empty() && item >= list.data() && item < list.data() + list.size();
}

void UnloadBankLocked(size_t index, CCallbacks& callbacks)
{
  CEngine& e = Engine();
  const CLoadedBank& bank = *e.m_lBanks[index];
  // Voices of the bank's sounds would point into it.
  std::vector<AkPlayingID> touched;
  for (CVoice& voice : e.m_lVoices)
  {
    if (Inside(voice.m_pRoot, bank.m_Data.m_lSounds) || Inside(voice.m_pSound, bank.m_Data.m_lSounds))
    {
      voice.m_bDone = true;
      touched.push_back(voice.m_uPlaying);
    }
  }
  for (const CVoice& voice : e.m_lVoices)
  {
    auto playing = e.m_lPlaying.find(voice.m_uPlaying);
    if (voice.m_bDone && playing != e.m_lPlaying.end() && playing->second.m_uVoices > 0)
      --playing->second.m_uVoices;
  }
  std::erase_if(e.m_lVoices, [](const CVoice& voice) { return voice.m_bDone; });
  for (AkPlayingID id : touched)
  {
    auto playing = e.m_lPlaying.find(id);
    if (playing != e.m_lPlaying.end() && playing->second.m_uVoices == 0)
      EndPlayingLocked(playing, callbacks);
  }
  ReleaseClipsLocked(bank.m_Data);
  e.m_lBanks.erase(e.m_lBanks.begin() + static_cast<std::ptrdiff_t>(index));
  RebuildLookupsLocked();
}

AKRESULT UnloadWhere(bool (*match)(const CLoadedBank&, const void*), const void* key)
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  AKRESULT result = AK_IDNotFound;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    for (size_t i = 0; i < e.m_lBanks.size(); ++i)
    {
      if (match(*e.m_lBanks[i], key))
      {
        UnloadBankLocked(i, callbacks);
        result = AK_Success;
        break;
      }
    }
  }
  RunCallbacks(callbacks);
  return result;
}
} // namespace

void ClearBanksLocked()
{
  CEngine& e = Engine();
  e.m_lVoices.clear();
  for (auto& [id, playing] : e.m_lPlaying)
    playing.m_uVoices = 0;
  e.m_lBanks.clear();
  e.m_lClips.clear();
  RebuildLookupsLocked();
}
} // namespace AkInternal

using namespace AkInternal;

namespace AK
{
AKRESULT SoundEngine::LoadBank(const char* bankName, AkMemPoolId, AkBankID& out_bankID)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  out_bankID = AK_INVALID_UNIQUE_ID;
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (!bankName || !bankName[0])
    return AK_InvalidParameter;
  std::vector<uint8_t> bytes;
  AKRESULT read = ReadFileLocked(BankFileName(bankName).c_str(), 0, bytes);
  if (read != AK_Success)
  {
    LogPrintF("Sound engine: bank \"%s\" %s", true, bankName, read == AK_FileNotFound ? "is missing" : "cannot be read");
    return read == AK_FileNotFound ? AK_FileNotFound : AK_BankReadError;
  }
  auto bank = std::make_unique<CLoadedBank>();
  bank->m_sName = bankName;
  std::string error;
  if (!ReadSoundBank(bytes.data(), bytes.size(), bank->m_Data, error))
  {
    LogPrintF("Sound engine: bank \"%s\" is refused: %s", true, bankName, error.c_str());
    return AK_InvalidFile;
  }
  for (const auto& loaded : e.m_lBanks)
  {
    if (loaded->m_Data.m_uId == bank->m_Data.m_uId)
    {
      out_bankID = bank->m_Data.m_uId;
      return AK_BankAlreadyLoaded;
    }
  }
  for (AkFileID clip : bank->m_Data.m_lMedia)
    LoadClipLocked(clip, bank->m_sName);
  out_bankID = bank->m_Data.m_uId;
  e.m_lBanks.push_back(std::move(bank));
  RebuildLookupsLocked();
  return AK_Success;
}

AKRESULT SoundEngine::UnloadBank(const char* bankName, const void*)
{
  if (!bankName)
    return AK_InvalidParameter;
  return UnloadWhere(
    [](const CLoadedBank& bank, const void* key) { return bank.m_sName == static_cast<const char*>(key); }, bankName);
}

AKRESULT SoundEngine::UnloadBank(AkBankID bankID, const void*)
{
  return UnloadWhere(
    [](const CLoadedBank& bank, const void* key) { return bank.m_Data.m_uId == *static_cast<const AkBankID*>(key); },
    &bankID);
}

AKRESULT SoundEngine::ClearBanks()
{
  CEngine& e = Engine();
  CCallbacks callbacks;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    ClearBanksLocked();
    EndSilentPlayingLocked(callbacks);
  }
  RunCallbacks(callbacks);
  return AK_Success;
}

bool SoundEngine::Query::IsBankLoaded(AkBankID bankID)
{
  CLock lock(Engine().m_Lock);
  for (const auto& bank : Engine().m_lBanks)
  {
    if (bank->m_Data.m_uId == bankID)
      return true;
  }
  return false;
}
} // namespace AK
