// The editor's per-object services: view filter, tints, icons, handles,
// selection and focus, labels and size snapping. Outside the editor they
// reduce to the level's background colour or white and draw nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"

namespace
{
// Several of these values double as state markers: GetEditDrawColor and DrawEditHandle compare
// tints with them to choose what to draw. Keep them distinct, or two states will be treated as
// one.
constexpr Color32 kEditSelected = 0xFFE98256u;
constexpr Color32 kEditHovered = 0xFF856C61u;
constexpr Color32 kEditHoveredShape = 0xFFF4C1ABu;
constexpr Color32 kEditWarning = 0xA0FF4040u;
constexpr Color32 kEditDimmed = 0x40404040u;
constexpr Color32 kEditNormal = 0xA0404040u;
constexpr Color32 kEditFlash = 0xA062327Bu;
constexpr Color32 kEditFlashDimmed = 0x603B1E4Au;
constexpr Color32 kEditOtherLevel = 0x805F5F5Fu;
constexpr Color32 kEditHiddenShape = 0x80FFFFFFu;
constexpr Color32 kWhite = 0xFFFFFFFFu;
// An object flashes this many application frames after it fired an output.
constexpr int32_t kFlashFrames = 60;
// A chain of children longer than this is taken for a loop.
constexpr int kMaxParentHops = 16;

// Null whenever the editor is off, even if m_pEdit is still set, so one null check covers both
// cases.
const CEdit* Editor() { return g_GameServices.m_bEditorEnabled ? g_GameServices.m_pEdit : nullptr; }

const CLevel* EditedLevel()
{
  const CEdit* edit = Editor();
  return edit ? edit->m_pLevel : nullptr;
}

// The object's level is tested first because EditedLevel is null outside the editor, and an object
// without a level would otherwise match it.
bool IsOfEditedLevel(const CObject& object) { return object.m_pLevel && object.m_pLevel == EditedLevel(); }

bool IsHidden(const CObject& object) { return (object.m_uRuntimeFlags & kObjectFlagHidden) != 0; }

// m_iHoveredId holds either a plain id of the edited level or a world-map id carrying the
// kObjectIdMapLevel bit. Which form can match depends on the level the object lives in.
bool IsHovered(const CObject& object)
{
  const CEdit* edit = Editor();
  if (!edit || !object.m_pLevel)
    return false;
  const int32_t hovered = edit->m_iHoveredId;
  if (object.m_pLevel == edit->m_pLevel)
    return hovered != kObjectIdNone && hovered == object.m_iId;
  // An id without the map bit names something in the edited level, so it cannot mean an object
  // elsewhere; this keeps equal ids of two levels apart.
  if (hovered <= 0 || !(hovered & kObjectIdMapLevel))
    return false;
  const int32_t id = hovered & ~kObjectIdMapLevel;
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  // An object on the map level itself is compared by its own id. Objects of any other level light
  // up together when their level's map area is hovered.
  if (current && current->m_spMapLevel.get() == object.m_pLevel)
    return id == object.m_iId;
  return object.m_pLevel->m_pMapArea && id == object.m_pLevel->m_pMapArea->m_iId;
}

// Art kinds and the kinds that stay lit under the art filter.
bool KeepsLightUnderArtFilter(int32_t kind)
{
  return (kind >= 92 && kind <= 94) || kind == 96 || (kind >= 113 && kind <= 126) || kind == 149 || kind == 150;
}

// Looks at the object's own flag first, then climbs from child to parent. Starting with hops 0, at
// most 16 ancestors are examined, so a looped chain ends as not selected instead of recursing
// forever.
bool IsSelectedInEditedLevel(const CObject& object, const CEdit& edit, int hops)
{
  if (object.m_uRuntimeFlags & kObjectFlagEditSelected)
    return true;
  const CObjectDef& def = object.GetDef();
  if (def.m_iShape == ObjectShape_Child)
  {
    // The shape comes from the kind's definition, so the cast and the parent are both checked; a
    // child without a parent counts as not selected.
    const CObject_Child* child = dynamic_cast<const CObject_Child*>(&object);
    return child && child->m_pParent && hops < kMaxParentHops &&
           IsSelectedInEditedLevel(*child->m_pParent, edit, hops + 1);
  }
  // Links by their two end nodes, groups by all their members.
  if (def.m_iShape == ObjectShape_Link || (object.m_iKind >= 4 && object.m_iKind <= 6))
    return edit.m_Selection.IsSelectedByParts(object);
  return false;
}
} // namespace

bool CObject::IsEditSelected() const
{
  const CEdit* edit = Editor();
  if (!edit)
    return false;
  if (m_pLevel && m_pLevel == edit->m_pLevel)
    return IsSelectedInEditedLevel(*this, *edit, 0);
  // An object of another level counts as selected through its level's world-map area.
  const CObject_Map_Area* area = m_pLevel ? m_pLevel->m_pMapArea : nullptr;
  // Selections store map areas with the map bit set, so the bit must be added before the lookup.
  return area && area->m_iId > 0 && edit->m_Selection.IsSelected(area->m_iId | kObjectIdMapLevel);
}

// Narrower than IsEditSelected: the object is hovered, or it is selected while one of the two
// selection lists holds exactly one entry.
bool CObject::IsEditFocused() const
{
  const CEdit* edit = Editor();
  if (!edit || !IsOfEditedLevel(*this))
    return false;
  const int32_t hovered = edit->m_iHoveredId;
  if (hovered != kObjectIdNone && !(hovered & kObjectIdMapLevel) && hovered == m_iId)
    return true;
  // The sizes only show that a single item is picked; IsEditSelected then decides whether this
  // object belongs to it. A child of the one selected parent is therefore focused too.
  if (edit->m_Selection.m_lSelected.size() == 1 || edit->m_SecondSelection.m_lSelected.size() == 1)
    return IsEditSelected();
  return false;
}

bool CObject::PassesViewFilter(const CDrawContext& context) const
{
  const bool selectedOrMarked = IsEditSelected() || (m_uRuntimeFlags & kObjectFlagEditMarked);
  // Selected or marked objects of the edited level pass even when their category is switched off,
  // so they do not vanish while being worked on.
  if (selectedOrMarked && IsOfEditedLevel(*this))
    return true;
  // Hidden objects drop out except in view modes 2 and 3. Kinds 113 to 126 are let through when
  // the art filter is on, but still face the category test below.
  if (!selectedOrMarked && IsHidden(*this) && context.m_iViewMode != 2 && context.m_iViewMode != 3)
  {
    const bool artUnderFilter = (context.m_uCategoryMask & kDrawMaskArtFilter) && m_iKind >= 113 && m_iKind <= 126;
    if (!artUnderFilter)
      return false;
  }
  return (GetDef().m_uCategory & context.m_uCategoryMask) != 0;
}

// The order of the tests is the order of priority: selected beats hovered, hovered beats marked,
// and only then does the view mode count. Moving a test changes which state shows.
Color32 CObject::GetEditColor(const CDrawContext& context) const
{
  if (!g_GameServices.m_bEditorEnabled)
    return context.m_BackgroundColor;
  const uint32_t mask = context.m_uCategoryMask;
  if (mask & kDrawMaskAllWhite)
    return kWhite;
  if (IsEditSelected())
    return kEditSelected;
  if (IsHovered(*this))
    return kEditHovered;
  const CObjectDef& def = GetDef();
  const uint32_t category = def.m_uCategory;
  // Such an object is on screen only because of its mark, as its category is filtered out, so it
  // is dimmed.
  if ((m_uRuntimeFlags & kObjectFlagEditMarked) && !(category & mask))
    return kEditDimmed;
  const int32_t mode = context.m_iViewMode;
  if (mode == 3 || mode == 6 || mode == 8)
  {
    if (m_iKind == 40)
      return kEditDimmed;
    // Mode 8 lights this set alone, mode 6 only the effects and logic set below, and mode 3 lights
    // both. Kind 40 is dimmed in all three.
    if ((mode == 3 || mode == 8) &&
        (category == kObjectCategory_Sound || category == kObjectCategory_Collision || m_iKind == 100 ||
         !m_lSoundBindings.empty()))
      return kEditNormal;
    if (mode == 8)
      return kEditDimmed;
    const bool lit =
      category == kObjectCategory_Effects || category == kObjectCategory_Logic || m_iKind == 114 || m_iKind == 115;
    return lit ? kEditNormal : kEditDimmed;
  }
  if (mode != 2)
  {
    if (HasEditWarning())
      return kEditWarning;
    if (IsDisabled() || IsHidden(*this))
      return kEditDimmed;
    if ((mask & kDrawMaskArtFilter) && !KeepsLightUnderArtFilter(m_iKind))
      return kEditDimmed;
    // Modes 2, 3, 6 and 8 never get here, so this means the other modes above 1; modes 0 and 1
    // fall through to the background colour.
    if (mode > 1)
      return kEditNormal;
    return context.m_BackgroundColor;
  }
  if (!IsOfEditedLevel(*this) && !g_GameServices.m_bLevelAwaitingActivation)
    return kEditOtherLevel;
  // Staged: a group member should light up in kEditFlash while another
  // member of its group is selected (in either selection list, or through
  // its parts); groups and groupable kinds exist, this rule is not built.
  const bool plain = (IsDisabled() || IsHidden(*this)) && !(mask & kDrawMaskDrawModeFlag);
  // The value -1 means no output has fired yet. An output fired in frame 41 shows through frame
  // 100, since 100 - 60 = 40 is below 41, and stops in frame 101. The flash outranks a warning.
  if (m_iLastFiredFrame != -1 && g_GameServices.m_iFrameNumber - kFlashFrames < m_iLastFiredFrame)
    return plain ? kEditFlashDimmed : kEditFlash;
  if (HasEditWarning())
    return kEditWarning;
  return plain ? kEditDimmed : kEditNormal;
}

// Turns an edit tint into the colour for the object's own picture. States that need no emphasis
// become white; a colour of 0 means the caller has none and GetEditColor supplies it.
Color32 CObject::GetEditDrawColor(const CDrawContext& context, Color32 colour) const
{
  if (!g_GameServices.m_bEditorEnabled)
    return kWhite;
  if (IsEditSelected())
    return kEditSelected;
  if (IsHovered(*this))
    return kEditHovered;
  if (IsHidden(*this))
    return kEditHiddenShape;
  const Color32 tint = colour ? colour : GetEditColor(context);
  if (tint == kEditHovered)
  {
    // A hover tint handed in for an object that is not hovered.
    ReportAssert("source/Objects/Kestrune_Object", 978);
    return kEditHoveredShape;
  }
  if (tint == context.m_BackgroundColor || tint == kEditNormal)
    return kWhite;
  const int32_t mode = context.m_iViewMode;
  // Modes 2 and 3 keep these two tints. Elsewhere dimming survives only under the art filter,
  // where it separates the filtered kinds from the lit ones.
  if (mode != 2 && mode != 3 &&
      ((tint == kEditDimmed && !(context.m_uCategoryMask & kDrawMaskArtFilter)) || tint == kEditOtherLevel))
    return kWhite;
  return tint;
}

void CObject::DrawEditIcon(const CDrawContext& context, const CImageD3D& icon, Color32 colour, float angle) const
{
  if (!g_GameServices.m_bEditorEnabled || !context.m_plScratchImages)
    return;
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // The flat rectangle is axis-aligned, so a rotated icon takes the image path even in flat mode.
  if ((context.m_uCategoryMask & kDrawMaskFlatEdit) && angle == 0.0f)
  {
    // Half of the 1.25 scale used for the image below, so both paths cover the same area: a 32
    // wide icon reaches 20 to each side, 40 in all.
    const float halfW = static_cast<float>(icon.m_iWidth) * 0.625f;
    const float halfH = static_cast<float>(icon.m_iHeight) * 0.625f;
    FillRect(*context.m_plScratchImages, CRectF{centre.x - halfW, centre.y - halfH, centre.x + halfW, centre.y + halfH},
             CDrawParams(DrawMode_Alpha, colour));
    return;
  }
  CDrawParams params(DrawMode_Alpha, colour, const_cast<CImageD3D*>(&icon));
  DrawImage(*context.m_plScratchImages, centre, params, CVector2{1.25f, 1.25f}, angle);
}

// The selected flag is the caller's choice, not the result of IsEditSelected; the ember receiver
// passes whether a lamp is lit. Size classes from 3 up are the small versions of 0 to 2.
void CObject::DrawEditHandle(const CDrawContext& context, const CVector2& point, bool selected, Color32 colour,
                             int32_t sizeClass) const
{
  CEdit* edit = g_GameServices.m_bEditorEnabled ? g_GameServices.m_pEdit : nullptr;
  if (!edit || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
  {
    DrawDisc(scratch, point, 24.0f, CDrawParams(DrawMode_Alpha, colour));
    return;
  }
  const bool small = sizeClass >= 3;
  const float scale = small ? 1.0f : 2.0f;
  if (!selected)
  {
    // The disc has to go down before the handle image, or it would cover it.
    if (g_GameServices.m_bEditorPunchthrough)
      DrawDisc(scratch, point, small ? 10.0f : 20.0f, CDrawParams(DrawMode_Copy, 0));
    CImageBase::DrawCentered(edit->m_HandleImage, scratch, point, DrawMode_Alpha, colour, CVector2{scale, scale});
    return;
  }
  CImageBase::DrawCentered(edit->m_SelectedHandleImage, scratch, point, DrawMode_Alpha, colour, CVector2{scale, scale});
  if (colour == kEditNormal || colour == kEditFlash || colour == context.m_BackgroundColor)
  {
    // Classes 1 and 4 both give overlay 1, at scale 2 and 1. The clamp keeps odd classes inside
    // the three images: 7 gives 2, and a negative class gives 0.
    const int32_t overlay = std::clamp(small ? sizeClass - 3 : sizeClass, 0, 2);
    CImageBase::DrawCentered(edit->m_HandleOverlayImages[overlay], scratch, point, DrawMode_Alpha, kWhite,
                             CVector2{scale, scale});
  }
}

// The script name wins over the text passed in, and either may be null or empty. Text too long for
// the buffer is cut by snprintf and still terminated. Name "gate" with id 12 ends in "gate #12".
char* CObject::FormatEditLabel(char (&buffer)[256], const char* text) const
{
  const char* name = GetScriptName();
  if (!name || !*name)
    name = text;
  const std::string& display = GetDef().m_sDisplayName;
  if (name && *name)
    snprintf(buffer, sizeof(buffer), "%s %s #%i", display.c_str(), name, m_iId);
  else
    snprintf(buffer, sizeof(buffer), "%s #%i", display.c_str(), m_iId);
  return buffer;
}

namespace
{
int32_t AtLeastFourSteps(int32_t value, int32_t grid) { return std::max(value, 4 * grid); }
} // namespace

// Width leads and height follows from it: a snapped width of 96 at aspect 1.5 gives 64. Only the
// width has the four-step minimum, so a wide aspect can give a lower height.
CIntPair SnapSizeToGridAspect(const CIntPair& size, float aspect, int32_t grid)
{
  const int32_t width = AtLeastFourSteps(SnapToGrid(size.x, grid), grid);
  // Written as a negated comparison so that NaN is caught along with zero and negatives. The
  // height is then snapped on its own, without the aspect.
  if (!(aspect > 0.0f) || !std::isfinite(aspect))
  {
    VASSERT(false && "size aspect must be positive");
    return CIntPair{width, SnapToGrid(size.y, grid)};
  }
  // Round half away from zero, kept inside the int range for tiny aspects.
  const double height = std::round(static_cast<double>(width) / static_cast<double>(aspect));
  // Converting a double outside the int range is undefined, and a width of 64 at aspect 0.00000001
  // would give 6.4 billion. Half the range leaves room for snapping upward.
  const double limit = static_cast<double>(INT32_MAX / 2);
  const int32_t rounded = static_cast<int32_t>(std::clamp(height, -limit, limit));
  return CIntPair{width, SnapToGrid(rounded, grid)};
}

CIntPair SnapSizeToGridMin4(const CIntPair& size, int32_t grid)
{
  return CIntPair{AtLeastFourSteps(SnapToGrid(size.x, grid), grid), AtLeastFourSteps(SnapToGrid(size.y, grid), grid)};
}
