// The script functions of conversations, the hero, the ball, animation,
// screens, menus, sound, video and the overlay.
#include "Kestrune_ScriptCharacters.h"

#include <lua.hpp>

#include <box2d/box2d.h>

#include <cstring>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_Demo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_LuaState.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
// ShowTimer takes an object only if its kind is this one; the HUD timer is then set on that
// object.
constexpr int32_t kKindCountdown = 83;
// SetHealthBar takes its first object only if it has this kind; an object of another kind is
// reported as an error.
constexpr int32_t kKindCounter = 86;
constexpr uint32_t kSplashImageFlags = 0x800;
constexpr uint32_t kPauseMusicEvent = 0x2FF97D5Cu;
constexpr AkGameObjectID kGlobalSoundObject = 1;
// The size of KillSound's stack buffer, used both as the capacity given to the query and as the
// bound of the loop that reads the buffer.
constexpr AkUInt32 kMaxPlayingIds = 64;

// A missing argument, or one that is no number, reads as 0, so callers that test the result
// against 0 treat it as false.
int32_t ArgInteger(lua_State* state, int index) { return static_cast<int32_t>(lua_tointeger(state, index)); }
// Lua counts a number as a string here and converts it in place on the stack, so 12 arrives as
// "12". Nil, booleans, tables and missing arguments give null, and callers must allow for that.
// The pointer is good only while the value stays on the Lua stack.
const char* ArgText(lua_State* state, int index) { return lua_isstring(state, index) ? lua_tostring(state, index) : nullptr; }

// The object on whose behalf Lua runs; functions that do not suspend work
// from a level's set-up too.
CObject_Script* ScriptObject(lua_State* state) { return GetScriptObject(state); }

// The functions that suspend run only on a script object's own thread.
CObject_Script& RequireOwnThread(lua_State* state)
{
  // luaL_error does not return, so the dereference below is reached only with an object whose own
  // coroutine is running. Callers make this check before they change the UI, the menu or the fade,
  // so a call from another thread leaves nothing half started.
  CObject_Script* object = GetScriptObject(state);
  if (!object || object->m_Coroutine.m_pState != state)
    luaL_error(state, "this function is only for a script's own input");
  return *object;
}

// This must be the last act of a Lua function, in the form "return Suspend(state)". Whatever is to
// resume the script has to be set up before it, because nothing after the yield runs.
int Suspend(lua_State* state) { return lua_yield(state, 0); }

// The kind is what makes the static_cast valid. A null object and an object of another kind both
// give null, so callers need one test for both.
CObject_Special_Npc* Character(CObject_Script* object)
{
  return object && object->m_iKind == kObjectKindNpc ? static_cast<CObject_Special_Npc*>(object) : nullptr;
}

// Milliseconds of a count of animation ticks (1/60 s).
int32_t TicksToMs(int32_t ticks) { return static_cast<int32_t>((static_cast<int64_t>(ticks) * 1000) / 60); }

// This guards the direct calls into the sound engine in KillSound and PauseMusic. A missing sound
// service counts as sound off.
bool SoundIsOn() { return g_GameServices.m_pSound && !g_GameServices.m_pSound->m_bSoundOff; }

// A null object passes through as a null level, which lets callers chain this onto ScriptObject
// and test once.
CLevel* LevelOf(CObject_Script* object) { return object ? object->m_pLevel : nullptr; }

// ---- Dialogs ---------------------------------------------------------------

int DialogBegin(lua_State* state)
{
  // The UI enters its dialog state first, then learns which script owns the dialog, and only then
  // starts it with that script and its sender. The call returns without suspending, so the script
  // runs straight on to its first line.
  CObject_Script& object = RequireOwnThread(state);
  const char* name = ArgText(state, 1);
  CKestrune_UI& ui = GetKestruneUI();
  ui.BeginDialog();
  ui.m_pDialogScript = &object;
  ui.m_Dialog.Start(&object, object.m_pSender, name ? name : "");
  return 0;
}

// A missing text is spoken as an empty one, and the script is suspended even then.
int DialogSpeak(lua_State* state)
{
  RequireOwnThread(state);
  const char* text = ArgLuaGameText(state, 1, "dialogSpeak", true);
  GetKestruneUI().m_Dialog.Speak(text ? text : "");
  return Suspend(state);
}

// Argument 1 is the number of the line; argument 2 is an optional flag that counts as false when
// left out.
int DialogLine(lua_State* state)
{
  RequireOwnThread(state);
  GetKestruneUI().m_Dialog.PlayLine(ArgInteger(state, 1), lua_toboolean(state, 2) != 0);
  return Suspend(state);
}

// The line is started first, and the two answers are put on the dialog afterwards, before the
// script is suspended. An answer without text becomes an empty string, so neither slot keeps a
// choice from an earlier question.
int DialogChoice(lua_State* state)
{
  RequireOwnThread(state);
  CKestrune_Dialog& dialog = GetKestruneUI().m_Dialog;
  dialog.PlayLine(ArgInteger(state, 1), false);
  const char* first = ArgLuaGameText(state, 2, "dialogChoice", true);
  const char* second = ArgLuaGameText(state, 3, "dialogChoice", true);
  dialog.m_asChoices[0] = first ? first : "";
  dialog.m_asChoices[1] = second ? second : "";
  return Suspend(state);
}

// Unlike the functions that show a line, this one neither asks for the script's own thread nor
// suspends it.
int DialogEnd(lua_State* state)
{
  (void)state;
  GetKestruneUI().EndDialog();
  return 0;
}

int DialogTestAll(lua_State* state)
{
  // The index starts at -1, one before the first entry, and the first step is taken right here. If
  // that step reports nothing to show, the function returns without suspending, since the script
  // would otherwise wait with no test running.
  CObject_Script& object = RequireOwnThread(state);
  CObject_Special_Npc* character = Character(&object);
  if (!character)
  {
    CKestrune::ShowError("dialogTestAll() was called on something else than an NPC");
    return 0;
  }
  CKestrune_Dialog& dialog = GetKestruneUI().m_Dialog;
  dialog.m_iTestIndex = -1;
  // The sender is tested for null first, so that a missing sender does not match an empty use
  // focus.
  dialog.m_bPartnerIsUseFocus = object.m_pSender && object.m_pSender == GetGameState().m_UseFocus.m_pFocus;
  if (!dialog.TestStep(character, object.m_pSender, false))
    return 0;
  return Suspend(state);
}

// On anything but an NPC this does nothing and reports nothing. A missing argument reads as 0 and
// takes the mark away.
int ShowExclamation(lua_State* state)
{
  if (CObject_Special_Npc* character = Character(ScriptObject(state)))
    character->m_bExclamation = ArgInteger(state, 1) != 0;
  return 0;
}

// ---- The hero, the ball and animation ---------------------------------------

// The hero's state, side and push make and move his bodies: inside the
// physics step they wait for its end.
int BoEnable(lua_State* state)
{
  // The argument is read now and captured by value, because the change may run after this call,
  // when the Lua stack no longer holds it.
  const bool on = lua_toboolean(state, 1) != 0;
  ChangeWorldAfterStep(state, "boEnable", [on](CObject_Script*) {
    CKestrune_Bo& hero = GetHero();
    // The hero's state is tested when the change runs, not when the script asks for it. Enabling
    // acts only on a hero who is inside, so one in any other state is not thrown back into
    // walking; disabling twice switches him only once.
    if (on && hero.m_iState == CKestrune_Bo::State_Inside)
      hero.SwitchState(CKestrune_Bo::State_Walk);
    else if (!on && hero.m_iState != CKestrune_Bo::State_Inside)
      hero.SwitchState(CKestrune_Bo::State_Inside);
  });
  return 0;
}

int BoPush(lua_State* state)
{
  // Here 0 or a missing argument means left and any other number means right.
  const bool right = ArgInteger(state, 1) != 0;
  ChangeWorldAfterStep(state, "boPush", [right](CObject_Script*) {
    CKestrune_Bo& hero = GetHero();
    // The side is set before Push, so that Push finds him already facing the new way.
    hero.m_bFacingRight = right;
    hero.Push();
  });
  return 0;
}

int SetBoSide(lua_State* state)
{
  // Only 1 means left; 0, other numbers and a missing argument mean right. That is the reverse of
  // the numbers boPush takes.
  const bool right = ArgInteger(state, 1) != 1;
  ChangeWorldAfterStep(state, "setBoSide", [right](CObject_Script*) {
    CKestrune_Bo& hero = GetHero();
    const bool changed = hero.m_bFacingRight != right;
    hero.m_bFacingRight = right;
    // A walking hero must enter his walk again to stand on the new side of the ball. If the side
    // is unchanged, he is not walking or there is no main ball, setting the flag is all that
    // happens.
    if (changed && hero.m_iState == CKestrune_Bo::State_Walk)
    {
      if (CObject_Ball* ball = CKestrune_Bo::GetMainBall())
        hero.EnterWalk(*ball);
    }
  });
  return 0;
}

// The result is a number, and Lua treats 0 as true, so a script has to compare it with 1 or 0
// instead of testing it directly.
int IsFacingRight(lua_State* state)
{
  lua_pushinteger(state, GetHero().m_bFacingRight ? 1 : 0);
  return 1;
}

const CAnimObject2D* HeroAnim()
{
  const CKestrune_Bo& hero = GetHero();
  // Only a failed load is turned away here; an object in any other load state is returned.
  return hero.m_spMainAnim && hero.m_spMainAnim->GetLoadState() != kResourceFailed ? hero.m_spMainAnim.get() : nullptr;
}

// The result is -1 for an unknown action, a null name or a missing animation object. An index of 0
// or more therefore also proves that HeroAnim() is not null, and the callers rely on that when
// they dereference it.
int32_t FindHeroAction(const char* name)
{
  const CAnimObject2D* anim = HeroAnim();
  return anim && name ? anim->FindAction(AnimLookupName(name).c_str(), true) : -1;
}

int PlayBoAnim(lua_State* state)
{
  const char* name = ArgText(state, 1);
  const int32_t action = FindHeroAction(name);
  if (action < 0)
  {
    CKestrune::ShowError("Failed to play anim '%s' on Bo", name ? name : "");
    return 0;
  }
  // PlayAction reports the length through this variable; the script is not given it and has
  // getBoAnimDuration for that.
  int32_t length = 0;
  GetHero().PlayAction(length, action, 0, 0);
  return 0;
}

int ClearBoAnim(lua_State* state)
{
  (void)state;
  GetHero().ClearActions();
  return 0;
}

int SetBoAnimHold(lua_State* state)
{
  const char* name = ArgText(state, 1);
  // The lookup is used only as a test: it shows that both the animation object and the action
  // exist before HeroAnim() is dereferenced. The queue then gets the name, not the index.
  if (FindHeroAction(name) < 0)
  {
    CKestrune::ShowError("Failed to set hold '%s' on Bo", name ? name : "");
    return 0;
  }
  CKestrune_Bo& hero = GetHero();
  PlayAnimByName(hero.m_Queue, *HeroAnim(), name, GetGameState().m_iGameClock);
  return 0;
}

// The position comes from the foot body, else from the first ragdoll body, else from the last
// stored pose position. Box2D lengths are multiplied by 100, so a body at x = 1.5 gives 150.
CVector2 HeroBodyPosition()
{
  const CKestrune_Bo& hero = GetHero();
  const b2Body* body = hero.m_pFootBody;
  if (!body && !hero.m_Ragdoll.m_lBodies.empty())
    body = hero.m_Ragdoll.m_lBodies.front();
  if (!body)
    return hero.m_PosePosition;
  const b2Vec2 p = body->GetPosition();
  return CVector2{p.x * 100.0f, p.y * 100.0f};
}

int LockBoAnimPos(lua_State* state)
{
  CKestrune_Bo& hero = GetHero();
  if (lua_toboolean(state, 1))
  {
    // The position is taken from the bodies before the mode changes, so he is held where he stands
    // at this moment.
    hero.m_PosePosition = HeroBodyPosition();
    hero.m_iPoseMode = CKestrune_Bo::Pose_Held;
  }
  else
    hero.m_iPoseMode = CKestrune_Bo::Pose_None;
  // Both branches clear the duration, so nothing remains of a move begun by interpolateBoAnimPos.
  hero.m_iPoseDuration = 0;
  return 0;
}

int InterpolateBoAnimPos(lua_State* state)
{
  CKestrune_Bo& hero = GetHero();
  // A held pose already has its starting point in m_PosePosition. In any other mode, a move still
  // under way included, the start is taken from where the body is now.
  if (hero.m_iPoseMode != CKestrune_Bo::Pose_Held)
    hero.m_PosePosition = HeroBodyPosition();
  hero.m_iPoseStart = GetGameState().GetGameClockFrames();
  hero.m_iPoseDuration = ScriptFramesOfMs(ArgInteger(state, 1));
  // The velocity is zeroed first, so it stays zero when there is no ball or the ball has no body.
  // Otherwise it is scaled like positions: 2 in Box2D units becomes 200.
  hero.m_PoseBallVelocity = CVector2{};
  if (CObject_Ball* ball = CKestrune_Bo::GetMainBall(); ball && ball->m_pBody)
  {
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    hero.m_PoseBallVelocity = CVector2{v.x * 100.0f, v.y * 100.0f};
  }
  hero.m_iPoseMode = CKestrune_Bo::Pose_Moving;
  return 0;
}

int GetBoMarker(lua_State* state)
{
  const char* actionName = ArgText(state, 1);
  const char* markerName = ArgText(state, 2);
  const int32_t action = FindHeroAction(actionName);
  if (action < 0)
  {
    CKestrune::ShowError("getBoMarker: Couldn't find action '%s'", actionName ? actionName : "");
    lua_pushinteger(state, 0);
    return 1;
  }
  for (const CAnimMarker& marker : HeroAnim()->m_lActions[static_cast<size_t>(action)].m_lMarkers)
  {
    if (markerName && marker.m_sName == markerName)
    {
      // A marker frame lasts two ticks of 1/60 s. Frame 15 is 30 ticks, and 30 * 1000 / 60 gives
      // 500 ms.
      lua_pushinteger(state, TicksToMs(2 * marker.m_iFrame));
      return 1;
    }
  }
  CKestrune::ShowError("getBoMarker: Couldn't find marker '%s' on action '%s'", markerName ? markerName : "",
                       actionName ? actionName : "");
  // A missing marker gives -1000 / 60, which integer division cuts to -16, while a missing action
  // gives 0. A negative result thus tells a script that the action exists but the marker does not.
  lua_pushinteger(state, TicksToMs(-1));
  return 1;
}

int GetBoAnimDuration(lua_State* state)
{
  const char* name = ArgText(state, 1);
  const int32_t action = FindHeroAction(name);
  if (action < 0)
  {
    CKestrune::ShowError("getBoAnimDuration: Couldn't find action '%s'", name ? name : "");
    lua_pushinteger(state, 0);
    return 1;
  }
  // The length is counted in the same two-tick frames as the markers: 45 frames are 90 ticks, or
  // 1500 ms.
  lua_pushinteger(state, TicksToMs(2 * HeroAnim()->m_lActions[static_cast<size_t>(action)].m_iLength));
  return 1;
}

int PlayAnim(lua_State* state)
{
  CObject_Special_Npc* character = Character(ScriptObject(state));
  const char* name = ArgText(state, 1);
  // A script object that is no NPC, or an NPC without a usable animation, is passed over without
  // an error, unlike in setAnimObject.
  if (!character || !character->m_Anim.IsUsable())
    return 0;
  int32_t length = 0;
  character->m_Anim.PlayByName(length, name ? name : "", character->Clock(), character, character->RealTime(),
                               kNpcBlendTicks);
  return 0;
}

int SetAnimHold(lua_State* state)
{
  CObject_Special_Npc* character = Character(ScriptObject(state));
  const char* name = ArgText(state, 1);
  if (!character || !character->m_Anim.IsUsable())
    return 0;
  character->m_Anim.SetHoldByName(name ? name : "", character->Clock(), character, character->RealTime(),
                                  kNpcBlendTicks);
  return 0;
}

int SetAnimObject(lua_State* state)
{
  CObject_Special_Npc* character = Character(ScriptObject(state));
  if (!character)
  {
    CKestrune::ShowError("setAnimObject() was called on something else than an NPC");
    return 0;
  }
  character->SetAnimObject(ArgText(state, 1));
  return 0;
}

int PushBall(lua_State* state)
{
  const b2Vec2 impulse(static_cast<float>(lua_tonumber(state, 1)), static_cast<float>(lua_tonumber(state, 2)));
  // A NaN or an infinity would spread from the impulse into the ball's velocity and position, so
  // such a push is dropped before it is queued.
  if (!std::isfinite(impulse.x) || !std::isfinite(impulse.y))
    return 0;
  // The ball is looked up when the push lands: by then it may be gone.
  ChangeWorldAfterStep(state, "pushBall", [impulse](CObject_Script* script) {
    // This is the ball of the script's own level, not the one GetMainBall gives to the hero's
    // functions.
    CLevel* level = LevelOf(script);
    CObject* ball = level ? level->m_pMainBall : nullptr;
    b2Body* body = ball ? ball->m_pBody : nullptr;
    // Box2D applies impulses only to dynamic bodies. The push acts at the body's origin, and the
    // last argument wakes a sleeping ball.
    if (body && body->GetType() == b2_dynamicBody)
      body->ApplyLinearImpulse(impulse, body->GetPosition(), true);
  });
  return 0;
}

int GetBallSkin(lua_State* state)
{
  lua_pushinteger(state, GetProgress().m_iBallSkin);
  return 1;
}

// The skin is set on the ball itself, so without a main ball the call has no effect. getBallSkin
// reads the number from the progress instead.
int SetBallSkin(lua_State* state)
{
  if (CObject_Ball* ball = CKestrune_Bo::GetMainBall())
    ball->SetSkin(ArgInteger(state, 1));
  return 0;
}

// ---- Screens, menus, video and the overlay -----------------------------------

int ShowSplashScreen(lua_State* state)
{
  const char* name = ArgText(state, 1);
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // A refused name or a missing handler leaves the splash image that is already showing.
  if (!CheckResourceName("showSplashScreen", name) || !handler)
    return 0;
  CKestrune_UI& ui = GetKestruneUI();
  ui.m_spSplashImage = GetImageResource(*handler, name, kSplashImageFlags);
  return 0;
}

int HideSplashScreen(lua_State* state)
{
  (void)state;
  GetKestruneUI().ReleaseSplash();
  return 0;
}

int ShowTimer(lua_State* state)
{
  CLevel* level = LevelOf(ScriptObject(state));
  const char* name = ArgText(state, 1);
  // The second argument must be a real string: a number is refused here, though ArgText would
  // accept one.
  if (!level || !name || lua_type(state, 2) != LUA_TSTRING)
    return 0;
  CObject* countdown = level->FindObjectByScriptName(name);
  if (!countdown || countdown->m_iKind != kKindCountdown)
    return 0;
  const char* key = lua_tostring(state, 2);
  CLocalization* localization = GetSignLocalization();
  // Without a localization the key itself is shown as the label.
  const char* label = localization ? localization->GetText(kTextUi, key) : key;
  GetHud().m_Timer.Set(countdown, label);
  return 0;
}

int FadeOutTimer(lua_State* state)
{
  (void)state;
  GetHud().m_Timer.FadeOut(GetGameState().m_iTickCounter);
  return 0;
}

int SetHealthBar(lua_State* state)
{
  CLevel* level = LevelOf(ScriptObject(state));
  const char* name = ArgText(state, 1);
  const int32_t tick = GetGameState().m_iTickCounter;
  // An empty or missing name clears the bar. This is decided before the level is needed, so
  // clearing works without one.
  if (!name || !*name)
  {
    GetHud().m_HealthBar.Set(nullptr, nullptr, tick);
    return 0;
  }
  // Without a level the counter is null and the error below ends the call, which is why the level
  // can be used unchecked for the second name.
  CObject* counter = level ? level->FindObjectByScriptName(name) : nullptr;
  if (!counter)
  {
    CKestrune::ShowError("setHealthBar() called for name '%s', which does not exist", name);
    return 0;
  }
  if (counter->m_iKind != kKindCounter)
  {
    CKestrune::ShowError("setHealthBar() called for name '%s', which is not a Counter", name);
    return 0;
  }
  const char* secondName = ArgText(state, 2);
  // The second object is optional: a name that is absent or not found gives null, without an
  // error.
  CObject* second = secondName && *secondName ? level->FindObjectByScriptName(secondName) : nullptr;
  GetHud().m_HealthBar.Set(counter, second, tick);
  return 0;
}

// This only adds an item and returns at once, so a script adds its items one by one and then calls
// customMenuShow, which opens the menu and suspends.
int CustomMenuAdd(lua_State* state)
{
  const char* label = ArgLuaGameText(state, 1, "customMenuAdd", true);
  GetPauseMenu().AddCustomItem(label ? label : "");
  return 0;
}

int CustomMenuShow(lua_State* state)
{
  CObject_Script& object = RequireOwnThread(state);
  GetPauseMenu().ShowCustomMenu(&object);
  return Suspend(state);
}

int ShowMainMenu(lua_State* state)
{
  CObject_Script& object = RequireOwnThread(state);
  // A start screen that starts beside the level in play (its neighbour on
  // the world map, after a save was loaded there) leaves that game running.
  const CLevel* current = GetGameState().m_spCurrentLevel.get();
  const CLevel* pending = GetLevelHandler().m_spPendingLevel.get();
  // Returning 0 here lets the script run on without opening a menu or suspending. With no current
  // level, as at the start of the program, the test fails and the menu is opened.
  if (current && object.m_pLevel && object.m_pLevel != current && object.m_pLevel != pending)
    return 0;
  // A start screen restarted in place (by an edit or a save) keeps the game
  // that was running on it, once.
  if (object.m_pLevel && object.m_pLevel->m_bRestartedInPlace && !GetPauseMenu().m_bMainMenuMode)
  {
    // Clearing the flag makes the exception hold for one call only; the next showMainMenu from
    // this level opens the menu.
    object.m_pLevel->m_bRestartedInPlace = false;
    return 0;
  }
  GetPauseMenu().OpenMainMenu(&object);
  return Suspend(state);
}

// The script is not suspended; it runs on as soon as the video has been handed to the frontend.
int PlayVideo(lua_State* state)
{
  const char* name = ArgText(state, 1);
  if (CheckResourceName("playVideo", name))
    GetFrontend().PlayVideo(name);
  return 0;
}

int ShowCredits(lua_State* state)
{
  CObject_Script& object = RequireOwnThread(state);
  CFrontend& frontend = GetFrontend();
  frontend.StartCredits(static_cast<float>(lua_tonumber(state, 1)), false, &object);
  // The duration is asked for after StartCredits has received its argument. The end is counted on
  // m_iTickCounter with true as the second argument, whereas FadeOverlay waits on the game clock
  // with false; the clock and the flag must be kept in step.
  object.WaitUntil(GetGameState().m_iTickCounter + frontend.m_Credits.Duration(), true);
  return Suspend(state);
}

int AllowSkipCredits(lua_State* state)
{
  (void)state;
  GetFrontend().m_Credits.m_bSkippable = true;
  return 0;
}

// The three overlay functions share this. The fade and the wait use the same frame count, so the
// script is due again when the fade's time is up.
int FadeOverlay(lua_State* state, int32_t colourMode, bool toFull)
{
  CObject_Script& object = RequireOwnThread(state);
  CGameState& game = GetGameState();
  const int32_t frames = ScriptFramesOfMs(ArgInteger(state, 1));
  game.FadeScreen(colourMode, toFull, frames);
  object.WaitUntil(game.GetGameClockFrames() + frames, false);
  return Suspend(state);
}

int FadeInOverlayWhite(lua_State* state) { return FadeOverlay(state, CScreenFade::Mode_White, true); }
int FadeInOverlayBlack(lua_State* state) { return FadeOverlay(state, CScreenFade::Mode_Black, true); }
// The colour of the last fade is used again, so a white overlay fades out from white and a black
// one from black.
int FadeOutOverlay(lua_State* state) { return FadeOverlay(state, GetGameState().m_ScreenFade.m_iColourMode, false); }

// ---- Sound -------------------------------------------------------------------

int PlaySound(lua_State* state)
{
  CObject_Script* object = ScriptObject(state);
  const char* name = ArgText(state, 1);
  if (object && CheckResourceName("playSound", name))
    object->PostSoundEvent(name);
  return 0;
}

// Whether the game object is one of the level's objects or emitters.
bool IsLevelSoundObject(const CLevel& level, AkGameObjectID id)
{
  for (const CKestrune_SoundHandler::CEntry& entry : level.m_SoundHandler.m_lObjects)
  {
    // The id is widened as a signed number before it becomes unsigned, so an id of -2 is compared
    // as 0xFFFFFFFFFFFFFFFE.
    if (static_cast<AkGameObjectID>(static_cast<int64_t>(entry.m_iId)) == id)
      return true;
  }
  for (const CKestrune_SoundHandler::CEmitter& emitter : level.m_SoundHandler.m_lEmitters)
  {
    if (static_cast<AkGameObjectID>(static_cast<int64_t>(emitter.m_iId)) == id)
      return true;
  }
  return false;
}

int KillSound(lua_State* state)
{
  CLevel* level = LevelOf(ScriptObject(state));
  const char* name = ArgText(state, 1);
  if (!SoundIsOn() || !level || !CheckResourceName("killSound", name))
    return 0;
  // Wwise knows an event by a number made from its name. The loops below go through the active
  // game objects, then through what plays on each, and stop the entries whose event has that
  // number.
  const AkUniqueID event = AK::SoundEngine::GetIDFromString(name);
  AkGameObjectsList objects;
  if (AK::SoundEngine::Query::GetActiveGameObjects(objects) != AK_Success)
    return 0;
  for (AkUInt32 i = 0; i < objects.Length(); ++i)
  {
    // Only what plays on this level's objects: another level's sounds and
    // the global music are not the script's to stop.
    if (!IsLevelSoundObject(*level, objects[i]))
      continue;
    AkPlayingID ids[kMaxPlayingIds];
    // The count goes in as the buffer's capacity and comes back as the number of ids, so it must
    // be set again for each object.
    AkUInt32 count = kMaxPlayingIds;
    if (AK::SoundEngine::Query::GetPlayingIDsFromGameObject(objects[i], count, ids) != AK_Success)
      continue;
    for (AkUInt32 n = 0; n < count && n < kMaxPlayingIds; ++n)
    {
      if (AK::SoundEngine::Query::GetEventIDFromPlayingID(ids[n]) == event)
        AK::SoundEngine::StopPlayingID(ids[n], 0, AkCurveInterpolation_Linear);
    }
  }
  // The query allocated this array, so it is given back to the same pool. The loop skips objects
  // with continue and does not return, so this point is reached whenever the query succeeded.
  if (objects.Data())
    AK::MemoryMgr::Free(g_DefaultPoolId, objects.Data());
  return 0;
}

int PlayMusic(lua_State* state)
{
  (void)state;
  CKestrune::ShowError("playMusic is depricated");
  return 0;
}

int PauseMusic(lua_State* state)
{
  // Only a real number other than 0 pauses. Zero, no argument or the text "1" leads to the second
  // half, which posts the current music's event again, if a name is stored.
  if (lua_type(state, 1) == LUA_TNUMBER && ArgInteger(state, 1) != 0)
  {
    if (SoundIsOn())
      AK::SoundEngine::PostEvent(kPauseMusicEvent, kGlobalSoundObject);
    return 0;
  }
  if (g_pKestrune && !g_pKestrune->m_Config.m_sCurrentMusic.empty())
    g_pKestrune->PostGlobalSoundEvent(g_pKestrune->m_Config.m_sCurrentMusic.c_str());
  return 0;
}

struct CFunction
{
  const char* m_pName;
  lua_CFunction m_pfnFunction;
};

// A function can be called from Lua only if it has a row here; the text is the exact,
// case-sensitive global name.
const CFunction kFunctions[] = {
  {"dialogBegin", &DialogBegin},
  {"dialogSpeak", &DialogSpeak},
  {"dialogLine", &DialogLine},
  {"dialogChoice", &DialogChoice},
  {"dialogEnd", &DialogEnd},
  {"dialogTestAll", &DialogTestAll},
  {"showExclamation", &ShowExclamation},
  {"boEnable", &BoEnable},
  {"boPush", &BoPush},
  {"setBoSide", &SetBoSide},
  {"isFacingRight", &IsFacingRight},
  {"playBoAnim", &PlayBoAnim},
  {"clearBoAnim", &ClearBoAnim},
  {"setBoAnimHold", &SetBoAnimHold},
  {"lockBoAnimPos", &LockBoAnimPos},
  {"interpolateBoAnimPos", &InterpolateBoAnimPos},
  {"getBoMarker", &GetBoMarker},
  {"getBoAnimDuration", &GetBoAnimDuration},
  {"playAnim", &PlayAnim},
  {"setAnimHold", &SetAnimHold},
  {"setAnimObject", &SetAnimObject},
  {"pushBall", &PushBall},
  {"getBallSkin", &GetBallSkin},
  {"setBallSkin", &SetBallSkin},
  {"showSplashScreen", &ShowSplashScreen},
  {"hideSplashScreen", &HideSplashScreen},
  {"showTimer", &ShowTimer},
  {"fadeOutTimer", &FadeOutTimer},
  {"setHealthBar", &SetHealthBar},
  {"customMenuAdd", &CustomMenuAdd},
  {"customMenuShow", &CustomMenuShow},
  {"showMainMenu", &ShowMainMenu},
  {"playVideo", &PlayVideo},
  {"showCredits", &ShowCredits},
  {"allowSkipCredits", &AllowSkipCredits},
  {"fadeInOverlayWhite", &FadeInOverlayWhite},
  {"fadeInOverlayBlack", &FadeInOverlayBlack},
  {"fadeOutOverlay", &FadeOutOverlay},
  {"playSound", &PlaySound},
  {"killSound", &KillSound},
  {"playMusic", &PlayMusic},
  {"pauseMusic", &PauseMusic},
};
} // namespace

// Setting a global pops the function just pushed, so the Lua stack is left as it was found. A
// global that already has one of these names is replaced.
void RegisterCharacterScriptFunctions(lua_State* state)
{
  for (const CFunction& function : kFunctions)
  {
    lua_pushcfunction(state, function.m_pfnFunction);
    lua_setglobal(state, function.m_pName);
  }
}
