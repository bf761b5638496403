// The flat, stomp and rune flippers. The plate is a static body the ball
// rests on; a second static body, the detector, lies over it and finds what
// stands on the plate, but never pushes: its contacts are switched off in
// every step. The kick runs outside the physics step (the game step's
// button edges), so it may change bodies and contacts directly.
#include "Objects/Kestrune_ObjectFlatFlipper.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/RenderImages.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"

// The index of a name here is the style value, so the order must stay in step with kStyles below.
// IsLocked compares against the first locked value, so a new plain style put after the locked ones
// would count as locked. The null ends the list.
const char* const kFlatFlipperStyleNames[] = {"small",         "medium",         "large",          "locked_small",
                                              "locked_medium", "locked_beeline", "locked_premium", nullptr};

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kImageLoadFlags = 0x200;
constexpr uint32_t kPriceTagLoadFlags = 0x10200;
constexpr uint32_t kAnimLoadFlags = 0x10200;
constexpr int32_t kKindLinkOneway = 75;
constexpr int32_t kKindDynamicSystem = 153;
// Depths are measured along the plate's normal from the object's position. The stomp detector is
// as deep as the stomp kick reaches, 88 pixels, so bodies well clear of the plate are still
// caught.
constexpr float kDetectorDepth = 32.0f;
constexpr float kStompDetectorDepth = 88.0f;
constexpr float kStompReach = 88.0f;
constexpr float kPlateHeight = 32.0f;
// The plate's centre lies this far behind the object's position, against the normal. With a height
// of 32 the face is 24 - 16 = 8 pixels behind the position, where the detector begins.
constexpr float kPlateLift = 24.0f;
constexpr float kNearContactDistance = 58.0f;
constexpr float kPistonWidth = 32.0f;
constexpr float kPadlockSize = 95.0f;
constexpr float kHighlightHalf = 64.0f;
constexpr float kHighlightGrowth = 0.4f;
constexpr int32_t kFocusFadeTicks = 15;
constexpr int32_t kHangFrames = 5;
constexpr int32_t kAnimBlendTicks = 10;
constexpr int32_t kStompKickAnim = 1;
constexpr float kStompAnimScale = 140.0f;
constexpr float kStompAnimLift = 20.0f;
constexpr float kStompSticksLift = 40.0f;
// Pi in millionths of a radian, the unit of m_iAngle. GetNormal turns it into about (0, 1), which
// points down because y grows downward.
constexpr int32_t kStompAngle = 3141593;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr Color32 kEditDefaultTint = 0x40404040u;

// Indexed by m_iStyle, in the order of kFlatFlipperStyleNames; moving a row in one table alone
// gives levels the wrong plate and price. A plain row has price 0 and no padlock image. The
// beeline and premium rows reuse the small plate's size letter, so they load the small plate's
// pictures.
const CFlatFlipperStyle kStyles[kFlatFlipperStyleCount] = {
    {'s', 96, 48, 0, nullptr, 0},
    {'m', 128, 64, 0, nullptr, 0},
    {'l', 160, 80, 0, nullptr, 0},
    {'s', 96, 48, 30, "flippers/padlock", kFlatFlipperSoundUnlock},
    {'m', 128, 64, 30, "flippers/padlock", kFlatFlipperSoundUnlock},
    {'s', 96, 48, 100, "flippers/padlock_beeline", kFlatFlipperSoundUnlock},
    {'s', 96, 48, 80, "flippers/padlock_premium", kFlatFlipperSoundUnlockPremium},
};

// Box2D works in metres and the game in pixels; body positions pass through here before they are
// compared with m_iX and m_iY.
CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// Besides a missing image or texture this rules out zero sizes, because DrawPlate and DrawPriceTag
// divide by the image's width and height.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// Gives null when there is no resource handler, so the draw code tests its images with Drawable
// before using them.
std::shared_ptr<CImageD3D> LoadImage(const char* name, uint32_t flags)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, flags) : nullptr;
}

CImageD3D* RenderImage(const char* name)
{
  // The row's index in kRenderImageRows is also the image's index in the render resources, which
  // keep ownership. An unknown name gives null.
  for (int i = 0; i < kRenderImageCount; ++i)
    if (std::strcmp(kRenderImageRows[i].m_pName, name) == 0)
      return GetRenderResources().m_aspImages[i].get();
  return nullptr;
}

CFxSystem* RenderFx(const char* name)
{
  // Works as RenderImage does, over the effect names. The result is borrowed and may be null, so
  // callers test it before spawning.
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

CObject* CurrentMainBall()
{
  // Asks the current level, not the flipper's own m_pLevel, and gives null when no level is
  // current.
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

// Halves away from zero.
int32_t RoundAway(float value) { return static_cast<int32_t>(std::lround(value)); }

void DisableForTouch(CLevel* level, b2Contact* contact)
{
  // Box2D switches a contact on again whenever it updates it, so SetEnabled(false) alone lasts a
  // single step. The flag in the level's table can outlast that step.
  contact->SetEnabled(false);
  if (level)
    level->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

// A static box body centred on the point and turned by the angle, its
// fixtures filtered.
b2Body* CreateBox(b2World* world, const CVector2& centre, float width, float height, float angle, uint16_t category,
                  uint16_t mask)
{
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  // Without the game object, fixed friction and restitution stand in for the configured ones, so a
  // box can still be built.
  params.m_fFriction = g_pKestrune ? g_pKestrune->m_Config.m_fFrictionDefault : 0.3f;
  params.m_fRestitution = g_pKestrune ? g_pKestrune->m_Config.m_fRestitutionDefault : 0.2f;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  params.m_fAngle = angle;
  // The body definition takes metres, while the corners below are given in pixels about the same
  // centre.
  const b2BodyDef def = MakeBodyDef(params, b2Vec2(centre.x * kMetresPerPixel, centre.y * kMetresPerPixel));
  b2Body* body = world->CreateBody(&def);
  // The corners as the unturned body holds them; the body's turn turns them.
  const float hw = width * 0.5f, hh = height * 0.5f;
  const CVector2 corners[4] = {CVector2{centre.x - hw, centre.y - hh}, CVector2{centre.x + hw, centre.y - hh},
                               CVector2{centre.x + hw, centre.y + hh}, CVector2{centre.x - hw, centre.y + hh}};
  AddPolygonFixture(body, corners, 4, params);
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    // SetFilterData replaces the whole filter, so the present one is read first; its group index
    // is then kept.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
  return body;
}

// The highlight strip of the flipper kinds: 17 columns over the add image,
// brightest at the hit position.
void DrawHighlightStrip(std::vector<CImageD3D*>& scratch, CImageD3D& add, const CVector2& centre, float width,
                        float height, float angle, float hit, float fade)
{
  // Two vertices per column, one on each long edge: 17 columns need 34 vertices.
  constexpr int kVertices = kFlipperHighlightColumns * 2;
  CVertexBatch batch(scratch, AllocVertices(kVertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC),
                     kVertices);
  // With no vertex memory the strip is left out for this frame and nothing is flushed.
  if (!batch.m_pCursor)
    return;
  const float c = std::cos(angle), s = std::sin(angle);
  // The picture may fill just part of its texture, so the coordinates end at the picture's share
  // of it. The max with 1 prevents a division by zero.
  const float uMax = static_cast<float>(add.m_iWidth) / static_cast<float>(std::max(add.m_iTextureWidth, 1));
  const float vMax = static_cast<float>(add.m_iHeight) / static_cast<float>(std::max(add.m_iTextureHeight, 1));
  CVertex_VTC* out = reinterpret_cast<CVertex_VTC*>(batch.m_pCursor);
  for (int column = 0; column < kFlipperHighlightColumns; ++column)
  {
    // Seventeen columns have 16 gaps, so u runs from 0 to 1. Changing the column count means
    // changing this divisor too.
    const float u = static_cast<float>(column) / 16.0f;
    // Full brightness up to 1/12 of the width from the hit, then down to nothing at 2/12. With hit
    // 0.5, columns 8 and 9 (u 0.5 and 0.5625) get 1, column 10 (0.625) gets 0.5 and column 11
    // (0.6875) gets 0. A hit well beyond either end lights no column.
    const float glow = std::clamp(2.0f - std::fabs(hit - u) * 12.0f, 0.0f, 1.0f) * fade;
    const uint32_t grey = static_cast<uint32_t>(std::lround(glow * 255.0f));
    // The glow goes into all four channels alike, so with additive drawing a column of 0 leaves
    // the plate unchanged.
    const Color32 colour = (grey << 24) | (grey << 16) | (grey << 8) | grey;
    const float x = (u - 0.5f) * width;
    for (int row = 0; row < 2; ++row)
    {
      const float y = (row == 0 ? -0.5f : 0.5f) * height;
      CVertex_VTC& vertex = out[column * 2 + row];
      // The column's offset is turned by the plate's angle about its centre, so the strip follows
      // a tilted plate.
      vertex.x = centre.x + c * x - s * y;
      vertex.y = centre.y + s * x + c * y;
      vertex.z = 0.0f;
      vertex.colour = colour;
      vertex.u = u * uMax;
      vertex.v = row == 0 ? 0.0f : vMax;
    }
  }
  FlushVertices(VertexFormat_VTC, batch, CDrawParams(DrawMode_Add, kWhite, &add));
}
} // namespace

const CFlatFlipperStyle& GetFlatFlipperStyle(int32_t style)
{
  // A style outside the table gives the medium row, so callers use the reference without a check.
  return style >= 0 && style < kFlatFlipperStyleCount ? kStyles[style] : kStyles[FlatFlipperStyle_Medium];
}

// ---------------------------------------------------------------------------
// Flat flipper

// The images, effects and art item free themselves before the base.
CObject_Flipper_Flat::~CObject_Flipper_Flat() = default;

// The stomp plate runs through this class's code for creating, kicking and drawing; this test
// picks its deeper detector, longer reach and slower return.
bool CObject_Flipper_Flat::IsStomp() const { return m_iKind == ObjectKind_FlipperStomp; }

// Buying does not change m_iStyle. A bought plate keeps its locked style, with its price and size,
// and m_uUnlocked alone tells the two states apart.
bool CObject_Flipper_Flat::IsLocked() const { return m_iStyle >= FlatFlipperStyle_LockedSmall && m_uUnlocked == 0; }

bool CObject_Flipper_Flat::IsPadlocked() const
{
  // OnUsePress sets m_uUnlocked at once, but the padlock must stay in view while the fruit flies.
  // For that time the purchase tick keeps this true; a tick of 0 means no purchase is running.
  return IsLocked() ||
         (m_iPurchaseTick != 0 && GetGameState().m_iTickCounter - m_iPurchaseTick < kFlatFlipperPurchaseTicks);
}

CVector2 CObject_Flipper_Flat::GetNormal() const
{
  // The angle is held in millionths of a radian. Angle 0 gives (0, -1), straight up on the screen,
  // and 1570796, a quarter turn, gives about (1, 0), to the right.
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  return CVector2{std::sin(theta), -std::cos(theta)};
}

float CObject_Flipper_Flat::GetKickReach() const
{
  // For a flat plate, force 100 gives 48 pixels and force 20 gives 9.6, raised to 16. Forces above
  // 100 push harder but show no longer travel, since 48 is the ceiling.
  return IsStomp() ? kStompReach : std::clamp(static_cast<float>(m_iForce) * 0.48f, 16.0f, 48.0f);
}

float CObject_Flipper_Flat::GetKickOffset() const
{
  if (m_iKickTime == 0)
    return 0.0f;
  // The game clock has 32 fraction bits, so dividing by 2^32 gives clock units. The plate rises
  // for 2 units, holds until 7 and then sinks over 4, or 8 for the stomp. At force 100 the offset
  // is 24 at 1, 48 at 5, 24 at 9 and 0 from 11 on.
  const double e = static_cast<double>(GetGameState().m_iGameClock - m_iKickTime) / 4294967296.0;
  double factor;
  if (e < 0.0)
    factor = 0.0;
  else if (e < 2.0)
    factor = e / 2.0;
  else if (e <= 7.0)
    factor = 1.0;
  else
    factor = 1.0 - (e - 7.0) / (IsStomp() ? 8.0 : 4.0);
  // The max with 0 ends the motion: past the last stage the factor turns negative and the plate
  // would otherwise sink below its rest position.
  return static_cast<float>(std::max(factor, 0.0)) * GetKickReach();
}

bool CObject_Flipper_Flat::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

bool CObject_Flipper_Flat::EditHitTest(const CVector2& point) const { return FlipperFixtureHitTest(m_pBody, point); }

CCourseCorrection* CObject_Flipper_Flat::GetCourseCorrection(int32_t index) { return index == 0 ? &m_Correction : nullptr; }

int32_t CObject_Flipper_Flat::GetLayerKey() const
{
  // The draw order fills the upper half of the key, so order 13 gives 0x000D80FF. Within one
  // order, a plate whose art item has a sub draw order gets the smaller key.
  return (m_iDrawOrder << 16) | (m_Gfx.m_iSubDrawOrder != 0 ? 0x8081 : 0x80FF);
}

void CObject_Flipper_Flat::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  m_Correction.Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropInvertedBool(s, "spawned", &m_iInitialHidden, true);
  // The property helpers can return no row, so here and below the result is tested before its
  // flags or range are touched.
  if (CPropertyEntry* row = PropBool(s, "both_buttons", &m_bBothButtons, false))
    row->m_iFlags |= 1;
  PropBool(s, "reset_direction", &m_bResetDirection, true);
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
    row->m_iFlags |= 2;
  }
  // Older levels name the small locked plate "locked_basic".
  bool oldLocked = false;
  // "locked_basic" is not in kFlatFlipperStyleNames, so the enum reader cannot match it. The raw
  // JSON value is looked at first and the style is overwritten after PropEnum has run; setting it
  // earlier would be undone.
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject())
  {
    const auto found = s.m_pJsonValue->FindMember("style");
    oldLocked = found != s.m_pJsonValue->MemberEnd() && found->value.IsString() &&
                std::strcmp(found->value.GetString(), "locked_basic") == 0;
  }
  PropEnum(s, "style", &m_iStyle, FlatFlipperStyle_Medium, kFlatFlipperStyleNames);
  if (oldLocked)
    m_iStyle = FlatFlipperStyle_LockedSmall;
  // A binary cache is outside bytes too: any other value reads as "medium".
  HoldChoiceTo(s, &m_iStyle, 0, kFlatFlipperStyleCount - 1, FlatFlipperStyle_Medium);
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames))
    row->m_iFlags |= 1;
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
}

void CObject_Flipper_Flat::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "unlocked", &m_uUnlocked);
  // The byte is a flag, so a larger stored value is brought back to 1. Create reads the flag to
  // decide between the padlocked and the open plate.
  if (m_uUnlocked > 1)
    m_uUnlocked = 1;
}

void CObject_Flipper_Flat::LoadPlateImages()
{
  // The side letter depends on IsLeft, so Create works out m_iLeft before it calls this. A medium
  // plate for the left button loads "flippers/flat_lm_base", and one for both buttons
  // "flippers/flat_bm_base".
  const char side = m_bBothButtons ? 'b' : (IsLeft() ? 'l' : 'r');
  const char size = GetFlatFlipperStyle(m_iStyle).m_cSize;
  char name[64];
  snprintf(name, sizeof(name), "flippers/flat_%c%c_base_disabled", side, size);
  m_spDisabledImage = LoadImage(name, kImageLoadFlags);
  snprintf(name, sizeof(name), "flippers/flat_%c%c_base", side, size);
  m_spBaseImage = LoadImage(name, kImageLoadFlags);
  snprintf(name, sizeof(name), "flippers/flat_%c%c_add", side, size);
  m_spAddImage = LoadImage(name, kImageLoadFlags);
}

void CObject_Flipper_Flat::Create()
{
  // The kick and contact times are cleared so that a plate created again starts at rest and
  // without a highlight.
  m_iKickTime = 0;
  m_iNearContactTick = 0;
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  // Angles below half a turn belong to the left button: 1570796 (1.57 radians) is left, 4712389
  // (4.71) is right.
  m_iLeft = theta < kPi ? 1 : 0;
  LoadPlateImages();
  m_spPistonImage = LoadImage("objects/stompflipper_piston", kImageLoadFlags);

  const CFlatFlipperStyle& style = GetFlatFlipperStyle(m_iStyle);
  if (IsLocked())
  {
    // Pictures and effects for the sale are loaded just for a plate still locked; the other branch
    // drops them, as a create can follow a purchase.
    m_spPadlockImage = LoadImage(style.m_pPadlock, kImageLoadFlags);
    m_spPriceTagImage = LoadImage("ingameui/general/sign_text_bg", kPriceTagLoadFlags);
    m_UnlockGlowFx.m_sName = "_general/flipper_unlock_glow";
    m_UnlockGlowFx.m_spFx = GetFxSystemResource(m_UnlockGlowFx.m_sName.c_str());
    m_UnlockFx.m_sName = "_general/flipper_unlock";
    m_UnlockFx.m_spFx = GetFxSystemResource(m_UnlockFx.m_sName.c_str());
    m_iDisabled = 1;
  }
  else
  {
    m_spPadlockImage.reset();
    m_spPriceTagImage.reset();
    m_UnlockGlowFx = CFxRef();
    m_UnlockFx = CFxRef();
    // A bought plate must lose the disabled state that the locked branch gave it. Plain styles are
    // not touched, so they keep the state they already have.
    if (m_iStyle >= FlatFlipperStyle_LockedSmall)
      m_iDisabled = 0;
    // Met unlocked by the build: its area's done-set is rebuilt from these.
    if (m_iStyle == FlatFlipperStyle_LockedPremium && m_pLevel)
      AddToMapRebuildList(*m_pLevel, MapDoneSet_PremiumFlippers, m_iId);
  }
  // Ends a purchase still on show, so neither the padlock nor the fruit flight carries over into
  // the new create.
  m_iPurchaseTick = 0;

  // The level made a new world for this create: the old detector went with
  // the old one.
  m_pDetector = nullptr;
  // Without a world no body is made. The detector stays null, and GatherTouching and OnBody both
  // accept that.
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CVector2 n = GetNormal();
  const float w = static_cast<float>(style.m_iWidth);
  const float d = IsStomp() ? kStompDetectorDepth : kDetectorDepth;
  // The box starts at the object's position and extends along the normal, 15 pixels short of the
  // plate at both ends. A medium plate at (100, 200) with angle 0 gets a detector 98 wide from y
  // 168 to 200.
  m_pDetector = CreateBox(world, CVector2{p.x + d * 0.5f * n.x, p.y + d * 0.5f * n.y}, w - 30.0f, d, theta,
                          kFlatFlipperDetectorCategory, kFlatFlipperDetectorMask);
  // The detector is a second body beside m_pBody, so its link back to this object is set by hand.
  SetBodyObject(m_pDetector, this);
  // The lift is rounded to whole pixels. For the medium plate at (100, 200) the centre is (100,
  // 224) and the body covers y 208 to 240, 8 pixels clear of the detector.
  const CVector2 plate{p.x - static_cast<float>(RoundAway(kPlateLift * n.x)),
                       p.y - static_cast<float>(RoundAway(kPlateLift * n.y))};
  m_pBody = CreateBox(world, plate, w, kPlateHeight, theta, kFlatFlipperPlateCategory, kFlatFlipperPlateMask);
}

// A kick under way is dropped, so the plate is not found halfway out when the level is entered
// again.
void CObject_Flipper_Flat::OnLevelLeave() { m_iKickTime = 0; }

void CObject_Flipper_Flat::OnDestroy()
{
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // The detector is destroyed only through the world that holds it. Clearing the pointer makes a
  // second call harmless.
  if (m_pDetector && world && m_pDetector->GetWorld() == world)
    world->DestroyBody(m_pDetector);
  m_pDetector = nullptr;
}

// ---------------------------------------------------------------------------
// Contacts

namespace
{
bool OnBody(const b2Contact* contact, const b2Body* body)
{
  // Box2D does not say which of a contact's two fixtures is whose, so both sides are compared. A
  // null body matches nothing.
  return body && (contact->GetFixtureA()->GetBody() == body || contact->GetFixtureB()->GetBody() == body);
}
} // namespace

void CObject_Flipper_Flat::BeginContact(CObject* other, b2Contact* contact)
{
  if (!contact)
    return;
  // This comes before the detector test, so a hidden flipper switches off the plate's contacts as
  // well and lets things pass through.
  if (m_uRuntimeFlags & kObjectFlagHidden)
  {
    DisableForTouch(m_pLevel, contact);
    return;
  }
  if (!OnBody(contact, m_pDetector))
    return;
  // Switching a contact off does not end the touch: IsTouching stays true, so GatherTouching still
  // finds the bodies of a dynamic system here.
  if (!other || other->m_iKind != ObjectKind_Ball)
  {
    DisableForTouch(m_pLevel, contact);
    return;
  }
  // The main ball in front of a locked plate makes it the object that the use button would buy.
  // Other balls do not.
  if (IsLocked() && other == CurrentMainBall())
    GetGameState().m_UseFocus.Set(this, 0, kFocusFadeTicks, kFocusFadeTicks, UseSide_Any);
}

void CObject_Flipper_Flat::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact || !OnBody(contact, m_pDetector))
    return;
  // Must be repeated in each step, because Box2D enables the contact again before this call.
  // Otherwise the ball would rest on the detector instead of the plate.
  contact->SetEnabled(false);
  if (!other || other->m_iKind != ObjectKind_Ball || !other->m_pBody || !m_pBody)
    return;
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  // The contact line stops 15 pixels short of each end, so a medium plate has 64 - 15 = 49. At
  // angle 0 the line runs from (-49, -4) to (49, 4) about the plate's centre.
  const float c = static_cast<float>(GetFlatFlipperStyle(m_iStyle).m_iContactHalf) - 15.0f;
  const CVector2 a{c * std::cos(theta) - 4.0f * std::sin(theta), c * std::sin(theta) + 4.0f * std::cos(theta)};
  const CVector2 centre = PixelsOf(m_pBody->GetPosition());
  const CVector2 start{centre.x - a.x, centre.y - a.y};
  const CVector2 span{2.0f * a.x, 2.0f * a.y};
  const CVector2 ball = PixelsOf(other->m_pBody->GetPosition());
  const float lengthSq = span.x * span.x + span.y * span.y;
  // Written as a negated comparison so that a length that is not a number also returns, before the
  // division.
  if (!(lengthSq > 0.0f))
    return;
  // The ball's centre projected onto the line: 0 at its start, 1 at its end, 0.5 at the plate's
  // centre. It is not clamped, so a ball past an end gives a value outside 0 to 1.
  const float h = ((ball.x - start.x) * span.x + (ball.y - start.y) * span.y) / lengthSq;
  m_fHitPosition = h;
  const float dx = ball.x - (start.x + h * span.x);
  const float dy = ball.y - (start.y + h * span.y);
  // The distance is to the line, compared in squares to spare a root. The tick recorded here
  // starts the highlight in DrawPlate; a ball farther off updates the hit position but not the
  // tick.
  if (dx * dx + dy * dy < kNearContactDistance * kNearContactDistance)
    m_iNearContactTick = GetGameState().m_iTickCounter;
}

void CObject_Flipper_Flat::EndContact(CObject*, b2Contact* contact)
{
  // Clears the offer to buy when a touch ends. After a purchase IsLocked is false, which is why
  // OnUsePress clears the focus itself.
  if (contact && OnBody(contact, m_pDetector) && IsLocked())
    GetGameState().m_UseFocus.Clear(this);
}

// ---------------------------------------------------------------------------
// The kick

int CObject_Flipper_Flat::GatherTouching(b2Body* (&out)[kFlatFlipperMaxBodies]) const
{
  int count = 0;
  if (!m_pDetector)
    return 0;
  for (b2ContactEdge* edge = m_pDetector->GetContactList(); edge && count < kFlatFlipperMaxBodies; edge = edge->next)
  {
    // Box2D lists a contact as soon as the bounding boxes overlap, so pairs that do not really
    // touch are passed over.
    if (!edge->contact->IsTouching())
      continue;
    b2Body* other = edge->other;
    // A body with several fixtures has several contacts here. Taking it once keeps Kick from
    // applying the impulse repeatedly.
    if (std::find(out, out + count, other) == out + count)
      out[count++] = other;
  }
  return count;
}

namespace
{
// The first one-way link touching the ball lets it through for this touch.
void PassOneway(CLevel* level, b2Body* ball)
{
  b2Body* oneway = nullptr;
  int seen = 0;
  // Only touching contacts count toward the limit, and the search ends at the first one-way link.
  for (b2ContactEdge* edge = ball->GetContactList(); edge && seen < kFlatFlipperMaxBodies; edge = edge->next)
  {
    if (!edge->contact->IsTouching())
      continue;
    ++seen;
    const CObject* object = GetBodyObject(edge->other);
    if (object && object->m_iKind == kKindLinkOneway)
    {
      oneway = edge->other;
      break;
    }
  }
  if (!oneway)
    return;
  // The link's body may meet the ball through more than one fixture, so all its contacts with the
  // ball are switched off; a single one left on could still stop it.
  for (b2ContactEdge* edge = ball->GetContactList(); edge; edge = edge->next)
  {
    if (edge->other == oneway)
      DisableForTouch(level, edge->contact);
  }
}
} // namespace

bool CObject_Flipper_Flat::Kick(int32_t side)
{
  CGameState& state = GetGameState();
  const int32_t now = state.m_iTickCounter;
  // The lock is asked for apart from the disabled state, because an enable input can clear
  // m_iDisabled on a plate not yet bought.
  if ((m_uRuntimeFlags & kObjectFlagHidden) || IsLocked() || IsDisabled() || IsFlipperInputBlocked())
    return false;
  // During the purchase m_uUnlocked is already 1, so this test holds the kick back until the
  // padlock is gone.
  if (m_iPurchaseTick != 0 && now - m_iPurchaseTick < kFlatFlipperPurchaseTicks)
    return false;
  // A nonzero side is the left button. A plate set for both buttons answers either.
  if (!m_bBothButtons && (side != 0) != IsLeft())
    return false;
  // The cooldown runs from the last kick that met a ball. A swing at nothing, or at a dynamic
  // system alone, does not start it.
  if (m_iLastKickTick != 0 && now - m_iLastKickTick < kFlatFlipperCooldownTicks)
    return false;

  b2Body* bodies[kFlatFlipperMaxBodies];
  // The bodies are copied out before the loop, since releasing the ball or pushing a body may
  // change the contact list being walked.
  const int count = GatherTouching(bodies);
  const CVector2 n = GetNormal();
  const float j = static_cast<float>(m_iForce) * kFlatFlipperImpulsePerForce;
  const b2Vec2 impulse(j * n.x, j * n.y);
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  const float reach = GetKickReach();
  for (int i = 0; i < count; ++i)
  {
    CObject* object = GetBodyObject(bodies[i]);
    if (!object)
      continue;
    if (object->m_iKind == kKindDynamicSystem)
    {
      // The touching body: a system object holds its bodies, not one of its own.
      ::ApplyBodyImpulse(bodies[i], impulse);
      continue;
    }
    if (object->m_iKind != ObjectKind_Ball)
      continue;
    CObject_Ball& ball = static_cast<CObject_Ball&>(*object);
    m_iLastKickTick = now;
    const bool mainBall = &ball == CurrentMainBall();
    // Let go as a holder's release does, without the speed it restores; the
    // mask goes on the ball's own fixture, not on a rider's added later.
    if (mainBall && ball.m_pHolder)
      ball.Release(false);
    // Read after the release, so it is the body the ball has now. A ball without one gets no push,
    // though the cooldown has started.
    b2Body* body = ball.m_pBody;
    if (!body)
      continue;
    // An impulse adds to the speed a body already has. Clearing it first makes the ball leave
    // along the normal at the same speed however it arrived; without the reset a falling ball
    // would leave more slowly.
    if (m_bResetDirection && body->GetType() != b2_staticBody)
    {
      body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
      body->SetAngularVelocity(0.0f);
    }
    ::ApplyBodyImpulse(body, impulse);
    const CVector3 point{static_cast<float>(m_iX) + reach * n.x, static_cast<float>(m_iY) + reach * n.y, theta};
    ball.m_SurfaceSound.PlayImpact(ball, point, static_cast<float>(m_iForce) * 30.0f, SurfaceMaterial_Flipper,
                                   kFlatFlipperImpactEvent, kFlatFlipperImpactEvent, 1.0f);
    PassOneway(m_pLevel, body);
    m_Correction.Apply(ball);
    if (IsStomp())
      ball.m_iStompHitTick = state.GetGameClockFrames();
    if (mainBall)
      state.m_Hero.HangFor(kHangFrames);
  }
  // Reached even when nothing was touched: an empty swing still moves, sounds and fires "onflip",
  // and the call returns true.
  PlayKickAnimation();
  FinishKick(side);
  return true;
}

void CObject_Flipper_Flat::FinishKick(int32_t side)
{
  // This time starts the motion in GetKickOffset and tells the stomp's OnFlipPress that the kick
  // went through.
  m_iKickTime = GetGameState().m_iGameClock;
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostSharedEvent(this, side != 0 ? kFlipperSoundFlipLeft : kFlipperSoundFlipRight);
  FireOutput("onflip", 0, 0, this);
}

void CObject_Flipper_Flat::OnFlipPress(int32_t side) { Kick(side); }

// ---------------------------------------------------------------------------
// Buying

void CObject_Flipper_Flat::OnUsePress()
{
  // The fruit flight's scene entry needs the level's shared ownership; a
  // plate the level no longer owns is not for sale.
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  if (!self || !m_pLevel || !IsLocked())
    return;
  CGameState& state = GetGameState();
  CKestrune_UI& ui = GetKestruneUI();
  CProgressRecord& progress = GetProgress();
  const CFlatFlipperStyle& style = GetFlatFlipperStyle(m_iStyle);
  const int32_t price = style.m_iPrice;
  // With too little fruit nothing changes: the counter is shown, the refusal sounds and the plate
  // stays on offer.
  if (progress.m_iFruit < price)
  {
    ui.ShowFruitCounter(false, g_GameServices.m_iFrameNumber);
    m_pLevel->m_SoundHandler.PostEvent(kFlatFlipperSoundRefused, this);
    return;
  }
  // With 45 fruit and a price of 30, 15 remain. The min also brings a count above the capacity
  // down to it.
  progress.m_iFruit = std::min(progress.m_iFruit - price, GetFruitCapacity());
  ui.ShowFruitCounter(true, g_GameServices.m_iFrameNumber);
  // Cleared here because EndContact no longer does it once the plate counts as unlocked; the
  // prompt would otherwise stay.
  state.m_UseFocus.Clear(this);
  // Starts the fruit flight, and for its length keeps the padlock drawn and Kick blocked.
  m_iPurchaseTick = state.m_iTickCounter;
  ++m_iPurchases;
  const CVector2 n = GetNormal();
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  if (m_UnlockGlowFx.m_spFx)
    SpawnFx(m_UnlockGlowFx.m_spFx.get(),
            CVector3{static_cast<float>(m_iX) - kPlateLift * n.x, static_cast<float>(m_iY) - kPlateLift * n.y, theta},
            kFlatFlipperFxLayerKey, false, 0, false, true);
  // A second scene entry for the same object, in the effects' layer. Draw recognises that layer
  // and draws the flying fruit there instead of the plate.
  m_pLevel->m_Scene.Add(self, kFlatFlipperFxLayerKey);
  m_pLevel->m_SoundHandler.PostEvent(kFlatFlipperSoundBought, this);
  RestartTimer(kFlatFlipperPurchaseTicks, false, static_cast<ObjectTimerCallback>(&CObject_Flipper_Flat::UnlockTimer),
               0);
  // Set together with the payment, not when the fruit has landed, so a save written during the
  // flight holds the unlock along with the reduced fruit.
  m_uUnlocked = 1;
  m_iDisabled = 0;

  if (m_pLevel->m_pMapArea)
  {
    if (m_iStyle == FlatFlipperStyle_LockedPremium)
      AddToMapDoneSet(*m_pLevel, MapDoneSet_PremiumFlippers, m_iId);
    state.m_SaveState.CountMapProgress();
  }
}

void CObject_Flipper_Flat::Unlock()
{
  // Takes no fruit and does not ask whether the plate is locked, so a call on an open plate
  // repeats the effect and sound. The effect is placed at the plate's centre, 24 pixels behind the
  // object's position.
  const CVector2 n = GetNormal();
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  if (m_UnlockFx.m_spFx)
    SpawnFx(m_UnlockFx.m_spFx.get(),
            CVector3{static_cast<float>(m_iX) - kPlateLift * n.x, static_cast<float>(m_iY) - kPlateLift * n.y, theta},
            kFlatFlipperFxLayerKey, false, 0, false, true);
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(
        m_iStyle == FlatFlipperStyle_LockedPremium ? kFlatFlipperSoundUnlockPremium : kFlatFlipperSoundUnlock, this);
  m_uUnlocked = 1;
  m_iDisabled = 0;
}

// ---------------------------------------------------------------------------
// Drawing

void CObject_Flipper_Flat::DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade)
{
  DrawPriceTag(targets, view, fade, GetFlatFlipperStyle(m_iStyle).m_iPrice);
}

void CObject_Flipper_Flat::DrawPriceTag(std::vector<CImageD3D*>& targets, const CVector3& camera, float alpha,
                                        int32_t price)
{
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  const float z = camera.z;
  const CVector2 n = GetNormal();
  // From world to screen: multiply by the zoom and subtract the camera. For a plate at (100, 200)
  // with angle 0, camera (0, 0) and zoom 1, the tag is at (100, 24): 64 pixels behind the
  // position, then 240 up.
  const CVector2 anchor{(static_cast<float>(m_iX) - 64.0f * n.x) * z - camera.x,
                        (static_cast<float>(m_iY) - 64.0f * n.y) * z - camera.y - 240.0f * z};
  // The tag grows from 0.8 to full size as it fades in; at alpha 0.5 it is 0.9 and the colour
  // 0x80FFFFFF.
  const float s = 0.8f + 0.2f * alpha;
  const Color32 colour = (static_cast<uint32_t>(std::lround(255.0f * alpha)) << 24) | 0x00FFFFFFu;
  CImageD3D* background = m_spPriceTagImage ? m_spPriceTagImage.get() : RenderImage("ingameui/general/sign_text_bg");
  // Dividing by the picture's own size makes the sign 200 by 80 at full fade and zoom 1, whatever
  // its resolution.
  if (Drawable(background))
    CImageBase::DrawCentered(*background, targets, anchor, DrawMode_Alpha, colour,
                             CVector2{200.0f * z * s / static_cast<float>(background->m_iWidth),
                                      80.0f * z * s / static_cast<float>(background->m_iHeight)});
  if (CFontBase* font = g_GameServices.m_pFrontEndFont)
  {
    char text[32];
    snprintf(text, sizeof(text), "x %i", price);
    font->DrawRun(targets, text, static_cast<int>(std::strlen(text)),
                  CVector2{anchor.x - 5.0f * z, anchor.y - 20.0f * z}, colour, DrawMode_Alpha, 0, s * z);
  }
  CImageD3D* icon = RenderImage("ingameui/general/fruit_counter");
  if (Drawable(icon))
    DrawImage(targets, CVector2{anchor.x - 35.0f * z, anchor.y}, CDrawParams(DrawMode_Alpha, colour, icon),
              CVector2{0.8f * s * z, 0.8f * s * z}, 0.0f);
}

void CObject_Flipper_Flat::DrawFruitFlight(const CDrawContext& context)
{
  if (m_iPurchaseTick == 0 || !context.m_plScratchImages)
    return;
  const int32_t t = GetGameState().m_iTickCounter - m_iPurchaseTick;
  const int32_t fruit = GetFlatFlipperStyle(m_iStyle).m_iPrice;
  if (t < 0 || t >= kFlatFlipperPurchaseTicks || fruit <= 0)
    return;
  // The premium plate costs more fruit, so it ticks twice as often. With 4, sounds fall on ticks
  // 1, 5, 9 and so on; from tick 30 they change to the late sound.
  const int32_t every = m_iStyle == FlatFlipperStyle_LockedPremium ? 2 : 4;
  if (t % every == 1 && m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(t < 30 ? kFlatFlipperSoundFruitEarly : kFlatFlipperSoundFruitLate, this);

  CVector2 b;
  // Without a main ball there is no start point, so no fruit is drawn; the sounds above have been
  // posted by then.
  if (!GetGameState().GetMainBallPosition(b))
    return;
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  const CVector2 target{static_cast<float>(m_iX) - 5.0f * std::cos(theta),
                        static_cast<float>(m_iY) - 5.0f * std::sin(theta)};
  CKestrune_RenderResources& resources = GetRenderResources();
  for (int32_t i = 0; i < fruit; ++i)
  {
    // Fruit i sets off at tick 30 * i / fruit and flies for 30 ticks, while a goes from 0 to 0.5.
    // At a price of 30, fruit 0 starts at tick 0, fruit 15 at tick 15 and fruit 29 at tick 29,
    // landing at 59, just inside 60 ticks.
    const float a = static_cast<float>(t) / 60.0f - 0.5f * static_cast<float>(i) / static_cast<float>(fruit);
    if (!(a > 0.0f && a < 0.5f))
      continue;
    // The four fruit pictures are the render resources' first four images.
    const int32_t pick = ((i + m_iId) % 4 + 4) % 4;
    // Adding 4 and taking the remainder again keeps the index between 0 and 3 even for a negative
    // id: a sum of -3 gives 1.
    CImageD3D* image = resources.m_aspImages[pick].get();
    if (!Drawable(image))
      continue;
    // The noise is looked up by the fruit's number, so a fruit keeps the same path from frame to
    // frame.
    const float u = g_afNoiseTable[(3 * i) % kNoiseTableSize];
    const float v = g_afNoiseTable[(3 * i + 1) % kNoiseTableSize];
    // Values below a half are mirrored and sent to the left: 0.2 gives 0.8 leftward, 0.7 gives 0.7
    // rightward. This keeps fruit from bunching in the middle.
    const float g = u >= 0.5f ? u : 1.0f - u;
    const float sign = u >= 0.5f ? 1.0f : -1.0f;
    // The start point itself drifts sideways and upward as a grows, and the next line blends from
    // it to the plate by 2a. At a = 0.25 the fruit is halfway, and near 0.5 it reaches the plate,
    // which bends the path into an arc.
    const CVector2 start{b.x + std::sqrt(a) * g * sign * 375.0f, b.y + a * (v * 375.0f - 1500.0f)};
    const CVector2 at{start.x + 2.0f * a * (target.x - start.x), start.y + 2.0f * a * (target.y - start.y)};
    DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, kWhite, image), CVector2{1.0f, 1.0f}, 0.0f);
  }
}

void CObject_Flipper_Flat::DrawPlate(const CDrawContext& context, Color32 colour)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float theta = static_cast<float>(m_iAngle) * 0.000001f;
  const CVector2 n = GetNormal();
  // The kick is shown by shifting the pictures along the normal; the body that Create made is not
  // moved here.
  const float k = GetKickOffset();
  const CVector2 q{static_cast<float>(m_iX) - kPlateLift * n.x + k * n.x,
                   static_cast<float>(m_iY) - kPlateLift * n.y + k * n.y};

  // The far end cancels the kick offset and stays 56 pixels behind the object's position, while
  // the near end follows the plate. The piston is thus 12 pixels long at rest and 60 at an offset
  // of 48.
  if (Drawable(m_spPistonImage.get()))
    DrawImageLine(scratch, CVector2{q.x - 20.0f * n.x, q.y - 20.0f * n.y},
                  CVector2{q.x - (k + 32.0f) * n.x, q.y - (k + 32.0f) * n.y}, kPistonWidth,
                  CDrawParams(DrawMode_Alpha, colour, m_spPistonImage.get()));

  const bool padlocked = IsPadlocked();
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  const bool highlight = padlocked && glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage);
  // Begin and End enclose the plate and padlock draws, and both hang on the same flag. Since it
  // requires padlocked, the End in the padlock branch is reached whenever Begin ran.
  if (highlight)
    m_Highlight.Begin(CFloatRect{q.x - kHighlightHalf, q.y - kHighlightHalf, q.x + kHighlightHalf, q.y + kHighlightHalf},
                      context.m_Camera, kHighlightGrowth);

  const float width = static_cast<float>(GetFlatFlipperStyle(m_iStyle).m_iWidth);
  // An art item with tiles takes the place of the plate's pictures and highlight strip, in view
  // mode 0; the piston and padlock are drawn either way.
  if (m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty() && context.m_iViewMode == 0)
    m_Gfx.DrawAt(scratch, q, 0.0f, 0.0f, 1.0f, CDrawParams(DrawMode_Alpha, colour));
  else
  {
    const bool off = IsDisabled() || padlocked;
    CImageD3D* base = (off ? m_spDisabledImage : m_spBaseImage).get();
    if (Drawable(base))
    {
      // The picture is fitted to the style's width, and its height follows in proportion. The
      // strip below uses the same scale so that it covers the plate exactly.
      const float scale = width / static_cast<float>(base->m_iWidth);
      DrawImage(scratch, q, CDrawParams(DrawMode_Alpha, colour, base), CVector2{scale, scale}, theta);
      const int32_t since = GetGameState().m_iTickCounter - m_iNearContactTick;
      CImageD3D* add = m_spAddImage.get();
      // A tick of 0 means no contact yet, and a negative age, from a tick counter behind the
      // stored tick, draws nothing.
      if (!off && m_iNearContactTick != 0 && since >= 0 && since < kFlipperHighlightTicks && Drawable(add))
      {
        const float fade = std::clamp(
            1.0f - static_cast<float>(since) / static_cast<float>(kFlipperHighlightFadeTicks), 0.0f, 1.0f);
        DrawHighlightStrip(scratch, *add, q, width, static_cast<float>(base->m_iHeight) * scale, theta, m_fHitPosition,
                           fade);
      }
    }
  }

  if (padlocked)
  {
    if (Drawable(m_spPadlockImage.get()))
      DrawImageScaled(scratch, CVector2{q.x - 5.0f * std::cos(theta), q.y - 5.0f * std::sin(theta)}, kPadlockSize,
                      theta, CDrawParams(DrawMode_Alpha, colour, m_spPadlockImage.get()));
    if (highlight)
      m_Highlight.End(scratch, context.m_Camera, CDrawParams(DrawMode_Alpha, colour), glow);
  }
}

void CObject_Flipper_Flat::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // A plate that starts hidden is left out when the level is drawn into an image.
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && (m_iInitialHidden & 1))
    return;
  // This is the extra scene entry made by OnUsePress: only the fruit is drawn, or the plate would
  // appear twice.
  if (context.m_iCurrentLayer == kFlatFlipperFlightLayer && m_iDrawOrder != kFlatFlipperFlightLayer)
  {
    DrawFruitFlight(context);
    return;
  }
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == kEditDefaultTint && context.m_iViewMode == 0)
    colour = kWhite;
  DrawPlate(context, colour);
}

// ---------------------------------------------------------------------------
// Stomp flipper

CObject_Flipper_Stomp::~CObject_Flipper_Stomp() = default;

void CObject_Flipper_Stomp::Serialize(CSerializer& s)
{
  // Calls the base serializer and not the flat flipper's, so angle, style, buttons, "spawned" and
  // art are not offered as keys. They are fixed further down instead.
  CObject::Serialize(s);
  m_Correction.Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 5, kDrawLayerNames))
    row->m_iFlags |= 1;
  if (CPropertyEntry* row = PropColor(s, "stroke_color", &m_StrokeColor, 0))
    row->m_iFlags &= ~1;
  // The plate's fixed fields: a medium plate facing down, both buttons.
  m_iStyle = FlatFlipperStyle_Medium;
  // Set after the reading, so nothing in a file can change them. The medium style is a plain one,
  // so a stomp plate is not locked and has no price.
  m_iAngle = kStompAngle;
  m_bBothButtons = true;
  m_bResetDirection = false;
  m_iInitialHidden &= ~1;
}

void CObject_Flipper_Stomp::Create()
{
  // Runs first: it makes the plate and, by IsStomp, the deep detector from the fields fixed in
  // Serialize.
  CObject_Flipper_Flat::Create();
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, "objects/stompflipper/stompflipper_anim", kAnimLoadFlags);
  // Empties the queue so that a kick animation from before does not play on after the level is
  // created again.
  m_Anim.m_Queue.Clear();
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName("hold_idle", GetGameState().m_iGameClock, this, false, kAnimBlendTicks);
  m_SticksFx.m_sName = "_general/stompflipper_sticks";
  m_SticksFx.m_spFx = GetFxSystemResource(m_SticksFx.m_sName.c_str());
}

void CObject_Flipper_Stomp::PlayKickAnimation()
{
  // A missing animation, or one without length, is the player's assertion;
  // the kick goes on.
  int32_t length = 0;
  m_Anim.Play(length, kStompKickAnim, GetGameState().m_iGameClock, this, false, kAnimBlendTicks);
  if (length == 0)
    ++m_iAnimFailures;
}

void CObject_Flipper_Stomp::OnFlipPress(int32_t side)
{
  Kick(side);
  // A kick that went through has just set m_iKickTime to the present clock, so equal times mean
  // success. The sticks effect then plays; a refused press shows nothing.
  if (m_iKickTime != 0 && m_iKickTime == GetGameState().m_iGameClock && m_SticksFx.m_spFx)
    SpawnFx(m_SticksFx.m_spFx.get(),
            CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY) - kStompSticksLift, 0.0f},
            kFlatFlipperFxLayerKey, false, 0, false, true);
}

void CObject_Flipper_Stomp::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // The stomp plate is not for sale and has no fruit flight to draw in this layer.
  if (context.m_iCurrentLayer == kFlatFlipperFlightLayer && m_iDrawOrder != kFlatFlipperFlightLayer)
    return;
  const bool editor = g_GameServices.m_bEditorEnabled;
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == kEditDefaultTint && context.m_iViewMode == 0)
    colour = kWhite;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;

  CAnimObject2D* anim = m_Anim.IsUsable() ? m_Anim.m_spAnim.get() : nullptr;
  CAnimPose pose;
  CMatrix3 matrix;
  int32_t layers = 0;
  const CDrawParams animParams(DrawMode_Alpha, editor && m_StrokeColor != 0 ? m_StrokeColor : kWhite);
  // If the animation is missing, switched off or has no pose, layers stays 0 and the plate is
  // drawn alone.
  if (anim && g_GameServices.m_bVideoAnimObject && m_Anim.m_Queue.ApplyPose(*anim, GetGameState().m_iGameClock, pose))
  {
    anim->ComputeBoneMatrices(pose);
    CPosAngle transform;
    transform.x = static_cast<float>(m_iX);
    transform.y = static_cast<float>(m_iY) - kStompAnimLift;
    transform.angle = 0.0f;
    MakeAnimTransform(matrix, transform, kStompAnimScale, false);
    layers = static_cast<int32_t>(anim->m_lLayers.size());
  }
  // The last layer is held back and drawn over the plate, the others beneath it. With three layers
  // the order is 0, 1, plate, 2; with one, the plate and then layer 0.
  for (int32_t i = 0; i + 1 < layers; ++i)
    anim->DrawLayer(scratch, i, pose, matrix, animParams);
  DrawPlate(context, colour);
  if (layers > 0)
    anim->DrawLayer(scratch, layers - 1, pose, matrix, animParams);

  if (editor && IsEditSelected())
    DrawImageLine(scratch, CVector2{static_cast<float>(m_iX) - 80.0f, static_cast<float>(m_iY) + 88.0f},
                  CVector2{static_cast<float>(m_iX) + 80.0f, static_cast<float>(m_iY) + 88.0f}, 4.0f,
                  CDrawParams(DrawMode_Alpha, GetEditColor(context)));
}

// ---------------------------------------------------------------------------
// Rune flipper

CObject_Flipper_Rune::~CObject_Flipper_Rune() = default;

bool CObject_Flipper_Rune::IsVisible(const CDrawContext& context) { return IsFlipperVisible(*this, context); }

void CObject_Flipper_Rune::Serialize(CSerializer& s)
{
  CObject_Flipper_Flat::Serialize(s);
  PropBool(s, "enable_on_full", &m_bEnableOnFull, true);
  if (CPropertyEntry* row = PropInt(s, "max_runes", &m_iMaxRunes, 1))
  {
    row->m_fRangeMin = 1.0f;
    row->m_fRangeMax = 10.0f;
    row->m_iFlags |= 0x402;
  }
}

void CObject_Flipper_Rune::SerializeSaveState(CSerializer& s)
{
  CObject_Flipper_Flat::SerializeSaveState(s);
  PropByte(s, "enabled", &m_uEnabled);
  if (m_uEnabled > 1)
    m_uEnabled = 1;
}

void CObject_Flipper_Rune::LoadPlateImages()
{
  // The locked styles have no rune images of their own: they take those of
  // their plate's size.
  const char size = GetFlatFlipperStyle(m_iStyle).m_cSize;
  const char side = m_bBothButtons ? 'b' : (IsLeft() ? 'l' : 'r');
  // A plate for both buttons takes the left side's highlight picture.
  const char addSide = m_bBothButtons ? 'l' : side;
  char name[64];
  // Small plates share one disabled rune picture whatever their side. Larger ones use the flat
  // plate's, such as "flippers/flat_rm_base_disabled".
  if (size == 's')
    snprintf(name, sizeof(name), "flippers/flat_bs_rune_disabled");
  else
    snprintf(name, sizeof(name), "flippers/flat_%c%c_base_disabled", side, size);
  m_spDisabledImage = LoadImage(name, kImageLoadFlags);
  snprintf(name, sizeof(name), "flippers/flat_%c%c_base", side, size);
  m_spBaseImage = LoadImage(name, kImageLoadFlags);
  snprintf(name, sizeof(name), "flippers/flat_%c%c_add", addSide, size);
  m_spAddImage = LoadImage(name, kImageLoadFlags);
}

void CObject_Flipper_Rune::Create()
{
  CObject_Flipper_Flat::Create();
  m_iRunes = 0;
  // Comes after the flat create, which sets m_iDisabled to 0 for a bought plate; a rune plate not
  // yet enabled must end up disabled even so.
  if (!m_uEnabled)
    m_iDisabled = 1;
}

void CObject_Flipper_Rune::InputSendRune(uint64_t, uint64_t, CObject* origin)
{
  // An enabled plate takes no runes, nor does one whose count is full, counting those still in
  // flight.
  if (m_uEnabled || m_iRunes >= m_iMaxRunes)
    return;
  CVector2 from{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Without an origin the rune starts at the plate itself.
  if (origin)
    origin->GetPosition(from, from);
  if (CFxSystem* fx = RenderFx("_general/pickup_rune_send"))
    SpawnFxToTarget(fx, CVector3{from.x, from.y, 0.0f},
                    CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, kRuneFlightFrames, 0, 0,
                    0x2080FF, false, 0);
  ++m_iRunes;
  // "onfull" fires when the last rune is sent; the plate opens later, when that rune arrives.
  if (m_iRunes == m_iMaxRunes)
    FireOutput("onfull", 0, 0, origin);
  // Each rune keeps its own arrival: the queue's schedule, not a restart.
  if (m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, GetGameState().GetGameClockFrames() + kRuneFlightFrames,
                                    static_cast<ObjectTimerCallback>(&CObject_Flipper_Rune::RuneArrived),
                                    static_cast<uint64_t>(m_iRunes));
}

void CObject_Flipper_Rune::RuneArrived(uint64_t count)
{
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(kRuneFlipperSoundArrival, this);
  // The count is the rune's number at sending, so with a maximum of 3 the first two arrivals just
  // sound and the third enables. Without "enable_on_full" the count stays full and further runes
  // are refused until an enable or disable input clears it.
  if (m_bEnableOnFull && count == static_cast<uint64_t>(m_iMaxRunes))
  {
    InputEnable();
    m_iRunes = 0;
  }
}

void CObject_Flipper_Rune::DoorOpenSecond(uint64_t)
{
  // Runs from a timer, so the body is checked again before its position is read.
  if (!m_pBody)
    return;
  const CVector2 at = PixelsOf(m_pBody->GetPosition());
  if (CFxSystem* fx = RenderFx("_general/door_open_2"))
    SpawnFx(fx, CVector3{at.x, at.y, m_pBody->GetAngle() + kPi * 0.5f}, kFlatFlipperFxLayerKey, false, 0, false, true);
}

void CObject_Flipper_Rune::InputEnable()
{
  // Contacts, sound and effects are handled just for a real change in the current level.
  // Elsewhere, or when already enabled, the state below is simply set.
  if (!m_uEnabled && m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent)
  {
    m_pLevel->ReleaseBallContactsWith(this);
    // Outside the step (impulses and timers run after it): switching the
    // plate off destroys its contacts and switched on again the next step
    // makes them anew with the plate enabled.
    b2World* world = m_pLevel->m_pWorld.get();
    // Box2D does not allow a body to be switched while the world is stepping, and without contacts
    // there is nothing to renew.
    if (m_pBody && world && !world->IsLocked() && m_pBody->GetContactList())
    {
      m_pBody->SetEnabled(false);
      m_pBody->SetEnabled(true);
    }
    if (!(m_uRuntimeFlags & kObjectFlagHidden))
    {
      m_pLevel->m_SoundHandler.PostEvent(kRuneFlipperSoundOpen, this);
      if (m_pBody)
      {
        const CVector2 at = PixelsOf(m_pBody->GetPosition());
        if (CFxSystem* fx = RenderFx("_general/door_open"))
          SpawnFx(fx, CVector3{at.x, at.y, m_pBody->GetAngle() + kPi * 0.5f}, kFlatFlipperFxLayerKey, false, 0, false,
                  true);
      }
      RestartTimer(kRuneDoorSecondFrames, false, static_cast<ObjectTimerCallback>(&CObject_Flipper_Rune::DoorOpenSecond),
                   0);
    }
  }
  // Both flags are set: m_uEnabled goes into the save and is read by Create, m_iDisabled stops the
  // kick. A locked style still cannot kick, since Kick asks IsLocked itself.
  m_uEnabled = 1;
  m_iDisabled = 0;
  m_iRunes = 0;
}

void CObject_Flipper_Rune::InputDisable()
{
  if (m_uEnabled && m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent && !(m_uRuntimeFlags & kObjectFlagHidden))
  {
    m_pLevel->m_SoundHandler.PostEvent(kRuneFlipperSoundClose, this);
    // The closing effect uses the object's position and angle in layer 13, the flat plate's
    // default draw order, while the opening effects use the body's position and an extra quarter
    // turn.
    if (CFxSystem* fx = RenderFx("_general/door_close"))
      SpawnFx(fx, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), static_cast<float>(m_iAngle) * 0.000001f},
              (13 << 16) | 0x80FF, false, 0, false, true);
  }
  // The count returns to 0, so a plate that is switched off needs its full number of runes again.
  m_uEnabled = 0;
  m_iDisabled = 1;
  m_iRunes = 0;
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeFlipperFlat(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("unspawn", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onflip"));
}

void DescribeFlipperStomp(CObjectDef& def)
{
  // There are no "spawn" and "unspawn" inputs, in keeping with Serialize, which clears the
  // starting hidden bit.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onflip"));
}

void DescribeFlipperRune(CObjectDef& def)
{
  // These go to the rune plate's own methods rather than CObject's, because m_uEnabled has to
  // change too; otherwise the next Create would disable the plate again.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_Flipper_Rune::InputEnable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Flipper_Rune::InputDisable), 0);
  def.AddInputWithArgs("send_rune", static_cast<ObjectArgHandler>(&CObject_Flipper_Rune::InputSendRune), 0);
  for (const char* output : {"onflip", "onfull"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
