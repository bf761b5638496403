/*
 * Makes small video files whose decoded samples a test can work out for itself. WriteTestVideo
 * sets up a muxer and an encoder, fills the three planes from the Test formulas, and sends frame
 * after frame through the encoder, with Drain moving the finished packets into the file. A decoder
 * test then calls the same formulas with the same frame number and compares.
 */
#pragma once
// Test videos made at test time: a few frames of a known YUV 4:2:0 pattern,
// encoded with an encoder FFmpeg ships. Lossless encoders give back the
// pattern exactly.

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

struct CTestVideoSpec
{
  const char* m_pEncoder; // "ffv1", "libx264" (lossless), "mpeg4"
  const char* m_pContainer; // "matroska", "mp4", "avi"
  int m_iWidth;
  int m_iHeight;
  int m_iFrames;
};

// Values stay within 16 to 215: x 10, y 4, frame 2 gives 30 + 20 + 34 = 84, so 100. Frames fewer
// than 200 apart differ in every sample, as 17 and 200 share no factor.
inline uint8_t TestLuma(int x, int y, int frame) { return static_cast<uint8_t>(16 + (x * 3 + y * 5 + frame * 17) % 200); }
inline uint8_t TestChromaU(int x, int y, int frame) { return static_cast<uint8_t>(40 + (x * 7 + y + frame * 3) % 170); }
inline uint8_t TestChromaV(int x, int y, int frame) { return static_cast<uint8_t>(60 + (x + y * 9 + frame * 5) % 150); }

// Whether FFmpeg here has that encoder.
inline bool HasTestEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

namespace TestVideoDetail
{
// Moves out the packets the encoder has ready. Wanting more input and being fully flushed both
// count as success; any other error stops the writing.
inline bool Drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet)
{
  for (;;)
  {
    int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
      return true;
    if (result < 0)
      return false;
    // Without a duration the MP4 muxer's edit list leaves out the last frame.
    if (packet->duration == 0)
      packet->duration = 1;
    // Writing the header may have changed the stream's time base, so the times are converted here.
    // In a stream counted in milliseconds, a duration of 1 at 1/25 s becomes 40.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(format, packet) < 0)
      return false;
  }
}
} // namespace TestVideoDetail

// Writes the pattern as a video file; the error names what went wrong.
inline bool WriteTestVideo(const std::string& path, const CTestVideoSpec& spec, std::string& error)
{
  const AVCodec* encoder = avcodec_find_encoder_by_name(spec.m_pEncoder);
  if (!encoder)
  {
    error = std::string("no encoder ") + spec.m_pEncoder;
    return false;
  }
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool ok = false;
  // Runs once; a break from any step lands on the shared clean-up below with ok still false.
  do
  {
    if (avformat_alloc_output_context2(&format, nullptr, spec.m_pContainer, path.c_str()) < 0 || !format)
    {
      error = "no muxer";
      break;
    }
    codec = avcodec_alloc_context3(encoder);
    codec->width = spec.m_iWidth;
    codec->height = spec.m_iHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 25};
    codec->framerate = AVRational{25, 1};
    codec->gop_size = 10;
    // Without B-frames the packets leave the encoder in display order.
    codec->max_b_frames = 0;
    // These options have to be set before the encoder opens. With qp 0 libx264 codes without loss,
    // which the exact comparison of samples depends on.
    if (std::string(spec.m_pEncoder) == "libx264")
    {
      av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
      av_opt_set(codec->priv_data, "qp", "0", 0);
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0)
    {
      error = "encoder does not open";
      break;
    }
    AVStream* stream = avformat_new_stream(format, nullptr);
    // Copied after the encoder has opened, because opening fills in the codec's header data.
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
    {
      error = "file does not open";
      break;
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    frame->format = codec->pix_fmt;
    frame->width = spec.m_iWidth;
    frame->height = spec.m_iHeight;
    if (av_frame_get_buffer(frame, 0) < 0)
      break;
    bool written = true;
    for (int f = 0; f < spec.m_iFrames && written; ++f)
    {
      // The encoder may still hold the buffer of the frame sent before; drawing into it without
      // this call could change that picture.
      av_frame_make_writable(frame);
      for (int y = 0; y < spec.m_iHeight; ++y)
      {
        for (int x = 0; x < spec.m_iWidth; ++x)
          frame->data[0][y * frame->linesize[0] + x] = TestLuma(x, y, f);
      }
      // Chroma is rounded up, so an odd edge has its samples too: 31 x 17 fills 16 x 9.
      for (int y = 0; y < (spec.m_iHeight + 1) / 2; ++y)
      {
        for (int x = 0; x < (spec.m_iWidth + 1) / 2; ++x)
        {
          frame->data[1][y * frame->linesize[1] + x] = TestChromaU(x, y, f);
          frame->data[2][y * frame->linesize[2] + x] = TestChromaV(x, y, f);
        }
      }
      frame->pts = f;
      written = avcodec_send_frame(codec, frame) >= 0 && TestVideoDetail::Drain(codec, format, stream, packet);
    }
    // A null frame tells the encoder that no more will come, and the last Drain collects what it
    // held back. The trailer may only follow after that.
    written = written && avcodec_send_frame(codec, nullptr) >= 0 && TestVideoDetail::Drain(codec, format, stream, packet);
    ok = written && av_write_trailer(format) >= 0;
    if (!ok)
      error = "encoding failed";
  } while (false);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  if (format)
  {
    // Freeing the format context does not close its file, so that comes first.
    avio_closep(&format->pb);
    avformat_free_context(format);
  }
  return ok;
}
