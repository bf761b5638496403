/*
 * Loads an animation by name, preferring the processed copy and importing the package when that
 * copy is stale or unreadable. A fresh import is saved and then fingerprinted for the next load.
 * The lookup function returns a registered animation or registers a new one, which runs the load
 * before returning.
 */
#include "Vantro/Extras/ResourceAnimObject.h"

#include <string>

#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

bool CAnimObject2DRef::Load()
{
  const std::string& name = CResourceBase::m_sName;
  const std::string source = "data/" + name + ".anime";
  m_Deps.Add(source.c_str());
  const std::string processed = "processed/" + name + ".anm";

  if (m_Deps.CheckFingerprint(processed.c_str()) && LoadAnm(processed.c_str()))
    return true;
  // Counts as loaded even though no current processed copy was read; the package is not imported.
  if (m_uLoadFlags & ImageLoad_ProcessedOnly)
    return true;
  if (!ImportAnimeProject(*this, source.c_str()))
    return false;
  LogPrintF("processed: %s", 1, processed.c_str());
  // The first import of a package makes its folder under processed/.
  size_t slash = processed.find_last_of('/');
  FileCreateDirectories(processed.substr(0, slash).c_str());
  if (SaveAnm(processed.c_str()))
    m_Deps.WriteFingerprint(processed.c_str());
  return true;
}

std::shared_ptr<CAnimObject2D> GetAnimObjectResource(CResourceHandler& handler, const char* name, uint32_t loadFlags)
{
  std::shared_ptr<CResourceBase> found = handler.Find(kResourceTypeAnimObject, name, loadFlags, true);
  if (found)
    return std::shared_ptr<CAnimObject2D>(std::static_pointer_cast<CAnimObject2DRef>(found));
  std::shared_ptr<CAnimObject2DRef> anim = std::make_shared<CAnimObject2DRef>();
  // The shared pointer must exist first, because registration refuses an unowned resource.
  handler.RegisterResource(anim.get(), kResourceTypeAnimObject, name, loadFlags, true);
  return anim;
}
