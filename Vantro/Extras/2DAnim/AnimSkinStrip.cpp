// Skin strip records into GPU buffers and back.
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"

bool ReadSkinStrip(CByteStream& stream, CAnimSkinStrip& strip) { return strip.Read(stream, kAnimSkinStripKind); }

std::vector<CVertex_VTCC> ReadBackSkinVertices(const CAnimSkinStrip& strip) { return strip.ReadBackVertices(); }
