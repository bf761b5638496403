/*
 * Serves the sound engine's blocking file requests through CSysFile and hands object positions to
 * it. A successful Open leaves a heap-allocated CSysFile in the descriptor's hFile; Read and Write
 * find it there, seek to the offset the transfer names and move the bytes, and Close deletes it.
 * Descriptors carry m_uDeviceId, so it has to be set before the first open. The CSound_Wwise calls
 * share no state with the hook and return at once while m_bSoundOff is set.
 */
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Vantro/Log.h"
#include "Vantro/Matrix.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/VirtualMemory.h"
#include "Vantro/Str.h"
#include "Vantro/_Win32/File_Posix.h"

using namespace AK::StreamMgr;

CAkIOHook g_AkIOHook;

namespace
{
// Sounds are placed facing into the screen, up being up.
AkTransform FacingTransform(float x, float y, float z)
{
  AkTransform transform;
  transform.Set(AkVector{x, y, z}, AkVector{0.0f, 0.0f, 1.0f}, AkVector{0.0f, 1.0f, 0.0f});
  return transform;
}

CSysFile* FileOf(const AkFileDesc& desc) { return static_cast<CSysFile*>(desc.hFile); }

// The descriptor takes over the file as a raw pointer, which stays allocated until
// CAkIOHook::Close.
void FillDesc(AkFileDesc& desc, CSysFile* file, AkInt64 size, AkDeviceID device)
{
  desc = AkFileDesc();
  desc.iFileSize = size;
  // Each sound is a file of its own, so its data starts at sector 0 and needs no offset into a
  // larger package.
  desc.uSector = 0;
  desc.uCustomParamSize = 0;
  desc.pCustomParam = nullptr;
  desc.hFile = file;
  desc.deviceID = device;
}
} // namespace

CAkIOHook::~CAkIOHook() = default;

AKRESULT CAkIOHook::Open(AkFileID fileID, AkOpenMode openMode, AkFileSystemFlags* flags, bool& io_bSyncOpen,
                         AkFileDesc& out_fileDesc)
{
  std::string name = std::string(kSoundFolder) + std::to_string(fileID) + ".wem";
  // Converted only to reach the other overload, which turns it back to UTF-8; both kinds of open
  // thus pass the same path checks.
  std::u16string wide = Utf8ToUtf16String(name.c_str());
  return Open(wide.c_str(), openMode, flags, io_bSyncOpen, out_fileDesc);
}

AKRESULT CAkIOHook::Open(const AkOSChar* fileName, AkOpenMode openMode, AkFileSystemFlags*, bool& io_bSyncOpen,
                         AkFileDesc& out_fileDesc)
{
  // Set before anything can fail, so a failed open also counts as finished on return.
  io_bSyncOpen = true;
  char name[256];
  Utf16ToUtf8(fileName ? fileName : u"", name, sizeof(name));
  char mapped[256];
  FileMapPath(mapped, name);
  // The unique_ptr deletes the file on each failing return; release() gives it to the descriptor
  // only once the open has succeeded.
  auto file = std::make_unique<CSysFile>();
  if (openMode != AK_OpenModeRead)
  {
    if (!file->Open(mapped, CSysFile::OpenCreateOrTruncate))
      return AK_Fail;
    FillDesc(out_fileDesc, file.release(), 0, m_uDeviceId);
    return AK_Success;
  }
  // A bank or sound stays inside the data tree, and only a regular file
  // opens: a pipe in its place would hold the start for good. (Writes are
  // the output capture's, to a path of the program's choosing.)
  if (!FileCheckProgramPath("Sound file", name) || !file->Open(mapped, CSysFile::OpenRead))
  {
    LogPrintF("Failed to open %s", true, mapped);
    BreakIfDebugging();
    return AK_Fail;
  }
  const AkInt64 size = file->Size();
  VASSERT(size > 0);
  FillDesc(out_fileDesc, file.release(), size, m_uDeviceId);
  return AK_Success;
}

AKRESULT CAkIOHook::Close(AkFileDesc& fileDesc)
{
  CSysFile* file = FileOf(fileDesc);
  // A descriptor without a file counts as closed. The result is kept because the object is deleted
  // before the return.
  const bool closed = !file || file->Close();
  delete file;
  // A second Close of the same descriptor then finds null and succeeds instead of deleting twice.
  fileDesc.hFile = nullptr;
  return closed ? AK_Success : AK_Fail;
}

// A block of one byte lets transfers have any offset and size.
AkUInt32 CAkIOHook::GetBlockSize(AkFileDesc&) { return 1; }

void CAkIOHook::GetDeviceDesc(AkDeviceDesc& out_deviceDesc)
{
  out_deviceDesc = AkDeviceDesc();
  out_deviceDesc.deviceID = m_uDeviceId;
  out_deviceDesc.bCanWrite = true;
  out_deviceDesc.bCanRead = true;
  // The count includes the terminator: nine letters and the zero make 10, so the loop below copies
  // the zero too.
  static_assert(sizeof(kSoundDeviceName) / sizeof(char16_t) <= AK_MONITOR_DEVICENAME_MAXLENGTH, "fits the record");
  for (size_t i = 0; i < sizeof(kSoundDeviceName) / sizeof(char16_t); ++i)
    out_deviceDesc.szDeviceName[i] = kSoundDeviceName[i];
  out_deviceDesc.uStringSize = sizeof(kSoundDeviceName) / sizeof(char16_t);
}

AkUInt32 CAkIOHook::GetDeviceData() { return 0; }

AKRESULT CAkIOHook::Read(AkFileDesc& fileDesc, const AkIoHeuristics&, void* out_buffer, AkIOTransferInfo& transferInfo)
{
  CSysFile* file = FileOf(fileDesc);
  const int64_t wanted = static_cast<int64_t>(transferInfo.uRequestedSize);
  // Stays -1 without a file or after a failed seek, so even a request for 0 bytes fails then; the
  // log shows -1 as 0.
  const int64_t read = file && file->Seek(static_cast<int64_t>(transferInfo.uFilePosition)) ? file->Read(out_buffer, wanted) : -1;
  if (read < wanted)
  {
    // A cut file fails its read; the engine reports the bank or sound missing.
    LogPrintF("Only read %i of %i bytes", true, static_cast<int>(read < 0 ? 0 : read), static_cast<int>(wanted));
    BreakIfDebugging();
    return AK_Fail;
  }
  return AK_Success;
}

AKRESULT CAkIOHook::Write(AkFileDesc& fileDesc, const AkIoHeuristics&, void* data, AkIOTransferInfo& transferInfo)
{
  CSysFile* file = FileOf(fileDesc);
  if (!file || !file->Seek(static_cast<int64_t>(transferInfo.uFilePosition)) ||
      !file->Write(data, static_cast<int64_t>(transferInfo.uRequestedSize)))
    return AK_Fail;
  return AK_Success;
}

// Pairs with AkFreeHook: a change of allocator has to be made in both.
void* AkAllocHook(size_t size) { return malloc(size); }

void AkFreeHook(void* address) { free(address); }

void* AkVirtualAllocHook(void* address, size_t size, AkUInt32 allocationType, AkUInt32 protection)
{
  return Sys_VirtualAlloc(address, size, allocationType, protection);
}

void AkVirtualFreeHook(void* address, size_t size, AkUInt32 freeType) { Sys_VirtualFree(address, size, freeType); }

void CSound_Wwise::SetPosition(uint64_t gameObject, float x, float y, float z)
{
  if (m_bSoundOff)
    return;
  // Written as a negated range so that NaN, which fails every comparison, is caught as well.
  if (!(x >= -1000000.0f && x <= 1000000.0f))
  {
    LogPrintF("Sound position is invalid. Is the sound being played before the camera is created?", true);
    BreakIfDebugging();
  }
  AK::SoundEngine::SetPosition(gameObject, FacingTransform(x, y, z));
}

void CSound_Wwise::SetMultiplePositions(uint64_t gameObject, const CVector3* positions, int count, bool asSources)
{
  if (m_bSoundOff)
    return;
  VASSERT(count >= 0 && count <= kMaxSoundPositions);
  // The array below holds 128 transforms, so 200 becomes 128 and the surplus is dropped, while -1
  // becomes 0.
  count = count < 0 ? 0 : count > kMaxSoundPositions ? kMaxSoundPositions : count;
  AkTransform transforms[kMaxSoundPositions];
  for (int i = 0; i < count; ++i)
    transforms[i] = FacingTransform(positions[i].x, positions[i].y, positions[i].z);
  // MultiSources adds the positions up like several emitters; MultiDirections treats them as one
  // sound arriving from several sides.
  AK::SoundEngine::SetMultiplePositions(gameObject, transforms, static_cast<AkUInt16>(count),
                                        asSources ? AK::SoundEngine::MultiPositionType_MultiSources
                                                  : AK::SoundEngine::MultiPositionType_MultiDirections);
}

// Replaces the contents of out, but leaves them untouched while sound is off.
void CSound_Wwise::DebugListObjects(std::vector<CSoundDebugObject>& out)
{
  if (m_bSoundOff)
    return;
  AkGameObjectsList objects;
  AK::SoundEngine::Query::GetActiveGameObjects(objects);
  out.resize(objects.Length());
  for (AkUInt32 i = 0; i < objects.Length(); ++i)
  {
    AkSoundPosition position;
    AK::SoundEngine::Query::GetPosition(objects[i], position);
    CSoundDebugObject& entry = out[i];
    entry.m_uId = static_cast<uint32_t>(objects[i]);
    entry.m_fX = position.Position().X;
    entry.m_fY = position.Position().Y;
    entry.m_fZ = position.Position().Z;
    entry.m_fMaxRadius = AK::SoundEngine::Query::GetMaxRadius(objects[i]);
  }
  // The list's storage belongs to the engine's default pool and is given back by hand, after the
  // last use of objects.
  AK::MemoryMgr::Free(g_DefaultPoolId, objects.Data());
}
