// The shape bases: properties, bodies, side tracking of lines and the editor
// operations that depend on the shape alone.
#include "Objects/Kestrune_ObjectShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Kestrune_DrawContext.h"
#include "Kestrune_DynamicsSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/Log.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"

namespace
{
// Stored angles are integers in millionths of a radian: 1570796 times this is about 1.5708, a
// quarter turn.
constexpr float kMicroRadians = 0.000001f;
constexpr float kLinearDamping = 0.2f;
// Editor hit distances in screen pixels.
constexpr float kOutlineHitPixels = 6.0f;
constexpr float kLineHitPixels = 8.0f;
// The rotate handle's distance beyond a corner or the circle, screen pixels.
constexpr float kCornerHandleGap = 21.0f;
constexpr float kHandleGap = 43.0f;
// Drawing.
constexpr float kBoxDashStep = 18.0f;
constexpr float kBoxLineWidth = 4.0f;
constexpr float kFlatMinLineWidth = 10.0f;
constexpr int kMinOutlineDashes = 12;
constexpr float kLineDashStep = 18.0f;
constexpr float kLineDashWidth = 4.0f;
constexpr float kLineGapWithoutIcon = 30.0f;
constexpr float kIconScale = 1.25f;
// Level units added around the box spanned by a line's two ends. That box has no height for a
// horizontal line, while the dashes and the icon reach beyond it.
constexpr float kVisibleLineMargin = 32.0f;
constexpr Color32 kCircleIconTint = 0xFF999999u;
// In level units, not screen pixels: the margin grows with the zoom along with the disc.
constexpr float kPunchthroughMargin = 4.0f;
constexpr float kHardSlitHalfHeight = 2.0f;
constexpr float kHardSlitMaxHalfLength = 12.0f;

bool IconLoaded(const CImageD3D& icon) { return icon.m_spTexture != nullptr && icon.m_iWidth > 0; }

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

// The camera view with a usable zoom in z. The test is written as a negation so that NaN fails it
// as well as zero and negative values; the hit tests and line widths below divide by this zoom.
CVector3 CameraView()
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  if (!(view.z > 0.0f))
    view.z = 1.0f;
  return view;
}

// Both rectangles are in level units with y growing downwards. The comparisons are strict, so
// rectangles that merely share an edge do not overlap.
bool OverlapsView(const CFloatRect& view, const CFloatRect& bounds)
{
  return view.right > bounds.left && view.left < bounds.right && view.bottom > bounds.top && view.top < bounds.bottom;
}

// lround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
CIntPoint RoundPoint(const CVector2& point)
{
  return CIntPoint{static_cast<int32_t>(std::lround(point.x)), static_cast<int32_t>(std::lround(point.y))};
}

b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }

// Friction and restitution are read from the game services at each call, so a changed default
// reaches bodies made afterwards and leaves existing ones as they are.
CBox2DParams StaticShapeParams()
{
  CBox2DParams params;
  params.m_iBodyType = 0;
  params.m_fFriction = DefaultFixtureFriction();
  params.m_fRestitution = DefaultFixtureRestitution();
  params.m_bSensor = false;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = kLinearDamping;
  params.m_fAngle = 0.0f;
  return params;
}

// The body becomes the object's, carries the object for the contact
// listener and filters with the given bits; each fixture keeps its group.
void AdoptBody(CObject& object, b2Body* body, uint16_t category, uint16_t mask)
{
  // Assigned before the null check, so a failed creation leaves the object with a null body and
  // not with an old pointer.
  object.m_pBody = body;
  if (!body)
    return;
  SetBodyObject(body, &object);
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    // The filter is copied, changed and written back because SetFilterData replaces all of it; a
    // fresh b2Filter would reset the group index.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

b2Body* CreateStaticCircle(CObject& object, int32_t radius)
{
  return CreateCircleBody(WorldOf(object), PositionOf(object), static_cast<float>(radius), StaticShapeParams());
}

// What the circle kinds and the circle base share, for a radius.
bool CircleVisible(const CObject& object, const CDrawContext& context, int32_t radius)
{
  if (!object.PassesViewFilter(context))
    return false;
  const CVector2 p = PositionOf(object);
  const float r = static_cast<float>(radius);
  return OverlapsView(context.m_ViewRect, CFloatRect{p.x - r, p.y - r, p.x + r, p.y + r});
}

// Compares squared distances, which saves the root. With radius 24 at (100, 100), the point (120,
// 110) gives 400 + 100 = 500 against 576 and hits. A point exactly on the rim misses, and a radius
// of 0 has no hits.
bool CircleHit(const CObject& object, const CVector2& point, int32_t radius)
{
  const CVector2 p = PositionOf(object);
  const float dx = point.x - p.x;
  const float dy = point.y - p.y;
  const float r = static_cast<float>(radius);
  return dx * dx + dy * dy < r * r;
}

// The direction may have any length, as it is normalised here. A zero direction cannot be, so it
// yields the circle's centre.
CIntPoint CircleOutlinePoint(const CObject& object, const CVector2& direction, int32_t radius)
{
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  CVector2 unit{0.0f, 0.0f};
  if (length > 0.0f)
    unit = CVector2{direction.x / length, direction.y / length};
  const CVector2 p = PositionOf(object);
  const float r = static_cast<float>(radius);
  return RoundPoint(CVector2{p.x + unit.x * r, p.y + unit.y * r});
}

// The result is in screen pixels: level coordinates are scaled by the zoom, then shifted by the
// view. The gap is added unscaled, so the handle keeps its distance from the rim at each zoom.
// With radius 24, x 100, zoom 2 and view.x 50 the handle lies at 48 + 150 + 43 = 241.
CBodyTransform CircleRotateHandle(const CObject& object, int32_t radius)
{
  const CVector3 view = CameraView();
  const float zoom = view.z;
  CBodyTransform handle;
  handle.m_Position.x = std::round(static_cast<float>(radius) * zoom) +
                        std::round(static_cast<float>(object.m_iX) * zoom - view.x) + kHandleGap;
  handle.m_Position.y = std::round(static_cast<float>(object.m_iY) * zoom - view.y);
  handle.m_fAngle = 0.0f;
  return handle;
}

// Inside the kind's icon as the editor draws it (1.25 times its size).
bool HitsIcon(const CObject& object, const CVector2& point, bool& hasIcon)
{
  const CImageD3D& icon = object.GetDef().m_EditIcon;
  hasIcon = IconLoaded(icon);
  // The qualified call bypasses virtual dispatch. A plain EditHitTest would reach the box or line
  // override, which calls this function again and would recurse without end.
  return hasIcon && object.CObject::EditHitTest(point);
}

// With y pointing down, a positive angle turns clockwise on screen: (10, 0) turned by a quarter
// turn about the origin lands on (0, 10).
CVector2 RotateAboutPoint(const CVector2& point, const CVector2& pivot, float angle)
{
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float dx = point.x - pivot.x;
  const float dy = point.y - pivot.y;
  return CVector2{pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy};
}
} // namespace

float DefaultFixtureFriction() { return g_GameServices.m_fFrictionDefault; }
float DefaultFixtureRestitution() { return g_GameServices.m_fRestitutionDefault; }

float EditCameraZoom() { return CameraView().z; }

// Node base.

void CObject_NodeBase::Reset()
{
  CObject::Reset();
  m_lLinks.clear();
}

// The node's own kind decides which kind of link joins it to others. A node kind that needs its
// own link kind must be listed here, otherwise it gets ObjectKind_Link through the default.
int32_t CObject_NodeBase::GetLinkKind() const
{
  switch (m_iKind)
  {
  case 131: // the dynamics circles and the anchor
  case 132:
  case 133:
  case 134:
    return 135;
  case 8: // rail nodes, switches and rail flippers
  case 10:
  case 35:
    return 9;
  case 101: // the world-map area
    return 102;
  default: // the circle kinds
    return ObjectKind_Link;
  }
}

// Circle kind.

bool CObject_Circle::IsVisible(const CDrawContext& context) { return CircleVisible(*this, context, m_iRadius); }

void CObject_Circle::Draw(const CDrawContext& context)
{
  const int32_t mode = context.m_iViewMode;
  const bool punchthrough = g_GameServices.m_bEditorPunchthrough;
  const CVector2 centre = PositionOf(*this);
  const float radius = static_cast<float>(m_iRadius);
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (scratch)
  {
    // Colour 0 in copy mode replaces what the scratch images hold instead of blending with it, so
    // these discs cut a hole. They have to come before the alpha disc below, or they would wipe it
    // out.
    const CDrawParams clear(DrawMode_Copy, 0);
    if ((mode == 2 || mode == 3) && punchthrough)
      DrawDisc(*scratch, centre, radius + kPunchthroughMargin, clear);
    if (mode == 3 || mode == 8)
      DrawDisc(*scratch, centre, radius, clear);
    DrawDisc(*scratch, centre, radius, CDrawParams(DrawMode_Alpha, GetEditColor(context)));
  }
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (m_iKind != ObjectKind_Circle && IconLoaded(icon))
    DrawEditIcon(context, icon, kCircleIconTint, 0.0f);
  // The hard mark is an editing aid: past this point the node is hard, punchthrough is on, and
  // either the view mode is 2 or 3 or the node is selected.
  if (!m_bHard || !punchthrough || !(mode == 2 || mode == 3 || IsEditSelected()))
    return;
  // A corner needs two links meeting at the node.
  if (m_lLinks.size() < 2)
  {
    // This changes the property that Serialize handles as "hard", not just the picture. A node
    // that lost a link here stays soft when it is linked again, until the property is set anew.
    m_bHard = 0;
    return;
  }
  // The slit stays 3 units inside the rim and stops growing at 12: radius 10 gives a half length
  // of 7, radius 24 gives 12. For a radius of 3 or less nothing is left and the slit is skipped.
  const float halfLength = std::min(radius - 3.0f, kHardSlitMaxHalfLength);
  if (scratch && halfLength > 0.0f)
    FillRect(*scratch,
             CRectF{centre.x - halfLength, centre.y - kHardSlitHalfHeight, centre.x + halfLength,
                    centre.y + kHardSlitHalfHeight},
             CDrawParams(DrawMode_Copy, 0));
}

void CObject_Circle::Serialize(CSerializer& serializer)
{
  CObject::Serialize(serializer);
  PropIntIn(serializer, "radius", &m_iRadius, 24, 0, kMaxObjectExtent);
  PropByte(serializer, "hard", &m_bHard);
  PropIntBool(serializer, "disabled_phys", &m_iInitialNoContact);
}

// With the no-contact flag this kind gets no body at all, unlike CreateStaticBody of the circle
// base, which keeps one with an empty mask. Code that uses m_pBody must therefore allow for null.
void CObject_Circle::Create()
{
  if (m_uRuntimeFlags & kObjectFlagNoContact)
    return;
  AdoptBody(*this, CreateStaticCircle(*this, m_iRadius), kCircleCategoryBits, kCircleMaskBits);
}

bool CObject_Circle::EditHitTest(const CVector2& point) const { return CircleHit(*this, point, m_iRadius); }

CIntPoint CObject_Circle::GetEditOutlinePoint(const CVector2& direction) const
{
  return CircleOutlinePoint(*this, direction, m_iRadius);
}

CBodyTransform CObject_Circle::GetRotateHandle() const { return CircleRotateHandle(*this, m_iRadius); }

// Circle base.

bool CObject_CircleBase::IsVisible(const CDrawContext& context) { return CircleVisible(*this, context, m_iRadius); }

bool CObject_CircleBase::EditHitTest(const CVector2& point) const { return CircleHit(*this, point, m_iRadius); }

CIntPoint CObject_CircleBase::GetEditOutlinePoint(const CVector2& direction) const
{
  return CircleOutlinePoint(*this, direction, m_iRadius);
}

CBodyTransform CObject_CircleBase::GetRotateHandle() const { return CircleRotateHandle(*this, m_iRadius); }

void CObject_CircleBase::CreateStaticBody()
{
  // An empty mask matches no category, so the body is there without colliding, and giving it a
  // mask later is enough to make it solid without rebuilding it.
  const uint16_t mask = (m_uRuntimeFlags & kObjectFlagNoContact) ? 0 : kCircleMaskBits;
  AdoptBody(*this, CreateStaticCircle(*this, m_iRadius), kCircleCategoryBits, mask);
}

// Box.

int CObject_Box::GetCorners(CVector2 (&corners)[4]) const
{
  const float angle = GetAngleRadians();
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float hx = static_cast<float>(m_HalfSize.x);
  const float hy = static_cast<float>(m_HalfSize.y);
  // The signs run top left, top right, bottom right, bottom left, which is clockwise on screen.
  // Half size 32 x 16 at (100, 100) with angle 0 gives (68, 84), (132, 84), (132, 116), (68, 116).
  const float u[4] = {-hx, hx, hx, -hx};
  const float v[4] = {-hy, -hy, hy, hy};
  const CVector2 p = PositionOf(*this);
  for (int k = 0; k < 4; ++k)
    corners[k] = CVector2{p.x + c * u[k] - s * v[k], p.y + s * u[k] + c * v[k]};
  return 4;
}

bool CObject_Box::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  CVector2 corners[4];
  // GetCorners fills the array while the polyline is being initialised; the polyline refers to
  // that same array, which must outlive it.
  const CPolyline outline{corners, GetCorners(corners)};
  // The bounds enclose the turned box, so a box at an angle can pass while just an empty corner of
  // its bounds is in view. That costs a needless draw but does not hide a visible box.
  return OverlapsView(context.m_ViewRect, outline.GetBounds());
}

void CObject_Box::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  DrawOutline(context, colour, kBoxDashStep, kBoxLineWidth);
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (IconLoaded(icon))
    DrawEditIcon(context, icon, colour, GetAngleRadians());
}

void CObject_Box::DrawOutline(const CDrawContext& context, Color32 colour, float dashStep, float lineWidth) const
{
  const CVector2 p = PositionOf(*this);
  const float hx = static_cast<float>(m_HalfSize.x);
  const float hy = static_cast<float>(m_HalfSize.y);
  DrawRectOutline(context, colour, CFloatRect{p.x - hx, p.y - hy, p.x + hx, p.y + hy}, p, dashStep, lineWidth);
}

// The rectangle is given as it lies before turning, and it turns about the given centre, which
// need not be its own middle. Step and width are in screen pixels; dividing the width by the zoom
// keeps it constant on screen.
void CObject_Box::DrawRectOutline(const CDrawContext& context, Color32 colour, const CFloatRect& rect,
                                  const CVector2& centre, float dashStep, float lineWidth) const
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float zoom = EditCameraZoom();
  const float angle = GetAngleRadians();
  const CRectF area{rect.left, rect.top, rect.right, rect.bottom};
  const CDrawParams params(DrawMode_Alpha, colour);
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
  {
    // The solid outline turns about its own middle: place that middle where
    // turning about the centre puts it.
    const CVector2 middle{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
    DrawRotatedRectOutline(scratch, area, RotateAboutPoint(middle, centre, angle),
                           std::max(lineWidth, kFlatMinLineWidth) / zoom, angle, params);
    return;
  }
  const float perimeter = 2.0f * ((rect.right - rect.left) + (rect.bottom - rect.top));
  // The dash count follows the length on screen. A 64 x 64 box has a perimeter of 256, which at
  // zoom 1 and step 18 gives 14 dashes; at zoom 0.5 it would give 7 and is raised to 12.
  const int dashes = std::max(kMinOutlineDashes, static_cast<int>(std::lround(perimeter * zoom / dashStep)));
  DrawDashedRotatedRect(scratch, area, centre, dashes, lineWidth / zoom, angle, params);
}

void CObject_Box::Serialize(CSerializer& serializer)
{
  CObject::Serialize(serializer);
  // Stored as "size" but holding half extents: 32, 32 stands for a box 64 units wide and high.
  PropIntPairIn(serializer, "size", &m_HalfSize, CIntPair{32, 32}, -kMaxObjectExtent, kMaxObjectExtent);
  PropAngle(serializer, "angle", &m_iAngle, 0);
}

bool CObject_Box::EditHitTest(const CVector2& point) const
{
  bool hasIcon = false;
  const bool inIcon = HitsIcon(*this, point, hasIcon);
  // A loaded icon takes the place of the outline as the target, so clicks on the outline of a box
  // with an icon do not select it through this method.
  return hasIcon ? inIcon : EditHitOutline(point);
}

bool CObject_Box::EditHitOutline(const CVector2& point) const
{
  CVector2 corners[4];
  const int count = GetCorners(corners);
  const float zoom = EditCameraZoom();
  // Six screen pixels turned into level units and squared to match the squared distance: at zoom 2
  // the limit is 36 / 4 = 9, or 3 units.
  const float limit = kOutlineHitPixels * kOutlineHitPixels / (zoom * zoom);
  return PolygonDistanceSq(corners, count, point) < limit;
}

CIntPoint CObject_Box::GetEditOutlinePoint(const CVector2& direction) const
{
  CVector2 corners[4];
  const int count = GetCorners(corners);
  return RoundPoint(PolygonRayExit(corners, count, PositionOf(*this), direction));
}

CIntPoint CObject_Box::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  if (GetDef().m_uTypeFlags & kObjectTypeNoGridSnap)
    return position;
  // The left and bottom edges land on the grid; the position follows them.
  const int32_t left = SnapToGrid(position.x - m_HalfSize.x, grid);
  // Snapping the edges and not the centre lets boxes of odd sizes line up. With a half width of 20
  // and x at 50 the left edge is at 30; if that snaps to 32, x becomes 52.
  const int32_t bottom = SnapToGrid(position.y + m_HalfSize.y, grid);
  return CIntPoint{left + m_HalfSize.x, bottom - m_HalfSize.y};
}

CIntPair CObject_Box::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  CIntPair snapped = size;
  if (!(GetDef().m_uTypeFlags & kObjectTypeNoGridSnap))
    snapped = CIntPair{SnapToGrid(size.x, grid), SnapToGrid(size.y, grid)};
  // The minimum is applied after the snapping and also to kinds exempt from the grid. It keeps a
  // size that snapped to 0 from collapsing the box, even if the minimum itself is off the grid.
  snapped.x = std::max(snapped.x, kMinEditHalfSize);
  snapped.y = std::max(snapped.y, kMinEditHalfSize);
  return snapped;
}

CBodyTransform CObject_Box::GetRotateHandle() const { return GetRotateHandleFor(0); }

CBodyTransform CObject_Box::GetRotateHandleFor(int32_t handleKind) const
{
  const CVector3 view = CameraView();
  const float zoom = view.z;
  const float hx = static_cast<float>(m_HalfSize.x) * zoom;
  const float hy = static_cast<float>(m_HalfSize.y) * zoom;
  // Any handle kind other than the top left one gets the top right corner, including the 0 that
  // GetRotateHandle passes. The gap is in screen pixels and so is added after scaling: half size
  // 32 at zoom 1 puts the handle 53 pixels from the centre on both axes, before turning.
  const float ox = handleKind == kEditHandleTopLeftRotate ? -hx - kCornerHandleGap : hx + kCornerHandleGap;
  const float oy = -hy - kCornerHandleGap;
  const float angle = GetAngleRadians();
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float sx = static_cast<float>(m_iX) * zoom - view.x;
  const float sy = static_cast<float>(m_iY) * zoom - view.y;
  CBodyTransform handle;
  handle.m_Position = CVector2{std::round(sx + c * ox - s * oy), std::round(sy + s * ox + c * oy)};
  handle.m_fAngle = angle;
  return handle;
}

// Trigger area base.

const char* const kCollideWithNames[] = {"main_ball", "other_ball", "dynamic", nullptr};

// Translates the property's flags into collision category bits. Main ball and dynamic together
// give 0x2001; no flags give 0, a mask that matches nothing.
uint16_t CollideWithMask(uint32_t collideWith)
{
  uint16_t mask = 0;
  if (collideWith & kCollideMainBall)
    mask |= 0x0001;
  if (collideWith & kCollideOtherBall)
    mask |= 0x0002;
  if (collideWith & kCollideDynamic)
    mask |= 0x2000;
  return mask;
}

// Usable on a body already in contact: Box2D marks the existing contacts of a fixture for
// filtering again when its filter data changes. A null body is accepted, so callers need not check
// for it.
void SetBodyFilter(b2Body* body, uint16_t category, uint16_t mask)
{
  if (!body)
    return;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

void CObject_TriggerAreaBase::Create()
{
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  // The body is smaller than the drawn area by the inset on each side, so a ball has to enter the
  // area a little before contact begins.
  float hx = static_cast<float>(m_HalfSize.x - kTriggerAreaInset);
  float hy = static_cast<float>(m_HalfSize.y - kTriggerAreaInset);
  if (hx < kTriggerMinBodyHalfSize || hy < kTriggerMinBodyHalfSize)
  {
    // Only a hand-edited level gets here; the kind keeps a sliver of a body
    // so that its inputs and contacts still work.
    LogPrintF("Level content: trigger %d (%s) is too small (half size %d x %d, needs more than %d)", 1, m_iId,
              GetDef().m_pTypeName, m_HalfSize.x, m_HalfSize.y, kTriggerAreaInset);
    m_uRuntimeFlags |= kObjectFlagEditWarning;
    // Each axis is raised on its own, so a long but very thin trigger keeps its length.
    hx = std::max(hx, kTriggerMinBodyHalfSize);
    hy = std::max(hy, kTriggerMinBodyHalfSize);
  }
  CBox2DParams params = StaticShapeParams();
  params.m_fAngle = GetAngleRadians();
  const CVector2 p = PositionOf(*this);
  // The definition takes its position in metres, while the fixture's rectangle below is passed in
  // level units and unturned. The turn comes from the angle in params, which must be set before
  // this call.
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(p.x * kMetresPerPixel, p.y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  AddBoxFixture(body, CFloatRect{p.x - hx, p.y - hy, p.x + hx, p.y + hy}, params);
  AdoptBody(*this, body, kTriggerCategoryBits, kTriggerMaskBits);
}

// Box2D enables a contact again on each update, so it has to be disabled in each PreSolve. A kind
// that overrides this must do the same or call it, or its area becomes a solid wall.
void CObject_TriggerAreaBase::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Solid for Box2D so that every step reaches the kind, but never pushes.
  if (contact)
    contact->SetEnabled(false);
}

CIntPair CObject_TriggerAreaBase::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  return CIntPair{std::max(SnapToGrid(size.x, grid), kTriggerMinEditHalfSize),
                  std::max(SnapToGrid(size.y, grid), kTriggerMinEditHalfSize)};
}

// Box2D reports a contact once, when touching begins. A ball already inside when the trigger is
// enabled would go unnoticed, so its current contact is looked up and handed to BeginContact by
// hand.
void CObject_TriggerAreaBase::EnableAndRecheck()
{
  Enable();
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  CObject* ball = level ? level->m_pMainBall : nullptr;
  if (!ball || !ball->m_pBody || !m_pBody)
    return;
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    // The contact list also holds pairs whose bounding boxes overlap without the shapes meeting,
    // hence the touching test. Returning after the first match reports the ball once even if
    // several of its fixtures touch.
    if (edge->other == ball->m_pBody && edge->contact->IsTouching())
    {
      BeginContact(ball, edge->contact);
      return;
    }
  }
}

// A rectangle with no width or no height stands for the whole trigger. The fallback is the box as
// it lies before turning; the angle is not taken into account.
CFloatRect CObject_TriggerAreaBase::GetArea(const CFloatRect& rect) const
{
  if (rect.right - rect.left > 0.0f && rect.bottom - rect.top > 0.0f)
    return rect;
  const CVector2 p = PositionOf(*this);
  const float hx = static_cast<float>(m_HalfSize.x);
  const float hy = static_cast<float>(m_HalfSize.y);
  return CFloatRect{p.x - hx, p.y - hy, p.x + hx, p.y + hy};
}

// Line base.

void CObject_LineBase::GetEnds(CVector2& a, CVector2& b) const
{
  // End a lies in the direction of the angle and b opposite to it. With half length 50 at (100,
  // 100) and angle 0, a is (150, 100) and b is (50, 100).
  const float angle = GetAngleRadians();
  const float halfLength = static_cast<float>(m_HalfSize.x);
  const float dx = halfLength * std::cos(angle);
  const float dy = halfLength * std::sin(angle);
  const CVector2 p = PositionOf(*this);
  a = CVector2{p.x + dx, p.y + dy};
  b = CVector2{p.x - dx, p.y - dy};
}

bool CObject_LineBase::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  CVector2 a, b;
  GetEnds(a, b);
  const CFloatRect bounds{std::min(a.x, b.x) - kVisibleLineMargin, std::min(a.y, b.y) - kVisibleLineMargin,
                          std::max(a.x, b.x) + kVisibleLineMargin, std::max(a.y, b.y) + kVisibleLineMargin};
  return OverlapsView(context.m_ViewRect, bounds);
}

void CObject_LineBase::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  DrawLine(context, colour);
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (IconLoaded(icon))
    DrawEditIcon(context, icon, colour, GetAngleRadians());
}

void CObject_LineBase::DrawLine(const CDrawContext& context, Color32 colour) const
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float zoom = EditCameraZoom();
  const CDrawParams params(DrawMode_Alpha, colour);
  CVector2 a, b;
  GetEnds(a, b);
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
  {
    DrawThickLine(scratch, a, b, kFlatMinLineWidth / zoom, params);
    return;
  }
  // Two dashed halves that leave the middle free for the icon.
  const CImageD3D& icon = GetDef().m_EditIcon;
  // Slightly more than half the icon's drawn width. An icon 48 wide is drawn 60 wide, so its half
  // is 30; 48 * 7 / 12 = 28 times 1.25 gives 35, which leaves 5 units of air on each side.
  const float gap = IconLoaded(icon) ? static_cast<float>(icon.m_iWidth * 7 / 12) * kIconScale : kLineGapWithoutIcon;
  const float halfLength = static_cast<float>(m_HalfSize.x);
  const float angle = GetAngleRadians();
  const CVector2 along{std::cos(angle) * gap, std::sin(angle) * gap};
  const CVector2 p = PositionOf(*this);
  // Counted for one half: half length 120 less a gap of 30 at zoom 1 gives 90 / 18 = 5 dashes. A
  // line shorter than its gap would give zero or a negative count, so at least 1 is passed.
  const int dashes = std::max(1, static_cast<int>(std::lround((halfLength - gap) * zoom / kLineDashStep)));
  DrawDashedLine(scratch, a, CVector2{p.x + along.x, p.y + along.y}, dashes, kLineDashWidth / zoom, params);
  DrawDashedLine(scratch, b, CVector2{p.x - along.x, p.y - along.y}, dashes, kLineDashWidth / zoom, params);
}

void CObject_LineBase::Create() { CreateLineBody(); }

void CObject_LineBase::CreateLineBody()
{
  // Overwrites whatever thickness the level stored. The quad below takes just the length from
  // m_HalfSize; its thickness is fixed at 4 units to each side of the line.
  m_HalfSize.y = kLineBodyHalfThickness;
  CVector2 a, b;
  GetEnds(a, b);
  // At angle 0 the normal is (0, -4), so a line from (150, 100) to (50, 100) becomes (150, 96),
  // (150, 104), (50, 104), (50, 96). Reversing the normal would also reverse the winding.
  const float angle = GetAngleRadians();
  // Half the body's width along the normal (sin, -cos).
  const CVector2 n{4.0f * std::sin(angle), -4.0f * std::cos(angle)};
  // Clockwise on screen, as the layer's polygons are.
  const CVector2 quad[4] = {
    {a.x + n.x, a.y + n.y}, {a.x - n.x, a.y - n.y}, {b.x - n.x, b.y - n.y}, {b.x + n.x, b.y + n.y}};
  AdoptBody(*this, CreatePolygonBody(WorldOf(*this), quad, 4, StaticShapeParams()), kLineCategoryBits,
            kLineMaskBits);
}

// Returns 1 on the side the normal (sin, -cos) points to, 0 on the other side or exactly on the
// line, and -1 without a body. The line counts as endless here. For a line at (100, 100) with
// angle 0, a body at (120, 90) is offset by (20, -10), which gives 10 and so side 1, above the
// line on screen.
int32_t CObject_LineBase::GetSideOf(const CObject& other) const
{
  // A dynamic system answers by its first body.
  const b2Body* body = GetPrimaryBody(other);
  if (!body)
    return -1;
  const b2Vec2& position = body->GetPosition();
  CVector2 d{position.x * kPixelsPerMetre - static_cast<float>(m_iX),
             position.y * kPixelsPerMetre - static_cast<float>(m_iY)};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  if (length > 0.0f)
    d = CVector2{d.x / length, d.y / length};
  const float angle = GetAngleRadians();
  return std::sin(angle) * d.x - std::cos(angle) * d.y > 0.0f ? 1 : 0;
}

namespace
{
// Both bits are cleared together before a side is written, so a contact does not carry two sides
// at once.
constexpr uint32_t kSideBits = kContactFlag_SideA | kContactFlag_SideB;

// The inverse of RecordedSide for sides 1 and 0. A side of -1 would map to side B, so TrackSide
// returns before it gets here with one.
uint32_t SideBit(int32_t side) { return side == 1 ? kContactFlag_SideA : kContactFlag_SideB; }

// The side recorded on the contact, -1 for none.
int32_t RecordedSide(uint32_t flags)
{
  if (flags & kContactFlag_SideA)
    return 1;
  if (flags & kContactFlag_SideB)
    return 0;
  return -1;
}
} // namespace

// The side last seen is kept per contact, so several bodies on the line do not disturb each other.
// The first call finds no record and just stores the side. If a ball recorded on side 1 is then
// found on side 0, OnLineCrossed gets the new side 0 and the record follows; rolling back reports
// another crossing with side 1.
void CObject_LineBase::TrackSide(CObject* other, b2Contact* contact, bool record)
{
  if (!other || !contact || !m_pLevel)
    return;
  const int32_t side = GetSideOf(*other);
  if (side < 0)
    return;
  CContactFlagTable& flags = m_pLevel->m_ContactFlags;
  const int32_t recorded = RecordedSide(flags.Get(contact));
  if (recorded == side)
    return;
  if (recorded >= 0)
    OnLineCrossed(other, side);
  if (record && contact->IsTouching())
  {
    flags.Clear(contact, kSideBits);
    flags.Set(contact, SideBit(side));
  }
}

void CObject_LineBase::BeginContact(CObject* other, b2Contact* contact) { TrackSide(other, contact, true); }

void CObject_LineBase::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact)
    return;
  // Nothing bounces off a line.
  contact->SetEnabled(false);
  // PreSolve comes with each step while the shapes touch, which is how a crossing in the middle of
  // a contact is noticed.
  TrackSide(other, contact, true);
}

void CObject_LineBase::EndContact(CObject* other, b2Contact* contact)
{
  // A body that leaves on the far side crossed on its last step.
  TrackSide(other, contact, false);
  // Box2D reuses the memory of ended contacts, so a later contact may have the same address. A
  // side left in the table would then look like a crossing at its first touch.
  if (m_pLevel && contact)
    m_pLevel->m_ContactFlags.Clear(contact, kSideBits);
}

// Empty on purpose for the base, which just tracks sides; a line kind overrides it to react to a
// crossing. The side passed is the one the body is now on.
void CObject_LineBase::OnLineCrossed(CObject*, int32_t) {}

bool CObject_LineBase::EditHitTest(const CVector2& point) const
{
  bool hasIcon = false;
  const bool inIcon = HitsIcon(*this, point, hasIcon);
  if (hasIcon)
    return inIcon;
  CVector2 a, b;
  GetEnds(a, b);
  const float segment[4] = {a.x, a.y, b.x, b.y};
  const float zoom = EditCameraZoom();
  return SegmentDistanceSq(segment, point.x, point.y) < kLineHitPixels * kLineHitPixels / (zoom * zoom);
}

// The requested thickness is ignored, so dragging a line's size handle changes its length alone.
CIntPair CObject_LineBase::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  return CIntPair{std::max(SnapToGrid(size.x, grid), kMinEditHalfSize), kLineEditHalfThickness};
}

// Oriented point.

CBodyTransform CObject_PosRot::GetRotateHandle() const
{
  const CVector3 view = CameraView();
  const float zoom = view.z;
  // In screen pixels: at zoom 1.5 this is 48 + 43 = 91 from the point.
  const float reach = std::round(32.0f * zoom) + kHandleGap;
  const float angle = static_cast<float>(m_iAngle) * kMicroRadians;
  CBodyTransform handle;
  // Angle 0 points straight up on screen here, giving an offset of (0, -reach), and a quarter turn
  // points right. For lines, by contrast, angle 0 runs along the x axis.
  handle.m_Position = CVector2{static_cast<float>(m_iX) * zoom - view.x + std::round(std::sin(angle) * reach),
                               static_cast<float>(m_iY) * zoom - view.y + std::round(-std::cos(angle) * reach)};
  handle.m_fAngle = angle;
  return handle;
}

// Mirrors left and right: since 0 is up, negating the angle swaps the sine's sign and keeps the
// cosine, so a point facing right faces left. Taking it from a full turn keeps angles within one
// turn positive; 0 becomes a full turn, the same direction under another number.
void CObject_PosRot::Flip() { m_iAngle = CSerializer::kFullTurn - m_iAngle; }

// Tells the caller whether anything changed. Raw values are compared, so 0 and a full turn count
// as different although they point the same way.
bool CObject_PosRot::SetAngle(int32_t microRadians)
{
  if (microRadians == m_iAngle)
    return false;
  m_iAngle = microRadians;
  return true;
}

// Child.

void CObject_Child::Reset()
{
  CObject::Reset();
  // Cleared before the level is checked, so the early return below leaves no pointer to a parent
  // from before the reset. The id is what lasts; the pointer is looked up from it again on each
  // reset.
  m_pParent = nullptr;
  if (!m_pLevel)
  {
    VASSERT(false && "a child without a level has no parent");
    return;
  }
  m_pParent = m_pLevel->FindById(m_iParentId, false);
}
