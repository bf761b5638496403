// The ember gate: side rule, embers and lamps, open and close with their
// sounds and effects, the art with its flash.
#include "Objects/Kestrune_ObjectGate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Edit/Kestrune_Edit.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/RenderLines.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"
#include "Vantro/Serializer.h"

// m_iLampStyle is an index into this list, so the order matters; the null ends it, as no count is
// passed along.
const char* const kGateLampStyleNames[] = {"blue",       "yellow",        "red", "blue_small",
                                           "yellow_small", "red_small", nullptr};

namespace
{
constexpr int32_t kKindTriggerLine = 21;
// Depth of the band behind the blocking side of a one-sided gate, in pixels. A dual-sided gate
// instead spans both outlines and reaches kStripDualPush beyond each.
constexpr float kStripDepth = 48.0f;
constexpr float kStripDualPush = 5.0f;
constexpr float kStripLineWidth = 5.0f;
// The band's texture spans this many pixels of link length, at most once.
constexpr float kStripTextureLength = 300.0f;
constexpr const char kEmberFxName[] = "_general/lamp_set_blue";
// A file's count is held here: each ember needed is an output of its own.
constexpr int32_t kGateMaxEmbers = 999;

CVector2 Add(const CVector2& a, const CVector2& b) { return CVector2{a.x + b.x, a.y + b.y}; }
CVector2 Sub(const CVector2& a, const CVector2& b) { return CVector2{a.x - b.x, a.y - b.y}; }
CVector2 Scale(const CVector2& a, float s) { return CVector2{a.x * s, a.y * s}; }
float Length(const CVector2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
CVector2 Unit(const CVector2& a)
{
  const float length = Length(a);
  // Two equal points give a zero vector instead of a division by zero.
  return length > 0.0f ? Scale(a, 1.0f / length) : CVector2{0.0f, 0.0f};
}

// Null when the name is not in the list. The render resources keep ownership of the effect.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

bool HasArea(const CFloatRect& area) { return area.right - area.left > 0.0f && area.bottom - area.top > 0.0f; }

// The point at an arc length along a polyline, clamped to its last point.
CVector2 PointAlong(const CVector2* points, size_t count, float distance)
{
  // Walks the segments, taking each length off the distance. Along (0,0), (10,0), (10,10) a
  // distance of 15 uses up 10 on the first segment and stops halfway along the second, at (10,5).
  // The distance should not be negative: that would extend the first segment backwards.
  if (count == 0)
    return CVector2{0.0f, 0.0f};
  for (size_t i = 1; i < count; ++i)
  {
    const float step = Length(Sub(points[i], points[i - 1]));
    // The test for a positive step passes over repeated points, which would divide by zero.
    if (distance <= step && step > 0.0f)
      return Add(points[i - 1], Scale(Sub(points[i], points[i - 1]), distance / step));
    distance -= step;
  }
  return points[count - 1];
}
} // namespace

int32_t GateFlashAlpha(int32_t age)
{
  if (age < 0 || age > kGateFlashTicks)
    return 0;
  const float a = static_cast<float>(age);
  // A parabola that is 0 at ages 0 and 45 and peaks at 255 midway, at 22.5. Age 10 gives 226.67 -
  // 50.37, rounded to 176.
  const float alpha = std::round(22.666668f * a - 0.5037037f * a * a);
  return static_cast<int32_t>(std::clamp(alpha, 0.0f, 255.0f));
}

void CObject_Link_Gate::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  PropBool(s, "open", &m_bOpenAtStart, false);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropBool(s, "dual_sided", &m_bDualSided, false);
  PropBool(s, "open_on_full", &m_bOpenOnFull, true);
  // Has to run before max_ember is read, so that a file with only the other key still supplies the
  // count.
  CopyOldKey(s, "max_mana", "max_ember");
  if (CPropertyEntry* row = PropIntIn(s, "max_ember", &m_iMaxEmber, 1, 0, kGateMaxEmbers))
    row->m_fRangeMin = 1.0f;
  if (CPropertyEntry* row = PropInt(s, "lamps", &m_iLamps, 0))
  {
    // This range belongs to the property row. The value may still be 0, which means one lamp place
    // per ember needed, and the lamp methods cap larger values at kGateLamps themselves.
    row->m_fRangeMin = 1.0f;
    row->m_fRangeMax = static_cast<float>(kGateLamps);
  }
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kGateLampStyleNames);
  PropBool(s, "add_on_lamps", &m_bAddOnLamps, false);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  for (int i = 0; i < kGateLamps; ++i)
  {
    char key[16];
    std::snprintf(key, sizeof(key), "gfx_lamp_%d", i);
    PropGfxItem(s, key, &m_aLampGfx[i], nullptr);
  }
}

void CObject_Link_Gate::Create()
{
  CreateBody();
  // Both are reset before Open, which returns at once on a gate that already counts as open.
  m_iEmbersReceived = 0;
  m_iOpened = 0;
  SetFixtureFilter(kGateCategoryBits, kGateMaskBits);
  if (m_bOpenAtStart)
    Open(false);
  if (m_pLevel)
  {
    // Gives null when no shared pointer owns the gate; it is then not added to the scene.
    if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
      m_pLevel->m_Scene.AddAtDrawOrder(self, kGateDrawOrder, m_Gfx.m_iSubDrawOrder);
  }
  // Looked up once and kept when the gate is created again.
  if (!m_spEmberFx)
    m_spEmberFx = GetFxSystemResource(kEmberFxName);
}

bool CObject_Link_Gate::IsBlockingSide(const CVector2& point) const
{
  const bool side = GetSide(point);
  // Flipping the gate swaps which side blocks.
  return m_iFlipped ? !side : side;
}

void CObject_Link_Gate::BeginContact(CObject* other, b2Contact* contact)
{
  // Only a ball meeting a one-sided gate needs a decision here; a dual-sided gate blocks from both
  // sides.
  if (m_bDualSided || !other || other->m_iKind != ObjectKind_Ball || !contact)
    return;
  // The trigger lines the ball is crossing see this touch before the gate
  // decides on it.
  if (other->m_pBody)
  {
    for (b2ContactEdge* edge = other->m_pBody->GetContactList(); edge; edge = edge->next)
    {
      // Box2D also lists contacts whose bounding boxes merely overlap, so those without a real
      // touch are skipped.
      if (!edge->contact->IsTouching())
        continue;
      CObject* line = GetBodyObject(edge->other);
      if (line && line != this && line->m_iKind == kKindTriggerLine && line->m_pLevel == m_pLevel)
        line->PreSolve(other, edge->contact, nullptr);
    }
  }
  b2WorldManifold manifold;
  contact->GetWorldManifold(&manifold);
  // The first contact point decides the side. Box2D works in metres, GetSide in pixels.
  const CVector2 p{manifold.points[0].x * kPixelsPerMetre, manifold.points[0].y * kPixelsPerMetre};
  if (!IsBlockingSide(p))
    DisableContactForTouch(m_pLevel, contact);
}

void CObject_Link_Gate::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables a contact again on every step, so an open gate has to disable it each time.
  if (IsOpen() && contact)
    contact->SetEnabled(false);
}

bool CObject_Link_Gate::CanReceiveEmber(uint64_t, uint64_t, CObject*)
{
  if (IsOpen())
    return false;
  // With m_bOpenOnFull off, a full gate stays closed with its count at the maximum, and refuses
  // more embers until Open or Create clears the count.
  return m_iEmbersReceived != EmbersNeeded();
}

int32_t CObject_Link_Gate::NextLampIndex() const
{
  const int32_t needed = EmbersNeeded();
  // Held in 64 bits so that the product below cannot overflow.
  const int64_t count = m_iLamps > 0 ? std::min(m_iLamps, kGateLamps) : needed;
  // Spreads the embers evenly over the lamps: with 3 lamps and 6 embers needed, counts 0 to 5 give
  // lamps 0, 0, 1, 1, 2, 2. The number needed must not be 0, and a full count gives an index one
  // past the last lamp.
  return static_cast<int32_t>(count * m_iEmbersReceived / needed);
}

CVector2 CObject_Link_Gate::GetEmberTargetPos() const
{
  const int32_t needed = EmbersNeeded();
  const int32_t count = m_iLamps > 0 ? std::min(m_iLamps, kGateLamps) : needed;
  const int32_t lamp = NextLampIndex();
  // Only eight lamps have art: a later one takes its place on the link.
  if (lamp >= 0 && lamp < kGateLamps && HasArea(m_aLampGfx[lamp].m_Area))
  {
    const CFloatRect& area = m_aLampGfx[lamp].m_Area;
    return CVector2{(area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f};
  }
  CVector2 centre;
  CVector2 direction;
  GetCenter(centre, &direction);
  // On a flipped gate the row runs from the other end.
  if (m_iFlipped)
    direction = Scale(direction, -1.0f);
  // Centres the row on the link: four lamps sit at -1.5, -0.5, 0.5 and 1.5 spacings.
  const float offset = static_cast<float>(lamp) - static_cast<float>(count - 1) * 0.5f;
  return Add(centre, Scale(direction, kGateLampSpacing * offset));
}

void CObject_Link_Gate::ReceiveEmber()
{
  // Taken before the count goes up, since the target lamp follows from the embers received so far.
  const CVector2 target = GetEmberTargetPos();
  if (m_spEmberFx)
    SpawnFx(m_spEmberFx.get(), CVector3{target.x, target.y, 0.0f}, kGateEmberLayerKey, false, 0, false, true);
  ++m_iEmbersReceived;
  // With three embers needed the outputs are on1, on2 and then onfull; there is no on3.
  // ListOutputs has to offer the same names.
  if (m_iEmbersReceived < EmbersNeeded())
  {
    const std::string output = "on" + std::to_string(m_iEmbersReceived);
    FireOutput(output.c_str(), 0, 0, this);
    return;
  }
  if (m_bOpenOnFull)
  {
    Open(true);
    // Open clears the count only in the current level; its shorter path leaves it, so it is
    // cleared here as well.
    m_iEmbersReceived = 0;
  }
  // Fired after opening, so whatever it triggers already finds the gate open.
  FireOutput("onfull", 0, 0, this);
}

void CObject_Link_Gate::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  names.push_back("onfull");
  for (int32_t i = 1; i < EmbersNeeded(); ++i)
    names.push_back("on" + std::to_string(i));
}

void CObject_Link_Gate::Open(bool withSound)
{
  if (IsOpen())
    return;
  // Outside the current level the gate is only marked open, without touching contacts, sound or
  // effects. Mark 1 makes the opening look long past once the tick counter is high, so no late
  // flash is drawn.
  if (!m_pLevel || m_pLevel->m_iActivityState != kLevelCurrent)
  {
    m_iOpened = 1;
    return;
  }
  m_pLevel->ReleaseBallContactsWith(this);
  DestroyContacts();
  m_iEmbersReceived = 0;
  // Keeps the opening tick, from which Draw works out the age. The minimum of 1 matters at tick 0,
  // because 0 is the mark of a closed gate.
  m_iOpened = std::max(1, GetGameState().m_iTickCounter);
  // A hidden gate opens fully, but without sound or effect.
  if (m_uRuntimeFlags & kObjectFlagHidden)
    return;
  if (withSound)
    PostBallSound(*this, kGateOpenSound);
  SpawnRowFx("_general/gate_open");
}

void CObject_Link_Gate::Close()
{
  if (!IsOpen())
    return;
  m_iEmbersReceived = 0;
  m_iOpened = 0;
  // Decides only on the sound and the effect; the state and the filter change in any case.
  const bool shown = !(m_uRuntimeFlags & kObjectFlagHidden) && m_pLevel && m_pLevel->IsRunning();
  if (shown)
    PostBallSound(*this, kGateCloseSound);
  // The closed gate filters as it did when it was made.
  SetFixtureFilter(kGateCategoryBits, kGateMaskBits);
  if (shown)
    SpawnRowFx("_general/gate_close");
}

void CObject_Link_Gate::SpawnRowFx(const char* name)
{
  if (!m_pNodeL || !m_pNodeR)
    return;
  const float dx = static_cast<float>(m_pNodeR->m_iX - m_pNodeL->m_iX);
  const float dy = static_cast<float>(m_pNodeR->m_iY - m_pNodeL->m_iY);
  const float distance = std::sqrt(dx * dx + dy * dy);
  // One effect per started 100 pixels: a link of 250 gets 3, at a spacing of 250 / 4 = 62.5, so at
  // 62.5, 125 and 187.5, with none on the nodes. Nodes at the same place give 0, and the method
  // returns.
  const int count = static_cast<int>(std::ceil(distance * 0.01f));
  // The outline holds one side in its first half and the other in its second half, running back
  // the opposite way.
  const size_t half = m_lBodyOutline.size() / 2;
  if (count <= 0 || half == 0)
    return;
  CFxSystem* fx = RenderFx(name);
  const float spacing = distance / static_cast<float>(count + 1);
  const CVector2* one = m_lBodyOutline.data();
  const CVector2* two = m_lBodyOutline.data() + half;
  for (int i = 1; i <= count; ++i)
  {
    const float along = static_cast<float>(i) * spacing;
    const CVector2 a = PointAlong(one, half, along);
    // The second side is measured from its far end, so both points lie at the same place along the
    // link and their middle is on its centre line.
    const CVector2 b = PointAlong(two, m_lBodyOutline.size() - half, distance - along);
    const CVector2 mid = Scale(Add(a, b), 0.5f);
    if (fx)
      SpawnFx(fx, CVector3{mid.x, mid.y, 0.0f}, kGateFxLayerKey, false, i, false, true);
  }
}

// An image without tiles counts as no art, and the gate then falls back to the strip.
bool CObject_Link_Gate::HasArt() const { return m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty(); }

bool CObject_Link_Gate::IsVisible(const CDrawContext& context)
{
  if (!HasArt())
    return CObject_Link::IsVisible(context);
  // With art, the art's area decides, as it can be larger than the link itself.
  const CFloatRect& area = m_Gfx.m_Area;
  const CFloatRect& view = context.m_ViewRect;
  return view.right > area.left && view.left < area.right && view.bottom > area.top && view.top < area.bottom;
}

void CObject_Link_Gate::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const Color32 colour = GetEditColor(context);
  // Comes before the mode and layer tests, so a selected gate shows its shape whichever layer is
  // being drawn.
  if (IsEditSelected())
    DrawShape(context, colour, false);
  const int32_t mode = context.m_iViewMode;
  if (((context.m_uCategoryMask & kDrawMaskIntoImage) && mode == 0) || context.m_iCurrentLayer != kGateDrawOrder)
    return;
  // Ticks since opening, or -1 for a closed gate, which keeps it out of the flash below.
  const int32_t age = IsOpen() ? GetGameState().m_iTickCounter - m_iOpened : -1;
  const bool art = HasArt() && mode == 0;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  // The art stays for kGateArtTicks after opening, under the flash. View modes 2 and 3 go on
  // showing an open gate.
  if (!IsOpen() || age < kGateArtTicks || mode == 2 || mode == 3)
  {
    if (art)
      m_Gfx.Draw(scratch, DrawMode_Alpha, GetEditDrawColor(context, 0));
    else
      DrawStrip(context, colour, false);
  }
  if (IsOpen() && age >= 0 && age <= kGateFlashTicks)
  {
    const int32_t alpha = GateFlashAlpha(age);
    if (alpha <= 0)
      return;
    // The alpha goes into the top byte over white: 176 gives 0xB0FFFFFF.
    const Color32 flash = (static_cast<Color32>(alpha) << 24) | 0xFFFFFFu;
    if (art)
      m_Gfx.Draw(scratch, DrawMode_Stroke, flash);
    else
      DrawStrip(context, flash, true);
  }
}

// The editor strip: the editor's band texture "data/edit/gate" (loaded with
// the graybox images; the colour alone without it) laid from the blocking
// side, u along the link up to D / 300, v across.
void CObject_Link_Gate::DrawStrip(const CDrawContext& context, Color32 colour, bool flash)
{
  const size_t n = m_lDrawOutline.size();
  // Two points on each side are the least that make a band.
  if (n < 4 || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  // Halves the alpha and keeps the colour: 0xFF102030 becomes 0x7F102030.
  if (!flash)
    colour = (colour & 0x00FFFFFFu) | (((colour >> 24) / 2) << 24);
  const CEdit* edit = g_GameServices.m_pEdit;
  CImageD3D* texture = edit && edit->m_GateImage.m_spTexture ? const_cast<CImageD3D*>(&edit->m_GateImage) : nullptr;
  const CDrawParams params(flash ? DrawMode_Stroke : DrawMode_Alpha, colour, texture);
  const size_t m = n / 2;
  float uEnd = 1.0f;
  if (m_pNodeL && m_pNodeR)
  {
    const CVector2 span{static_cast<float>(m_pNodeR->m_iX - m_pNodeL->m_iX), static_cast<float>(m_pNodeR->m_iY - m_pNodeL->m_iY)};
    // A link of 150 pixels shows half the texture; from 300 on the whole texture is stretched over
    // the link.
    uEnd = std::min(Length(span) / kStripTextureLength, 1.0f);
  }
  const int count = static_cast<int>(2 * m);
  auto* band = static_cast<CVertex_VT*>(AllocVertices(count * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT));
  // If no vertices are available the band is left out and the border lines are still drawn.
  if (band)
  {
    for (size_t k = 0; k < m; ++k)
    {
      // The blocking side's point and the one facing it on the other side.
      const size_t i = m_iFlipped ? n - 1 - k : k;
      const CVector2& point = m_lDrawOutline[i];
      const CVector2& facing = m_lDrawOutline[n - 1 - i];
      const CVector2 across = Unit(Sub(facing, point));
      const CVector2 front = m_bDualSided ? Sub(point, Scale(across, kStripDualPush)) : point;
      // On a one-sided gate the facing point gives only the direction; the depth is fixed, however
      // thick the outline is.
      const CVector2 back = m_bDualSided ? Add(facing, Scale(across, kStripDualPush)) : Add(point, Scale(across, kStripDepth));
      const float u = m > 1 ? uEnd * static_cast<float>(k) / static_cast<float>(m - 1) : 0.0f;
      band[2 * k] = CVertex_VT{front.x, front.y, 0.0f, u, 0.0f};
      band[2 * k + 1] = CVertex_VT{back.x, back.y, 0.0f, u, 1.0f};
    }
    CVertexBatch batch(scratch, band, count);
    FlushVertices_VT(batch, params);
  }
  const CDrawParams line(flash ? DrawMode_Stroke : DrawMode_Alpha, colour);
  // Only a blocking side gets a line: the first half of the outline, the second half when flipped,
  // or both when dual-sided.
  if (!m_iFlipped || m_bDualSided)
    DrawPolylineOneSided(scratch, m_lDrawOutline.data(), static_cast<int>(m), kStripLineWidth, line);
  if (m_iFlipped || m_bDualSided)
    DrawPolylineOneSided(scratch, m_lDrawOutline.data() + m, static_cast<int>(n - m), kStripLineWidth, line);
}

void DescribeLinkGate(CObjectDef& def)
{
  def.AddInputWithArgs("send_ember", static_cast<ObjectArgHandler>(&CObject::SendEmber), 0);
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Link_Gate::InputOpen), 0);
  def.AddInput("close", static_cast<ObjectPlainHandler>(&CObject_Link_Gate::InputClose), 0);
  def.m_lInputNames.push_back(MakeNameAlias("add_mana", "send_ember"));
  // Leads to send_ember by way of the alias added just before it.
  def.m_lInputNames.push_back(MakeNameAlias("addmana", "add_mana"));
}
