#pragma once
// The animation resource: a CAnimObject2D loadable by name through the
// resource handler. Its name is the package path without "data/" and
// ".anime"; it reads its ".anm" under processed/ while the fingerprint says
// it is current and otherwise imports the package, which it records as its
// dependency so that editing the package hot-reloads it.

#include <cstdint>
#include <memory>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Resource.h"

class CAnimObject2DRef : public CAnimObject2D, public CResourceBase
{
public:
  // A failed import fails the resource; an ".anm" that cannot be written
  // leaves no fingerprint, so the next load imports again.
  bool Load() override;
};

// The registered animation of that name and flags, or a new one loaded at
// once on this thread. The pointer shares ownership of the whole resource.
std::shared_ptr<CAnimObject2D> GetAnimObjectResource(CResourceHandler& handler, const char* name, uint32_t loadFlags);
