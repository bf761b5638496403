/*
 * Plays a placed particle effect through a separate scene object, so that an effect can outlive
 * the object that started it. Start takes an instance from the effect pool, names this object as
 * its owner and adds it to the level's scene; each draw then reads the owner's place, angle and
 * scale, or those of a followed bone, before advancing the particles. The two are tied by a weak
 * pointer on one side and a plain owner pointer on the other, and the tie counts only while both
 * agree. Whoever breaks it must clear the owner pointer, since the scene object may still be drawn
 * afterwards.
 */
#include "Objects/Kestrune_ObjectFxSystem.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxAnim.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr uint32_t kDrawMaskExportRender = 0x00400000u;
constexpr uint32_t kDrawMaskExportRenderOff = 0x10000000u;
constexpr float kParallaxPresets[] = {-0.9f, -0.5f, -0.2f, -0.1f, -0.05f, 0.0f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f};

// The animation player of an object whose bones effects may follow: the
// characters (57) and the animated art (115).
CKestrune_AnimObject* FollowedAnim(CObject* object)
{
  if (!object)
    return nullptr;
  // Either may be created after this object: its player takes the resource
  // its level resolved.
  if (object->m_iKind == kObjectKindNpc)
  {
    auto* npc = static_cast<CObject_Special_Npc*>(object);
    // Filled only while empty, so a player that already has its animation keeps it.
    if (!npc->m_Anim.m_spAnim)
      npc->m_Anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(npc->m_AnimRef.m_spAnim);
    return &npc->m_Anim;
  }
  if (object->m_iKind == ObjectKind_GfxAnimObject)
  {
    auto* art = static_cast<CObject_Gfx_AnimObject*>(object);
    if (!art->m_Anim.m_spAnim)
      art->m_Anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(art->m_AnimRef.m_spAnim);
    return &art->m_Anim;
  }
  return nullptr;
}

// Bones by name without regard to case; -1 when none.
int32_t FindBoneNoCase(const CAnimObject2D& anim, const std::string& name)
{
  // The first match wins when two bones differ only in case.
  for (size_t i = 0; i < anim.m_lBones.size(); ++i)
  {
    if (strcasecmp(anim.m_lBones[i].m_sName.c_str(), name.c_str()) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The attach point of the bone in the player's list, null when it has none.
CAnimAttachPoint* FindAttachPoint(CKestrune_AnimObject& anim, int32_t bone)
{
  // The result points into the player's own list, so callers use it at once and do not keep it.
  for (CAnimAttachPoint& point : anim.m_Queue.m_lAttachPoints)
  {
    if (point.m_iBone == bone)
      return &point;
  }
  return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The scene object following an fx_system

bool CSceneObject_FxSystemInstanceFromObj::IsVisible(const CSceneView& view)
{
  if ((view.m_uCategoryMask & kObjectCategory_Effects) == 0)
    return false;
  const CObject_FxSystem* owner = m_pOwner;
  if (!owner)
    return true; // playing out where it was; only its sound and particles are left
  // An excluded effect is hidden when the export bit is set, unless the second bit is set too and
  // lifts the exclusion.
  if (owner->m_bExcludeFromExport && (view.m_uCategoryMask & kDrawMaskExportRender) != 0 &&
      (view.m_uCategoryMask & kDrawMaskExportRenderOff) == 0)
    return false;
  // Comes after the category and export tests, so no_culling skips only the test against the view.
  if (owner->m_bNoCulling)
    return true;
  const float x = static_cast<float>(owner->m_iX), y = static_cast<float>(owner->m_iY);
  const CFloatRect square{x - kFxCullHalfSize, y - kFxCullHalfSize, x + kFxCullHalfSize, y + kFxCullHalfSize};
  const CFloatRect r = view.ParallaxRect(square, owner->m_fParallax);
  const CFloatRect& v = view.m_ViewRect;
  // Strict comparisons: a square that merely touches the view's edge is not drawn.
  return r.left < v.right && r.right > v.left && r.top < v.bottom && r.bottom > v.top;
}

void CSceneObject_FxSystemInstanceFromObj::Draw(const CSceneView& view)
{
  if (m_Instance.m_lEmitters.empty())
    return;
  // Placement is read anew on every draw while there is an owner. Without one, the values stored
  // by the last owned draw are used, which keeps a released effect where it was.
  if (const CObject_FxSystem* owner = m_pOwner)
  {
    float scale = static_cast<float>(owner->m_iScale) * 0.01f;
    float depth = 0.0f;
    const float p = owner->m_fParallax;
    if (p != 0.0f)
    {
      depth = GfxParallaxDepth(p);
      // The effect shrinks as its parallax grows: at scale 100 and parallax 0.4 the factor is 1 /
      // 1.4, about 0.71. The floor on p bounds the divisor from below.
      scale /= std::max(p, kMinParallax) + 1.0f;
    }
    float x = static_cast<float>(owner->m_iX), y = static_cast<float>(owner->m_iY);
    // The angle is kept in millionths, so 1570796 becomes 1.570796; a followed bone's angle is
    // added to it below.
    float angle = static_cast<float>(owner->m_iAngle) * 0.000001f;
    if (owner->m_pFollow && owner->m_iBone >= 0)
    {
      CKestrune_AnimObject* anim = FollowedAnim(owner->m_pFollow);
      CAnimAttachPoint* point = anim ? FindAttachPoint(*anim, owner->m_iBone) : nullptr;
      if (anim && !point)
      {
        // Asked for now; the bone's place comes with the animation's next draw.
        anim->m_Queue.AddAttachPoint(owner->m_iBone);
        return;
      }
      // Until the animation has given the bone a place, nothing is drawn and the stored transform
      // is left alone.
      if (!point || !point->m_bValid)
        return;
      x = point->m_Position.x;
      y = point->m_Position.y;
      angle += point->m_fAngle;
    }
    // Position and angle go in negated: an object at (100, 50) with angle 0.5 stores -100, -50 and
    // -0.5.
    m_Last = FxTransform{-x, -y, scale, -angle};
    m_fDepth = depth;
    m_bFlip = owner->m_iFlipped != 0;
    m_bTickClock = owner->m_bIgnoreSlowMotion;
  }
  const int64_t time = FxSceneClock(m_bTickClock);
  if (view.m_plScratchImages)
  {
    CTransformStack& world = g_Renderer.m_WorldStack;
    // Remembers whether the push worked, so that the pop below happens only for a matching push
    // and the world stack stays balanced.
    const bool pushed = m_fDepth != 0.0f && world.Push();
    if (pushed)
      TranslateTransform(world, 0.0f, 0.0f, m_fDepth);
    m_Instance.UpdateAndDraw(*view.m_plScratchImages, m_Last, time, m_bFlip);
    if (pushed)
      world.Pop();
  }
  // Also reached when there are no scratch images, so a finished effect leaves the scene even if
  // it was not drawn.
  if (!IsFxOver(m_Instance, time))
    return;
  StopFxSound(m_Instance, view);
  // The owner is cleared before the removal, because the scene may hold the last strong reference;
  // nothing here touches a member afterwards.
  m_pOwner = nullptr;
  if (view.m_pScene)
    view.m_pScene->Remove(this);
}

// ---------------------------------------------------------------------------
// fx_system

CObject_FxSystem::~CObject_FxSystem() { Detach(true); }

// The lock is dropped on return, so the plain pointer is for immediate use only.
CSceneObject_FxSystemInstanceFromObj* CObject_FxSystem::GetRunning() const
{
  std::shared_ptr<CSceneObject_FxSystemInstanceFromObj> running = m_wpRunning.lock();
  return running && running->m_pOwner == this ? running.get() : nullptr;
}

// Create and Start pass false, letting the old effect play out; the destructor passes true, so
// that it stops emitting.
void CObject_FxSystem::Detach(bool stop)
{
  if (CSceneObject_FxSystemInstanceFromObj* running = GetRunning())
  {
    // It stays where it was last drawn rather than following a dangling owner.
    running->m_pOwner = nullptr;
    if (stop)
      running->m_Instance.Stop();
  }
  m_wpRunning.reset();
}

void CObject_FxSystem::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropFx(s, "fx_system", &m_Fx, nullptr);
  // Stored the other way round: "started" true in the file means not disabled at the start.
  PropInvertedBool(s, "started", &m_iInitialDisabled, true);
  PropBool(s, "ignore_slowmotion", &m_bIgnoreSlowMotion, false);
  PropIntBool(s, "flipped", &m_iFlipped);
  PropObjectRef(s, "attach_to", &m_iAttachTo, -1);
  PropString(s, "attach_bone", &m_sAttachBone, "");
  SetRange(PropInt(s, "scale", &m_iScale, 100), 1.0f, 500.0f);
  // Holds the lower limit on the value itself: 0 or -20 becomes 1, so the drawn scale is never
  // zero or negative.
  m_iScale = std::max(m_iScale, 1);
  if (CPropertyEntry* row = PropFloat(s, "parallax_scale", &m_fParallax, 0.0f))
  {
    row->m_pfValues = kParallaxPresets;
    row->m_iValueCount = static_cast<int32_t>(std::size(kParallaxPresets));
    row->m_iFlags |= 0x10; // the popup offers them
  }
  // NaN fails both comparisons; it becomes 0.
  m_fParallax = m_fParallax == m_fParallax ? std::clamp(m_fParallax, -0.99f, 1.0f) : 0.0f;
  PropBool(s, "no_culling", &m_bNoCulling, false);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropEnum(s, "draworder", &m_iDrawOrder, kDrawLayer, kDrawLayerNames);
}

void CObject_FxSystem::Create()
{
  Detach(false);
  // Cleared first, so each early return below leaves the effect at the object's own position.
  m_pFollow = nullptr;
  m_iBone = -1;
  if (m_iAttachTo <= 0 || !m_pLevel)
    return;
  // Only the animated kinds 57 and 115 carry bone positions.
  CObject* target = m_pLevel->FindById(m_iAttachTo, true);
  CKestrune_AnimObject* anim = FollowedAnim(target);
  const CAnimObject2D* object = anim && anim->IsUsable() ? anim->m_spAnim.get() : nullptr;
  const int32_t bone = object && !m_sAttachBone.empty() ? FindBoneNoCase(*object, m_sAttachBone) : -1;
  if (bone < 0)
    return;
  if (!FindAttachPoint(*anim, bone))
    anim->m_Queue.AddAttachPoint(bone);
  // Set together and only once the bone is found; drawing relies on both.
  m_pFollow = target;
  m_iBone = bone;
}

void CObject_FxSystem::OnLevelStart()
{
  // A start lets the running one play out beside the new one.
  ReserveObjectFx(*this, kFxPoolFromObj, m_Fx.m_spFx.get(), 2);
}

void CObject_FxSystem::OnLevelActivate()
{
  if (!IsDisabled())
    Start();
}

void CObject_FxSystem::Start()
{
  CFxSystem* fx = m_Fx.m_spFx.get();
  // Without an effect the object is not enabled either.
  if (!fx)
    return;
  // In a level that is not running only the enabled state changes; OnLevelActivate then starts the
  // effect.
  if (m_pLevel && m_pLevel->IsRunning())
  {
    // An earlier one plays on by itself, no longer ours to follow. First:
    // the pool may hand that very object out again once it is over.
    Detach(false);
    CGameState& game = GetGameState();
    std::shared_ptr<CSceneObject_FxSystemInstanceFromObj> running = MakeFxSystemInstanceFromObj(fx);
    // Adding the id gives objects started on the same tick different seeds: at tick 600, ids 12
    // and 13 get 612 and 613.
    running->m_Instance.Init(fx, static_cast<uint32_t>(game.m_iTickCounter + m_iId), g_GameServices.m_pResourceHandler);
    // The start time must come from the clock that drawing will use, which m_bTickClock selects.
    running->m_Instance.StartShared(m_bIgnoreSlowMotion ? game.m_iTickCounter : game.GetGameClockFrames(), this);
    running->m_pOwner = this;
    running->m_bTickClock = m_bIgnoreSlowMotion;
    m_pLevel->m_Scene.Add(running, static_cast<uint32_t>(GetLayerKey()));
    m_wpRunning = running;
  }
  Enable();
}

void CObject_FxSystem::Stop()
{
  if (CSceneObject_FxSystemInstanceFromObj* running = GetRunning())
  {
    // Needs the playing id, so it comes before the id is zeroed.
    if (m_pLevel && running->m_Instance.m_uPlayingId != 0)
      m_pLevel->m_SoundHandler.RemoveFromSharedEvent(this, running->m_Instance.m_uPlayingId);
    running->m_Instance.m_uPlayingId = 0;
    running->m_Instance.Stop();
  }
  Disable();
}

// Unlike Stop, this takes the effect out of the scene at once, with the particles still in flight.
void CObject_FxSystem::OnDestroy()
{
  if (CSceneObject_FxSystemInstanceFromObj* running = GetRunning())
  {
    running->m_pOwner = nullptr;
    if (m_pLevel)
      m_pLevel->m_Scene.Remove(running);
  }
  m_wpRunning.reset();
  Disable();
}

int32_t CObject_FxSystem::GetLayerKey() const
{
  const float p = m_fParallax;
  const float lifted = p * 127.5f;
  // Maps parallax to one byte, with 0 at 128, so it cannot spill into the layer bits. Parallax 1
  // gives 255 and -0.99 gives 1.
  const int32_t sub = static_cast<int32_t>(lifted + (lifted <= -127.5f ? 127.0f : 128.0f));
  if (p < -0.06f)
    return 0x100FF | sub << 8;
  if (p > 0.0f)
    return 0x1D00FF | sub << 8;
  // From -0.06 up to 0 the chosen draw order holds: order 13 at parallax 0 gives 0x0D80FF. Outside
  // that range the layer is fixed: 0.2 gives 0x1D99FF and -0.5 gives 0x140FF.
  return m_iDrawOrder << 16 | sub << 8 | 0xFF;
}

void CObject_FxSystem::OnEdited()
{
  CObject::OnEdited();
  if (CSceneObject_FxSystemInstanceFromObj* running = GetRunning())
  {
    // Only the layer has to be pushed to the scene; position, angle and scale are read at the next
    // draw anyway.
    if (m_pLevel && m_pLevel->m_Scene.Contains(running))
      m_pLevel->m_Scene.SetLayer(running, static_cast<uint32_t>(GetLayerKey()));
  }
}

void CObject_FxSystem::Draw(const CDrawContext& context)
{
  const bool shown = context.m_iViewMode == 3 || context.m_iViewMode == 6 || context.m_iViewMode == 8 ||
                     (m_uRuntimeFlags & (kObjectFlagEditSelected | kObjectFlagEditMarked)) != 0;
  if (!shown)
    return;
  CObject::Draw(context);
  if (m_Fx.m_sName.empty() || !context.m_plScratchImages)
    return;
  // Shows the part after the last slash, or the whole name when there is none.
  const char* slash = std::strrchr(m_Fx.m_sName.c_str(), '/');
  SetLabel(slash ? slash + 1 : m_Fx.m_sName.c_str());
  CImageD3D* label = m_pLabelImage.get();
  if (!label || !label->m_spTexture || label->m_iWidth <= 0)
    return;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) + 24.0f};
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, GetEditColor(context), label),
            CVector2{0.8f, 0.8f}, 0.0f);
}

void DescribeFxSystem(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_FxSystem::Start), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_FxSystem::Stop), 0);
  def.AddInput("destroy", static_cast<ObjectPlainHandler>(&CObject_FxSystem::OnDestroy), 0);
}
