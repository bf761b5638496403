/*
 * Gives two kinds of box area their bodies, contact behaviour and drawing. CreateAreaBody builds a
 * solid static body for both, and their PreSolve switches the contact off, so balls pass through
 * while the physics still reports the touch. The water keeps no ball state here: the ball lists
 * the waters it touches and takes its forces from their bodies. The stacking area raises a count
 * on the ball when a contact begins and lowers it when one ends; CObject_Ball::PreSolve reads that
 * count before it lets two balls pass through each other.
 */
#include "Objects/Kestrune_ObjectAreas.h"

#include <box2d/box2d.h>

#include <cmath>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"

namespace
{
constexpr float kAreaLinearDamping = 0.2f;

bool EditorView(const CObject& object, const CDrawContext& context)
{
  return context.m_iViewMode == 2 || context.m_iViewMode == 3 || object.IsEditSelected();
}

// A static body over the whole turned box: the body turns, the box does not,
// so the body's angle is the box's.
b2Body* CreateAreaBody(CObject_Box& box, float density, uint16_t maskBits)
{
  // A null result leaves m_pBody empty, and the ball's water tick skips a water without a body.
  b2World* world = box.m_pLevel ? box.m_pLevel->m_pWorld.get() : nullptr;
  // A box without area (a level file may say so) holds nothing.
  if (!world || box.m_HalfSize.x <= 0 || box.m_HalfSize.y <= 0)
    return nullptr;
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  params.m_fFriction = DefaultFixtureFriction();
  params.m_fRestitution = DefaultFixtureRestitution();
  // Box2D gives a sensor contact no manifold points, and the ball reads its splash point and the
  // face it came through from the manifold. So the fixture is solid and PreSolve removes the
  // response.
  params.m_bSensor = false;
  params.m_fDensity = density;
  params.m_fLinearDamping = kAreaLinearDamping;
  params.m_fAngularDamping = 0.0f;
  params.m_fAngle = box.GetAngleRadians();
  const float x = static_cast<float>(box.m_iX);
  const float y = static_cast<float>(box.m_iY);
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(x * kMetresPerPixel, y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  const float hx = static_cast<float>(box.m_HalfSize.x);
  const float hy = static_cast<float>(box.m_HalfSize.y);
  AddBoxFixture(body, CFloatRect{x - hx, y - hy, x + hx, y + hy}, params);
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kAreaCategoryBits;
    filter.maskBits = maskBits;
    fixture->SetFilterData(filter);
  }
  return body;
}

CObject_Ball* AsBall(CObject* object)
{
  return object && object->m_iKind == ObjectKind_Ball ? dynamic_cast<CObject_Ball*>(object) : nullptr;
}

void FillCorners(std::vector<CImageD3D*>& scratch, const CVector2 (&corners)[4], Color32 colour)
{
  void* memory = AllocVertices(4 * static_cast<int>(sizeof(CVertex_V)), VertexFormat_V);
  if (!memory)
    return;
  // Strip order: top left, top right, bottom left, bottom right.
  CVertex_V* v = static_cast<CVertex_V*>(memory);
  // The corners run round the box, so the last two swap places; in ring order the strip's second
  // triangle would overlap the first.
  const int order[4] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i)
    v[i] = CVertex_V{corners[order[i]].x, corners[order[i]].y, 0.0f};
  CVertexBatch batch(scratch, memory, 4);
  FlushVertices_V(batch, CDrawParams(DrawMode_Alpha, colour));
}
} // namespace

// Opaque white 0xFFFFFFFF becomes 0x40A0A0A0: the alpha is 255 x 64 / 255 = 64, the other channels
// 160.
Color32 WaterFillColour(Color32 colour)
{
  const uint32_t a = (colour >> 24) & 0xFF;
  const uint32_t r = (colour >> 16) & 0xFF;
  const uint32_t g = (colour >> 8) & 0xFF;
  const uint32_t b = colour & 0xFF;
  return ((a * 64 / 255) << 24) | ((r * 160 / 255) << 16) | ((g * 160 / 255) << 8) | (b * 160 / 255);
}

// Water.

void CObject_Area_Water::Draw(const CDrawContext& context)
{
  if (context.m_iViewMode == 4)
    return;
  // The editor's box is drawn before the tests below, so a disabled or hidden water still shows
  // there.
  if (EditorView(*this, context))
    CObject_Box::Draw(context);
  const CObject_LevelInfo* info = m_pLevel ? AsLevelInfo(m_pLevel->m_pLevelInfo) : nullptr;
  if (info && info->m_bHideGeoInArtMode && (context.m_uCategoryMask & kDrawFlagArtMode))
    return;
  if ((context.m_uCategoryMask & kDrawMaskFlatEdit) || IsDisabled() || !context.m_plScratchImages)
    return;
  CVector2 corners[4];
  GetCorners(corners);
  FillCorners(*context.m_plScratchImages, corners, WaterFillColour(GetEditDrawColor(context, 0)));
}

void CObject_Area_Water::Create() { m_pBody = CreateAreaBody(*this, kWaterDensity, kWaterMaskBits); }

// Box2D enables a contact again at each update, so switching it off once at the begin would not
// last. Touching is still tracked while it is off.
void CObject_Area_Water::PreSolve(CObject*, b2Contact* contact, const b2Manifold*) { contact->SetEnabled(false); }

// The right and bottom edges are exclusive: a box at x 100 with half width 10 covers pixels 90 to
// 109, so a rectangle from 90 to 110 takes it and one from 90 to 109 does not.
bool CObject_Area_Water::EditInRect(const CFloatRect& rect) const
{
  const long x0 = std::lround(rect.left);
  const long y0 = std::lround(rect.top);
  const long x1 = std::lround(rect.right);
  const long y1 = std::lround(rect.bottom);
  const long left = static_cast<long>(m_iX) - m_HalfSize.x;
  const long right = static_cast<long>(m_iX) + m_HalfSize.x - 1;
  const long top = static_cast<long>(m_iY) - m_HalfSize.y;
  const long bottom = static_cast<long>(m_iY) + m_HalfSize.y - 1;
  return left >= x0 && right < x1 && top >= y0 && bottom < y1;
}

CIntRect CObject_Area_Water::GetBounds() const
{
  return CIntRect{m_iX - m_HalfSize.x, m_iY - m_HalfSize.y, m_iX + m_HalfSize.x, m_iY + m_HalfSize.y};
}

void DescribeAreaWater(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}

// Stacked balls.

void CObject_Area_AllowStackedBalls::Draw(const CDrawContext& context)
{
  if (EditorView(*this, context))
    CObject_Box::Draw(context);
}

void CObject_Area_AllowStackedBalls::Create()
{
  m_pBody = CreateAreaBody(*this, kWaterDensity, kStackedBallsMaskBits);
}

void CObject_Area_AllowStackedBalls::BeginContact(CObject* other, b2Contact* contact)
{
  // Counted before the contact is tested, so a begin without a contact still balances its
  // EndContact.
  if (CObject_Ball* ball = AsBall(other))
    ++ball->m_iStackingAllowed;
  if (!contact)
    return;
  contact->SetEnabled(false);
  if (m_pLevel && contact->IsTouching())
    m_pLevel->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

void CObject_Area_AllowStackedBalls::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  contact->SetEnabled(false);
}

void CObject_Area_AllowStackedBalls::EndContact(CObject* other, b2Contact*)
{
  // A teleport forgets the count before the old body's contacts end: the
  // count never goes below none, or the ball would stack everywhere.
  CObject_Ball* ball = AsBall(other);
  if (ball && ball->m_iStackingAllowed > 0)
    --ball->m_iStackingAllowed;
}
