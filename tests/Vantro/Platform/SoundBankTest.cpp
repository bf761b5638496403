/*
 * Checks the sound bank format from both sides: a filled bank is written, read back and written
 * again, and damaged or hand-built bytes go to the reader to see what it refuses. The hand-built
 * banks are put together word by word, so they can hold values that the writer is never asked to
 * produce. The last test checks the header and sample bytes of a wave clip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Vantro/Platform/SoundBank.h"

namespace
{
// The records refer to each other by id: event 30 plays container 21, whose children both lead to
// clip 20, which uses media 11 and binds parameter 8. Each list is filled, so the round trip and
// the cut-short test pass through every kind of section used here.
CSoundBankData FullBank()
{
  CSoundBankData bank;
  bank.m_uId = 0xABCD1234u;
  bank.m_lMedia = {11, 12};
  bank.m_lBuses = {{7, -6.0f, 120, 0.45f}};
  bank.m_lParameters = {{8, 0.5f}};
  bank.m_lGroups = {{9, SoundGroup_State, 90}, {10, SoundGroup_Switch, 100}};
  CSoundBankSound clip;
  clip.m_uId = 20;
  clip.m_fVolumeDb = -3.0f;
  clip.m_uLoops = 0;
  clip.m_fAttenuationStart = 1000.0f;
  clip.m_fMaxRadius = 4000.0f;
  clip.m_uClip = 11;
  // The curve for parameter 8 has two points, from 0 at x = 0 to -12 at x = 1. Points must be in
  // order of x.
  clip.m_lBindings = {{8, {{0.0f, 0.0f}, {1.0f, -12.0f}}}};
  CSoundBankSound container;
  container.m_uId = 21;
  container.m_uKind = Sound_SwitchContainer;
  container.m_uGroup = 10;
  container.m_uDefaultChild = 20;
  container.m_lChildren = {{100, 20}, {101, 20}};
  bank.m_lSounds = {clip, container};
  CSoundBankEvent event;
  event.m_uId = 30;
  event.m_lActions = {{SoundAction_Play, 21, 0, 0.0f, 0.0f}, {SoundAction_Rumble, 0, 150, 0.25f, 1.0f}};
  bank.m_lEvents = {event};
  return bank;
}

std::vector<uint8_t> Bytes(const CSoundBankData& bank)
{
  std::vector<uint8_t> bytes;
  WriteSoundBank(bank, bytes);
  return bytes;
}

// Writes the lowest byte first whatever the host's byte order: 0xABCD1234 becomes 34 12 CD AB.
void Append(std::vector<uint8_t>& bytes, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies four characters in memory order, so on a little-endian host Append writes them back in
// reading order. The tag must have at least four characters.
uint32_t TagOf(const char* tag)
{
  uint32_t value = 0;
  memcpy(&value, tag, 4);
  return value;
}

// A bank of one section with the given body.
std::vector<uint8_t> OneSection(const char* tag, const std::vector<uint32_t>& words)
{
  std::vector<uint8_t> bytes;
  Append(bytes, TagOf("VSBK"));
  Append(bytes, 1); // version
  Append(bytes, 5); // bank id
  Append(bytes, 1); // sections
  Append(bytes, TagOf(tag));
  Append(bytes, static_cast<uint32_t>(4 * words.size()));
  for (uint32_t word : words)
    Append(bytes, word);
  return bytes;
}

// Gives the float's bit pattern, so that a float, NaN included, can stand in a list of 32-bit
// words.
uint32_t FloatBits(float value)
{
  uint32_t bits = 0;
  memcpy(&bits, &value, 4);
  return bits;
}
} // namespace

TEST(SoundBank, WhatIsWrittenReadsBackTheSame)
{
  const CSoundBankData bank = FullBank();
  std::vector<uint8_t> bytes = Bytes(bank);
  CSoundBankData back;
  std::string error;
  ASSERT_TRUE(ReadSoundBank(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(back.m_uId, bank.m_uId);
  EXPECT_EQ(back.m_lMedia, bank.m_lMedia);
  ASSERT_EQ(back.m_lBuses.size(), 1u);
  EXPECT_EQ(back.m_lBuses[0].m_uDelayMs, 120u);
  EXPECT_FLOAT_EQ(back.m_lBuses[0].m_fFeedback, 0.45f);
  ASSERT_EQ(back.m_lGroups.size(), 2u);
  EXPECT_EQ(back.m_lGroups[0].m_uKind, SoundGroup_State);
  ASSERT_EQ(back.m_lSounds.size(), 2u);
  EXPECT_EQ(back.m_lSounds[0].m_uLoops, 0u);
  ASSERT_EQ(back.m_lSounds[0].m_lBindings.size(), 1u);
  EXPECT_FLOAT_EQ(back.m_lSounds[0].m_lBindings[0].m_lPoints[1].m_fY, -12.0f);
  EXPECT_EQ(back.m_lSounds[1].m_lChildren.size(), 2u);
  ASSERT_EQ(back.m_lEvents.size(), 1u);
  EXPECT_EQ(back.m_lEvents[0].m_lActions[1].m_uValue, 150u);
  // And writes the same bytes again.
  EXPECT_EQ(Bytes(back), bytes);

  // An empty bank is a header only.
  CSoundBankData empty;
  empty.m_uId = 3;
  // Four 32-bit words: tag, version, bank id and a section count of zero.
  EXPECT_EQ(Bytes(empty).size(), 16u);
}

TEST(SoundBank, EveryCutShortBankIsRefused)
{
  std::vector<uint8_t> bytes = Bytes(FullBank());
  // Tries every length from 0 to one byte short of the whole, so cuts fall inside the header,
  // between sections and in the middle of records.
  for (size_t size = 0; size < bytes.size(); ++size)
  {
    CSoundBankData out;
    std::string error;
    ASSERT_FALSE(ReadSoundBank(bytes.data(), size, out, error)) << size;
    EXPECT_FALSE(error.empty());
    // A cut near the end comes after the media and sounds could already have been read, and even
    // then none of them may be left in the output.
    EXPECT_TRUE(out.m_lSounds.empty() && out.m_lMedia.empty());
  }
}

TEST(SoundBank, BadValuesAreRefusedWithTheirReason)
{
  const float nan = std::nanf("");
  struct Row
  {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> badMagic = Bytes(FullBank());
  badMagic[0] = 'X';
  std::vector<uint8_t> newer = Bytes(FullBank());
  // Byte 4 is the low byte of the version word that follows the four-byte tag.
  newer[4] = 2;
  std::vector<uint8_t> trailing = Bytes(FullBank());
  trailing.push_back(0);
  // Each row breaks one rule, and the reason text shows that this rule refused it. For example,
  // MEDI {3, 1, 2} promises three ids but holds two, while {1, 1, 2} promises one and leaves a
  // word over. In the curve row x goes from 1 to 0.
  const Row rows[] = {
    {"magic", badMagic, "not a sound bank"},
    {"version", newer, "another version"},
    {"trailing bytes", trailing, "bytes follow"},
    {"bus volume NaN", OneSection("BUSS", {1, 7, FloatBits(nan), 0, 0}), "not a finite number"},
    {"bus delay", OneSection("BUSS", {1, 7, 0, 5000, 0}), "delay is too long"},
    {"bus feedback", OneSection("BUSS", {1, 7, 0, 10, FloatBits(1.0f)}), "feedback"},
    {"group kind", OneSection("GRPS", {1, 9, 2, 0}), "unknown kind"},
    {"huge count", OneSection("MEDI", {0x7FFFFFFF}), "too many clips"},
    {"count past the section", OneSection("MEDI", {3, 1, 2}), "runs past its section"},
    {"extra bytes in a section", OneSection("MEDI", {1, 1, 2}), "more than its records"},
    {"volume out of range", OneSection("SNDS", {1, 20, 0, FloatBits(40.0f), 1, 0, 0, 0, 0, 0, 0, 0}), "volume"},
    {"radius below start", OneSection("SNDS", {1, 20, 0, 0, 1, FloatBits(500.0f), FloatBits(100.0f), 0, 0, 0, 0, 0}),
     "attenuation"},
    {"sound kind", OneSection("SNDS", {1, 20, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0}), "unknown kind"},
    {"curve out of order",
     OneSection("SNDS", {1, 20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 8, 2, FloatBits(1.0f), 0, FloatBits(0.0f), 0}),
     "not in order"},
    {"curve without points", OneSection("SNDS", {1, 20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 8, 0}), "no points"},
    {"action type", OneSection("EVTS", {1, 30, 1, 99, 0, 0, 0, 0}), "unknown type"},
    {"rumble strength", OneSection("EVTS", {1, 30, 1, SoundAction_Rumble, 0, 100, FloatBits(2.0f), 0}), "rumble"},
  };
  for (const Row& row : rows)
  {
    CSoundBankData out;
    std::string error;
    EXPECT_FALSE(ReadSoundBank(row.bytes.data(), row.bytes.size(), out, error)) << row.what;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
  }
}

TEST(SoundBank, UnknownSectionsAreSkipped)
{
  // The section's size lets a reader step over a tag it does not know, here 12 bytes, and still
  // accept the bank.
  std::vector<uint8_t> bytes = OneSection("XTRA", {1, 2, 3});
  CSoundBankData out;
  std::string error;
  ASSERT_TRUE(ReadSoundBank(bytes.data(), bytes.size(), out, error)) << error;
  EXPECT_EQ(out.m_uId, 5u);
  EXPECT_TRUE(out.m_lSounds.empty());
}

TEST(SoundBank, ClipsAreWrittenAsPcmWave)
{
  const int16_t samples[] = {1, -2, 300, -32768};
  std::vector<uint8_t> wave;
  WriteWaveClip(samples, 2, 2, 22050, wave);
  // A 44-byte header, then four 16-bit samples of two bytes each.
  ASSERT_EQ(wave.size(), 44u + 8);
  EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(wave[22], 2);    // channels
  EXPECT_EQ(wave[34], 16);   // bits
  // The samples start at byte 44, so the fourth one is at 44 + 3 * 2 = 50.
  EXPECT_EQ(wave[50], 0x00); // -32768, little-endian
  EXPECT_EQ(wave[51], 0x80);
}
