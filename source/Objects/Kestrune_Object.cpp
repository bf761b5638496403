// STAND-IN: see Kestrune_Object.h.
#include "Objects/Kestrune_Object.h"

namespace
{
CObjectDef* MakeDefs()
{
  static CObjectDef s_aDefs[kObjectKindCount + 1];
  struct Named
  {
    int32_t kind;
    const char* name;
  };
  static const Named kNames[] = {
    {ObjectKind_FlipperBasic, "flipper_basic"},   {ObjectKind_FlipperFlat, "flipper_flat"},
    {ObjectKind_FlipperRune, "flipper_rune"},     {ObjectKind_FlipperLock, "flipper_lock"},
    {ObjectKind_FlipperStomp, "flipper_stomp"},   {ObjectKind_FlipperCurved, "flipper_curved"},
    {ObjectKind_FlipperTrapdoor, "flipper_trapdoor"}, {ObjectKind_SoundArea, "sound_area"},
  };
  for (const Named& named : kNames)
    s_aDefs[named.kind].m_pTypeName = named.name;
  return s_aDefs;
}
} // namespace

CObjectDef& GetObjectDef(int32_t kind)
{
  static CObjectDef* s_pDefs = MakeDefs();
  return s_pDefs[kind >= 0 && kind < kObjectKindCount ? kind : kObjectKindCount];
}

CVector2& CObject::GetPosition(CVector2& out, const CVector2&) const
{
  if (m_pBody)
  {
    out.x = m_pBody->m_fX * kPixelsPerMetre;
    out.y = m_pBody->m_fY * kPixelsPerMetre;
  }
  else
  {
    out.x = static_cast<float>(m_iX);
    out.y = static_cast<float>(m_iY);
  }
  return out;
}
