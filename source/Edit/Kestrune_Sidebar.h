#pragma once
// The editor's property sidebar: a 250-pixel column at the left edge whose
// rows show the properties of the selected objects, built by the objects'
// property visitors in the list mode. A row edits its value through a text
// box, a picker menu or the value popup; every edit reaches the objects
// through ApplyValue, which writes them through their JSON form.
//
// The work is split over several files, one per concern:
//   Kestrune_Sidebar.cpp          building the rows, row clicks, text boxes
//   Kestrune_SidebarApply.cpp     applying values to the selected objects
//   Kestrune_SidebarPickers.cpp   the picker menus of the property kinds
//   Kestrune_KeyEdit.cpp          the value popup and its colour picker

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "UI/UI_Buttons.h"
#include "UI/UI_ColorPicker.h"
#include "UI/UI_Control.h"
#include "UI/UI_Text.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Serializer.h"

class CEdit;
class CFontBase;
class CObject;
class CKestrune_Sidebar;

// Entry flags a property row may carry.
constexpr int32_t kPropRefreshLists = 0x1;
constexpr int32_t kPropSweep = 0x2;
constexpr int32_t kPropMid = 0x4;
constexpr int32_t kPropPercent = 0x8;
constexpr int32_t kPropValueTable = 0x10;
constexpr int32_t kPropDigits = 0x20;
constexpr int32_t kPropZeroIsNone = 0x40;
constexpr int32_t kPropKeyPrefix = 0x80;
constexpr int32_t kPropGroupObject = 0x100;
constexpr int32_t kPropGroupWide = 0x200;
constexpr int32_t kPropClampMin = 0x400;
constexpr int32_t kPropClampMax = 0x800;
constexpr int32_t kPropLowerCase = 0x1000;
constexpr int32_t kPropHidden = 0x2000;
constexpr int32_t kPropMappingEntries = 0x4000;
constexpr int32_t kPropHoldAnims = 0x8000;
constexpr int32_t kPropReapplyMapping = 0x10000;

// The limits every edited number of the row gets (flags 0x400 and 0x800);
// 0 stays 0 where it means none (0x40).
float LimitPropertyNumber(const CPropertyEntry& entry, float value);

// The caller value of a sound-binding row or picker: 0x8000 + binding index.
constexpr int32_t kSoundBindingRow = 0x8000;

// A value handed to ApplyValue.
struct CPropertyValue
{
  enum EType : int32_t
  {
    Type_Int = 0,
    Type_Float = 1,
    Type_Text = 2,
    Type_Json = 3,
  };

  static CPropertyValue Int(int32_t value)
  {
    CPropertyValue v;
    v.m_iType = Type_Int;
    v.m_iValue = value;
    return v;
  }
  static CPropertyValue Float(float value)
  {
    CPropertyValue v;
    v.m_iType = Type_Float;
    v.m_fValue = value;
    return v;
  }
  // The text is not owned: it must outlive the call.
  static CPropertyValue Text(const char* text)
  {
    CPropertyValue v;
    v.m_iType = Type_Text;
    v.m_pszText = text;
    return v;
  }
  // The value is deep-copied by the call.
  static CPropertyValue Json(const rapidjson::Value* value)
  {
    CPropertyValue v;
    v.m_iType = Type_Json;
    v.m_pJson = value;
    return v;
  }

  union
  {
    int32_t m_iValue;
    float m_fValue;
    const char* m_pszText;
    const rapidjson::Value* m_pJson;
  };
  int32_t m_iType = Type_Int;
};

// The value popup: a column of value steps beside the sidebar, and for a
// colour a colour picker (Kestrune_KeyEdit.cpp).
class CKeyEdit : public CUIControl
{
public:
  CKeyEdit();

  // ---- value popup (Kestrune_KeyEdit.cpp)
  void Clear();
  // Left edge at point.x, centred vertically on point.y.
  void Open(const CIntPoint& point);
  float PositionToValue(float position) const;
  float ValueToPosition(float value) const;
  static void OnStepClick(void* context, CUIControl* step);
  static void OnColorChanged(void* context, CUIControl* picker);
  static void OnColorDone(void* context, CUIControl* picker);
  static void OnEyedropper(void* context, CUIControl* picker);
  // The popup's colour picker, null without one.
  CUI_ColorPicker* GetColorPicker() const;
  // The value of step i (0 the top), 0 for the none step.
  float StepValue(int32_t step) const;
  // ---- end of value popup

  CKestrune_Sidebar* m_pSidebar = nullptr; // not owned
  CPropertyEntry m_entry;
  CFontBase* m_pFont = nullptr; // not owned
  float m_fStartValue = 0.0f;
  int32_t m_iSteps = 0;
  CUIControl* m_pLastControl = nullptr; // not owned
  std::shared_ptr<CUI_ImageRef> m_spMarker;

  // ---- members of the value popup (Kestrune_KeyEdit.cpp)
  // The row button whose press filled m_entry: the sweep it drags and the
  // swatch the colour picker paints. Empty when no press opened the popup.
  std::weak_ptr<CUIControl> m_wpPressedRow;
  // ---- end of value popup members
};

class CKestrune_Sidebar : public CUIControl
{
public:
  CKestrune_Sidebar();

  // ---- rows (Kestrune_Sidebar.cpp)
  // Loads the sidebar's images and fonts; called by CEdit::Init.
  void LoadImages();
  // Rebuilds every row from the selection's ids.
  void Build(const std::vector<int32_t>& selection);
  // The rows of the entry list, and the sound rows of a single object (or
  // none); Build ends with it.
  void LayOutRows(const CObject* single);
  static void OnRowClick(void* context, CUIControl* button);
  static void OnTextBoxChanged(void* context, CUIControl* textBox);
  static void OnTextBoxFocusLost(void* context, CUIControl* textBox);
  // The entry index a row control keeps in its flags' low 24 bits. A row
  // button's m_uValue holds its value control: the CUI_TextBox* or the
  // swatch's CUI_ColoredShape*, 1 for a mixed row, 0 for none.
  static int32_t EntryIndexOf(const CUIControl& control);
  // The colour swatch of a row at y; the swatch's m_uValue holds its alpha
  // fill (a CUI_ImageRef*), which the value popup changes.
  CUI_ColoredShape* AddColourSwatch(int32_t index, int32_t y, const std::string& value);
  // ---- end of rows

  // ---- applying values (Kestrune_SidebarApply.cpp)
  void ApplyValue(const CPropertyEntry& entry, CPropertyValue value, bool commit);
  // '_' becomes a blank and every word starts upper-case.
  static std::string TitleCaseKey(const std::string& key);
  // ---- end of applying values

  // ---- pickers (Kestrune_SidebarPickers.cpp)
  // The picker of the entry's kind (or of its animation names), anchored on
  // the row button; firstObject is the first selected object (art images).
  void OpenKindPicker(CUIControl* rowButton, int32_t entryIndex, CObject* firstObject);
  // A property row (entry set) or a sound-binding row (entry null, caller
  // value 0x8000 + binding index).
  void PickSoundEvent(CUIControl* rowButton, const CPropertyEntry* entry, int32_t callerValue);
  static void OnPickerCommand(void* context, CUIControl* item);
  static void OnPickerCancel(void* context, CUIControl* menu);
  // One editor per kind; the caller value is the entry's index.
  void PickAngle(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickEnum(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickFlags(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickGfxImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue, CObject* firstObject);
  void PickMapping(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickObjectReference(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickItemImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickLevel(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickImage(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickFx(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickAnimObject(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickLootTable(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickCurve(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickTextKey(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);
  void PickAnimName(CUIControl* rowButton, const CPropertyEntry& entry, int32_t callerValue);

  // The common steps of every picker: emptied with the value popup; the
  // root items finished (sorted, "(none)" or another last item, title case,
  // grouping and the filter's records); opened beside the sidebar at the
  // row button; the current value marked.
  void BeginPicker();
  void FinishPickerList(bool sorted, const char* noneLabel, bool titleCase, int32_t groupThreshold);
  void OpenPicker(CUIControl* rowButton, int32_t callerValue);
  void MarkPickerValue(const std::string& command);
  // ---- end of pickers

  // ---- row drags (Kestrune_KeyEdit.cpp)
  static void OnRowDragStart(void* context, CUIControl* button);
  static void OnRowDrag(void* context, CUIControl* button);
  static void OnRowDragEnd(void* context, CUIControl* button);
  // ---- end of row drags

  CEdit* m_pEdit = nullptr; // not owned
  CImageD3D m_imgSelectionMark;
  CImageD3D m_imgCross;
  CImageD3D m_imgAlphaBkg;
  CImageD3D m_imgAlphaFill;
  CImageD3D* m_pCheckImage = nullptr; // not owned
  CFontBase* m_pFont = nullptr;       // not owned
  CFontBase* m_pFontBold = nullptr;   // not owned
  CSerializer m_serializer;
  std::shared_ptr<CKeyEdit> m_spKeyEdit;
  CKeyEdit& m_keyEdit;
  std::shared_ptr<CUI_TreeSelect> m_spPicker;
  CUI_TreeSelect& m_picker;
  bool m_bSoundEvents = false;
  CIntPoint m_ptSoundAnchor;

  // ---- members of rows (Kestrune_Sidebar.cpp)
  // ---- end of rows members

  // ---- members of applying values (Kestrune_SidebarApply.cpp)
  // ---- end of applying values members

  // ---- members of pickers (Kestrune_SidebarPickers.cpp)
  // ---- end of pickers members

  // ---- members of row drags (Kestrune_KeyEdit.cpp)
  // ---- end of row drags members
};
