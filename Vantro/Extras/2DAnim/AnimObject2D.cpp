/*
 * Moves animation objects and finds their actions, bones and marker names. Lookups scan a list
 * from the front and answer the first match, or -1. FindActionByName first brings the name to its
 * stored spelling, then goes through FindAction; its pointer leads into m_lActions and is lost
 * when that list is resized or replaced.
 */
#include "Vantro/Extras/2DAnim/AnimObject2D.h"

#include <cctype>
#include <utility>

#include "Vantro/Log.h"

CAnimObject2D::CAnimObject2D(CAnimObject2D&& other) noexcept
{
  *this = std::move(other);
}

CAnimObject2D& CAnimObject2D::operator=(CAnimObject2D&& other) noexcept
{
  // Without this test a self-move would clear its own lists below.
  if (this == &other)
    return *this;
  m_sName = std::move(other.m_sName);
  m_RestBounds = other.m_RestBounds;
  m_AnimBounds = other.m_AnimBounds;
  m_lBones = std::move(other.m_lBones);
  m_lLayers = std::move(other.m_lLayers);
  m_lActions = std::move(other.m_lActions);
  // A moved-from vector has no promised content, so clearing makes the source's lists reliably
  // empty.
  other.m_lBones.clear();
  other.m_lLayers.clear();
  other.m_lActions.clear();
  return *this;
}

namespace
{
bool NameEquals(const std::string& name, const char* wanted)
{
  // Comparing a string with a null pointer is undefined, so null is handled apart.
  return wanted ? name == wanted : name.empty();
}
} // namespace

int CAnimObject2D::FindAction(const char* name, bool quiet) const
{
  for (size_t i = 0; i < m_lActions.size(); ++i)
  {
    if (NameEquals(m_lActions[i].m_sName, name))
      return static_cast<int>(i);
  }
  if (!quiet)
    ReportAssert("Vantro/Extras/2DAnim/AnimObject2D", 1608);
  return -1;
}

CAnimAction* CAnimObject2D::FindActionByName(const char* name)
{
  std::string key = name ? name : "";
  for (char& c : key)
  {
    if (c == ' ')
      c = '_';
    else
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A miss is reported as an assertion, and the caller gets null.
  int index = FindAction(key.c_str(), false);
  return index < 0 ? nullptr : &m_lActions[static_cast<size_t>(index)];
}

int CAnimObject2D::FindBone(const char* name, bool quiet) const
{
  for (size_t i = 0; i < m_lBones.size(); ++i)
  {
    if (NameEquals(m_lBones[i].m_sName, name))
      return static_cast<int>(i);
  }
  if (!quiet)
  {
    const char* shown = name ? name : "";
    LogPrintF("No bone named '%s' in animobject '%s'", 1, shown, m_sName.c_str());
    VFATAL("No bone named '%s' in animobject '%s'", shown, m_sName.c_str());
  }
  return -1;
}

std::vector<std::string> CAnimObject2D::GetActionNames() const
{
  std::vector<std::string> names;
  names.reserve(m_lActions.size());
  for (const CAnimAction& action : m_lActions)
    names.push_back(action.m_sName);
  return names;
}

std::vector<std::string> CAnimObject2D::GetMarkerNames() const
{
  std::vector<std::string> names;
  for (const CAnimAction& action : m_lActions)
  {
    for (const CAnimMarker& marker : action.m_lMarkers)
      names.push_back(marker.m_sName);
  }
  return names;
}
