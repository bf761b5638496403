#pragma once
// The image resource: a CImageD3D loadable by name through the resource
// handler. Its name is the image path without "data/" and ".png"; it reads
// its ".sim" under processed/ while the fingerprint says it is current and
// otherwise rebuilds it from the PNG, which it records as its dependency so
// that editing the PNG hot-reloads it.

#include <cstdint>
#include <memory>

#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Resource.h"

class CImageRef : public CImageD3D, public CResourceBase
{
public:
  // Always uploads once at its end; a quiet image whose files are missing
  // counts as loaded and stays empty.
  bool Load() override;
};

// The registered image of that name and flags, or a new one loaded at once
// on this thread. Given dependencies replace the image's own first list.
// The pointer shares ownership of the whole resource.
std::shared_ptr<CImageD3D> GetImageResource(CResourceHandler& handler, const char* name, uint32_t loadFlags,
                                            const CResourceDeps* deps = nullptr);
