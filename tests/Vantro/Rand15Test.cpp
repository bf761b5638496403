/*
 * Pins CRand15 to a known opening sequence and to the range 0 to kRand15Max, and checks that the
 * shared generator repeats itself after the same seed.
 */
#include "Vantro/Rand15.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Rand15, SeedOneGivesTheClassicSequence)
{
  CRand15 rand15;
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected)
    EXPECT_EQ(rand15.Next(), value);
}

TEST(Rand15, StaysInFifteenBitsAndRepeatsAfterReseeding)
{
  CRand15 rand15(12345u);
  int highest = 0;
  int lowest = kRand15Max;
  for (int i = 0; i < 100000; ++i)
  {
    int value = rand15.Next();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kRand15Max);
    highest = std::max(highest, value);
    lowest = std::min(lowest, value);
  }
  EXPECT_GT(highest, 32000);
  EXPECT_LT(lowest, 700);

  SeedRand15(7u);
  int first = Rand15();
  int second = Rand15();
  // Seeding again rewinds the state shared by the free functions, so both draws come back.
  SeedRand15(7u);
  EXPECT_EQ(Rand15(), first);
  EXPECT_EQ(Rand15(), second);
}
