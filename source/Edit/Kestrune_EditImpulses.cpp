#include "Edit/Kestrune_Edit.h"

void CEdit::RefreshImpulseLabels() {}
void CEdit::AddImpulseLabel(CObject*, const char*, CObject*, const char*, int32_t, bool) {}
void CEdit::PasteImpulses() {}
void CEdit::PlaceImpulseLabels() {}
