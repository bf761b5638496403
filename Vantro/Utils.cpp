/*
 * Measures time spans, closes files, stamps names with the local time and does small float
 * geometry. The stopwatch and the file guard keep their state in their own members; the other
 * functions depend only on their arguments, except the time stamp, which reads the clock. The
 * stopwatch's public readings are both derived from one nanosecond difference.
 */
#include "Vantro/Utils.h"

#include <cmath>
#include <ctime>

#include "Vantro/Platform/Clock.h"

void CStopwatch::Start()
{
  m_iStart = Sys_MonotonicNs();
  m_bRunning = true;
}

void CStopwatch::Stop()
{
  m_iStop = Sys_MonotonicNs();
  m_bRunning = false;
}

int64_t CStopwatch::ElapsedNs() const
{
  return (m_bRunning ? Sys_MonotonicNs() : m_iStop) - m_iStart;
}

int64_t CStopwatch::ElapsedMs() const
{
  return ElapsedNs() / 1000000;
}

int64_t CStopwatch::ElapsedUs() const
{
  return ElapsedNs() / 1000;
}

bool CFileHandle::Close()
{
  if (!m_pFile)
    return true;
  bool ok = fclose(m_pFile) == 0;
  // Cleared even when fclose fails, as the stream is gone either way; the destructor's Close then
  // does nothing.
  m_pFile = nullptr;
  return ok;
}

std::string TimeStampString()
{
  std::tm local = {};
  if (!Sys_LocalTime(static_cast<int64_t>(time(nullptr)), local))
    return std::string();
  char text[64];
  size_t length = strftime(text, sizeof(text), "%y%m%d-%H.%M.%S", &local);
  return std::string(text, length);
}

int NextPowerOfTwo(unsigned value)
{
  for (unsigned power = 2; power <= 32768; power *= 2)
  {
    if (power >= value)
      return static_cast<int>(power);
  }
  return 65536;
}

float RoundToSignificant(float x, int digits)
{
  if (x == 0.0f)
    return 0.0f;
  // NaN and infinity have no digits; their cast to int would be undefined.
  if (!std::isfinite(x))
    return x;
  // For 1234 and 2 digits the exponent is 4 and the scale 0.01; 12.34 rounds to 12, and dividing
  // by the scale gives 1200.
  float exponent = std::ceil(std::log10(std::fabs(x)));
  float scale = std::pow(10.0f, static_cast<float>(digits) - exponent);
  float scaled = x * scale;
  // Beyond the int32 range (or a scale that under- or overflowed) there is
  // nothing left to round at float precision.
  if (!(std::fabs(scaled) < 2147483520.0f) || scale == 0.0f || !std::isfinite(scale))
    return x;
  int32_t rounded = static_cast<int32_t>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
  return static_cast<float>(rounded) / scale;
}

float AngleOfVector(float x, float y)
{
  constexpr float kHalfPi = 1.57079637f;
  constexpr float kPi = 3.14159274f;
  constexpr float kThreeHalfPi = 4.71238899f;
  constexpr float kTwoPi = 6.28318548f;
  if (x == 0.0f && y == 0.0f)
    return 0.0f;
  float a = std::fabs(x);
  float b = std::fabs(y);
  // Dividing the smaller part by the larger keeps the ratio within 0 to 1 and never divides by
  // zero, the zero vector having returned above.
  if (a > b)
  {
    float t = std::atan(b / a);
    if (x > 0.0f)
      return y >= 0.0f ? kHalfPi + t : kHalfPi - t;
    return y >= 0.0f ? kThreeHalfPi - t : kThreeHalfPi + t;
  }
  float t = std::atan(a / b);
  if (y > 0.0f)
    return x >= 0.0f ? kPi - t : kPi + t;
  return x >= 0.0f ? t : kTwoPi - t;
}

float SegmentDistanceSq(const float segment[4], float x, float y)
{
  float dx = segment[2] - segment[0];
  float dy = segment[3] - segment[1];
  float lengthSq = dx * dx + dy * dy;
  float t = 0.0f;
  if (lengthSq > 0.0f)
  {
    t = ((x - segment[0]) * dx + (y - segment[1]) * dy) / lengthSq;
    // For segment (0, 0, 10, 0) and point (13, 4), t is 1.3 and becomes 1; the offsets -3 and -4
    // give 25.
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  }
  float ex = segment[0] + dx * t - x;
  float ey = segment[1] + dy * t - y;
  return ex * ex + ey * ey;
}
