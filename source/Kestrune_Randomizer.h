#pragma once
// The randomizer's hooks into the levels: its set-up for a world map and
// its calls when a level starts and when it is entered.
//
// STAND-IN until the randomizer arrives (progress, saves and randomizer):
// no location is randomized yet, so the hooks do nothing.

class CLevel;

class CRandomizer
{
public:
  static void Setup(CLevel& mapLevel, int flags)
  {
    (void)mapLevel;
    (void)flags;
  }
  static void OnLevelLoaded(CLevel& level) { (void)level; }
  static void OnLevelEntered(CLevel& level) { (void)level; }
};
