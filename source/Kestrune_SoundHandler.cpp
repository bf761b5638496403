/*
 * Places the sounds of one level's objects around a listener and tells the sound engine about
 * them. Posting comes first: an object gets an entry and an engine id on first use, is placed, and
 * then the event starts. Update then runs over entries and shared emitters, turning the camera
 * into a listener frame and each object's point into a position from that frame. SoundOn gates the
 * calls into the engine, while the lists of entries, emitters and cached parameters are kept up
 * either way. Clear gives the ids back and must run before the sound pointer is dropped.
 */
#include "Kestrune_SoundHandler.h"

#include <algorithm>
#include <cmath>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
// Indexed by an area's reverb type less one, so the order must follow types 1 to 4.
constexpr uint32_t kRoomBuses[4] = {kSoundAuxRoomStoneBig, kSoundAuxRoomStoneMed, kSoundAuxRoomStoneSmall,
                                    kSoundAuxRoomWoodMed};
// Distance of a sound inside the listener box, and how much farther it gets
// per pixel outside it; screen pixels to sound units.
constexpr float kBaseDistance = 1000.0f;
constexpr float kDistancePerPixel = 2.5f;
constexpr float kUnitsPerScreenPixel = 2.5f;
constexpr int kMaxEmitterPositions = 128;

// The cast through int64_t extends the sign: -1 becomes 0xFFFFFFFFFFFFFFFF. A negative id
// therefore compares as a huge unsigned one and passes the test against 4 below.
AkGameObjectID EngineId(int32_t id) { return static_cast<AkGameObjectID>(static_cast<int64_t>(id)); }

// Ids 0 to 4 are the application's: the handler never registers them.
bool IsHandlersId(int32_t id) { return EngineId(id) > 4; }

// Ids wrap around like the 32-bit sums they are.
int32_t AddIds(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Unsigned arithmetic is used because signed overflow is undefined in C++.
int32_t SubIds(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Kinds that make a shared emitter pass false as the last argument of SetMultiplePositions; see
// UpdateEmitterPositions.
bool IsFlipperOrArea(int32_t kind)
{
  switch (kind)
  {
  case ObjectKind_SoundArea:
  case ObjectKind_FlipperBasic:
  case ObjectKind_FlipperFlat:
  case ObjectKind_FlipperRune:
  case ObjectKind_FlipperLock:
  case ObjectKind_FlipperStomp:
  case ObjectKind_FlipperCurved:
  case ObjectKind_FlipperTrapdoor:
    return true;
  default:
    return false;
  }
}

// A level's origin: the centre of its bounds less its place on the world map.
CVector2 LevelOrigin(const CLevel* level)
{
  CVector2 origin;
  // A level without a map area counts as lying at the origin (0, 0).
  if (!level || !level->m_pMapArea)
    return origin;
  // The halving is done in integers before the conversion: bounds 0 and 101 with a map place of 20
  // give 50 - 20 = 30, not 30.5.
  origin.x = static_cast<float>((level->m_iMinX + level->m_iMaxX) / 2 - level->m_pMapArea->m_iX);
  origin.y = static_cast<float>((level->m_iMinY + level->m_iMaxY) / 2 - level->m_pMapArea->m_iY);
  return origin;
}

// Zero inside the box or on its edge. For a box from (0, 0) to (100, 100) the point (130, 140)
// gives dx 30, dy 40 and a distance of 50.
float DistanceToBox(const CVector2& p, const CVector2& boxMin, const CVector2& boxMax)
{
  float dx = std::max({boxMin.x - p.x, 0.0f, p.x - boxMax.x});
  float dy = std::max({boxMin.y - p.y, 0.0f, p.y - boxMax.y});
  return std::sqrt(dx * dx + dy * dy);
}
} // namespace

int32_t CKestrune_SoundHandler::BaseIdOfLevel(const char* levelName)
{
  // djb2 over the name with ASCII letters lower-cased; bytes count as signed
  // chars, as on the platform the ids were first made on.
  uint32_t h = 5381;
  for (const char* p = levelName ? levelName : ""; *p; ++p)
  {
    char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  // Taking the seed off again makes a null name, which skips the loop, give base 0. For "A" the
  // sum is 5381 * 33 + 97 = 177670, and the base is 172289.
  return static_cast<int32_t>(h - 5381);
}

// Must be true before Register or Unregister is called, since both use m_pSound without a test.
bool CKestrune_SoundHandler::SoundOn() const { return m_pSound && !m_pSound->m_bSoundOff; }

void CKestrune_SoundHandler::Register(int32_t id, const CObject* owner)
{
  // The engine is given the owner's type name, so objects of one kind share a name there and
  // differ only by id.
  AKRESULT result = AK::SoundEngine::RegisterGameObj(EngineId(id), GetObjectDef(owner->m_iKind).m_pTypeName);
  ++m_pSound->m_iRegisteredObjects;
  VASSERT(result == AK_Success);
}

void CKestrune_SoundHandler::Unregister(int32_t id)
{
  AKRESULT result = AK::SoundEngine::UnregisterGameObj(EngineId(id));
  // The count moves whatever the engine answers, so it stays right only while every Unregister
  // pairs with one Register.
  --m_pSound->m_iRegisteredObjects;
  VASSERT(result == AK_Success);
}

CKestrune_SoundHandler::CEntry& CKestrune_SoundHandler::GetGameObject(CObject* object)
{
  for (CEntry& entry : m_lObjects)
  {
    if (entry.m_pObject == object)
      return entry;
  }
  CEntry entry;
  // The main ball takes the fixed id 2 instead of base plus object id. That id is not above 4, so
  // the entry is made here but nothing is registered for it.
  bool mainBall = object->m_pLevel && object->m_pLevel->m_pMainBall == object;
  entry.m_iId = mainBall ? kSoundObjectMainBall : AddIds(object->m_iId, m_iBaseId);
  entry.m_pObject = object;
  m_lObjects.push_back(entry);
  if (IsHandlersId(entry.m_iId) && SoundOn())
    Register(entry.m_iId, object);
  return m_lObjects.back();
}

uint32_t CKestrune_SoundHandler::PostEvent(uint32_t eventId, CObject* object)
{
  if (!object->m_pLevel || !object->m_pLevel->IsRunning())
  {
    VASSERT(!"a sound posted on a level that is not running");
    return AK_INVALID_PLAYING_ID;
  }
  // An index is held instead of the reference because UpdateAuxSends goes through GetGameObject
  // again, and an index stays good even when the vector moves its storage.
  size_t index = &GetGameObject(object) - m_lObjects.data();
  // Only an object not yet placed needs this: its room sends and position must reach the engine
  // before the event starts, or the sound would begin without them. After that Update keeps the
  // position current.
  if (!m_lObjects[index].m_bPositioned)
  {
    UpdateAuxSends(object);
    CVector3 position = ComputeEmitterPosition(object);
    if (SoundOn())
      m_pSound->SetPosition(EngineId(m_lObjects[index].m_iId), position.x, position.y, position.z);
    m_lObjects[index].m_bPositioned = 1;
  }
  if (!SoundOn())
    return kSoundOffPlayingId;
  return AK::SoundEngine::PostEvent(eventId, EngineId(m_lObjects[index].m_iId), 0, nullptr, nullptr, 0, nullptr,
                                    AK_INVALID_PLAYING_ID);
}

void CKestrune_SoundHandler::RemoveObject(CObject* object)
{
  // Only the object's own entry goes. Its places in shared emitters are given up through
  // RemoveFromSharedEvent, with the playing id.
  auto found = std::find_if(m_lObjects.begin(), m_lObjects.end(), [&](const CEntry& e) { return e.m_pObject == object; });
  if (found == m_lObjects.end())
    return;
  if (IsHandlersId(found->m_iId) && SoundOn())
  {
    AK::SoundEngine::PostEvent(kSoundEventStopObject, EngineId(found->m_iId));
    Unregister(found->m_iId);
  }
  m_lObjects.erase(found);
}

uint32_t CKestrune_SoundHandler::PostSharedEvent(CObject* object, uint32_t eventId)
{
  const int32_t frame = g_GameServices.m_iFrameNumber;
  for (CEmitter& emitter : m_lEmitters)
  {
    // Sharing needs the same event and the same frame number; the same event one frame later
    // starts a new emitter.
    if (emitter.m_uEventId != eventId || emitter.m_iFrame != frame)
      continue;
    // An object that posts twice in the frame still gets one position. A joiner's position reaches
    // the engine with the next Update, as nothing is sent here.
    if (std::find(emitter.m_lObjects.begin(), emitter.m_lObjects.end(), object) == emitter.m_lObjects.end())
      emitter.m_lObjects.push_back(object);
    return emitter.m_uPlayingId;
  }
  m_iEmitterCounter = AddIds(m_iEmitterCounter, 1);
  CEmitter& emitter = m_lEmitters.emplace_back();
  // Emitters count down from the base while objects add their id to it: with base 1000 the first
  // emitters get 999 and 998, and object 7 gets 1007. The counter is not reset by Clear.
  emitter.m_iId = SubIds(m_iBaseId, m_iEmitterCounter);
  emitter.m_uEventId = eventId;
  emitter.m_iFrame = frame;
  emitter.m_lObjects.push_back(object);
  if (SoundOn())
    Register(emitter.m_iId, object);
  // Positions go out before the post so that the sound starts in place. The frame is computed from
  // the first object's level and serves the whole emitter.
  UpdateEmitterPositions(emitter, ComputeListenerFrame(emitter.m_lObjects.front()));
  emitter.m_uPlayingId = SoundOn() ? AK::SoundEngine::PostEvent(eventId, EngineId(emitter.m_iId), 0, nullptr, nullptr, 0,
                                                                nullptr, AK_INVALID_PLAYING_ID)
                                   : kSoundOffPlayingId;
  return emitter.m_uPlayingId;
}

void CKestrune_SoundHandler::RemoveFromSharedEvent(CObject* object, uint32_t playingId)
{
  auto emitter = std::find_if(m_lEmitters.begin(), m_lEmitters.end(),
                              [&](const CEmitter& e) { return e.m_uPlayingId == playingId; });
  if (emitter == m_lEmitters.end())
  {
    VASSERT(!"no shared sound plays with this id");
    return;
  }
  std::erase(emitter->m_lObjects, object);
  // The sound plays on while other objects still share it; the last one to leave stops it and
  // frees the id.
  if (!emitter->m_lObjects.empty())
    return;
  if (SoundOn())
  {
    AK::SoundEngine::PostEvent(kSoundEventStopObject, EngineId(emitter->m_iId));
    Unregister(emitter->m_iId);
  }
  m_lEmitters.erase(emitter);
}

bool CKestrune_SoundHandler::SetCachedRTPC(uint32_t parameter, double value, CObject* object)
{
  for (CCachedParameter& cached : m_lParameterCache)
  {
    if (cached.m_uParameter != parameter || cached.m_pObject != object)
      continue;
    // With a NaN on either side the cached value is kept and the answer is false. A plain
    // comparison would report a change on every call, as NaN equals nothing.
    if (cached.m_dValue == value || std::isunordered(cached.m_dValue, value))
      return false;
    cached.m_dValue = value;
    return true;
  }
  m_lParameterCache.push_back(CCachedParameter{parameter, object, value});
  return true;
}

void CKestrune_SoundHandler::UpdateAuxSends(CObject* object)
{
  CLevel* level = object->m_pLevel;
  // Leaving here also keeps the division by the area count below from dividing by zero. Sends set
  // earlier stay as they were.
  if (!level || level->m_lSoundAreas.empty())
    return;
  CVector2 position;
  // The qualified name calls CObject's own version whatever the object's class defines, so the
  // rooms are weighed at that point and not at the one used for placing the sound.
  object->CObject::GetPosition(position, position);
  float rooms[4] = {};
  float indoor = 0.0f;
  for (const CObject_Sound_Area* area : level->m_lSoundAreas)
  {
    float weight = area->GetVolumeAt(position);
    // An area with another reverb type feeds no room, yet it still counts in the divisor and can
    // add to the indoor value.
    if (area->m_iReverbType >= 1 && area->m_iReverbType <= 4)
      rooms[area->m_iReverbType - 1] += weight;
    if (area->m_bIndoor)
      indoor += weight;
  }
  // Over all the level's areas, not only those that reach the object.
  const float count = static_cast<float>(level->m_lSoundAreas.size());
  // With four areas of which one, of type 2, weighs 0.8 at the object, rooms[1] becomes 0.8 / 4 =
  // 0.2 and the others 0.
  for (int t = 0; t < 4; ++t)
  {
    rooms[t] /= count;
    SetCachedRTPC(kRoomBuses[t], rooms[t], object);
  }
  indoor /= count;
  // Makes the entry, and registers it when sound is on, if the object has none yet; the engine
  // calls below need the id.
  const int32_t id = GetGameObject(object).m_iId;
  if (SoundOn())
  {
    AkAuxSendValue sends[4];
    for (int t = 0; t < 4; ++t)
    {
      sends[t].listenerID = 0;
      sends[t].auxBusID = kRoomBuses[t];
      sends[t].fControlValue = rooms[t];
    }
    AKRESULT result = AK::SoundEngine::SetGameObjectAuxSendValues(EngineId(id), sends, 4);
    VASSERT(result == AK_Success);
    result = AK::SoundEngine::SetRTPCValue(kSoundParameterIndoor, indoor, EngineId(id), 0, AkCurveInterpolation_Linear,
                                           false);
    VASSERT(result == AK_Success);
  }
  SetCachedRTPC(kSoundParameterIndoor, indoor, object);
}

CKestrune_SoundHandler::CListenerFrame CKestrune_SoundHandler::ListenerFrameOf(const CVector3& camera,
                                                                               const CIntPoint& displaySize,
                                                                               int boxScalePercent)
{
  CListenerFrame frame;
  // Written as a negation so that a NaN scale is refused too, along with zero and negative ones;
  // the divisions below rely on it.
  if (!(camera.z > 0.0f))
    return frame;
  const float w = static_cast<float>(displaySize.x);
  const float h = static_cast<float>(displaySize.y);
  frame.m_bValid = true;
  frame.m_Camera = camera;
  // Camera x and y are in screen pixels, so dividing by the scale gives level pixels. Camera (200,
  // 100) at scale 2 on an 800 by 600 display has its centre at (300, 200); a box scale of 50 gives
  // half sizes 100 and 75.
  frame.m_Centre.x = (camera.x + w / 2.0f) / camera.z;
  frame.m_Centre.y = (camera.y + h / 2.0f) / camera.z;
  // The view rectangle shrunk about the centre.
  const float scale = static_cast<float>(boxScalePercent) / 100.0f;
  const float halfW = w / 2.0f / camera.z * scale;
  const float halfH = h / 2.0f / camera.z * scale;
  frame.m_BoxMin = CVector2{frame.m_Centre.x - halfW, frame.m_Centre.y - halfH};
  frame.m_BoxMax = CVector2{frame.m_Centre.x + halfW, frame.m_Centre.y + halfH};
  return frame;
}

CVector3 CKestrune_SoundHandler::EmitterPositionOf(const CVector2& point, const CListenerFrame& frame, int rangeOfArea)
{
  // Without a camera there is no listener: straight ahead at the base distance.
  if (!frame.m_bValid)
    return CVector3{0.0f, 0.0f, kBaseDistance};
  float d = DistanceToBox(point, frame.m_BoxMin, frame.m_BoxMax);
  // The offset from the centre is taken back to screen pixels and then to sound units; y changes
  // sign because it grows downwards on the screen. At scale 2 a point 30 right of and 40 above the
  // centre gives x 150 and y 200.
  float x = (point.x - frame.m_Centre.x) * frame.m_Camera.z * kUnitsPerScreenPixel;
  float y = -(point.y - frame.m_Centre.y) * frame.m_Camera.z * kUnitsPerScreenPixel;
  // A sound area's range is the distance outside the box at which r has doubled: d equal to the
  // range gives 2000. Otherwise d = 400 gives 2000.
  float r = rangeOfArea > 0 ? kBaseDistance + d * kBaseDistance / static_cast<float>(rangeOfArea)
                            : kBaseDistance + kDistancePerPixel * d;
  float flat = x * x + y * y;
  // The depth puts the point on the sphere of radius r, so the distance is r exactly: x 150, y 200
  // and r 1000 leave a depth of about 968.
  if (r * r >= flat)
    return CVector3{x, y, std::sqrt(r * r - flat)};
  // The screen offset alone is longer than r, so it is shortened to r with its direction kept and
  // no depth: (3000, 4000) with r 2000 becomes (1200, 1600, 0). The length cannot be zero here.
  float length = std::sqrt(flat);
  return CVector3{x * r / length, y * r / length, 0.0f};
}

CKestrune_SoundHandler::CListenerFrame CKestrune_SoundHandler::ComputeListenerFrame(CObject* object)
{
  CVector3 camera;
  GetGameState().m_Camera.GetView(camera, 1);
  if (camera.z == 0.0f)
  {
    VASSERT(!"a sound placed before the camera exists");
    return CListenerFrame();
  }
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  // The camera belongs to the current level. For an object of another level it is moved by the
  // difference of the origins, times the scale because it is in screen pixels: 100 apart at scale
  // 2 shifts it by 200. Update needs no such step.
  if (current && object->m_pLevel && object->m_pLevel != current)
  {
    CVector2 to = LevelOrigin(object->m_pLevel);
    CVector2 from = LevelOrigin(current);
    camera.x += (to.x - from.x) * camera.z;
    camera.y += (to.y - from.y) * camera.z;
  }
  return ListenerFrameOf(camera, CIntPoint{g_GameServices.m_iDisplayWidth, g_GameServices.m_iDisplayHeight},
                         g_GameServices.m_iListenerBoxScale);
}

CVector3 CKestrune_SoundHandler::ComputeEmitterPosition(CObject* object)
{
  CListenerFrame frame = ComputeListenerFrame(object);
  CVector2 point;
  object->GetPosition(point, frame.m_Centre);
  return EmitterPositionOf(point, frame);
}

void CKestrune_SoundHandler::UpdateObjectPosition(CEntry& entry, const CListenerFrame& frame)
{
  CVector2 point;
  entry.m_pObject->GetPosition(point, frame.m_Centre);
  CVector3 position = EmitterPositionOf(point, frame);
  if (SoundOn())
    m_pSound->SetPosition(EngineId(entry.m_iId), position.x, position.y, position.z);
  // Set with sound off as well; PostEvent then skips its own first placing.
  entry.m_bPositioned = 1;
}

void CKestrune_SoundHandler::UpdateEmitterPositions(CEmitter& emitter, const CListenerFrame& frame)
{
  if (emitter.m_lObjects.empty())
    return;
  VASSERT(emitter.m_lObjects.size() <= 127);
  CVector3 positions[kMaxEmitterPositions];
  // Objects past the array's size get no position, which keeps the writes below within it.
  const int count = static_cast<int>(std::min<size_t>(emitter.m_lObjects.size(), kMaxEmitterPositions));
  bool directions = false;
  for (int i = 0; i < count; ++i)
  {
    const CObject* object = emitter.m_lObjects[static_cast<size_t>(i)];
    CVector2 point;
    object->GetPosition(point, frame.m_Centre);
    int range = 0;
    // The kind is tested before the cast, since only a sound area has a range. A range of 0 falls
    // back to the fixed rate per pixel.
    if (object->m_iKind == ObjectKind_SoundArea)
      range = static_cast<const CObject_Sound_Area*>(object)->m_iRange;
    positions[i] = EmitterPositionOf(point, frame, range);
    // One flipper or area among the objects decides the mode for the whole emitter.
    directions = directions || IsFlipperOrArea(object->m_iKind);
  }
  if (SoundOn())
    m_pSound->SetMultiplePositions(EngineId(emitter.m_iId), positions, count, !directions);
}

void CKestrune_SoundHandler::Update(const CVector3& camera, const CIntPoint& displaySize)
{
  const CListenerFrame frame = ListenerFrameOf(camera, displaySize, g_GameServices.m_iListenerBoxScale);
  // Goes by index because UpdateAuxSends calls GetGameObject, which can append to this vector.
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    UpdateObjectPosition(m_lObjects[i], frame);
    CObject* object = m_lObjects[i].m_pObject;
    if (GetObjectDef(object->m_iKind).m_uTypeFlags & kObjectTypeRefreshRoomSends)
      UpdateAuxSends(object);
  }
  // Runs backwards so that erasing an emitter moves only those already visited.
  for (size_t i = m_lEmitters.size(); i-- > 0;)
  {
    CEmitter& emitter = m_lEmitters[i];
    // The engine answers event 0 for a playing id it no longer knows, which means the sound has
    // ended. While sound is off the query is skipped and the emitters are dropped.
    if (!SoundOn() || AK::SoundEngine::Query::GetEventIDFromPlayingID(emitter.m_uPlayingId) == 0)
    {
      if (SoundOn())
        Unregister(emitter.m_iId);
      m_lEmitters.erase(m_lEmitters.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    UpdateEmitterPositions(emitter, frame);
  }
  UpdateDebugFocus();
}

void CKestrune_SoundHandler::UpdateDebugFocus()
{
  m_pDebugFocus = nullptr;
  const CEdit* edit = g_GameServices.m_pEdit;
  const CLevel* level = edit ? edit->m_pLevel : nullptr;
  if (!level)
    return;
  // With nothing or several objects selected the overlay follows the main ball.
  if (edit->m_Selection.m_lSelected.size() != 1)
  {
    m_pDebugFocus = level->m_pMainBall;
    return;
  }
  // The id's flag bits choose where to look: runtime objects first, then the level's own, then the
  // map level's, whose flag is masked off before the search.
  const int32_t id = edit->m_Selection.m_lSelected[0];
  if (id <= 0)
    VASSERT(!"a selected object without an id");
  else if (id & kObjectIdRuntime)
    m_pDebugFocus = level->FindRuntimeById(id, true);
  else if (!(id & kObjectIdMapLevel))
    m_pDebugFocus = level->FindById(id, true);
  else if (!level->m_spMapLevel)
    VASSERT(!"a map-level object selected without a map level");
  else
    m_pDebugFocus = level->m_spMapLevel->FindById(id & ~kObjectIdMapLevel, true);
}

void CKestrune_SoundHandler::Clear()
{
  if (SoundOn())
  {
    for (const CEntry& entry : m_lObjects)
    {
      // The main ball's fixed id is neither stopped nor unregistered here, as this handler did not
      // register it.
      if (!IsHandlersId(entry.m_iId))
        continue;
      AK::SoundEngine::StopAll(EngineId(entry.m_iId));
      Unregister(entry.m_iId);
    }
    for (const CEmitter& emitter : m_lEmitters)
    {
      AK::SoundEngine::StopAll(EngineId(emitter.m_iId));
      Unregister(emitter.m_iId);
    }
  }
  m_lObjects.clear();
  m_lEmitters.clear();
  m_lParameterCache.clear();
  // The focus was one of the level's objects, which go with the reset.
  m_pDebugFocus = nullptr;
  // Comes last because SoundOn and Unregister read the pointer. From here on SoundOn is false
  // until one is set again.
  m_pSound = nullptr;
}
