#pragma once
// The course correction that some kinds impose on a passing ball: where the
// ball is put and how fast it then moves. A record without a corrected
// position records the passing ball instead, so that the editor can store
// what it saw as the correction.

#include <cstdint>

#include "Vantro/Matrix.h"

class CSerializer;
class CObject_Ball;

struct CCourseCorrection
{
  // The four keys "correct_pos", "correct_vel", "correct_angle" and
  // "correct_angularvel"; a copy between objects also copies the recorded
  // ball.
  void Serialize(CSerializer& serializer);
  // The same keys as "correct_pos_" and the suffix, and so on; without a
  // suffix the bare prefixes.
  void SerializeSide(CSerializer& serializer, const char* suffix);
  // Moves the ball onto the corrected course, or records it when the
  // corrected position is (0, 0).
  void Apply(CObject_Ball& ball);

  CVector2 m_CorrectPos;         // pixels
  CVector2 m_CorrectVel;         // pixels per second
  float m_fCorrectAngle = 0.0f;  // not applied
  float m_fCorrectAngularVel = 0.0f;
  // The last ball seen; not stored in level files.
  CVector2 m_BallPos;            // pixels
  CVector2 m_BallVel;            // pixels per second
  float m_fBallAngle = 0.0f;     // radians
  float m_fBallAngularVel = 0.0f; // radians per second
};
