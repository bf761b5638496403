#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <zlib.h>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "Kestrune_Config.h"
#include "Vantro/Platform/Process.h"

#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"

namespace
{
constexpr const char kFingerprintAnswerVariable[] = "KESTRUNE_TEST_FINGERPRINT_ANSWER";

// Two kinds that differ only in the width of one member, and one whose key
// text differs, all with the same row kinds.
class CObject_WideCount : public CObject
{
public:
  CObject_WideCount() { m_iKind = ObjectKind_Group; }
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropInt(s, "count", &m_iCount, 0);
    PropFloat(s, "speed", &m_fSpeed, 1.0f);
  }
  int32_t m_iCount = 0;
  float m_fSpeed = 0.0f;
};

class CObject_NarrowCount : public CObject
{
public:
  CObject_NarrowCount() { m_iKind = ObjectKind_Group; }
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropByte(s, "count", &m_uCount);
    PropFloat(s, "speed", &m_fSpeed, 1.0f);
  }
  uint8_t m_uCount = 0;
  float m_fSpeed = 0.0f;
};

class CObject_RenamedCount : public CObject_WideCount
{
public:
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropInt(s, "amount", &m_iCount, 5);
    PropFloat(s, "speed", &m_fSpeed, 2.0f);
  }
};

class CObject_MovedRow : public CObject_WideCount
{
public:
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropFloat(s, "speed", &m_fSpeed, 1.0f);
    PropInt(s, "count", &m_iCount, 0);
  }
};

template <typename T>
uint32_t FingerprintOf()
{
  T object;
  return AddKindToFingerprint(0, "group", object);
}

uint32_t Crc(uint32_t crc, const void* bytes, size_t length)
{
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

class FingerprintTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
};
} // namespace

TEST_F(FingerprintTest, IsTheSameOnEveryRun)
{
  const uint32_t first = ComputeObjectKindFingerprint();
  EXPECT_EQ(ComputeObjectKindFingerprint(), first);
  EXPECT_NE(first, 0u);
  // Run again in a second process, whose heap and code sit at other
  // addresses: the child only writes its value where it is told.
  if (const char* answer = getenv(kFingerprintAnswerVariable))
  {
    CTestWorkingDir::Put(answer, std::to_string(first));
    return;
  }
  CTestTempDir dir;
  const std::string answer = dir.Path("fingerprint.txt");
  CTestEnv env(kFingerprintAnswerVariable, answer.c_str());
  ASSERT_EQ(Sys_SpawnProcess({GetExecutablePath(), "--gtest_filter=FingerprintTest.IsTheSameOnEveryRun"}, true, true), 0);
  EXPECT_EQ(CTestWorkingDir::Get(answer), std::to_string(first));
}

TEST_F(FingerprintTest, FeedsTheTypeNameThenEachRowsKindAndWidth)
{
  // The published CRC-32 of the bytes "group", then per row (kind, width)
  // as little-endian words: the base's id row (0, 4), then count and speed.
  const unsigned char rows[] = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0};
  uint32_t expected = Crc(0, "group", 5);
  expected = Crc(expected, rows, sizeof(rows));
  EXPECT_EQ(FingerprintOf<CObject_WideCount>(), expected);
}

TEST_F(FingerprintTest, ChangesWithAMembersWidthOrOrderButNotWithKeysOrDefaults)
{
  const uint32_t wide = FingerprintOf<CObject_WideCount>();
  EXPECT_NE(FingerprintOf<CObject_NarrowCount>(), wide) << "an int member turned into a byte";
  EXPECT_NE(FingerprintOf<CObject_MovedRow>(), wide);
  EXPECT_EQ(FingerprintOf<CObject_RenamedCount>(), wide);
}
