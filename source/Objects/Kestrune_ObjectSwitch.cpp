// The rotating switch. The arm is kinematic: each tick before the world
// steps it gets the velocities that carry it one step nearer its target and
// back onto its hinge, so the world moves it and a ball in its way is pushed,
// never jumped over.
#include "Objects/Kestrune_ObjectSwitch.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"

namespace
{
// Swings a kinematic arm about a hinge between a closed and an open end. The inputs merely set
// m_uOpenState; Tick compares it with the body's present angle and sets the velocities for one
// step, so it has to run before the world steps. Create builds the configured angle into the
// fixtures, which leaves the body's own angle to mean the turn away from closed. Tick,
// GetArmDirection and Draw all rely on that. The saved state must be read before Create, which
// places the arm at the matching end.
constexpr float kPi = 3.14159265f;
constexpr uint32_t kSwitchImageLoadFlags = 0x200;
constexpr float kVisibilityMargin = 256.0f;
// Keeps the scale above zero, where the arm's circles and plank would shrink to a point.
constexpr float kMinDebugScale = 0.01f;
// Past this the arm outgrows any table; a file's larger scale is held here.
constexpr float kMaxDebugScale = 100.0f;
// Below this turn per tick the arm counts as standing still.
constexpr float kTrailMinTurn = 0.001f;

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// The point at a distance along a direction measured clockwise from up.
CVector2 Along(const CVector2& from, float direction, float distance)
{
  // Screen y grows downward, so direction 0 lowers y and a quarter turn moves to the right.
  return CVector2{from.x + distance * std::sin(direction), from.y - distance * std::cos(direction)};
}

// An effect without emitters counts as missing, so Tick spawns nothing for it.
CFxSystem* TrailFx()
{
  for (int i = 0; i < kRenderFxCount; ++i)
  {
    if (std::strcmp(kRenderFxNames[i], "_general/switch_trail") == 0)
    {
      CFxSystem* fx = GetRenderResources().m_aspFx[i].get();
      return fx && !fx->m_lEmitters.empty() ? fx : nullptr;
    }
  }
  return nullptr;
}

bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }
} // namespace

// The image frees itself before the base.
CObject_Switch::~CObject_Switch() = default;

bool CObject_Switch::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const CFloatRect& view = context.m_ViewRect;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  // Tests a box around the hinge, not the arm itself. At scale 1 the arm reaches 128 + 12 = 140
  // pixels, well within the margin at any turn.
  return x + kVisibilityMargin > view.left && x - kVisibilityMargin < view.right && y + kVisibilityMargin > view.top &&
         y - kVisibilityMargin < view.bottom;
}

void CObject_Switch::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropInt(s, "open_angle", &m_iOpenAngle, 45);
  PropInt(s, "angular_speed", &m_iAngularSpeed, 10);
  if (CPropertyEntry* row = PropFloatIn(s, "debug_scale", &m_fDebugScale, 1.0f, kMinDebugScale, kMaxDebugScale))
    row->m_fClampMin = kMinDebugScale;
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames))
    row->m_iFlags |= 1;
  PropBool(s, "save_state", &m_bSaveState, false);
}

void CObject_Switch::SerializeSaveState(CSerializer& s)
{
  if (m_bSaveState)
  {
    PropByte(s, "open_state", &m_uOpenState);
    // A save is outside bytes: any other value would turn the arm past its ends.
    if (m_uOpenState > 1)
      m_uOpenState = 1;
  }
  else if (s.m_iMode == CSerializer::Mode_ReadJson)
    m_uOpenState = 0;
}

// The sign is dropped here and comes back through b in Tick, so 45 and -45 both give about 0.785.
float CObject_Switch::GetOpenTurn() const { return std::fabs(static_cast<float>(m_iOpenAngle)) * kPi / 180.0f; }

float CObject_Switch::GetArmDirection() const
{
  const float a = static_cast<float>(m_iAngle) * 0.000001f;
  // The half turn matches the way Create lays out the arm: with angle 0 and no turn the direction
  // is pi, straight down, where the tip fixture sits. Without a body the closed direction is
  // returned.
  return a + (m_pBody ? m_pBody->GetAngle() : 0.0f) + kPi;
}

void CObject_Switch::Create()
{
  m_fLastTurn = 0.0f;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // Loaded before the world is checked, so a switch without a body still has a picture to draw.
  m_spImage = handler ? GetImageResource(*handler, "objects/switches/switch_base", kSwitchImageLoadFlags) : nullptr;

  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  const float s = m_fDebugScale;
  const float a = static_cast<float>(m_iAngle) * 0.000001f;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // The stored angle is in millionths of a radian. At angle 0 the tip lies straight below the
  // hinge, and a growing angle swings it clockwise.
  const CVector2 end{p.x - kSwitchArmLength * s * std::sin(a), p.y + kSwitchArmLength * s * std::cos(a)};
  const float r = kSwitchArmRadius * s;

  CBox2DParams params;
  params.m_iBodyType = b2_kinematicBody;
  params.m_fFriction = 0.3f;
  params.m_fRestitution = 0.05f;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(p.x * kMetresPerPixel, p.y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  m_pBody = body;
  AddCircleFixture(body, p, r, params);
  AddCircleFixture(body, end, r, params);
  // Across the arm: the unit along it turned a quarter clockwise on screen.
  const CVector2 u{-std::sin(a), std::cos(a)};
  const CVector2 n{-u.y, u.x};
  // The corners go round the plank in order. With the hinge at (0, 0), angle 0 and scale 1 they
  // are (-12, 0), (12, 0), (12, 128) and (-12, 128); the two circles round off its ends.
  const CVector2 arm[4] = {CVector2{p.x + r * n.x, p.y + r * n.y}, CVector2{p.x - r * n.x, p.y - r * n.y},
                           CVector2{end.x - r * n.x, end.y - r * n.y}, CVector2{end.x + r * n.x, end.y + r * n.y}};
  AddPolygonFixture(body, arm, 4, params);
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kSwitchCategoryBits;
    filter.maskBits = kSwitchMaskBits;
    fixture->SetFilterData(filter);
  }
  // Read back from the body, not taken from m_iX and m_iY, so that Tick compares positions that
  // went through the same conversion.
  m_RestPosition = PixelsOf(body->GetPosition());
  // A saved open switch starts at its open end.
  const float turn = static_cast<float>(m_iOpenAngle) * kPi / 180.0f * static_cast<float>(m_uOpenState);
  // Done last: the fixtures are laid out for a body at angle 0, and this turns them all together.
  // The position stays at the hinge.
  body->SetTransform(body->GetPosition(), turn);
}

void CObject_Switch::Tick()
{
  m_fLastTurn = 0.0f;
  if (!m_pBody)
    return;
  // Mirrors one turning sense onto the other, so the steps below need a single case for both signs
  // of the open angle.
  const float b = m_iOpenAngle < 0 ? 1.0f : -1.0f;
  const float open = GetOpenTurn();
  // t runs from 0 (closed) down to -open.
  const float t = b * m_pBody->GetAngle();
  // The step wanted this tick: positive toward closed, negative toward open. A speed of 10 gives
  // 0.1 radians.
  const float q = static_cast<float>(1 - 2 * static_cast<int32_t>(m_uOpenState)) *
                  static_cast<float>(m_iAngularSpeed) * 0.01f;
  // Cuts the step so that neither end is passed. Opening 45 degrees (0.785) at 0.1 takes seven
  // full steps and an eighth of 0.085, after which the result is 0.
  const float d = std::max(std::min(-t, q), -open - t);

  const CVector2 at = PixelsOf(m_pBody->GetPosition());
  CVector2 v{m_RestPosition.x - at.x, m_RestPosition.y - at.y};
  const float lengthSq = v.x * v.x + v.y * v.y;
  // A hinge 5 pixels off moves back 2.2 pixels this tick; one within 2.2 returns in a single step.
  // The square root is reached only for a nonzero length.
  if (lengthSq > kSwitchAnchorPull * kSwitchAnchorPull)
  {
    const float scale = kSwitchAnchorPull / std::sqrt(lengthSq);
    v = CVector2{v.x * scale, v.y * scale};
  }
  // Steps per tick become velocities per second at 60 ticks, and b turns the step back into the
  // body's own sense. A step of 0 must be written too, as a kinematic body keeps its last
  // velocity.
  SetBodyVelocity(CVector2{v.x * 60.0f, v.y * 60.0f}, b * d * 60.0f);
  m_fLastTurn = d;

  // While the arm turns, one trail piece is spawned every second tick, at the tip's place before
  // this step.
  if (std::fabs(d) > kTrailMinTurn && GetGameState().m_iTickCounter % 2 == 0)
  {
    if (CFxSystem* trail = TrailFx())
    {
      const float direction = GetArmDirection();
      const CVector2 tip = Along(at, direction, kSwitchArmLength * m_fDebugScale);
      // Taking off a quarter turn changes the angle from clockwise from up to clockwise from the x
      // axis.
      SpawnFx(trail, CVector3{tip.x, tip.y, direction - kPi / 2.0f}, kSwitchTrailLayerKey, false, 0, false, true);
    }
  }
}

int32_t CObject_Switch::GetLayerKey() const { return (m_iDrawOrder << 16) | 0x80FF; }

void CObject_Switch::Draw(const CDrawContext& context)
{
  CImageD3D* image = m_spImage.get();
  if (!context.m_plScratchImages || !Drawable(image))
    return;
  const float s = m_fDebugScale;
  const float direction = GetArmDirection();
  const CVector2 hinge = m_pBody ? PixelsOf(m_pBody->GetPosition())
                                 : CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // The picture is centred halfway along the arm: a hinge at (100, 100) with the arm straight down
  // at scale 1 gives (100, 164).
  const CVector2 centre = Along(hinge, direction, kSwitchArmLength * 0.5f * s);
  DrawImage(*context.m_plScratchImages, centre, CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image),
            CVector2{s * 0.5f, s * 0.5f}, direction);
}

void DescribeSwitch(CObjectDef& def)
{
  // Both inputs only store the wanted state, so reversing in mid-turn simply starts Tick back from
  // the present angle. The casts require the target to be a CObject_Switch.
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Switch::InputOpen), 0);
  def.AddInput("close", static_cast<ObjectPlainHandler>(&CObject_Switch::InputClose), 0);
}
