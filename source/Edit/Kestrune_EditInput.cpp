#include "Edit/Kestrune_Edit.h"

float VectorToAngle(int32_t, int32_t) { return 0.0f; }

void CEdit::OnPointerDown(const CIntPoint&, const CInputEvent&) {}
void CEdit::OnPointerMove(const CIntPoint&, const CInputEvent&) {}
void CEdit::OnPointerUp(const CInputEvent&) {}
void CEdit::OnButtonDown(uint32_t, const CInputEvent&) {}
void CEdit::OnButtonUp(uint32_t, const CInputEvent&) {}
void CEdit::OnAxis(uint8_t, float, float, float) {}
CEdit::CToolbarEntry* CEdit::FindToolbarEntry(int32_t) { return nullptr; }
CEdit::CToolbarEntry* CEdit::HitTestToolbar(const CIntPoint&) { return nullptr; }
CEdit::CImpulseLabel* CEdit::HitTestImpulseLabels(const CIntPoint&, int32_t& part)
{
  part = 0;
  return nullptr;
}
int32_t CEdit::PickObjectAt(const CVector2&) { return -1; }
CVector2 CEdit::PointerWorldDelta(const CIntPoint&) const { return CVector2{0.0f, 0.0f}; }
void CEdit::UpdateHover(const CIntPoint&) {}
