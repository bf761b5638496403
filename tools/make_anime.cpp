// Writes the sample animation packages and their layer pictures below the
// data folder: anim/<name>.anime and anim/<name>/<layer>.png, the hero's
// packages under bo/bo_flexibend/, his ragdoll level
// levels/ragdoll_bo/level.json, the character npc/mossle/main and its
// splash picture splash/mossle_meadow.png, the bonus objective's beetle
// objects/objective_beetle/bonusobj, the art animations anim/flag and
// anim/garland with the garland's ragdoll level levels/ragdoll_garland, the
// critters (the slug, its nest and the finch), the telescope
// objects/telescope/telescope_anim, the ball polisher's picture
// objects/ballpolisher, the chest objects/chest/chest, the thorns
// objects/drain/drain_jungle/drain_jungle and the kickback
// npc/kickback/kickback_small. Files whose bytes would not change are left
// alone, so reruns change nothing.
//
//   make_anime <data folder>
#include <cstdio>

#include "tools/lib/AnimePackageWriter.h"
#include "tools/lib/AnimeSamples.h"
#include "tools/lib/ArtAnimSamples.h"
#include "tools/lib/CharacterSamples.h"
#include "tools/lib/ChestSamples.h"
#include "tools/lib/CritterSamples.h"
#include "tools/lib/ObjectiveSamples.h"
#include "tools/lib/ScopeSamples.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: make_anime <data folder>\n");
    return 2;
  }
  if (!WriteAnimeSamples(argv[1]) || !WriteHeroSamples(argv[1]) || !WriteCharacterSamples(argv[1]) ||
      !WriteObjectiveSamples(argv[1]) || !WriteArtAnimSamples(argv[1]) || !WriteCritterSamples(argv[1]) ||
      !WriteScopeSamples(argv[1]) || !WriteChestSamples(argv[1]))
  {
    fprintf(stderr, "make_anime: could not write the samples below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
