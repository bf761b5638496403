// The output capture: every mixed frame into a WAV file written through the
// stream manager's device hook.
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngineState.h"

namespace AkInternal
{
namespace
{
// A WAVE_FORMAT_EXTENSIBLE header of 68 bytes (a 40-byte format record),
// then 16-bit stereo samples.
constexpr AkUInt32 kCaptureChannels = 2;
constexpr AkUInt32 kCaptureBytesPerSample = 2;
// 12 bytes of RIFF and WAVE tags, 8 + 40 for the format chunk and 8 for the data chunk's tag and
// size.
constexpr AkUInt32 kCaptureHeaderSize = 68;

// Writes the low byte first whatever the machine's order, so 0xFFFE becomes FE FF. Bits above the
// sixteenth are dropped.
void PutU16(uint8_t* at, uint32_t value)
{
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
  PutU16(at, value & 0xFFFF);
  PutU16(at + 2, value >> 16);
}

void BuildCaptureHeader(uint8_t (&header)[kCaptureHeaderSize], AkUInt64 dataBytes)
{
  // The size is capped so that the RIFF field below, which adds 60 to it, still fits in 32 bits. A
  // longer capture keeps all its samples but its header states the cap.
  uint32_t data = dataBytes > 0xFFFFFFFFull - kCaptureHeaderSize ? 0xFFFFFFFFu - kCaptureHeaderSize
                                                                 : static_cast<uint32_t>(dataBytes);
  uint32_t blockAlign = kCaptureChannels * kCaptureBytesPerSample;
  memset(header, 0, sizeof(header));
  memcpy(header + 0, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so an empty capture writes 60.
  PutU32(header + 4, kCaptureHeaderSize - 8 + data);
  memcpy(header + 8, "WAVE", 4);
  memcpy(header + 12, "fmt ", 4);
  PutU32(header + 16, 40);
  PutU16(header + 20, 0xFFFE);
  PutU16(header + 22, kCaptureChannels);
  PutU32(header + 24, kSampleRate);
  PutU32(header + 28, kSampleRate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, kCaptureBytesPerSample * 8);
  PutU16(header + 36, 22);                          // extension size
  PutU16(header + 38, kCaptureBytesPerSample * 8); // valid bits
  PutU32(header + 40, 0x3);                         // front left, front right
  // Sub-format: PCM {00000001-0000-0010-8000-00aa00389b71}.
  static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  memcpy(header + 44, kPcmGuid, 16);
  memcpy(header + 60, "data", 4);
  PutU32(header + 64, data);
}

// Goes through the hook and descriptor in m_Capture, so both must be set before the first call.
// The position is absolute in the file.
bool CaptureWrite(AkUInt64 position, const void* data, AkUInt32 size)
{
  CCapture& capture = Engine().m_Capture;
  AkIOTransferInfo transfer;
  transfer.uFilePosition = position;
  transfer.uBufferSize = size;
  transfer.uRequestedSize = size;
  AkIoHeuristics heuristics;
  return capture.m_pHook->Write(capture.m_Desc, heuristics, const_cast<void*>(data), transfer) == AK_Success;
}
} // namespace

// The header written at the start says zero bytes; it is written again here with the real length
// before the file closes. Calling this with no capture running does nothing.
void EndCaptureLocked()
{
  CCapture& capture = Engine().m_Capture;
  if (!capture.m_bActive)
    return;
  uint8_t header[kCaptureHeaderSize];
  BuildCaptureHeader(header, capture.m_uDataBytes);
  if (!CaptureWrite(0, header, sizeof(header)))
    LogPrintF("Sound engine: the output capture's header could not be written", true);
  capture.m_pHook->Close(capture.m_Desc);
  // The reset clears m_bActive, so the hook is neither used nor closed a second time.
  capture = CCapture();
}

// Expects interleaved stereo: 1024 frame samples are 2048 values, or 4096 bytes.
void CaptureFrameLocked(const int16_t* samples, AkUInt32 frameSamples)
{
  CCapture& capture = Engine().m_Capture;
  if (!capture.m_bActive)
    return;
  // The samples are in the machine's order, which is the file's (little-endian).
  AkUInt32 bytes = frameSamples * kCaptureChannels * kCaptureBytesPerSample;
  if (!CaptureWrite(kCaptureHeaderSize + capture.m_uDataBytes, samples, bytes))
  {
    LogPrintF("Sound engine: output capture stopped, a write failed", true);
    // The failed frame has not been counted yet, so the final header covers only the frames that
    // were written whole.
    EndCaptureLocked();
    return;
  }
  capture.m_uDataBytes += bytes;
}
} // namespace AkInternal

using namespace AkInternal;

namespace AK
{
AKRESULT SoundEngine::StartOutputCapture(const AkOSChar* fileName)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bSound)
    return AK_NotInitialized;
  if (!fileName || !fileName[0])
    return AK_InvalidParameter;
  if (!e.m_bStreamMgr || !e.m_pResolver || Failing(AkFailPoint::StartOutputCapture))
    return AK_Fail;
  // A capture already running ends first.
  EndCaptureLocked();
  // The earlier capture is closed before this open, so the same file name can be used again. If
  // the open fails, the earlier capture has ended all the same.
  AkFileDesc desc;
  bool syncOpen = true;
  if (e.m_pResolver->Open(fileName, AK_OpenModeWriteOvrwr, nullptr, syncOpen, desc) != AK_Success)
    return AK_Fail;
  IAkIOHookBlocking* hook = DeviceHookLocked(desc.deviceID);
  if (!hook)
  {
    // No device of ours can close what the resolver opened.
    LogPrintF("Sound engine: the output capture file was opened on an unknown device", true);
    return AK_Fail;
  }
  // The state is filled in before the header is written because CaptureWrite reads it from here.
  CCapture& capture = e.m_Capture;
  capture.m_Desc = desc;
  capture.m_pHook = hook;
  capture.m_uDataBytes = 0;
  capture.m_bActive = true;
  uint8_t header[kCaptureHeaderSize];
  BuildCaptureHeader(header, 0);
  if (!CaptureWrite(0, header, sizeof(header)))
  {
    // Closes directly instead of through EndCaptureLocked, which would try to write the header
    // that just failed.
    capture.m_pHook->Close(capture.m_Desc);
    capture = CCapture();
    return AK_Fail;
  }
  return AK_Success;
}

AKRESULT SoundEngine::StopOutputCapture()
{
  CLock lock(Engine().m_Lock);
  // This also fails when a write error has already ended the capture.
  if (!Engine().m_Capture.m_bActive)
    return AK_Fail;
  EndCaptureLocked();
  return AK_Success;
}
} // namespace AK
