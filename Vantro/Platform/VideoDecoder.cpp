#include "Vantro/Platform/VideoDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"

namespace
{
// Plane rows start on this boundary, as a GPU decoder's surfaces do.
constexpr int kPlaneAlignment = 64;

int AlignUp(int value) { return (value + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment; }
} // namespace

struct CSysVideoDecoder::CState
{
  AVFormatContext* m_pFormat = nullptr;
  AVIOContext* m_pIo = nullptr;
  AVCodecContext* m_pCodec = nullptr;
  SwsContext* m_pScaler = nullptr;
  AVPacket* m_pPacket = nullptr;
  AVFrame* m_pFrame = nullptr;
  int m_iStream = -1;
  bool m_bInputDone = false; // the decoder was told that no packet follows
  std::vector<uint8_t> m_lPlanes; // luma rows, then chroma rows
  // The bytes come from the file, else from memory.
  CSysFile m_File;
  const uint8_t* m_pMemory = nullptr;
  int64_t m_iSize = 0;
  int64_t m_iAt = 0;

  ~CState()
  {
    sws_freeContext(m_pScaler);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    avcodec_free_context(&m_pCodec);
    avformat_close_input(&m_pFormat);
    if (m_pIo)
      av_freep(&m_pIo->buffer);
    avio_context_free(&m_pIo);
  }

  static int Read(void* opaque, uint8_t* buffer, int size)
  {
    CState& state = *static_cast<CState*>(opaque);
    int64_t got;
    if (state.m_pMemory)
    {
      got = std::min<int64_t>(size, state.m_iSize - state.m_iAt);
      memcpy(buffer, state.m_pMemory + state.m_iAt, static_cast<size_t>(got));
    }
    else
    {
      got = state.m_File.Read(buffer, size);
      if (got < 0)
        return AVERROR(EIO);
    }
    state.m_iAt += got;
    return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence)
  {
    CState& state = *static_cast<CState*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
      return state.m_iSize;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? state.m_iAt : whence == SEEK_END ? state.m_iSize : -1;
    if (base < 0 || offset < -base || offset > state.m_iSize - base)
      return AVERROR(EINVAL);
    if (!state.m_pMemory && !state.m_File.Seek(base + offset))
      return AVERROR(EIO);
    state.m_iAt = base + offset;
    return state.m_iAt;
  }

  // A demuxer's request for another file or address (a playlist's entries).
  static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }
};

CSysVideoDecoder::CSysVideoDecoder() = default;

CSysVideoDecoder::~CSysVideoDecoder() = default;

void CSysVideoDecoder::Close() { m_pState.reset(); }

bool CSysVideoDecoder::Open(const char* path)
{
  Close();
  if (!path)
    return false;
  std::unique_ptr<CState> state(new CState);
  if (!state->m_File.Open(path, CSysFile::OpenRead))
    return false;
  state->m_iSize = state->m_File.Size();
  return state->m_iSize >= 0 && OpenInput(std::move(state), path);
}

bool CSysVideoDecoder::OpenMemory(const uint8_t* data, size_t size)
{
  Close();
  if (!data || size == 0 || size > static_cast<size_t>(INT64_MAX))
    return false;
  std::unique_ptr<CState> state(new CState);
  state->m_pMemory = data;
  state->m_iSize = static_cast<int64_t>(size);
  return OpenInput(std::move(state), "memory");
}

bool CSysVideoDecoder::OpenInput(std::unique_ptr<CState> state, const char* name)
{
  av_log_set_level(AV_LOG_ERROR);
  constexpr int kIoBufferBytes = 1 << 16;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer)
    return false;
  state->m_pIo = avio_alloc_context(buffer, kIoBufferBytes, 0, state.get(), &CState::Read, nullptr, &CState::Seek);
  if (!state->m_pIo)
  {
    av_free(buffer);
    return false;
  }
  state->m_pFormat = avformat_alloc_context();
  if (!state->m_pFormat)
    return false;
  state->m_pFormat->pb = state->m_pIo;
  state->m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  state->m_pFormat->io_open = &CState::RefuseOpen;
  // No protocol at all: a demuxer that opens the files a playlist names
  // does it through the protocols, which the nested context inherits.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  // A failed open frees the format context, never the caller's I/O.
  const int opened = avformat_open_input(&state->m_pFormat, name, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0)
    return false;
  if (avformat_find_stream_info(state->m_pFormat, nullptr) < 0)
    return false;
  for (unsigned i = 0; i < state->m_pFormat->nb_streams && state->m_iStream < 0; ++i)
  {
    if (state->m_pFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      state->m_iStream = static_cast<int>(i);
  }
  if (state->m_iStream < 0)
    return false;
  const AVCodecParameters* parameters = state->m_pFormat->streams[state->m_iStream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec)
  {
    LogPrintF("Video decoder: no decoder for the video of %s", true, name);
    return false;
  }
  state->m_pCodec = avcodec_alloc_context3(codec);
  if (!state->m_pCodec || avcodec_parameters_to_context(state->m_pCodec, parameters) < 0)
    return false;
  // Whole frames plus their crop, so the aperture can be reported apart.
  state->m_pCodec->apply_cropping = 0;
  state->m_pCodec->thread_count = 0;
  if (avcodec_open2(state->m_pCodec, codec, nullptr) < 0)
    return false;
  state->m_pPacket = av_packet_alloc();
  state->m_pFrame = av_frame_alloc();
  if (!state->m_pPacket || !state->m_pFrame)
    return false;
  m_pState = std::move(state);
  return true;
}

ESysVideoRead CSysVideoDecoder::ReadFrame(CSysVideoFrame& out)
{
  if (!m_pState)
    return ESysVideoRead::Failed;
  CState& state = *m_pState;
  for (;;)
  {
    int result = avcodec_receive_frame(state.m_pCodec, state.m_pFrame);
    if (result == 0)
    {
      bool converted = Convert(out);
      av_frame_unref(state.m_pFrame);
      return converted ? ESysVideoRead::Frame : ESysVideoRead::Failed;
    }
    if (result == AVERROR_EOF)
      return ESysVideoRead::EndOfStream;
    if (result != AVERROR(EAGAIN))
      return ESysVideoRead::Failed;
    if (state.m_bInputDone)
      return ESysVideoRead::EndOfStream;

    result = av_read_frame(state.m_pFormat, state.m_pPacket);
    if (result < 0)
    {
      // End of file, or a file that cannot be read further: drain the decoder.
      state.m_bInputDone = true;
      avcodec_send_packet(state.m_pCodec, nullptr);
      continue;
    }
    if (state.m_pPacket->stream_index == state.m_iStream)
    {
      result = avcodec_send_packet(state.m_pCodec, state.m_pPacket);
      av_packet_unref(state.m_pPacket);
      // A damaged packet is skipped; the next one may decode.
      if (result < 0 && result != AVERROR_INVALIDDATA)
        return ESysVideoRead::Failed;
    }
    else
    {
      av_packet_unref(state.m_pPacket);
    }
  }
}

bool CSysVideoDecoder::Convert(CSysVideoFrame& out)
{
  CState& state = *m_pState;
  const AVFrame& frame = *state.m_pFrame;
  const int width = frame.width;
  const int height = frame.height;
  if (width <= 0 || height <= 0)
    return false;
  state.m_pScaler = sws_getCachedContext(state.m_pScaler, width, height, static_cast<AVPixelFormat>(frame.format), width,
                                         height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  if (!state.m_pScaler)
    return false;
  const int lumaPitch = AlignUp(width);
  const int chromaPitch = AlignUp((width + 1) / 2 * 2);
  const int chromaRows = (height + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(lumaPitch) * height;
  const size_t total = lumaBytes + static_cast<size_t>(chromaPitch) * chromaRows;
  if (state.m_lPlanes.size() != total)
    state.m_lPlanes.resize(total);
  uint8_t* planes[4] = {state.m_lPlanes.data(), state.m_lPlanes.data() + lumaBytes, nullptr, nullptr};
  int pitches[4] = {lumaPitch, chromaPitch, 0, 0};
  if (sws_scale(state.m_pScaler, frame.data, frame.linesize, 0, height, planes, pitches) != height)
    return false;

  // A crop at the top or left moves the frame's origin onto the aperture.
  size_t cropX = frame.crop_left + frame.crop_right;
  size_t cropY = frame.crop_top + frame.crop_bottom;
  bool cropValid = cropX < static_cast<size_t>(width) && cropY < static_cast<size_t>(height);
  const int left = cropValid ? static_cast<int>(frame.crop_left) / 2 * 2 : 0;
  const int top = cropValid ? static_cast<int>(frame.crop_top) / 2 * 2 : 0;
  out.m_iFrameWidth = width - left;
  out.m_iFrameHeight = height - top;
  out.m_iDisplayWidth = cropValid ? width - static_cast<int>(cropX) : width;
  out.m_iDisplayHeight = cropValid ? height - static_cast<int>(cropY) : height;
  out.m_pLuma = planes[0] + static_cast<size_t>(top) * lumaPitch + left;
  out.m_iLumaPitch = lumaPitch;
  out.m_pChroma = planes[1] + static_cast<size_t>(top / 2) * chromaPitch + left;
  out.m_iChromaPitch = chromaPitch;
  return true;
}
