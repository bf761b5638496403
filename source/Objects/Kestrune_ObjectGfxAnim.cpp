/*
 * Places a box-bound 2D animation in the level, plays it from a queue and draws it with fade,
 * parallax, highlight and an optional stroke. Create resolves the animation, starts its hold and
 * stores the draw rectangle; drawing then works from that state, while inputs feed impulses to the
 * queue or start fades. The default player's queue times come from Clock, so its start, impulses,
 * markers and drawing must share it. The platform variant adds players chosen by controller
 * glyphs. The ragdoll variant shows the plain animation until bodies can be built from a second
 * level, then draws through them.
 */
#include "Objects/Kestrune_ObjectGfxAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Vantro/Extras/2DAnim/AnimPose.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr uint32_t kAnimLoadFlags = 0x200;
constexpr Color32 kDrawRectOutline = 0x80FF8000u;
constexpr float kAnimHighlightGrowth = 0.15f;
constexpr float kPlatformHighlightGrowth = 0.1f;
// The ragdoll's bodies: a category of their own, meeting the table's.
constexpr uint16_t kRagdollCategory = 0x800;
constexpr uint16_t kRagdollMask = 0xA307;

// "a/b/bird" gives "bird"; a name without a slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string AfterLastSlash(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Gives -1 without an animation or a name. The index belongs to the animation passed in, so it
// must be looked up again for each animation that shares a hold name.
int32_t FindActionQuiet(const CAnimObject2D* anim, const std::string& name)
{
  if (!anim || name.empty())
    return -1;
  return anim->FindAction(AnimLookupName(name.c_str()).c_str(), true);
}

// The reference rectangle (mapped onto the box) and the draw bounds.
const CAnimBounds& ReferenceOf(const CAnimObject2D& anim) { return anim.m_RestBounds; }
const CAnimBounds& DrawBoundsOf(const CAnimObject2D& anim)
{
  // Bounds with no width count as unset, and the rest bounds stand in for them. Only x is tested.
  const CAnimBounds& b = anim.m_AnimBounds;
  return b.m_fMaxX > b.m_fMinX ? b : anim.m_RestBounds;
}

CAnimBounds Mirrored(const CAnimBounds& b, bool mirrored)
{
  if (!mirrored)
    return b;
  // Negating x swaps the two ends, so they change places to keep min below max: -10..30 becomes
  // -30..10.
  return CAnimBounds{-b.m_fMaxX, b.m_fMinY, -b.m_fMinX, b.m_fMaxY};
}

// Loads the named animation once, through the game's handler.
void ResolveAnim(CAnimObjectRef& ref, CKestrune_AnimObject& anim)
{
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // A reference that already holds an animation keeps it, so a repeated Create does not request it
  // again. A name that fails the check is not requested at all.
  if (handler && !ref.m_sName.empty() && IsSafeResourceName(ref.m_sName.c_str()) && !ref.m_spAnim)
    ref.m_spAnim = GetAnimObjectResource(*handler, ref.m_sName.c_str(), kAnimLoadFlags);
  if (ref.m_sName.empty())
    ref.m_spAnim.reset();
  // The cast is unchecked: the reference must hold nothing but a CAnimObject2DRef. This line also
  // runs with an empty reference, which clears the player.
  anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(ref.m_spAnim);
}

// Applied at draw time because Serialize only makes the value finite and gives the editor row a
// range. The ragdoll divides by p + 1, so a parallax of -1 must not get through.
float ClampParallax(float p)
{
  if (p < kMinParallax)
  {
    ReportAssert("source/Objects/Kestrune_ObjectGfxAnim", __LINE__);
    return kMinParallax;
  }
  return p;
}

// Where the animation goes: the box centre turned by the angle, the
// reference rectangle's centre on it.
CPosAngle PlacedTransform(const CObject_Box& box, float ox, float oy)
{
  const float x = static_cast<float>(box.m_iX), y = static_cast<float>(box.m_iY);
  const float a = box.GetAngleRadians();
  const float c = std::cos(a), s = std::sin(a);
  // Turns the animation's origin about the box centre and hands on the same angle, so the art
  // turns as one piece. With the box at (100, 100), the origin at (80, 100) and a quarter turn, dx
  // is -20 and the origin lands at (100, 80).
  const float dx = ox - x, dy = oy - y;
  return CPosAngle{x + dx * c - dy * s, y + dx * s + dy * c, a};
}
} // namespace

// ---------------------------------------------------------------------------
// gfx_anim_object

CObject_Gfx_AnimObject::CObject_Gfx_AnimObject() { m_iKind = ObjectKind_GfxAnimObject; }

CObject_Gfx_AnimObject::~CObject_Gfx_AnimObject() = default;

// Both choices are on one scale, with whole ticks in the upper 32 bits: tick 3 becomes 3 << 32. A
// queue time taken from one clock must not be compared with the other, so m_bIgnoreSlowMotion has
// to be settled before the hold starts.
int64_t CObject_Gfx_AnimObject::Clock() const
{
  const CGameState& state = GetGameState();
  return m_bIgnoreSlowMotion ? static_cast<int64_t>(state.m_iTickCounter) << 32 : state.m_iGameClock;
}

// Null whenever the player is not usable, so callers test the result each time instead of keeping
// it from Create.
CAnimObject2D* CObject_Gfx_AnimObject::GetUsableAnim() const
{
  return m_Anim.IsUsable() ? m_Anim.m_spAnim.get() : nullptr;
}

void CObject_Gfx_AnimObject::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropAnimObject(s, "anim_object", &m_AnimRef, nullptr);
  // The animation pointer comes from the reference read just above, so "anim_object" has to stay
  // ahead of "anim_hold".
  PropAnimName(s, "anim_hold", &m_HoldAnim, m_AnimRef.m_spAnim.get(), true);
  if (CPropertyEntry* row = PropDurationMs(s, "blend_duration", &m_iBlendDuration, kGfxAnimBlendTicks))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 2000.0f;
  }
  PropBool(s, "ignore_slowmotion", &m_bIgnoreSlowMotion, false);
  PropColor(s, "stroke_color", &m_uStrokeColour, 0);
  if (CPropertyEntry* row = PropFloat(s, "parallax_scale", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
  }
  // A NaN would pass both comparisons made for the draw order below and spread into the drawing
  // depth.
  if (!std::isfinite(m_fParallax))
    m_fParallax = 0.0f;
  if (CPropertyEntry* row = PropDurationMs(s, "fade_duration", &m_iFadeDuration, 15))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 2000.0f;
  }
  // The row ranges above do not bind the stored values, so both durations are held to 0..1048576
  // here, whatever the data says.
  m_iFadeDuration = std::clamp(m_iFadeDuration, 0, 1 << 20);
  m_iBlendDuration = std::clamp(m_iBlendDuration, 0, 1 << 20);
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames))
  {
    // Outside -0.06..0 the row loses its lowest flag bit: a parallax of -0.05 keeps it, -0.1
    // clears it. The parallax must therefore be read before this row is made.
    if (m_fParallax > 0.0f || m_fParallax < -0.06f)
      row->m_iFlags &= ~1;
  }
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

// Fits the reference rectangle to the box by width alone; the box height has no say in the scale.
// ox and oy are where the animation's own origin goes so that the rectangle's centre meets the box
// centre. For reference x -50..150 and a half width of 50, the scale is 2 x 50 / 200 = 0.5 and ox
// is m_iX - 25. False means the outputs must not be used.
bool CObject_Gfx_AnimObject::GetPlacement(const CAnimObject2D& anim, bool mirrored, float& scale, float& ox,
                                          float& oy) const
{
  const CAnimBounds r = Mirrored(ReferenceOf(anim), mirrored);
  const float width = r.m_fMaxX - r.m_fMinX;
  // Written as a negated test so that a NaN width is turned away along with zero and negative
  // ones.
  if (!(width > 0.0f))
    return false;
  scale = 2.0f * static_cast<float>(m_HalfSize.x) / width;
  ox = static_cast<float>(m_iX) - (r.m_fMinX + r.m_fMaxX) * 0.5f * scale;
  oy = static_cast<float>(m_iY) - (r.m_fMinY + r.m_fMaxY) * 0.5f * scale;
  return std::isfinite(scale) && std::isfinite(ox) && std::isfinite(oy);
}

void CObject_Gfx_AnimObject::Create()
{
  CObject_Box::Create();
  ResolveAnim(m_AnimRef, m_Anim);
  CAnimObject2D* anim = GetUsableAnim();
  // Needs the animation resolved above; without one the action is -1.
  m_HoldAnim.m_iAction = FindActionQuiet(anim, m_HoldAnim.m_sName);
  // 1. In the editor the box keeps the animation's aspect.
  if (anim && g_GameServices.m_bEditorEnabled)
  {
    // The width leads and the height follows: a half width of 60 with a 200 x 100 reference gives
    // a half height of 30. A zero width leaves the height alone.
    const CAnimBounds& r = ReferenceOf(*anim);
    const float width = r.m_fMaxX - r.m_fMinX;
    if (width != 0.0f)
      m_HalfSize.y = static_cast<int32_t>(std::lround(m_HalfSize.x * (r.m_fMaxY - r.m_fMinY) / width));
  }
  // 2.-4. The hold from a random phase, so that copies do not move in step.
  // The phase lies behind the clock: a start ahead of it would hold the
  // hold's blend-in back for up to 6000 ticks.
  m_Anim.m_Queue.Clear();
  const uint32_t x = MinstdNext();
  // Clock is read rather than the game clock, so the phase is measured on the clock that will
  // later play the hold. The product is formed in double because the scaled phase can exceed 32
  // bits.
  const int64_t start = Clock() - static_cast<int64_t>(static_cast<double>(x) * kGfxAnimPhaseScale);
  // Without a usable animation the queue still receives a hold, on action 0. DrawAnimation refuses
  // an empty queue, so the entry matters if the animation becomes usable later.
  if (anim)
    m_Anim.SetHold(m_HoldAnim.m_iAction, start, this, m_bIgnoreSlowMotion, 1.0f, kGfxAnimBlendTicks);
  else
    m_Anim.m_Queue.SetHold(0, start, 1.0f, kGfxAnimBlendTicks);
  // 5. The draw rectangle.
  float u = 0.0f, ox = 0.0f, oy = 0.0f;
  // Starts as a point at the box centre, which remains when there is no animation or no valid
  // placement.
  m_DrawRect = CFloatRect{static_cast<float>(m_iX), static_cast<float>(m_iY), static_cast<float>(m_iX),
                          static_cast<float>(m_iY)};
  if (anim && GetPlacement(*anim, m_iFlipped != 0, u, ox, oy))
  {
    // The draw bounds use the scale and origin found from the reference rectangle. With bounds
    // -10..30 mirrored to -30..10, scale 2 and ox 100, the rectangle spans x 40..120.
    const CAnimBounds b = Mirrored(DrawBoundsOf(*anim), m_iFlipped != 0);
    m_DrawRect = CFloatRect{b.m_fMinX * u + ox, b.m_fMinY * u + oy, b.m_fMaxX * u + ox, b.m_fMaxY * u + oy};
  }
  // 6. Opaque.
  m_Fade.Set(kGfxFadeOpaque);
}

bool CObject_Gfx_AnimObject::HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin,
                                         bool allowed)
{
  // The animation is asked first, and an input it takes ends here. An impulse that shares its name
  // with one of the object's inputs therefore hides that input.
  if (m_Anim.IsUsable() && m_Anim.HandleImpulse(input ? input : "", Clock(), this, m_bIgnoreSlowMotion, kGfxAnimBlendTicks))
    return true;
  return CObject_Box::HandleInput(input, data1, data2, origin, allowed);
}

// The constant 255 stands in place of the current fade, so the key does not move between layers
// while the object fades.
int32_t CObject_Gfx_AnimObject::GetLayerKey() const { return GfxLayerKey(m_fParallax, m_iDrawOrder, 255); }

void CObject_Gfx_AnimObject::OnAnimDone(uint64_t argument)
{
  FireAnimDoneOutput(*this, GetUsableAnim(), AnimTimerFirst(argument));
}

void CObject_Gfx_AnimObject::OnAnimMarker(uint64_t argument)
{
  // The marker is packed first and the animation second, the reverse of OnAnimMarkerTimer.
  // Swapping the two would fire the wrong output.
  const int32_t marker = AnimTimerFirst(argument);
  const int32_t anim = AnimTimerSecond(argument);
  // The timer alone is not enough: the queue may have changed since it was set, so the player must
  // confirm the marker against the present clock.
  if (m_Anim.IsMarkerDue(Clock(), anim, marker))
    FireAnimMarkerOutput(*this, GetUsableAnim(), anim, marker);
}

void CObject_Gfx_AnimObject::OnAnimMarkerTimer(uint64_t argument)
{
  const int32_t anim = AnimTimerFirst(argument);
  const int32_t marker = AnimTimerSecond(argument);
  // A true result asks for the output at once; otherwise nothing fires from this call.
  if (m_Anim.ScheduleMarker(Clock(), this, m_bIgnoreSlowMotion, anim, marker))
    FireAnimMarkerOutput(*this, GetUsableAnim(), anim, marker);
}

std::string CObject_Gfx_AnimObject::GetReferenceName(const char*) const { return m_AnimRef.m_sName; }

void CObject_Gfx_AnimObject::ListInputs(std::vector<std::string>& names) const
{
  CObject_Box::ListInputs(names);
  // Passes the pointer without the usable check that drawing makes, so it can be null here.
  AddAnimInputNames(m_Anim.m_spAnim.get(), names);
}

void CObject_Gfx_AnimObject::ListOutputs(std::vector<std::string>& names) const
{
  CObject_Box::ListOutputs(names);
  AddAnimOutputNames(m_Anim.m_spAnim.get(), names);
}

char* CObject_Gfx_AnimObject::GetEditLabel(char (&buffer)[256]) const
{
  // The temporary string lives only to the end of this statement, so the label must be written
  // into the buffer within the call.
  return FormatEditLabel(buffer, m_AnimRef.m_sName.empty() ? nullptr : AfterLastSlash(m_AnimRef.m_sName).c_str());
}

CIntPair CObject_Gfx_AnimObject::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  if (const CAnimObject2D* anim = GetUsableAnim())
  {
    const CAnimBounds& r = ReferenceOf(*anim);
    // The aspect is a division by the height, so both extents must be positive; otherwise the size
    // snaps without an aspect. A 200 x 100 reference gives 2.
    if (r.m_fMaxY > r.m_fMinY && r.m_fMaxX > r.m_fMinX)
      return SnapSizeToGridAspect(size, (r.m_fMaxX - r.m_fMinX) / (r.m_fMaxY - r.m_fMinY), grid);
  }
  return SnapSizeToGridMin4(size, grid);
}

void CObject_Gfx_AnimObject::FadeIn()
{
  // A hidden object starts from zero, otherwise it would pop in at whatever alpha its fade last
  // held. A visible one carries on from its present fade, so reversing a fade-out causes no jump.
  if (m_uRuntimeFlags & kObjectFlagHidden)
  {
    m_uRuntimeFlags &= ~kObjectFlagHidden;
    m_Fade.Set(0);
  }
  StartGfxFade(m_Fade, *this, kGfxFadeOpaque, m_iFadeDuration);
}

// Does not set the hidden flag; at alpha 0 DrawAnimation simply stops early. A later FadeIn then
// starts from the fade's own state.
void CObject_Gfx_AnimObject::FadeOut() { StartGfxFade(m_Fade, *this, 0, m_iFadeDuration); }

bool CObject_Gfx_AnimObject::IsVisible(const CDrawContext& context)
{
  if (!GetUsableAnim())
  {
    // With no animation there are no bounds to test, so the centre is checked with a 32 pixel
    // margin, which keeps the edit icon reachable. For a view starting at x 0, a centre at -31
    // passes and one at -32 does not.
    const CFloatRect& v = context.m_ViewRect;
    const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
    return x > v.left - 32.0f && x < v.right + 32.0f && y > v.top - 32.0f && y < v.bottom + 32.0f;
  }
  return PassesViewFilter(context) && context.IsCircleVisible(m_DrawRect, m_fParallax, false);
}

CDrawParams CObject_Gfx_AnimObject::GetDrawParams(const CDrawContext& context, int32_t alpha) const
{
  const Color32 edit = GetEditDrawColor(context, 0);
  // The fade supplies the top byte and the edit colour the other three: alpha 128 with a white
  // edit colour gives 0x80FFFFFF. The alpha must lie in 0..255 or it would be cut by the shift.
  CDrawParams params(DrawMode_Alpha, static_cast<Color32>(alpha) << 24 | (edit & 0xFFFFFFu));
  const bool flat = (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0;
  if (!g_bVideoStroke || (m_uStrokeColour >> 24) == 0)
    return params;
  // In the editor the stroke is used only when the edit colour is plain white and flat drawing is
  // off, so a tint is not lost under the stroke colour.
  if (g_GameServices.m_bEditorEnabled && !(edit == 0xFFFFFFFFu && !flat))
    return params;
  // Without render resources or a mode for the shader, the plain alpha parameters are returned and
  // the art still draws.
  const int32_t mode = context.m_pRenderResources ? context.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
  if (mode < 0)
    return params;
  params.m_eMode = static_cast<DrawMode>(mode);
  // Replaces the whole colour, including the alpha set from the fade above.
  params.m_uColour = m_uStrokeColour;
  return params;
}

bool CObject_Gfx_AnimObject::DrawAnimation(const CDrawContext& context, CKestrune_AnimObject& player, bool mirrored,
                                           float growth)
{
  CAnimObject2D* anim = player.IsUsable() ? player.m_spAnim.get() : nullptr;
  // False means nothing was drawn. These checks come before the transform push, so no early return
  // can leave the stack unbalanced.
  if (!anim || !context.m_plScratchImages || player.m_Queue.m_lEntries.empty())
    return false;
  // Fades run on the tick counter even when the animation itself follows the game clock.
  const int32_t alpha = GfxFadeAlpha(m_Fade, GetGameState().m_iTickCounter);
  if (alpha == 0)
    return false;
  const float p = ClampParallax(m_fParallax);
  const float depth = GfxParallaxDepth(p);
  float u = 0.0f, ox = 0.0f, oy = 0.0f;
  if (!GetPlacement(*anim, mirrored, u, ox, oy))
    return false;
  const CDrawParams params = GetDrawParams(context, alpha);
  CTransformStack& world = g_Renderer.m_WorldStack;
  // Remembers whether the push happened, so that the pop below matches it. If the push fails, the
  // art is drawn without the depth shift instead of altering the caller's matrix.
  const bool pushed = depth != 0.0f && world.Push();
  if (pushed)
    TranslateTransform(world, 0.0f, 0.0f, depth);
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  const bool highlight = glow != 0 && !IsExportFrame(context);
  if (highlight)
  {
    // The highlight area comes from the default animation when it is usable, even if a platform
    // player is being drawn, so it does not change with the controller. The values start from the
    // player's placement, which stays in force if these bounds have no width.
    const CAnimObject2D* bounds = GetUsableAnim() ? GetUsableAnim() : anim;
    float bu = u, box = ox, boy = oy;
    GetPlacement(*bounds, m_iFlipped != 0, bu, box, boy);
    const CAnimBounds b = Mirrored(DrawBoundsOf(*bounds), m_iFlipped != 0);
    const CFloatRect rect{b.m_fMinX * bu + box, b.m_fMinY * bu + boy, b.m_fMaxX * bu + box, b.m_fMaxY * bu + boy};
    // Begin and End enclose the draw call and must be paired under the same condition.
    m_Highlight.Begin(context.ParallaxRect(rect, p), context.m_Camera, growth);
  }
  DrawAnimObject(player.m_Queue, *context.m_plScratchImages, *anim, PlacedTransform(*this, ox, oy), u, Clock(), params,
                 mirrored);
  if (highlight)
    m_Highlight.End(*context.m_plScratchImages, context.m_Camera, params, glow);
  if (pushed)
    world.Pop();
  return true;
}

void CObject_Gfx_AnimObject::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const bool editor = g_GameServices.m_bEditorEnabled;
  if (editor && context.m_iViewMode > 1)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), GetAngleRadians());
    // The label is set before its image is fetched, so the pointer below is the one that belongs
    // to this name.
    SetLabel(AfterLastSlash(m_AnimRef.m_sName).c_str());
    CImageD3D* label = m_pLabelImage.get();
    if (label && label->m_spTexture && label->m_iWidth > 0)
      DrawImage(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) + 64.0f},
                CDrawParams(DrawMode_Alpha, GetEditColor(context), label), CVector2{0.8f, 0.8f}, 0.0f);
  }
  const bool focused = IsEditFocused();
  // The animation itself shows in view mode 0, or in any mode while the object is focused in the
  // editor.
  if (context.m_iViewMode != 0 && !focused)
    return;
  DrawAnimation(context, m_Anim, m_iFlipped != 0, kAnimHighlightGrowth);
  if (focused)
  {
    DrawOutline(context, GetEditColor(context), 18.0f, 4.0f);
    // Outlines the stored draw rectangle in a second colour, next to the box outline above, so the
    // difference between the two can be seen.
    const CFloatRect& r = m_DrawRect;
    const CDrawParams params(DrawMode_Alpha, kDrawRectOutline);
    std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
    DrawImageLine(scratch, CVector2{r.left, r.top}, CVector2{r.right, r.top}, 2.0f, params);
    DrawImageLine(scratch, CVector2{r.right, r.top}, CVector2{r.right, r.bottom}, 2.0f, params);
    DrawImageLine(scratch, CVector2{r.right, r.bottom}, CVector2{r.left, r.bottom}, 2.0f, params);
    DrawImageLine(scratch, CVector2{r.left, r.bottom}, CVector2{r.left, r.top}, 2.0f, params);
  }
}

// ---------------------------------------------------------------------------
// gfx_anim_object_platform

CObject_Gfx_AnimObject_Platform::CObject_Gfx_AnimObject_Platform() { m_iKind = ObjectKind_GfxAnimObjectPlatform; }

void CObject_Gfx_AnimObject_Platform::Serialize(CSerializer& s)
{
  CObject_Gfx_AnimObject::Serialize(s);
  PropAnimObject(s, "anim_object_xbox_one", &m_XboxOneRef, nullptr);
  PropAnimObject(s, "anim_object_ps4", &m_Ps4Ref, nullptr);
  PropAnimObject(s, "anim_object_switch", &m_SwitchRef, nullptr);
}

void CObject_Gfx_AnimObject_Platform::Create()
{
  // Runs first because it prepares m_Anim, which SelectAnim falls back on.
  CObject_Gfx_AnimObject::Create();
  const std::pair<CAnimObjectRef*, CKestrune_AnimObject*> platforms[] = {
    {&m_XboxOneRef, &m_XboxOne}, {&m_Ps4Ref, &m_Ps4}, {&m_SwitchRef, &m_Switch}};
  for (const auto& [ref, player] : platforms)
  {
    ResolveAnim(*ref, *player);
    player->m_Queue.Clear();
    // The hold is found by name in each animation, since the index stored for the default one may
    // mean another action here. These holds start at the present clock, without the random phase.
    if (player->IsUsable())
      player->SetHold(FindActionQuiet(player->m_spAnim.get(), m_HoldAnim.m_sName), Clock(), this, m_bIgnoreSlowMotion,
                      1.0f, kGfxAnimBlendTicks);
  }
}

CKestrune_AnimObject& CObject_Gfx_AnimObject_Platform::SelectAnim(int32_t glyphs)
{
  CKestrune_AnimObject* chosen = nullptr;
  switch (glyphs)
  {
  case kGlyphsXboxOne: chosen = &m_XboxOne; break;
  case kGlyphsPs4: chosen = &m_Ps4; break;
  case kGlyphsSwitch: chosen = &m_Switch; break;
  default: break;
  }
  // A family without its own animation shows the default one.
  return chosen && chosen->IsUsable() ? *chosen : m_Anim;
}

void CObject_Gfx_AnimObject_Platform::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (g_GameServices.m_bEditorEnabled && context.m_iViewMode > 1)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), GetAngleRadians());
  }
  const bool focused = IsEditFocused();
  if (context.m_iViewMode != 0 && !focused)
    return;
  // The glyph family is read at each draw, so a change of controller shows without another Create.
  DrawAnimation(context, SelectAnim(g_GameServices.m_iControllerGlyphs), false, kPlatformHighlightGrowth);
  if (focused)
    DrawOutline(context, GetEditColor(context), 18.0f, 4.0f);
}

// ---------------------------------------------------------------------------
// gfx_anim_object_ragdoll

CObject_Gfx_AnimObject_Ragdoll::CObject_Gfx_AnimObject_Ragdoll() { m_iKind = ObjectKind_GfxAnimObjectRagdoll; }

CObject_Gfx_AnimObject_Ragdoll::~CObject_Gfx_AnimObject_Ragdoll() = default;

void CObject_Gfx_AnimObject_Ragdoll::Serialize(CSerializer& s)
{
  CObject_Gfx_AnimObject::Serialize(s);
  PropString(s, "ragdoll_level", &m_sRagdollLevel, "");
  PropFloat(s, "ragdoll_scale", &m_fRagdollScale, 0.1f);
  // The finite test is needed besides the comparison, because NaN <= 0 is false and would slip
  // through.
  if (!std::isfinite(m_fRagdollScale) || m_fRagdollScale <= 0.0f)
    m_fRagdollScale = 0.1f;
}

void CObject_Gfx_AnimObject_Ragdoll::Create()
{
  CObject_Gfx_AnimObject::Create();
  // Clearing both flags lets a repeated Create build again, even after an earlier attempt gave up.
  m_bBuilt = false;
  m_bGaveUp = false;
  m_spRagdollLevel.reset();
  // Queued, not waited for: the ragdoll is built on a later draw once it came.
  if (!m_sRagdollLevel.empty() && IsSafeResourceName(m_sRagdollLevel.c_str()))
    m_spRagdollLevel = GetLevelResource(static_cast<CKestrune_ResourceHandler*>(g_GameServices.m_pResourceHandler),
                                        m_sRagdollLevel.c_str(), false);
  m_Ragdoll.m_lBodies.clear();
  m_Ragdoll.m_lRevolutes.clear();
}

// Called from each draw until it settles: m_bBuilt and m_bGaveUp are final until the next Create,
// and with neither set the next draw tries again.
bool CObject_Gfx_AnimObject_Ragdoll::TryBuild()
{
  if (m_bBuilt || m_bGaveUp)
    return m_bBuilt;
  CAnimObject2D* anim = GetUsableAnim();
  CLevel* level = m_spRagdollLevel.get();
  if (!level || !anim)
  {
    // Gives up when waiting cannot help: no level was requested, the animation is there but not
    // usable, or none is named. A named animation that has not arrived keeps the attempt open.
    m_bGaveUp = !level || (m_Anim.m_spAnim && !m_Anim.IsUsable()) || m_AnimRef.m_sName.empty();
    return false;
  }
  const int32_t state = level->GetLoadState();
  if (state == kResourceFailed)
    m_bGaveUp = true;
  // Two levels are involved: the loaded one only supplies the ragdoll's shape, while the bodies go
  // into the world of m_pLevel. Box2D forbids creating bodies while its world is locked during a
  // step, so that case waits for a later draw.
  if (state != kResourceLoaded || !m_pLevel || !m_pLevel->m_pWorld || m_pLevel->IsWorldLocked())
    return false;
  // Fills m_Desc before the bodies are made from it. Draw reads it again, so it has to outlive
  // this call.
  m_Desc.BuildFromLevel(*level, *anim, m_fRagdollScale);
  CBox2DParams params;
  // Body type 2 is Box2D's dynamic body, moved by forces and contacts.
  params.m_iBodyType = 2;
  params.m_fFriction = g_GameServices.m_fFrictionDefault;
  params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
  params.m_bSensor = false;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  params.m_fAngularDamping = 0.0f;
  params.m_fAngle = 0.0f;
  m_Ragdoll = m_Desc.CreateRagdoll(m_pLevel->m_pWorld.get(),
                                   CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, m_iFlipped != 0, params);
  m_Ragdoll.SetCollisionFilter(kRagdollCategory, kRagdollMask);
  m_bBuilt = !m_Ragdoll.m_lBodies.empty();
  // A description that yields no bodies would do so on each try, so it counts as final.
  m_bGaveUp = !m_bBuilt;
  return m_bBuilt;
}

void CObject_Gfx_AnimObject_Ragdoll::Draw(const CDrawContext& context)
{
  // Stands before the scratch image check, so a draw that can show nothing still moves the build
  // forward.
  TryBuild();
  if (!context.m_plScratchImages)
    return;
  if (g_GameServices.m_bEditorEnabled && context.m_iViewMode > 1)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), GetAngleRadians());
  }
  CAnimObject2D* anim = GetUsableAnim();
  if (anim)
  {
    CDrawParams params = GetDrawParams(context, 255);
    // A stroke colour may carry its own alpha, so the top byte is forced to full in either case.
    params.m_uColour = (params.m_uColour & 0xFFFFFFu) | 0xFF000000u;
    const float p = ClampParallax(m_fParallax);
    const float depth = GfxParallaxDepth(p);
    // The size comes from the half height, not from the width as in GetPlacement, and is divided
    // by the parallax factor: a half height of 64 gives 32 at parallax 1 and 128 at -0.5.
    const float k = static_cast<float>(m_HalfSize.y) / (p + 1.0f);
    CTransformStack& world = g_Renderer.m_WorldStack;
    const bool pushed = depth != 0.0f && world.Push();
    if (pushed)
      TranslateTransform(world, 0.0f, 0.0f, depth);
    // Made on first use and kept, so later frames reuse its storage.
    if (!m_pPose)
      m_pPose = std::make_unique<CAnimPose>();
    CAnimPose& pose = *m_pPose;
    const CAnimQueueEntry* hold = m_Anim.m_Queue.GetHold();
    // Without a hold in the queue, action 0 is played on the raw clock.
    const int32_t action = hold ? hold->m_iAnim : 0;
    const int64_t time = GetGameState().m_iGameClock;
    // The pose must be evaluated before the bone matrices, which are computed from it; both
    // drawing paths below read the result.
    anim->EvaluateAction(action, true, hold ? AnimLocalTime(*hold, time) : time, pose);
    anim->ComputeBoneMatrices(pose);
    // Until the bodies exist, the layers are drawn in index order at the box centre with angle 0,
    // so the object is not blank while its level loads.
    if (m_bBuilt)
      m_Ragdoll.Draw(*context.m_plScratchImages, m_Desc, *anim, pose, k, params);
    else
    {
      CMatrix3 object;
      MakeAnimTransform(object, CPosAngle{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, k, m_iFlipped != 0);
      for (int32_t i = 0; i < static_cast<int32_t>(anim->m_lLayers.size()); ++i)
        anim->DrawLayer(*context.m_plScratchImages, i, pose, object, params);
    }
    if (pushed)
      world.Pop();
  }
  if (IsEditFocused())
    DrawOutline(context, GetEditColor(context), 18.0f, 4.0f);
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeGfxAnimObject(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  // The casts turn members of the derived class into base member pointers, which is valid only
  // when they are called on such an object. These entries must not be registered for an unrelated
  // class.
  def.AddInput("fade_in", static_cast<ObjectPlainHandler>(&CObject_Gfx_AnimObject::FadeIn), 0);
  def.AddInput("fade_out", static_cast<ObjectPlainHandler>(&CObject_Gfx_AnimObject::FadeOut), 0);
  def.AddReferenceName(kGfxReferenceHighlight);
  def.AddReferenceName("attach_to");
}

// Offers the same four inputs as the plain animation but only the highlight reference, not
// "attach_to".
void DescribeGfxAnimObjectPlatform(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  def.AddInput("fade_in", static_cast<ObjectPlainHandler>(&CObject_Gfx_AnimObject::FadeIn), 0);
  def.AddInput("fade_out", static_cast<ObjectPlainHandler>(&CObject_Gfx_AnimObject::FadeOut), 0);
  def.AddReferenceName(kGfxReferenceHighlight);
}

// Registers no inputs or reference names; the parameter is voided to avoid an unused warning.
void DescribeGfxAnimObjectRagdoll(CObjectDef& def) { (void)def; }
