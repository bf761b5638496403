// The spinner. A crossing is seen inside the world's step (the line base's
// side tracking); the triggers it fires only queue impulses and timers.
#include "Objects/Kestrune_ObjectSpinner.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Kestrune_DrawContext.h"
#include "Kestrune_DynamicsSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
// Turns bodies crossing a lane plate into spin, sounds, outputs and stored charge. The line base
// reports a crossing to OnLineCrossed, which hands the body's velocity to OnBallCrossed; that sets
// the spin speed, notes the time of the pass and, on a fast pass, triggers. Tick then turns and
// slows the plate, fills or drains the charge and fires the trigger of a full one, while Draw
// reads the resulting angle and charge. Create copies the serialized settings into the running
// state, so settings and saved state must be read before it. Holds and delays count frames of the
// game clock.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int32_t kKindDynamicSystem = 153;
constexpr uint16_t kSpinnerCategory = 0x0018;
constexpr uint16_t kSpinnerMask = 0x2003;
constexpr float kSocketThickness = 12.0f;
constexpr float kPlateScale = 0.65f;
// The position in this list is the ESpinnerStyle value, and the image and socket tables below are
// indexed by the same number, so they must keep one order.
const char* const kSpinnerStyleNames[] = {"fruit", "mana", "legacy", "disabled", nullptr};
const char* const kSpinnerImages[4] = {"objects/spinner_fruit", "objects/spinner_mana", "objects/spinner_ember",
                                       "objects/spinner_disabled"};
const char* const kSpinnerSockets[4] = {"objects/spinner_fruit_socket", "objects/spinner_mana_socket",
                                        "objects/spinner_ember_socket", "objects/spinner_disabled_socket"};
// Three entries for four styles: disabled has no effect, so StartActiveEffect checks the range
// before indexing.
const char* const kSpinnerActiveFx[3] = {"_general/spinner_fruit_active", "_general/spinner_mana_active",
                                         "_general/spinner_ember_active"};

// Takes the effect from the slot whose number matches the name's place in the name table, so both
// must stay parallel. The render resources keep ownership; an unknown name or an empty slot gives
// null.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

CImageD3D* RenderImage(const char* name)
{
  for (int i = 0; i < kRenderImageCount; ++i)
    if (std::strcmp(kRenderImageRows[i].m_pName, name) == 0)
      return GetRenderResources().m_aspImages[i].get();
  return nullptr;
}

// Draw divides by the socket's sizes, so an image of zero width or height has to fail here.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

int32_t GameFrames() { return GetGameState().GetGameClockFrames(); }

// A value out of range becomes 0 (fruit), not the nearest style: 7 gives 0, not 3. This keeps the
// style usable as an index into the four-entry image tables.
int32_t ClampStyle(int32_t style) { return style >= SpinnerStyle_Fruit && style <= SpinnerStyle_Disabled ? style : 0; }
} // namespace

void CObject_Spinner::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropEnum(s, "spinner_style", &m_iStyle, SpinnerStyle_Fruit, kSpinnerStyleNames);
  m_iStyle = ClampStyle(m_iStyle);
  PropInt(s, "trigger_speed_min", &m_iTriggerSpeedMin, 1000);
  PropInt(s, "trigger_speed_max", &m_iTriggerSpeedMax, 2500);
  const struct
  {
    const char* m_pKey;
    int32_t* m_pMember;
    int32_t m_iDefault;
    float m_fMin, m_fMax;
  } ranged[] = {{"fruit_loot", &m_iFruitLoot, 12, 1.0f, 20.0f}, {"rune_loot", &m_iRuneLoot, 12, 1.0f, 10.0f}};
  // The range goes onto the property entry when one is returned; the loot itself is not clamped
  // here.
  for (const auto& row : ranged)
  {
    if (CPropertyEntry* entry = PropInt(s, row.m_pKey, row.m_pMember, row.m_iDefault))
    {
      entry->m_fRangeMin = row.m_fMin;
      entry->m_fRangeMax = row.m_fMax;
    }
  }
  PropBool(s, "charge spinner", &m_bChargeSpinner, false);
  if (CPropertyEntry* entry = PropInt(s, "charge_speed", &m_iChargeSpeed, 100))
  {
    entry->m_fRangeMin = 20.0f;
    entry->m_fRangeMax = 220.0f;
  }
  PropDurationMs(s, "deplete_duration", &m_iDepleteDuration, 1200);
  PropDurationMs(s, "deplete_delay", &m_iDepleteDelay, 240);
  PropBool(s, "save_state", &m_bSaveState, false);
  PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames);
  // GetLayerKey shifts this value above the low 16 bits, so 13 becomes layer key 0xD80FF.
  m_iDrawOrder = std::clamp(m_iDrawOrder, 0, 32);
}

void CObject_Spinner::SerializeSaveState(CSerializer& s)
{
  // Without "save_state" the byte is neither read nor written, and Create ignores it as well.
  if (!m_bSaveState)
    return;
  PropByte(s, "is_depleted", &m_uDepleted);
  if (m_uDepleted > 1)
    m_uDepleted = 1;
}

void CObject_Spinner::Create()
{
  CreateLineBody();
  SetBodyFilter(m_pBody, kSpinnerCategory, kSpinnerMask);
  m_bCharging = m_bChargeSpinner;
  m_iFruitLeft = m_iFruitLoot;
  m_iRuneLeft = m_iRuneLoot;
  m_iCurrentStyle = m_iStyle;
  m_fSpinSpeed = 0.0f;
  m_fSpinAngle = 0.0f;
  m_fCharge = 0.0f;
  m_iLastPass = 0;
  m_iChargeFullHold = 0;
  m_iChargeAddHold = 0;
  StartActiveEffect(m_iCurrentStyle);
  // A spinner saved as depleted comes back disabled and not charging, whatever its configured
  // style. Clearing the started flag keeps Draw from showing the effect begun just above.
  if (m_bSaveState && m_uDepleted)
  {
    m_iCurrentStyle = SpinnerStyle_Disabled;
    m_bActiveFxStarted = false;
    m_fCharge = 0.0f;
    m_bCharging = false;
  }
}

void CObject_Spinner::StartActiveEffect(int32_t style)
{
  m_ActiveFx.Stop();
  m_bActiveFxStarted = false;
  // Must come before the table lookup. A disabled spinner leaves here with its old effect stopped
  // and none started.
  if (style < SpinnerStyle_Fruit || style > SpinnerStyle_Legacy)
    return;
  CFxSystem* fx = RenderFx(kSpinnerActiveFx[style]);
  if (!fx)
    return;
  // Adding the object's id gives spinners that start their effect in the same tick different
  // seeds.
  const uint32_t seed = static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(m_iId);
  m_ActiveFx.Init(fx, seed, g_GameServices.m_pResourceHandler);
  m_ActiveFx.Start(GameFrames(), this, m_pLevel && m_pLevel->IsRunning());
  m_bActiveFxStarted = true;
}

// Puts style, charging mode and loot back to the serialized settings and empties the charge. The
// spin speed and the two charge holds are left alone, so a turning plate keeps turning.
void CObject_Spinner::RestoreConfigured()
{
  m_iCurrentStyle = m_iStyle;
  m_bCharging = m_bChargeSpinner;
  m_iFruitLeft = m_iFruitLoot;
  m_iRuneLeft = m_iRuneLoot;
  m_fSpinAngle = 0.0f;
  m_fCharge = 0.0f;
  m_iLastPass = 0;
}

void CObject_Spinner::SpawnAt(const char* name, bool tickClock)
{
  CFxSystem* fx = RenderFx(name);
  if (!fx || !m_pLevel)
    return;
  if (auto instance = SpawnFx(fx, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), GetAngleRadians()},
                              kSpinnerFxLayerKey, tickClock, 0, false, true))
    instance->m_fAngle = GetAngleRadians();
}

void CObject_Spinner::SetStyle(int32_t style, bool charging)
{
  // Asking for the present state does nothing: no refilled loot, no transform effect. The charge
  // trigger in Tick relies on this.
  if (style == m_iCurrentStyle && charging == m_bCharging)
    return;
  // Extra triggers still waiting carry the style of an earlier pass and must not fire after the
  // change.
  if (m_pLevel)
  {
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
  }
  SpawnAt("_general/spinner_transform", true);
  // Has to run before the new style and mode are stored, since it overwrites both with the
  // configured ones. It also refills the loot and clears the charge.
  RestoreConfigured();
  StartActiveEffect(m_iCurrentStyle);
  m_iCurrentStyle = style;
  m_bCharging = charging;
  StartActiveEffect(style);
}

void CObject_Spinner::InputReset()
{
  RestoreConfigured();
  StartActiveEffect(m_iCurrentStyle);
}

// Works from the style passed in, not from m_iCurrentStyle, because a timer brings the style of
// its pass and a full charge has already switched the spinner to disabled. The disabled style
// returns before the sound and the effect.
void CObject_Spinner::Trigger(int32_t style)
{
  switch (style)
  {
  case SpinnerStyle_Fruit:
    FireOutput("ontrigger_fruit", 0, 0, nullptr);
    // Counted down after the output, so a loot of 12 disables the spinner on the twelfth trigger,
    // and a loot of 0 still gives one. That last trigger keeps its sound and effect.
    if (--m_iFruitLeft <= 0)
      SetStyle(SpinnerStyle_Disabled, false);
    break;
  case SpinnerStyle_Rune:
    FireOutput("ontrigger_rune", 0, 0, nullptr);
    if (--m_iRuneLeft <= 0)
      SetStyle(SpinnerStyle_Disabled, false);
    break;
  case SpinnerStyle_Legacy:
    FireOutput("ontrigger_legacy", 0, 0, nullptr);
    break;
  default:
    return;
  }
  if (m_pLevel)
    m_pLevel->m_SoundHandler.PostEvent(kSpinnerSoundTrigger, this);
  SpawnAt("_general/spinner_trigger", false);
}

// The side is not needed, since the sign of the velocity across the plate already gives the
// direction of spin.
void CObject_Spinner::OnLineCrossed(CObject* other, int32_t)
{
  if (!other || other->m_iKind == kKindDynamicSystem)
    return;
  const b2Body* body = GetPrimaryBody(*other);
  if (!body)
    return;
  OnBallCrossed(body->GetLinearVelocity());
}

void CObject_Spinner::OnBallCrossed(const b2Vec2& velocity)
{
  // Slow passes count too: each one restarts the wait before the charge drains.
  m_iLastPass = GameFrames();
  const float a = GetAngleRadians();
  // The part of the velocity across the plate, in pixels per second; motion along the plate adds
  // nothing. At angle 0 a velocity of (0, -15) gives 1500 and a spin speed of 1.5, which replaces
  // the old speed instead of adding to it.
  const float v = 100.0f * (std::sin(a) * velocity.x - std::cos(a) * velocity.y);
  m_fSpinSpeed = v * 0.001f;
  const float speed = std::fabs(v);
  const float min = static_cast<float>(m_iTriggerSpeedMin);
  if (speed > min)
  {
    // While charging, a fast pass plays a sound picked by thirds of the charge, so 0.5 plays the
    // second. It fires no output; the charge itself grows in Tick.
    if (m_bCharging)
    {
      const uint32_t sound = m_fCharge < 1.0f / 3.0f   ? kSpinnerSoundCharge1
                             : m_fCharge < 2.0f / 3.0f ? kSpinnerSoundCharge2
                                                       : kSpinnerSoundCharge3;
      if (m_pLevel)
        m_pLevel->m_SoundHandler.PostEvent(sound, this);
    }
    else
    {
      // A new fast pass replaces the extra triggers still waiting from the one before, so they
      // cannot pile up.
      if (m_pLevel)
      {
        m_pLevel->m_TickTimers.CancelAll(*this);
        m_pLevel->m_GameTimers.CancelAll(*this);
      }
      const int32_t style = m_iCurrentStyle;
      Trigger(style);
      // A range of zero or less would divide by it: no extra triggers.
      const float range = static_cast<float>(m_iTriggerSpeedMax) - min;
      int32_t extra = 0;
      // Each third of the range adds one trigger, up to two. With limits 1000 and 2500, a speed of
      // 1499 gives none, 1500 gives one, and 2000 or more gives two.
      if (range > 0.0f)
        extra = static_cast<int32_t>(std::clamp((speed - min) * 3.0f / range, 0.0f, 2.0f));
      // The timer carries the style as a 64-bit value, which TriggerTimer turns back into a style.
      for (int32_t i = 1; i <= extra && m_pLevel; ++i)
        m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + kSpinnerExtraTriggerFrames * i,
                                        static_cast<ObjectTimerCallback>(&CObject_Spinner::TriggerTimer),
                                        static_cast<uint64_t>(style));
    }
  }
  // 100 pixels per second is a spin speed of 0.1, the point below which Tick no longer spins the
  // plate freely. The speed parameter is set before the event is posted, so the sound starts with
  // the new value.
  if (speed > 100.0f)
  {
    UpdateSpinSound();
    if (m_pLevel)
      m_pLevel->m_SoundHandler.PostEvent(speed > min ? kSpinnerSoundFast : kSpinnerSoundSlow, this);
  }
}

void CObject_Spinner::UpdateSpinSound()
{
  if (!m_pLevel)
    return;
  const float value = std::clamp(std::fabs(m_fSpinSpeed), 0.0f, 1.0f);
  CKestrune_SoundHandler& handler = m_pLevel->m_SoundHandler;
  // The engine is called only with sound on and the level running, but the handler gets the value
  // for its cache either way.
  if (handler.m_pSound && !handler.m_pSound->m_bSoundOff && m_pLevel->IsRunning())
  {
    const AkGameObjectID object = static_cast<AkGameObjectID>(static_cast<int64_t>(handler.GetGameObject(this).m_iId));
    if (AK::SoundEngine::SetRTPCValue(kSpinnerSpeedParameter, value, object, 0, AkCurveInterpolation_Linear) !=
        AK_Success)
      ReportAssert("Sound_Wwise", 896);
  }
  handler.SetCachedRTPC(kSpinnerSpeedParameter, value, this);
}

void CObject_Spinner::Tick()
{
  const float s = std::fabs(m_fSpinSpeed);
  const int32_t now = GameFrames();
  if (s > 0.1f)
  {
    // The turn per tick is capped at 0.91 radians however fast the pass was, while the uncapped
    // speed still drives the charge. The angle is then wrapped into one turn from 0, which the
    // settling branch below depends on.
    m_fSpinAngle += std::clamp(m_fSpinSpeed, -0.91f, 0.91f);
    m_fSpinAngle = std::fmod(m_fSpinAngle, kTwoPi);
    if (m_fSpinAngle < 0.0f)
      m_fSpinAngle += kTwoPi;
    if (s > 0.5f && m_bCharging && now >= m_iChargeFullHold && m_fCharge < 1.0f)
    {
      // Only the speed above 0.5 charges. At charge speed 100, a spin speed of 2.0 adds 100 * 1.5
      // * 0.0001 = 0.015 in this tick, and less in each later one as the spin fades.
      m_fCharge += static_cast<float>(m_iChargeSpeed) * (s - 0.5f) * 0.0001f;
      if (m_fCharge >= 1.0f)
      {
        SpawnAt("_general/spinner_charge_full", false);
        // The style is kept aside and the spinner made disabled and not charging before Trigger
        // runs. If that trigger uses up the loot, SetStyle then finds nothing to change and
        // returns without a transform effect.
        const int32_t style = m_iCurrentStyle;
        m_iCurrentStyle = SpinnerStyle_Disabled;
        m_ActiveFx.Stop();
        m_bActiveFxStarted = false;
        m_fCharge = 0.0f;
        m_iLastPass = 0;
        m_bCharging = false;
        m_iChargeFullHold = now + 60;
        Trigger(style);
        if (m_bSaveState)
          m_uDepleted = 1;
      }
      else if (now >= m_iChargeAddHold)
      {
        // The hold limits this effect to one per 60 frames, although charge may be added on every
        // tick.
        SpawnAt("_general/spinner_charge_add", false);
        m_iChargeAddHold = now + 60;
      }
    }
    m_fSpinSpeed *= 0.97f;
    UpdateSpinSound();
  }
  else if (s > 0.0f)
  {
    // Settling: the speed stays as it is, since its sign tells which way to finish the turn.
    // Forward spin closes 5 percent of the gap to a full turn each tick, backward spin 5 percent
    // of the angle to 0. Within 0.01 of rest both are zeroed and the plate stands still.
    if (m_fSpinAngle > 0.01f && m_fSpinAngle < kTwoPi - 0.01f)
      m_fSpinAngle = m_fSpinSpeed > 0.0f ? kTwoPi - (kTwoPi - m_fSpinAngle) * 0.95f : m_fSpinAngle * 0.95f;
    else
    {
      m_fSpinSpeed = 0.0f;
      m_fSpinAngle = 0.0f;
    }
  }
  // Once the delay since the last pass is over, a full charge would drain in m_iDepleteDuration
  // ticks. The lower bound of 1 prevents a division by zero.
  if (m_bCharging && m_fCharge > 0.0f && m_fCharge < 1.0f && m_iLastPass + m_iDepleteDelay < now)
    m_fCharge = std::max(0.0f, m_fCharge - 1.0f / static_cast<float>(std::max(m_iDepleteDuration, 1)));
}

void CObject_Spinner::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == 0)
    colour = 0xFFFFFFFFu;
  const int32_t style = ClampStyle(m_iCurrentStyle);
  const float angle = GetAngleRadians();
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (CImageD3D* socket = RenderImage(kSpinnerSockets[style]); Drawable(socket))
  {
    // The socket is stretched to the full length of the line and a fixed thickness: a half size of
    // 60 with an image 240 wide gives a scale of 0.5.
    const CVector2 scale{2.0f * static_cast<float>(m_HalfSize.x) / static_cast<float>(socket->m_iWidth),
                         kSocketThickness / static_cast<float>(socket->m_iHeight)};
    DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, socket), scale, angle);
  }
  if (CImageD3D* plate = RenderImage(kSpinnerImages[style]); Drawable(plate))
  {
    // Turning about its long axis, the plate shows foreshortened across.
    const float across = std::cos(m_fSpinAngle);
    // Past a quarter turn the cosine is negative and the plate is drawn flipped; at exactly a
    // quarter it is edge-on.
    DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, plate), CVector2{kPlateScale, kPlateScale * across},
              angle);
    if (m_bCharging && m_fCharge > 0.0f)
    {
      // Half the bar's length, growing both ways from the centre: an image 200 wide at charge 0.5
      // gives 25, so a bar of 50 pixels. The bar thins with the plate, using the absolute value as
      // a thickness cannot be negative.
      const float hw = static_cast<float>(plate->m_iWidth) * m_fCharge * 0.25f;
      const float hh = static_cast<float>(plate->m_iHeight) * 0.325f * std::fabs(across);
      const CVector2 along{std::cos(angle) * hw, std::sin(angle) * hw};
      DrawThickLine(*scratch, CVector2{centre.x - along.x, centre.y - along.y},
                    CVector2{centre.x + along.x, centre.y + along.y}, 2.0f * hh,
                    CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, nullptr));
    }
  }
  if (m_bActiveFxStarted && m_ActiveFx.m_pFx)
    m_ActiveFx.UpdateAndDraw(*scratch, FxTransform{-centre.x, -centre.y, 1.0f, -angle}, GetGameState().m_iGameClock,
                             false);
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3)
    DrawLine(context, GetEditDrawColor(context, 0));
}

void DescribeSpinner(CObjectDef& def)
{
  const struct
  {
    const char* m_pName;
    void (CObject_Spinner::*m_pfnHandler)();
  } inputs[] = {{"reset", &CObject_Spinner::InputReset},
                {"set_style_rune", &CObject_Spinner::InputSetStyleRune},
                {"set_style_fruit", &CObject_Spinner::InputSetStyleFruit},
                {"set_style_legacy", &CObject_Spinner::InputSetStyleLegacy},
                {"set_style_disabled", &CObject_Spinner::InputSetStyleDisabled},
                {"set_style_rune_charge", &CObject_Spinner::InputSetStyleRuneCharge},
                {"set_style_fruit_charge", &CObject_Spinner::InputSetStyleFruitCharge},
                {"set_style_legacy_charge", &CObject_Spinner::InputSetStyleLegacyCharge}};
  // The cast drops the spinner type from the handler, so these inputs may only be called on a
  // CObject_Spinner.
  for (const auto& input : inputs)
    def.AddInput(input.m_pName, static_cast<ObjectPlainHandler>(input.m_pfnHandler), 0);
  def.m_lInputNames.push_back(MakeNameAlias("set_style_mana", "set_style_rune"));
  def.m_lInputNames.push_back(MakeNameAlias("set_style_mana_charge", "set_style_rune_charge"));
  for (const char* output : {"ontrigger_fruit", "ontrigger_rune", "ontrigger_legacy"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  // Trigger fires just the three outputs above; these other names lead to them.
  def.m_lOutputs.push_back(MakeNameAlias("onspin", "ontrigger_fruit"));
  def.m_lOutputs.push_back(MakeNameAlias("onfull", "ontrigger_fruit"));
  def.m_lOutputs.push_back(MakeNameAlias("ontrigger_mana", "ontrigger_rune"));
}
