// STAND-IN until the manual-edit exchange files arrive: nothing is written or read.
#include "Edit/Kestrune_Edit.h"

void CEdit::OpenManualEdit() {}
void CEdit::OpenScriptEdit() {}
void CEdit::CheckExternalEdits() {}
