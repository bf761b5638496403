#pragma once
// STAND-IN for the dialog box (CKestrune_Dialog; the interface and screens
// replace it): the least that the script dialogs need. A dialog opens with
// a speaker, plays lines from the level's dialog table (else the dialog
// text group), shows literal texts and two-answer choices, and resumes the
// speaker's script when the player has read a line (the use button) or
// picked an answer (left or right, then use). Every line shown is logged
// and kept in the line record. The line is drawn in the sign popup's text
// bubble over the speaker; there is no box, name plate, typewriter reveal,
// speech sound, line variants, hero animation or slow motion yet.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_SignPopup.h"
#include "Vantro/StringTable.h"

class CObject;
class CObject_Script;
class CObject_Special_Npc;
class CLevel;
class CDrawContext;
class CImageD3D;
struct CVector3;

class CKestrune_Dialog
{
public:
  // Speaker and partner null, the name and texts empty, no line.
  void Reset();
  // Opens the dialog: the name normalised (lower case, blanks to '_',
  // apostrophes removed), the character's dialog side started, "onbo_dialog"
  // fired on the level's level-info object and the ball locked.
  void Start(CObject_Script* speaker, CObject* partner, const char* name);
  // A dialog in which an object without a script speaks (an item or a
  // collectible pickup): the use button reads its line and ends it; when the
  // speaker is an item pickup, the end tells it that it was taken. The item
  // flag keeps the flippers still while it runs.
  void StartWithObject(CObject* speaker, CObject* partner, const char* name, bool itemFlag);
  // Whether the game's dialog text (English or the language's) has the key.
  static bool HasGlobalText(const std::string& key);
  // The text as the current line, without a lookup.
  void ShowText(const char* text);
  // Line id of the open dialog; keepTiming keeps the reveal's start.
  void PlayLine(int32_t id, bool keepTiming);
  // Closes the dialog: the speaker's ball lock freed, the character and its
  // camera back to their state.
  void End();
  // The test walk over the character's lines: the next (or previous) line
  // of the dialog tables whose key begins with the character's script name;
  // false when there is none.
  bool TestAll(CObject_Special_Npc& character, CObject* sender, bool backward);

  // The player's buttons while the dialog waits: use resumes the speaker's
  // script with the choice value; left and right pick an answer while a
  // choice shows. Whether the press was taken.
  bool PressUse();
  bool PressSide(bool left);
  // Whether the speaker's script waits for the player.
  bool IsWaiting() const;
  bool HasChoice() const { return !m_asChoices[0].empty() || !m_asChoices[1].empty(); }

  // The current line's text (with the choice's answers) in the bubble over
  // the speaker.
  void Draw(const CDrawContext& context);
  void Draw(std::vector<CImageD3D*>& targets, const CVector3& view);
  // The text of the key: the level's dialog table in the language, then in
  // English, then the dialog text group; "" when none has it.
  std::string LookUp(const std::string& key) const;

  CObject_Script* m_pSpeaker = nullptr; // not owned
  CObject* m_pObjectSpeaker = nullptr;  // not owned: a speaker without a script
  bool m_bItemFlag = false;
  CObject* m_pPartner = nullptr;        // not owned
  CLevel* m_pLevel = nullptr;           // not owned: the speaker's level
  std::string m_sName;
  std::string m_sText; // the current line as shown
  int32_t m_iLineId = 0;
  int32_t m_iLineStart = 0; // tick counter
  std::string m_asChoices[2];
  int32_t m_iChoice = 0;
  int32_t m_iTestIndex = -1;
  bool m_bTestFromFocus = false;
  // Every line shown since the start, as shown.
  std::vector<std::string> m_lLines;
  CStringTable m_LevelTable;
  CStringTable m_LevelEnglishTable;
  // Shared: the dialog is reset by assignment.
  std::shared_ptr<CSignPopupText> m_spBubble;
};

// "dialog name_line id".
std::string DialogLineKey(const std::string& name, int32_t id);
