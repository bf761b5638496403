#pragma once
// The dialog box in which characters, signs and item pickups talk to the
// player: one box at a time near the top of the screen, the line revealed
// a character every 3 ticks from the dialog text tables, the speaker's name
// on a plate, an optional choice between two answers, the speech sound and
// talk animation of a character, and the prompt to continue. The UI root
// routes the player's buttons to it and draws it each frame; level scripts
// wait in their coroutine until a line is read or an answer chosen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Extras/FontFormatter.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObject;
class CObject_Script;
class CStringTableRes;

// Dialog sound events.
constexpr uint32_t kDialogStartSound = 0xB48F52F5u;
constexpr uint32_t kDialogLineSound = 0x24DA9E3Cu;
constexpr uint32_t kDialogChoiceSound = 0xFFFA45C0u;
constexpr uint32_t kDialogEndSound = 0xC5957646u;
// Ticks a revealed character takes, and the characters of rest after a line.
constexpr int32_t kDialogTicksPerCharacter = 3;
constexpr int32_t kDialogRestCharacters = 4;
// The slow-motion key of a collectible's dialog.
constexpr int32_t kDialogSlowMotionKey = -1;
// Frames of the game clock the use focus waits after a dialog.
constexpr int32_t kDialogUseCooldown = 30;
// Room for a line key with its terminating zero.
constexpr int kDialogKeyBuffer = 256;

class CKestrune_Dialog
{
public:
  CKestrune_Dialog() = default;
  CKestrune_Dialog(const CKestrune_Dialog&) = delete;
  CKestrune_Dialog& operator=(const CKestrune_Dialog&) = delete;

  // Speaker and partner null, no name, text or line, no speech or images.
  void Reset();
  // Opens the dialog: the speaker's hold and camera, the hero's talk, the
  // start sound, and the world stopped.
  void Start(CObject* speaker, CObject* partner, const char* name);
  // A literal text as the current line.
  void Speak(const char* text);
  // Line id of the dialog table; instant keeps the reveal's start (0 after
  // a start or a finished line: the whole line shows at once).
  void PlayLine(int32_t id, bool instant);
  void SelectChoice(bool left);
  // The player pressed to continue: completes a revealing line, shows the
  // next part, resumes the waiting script or ends the dialog.
  void Advance();
  // Closes the dialog and frees the world. A speaker that is leaving with
  // its level is not told that its dialog ended.
  void End(bool speakerLeaving = false);
  // The QA walk through the English dialog table; false past either end.
  bool TestStep(CObject* speaker, CObject* partner, bool backwards);
  void StopTest();
  // The box, its text and the answers on the current render target, at
  // the opacity of the UI root's fade.
  void Render(std::vector<CImageD3D*>& scratch, float opacity = 1.0f);

  // An answer's scale at the tick: grown in over 10 ticks after the line
  // completed, the selected one 80 % to 100 % over 5 ticks after a change
  // (0: none), the other the reverse.
  static float ChoiceScale(int32_t now, int32_t completeFrame, int32_t changeFrame, bool selected);
  // "name_id", with 'a' + counter appended for a later part; false (and an
  // assertion) when the key would not fit, leaving the key unfinished.
  static bool GetLineKey(char (&key)[kDialogKeyBuffer], const std::string& name, int32_t id, int32_t counter);
  // The line as the box shows it now, variables substituted.
  std::string GetLineText() const;
  // The same into the string, reusing its storage.
  void GetLineText(std::string& out) const;
  bool HasChoice() const { return !m_asChoices[0].empty() || !m_asChoices[1].empty(); }
  // The line still reveals (a press completes it).
  bool IsRevealing() const { return m_iLineStart != 0; }
  // The speaker's script is suspended, waiting for the line to be read.
  bool IsWaiting() const;
  CObject_Script* GetSpeakerScript() const;

  // "text/dialog_anim": line key to a character's talk animations.
  std::shared_ptr<CStringTableRes> m_spAnimTable;
  CImageD3D m_TextImage;
  int32_t m_iDrawnCharacters = 0;
  std::string m_sName;
  std::string m_sDirectText;
  int32_t m_iLineId = 0;
  int32_t m_iLineCounter = 0;
  int32_t m_iChoice = 0;
  int32_t m_iLineCompleteFrame = 0;
  int32_t m_iChoiceChangeFrame = 0;
  // Dialog-table keys of the two answers; empty: no choice.
  std::string m_asChoices[2];
  int32_t m_iLineStart = 0;
  CObject* m_pSpeaker = nullptr; // not owned
  CObject* m_pPartner = nullptr; // not owned
  bool m_bPartnerIsUseFocus = false;
  int32_t m_iSpeechId = -1;
  std::vector<std::shared_ptr<CImageD3D>> m_lInlineImages;
  int32_t m_iTestIndex = -1;
  bool m_bTalking = false;
  // What each frame lays out again, kept so that a frame takes nothing
  // from the heap: the line's text and its layout, the answers' likewise.
  std::string m_sFrameText;
  CFontFormatter m_FrameFormatter;
  std::string m_asFrameChoices[2];
  CFontFormatter m_aChoiceFormatters[2];

private:
  // The v-th entry of the key: the translation when it has a non-empty
  // one, else English; null when neither does.
  static const char* LookUpVariant(const char* key, int32_t variant);
  int32_t CurrentVariant() const;
  void CompleteLine(int32_t now);
  void PlayTalkAnim(const char* key);
  // The partner that was the use focus takes it again while the ball is in it.
  void RestoreUsePrompt(CObject& partner);
  void RenderChoices(std::vector<CImageD3D*>& scratch, float boxLeft, float boxTop, int32_t now);
};

// The bracketed variables of a text ("[wallet_size]") replaced by the
// game's values; an unknown name stays, without its brackets.
std::string SubstituteTextVariables(const std::string& text);
// The same into out (which must not be the text), reusing its storage.
void SubstituteTextVariables(const std::string& text, std::string& out);
void SubstituteVariablesInPlace(std::string& text);
// "distance_traveled": the value written with 3 decimals, trailing zeros
// and a trailing '.' removed; near 0 as "0".
std::string FormatDialogDistance(float value);
