#pragma once
// Video decoder layer: the first video stream of a file decoded frame by
// frame with FFmpeg and converted to NV12 (a full-size 8-bit luma plane and
// a half-size plane of interleaved chroma pairs).
//
// A frame is reported whole, as the codec decoded it, together with its
// display aperture: codecs that work in blocks decode 1920 x 1088 for a
// 1920 x 1080 picture. The aperture sits at the frame's top-left; the rows
// of both planes are a pitch apart, which may exceed the frame's width.

#include <cstddef>
#include <cstdint>
#include <memory>

struct CSysVideoFrame
{
  int32_t m_iFrameWidth = 0;
  int32_t m_iFrameHeight = 0;
  int32_t m_iDisplayWidth = 0;
  int32_t m_iDisplayHeight = 0;
  const uint8_t* m_pLuma = nullptr; // frame height rows
  int32_t m_iLumaPitch = 0;
  const uint8_t* m_pChroma = nullptr; // (frame height + 1) / 2 rows of (frame width + 1) / 2 pairs
  int32_t m_iChromaPitch = 0;
};

enum class ESysVideoRead
{
  Frame, // a new frame; its planes stay valid until the next read
  EndOfStream, // every frame was delivered
  Failed, // this read gave nothing; a later one may
};

class CSysVideoDecoder
{
public:
  CSysVideoDecoder();
  ~CSysVideoDecoder();
  CSysVideoDecoder(const CSysVideoDecoder&) = delete;
  CSysVideoDecoder& operator=(const CSysVideoDecoder&) = delete;

  // Opens a real path; false when it is no regular file, has no video
  // stream or no decoder for it. Only the file itself is read: a container
  // that names other files or addresses (a playlist) does not open them.
  bool Open(const char* path);
  // The same over bytes in memory, which stay the caller's while open.
  bool OpenMemory(const uint8_t* data, size_t size);
  ESysVideoRead ReadFrame(CSysVideoFrame& out);
  void Close();
  bool IsOpen() const { return m_pState != nullptr; }

private:
  struct CState;
  bool OpenInput(std::unique_ptr<CState> state, const char* name);
  bool Convert(CSysVideoFrame& out);

  std::unique_ptr<CState> m_pState;
};
