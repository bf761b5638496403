#include "Edit/Kestrune_EditClipboard.h"

void CEditClipboard::Copy(CLevel&, const CEditSelection&) {}

bool CEditClipboard::Paste(CLevel&, CEditSelection&, const CVector2&) { return false; }
