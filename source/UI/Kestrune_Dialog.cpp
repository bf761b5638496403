/*
 * Runs a conversation between the hero and a speaker object: freezes play, reveals text in a box
 * bit by bit, offers a left or right choice and puts play back afterwards. Start sets the speaker,
 * which PlayLine requires; Render draws the current line and marks it complete; Advance finishes
 * the reveal, moves to the line's next part or hands the choice to the suspended script; End
 * undoes what Start did. These steps share m_iLineStart, which holds the tick the reveal began and
 * is 0 once the line is complete. Texts come from string tables by key, with bracketed variables
 * filled in from the save state.
 */
#include "UI/Kestrune_Dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <box2d/box2d.h>

#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Objects/Kestrune_ObjectGuideSign.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectPolisher.h"
#include "Objects/Kestrune_ObjectSpecials.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "UI/Kestrune_FontFormatter.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/StringTable.h"

namespace
{
constexpr AkGameObjectID kDialogSoundObject = 1;
constexpr int32_t kKindLockBasic = 16;
constexpr Color32 kChoiceColour = 0xFFE1E1E1;
constexpr uint32_t kChoiceTextFlags = 0x480;
constexpr int32_t kHeroBlendTicks = 10;
// The party-horn glyph: the prompt to continue.
constexpr int kPartyHornGlyph = 0;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundAway(float value) { return static_cast<int>(std::lround(value)); }

int32_t Now() { return GetGameState().m_iTickCounter; }

// Falls back to the sound object in g_GameServices when there is no application object; a missing
// sound object counts as off.
bool SoundOn()
{
  const CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : g_GameServices.m_pSound;
  return sound && !sound->m_bSoundOff;
}

void PostDialogSound(uint32_t event)
{
  if (SoundOn())
    AK::SoundEngine::PostEvent(event, kDialogSoundObject);
}

// The kind is checked before the static_cast, so null or another kind gives null and callers can
// use the result as the test for "the speaker is a character".
CObject_Special_Npc* AsCharacter(CObject* object)
{
  return object && object->m_iKind == kObjectKindNpc ? static_cast<CObject_Special_Npc*>(object) : nullptr;
}

// Wider than AsCharacter: characters and plain script objects both carry the suspend state and the
// line memory used here.
CObject_Script* AsScript(CObject* object)
{
  return object && (object->m_iKind == kObjectKindNpc || object->m_iKind == kObjectKindScript)
           ? static_cast<CObject_Script*>(object)
           : nullptr;
}

// Null when there is no localization or the table is not loaded, so callers must test the result.
CStringTable* DialogTable(bool translated)
{
  CLocalization* localization = GetSignLocalization();
  if (!localization)
    return nullptr;
  CStringTableRes* table = (translated ? localization->m_aspTranslated : localization->m_aspEnglish)[kTextDialog].get();
  return table ? &table->m_Table : nullptr;
}

const char* DialogText(const std::string& key)
{
  CLocalization* localization = GetSignLocalization();
  return localization ? localization->GetText(kTextDialog, key.c_str()) : "";
}

CImageD3D* PartyHornGlyph()
{
  CImageD3D* glyph = GetRenderResources().m_aspGlyphs[kPartyHornGlyph].get();
  return glyph && glyph->IsCreated() && glyph->m_iWidth > 0 ? glyph : nullptr;
}

CImageD3D* ChoiceBackground()
{
  for (int i = 0; i < kRenderImageCount; ++i)
    if (strcmp(kRenderImageRows[i].m_pName, "ui/dialog_bkg_choice") == 0)
    {
      CImageD3D* image = GetRenderResources().m_aspImages[i].get();
      return image && image->IsCreated() ? image : nullptr;
    }
  return nullptr;
}

// Without an application object there is no setting to read, and the HUD counts as enabled.
bool HudEnabled() { return !g_pKestrune || g_pKestrune->m_Config.m_bVideoHudEnabled; }

// Scales the alpha in the top byte and keeps the colour bits. With opacity 0.5, 0xFFE1E1E1 has
// alpha 255 * 0.5 = 127.5, rounded to 128, giving 0x80E1E1E1.
Color32 WithOpacity(Color32 colour, float opacity)
{
  const float alpha = static_cast<float>(colour >> 24) * std::clamp(opacity, 0.0f, 1.0f);
  return (static_cast<Color32>(RoundAway(alpha)) << 24) | (colour & 0x00FFFFFFu);
}

// Render sets this from its argument before drawing, so the drawing helpers below and
// RenderChoices fade together without passing the value along.
float g_fOpacity = 1.0f;

// DrawImage places an image by its centre, so the top left corner is converted first: an image 200
// wide at left 100 and scale 1 gets centre x 200.
void DrawAt(std::vector<CImageD3D*>& scratch, CImageD3D& image, float left, float top, float scale)
{
  const CVector2 centre{left + static_cast<float>(image.m_iWidth) * scale * 0.5f,
                        top + static_cast<float>(image.m_iHeight) * scale * 0.5f};
  DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, WithOpacity(0xFFFFFFFF, g_fOpacity), &image),
            CVector2{scale, scale}, 0.0f);
}

void DrawGlyphCentred(std::vector<CImageD3D*>& scratch, CImageD3D& glyph, float x, float y, float scale)
{
  DrawImage(scratch, CVector2{x, y}, CDrawParams(DrawMode_Alpha, WithOpacity(0xFFFFFFFF, g_fOpacity), &glyph),
            CVector2{scale, scale}, 0.0f);
}

// The last segment's offset plus one line height. With a scaled line height of 40 and the last
// segment at y 60 the result is 100. The index is clamped because the count may exceed the
// segments stored.
float TextHeight(const CFontFormatter& formatter, float scale)
{
  if (formatter.m_iCount <= 0)
    return 0.0f;
  const CFontBase* font = GetFormattedTextFont();
  return (font ? static_cast<float>(font->m_iLineHeight) * scale : 0.0f) +
         formatter.m_aSegments[std::min(formatter.m_iCount, CFontFormatter::kMaxSegments) - 1].m_fY;
}

// The speaker's pair for the line: its index in the memory, or -1.
int32_t FindLinePair(const CDialogLineMemory& memory, int32_t id)
{
  for (int32_t i = 0; i < CDialogLineMemory::kPairs; ++i)
    if (memory.m_aiLineIds[i] == id)
      return i;
  return -1;
}

void FormatInt(char (&out)[256], int32_t value) { snprintf(out, sizeof(out), "%i", value); }

// The use-prompt kinds whose prompt a dialog takes down while it runs.
bool PromptGoesForDialog(int32_t kind)
{
  // Start takes the prompt down through BallLeaves for these kinds; a partner of another kind
  // keeps its prompt during the dialog.
  switch (kind)
  {
    case kKindTriggerUse:
    case kKindTriggerPartyhorn:
    case kKindPickupCollectible:
    case kKindBallPolisher:
    case kKindChest:
    case kKindBeacon:
    case kKindGuideSign:
    case kKindGuideSignPopup:
      return true;
    default:
      return false;
  }
}

// The sign popup is the one prompt kind outside the use-trigger family: its
// contact handlers are its ball enter and leave.
void BallLeaves(CObject& partner, CObject* ball)
{
  if (partner.m_iKind == kKindGuideSignPopup)
    partner.EndContact(ball, nullptr);
  else if (auto* trigger = dynamic_cast<CObject_Trigger_Use*>(&partner))
    trigger->OnBallLeave(ball, nullptr);
}

void BallEnters(CObject& partner, CObject* ball, b2Contact* contact)
{
  if (partner.m_iKind == kKindGuideSignPopup)
    partner.BeginContact(ball, contact);
  else if (auto* trigger = dynamic_cast<CObject_Trigger_Use*>(&partner))
    trigger->OnBallEnter(ball, contact);
}

// A touching contact of the body with one of the ball's fixtures, or null.
b2Contact* TouchingContact(const b2Body* body, const b2Body* ballBody)
{
  // Box2D also lists contacts whose bounding boxes merely overlap, hence the IsTouching test. The
  // ball may be on either side of the contact, so both fixtures are compared.
  if (!body || !ballBody)
    return nullptr;
  for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    if (contact->IsTouching() &&
        (contact->GetFixtureA()->GetBody() == ballBody || contact->GetFixtureB()->GetBody() == ballBody))
      return contact;
  }
  return nullptr;
}

// A hero on a grab point's tongue lets go as at a flipper release, without
// its "onrelease" and course: the ball is no longer held and the cooldown
// keeps the point from catching the ball that rests in its range.
void LetGoOfGrabPoint(CKestrune_Bo& hero)
{
  CObject_Ball* ball = CKestrune_Bo::GetMainBall();
  if (!ball || !ball->m_pHolder || ball->m_pHolder->m_iKind != kKindSpecialGrabPoint)
    return;
  // The pending state counts too, so a hero about to hang is released as well as one already
  // hanging.
  if (hero.m_iState != CKestrune_Bo::State_GrabHang && hero.m_iPendingState != CKestrune_Bo::State_GrabHang)
    return;
  if (auto* grab = dynamic_cast<CObject_Special_GrabPoint*>(ball->m_pHolder))
  {
    grab->Release();
    // The release tick starts the cooldown; without it the ball, still in range, could be caught
    // again at once.
    grab->m_iLastReleaseTick = GetGameState().m_iTickCounter;
  }
  ball->m_pHolder = nullptr;
  ball->m_iCaptureTick = 0;
}
} // namespace

// ---- Keys and texts -----------------------------------------------------------

bool CKestrune_Dialog::GetLineKey(char (&key)[kDialogKeyBuffer], const std::string& name, int32_t id, int32_t counter)
{
  // The first part has no letter and later parts start at 'b': name "intro" with id 12 gives
  // "intro_12" for counter 0, "intro_12b" for 1 and "intro_12c" for 2. snprintf returns the length
  // it wanted to write, so a result of kDialogKeyBuffer or more means the key was cut off.
  const int written = snprintf(key, sizeof(key), "%s_%i", name.c_str(), id);
  if (counter <= 0)
    return written >= 0 && written < kDialogKeyBuffer;
  const size_t length = strlen(key);
  if (written < 0 || length >= kDialogKeyBuffer - 1)
  {
    // No room for the part's letter: the key stays as it is.
    ReportAssert("source/UI/Kestrune_Dialog", __LINE__);
    return false;
  }
  key[length] = static_cast<char>('a' + counter);
  key[length + 1] = 0;
  return true;
}

// Tries the translated table first and then the English one for the same variant, so a translation
// that lacks a variant shows the English text. An empty text counts as missing; null means neither
// table has one.
const char* CKestrune_Dialog::LookUpVariant(const char* key, int32_t variant)
{
  for (bool translated : {true, false})
    if (const CStringTable* table = DialogTable(translated))
      if (const char* text = table->GetNth(key, variant); text && *text)
        return text;
  return nullptr;
}

CObject_Script* CKestrune_Dialog::GetSpeakerScript() const { return AsScript(m_pSpeaker); }

// Being suspended is not enough: a script with its own m_bWaiting set does not count as waiting
// for the dialog.
bool CKestrune_Dialog::IsWaiting() const
{
  const CObject_Script* script = GetSpeakerScript();
  return script && script->IsSuspended() && !script->m_bWaiting;
}

// The repeat count that PlayLine keeps for the line doubles as the index of its text variant.
// Without a script, or once the line has dropped out of the memory, the first variant is used.
int32_t CKestrune_Dialog::CurrentVariant() const
{
  const CObject_Script* script = GetSpeakerScript();
  if (!script)
    return 0;
  const int32_t pair = FindLinePair(script->m_DialogLines, m_iLineId);
  return pair < 0 ? 0 : script->m_DialogLines.m_aiRepeats[pair];
}

std::string CKestrune_Dialog::GetLineText() const
{
  std::string text;
  GetLineText(text);
  return text;
}

// Line id 0 means text given directly through Speak; other ids go through the string tables. The
// output is cleared first, so a missing text or an overlong key leaves it empty. Render passes the
// same member string on each call, which lets its storage be reused.
void CKestrune_Dialog::GetLineText(std::string& out) const
{
  out.clear();
  if (m_iLineId == 0)
  {
    SubstituteTextVariables(m_sDirectText, out);
    return;
  }
  char key[kDialogKeyBuffer];
  if (!GetLineKey(key, m_sName, m_iLineId, m_iLineCounter))
    return;
  if (const char* text = LookUpVariant(key, CurrentVariant()))
  {
    out.assign(text);
    SubstituteVariablesInPlace(out);
  }
}

// ---- Lifecycle ------------------------------------------------------------------

void CKestrune_Dialog::Reset()
{
  // Covers the speaker, the partner and the line state, but not m_TextImage, the choice,
  // m_iTestIndex or m_bPartnerIsUseFocus. Start and End release the image themselves, and End
  // clears the test index.
  m_pSpeaker = nullptr;
  m_pPartner = nullptr;
  m_sName.clear();
  m_sDirectText.clear();
  m_iLineStart = 0;
  m_iLineId = 0;
  m_iLineCounter = 0;
  m_iDrawnCharacters = 0;
  // -1 means no speech sound has been posted for the line, which lets Render post one.
  m_iSpeechId = -1;
  m_lInlineImages.clear();
  m_bTalking = false;
}

// Order matters here: Reset must run before the speaker and partner are stored, as it clears both.
// What is stopped or locked below has its counterpart in End, so a change to one needs the other
// looked at too.
void CKestrune_Dialog::Start(CObject* speaker, CObject* partner, const char* name)
{
  CGameState& state = GetGameState();
  GetQuestProgress().m_Notification.Clear();
  GetHud().m_Banner.CutShort(g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0);
  Reset();
  m_TextImage.Release();
  m_pSpeaker = speaker;
  m_pPartner = partner;
  m_sName = name ? name : "";
  // Stored before BallLeaves runs, since taking the prompt down may change the use focus;
  // RestoreUsePrompt needs the earlier answer. The null test keeps a missing partner from matching
  // an empty focus.
  m_bPartnerIsUseFocus = partner && partner == state.m_UseFocus.m_pFocus;
  if (m_bPartnerIsUseFocus && PromptGoesForDialog(partner->m_iKind))
    BallLeaves(*partner, CKestrune_Bo::GetMainBall());

  if (CObject_Special_Npc* character = AsCharacter(speaker))
    character->BeginDialogAnim();

  CKestrune_Bo& hero = state.m_Hero;
  // A hero in State_Inside gets no animation or state change, and the level's output is not fired.
  if (hero.m_iState != CKestrune_Bo::State_Inside)
  {
    LetGoOfGrabPoint(hero);
    // If he is already in the dialogue state, as when the test walk starts one dialog after
    // another, the entry animation does not play again.
    if (hero.m_iState != CKestrune_Bo::State_Dialogue)
    {
      const bool item = speaker && speaker->m_iKind == kKindPickupItem;
      int32_t length = 0;
      if (AsCharacter(speaker))
      {
        hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_EnterDialogue], kHeroBlendTicks,
                        kHeroBlendTicks);
        // The hold is the idle pose that follows the entry action for as long as the dialog lasts.
        hero.m_Queue.SetHold(hero.m_aiActions[CKestrune_Bo::Action_IdleDialogue], state.m_iGameClock, 1.0f,
                             kHeroBlendTicks);
      }
      else if (item)
      {
        hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_PickupStart], kHeroBlendTicks, kHeroBlendTicks);
        hero.m_Queue.SetHold(hero.m_aiActions[CKestrune_Bo::Action_HoldPickupIdle], state.m_iGameClock, 1.0f,
                             kHeroBlendTicks);
      }
      // Set for other speakers as well, such as signs, which have no animation of their own here.
      hero.m_iState = CKestrune_Bo::State_Dialogue;
    }
    CLevel* level = g_GameServices.m_pCurrentLevel;
    if (level && level->m_pLevelInfo && level->m_iActivityState == kLevelCurrent)
      level->m_pLevelInfo->FireOutput("onbo_dialog", 0, 0, nullptr);
  }

  PostDialogSound(kDialogStartSound);

  // A hero steered to the object he uses must still reach it.
  if (!hero.m_pUseApproach)
  {
    // A collectible stops time with a slow motion request of scale 0 instead of locking the ball.
    // End picks between the two by the same speaker kind and releases under the same key.
    if (speaker && speaker->m_iKind == kKindPickupCollectible)
      state.m_SlowMotion.Request(0.0f, kDialogSlowMotionKey, state.m_SlowMotion.m_fCurrentScale > 0.0f, false);
    else
      state.LockBall(true);
  }
  LogPrintF("Dialog '%s' started", 1, m_sName.c_str());
}

// Shows a given text without a table lookup. Setting the line id to 0 makes GetLineText use
// m_sDirectText, and the new start tick begins the reveal again.
void CKestrune_Dialog::Speak(const char* text)
{
  m_lInlineImages.clear();
  m_sDirectText = text ? text : "";
  m_iLineStart = Now();
  m_iLineId = 0;
  m_iDrawnCharacters = 0;
  m_TextImage.Release();
}

// Begins a numbered line of the current dialog and picks its text variant. An id of 0 or less is
// shown in the box as an error text; without a speaker nothing is played.
void CKestrune_Dialog::PlayLine(int32_t id, bool instant)
{
  if (id <= 0)
  {
    Speak(("Invalid dialog-id " + std::to_string(id)).c_str());
    return;
  }
  if (!m_pSpeaker)
  {
    CKestrune::ShowError("Dialog line played outside of dialog-mode");
    return;
  }
  m_lInlineImages.clear();
  m_iLineCounter = 0;
  m_iChoice = 0;
  m_iDrawnCharacters = 0;
  m_iLineId = id;
  m_asChoices[0].clear();
  m_asChoices[1].clear();
  m_iLineCompleteFrame = 0;
  m_iChoiceChangeFrame = 0;
  // Dropping the image makes Render build a fresh panel; the old line's characters would otherwise
  // stay in it.
  m_TextImage.Release();
  CObject_Special_Npc* character = AsCharacter(m_pSpeaker);
  // Forgetting the playing id lets Render post the new line's speech even while the last one is
  // still sounding.
  if (character && character->m_bAllowStackedSpeech)
    m_iSpeechId = -1;

  char key[kDialogKeyBuffer];
  const bool keyFits = GetLineKey(key, m_sName, id, 0);
  // Counts repeats per line. A line with two variants plays variant 0, then 1; the third time,
  // variant 2 is not found and the count goes back to 0.
  if (CObject_Script* script = GetSpeakerScript())
  {
    CDialogLineMemory& memory = script->m_DialogLines;
    int32_t pair = FindLinePair(memory, id);
    if (pair >= 0)
      ++memory.m_aiRepeats[pair];
    else
    {
      // The memory is a ring: when it is full, a new line overwrites the pair stored longest ago,
      // and that line will begin again at its first variant.
      pair = memory.m_iNext;
      memory.m_aiLineIds[pair] = id;
      memory.m_aiRepeats[pair] = 0;
      memory.m_iNext = (memory.m_iNext + 1) % CDialogLineMemory::kPairs;
    }
    // Past the last variant the line starts over.
    if (!keyFits || !LookUpVariant(key, memory.m_aiRepeats[pair]))
      memory.m_aiRepeats[pair] = 0;
  }
  // An instant line keeps the earlier start tick. After Start or a completed line that is 0, so
  // the line counts as complete and Render measures its character budget from tick 0.
  if (!instant)
    m_iLineStart = Now();
  // During the test walk (m_iTestIndex of 0 or more) lines are shown without the talk animation.
  if (character && m_iTestIndex < 0 && keyFits)
    PlayTalkAnim(key);
  PostDialogSound(kDialogLineSound);
  LogPrintF("Dialog line %s", 1, keyFits ? key : m_sName.c_str());
}

// The animation list is looked up under the same key as the text, but always at index 0, so text
// variants share one list. Without a table the character is handed null.
void CKestrune_Dialog::PlayTalkAnim(const char* key)
{
  CObject_Special_Npc* character = AsCharacter(m_pSpeaker);
  if (!character)
    return;
  const char* list = nullptr;
  if (const CStringTableRes* table = m_spAnimTable.get())
    list = table->m_Table.GetNth(key, 0);
  character->PlayDialogAnim(list);
  m_bTalking = true;
}

// Choosing the side already selected does nothing, so the sound and the size change do not start
// over while a direction is held.
void CKestrune_Dialog::SelectChoice(bool left)
{
  const int32_t choice = left ? 0 : 1;
  if (choice == m_iChoice)
    return;
  m_iChoice = choice;
  PostDialogSound(kDialogChoiceSound);
  m_iChoiceChangeFrame = Now();
}

// Zeroing the start tick marks the line complete and also makes Render's next character budget the
// whole tick count, which brings out the rest of the text. The completion tick starts the pop-in
// of the choices.
void CKestrune_Dialog::CompleteLine(int32_t now)
{
  m_iLineStart = 0;
  if (CObject_Special_Npc* character = AsCharacter(m_pSpeaker))
    character->CancelAnimTimers();
  m_bTalking = false;
  m_iLineCompleteFrame = now;
}

// Handles one press to continue. While text is being revealed, the press only completes it;
// otherwise the next lettered part is shown, and after the last part the script is resumed or the
// dialog ends. Without a line, or during the test walk, it does nothing.
void CKestrune_Dialog::Advance()
{
  if ((m_iLineId == 0 && m_sDirectText.empty()) || m_iTestIndex >= 0)
    return;
  const int32_t now = Now();
  if (m_iLineStart != 0)
  {
    CompleteLine(now);
    PostDialogSound(kDialogLineSound);
    return;
  }
  m_TextImage.Release();
  if (m_iLineId != 0)
  {
    char key[kDialogKeyBuffer];
    const CStringTable* english = DialogTable(false);
    // The English table decides how many parts a line has, whatever the translation holds. After
    // "intro_12" the key "intro_12b" is looked for, then "intro_12c"; the first one missing ends
    // the line.
    if (GetLineKey(key, m_sName, m_iLineId, m_iLineCounter + 1) && english && english->FindIndex(key) >= 0)
    {
      m_lInlineImages.clear();
      CObject_Special_Npc* character = AsCharacter(m_pSpeaker);
      if (character && character->m_bAllowStackedSpeech)
        m_iSpeechId = -1;
      ++m_iLineCounter;
      m_iDrawnCharacters = 0;
      m_iLineStart = now;
      PostDialogSound(kDialogLineSound);
      if (character)
        PlayTalkAnim(key);
      return;
    }
  }
  // Cleared before the script resumes, because the script may play its next line straight away and
  // clearing afterwards would wipe it.
  m_iLineId = 0;
  m_sDirectText.clear();
  if (CObject_Script* script = GetSpeakerScript(); script && script->IsSuspended())
  {
    // The script receives 0 for the left choice and 1 for the right; PlayLine sets 0 at the start
    // of a line, so that is also the answer of a line without a choice.
    script->Resume(m_iChoice);
    return;
  }
  GetKestruneUI().EndDialog();
}

// Lets go of the partner, the hero and the ball or slow motion, in that order, then clears the
// dialog. With speakerLeaving set, an item still gets the hero's closing animation but is not
// reported as picked up.
void CKestrune_Dialog::End(bool speakerLeaving)
{
  m_TextImage.Release();
  PostDialogSound(kDialogEndSound);
  // Kept in a local because Reset clears m_pSpeaker while the steps after it still depend on the
  // speaker.
  CObject* speaker = m_pSpeaker;
  if (CObject* partner = m_pPartner)
  {
    if (partner->m_iKind == kKindTriggerUse || partner->m_iKind == kKindGuideSign ||
        partner->m_iKind == kKindGuideSignPopup)
    {
      partner->FireOutput("onrelease", 0, 0, partner);
      RestoreUsePrompt(*partner);
    }
    else if (partner->m_iKind == kKindLockBasic)
    {
      // The lock lets go of the ball it held while the dialog ran.
      CLevel* level = GetGameState().m_spCurrentLevel.get();
      partner->CallInput("relaseball", WordOfObject(level ? level->m_pMainBall : nullptr), 0, speaker, true);
    }
  }
  // The partner has been released by this point, but the hero and the ball are left alone when
  // there is no speaker.
  if (!speaker)
  {
    ReportAssert("source/UI/Kestrune_Dialog", __LINE__);
    Reset();
    return;
  }
  CGameState& state = GetGameState();
  if (CObject_Special_Npc* character = AsCharacter(speaker))
  {
    character->CancelAnimTimers();
    character->EndDialogAnim();
  }
  CObject_PickupBase* item =
    speaker->m_iKind == kKindPickupItem ? dynamic_cast<CObject_PickupBase*>(speaker) : nullptr;
  CObject_PickupBase* taken = speakerLeaving ? nullptr : item;

  CKestrune_Bo& hero = state.m_Hero;
  if (hero.m_iState != CKestrune_Bo::State_Inside)
  {
    int32_t length = 0;
    if (AsCharacter(speaker))
      hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_ExitDialogue], kHeroBlendTicks, kHeroBlendTicks);
    else if (item)
      hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_PickupEnd], kHeroBlendTicks, kHeroBlendTicks);
    // Walking again rebuilds his bodies: inside the physics step (a script
    // ending its dialog from a contact) that waits for the step's end.
    CObject_Script* none = nullptr;
    ChangeWorldAfterStep(none, "dialogEnd", [](CObject_Script*) {
      // Hero, ball and state are fetched anew because this may run later than End, when the hero
      // may have gone inside or the ball be gone.
      CKestrune_Bo& walker = GetGameState().m_Hero;
      CObject_Ball* ball = CKestrune_Bo::GetMainBall();
      if (ball && walker.m_iState != CKestrune_Bo::State_Inside)
        walker.EnterWalk(*ball);
    });
  }
  if (g_pKestrune)
    g_pKestrune->m_Config.m_bUseSuppressedUntilRelease = true;

  // Mirrors the choice made in Start: the slow motion key for a collectible, the ball lock for
  // other speakers.
  if (speaker->m_iKind == kKindPickupCollectible)
    state.m_SlowMotion.Release(kDialogSlowMotionKey, false);
  else
    state.LockBall(false);
  // Must come before OnPickedUp below, so a dialog started from there is not wiped.
  Reset();
  m_iTestIndex = -1;
  // Counted on the game clock, not on the tick counter that times the lines.
  GetKestruneUI().m_iUseBlockedUntil = state.GetGameClockFrames() + kDialogUseCooldown;
  // Last: its "onpickup" may start the next dialog.
  if (taken)
    taken->OnPickedUp();
}

// Box2D reports a contact's beginning once, so a ball that stayed on the partner during the dialog
// would bring no new enter event. The enter is therefore replayed by hand if the two still touch.
void CKestrune_Dialog::RestoreUsePrompt(CObject& partner)
{
  // A guide sign counts as disabled when hidden as well.
  if (!m_bPartnerIsUseFocus || partner.m_iDisabled != 0 || partner.IsDisabled())
    return;
  CObject_Ball* ball = CKestrune_Bo::GetMainBall();
  if (b2Contact* contact = ball ? TouchingContact(partner.m_pBody, ball->m_pBody) : nullptr)
    BallEnters(partner, ball, contact);
}

// ---- The test walk ----------------------------------------------------------------

bool CKestrune_Dialog::TestStep(CObject* speaker, CObject* partner, bool backwards)
{
  // Steps through the English table's entries and starts the next one that is a playable line.
  // From index -1 a forward step begins at entry 0; running off either end sets the index back to
  // -1 and returns false.
  const CStringTable* english = DialogTable(false);
  const int32_t count = english ? static_cast<int32_t>(english->m_lEntries.size()) : 0;
  for (int32_t i = m_iTestIndex + (backwards ? -1 : 1);; i += backwards ? -1 : 1)
  {
    if (i < 0 || i >= count)
    {
      m_iTestIndex = -1;
      return false;
    }
    m_iTestIndex = i;
    const std::string& key = english->m_lEntries[static_cast<size_t>(i)].m_sName;
    const size_t cut = key.rfind('_');
    // Skips keys that begin with "--", have no underscore or end in "_name", which hold a
    // speaker's name and not a line.
    if (key.rfind("--", 0) == 0 || cut == std::string::npos ||
        (key.size() >= 5 && key.compare(key.size() - 5, 5, "_name") == 0))
      continue;
    // atoi stops at the part letter, so "intro_12c" gives id 12; a key without a number after the
    // last underscore gives 0 and is skipped.
    const int32_t id = atoi(key.c_str() + cut + 1);
    if (id <= 0)
      continue;
    const std::string name = key.substr(0, cut);
    const bool focus = m_bPartnerIsUseFocus;
    const int32_t index = m_iTestIndex;
    m_TextImage.Release();
    Start(speaker, partner, name.c_str());
    // Start works the flag out again from the current use focus, which may have changed since the
    // prompt went down, so the earlier value is put back.
    m_bPartnerIsUseFocus = focus;
    m_iTestIndex = index;
    PlayLine(id, false);
    // Reverses GetLineKey: "intro_12c" ends in 'c', so the counter becomes 2, while "intro_12"
    // keeps 0. This has to follow PlayLine, which zeroes the counter.
    const char last = key.back();
    if (last > 'a' && last <= 'z')
      m_iLineCounter = last - 'a';
    GetKestruneUI().BeginDialog();
    return true;
  }
}

void CKestrune_Dialog::StopTest()
{
  m_iTestIndex = -1;
  // Speaker and choice are copied first, so that resuming does not depend on what EndDialog leaves
  // in the members. The script is resumed last, since it may begin a new dialog.
  CObject* speaker = m_pSpeaker;
  const int32_t choice = m_iChoice;
  if (CObject_Special_Npc* character = AsCharacter(speaker))
    character->EndDialogAnim();
  GetKestruneUI().EndDialog();
  if (CObject_Script* script = AsScript(speaker); script && script->IsSuspended())
    script->Resume(choice);
}

// ---- Drawing -----------------------------------------------------------------------

void CKestrune_Dialog::Render(std::vector<CImageD3D*>& scratch, float opacity)
{
  // Lays the text out anew on each call but keeps the drawn characters in m_TextImage, so a call
  // adds just the newly revealed ones.
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target || target->m_iWidth <= 0 || target->m_iHeight <= 0 || !m_pSpeaker)
    return;
  g_fOpacity = opacity;
  const float W = static_cast<float>(target->m_iWidth), H = static_cast<float>(target->m_iHeight);
  // Sizes are given for a screen 1080 high and scaled by u. At 1920 by 1080 the box runs from x
  // 349 to 1571 and from y 65.2 to 345.2.
  const float u = H / 1080.0f;
  const int32_t now = Now();

  const float boxLeft = W / 2.0f - 611.0f * u, boxRight = W / 2.0f + 611.0f * u;
  const float boxTop = 0.19f * H - 140.0f * u;
  float boxBottom = 0.19f * H + 140.0f * u;
  float textBottom = 224.0f * u;

  GetLineText(m_sFrameText);
  CFontFormatter& formatter = m_FrameFormatter;
  formatter.Clear();
  const float scale = 1.5f * u;
  const int characters =
    LayoutGameText(&m_lInlineImages, formatter, m_sFrameText.c_str(), RoundAway(1082.0f * u), scale);
  // Longer text pushes the bottom down by what exceeds 140 units. At height 1080, a text 200 high
  // gives 176, so box and text area both grow by 36.
  const int grow = RoundAway(TextHeight(formatter, scale) - 24.0f * u);
  if (static_cast<float>(grow) > 140.0f * u)
  {
    boxBottom += static_cast<float>(grow) - 140.0f * u;
    textBottom += static_cast<float>(grow) - 140.0f * u;
  }

  const int boxWidth = RoundAway(boxRight - boxLeft), boxHeight = RoundAway(boxBottom - boxTop);
  // A box made for another screen size (the window changed during the
  // line) is made again, and the revealed text drawn into it again.
  if (m_TextImage.IsCreated() && (m_TextImage.m_iWidth != boxWidth || m_TextImage.m_iHeight != boxHeight))
    m_TextImage.Release();
  if (!m_TextImage.IsCreated())
  {
    const std::string name = DialogText(m_sName + "_name");
    DrawTextPanel(scratch, boxWidth, boxHeight, name.c_str(), m_TextImage);
    // A new panel is empty, so the reveal must draw again from the first character.
    m_iDrawnCharacters = 0;
  }
  if (!m_TextImage.IsCreated())
    return;

  // Characters that may be visible by now. For a completed line the start is 0, so the budget is
  // the whole tick count over the ticks per character.
  const int budget = RoundAway(static_cast<float>(now - m_iLineStart) / static_cast<float>(kDialogTicksPerCharacter));
  PushRenderTarget(&m_TextImage);
  // Coordinates are within the panel. The right edge, 1222 less 70, leaves the 1082 units that the
  // layout above wrapped to; the two must change together.
  const std::pair<int, bool> drawn = DrawFormattedText(scratch, formatter, 70.0f * u, 84.0f * u, 1222.0f * u - 70.0f * u,
                                                       textBottom, m_iDrawnCharacters, budget, 0.0f, scale);
  PopRenderTarget();
  m_iDrawnCharacters = drawn.first;
  DrawAt(scratch, m_TextImage, boxLeft, boxTop, 1.0f);

  // The count runs on past the text's end, which gives a short rest before the line completes and
  // the prompt or the choices appear.
  if (m_iDrawnCharacters >= characters + kDialogRestCharacters)
  {
    // CompleteLine zeroes the start tick, so this happens once per line and the completion tick
    // stays fixed for the choices' pop-in.
    if (m_iLineStart != 0)
      CompleteLine(now);
    if (!HasChoice())
    {
      if (CImageD3D* glyph = HudEnabled() ? PartyHornGlyph() : nullptr)
        DrawGlyphCentred(scratch, *glyph, boxRight - 70.0f * u, boxBottom - 50.0f * u, u);
    }
    else
      RenderChoices(scratch, boxLeft, boxTop, now);
  }

  // The speech sound loops while text is revealed.
  CObject_Special_Npc* character = AsCharacter(m_pSpeaker);
  if (m_iDrawnCharacters > 0 && m_iDrawnCharacters < characters && !drawn.second && character &&
      !character->m_sSpeechSound.empty())
  {
    // Wwise returns event id 0 for a playing id that has ended. Without stacked speech the id is
    // cleared and the sound posted again below, which makes the loop; with it the sound plays once
    // and its end stops the talk animation.
    if (m_iSpeechId != -1 &&
        (!SoundOn() || AK::SoundEngine::Query::GetEventIDFromPlayingID(static_cast<AkPlayingID>(m_iSpeechId)) == 0))
    {
      if (!character->m_bAllowStackedSpeech)
        m_iSpeechId = -1;
      else if (m_bTalking)
      {
        character->CancelAnimTimers();
        m_bTalking = false;
      }
    }
    if (m_iSpeechId == -1)
      m_iSpeechId = static_cast<int32_t>(character->PostSoundEvent(character->m_sSpeechSound.c_str()));
  }
  g_fOpacity = 1.0f;
}

// Size factor of a choice box: a pop-in over 10 ticks times a selection change over 5. At 5 ticks
// the pop-in is 1 - 0.5 * 0.5 = 0.75. The selected box goes from 0.8 to 1 of that, the other from
// 1 to 0.8. With no change yet (changeFrame 0) both are at their end sizes.
float CKestrune_Dialog::ChoiceScale(int32_t now, int32_t completeFrame, int32_t changeFrame, bool selected)
{
  float a = std::min(1.0f, static_cast<float>(now - completeFrame) * 0.1f);
  a = 1.0f - (1.0f - a) * (1.0f - a);
  float s = 1.0f;
  if (changeFrame != 0)
  {
    const float t = static_cast<float>(now - changeFrame);
    // Eases from 0 at t = 0 to 1 at t = 5: halfway, at 2.5, it is 0.75 - 0.25 = 0.5, and at 5 it
    // is 3 - 2 = 1.
    s = t < 0.0f ? 0.0f : t > 5.0f ? 1.0f : 0.12f * t * t - 0.016f * t * t * t;
  }
  return selected ? a - 0.2f * a * (1.0f - s) : a - 0.2f * a * s;
}

// Draws both choices below the text box. It relies on Render having checked the render target and
// created m_TextImage, whose size places the boxes.
void CKestrune_Dialog::RenderChoices(std::vector<CImageD3D*>& scratch, float boxLeft, float boxTop, int32_t now)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  const float u = static_cast<float>(target->m_iHeight) / 1080.0f;
  const float top = boxTop + static_cast<float>(m_TextImage.m_iHeight) - 50.0f * u;
  const float centreX = boxLeft + static_cast<float>(m_TextImage.m_iWidth / 2);

  // The pop-in alone, for the horn glyph, so that it does not change size when the selection
  // moves.
  const float a = ChoiceScale(now, m_iLineCompleteFrame, 0, true);

  const float textScale = 1.4f * u;
  std::string* texts = m_asFrameChoices;
  CFontFormatter* formatters = m_aChoiceFormatters;
  float widest = 0.0f;
  for (int i = 0; i < 2; ++i)
  {
    // The stored choices are keys into the dialog table, not the words shown.
    texts[i] = DialogText(m_asChoices[i]);
    SubstituteVariablesInPlace(texts[i]);
    formatters[i].Clear();
    LayoutGameText(&m_lInlineImages, formatters[i], texts[i].c_str(), 10000, textScale);
    widest = std::max(widest, formatters[i].GetMaxXEnd());
  }
  // Both boxes take the wider text's width plus 60 units, but at least 200. At height 1080, a
  // widest text of 180 makes both 240 wide, and one of 100 makes both 200.
  const float w = std::max(widest + static_cast<float>(RoundAway(60.0f * u)), 200.0f * u);
  const float h = 80.0f * u;
  CImageD3D* background = ChoiceBackground();
  for (int i = 0; i < 2; ++i)
  {
    const bool selected = i == m_iChoice;
    const float k = ChoiceScale(now, m_iLineCompleteFrame, m_iChoiceChangeFrame, selected);
    const float left = centreX + (i == 0 ? -300.0f : 300.0f) * u - w / 2.0f;
    CRectF box{left, top, left + w, top + h};
    // While its size differs from 1 the box shrinks around its centre; at full size it is rounded
    // to whole pixels instead.
    if (k != 1.0f)
    {
      const float cx = (box.left + box.right) * 0.5f, cy = (box.top + box.bottom) * 0.5f;
      box = CRectF{cx - w * 0.5f * k, cy - h * 0.5f * k, cx + w * 0.5f * k, cy + h * 0.5f * k};
    }
    else
      box = CRectF{std::round(box.left), std::round(box.top), std::round(box.right), std::round(box.bottom)};
    // On the tick the line completes the pop-in is still 0, so there is nothing to draw yet.
    if (k <= 0.0f)
      continue;
    if (background)
      DrawNineSlice(scratch, box, k * u, CDrawParams(DrawMode_Alpha, WithOpacity(kChoiceColour, g_fOpacity), background),
                    WithOpacity(kChoiceColour, g_fOpacity));
    if (selected && HudEnabled())
      if (CImageD3D* glyph = PartyHornGlyph())
        DrawGlyphCentred(scratch, *glyph, box.right - 12.0f * u * k, box.bottom - 7.0f * u * k, a * u);

    const int textWidth = static_cast<int>(std::ceil(formatters[i].GetMaxXEnd()));
    const int textHeight = static_cast<int>(std::ceil(TextHeight(formatters[i], textScale)));
    if (textWidth <= 0 || textHeight <= 0)
      continue;
    // The text is drawn at full size into an image of its own and then scaled with the box, so its
    // layout stays the same while the box changes size.
    CImageD3D& image = AddScratchImage(scratch);
    image.Create(textWidth, textHeight, ImageFormat_BGRA, kChoiceTextFlags);
    if (!image.IsCreated())
      continue;
    PushRenderTarget(&image);
    ClearRenderTarget(0);
    DrawFormattedText(scratch, formatters[i], 0.0f, 0.0f, static_cast<float>(textWidth), static_cast<float>(textHeight), 0,
                      -1, 0.0f, textScale);
    PopRenderTarget();
    DrawImage(scratch, CVector2{(box.left + box.right) * 0.5f, (box.top + box.bottom) * 0.5f},
              CDrawParams(DrawMode_Alpha, WithOpacity(0xFFFFFFFF, g_fOpacity), &image), CVector2{k, k}, 0.0f);
  }
}

// ---- Variables ------------------------------------------------------------------------

std::string FormatDialogDistance(float value)
{
  // Prints three decimals and drops trailing zeros: 12.5 becomes "12.500" and then "12.5", 100
  // becomes "100". Tiny values return early, since -0.0002 would otherwise end up as "-0".
  if (value > -0.001f && value < 0.001f)
    return "0";
  char out[64];
  snprintf(out, sizeof(out), "%.*f", 3, static_cast<double>(value));
  std::string text = out;
  if (text.find('.') != std::string::npos)
  {
    while (!text.empty() && text.back() == '0')
      text.pop_back();
    if (!text.empty() && text.back() == '.')
      text.pop_back();
  }
  return text;
}

namespace
{
// The float 0x37ABCEE7: pixels of travel to the distance shown.
constexpr float kDistanceFactor = 2.0481135e-5f;

// Looks a variable up by its exact name. Returns false and leaves the output untouched for an
// unknown name.
bool VariableValue(const std::string& name, std::string& out)
{
  CSaveState& save = GetGameState().m_SaveState;
  const CProgressRecord& progress = save.m_Progress;
  char text[256];
  // Built on each call, so the values are current. The wallet size is worked out from the count
  // held: 0 gives (0 + 2) * 50 = 100, and 3 gives 250.
  const struct
  {
    const char* m_pName;
    int32_t m_iValue;
  } integers[] = {
    {"collectibles_total", save.m_aPairs[ProgressPair_Collectibles].m_iTotal},
    {"collectibles", save.m_aPairs[ProgressPair_Collectibles].m_iDone},
    {"drains", save.m_iDrainCount},
    {"objectives", save.m_aPairs[ProgressPair_Objectives].m_iDone},
    {"objectives_total", save.m_aPairs[ProgressPair_Objectives].m_iTotal},
    {"fruits", progress.m_iFruit},
    {"wallet_size", (GetItemList().m_iWalletCount + 2) * 50},
    {"ball_laps_rolled", progress.m_iBallLapsRolled},
    {"bubbles_popped", progress.m_iBubblesPopped},
    {"slugs_exploded", progress.m_iSlugsExploded},
    {"grapple_laps_swung", progress.m_iGrappleLapsSwung},
    {"cannons_fired", progress.m_iCannonShots},
    {"rainbow_rollovers", progress.m_iRainbowRollovers},
    {"partyhorn_honks", save.m_iHornsHonked},
    {"mailboxes", save.m_aPairs[ProgressPair_Mailboxes].m_iDone},
    {"mailboxes_total", save.m_aPairs[ProgressPair_Mailboxes].m_iTotal},
  };
  for (const auto& row : integers)
    if (name == row.m_pName)
    {
      FormatInt(text, row.m_iValue);
      out = text;
      return true;
    }
  if (name == "distance_traveled")
  {
    out = FormatDialogDistance(progress.m_fDistanceTraveled * kDistanceFactor);
    return true;
  }
  return false;
}
} // namespace

std::string SubstituteTextVariables(const std::string& text)
{
  std::string out;
  SubstituteTextVariables(text, out);
  return out;
}

void SubstituteTextVariables(const std::string& text, std::string& out)
{
  out.assign(text);
  SubstituteVariablesInPlace(out);
}

// Replaces each bracketed name with its value: in "A[drains]B" with 7 drains, the 8 characters
// from index 1 become "7", giving "A7B". An unknown name stays as plain text without its brackets,
// and an opening bracket with no closing one ends the search, leaving the rest as it is.
void SubstituteVariablesInPlace(std::string& out)
{
  constexpr size_t kMaxName = 255;
  size_t from = 0;
  while (from < out.size())
  {
    const size_t open = out.find('[', from);
    if (open == std::string::npos)
      break;
    const size_t close = out.find(']', open + 1);
    if (close == std::string::npos)
      break;
    // Name and value are both capped at 255 characters, but the whole bracketed span is replaced
    // even when the name was cut.
    std::string name = out.substr(open + 1, std::min(close - open - 1, kMaxName));
    std::string value;
    if (!VariableValue(name, value))
      value = name;
    if (value.size() > kMaxName)
      value.resize(kMaxName);
    out.replace(open, close - open + 1, value);
    // Continues after the inserted value, so brackets inside a value are not expanded and the loop
    // cannot repeat on its own output.
    from = open + value.size();
  }
}
