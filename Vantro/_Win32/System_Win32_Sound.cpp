// Start-up and shut-down of the sound engine in the run routine.

#include "Vantro/Log.h"
#include "Vantro/Platform/Pad.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise.h"
#include "Vantro/_Win32/System_Win32.h"

// Each stage runs only when the one before it succeeded, and the first failure skips the rest down
// to the shared error exit. With sound off it answers true without touching the engine, so the
// caller sees no failure.
bool CSystem_Win32::StartSoundEngine()
{
  if (m_Sound.m_bSoundOff)
    return true;
  LogPrintF("Wwise: %i.%i.%i.%i", true, 2017, 2, 10, 6745);

  AkMemSettings memory;
  memory.uMaxNumPools = 20;
  memory.pfAllocHook = AkAllocHook;
  memory.pfFreeHook = AkFreeHook;
  memory.pfVirtualAllocHook = AkVirtualAllocHook;
  memory.pfVirtualFreeHook = AkVirtualFreeHook;
  bool ok = AK::MemoryMgr::Init(&memory) == AK_Success;

  if (ok)
  {
    AkStreamMgrSettings streamSettings;
    AK::StreamMgr::GetDefaultSettings(streamSettings);
    ok = AK::StreamMgr::Create(streamSettings) != nullptr;
  }
  if (ok)
  {
    // The same hook object resolves file locations and serves the device's reads, and it keeps the
    // device id.
    AK::StreamMgr::SetFileLocationResolver(&g_AkIOHook);
    AkDeviceSettings device;
    AK::StreamMgr::GetDefaultDeviceSettings(device);
    device.bUseStreamCache = true;
    // The device is not checked: a missing one only leaves sounds silent.
    g_AkIOHook.m_uDeviceId = AK::StreamMgr::CreateDevice(device, &g_AkIOHook);

    AkInitSettings init;
    AkPlatformInitSettings platform;
    AK::SoundEngine::GetDefaultInitSettings(init);
    AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
    // Sizes in bytes: 0x800000 is 8 MiB for the default pool, 0x400000 is 4 MiB for the lower
    // engine.
    init.uDefaultPoolSize = 0x800000;
    platform.uLEngineDefaultPoolSize = 0x400000;
    ok = AK::SoundEngine::Init(&init, &platform) == AK_Success;
  }
  if (ok)
  {
    AkMusicSettings music;
    AK::MusicEngine::GetDefaultInitSettings(music);
    ok = AK::MusicEngine::Init(&music) == AK_Success;
  }
  if (!ok)
  {
    LogPrintF("Could not initialize sound", true);
    FatalError(__FILE__, __LINE__, "Could not initialize sound");
    return false;
  }

  AK::StreamMgr::SetCurrentLanguage(u"English(US)");
  AkGameObjectID listener = 0;
  if (AK::SoundEngine::RegisterGameObj(listener, "listener") != AK_Success)
    ReportAssert(__FILE__, __LINE__);
  else
    ++m_Sound.m_iRegisteredObjects;
  // Object 0 becomes the listener of game objects that have none of their own.
  AK::SoundEngine::SetDefaultListeners(&listener, 1);
  return true;
}

void CSystem_Win32::AddPadVibrationOutput()
{
  if (m_Sound.m_bSoundOff || !AK::SoundEngine::IsInitialized())
    return;
  // The pad is read once, now: one connected later gets no output until this is called again.
  CPadReading pad;
  Sys_ReadPad(0, pad);
  if (!pad.m_bConnected)
    return;
  AkOutputSettings output;
  output.audioDeviceShareset = AK::SoundEngine::GetIDFromString("Wwise_Motion");
  if (AK::SoundEngine::AddOutput(output) != AK_Success)
    ReportAssert(__FILE__, __LINE__);
}

void CSystem_Win32::StopSoundEngine()
{
  if (m_Sound.m_bSoundOff)
    return;
  AK::Comm::Term();
  // Stages end in the reverse of their start, the memory manager last because the others allocate
  // from it. The checks let this run after a start that stopped half-way.
  if (AK::MusicEngine::IsInitialized())
    AK::MusicEngine::Term();
  if (AK::SoundEngine::IsInitialized())
    AK::SoundEngine::Term();
  if (AK::IAkStreamMgr* streams = AK::IAkStreamMgr::Get())
    streams->Destroy();
  if (AK::MemoryMgr::IsInitialized())
    AK::MemoryMgr::Term();
}
