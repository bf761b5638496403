// The tunnel and the shortcut. Contact begin, pre-solve and end run inside
// the physics step and only flag contacts, move the focus and set the
// ball's speed; the use press comes from the input handling, outside it.
#include "Objects/Kestrune_ObjectTunnel.h"

#include <algorithm>
#include <cmath>

#include "Kestrune_AnimObject.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

// Builds and runs two objects on Box2D bodies: a thin wall with a mouth area on one side, and an
// upright bar that falls about a hinge onto a stop. At the wall, contact begin sorts the main
// ball's touches by body: the mouth takes the use focus, the wall lets the ball through from the
// far side, and a use press lets it through from the mouth side with a push. A ball that came
// through from the far side may be held and slowed until it is nearly at rest or the hero walks.
// For the bar, Create places the parts upright or fallen according to the open flag, and CheckOpen
// sets that flag once the bar has turned far enough. World pointers may outlive their world, so
// they are looked up in its lists before being destroyed.
const char* const kShortcutStyleNames[] = {"default", "snow", "caves", nullptr};

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTunnelHalfWidth = 12.0f;
constexpr float kTunnelHalfHeight = 40.0f;
constexpr float kTunnelMouthDepth = 24.0f;
constexpr float kTunnelArtOffset = 30.0f;
// "The square of N px around the position" spans N on each side.
constexpr float kTunnelVisibleHalf = 128.0f;
// Large enough for the bar at any angle: its round tip reaches about 209 px from the hinge, which
// itself lies 16 px from the position, so about 225 px in total.
constexpr float kShortcutVisibleHalf = 256.0f;
constexpr int kTunnelPackageLayers = 4;
constexpr float kBarHalfWidth = 16.0f;
constexpr float kBarLength = 192.0f;
constexpr float kStopTurn = 1.0f / 12.0f;
// Larger than kStopTurn (about 0.083), so a bar rebuilt as fallen lies roughly 0.057 radians short
// of its set angle and clear of the stop's centre line, rather than pressed into it.
constexpr float kFallenSlack = 0.14f;
constexpr const char kGlowFxName[] = "_general/tunnel_glow";
constexpr const char kGlowFlippedFxName[] = "_general/tunnel_glow_flipped";
constexpr const char kPackageName[] = "objects/tunnel/tunnel";
// Indexed by the style value, so the order must match kShortcutStyleNames.
const char* const kBarImages[] = {"objects/special_shortcut", "objects/special_shortcut_frozen",
                                  "objects/special_shortcut_caves"};

CVector2 PixelsOf(const b2Vec2& v) { return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre}; }
b2Vec2 MetresOf(const CVector2& v) { return b2Vec2(v.x * kMetresPerPixel, v.y * kMetresPerPixel); }

// Whether the world still holds the body: the pointer is compared, never
// followed, since a reset world frees its bodies without telling anyone.
bool WorldHolds(const b2World* world, const b2Body* body)
{
  if (!world || !body)
    return false;
  // A linear walk over the world's bodies, done only when something is destroyed. A null world or
  // body counts as not held.
  for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b == body)
      return true;
  return false;
}

bool WorldHoldsJoint(b2World* world, const b2Joint* joint)
{
  if (!world || !joint)
    return false;
  for (const b2Joint* j = world->GetJointList(); j; j = j->GetNext())
    if (j == joint)
      return true;
  return false;
}

// The body of the contact that is not the other one.
b2Body* OwnBody(b2Contact* contact, const b2Body* other)
{
  // Box2D gives no promise which side of a contact is fixture A, so both have to be considered.
  // The other body must be part of the contact; if it is not, the body of fixture A comes back.
  b2Body* a = contact->GetFixtureA()->GetBody();
  return a == other ? contact->GetFixtureB()->GetBody() : a;
}

// Whether a touching contact other than the one ending joins the bodies
// (a destroyed contact is still touching while it ends).
bool TouchesOtherThan(const b2Body* body, const b2Body* ball, const b2Contact* ending)
{
  if (!body || !ball)
    return false;
  // Two bodies can share several contacts, one for each pair of fixtures, and a contact exists as
  // soon as the bounding boxes overlap. Hence the walk over all edges and the IsTouching test.
  for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
    if (edge->other == ball && edge->contact != ending && edge->contact->IsTouching())
      return true;
  return false;
}

bool HeroWalks() { return GetHero().m_iState == CKestrune_Bo::State_Walk; }

int32_t GameClock() { return GetGameState().GetGameClockFrames(); }

void SetFilter(b2Body* body, uint16_t category, uint16_t mask, int16_t group, bool keepGroup)
{
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    // GetFilterData gives the current values and the edited copy has to be set back; SetFilterData
    // also makes Box2D filter the fixture's existing contacts again. With keepGroup the group
    // argument is ignored.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    if (!keepGroup)
      filter.groupIndex = group;
    fixture->SetFilterData(filter);
  }
}

void DestroyBodyOf(CLevel* level, b2Body*& body)
{
  // The caller's pointer is cleared before anything else, so a second call does nothing, and a
  // pointer left from a reset world is simply dropped.
  b2Body* doomed = std::exchange(body, nullptr);
  b2World* world = level ? level->m_pWorld.get() : nullptr;
  if (!WorldHolds(world, doomed))
    return;
  if (world->IsLocked())
  {
    // No more contact calls to an object on its way out.
    SetBodyObject(doomed, nullptr);
    // A locked world is in the middle of its step and must not lose a body, so the level is given
    // it to destroy later.
    level->m_lPendingBodyDestructions.push_back(doomed);
  }
  else
    world->DestroyBody(doomed);
}

// A point turned about a centre by an angle (radians, clockwise on screen).
CVector2 TurnAbout(const CVector2& point, const CVector2& centre, float angle)
{
  // With y growing downward this turns clockwise: (0, -10) about (0, 0) by pi/2 becomes (10, 0),
  // from above the centre to its right.
  const float c = std::cos(angle), s = std::sin(angle);
  const float dx = point.x - centre.x, dy = point.y - centre.y;
  return CVector2{centre.x + c * dx - s * dy, centre.y + s * dx + c * dy};
}

// The angle in (-pi, pi].
float Reduced(float angle)
{
  // fmod keeps the sign and leaves a value strictly between -2 pi and 2 pi, so one correction is
  // enough: 6.1 becomes about -0.18, and -4 becomes about 2.28.
  float a = std::fmod(angle, 2.0f * kPi);
  if (a > kPi)
    a -= 2.0f * kPi;
  else if (a <= -kPi)
    a += 2.0f * kPi;
  return a;
}

void DrawMarker(const CDrawContext& context, const CVector2& centre, float width, Color32 colour)
{
  if (!context.m_plScratchImages)
    return;
  DrawImageLine(*context.m_plScratchImages, CVector2{centre.x - width * 0.5f, centre.y},
                CVector2{centre.x + width * 0.5f, centre.y}, 4.0f, CDrawParams(DrawMode_Alpha, colour));
}
} // namespace

// ---------------------------------------------------------------------------
// Tunnel

// The mouth belongs to the world, which may already be gone: it is
// destroyed on OnDestroy, never here.
CObject_Special_Tunnel::~CObject_Special_Tunnel() = default;

void CObject_Special_Tunnel::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "push_force", &m_iPushForce, 100);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  PropBool(s, "hide_in_artmode", &m_bHideInArtMode, false);
}

void CObject_Special_Tunnel::OnEdited()
{
  // Running the normal key list again in resolve mode keeps an edit and a load on the same path,
  // with no second list of keys to maintain.
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Resolve;
  serializer.m_pTargetObject = this;
  Serialize(serializer);
}

CFloatRect CObject_Special_Tunnel::GetMouthRect() const
{
  // The mouth adjoins the wall on the side the ball is pushed from. At position (500, 300) the
  // wall spans x 488 to 512; the mouth spans 464 to 488, or 512 to 536 when flipped, and y 260 to
  // 340 either way.
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  if (m_iFlipped)
    return CFloatRect{x + kTunnelHalfWidth, y - kTunnelHalfHeight, x + kTunnelHalfWidth + kTunnelMouthDepth,
                      y + kTunnelHalfHeight};
  return CFloatRect{x - kTunnelHalfWidth - kTunnelMouthDepth, y - kTunnelHalfHeight, x - kTunnelHalfWidth,
                    y + kTunnelHalfHeight};
}

void CObject_Special_Tunnel::Create()
{
  // Built twice in one world, the first mouth must not stay behind.
  DestroyBodyOf(m_pLevel, m_pMouth);
  m_iLastUseFrame = 0;
  m_pHeldBall = nullptr;
  // Adding the id gives tunnels built in the same tick different seeds.
  const uint32_t seed = static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(m_iId);
  // The effect and the mouth's place are fixed here from m_iFlipped, while focus side, push and
  // drawing read it live; a changed flip therefore needs Create again. The glow is given a raw
  // pointer, so m_spGlowFx has to stay held beside it.
  m_spGlowFx = GetFxSystemResource(m_iFlipped ? kGlowFlippedFxName : kGlowFxName);
  m_Glow.Init(m_spGlowFx.get(), seed, g_GameServices.m_pResourceHandler);
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_spPackage = GetAnimObjectRef(*handler, kPackageName, kTunnelLoadFlags);

  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  CBox2DParams params;
  params.m_fFriction = g_GameServices.m_fFrictionDefault;
  params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  m_pBody = CreateBoxBody(world, CFloatRect{x - kTunnelHalfWidth, y - kTunnelHalfHeight, x + kTunnelHalfWidth,
                                            y + kTunnelHalfHeight},
                          params);
  if (m_pBody)
    SetFilter(m_pBody, kTunnelWallCategoryBits, kTunnelWallMaskBits, 0, true);
  m_pMouth = CreateBoxBody(world, GetMouthRect(), params);
  if (m_pMouth)
  {
    SetFilter(m_pMouth, kTunnelMouthCategoryBits, kTunnelMouthMaskBits, 0, true);
    // The mouth reports its contacts to this object just as the wall does; the handlers tell the
    // two apart by comparing the body.
    SetBodyObject(m_pMouth, this);
  }
  // This entry brings the front pass, with Draw choosing the half by the current layer. It needs
  // shared ownership of the object; without it no entry is added.
  if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
    m_pLevel->m_Scene.Add(self, kTunnelFrontLayerKey);
}

void CObject_Special_Tunnel::OnDestroy()
{
  EndHold();
  GetGameState().m_UseFocus.Clear(this);
  DestroyBodyOf(m_pLevel, m_pMouth);
}

CObject_Ball* CObject_Special_Tunnel::MainBall() const
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  // Null without a current level or when the main ball is not a CObject_Ball, so callers must
  // check. Contacts of other balls fail the comparison with this result and are ignored.
  return level ? dynamic_cast<CObject_Ball*>(level->m_pMainBall) : nullptr;
}

bool CObject_Special_Tunnel::IsUseFocus() const { return GetGameState().m_UseFocus.m_pFocus == this; }

void CObject_Special_Tunnel::TakeFocus()
{
  GetGameState().m_UseFocus.Set(this, kTunnelUseIcon, kTunnelFocusFadeIn, kTunnelFocusFadeOut,
                                m_iFlipped ? UseSide_Left : UseSide_Right);
}

void CObject_Special_Tunnel::BeginContact(CObject* other, b2Contact* contact)
{
  CObject_Ball* ball = MainBall();
  if (!other || other != ball || !contact || !ball->m_pBody)
    return;
  const b2Body* own = OwnBody(contact, ball->m_pBody);
  if (own == m_pMouth)
  {
    // A disabled contact means the ball is still passing through the wall. Taking the focus now
    // would offer the prompt mid-passage; EndContact takes it once the wall is clear.
    if (ball->HasDisabledContactWith(*this))
      return;
    TakeFocus();
    m_Glow.Start(GetGameState().m_iTickCounter, this, true);
    FireOutput("onpeek", 0, 0, this);
    PostBallSound(*this, kTunnelPeekSound);
    return;
  }
  if (own != m_pBody)
    return;
  // After a use press the ball may lose and regain the wall while crossing, so new wall contacts
  // within this window are let through too. A stamp of 0 means not used since Create.
  if (m_iLastUseFrame != 0 && GameClock() - m_iLastUseFrame < kTunnelUsePassFrames)
  {
    DisableContactForTouch(m_pLevel, contact);
    return;
  }
  b2WorldManifold manifold;
  contact->GetWorldManifold(&manifold);
  const float pointX = manifold.points[0].x * kPixelsPerMetre;
  const float ballX = ball->m_pBody->GetPosition().x * kPixelsPerMetre;
  // The far side is the one without the mouth. Unflipped, the mouth is on the left, so a ball
  // centred right of the contact point may pass; one on the mouth side meets a solid wall until
  // use is pressed.
  const bool farSide = m_iFlipped ? !(ballX > pointX) : ballX > pointX;
  if (!farSide)
    return;
  DisableContactForTouch(m_pLevel, contact);
  if (!HeroWalks())
  {
    b2Body* body = ball->m_pBody;
    const CVector2 v = PixelsOf(body->GetLinearVelocity());
    const float speed = std::sqrt(v.x * v.x + v.y * v.y);
    if (speed > kTunnelEntrySpeed)
    {
      // Both components are scaled alike, which caps the speed but keeps the direction: at twice
      // the limit the scale is 0.5.
      const float scale = kTunnelEntrySpeed / speed;
      body->SetLinearVelocity(MetresOf(CVector2{v.x * scale, v.y * scale}));
      body->SetAngularVelocity(std::clamp(body->GetAngularVelocity(), -kTunnelEntrySpin, kTunnelEntrySpin));
    }
    ball->SetHolder(this);
    // The hold is recorded on both sides, in the ball's holder and in m_pHeldBall.
    // UpdateCapturedBall and EndHold act on the ball only while the two agree.
    m_pHeldBall = ball;
  }
}

void CObject_Special_Tunnel::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact)
    return;
  CObject_Ball* ball = MainBall();
  const b2Body* ballBody = ball ? ball->m_pBody : nullptr;
  // Box2D enables a contact again at every step, so the mouth has to be switched off here each
  // time. It still counts as touching, which the focus logic relies on, but pushes nothing back,
  // whatever body meets it.
  if (m_pMouth && (contact->GetFixtureA()->GetBody() == m_pMouth || contact->GetFixtureB()->GetBody() == m_pMouth))
    contact->SetEnabled(false);
  if (!other || other != ball || !ballBody)
    return;
  const CKestrune_Bo& hero = GetHero();
  if (hero.m_iClimbHoldOff != 0 && GameClock() <= hero.m_iClimbHoldOff)
    return;
  // A ball already allowed through must not be braked, or it could stall inside the wall.
  if (ball->HasDisabledContactWith(*this))
    return;
  b2Body* body = ball->m_pBody;
  const b2Vec2 v = body->GetLinearVelocity();
  const float x = body->GetPosition().x * kPixelsPerMetre;
  const float tunnelX = static_cast<float>(m_iX);
  // Only motion toward the tunnel's centre line is braked, so leaving is free. With the tunnel at
  // x 500, a ball at 470 moving right at 2 m/s drops to 0.8 while the hero walks and to 1.2
  // otherwise. Vertical speed is kept, and the brake repeats on each pre-solve call.
  if (!((x < tunnelX && v.x > 0.0f) || (x > tunnelX && v.x < 0.0f)))
    return;
  const float brake = HeroWalks() ? 0.4f : 0.6f;
  body->SetLinearVelocity(b2Vec2(v.x * brake, v.y));
  body->SetAngularVelocity(body->GetAngularVelocity() * 0.8f);
}

void CObject_Special_Tunnel::EndContact(CObject* other, b2Contact* contact)
{
  CObject_Ball* ball = MainBall();
  if (!other || other != ball || !contact || !ball->m_pBody)
    return;
  const b2Body* own = OwnBody(contact, ball->m_pBody);
  if (own == m_pBody)
  {
    if (TouchesOtherThan(m_pBody, ball->m_pBody, contact))
      return;
    // The ball has cleared the wall but is still in the mouth, as after coming through from the
    // far side. Its mouth contact began while the wall was disabled and took no focus, so the
    // focus is taken now, without "onpeek" or the glow.
    if (TouchesOtherThan(m_pMouth, ball->m_pBody, contact))
      TakeFocus();
    return;
  }
  // A use press has already cleared the focus, so a ball that leaves the mouth by being used
  // through the tunnel fires no "onexit".
  if (own != m_pMouth || !IsUseFocus())
    return;
  if (TouchesOtherThan(m_pMouth, ball->m_pBody, contact))
    return;
  GetGameState().m_UseFocus.Clear(this);
  FireOutput("onexit", 0, 0, ball);
  m_Glow.Stop();
}

void CObject_Special_Tunnel::OnUsePress()
{
  CGameState& state = GetGameState();
  if (state.m_UseFocus.m_pFocus != this)
    return;
  state.m_UseFocus.Clear(this);
  m_Glow.Stop();
  state.m_Hero.PlayJumpOut();
  state.m_Hero.HangFor(kTunnelHangFrames);
  CObject_Ball* ball = MainBall();
  b2Body* ballBody = ball ? ball->m_pBody : nullptr;
  if (m_pBody && ballBody)
  {
    // Contacts that already exist get no new begin, so they are disabled here; the stamp set below
    // covers those that begin during the passage.
    for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
      if (edge->other == ballBody)
        DisableContactForTouch(m_pLevel, edge->contact);
  }
  m_iLastUseFrame = state.GetGameClockFrames();
  if (ballBody && ballBody->GetType() == b2_dynamicBody)
  {
    // The push leads away from the mouth and through the wall: to the right normally, to the left
    // when flipped. A negative "push_force" reverses it.
    const float push = static_cast<float>(m_iPushForce) * kTunnelPushScale;
    ::ApplyBodyImpulse(ballBody, b2Vec2(m_iFlipped ? -push : push, 0.0f));
  }
  FireOutput("onuse", 0, 0, ball);
  PostBallSound(*this, kTunnelUseSound);
}

void CObject_Special_Tunnel::EndHold()
{
  CObject_Ball* ball = std::exchange(m_pHeldBall, nullptr);
  // Another object may have become the holder since, and its hold must not be cleared; only this
  // object's own pointer is dropped then.
  if (ball && ball->m_pHolder == this)
  {
    ball->m_pHolder = nullptr;
    ball->m_iCaptureTick = 0;
  }
}

void CObject_Special_Tunnel::UpdateCapturedBall()
{
  CObject_Ball* ball = m_pHeldBall;
  if (!ball || ball->m_pHolder != this || !ball->m_pBody)
  {
    m_pHeldBall = nullptr;
    return;
  }
  if (HeroWalks())
  {
    EndHold();
    return;
  }
  b2Body* body = ball->m_pBody;
  const b2Vec2 v = body->GetLinearVelocity();
  const float speed = v.Length() * kPixelsPerMetre;
  body->SetLinearVelocity(b2Vec2(v.x * kTunnelHoldBrake, v.y * kTunnelHoldBrake));
  // The speed was measured before the brake, so it is multiplied by the brake to compare what the
  // ball has left.
  if (speed * kTunnelHoldBrake < kTunnelHoldEndSpeed)
    EndHold();
}

bool CObject_Special_Tunnel::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, kTunnelVisibleHalf);
}

bool CObject_Special_Tunnel::IsPackageLayerVisible(const CAnimObject2D& package, int layer, int32_t frame)
{
  if (layer < 0 || static_cast<size_t>(layer) >= package.m_lLayers.size())
    return false;
  const bool own = package.m_lLayers[static_cast<size_t>(layer)].m_uVisible != 0;
  if (package.m_lActions.empty())
    return own;
  const CAnimAction& action = package.m_lActions.front();
  if (static_cast<size_t>(layer) >= action.m_lLayerVisible.size())
    return own;
  const std::vector<CAnimKeyByte>& keys = action.m_lLayerVisible[static_cast<size_t>(layer)];
  if (keys.empty())
    return own;
  // Frame 0 has no earlier key, so it takes the first key's value wherever that key lies.
  if (frame == 0)
    return keys.front().m_uValue != 0;
  const CAnimKeyByte* last = nullptr;
  for (const CAnimKeyByte& key : keys)
  {
    // Keys must be in ascending frame order. A key takes effect on the frame after its own: with
    // keys 0 (shown) and 10 (hidden), frame 10 is still shown and frame 11 hidden. Before the
    // first key, the layer's own flag decides.
    if (key.m_iFrame >= frame)
      break;
    last = &key;
  }
  return last ? last->m_uValue != 0 : own;
}

void CObject_Special_Tunnel::Draw(const CDrawContext& context)
{
  const int32_t layer = context.m_iCurrentLayer;
  if (layer != kTunnelBackLayer && layer != kTunnelFrontLayer)
    return;
  if (m_bHideInArtMode && context.m_iViewMode == 0)
    return;
  DrawPass(context, layer == kTunnelFrontLayer);
}

void CObject_Special_Tunnel::DrawPass(const CDrawContext& context, bool front)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  CAnimObject2D* package = m_spPackage && m_spPackage->GetLoadState() != kResourceFailed ? m_spPackage.get() : nullptr;
  if (package && !package->m_lActions.empty())
  {
    const int32_t length = package->m_lActions.front().m_iLength;
    const int32_t half = GameClock() / 2;
    // The art advances one frame for every two clock frames and loops. For a length of 30, clock
    // 70 gives 35 and so frame 5; the second modulo turns a negative remainder such as -1 into 29.
    const int32_t frame = length > 0 ? ((half % length) + length) % length : 0;
    const bool focus = IsUseFocus() && !GetGameState().m_bControlsLocked;
    const CDrawParams params = GetPropTintParams(*this, context, m_uStrokeColor);
    const float sign = m_iFlipped ? -1.0f : 1.0f;
    const CVector2 origin{static_cast<float>(m_iX) - sign * kTunnelArtOffset, static_cast<float>(m_iY)};
    CTransformStack& world = g_Renderer.m_WorldStack;
    world.Push();
    if (front)
      TranslateTransform(world, 0.0f, 0.0f, kTunnelFrontDepth);
    // The back pass draws layers 0 and 1, the front pass 2 and 3. The second of each pair shows
    // only while the tunnel has the use focus and the controls are not locked.
    const int first = front ? 2 : 0;
    for (int i = first; i < first + 2 && i < kTunnelPackageLayers; ++i)
    {
      if (i == first + 1 && !focus)
        continue;
      if (static_cast<size_t>(i) >= package->m_lLayers.size() || !IsPackageLayerVisible(*package, i, frame))
        continue;
      const CAnimLayer& art = package->m_lLayers[static_cast<size_t>(i)];
      CImage_PolygonPacked* image = art.m_spImage.get();
      if (!image || image->m_iFullSizeWidth <= 0 || image->m_iFullSizeHeight <= 0)
        continue;
      const float cx = origin.x + sign * art.m_Rest.x * kTunnelArtUnit;
      const float cy = origin.y + art.m_Rest.y * kTunnelArtUnit;
      // A negative half width when flipped swaps the left and right edges, which mirrors the image
      // without separate art.
      const float hw = sign * art.m_fWidth * kTunnelArtUnit * 0.5f;
      const float hh = art.m_fHeight * kTunnelArtUnit * 0.5f;
      DrawRenderStrip_VT(image, *scratch, CStripRect{cx - hw, cy - hh, cx + hw, cy + hh},
                         CStripRect{0.0f, 0.0f, static_cast<float>(image->m_iFullSizeWidth),
                                    static_cast<float>(image->m_iFullSizeHeight)},
                         params, image->m_Strip);
    }
    // Balances the Push above; the loop skips layers with continue and must not return early, or
    // the transform would leak into later drawing.
    world.Pop();
  }
  if (front && g_GameServices.m_bEditorEnabled && IsEditSelected())
    DrawMarker(context, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) + kTunnelHalfHeight}, 32.0f,
               GetEditColor(context));
}

// ---------------------------------------------------------------------------
// Shortcut

// The bases and the rope belong to the world, which may already be gone:
// they are destroyed on OnDestroy, never here.
CObject_Special_Shortcut::~CObject_Special_Shortcut() = default;

void CObject_Special_Shortcut::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  PropEnum(s, "style", &m_iStyle, 0, kShortcutStyleNames);
}

void CObject_Special_Shortcut::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "open", &m_uOpen);
  // A save is outside bytes: anything but 0 reads as open.
  if (m_uOpen > 1)
    m_uOpen = 1;
}

float CObject_Special_Shortcut::GetStopAngle() const
{
  // The angle is stored in millionths of a radian, clockwise from upright. The stop lies slightly
  // beyond it on the falling side: 1570796 reads as 1.5708 and gives about 1.654, while angles
  // above pi fall to the left and have the turn subtracted.
  const float a = static_cast<float>(m_iAngle) * 1e-6f;
  return a <= kPi ? a + kStopTurn : a - kStopTurn;
}

CVector2 CObject_Special_Shortcut::GetHinge() const
{
  const float a = static_cast<float>(m_iAngle) * 1e-6f;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  // The bar pivots on the bottom edge of the side it falls toward: at x 100 the hinge is at 116
  // for a fall to the right and at 84 for one to the left.
  return CVector2{a <= kPi ? x + kBarHalfWidth : x - kBarHalfWidth, y};
}

void CObject_Special_Shortcut::DestroyParts()
{
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  b2Joint* rope = std::exchange(m_pRope, nullptr);
  // The rope goes before the bases because Box2D destroys a body's joints along with it. In a
  // locked world the rope is left to go that way, when its base is destroyed later.
  if (WorldHoldsJoint(world, rope) && !world->IsLocked())
    world->DestroyJoint(rope);
  for (b2Body*& base : m_apBases)
    DestroyBodyOf(m_pLevel, base);
}

void CObject_Special_Shortcut::OnDestroy() { DestroyParts(); }

void CObject_Special_Shortcut::Create()
{
  // The clamp keeps an out-of-range style from indexing past the three bar images.
  const int32_t style = std::clamp(m_iStyle, 0, 2);
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_spBarImage = GetImageResource(*handler, kBarImages[style], kShortcutLoadFlags);
  // Create may run again in the same world, so the earlier rope and bases go first. The bar itself
  // is not touched by DestroyParts.
  DestroyParts();
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const int16_t group = CollisionGroupOfId(m_iId);

  CBox2DParams bar;
  bar.m_iBodyType = 2;
  bar.m_fFriction = g_GameServices.m_fFrictionDefault;
  bar.m_fDensity = 3.0f;
  bar.m_fLinearDamping = 0.2f;
  m_pBody = CreateBoxBody(world, CFloatRect{x - kBarHalfWidth, y - 190.0f, x + kBarHalfWidth, y - 2.0f}, bar);
  if (!m_pBody)
    return;
  // A round cap at the upper end, centred 192 px above the position; this is the part that meets
  // the stop circle.
  AddCircleFixture(m_pBody, CVector2{x, y - kBarLength}, kBarHalfWidth, bar);
  SetFilter(m_pBody, kTunnelWallCategoryBits, kTunnelWallMaskBits, group, false);

  CBox2DParams base;
  base.m_fFriction = g_GameServices.m_fFrictionDefault;
  base.m_fRestitution = 0.6f;
  base.m_fDensity = 1.0f;
  base.m_fLinearDamping = 0.2f;
  const float w = GetStopAngle();
  for (int i = 0; i < 2; ++i)
  {
    m_apBases[i] = CreateBoxBody(world, CFloatRect{x - kBarHalfWidth, y, x + kBarHalfWidth, y + 16.0f}, base);
    if (!m_apBases[i])
      continue;
    // Only the first base carries the stop, centred where the bar's tip would be at the stop
    // angle. For an angle of 1.5708 that is about 191 px right of the position and 16 px below it.
    if (i == 0)
      AddCircleFixture(m_apBases[i], CVector2{x + kBarLength * std::sin(w), y - kBarLength * std::cos(w)},
                       kBarHalfWidth, base);
    // Category and mask 0 match nothing, so only the group shared with the bar can let a base
    // collide; the ball passes through the bases.
    SetFilter(m_apBases[i], 0, 0, group, false);
  }
  const CVector2 hinge = GetHinge();
  // The second base anchors the bar. Both rope ends start at the hinge, so the bar can turn there
  // but move away no further than the rope's length.
  if (m_apBases[1])
    m_pRope = CreateRopeJoint(world, m_apBases[1], m_pBody, hinge, hinge, kShortcutRopeLength, false);

  if (IsOpen())
  {
    const float a = static_cast<float>(m_iAngle) * 1e-6f;
    const float fallen = a <= kPi ? w - kFallenSlack : w + kFallenSlack;
    // The body's position has to be turned about the hinge as well; setting the angle alone would
    // spin the bar in place and pull it off its rope anchor.
    const CVector2 centre = TurnAbout(PixelsOf(m_pBody->GetPosition()), hinge, fallen);
    m_pBody->SetTransform(MetresOf(centre), fallen);
  }
  else
  {
    // A closed bar is kept awake so that the world goes on simulating it even while it stands
    // still.
    m_pBody->SetSleepingAllowed(false);
    m_pBody->SetAwake(true);
  }
}

void CObject_Special_Shortcut::OnContactImpulse(CObject& other, b2Contact* contact, const b2ContactImpulse* impulse)
{
  const int32_t material = GetSurfaceMaterial(&other);
  m_SurfaceSound.SetMaterial(*this, material, false);
  PlayImpactFromContact(m_SurfaceSound, *this, contact, nullptr, impulse, material, kShortcutSoundImpact,
                        kShortcutSoundImpact, kShortcutImpactThreshold);
}

bool CObject_Special_Shortcut::CheckOpen()
{
  // The body's angle is not wrapped by Box2D, so it is reduced first and a full turn does not
  // count as open. The flag is only ever set here, so a bar that swings back stays open.
  if (!IsOpen() && m_pBody && std::fabs(Reduced(m_pBody->GetAngle())) > kShortcutOpenAngle)
    m_uOpen = 1;
  return IsOpen();
}

bool CObject_Special_Shortcut::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, kShortcutVisibleHalf);
}

void CObject_Special_Shortcut::Draw(const CDrawContext& context)
{
  CheckOpen();
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  if (m_pBody && m_spBarImage)
  {
    const CVector2 at = PixelsOf(m_pBody->GetPosition());
    const float b = m_pBody->GetAngle();
    // Shifts the image 8 px from the body's position toward the tip: straight up at angle 0, to
    // the right at pi/2.
    DrawImageScaled(*scratch, CVector2{at.x + 8.0f * std::sin(b), at.y - 8.0f * std::cos(b)}, 40.0f, b,
                    GetPropTintParams(*this, context, m_uStrokeColor));
  }
  if (g_GameServices.m_bEditorEnabled && IsEditFocused())
    DrawMarker(context, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) - 24.0f}, 96.0f,
               GetEditColor(context));
}

// ---------------------------------------------------------------------------

void DescribeSpecialTunnel(CObjectDef& def)
{
  // These names must match the strings given to FireOutput: "onuse" on a press, "onpeek" when the
  // ball enters the mouth and "onexit" when it leaves without use.
  for (const char* output : {"onuse", "onpeek", "onexit"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}

void DescribeSpecialShortcut(CObjectDef& def) { def.m_lOutputs.push_back(MakeNameEntry("onopen")); }
