// Decodes arbitrary bytes as a video file the way a played video is read
// (the container probed, the first video stream decoded and converted to
// NV12): it opens or it does not, and every frame it gives has planes that
// hold its aperture, however the container and the stream lie about sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Vantro/Platform/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CSysVideoDecoder decoder;
  if (!decoder.OpenMemory(data, size))
  {
    if (decoder.IsOpen())
      abort();
    return 0;
  }
  for (int read = 0; read < 16; ++read)
  {
    CSysVideoFrame frame;
    const ESysVideoRead result = decoder.ReadFrame(frame);
    if (result == ESysVideoRead::EndOfStream)
      break;
    if (result != ESysVideoRead::Frame)
      continue;
    if (frame.m_iFrameWidth <= 0 || frame.m_iFrameHeight <= 0 || frame.m_iDisplayWidth <= 0 ||
        frame.m_iDisplayHeight <= 0 || frame.m_iDisplayWidth > frame.m_iFrameWidth ||
        frame.m_iDisplayHeight > frame.m_iFrameHeight || frame.m_iLumaPitch < frame.m_iFrameWidth ||
        frame.m_iChromaPitch < (frame.m_iFrameWidth + 1) / 2 * 2 || !frame.m_pLuma || !frame.m_pChroma)
      abort();
    // Every sample of the aperture is there to read.
    unsigned sum = 0;
    for (int y = 0; y < frame.m_iDisplayHeight; y += 7)
      sum += frame.m_pLuma[static_cast<size_t>(y) * frame.m_iLumaPitch + frame.m_iDisplayWidth - 1];
    for (int y = 0; y < (frame.m_iDisplayHeight + 1) / 2; y += 7)
      sum += frame.m_pChroma[static_cast<size_t>(y) * frame.m_iChromaPitch + (frame.m_iDisplayWidth + 1) / 2 * 2 - 1];
    if (sum == 0xFFFFFFFFu)
      abort();
  }
  return 0;
}
