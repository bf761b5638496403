#pragma once
// Small free-standing helpers: a stopwatch, a FILE guard, time stamps for
// file names and a few numeric roundings.

#include <cstdint>
#include <cstdio>
#include <string>

// Started and stopped in place: m_iStart / m_iStop take the monotonic clock.
class CStopwatch
{
public:
  void Start();
  void Stop();
  // Whole units since the start, truncated toward zero; up to now while
  // running, else up to the stop.
  int64_t ElapsedMs() const;
  int64_t ElapsedUs() const;

  int64_t m_iStart = 0;
  int64_t m_iStop = 0;
  bool m_bRunning = false;

private:
  int64_t ElapsedNs() const;
};

// Closes the held file on every exit path of a file routine.
class CFileHandle
{
public:
  explicit CFileHandle(FILE* file = nullptr) : m_pFile(file) {}
  ~CFileHandle() { Close(); }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  FILE* Get() const { return m_pFile; }
  explicit operator bool() const { return m_pFile != nullptr; }
  // False when the final flush failed (a write routine must report it).
  bool Close();

private:
  FILE* m_pFile;
};

// The local time as "%y%m%d-%H.%M.%S", for screenshot, capture and save names.
std::string TimeStampString();
// The smallest power of two from 2 to 32768 not below the value; 65536 above.
int NextPowerOfTwo(unsigned value);
// x rounded to n significant digits, halves away from zero.
float RoundToSignificant(float x, int digits);
// Clockwise angle in [0, 2pi) from straight up, screen frame (y down):
// (0, -1) is 0, (1, 0) is pi/2. The zero vector gives 0.
float AngleOfVector(float x, float y);
// Squared distance from (x, y) to the segment (x0, y0, x1, y1): the
// projection onto its line is clamped to the segment; a segment of zero
// length is its first end.
float SegmentDistanceSq(const float segment[4], float x, float y);
