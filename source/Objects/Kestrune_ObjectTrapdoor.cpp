// The trapdoor. Both doors are kinematic: each tick before the world steps
// they get the velocities that carry them one step nearer open or closed
// and back onto their anchors, so a ball lying on them is carried, never
// jumped through. The object's own body stays empty; it owns the doors.
#include "Objects/Kestrune_ObjectTrapdoor.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"

namespace
{
constexpr float kHalfPi = 1.5707964f;
constexpr uint32_t kTrapdoorImageLoadFlags = 0x200;
constexpr float kHeroStep = 0.0001f;
constexpr int32_t kHeroHangTicks = 5;
// Where the picture's centre sits from the door's pivot, turned with it.
constexpr float kImageOffset = 16.0f;

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kTrapdoorImageLoadFlags) : nullptr;
}

// Whether the world still holds the body: the pointer is compared, never
// followed, since a reset world frees its bodies without telling anyone.
bool WorldHolds(const b2World* world, const b2Body* body)
{
  if (!world || !body)
    return false;
  for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b == body)
      return true;
  return false;
}

bool TouchesBall(const b2Body* door, const b2Body* ball)
{
  for (const b2ContactEdge* edge = door->GetContactList(); edge; edge = edge->next)
  {
    const b2Contact* contact = edge->contact;
    if (contact->IsTouching() && (contact->GetFixtureA()->GetBody() == ball || contact->GetFixtureB()->GetBody() == ball))
      return true;
  }
  return false;
}

// A door pivoting at the hinge with its tip along the x axis.
b2Body* CreateDoor(b2World& world, CObject& owner, const CVector2& hinge, float tipOffset)
{
  const CFlipperShape shape = GetFlipperShape();
  CBox2DParams params;
  params.m_iBodyType = b2_kinematicBody;
  params.m_fFriction = shape.m_fFriction;
  params.m_fRestitution = shape.m_fRestitution;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(hinge.x * kMetresPerPixel, hinge.y * kMetresPerPixel));
  b2Body* body = world.CreateBody(&def);
  const CVector2 tip{hinge.x + tipOffset, hinge.y};
  AddCircleFixture(body, hinge, kTrapdoorRadius, params);
  AddCircleFixture(body, tip, kTrapdoorRadius, params);
  const float left = std::min(hinge.x, tip.x);
  const float right = std::max(hinge.x, tip.x);
  const CVector2 plank[4] = {CVector2{left, hinge.y - kTrapdoorRadius}, CVector2{right, hinge.y - kTrapdoorRadius},
                             CVector2{right, hinge.y + kTrapdoorRadius}, CVector2{left, hinge.y + kTrapdoorRadius}};
  AddPolygonFixture(body, plank, 4, params);
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kFlipperCategoryBits;
    filter.maskBits = kFlipperMaskBits;
    fixture->SetFilterData(filter);
  }
  SetBodyObject(body, &owner);
  return body;
}

// Back to the anchor at the flipper's bounded speed (pixels per tick).
CVector2 AnchorPull(const b2Body* door, const CVector2& anchor)
{
  const CVector2 at = PixelsOf(door->GetPosition());
  CVector2 v{anchor.x - at.x, anchor.y - at.y};
  const float lengthSq = v.x * v.x + v.y * v.y;
  if (lengthSq > kFlipperAnchorPull * kFlipperAnchorPull)
  {
    const float scale = kFlipperAnchorPull / std::sqrt(lengthSq);
    v = CVector2{v.x * scale, v.y * scale};
  }
  return v;
}
} // namespace

// The doors belong to the world, which may already be gone: they are
// destroyed on OnDestroy, never here.
CObject_Flipper_Trapdoor::~CObject_Flipper_Trapdoor() = default;

bool CObject_Flipper_Trapdoor::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

void CObject_Flipper_Trapdoor::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames))
    row->m_iFlags |= 1;
  if (CPropertyEntry* row = PropDurationMs(s, "open_duration", &m_iOpenDuration, kTrapdoorDefaultOpenDuration))
    row->m_iFlags |= 1;
}

void CObject_Flipper_Trapdoor::DestroyDoors()
{
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  for (b2Body** door : {&m_pRightDoor, &m_pLeftDoor})
  {
    b2Body* body = *door;
    *door = nullptr;
    if (!WorldHolds(world, body))
      continue;
    if (world->IsLocked())
    {
      // No more contact calls to an object on its way out.
      SetBodyObject(body, nullptr);
      m_pLevel->m_lPendingBodyDestructions.push_back(body);
    }
    else
      world->DestroyBody(body);
  }
}

void CObject_Flipper_Trapdoor::OnDestroy() { DestroyDoors(); }

void CObject_Flipper_Trapdoor::Reset()
{
  CObject::Reset();
  // Never compared with the new world's bodies: one may sit at the same address.
  m_pRightDoor = nullptr;
  m_pLeftDoor = nullptr;
}

void CObject_Flipper_Trapdoor::Create()
{
  m_spLeftDisabledImage = LoadImage("flippers/trapdoor_bm_base_l_disabled");
  m_spRightDisabledImage = LoadImage("flippers/trapdoor_bm_base_r_disabled");
  m_spLeftImage = LoadImage("flippers/trapdoor_bm_base_l");
  m_spRightImage = LoadImage("flippers/trapdoor_bm_base_r");
  // Built twice in one world, the first pair must not stay behind.
  DestroyDoors();
  m_bUp = false;
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY) + kTrapdoorPivotY;
  m_pRightDoor = CreateDoor(*world, *this, CVector2{x + kTrapdoorPivotX, y}, -kTrapdoorLength);
  m_pLeftDoor = CreateDoor(*world, *this, CVector2{x - kTrapdoorPivotX, y}, kTrapdoorLength);
  m_RightAnchor = PixelsOf(m_pRightDoor->GetPosition());
  m_LeftAnchor = PixelsOf(m_pLeftDoor->GetPosition());
}

float CObject_Flipper_Trapdoor::GetRightAngle() const { return m_pRightDoor ? m_pRightDoor->GetAngle() : 0.0f; }

float CObject_Flipper_Trapdoor::GetLeftAngle() const { return m_pLeftDoor ? m_pLeftDoor->GetAngle() : 0.0f; }

bool CObject_Flipper_Trapdoor::IsOpen() const
{
  if (IsFlipperInputBlocked() || IsDisabled())
    return false;
  const CGameState& state = GetGameState();
  // In 64 bits: any stored duration after any tick.
  if (m_bOpened && static_cast<int64_t>(state.m_iTickCounter) - m_iOpenTick < static_cast<int64_t>(m_iOpenDuration))
    return true;
  return state.m_Flippers.m_bLeftHeld || state.m_Flippers.m_bRightHeld;
}

void CObject_Flipper_Trapdoor::InputOpen()
{
  m_bOpened = true;
  m_iOpenTick = GetGameState().m_iTickCounter;
}

void CObject_Flipper_Trapdoor::Tick()
{
  if (!m_pRightDoor || !m_pLeftDoor)
    return;
  const bool open = IsOpen();
  const float d = open ? -kTrapdoorOpenStep : kTrapdoorCloseStep;
  const float a = GetRightAngle();
  const float b = GetLeftAngle();
  // Neither door passes its limit: closed at 0, open at a quarter turn down.
  const float right = std::max(std::min(-a, d), -kHalfPi - a);
  const float left = -std::max(std::min(b, d), b - kHalfPi);
  const CVector2 rightPull = AnchorPull(m_pRightDoor, m_RightAnchor);
  const CVector2 leftPull = AnchorPull(m_pLeftDoor, m_LeftAnchor);

  // A door opening under the ridden ball holds the hero on it a moment.
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  const CObject* ball = level ? level->m_pMainBall : nullptr;
  const b2Body* ballBody = ball ? ball->m_pBody : nullptr;
  if (ballBody)
  {
    const struct
    {
      const b2Body* m_pDoor;
      float m_fStep;
    } doors[] = {{m_pRightDoor, right}, {m_pLeftDoor, left}};
    for (const auto& door : doors)
      if (std::fabs(door.m_fStep) > kHeroStep && IsOpen() && TouchesBall(door.m_pDoor, ballBody))
        GetGameState().m_Hero.HangFor(kHeroHangTicks);
  }

  ::SetBodyVelocity(m_pRightDoor, CVector2{rightPull.x * 60.0f, rightPull.y * 60.0f}, right * 60.0f);
  ::SetBodyVelocity(m_pLeftDoor, CVector2{leftPull.x * 60.0f, leftPull.y * 60.0f}, left * 60.0f);
}

void CObject_Flipper_Trapdoor::OnFlipPress(int32_t side)
{
  if (m_bUp || !IsOpen())
    return;
  m_bUp = true;
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostSharedEvent(this, side == 1 ? kFlipperSoundFlipLeft : kFlipperSoundFlipRight);
  FireOutput("onflip", 0, 0, this);
}

void CObject_Flipper_Trapdoor::OnFlipRelease(int32_t side)
{
  if (!m_bUp || IsOpen())
    return;
  m_bUp = false;
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostSharedEvent(this, side == 1 ? kFlipperSoundReleaseLeft : kFlipperSoundReleaseRight);
  FireOutput("onrelease", 0, 0, this);
}

void CObject_Flipper_Trapdoor::Draw(const CDrawContext& context)
{
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return;
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const bool disabled = IsDisabled();
  CImageD3D* leftImage = (disabled ? m_spLeftDisabledImage : m_spLeftImage).get();
  CImageD3D* rightImage = (disabled ? m_spRightDisabledImage : m_spRightImage).get();
  // Both doors at the scale of the left picture, as the pair is drawn.
  CImageD3D* measure = m_spLeftImage.get();
  if (!Drawable(measure))
    return;
  const float k = kTrapdoorDrawWidth / static_cast<float>(measure->m_iWidth);
  const Color32 colour = GetEditDrawColor(context, 0);
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY) + kTrapdoorPivotY;
  const auto drawDoor = [&](CImageD3D* image, const b2Body* door, const CVector2& rest, float offsetX) {
    if (!Drawable(image))
      return;
    const CVector2 at = door ? PixelsOf(door->GetPosition()) : rest;
    const float angle = door ? door->GetAngle() : 0.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const CVector2 centre{at.x + c * offsetX - s * kImageOffset, at.y + s * offsetX + c * kImageOffset};
    DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, image), CVector2{k, k}, angle);
  };
  drawDoor(leftImage, m_pLeftDoor, CVector2{x - kTrapdoorPivotX, y}, kImageOffset);
  drawDoor(rightImage, m_pRightDoor, CVector2{x + kTrapdoorPivotX, y}, -kImageOffset);
}

void DescribeTrapdoor(CObjectDef& def)
{
  for (const char* output : {"onflip", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Flipper_Trapdoor::InputOpen), 0);
}
