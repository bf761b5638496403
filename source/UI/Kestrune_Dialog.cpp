#include "UI/Kestrune_Dialog.h"

#include <cctype>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"

namespace
{
std::string NormaliseName(const char* name)
{
  std::string out;
  for (const char* c = name ? name : ""; *c; ++c)
  {
    if (*c == '\'')
      continue;
    out += *c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return out;
}

CObject_Special_Npc* AsCharacter(CObject* object)
{
  return object && object->m_iKind == kObjectKindNpc ? dynamic_cast<CObject_Special_Npc*>(object) : nullptr;
}

const char* LanguageCode()
{
  CLocalization* localization = GetSignLocalization();
  return localization && !localization->m_sLanguage.empty() ? localization->m_sLanguage.c_str() : "en";
}

// The level's own dialog table: "data/levels/<level>/dialog_<code>.strings".
void LoadLevelTable(CStringTable& table, const CLevel* level, const char* code)
{
  table.Clear();
  if (!level || level->m_sName.empty() || !IsSafeResourceName(level->m_sName.c_str()))
    return;
  const std::string path = "data/levels/" + level->m_sName + "/dialog_" + code + ".strings";
  table.Load(path.c_str(), ';');
}

const char* FoundIn(const CStringTable& table, const std::string& key)
{
  const char* value = table.GetNth(key.c_str(), 0);
  return value && *value ? value : nullptr;
}
} // namespace

std::string DialogLineKey(const std::string& name, int32_t id) { return name + "_" + std::to_string(id); }

void CKestrune_Dialog::Reset()
{
  m_pSpeaker = nullptr;
  m_pObjectSpeaker = nullptr;
  m_bItemFlag = false;
  m_pPartner = nullptr;
  m_pLevel = nullptr;
  m_sName.clear();
  m_sText.clear();
  m_iLineId = 0;
  m_iLineStart = 0;
  m_asChoices[0].clear();
  m_asChoices[1].clear();
  m_iChoice = 0;
}

void CKestrune_Dialog::Start(CObject_Script* speaker, CObject* partner, const char* name)
{
  Reset();
  // The area banner makes way for the dialog.
  GetHud().m_Banner.CutShort(g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0);
  m_lLines.clear();
  m_pSpeaker = speaker;
  m_pPartner = partner;
  m_pLevel = speaker ? speaker->m_pLevel : nullptr;
  m_sName = NormaliseName(name);
  LoadLevelTable(m_LevelTable, m_pLevel, LanguageCode());
  LoadLevelTable(m_LevelEnglishTable, m_pLevel, "en");
  if (CObject_Special_Npc* character = AsCharacter(speaker))
    character->BeginDialogAnim();
  CGameState& state = GetGameState();
  if (m_pLevel && m_pLevel->m_pLevelInfo && g_GameServices.m_pCurrentLevel == m_pLevel &&
      m_pLevel->m_iActivityState == kLevelCurrent)
    m_pLevel->m_pLevelInfo->FireOutput("onbo_dialog", 0, 0, nullptr);
  state.LockBall(true);
  LogPrintF("Dialog '%s' started", 0, m_sName.c_str());
}

void CKestrune_Dialog::StartWithObject(CObject* speaker, CObject* partner, const char* name, bool itemFlag)
{
  Reset();
  // The area banner makes way for the dialog.
  GetHud().m_Banner.CutShort(g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0);
  m_lLines.clear();
  m_pObjectSpeaker = speaker;
  m_bItemFlag = itemFlag;
  m_pPartner = partner;
  m_pLevel = speaker ? speaker->m_pLevel : nullptr;
  m_sName = NormaliseName(name);
  LoadLevelTable(m_LevelTable, m_pLevel, LanguageCode());
  LoadLevelTable(m_LevelEnglishTable, m_pLevel, "en");
  if (m_pLevel && m_pLevel->m_pLevelInfo && g_GameServices.m_pCurrentLevel == m_pLevel)
    m_pLevel->m_pLevelInfo->FireOutput("onbo_dialog", 0, 0, nullptr);
  GetGameState().LockBall(true);
  LogPrintF("Dialog '%s' started", 0, m_sName.c_str());
}

bool CKestrune_Dialog::HasGlobalText(const std::string& key)
{
  const CLocalization* localization = GetSignLocalization();
  if (!localization)
    return false;
  for (const std::shared_ptr<CStringTableRes>& table :
       {localization->m_aspEnglish[kTextDialog], localization->m_aspTranslated[kTextDialog]})
  {
    if (table && table->m_Table.FindIndex(key.c_str()) >= 0)
      return true;
  }
  return false;
}

void CKestrune_Dialog::ShowText(const char* text)
{
  m_sText = text ? text : "";
  m_iLineId = 0;
  m_iLineStart = GetGameState().m_iTickCounter;
  m_lLines.push_back(m_sText);
  LogPrintF("Dialog line: %s", 0, m_sText.c_str());
}

std::string CKestrune_Dialog::LookUp(const std::string& key) const
{
  if (const char* text = FoundIn(m_LevelTable, key))
    return text;
  if (const char* text = FoundIn(m_LevelEnglishTable, key))
    return text;
  if (CLocalization* localization = GetSignLocalization())
    return localization->GetText(kTextDialog, key.c_str());
  return std::string();
}

void CKestrune_Dialog::PlayLine(int32_t id, bool keepTiming)
{
  if (id <= 0)
  {
    ShowText(("Invalid dialog-id " + std::to_string(id)).c_str());
    return;
  }
  if (!m_pSpeaker && !m_pObjectSpeaker)
  {
    CKestrune::ShowError("Dialog line played outside of dialog-mode");
    return;
  }
  m_asChoices[0].clear();
  m_asChoices[1].clear();
  m_iChoice = 0;
  m_iLineId = id;
  const std::string key = DialogLineKey(m_sName, id);
  m_sText = LookUp(key);
  if (m_sText.empty())
    m_sText = key;
  if (!keepTiming)
    m_iLineStart = GetGameState().m_iTickCounter;
  m_lLines.push_back(m_sText);
  LogPrintF("Dialog line %s: %s", 0, key.c_str(), m_sText.c_str());
  if (CObject_Special_Npc* character = AsCharacter(m_pSpeaker); character && m_iTestIndex < 0)
    character->PlayDialogAnim(nullptr);
}

void CKestrune_Dialog::End()
{
  CObject_Script* speaker = m_pSpeaker;
  if (CObject_Special_Npc* character = AsCharacter(speaker))
  {
    character->CancelAnimTimers();
    character->EndDialogAnim();
  }
  CObject* objectSpeaker = m_pObjectSpeaker;
  if (speaker || objectSpeaker)
    GetGameState().LockBall(false);
  m_iTestIndex = -1;
  Reset();
  // Last: its "onpickup" may start the next dialog.
  if (objectSpeaker && objectSpeaker->m_iKind == kKindPickupItem)
    if (auto* item = dynamic_cast<CObject_PickupBase*>(objectSpeaker))
      item->OnPickedUp();
}

bool CKestrune_Dialog::TestAll(CObject_Special_Npc& character, CObject* sender, bool backward)
{
  (void)sender;
  const std::string prefix = NormaliseName(character.GetScriptName()) + "_";
  const std::vector<CStringTable::CEntry>& entries = m_LevelEnglishTable.m_lEntries;
  const int32_t count = static_cast<int32_t>(entries.size());
  for (int32_t i = m_iTestIndex + (backward ? -1 : 1); i >= 0 && i < count; i += backward ? -1 : 1)
  {
    if (entries[static_cast<size_t>(i)].m_sName.rfind(prefix, 0) != 0)
      continue;
    m_iTestIndex = i;
    m_sText = entries[static_cast<size_t>(i)].m_sValue;
    m_lLines.push_back(m_sText);
    LogPrintF("Dialog test %s: %s", 0, entries[static_cast<size_t>(i)].m_sName.c_str(), m_sText.c_str());
    return true;
  }
  return false;
}

bool CKestrune_Dialog::IsWaiting() const { return m_pSpeaker && m_pSpeaker->IsSuspended() && !m_pSpeaker->m_bWaiting; }

bool CKestrune_Dialog::PressUse()
{
  if (!m_pSpeaker && m_pObjectSpeaker)
  {
    // The object's line is read: its dialog ends.
    GetKestruneUI().EndDialog();
    return true;
  }
  if (!IsWaiting())
    return false;
  CObject_Script* speaker = m_pSpeaker;
  const int32_t value = m_iChoice;
  if (m_iTestIndex >= 0 && speaker->m_iKind == kObjectKindNpc)
  {
    // The walk goes on while lines are left.
    if (TestAll(*static_cast<CObject_Special_Npc*>(speaker), nullptr, false))
      return true;
    m_iTestIndex = -1;
  }
  m_asChoices[0].clear();
  m_asChoices[1].clear();
  speaker->Resume(value);
  return true;
}

bool CKestrune_Dialog::PressSide(bool left)
{
  if (!IsWaiting() || !HasChoice())
    return false;
  m_iChoice = left ? 0 : 1;
  return true;
}

void CKestrune_Dialog::Draw(const CDrawContext& context)
{
  if (context.m_plScratchImages)
    Draw(*context.m_plScratchImages, context.m_Camera);
}

void CKestrune_Dialog::Draw(std::vector<CImageD3D*>& targets, const CVector3& view)
{
  const CObject* anchorObject = m_pSpeaker ? static_cast<const CObject*>(m_pSpeaker) : m_pObjectSpeaker;
  if (!anchorObject || (m_sText.empty() && !HasChoice()))
    return;
  if (!m_spBubble)
    m_spBubble = std::make_shared<CSignPopupText>();
  std::string text = m_sText;
  if (HasChoice())
    text += std::string("\n") + (m_iChoice == 0 ? "> " : "  ") + m_asChoices[0] + "   " + (m_iChoice == 1 ? "> " : "  ") +
            m_asChoices[1];
  const CVector2 anchor{static_cast<float>(anchorObject->m_iX), static_cast<float>(anchorObject->m_iY) - 140.0f};
  const CVector2 screen{static_cast<float>(g_GameServices.m_iDisplayWidth), static_cast<float>(g_GameServices.m_iDisplayHeight)};
  DrawSignPopupLiteral(targets, view, anchor, 1.0f, text.c_str(), *m_spBubble, screen);
}
