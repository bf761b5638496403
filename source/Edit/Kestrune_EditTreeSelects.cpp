// The editor's pickers (popup tree menus) and its branch of the developers' menu.
#include "Edit/Kestrune_Edit.h"

#include "UI/Kestrune_PauseMenu.h"

bool CEdit::OpenAddObjectPicker() { return false; }
void CEdit::OpenFindObjectPicker() {}
void CEdit::OpenImpulseNamePicker(const CIntPoint&, CObject*, CObject*, int32_t, CImpulseLabel*) {}
void CEdit::OpenTestImpulsePicker(bool) {}
void CEdit::OpenConvertPicker(const CIntPoint&) {}
void CEdit::OpenLevelList(int32_t) {}
void CEdit::FireTestImpulse() {}
void CEdit::BuildEditorMenu(CUI_TreeSelectItem*) {}
MenuCommandResult CEdit::OnMenuCommand(const char*, CUI_TreeSelectItem*)
{
  MenuCommandResult result;
  result.m_bHandled = false;
  return result;
}
void CEdit::OnAddObjectChosen(void*, CUIControl*) {}
void CEdit::OnFindObjectChosen(void*, CUIControl*) {}
void CEdit::OnImpulseOutputChosen(void*, CUIControl*) {}
void CEdit::OnImpulseInputChosen(void*, CUIControl*) {}
void CEdit::OnSoundEventChosen(void*, CUIControl*) {}
void CEdit::OnTestImpulseChosen(void*, CUIControl*) {}
void CEdit::OnConvertChosen(void*, CUIControl*) {}
void CEdit::OnLevelChosen(void*, CUIControl*) {}
void CEdit::OnLevelListKey(void*, CUIControl*) {}
void CEdit::OnMaterialChosen(void*, CUIControl*) {}
void CEdit::OnPickerOutsidePress(void*, CUIControl*) {}
