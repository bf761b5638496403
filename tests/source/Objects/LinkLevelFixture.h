#pragma once
// A fixture level of link kinds, loaded through the real loader, set up and
// entered as the current level without gravity unless a test asks for it,
// with a recorder (object 99) that writes down every input it is sent.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BallTestFixture.h"
#include "Kestrune_Level.h"
#include "Vantro/JsonNode.h"

class CLinkRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), m_lNames.begin(), m_lNames.end()); }
  std::vector<std::string> m_lInputs;
  std::vector<std::string> m_lNames;
};

// Two node circles of radius 24 and the link (id 1) between them; with the
// nodes at (-x, 0) and (x, 0) side one is above, side two below.
inline std::string LinkBetween(const char* type, int halfLength, const std::string& extra)
{
  return "{\"type\":\"circle\",\"id\":2,\"pos\":\"" + std::to_string(-halfLength) +
         ",0\",\"radius\":24},"
         "{\"type\":\"circle\",\"id\":3,\"pos\":\"" +
         std::to_string(halfLength) + ",0\",\"radius\":24},{\"type\":\"" + type +
         "\",\"id\":1,\"node_l\":2,\"node_r\":3" + extra + "}";
}

inline int BodyContactCount(const b2Body* body)
{
  int count = 0;
  for (const b2ContactEdge* edge = body ? body->GetContactList() : nullptr; edge; edge = edge->next)
    ++count;
  return count;
}

class LinkLevelTest : public BallTestBase
{
protected:
  static constexpr int32_t kRecorderId = 99;

  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // Outputs of the link wired to the recorder's inputs of the same names.
  void LoadLevel(const std::string& objects, const std::vector<std::string>& recorded = {})
  {
    m_Recorder = std::make_shared<CLinkRecorder>();
    m_Recorder->m_lNames = recorded;
    ASSERT_NO_FATAL_FAILURE(LoadObjects("links", objects, m_Recorder, kRecorderId));
    m_pLink = m_Level.FindById(1, true);
    ASSERT_TRUE(m_pLink);
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // The ball (made on first use) placed at the point with the velocity in
  // pixels per second and no spin.
  void Launch(CObject_Ball*& ball, const CVector2& from, const CVector2& velocity, bool mainBall = true)
  {
    if (!ball)
      ball = AddBall(m_Level, from, BallStyle_Main, mainBall);
    PlaceBall(ball, from, velocity);
    ball->m_pBody->SetAwake(true);
  }

  static CVector2 Position(const CObject_Ball* ball)
  {
    const b2Vec2 p = ball->m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  static CVector2 Velocity(const CObject_Ball* ball)
  {
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }

  // Whether a touching contact joins the two bodies.
  static bool Touching(const b2Body* a, const b2Body* b)
  {
    if (!a || !b)
      return false;
    for (const b2ContactEdge* edge = a->GetContactList(); edge; edge = edge->next)
      if (edge->other == b && edge->contact->IsTouching())
        return true;
    return false;
  }
  static int ContactCount(const b2Body* body) { return BodyContactCount(body); }

  std::shared_ptr<CLinkRecorder> m_Recorder;
  CObject* m_pLink = nullptr;
};
