#pragma once
// The program's C-style random generator with the 15-bit range the game
// relies on (0 to 32767); glibc's rand() goes up to 2^31 - 1. A linear
// congruential generator of 32-bit state, one per program, main thread only.

#include <cstdint>

constexpr int kRand15Max = 32767;

class CRand15
{
public:
  explicit CRand15(uint32_t seed = 1) : m_uState(seed) {}
  void Seed(uint32_t seed) { m_uState = seed; }
  // 0 to kRand15Max.
  int Next()
  {
    m_uState = m_uState * 214013u + 2531011u;
    return static_cast<int>((m_uState >> 16) & 0x7FFFu);
  }
  uint32_t State() const { return m_uState; }

private:
  uint32_t m_uState;
};

// The program-wide generator, seeded with 1 until SeedRand15.
void SeedRand15(uint32_t seed);
int Rand15();
