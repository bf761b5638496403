// Collision groups from object ids: always positive, so the parts of one
// object that touch only through their group keep touching whatever the id.
#include "Vantro/Extras/2DTools/Box2DBody.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace
{
TEST(Box2DGroupTest, EveryIdMapsToAPositiveGroupAndSmallIdsKeepTheirValue)
{
  const struct
  {
    int32_t m_iId;
    int16_t m_iGroup;
  } cases[] = {
    {1, 1},
    {100, 100},
    {0x7FFE, 0x7FFE},
    {0x7FFF, 0x7FFF},
    {0x8000, 1},         // low 16 bits would be -32768
    {0x8001, 2},         // and -32767
    {0xFFFF, 1},         // 65535 = 2 x 32767 + 1
    {0x3FFFFF, static_cast<int16_t>(1 + (0x3FFFFF - 1) % 0x7FFF)},
    {0x800001, static_cast<int16_t>(1 + (0x800001 - 1) % 0x7FFF)},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(CollisionGroupOfId(c.m_iId), c.m_iGroup) << std::hex << c.m_iId;
    EXPECT_GT(CollisionGroupOfId(c.m_iId), 0) << std::hex << c.m_iId;
  }
  // Ids that are no stored object still give a usable group.
  for (const int32_t id : {0, -1, INT32_MIN, INT32_MAX})
    EXPECT_GT(CollisionGroupOfId(id), 0) << id;
}

// A box that touches nothing by category rests on a base of its own group
// for an id with bit 15 set; the raw low 16 bits let it fall through.
TEST(Box2DGroupTest, PartsOfAnIdWithBit15SetStillCollideThroughTheirGroup)
{
  auto fallsThrough = [](int16_t group) {
    b2World world(b2Vec2(0.0f, 10.0f));
    CBox2DParams base;
    base.m_fDensity = 1.0f;
    CBox2DParams box = base;
    box.m_iBodyType = 2;
    b2Body* floor = CreateBoxBody(&world, CFloatRect{-100.0f, 0.0f, 100.0f, 20.0f}, base);
    b2Body* falling = CreateBoxBody(&world, CFloatRect{-10.0f, -40.0f, 10.0f, -20.0f}, box);
    for (b2Body* body : {floor, falling})
    {
      b2Filter filter;
      filter.categoryBits = 0;
      filter.maskBits = 0;
      filter.groupIndex = group;
      body->GetFixtureList()->SetFilterData(filter);
    }
    for (int i = 0; i < 120; ++i)
      world.Step(1.0f / 60.0f, 8, 3);
    return falling->GetPosition().y * kPixelsPerMetre > 0.0f;
  };
  const int32_t id = 0x8005;
  EXPECT_FALSE(fallsThrough(CollisionGroupOfId(id)));
  EXPECT_TRUE(fallsThrough(static_cast<int16_t>(id & 0xFFFF))) << "the raw low bits are a never-collide group";
}
} // namespace
