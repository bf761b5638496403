/*
 * Forwards the enable, complete and clear inputs of a placed object to the player's quest
 * progress. Create splits the serialized quest name into a base name and a phase, so it has to run
 * before completing, clearing or drawing, which work from those parts. Enabling passes the full
 * name, while completing and clearing pass the base name. The three inputs also keep m_bActive,
 * the one field that goes into the save state.
 */
#include "Objects/Kestrune_ObjectQuestDestination.h"

#include <algorithm>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_QuestRecord.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

namespace
{
// The position in the table is the stored value, main 0 and side 1; the null ends the list.
const char* const kQuestTypeNames[] = {"main", "side", nullptr};
constexpr uint32_t kQuestNameRowFlag = 0x1000;
constexpr float kLabelScale = 0.8f;
constexpr float kLabelDrop = 12.0f;

bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0; }
} // namespace

void CObject_Special_QuestDestination::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // PropString can return no row, so the flag is set only when there is one.
  if (CPropertyEntry* row = PropString(s, "quest_name", &m_sQuestName, ""))
    row->m_iFlags |= static_cast<int32_t>(kQuestNameRowFlag);
  PropEnum(s, "quest_type", &m_iQuestType, CQuestRecord::kTypeSide, kQuestTypeNames);
  PropString(s, "marker", &m_sMarker, "");
  PropBool(s, "skip_update_message", &m_bSkipUpdateMessage, false);
  PropBool(s, "skip_complete_message", &m_bSkipCompleteMessage, false);
  PropBool(s, "no_map_reveal", &m_bNoMapReveal, false);
  PropBool(s, "move_marker", &m_bMoveMarker, false);
}

void CObject_Special_QuestDestination::SerializeSaveState(CSerializer& s) { PropBool(s, "active", &m_bActive, false); }

CLevel* CObject_Special_QuestDestination::GetMapLevel() const
{
  if (!m_pLevel)
    return nullptr;
  // An attached map level wins over the level's own map areas.
  if (m_pLevel->m_spMapLevel)
    return m_pLevel->m_spMapLevel.get();
  // A destination on the world map itself finds the records there.
  return m_pLevel->m_lMapAreas.empty() ? nullptr : m_pLevel;
}

int32_t CObject_Special_QuestDestination::GetMarkerId() const
{
  const CObject_Map_Area* area = m_pLevel ? FindMapAreaObject(*m_pLevel) : nullptr;
  return area ? MakeMapHandle(area->m_iId, m_iId) : m_iId;
}

void CObject_Special_QuestDestination::Create()
{
  SplitQuestPhase(m_sQuestName, m_sBaseName, m_iPhase);
  // A batch job loads the level once: its marker is processed with it.
  if (g_pKestrune && g_pKestrune->IsEditorJobRunning())
  {
    const CQuestRecordRef found = CQuestProgress::FindQuestRecord(GetMapLevel(), m_sQuestName, 0);
    // The returned image is dropped; the call is made for the request alone.
    CQuestProgress::GetMarkerImage(found.m_pRecord);
  }
}

void CObject_Special_QuestDestination::InputEnable()
{
  m_bActive = true;
  GetQuestProgress().EnableQuest(GetMapLevel(), m_sQuestName, GetMarkerId(), m_bSkipUpdateMessage);
}

void CObject_Special_QuestDestination::InputComplete()
{
  m_bActive = false;
  GetQuestProgress().CompleteQuest(GetMapLevel(), m_sBaseName, m_bSkipCompleteMessage);
}

void CObject_Special_QuestDestination::InputClear()
{
  m_bActive = false;
  GetQuestProgress().ClearQuest(m_sBaseName);
}

void CObject_Special_QuestDestination::ListInputs(std::vector<std::string>& names) const
{
  CObject::ListInputs(names);
  const CLevel* map = GetMapLevel();
  // Without a map level the later phases can't be known, and "complete" stays in the list.
  if (map && !IsLastQuestPhase(map, m_sQuestName))
    names.erase(std::remove(names.begin(), names.end(), "complete"), names.end());
}

void CObject_Special_QuestDestination::Draw(const CDrawContext& context)
{
  if (!m_sQuestName.empty())
  {
    const CQuestProgress& quests = GetQuestProgress();
    std::string label = m_sQuestName;
    // Completion outranks the phase. For a destination of phase 2, active phase 3 shows "(phase
    // done)", 2 shows "(active)" and 1 adds nothing.
    const int32_t active = quests.GetActivePhase(m_sBaseName);
    if (quests.IsCompleted(m_sBaseName))
      label += "\n(completed)";
    else if (active > m_iPhase)
      label += "\n(phase done)";
    else if (active == m_iPhase)
      label += "\n(active)";
    // The suffix follows the progress, so the label is set again on each draw, before its image is
    // read.
    SetLabel(label.c_str());
    const CImageD3D* image = m_pLabelImage.get();
    if (Drawable(image) && context.m_plScratchImages)
    {
      // 0.4 is half of kLabelScale: an image 40 high is drawn 32 high and placed 12 + 16 = 28
      // pixels below the object's position.
      const CVector2 at{static_cast<float>(m_iX),
                        static_cast<float>(m_iY) + kLabelDrop + 0.4f * static_cast<float>(image->m_iHeight)};
      DrawImage(*context.m_plScratchImages, at,
                CDrawParams(DrawMode_Alpha, GetEditColor(context), const_cast<CImageD3D*>(image)),
                CVector2{kLabelScale, kLabelScale}, 0.0f);
    }
  }
  CObject::Draw(context);
}

void DescribeQuestDestination(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_Special_QuestDestination::InputEnable), 0);
  def.AddInput("complete", static_cast<ObjectPlainHandler>(&CObject_Special_QuestDestination::InputComplete), 0);
  def.AddInput("clear", static_cast<ObjectPlainHandler>(&CObject_Special_QuestDestination::InputClear), 0);
}
