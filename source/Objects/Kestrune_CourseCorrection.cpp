/*
 * Loads, saves, copies and applies a correction record that sits inside another object. Both
 * serialize methods hand their key names to one helper, which passes on the four stored values
 * and, on a copy, the recorded ball as well. The corrected position decides what applying does: it
 * either moves the ball, or writes the ball's present motion into the record, turned from metres
 * into pixels.
 */
#include "Objects/Kestrune_CourseCorrection.h"

#include <cstdio>
#include <string>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Serializer.h"
#include "Vantro/ValueText.h"

namespace
{
// The drawn ball slides from where it was onto the corrected course.
constexpr int32_t kCorrectionBlendTicks = 15;

// The same member of the source object (copy and compare modes).
const CCourseCorrection* SourceOf(const CSerializer& s, const CCourseCorrection* record)
{
  if (!s.m_pSourceObject || !s.m_pTargetObject)
    return nullptr;
  // The record lies at the same byte offset in both objects, so source and target must share one
  // layout: a record 200 bytes into the target is read 200 bytes into the source.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(s.m_pTargetObject);
  return reinterpret_cast<const CCourseCorrection*>(reinterpret_cast<uintptr_t>(s.m_pSourceObject) + offset);
}

void SerializeKeys(CCourseCorrection& record, CSerializer& s, const char* pos, const char* vel, const char* angle,
                   const char* angularVel)
{
  const CCourseCorrection* source = SourceOf(s, &record);
  PropVec2(s, pos, &record.m_CorrectPos, CVector2{});
  PropVec2(s, vel, &record.m_CorrectVel, CVector2{});
  PropFloat(s, angle, &record.m_fCorrectAngle, 0.0f);
  PropFloat(s, angularVel, &record.m_fCorrectAngularVel, 0.0f);
  // The recorded ball has no keys, so the property calls above do not carry it.
  if (s.m_iMode == CSerializer::Mode_Copy && source && source != &record)
  {
    record.m_BallPos = source->m_BallPos;
    record.m_BallVel = source->m_BallVel;
    record.m_fBallAngle = source->m_fBallAngle;
    record.m_fBallAngularVel = source->m_fBallAngularVel;
  }
}
} // namespace

void CCourseCorrection::Serialize(CSerializer& serializer)
{
  SerializeKeys(*this, serializer, "correct_pos", "correct_vel", "correct_angle", "correct_angularvel");
}

void CCourseCorrection::SerializeSide(CSerializer& serializer, const char* suffix)
{
  const std::string tail = suffix ? suffix : "";
  const std::string pos = "correct_pos_" + tail;
  const std::string vel = "correct_vel_" + tail;
  const std::string angle = "correct_angle_" + tail;
  const std::string angularVel = "correct_angularvel_" + tail;
  SerializeKeys(*this, serializer, pos.c_str(), vel.c_str(), angle.c_str(), angularVel.c_str());
}

void CCourseCorrection::Apply(CObject_Ball& ball)
{
  if (m_CorrectPos.x != 0.0f || m_CorrectPos.y != 0.0f)
  {
    CVector2 old;
    ball.CObject::GetPosition(old, old);
    // The offset is the old position minus the new one: a ball at (110, 50) corrected to (100, 50)
    // starts drawn 10 pixels to the right. The old position must therefore be read before the
    // teleport.
    ball.SetVisualBlend(CVector2{old.x - m_CorrectPos.x, old.y - m_CorrectPos.y}, kCorrectionBlendTicks);
    const float angle = ball.m_pBody ? ball.m_pBody->GetAngle() : 0.0f;
    ball.Teleport(m_CorrectPos, angle);
    ball.SetBodyVelocity(m_CorrectVel, m_fCorrectAngularVel);
    return;
  }
  const b2Body* body = ball.m_pBody;
  if (!body)
    return;
  const b2Vec2& position = body->GetPosition();
  const b2Vec2& velocity = body->GetLinearVelocity();
  m_BallPos = CVector2{position.x * kPixelsPerMetre, position.y * kPixelsPerMetre};
  m_BallVel = CVector2{velocity.x * kPixelsPerMetre, velocity.y * kPixelsPerMetre};
  m_fBallAngle = body->GetAngle();
  m_fBallAngularVel = body->GetAngularVelocity();
}
