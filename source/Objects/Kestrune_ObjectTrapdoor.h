#pragma once
// The trapdoor (kind 39): two short kinematic doors meeting in the middle
// that swing down while either flipper button is held, or for a while after
// "open", so that the ball falls through, and swing back up when let go.

#include <cstdint>
#include <memory>

#include "Objects/Kestrune_Object.h"

class CDrawContext;
class CImageD3D;
class CObjectDef;

// Each door's pivot lies this far beside and below the position, its tip
// this far back towards the middle (pixels): a 24 px gap between the tips.
constexpr float kTrapdoorPivotX = 44.0f;
constexpr float kTrapdoorPivotY = 4.0f;
constexpr float kTrapdoorLength = 32.0f;
constexpr float kTrapdoorRadius = 12.0f;
// Radians per tick while opening and while closing.
constexpr float kTrapdoorOpenStep = 0.36f;
constexpr float kTrapdoorCloseStep = 0.1f;
constexpr int32_t kTrapdoorDefaultOpenDuration = 60;
// The drawn door is this wide.
constexpr float kTrapdoorDrawWidth = 56.0f;

// Kind 39 "flipper_trapdoor".
class CObject_Flipper_Trapdoor : public CObject
{
public:
  ~CObject_Flipper_Trapdoor() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "disabled", "draworder", "open_duration".
  void Serialize(CSerializer& serializer) override;
  // The level's world was rebuilt: the doors it held are gone with it.
  void Reset() override;
  // The images and the two doors, closed.
  void Create() override;
  // The doors go with the object while its world lives on.
  void OnDestroy() override;
  // Before the physics step: each door one step nearer open or closed.
  void Tick() override;
  void OnFlipPress(int32_t side) override;
  void OnFlipRelease(int32_t side) override;

  // Open while a flipper button is held or for the open duration after
  // "open"; never while disabled or while the flipper input is blocked.
  bool IsOpen() const;
  void InputOpen();

  // The doors' turns away from closed (radians): the right one turns
  // towards -pi/2, the left one towards +pi/2.
  float GetRightAngle() const;
  float GetLeftAngle() const;

  int32_t m_iDrawOrder = 13;
  int32_t m_iOpenDuration = kTrapdoorDefaultOpenDuration; // ticks
  b2Body* m_pRightDoor = nullptr;
  b2Body* m_pLeftDoor = nullptr;
  CVector2 m_RightAnchor; // pixels, taken after creation
  CVector2 m_LeftAnchor;
  bool m_bOpened = false; // "open" came at least once
  int32_t m_iOpenTick = 0;
  bool m_bUp = false; // "onflip" was fired and "onrelease" not yet
  std::shared_ptr<CImageD3D> m_spLeftDisabledImage;
  std::shared_ptr<CImageD3D> m_spRightDisabledImage;
  std::shared_ptr<CImageD3D> m_spLeftImage;
  std::shared_ptr<CImageD3D> m_spRightImage;

private:
  void DestroyDoors();
};

void DescribeTrapdoor(CObjectDef& def);
