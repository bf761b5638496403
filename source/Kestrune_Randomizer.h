#pragma once
// The randomizer's hooks into the levels: its set-up for a world map and
// its calls when a level starts and when it is entered.
//
// STAND-IN until the randomizer arrives (progress, saves and randomizer):
// no location is randomized yet, so the hooks do nothing; the lists a
// script object reads are kept, empty unless a caller fills them.

#include <cstdint>
#include <string>
#include <vector>

class CLevel;
class CObject;

// A script text that replaces an object's own while the randomizer runs:
// the handle is the world-map area object's id << 16 | the object's id.
struct CRandomizerScript
{
  int32_t m_iHandle = 0;
  std::string m_sText;
};

struct CRandomizerInput
{
  int32_t m_iHandle = 0;
  std::string m_sInput;
};

// "level name:object id" relative to the world-map level: the handle of
// the area whose level has that name and the id; false when the text is
// no handle or no area has that level.
bool ParseObjectHandle(const char* text, const CLevel& mapLevel, int32_t& handle);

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
  // Whether the randomizer took an object's input (its location is randomized).
  static bool OnPickupCollected(CObject& object, CObject* sender)
  {
    (void)object;
    (void)sender;
    return false;
  }

  // Calls the input on the object the handle names; until the randomizer
  // arrives the pair is only queued.
  void SendInput(int32_t handle, const char* input) { m_lSentInputs.push_back(CRandomizerInput{handle, input ? input : ""}); }

  // A new seed from the calendar clock: t = the low 32 bits of the time in
  // seconds mod (2^31 - 1) (0 becomes 1), the generator's state becomes
  // t x 48271 mod (2^31 - 1) and the seed its state mod 900000 + 100000.
  void NewSeed();

  int32_t m_iSeed = -1;      // "randomizer_seed"
  int32_t m_iDifficulty = 1; // 0 legacy, 1 normal, 2 hard, 3 veryhard

  // Active while any location is randomized.
  std::vector<int32_t> m_lLocations;
  std::vector<CRandomizerScript> m_lReplacementScripts;
  std::vector<CRandomizerInput> m_lSentInputs;
};
