// The sidebar's rows: built from the property visitors of the selection.
#include "Edit/Kestrune_Sidebar.h"

#include "Edit/Kestrune_Edit.h"

CKestrune_Sidebar::CKestrune_Sidebar()
    : m_spKeyEdit(std::make_shared<CKeyEdit>()), m_keyEdit(*m_spKeyEdit),
      m_spPicker(std::make_shared<CUI_TreeSelect>()), m_picker(*m_spPicker)
{
  m_keyEdit.m_pSidebar = this;
}

void CKestrune_Sidebar::LoadImages() {}
void CKestrune_Sidebar::Build(const std::vector<int32_t>&) {}
void CKestrune_Sidebar::OnRowClick(void*, CUIControl*) {}
void CKestrune_Sidebar::OnTextBoxChanged(void*, CUIControl*) {}
void CKestrune_Sidebar::OnTextBoxFocusLost(void*, CUIControl*) {}

int32_t CKestrune_Sidebar::EntryIndexOf(const CUIControl& control)
{
  // A sign-extended 24-bit number.
  const uint32_t low = control.GetFlagsValue() & 0xFFFFFFu;
  return static_cast<int32_t>(low << 8) >> 8;
}
