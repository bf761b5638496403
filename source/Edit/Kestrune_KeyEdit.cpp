// The value popup: value steps, row sweeps and the colour picker.
#include "Edit/Kestrune_Sidebar.h"

#include "Edit/Kestrune_Edit.h"

CKeyEdit::CKeyEdit() = default;

void CKeyEdit::Clear()
{
  CUIControl::Clear();
  m_spMarker.reset();
}
void CKeyEdit::Open(const CIntPoint&) {}
float CKeyEdit::PositionToValue(float) const { return 0.0f; }
float CKeyEdit::ValueToPosition(float) const { return 0.0f; }
void CKeyEdit::OnStepClick(void*, CUIControl*) {}
void CKeyEdit::OnColorChanged(void*, CUIControl*) {}
void CKeyEdit::OnColorDone(void*, CUIControl*) {}
void CKeyEdit::OnEyedropper(void*, CUIControl*) {}

void CKestrune_Sidebar::OnRowDragStart(void*, CUIControl*) {}
void CKestrune_Sidebar::OnRowDrag(void*, CUIControl*) {}
void CKestrune_Sidebar::OnRowDragEnd(void*, CUIControl*) {}
