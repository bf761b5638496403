#include "Edit/Kestrune_Edit.h"

void AppendListItem(char (&)[256], const char*) {}

void CEdit::CEditButton::Setup(const char*, const char*, int32_t kind, CFontBase*, const char*) { m_iKind = kind; }
void CEdit::CToolbarEntry::Draw(std::vector<CImageD3D*>&, uint32_t, CImageD3D*, CImageD3D*, CImageD3D*, bool) const {}
void CEdit::CImpulseLabel::GetLayout(CVector2&, CVector2&, CVector2&, CVector2&) const {}
void CEdit::RenderWorldOverlay(std::vector<CImageD3D*>&, const CVector3&) {}
bool CEdit::IsVisible(const CSceneView&) { return true; }
void CEdit::Draw(const CSceneView&) {}
void CEdit::Render(std::vector<CImageD3D*>&, const CVector3&) {}
void CEdit::RenderLevelStats(std::vector<CImageD3D*>&) {}
void CEdit::RenderImpulseLabels(std::vector<CImageD3D*>&) {}
