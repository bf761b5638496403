#pragma once
// STAND-IN for the world renderer's two level effects until it arrives: the
// sprite bursts where the ball hits something and the sparks where it rubs.
// Each keeps its running entries; neither draws yet.

#include <cstdint>
#include <vector>

#include "Scene2D.h"
#include "Vantro/Matrix.h"

class CImpactFx : public CScene2DObject
{
public:
  struct CBurst
  {
    CVector2 m_Position;
    float m_fStrength = 0.0f;
    int32_t m_iAge = 0;
  };

  bool IsVisible(const CDrawContext&) override { return false; }
  void Draw(const CDrawContext&) override {}
  void Clear() { m_lBursts.clear(); }

  std::vector<CBurst> m_lBursts;
};

class CFrictionFx : public CScene2DObject
{
public:
  struct CSpark
  {
    CVector2 m_Position;
    CVector2 m_Velocity;
    int32_t m_iAge = 0;
  };

  bool IsVisible(const CDrawContext&) override { return false; }
  void Draw(const CDrawContext&) override {}
  void Clear() { m_lSparks.clear(); }

  std::vector<CSpark> m_lSparks;
};
