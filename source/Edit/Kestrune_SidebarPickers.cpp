// The picker menus of the property kinds.
#include "Edit/Kestrune_Sidebar.h"

#include "Edit/Kestrune_Edit.h"

void CKestrune_Sidebar::OpenKindPicker(CUIControl*, int32_t, CObject*) {}
void CKestrune_Sidebar::PickSoundEvent(CUIControl*, const CPropertyEntry*, int32_t) {}
void CKestrune_Sidebar::OnPickerCommand(void*, CUIControl*) {}
void CKestrune_Sidebar::OnPickerCancel(void*, CUIControl*) {}
