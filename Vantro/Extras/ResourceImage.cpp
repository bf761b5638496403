#include "Vantro/Extras/ResourceImage.h"

#include <string>

#include "Vantro/BackgroundWrites.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Debugger.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

bool CImageRef::Load()
{
  const std::string source = "data/" + m_sName + ".png";
  m_Deps.Add(source.c_str());
  // Quiet inside, and one upload at the end.
  const uint32_t working = m_uLoadFlags | ImageFlag_LoadQuiet | ImageLoad_NoUpload;
  char cache[256];
  MakeSimCachePath(cache, ("data/" + m_sName).c_str(), working);

  if (!(m_Deps.CheckFingerprint(cache) && ReadSim(*this, cache, working)))
  {
    if (working & ImageLoad_ProcessedOnly)
    {
      Release();
      return true;
    }
    if (!LoadPng(*this, source.c_str(), working))
      return (m_uLoadFlags & ImageFlag_LoadQuiet) != 0;
    // Conditioning may have rewritten the source: the cache and the reload
    // watch follow its new time, or the next start would rebuild it again.
    for (CResourceDeps::CEntry& entry : m_Deps.m_lEntries)
    {
      if (entry.m_sPath == source)
        entry.m_iModifiedTime = GetFileModifiedTime(source.c_str(), &entry.m_iModifiedNanoseconds);
    }
    if (m_uFormat == ImageFormat_24Bit)
      ConvertFormat(*this, ImageFormat_BGRA);
    ApplyLoadFlags(*this, working);
    // A hot reload rebuilds an image that already has its texture; the upload below makes it again.
    ReleaseTexture();
    if (g_Renderer.m_bDeferTextureCompression || (working & ImageLoad_NoCacheWrite))
    {
      LogPrintF("Skipping: %s", 1, cache);
      PrepareForUpload(*this, working);
    }
    else
    {
      PrepareForUpload(*this, working);
      std::string cachePath = cache;
      size_t slash = cachePath.find_last_of("/\\");
      if (slash != std::string::npos)
        FileCreateDirectories(cachePath.substr(0, slash).c_str());
      const auto finish = [cachePath, deps = m_Deps](bool written) {
        if (written)
        {
          LogPrintF("processed: %s", 1, cachePath.c_str());
          deps.WriteFingerprint(cachePath.c_str());
        }
        else
        {
          // Left unstamped, so the next load rebuilds it.
          LogPrintF("Failed to save '%s'", 1, cachePath.c_str());
          Sys_DebugBreak();
        }
      };
      // A cache build on several threads compresses and writes beside the
      // loads: whoever asked for the picture need not wait for the file.
      if (GetBuildPool())
        QueueBackgroundWrite([write = PrepareWriteSim(*this, cache), finish] { finish(write()); });
      else
        finish(WriteSim(*this, cache));
    }
  }
  Upload();
  return true;
}

std::shared_ptr<CImageD3D> GetImageResource(CResourceHandler& handler, const char* name, uint32_t loadFlags,
                                            const CResourceDeps* deps)
{
  std::shared_ptr<CResourceBase> found = handler.Find(kResourceTypeImage, name, loadFlags, true);
  if (found)
    return std::shared_ptr<CImageD3D>(std::static_pointer_cast<CImageRef>(found));
  std::shared_ptr<CImageRef> image = std::make_shared<CImageRef>();
  handler.RegisterResource(image.get(), kResourceTypeImage, name, loadFlags, true, deps);
  return image;
}
