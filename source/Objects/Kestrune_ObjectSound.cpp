// Sound points and sound areas: shared emitters through the level's sound
// handler, started with the level or by "start", stopped at once by "stop".
#include "Objects/Kestrune_ObjectSound.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_SoundHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Sound_Wwise.h"

// Indexed by the area's reverb type, so the order is part of the saved meaning. A new name also
// needs the upper limit 4 in the area's Serialize raised.
const char* const kSoundReverbTypeNames[] = {"none", "room_stone_big", "room_stone_medium", "room_stone_small",
                                             "room_wood_medium", nullptr};

namespace
{
constexpr float kLabelScale = 0.8f;
constexpr float kPointLabelDrop = 32.0f;
constexpr float kAreaLabelDrop = 14.0f;
// The engine's radius counts from the listener sphere at 1000, 2.5 per pixel.
constexpr float kRadiusBase = 1000.0f;
// The inverse of 2.5 per pixel: an engine radius of 2000 becomes (2000 - 1000) * 0.4 = 400 pixels.
constexpr float kRadiusToPixels = 0.4f;

// False without a level or a sound object too, so a true result also tells the caller that
// m_pLevel may be dereferenced.
bool SoundOn(const CObject& object)
{
  const CLevel* level = object.m_pLevel;
  return level && level->m_SoundHandler.m_pSound && !level->m_SoundHandler.m_pSound->m_bSoundOff;
}

// Posts the named event on a shared emitter for the object; the playing id,
// kSoundNoPlayingId while sound is off.
uint32_t PostShared(CObject& object, const std::string& name)
{
  // While sound is off the event id is 0, and the handler is still called to supply the returned
  // id. The level is used unchecked in the next line, so callers test m_pLevel first, as both
  // Start methods do.
  const uint32_t eventId = SoundOn(object) ? AK::SoundEngine::GetIDFromString(name.c_str()) : 0;
  return object.m_pLevel->m_SoundHandler.PostSharedEvent(&object, eventId);
}

// Ends the sound with a fade of 0 ms and clears the caller's id through the reference. The id is
// cleared even while sound is off, so a second stop finds nothing to do.
void StopPlaying(CObject& object, uint32_t& playingId)
{
  if (playingId == kSoundNoPlayingId)
    return;
  if (SoundOn(object))
    AK::SoundEngine::StopPlayingID(playingId, 0, AkCurveInterpolation_Linear);
  playingId = kSoundNoPlayingId;
}

bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0; }

// The label image is read only after SetLabel, since that call may replace it. An empty text, or
// an image without a texture yet, draws nothing.
void DrawLabelAt(CObject& object, const CDrawContext& context, const std::string& text, const CVector2& at)
{
  if (text.empty() || !context.m_plScratchImages)
    return;
  object.SetLabel(text.c_str());
  CImageD3D* label = object.m_pLabelImage.get();
  if (!Drawable(label))
    return;
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, object.GetEditColor(context), label),
            CVector2{kLabelScale, kLabelScale}, 0.0f);
}

// Replaces the top byte and keeps the other three: 0xFF102030 with alpha 0x80 becomes 0x80102030.
Color32 WithAlpha(Color32 colour, uint32_t alpha) { return (colour & 0xFFFFFFu) | (alpha << 24); }
} // namespace

// ---------------------------------------------------------------------------
// Sound point

void CObject_Sound_Point::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropSoundEvent(s, "sound", &m_sSound, "");
  // Only a plain level waits on "start"; in an effect the point is just the
  // effect's sound, so the editor leaves the row out there.
  if (CPropertyEntry* row = PropInvertedBool(s, "started", &m_iInitialDisabled, true))
  {
    // Without a level or its info object the row stays visible.
    const CObject_LevelInfo* info = m_pLevel ? AsLevelInfo(m_pLevel->m_pLevelInfo) : nullptr;
    if (info && info->m_uLevelType != kLevelInfoTypeDefault)
      row->m_iFlags |= 0x2000; // hidden
  }
}

// StopPlaying takes any other value for a sound to end, so the id has to hold this marker before
// the first stop.
void CObject_Sound_Point::Create() { m_uPlayingId = kSoundNoPlayingId; }

void CObject_Sound_Point::OnLevelActivate()
{
  if (!IsDisabled())
    Start();
}

// The disabled flag is cleared even when nothing could be posted, for example because the level is
// not running yet.
void CObject_Sound_Point::Start()
{
  if (!m_sSound.empty() && m_pLevel && m_pLevel->IsRunning())
    m_uPlayingId = PostShared(*this, m_sSound);
  m_iDisabled = 0;
}

void CObject_Sound_Point::Stop()
{
  StopPlaying(*this, m_uPlayingId);
  m_iDisabled = 1;
}

void CObject_Sound_Point::WriteFxDefinition(rapidjson::Value& out, JsonAllocator& allocator)
{
  out.SetObject();
  out.AddMember("type", "sound_point", allocator);
  // Passing the allocator makes rapidjson copy the name, so the document does not depend on this
  // object's string living on. The literals above need no copy.
  out.AddMember("sound", rapidjson::Value(m_sSound.c_str(), allocator), allocator);
}

char* CObject_Sound_Point::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, m_sSound.c_str()); }

void CObject_Sound_Point::Draw(const CDrawContext& context)
{
  CObject::Draw(context);
  if (!context.m_plScratchImages)
    return;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  DrawLabelAt(*this, context, m_sSound, CVector2{at.x, at.y + kPointLabelDrop});
  if (!IsEditFocused() || !SoundOn(*this))
    return;
  // SoundOn has already proved that the level exists. The id is widened as a signed number first,
  // so -1 becomes the engine's invalid object id and not a large valid one.
  const int32_t id = m_pLevel->m_SoundHandler.GetGameObject(this).m_iId;
  const float radius = AK::SoundEngine::Query::GetMaxRadius(static_cast<AkGameObjectID>(static_cast<int64_t>(id)));
  // The query answers -1 when it has no radius for the emitter.
  if (radius == -1.0f)
    return;
  const float c = (radius - kRadiusBase) * kRadiusToPixels;
  if (c <= 0.0f)
    return;
  const Color32 colour = GetEditColor(context);
  const float zoom = context.m_Camera.z > 0.0f ? context.m_Camera.z : 1.0f;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  DrawDisc(scratch, at, c - 2.0f, CDrawParams(DrawMode_Alpha, WithAlpha(colour, 0x20)));
  // Dividing by the zoom keeps the ring two screen pixels wide: at zoom 0.5 it spans c - 2 to c +
  // 2 level pixels.
  DrawRing(scratch, at, c - 1.0f / zoom, c + 1.0f / zoom, CDrawParams(DrawMode_Alpha, WithAlpha(colour, 0x80)));
}

// ---------------------------------------------------------------------------
// Sound area

void CObject_Sound_Area::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropSoundEvent(s, "sound", &m_sSound, "");
  PropInvertedBool(s, "started", &m_iInitialDisabled, true);
  if (CPropertyEntry* entry = PropInt(s, "range", &m_iRange, kSoundAreaDefaultRange))
  {
    entry->m_fRangeMin = 0.0f;
    entry->m_fRangeMax = 2000.0f;
  }
  PropEnum(s, "reverb_type", &m_iReverbType, 0, kSoundReverbTypeNames);
  // 0 and 4 are the first and last index of the name table.
  HoldChoiceTo(s, &m_iReverbType, 0, 4, 0);
  PropBool(s, "indoor", &m_bIndoor, false);
}

void CObject_Sound_Area::Create() { m_uPlayingId = kSoundNoPlayingId; }

void CObject_Sound_Area::OnLevelActivate()
{
  if (!IsDisabled())
    Start();
}

// Unlike the point, an area that still holds a playing id posts nothing, so repeated starts do not
// stack sounds. Stop resets the id and thereby allows the next post.
void CObject_Sound_Area::Start()
{
  if (m_sSound.empty())
  {
    // Without a name there is nothing to post; said once per object.
    if (!m_bReportedNoSound)
    {
      m_bReportedNoSound = true;
      CKestrune::ShowError("Sound area %i has no sound to start", m_iId);
    }
  }
  else if (m_pLevel && m_pLevel->IsRunning() && m_uPlayingId == kSoundNoPlayingId)
  {
    m_uPlayingId = PostShared(*this, m_sSound);
  }
  m_iDisabled = 0;
}

void CObject_Sound_Area::Stop()
{
  StopPlaying(*this, m_uPlayingId);
  m_iDisabled = 1;
}

// Gives the point of the turned box nearest to the reference, which is the reference itself when
// it lies inside. With half size 100 x 50 at the origin and a quarter turn, (0, 300) becomes (300,
// 0) in the box's frame, is clamped to (100, 0) and turns back to (0, 100). The half sizes must
// not be negative, because std::clamp needs its lower bound at or below the upper.
CVector2& CObject_Sound_Area::GetPosition(CVector2& out, const CVector2& reference) const
{
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float angle = GetAngleRadians();
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float dx = reference.x - centre.x;
  const float dy = reference.y - centre.y;
  // Into the box's frame, clamped to the box, and back.
  const float lx = std::clamp(dx * c + dy * s, -static_cast<float>(m_HalfSize.x), static_cast<float>(m_HalfSize.x));
  const float ly = std::clamp(-dx * s + dy * c, -static_cast<float>(m_HalfSize.y), static_cast<float>(m_HalfSize.y));
  out.x = centre.x + lx * c - ly * s;
  out.y = centre.y + lx * s + ly * c;
  return out;
}

// Full volume inside, falling linearly to 0 at the range. With half width 100 and range 200, a
// position 150 pixels right of the centre is 50 outside and gets 1 - 50 / 200 = 0.75.
float CObject_Sound_Area::GetVolumeAt(const CVector2& position) const
{
  const float dx = std::max(std::fabs(position.x - static_cast<float>(m_iX)) - static_cast<float>(m_HalfSize.x), 0.0f);
  const float dy = std::max(std::fabs(position.y - static_cast<float>(m_iY)) - static_cast<float>(m_HalfSize.y), 0.0f);
  const float distance = std::sqrt(dx * dx + dy * dy);
  // A range of 0 counts its ratio as 1, inside the box too.
  if (m_iRange <= 0)
    return 0.0f;
  return 1.0f - std::min(distance / static_cast<float>(m_iRange), 1.0f);
}

void CObject_Sound_Area::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables the contact again at each step, so this has to be repeated in every pre-solve.
  // Begin and end of the contact are still reported.
  if (contact)
    contact->SetEnabled(false);
}

CIntRect CObject_Sound_Area::GetBounds() const
{
  CVector2 corners[4];
  GetCorners(corners);
  float left = corners[0].x, top = corners[0].y, right = corners[0].x, bottom = corners[0].y;
  for (const CVector2& corner : corners)
  {
    left = std::min(left, corner.x);
    top = std::min(top, corner.y);
    right = std::max(right, corner.x);
    bottom = std::max(bottom, corner.y);
  }
  // Rounded outwards so that no corner falls outside: a 32 x 32 half size turned by 45 degrees at
  // the origin reaches 45.25 and gives -46 to 46.
  return CIntRect{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
                  static_cast<int32_t>(std::ceil(right)), static_cast<int32_t>(std::ceil(bottom))};
}

char* CObject_Sound_Area::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, m_sSound.c_str()); }

void CObject_Sound_Area::Draw(const CDrawContext& context)
{
  CObject_Box::Draw(context);
  if (!context.m_plScratchImages)
    return;
  const CIntRect bounds = GetBounds();
  // The bottom of the turned box is used, so the label stays below it at any angle.
  DrawLabelAt(*this, context, m_sSound,
              CVector2{static_cast<float>(m_iX), static_cast<float>(bounds.bottom) + kAreaLabelDrop});
  if (!IsEditFocused())
    return;
  const float range = static_cast<float>(m_iRange);
  // The box grown by the range on each side. The range is also the corner radius, since points
  // equally far from a corner lie on an arc.
  const CRectF grown{static_cast<float>(m_iX - m_HalfSize.x) - range, static_cast<float>(m_iY - m_HalfSize.y) - range,
                     static_cast<float>(m_iX + m_HalfSize.x) + range, static_cast<float>(m_iY + m_HalfSize.y) + range};
  DrawRotatedRoundedRectOutline(*context.m_plScratchImages, grown, range, GetAngleRadians(),
                                CDrawParams(DrawMode_Alpha, WithAlpha(GetEditColor(context), 0x80)));
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeSoundPoint(CObjectDef& def)
{
  // The cast stores a method of this class under the common handler type, so the definition must
  // only serve objects of this class.
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_Sound_Point::Start), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_Sound_Point::Stop), 0);
}

void DescribeSoundArea(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_Sound_Area::Start), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_Sound_Area::Stop), 0);
}
