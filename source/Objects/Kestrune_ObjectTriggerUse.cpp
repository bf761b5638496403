// The use trigger and the party-horn trigger. Contact begin and end run
// inside the physics step and only move the focus and the glow; a press
// comes from the input handling, outside the step, so it may destroy
// contacts.
#include "Objects/Kestrune_ObjectTriggerUse.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"

const char* const kUseIconNames[] = {"default",      "jumpup",        "dropdown", "dialog",
                                     "jumpout_left", "jumpout_right", "next",     nullptr};

namespace
{
CFxSystem* UseGlowFx()
{
  for (int i = 0; i < kRenderFxCount; ++i)
  {
    if (std::strcmp(kRenderFxNames[i], kUseGlowFxName) == 0)
      return GetRenderResources().m_aspFx[i].get();
  }
  return nullptr;
}

CObject* CurrentMainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

bool IsUseTriggerKind(const CObject* object)
{
  return object && (object->m_iKind == kKindTriggerUse || object->m_iKind == kKindTriggerPartyhorn);
}

// Every contact of the main ball with a use or party-horn trigger goes. The
// ball still overlaps them, so the world pairs them again and the next
// enabled trigger takes the focus through its contact begin.
void DropBallUseTriggerContacts()
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  CObject* ball = level ? level->m_pMainBall : nullptr;
  b2World* world = level ? level->m_pWorld.get() : nullptr;
  if (!ball || !ball->m_pBody || !world || world->IsLocked())
    return;
  // Switching a body off destroys its contacts, which unlinks the edges, so
  // the triggers are gathered first.
  std::vector<b2Body*> triggers;
  for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
  {
    if (IsUseTriggerKind(GetBodyObject(edge->other)) &&
        std::find(triggers.begin(), triggers.end(), edge->other) == triggers.end())
      triggers.push_back(edge->other);
  }
  // Its other contacts go too; a use trigger heeds only the main ball. Back
  // on, its proxies return and the next step finds the touches anew.
  for (b2Body* trigger : triggers)
  {
    trigger->SetEnabled(false);
    trigger->SetEnabled(true);
  }
}
} // namespace

void CObject_Trigger_Use::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  UpgradeRepeatKey(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropBool(s, "position_bo", &m_bPositionBo, false);
  CopyOldKey(s, "useicon", "use_icon");
  PropEnum(s, "use_icon", &m_iUseIcon, 0, kUseIconNames);
  PropObjectRef(s, "highlight", &m_iHighlight, kObjectIdNone);
  PropTextKey(s, "text", &m_sText, "sign_");
}

void CObject_Trigger_Use::Create()
{
  CObject_TriggerAreaBase::Create();
  const uint32_t seed = static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(m_iId);
  m_Glow.Init(UseGlowFx(), seed, g_GameServices.m_pResourceHandler);
  m_bGlowStopped = false;
  m_bGlowStarted = false;
}

void CObject_Trigger_Use::BeginContact(CObject* other, b2Contact* contact)
{
  if (m_iDisabled == 0 && other && other == CurrentMainBall())
    OnBallEnter(other, contact);
}

void CObject_Trigger_Use::EndContact(CObject* other, b2Contact* contact)
{
  // Only the main ball's leaving counts: another ball passing through must
  // not take the prompt from under the main ball.
  if (m_iDisabled == 0 && other && other == CurrentMainBall() && GetGameState().m_UseFocus.m_pFocus == this)
    OnBallLeave(other, contact);
}

void CObject_Trigger_Use::OnBallEnter(CObject*, b2Contact*)
{
  CGameState& state = GetGameState();
  CUseFocus& focus = state.m_UseFocus;
  // The party horn wins over any use trigger; it takes the focus from anything.
  if (focus.m_pFocus && focus.m_pFocus->m_iKind == kKindTriggerPartyhorn)
    return;
  focus.Set(this, m_iUseIcon, kUseFocusFadeInTicks, kUseFocusFadeOutTicks, UseSide_Any);
  m_Glow.Start(state.m_iTickCounter, this, true);
  m_bGlowStarted = true;
  m_bGlowStopped = false;
  if (m_iHighlight > 0 && m_pLevel)
  {
    CObject* target = m_pLevel->FindById(m_iHighlight, true);
    if (target && !(target->m_uRuntimeFlags & kObjectFlagHidden))
      focus.m_pHighlight = target;
  }
}

void CObject_Trigger_Use::OnBallLeave(CObject*, b2Contact*)
{
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
}

void CObject_Trigger_Use::Disable()
{
  m_iDisabled = 1;
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
}

bool CObject_Trigger_Use::IsGlowRunning() const
{
  return m_Glow.m_pFx && !m_Glow.m_lEmitters.empty() && m_bGlowStarted && !m_bGlowStopped;
}

void CObject_Trigger_Use::DrawUseFx(const CDrawContext&, const CVector2&)
{
  if (m_bGlowStopped)
  {
    m_Glow.Init(m_Glow.m_pFx, m_Glow.m_uSeed, g_GameServices.m_pResourceHandler);
    m_bGlowStopped = false;
    m_bGlowStarted = false;
    return;
  }
  if (!IsGlowRunning())
    return;
  // The effects draw nothing yet (FxSystem.h); the glow would be drawn here
  // at the position, the current tick and scale 1.
}

void CObject_Trigger_Use::DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade)
{
  if (m_sText.empty())
    return;
  const CVector2 anchor{static_cast<float>(m_iX), static_cast<float>(m_iY) - (static_cast<float>(m_HalfSize.y) + kUsePromptLift)};
  DrawSignPopup(targets, view, anchor, fade, m_sText.c_str(), m_PromptText);
}

void CObject_Trigger_Use::ReleaseUsePrompt() { m_PromptText.Release(); }

void CObject_Trigger_Use::DisableAfterPress()
{
  m_iDisabled = 1;
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  DropBallUseTriggerContacts();
}

void CObject_Trigger_Use::OnUsePress()
{
  CGameState& state = GetGameState();
  state.m_Hero.PlayJumpOut();
  if (m_bPositionBo)
  {
    // The hero's approach times itself on the game clock.
    state.m_Hero.m_pUseApproach = this;
    state.m_Hero.m_iUseApproachStart = state.GetGameClockFrames();
    state.LockBall(false);
  }
  FireOutput("onpress", 0, 0, CurrentMainBall());
  if (m_bDisableAfterTrigger)
    DisableAfterPress();
}

void CObject_Trigger_Partyhorn::BeginContact(CObject* other, b2Contact* contact)
{
  if (GetAbilityMask() & kAbilityBitPartyHorn)
    CObject_Trigger_Use::BeginContact(other, contact);
}

void CObject_Trigger_Partyhorn::OnUsePress()
{
  CObject_Trigger_Use::OnUsePress();
  GetGameState().m_Hero.BlowPartyHorn();
}

void DescribeTriggerUse(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_TriggerAreaBase::EnableAndRecheck), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Trigger_Use::Disable), 0);
  for (const char* output : {"onpress", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
