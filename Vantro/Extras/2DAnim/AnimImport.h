#pragma once
// The conversion half of the package import: the import records of one
// package (AnimeStudioParser.h) become a CAnimObject2D.

#include "Vantro/Extras/2DAnim/AnimObject2D.h"

struct CAnimeBoneLayer;
struct CAnimeProject;

// Builds the object from already-read records; path names the package (below
// "data/") for the object's name, the layers' base folder and the messages.
// False when the records do not hold exactly one bone layer with layers, a
// leaf layer has no name, a limit is broken or a layer image fails.
bool ImportAnimeRecords(CAnimObject2D& object, const CAnimeProject& project, const char* path);

// The first half of that: actions, bones with their keys, the layer tree,
// the bind pose and the markers; no images, skin, offsets or bounds. False
// (object empty) for a broken limit or an unnamed leaf layer.
bool ConvertAnimeBoneLayer(CAnimObject2D& object, const CAnimeBoneLayer& boneLayer, const char* path);
