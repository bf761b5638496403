/*
 * Writes raw video frames and optional PCM sound into an AVI file through libavformat. Open
 * prepares the file and its video stream but writes no header, because the header must describe
 * every stream; the first of WriteAudio, WriteFrame or Close to need it calls BeginWriting. From
 * then on no stream can be added, so sound has to come before the frames. One packet is reused for
 * all data and merely points at the caller's memory. A failed write is remembered in the shared
 * state, which makes later writes fail and Close skip the trailer.
 */
#include "Vantro/Platform/AviWriter.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "Vantro/Log.h"

namespace
{
// A sound chunk holds about this many seconds; one chunk of a whole track
// would not fit the 1 GB pieces of a long file.
constexpr int kAudioChunkSeconds = 1;

void LogAvError(const char* what, const char* path, int error)
{
  char text[128];
  av_strerror(error, text, sizeof(text));
  LogPrintF("AVI writer: %s %s: %s", true, what, path, text);
}

// AV_CODEC_ID_NONE doubles as the answer "not supported", which Sys_IsWaveFormatSupported relies
// on. 8-bit samples are unsigned and the wider integers signed, as WAVE data stores them.
AVCodecID PcmCodecFor(const CSysWaveFormat& format)
{
  if (format.m_bFloat)
  {
    if (format.m_iBitsPerSample == 32)
      return AV_CODEC_ID_PCM_F32LE;
    if (format.m_iBitsPerSample == 64)
      return AV_CODEC_ID_PCM_F64LE;
    return AV_CODEC_ID_NONE;
  }
  switch (format.m_iBitsPerSample)
  {
  case 8:
    return AV_CODEC_ID_PCM_U8;
  case 16:
    return AV_CODEC_ID_PCM_S16LE;
  case 24:
    return AV_CODEC_ID_PCM_S24LE;
  case 32:
    return AV_CODEC_ID_PCM_S32LE;
  default:
    return AV_CODEC_ID_NONE;
  }
}
} // namespace

// Everything that belongs to one open file. It exists only between a successful Open and Close, so
// a null m_pState means not open.
struct CSysAviWriter::CState
{
  AVFormatContext* m_pContext = nullptr;
  AVStream* m_pVideo = nullptr;
  AVStream* m_pAudio = nullptr;
  AVPacket* m_pPacket = nullptr;
  AVRational m_FrameRate = {1, 60}; // the time of one frame
  int64_t m_iFrameBytes = 0;
  int64_t m_iFrames = 0;
  // Set when the header is attempted, not when it succeeds; m_bFailed tells the two apart.
  bool m_bHeaderWritten = false;
  bool m_bFailed = false;
  char m_szPath[256] = {};

  ~CState()
  {
    av_packet_free(&m_pPacket);
    if (m_pContext)
    {
      // The I/O handle hangs off the context, so it has to be closed before the context is freed.
      // After a normal Close it is already null and this does nothing.
      avio_closep(&m_pContext->pb);
      avformat_free_context(m_pContext);
    }
  }
};

bool Sys_IsWaveFormatSupported(const CSysWaveFormat& format)
{
  return format.m_iChannels > 0 && format.m_iChannels <= 64 && format.m_iSamplesPerSecond > 0 &&
         PcmCodecFor(format) != AV_CODEC_ID_NONE &&
         format.m_iBlockAlign == format.m_iChannels * format.m_iBitsPerSample / 8;
}

CSysAviWriter::CSysAviWriter() = default;

CSysAviWriter::~CSysAviWriter() { Close(); }

// The count goes with the state, so it reads 0 again after Close; fetch it before closing.
int64_t CSysAviWriter::GetFrameCount() const { return m_pState ? m_pState->m_iFrames : 0; }

bool CSysAviWriter::Open(const char* path, int width, int height, int framesPerSecond)
{
  Close();
  // The product is taken in 64 bits and capped at INT_MAX / 4 because a frame of four bytes per
  // pixel must fit the packet's int size.
  if (!path || width <= 0 || height <= 0 || framesPerSecond <= 0 || static_cast<int64_t>(width) * height > INT_MAX / 4)
    return false;
  av_log_set_level(AV_LOG_ERROR);
  // The state stays local until everything has succeeded: an early return destroys it, which
  // closes the file and leaves the writer not open.
  std::unique_ptr<CState> state(new CState);
  snprintf(state->m_szPath, sizeof(state->m_szPath), "%s", path);
  int error = avformat_alloc_output_context2(&state->m_pContext, nullptr, "avi", path);
  if (error < 0 || !state->m_pContext)
  {
    LogAvError("could not set up", path, error);
    return false;
  }
  error = avio_open(&state->m_pContext->pb, path, AVIO_FLAG_WRITE);
  if (error < 0)
  {
    LogAvError("could not create", path, error);
    return false;
  }
  AVStream* video = avformat_new_stream(state->m_pContext, nullptr);
  state->m_pPacket = av_packet_alloc();
  if (!video || !state->m_pPacket)
    return false;
  AVCodecParameters* parameters = video->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
  parameters->codec_tag = 0; // BI_RGB
  parameters->format = AV_PIX_FMT_BGRA;
  parameters->bits_per_coded_sample = 32;
  parameters->width = width;
  parameters->height = height;
  video->time_base = AVRational{1, framesPerSecond};
  state->m_FrameRate = video->time_base;
  video->avg_frame_rate = AVRational{framesPerSecond, 1};
  state->m_pVideo = video;
  state->m_iFrameBytes = static_cast<int64_t>(width) * height * 4;
  m_pState = std::move(state);
  return true;
}

bool CSysAviWriter::BeginWriting()
{
  CState& state = *m_pState;
  // The header is tried once. Later calls only report whether the file is still good, including
  // failures of later writes. Callers must have checked m_pState first.
  if (state.m_bHeaderWritten)
    return !state.m_bFailed;
  state.m_bHeaderWritten = true;
  AVDictionary* options = nullptr;
  // The frames arrive bottom-up, as a positive-height bitmap header says.
  av_dict_set(&options, "flipped_raw_rgb", "1", 0);
  int error = avformat_write_header(state.m_pContext, &options);
  // The call above leaves the options it did not use in the dictionary, which remains ours to
  // free.
  av_dict_free(&options);
  if (error < 0)
  {
    LogAvError("could not write the header of", state.m_szPath, error);
    state.m_bFailed = true;
  }
  return !state.m_bFailed;
}

bool CSysAviWriter::WriteAudio(const CSysWaveFormat& format, const void* data, int64_t bytes)
{
  // A second sound stream, or one after the header, is refused here. Zero bytes are accepted: the
  // stream is declared and the header written, with no samples.
  if (!m_pState || m_pState->m_bHeaderWritten || m_pState->m_pAudio || bytes < 0 || (bytes > 0 && !data))
    return false;
  if (!Sys_IsWaveFormatSupported(format))
  {
    LogPrintF("AVI writer: sound of %i channels, %i bits is not supported", true, format.m_iChannels,
              format.m_iBitsPerSample);
    return false;
  }
  CState& state = *m_pState;
  AVStream* audio = avformat_new_stream(state.m_pContext, nullptr);
  if (!audio)
    return false;
  AVCodecParameters* parameters = audio->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_AUDIO;
  parameters->codec_id = PcmCodecFor(format);
  parameters->sample_rate = format.m_iSamplesPerSecond;
  parameters->block_align = format.m_iBlockAlign;
  parameters->bits_per_coded_sample = format.m_iBitsPerSample;
  parameters->bit_rate = static_cast<int64_t>(format.m_iSamplesPerSecond) * format.m_iBlockAlign * 8;
  // The mask counts only if it names one speaker per channel, such as 0x3 for two channels;
  // otherwise the default layout for the count is used.
  if (format.m_uChannelMask && __builtin_popcount(format.m_uChannelMask) == format.m_iChannels)
    av_channel_layout_from_mask(&parameters->ch_layout, format.m_uChannelMask);
  else
    av_channel_layout_default(&parameters->ch_layout, format.m_iChannels);
  audio->time_base = AVRational{1, format.m_iSamplesPerSecond};
  state.m_pAudio = audio;
  if (!BeginWriting())
    return false;

  const uint8_t* bytesIn = static_cast<const uint8_t*>(data);
  const int64_t blockAlign = format.m_iBlockAlign;
  // At 44100 samples per second and 4 bytes per block, a chunk is 176400 bytes. Being whole
  // blocks, chunks do not split a sample frame.
  const int64_t chunk = static_cast<int64_t>(format.m_iSamplesPerSecond) * kAudioChunkSeconds * blockAlign;
  // An incomplete block at the end is dropped: 10 bytes with a block of 4 leave 8.
  const int64_t usable = bytes - bytes % blockAlign;
  for (int64_t offset = 0; offset < usable; offset += chunk)
  {
    int64_t size = std::min(chunk, usable - offset);
    AVPacket* packet = state.m_pPacket;
    av_packet_unref(packet);
    packet->data = const_cast<uint8_t*>(bytesIn + offset);
    packet->size = static_cast<int>(size);
    packet->stream_index = audio->index;
    // The byte offset divided by the block size is the position in sample frames, rescaled because
    // writing the header may have changed the stream's time base.
    packet->pts = packet->dts =
      av_rescale_q(offset / blockAlign, AVRational{1, format.m_iSamplesPerSecond}, audio->time_base);
    packet->duration = av_rescale_q(size / blockAlign, AVRational{1, format.m_iSamplesPerSecond}, audio->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    int error = av_write_frame(state.m_pContext, packet);
    // The data belongs to the caller, so the packet lets go of it before the next use.
    packet->data = nullptr;
    packet->size = 0;
    if (error < 0)
    {
      LogAvError("could not write sound to", state.m_szPath, error);
      state.m_bFailed = true;
      return false;
    }
  }
  return true;
}

bool CSysAviWriter::WriteFrame(const void* pixels, int64_t bytes)
{
  // The size is checked before BeginWriting, so a frame of the wrong size does not trigger the
  // header and sound can still be added.
  if (!m_pState || !pixels || bytes != m_pState->m_iFrameBytes || !BeginWriting())
    return false;
  CState& state = *m_pState;
  AVPacket* packet = state.m_pPacket;
  av_packet_unref(packet);
  // The muxer copies what it writes; the caller's pixels are only borrowed.
  packet->data = const_cast<uint8_t*>(static_cast<const uint8_t*>(pixels));
  packet->size = static_cast<int>(bytes);
  packet->stream_index = state.m_pVideo->index;
  // The muxer may have changed the stream's time base.
  packet->pts = packet->dts = av_rescale_q(state.m_iFrames, state.m_FrameRate, state.m_pVideo->time_base);
  packet->duration = av_rescale_q(1, state.m_FrameRate, state.m_pVideo->time_base);
  packet->flags = AV_PKT_FLAG_KEY;
  int error = av_write_frame(state.m_pContext, packet);
  packet->data = nullptr;
  packet->size = 0;
  if (error < 0)
  {
    LogAvError("could not write a frame to", state.m_szPath, error);
    state.m_bFailed = true;
    return false;
  }
  // Counted only on success, as this number is also the next frame's timestamp.
  ++state.m_iFrames;
  return true;
}

bool CSysAviWriter::Close()
{
  if (!m_pState)
    return true;
  // A file that got neither sound nor frames still receives its header here, which the trailer
  // requires.
  bool ok = BeginWriting();
  if (ok)
  {
    int error = av_write_trailer(m_pState->m_pContext);
    if (error < 0)
    {
      LogAvError("could not finish", m_pState->m_szPath, error);
      ok = false;
    }
  }
  // Closing flushes the remaining buffered bytes, so a full disk may show up only here and must
  // count as a failure.
  if (avio_closep(&m_pState->m_pContext->pb) < 0)
    ok = false;
  m_pState.reset();
  return ok;
}
