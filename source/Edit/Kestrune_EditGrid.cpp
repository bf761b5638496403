#include "Edit/Kestrune_Edit.h"

int32_t CEdit::GetGridCell() const { return 8; }
void CEdit::NudgeSelection(int32_t, int32_t) {}
void CEdit::MoveSelection(int32_t, int32_t) {}
void CEdit::MoveObject(CObject&, int32_t, int32_t) {}
void CEdit::ResizeObject(CObject&, int32_t, int32_t) {}
void CEdit::DrawGrid(std::vector<CImageD3D*>&, const CVector3&) {}
void CEdit::DrawBackground(std::vector<CImageD3D*>&, const CVector3&) {}
