// Writes the sample videos under <root>/data/video/, drawn here at 60 frames
// a second (the game shows one video frame per drawn frame), each a stone
// ball bouncing down a hillside, encoded as MPEG-4 Part 2 in an MP4 file,
// which FFmpeg ships an encoder for:
//   teaser.mp4   the attract video: four seconds under the moon;
//   intro.mp4    the intro: two seconds at dawn under a low sun;
//   trailer.mp4  the trailer: two seconds at dusk.
// Every run writes the same pictures.
//
//   make_teaser [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/PictureNoise.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFramesPerSecond = 60;
constexpr float kBallRadius = 14.0f;

struct CRgb
{
  float r = 0.0f, g = 0.0f, b = 0.0f; // 0 to 1
};

// One video's light and length.
struct CScene
{
  const char* m_pName;
  int m_iFrames;
  CRgb m_SkyTop, m_SkyHorizon, m_Light, m_FarHills, m_Grass, m_GrassDeep;
  float m_fLightX, m_fLightY;
  bool m_bStars;
};

const CScene kScenes[] = {
  {"teaser", 4 * kFramesPerSecond, {0.04f, 0.05f, 0.16f}, {0.55f, 0.32f, 0.38f}, {0.96f, 0.94f, 0.84f},
   {0.10f, 0.12f, 0.20f}, {0.13f, 0.22f, 0.12f}, {0.05f, 0.09f, 0.05f}, 250.0f, 38.0f, true},
  {"intro", 2 * kFramesPerSecond, {0.30f, 0.45f, 0.75f}, {0.98f, 0.78f, 0.52f}, {1.0f, 0.95f, 0.70f},
   {0.42f, 0.44f, 0.62f}, {0.40f, 0.62f, 0.28f}, {0.16f, 0.30f, 0.12f}, 70.0f, 70.0f, false},
  {"trailer", 2 * kFramesPerSecond, {0.18f, 0.10f, 0.30f}, {0.95f, 0.45f, 0.25f}, {1.0f, 0.70f, 0.40f},
   {0.28f, 0.16f, 0.30f}, {0.26f, 0.30f, 0.14f}, {0.09f, 0.12f, 0.06f}, 230.0f, 92.0f, false},
};

CRgb Mix(const CRgb& a, const CRgb& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CRgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The hillside's height (pixels from the top) at x: a slope down to the right.
float Ground(float x) { return 95.0f + x * 0.22f + 6.0f * std::sin(x * 0.045f); }

// The ball's centre at frame f: rolling down the slope with shrinking hops.
void BallAt(int f, float& x, float& y, float& angle)
{
  const float t = static_cast<float>(f) / static_cast<float>(kFramesPerSecond);
  x = -20.0f + t * 90.0f;
  const float hop = std::fabs(std::sin(t * 3.2f)) * 38.0f * std::exp(-t * 0.45f);
  y = Ground(x) - kBallRadius - hop;
  angle = x / kBallRadius;
}

CRgb Pixel(const CScene& scene, int px, int py, int f)
{
  const int frames = scene.m_iFrames;
  const float x = static_cast<float>(px) + 0.5f;
  const float y = static_cast<float>(py) + 0.5f;
  // Sky: its top colour to a warm band at the horizon.
  CRgb colour = Mix(scene.m_SkyTop, scene.m_SkyHorizon, y / 120.0f);
  if (scene.m_bStars && NoiseHash(px, py, 7) > 0.996f && y < 90.0f)
    colour = Mix(colour, CRgb{1.0f, 1.0f, 0.95f}, 0.6f + 0.4f * std::sin(static_cast<float>(f) * 0.2f + x));
  // The moon or the sun with a soft halo.
  const float moon = std::hypot(x - scene.m_fLightX, y - scene.m_fLightY);
  colour = Mix(colour, scene.m_Light, std::clamp((30.0f - moon) / 30.0f, 0.0f, 1.0f) * 0.35f);
  if (moon < 13.0f)
    colour = scene.m_Light;
  // Far hills, then the hillside the ball rolls down.
  if (y > 82.0f + 10.0f * std::sin(x * 0.03f + 1.0f))
    colour = Mix(colour, scene.m_FarHills, 0.85f);
  if (y > Ground(x))
    colour = Mix(scene.m_Grass, scene.m_GrassDeep, (y - Ground(x)) / 40.0f);

  float bx, by, angle;
  BallAt(f, bx, by, angle);
  // Its shadow on the ground, smaller the higher it hops.
  const float shadowY = Ground(bx);
  const float lift = std::clamp((shadowY - kBallRadius - by) / 40.0f, 0.0f, 1.0f);
  const float sx = (x - bx) / (kBallRadius * (1.2f - 0.5f * lift));
  const float sy = (y - shadowY) / 3.0f;
  if (sx * sx + sy * sy < 1.0f)
    colour = Mix(colour, CRgb{0.0f, 0.0f, 0.0f}, 0.5f * (1.0f - lift));
  // The stone ball: speckles turning with it, lit from the moon.
  const float dx = x - bx, dy = y - by;
  const float r = std::hypot(dx, dy);
  if (r < kBallRadius)
  {
    const float u = dx * std::cos(angle) + dy * std::sin(angle);
    const float v = -dx * std::sin(angle) + dy * std::cos(angle);
    const float speckle = NoiseHash(static_cast<int>(std::floor(u / 3.0f)), static_cast<int>(std::floor(v / 3.0f)), 11);
    CRgb stone = Mix(CRgb{0.45f, 0.42f, 0.38f}, CRgb{0.62f, 0.58f, 0.52f}, speckle);
    const float light = std::clamp(0.55f + 0.45f * (dx * 0.6f - dy * 0.8f) / kBallRadius, 0.15f, 1.0f);
    colour = CRgb{stone.r * light, stone.g * light, stone.b * light};
    if (r > kBallRadius - 1.0f)
      colour = Mix(colour, CRgb{0.1f, 0.1f, 0.1f}, r - (kBallRadius - 1.0f));
  }
  // A fade in and out at the ends.
  const float fade = std::clamp(std::min(static_cast<float>(f), static_cast<float>(frames - 1 - f)) / 20.0f, 0.0f, 1.0f);
  return CRgb{colour.r * fade, colour.g * fade, colour.b * fade};
}

// BT.601 studio range.
uint8_t Luma(const CRgb& c) { return static_cast<uint8_t>(std::lround(16.0f + 219.0f * (0.299f * c.r + 0.587f * c.g + 0.114f * c.b))); }
uint8_t ChromaU(const CRgb& c)
{
  return static_cast<uint8_t>(std::lround(128.0f + 224.0f * (-0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b)));
}
uint8_t ChromaV(const CRgb& c)
{
  return static_cast<uint8_t>(std::lround(128.0f + 224.0f * (0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b)));
}

void FillFrame(const CScene& scene, AVFrame* frame, int f)
{
  std::vector<CRgb> rgb(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
  {
    for (int x = 0; x < kWidth; ++x)
    {
      rgb[static_cast<size_t>(y) * kWidth + x] = Pixel(scene, x, y, f);
      frame->data[0][y * frame->linesize[0] + x] = Luma(rgb[static_cast<size_t>(y) * kWidth + x]);
    }
  }
  for (int y = 0; y < kHeight / 2; ++y)
  {
    for (int x = 0; x < kWidth / 2; ++x)
    {
      CRgb sum;
      for (int k = 0; k < 4; ++k)
      {
        const CRgb& c = rgb[static_cast<size_t>(y * 2 + k / 2) * kWidth + x * 2 + k % 2];
        sum = CRgb{sum.r + c.r * 0.25f, sum.g + c.g * 0.25f, sum.b + c.b * 0.25f};
      }
      frame->data[1][y * frame->linesize[1] + x] = ChromaU(sum);
      frame->data[2][y * frame->linesize[2] + x] = ChromaV(sum);
    }
  }
}

bool Drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet)
{
  for (;;)
  {
    const int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
      return true;
    if (result < 0)
      return false;
    // Without a duration the MP4 muxer's edit list leaves out the last frame.
    if (packet->duration == 0)
      packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(format, packet) < 0)
      return false;
  }
}

bool WriteVideo(const CScene& scene, const std::string& path, std::string& error)
{
  const AVCodec* encoder = avcodec_find_encoder_by_name("mpeg4");
  if (!encoder)
  {
    error = "FFmpeg has no MPEG-4 encoder";
    return false;
  }
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool ok = false;
  do
  {
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0 || !format)
    {
      error = "no MP4 muxer";
      break;
    }
    codec = avcodec_alloc_context3(encoder);
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, kFramesPerSecond};
    codec->framerate = AVRational{kFramesPerSecond, 1};
    codec->gop_size = kFramesPerSecond;
    codec->max_b_frames = 0;
    codec->bit_rate = 600000;
    // One thread: the same input gives the same bytes on every machine.
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    format->flags |= AVFMT_FLAG_BITEXACT;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0)
    {
      error = "the encoder does not open";
      break;
    }
    AVStream* stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
    {
      error = "cannot write " + path;
      break;
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    frame->format = codec->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame, 0) < 0)
    {
      error = "no frame buffer";
      break;
    }
    bool written = true;
    for (int f = 0; f < scene.m_iFrames && written; ++f)
    {
      av_frame_make_writable(frame);
      FillFrame(scene, frame, f);
      frame->pts = f;
      written = avcodec_send_frame(codec, frame) >= 0 && Drain(codec, format, stream, packet);
    }
    written = written && avcodec_send_frame(codec, nullptr) >= 0 && Drain(codec, format, stream, packet);
    ok = written && av_write_trailer(format) >= 0;
    if (!ok)
      error = "encoding failed";
  } while (false);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  if (format)
  {
    avio_closep(&format->pb);
    avformat_free_context(format);
  }
  return ok;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const fs::path folder = root / "data" / "video";
  std::error_code code;
  fs::create_directories(folder, code);
  for (const CScene& scene : kScenes)
  {
    const std::string path = (folder / (std::string(scene.m_pName) + ".mp4")).string();
    std::string error;
    if (!WriteVideo(scene, path, error))
    {
      fprintf(stderr, "make_teaser: %s\n", error.c_str());
      return 1;
    }
    printf("%s: %d frames of %dx%d at %d per second\n", path.c_str(), scene.m_iFrames, kWidth, kHeight,
           kFramesPerSecond);
  }
  return 0;
}
