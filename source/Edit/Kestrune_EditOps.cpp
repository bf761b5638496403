#include "Edit/Kestrune_Edit.h"

bool IsNodeKind(const CObject&) { return false; }
bool IsRailNodeKind(const CObject&) { return false; }

void CEdit::CommitDrag(int32_t) {}
void CEdit::AddSelfLink(int32_t) {}
void CEdit::AddImpulse(int32_t) {}
void CEdit::SetImpulseName(CImpulseLabel*, int32_t, const char*) {}
int32_t CEdit::CreateObjectAt(int32_t, const CVector2&) { return -1; }
void CEdit::AddLinkAt(const CVector2&) {}
void CEdit::DeleteSelection() {}
void CEdit::FlipSelection() {}
std::shared_ptr<CObject> CEdit::ConvertObject(int32_t, int32_t) { return nullptr; }
void CEdit::ConvertLinks(int32_t, const CVector2&) {}
bool CEdit::QueryGroup(int32_t& group, bool& allInOneGroup)
{
  group = -1;
  allInOneGroup = false;
  return false;
}
void CEdit::ToggleGroup() {}
void CEdit::UpdateMapping() {}
