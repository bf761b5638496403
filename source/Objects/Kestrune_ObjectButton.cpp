// The button. Its place is a fraction of the parent's outline rather than a
// position of its own, so it stays on the outline when the parent is edited;
// the one outline routine places it, draws it and serves the editor's drag.
#include "Objects/Kestrune_ObjectButton.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Image_Tiled.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/Log.h"
#include "Vantro/Utils.h"

// The position in each list is the stored value, so the order must follow the style enum; a null
// ends the list.
const char* const kButtonStyleNames[] = {"push", "light", "blink", "pressure_pad", nullptr};
const char* const kButtonLampStyleNames[] = {"blue",       "yellow",       "red",       "blue_small",
                                             "yellow_small", "red_small", nullptr};

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;
constexpr float kVisibleHalf = 16.0f;
constexpr float kHitOffset = 4.0f;
constexpr float kHitRadius = 12.0f;
// Points this near the end of a link's side belong to the next side's start.
constexpr float kSideGap = 0.001f;

// Parents of these kinds go to CircleOutlinePoints, which needs a CObject_Circle. A kind listed
// here without being one gives no points, and no log line either.
bool IsCircleParentKind(int32_t kind) { return kind == 2 || kind == 53 || kind == 131 || kind == 132 || kind == 134; }

uint64_t Word(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Writes one output point where the caller asked for it.
void Emit(int index, const CVector2& point, const CVector2& normal, float fraction, CVector2* points,
          CVector2* normals, float* fractions)
{
  if (points)
    points[index] = point;
  if (normals)
    normals[index] = normal;
  if (fractions)
    fractions[index] = fraction;
}

// An image that is present but has no width or no tiles counts as no art, so Draw skips it.
bool HasArt(const CGfxItem& item)
{
  return item.m_spImage && item.m_spImage->m_Image.m_iWidth > 0 && !item.m_spImage->m_Image.m_lTiles.empty();
}
} // namespace

void CObject_Button::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "parent", &m_iParentId, 0);
  // The key says angle, but the value is a place along the parent's outline in millionths: 250000
  // is a quarter of the way round.
  PropInt(s, "angle", &m_iOutlinePosition, 0);
  PropDurationMs(s, "auto_release_duration", &m_iAutoReleaseDuration, kButtonDefaultAutoRelease);
  PropEnum(s, "style", &m_iStyle, ButtonStyle_Push, kButtonStyleNames);
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kButtonLampStyleNames);
  PropGfxItem(s, "gfx", &m_Gfx, "objects/button");
  PropGfxItem(s, "gfx_lamp", &m_GfxLamp, "objects/button_lamp");
}

void CObject_Button::Reset()
{
  CObject_Child::Reset();
  // Lets an unsupported parent be logged once more after each reset.
  m_bParentReported = false;
}

int CObject_Button::GetParentOutlinePoints(float f, CVector2* points, CVector2* normals, float* fractions,
                                           int count) const
{
  // Returns how many points were written; any of the three output arrays may be null. With a count
  // of 1, f is the place itself. With more, f is the step between samples, starting at 0 on a
  // circle and at f on a link.
  if (count < 1 || !m_pParent)
    return 0;
  const int32_t kind = m_pParent->m_iKind;
  if (IsCircleParentKind(kind))
    return CircleOutlinePoints(*m_pParent, f, points, normals, fractions, count);
  if (kind == ObjectKind_Link)
    return LinkOutlinePoints(*m_pParent, f, points, normals, fractions, count);
  // Drawing and hit tests ask every frame: one line per set-up is enough.
  if (!m_bParentReported)
  {
    m_bParentReported = true;
    LogPrintF("Parent-type not supported for buttons", 1);
    BreakIfDebugging();
  }
  return 0;
}

int CObject_Button::CircleOutlinePoints(const CObject& parent, float f, CVector2* points, CVector2* normals,
                                        float* fractions, int count) const
{
  const auto* circle = dynamic_cast<const CObject_Circle*>(&parent);
  if (!circle)
    return 0;
  int n = 1;
  float c = f;
  if (count > 1)
  {
    // round(1 / f), at most count; a step of 0 samples count points.
    const double steps = std::round(1.0 / static_cast<double>(f));
    // A step of 0.25 gives 4 points. Dividing by 0 gives infinity, which the clamp turns into
    // count before the cast to int, where infinity would be undefined. A negative step gives 0
    // points, and NaN is caught first because clamp would let it through.
    n = std::isnan(steps) ? 0 : static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(count)));
    c = 0.0f;
  }
  const float r = static_cast<float>(circle->m_iRadius);
  const float px = static_cast<float>(circle->m_iX);
  const float py = static_cast<float>(circle->m_iY);
  for (int i = 0; i < n; ++i)
  {
    // Clockwise from the top, y down.
    const float theta = c * kTwoPi;
    const float sn = std::sin(theta);
    const float cs = std::cos(theta);
    // With radius 50 at (200,100), a fraction of 0.25 gives the point (250,100) and the normal
    // (1,0).
    Emit(i, CVector2{px + r * sn, py - r * cs}, CVector2{sn, -cs}, c, points, normals, fractions);
    c += f;
  }
  return n;
}

int CObject_Button::LinkOutlinePoints(const CObject& parent, float f, CVector2* points, CVector2* normals,
                                      float* fractions, int count) const
{
  const auto* link = dynamic_cast<const CObject_Link*>(&parent);
  if (!link)
    return 0;
  float first = 0.0f;
  float second = 0.0f;
  const float total = link->GetSideLengths(first, second);
  const std::vector<CVector2>& outline = link->m_lDrawOutline;
  // Written this way round so that NaN also lands here. A link without length has no sides to
  // walk, so its left node, or else the parent's own position, serves as the single point.
  if (!(total > 0.0f))
  {
    const CObject* node = link->m_pNodeL;
    const CObject& at = node ? *node : parent;
    Emit(0, CVector2{static_cast<float>(at.m_iX), static_cast<float>(at.m_iY)}, CVector2{0.0f, 1.0f}, 0.0f, points,
         normals, fractions);
    return 1;
  }
  const int size = static_cast<int>(outline.size());
  // The first half of the outline is one side and the second half the other. The halves are walked
  // separately, so the jump between them is not a segment. Side lengths of 60 and 40 put split at
  // 0.6, so 0.3 is halfway along the first side and 0.8 halfway along the second.
  const int half = size / 2;
  const float split = first / total;
  int emitted = 0;
  float e = f;
  // Steps the fraction on; false when the step no longer moves it (a step
  // of 0, or one below the float's resolution).
  const auto advance = [&e, f]() {
    const float next = e + f;
    const bool moved = next > e;
    e = next;
    return moved;
  };

  // One side's segments from index begin to end, accumulating their share of
  // the whole length from start.
  const auto walk = [&](int begin, int end, float start, bool sideOne) {
    float accumulated = start;
    for (int i = begin + 1; i < end && emitted < count; ++i)
    {
      const CVector2& a = outline[static_cast<size_t>(i - 1)];
      const CVector2& b = outline[static_cast<size_t>(i)];
      const float dx = b.x - a.x;
      const float dy = b.y - a.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      const float share = length / total;
      const float low = accumulated;
      const float high = accumulated + share;
      accumulated = high;
      // Repeated points would divide by zero in the normal below.
      if (!(length > 0.0f))
        continue;
      // Segments include their start but not their end, so a fraction on a joint belongs to one
      // segment. A fraction of 1 or more finds no point at all on a link.
      while (emitted < count && e >= low && e < high && (sideOne ? e < split : e < 1.0f))
      {
        // The first point is taken wherever it falls, so a single lookup near a side's end still
        // succeeds. Later samples within 0.001 of a side's end are skipped; with split at 0.6,
        // 0.5995 is passed over.
        const bool take = sideOne ? (emitted == 0 || e < split - kSideGap)
                                  : (emitted == 0 || (e >= split + kSideGap && e <= 1.0f - kSideGap));
        if (take)
        {
          const float t = (e - low) / share;
          // The normal is the segment's direction turned a quarter: a segment running right has
          // the normal (0,-1), which points up as y grows downwards.
          Emit(emitted, CVector2{a.x + dx * t, a.y + dy * t}, CVector2{dy / length, -dx / length}, e, points,
               normals, fractions);
          ++emitted;
        }
        // Emitting is bounded by the count; skipping only by progress.
        if (!advance() && !take)
          return;
      }
    }
  };
  walk(0, half, 0.0f, true);
  if (emitted < count)
    walk(half, size, split, false);
  return emitted;
}

bool CObject_Button::GetOutlinePoint(CVector2& point, CVector2& normal) const
{
  // Turns millionths into a fraction, 250000 into 0.25. A false result means there is no usable
  // parent or no point at that place, and callers must not use point or normal then.
  const float fraction = static_cast<float>(m_iOutlinePosition) * 0.000001f;
  return GetParentOutlinePoints(fraction, &point, &normal, nullptr, 1) == 1;
}

void CObject_Button::Create()
{
  // Cleared before the outline lookup, so a button that finds no place on a parent is still left
  // released.
  m_iPressCount = 0;
  m_iPressTick = 0;
  CVector2 p;
  CVector2 n;
  if (!GetOutlinePoint(p, n))
    return;
  m_iX = static_cast<int32_t>(std::lround(p.x));
  m_iY = static_cast<int32_t>(std::lround(p.y));
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return;
  CBox2DParams params;
  params.m_fFriction = DefaultFixtureFriction();
  params.m_fRestitution = DefaultFixtureRestitution();
  params.m_fDensity = 1.0f;
  // The body sits off the outline along the normal and uses the exact point, while m_iX and m_iY
  // hold the rounded one. It is placed just here, whereas drawing and hit tests look the point up
  // afresh.
  const CVector2 centre{p.x + kButtonBodyOffset * n.x, p.y + kButtonBodyOffset * n.y};
  b2Body* body = CreateCircleBody(world, centre, kButtonBodyRadius, params);
  SetBodyFilter(body, kButtonCategoryBits, kButtonMaskBits);
  m_pBody = body;
}

// A pressure pad is down while something holds it, so it goes by the count. The other styles
// latch, and a press tick of 0 means released.
bool CObject_Button::IsPressed() const { return IsPressurePad() ? m_iPressCount > 0 : m_iPressTick != 0; }

void CObject_Button::Press(uint64_t data1, uint64_t data2)
{
  // Must be read before the count goes up, since a pad's state is that count. Further presses are
  // still counted but make no sound and fire no output.
  const bool wasPressed = IsPressed();
  ++m_iPressCount;
  if (wasPressed)
    return;
  m_iPressTick = GetGameState().m_iTickCounter;
  if (m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent)
    m_pLevel->m_SoundHandler.PostEvent(kButtonSoundPress, this);
  FireOutput("onpress", data1, data2, this);
}

// The presser's pointer goes first, as it does for a contact, and the incoming first word moves to
// second place; the incoming second word is dropped.
void CObject_Button::InputPress(uint64_t data1, uint64_t, CObject* origin) { Press(Word(origin), data1); }

void CObject_Button::Release()
{
  if (m_iPressCount == 0)
    return;
  --m_iPressCount;
  // A pad held by two bodies goes from 2 to 1 without an output and fires "onrelease" on reaching
  // 0. A latching button releases at once, whatever its count, unless it is up already.
  if (IsPressurePad() ? m_iPressCount != 0 : m_iPressTick == 0)
    return;
  FireOutput("onrelease", 0, 0, this);
  m_iPressTick = 0;
}

void CObject_Button::BeginContact(CObject* other, b2Contact* contact)
{
  if (m_iDisabled)
    return;
  // The second word is the contact's address, which is good only for as long as Box2D keeps that
  // contact.
  Press(Word(other), Word(contact));
}

void CObject_Button::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables the contact again on each step, so this is done every time. Bodies pass through
  // the button, yet their touches still begin and end and so press and release it.
  if (contact)
    contact->SetEnabled(false);
}

void CObject_Button::EndContact(CObject*, b2Contact*)
{
  // Leaving releases a pressure pad alone; other styles stay down until the timer in Tick or the
  // release input.
  if (!m_iDisabled && IsPressurePad())
    Release();
}

void CObject_Button::Tick()
{
  // A duration of 0 turns auto-release off. Pads are left out, as they follow their contacts.
  if (m_iPressTick == 0 || m_iAutoReleaseDuration == 0 || m_iDisabled || IsPressurePad())
    return;
  // In 64 bits: any stored duration added to any tick.
  const int64_t due = static_cast<int64_t>(m_iPressTick) + m_iAutoReleaseDuration;
  // The duration counts in ticks: pressed at 100 with 50 stored, the button releases at tick 150.
  if (static_cast<int64_t>(GetGameState().m_iTickCounter) < due)
    return;
  FireOutput("onrelease", 0, 0, this);
  m_iPressTick = 0;
}

bool CObject_Button::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  CVector2 p;
  CVector2 n;
  if (!GetOutlinePoint(p, n))
    return false;
  const CFloatRect& view = context.m_ViewRect;
  return view.right > p.x - kVisibleHalf && view.left < p.x + kVisibleHalf && view.bottom > p.y - kVisibleHalf &&
         view.top < p.y + kVisibleHalf;
}

void CObject_Button::Draw(const CDrawContext& context)
{
  if (context.m_iViewMode == 4 || (context.m_iViewMode == 0 && m_iDisabled))
    return;
  if (!context.m_plScratchImages)
    return;
  CVector2 p;
  CVector2 n;
  if (!GetOutlinePoint(p, n))
    return;
  const float angle = AngleOfVector(n.x, n.y) + kPi;
  const bool pressed = IsPressed();
  // Pushes the button into the surface. The lamp below is placed from the moved point, so it sinks
  // along with it.
  if (pressed)
    p = CVector2{p.x - kButtonPressDepth * n.x, p.y - kButtonPressDepth * n.y};
  const Color32 colour = GetEditDrawColor(context, 0);
  if (HasArt(m_Gfx))
    m_Gfx.DrawCentred(*context.m_plScratchImages, p, kButtonArtSize, angle, colour);
  if (pressed && HasArt(m_GfxLamp))
  {
    const CVector2 lamp{p.x + kButtonLampOffset * n.x, p.y + kButtonLampOffset * n.y};
    m_GfxLamp.DrawCentred(*context.m_plScratchImages, lamp, kButtonLampSize, angle, colour);
  }
}

bool CObject_Button::EditHitTest(const CVector2& point) const
{
  CVector2 p;
  CVector2 n;
  if (!GetOutlinePoint(p, n))
    return false;
  // The hit circle is centred 4 outside the outline. For a point at (100,100) with normal (0,-1)
  // the centre is (100,96), so (100,85) hits, while (100,84), exactly 12 away, does not.
  const float dx = point.x - (p.x + kHitOffset * n.x);
  const float dy = point.y - (p.y + kHitOffset * n.y);
  return dx * dx + dy * dy < kHitRadius * kHitRadius;
}

void DescribeButton(CObjectDef& def)
{
  for (const char* output : {"onpress", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  // Press takes arguments because the origin and its data are passed on through "onpress"; the
  // other inputs need none.
  def.AddInputWithArgs("press", static_cast<ObjectArgHandler>(&CObject_Button::InputPress), 0);
  def.AddInput("release", static_cast<ObjectPlainHandler>(&CObject_Button::InputRelease), 0);
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}
