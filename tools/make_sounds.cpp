// Writes the sample sound set under <root>/data/sounds/windows/: the banks the
// game loads (init, main, backgrounds, music, physics, cutscenes, voice,
// day1patch), their clips "N.wem" synthesised here (sine sweeps, noise
// bursts, tones) and "soundbanksinfo.json" describing the events.
//
//   make_sounds [root]     (root defaults to the working folder)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundEngine.h"

namespace
{
constexpr uint32_t kRate = 22050;
constexpr float kTwoPi = 6.28318531f;

uint32_t Id(const char* name) { return AK::SoundEngine::GetIDFromString(name); }

// A fixed generator, so every run writes the same bytes.
class CNoise
{
public:
  float Next()
  {
    m_uState = m_uState * 1664525u + 1013904223u;
    return static_cast<float>(m_uState >> 8) / 8388608.0f - 1.0f;
  }

private:
  uint32_t m_uState = 0x1234567u;
};

struct CClipSpec
{
  const char* m_pName;
  std::vector<float> m_lSamples; // mono, -1 to 1
};

std::vector<float> Sweep(float seconds, float from, float to, float decay)
{
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float phase = 0.0f;
  for (size_t i = 0; i < out.size(); ++i)
  {
    float t = static_cast<float>(i) / static_cast<float>(out.size());
    phase += kTwoPi * (from + (to - from) * t) / kRate;
    out[i] = 0.6f * std::sin(phase) * std::exp(-decay * t);
  }
  return out;
}

// Noise through a one-pole low-pass; smooth is 0 (bright) to near 1 (dull).
std::vector<float> NoiseBurst(float seconds, float smooth, float decay, uint32_t seed)
{
  CNoise noise;
  for (uint32_t i = 0; i < seed; ++i)
    noise.Next();
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float low = 0.0f;
  for (size_t i = 0; i < out.size(); ++i)
  {
    float t = static_cast<float>(i) / static_cast<float>(out.size());
    low = smooth * low + (1.0f - smooth) * noise.Next();
    out[i] = 0.7f * low * std::exp(-decay * t);
  }
  return out;
}

// A loop that joins without a click: the ends fade across each other.
std::vector<float> Loopable(std::vector<float> in, float fadeSeconds)
{
  size_t fade = static_cast<size_t>(fadeSeconds * kRate);
  if (in.size() <= 2 * fade)
    return in;
  std::vector<float> out(in.begin(), in.end() - static_cast<std::ptrdiff_t>(fade));
  for (size_t i = 0; i < fade; ++i)
  {
    float t = static_cast<float>(i) / static_cast<float>(fade);
    out[i] = out[i] * t + in[in.size() - fade + i] * (1.0f - t);
  }
  return out;
}

std::vector<float> Arpeggio(float seconds, const std::vector<float>& notes, float noteSeconds)
{
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  const size_t noteLength = static_cast<size_t>(noteSeconds * kRate);
  for (size_t i = 0; i < out.size(); ++i)
  {
    size_t note = (i / noteLength) % notes.size();
    float t = static_cast<float>(i % noteLength) / static_cast<float>(noteLength);
    float x = kTwoPi * notes[note] * static_cast<float>(i) / kRate;
    out[i] = 0.35f * (std::sin(x) + 0.3f * std::sin(2.0f * x)) * (1.0f - 0.7f * t);
  }
  return out;
}

// Dry leaves stirring: a band of noise (a dull low-pass taken from a
// brighter one) crackling in small random bursts under a swell that rises
// and dies away.
std::vector<float> Rustle(float seconds, uint32_t seed)
{
  CNoise noise;
  for (uint32_t i = 0; i < seed; ++i)
    noise.Next();
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  float bright = 0.0f, dull = 0.0f, crackle = 0.0f, grain = 0.0f;
  for (size_t i = 0; i < out.size(); ++i)
  {
    const float t = static_cast<float>(i) / static_cast<float>(out.size());
    const float n = noise.Next();
    bright = 0.55f * bright + 0.45f * n;
    dull = 0.97f * dull + 0.03f * n;
    // A new crinkle now and then, each fading within a few milliseconds.
    if (i % 96 == 0)
      grain = std::fabs(noise.Next()) > 0.55f ? 1.0f : 0.25f;
    crackle = 0.995f * crackle + 0.005f * grain;
    const float swell = std::sin(3.14159265f * std::sqrt(t)) * std::exp(-1.5f * t);
    out[i] = 1.1f * (bright - dull) * (0.35f + 2.0f * crackle) * swell;
  }
  return out;
}

std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b)
{
  std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (i < a.size() ? a[i] : 0.0f) + (i < b.size() ? b[i] : 0.0f);
  return out;
}

// One plucked note: a few harmonics under a quick attack and a long decay.
void AddPluck(std::vector<float>& out, size_t start, float frequency, float seconds, float gain, float decay)
{
  const size_t length = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < length && start + i < out.size(); ++i)
  {
    const float t = static_cast<float>(i) / kRate;
    const float x = kTwoPi * frequency * t;
    const float envelope = std::min(1.0f, t * 200.0f) * std::exp(-decay * t);
    out[start + i] += gain * envelope * (std::sin(x) + 0.35f * std::sin(2.0f * x) + 0.12f * std::sin(3.0f * x));
  }
}

// A held chord tone that swells in and out over its bar.
void AddPad(std::vector<float>& out, size_t start, float frequency, float seconds, float gain)
{
  const size_t length = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < length && start + i < out.size(); ++i)
  {
    const float t = static_cast<float>(i) / static_cast<float>(length);
    const float x = kTwoPi * frequency * static_cast<float>(i) / kRate;
    // Two tones a hair apart give the pad its slow shimmer.
    const float y = kTwoPi * frequency * 1.003f * static_cast<float>(i) / kRate;
    out[start + i] += gain * std::sin(3.14159265f * t) * (std::sin(x) + std::sin(y)) * 0.5f;
  }
}

// A short tick of bright noise (a shaker) or a soft low thump (a drum).
void AddTick(std::vector<float>& out, size_t start, CNoise& noise, float gain)
{
  float low = 0.0f;
  for (size_t i = 0; i < kRate / 20 && start + i < out.size(); ++i)
  {
    low = 0.4f * low + 0.6f * noise.Next();
    out[start + i] += gain * low * std::exp(-60.0f * static_cast<float>(i) / kRate);
  }
}
void AddThump(std::vector<float>& out, size_t start, float gain)
{
  for (size_t i = 0; i < kRate / 5 && start + i < out.size(); ++i)
  {
    const float t = static_cast<float>(i) / kRate;
    out[start + i] += gain * std::sin(kTwoPi * (60.0f + 50.0f * std::exp(-30.0f * t)) * t) * std::exp(-14.0f * t);
  }
}

float Note(int semitonesFromA4) { return 440.0f * std::pow(2.0f, static_cast<float>(semitonesFromA4) / 12.0f); }

// A looping piece of music: a chord per bar (root, third and fifth as
// semitones from A4), a melody of eighth notes as scale steps (-1 rests),
// a bass on each bar's root and a light beat.
struct CSong
{
  float m_fBeatsPerMinute;
  int m_iKey;                           // semitones from A4
  std::vector<int> m_lScale;            // semitones of the scale from the key
  std::vector<std::array<int, 3>> m_lChords; // per bar, scale steps
  std::vector<int> m_lMelody;           // 8 per bar
  float m_fPluckDecay;
  bool m_bBeat;
};

std::vector<float> Song(const CSong& song)
{
  const float beat = 60.0f / song.m_fBeatsPerMinute;
  const size_t bars = song.m_lChords.size();
  const size_t beatSamples = static_cast<size_t>(beat * kRate);
  std::vector<float> out(bars * 4 * beatSamples + static_cast<size_t>(2.0f * kRate), 0.0f);
  auto pitch = [&](int step, int octave) {
    const int size = static_cast<int>(song.m_lScale.size());
    const int wrapped = ((step % size) + size) % size;
    const int octaves = (step - wrapped) / size + octave;
    return Note(song.m_iKey + song.m_lScale[static_cast<size_t>(wrapped)] + 12 * octaves);
  };
  CNoise noise;
  for (size_t bar = 0; bar < bars; ++bar)
  {
    const size_t barStart = bar * 4 * beatSamples;
    for (int step : song.m_lChords[bar])
      AddPad(out, barStart, pitch(step, -1), 4.0f * beat, 0.07f);
    AddPluck(out, barStart, pitch(song.m_lChords[bar][0], -2), 2.0f * beat, 0.22f, 3.0f);
    AddPluck(out, barStart + 2 * beatSamples, pitch(song.m_lChords[bar][0], -2), 2.0f * beat, 0.16f, 3.0f);
    for (size_t eighth = 0; eighth < 8; ++eighth)
    {
      const size_t at = barStart + eighth * beatSamples / 2;
      const int step = song.m_lMelody[(bar * 8 + eighth) % song.m_lMelody.size()];
      if (step >= 0)
        AddPluck(out, at, pitch(step, 0), 1.5f * beat, 0.16f, song.m_fPluckDecay);
      if (song.m_bBeat)
      {
        if (eighth % 2 == 1)
          AddTick(out, at, noise, 0.05f);
        if (eighth == 0 || eighth == 4)
          AddThump(out, at, 0.25f);
      }
    }
  }
  // The tail of the last bar rings into the first when the loop comes round.
  const size_t loop = bars * 4 * beatSamples;
  for (size_t i = loop; i < out.size(); ++i)
    out[i - loop] += out[i];
  out.resize(loop);
  return out;
}

std::vector<CClipSpec> MakeClips()
{
  std::vector<CClipSpec> clips;
  clips.push_back({"flipper_hit", Mix(NoiseBurst(0.06f, 0.3f, 6.0f, 1), Sweep(0.12f, 160.0f, 90.0f, 5.0f))});
  clips.push_back({"bumper_hit", Sweep(0.15f, 1200.0f, 400.0f, 4.0f)});
  clips.push_back({"ball_roll", Loopable(NoiseBurst(1.05f, 0.97f, 0.0f, 2), 0.05f)});
  clips.push_back({"pickup", Sweep(0.2f, 600.0f, 1800.0f, 2.0f)});
  clips.push_back({"ui_click", Sweep(0.02f, 1000.0f, 1000.0f, 3.0f)});
  clips.push_back({"ambience_forest", Loopable(NoiseBurst(4.1f, 0.9f, 0.0f, 3), 0.1f)});
  clips.push_back({"ambience_cave", Loopable(Mix(NoiseBurst(4.1f, 0.995f, 0.0f, 4), Sweep(4.1f, 55.0f, 55.0f, 0.0f)), 0.1f)});
  clips.push_back({"music_explore", Arpeggio(4.0f, {261.6f, 329.6f, 392.0f, 523.3f}, 0.25f)});
  clips.push_back({"music_battle", Arpeggio(2.0f, {220.0f, 261.6f, 311.1f, 440.0f}, 0.125f)});
  // The level tracks: the start screen's slow morning air, the glen's
  // walking tune and the table's quick one, each eight bars that loop.
  const std::vector<int> major = {0, 2, 4, 5, 7, 9, 11};
  const std::array<int, 3> I = {0, 2, 4}, IV = {3, 5, 7}, V = {4, 6, 8}, vi = {5, 7, 9}, ii = {1, 3, 5};
  clips.push_back({"music_start_screen",
                   Song({84.0f, -9, major, {I, vi, IV, V, I, vi, ii, V},
                         {4, -1, 2, -1, 0, -1, 2, 4,  5, -1, 4, -1, 2, -1, -1, -1,  3, -1, 5, -1, 7, -1, 5, 3,
                          4, -1, -1, -1, 6, -1, -1, -1, 4, -1, 2, -1, 0, -1, 2, 4,  5, -1, 7, -1, 9, -1, 7, 5,
                          3, -1, 1, -1, 3, -1, 5, -1, 4, -1, -1, -1, -1, -1, -1, -1},
                         1.6f, false})});
  clips.push_back({"music_glen",
                   Song({100.0f, -2, major, {I, IV, I, V, vi, IV, V, I},
                         {0, 2, 4, 2, 0, -1, 4, -1,  3, 5, 7, 5, 3, -1, 5, -1,  4, 2, 0, 2, 4, -1, 7, -1,
                          6, 4, 6, 8, 6, -1, -1, -1, 5, 7, 9, 7, 5, -1, 7, -1,  5, 3, 5, 7, 8, -1, 7, -1,
                          6, 8, 6, 4, 2, -1, 4, -1,  7, -1, 4, -1, 0, -1, -1, -1},
                         3.0f, true})});
  clips.push_back({"music_table",
                   Song({132.0f, -7, major, {I, V, vi, IV, I, V, IV, V},
                         {0, 4, 7, 4, 9, 7, 4, 2,  4, 6, 8, 6, 4, 6, 8, 11,  5, 7, 9, 7, 5, 9, 12, 9,
                          3, 5, 7, 10, 7, 5, 3, 5, 0, 4, 7, 4, 9, 7, 4, 2,  4, 6, 8, 11, 8, 6, 4, 6,
                          3, 7, 10, 7, 5, 3, 5, 7,  8, 6, 4, 6, 8, -1, 11, -1},
                         4.5f, true})});
  clips.push_back({"impact_stone", NoiseBurst(0.1f, 0.2f, 8.0f, 5)});
  clips.push_back({"impact_wood", Mix(NoiseBurst(0.08f, 0.6f, 8.0f, 6), Sweep(0.1f, 300.0f, 250.0f, 6.0f))});
  clips.push_back({"cutscene_whoosh", NoiseBurst(0.8f, 0.8f, 1.5f, 7)});
  clips.push_back({"voice_bo_hum", Mix(Sweep(0.6f, 180.0f, 220.0f, 1.0f), Sweep(0.6f, 540.0f, 660.0f, 2.0f))});
  clips.push_back({"patch_chime", Mix(Sweep(0.5f, 880.0f, 880.0f, 3.0f), Sweep(0.5f, 1320.0f, 1320.0f, 4.0f))});
  // The table's pieces: a paddle falling back, kicks, the gate, breaking
  // ember stones, the drain and the ball's return, the slowed camera.
  clips.push_back({"flipper_release", Mix(NoiseBurst(0.04f, 0.5f, 9.0f, 8), Sweep(0.08f, 110.0f, 70.0f, 7.0f))});
  clips.push_back({"kick", Mix(Sweep(0.12f, 900.0f, 300.0f, 5.0f), NoiseBurst(0.05f, 0.2f, 10.0f, 9))});
  clips.push_back({"gate_open", Arpeggio(0.6f, {523.3f, 659.3f, 784.0f, 1046.5f}, 0.15f)});
  clips.push_back({"gate_close", Sweep(0.35f, 520.0f, 180.0f, 3.0f)});
  clips.push_back({"stone_hit", Mix(NoiseBurst(0.07f, 0.35f, 9.0f, 10), Sweep(0.09f, 420.0f, 360.0f, 8.0f))});
  clips.push_back({"stone_break", Mix(NoiseBurst(0.45f, 0.55f, 3.5f, 11), Sweep(0.4f, 240.0f, 60.0f, 3.0f))});
  clips.push_back({"lock_catch", Sweep(0.1f, 700.0f, 500.0f, 6.0f)});
  clips.push_back({"lock_shoot", Mix(NoiseBurst(0.12f, 0.7f, 5.0f, 12), Sweep(0.15f, 300.0f, 900.0f, 4.0f))});
  clips.push_back({"drain", Sweep(0.8f, 660.0f, 110.0f, 1.5f)});
  clips.push_back({"respawn", Arpeggio(0.45f, {392.0f, 523.3f, 784.0f}, 0.15f)});
  // The lamps: lit, put out, a group's pattern shifting, a row complete, a row reset.
  clips.push_back({"lamp_set", Mix(Sweep(0.12f, 1046.5f, 1046.5f, 6.0f), Sweep(0.12f, 1568.0f, 1568.0f, 7.0f))});
  clips.push_back({"lamp_unset", Sweep(0.15f, 700.0f, 400.0f, 6.0f)});
  clips.push_back({"lamp_shift", Sweep(0.06f, 880.0f, 990.0f, 9.0f)});
  clips.push_back({"lamp_complete", Arpeggio(0.5f, {659.3f, 784.0f, 987.8f, 1318.5f}, 0.12f)});
  clips.push_back({"lamp_reset", Sweep(0.3f, 660.0f, 330.0f, 4.0f)});
  clips.push_back({"slowmo_in", Sweep(0.5f, 400.0f, 120.0f, 2.0f)});
  clips.push_back({"slowmo_out", Sweep(0.4f, 120.0f, 400.0f, 2.0f)});
  // The start-up chime, the ball in and under water, Bo's fall and thud.
  clips.push_back({"start_up", Arpeggio(0.9f, {392.0f, 523.3f, 659.3f, 784.0f}, 0.2f)});
  clips.push_back({"water_splash", Mix(NoiseBurst(0.45f, 0.85f, 3.0f, 13), Sweep(0.3f, 900.0f, 300.0f, 4.0f))});
  clips.push_back({"water_surface", Loopable(NoiseBurst(2.05f, 0.96f, 0.0f, 14), 0.05f)});
  clips.push_back({"underwater", Loopable(Mix(NoiseBurst(2.05f, 0.995f, 0.0f, 15), Sweep(2.05f, 70.0f, 70.0f, 0.0f)), 0.1f)});
  clips.push_back({"bo_fall", Sweep(0.3f, 500.0f, 200.0f, 2.0f)});
  clips.push_back({"bo_thud", Mix(NoiseBurst(0.12f, 0.8f, 7.0f, 16), Sweep(0.12f, 120.0f, 80.0f, 6.0f))});
  // Bo's soft footsteps and his paddling, both looped while he walks or swims.
  clips.push_back({"bo_steps", Loopable(Mix(NoiseBurst(0.5f, 0.9f, 1.0f, 17), Sweep(0.5f, 95.0f, 85.0f, 2.0f)), 0.05f)});
  clips.push_back({"bo_paddle", Loopable(NoiseBurst(1.05f, 0.94f, 0.0f, 18), 0.05f)});
  // The cannon's thunk as it takes the ball, the creak of its barrel, the
  // boom of a shot and the soft pop of a release; the spinner's whirr, its
  // ting and the rising charge; the rune landing in a door; a pot shattering.
  clips.push_back({"cannon_catch", Mix(NoiseBurst(0.15f, 0.85f, 6.0f, 19), Sweep(0.2f, 140.0f, 90.0f, 5.0f))});
  clips.push_back({"cannon_creak", Mix(Sweep(0.3f, 180.0f, 260.0f, 2.0f), NoiseBurst(0.3f, 0.9f, 3.0f, 20))});
  clips.push_back({"cannon_boom", Mix(NoiseBurst(0.7f, 0.8f, 3.0f, 21), Sweep(0.6f, 110.0f, 40.0f, 2.5f))});
  clips.push_back({"cannon_pop", Sweep(0.12f, 300.0f, 700.0f, 5.0f)});
  clips.push_back({"spinner_whirr", Mix(NoiseBurst(0.35f, 0.75f, 2.5f, 22), Sweep(0.35f, 900.0f, 500.0f, 3.0f))});
  clips.push_back({"spinner_ting", Mix(Sweep(0.25f, 1568.0f, 1568.0f, 5.0f), Sweep(0.25f, 2093.0f, 2093.0f, 6.0f))});
  clips.push_back({"spinner_charge", Sweep(0.3f, 400.0f, 1200.0f, 2.0f)});
  clips.push_back({"door_rune", Mix(Sweep(0.4f, 784.0f, 784.0f, 4.0f), Sweep(0.4f, 1174.7f, 1174.7f, 5.0f))});
  clips.push_back({"pot_break", Mix(NoiseBurst(0.4f, 0.3f, 4.0f, 23), Sweep(0.3f, 2400.0f, 1800.0f, 6.0f))});
  // Leaves shaken out of a crown fall with a soft rustle.
  clips.push_back({"leaves_rustle", Rustle(1.1f, 26)});
  // The sound points' and areas' loops: wind over the hillside, the start
  // screen's stream at its pool, the table cave's stone room; the
  // telescope's brass clicks and the hush while the hero looks.
  clips.push_back({"wind", Loopable(Mix(NoiseBurst(4.1f, 0.985f, 0.0f, 19), NoiseBurst(4.1f, 0.93f, 0.0f, 20)), 0.2f)});
  clips.push_back({"stream", Loopable(Mix(NoiseBurst(3.05f, 0.75f, 0.0f, 21), Sweep(3.05f, 1400.0f, 1500.0f, 0.0f)), 0.1f)});
  clips.push_back({"stone_room", Loopable(Mix(NoiseBurst(4.1f, 0.997f, 0.0f, 22), Sweep(4.1f, 82.0f, 80.0f, 0.0f)), 0.2f)});
  clips.push_back({"scope_click", Mix(Sweep(0.08f, 2400.0f, 1800.0f, 9.0f), NoiseBurst(0.03f, 0.3f, 12.0f, 23))});
  clips.push_back({"scope_slide", Mix(NoiseBurst(0.35f, 0.7f, 3.0f, 24), Sweep(0.35f, 600.0f, 900.0f, 3.0f))});
  clips.push_back({"scope_hush", Loopable(NoiseBurst(2.05f, 0.99f, 0.0f, 25), 0.2f)});
  // Bo's party horn; the quests' fanfares; a button pressed; the pinwheel
  // winding up, blasting and running down; the mailbox's bell and flap; the
  // shop flipper's refusal buzz; the grab point's clasp; a tunnel's echo.
  clips.push_back({"party_horn", Mix(Sweep(0.6f, 330.0f, 350.0f, 1.5f), Sweep(0.6f, 660.0f, 700.0f, 2.0f))});
  clips.push_back({"quest_side", Arpeggio(0.8f, {523.3f, 659.3f, 784.0f, 1046.5f}, 0.2f)});
  clips.push_back({"quest_main", Arpeggio(1.6f, {392.0f, 523.3f, 659.3f, 784.0f, 1046.5f, 1318.5f, 1568.0f, 2093.0f}, 0.2f)});
  clips.push_back({"button_press", Mix(Sweep(0.06f, 1500.0f, 900.0f, 8.0f), NoiseBurst(0.03f, 0.4f, 12.0f, 27))});
  clips.push_back({"pinwheel_up", Mix(Sweep(0.8f, 200.0f, 900.0f, 1.0f), NoiseBurst(0.8f, 0.8f, 1.0f, 28))});
  clips.push_back({"pinwheel_blast", Mix(NoiseBurst(0.5f, 0.6f, 3.0f, 29), Sweep(0.5f, 900.0f, 1800.0f, 3.0f))});
  clips.push_back({"pinwheel_down", Mix(Sweep(0.9f, 900.0f, 150.0f, 1.5f), NoiseBurst(0.9f, 0.85f, 2.0f, 30))});
  clips.push_back({"mailbox_bell", Mix(Sweep(0.6f, 1318.5f, 1318.5f, 3.0f), Sweep(0.6f, 1975.5f, 1975.5f, 4.0f))});
  clips.push_back({"mailbox_flap", Mix(NoiseBurst(0.1f, 0.7f, 7.0f, 31), Sweep(0.1f, 260.0f, 200.0f, 6.0f))});
  clips.push_back({"refused", Mix(Sweep(0.25f, 140.0f, 130.0f, 2.0f), Sweep(0.25f, 147.0f, 137.0f, 2.0f))});
  clips.push_back({"grab_clasp", Mix(Sweep(0.1f, 1200.0f, 700.0f, 6.0f), NoiseBurst(0.05f, 0.3f, 10.0f, 32))});
  clips.push_back({"tunnel_echo", Mix(NoiseBurst(0.7f, 0.92f, 2.0f, 33), Sweep(0.7f, 220.0f, 180.0f, 1.5f))});
  return clips;
}

// What the tool knows about each event for the description file.
struct CEventInfo
{
  std::string m_sName;
  uint32_t m_uId;
  float m_fMin;
  float m_fMax;
  bool m_bLoops;
};

struct CBankSpec
{
  const char* m_pName;
  CSoundBankData m_Data;
  std::vector<CEventInfo> m_lEvents;
};

class CBankBuilder
{
public:
  CBankBuilder(CBankSpec& bank, const std::vector<CClipSpec>& clips) : m_Bank(bank), m_lClips(clips) {}

  CSoundBankSound& Clip(const char* name, float volumeDb, uint32_t loops, float maxRadius)
  {
    CSoundBankSound& sound = m_Bank.m_Data.m_lSounds.emplace_back();
    sound.m_uId = Id(name);
    sound.m_uKind = Sound_Clip;
    sound.m_fVolumeDb = volumeDb;
    sound.m_uLoops = loops;
    // Full volume inside the listener box, silent four box distances out.
    sound.m_fAttenuationStart = maxRadius > 0.0f ? 1000.0f : 0.0f;
    sound.m_fMaxRadius = maxRadius;
    sound.m_uClip = Id(name);
    m_Bank.m_Data.m_lMedia.push_back(sound.m_uClip);
    return sound;
  }
  CSoundBankSound& Container(const char* name, uint32_t kind, const char* group,
                             std::vector<std::pair<const char*, const char*>> children)
  {
    CSoundBankSound& sound = m_Bank.m_Data.m_lSounds.emplace_back();
    sound.m_uId = Id(name);
    sound.m_uKind = kind;
    sound.m_uGroup = Id(group);
    for (const auto& [value, child] : children)
      sound.m_lChildren.push_back(CSoundBankChild{Id(value), Id(child)});
    sound.m_uDefaultChild = sound.m_lChildren.empty() ? 0 : sound.m_lChildren.front().m_uSound;
    return sound;
  }
  // An event; its id comes from its name unless one is given.
  void Event(const char* name, std::vector<CSoundBankAction> actions, const char* durationOf, bool loops,
             uint32_t id = 0)
  {
    CSoundBankEvent& event = m_Bank.m_Data.m_lEvents.emplace_back();
    event.m_uId = id ? id : Id(name);
    event.m_lActions = std::move(actions);
    float seconds = durationOf ? Seconds(durationOf) : 0.0f;
    m_Bank.m_lEvents.push_back(CEventInfo{name, event.m_uId, seconds, seconds, loops});
  }

private:
  float Seconds(const char* clip) const
  {
    for (const CClipSpec& spec : m_lClips)
    {
      if (std::string(spec.m_pName) == clip)
        return static_cast<float>(spec.m_lSamples.size()) / kRate;
    }
    return 0.0f;
  }

  CBankSpec& m_Bank;
  const std::vector<CClipSpec>& m_lClips;
};

CSoundBankAction Play(const char* sound) { return CSoundBankAction{SoundAction_Play, Id(sound), 0, 0.0f, 0.0f}; }
CSoundBankAction Stop(const char* sound, uint32_t fadeMs)
{
  return CSoundBankAction{SoundAction_Stop, Id(sound), fadeMs, 0.0f, 0.0f};
}
CSoundBankAction SetState(const char* group, const char* state)
{
  return CSoundBankAction{SoundAction_SetState, Id(group), Id(state), 0.0f, 0.0f};
}

std::vector<CBankSpec> MakeBanks(const std::vector<CClipSpec>& clips)
{
  std::vector<CBankSpec> banks(8);
  const char* names[] = {"init", "main", "backgrounds", "music", "physics", "cutscenes", "voice", "day1patch"};
  for (size_t i = 0; i < banks.size(); ++i)
  {
    banks[i].m_pName = names[i];
    banks[i].m_Data.m_uId = Id(names[i]);
  }

  // init: the rooms, the game parameters and the groups every other bank uses.
  CSoundBankData& init = banks[0].m_Data;
  init.m_lBuses = {{Id("RoomStoneBig"), -6.0f, 120, 0.45f},
                   {Id("RoomStoneMed"), -6.0f, 80, 0.35f},
                   {Id("RoomStoneSmall"), -8.0f, 40, 0.25f},
                   {Id("RoomWoodMed"), -8.0f, 60, 0.3f}};
  // The player's two volumes (0 to 100, the settings' 0 to 10 times ten),
  // bound to every clip below: music to "volume_music", all else to "volume_sfx".
  init.m_lParameters = {{Id("Indoor"), 0.0f}, {Id("Camera_Scale"), 1.0f},
                        {Id("volume_sfx"), 100.0f}, {Id("volume_music"), 100.0f}};
  init.m_lGroups = {{Id("Music_State"), SoundGroup_State, Id("Explore")},
                    {Id("Surface"), SoundGroup_Switch, Id("Stone")}};

  {
    CBankBuilder b(banks[1], clips);
    b.Clip("flipper_hit", -3.0f, 1, 4000.0f);
    b.Clip("bumper_hit", -2.0f, 1, 4000.0f);
    CSoundBankSound& roll = b.Clip("ball_roll", -8.0f, 0, 4000.0f);
    // Quieter indoors, louder close up.
    roll.m_lBindings.push_back(CSoundBankBinding{Id("Indoor"), {{0.0f, 0.0f}, {1.0f, -4.0f}}});
    roll.m_lBindings.push_back(CSoundBankBinding{Id("Camera_Scale"), {{0.5f, -6.0f}, {1.0f, 0.0f}, {2.0f, 3.0f}}});
    b.Clip("pickup", -4.0f, 1, 4000.0f);
    b.Clip("ui_click", -6.0f, 1, 0.0f);
    b.Event("Play_Flipper", {Play("flipper_hit")}, "flipper_hit", false);
    b.Event("Play_Bumper", {Play("bumper_hit"), CSoundBankAction{SoundAction_Rumble, 0, 120, 0.6f, 0.3f}},
            "bumper_hit", false);
    b.Event("Play_Ball_Roll", {Play("ball_roll")}, "ball_roll", true);
    b.Event("Stop_Ball_Roll", {Stop("ball_roll", 100)}, nullptr, false);
    b.Event("Play_Pickup", {Play("pickup")}, "pickup", false);
    b.Event("Play_UI_Click", {Play("ui_click")}, "ui_click", false);
    // The tree menus' move, select and back.
    b.Event("Play_Menu_Move", {Play("ui_click")}, "ui_click", false, 0xBD2418BDu);
    b.Event("Play_Menu_Select", {Play("ui_click")}, "ui_click", false, 0xCF19ACA6u);
    b.Event("Play_Menu_Back", {Play("ui_click")}, "ui_click", false, 0x37009BC3u);
    // The game's pause and resume (also the splash panel's show and dismiss).
    b.Event("Play_Pause", {Play("ui_click")}, "ui_click", false, 0x578F5BCBu);
    b.Event("Play_Resume", {Play("ui_click")}, "ui_click", false, 0x2EF3E912u);
    // The ids the table's kinds post: flippers, bumpers, the ember gate,
    // destructibles, locks and the drain, the camera focus's slow motion.
    b.Clip("flipper_release", -6.0f, 1, 4000.0f);
    b.Clip("kick", -3.0f, 1, 4000.0f);
    b.Clip("gate_open", -4.0f, 1, 4000.0f);
    b.Clip("gate_close", -5.0f, 1, 4000.0f);
    b.Clip("stone_hit", -3.0f, 1, 4000.0f);
    b.Clip("stone_break", -2.0f, 1, 4000.0f);
    b.Clip("lock_catch", -5.0f, 1, 4000.0f);
    b.Clip("lock_shoot", -3.0f, 1, 4000.0f);
    b.Clip("drain", -4.0f, 1, 0.0f);
    b.Clip("respawn", -5.0f, 1, 0.0f);
    b.Clip("lamp_set", -6.0f, 1, 4000.0f);
    b.Clip("lamp_unset", -7.0f, 1, 4000.0f);
    b.Clip("lamp_shift", -8.0f, 1, 4000.0f);
    b.Clip("lamp_complete", -4.0f, 1, 4000.0f);
    b.Clip("lamp_reset", -7.0f, 1, 4000.0f);
    b.Clip("slowmo_in", -6.0f, 1, 0.0f);
    b.Clip("slowmo_out", -6.0f, 1, 0.0f);
    const CSoundBankAction rumble{SoundAction_Rumble, 0, 120, 0.6f, 0.3f};
    b.Event("Play_Flipper_Flip_Left", {Play("flipper_hit")}, "flipper_hit", false, 0x02860257u);
    b.Event("Play_Flipper_Flip_Right", {Play("flipper_hit")}, "flipper_hit", false, 0x1B121DA0u);
    b.Event("Play_Flipper_Release_Left", {Play("flipper_release")}, "flipper_release", false, 0x251CBDBCu);
    b.Event("Play_Flipper_Release_Right", {Play("flipper_release")}, "flipper_release", false, 0x0E2426F7u);
    b.Event("Play_Kick", {Play("kick"), rumble}, "kick", false, 0x985F9F41u);
    b.Event("Play_Bumper_Bubble_Kick", {Play("bumper_hit"), rumble}, "bumper_hit", false, 0xDD7D5B52u);
    b.Event("Play_Slug_Kick", {Play("kick")}, "kick", false, 0xA7318A1Cu);
    b.Event("Play_Gate_Open", {Play("gate_open")}, "gate_open", false, 0x63FDF538u);
    b.Event("Play_Gate_Close", {Play("gate_close")}, "gate_close", false, 0x242A82B6u);
    b.Event("Play_Destructible_Hit", {Play("stone_hit")}, "stone_hit", false, 0x4FBD0208u);
    b.Event("Play_Destructible_Break", {Play("stone_break"), rumble}, "stone_break", false, 0xB3737FBEu);
    b.Event("Play_Destructible_Spike_Hit", {Play("stone_hit")}, "stone_hit", false, 0x93E7AAD4u);
    b.Event("Play_Lock_Catch", {Play("lock_catch")}, "lock_catch", false, 0x89EF534Au);
    b.Event("Play_Lock_Shoot", {Play("lock_shoot")}, "lock_shoot", false, 0xC5C03D9Du);
    b.Event("Play_Lock_Enable", {Play("lock_catch")}, "lock_catch", false, 0xE58CE720u);
    b.Event("Play_Lock_Disable", {Play("gate_close")}, "gate_close", false, 0x9D78B9A4u);
    b.Event("Play_Drain", {Play("drain")}, "drain", false, 0x5BAB6FF3u);
    b.Event("Play_Respawn", {Play("respawn")}, "respawn", false, 0xA8A30695u);
    b.Event("Play_Lamp_Set", {Play("lamp_set")}, "lamp_set", false, 0x25896317u);
    b.Event("Play_Lamp_Unset", {Play("lamp_unset")}, "lamp_unset", false, 0x364709ABu);
    b.Event("Play_Lamp_Shift", {Play("lamp_shift")}, "lamp_shift", false, 0x838F3FC6u);
    b.Event("Play_Lamp_Complete", {Play("lamp_complete")}, "lamp_complete", false, 0xFF0D1431u);
    b.Event("Play_Lamp_Reset", {Play("lamp_reset")}, "lamp_reset", false, 0x00081D19u);
    b.Event("Play_Slow_Motion_Start", {Play("slowmo_in")}, "slowmo_in", false, 0x5E1DD775u);
    b.Event("Play_Slow_Motion_End", {Play("slowmo_out")}, "slowmo_out", false, 0x491DB596u);
    // The chime the game posts once it has started, and the ball's rolling
    // loop (started alike while Bo walks) and its stop.
    b.Clip("start_up", -6.0f, 1, 0.0f);
    b.Event("Play_Start_Up", {Play("start_up")}, "start_up", false, 0xADA99E4Du);
    b.Event("Play_Ball_Rolling", {Play("ball_roll")}, "ball_roll", true, 0x7D3CBE53u);
    b.Event("Play_Ball_Rolling_Walked", {Play("ball_roll")}, "ball_roll", true, 0x295CEA61u);
    b.Event("Stop_Ball_Rolling", {Stop("ball_roll", 100)}, nullptr, false, 0x9B307A20u);
    b.Event("Play_Ball_Destroyed", {Play("stone_break")}, "stone_break", false, 0x7A0EF8C8u);
    // The pickups': a rune's spawn, landing and taking, the items' spawn,
    // landing, taking, a new ability and the item notice's icon landing,
    // and the collectible's bubble.
    b.Event("Play_Rune_Spawn", {Play("respawn")}, "respawn", false, 0x9299B614u);
    b.Event("Play_Rune_Land", {Play("ui_click")}, "ui_click", false, 0xD3E76860u);
    b.Event("Play_Rune_Collect", {Play("pickup")}, "pickup", false, 0x0AFE3973u);
    b.Event("obj_item_spawn", {Play("respawn")}, "respawn", false, 0xEADA4ECEu);
    b.Event("obj_item_land", {Play("ui_click")}, "ui_click", false);
    b.Event("obj_item_pickup", {Play("pickup")}, "pickup", false);
    b.Event("Play_Ability_Gained", {Play("gate_open")}, "gate_open", false, 0xD632662Eu);
    b.Event("Play_Item_Notice_Land", {Play("ui_click")}, "ui_click", false, 0x9868D5AAu);
    b.Event("Play_Collectible_Launch", {Play("kick")}, "kick", false, 0x5128DFFFu);
    b.Event("Play_Collectible_Arrive", {Play("ui_click")}, "ui_click", false, 0xAB043B15u);
    b.Event("Play_Collectible_Collect", {Play("pickup")}, "pickup", false, 0x8C8D01BEu);
    // The flipper cannon, the spinner, the rune door and the pot.
    b.Clip("cannon_catch", -3.0f, 1, 4000.0f);
    b.Clip("cannon_creak", -6.0f, 1, 4000.0f);
    b.Clip("cannon_boom", -2.0f, 1, 4000.0f);
    b.Clip("cannon_pop", -5.0f, 1, 4000.0f);
    b.Clip("spinner_whirr", -7.0f, 1, 4000.0f);
    b.Clip("spinner_ting", -5.0f, 1, 4000.0f);
    b.Clip("spinner_charge", -6.0f, 1, 4000.0f);
    b.Clip("door_rune", -5.0f, 1, 4000.0f);
    b.Clip("pot_break", -4.0f, 1, 4000.0f);
    b.Event("Play_Cannon_Ride_Start", {Play("cannon_catch")}, "cannon_catch", false, 0xBAECC8D9u);
    b.Event("Play_Cannon_Catch", {Play("cannon_catch"), rumble}, "cannon_catch", false, 0x8A7E542Cu);
    b.Event("Play_Cannon_Aim", {Play("cannon_creak")}, "cannon_creak", false, 0x13EFFE1Bu);
    b.Event("Play_Cannon_Shoot", {Play("cannon_boom"), rumble}, "cannon_boom", false, 0x1897AF82u);
    b.Event("Play_Cannon_Release", {Play("cannon_pop")}, "cannon_pop", false, 0x670BAB6Eu);
    b.Event("Play_Spinner_Trigger", {Play("spinner_ting")}, "spinner_ting", false, 0x4733E963u);
    b.Event("Play_Spinner_Charge_2", {Play("spinner_charge")}, "spinner_charge", false, 0x4733E960u);
    b.Event("Play_Spinner_Charge_3", {Play("spinner_charge")}, "spinner_charge", false, 0x4733E961u);
    b.Event("Play_Spinner_Spin_Fast", {Play("spinner_whirr")}, "spinner_whirr", false, 0x2255A65Eu);
    b.Event("Play_Spinner_Spin_Slow", {Play("spinner_whirr")}, "spinner_whirr", false, 0x5A268093u);
    b.Event("Play_Door_Rune_Land", {Play("door_rune")}, "door_rune", false, 0xD20C75A8u);
    b.Event("Play_Pot_Break", {Play("pot_break")}, "pot_break", false);
    b.Clip("leaves_rustle", -9.0f, 1, 4000.0f);
    b.Event("obj_leaves_rustle", {Play("leaves_rustle")}, "leaves_rustle", false);
    // The slug's spawn, landing, grab, pull, ride, warnings and blasts, and the fruit power-up's.
    b.Event("Play_Slug_Spawn", {Play("respawn")}, "respawn", false, 0xB5856328u);
    b.Event("Play_Slug_Land", {Play("ui_click")}, "ui_click", false, 0xCBE8C414u);
    b.Event("Play_Slug_Grab", {Play("lock_catch")}, "lock_catch", false, 0x8D2E5F02u);
    b.Event("Play_Slug_Scream", {Play("slowmo_in")}, "slowmo_in", false, 0x653E91CEu);
    b.Event("Play_Slug_Pull", {Play("slowmo_in")}, "slowmo_in", false, 0x1840479Cu);
    b.Event("Play_Slug_Attached", {Play("pickup")}, "pickup", false, 0xC4153DA5u);
    b.Event("Play_Slug_Warning_1", {Play("lamp_shift")}, "lamp_shift", false, 0x45456E98u);
    b.Event("Play_Slug_Warning_2", {Play("lamp_shift")}, "lamp_shift", false, 0x45456E9Bu);
    b.Event("Play_Slug_Explode", {Play("stone_break"), rumble}, "stone_break", false, 0xAA7789C0u);
    b.Event("Play_Slug_Ride_Explode_1", {Play("kick")}, "kick", false, 0x50D83707u);
    b.Event("Play_Slug_Ride_Explode_2", {Play("kick")}, "kick", false, 0x50D83704u);
    b.Event("Play_Fruit_Start", {Play("lamp_complete")}, "lamp_complete", false, 0xAE4F02C0u);
    b.Event("Play_Fruit_Drop", {Play("ui_click")}, "ui_click", false, 0x2A2606BFu);
    b.Event("Play_Fruit_End", {Play("slowmo_out")}, "slowmo_out", false, 0x2E6160BEu);
    // Bo's horn, the quests, buttons, pinwheels, mailboxes, the shop
    // flipper and the fruit altar, grab points, tunnels and shortcuts.
    for (const char* clip : {"party_horn", "quest_side", "quest_main", "button_press", "pinwheel_up", "pinwheel_blast",
                             "pinwheel_down", "mailbox_bell", "mailbox_flap", "refused", "grab_clasp", "tunnel_echo"})
      b.Clip(clip, -5.0f, 1, 4000.0f);
    b.Event("Play_Bo_Horn", {Play("party_horn")}, "party_horn", false, 1465320354u);
    b.Event("Play_Quest_Side_Completed", {Play("quest_side")}, "quest_side", false, 1392539579u);
    b.Event("Play_Quest_Main_Completed", {Play("quest_main")}, "quest_main", false, 1564948468u);
    b.Event("Play_Button_Press", {Play("button_press")}, "button_press", false, 3685708751u);
    b.Event("Play_Pinwheel_Spin_Up", {Play("pinwheel_up")}, "pinwheel_up", false, 968362939u);
    b.Event("Play_Pinwheel_Spin_Up_Fruit", {Play("pinwheel_up")}, "pinwheel_up", false, 884172265u);
    b.Event("Play_Pinwheel_Blast", {Play("pinwheel_blast"), rumble}, "pinwheel_blast", false, 1738497567u);
    b.Event("Play_Pinwheel_Blast_Fruit", {Play("pinwheel_blast"), rumble}, "pinwheel_blast", false, 1750892765u);
    b.Event("Play_Pinwheel_Spin_Down", {Play("pinwheel_down")}, "pinwheel_down", false, 1001918101u);
    b.Event("Play_Pinwheel_Spin_Down_Fruit", {Play("pinwheel_down")}, "pinwheel_down", false, 850616855u);
    b.Event("Play_Mailbox_Nearby", {Play("mailbox_bell")}, "mailbox_bell", false, 3530868848u);
    b.Event("Play_Mailbox_Leave", {Play("mailbox_flap")}, "mailbox_flap", false, 1967178452u);
    b.Event("Play_Mailbox_Use", {Play("mailbox_flap")}, "mailbox_flap", false, 443378400u);
    b.Event("Play_Mailbox_Delivered", {Play("quest_side")}, "quest_side", false, 2606448057u);
    // The shop flipper and the fruit altar share their refusal and the fruit's landing.
    b.Event("Play_Price_Refused", {Play("refused")}, "refused", false, 858278524u);
    b.Event("Play_Price_Fruit_Lands", {Play("ui_click")}, "ui_click", false, 4039110662u);
    b.Event("Play_Flat_Flipper_Bought", {Play("lamp_complete")}, "lamp_complete", false, 1176039915u);
    b.Event("Play_Flat_Flipper_Unlock", {Play("gate_open")}, "gate_open", false, 3179253798u);
    b.Event("Play_Flat_Flipper_Unlock_Premium", {Play("quest_side")}, "quest_side", false, 1593397257u);
    b.Event("Play_Fruit_Altar_Unlock", {Play("gate_open")}, "gate_open", false, 138028358u);
    b.Event("Play_Grab_Catch", {Play("grab_clasp")}, "grab_clasp", false, 2584092527u);
    b.Event("Play_Grab_Grab", {Play("grab_clasp")}, "grab_clasp", false, 3134326475u);
    b.Event("Play_Grab_Release", {Play("cannon_pop")}, "cannon_pop", false, 3642850770u);
    b.Event("Play_Grab_Lap", {Play("lamp_shift")}, "lamp_shift", false, 1580331467u);
    b.Event("Play_Tunnel_Peek", {Play("tunnel_echo")}, "tunnel_echo", false, 580095630u);
    b.Event("Play_Tunnel_Use", {Play("tunnel_echo")}, "tunnel_echo", false, 2392304555u);
    b.Event("Play_Shortcut_Impact", {Play("stone_hit")}, "stone_hit", false, 1271416249u);
    // The menus: going on past a prompt, and the vibration row's sample,
    // which only shakes the pad.
    b.Event("Play_UI_Continue", {Play("ui_click")}, "ui_click", false, 2774129122u);
    b.Event("Play_Rumble_Sample", {CSoundBankAction{SoundAction_Rumble, 0, 400, 0.8f, 0.5f}}, nullptr, false,
            0xA349823Bu);
    // The id the game's sound handler posts before it lets a game object go.
    b.Event("Stop_Object", {CSoundBankAction{SoundAction_StopAll, 0, 0, 0.0f, 0.0f}}, nullptr, false, 644488375u);
    // The checkpoint, the thorns, the kickback and the chest.
    b.Event("Play_Checkpoint_First", {Play("lamp_complete")}, "lamp_complete", false, 0x32E577D1u);
    b.Event("Play_Checkpoint_Again", {Play("lamp_set")}, "lamp_set", false, 0x0FFDF642u);
    b.Event("Play_Thorns_Bump", {Play("stone_hit")}, "stone_hit", false, 0xC0FFC086u);
    b.Event("Play_Kickback_Arrive", {Play("ui_click")}, "ui_click", false, 0x050512A6u);
    b.Event("Play_Kickback_Kick", {Play("kick"), rumble}, "kick", false, 0xA0CC9487u);
    b.Event("Play_Chest_Locked", {Play("gate_close")}, "gate_close", false, 0xB5CF882Au);
    b.Event("Play_Chest_Open", {Play("gate_open")}, "gate_open", false, 0xE1E2AC41u);
    // The loot bubbles: launch and landing by kind, the pops (wallet full or
    // not), the expiry, the fruit reaching the counter or spilling back.
    b.Event("Play_Bubble_Launch", {Play("ui_click")}, "ui_click", false, 0xD21AAB9Du);
    b.Event("Play_Bubble_Land", {Play("ui_click")}, "ui_click", false, 0xD9CA59E7u);
    b.Event("Play_Bubble_Kickback_Launch", {Play("kick")}, "kick", false, 0xB7B7FB5Eu);
    b.Event("Play_Bubble_Kickback_Land", {Play("ui_click")}, "ui_click", false, 0x747BD0B6u);
    b.Event("Play_Bubble_Powerup_Launch", {Play("kick")}, "kick", false, 0x79FC27A2u);
    b.Event("Play_Bubble_Powerup_Land", {Play("ui_click")}, "ui_click", false, 0xECB9CF5Au);
    b.Event("Play_Bubble_Pop_Fruit", {Play("pickup")}, "pickup", false, 0xEBF95C46u);
    b.Event("Play_Bubble_Pop_Fruit_Full", {Play("pickup")}, "pickup", false, 0x91C1B826u);
    b.Event("Play_Bubble_Pop_Fruit_Big", {Play("pickup")}, "pickup", false, 0x0184082Bu);
    b.Event("Play_Bubble_Pop_Fruit_Big_Full", {Play("pickup")}, "pickup", false, 0x6B822B51u);
    b.Event("Play_Bubble_Pop_Powerup_Fruit", {Play("pickup")}, "pickup", false, 0xC9C5E07Eu);
    b.Event("Play_Bubble_Pop_Powerup_Fruit_Full", {Play("pickup")}, "pickup", false, 0x326E413Eu);
    b.Event("Play_Bubble_Pop_Kickback", {Play("lamp_complete")}, "lamp_complete", false, 0x73661741u);
    b.Event("Play_Bubble_Timeout", {Play("lamp_unset")}, "lamp_unset", false, 0x76AE1027u);
    b.Event("Play_Fruit_Counter", {Play("lamp_set")}, "lamp_set", false, 0x6D893137u);
    b.Event("Play_Fruit_Spill", {Play("stone_hit")}, "stone_hit", false, 0xEC2AB71Du);
    // The screens: the world map's opening, closing, reveal and zooms, the
    // inventory's and the dialog box's.
    b.Event("Play_Map_Open", {Play("scope_slide")}, "scope_slide", false, 0x9865181Du);
    b.Event("Play_Map_Open_Paper", {Play("ui_click")}, "ui_click", false, 0x98987DB1u);
    b.Event("Play_Map_Close", {Play("scope_slide")}, "scope_slide", false, 0xBEADAF62u);
    b.Event("Play_Map_Closed", {Play("ui_click")}, "ui_click", false, 0x27B36AD2u);
    b.Event("Play_Map_Reveal", {Play("lamp_complete")}, "lamp_complete", false, 0x5060B8CBu);
    b.Event("Play_Map_Zoom_In", {Play("scope_click")}, "scope_click", false, 0xB4BD777Du);
    b.Event("Play_Map_Zoom_Out", {Play("scope_click")}, "scope_click", false, 0xE851F9A4u);
    b.Event("Play_Inventory_Open", {Play("scope_slide")}, "scope_slide", false, 0xFB41406Au);
    b.Event("Play_Inventory_Close", {Play("scope_slide")}, "scope_slide", false, 0xF7CFEB2Eu);
    b.Event("Play_Inventory_Move", {Play("ui_click")}, "ui_click", false, 0xD5407769u);
    b.Event("Play_Dialog_Start", {Play("lamp_set")}, "lamp_set", false, 0xB48F52F5u);
    b.Event("Play_Dialog_Line", {Play("ui_click")}, "ui_click", false, 0x24DA9E3Cu);
    b.Event("Play_Dialog_Choice", {Play("ui_click")}, "ui_click", false, 0xFFFA45C0u);
    b.Event("Play_Dialog_End", {Play("lamp_unset")}, "lamp_unset", false, 0xC5957646u);
    // An objective's fill: five steps by its fifth, then full.
    for (uint32_t step = 0; step < 5; ++step)
      b.Event(("Play_Objective_Progress_" + std::to_string(step + 1)).c_str(), {Play("lamp_shift")}, "lamp_shift", false,
              0xC33B6AF9u + step);
    b.Event("Play_Objective_Full", {Play("lamp_complete")}, "lamp_complete", false, 0x7DA56886u);
  }
  {
    CBankBuilder b(banks[2], clips);
    b.Clip("ambience_forest", -10.0f, 0, 0.0f);
    b.Clip("ambience_cave", -10.0f, 0, 0.0f);
    b.Event("Play_Ambience_Forest", {Play("ambience_forest")}, "ambience_forest", true);
    b.Event("Stop_Ambience_Forest", {Stop("ambience_forest", 500)}, nullptr, false);
    b.Event("Play_Ambience_Cave", {Play("ambience_cave")}, "ambience_cave", true);
    b.Event("Stop_Ambience_Cave", {Stop("ambience_cave", 500)}, nullptr, false);
    // Placed in the world by sound points and areas, heard from where they lie.
    b.Clip("wind", -12.0f, 0, 4000.0f);
    b.Clip("stream", -14.0f, 0, 4000.0f);
    b.Clip("stone_room", -12.0f, 0, 4000.0f);
    b.Event("Play_Ambience_Wind", {Play("wind")}, "wind", true);
    b.Event("Play_Ambience_Stream", {Play("stream")}, "stream", true);
    b.Event("Play_Ambience_Stone_Room", {Play("stone_room")}, "stone_room", true);
    // The telescope: the ball comes near or goes, the hero looks and stops looking.
    b.Clip("scope_click", -6.0f, 1, 4000.0f);
    b.Clip("scope_slide", -6.0f, 1, 4000.0f);
    b.Clip("scope_hush", -16.0f, 0, 0.0f);
    b.Event("Play_Telescope_Nearby", {Play("scope_click")}, "scope_click", false, 0x3D111698u);
    b.Event("Play_Telescope_Leave", {Play("scope_click")}, "scope_click", false, 0xC15BE619u);
    b.Event("Play_Telescope_Look", {Play("scope_slide")}, "scope_slide", false, 0xA3871517u);
    b.Event("Play_Telescope_Hush", {Play("scope_hush")}, "scope_hush", true, 0x6EAE5FECu);
    b.Event("Play_Telescope_Done", {Play("scope_slide")}, "scope_slide", false, 0x69CC3B30u);
    b.Event("Stop_Telescope_Hush", {Stop("scope_hush", 300)}, nullptr, false, 0xBB158A7Fu);
  }
  {
    CBankBuilder b(banks[3], clips);
    b.Clip("music_explore", -6.0f, 0, 0.0f);
    b.Clip("music_battle", -6.0f, 0, 0.0f);
    b.Clip("music_start_screen", -8.0f, 0, 0.0f);
    b.Clip("music_glen", -8.0f, 0, 0.0f);
    b.Clip("music_table", -8.0f, 0, 0.0f);
    b.Container("music", Sound_StateContainer, "Music_State",
                {{"Explore", "music_explore"},
                 {"Battle", "music_battle"},
                 {"Start_Screen", "music_start_screen"},
                 {"Glen", "music_glen"},
                 {"Table", "music_table"}});
    b.Event("Play_Music", {Play("music")}, "music_explore", true);
    b.Event("Stop_Music", {Stop("music", 1000)}, nullptr, false);
    b.Event("Set_Music_Explore", {SetState("Music_State", "Explore")}, nullptr, false);
    b.Event("Set_Music_Battle", {SetState("Music_State", "Battle")}, nullptr, false);
    // The jukebox's 25 tracks ("xmx_" + track): the main theme, the regions,
    // four bosses, five special tracks, two more regional ones and silence.
    // Each starts the music afresh in its mood; the boss tracks in battle.
    const char* const calm[] = {"main_theme", "intro_landing", "meadow", "bumbleglen", "hillside", "jungle",
                                "jungle_night", "springs", "springs_depths", "caves", "caves_crystal", "peak",
                                "scarabs", "start_screen", "world_map", "shop", "credits", "ending", "meadow_night",
                                "bumbleglen_pond"};
    // The sample world's own tracks: the start screen's, the table's, and
    // the glen's for the meadows and the pond around them.
    auto mood = [](const std::string& track) -> std::pair<const char*, const char*> {
      if (track == "start_screen" || track == "main_theme")
        return {"Start_Screen", "music_start_screen"};
      if (track == "bumbleglen")
        return {"Table", "music_table"};
      if (track == "bumbleglen_pond" || track == "hillside" || track == "intro_landing" || track == "meadow")
        return {"Glen", "music_glen"};
      return {"Explore", "music_explore"};
    };
    for (const char* track : calm)
    {
      const auto [state, clip] = mood(track);
      b.Event((std::string("xmx_") + track).c_str(), {Stop("music", 0), SetState("Music_State", state), Play("music")},
              clip, true);
    }
    for (const char* track : {"boss_jungle", "boss_springs", "boss_caves", "boss_peak"})
      b.Event((std::string("xmx_") + track).c_str(), {Stop("music", 0), SetState("Music_State", "Battle"), Play("music")},
              "music_battle", true);
    // Also what a cannon ride ends with when no music was set, and the
    // scripts' pauseMusic.
    b.Event("xmx_silence", {Stop("music", 1000)}, nullptr, false);
  }
  {
    CBankBuilder b(banks[4], clips);
    b.Clip("impact_stone", -3.0f, 1, 4000.0f);
    b.Clip("impact_wood", -3.0f, 1, 4000.0f);
    b.Container("impact", Sound_SwitchContainer, "Surface", {{"Stone", "impact_stone"}, {"Wood", "impact_wood"}});
    b.Event("Play_Impact", {Play("impact")}, "impact_stone", false);
    // The ball's own hits on the walls, first and second contact.
    b.Event("Play_Ball_Impact", {Play("impact")}, "impact_stone", false, 0xAFDECBD4u);
    b.Event("Play_Ball_Impact_Second", {Play("impact_wood")}, "impact_wood", false, 0xEAC5BBDCu);
    // The ball in water: the splash in, the ripple loop at the surface,
    // the muffled loop under it, the splash out; Bo falling and landing.
    b.Clip("water_splash", -4.0f, 1, 4000.0f);
    b.Clip("water_surface", -10.0f, 0, 4000.0f);
    b.Clip("underwater", -8.0f, 0, 4000.0f);
    b.Clip("bo_fall", -8.0f, 1, 4000.0f);
    b.Clip("bo_thud", -4.0f, 1, 4000.0f);
    b.Clip("bo_steps", -12.0f, 0, 4000.0f);
    b.Clip("bo_paddle", -12.0f, 0, 4000.0f);
    b.Event("Play_Bo_Walk_Loop", {Play("bo_steps")}, "bo_steps", true, 0x5611D5F5u);
    b.Event("Stop_Bo_Walk_Loop", {Stop("bo_steps", 150)}, nullptr, false, 0x5411D23Bu);
    b.Event("Play_Bo_Swim_Loop", {Play("bo_paddle")}, "bo_paddle", true, 0xD447D10Eu);
    b.Event("Stop_Bo_Swim_Loop", {Stop("bo_paddle", 150)}, nullptr, false, 0xD247CE3Cu);
    b.Event("Play_Ball_Water_Enter", {Play("water_splash")}, "water_splash", false, 0x7679D5DBu);
    b.Event("Play_Ball_Water_Surface", {Play("water_surface")}, "water_surface", true, 0xC80CF35Fu);
    b.Event("Stop_Ball_Water_Surface", {Stop("water_surface", 200)}, nullptr, false, 0xF3FC520Cu);
    b.Event("Play_Ball_Water_Leave", {Play("water_splash")}, "water_splash", false, 0xD4F01893u);
    b.Event("Play_Ball_Underwater", {Play("underwater")}, "underwater", true, 0x15B8C4F2u);
    b.Event("Stop_Ball_Underwater", {Stop("underwater", 200)}, nullptr, false, 0x0784A49Bu);
    b.Event("Play_Bo_Fast_Fall", {Play("bo_fall")}, "bo_fall", false, 0x23334BDCu);
    b.Event("Play_Bo_Hang_Impact", {Play("bo_thud")}, "bo_thud", false, 0x8654FC37u);
    // Bo scrambling out of the water onto the ball, turning as he swims and diving.
    b.Event("Play_Bo_Climb_Up", {Play("bo_thud")}, "bo_thud", false, 0xAA16C009u);
    b.Event("Play_Bo_Swim_Turn", {Play("water_splash")}, "water_splash", false, 0x64FF7035u);
    b.Event("Play_Bo_Dive", {Play("water_splash")}, "water_splash", false, 0xAF5B807Eu);
  }
  {
    CBankBuilder b(banks[5], clips);
    b.Clip("cutscene_whoosh", -4.0f, 1, 0.0f);
    b.Event("Play_Cutscene_Whoosh", {Play("cutscene_whoosh")}, "cutscene_whoosh", false);
    // A video starting: the attract, intro and trailer videos.
    b.Event("Play_Video_Start", {Play("cutscene_whoosh")}, "cutscene_whoosh", false, 1457332558u);
    b.Event("Play_Video_Intro", {Play("cutscene_whoosh")}, "cutscene_whoosh", false, 3354746062u);
    b.Event("Play_Video_Trailer", {Play("cutscene_whoosh")}, "cutscene_whoosh", false, 2383617242u);
  }
  {
    CBankBuilder b(banks[6], clips);
    b.Clip("voice_bo_hum", -2.0f, 1, 4000.0f);
    b.Event("Play_Voice_Bo", {Play("voice_bo_hum")}, "voice_bo_hum", false);
  }
  {
    CBankBuilder b(banks[7], clips);
    b.Clip("patch_chime", -6.0f, 1, 0.0f);
    b.Event("Play_Patch_Chime", {Play("patch_chime")}, "patch_chime", false);
  }
  // Silent at 0, the loudness of a linear gain between (20 log10 of v / 100).
  const std::vector<CSoundCurvePoint> loudness = {{0.0f, -96.0f},  {10.0f, -20.0f}, {20.0f, -14.0f}, {30.0f, -10.5f},
                                                  {40.0f, -8.0f},  {50.0f, -6.0f},  {60.0f, -4.4f},  {70.0f, -3.1f},
                                                  {80.0f, -1.9f},  {90.0f, -0.9f},  {100.0f, 0.0f}};
  for (CBankSpec& bank : banks)
    for (CSoundBankSound& sound : bank.m_Data.m_lSounds)
      if (sound.m_uKind == Sound_Clip)
        sound.m_lBindings.push_back(
          CSoundBankBinding{Id(&bank == &banks[3] ? "volume_music" : "volume_sfx"), loudness});
  return banks;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Decimal(float value)
{
  char text[32];
  snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// The description file, members in a fixed order so that it diffs well.
std::string DescribeBanks(const std::vector<CBankSpec>& banks)
{
  std::string json = "{\n  \"SoundBanksInfo\": {\n    \"Platform\": \"Windows\",\n    \"SoundBanks\": [\n";
  for (size_t b = 0; b < banks.size(); ++b)
  {
    const CBankSpec& bank = banks[b];
    json += "      {\n";
    json += "        \"Id\": \"" + std::to_string(bank.m_Data.m_uId) + "\",\n";
    json += "        \"ShortName\": \"" + std::string(bank.m_pName) + "\",\n";
    json += "        \"Path\": \"" + std::string(bank.m_pName) + ".bnk\",\n";
    json += "        \"IncludedEvents\": [";
    for (size_t e = 0; e < bank.m_lEvents.size(); ++e)
    {
      const CEventInfo& event = bank.m_lEvents[e];
      json += e == 0 ? "\n" : ",\n";
      json += "          {\"Id\": \"" + std::to_string(event.m_uId) + "\", \"Name\": \"" + event.m_sName +
              "\", \"DurationType\": \"" + (event.m_bLoops ? "Infinite" : "OneShot") + "\", \"DurationMin\": \"" +
              Decimal(event.m_fMin) + "\", \"DurationMax\": \"" + Decimal(event.m_fMax) + "\"}";
    }
    json += bank.m_lEvents.empty() ? "]\n" : "\n        ]\n";
    json += b + 1 < banks.size() ? "      },\n" : "      }\n";
  }
  json += "    ]\n  }\n}\n";
  return json;
}
} // namespace

int main(int argc, char** argv)
{
  std::filesystem::path folder = std::filesystem::path(argc > 1 ? argv[1] : ".") / "data/sounds/windows";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
  {
    fprintf(stderr, "make_sounds: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  const std::vector<CClipSpec> clips = MakeClips();
  int written = 0;
  for (const CClipSpec& clip : clips)
  {
    std::vector<int16_t> pcm(clip.m_lSamples.size());
    for (size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, clip.m_lSamples[i])) * 32767.0f));
    std::vector<uint8_t> wave;
    WriteWaveClip(pcm.data(), pcm.size(), 1, kRate, wave);
    if (!WriteFile(folder / (std::to_string(Id(clip.m_pName)) + ".wem"), wave))
      return 1;
    ++written;
  }
  const std::vector<CBankSpec> banks = MakeBanks(clips);
  std::vector<uint32_t> ids;
  for (const CBankSpec& bank : banks)
    for (const CEventInfo& event : bank.m_lEvents)
    {
      for (uint32_t id : ids)
        if (id == event.m_uId)
        {
          fprintf(stderr, "make_sounds: two events of id %u (%s)\n", id, event.m_sName.c_str());
          return 1;
        }
      ids.push_back(event.m_uId);
    }
  for (const CBankSpec& bank : banks)
  {
    std::vector<uint8_t> bytes;
    WriteSoundBank(bank.m_Data, bytes);
    if (!WriteFile(folder / (std::string(bank.m_pName) + ".bnk"), bytes))
      return 1;
    ++written;
  }
  std::string json = DescribeBanks(banks);
  if (!WriteFile(folder / "soundbanksinfo.json", std::vector<uint8_t>(json.begin(), json.end())))
    return 1;
  printf("make_sounds: %d files and soundbanksinfo.json in %s\n", written, folder.c_str());
  return 0;
}
