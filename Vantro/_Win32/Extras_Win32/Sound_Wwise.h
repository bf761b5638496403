#pragma once
// The program's side of the sound engine: the file hook through which the
// stream manager opens, reads and writes every bank, clip and capture file,
// and the four memory functions of the engine's memory manager. The position
// calls of CSound_Wwise (Vantro/Sound_Wwise.h) are defined beside them.

#include <cstddef>

#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"

// Every bank and clip lives flat in this folder; clip N is "N.wem".
constexpr const char kSoundFolder[] = "data/sounds/windows/";
// The most positions one game object takes.
constexpr int kMaxSoundPositions = 128;
// The device name the hook reports.
constexpr const char16_t kSoundDeviceName[] = u"Quillfern";

class CAkIOHook : public AK::StreamMgr::IAkFileLocationResolver, public AK::StreamMgr::IAkIOHookBlocking
{
public:
  ~CAkIOHook() override;

  // Opens kSoundFolder + the id in decimal + ".wem"; the flags are not looked at.
  AKRESULT Open(AkFileID fileID, AK::StreamMgr::AkOpenMode openMode, AK::StreamMgr::AkFileSystemFlags* flags,
                bool& io_bSyncOpen, AK::StreamMgr::AkFileDesc& out_fileDesc) override;
  // A program path (FileMapPath); every open completes at once. Reading
  // needs the file to exist ("Failed to open %s" otherwise); any write mode
  // creates or truncates it.
  AKRESULT Open(const AkOSChar* fileName, AK::StreamMgr::AkOpenMode openMode, AK::StreamMgr::AkFileSystemFlags* flags,
                bool& io_bSyncOpen, AK::StreamMgr::AkFileDesc& out_fileDesc) override;

  AKRESULT Close(AK::StreamMgr::AkFileDesc& fileDesc) override;
  AkUInt32 GetBlockSize(AK::StreamMgr::AkFileDesc& fileDesc) override;
  void GetDeviceDesc(AK::StreamMgr::AkDeviceDesc& out_deviceDesc) override;
  AkUInt32 GetDeviceData() override;
  // A short read fails that read ("Only read %i of %i bytes"); the engine
  // then reports the bank or sound missing.
  AKRESULT Read(AK::StreamMgr::AkFileDesc& fileDesc, const AK::StreamMgr::AkIoHeuristics& heuristics, void* out_buffer,
                AK::StreamMgr::AkIOTransferInfo& transferInfo) override;
  AKRESULT Write(AK::StreamMgr::AkFileDesc& fileDesc, const AK::StreamMgr::AkIoHeuristics& heuristics, void* data,
                 AK::StreamMgr::AkIOTransferInfo& transferInfo) override;

  // Given by the stream manager when the start-up made the blocking device.
  AkDeviceID m_uDeviceId = AK_INVALID_DEVICE_ID;
};

extern CAkIOHook g_AkIOHook;

// The memory functions the start-up puts into AkMemSettings.
void* AkAllocHook(size_t size);
void AkFreeHook(void* address);
void* AkVirtualAllocHook(void* address, size_t size, AkUInt32 allocationType, AkUInt32 protection);
void AkVirtualFreeHook(void* address, size_t size, AkUInt32 freeType);
