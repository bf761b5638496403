#pragma once
// AVI writer layer: FFmpeg's AVI muxer writing uncompressed BGRA frames
// stored bottom-up at a fixed frame rate, and at most one PCM sound stream
// written in one go before the first frame. The muxer switches to OpenDML
// extension chunks past 1 GB, so long recordings stay readable.

#include <cstdint>
#include <memory>

// The sound stream's format, as a WAVE format record describes it.
struct CSysWaveFormat
{
  int32_t m_iChannels = 0;
  int32_t m_iSamplesPerSecond = 0;
  int32_t m_iBlockAlign = 0;
  int32_t m_iBitsPerSample = 0;
  uint32_t m_uChannelMask = 0; // 0: the usual layout for the channel count
  bool m_bFloat = false; // IEEE float samples rather than integer PCM
};

class CSysAviWriter
{
public:
  CSysAviWriter();
  ~CSysAviWriter();
  CSysAviWriter(const CSysAviWriter&) = delete;
  CSysAviWriter& operator=(const CSysAviWriter&) = delete;

  // Creates (or replaces) the file and declares its video stream. False when
  // the file cannot be created or the size or rate is unusable.
  bool Open(const char* path, int width, int height, int framesPerSecond);
  // Adds the sound stream and writes every sample at once. Only between Open
  // and the first frame, and only once; unsupported formats are refused.
  bool WriteAudio(const CSysWaveFormat& format, const void* data, int64_t bytes);
  // One frame of width x height x 4 bytes, rows from the bottom up.
  bool WriteFrame(const void* pixels, int64_t bytes);
  // Finishes the index and closes the file; false when anything failed on
  // the way. Nothing happens when not open.
  bool Close();
  bool IsOpen() const { return m_pState != nullptr; }
  int64_t GetFrameCount() const;

private:
  struct CState;
  // Writes the file header once every stream is known.
  bool BeginWriting();

  std::unique_ptr<CState> m_pState;
};

// Whether the writer takes sound of this format.
bool Sys_IsWaveFormatSupported(const CSysWaveFormat& format);
