#pragma once
// The two effects every level owns and draws on its effects layer: the
// flashes where the ball strikes a bumper (CImpactFx) and the sparks where it
// grinds along a rail (CFrictionFx). Whoever causes one appends a record to
// the list during the step; drawing fades the records on the tick counter
// and drops each once its end tick has passed.

#include <cstdint>
#include <memory>
#include <vector>

#include "Scene2D.h"
#include "Vantro/Matrix.h"

class CImageD3D;

// Both images load with these flags.
constexpr uint32_t kLevelFxImageFlags = 0x200;

// How far a record is through its life, 0 to 1: 0 up to its start tick, 1
// from its end tick on.
float FxRecordProgress(int32_t now, int32_t endTick, int32_t duration);

class CImpactFx : public CScene2DObject
{
public:
  struct CImpact
  {
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fAngle = 0.0f;    // radians
    float m_fStrength = 0.0f; // 0 to 1, scales the opacity
    int32_t m_iEndTick = 0;
    int32_t m_iDuration = 0;  // ticks
  };

  void Draw(const CSceneView& view) override;
  // Loads "fx/impact" (when a resource handler is there) and empties the list.
  void SetUp();
  void Add(const CVector2& point, float angle, float strength, int32_t now, int32_t duration);

  std::shared_ptr<CImageD3D> m_spImage;
  std::vector<CImpact> m_lImpacts;
};

class CFrictionFx : public CScene2DObject
{
public:
  struct CSpark
  {
    float m_fX0 = 0.0f; // start
    float m_fY0 = 0.0f;
    float m_fX1 = 0.0f; // target
    float m_fY1 = 0.0f;
    float m_fVx = 0.0f; // drift per unit of progress
    float m_fVy = 0.0f;
    int32_t m_iEndTick = 0;
    int32_t m_iDuration = 0; // ticks
  };

  // The centre of a spark at a progress of r.
  static CVector2 SparkCentre(const CSpark& spark, float r);

  void Draw(const CSceneView& view) override;
  // Loads "fx/rail_fx" (when a resource handler is there) and empties the list.
  void SetUp();

  std::shared_ptr<CImageD3D> m_spImage;
  std::vector<CSpark> m_lSparks;
};
