#pragma once
// A benchmark states its goal beside its figure and says plainly when the
// figure misses it; timing never fails the run (a busy machine would).
#include <cstdio>

inline bool PrintGoal(const char* figure, double ratio, double atLeast)
{
  const bool met = ratio >= atLeast;
  std::printf("%s: ratio %.3f, goal at least %.2f: %s\n", figure, ratio, atLeast,
              met ? "met" : "BELOW ITS GOAL");
  return met;
}
