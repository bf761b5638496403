/*
 * Finds the sound data in a WAV file held in memory, and records uncompressed video frames into an
 * AVI file. The WAV search checks the chunk layout before it reads a field and returns the format
 * with the place of the samples. The writer goes from Open through WriteFrame calls to Close,
 * using one frame image as its staging buffer: each picture is copied or converted into it,
 * flipped and passed to the file.
 */
#include "Vantro/_Win32/Extras_Win32/AVI.h"

#include <cstdio>
#include <cstring>

#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"

namespace
{
// The 12 bytes of the RIFF header and the 8 bytes of the "fmt " chunk's header come before the
// format record.
constexpr int kWavFormatOffset = 20;
constexpr int kExtensibleRecordBytes = 40;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The first four bytes of the sub-format GUIDs (the other twelve are shared).
constexpr uint32_t kSubFormatPcm = 1;
constexpr uint32_t kSubFormatFloat = 3;

// Puts the value together byte by byte, low byte first, so the address needs no alignment: FE FF
// gives 0xFFFE.
uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t ReadU32(const uint8_t* at) { return ReadU16(at) | static_cast<uint32_t>(ReadU16(at + 2)) << 16; }
} // namespace

EWavSoundTrack FindWavSoundTrack(const uint8_t* bytes, int size, CWavSoundTrack& out)
{
  out = CWavSoundTrack();
  // The 22 bytes asked for here cover the format tag and every header field in front of it.
  if (!bytes || size < kWavFormatOffset + 2)
    return EWavSoundTrack::NotExtensible;
  if (memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0 ||
      ReadU16(bytes + kWavFormatOffset) != kWaveFormatExtensible)
    return EWavSoundTrack::NotExtensible;
  const uint32_t formatBytes = ReadU32(bytes + 16);
  // The data chunk's header follows the format record.
  const int64_t dataHeader = kWavFormatOffset + static_cast<int64_t>(formatBytes);
  // A 40-byte record puts the data header at 60 and the samples at 68, so the file needs at least
  // 68 bytes. The 64-bit sum keeps a huge record length from wrapping past this test.
  if (memcmp(bytes + 12, "fmt ", 4) != 0 || formatBytes < kExtensibleRecordBytes || dataHeader + 8 > size ||
      memcmp(bytes + dataHeader, "data", 4) != 0)
    return EWavSoundTrack::Damaged;

  const uint8_t* record = bytes + kWavFormatOffset;
  CSysWaveFormat& format = out.m_Format;
  format.m_iChannels = ReadU16(record + 2);
  format.m_iSamplesPerSecond = static_cast<int32_t>(ReadU32(record + 4));
  format.m_iBlockAlign = ReadU16(record + 12);
  format.m_iBitsPerSample = ReadU16(record + 14);
  format.m_uChannelMask = ReadU32(record + 20);
  uint32_t subFormat = ReadU32(record + 24);
  // A sample rate with its top bit set turns negative in the cast and is refused here. The format
  // is partly filled by now, so callers may use it only after Found.
  if ((subFormat != kSubFormatPcm && subFormat != kSubFormatFloat) || format.m_iBlockAlign == 0 ||
      format.m_iSamplesPerSecond <= 0)
    return EWavSoundTrack::Damaged;
  format.m_bFloat = subFormat == kSubFormatFloat;

  const int64_t dataStart = dataHeader + 8;
  int64_t dataBytes = ReadU32(bytes + dataHeader + 4);
  // In a 1,000-byte file with samples at 68, a claim of 5,000 bytes is cut to 932. The result then
  // fits the 32-bit fields, since size is an int.
  if (dataBytes > size - dataStart)
    dataBytes = size - dataStart;
  out.m_iDataOffset = static_cast<int32_t>(dataStart);
  out.m_iDataBytes = static_cast<int32_t>(dataBytes);
  return EWavSoundTrack::Found;
}

CAviWriter::~CAviWriter()
{
  Close();
  m_FrameImage.Release();
}

bool CAviWriter::Open(const char* name, const CIntPoint& frameSize, int framesPerSecond)
{
  Close();
  m_iFramesPerSecond = framesPerSecond;
  m_iFrameIndex = 0;
  m_iBytesWritten = 0;
  if (!name || frameSize.x <= 0 || frameSize.y <= 0 || frameSize.x > kImageMaxTextureSize ||
      frameSize.y > kImageMaxTextureSize)
    return false;
  // Rows exactly a frame wide: the image's store is the AVI frame.
  m_FrameImage.Create(frameSize.x, frameSize.y, ImageFormat_BGRA, 0, frameSize.x, frameSize.y);

  char fileName[256];
  snprintf(fileName, sizeof(fileName), "%s.avi", name);
  // Held locally until it is open, so a failure leaves m_pFile null and the writer not recording.
  std::unique_ptr<CSysAviWriter> file(new CSysAviWriter);
  if (!file->Open(fileName, frameSize.x, frameSize.y, framesPerSecond))
  {
    LogPrintF("Could not open %s for writing", true, fileName);
    return false;
  }
  m_pFile = std::move(file);
  m_bRecording = 1;
  return true;
}

bool CAviWriter::WriteFrame(CImageBase& image)
{
  if (!m_bRecording)
  {
    LogLine("Not initialized.");
    FatalError(__FILE__, __LINE__, "Not initialized.");
    return false;
  }
  CImageD3D& frame = m_FrameImage;
  // A frame of another size would not fit the stream's frames.
  if (image.m_iWidth != frame.m_iWidth || image.m_iHeight != frame.m_iHeight || !image.HasPixels())
    return false;
  const int frameBytes = frame.GetByteSize();
  // Plain copying needs the same pixel format and rows without padding; other images are converted
  // by the blit.
  if (image.m_iTextureWidth == image.m_iWidth && image.m_iTextureHeight == image.m_iHeight &&
      image.m_uFormat == ImageFormat_BGRA && image.m_Pixels.Size() >= frameBytes)
  {
    memcpy(frame.m_Pixels.Data(), image.m_Pixels.Data(), static_cast<size_t>(frameBytes));
  }
  else
  {
    CImageBase::BlitClipped(frame, &image, {0.0f, 0.0f}, {0.0f, 0.0f},
                            {static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)}, DrawMode_Copy,
                            0xFFFFFFFF, 1.0f);
  }
  // The stream stores its rows bottom-up. Only the staging copy is turned, so the caller's image
  // keeps its order.
  FlipVertical(frame);
  // A failed write leaves both counters as they were, and the recording stays open.
  if (!m_pFile->WriteFrame(frame.m_Pixels.Data(), frameBytes))
    return false;
  ++m_iFrameIndex;
  m_iBytesWritten += frameBytes;
  return true;
}

bool CAviWriter::WriteSoundTrack(const CSysWaveFormat& format, const uint8_t* data, int bytes)
{
  // Without a recording this just returns false, whereas WriteFrame treats that as fatal.
  return m_bRecording && m_pFile && m_pFile->WriteAudio(format, data, bytes);
}

void CAviWriter::Close()
{
  m_bRecording = 0;
  if (!m_pFile)
    return;
  // A failed close is only logged; the file object is dropped either way, so a new Open can
  // follow.
  if (!m_pFile->Close())
    LogPrintF("The AVI capture could not be completed", true);
  m_pFile.reset();
}
