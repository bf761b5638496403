// Collision links: tangent bands between node circles, joins at shared
// nodes, curved outlines and the static body.
#include "Objects/Kestrune_ObjectLink.h"

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Log.h"

bool GetTangentPoints(const CObject_Circle&, const CObject_Circle&, CVector2 (&)[4]) { return false; }

bool AddLinkToNode(CObject_NodeBase& node, CObject& link)
{
  if (static_cast<int32_t>(node.m_lLinks.size()) >= kMaxNodeLinks)
    return false;
  node.m_lLinks.push_back(&link);
  return true;
}

void CObject_LinkBase::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "node_l", &m_iNodeL, 0);
  PropObjectRef(s, "node_r", &m_iNodeR, 0);
  PropEnum(s, "material", &m_iMaterial, kLinkMaterialDefault, kSurfaceMaterialNames);
}

CObject_Link::CObject_Link() { m_iMaterial = 0; }
CObject_Link::~CObject_Link() = default;
bool CObject_Link::IsVisible(const CDrawContext&) { return false; }
void CObject_Link::Draw(const CDrawContext&) {}
void CObject_Link::Serialize(CSerializer& s)
{
  CObject_LinkBase::Serialize(s);
  PropBool(s, "straight", &m_bStraight, false);
}
void CObject_Link::Reset() { CObject::Reset(); }
bool CObject_Link::EditHitTest(const CVector2&) const { return false; }
CIntPoint CObject_Link::GetEditOutlinePoint(const CVector2&) const { return CIntPoint{m_iX, m_iY}; }
bool CObject_Link::IsBroken() const { return !m_pNodeL || !m_pNodeR; }
void CObject_Link::BuildOutline() {}
void CObject_Link::CreateBody() {}
bool CObject_Link::GetSide(const CVector2&) const { return true; }
void CObject_Link::GetCenter(CVector2& position, CVector2* direction) const
{
  position = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (direction)
    *direction = CVector2{1.0f, 0.0f};
}
float CObject_Link::GetSideLengths(float& first, float& second) const
{
  first = second = 0.0f;
  return 0.0f;
}
void CObject_Link::DrawShape(const CDrawContext&, Color32, bool) {}
void CObject_Link::DrawIcon(const CDrawContext&, const CImageD3D&, Color32) const {}
void CObject_Link::CollectConnected(CObject_NodeBase*, std::vector<CObject_NodeBase*>&, std::vector<CObject_Link*>&) {}
std::shared_ptr<CImageD3D>* EditMaterialImage(int32_t) { return nullptr; }
