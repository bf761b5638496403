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
  // A dot before the last slash belongs to a folder, so "v1.2/music" becomes "v1.2/music.bnk"
  // while "music.bnk" stays as it is.
  std::string file = name;
  size_t slash = file.find_last_of('/');
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    file += ".bnk";
  return Utf8ToUtf16String(file.c_str());
}

// The maps hold pointers into the loaded banks' lists, so this must run after each change to
// m_lBanks, under the same lock. When two banks define the same id, the one loaded later wins
// because it overwrites the entry.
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

// Reads and decodes one clip, without the lock; a clip that fails is kept as
// missing, with a log line.
std::shared_ptr<const CClip> ReadClip(const CFileAccess& files, AkFileID fileID, const std::string& bankName)
{
  auto clip = std::make_shared<CClip>();
  std::vector<uint8_t> bytes;
  // With no name given, the clip is found by its file id alone.
  AKRESULT read = ReadFile(files, nullptr, fileID, bytes);
  std::string error;
  if (read != AK_Success)
    error = read == AK_FileNotFound ? "it does not open" : "it cannot be read";
  else if (!Sys_SoundDecode(bytes.data(), bytes.size(), clip->m_lSamples, error))
    clip->m_lSamples.clear();
  if (!error.empty())
  {
    LogPrintF("Sound engine: sound %u.wem of bank \"%s\" is missing: %s", true, fileID, bankName.c_str(), error.c_str());
    // The marked clip still takes its place in the clip table, so the load goes through and
    // StartSoundLocked passes over it.
    clip->m_bMissing = true;
  }
  return clip;
}

bool BankLoadedLocked(AkBankID id)
{
  for (const auto& loaded : Engine().m_lBanks)
  {
    if (loaded->m_Data.m_uId == id)
      return true;
  }
  return false;
}

// Each bank counts once per entry in its media list. A clip shared by two banks goes from 2 to 1
// on the first unload and is erased on the second. Voices keep their own share of the samples, so
// erasing the entry does not pull them away.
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
  // An empty list has no storage to compare against, so it is ruled out first.
  return !list.empty() && item >= list.data() && item < list.data() + list.size();
}

// The order matters: voices go first as they point into the bank, then the clips while the media
// list still exists, then the bank, and last the lookups, which hold pointers to freed data until
// they are rebuilt.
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
  // An id appears once per removed voice. After the first one ends the playing, the later finds
  // miss and do nothing.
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

// Unloads the first bank that matches. The key travels as a plain pointer because the matchers are
// captureless functions.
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
  // Runs after the lock is released, so no program callback is called while the engine is held.
  RunCallbacks(callbacks);
  return result;
}
} // namespace

void ClearBanksLocked()
{
  // Voices are dropped before the banks they point into. The playing ids stay with a count of
  // zero, and ending them is left to the caller, as ClearBanks does with EndSilentPlayingLocked.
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
  out_bankID = AK_INVALID_UNIQUE_ID;
  CFileAccess files;
  AkUInt32 run = 0;
  {
    CLock lock(e.m_Lock);
    if (!e.m_bSound)
      return AK_NotInitialized;
    files = FileAccessLocked();
    // The run number is compared again on each later pass, so a load that began before the engine
    // was restarted never adds its bank to the new run.
    run = e.m_uRun;
  }
  if (!bankName || !bankName[0])
    return AK_InvalidParameter;
  // The files are read and decoded without the lock, so the mixer thread
  // goes on playing while a level loads its banks.
  std::vector<uint8_t> bytes;
  AKRESULT read = ReadFile(files, BankFileName(bankName).c_str(), 0, bytes);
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
  const AkBankID id = bank->m_Data.m_uId;
  // Clips that no bank holds yet are read outside the lock; when another
  // bank let go of one meanwhile, it is read on the next pass.
  std::map<AkFileID, std::shared_ptr<const CClip>> readClips;
  // Each pass either commits the bank or lists the clips still lacking, which are then read
  // unlocked. The commit happens under the same lock as the check, so no clip can vanish between
  // the two.
  for (;;)
  {
    std::vector<AkFileID> wanted;
    {
      CLock lock(e.m_Lock);
      if (!e.m_bSound || e.m_uRun != run)
        return AK_NotInitialized;
      // Checked again on every pass, since another thread may have loaded the same bank while the
      // lock was free. The caller still gets the id.
      if (BankLoadedLocked(id))
      {
        out_bankID = id;
        return AK_BankAlreadyLoaded;
      }
      for (AkFileID clip : bank->m_Data.m_lMedia)
      {
        auto held = e.m_lClips.find(clip);
        if ((held == e.m_lClips.end() || !held->second.m_spClip) && !readClips.count(clip))
          wanted.push_back(clip);
      }
      if (wanted.empty())
      {
        for (AkFileID clip : bank->m_Data.m_lMedia)
        {
          CClipEntry& entry = e.m_lClips[clip];
          // A clip listed twice is counted twice here and released twice in ReleaseClipsLocked, so
          // the counts balance.
          ++entry.m_uBanks;
          if (!entry.m_spClip)
            entry.m_spClip = readClips[clip];
        }
        out_bankID = id;
        e.m_lBanks.push_back(std::move(bank));
        RebuildLookupsLocked();
        return AK_Success;
      }
    }
    for (AkFileID clip : wanted)
    {
      // The wanted list can repeat a clip that the bank lists twice; it is read only once.
      if (!readClips.count(clip))
        readClips[clip] = ReadClip(files, clip, bank->m_sName);
    }
  }
}

AKRESULT SoundEngine::UnloadBank(const char* bankName, const void*)
{
  if (!bankName)
    return AK_InvalidParameter;
  // The name must be spelled as it was given to LoadBank: a bank loaded as "music" is not found as
  // "music.bnk".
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
