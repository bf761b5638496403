#pragma once
// AVI capture: a video writer taking one frame per rendered frame at a fixed
// time base, and the sound track taken from a WAV file of the sound engine's
// output capture. Frames are stored uncompressed (32-bit BGRA, bottom-up);
// the AVI writer layer (Vantro/Platform/AviWriter.h) does the container.

#include <cstdint>
#include <memory>

#include "Vantro/App.h"
#include "Vantro/Platform/AviWriter.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CVideoWriter_Base
{
public:
  virtual ~CVideoWriter_Base() = default;
  virtual bool Open(const char* /*name*/, const CIntPoint& /*frameSize*/, int /*framesPerSecond*/) { return false; }
  // Whether frames are still waiting to be written; writers here write at once.
  virtual bool HasPendingFrames() { return false; }
  virtual void Close() {}
  virtual bool IsRecording() { return false; }
};

class CAviWriter : public CVideoWriter_Base
{
public:
  CAviWriter() = default;
  ~CAviWriter() override;
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  // Creates "<name>.avi" (replacing an older one) for frames of that size.
  bool Open(const char* name, const CIntPoint& frameSize, int framesPerSecond) override;
  bool HasPendingFrames() override { return false; }
  void Close() override;
  bool IsRecording() override { return m_bRecording != 0; }
  // One video frame. The image must have the recording's frame size; while
  // not recording this is fatal.
  virtual bool WriteFrame(CImageBase& image);
  // The one sound track, every sample at once; only before the first frame.
  bool WriteSoundTrack(const CSysWaveFormat& format, const uint8_t* data, int bytes);

  int32_t m_iFramesPerSecond = 0;
  int32_t m_iFrameIndex = 0;
  uint8_t m_bRecording = 0;
  // The file with its video and sound streams.
  std::unique_ptr<CSysAviWriter> m_pFile;
  CImageD3D m_FrameImage;
  // 64 bits: at 1280 x 720 a 32-bit total overflows after ten seconds.
  int64_t m_iBytesWritten = 0;
};

// The sound track of a WAV file as the capture takes it: form "WAVE", a
// 40-byte WAVE_FORMAT_EXTENSIBLE record at offset 20 and the "data" chunk
// right after the "fmt " chunk.
struct CWavSoundTrack
{
  CSysWaveFormat m_Format;
  int32_t m_iDataOffset = 0;
  int32_t m_iDataBytes = 0;
};

enum class EWavSoundTrack
{
  Found,
  NotExtensible, // another form or format tag: no sound track
  Damaged, // the chunks do not fit the file
};

// A data size beyond the end of the file is cut to what the file holds.
EWavSoundTrack FindWavSoundTrack(const uint8_t* bytes, int size, CWavSoundTrack& out);
