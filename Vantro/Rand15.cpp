/*
 * Both functions use one file-local generator, so all callers advance one sequence.
 */
#include "Vantro/Rand15.h"

namespace
{
CRand15 s_Rand15;
}

void SeedRand15(uint32_t seed) { s_Rand15.Seed(seed); }

int Rand15() { return s_Rand15.Next(); }
