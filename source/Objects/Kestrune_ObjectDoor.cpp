// The rune door and the pot.
#include "Objects/Kestrune_ObjectDoor.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr uint16_t kDoorCategory = 0x0200;
constexpr uint16_t kDoorMask = 0x6C03;
constexpr uint32_t kDoorImageLoadFlags = 0x200;
constexpr float kDoorThickness = 48.0f;
constexpr float kCurveCentre = 190.4f;
// Half the door's thickness of 48 on either side of the centre line: 190.4 - 24 and 190.4 + 24.
constexpr float kCurveInner = 166.4f;
constexpr float kCurveOuter = 214.4f;
// The angle in radians that one of the six pieces covers; together they span 1.0634481, the same
// arc GetFillPoint runs along.
constexpr float kCurvePiece = 0.17724136f;
constexpr float kDoorVisibleMargin = 128.0f;
constexpr int32_t kDoorFlashTicks = 44;
constexpr int32_t kDoorBackTicks = 22;
constexpr int32_t kDoorRuneLayerKey = 0x2080FF;
constexpr int32_t kDoorOpenLayerKey = 0x1780FF;
constexpr Color32 kWhite = 0xFFFFFFFFu;
// The style number indexes this list and both image lists below, so all three must keep the same
// order. The null ends the names.
const char* const kDoorStyleNames[] = {"small", "large", "curved", nullptr};
const char* const kDoorBackImages[3] = {"objects/door_s_back", "objects/door_l_back", "objects/door_curved_back"};
const char* const kDoorGlowImages[3] = {"objects/door_s_glow", "objects/door_l_glow", "objects/door_curved_glow"};

int32_t Ticks() { return GetGameState().m_iTickCounter; }

// The angle is stored in millionths of a radian: 1570796 is a quarter turn.
float AngleOf(const CObject_PosRot& door) { return static_cast<float>(door.m_iAngle) * 0.000001f; }

// Null for an unknown name or an empty slot; every caller tests for it or hands it to an effect
// instance that is checked before use.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

std::shared_ptr<CImageD3D> LoadDoorImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kDoorImageLoadFlags) : nullptr;
}

// The width and height tests matter beyond the texture: Draw divides by the glow's width.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

bool IsCurrent(const CObject& object)
{
  return object.m_pLevel && object.m_pLevel->m_iActivityState == kLevelCurrent;
}

// A point of door coordinates turned by the angle and moved to the position.
CVector2 DoorToLevel(const CObject& door, float angle, float x, float y)
{
  // With a quarter turn, the door's point (24, 0) lands 24 below the position in y and level with
  // it in x.
  const float c = std::cos(angle), s = std::sin(angle);
  return CVector2{static_cast<float>(door.m_iX) + x * c - y * s, static_cast<float>(door.m_iY) + x * s + y * c};
}

// A mask of 0 lets the body touch nothing. A missing body is accepted, since a door without a
// world never gets one.
void SetFixturesMask(b2Body* body, uint16_t mask)
{
  if (!body)
    return;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kDoorCategory;
    filter.maskBits = mask;
    // Flags the fixture's contacts: the next step's collision pass
    // destroys those that may no longer touch, before anything is solved.
    fixture->SetFilterData(filter);
  }
}

int32_t& PotBreakTick()
{
  // One value shared by all pots in all levels. LastPotBreakTick hands out a reference to it, so a
  // caller can set it as well as read it.
  static int32_t tick = -1000;
  return tick;
}
} // namespace

int32_t& LastPotBreakTick() { return PotBreakTick(); }

// ---------------------------------------------------------------------------
// door

void CObject_Door::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropBool(s, "open", &m_bOpenProperty, false);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropBool(s, "open_on_full", &m_bOpenOnFull, true);
  if (CPropertyEntry* row = PropInt(s, "max_runes", &m_iMaxRunes, 1))
  {
    // This range belongs to the property row; the lower bound for the member is enforced
    // separately below.
    row->m_fRangeMin = 1.0f;
    row->m_fRangeMax = 10.0f;
  }
  // The fill divides by it.
  m_iMaxRunes = std::max(m_iMaxRunes, 1);
  PropBool(s, "save_state", &m_bSaveState, false);
  PropEnum(s, "door_style", &m_iStyle, DoorStyle_Small, kDoorStyleNames);
  // Create uses the style as an index into the image lists without a further check.
  if (m_iStyle < DoorStyle_Small || m_iStyle > DoorStyle_Curved)
    m_iStyle = DoorStyle_Small;
  // The property gives the starting state. SerializeSaveState may replace it afterwards, so it
  // must be read later than this.
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary ||
      s.m_iMode == CSerializer::Mode_Defaults)
    m_uOpen = m_bOpenProperty ? 1 : 0;
}

void CObject_Door::SerializeSaveState(CSerializer& s)
{
  if (!m_bSaveState)
  {
    // Nothing is kept: a rebuilt level starts from the property again.
    if (s.m_iMode == CSerializer::Mode_ReadJson)
      m_uOpen = m_bOpenProperty ? 1 : 0;
    return;
  }
  // Going through a bool leaves m_uOpen at exactly 0 or 1. The runes are not saved: Create empties
  // the door, so a half filled one starts over.
  bool open = m_uOpen != 0;
  s.SerializeByte("is_open", &open, m_bOpenProperty);
  m_uOpen = open ? 1 : 0;
}

// Needs the style, angle and open state already read. Loads the images, builds the body once and
// then brings the fixtures in line with m_uOpen.
void CObject_Door::Create()
{
  m_spBackImage = LoadDoorImage(kDoorBackImages[m_iStyle]);
  m_spGlowImage = LoadDoorImage(kDoorGlowImages[m_iStyle]);
  m_iRunes = 0;
  m_Fill.Set(0);
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // An existing body is kept, so calling this again does not add a second set of fixtures.
  if (world && !m_pBody)
  {
    CBox2DParams params;
    params.m_iBodyType = b2_staticBody;
    params.m_fFriction = 0.3f;
    params.m_fRestitution = 0.2f;
    params.m_fDensity = 1.0f;
    const float a = AngleOf(*this);
    if (m_iStyle == DoorStyle_Curved)
    {
      // A Box2D polygon has to be convex and an arc is not, so the curve is put together from six
      // quads. The first runs from -3 to -2 pieces and the last from 2 to 3, which centres the arc
      // on the door's own x axis.
      for (int i = 1; i <= 6; ++i)
      {
        const float from = static_cast<float>(i - 4) * kCurvePiece;
        const float to = static_cast<float>(i - 3) * kCurvePiece;
        CVector2 quad[4];
        int n = 0;
        // The corners go round the piece in order: inner and outer at its start, then outer and
        // inner at its end. The circle's centre lies 190.4 to the left, so the middle of the door
        // falls on the object's position.
        for (const auto& [r, phi] : {std::pair{kCurveInner, from}, std::pair{kCurveOuter, from},
                                     std::pair{kCurveOuter, to}, std::pair{kCurveInner, to}})
          quad[n++] = DoorToLevel(*this, a, -kCurveCentre + r * std::cos(phi), r * std::sin(phi));
        // The first piece creates the body and the other five are added to it as fixtures.
        if (!m_pBody)
          m_pBody = CreatePolygonBody(world, quad, 4, params);
        else
          AddPolygonFixture(m_pBody, quad, 4, params);
      }
    }
    else
    {
      // A straight door is a single quad, 24 to each side of the position and GetHalfLength up and
      // down.
      const float hx = kDoorThickness * 0.5f;
      const float hy = GetHalfLength();
      const CVector2 quad[4] = {DoorToLevel(*this, a, -hx, -hy), DoorToLevel(*this, a, hx, -hy),
                                DoorToLevel(*this, a, hx, hy), DoorToLevel(*this, a, -hx, hy)};
      m_pBody = CreatePolygonBody(world, quad, 4, params);
    }
  }
  // The level is not current yet: no sound and no effects.
  if (m_uOpen)
  {
    // Open and Close change the mask only when the state really changes. The flag is first set to
    // the opposite so that the call below does its full work on the new fixtures.
    m_uOpen = 0;
    Open(false);
  }
  else
  {
    m_uOpen = 1;
    Close(false);
  }
  // Only prepared here; it starts when the first rune lands. Until then m_bFillLineStarted keeps
  // Draw from showing it.
  m_FillLine.Init(RenderFx("_general/door_fill_line"), static_cast<uint32_t>(m_iId) + static_cast<uint32_t>(Ticks()),
                  g_GameServices.m_pResourceHandler);
  m_bFillLineStarted = false;
}

void CObject_Door::SetBlocking(bool blocking) { SetFixturesMask(m_pBody, blocking ? kDoorMask : 0); }

// Makes a closed door block from one side only. A contact on the other side, or with an object
// already passing, is turned off, as is every contact while the door is open.
void CObject_Door::BeginContact(CObject* other, b2Contact* contact)
{
  if (!contact || !m_pLevel)
    return;
  bool block = false;
  // A body of no object (a loose prop) cannot be passing already.
  if (!m_uOpen && (!other || !HasDisabledContactWith(*other)))
  {
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    const int32_t points = contact->GetManifold()->pointCount;
    // Without contact points no side can be told, and the contact is let through.
    if (points > 0)
    {
      b2Vec2 p = manifold.points[0];
      // With two points their middle decides, so a body lying flat against the door is judged as a
      // whole.
      if (points > 1)
        p = 0.5f * (manifold.points[0] + manifold.points[1]);
      const float a = AngleOf(*this);
      const float dx = p.x * kPixelsPerMetre - static_cast<float>(m_iX);
      const float dy = p.y * kPixelsPerMetre - static_cast<float>(m_iY);
      // The contact point is projected on the door's own x axis. For an unturned door at x 500, a
      // touch at 476 gives -24 and is blocked, while one at 524 gives 24 and passes. Zero counts
      // as blocked.
      block = dx * std::cos(a) + dy * std::sin(a) <= 0.0f;
    }
  }
  if (block)
    return;
  contact->SetEnabled(false);
  // Box2D enables the contact again at its next update, so the decision is also stored with the
  // level for the rest of this touch.
  m_pLevel->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

// Where the fill line stands at a fraction f: 0 is the lower end and 1 the upper end, before the
// door's turn.
CVector2 CObject_Door::GetFillPoint(float f) const
{
  const float a = AngleOf(*this);
  if (m_iStyle == DoorStyle_Curved)
  {
    // The curved door keeps the line off its two ends, so fractions below 0.1 and above 0.9 stay
    // at those marks.
    const float g = std::clamp(f, 0.1f, 0.9f);
    // A larger fraction gives a smaller angle. At 0.5 it is 0.5317241 - 0.5235988, about 0.008,
    // nearly the middle; at 0.1 it is about 0.43, near the lower end.
    const float phi = (1.0f - g) * 1.0634481f - 0.5235988f;
    return DoorToLevel(*this, a, -kCurveCentre + kCurveCentre * std::cos(phi), kCurveCentre * std::sin(phi));
  }
  // Runs from plus to minus the half length: f of 0 gives the whole half length, 0.5 gives 0 and 1
  // gives the negative.
  const float yoff = GetHalfLength() * (1.0f - 2.0f * f);
  return CVector2{static_cast<float>(m_iX) - std::sin(a) * yoff, static_cast<float>(m_iY) + std::cos(a) * yoff};
}

// Sends one rune flying and counts it at once. What the rune does to the door happens in
// RuneLands, when its flight is over.
void CObject_Door::InputSendRune(uint64_t, uint64_t, CObject* origin)
{
  // An open or full door takes no more runes. Those still in flight are already counted, so no
  // more than max_runes can be on their way.
  if (m_uOpen || m_iRunes >= m_iMaxRunes || !m_pLevel)
    return;
  // Uses the count before this rune, so it flies to the present top of the fill: with max_runes 4
  // the targets are at 0, 0.25, 0.5 and 0.75.
  const CVector2 target = GetFillPoint(static_cast<float>(m_iRunes) / static_cast<float>(m_iMaxRunes));
  CVector2 from{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Without an origin the rune starts at the door itself.
  if (origin)
    origin->GetPosition(from, from);
  if (CFxSystem* fx = RenderFx("_general/pickup_rune_send"))
  {
    if (auto instance = SpawnFxToTarget(fx, CVector3{from.x, from.y, 0.0f}, CVector3{target.x, target.y, 0.0f},
                                        kDoorRuneFlightTicks, kFxCurveEaseIn50, 0, kDoorRuneLayerKey, true, 0))
      instance->m_bNoCulling = true;
  }
  ++m_iRunes;
  // "onfull" goes out when the last rune is sent and not when it lands; the door opens later, in
  // RuneLands.
  if (m_iRunes == m_iMaxRunes)
  {
    FireOutput("onfull", 0, 0, origin);
    m_FillLine.Stop();
  }
  // The count travels with the timer, so each landing knows its own number even if more runes have
  // been sent meanwhile.
  m_pLevel->m_TickTimers.Schedule(*this, Ticks() + kDoorRuneFlightTicks,
                                  static_cast<ObjectTimerCallback>(&CObject_Door::RuneLands),
                                  static_cast<uint64_t>(m_iRunes));
}

void CObject_Door::RuneLands(uint64_t count)
{
  const int32_t n = static_cast<int32_t>(count);
  // The first rune to arrive brings the fill line to life; an effect that was not found is
  // skipped.
  if (n == 1 && m_FillLine.m_pFx)
  {
    m_FillLine.Start(Ticks(), this, m_pLevel && m_pLevel->IsRunning());
    m_bFillLineStarted = true;
  }
  // Runes sent in one tick land in one tick, the later first: the fill
  // never sinks back to an earlier rune's level.
  const int32_t level = static_cast<int32_t>(static_cast<int64_t>(kDoorFillFull) * std::clamp(n, 0, m_iMaxRunes) / m_iMaxRunes);
  // The product is formed in 64 bits before the division, so a large full value cannot overflow
  // it. Of 4 runes, the third raises the fill to three quarters.
  if (level > m_Fill.m_iTargetValue)
    m_Fill.Restart(Ticks(), level, 10);
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(kDoorSoundRuneLands, this);
  // Without "open_on_full" the door stays closed and full until the input "open" arrives, and
  // InputSendRune refuses further runes.
  if (m_bOpenOnFull && n == m_iMaxRunes)
  {
    Open(true);
    m_iRunes = 0;
  }
}

void CObject_Door::SpawnOpenFx(uint64_t second)
{
  // The timer's data word picks the effect: 0 for the first, anything else for the second.
  if (CFxSystem* fx = RenderFx(second ? "_general/door_open_2" : "_general/door_open"))
  {
    if (auto instance = SpawnFx(fx, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), AngleOf(*this)},
                                kDoorOpenLayerKey, true, 0, false, true))
      instance->m_fAngle = AngleOf(*this);
  }
}

// Lets everything through from the next collision pass on. Calling it on an open door just empties
// the rune count.
void CObject_Door::Open(bool effects)
{
  const bool wasClosed = !m_uOpen;
  const bool current = IsCurrent(*this);
  if (wasClosed)
  {
    if (current && m_pLevel)
      m_pLevel->ReleaseBallContactsWith(this);
    // Box2D 2.4 cannot destroy a body's contacts from outside: the filter
    // that lets nothing touch has the world's next collision pass destroy
    // them before anything is solved, so the ball passes in that step.
    SetBlocking(false);
    // A hidden door, or one in a level that is not current, opens without sound or effects, and no
    // timers are left behind for it.
    if (effects && current && !(m_uRuntimeFlags & kObjectFlagHidden) && m_pLevel)
    {
      m_pLevel->m_SoundHandler.PostEvent(kDoorSoundOpen, this);
      m_pLevel->m_TickTimers.Schedule(*this, Ticks() + 12, static_cast<ObjectTimerCallback>(&CObject_Door::SpawnOpenFx),
                                      0);
      m_pLevel->m_TickTimers.Schedule(*this, Ticks() + 36, static_cast<ObjectTimerCallback>(&CObject_Door::SpawnOpenFx),
                                      1);
    }
  }
  m_iRunes = 0;
  m_uOpen = 1;
  // Kept from the first opening, so that opening an open door again does not replay the flash. A
  // door that is not in the current level gets tick 1, which makes it look opened long ago once
  // the counter has moved on.
  if (wasClosed)
    m_iOpenedAt = current ? Ticks() : 1;
}

// The mirror of Open: the sound, the effect and the mask depend on a real change, while the
// counters are reset in any case.
void CObject_Door::Close(bool effects)
{
  const bool wasOpen = m_uOpen != 0;
  if (wasOpen && effects && IsCurrent(*this) && !(m_uRuntimeFlags & kObjectFlagHidden) && m_pLevel)
  {
    m_pLevel->m_SoundHandler.PostEvent(kDoorSoundClose, this);
    if (CFxSystem* fx = RenderFx("_general/door_close"))
    {
      if (auto instance = SpawnFx(fx, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), AngleOf(*this)},
                                  GetLayerKey(), true, 0, false, true))
        instance->m_fAngle = AngleOf(*this);
    }
  }
  if (wasOpen)
    SetBlocking(true);
  // Runs for a closed door too, so the input "close" can be used to empty one that is partly
  // filled.
  m_uOpen = 0;
  m_iRunes = 0;
  // RuneLands only ever raises the fill, so it has to be emptied here for the next round.
  m_Fill.Set(0);
  m_iOpenedAt = 0;
}

bool CObject_Door::IsVisible(const CDrawContext& context)
{
  // The half length is used in both directions, so the test holds for any angle of the door.
  return PassesViewFilter(context) && SquareMeetsView(context, kDoorVisibleMargin + GetHalfLength());
}

CBodyTransform CObject_Door::GetRotateHandle() const
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  // A zoom of zero or less is replaced by 1, so the handle does not collapse onto a point.
  const float zoom = view.z > 0.0f ? view.z : 1.0f;
  const float a = AngleOf(*this);
  // The 21 is added after the zoom, so the handle keeps the same distance on screen from the
  // door's corner at every zoom.
  const float hx = GetDrawWidth() * 0.5f * zoom + 21.0f;
  const float hy = GetHalfLength() * zoom + 21.0f;
  const float c = std::cos(a), s = std::sin(a);
  CBodyTransform handle;
  // The level position is turned into view coordinates, then moved along the door's own axes to
  // the right and up, so the handle follows the door as it turns.
  handle.m_Position = CVector2{static_cast<float>(m_iX) * zoom - view.x + hx * c + hy * s,
                               static_cast<float>(m_iY) * zoom - view.y + hx * s - hy * c};
  handle.m_fAngle = a;
  return handle;
}

void CObject_Door::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const bool editorView = context.m_iViewMode == 2 || context.m_iViewMode == 3;
  const int32_t t = Ticks() - m_iOpenedAt;
  const bool open = m_uOpen != 0;
  Color32 colour = GetEditDrawColor(context, 0);
  // An open door is shown half transparent in the two editor views, where it would otherwise look
  // like a closed one.
  if (colour == 0)
    colour = (editorView && open) ? 0x80FFFFFFu : kWhite;
  const float a = AngleOf(*this);
  const float width = GetDrawWidth();
  CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (m_iStyle == DoorStyle_Curved)
    centre = DoorToLevel(*this, a, -10.0f, 0.0f);
  CImageD3D* back = m_spBackImage.get();
  // The back picture stays for the first 22 ticks after opening, while the flash over it is still
  // growing.
  const bool early = open && t <= kDoorBackTicks;
  if (Drawable(back) && (!open || early || editorView))
    DrawImageScaled(*scratch, centre, width, a, CDrawParams(DrawMode_Alpha, colour, back));
  if (open && t <= kDoorFlashTicks && Drawable(back))
  {
    const float ft = static_cast<float>(t);
    // A parabola that is 0 at the start, reaches 255 around tick 22 and is down to 22 at tick 44,
    // the last one drawn. The clamp guards the byte that is shifted into the colour.
    const int32_t alpha = std::clamp(static_cast<int32_t>(std::lround(ft * 22.666668f - ft * ft * 0.5037037f)), 0, 255);
    DrawImageScaled(*scratch, centre, width, a,
                    CDrawParams(DrawMode_Stroke, (static_cast<Color32>(alpha) << 24) | 0x00FFFFFFu, back));
  }
  if (open && !early)
    return;
  // The animated value is turned into a fraction that both the glow and the fill line use, so the
  // line always sits at the glow's edge level.
  const float fill = std::clamp(static_cast<float>(m_Fill.GetValue(Ticks())) / static_cast<float>(kDoorFillFull), 0.0f,
                                1.0f);
  CImageD3D* glow = m_spGlowImage.get();
  if (Drawable(glow) && fill > 0.0f)
  {
    // The glow from the door's lower end up to the fill line, its texture
    // cut at the same fraction.
    const float w = static_cast<float>(glow->m_iWidth);
    const float h = static_cast<float>(glow->m_iHeight);
    // Follows the texture's proportions: a 64 by 256 image drawn 128 wide becomes 512 high.
    const float drawHeight = width * h / w;
    CTransformStack& stack = g_Renderer.m_WorldStack;
    stack.Push();
    TranslateTransform(stack, centre.x, centre.y, 0.0f);
    RotateTransform(stack, a);
    // With a height of 200 and a fill of 0.25 the strip runs from 50 to 100, the lowest quarter,
    // and the source below is cut to the lowest quarter of the texture. If the two fractions
    // differed, the glow would be stretched.
    const CRectF destination{-width * 0.5f, drawHeight * (0.5f - fill), width * 0.5f, drawHeight * 0.5f};
    const CRectF source{0.0f, h * (1.0f - fill), w, h};
    DrawImageRect(*scratch, destination, source, CDrawParams(DrawMode_Alpha, kWhite, glow));
    // Every push needs its pop, or later drawing would inherit the door's turn.
    stack.Pop();
  }
  if (m_bFillLineStarted && m_FillLine.m_pFx)
  {
    const CVector2 p = GetFillPoint(fill);
    // The position and angle are given negated. The tick is widened to 64 bits before the shift,
    // since it would lose its upper bits in 32.
    m_FillLine.UpdateAndDraw(*scratch, FxTransform{-p.x, -p.y, 1.0f, -a},
                             static_cast<int64_t>(Ticks()) << 32, false);
  }
}

// ---------------------------------------------------------------------------
// object_pot

void CObject_Pot::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "flipped", &m_iFlipped);
  PropGfxItem(s, "gfx", &m_Art, "objects/bottle");
  PropBool(s, "show_broken", &m_bShowBroken, true);
  PropGfxItem(s, "gfx_broken", &m_BrokenArt, "objects/bottle_broken");
  PropFx(s, "fx_break", &m_BreakFx, "pot_default");
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  PropEnum(s, "draworder", &m_iDrawOrder, 5, kDrawLayerNames);
  // The layer is shifted into the upper half of the layer key, so it is held to a fixed range
  // before GetLayerKey uses it.
  m_iDrawOrder = std::clamp(m_iDrawOrder, 0, 32);
}

void CObject_Pot::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "is_broken", &m_uBroken);
  // Any other nonzero byte in a saved state means broken as well.
  if (m_uBroken > 1)
    m_uBroken = 1;
}

// Must run after the saved state is read. A pot that was broken starts that way without effect,
// sound or output.
void CObject_Pot::Create() { m_iDisabled = m_uBroken ? 1 : 0; }

// The sub order is shifted by 128 to fit a byte: in layer 5, sub order 3 gives 0x58083, -3 gives
// 0x5807D and none gives 0x580FF.
int32_t CObject_Pot::GetLayerKey() const
{
  if (m_Art.m_iSubDrawOrder == 0)
    return (m_iDrawOrder << 16) | 0x80FF;
  return (m_iDrawOrder << 16) | 0x8000 | ((m_Art.m_iSubDrawOrder + 128) & 0xFF);
}

void CObject_Pot::OnPartyHorn(const CVector2& point)
{
  const float dx = point.x - static_cast<float>(m_iX);
  const float dy = point.y - static_cast<float>(m_iY);
  // Compares squares and so needs no root; the distance runs to the pot's position, not to its
  // edge.
  if (dx * dx + dy * dy < kPotHornRadiusSq)
    InputBreak();
}

void CObject_Pot::InputBreak()
{
  // Breaking happens once. Nothing in this class sets the flag back, so "onbreak" cannot fire
  // twice for a pot that stays loaded.
  if (m_uBroken)
    return;
  // The object is disabled and marked before the output goes out, so a "break" that comes back to
  // it finds nothing to do.
  m_iDisabled = 1;
  m_uBroken = 1;
  if (m_BreakFx.m_spFx && m_pLevel)
  {
    int32_t& last = PotBreakTick();
    const int32_t now = Ticks();
    // When several pots go within the gap, the first is heard and the others break with their
    // effect alone. The tick moves on only with a sound, so a long chain is heard again after each
    // gap.
    const bool sound = now - last > kPotBreakSoundGap;
    if (sound)
      last = now;
    if (auto instance = SpawnFx(m_BreakFx.m_spFx.get(),
                                CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), GetAngleRadians()},
                                (GetDef().m_iDrawLayer << 16) | 0x80FF, false, 0, false, sound))
    {
      instance->m_fAngle = GetAngleRadians();
      instance->m_fScale = 64.0f / static_cast<float>(std::max(m_HalfSize.x, 1));
    }
  }
  // Fires even if the pot has no break effect.
  FireOutput("onbreak", 0, 0, nullptr);
}

bool CObject_Pot::IsVisible(const CDrawContext& context)
{
  // The larger half side is used for both directions, so a long narrow pot is not dropped too
  // early when turned.
  return SquareMeetsView(context, kDoorVisibleMargin + static_cast<float>(std::max(m_HalfSize.x, m_HalfSize.y)));
}

void CObject_Pot::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch || context.m_iViewMode == 4)
    return;
  CGfxItem& art = m_uBroken ? m_BrokenArt : m_Art;
  // With "show_broken" off, a broken pot draws no picture and falls through to the editor's
  // outline below.
  const bool drawn = art.m_spImage && (!m_uBroken || m_bShowBroken);
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == 0)
    colour = kWhite;
  if (drawn)
  {
    CTransformStack& stack = g_Renderer.m_WorldStack;
    stack.Push();
    TranslateTransform(stack, static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f);
    // Mirroring x also reverses the sense of a turn, which is why the angle is negated for a
    // flipped pot in the draw call; it then leans the same way as its box.
    if (m_iFlipped)
      ScaleTransform(stack, -1.0f, 1.0f, 1.0f);
    const Color32 stroke = IsEditFocused() ? 0x8074412Bu : IsEditSelected() ? 0x80E98256u : m_StrokeColor;
    CDrawParams params(stroke != 0 ? DrawMode_Stroke : DrawMode_Alpha, colour);
    art.DrawAt(*scratch, CVector2{0.0f, 0.0f}, 2.0f * static_cast<float>(m_HalfSize.x),
               m_iFlipped ? -GetAngleRadians() : GetAngleRadians(), 1.0f, params);
    stack.Pop();
  }
  else if (context.m_iViewMode == 2 || context.m_iViewMode == 3 || IsEditSelected())
    CObject::Draw(context);
}

// ---------------------------------------------------------------------------
// Descriptions

void DescribeDoor(CObjectDef& def)
{
  // Must match the string InputSendRune fires.
  def.m_lOutputs.push_back(MakeNameEntry("onfull"));
  def.AddInputWithArgs("send_rune", static_cast<ObjectArgHandler>(&CObject_Door::InputSendRune), 0);
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Door::InputOpen), 0);
  def.AddInput("close", static_cast<ObjectPlainHandler>(&CObject_Door::InputClose), 0);
  // The aliases form a chain: "add_mana" stands for "add_rune", which stands for "send_rune", the
  // one with a handler.
  def.m_lInputNames.push_back(MakeNameAlias("add_mana", "add_rune"));
  def.m_lInputNames.push_back(MakeNameAlias("add_rune", "send_rune"));
}

void DescribePot(CObjectDef& def)
{
  // Must match the string fired at the end of InputBreak.
  def.m_lOutputs.push_back(MakeNameEntry("onbreak"));
  def.AddInput("break", static_cast<ObjectPlainHandler>(&CObject_Pot::InputBreak), 0);
}
