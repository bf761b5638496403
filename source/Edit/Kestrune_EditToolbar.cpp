#include "Edit/Kestrune_Edit.h"

const CEdit::CButtonDef CEdit::kButtonDefs[CEdit::kButtonCount] = {};

void CEdit::BuildToolbar(int32_t) {}
void CEdit::PlaceToolbar() {}
void CEdit::RunToolbarCommand(CToolbarEntry*) {}
void CEdit::SetViewMode(int32_t mode) { m_iViewMode = mode; }
