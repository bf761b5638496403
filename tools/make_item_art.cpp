// Writes the item list's pictures and the item notice's under <root>/data/
// (tools/lib/ItemArt.h): the ability and power-up medallions, the wallet
// and its full upgrade, and the notice's badge, button hint and alert mark.
//
//   make_item_art [root]     (root defaults to the working folder)
#include <cstdio>
#include <filesystem>

#include "tools/lib/ItemArt.h"

int main(int argc, char** argv)
{
  const char* tool = "make_item_art";
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  int pictures = 0;
  if (!WriteItemArt(tool, root, pictures))
    return 1;
  printf("make_item_art: %i pictures under %s/data\n", pictures, root.string().c_str());
  return 0;
}
