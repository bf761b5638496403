#include "Objects/Kestrune_Object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_Level.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Serializer.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Str.h"
#include "Vantro/Utils.h"

namespace
{
// Layers that draw nothing in play, or that their level draws itself.
bool IsLayerKeptOutOfScene(int32_t layer)
{
  switch (layer)
  {
  case 0:
  case 9:
  case 11:
  case 16:
  case 17:
  case 26:
  case 31:
    return true;
  default:
    return false;
  }
}

bool IconLoaded(const CImageD3D& icon) { return icon.m_spTexture != nullptr && icon.m_iWidth > 0; }

// Which queue of the level, and its clock now.
CTimerQueue* TimerQueueOf(CLevel* level, bool tickQueue)
{
  if (!level)
    return nullptr;
  return tickQueue ? &level->m_TickTimers : &level->m_GameTimers;
}

int32_t ClockOf(bool tickQueue) { return tickQueue ? g_GameServices.m_iTickCounter : g_GameServices.GameClockFrames(); }
} // namespace

int32_t SnapToGrid(int32_t value, int32_t grid)
{
  if (grid <= 0)
    return value;
  const int32_t half = value < 0 ? -(grid / 2) : grid / 2;
  const int32_t c = value + half;
  return c - c % grid;
}

CObject::CObject() { m_uRuntimeFlags &= ~kObjectFlagEditSelected; }

// The level destroys bodies; the label image and lists free themselves.
CObject::~CObject() = default;

bool CObject::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  const CFloatRect& view = context.m_ViewRect;
  return view.right > x - 32.0f && view.left < x + 32.0f && view.bottom > y - 32.0f && view.top < y + 32.0f;
}

void CObject::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  const CObjectDef& def = GetDef();
  if (IconLoaded(def.m_EditIcon))
    DrawEditIcon(context, def.m_EditIcon, colour, 0.0f);
}

void CObject::CopyFrom(const CObject& source)
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Copy;
  serializer.m_pSourceObject = &source;
  serializer.m_pTargetObject = this;
  Serialize(serializer);
}

void CObject::Serialize(CSerializer& serializer)
{
  serializer.SerializeInt("id", &m_iId, 0);
  const int32_t shape = GetDef().m_iShape;
  if (shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition)
  {
    // The position is two members, not a pair: copy it by hand, since the
    // copy mode finds the source's member by its offset in the object.
    const CObject* source = static_cast<const CObject*>(serializer.m_pSourceObject);
    if (serializer.m_iMode == CSerializer::Mode_Copy)
    {
      if (source)
      {
        m_iX = source->m_iX;
        m_iY = source->m_iY;
      }
    }
    else
    {
      CIntPair position{m_iX, m_iY};
      serializer.SerializeIntPair("pos", &position, CIntPair{0, 0});
      m_iX = position.x;
      m_iY = position.y;
    }
  }
  switch (serializer.m_iMode)
  {
  case CSerializer::Mode_Copy:
  {
    const CObject* source = static_cast<const CObject*>(serializer.m_pSourceObject);
    if (source && source != this)
    {
      m_lImpulses = source->m_lImpulses;
      m_lSoundBindings = source->m_lSoundBindings;
    }
    break;
  }
  case CSerializer::Mode_Defaults:
    std::vector<CImpulse>().swap(m_lImpulses);
    std::vector<CSoundBinding>().swap(m_lSoundBindings);
    break;
  default:
    break;
  }
}

void CObject::Reset()
{
  m_iDisabled = m_iInitialDisabled;
  m_uRuntimeFlags &= ~(kObjectFlagHidden | kObjectFlagNoContact | kObjectFlagNoContactCalls | kObjectFlagEditWarning |
                       kObjectFlagEditMarked);
  if (m_iInitialHidden & 1)
    m_uRuntimeFlags |= kObjectFlagHidden;
  if (m_iInitialNoContact & 1)
    m_uRuntimeFlags |= kObjectFlagNoContact;
  m_pBody = nullptr;
}

CVector2& CObject::GetPosition(CVector2& out, const CVector2&) const
{
  if (m_pBody)
  {
    const b2Vec2& position = m_pBody->GetPosition();
    out.x = position.x * kPixelsPerMetre;
    out.y = position.y * kPixelsPerMetre;
  }
  else
  {
    out.x = static_cast<float>(m_iX);
    out.y = static_cast<float>(m_iY);
  }
  return out;
}

bool CObject::HasDisabledContactWith(const CBox2DBody& other) const
{
  if (!m_pBody || !other.m_pBody || !m_pLevel)
    return false;
  constexpr int kMaxContacts = 32;
  b2Contact* contacts[kMaxContacts];
  int count = 0;
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    if (contact->GetFixtureA()->GetBody() != other.m_pBody && contact->GetFixtureB()->GetBody() != other.m_pBody)
      continue;
    contacts[count++] = contact;
    if (count == kMaxContacts)
    {
      VASSERT(false && "more than 32 contacts with one body");
      break;
    }
  }
  for (int i = 0; i < count; ++i)
  {
    if (m_pLevel->m_ContactFlags.Has(contacts[i], kContactFlag_DisabledForTouch))
      return true;
  }
  return false;
}

CVector2 CObject::GetEmberTargetPos() const { return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}; }

int32_t CObject::GetLayerKey() const { return (GetDef().m_iDrawLayer << 16) | 0x80FF; }

CBodyTransform CObject::GetBodyTransform(const CObject& held) const
{
  CBodyTransform transform;
  VASSERT(held.m_pBody);
  if (!held.m_pBody)
    return transform;
  const b2Vec2& position = held.m_pBody->GetPosition();
  transform.m_Position = CVector2{position.x * kPixelsPerMetre, position.y * kPixelsPerMetre};
  transform.m_fAngle = held.m_pBody->GetAngle();
  return transform;
}

void CObject::OnEdited()
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Resolve;
  serializer.m_pTargetObject = this;
  Serialize(serializer);
  if (!m_pLevel)
    return;
  m_pLevel->m_Scene.Remove(this);
  AddToScene(m_pLevel->m_Scene);
}

bool CObject::EditHitTest(const CVector2& point) const
{
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (!IconLoaded(icon))
  {
    const float dx = point.x - x;
    const float dy = point.y - y;
    return dx * dx + dy * dy < 12.0f * 12.0f;
  }
  const float halfW = static_cast<float>(icon.m_iWidth) * 0.625f;
  const float halfH = static_cast<float>(icon.m_iHeight) * 0.625f;
  return point.x >= x - halfW && point.x < x + halfW && point.y >= y - halfH && point.y < y + halfH;
}

bool CObject::EditInRect(const CFloatRect& rect) const
{
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

CIntPoint CObject::GetEditOutlinePoint(const CVector2& direction) const
{
  const CImageD3D& icon = GetDef().m_EditIcon;
  const float radius = IconLoaded(icon) ? static_cast<float>(icon.m_iWidth) * 0.625f + 2.0f : 24.0f;
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  CVector2 unit{0.0f, 0.0f};
  if (length > 0.0f)
    unit = CVector2{direction.x / length, direction.y / length};
  return CIntPoint{static_cast<int32_t>(std::lround(static_cast<float>(m_iX) + unit.x * radius)),
                   static_cast<int32_t>(std::lround(static_cast<float>(m_iY) + unit.y * radius))};
}

CIntPoint CObject::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  if (GetDef().m_uTypeFlags & kObjectTypeNoGridSnap)
    return position;
  return CIntPoint{SnapToGrid(position.x, grid), SnapToGrid(position.y, grid)};
}

CIntPair CObject::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  VASSERT(false && "this kind cannot be resized");
  return CIntPair{SnapToGrid(size.x, grid), SnapToGrid(size.y, grid)};
}

CBodyTransform CObject::GetRotateHandle() const
{
  LogPrintF("Incorrect class set for object?", true);
  BreakIfDebugging();
  CBodyTransform handle;
  handle.m_Position = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  return handle;
}

void CObject::ListInputs(std::vector<std::string>& names) const
{
  const CObjectDef& def = GetDef();
  for (const CNameAlias& entry : def.m_lInputNames)
  {
    if (!entry.m_bHidden)
      names.push_back(entry.m_sName);
  }
  for (const CObjectAction& action : def.m_lArgActions)
    names.push_back(action.m_sInput);
  for (const CObjectAction& action : def.m_lPlainActions)
    names.push_back(action.m_sInput);
}

void CObject::ListOutputs(std::vector<std::string>& names) const
{
  for (const CNameAlias& entry : GetDef().m_lOutputs)
  {
    if (!entry.m_bHidden)
      names.push_back(entry.m_sName);
  }
}

void CObject::OnTimedEvent(int32_t, uint64_t)
{
  LogPrintF("Unhandled TimedEvent", true);
  BreakIfDebugging();
}

CVector2 CObject::GetFxChildEditPos(int32_t) const { return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}; }

void CObject::Flip() { VASSERT(false && "this kind cannot be mirrored"); }

bool CObject::SetAngle(int32_t)
{
  VASSERT(false && "this kind cannot be rotated");
  return false;
}

char* CObject::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, nullptr); }

std::shared_ptr<CObject> CObject::Clone() const
{
  std::shared_ptr<CObject> copy = CreateObjectById(m_iKind, m_pLevel);
  if (copy)
    copy->CopyFrom(*this);
  return copy;
}

void CObject::SendEmber(uint64_t data1, uint64_t data2, CObject* origin)
{
  if (!CanReceiveEmber(data1, data2, origin))
    return;
  if (!m_pLevel || m_pLevel->m_iActivityState != 9)
  {
    m_iDisabled = 0;
    return;
  }
  CVector2 from{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (origin)
    origin->CObject::GetPosition(from, from);
  SpawnFxToTarget(g_GameServices.m_pEmberFx, CVector3{from.x, from.y, 0.0f},
                  CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, 30, 2, 0, 0x2080FF, true, 0);
  m_pLevel->m_TickTimers.Schedule(*this, g_GameServices.m_iTickCounter + 30,
                                  static_cast<ObjectTimerCallback>(&CObject::ReceiveEmberTimer), 0);
}

uint32_t CObject::PostSoundEvent(const char* eventName)
{
  if (!m_pLevel || !m_pLevel->IsRunning())
  {
    VASSERT(false && "sound posted outside the running level states");
    return 0;
  }
  CKestrune_SoundHandler& handler = m_pLevel->m_SoundHandler;
  const bool soundOn = handler.m_pSound && !handler.m_pSound->m_bSoundOff;
  const uint32_t eventId = soundOn ? AK::SoundEngine::GetIDFromString(eventName) : 0;
  return handler.PostEvent(eventId, this);
}

std::shared_ptr<CSceneObject_FxSystemInstance> CObject::SpawnFx(CFxSystem* fx, const CVector3& point, int32_t layerKey,
                                                                 bool tickClock, int32_t seedOffset, bool cull,
                                                                 bool playSound)
{
  if (cull)
  {
    CVector3 view;
    g_GameServices.m_Camera.GetView(view, 0);
    const float z = view.z;
    const float sx = z * point.x - view.x;
    const float sy = z * point.y - view.y;
    const float margin = z * 512.0f;
    const float w = static_cast<float>(g_GameServices.m_iDisplayWidth);
    const float h = static_cast<float>(g_GameServices.m_iDisplayHeight);
    if (!(w > sx - margin && sx + margin > 0.0f && h > sy - margin && sy + margin > 0.0f))
      return nullptr;
  }
  std::shared_ptr<CSceneObject_FxSystemInstance> instance = MakeFxSystemInstance();
  instance->m_bTickClock = tickClock;
  instance->m_Position = CVector2{point.x, point.y};
  instance->m_fAngle = point.z;
  const uint32_t seed = static_cast<uint32_t>(g_GameServices.m_iTickCounter + m_iId + seedOffset);
  instance->m_Instance.Init(fx, seed, g_GameServices.m_pResourceHandler);
  instance->m_bFinished = false;
  instance->m_fScale = 1.0f;
  const int32_t startFrame = tickClock ? g_GameServices.m_iTickCounter : g_GameServices.GameClockFrames();
  instance->m_Instance.Start(startFrame, this, playSound);
  if (m_pLevel)
    m_pLevel->m_Scene.Add(instance, layerKey);
  return instance;
}

std::shared_ptr<CSceneObject_FxSystemInstance> CObject::SpawnFxToTarget(CFxSystem* fx, const CVector3& start,
                                                                         const CVector3& target, int32_t frames,
                                                                         int32_t curve, uint32_t, int32_t layerKey,
                                                                         bool tickClock, int32_t seedOffset)
{
  std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> instance = MakeFxSystemInstanceMoveToTarget();
  const int32_t startFrame = tickClock ? g_GameServices.m_iTickCounter : g_GameServices.GameClockFrames();
  instance->m_Target = CVector2{target.x, target.y};
  instance->m_fTargetAngle = target.z;
  instance->m_iStartFrame = startFrame;
  instance->m_iDuration = frames;
  instance->m_iCurve = curve;
  instance->m_bMoving = true;
  instance->m_bTickClock = tickClock;
  instance->m_Position = CVector2{start.x, start.y};
  instance->m_fAngle = start.z;
  const uint32_t seed = static_cast<uint32_t>(g_GameServices.m_iTickCounter + m_iId + seedOffset);
  instance->m_Instance.Init(fx, seed, g_GameServices.m_pResourceHandler);
  instance->m_bFinished = false;
  instance->m_fScale = 1.0f;
  if (fx && !fx->m_sSoundEvent.empty())
    instance->m_Instance.m_uPlayingId = PostSoundEvent(fx->m_sSoundEvent.c_str());
  for (CFxInstance::CEmitterState& emitter : instance->m_Instance.m_lEmitters)
  {
    emitter.m_iStartFrame = startFrame;
    emitter.m_bStopping = false;
  }
  if (m_pLevel)
    m_pLevel->m_Scene.Add(instance, layerKey);
  return instance;
}

void CObject::SetLabel(const char* text)
{
  const char* newText = text ? text : "";
  if (m_sLabel == newText)
    return;
  char buffer[256];
  snprintf(buffer, sizeof(buffer), "%s", newText);
  StrReplaceAll256(buffer, "|", "\n");
  if (g_GameServices.m_pFrontEndFont)
    g_GameServices.m_pFrontEndFont->RenderTextToImage(buffer, static_cast<int>(strlen(buffer)), m_LabelImage, 24, 0, 0,
                                                      nullptr);
  m_sLabel = newText;
}

void CObject::AddToScene(CScene2D& scene)
{
  const int32_t key = GetLayerKey();
  if (g_GameServices.m_bEditorGrayboxRendering)
  {
    if (key < 0x10000 || key > 0x20FFFF)
      return;
  }
  else if (IsLayerKeptOutOfScene(key >> 16))
    return;
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  VASSERT(self);
  if (self)
    scene.Add(self, key);
}

void CObject::RestartTimer(int32_t frames, bool tickQueue, ObjectTimerCallback callback, uint64_t argument)
{
  CTimerQueue* queue = TimerQueueOf(m_pLevel, tickQueue);
  if (!queue)
    return;
  queue->Cancel(*this, callback);
  queue->Schedule(*this, ClockOf(tickQueue) + frames, callback, argument);
}

namespace
{
const CTimer* FindTimer(const CTimerQueue* queue, int32_t id, ObjectTimerCallback callback)
{
  if (!queue)
    return nullptr;
  for (const CTimer& timer : queue->GetTimers())
  {
    if (timer.m_iObjectId == id && timer.m_pfnCallback == callback)
      return &timer;
  }
  return nullptr;
}
} // namespace

bool CObject::HasTimer(ObjectTimerCallback callback) const
{
  return FindTimer(TimerQueueOf(m_pLevel, true), m_iId, callback) ||
         FindTimer(TimerQueueOf(m_pLevel, false), m_iId, callback);
}

int32_t CObject::GetTimerFramesLeft(ObjectTimerCallback callback) const
{
  if (const CTimer* timer = FindTimer(TimerQueueOf(m_pLevel, true), m_iId, callback))
    return timer->m_iFrame - ClockOf(true);
  if (const CTimer* timer = FindTimer(TimerQueueOf(m_pLevel, false), m_iId, callback))
    return timer->m_iFrame - ClockOf(false);
  return 0;
}

void CObject::ScheduleAfterAnim(const CKestrune_AnimObject&, ObjectTimerCallback callback)
{
  // Staged: the game-side animation player gives the length of its last
  // queued animation; until it exists the delay is 0 with the assertion of
  // an animation index outside the list.
  VASSERT(false && "no queued animation");
  if (m_pLevel)
    m_pLevel->m_TickTimers.Schedule(*this, g_GameServices.m_iTickCounter, callback, 0);
}

bool CObject::IsEditSelected() const
{
  if (!g_GameServices.m_bEditorEnabled)
    return false;
  return (m_uRuntimeFlags & kObjectFlagEditSelected) != 0;
}

bool CObject::PassesViewFilter(const CDrawContext& context) const
{
  const bool selectedOrMarked = IsEditSelected() || (m_uRuntimeFlags & kObjectFlagEditMarked);
  const CLevel* edited = g_GameServices.m_pEdit ? g_GameServices.m_pEdit->m_pLevel : nullptr;
  if (selectedOrMarked && m_pLevel && m_pLevel == edited)
    return true;
  if (!selectedOrMarked && (m_uRuntimeFlags & kObjectFlagHidden) && context.m_iViewMode != 2 && context.m_iViewMode != 3)
  {
    const bool artUnderFilter = (context.m_uCategoryMask & kDrawMaskArtFilter) && m_iKind >= 113 && m_iKind <= 126;
    if (!artUnderFilter)
      return false;
  }
  return (GetDef().m_uCategory & context.m_uCategoryMask) != 0;
}

Color32 CObject::GetEditColor(const CDrawContext& context) const
{
  // Staged: the editor's tints come with the editor services; outside the
  // editor an object is drawn in its level's background colour.
  if (!g_GameServices.m_bEditorEnabled)
    return context.m_BackgroundColor;
  if (context.m_uCategoryMask & kDrawMaskAllWhite)
    return 0xFFFFFFFFu;
  if (IsEditSelected())
    return 0xFFE98256u;
  return context.m_BackgroundColor;
}

void CObject::DrawEditIcon(const CDrawContext& context, const CImageD3D& icon, Color32 colour, float angle) const
{
  if (!context.m_plScratchImages)
    return;
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if ((context.m_uCategoryMask & kDrawMaskFlatEdit) && angle == 0.0f)
  {
    const float halfW = static_cast<float>(icon.m_iWidth) * 0.625f;
    const float halfH = static_cast<float>(icon.m_iHeight) * 0.625f;
    FillRect(*context.m_plScratchImages, CRectF{centre.x - halfW, centre.y - halfH, centre.x + halfW, centre.y + halfH},
             CDrawParams(DrawMode_Alpha, colour));
    return;
  }
  CDrawParams params(DrawMode_Alpha, colour, const_cast<CImageD3D*>(&icon));
  DrawImage(*context.m_plScratchImages, centre, params, CVector2{1.25f, 1.25f}, angle);
}

char* CObject::FormatEditLabel(char (&buffer)[256], const char* text) const
{
  const char* name = GetScriptName();
  if (!name || !*name)
    name = text;
  const std::string& display = GetDef().m_sDisplayName;
  if (name && *name)
    snprintf(buffer, sizeof(buffer), "%s %s #%i", display.c_str(), name, m_iId);
  else
    snprintf(buffer, sizeof(buffer), "%s #%i", display.c_str(), m_iId);
  return buffer;
}

void CObject_PickupBase::HitStop()
{
  CSlowMotionControl& control = g_GameServices.m_SlowMotion;
  CSlowMotionControl::CRequest* request = control.Find(m_iId);
  if (!request)
  {
    control.m_lRequests.push_back(CSlowMotionControl::CRequest{0.0f, -1});
    request = &control.m_lRequests.back();
  }
  request->m_fScale = 0.0f;
  request->m_iKey = m_iId;
  if (control.m_fTargetScale > 0.0f)
  {
    control.m_fCurrentScale = 0.0f;
    control.m_fTargetScale = 0.0f;
  }
  // The tick queue runs at time scale 0, so the freeze lasts 10 frames.
  if (m_pLevel)
    m_pLevel->m_TickTimers.Schedule(*this, g_GameServices.m_iTickCounter + 10,
                                    static_cast<ObjectTimerCallback>(&CObject_PickupBase::ReleaseHitStop), 0);
}

void CObject_PickupBase::ReleaseHitStop(uint64_t) { g_GameServices.m_SlowMotion.Release(m_iId, false); }
