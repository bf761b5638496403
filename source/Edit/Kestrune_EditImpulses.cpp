// The impulse labels of the one selected object: the list of impulses that
// leave or reach it (world-map ones included), their plates, their stacking
// at shared objects and their screen points; and pasting the impulses of a
// copied object onto the selection.
#include "Edit/Kestrune_Edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectQuestDestination.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"

namespace
{
constexpr Color32 kOutputPlateLocal = 0xFF9D50C5u;
constexpr Color32 kOutputPlateOther = 0xFFE98256u;
constexpr Color32 kInputPlate = 0xFF4AC794u;
constexpr Color32 kPlateText = 0xFFFFFFFFu;
constexpr size_t kLabelCapacity = 1024;
// VectorToAngle takes whole numbers: a unit direction is scaled up first.
constexpr float kDirectionScale = 65536.0f;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "_" to " ", words capitalised; an output's "On" prefix keeps its second word's capital.
void TitleCase(char (&text)[256], bool output)
{
  bool wordStart = true;
  for (char* c = text; *c; ++c)
  {
    if (*c == '_')
      *c = ' ';
    if (wordStart)
      *c = UpperAscii(*c);
    wordStart = *c == ' ';
  }
  if (output && text[0] == 'O' && text[1] == 'n' && text[2])
    text[2] = UpperAscii(text[2]);
}

// The direction a ball takes through a rail node, as the editor names it.
const char* PassDirectionText(const CObject_RailNode& node, bool backward)
{
  CVector2 direction = node.GetDirection();
  if (backward)
    direction = CVector2{-direction.x, -direction.y};
  const float a = VectorToAngle(static_cast<int32_t>(std::lround(direction.x * kDirectionScale)),
                                static_cast<int32_t>(std::lround(direction.y * kDirectionScale)));
  if (a < 0.7853982f || a > 5.4977875f)
    return "onpass up";
  if (a < 2.3561945f)
    return "onpass right";
  if (a < 3.926991f)
    return "onpass down";
  return "onpass left";
}

// The text on a plate of the colour: as wide as the text and 10 more, one
// line high. Without a font the image stays empty.
void RenderPlate(CFontBase* font, const char* text, Color32 colour, CImageD3D& image)
{
  if (!font || font->m_iLineHeight <= 0)
    return;
  const int length = static_cast<int>(std::strlen(text));
  const int width = static_cast<int>(std::lround(font->GetTextWidth(text, length, 1.0f))) + 10;
  image.Create(width, font->m_iLineHeight, ImageFormat_BGRA, 0);
  image.SetName("impulse label");
  image.Fill(colour);
  int count = 0;
  font->DrawWrapped(text, CVector2{static_cast<float>(width) * 0.5f, -1.0f}, image, kPlateText, 0, 0, &count, 0, 0.0f,
                    1);
}

// What to add to a position of the object's level to have it in the other
// level's coordinates: both go through the world map.
CIntPair MapShift(const CObject& object, const CLevel* into)
{
  if (!into || object.m_pLevel == into)
    return CIntPair{0, 0};
  const CIntPair to = GetLevelMapOffset(into);
  const CIntPair from = GetLevelMapOffset(object.m_pLevel);
  return CIntPair{to.x - from.x, to.y - from.y};
}

// The id by which the edited level resolves the object; -1 when it cannot.
int32_t EditKey(const CObject& object, const CLevel& level)
{
  if (object.m_pLevel == &level)
    return object.m_iId;
  if (object.m_pLevel && object.m_pLevel == level.m_spMapLevel.get())
    return object.m_iId | kObjectIdMapLevel;
  return kObjectIdNone;
}

bool StartsWith(const std::string& text, const char* prefix, std::string& rest)
{
  const size_t length = std::strlen(prefix);
  if (text.compare(0, length, prefix) != 0)
    return false;
  rest = text.substr(length);
  return true;
}

// One label's end at an object, for the stacking.
struct CLabelEnd
{
  CEdit::CImpulseLabel* m_pLabel;
  bool m_bAtSource;
};

struct CRelatedObject
{
  CObject* m_pObject;
  // [0] the labels whose other end lies to the left of the object, [1] the rest.
  std::vector<CLabelEnd> m_alEnds[2];
};

// A label's rectangle, as the pointer finds it: from its point to one side,
// as high as its image and as wide as the image plus half its height.
CRectF PlateRect(const CImageD3D& image, float x, float y, float side)
{
  const float h = static_cast<float>(image.m_iHeight);
  const float reach = side * (static_cast<float>(image.m_iWidth) + h * 0.5f);
  return CRectF{std::min(x, x + reach), y - h * 0.5f, std::max(x, x + reach), y + h * 0.5f};
}

CRectF DeleteSpotRect(float x, float y)
{
  const float half = static_cast<float>(CEdit::kDeleteSpotHalf);
  return CRectF{x - half, y - half, x + half, y + half};
}

bool HitsAny(const CRectF& rect, const std::vector<CRectF>& placed)
{
  for (const CRectF& other : placed)
    if (rect.left < other.right && other.left < rect.right && rect.top < other.bottom && other.top < rect.bottom)
      return true;
  return false;
}

// The free place nearest y in whole steps, below before above. Gives up
// (keeping y) where a step no longer moves a far-off float or after so
// many steps that only a pathological pile is left.
constexpr int32_t kMaxLabelSteps = 4096;
template <class Blocked>
float NearestClear(float y, float step, Blocked blocked)
{
  if (!blocked(y))
    return y;
  for (int32_t k = 1; k <= kMaxLabelSteps; ++k)
  {
    const float down = y + static_cast<float>(k) * step;
    const float up = y - static_cast<float>(k) * step;
    if (!(down > y) || !(up < y))
      break;
    if (!blocked(down))
      return down;
    if (!blocked(up))
      return up;
  }
  return y;
}
} // namespace

void CEdit::AddImpulseLabel(CObject* source, const char* output, CObject* target, const char* input, int32_t index,
                            bool outgoing)
{
  if (!source || !target)
    return;
  CImpulseLabel& label = m_lImpulseLabels.emplace_back();
  label.m_pSource = source;
  label.m_pTarget = target;
  label.m_iImpulseIndex = index;
  label.m_bOutgoing = outgoing;

  char text[256];
  std::snprintf(text, sizeof(text), "%s", output ? output : "");
  if (const auto* node = dynamic_cast<const CObject_RailNode*>(source))
  {
    const bool forward = std::strcmp(text, "onpass_fwd") == 0;
    if (forward || std::strcmp(text, "onpass_bwd") == 0)
      std::snprintf(text, sizeof(text), "%s", PassDirectionText(*node, !forward));
  }
  TitleCase(text, true);
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  const bool local = current && source->m_pLevel == current && target->m_pLevel == current;
  RenderPlate(m_pUIFont, text, local ? kOutputPlateLocal : kOutputPlateOther, label.m_OutputLabel);

  std::snprintf(text, sizeof(text), "%s", input ? input : "");
  TitleCase(text, false);
  RenderPlate(m_pUIFont, text, kInputPlate, label.m_InputLabel);

  const CIntPair sourceShift = MapShift(*source, m_pLevel);
  const CIntPair targetShift = MapShift(*target, m_pLevel);
  label.m_bTargetLeft = target->m_iX + targetShift.x < source->m_iX + sourceShift.x;
}

void CEdit::RefreshImpulseLabels()
{
  // The hovered label points into the list about to go.
  m_pHoveredLabel = nullptr;
  m_lImpulseLabels.clear();
  m_lImpulseLabels.reserve(kLabelCapacity);
  m_lPlacedPlates.reserve(2 * kLabelCapacity);
  m_lPlacedDeleteSpots.reserve(kLabelCapacity);
  CLevel* level = m_pLevel;
  // Marks of an earlier selection never outlive its labels.
  auto clearMarks = [this, level]() {
    if (level)
      for (int32_t id : m_lRelatedMarks)
        if (CObject* object = CEditSelection::Resolve(id, *level))
          object->m_uRuntimeFlags &= ~kObjectFlagEditMarked;
    m_lRelatedMarks.clear();
  };
  if (!level || m_Selection.m_lSelected.size() != 1)
  {
    clearMarks();
    return;
  }
  CObject* selected = CEditSelection::Resolve(m_Selection.m_lSelected[0], *level);
  if (!selected)
  {
    ReportAssert("source/Edit/Kestrune_EditImpulses", __LINE__);
    clearMarks();
    return;
  }
  // Impulses of the level aim at a world-map object through the map bit.
  const int32_t key = selected->m_pLevel == level ? selected->m_iId : (selected->m_iId | kObjectIdMapLevel);
  for (const std::shared_ptr<CObject>& source : level->m_lObjects)
  {
    // An impulse of the object to itself is one of its outgoing ones: a
    // second label would lie on the first, with a second delete spot.
    if (source.get() == selected)
      continue;
    const std::vector<CImpulse>& impulses = source->m_lImpulses;
    for (size_t i = 0; i < impulses.size(); ++i)
      if (impulses[i].m_iTargetId == key)
        AddImpulseLabel(source.get(), impulses[i].m_sOutput.c_str(), selected, impulses[i].m_sInput.c_str(),
                        static_cast<int32_t>(i), false);
  }
  if (selected->m_pLevel)
  {
    const std::vector<CImpulse>& impulses = selected->m_lImpulses;
    for (size_t i = 0; i < impulses.size(); ++i)
      if (CObject* target = CEditSelection::Resolve(impulses[i].m_iTargetId, *selected->m_pLevel))
        AddImpulseLabel(selected, impulses[i].m_sOutput.c_str(), target, impulses[i].m_sInput.c_str(),
                        static_cast<int32_t>(i), true);
  }

  const CLevel* map = level->m_spMapLevel.get();
  CImpulse entry;
  if (map)
    if (auto* area = dynamic_cast<CObject_Map_Area*>(selected))
    {
      // Only the level's own area aims at this level's objects; another
      // area's targets are objects of a level not loaded here.
      if (area == level->m_pMapArea)
        for (const std::string& text : area->m_lOutgoingImpulses)
        {
          ParseImpulse(entry, text.c_str());
          if (CObject* target = CEditSelection::Resolve(entry.m_iTargetId, *level))
            AddImpulseLabel(area, entry.m_sOutput.c_str(), target, entry.m_sInput.c_str(), -1, true);
        }
      for (const std::shared_ptr<CObject>& object : map->m_lObjects)
      {
        auto* other = dynamic_cast<CObject_Map_Area*>(object.get());
        if (!other || other == level->m_pMapArea)
          continue;
        for (const std::string& text : other->m_lOutgoingImpulses)
        {
          ParseImpulse(entry, text.c_str());
          if (entry.m_iTargetId == (area->m_iId | kObjectIdMapLevel))
            AddImpulseLabel(other, entry.m_sOutput.c_str(), area, entry.m_sInput.c_str(), -1, true);
        }
      }
    }

  const auto* quest = dynamic_cast<const CObject_Special_QuestDestination*>(selected);
  const auto* load = dynamic_cast<const CObject_Logic_LevelLoad*>(selected);
  if (map && level->m_pMapArea && (quest || load))
  {
    const int32_t ownArea = level->m_pMapArea->m_iId;
    std::string rest;
    for (const std::shared_ptr<CObject>& object : map->m_lObjects)
    {
      auto* area = dynamic_cast<CObject_Map_Area*>(object.get());
      if (!area)
        continue;
      for (const std::string& text : area->m_lOutgoingImpulses)
      {
        ParseImpulse(entry, text.c_str());
        if ((entry.m_iTargetId & ~kObjectIdMapLevel) != ownArea || entry.m_sInput.empty())
          continue;
        if (quest)
        {
          const bool named =
              StartsWith(entry.m_sInput, "quest_enable_", rest) || StartsWith(entry.m_sInput, "quest_disable_", rest);
          if (named && rest == quest->m_sQuestName)
          {
            AddImpulseLabel(area, entry.m_sOutput.c_str(), selected, entry.m_sInput.c_str(), -1, true);
            break;
          }
        }
        else if (std::find(std::begin(load->m_asTriggers), std::end(load->m_asTriggers), entry.m_sInput) !=
                 std::end(load->m_asTriggers))
          AddImpulseLabel(area, entry.m_sOutput.c_str(), selected, entry.m_sInput.c_str(), -1, true);
      }
    }
  }

  clearMarks();
  if (m_lImpulseLabels.empty())
    return;
  // Every end object of a label gets the mark and a place in the stacks.
  std::vector<CRelatedObject> related;
  auto at = [&](CObject* object) -> CRelatedObject& {
    for (CRelatedObject& record : related)
      if (record.m_pObject == object)
        return record;
    const int32_t id = EditKey(*object, *level);
    if (id != kObjectIdNone)
    {
      object->m_uRuntimeFlags |= kObjectFlagEditMarked;
      m_lRelatedMarks.push_back(id);
    }
    return related.emplace_back(CRelatedObject{object, {}});
  };
  for (CImpulseLabel& label : m_lImpulseLabels)
  {
    at(label.m_pSource).m_alEnds[label.m_bTargetLeft ? 0 : 1].push_back(CLabelEnd{&label, true});
    at(label.m_pTarget).m_alEnds[label.m_bTargetLeft ? 1 : 0].push_back(CLabelEnd{&label, false});
  }
  auto otherEndY = [level](const CLabelEnd& end) {
    const CObject& other = end.m_bAtSource ? *end.m_pLabel->m_pTarget : *end.m_pLabel->m_pSource;
    return other.m_iY + MapShift(other, level).y;
  };
  for (CRelatedObject& record : related)
    for (std::vector<CLabelEnd>& ends : record.m_alEnds)
    {
      std::stable_sort(ends.begin(), ends.end(),
                       [&](const CLabelEnd& a, const CLabelEnd& b) { return otherEndY(a) > otherEndY(b); });
      const int32_t count = static_cast<int32_t>(ends.size());
      for (int32_t k = 0; k < count; ++k)
      {
        const int32_t stack = 1 - count + 2 * k;
        if (ends[static_cast<size_t>(k)].m_bAtSource)
          ends[static_cast<size_t>(k)].m_pLabel->m_iOutputStack = stack;
        else
          ends[static_cast<size_t>(k)].m_pLabel->m_iInputStack = stack;
      }
    }
}

void CEdit::PlaceImpulseLabels()
{
  if (m_lImpulseLabels.empty())
    return;
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  const CLevel* reference = g_GameServices.m_pCurrentLevel ? g_GameServices.m_pCurrentLevel : m_pLevel;
  m_lPlacedPlates.clear();
  m_lPlacedDeleteSpots.clear();
  for (CImpulseLabel& label : m_lImpulseLabels)
  {
    const float side = label.m_bTargetLeft ? -1.0f : 1.0f;
    const CIntPoint output = label.m_pSource->GetEditOutlinePoint(CVector2{side, 0.0f});
    const CIntPair outputShift = MapShift(*label.m_pSource, reference);
    const float outputHeight = static_cast<float>(label.m_OutputLabel.m_iHeight);
    label.m_fOutputX = static_cast<float>(output.x + outputShift.x) * view.z - view.x;
    label.m_fOutputY = static_cast<float>(output.y + outputShift.y) * view.z - view.y -
                       static_cast<float>(label.m_iOutputStack) * (outputHeight + 2.0f) * 0.5f;

    const CIntPoint input = label.m_pTarget->GetEditOutlinePoint(CVector2{-side, 0.0f});
    const CIntPair inputShift = MapShift(*label.m_pTarget, reference);
    const float inputHeight = static_cast<float>(label.m_InputLabel.m_iHeight);
    label.m_fInputX = static_cast<float>(input.x + inputShift.x) * view.z - view.x;
    label.m_fInputY = static_cast<float>(input.y + inputShift.y) * view.z - view.y -
                      static_cast<float>(label.m_iInputStack) * (inputHeight + 2.0f) * 0.5f;

    const float outputEnd =
        label.m_fOutputX + side * (static_cast<float>(label.m_OutputLabel.m_iWidth) + outputHeight * 0.5f - 2.0f);
    const float inputEnd =
        label.m_fInputX - side * (static_cast<float>(label.m_InputLabel.m_iWidth) + inputHeight * 0.5f - 2.0f);
    label.m_fMiddleX = (outputEnd + inputEnd) * 0.5f;

    // Labels of neighbouring objects would lie on each other: a label
    // moves to the nearest place, a plate and 2 at a time, off the
    // rectangles and delete spots placed before it. The pair's own two labels are no obstacle to
    // each other (close ends take the compact form); the input label also
    // steps while the pair's delete spot would cover an earlier label.
    const bool hasDeleteSpot = label.m_iImpulseIndex != -1;
    label.m_fOutputY = NearestClear(label.m_fOutputY, outputHeight + 2.0f, [&](float y) {
      const CRectF rect = PlateRect(label.m_OutputLabel, label.m_fOutputX, y, side);
      return HitsAny(rect, m_lPlacedPlates) || HitsAny(rect, m_lPlacedDeleteSpots);
    });
    label.m_fInputY = NearestClear(label.m_fInputY, inputHeight + 2.0f, [&](float y) {
      const CRectF rect = PlateRect(label.m_InputLabel, label.m_fInputX, y, -side);
      return HitsAny(rect, m_lPlacedPlates) || HitsAny(rect, m_lPlacedDeleteSpots) ||
             (hasDeleteSpot &&
              HitsAny(DeleteSpotRect(label.m_fMiddleX, (label.m_fOutputY + y) * 0.5f), m_lPlacedPlates));
    });
    label.m_fMiddleY = (label.m_fOutputY + label.m_fInputY) * 0.5f;
    m_lPlacedPlates.push_back(PlateRect(label.m_OutputLabel, label.m_fOutputX, label.m_fOutputY, side));
    m_lPlacedPlates.push_back(PlateRect(label.m_InputLabel, label.m_fInputX, label.m_fInputY, -side));
    if (hasDeleteSpot)
      m_lPlacedDeleteSpots.push_back(DeleteSpotRect(label.m_fMiddleX, label.m_fMiddleY));
  }
}

void CEdit::PasteImpulses()
{
  CLevel* level = m_pLevel;
  if (!level || m_Clipboard.m_lObjects.size() != 1)
    return;
  const CObject& copied = *m_Clipboard.m_lObjects[0];
  if (copied.m_lImpulses.empty())
    return;
  const size_t changesBefore = level->m_Undo.m_lChanges.size();
  std::vector<std::string> outputs;
  const std::vector<int32_t> selected = m_Selection.m_lSelected;
  for (int32_t id : selected)
  {
    CObject* object = CEditSelection::Resolve(id, *level);
    if (!object)
      continue;
    outputs.clear();
    object->ListOutputs(outputs);
    if (outputs.empty())
      continue;
    // Only the level's own objects are written back with an undo change.
    if (id & (kObjectIdRuntime | kObjectIdMapLevel))
    {
      ReportAssert("source/Edit/Kestrune_Edit", 3030);
      continue;
    }
    object->m_lImpulses = copied.m_lImpulses;
    for (CImpulse& impulse : object->m_lImpulses)
      if (level->FindById(impulse.m_iTargetId, true) &&
          std::find(outputs.begin(), outputs.end(), impulse.m_sOutput) == outputs.end())
        impulse.m_sOutput = outputs.front();
    auto entry =
        std::find_if(level->m_lObjects.begin(), level->m_lObjects.end(),
                     [object](const std::shared_ptr<CObject>& candidate) { return candidate.get() == object; });
    if (entry == level->m_lObjects.end())
      continue;
    level->ReplaceObject(*entry, &m_Selection, true);
    m_bRestartPending = true;
  }
  if (level->m_Undo.m_lChanges.size() != changesBefore)
    level->m_Undo.CommitAction("Paste impulses", &m_Selection);
}
