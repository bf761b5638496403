#pragma once
// The level's side of the sound engine. Each sounding world object gets its
// own game object in the engine, registered on first use and placed every
// frame on a sphere around the listener: at distance 1000 while the object
// is inside the listener box (the view shrunk about its centre), farther by
// 2.5 per pixel outside it, in the direction of its place on the screen.
// One event posted by several objects in one frame plays once, on a shared
// emitter with a position per object. The level's sound areas give each
// object its four room sends and its "Indoor" value. The handler keeps the
// last value of every game parameter set through it, for the sound overlay.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Matrix.h"

class CObject;
class CSound_Wwise;

// Sound ids the handler uses itself.
constexpr uint32_t kSoundAuxRoomStoneBig = 0x7255a69b;   // reverb type 1
constexpr uint32_t kSoundAuxRoomStoneMed = 0x463090bb;   // reverb type 2
constexpr uint32_t kSoundAuxRoomStoneSmall = 0xb361e6fc; // reverb type 3
constexpr uint32_t kSoundAuxRoomWoodMed = 0xa0dc4d1b;    // reverb type 4
constexpr uint32_t kSoundParameterIndoor = 340398852;
// Posted on a game object just before the handler unregisters it.
constexpr uint32_t kSoundEventStopObject = 644488375;
// What the posts answer while sound is off.
constexpr uint32_t kSoundOffPlayingId = 0xFFFFFFFF;
// The fixed game object of every level's main ball.
constexpr int32_t kSoundObjectMainBall = 2;

class CKestrune_SoundHandler
{
public:
  struct CEntry
  {
    int32_t m_iId = 0; // widened with its sign to the engine's 64-bit id
    CObject* m_pObject = nullptr;
    uint8_t m_bPositioned = 0;
  };

  struct CEmitter
  {
    int32_t m_iId = 0;
    std::vector<CObject*> m_lObjects;
    uint32_t m_uEventId = 0;
    uint32_t m_uPlayingId = 0;
    int32_t m_iFrame = 0;
  };

  struct CCachedParameter
  {
    uint32_t m_uParameter = 0;
    CObject* m_pObject = nullptr; // null for a global value
    double m_dValue = 0.0;
  };

  // The listener of one level's view: the camera, the listener centre c and
  // box B in level pixels. Invalid before a camera exists.
  struct CListenerFrame
  {
    bool m_bValid = false;
    CVector3 m_Camera;
    CVector2 m_Centre;
    CVector2 m_BoxMin;
    CVector2 m_BoxMax;
  };

  // The entry of an object, made (and for ids outside 0 to 4 registered)
  // when missing. The reference lasts until the next entry is made.
  CEntry& GetGameObject(CObject* object);
  // 0 on a level that is not running; kSoundOffPlayingId while sound is off.
  uint32_t PostEvent(uint32_t eventId, CObject* object);
  void RemoveObject(CObject* object);
  uint32_t PostSharedEvent(CObject* object, uint32_t eventId);
  void RemoveFromSharedEvent(CObject* object, uint32_t playingId);
  // Whether the value is new or changed; only records it.
  bool SetCachedRTPC(uint32_t parameter, double value, CObject* object);
  void UpdateAuxSends(CObject* object);
  // Once per frame for every shown level, with the camera already shifted
  // into this level.
  void Update(const CVector3& camera, const CIntPoint& displaySize);
  // The level is reset or rebuilt: everything goes and the handler detaches.
  void Clear();

  CListenerFrame ComputeListenerFrame(CObject* object);
  CVector3 ComputeEmitterPosition(CObject* object);
  void UpdateObjectPosition(CEntry& entry, const CListenerFrame& frame);
  void UpdateEmitterPositions(CEmitter& emitter, const CListenerFrame& frame);

  // The listener frame of a camera (x, y, scale z) and display size.
  static CListenerFrame ListenerFrameOf(const CVector3& camera, const CIntPoint& displaySize, int boxScalePercent);
  // Where a world point sounds; rangeOfArea > 0 uses a sound area's range
  // instead of the 2.5 per pixel. Straight ahead at 1000 without a frame.
  static CVector3 EmitterPositionOf(const CVector2& point, const CListenerFrame& frame, int rangeOfArea = 0);
  // The base of a level's game-object ids.
  static int32_t BaseIdOfLevel(const char* levelName);

  CSound_Wwise* m_pSound = nullptr; // null while detached
  int32_t m_iBaseId = 0;
  std::vector<CEntry> m_lObjects;
  std::vector<CEmitter> m_lEmitters;
  int32_t m_iEmitterCounter = 0;
  CObject* m_pDebugFocus = nullptr;
  std::vector<CCachedParameter> m_lParameterCache;

private:
  bool SoundOn() const;
  void Register(int32_t id, const CObject* owner);
  void Unregister(int32_t id);
  void UpdateDebugFocus();
};
