// Writes the level editor's pictures under <root>/data/edit/ (the toolbar's
// pictograms, the curves, the materials, the check boxes, the sidebar's
// marks, the lamps and the background; tools/lib/EditArt.h lists them).
//
//   make_edit_art [root]     (root defaults to the working folder)
#include <cstdio>
#include <filesystem>

#include "tools/lib/EditArt.h"

int main(int argc, char** argv)
{
  const char* tool = "make_edit_art";
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  if (!WriteEditArt(tool, root))
    return 1;
  printf("%s: %d pictures under %s/data/edit\n", tool, EditArtPictureCount(), root.string().c_str());
  return 0;
}
