// The basic flipper and the rules the flipper kinds share.
//
// The paddle is a kinematic body: each tick before the world steps it gets
// the angular velocity that brings it one step nearer its target angle, so
// the world integrates the swing and a bullet ball meets a moving body, not
// one that jumps. The button state is read in the same game step, before
// the level ticks, so a press moves the paddle in the step that saw it.
#include "Objects/Kestrune_ObjectFlipper.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"

namespace
{
constexpr uint32_t kFlipperImageLoadFlags = 0x200;
// The paddle axis runs this far off the body's rest direction (radians), and
// the drawn paddle's centre lies this far along it from the pivot (pixels).
constexpr float kAxisOffset = 0.438f;
constexpr float kAxisLength = 61.0f;
// Both are in paddle axis lengths of 61 pixels: the hit scale starts 0.3 lengths (18.3 pixels)
// behind the pivot and spans 2.6 lengths (158.6 pixels), so the drawn centre, one length out,
// lands on 1.3 / 2.6 = 0.5.
constexpr float kHitBehind = 0.3f;
constexpr float kHitSpan = 2.6f;
constexpr float kVisibilityMargin = 256.0f;
constexpr Color32 kEditDefaultTint = 0x40404040u;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr int32_t kHangTicks = 60;
constexpr int32_t kKickReactionTicks = 20;

// Null for an object outside a level; the body builders then return without creating anything.
b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// The width test also protects the draw code, which divides by the width to get its scale.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// The main ball's body touches the flipper's body: the first touching
// contact of the flipper with a fixture of that ball.
bool TouchesBall(const b2Body* flipper, const b2Body* ball)
{
  for (const b2ContactEdge* edge = flipper->GetContactList(); edge; edge = edge->next)
  {
    const b2Contact* contact = edge->contact;
    // Box2D lists a contact as soon as the bounding boxes overlap, so a ball that is merely close
    // has an edge here too and must be passed over.
    if (!contact->IsTouching())
      continue;
    if (contact->GetFixtureA()->GetBody() == ball || contact->GetFixtureB()->GetBody() == ball)
      return true;
  }
  return false;
}

// A strike lifts the hero off the ball he rides and holds him hanging.
void KickHero()
{
  CGameState& state = GetGameState();
  CKestrune_Bo& hero = state.m_Hero;
  // Only a hero who is walking or in one of these two actions changes state. The times below are
  // set whatever he is doing.
  if (hero.m_iState == CKestrune_Bo::State_Walk || hero.IsPlaying(CKestrune_Bo::Action_PushAndEnter) ||
      hero.IsPlaying(CKestrune_Bo::Action_JumpOut))
    hero.SwitchState(CKestrune_Bo::State_Hang); // deferred by the hero while the world steps
  const int32_t frame = state.GetGameClockFrames();
  hero.m_iGroundTime = 0;
  hero.m_iAirTime = frame;
  hero.m_iClimbHoldOff = frame + kHangTicks;
  // A pending reaction due no later stays.
  const int32_t due = frame + kKickReactionTicks;
  // Zero stands for no pending reaction. At frame 100 the new one is due at 120: a pending 110 is
  // kept, a pending 130 is pulled forward to 120, so repeated strikes never postpone it.
  if (hero.m_iKickReactionFrame == 0 || hero.m_iKickReactionFrame > due)
    hero.m_iKickReactionFrame = due;
}

// Gives null when there is no resource handler. Callers keep the null and test it with Drawable
// when they draw.
std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kFlipperImageLoadFlags) : nullptr;
}

// The glow where the ball touched: a strip of columns over the add image,
// brightest at the hit position (0 one end, 1 the other), faded.
void DrawHighlightStrip(std::vector<CImageD3D*>& scratch, CImageD3D* add, const CVector2& centre, float angle,
                        const CVector2& size, float hitPosition, float fade)
{
  constexpr int kVertices = kFlipperHighlightColumns * 2;
  CVertexBatch batch(scratch, AllocVertices(kVertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC),
                     kVertices);
  // Without vertex memory there is nothing to write to, so the glow is dropped for this draw.
  if (!batch.m_pCursor)
    return;
  const float width = size.x;
  const float height = size.y;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The image may fill only part of its texture, so the coordinates stop at the image's share: 200
  // pixels in a 256 wide texture give 0.78. The lower bound of 1 avoids a division by zero.
  const float uMax = static_cast<float>(add->m_iWidth) / static_cast<float>(std::max(add->m_iTextureWidth, 1));
  const float vMax = static_cast<float>(add->m_iHeight) / static_cast<float>(std::max(add->m_iTextureHeight, 1));
  CVertex_VTC* out = reinterpret_cast<CVertex_VTC*>(batch.m_pCursor);
  for (int column = 0; column < kFlipperHighlightColumns; ++column)
  {
    const float u = static_cast<float>(column) / 16.0f;
    // Full brightness within 1/12 of the hit position, falling to nothing at 1/6. With a hit at
    // 0.5, the column at 0.4375 is still full (2 - 0.75, clamped to 1), the one at 0.375 gives 0.5
    // and the one at 0.3125 gives 0.
    const float glow = std::clamp(2.0f - std::fabs(hitPosition - u) * 12.0f, 0.0f, 1.0f) * fade;
    const uint32_t grey = static_cast<uint32_t>(std::lround(glow * 255.0f));
    // The same byte goes into all four channels, so a column with no glow is zero throughout and
    // adds nothing to the picture.
    const Color32 vertexColour = (grey << 24) | (grey << 16) | (grey << 8) | grey;
    const float x = (u - 0.5f) * width;
    // Each column writes its upper and then its lower vertex, so neighbouring columns join into
    // one strip. Changing this order would break the index column * 2 + row.
    for (int row = 0; row < 2; ++row)
    {
      const float y = (row == 0 ? -0.5f : 0.5f) * height;
      CVertex_VTC& vertex = out[column * 2 + row];
      vertex.x = centre.x + c * x - s * y;
      vertex.y = centre.y + s * x + c * y;
      vertex.z = 0.0f;
      vertex.colour = vertexColour;
      vertex.u = u * uMax;
      vertex.v = row == 0 ? 0.0f : vMax;
    }
  }
  FlushVertices(VertexFormat_VTC, batch, CDrawParams(DrawMode_Add, kWhite, add));
}
// A flipper's first scene draw draws its highlight unlit (adding nothing):
// the software GL driver builds the strip's draw state at load, not on the
// ball's first touch in play.
bool WarmsHighlight(const CDrawContext& context, bool& warmed)
{
  // A draw into an image returns before the flag is set, so it does not use up the single warm-up
  // that belongs to the scene.
  if (warmed || (context.m_uCategoryMask & kDrawMaskIntoImage))
    return false;
  warmed = true;
  return true;
}
} // namespace

// The gate shared by the flipper kinds: one true condition is enough to make a held button count
// as released. A raised paddle therefore sinks when a menu, the map or a waiting script takes
// over, although the player still holds the button.
bool IsFlipperInputBlocked()
{
  const CKestrune_UI& ui = GetKestruneUI();
  const CGameState& state = GetGameState();
  if (ui.m_iState != 0)
    return true;
  if (ui.m_pWaitingScript)
    return true;
  // The fade's target is compared, not its present value, so input is cut from the moment that
  // target is set and not once the fade has arrived there.
  if (state.m_ScreenFade.m_Fade.m_iTargetValue == 0x10000)
    return true;
  if (GetKestruneMap().IsOpen())
    return true;
  if (ui.m_iPauseMenuItems != 0)
    return true;
  if (ui.m_spSplashImage)
    return true;
  return state.m_bControlsLocked;
}

// Tests the anchor point only, not the extent of the art; the 256 pixel margin makes up for that.
// With the view's left edge at 1000, a flipper at x 745 is still drawn and one at 744 is not. A
// flipper whose art reaches further than the margin would vanish too early.
bool IsFlipperVisible(const CObject& flipper, const CDrawContext& context)
{
  if (!flipper.PassesViewFilter(context) || context.m_iViewMode == 4)
    return false;
  const CFloatRect& view = context.m_ViewRect;
  const float x = static_cast<float>(flipper.m_iX);
  const float y = static_cast<float>(flipper.m_iY);
  return x > view.left - kVisibilityMargin && x < view.right + kVisibilityMargin && y > view.top - kVisibilityMargin &&
         y < view.bottom + kVisibilityMargin;
}

// TestPoint works with the body's current transform, so the click area follows a swinging paddle
// and not its rest pose. The point comes in pixels, while the fixtures are in metres. Without a
// body nothing is hit.
bool FlipperFixtureHitTest(const b2Body* body, const CVector2& point)
{
  if (!body)
    return false;
  const b2Vec2 metres(point.x * kMetresPerPixel, point.y * kMetresPerPixel);
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    if (fixture->TestPoint(metres))
      return true;
  return false;
}

// Without the game object the shape keeps the defaults of its own type. Mind the numbering: the
// config's radius 1 belongs to the pivot and radius 0 to the tip.
CFlipperShape GetFlipperShape()
{
  CFlipperShape shape;
  if (!g_pKestrune)
    return shape;
  const CKestruneConfig& config = g_pKestrune->m_Config;
  shape.m_fPivotRadius = static_cast<float>(config.m_iFlipperRadius1);
  shape.m_fTipRadius = static_cast<float>(config.m_iFlipperRadius0);
  shape.m_fLengthX = static_cast<float>(config.m_iFlipperLengthX);
  shape.m_fLengthY = static_cast<float>(config.m_iFlipperLengthY);
  shape.m_fFriction = config.m_fFrictionFlipper;
  shape.m_fRestitution = config.m_fRestitutionFlipper;
  return shape;
}

// The images and the art item free themselves before the base.
CObject_Flipper_Basic::~CObject_Flipper_Basic() = default;

bool CObject_Flipper_Basic::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

bool CObject_Flipper_Basic::EditHitTest(const CVector2& point) const { return FlipperFixtureHitTest(m_pBody, point); }

void CObject_Flipper_Basic::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // The angle has the rotate handle and the side the mirror command, not rows.
  const bool rows = s.m_iMode == CSerializer::Mode_PropertyList || s.m_iMode == CSerializer::Mode_Compare;
  // Both keys are left out in the property list and in comparisons, and are handled in every other
  // mode.
  if (!rows)
  {
    PropAngle(s, "angle", &m_iAngle, 0);
    PropInt(s, "left", &m_iLeft, 0);
  }
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropBool(s, "bridge", &m_bBridge, true);
  PropBool(s, "locked_upright", &m_bLockedUpright, false);
  // The row pointer can be null, so it has to be tested before its flags are touched.
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames))
    row->m_iFlags |= 1;
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
}

// Resets the run-time state from the serialized fields, then picks the images by side and builds
// the body. It must run after Serialize, because the side, the angle and the initial lock are all
// read here.
void CObject_Flipper_Basic::Create()
{
  m_bLocked = m_bLockedUpright;
  // Zero means that no ball has touched yet; Draw relies on this to keep the highlight off.
  m_iLastBallContactTick = 0;
  m_bUp = false;
  const bool left = IsLeft();
  m_spDisabledImage = LoadImage(left ? "flippers/normal_l_base_disabled" : "flippers/normal_r_base_disabled");
  m_spBaseImage = LoadImage(left ? "flippers/normal_l_base" : "flippers/normal_r_base");
  m_spAddImage = LoadImage(left ? "flippers/normal_l_add" : "flippers/normal_r_add");
  CreateBody();
}

// Puts the paddle back at rest by replacing its body, as a fresh body starts at angle 0 on the
// anchor whatever the old one was doing.
void CObject_Flipper_Basic::OnLevelLeave()
{
  if (m_pBody)
  {
    b2Body* body = m_pBody;
    // The pointer is cleared first because DestroyBody ends the touching contacts and may call
    // back into objects; they then find no body here and not one that is half destroyed.
    m_pBody = nullptr;
    body->GetWorld()->DestroyBody(body);
  }
  CreateBody();
  // CreateBody does not tie the new body to this object, so the link has to be made again here.
  // Without a world there is no body to tie.
  if (m_pBody)
    SetBodyObject(m_pBody, this);
}

// Builds the paddle from a pivot circle, a tip circle and a quad between them. The rest angle goes
// into the positions of the fixtures and the body itself stays at angle 0, so the body angle
// measures only the swing; Tick and the draw code depend on that.
void CObject_Flipper_Basic::CreateBody()
{
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  const CFlipperShape shape = GetFlipperShape();
  // The stored angle is in millionths of a radian: 1570796 is a quarter turn.
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  const float s = IsLeft() ? 1.0f : -1.0f;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float c = std::cos(theta);
  const float sn = std::sin(theta);
  // The tip is the vector (s * length x, length y) turned by the rest angle. With lengths 100 and
  // 40 at angle 0, a left tip lies at (+100, +40) from the pivot and a right one at (-100, +40).
  const CVector2 t{p.x + s * shape.m_fLengthX * c - shape.m_fLengthY * sn,
                   p.y + s * shape.m_fLengthX * sn + shape.m_fLengthY * c};

  CBox2DParams params;
  params.m_iBodyType = b2_kinematicBody;
  params.m_fFriction = shape.m_fFriction;
  params.m_fRestitution = shape.m_fRestitution;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(p.x * kMetresPerPixel, p.y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  m_pBody = body;

  AddCircleFixture(body, p, shape.m_fPivotRadius, params);
  AddCircleFixture(body, t, shape.m_fTipRadius, params);
  const float dx = t.x - p.x;
  const float dy = t.y - p.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // If pivot and tip coincide there is no direction to divide by, and the two circles alone form
  // the paddle.
  if (length > 0.0f)
  {
    const CVector2 u{dx / length, dy / length};
    const CVector2 n{-u.y, u.x};
    const float r1 = shape.m_fPivotRadius;
    const float r0 = shape.m_fTipRadius;
    // The quad is as wide as the pivot circle at one end and as the tip circle at the other. With
    // u = (1, 0) the corners run (0, r1), (0, -r1), (L, -r0), (L, r0), which is counter-clockwise.
    const CVector2 paddle[4] = {CVector2{p.x + r1 * n.x, p.y + r1 * n.y}, CVector2{p.x - r1 * n.x, p.y - r1 * n.y},
                                CVector2{t.x - r0 * n.x, t.y - r0 * n.y}, CVector2{t.x + r0 * n.x, t.y + r0 * n.y}};
    AddPolygonFixture(body, paddle, 4, params);
  }
  // Box2D keeps its filter on the fixture and not on the body, so all three shapes need the bits;
  // one left out would collide by other rules than the rest of the paddle.
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kFlipperCategoryBits;
    filter.maskBits = kFlipperMaskBits;
    fixture->SetFilterData(filter);
  }
}

// The swing away from the rest pose, in radians; 0 also when there is no body, so drawing falls
// back to the rest pose.
float CObject_Flipper_Basic::GetBodyAngle() const { return m_pBody ? m_pBody->GetAngle() : 0.0f; }

// Direction of the drawn paddle. A left flipper at rest angle 0 gives 0.438, and 0.138 after its
// body has turned by -0.3. A right paddle lies the opposite way along its angle, which is why the
// users of this value negate kAxisLength for it.
float CObject_Flipper_Basic::GetPaddleAxisAngle() const
{
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  return theta + GetBodyAngle() + (IsLeft() ? kAxisOffset : -kAxisOffset);
}

// The button as the paddle obeys it, after the disabled state and the input gate. PreSolve reads
// the raw button instead, so the two can differ.
bool CObject_Flipper_Basic::IsButtonHeld() const
{
  if (IsDisabled() || IsFlipperInputBlocked())
    return false;
  const CFlipperInput& input = GetGameState().m_Flippers;
  return IsLeft() ? input.m_bLeftHeld : input.m_bRightHeld;
}

void CObject_Flipper_Basic::Tick()
{
  // 1-3: the step towards the target angle; a grows as the paddle rises.
  m_bRaised = m_bLocked;
  const bool held = IsButtonHeld();
  const bool left = IsLeft();
  // A left paddle rises with negative body angles and a right one with positive ones. Changing the
  // sign lets the limits below serve both: a left body at -0.3 gives a = 0.3. The sign is put back
  // before the velocity is set.
  const float a = left ? -GetBodyAngle() : GetBodyAngle();
  float d;
  if (held || m_bLocked)
  {
    // The step never passes the target: far away it is the full kFlipperMaxStep, close by it is
    // just the remainder. Past the target it turns negative and brings the paddle back. A
    // remainder under the slack counts as raised, which PreSolve needs for its strike test.
    d = std::min(kFlipperRaisedAngle - a, kFlipperMaxStep);
    if (d < kFlipperRaisedSlack)
      m_bRaised = true;
  }
  else
    d = std::max(-a, -kFlipperMaxStep);

  // 4: back to the anchor at a bounded speed.
  CVector2 v{0.0f, 0.0f};
  if (m_pBody)
  {
    const CVector2 at = PixelsOf(m_pBody->GetPosition());
    // The way back to the anchor in pixels for one tick. If it is longer than kFlipperAnchorPull,
    // it is shortened to that length with its direction kept, so a displaced body glides home and
    // does not jump.
    v = CVector2{static_cast<float>(m_iX) - at.x, static_cast<float>(m_iY) - at.y};
    const float lengthSq = v.x * v.x + v.y * v.y;
    if (lengthSq > kFlipperAnchorPull * kFlipperAnchorPull)
    {
      const float scale = kFlipperAnchorPull / std::sqrt(lengthSq);
      v = CVector2{v.x * scale, v.y * scale};
    }
  }
  // Back to the body's own sign, where a rising left paddle turns negatively.
  if (left)
    d = -d;

  // 6: a moving paddle under the ridden ball throws the hero off it.
  if (std::fabs(d) > 0.0001f && IsButtonHeld() && m_pBody)
  {
    // Only the main ball is looked at. A paddle that rises because of the upright lock, or sinks
    // after a release, does not get here, since the button must be held.
    const CLevel* level = g_GameServices.m_pCurrentLevel;
    const CObject* ball = level ? level->m_pMainBall : nullptr;
    if (ball && ball->m_pBody && TouchesBall(m_pBody, ball->m_pBody))
      KickHero();
  }

  // 7: the world integrates these over its step, so slow motion slows the paddle.
  SetBodyVelocity(CVector2{v.x * 60.0f, v.y * 60.0f}, d * 60.0f);

  // 8: the edges.
  CKestrune_SoundHandler* sound = m_pLevel ? &m_pLevel->m_SoundHandler : nullptr;
  // m_bUp remembers the last edge reported, so each press and release is announced once. While the
  // lock is on neither edge is reported: if the button is let go during the lock, "onrelease"
  // follows in the first tick after unlocking, and a button held through the lock gives "onflip"
  // then.
  if (m_bUp)
  {
    if (!held && !m_bLocked)
    {
      m_bUp = false;
      if (sound)
        sound->PostSharedEvent(this, left ? kFlipperSoundReleaseLeft : kFlipperSoundReleaseRight);
      FireOutput("onrelease", 0, 0, this);
    }
  }
  else if (held && !m_bLocked)
  {
    m_bUp = true;
    if (sound)
      sound->PostSharedEvent(this, left ? kFlipperSoundFlipLeft : kFlipperSoundFlipRight);
    FireOutput("onflip", 0, 0, this);
  }
}

// Runs inside the world step for a touching ball. It notes the contact for the highlight, finds
// where along the paddle the ball lies, counts fast strikes near the tip and passes the position
// to the sound. It sets no velocity and leaves the contact itself alone.
void CObject_Flipper_Basic::PreSolve(CObject* other, b2Contact*, const b2Manifold*)
{
  if (!other || other->m_iKind != ObjectKind_Ball || !m_pBody || !other->m_pBody)
    return;
  CObject_Ball& ball = static_cast<CObject_Ball&>(*other);
  const CGameState& state = GetGameState();
  const bool left = IsLeft();
  const int32_t now = state.m_iTickCounter;
  // The raw button, without the gate: the avoidance steering reads this.
  if (left ? state.m_Flippers.m_bLeftHeld : state.m_Flippers.m_bRightHeld)
  {
    ball.m_iLastFlipperHitTick = now;
    ball.m_pLastFlipper = this;
  }
  m_iLastBallContactTick = now;

  const float beta = GetPaddleAxisAngle();
  const float sign = left ? kAxisLength : -kAxisLength;
  const CVector2 axis{sign * std::cos(beta), sign * std::sin(beta)};
  const CVector2 b = PixelsOf(m_pBody->GetPosition());
  const CVector2 q = PixelsOf(ball.m_pBody->GetPosition());
  // Projects the ball onto the paddle axis. Over the pivot h is 0.3 / 2.6 = 0.115, at the drawn
  // centre 0.5, and 2.3 lengths out it reaches 1. It is not clamped, so a ball beyond either end
  // gives a value outside 0 to 1.
  const CVector2 from{b.x - kHitBehind * axis.x, b.y - kHitBehind * axis.y};
  const float axisSq = axis.x * axis.x + axis.y * axis.y;
  float h = ((q.x - from.x) * axis.x + (q.y - from.y) * axis.y) / (kHitSpan * axisSq);
  m_fHitPosition = h;

  const b2Vec2 velocity = ball.m_pBody->GetLinearVelocity();
  const float vx = velocity.x * kPixelsPerMetre;
  // Outward means from the pivot towards the tip: rightwards for a left flipper, leftwards for a
  // right one.
  const bool outward = left ? vx > 0.0f : vx < 0.0f;
  // A trail still running blocks a second count, so one strike that touches over several steps
  // scores once. This test must come before the mirroring below, while h still grows towards the
  // tip on both sides.
  if (!(ball.m_fRollOverTrailTime > 0.0f) && m_bRaised && h > kFlipperStrikeHitPosition &&
      std::fabs(vx) > kFlipperStrikeSpeed && outward)
  {
    ball.m_fRollOverTrailTime = kFlipperStrikeTrailSeconds;
    ++GetProgress().m_iRainbowRollovers;
  }

  // The right paddle's strip is drawn with its pivot at the far end, so its position is mirrored:
  // 0.115 over the pivot becomes 0.885. The sound parameter gets the mirrored value as well.
  if (!left)
  {
    h = 1.0f - h;
    m_fHitPosition = h;
  }
  SetBallSoundParameter(*this, kFlipperHitPositionParameter, h);
}

int32_t CObject_Flipper_Basic::GetLayerKey() const
{
  // The draw order fills the upper 16 bits and decides first; the lower part sorts within it.
  // Order 13 gives 0xD80FF, or 0xD8081 when the art item has a sub order.
  return (m_iDrawOrder << 16) | (m_Gfx.m_iSubDrawOrder != 0 ? 0x8081 : 0x80FF);
}

void CObject_Flipper_Basic::Draw(const CDrawContext& context)
{
  // This looks at the initial state and not the current one: a flipper that starts disabled may be
  // enabled later, so it must not be fixed into a prepared image.
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return;
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == kEditDefaultTint && context.m_iViewMode == 0)
    colour = kWhite;

  const CVector2 pivot{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Custom art replaces the whole paddle picture, so neither the disabled image nor the highlight
  // is used with it. Other view modes still show the standard paddle.
  if (m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty() && context.m_iViewMode == 0)
  {
    // Art placed at the rest pose turns with the paddle about the pivot.
    m_Gfx.DrawRotated(*scratch, pivot, GetBodyAngle(), colour);
    return;
  }

  const CFlipperShape shape = GetFlipperShape();
  CImageD3D* base = (IsDisabled() ? m_spDisabledImage : m_spBaseImage).get();
  if (!Drawable(base))
    return;
  const float beta = GetPaddleAxisAngle();
  const CVector2 b = m_pBody ? PixelsOf(m_pBody->GetPosition()) : pivot;
  const float sign = IsLeft() ? kAxisLength : -kAxisLength;
  const CVector2 centre{b.x + sign * std::cos(beta), b.y + sign * std::sin(beta)};
  // The full paddle runs from the outer edge of the pivot circle to that of the tip circle. With
  // lengths 100 and 0 and radii 20 and 10 that is 130 pixels, so an image 260 wide is drawn at
  // scale 0.5 and fits the physics shape.
  const float paddle = std::sqrt(shape.m_fLengthX * shape.m_fLengthX + shape.m_fLengthY * shape.m_fLengthY) +
                       shape.m_fPivotRadius + shape.m_fTipRadius;
  const float k = paddle / static_cast<float>(base->m_iWidth);
  DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, base), CVector2{k, k}, beta);
  if (IsDisabled())
    return;

  // The highlight where the ball last touched, fading over a few ticks.
  CImageD3D* add = m_spAddImage.get();
  // A contact tick of 0 means never touched, and a negative difference, possible if the counter
  // starts again, also leaves the highlight off.
  const int32_t since = GetGameState().m_iTickCounter - m_iLastBallContactTick;
  const bool lit = m_iLastBallContactTick != 0 && since < kFlipperHighlightTicks && since >= 0;
  if (!Drawable(add) || (!lit && !WarmsHighlight(context, m_bHighlightWarmed)))
    return;
  const float fade = lit ? std::clamp(1.0f - static_cast<float>(since) / static_cast<float>(kFlipperHighlightFadeTicks),
                                      0.0f, 1.0f)
                         : 0.0f;
  // The size comes from the base image and not the add image, so the glow covers the paddle
  // exactly even if the two pictures differ in resolution.
  DrawHighlightStrip(*scratch, add, centre, beta, CVector2{static_cast<float>(base->m_iWidth) * k,
                                                         static_cast<float>(base->m_iHeight) * k},
                     m_fHitPosition, fade);
}

void DescribeFlipperBasic(CObjectDef& def)
{
  // These names must match the strings Tick passes to FireOutput.
  for (const char* output : {"onflip", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("lock_upright", static_cast<ObjectPlainHandler>(&CObject_Flipper_Basic::InputLockUpright), 0);
  def.AddInput("unlock_upright", static_cast<ObjectPlainHandler>(&CObject_Flipper_Basic::InputUnlockUpright), 0);
}

// ---------------------------------------------------------------------------
// Flipper lock.

namespace
{
constexpr float kLockPaddleDistance = 64.0f;
constexpr float kLockPaddlePush = 32.0f;
constexpr float kLockPaddleWidth = 96.0f;
constexpr float kLockImageScale = 0.75f;
constexpr float kLockEditDisc = 30.0f;
constexpr float kLockEditRingInner = 26.0f;
constexpr int kLockEditDashes = 8;
constexpr float kHalfPi = 1.57079633f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// fmod keeps the sign of its input, so a negative remainder gets one turn added: minus a quarter
// turn becomes three quarters. The side tests that follow rely on an angle counted up from 0.
float NormalisedAngle(float angle)
{
  float a = std::fmod(angle, kTwoPi);
  if (a < 0.0f)
    a += kTwoPi;
  return a;
}

// The button without the disabled state, the input gate or the wait for release; callers add what
// they need.
bool RawButton(bool left)
{
  const CFlipperInput& input = GetGameState().m_Flippers;
  return left ? input.m_bLeftHeld : input.m_bRightHeld;
}

void PostShared(CObject& object, uint32_t id)
{
  if (object.m_pLevel)
    object.m_pLevel->m_SoundHandler.PostSharedEvent(&object, id);
}

// Rotates from the x axis towards the y axis: (1, 0) turned by a quarter becomes (0, 1).
CVector2 Turn(const CVector2& v, float angle)
{
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return CVector2{c * v.x - s * v.y, s * v.x + c * v.y};
}
} // namespace

CObject_Flipper_Lock::~CObject_Flipper_Lock() = default;

bool CObject_Flipper_Lock::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

void CObject_Flipper_Lock::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropInt(s, "duration", &m_iDuration, 400);
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    // The limits are set on the row after the value has been read, so this code does not force
    // m_iForce into them.
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  PropInt(s, "flipper_force", &m_iFlipperForce, 100);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  // Written after the base keys on every pass, so a radius or ball style from elsewhere does not
  // last in this kind.
  m_iRadius = 24;
  m_iBallStyle = 0;
  // Not a key of this kind: without it the circle would sense no ball.
  m_uCollideWith = kLockCollideDefault;
}

// The direction of the flipper shot; the flipped form shoots the opposite way. Only the flipped
// result is brought into one turn, which is why Create normalises once more before it compares.
float CObject_Flipper_Lock::GetPaddleAngle() const
{
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  return m_iFlipped ? NormalisedAngle(theta + kPi) : theta;
}

void CObject_Flipper_Lock::Create()
{
  CreateLockBody();
  m_bWaitForRelease = false;
  const float a = NormalisedAngle(GetPaddleAngle());
  // A shot with a rightward part belongs to the left button, any other to the right one. Angle 0
  // gives left and half a turn gives right; straight up or down also falls to the right button, as
  // both limits are strict.
  const bool left = a < kHalfPi || a > 3.0f * kHalfPi;
  m_iSide = left ? 0 : 1;
  m_spPaddleImage = LoadImage(left ? "flippers/flat_ls_base" : "flippers/flat_rs_base");
}

// Used for drawing, so it must not change anything. TestButton is the counterpart that also ends
// the wait for release.
bool CObject_Flipper_Lock::IsButtonHeld() const
{
  if (IsDisabled() || IsFlipperInputBlocked() || m_bWaitForRelease)
    return false;
  return RawButton(m_iSide == 0);
}

// A press counts only after the button has been seen up since the lock. The call that sees it up
// still answers false, and the next held button shoots. While disabled or blocked the function
// returns first, so a release in that time goes unnoticed and the wait goes on.
bool CObject_Flipper_Lock::TestButton()
{
  if (IsDisabled() || IsFlipperInputBlocked())
    return false;
  const bool held = RawButton(m_iSide == 0);
  if (m_bWaitForRelease)
  {
    if (!held)
      m_bWaitForRelease = false;
    return false;
  }
  return held;
}

// Takes the ball. The holder is set before "onlock" fires, so whatever listens to that output
// finds the ball already held.
void CObject_Flipper_Lock::Lock(CObject_Ball& ball)
{
  ball.SetHolder(this);
  FireOutput("onlock", 0, 0, &ball);
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(kLockSoundLock, this);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  // A button still held from before does not shoot.
  m_bWaitForRelease = RawButton(m_iSide == 0);
}

// Handles the ball in the lock: it is pulled in, then the button is tested, then the time limit.
// The button comes first, so if both fall in the same tick the flipper shot wins and Shoot is not
// called.
void CObject_Flipper_Lock::UpdateCapturedBall()
{
  CObject_Ball* ball = FindHeldBall();
  if (!ball)
    return;
  PullBall(*ball);
  if (TestButton())
  {
    // Moving the ball to the centre first gives every flipper shot the same starting point,
    // however far the pull had got.
    ball->Teleport(GetCentre(), 0.0f);
    const float a = GetPaddleAngle();
    // Only a dynamic body takes an impulse. For another type the shot is still recorded, announced
    // and heard.
    if (ball->m_pBody && ball->m_pBody->GetType() == b2_dynamicBody)
    {
      const float strength = static_cast<float>(m_iFlipperForce) * kLockShotScale;
      // Box2D drops an impulse on a sleeping body, and a ball held still may have fallen asleep.
      ball->m_pBody->SetAwake(true);
      ball->ApplyBodyImpulse(b2Vec2(std::cos(a) * strength, std::sin(a) * strength));
    }
    m_iLastShot = GetGameState().m_iTickCounter;
    FireOutput("onshoot_flipper", 0, 0, ball);
    PostShared(*this, m_iFlipped ? kFlipperSoundFlipRight : kFlipperSoundFlipLeft);
    return;
  }
  // A duration of 0 means no time limit: the ball stays until the button shoots it. The wait
  // counts from the ball's own capture tick.
  if (m_iDuration != 0 && GetGameState().m_iTickCounter - ball->m_iCaptureTick >= MsToTicks(m_iDuration))
    Shoot(*ball);
}

void CObject_Flipper_Lock::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const CVector2 centre = GetCentre();
  // These two view modes replace the lock's picture with a plain disc or dashed ring; the paddle
  // below is drawn in every mode.
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3)
  {
    const CDrawParams params(DrawMode_Alpha, GetEditDrawColor(context, 0));
    if (context.m_uCategoryMask & kDrawMaskFlatEdit)
      DrawDisc(*scratch, centre, kLockEditDisc, params);
    else
      DrawDashedRing(*scratch, centre, kLockEditRingInner, kLockEditDisc, kLockEditDashes, params);
  }
  else
  {
    const Color32 colour = GetEditDrawColor(context, 0);
    const CVector2 scale{kLockImageScale, kLockImageScale};
    if (Drawable(m_spBaseImage.get()))
      DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, m_spBaseImage.get()), scale, 0.0f);
    if (IsDisabled() && Drawable(m_spLidImage.get()))
      DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, m_spLidImage.get()), scale, 0.0f);
  }
  CImageD3D* paddle = m_spPaddleImage.get();
  if (!Drawable(paddle))
    return;
  const float a = GetPaddleAngle();
  // The paddle waits behind the ball, against the shot direction, and moves in by half the
  // distance while the button is held. With the centre at (100, 100) and angle 0 it stands at x
  // 36, then at 68.
  const float reach = IsButtonHeld() ? kLockPaddleDistance - kLockPaddlePush : kLockPaddleDistance;
  const CVector2 at{centre.x - reach * std::cos(a), centre.y - reach * std::sin(a)};
  // Scales the paddle to 96 pixels whatever the image's resolution. The quarter turn in the draw
  // call sets its long side across the shot.
  const float k = kLockPaddleWidth / static_cast<float>(paddle->m_iWidth);
  DrawImage(*scratch, at, CDrawParams(DrawMode_Alpha, kWhite, paddle), CVector2{k, k}, a + kHalfPi);
}

void DescribeFlipperLock(CObjectDef& def)
{
  for (const char* output : {"onlock", "onshoot", "onshoot_flipper"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  // The second spelling refers to the same output, so links that use it reach "onshoot_flipper".
  def.m_lOutputs.push_back(MakeNameAlias("onshootflipper", "onshoot_flipper"));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}

// ---------------------------------------------------------------------------
// Curved flipper.

namespace
{
constexpr float kCurvedEndRadius = 16.0f;
constexpr float kCurvedArcScale = 0.0075f;
constexpr int kCurvedPieces = 6;
constexpr int32_t kCurvedHangTicks = 5;
constexpr float kCurvedImageExtra = 34.0f;
constexpr float kCurvedImageAcross = 9.5f;
constexpr float kCurvedImageAlong = 64.0f;
constexpr float kCurvedStepEpsilon = 0.0001f;

bool FinitePoint(const CVector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Puts the quad in counter-clockwise order; false for a sliver or a bent
// quad that Box2D would refuse.
bool OrderPiece(CVector2 (&corners)[4])
{
  // A single infinite or undefined coordinate would pass through the comparisons below in odd
  // ways, so it is refused first.
  for (const CVector2& corner : corners)
    if (!FinitePoint(corner))
      return false;
  // Positive when the path a, b, c turns counter-clockwise at b.
  auto cross = [](const CVector2& a, const CVector2& b, const CVector2& c) {
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
  };
  // This sum is twice the signed area, so the limit of 2 below means one square pixel. A square
  // with sides of one pixel just passes.
  float area = 0.0f;
  for (int i = 0; i < 4; ++i)
    area += corners[i].x * corners[(i + 1) % 4].y - corners[(i + 1) % 4].x * corners[i].y;
  if (area < 0.0f)
  {
    // Swapping corners 1 and 3 reverses the direction round the quad and keeps corner 0 in place.
    std::swap(corners[1], corners[3]);
    area = -area;
  }
  if (area < 2.0f)
    return false;
  // Each corner must turn strictly the same way and each edge be at least one pixel long. That
  // rules out dents, corners in a straight line and points that nearly coincide.
  for (int i = 0; i < 4; ++i)
  {
    const CVector2& a = corners[i];
    const CVector2& b = corners[(i + 1) % 4];
    if (cross(a, b, corners[(i + 2) % 4]) <= 0.0f || std::hypot(b.x - a.x, b.y - a.y) < 1.0f)
      return false;
  }
  return true;
}
} // namespace

CObject_Flipper_Curved::~CObject_Flipper_Curved() = default;

bool CObject_Flipper_Curved::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

bool CObject_Flipper_Curved::EditHitTest(const CVector2& point) const { return FlipperFixtureHitTest(m_pBody, point); }

void CObject_Flipper_Curved::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropBool(s, "both_buttons", &m_bBothButtons, false);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames);
  // Friction and bounce are kept in hundredths and take their defaults from the config: 0.4 there
  // becomes 40 here. A changed config therefore also changes what counts as the default.
  const CFlipperShape shape = GetFlipperShape();
  struct CTuning
  {
    const char* m_pKey;
    int32_t* m_pMember;
    int32_t m_iDefault;
    // What a file may set; physics refuses a negative friction or bounce.
    int32_t m_iLow;
    int32_t m_iHigh;
  };
  const CTuning tuning[] = {
    {"debug_width", &m_iWidth, 16, -kMaxObjectExtent, kMaxObjectExtent},
    {"debug_length", &m_iLength, 128, -kMaxObjectExtent, kMaxObjectExtent},
    {"debug_curve", &m_iCurve, 100, -10000, 10000},
    {"debug_friction", &m_iFriction, static_cast<int32_t>(std::lround(shape.m_fFriction * 100.0f)), 0, 10000},
    {"debug_restitution", &m_iRestitution, static_cast<int32_t>(std::lround(shape.m_fRestitution * 100.0f)), 0,
     10000},
    {"debug_speed_flip", &m_iSpeedFlip, 100, 0, 100000},
    {"debug_speed_release", &m_iSpeedRelease, 200, 0, 100000},
    {"debug_flip_range", &m_iFlipRange, 100, -10000, 10000},
  };
  // One loop gives the tuning keys the same treatment: limits from the table, and the flag on the
  // row where there is one.
  for (const CTuning& t : tuning)
    if (CPropertyEntry* row = PropIntIn(s, t.m_pKey, t.m_pMember, t.m_iDefault, t.m_iLow, t.m_iHigh))
      row->m_iFlags |= 1;
}

int32_t CObject_Flipper_Curved::GetLayerKey() const { return (m_iDrawOrder << 16) | 0x80FF; }

// Picks the button from the rest angle. Unflipped, only the quarter between a half and three
// quarters of a turn answers to the left; flipped, the range runs on through 0 up to a quarter
// turn. So at angle 0 the plain form takes the right button and the flipped form the left.
bool CObject_Flipper_Curved::AnswersToLeft() const
{
  const float theta = NormalisedAngle(static_cast<float>(m_iAngle) * 0.000001f);
  if (!IsFlipped())
    return theta > kPi && theta < 3.0f * kHalfPi;
  return theta > kPi || theta < kHalfPi;
}

bool CObject_Flipper_Curved::IsButtonHeld() const
{
  if (IsDisabled() || IsFlipperInputBlocked())
    return false;
  const CFlipperInput& input = GetGameState().m_Flippers;
  // With both buttons allowed, the paddle stays up until the second of them is let go.
  if (m_bBothButtons)
    return input.m_bLeftHeld || input.m_bRightHeld;
  return AnswersToLeft() ? input.m_bLeftHeld : input.m_bRightHeld;
}

// Distance of the arc's centre from the straight line between pivot and tip. The defaults give 100
// * 128 * 0.0075 = 96 pixels. A smaller curve value brings the centre closer and so bends the band
// more.
float CObject_Flipper_Curved::GetArcOffset() const
{
  return static_cast<float>(m_iCurve) * static_cast<float>(m_iLength) * kCurvedArcScale;
}

// Half the angle the band covers, seen from the arc's centre: atan(64 / 96) = 0.588 for the
// defaults. A curve of 0 divides by zero and ends at a quarter turn; a length of 0 gives no number
// at all, so users must test with isfinite.
float CObject_Flipper_Curved::GetArcHalfAngle() const
{
  return std::atan((static_cast<float>(m_iLength) * 0.5f) / GetArcOffset());
}

void CObject_Flipper_Curved::Create()
{
  m_iLastBallContactTick = 0;
  m_bUp = false;
  const char* base = "flippers/curved_bl_base";
  const char* add = "flippers/curved_bl_add";
  // The image must show which button works the paddle, so it is chosen with the same AnswersToLeft
  // test that IsButtonHeld uses. The disabled picture is the same for each variant.
  if (!m_bBothButtons)
  {
    const bool left = AnswersToLeft();
    base = left ? "flippers/curved_ll_base" : "flippers/curved_rl_base";
    add = left ? "flippers/curved_ll_add" : "flippers/curved_rl_add";
  }
  m_spBaseImage = LoadImage(base);
  m_spAddImage = LoadImage(add);
  m_spDisabledImage = LoadImage("flippers/curved_bl_base_disabled");
  CreateBody();
}

// Builds two end circles and a band of up to six quads along an arc. As with the basic flipper,
// the rest angle goes into the fixtures and the body starts at angle 0. The friction and bounce
// are this object's own values, not the config's.
void CObject_Flipper_Curved::CreateBody()
{
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float length = static_cast<float>(m_iLength);
  CBox2DParams params;
  params.m_iBodyType = b2_kinematicBody;
  params.m_fFriction = static_cast<float>(m_iFriction) / 100.0f;
  params.m_fRestitution = static_cast<float>(m_iRestitution) / 100.0f;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(p.x * kMetresPerPixel, p.y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  m_pBody = body;

  AddCircleFixture(body, p, kCurvedEndRadius, params);
  // The rest vector (0, length) turned by the angle: at angle 0 the tip lies straight below the
  // pivot on screen.
  const CVector2 tip{p.x - length * std::sin(theta), p.y + length * std::cos(theta)};
  if (FinitePoint(tip))
    AddCircleFixture(body, tip, kCurvedEndRadius, params);

  // The band: an arc from the pivot (0, 0) to the tip (0, L) round Z, cut in six.
  const float m = GetArcOffset();
  const float phi = GetArcHalfAngle();
  // The arc's centre is equally far from pivot and tip. With the defaults it is (-96, 64), 115.4
  // pixels from both (0, 0) and (0, 128).
  const CVector2 z{-m, length * 0.5f};
  const float zLength = std::sqrt(z.x * z.x + z.y * z.y);
  const float w = static_cast<float>(m_iWidth);
  if (zLength > 0.0f && std::isfinite(phi) && std::isfinite(zLength))
  {
    // The band covers twice phi, so each of the six pieces takes a third of phi.
    const float step = phi / 3.0f;
    const float mirror = IsFlipped() ? -1.0f : 1.0f;
    for (int i = 1; i <= kCurvedPieces; ++i)
    {
      CVector2 corners[4];
      for (int end = 0; end < 2; ++end)
      {
        // Turns the arm from the start of the arc; the point is the centre minus that arm. At step
        // 0 this is the pivot, and after six steps the default arm (-96, 64) has become (-96,
        // -64), which gives (0, 128), the tip.
        const CVector2 r = Turn(z, static_cast<float>(i - 1 + end) * step);
        const CVector2 point{z.x - r.x, z.y - r.y};
        // The width is applied to both sides of the arc, so 16 makes a band 32 pixels thick,
        // matching the end circles of radius 16.
        const CVector2 offset{r.x * w / zLength, r.y * w / zLength};
        // Round the quad: out at the near end, out at the far end, then back inside.
        corners[end == 0 ? 0 : 1] = CVector2{point.x + offset.x, point.y + offset.y};
        corners[end == 0 ? 3 : 2] = CVector2{point.x - offset.x, point.y - offset.y};
      }
      for (CVector2& corner : corners)
      {
        // The mirroring has to come before the turn, or a flipped band would be reflected about
        // the wrong axis. It also reverses the direction round the quad, which OrderPiece puts
        // right.
        const CVector2 turned = Turn(CVector2{corner.x * mirror, corner.y}, theta);
        corner = CVector2{p.x + turned.x, p.y + turned.y};
      }
      // A piece that fails is left out and the others are still added, so extreme tuning values
      // thin the band but do not stop the build.
      if (OrderPiece(corners))
        AddPolygonFixture(body, corners, 4, params);
    }
  }
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = 0x0001;
    filter.maskBits = 0xFFFF;
    fixture->SetFilterData(filter);
  }
}

// Steers the body towards the raised or the rest angle like the basic flipper, but with its own
// speeds and no lock. The press and release events are not found here; they come through
// OnFlipPress and OnFlipRelease.
void CObject_Flipper_Curved::Tick()
{
  const bool held = IsButtonHeld();
  const bool flipped = IsFlipped();
  const float angle = m_pBody ? m_pBody->GetAngle() : 0.0f;
  const float a = flipped ? -angle : angle;
  // The speeds are thousandths of a radian per tick: the default 100 raises by at most 0.1 and the
  // default 200 lowers by at most 0.2. Multiplied by 60 below, that is 6 and 12 radians per
  // second. The last step is cut to what remains.
  float d = held ? std::min(GetRaisedAngle() - a, static_cast<float>(m_iSpeedFlip) * 0.001f)
                 : std::max(-static_cast<float>(m_iSpeedRelease) * 0.001f, -a);

  CVector2 v{0.0f, 0.0f};
  if (m_pBody)
  {
    const CVector2 at = PixelsOf(m_pBody->GetPosition());
    v = CVector2{static_cast<float>(m_iX) - at.x, static_cast<float>(m_iY) - at.y};
    const float lengthSq = v.x * v.x + v.y * v.y;
    if (lengthSq > kFlipperAnchorPull * kFlipperAnchorPull)
    {
      const float scale = kFlipperAnchorPull / std::sqrt(lengthSq);
      v = CVector2{v.x * scale, v.y * scale};
    }
  }
  if (flipped)
    d = -d;
  // The button must be held, so a paddle falling back under the ball leaves the hero alone.
  if (std::fabs(d) > kCurvedStepEpsilon && held && m_pBody)
  {
    const CLevel* level = g_GameServices.m_pCurrentLevel;
    const CObject* ball = level ? level->m_pMainBall : nullptr;
    if (ball && ball->m_pBody && TouchesBall(m_pBody, ball->m_pBody))
      GetGameState().m_Hero.HangFor(kCurvedHangTicks);
  }
  SetBodyVelocity(CVector2{v.x * 60.0f, v.y * 60.0f}, d * 60.0f);
}

// The side only chooses the sound; whether this paddle answers is decided by IsButtonHeld, so the
// button state must be updated before this call. With both buttons allowed, a second press while
// the paddle is up is ignored.
void CObject_Flipper_Curved::OnFlipPress(int32_t side)
{
  if (m_bUp || !IsButtonHeld())
    return;
  m_bUp = true;
  // The game's step names the left button 1.
  PostShared(*this, side == 1 ? kFlipperSoundFlipLeft : kFlipperSoundFlipRight);
  FireOutput("onflip", 0, 0, this);
}

// Needs the button state already cleared, or the paddle still counts as held and no release is
// reported. If either allowed button is still down, "onrelease" waits.
void CObject_Flipper_Curved::OnFlipRelease(int32_t side)
{
  if (!m_bUp || IsButtonHeld())
    return;
  m_bUp = false;
  PostShared(*this, side == 1 ? kFlipperSoundReleaseLeft : kFlipperSoundReleaseRight);
  FireOutput("onrelease", 0, 0, this);
}

// Only the time is noted here; the place of the hit is worked out in Draw from the ball's
// position.
void CObject_Flipper_Curved::PreSolve(CObject* other, b2Contact*, const b2Manifold*)
{
  if (other && other->m_iKind == ObjectKind_Ball)
    m_iLastBallContactTick = GetGameState().m_iTickCounter;
}

void CObject_Flipper_Curved::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  CImageD3D* base = (IsDisabled() ? m_spDisabledImage : m_spBaseImage).get();
  if (!Drawable(base))
    return;
  const bool flipped = IsFlipped();
  const float beta = static_cast<float>(m_iAngle) * 0.000001f + (m_pBody ? m_pBody->GetAngle() : 0.0f);
  // The image lies along its width while the band at rest runs downwards, hence the quarter turn.
  // The flipped form turns the other way, so its picture is rotated and not mirrored.
  const float gamma = flipped ? beta + kHalfPi : beta - kHalfPi;
  const CVector2 body =
    m_pBody ? PixelsOf(m_pBody->GetPosition()) : CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Moves from the pivot to the middle of the picture. At angle 0 the offset is (9.5, 64) for the
  // plain form and (-9.5, 64) for the flipped one.
  const CVector2 offset = Turn(CVector2{flipped ? kCurvedImageAlong : -kCurvedImageAlong, kCurvedImageAcross}, gamma);
  const CVector2 centre{body.x + offset.x, body.y + offset.y};
  const float length = static_cast<float>(m_iLength);
  // The default length of 128 is drawn 162 pixels long, 17 past each end, which just covers the
  // end circles of radius 16.
  const float k = (length + kCurvedImageExtra) / static_cast<float>(base->m_iWidth);
  DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, kWhite, base), CVector2{k, k}, gamma);
  if (IsDisabled())
    return;

  CImageD3D* add = m_spAddImage.get();
  const int32_t since = GetGameState().m_iTickCounter - m_iLastBallContactTick;
  const bool lit = m_iLastBallContactTick != 0 && since < kFlipperHighlightTicks && since >= 0;
  if (!Drawable(add) || (!lit && !WarmsHighlight(context, m_bHighlightWarmed)))
    return;
  // Full brightness for the first 4 ticks, then a fall over 12: 0.9 at tick 6 and about half near
  // tick 11, unless kFlipperHighlightTicks ends it sooner.
  const float fade = lit ? 1.0f - std::clamp(static_cast<float>(since) / 12.0f - 0.4f, 0.0f, 1.0f) : 0.0f;
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  const CObject* ball = level ? level->m_pMainBall : nullptr;
  const float phi = GetArcHalfAngle();
  // The place follows the ball only during the brighter half of the fade and then stays put, so
  // the dying glow does not chase a ball that has left. The test also keeps an undefined or zero
  // phi out of the division below.
  if (fade > 0.5f && ball && ball->m_pBody && std::isfinite(phi) && phi != 0.0f)
  {
    const float m = GetArcOffset();
    // The arc's centre at the paddle's present angle, found by turning the rest offset about the
    // anchor; the flipped form has it on the other side.
    const CVector2 arm = Turn(CVector2{flipped ? m : -m, length * 0.5f}, beta);
    const CVector2 zw{static_cast<float>(m_iX) + arm.x, static_cast<float>(m_iY) + arm.y};
    const CVector2 b = PixelsOf(ball->m_pBody->GetPosition());
    const float delta = phi + (flipped ? kPi : 0.0f) - (beta - kHalfPi);
    const CVector2 r = Turn(CVector2{zw.x - b.x, zw.y - b.y}, delta);
    // Dividing by twice phi measures the ball's angle as a share of the whole band, since phi is
    // only half of it.
    m_fHitPosition = 1.0f - AngleOfVector(r.x, r.y) * 0.5f / phi;
  }
  DrawHighlightStrip(*scratch, add, centre, gamma,
                     CVector2{static_cast<float>(base->m_iWidth) * k, static_cast<float>(base->m_iHeight) * k},
                     m_fHitPosition, fade);
}

void DescribeFlipperCurved(CObjectDef& def)
{
  // OnFlipPress and OnFlipRelease fire these by name, so the spelling must agree with theirs.
  for (const char* output : {"onflip", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}
