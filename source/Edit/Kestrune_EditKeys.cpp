#include "Edit/Kestrune_Edit.h"

void CEdit::OnKeyDown(uint8_t, int32_t, const CInputEvent&) {}
void CEdit::OnKeyUp(uint8_t, const CInputEvent&) {}
