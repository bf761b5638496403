// Writes the inventory screen's board animation and pictures under
// <root>/data/ (tools/lib/InventoryArt.h).
//
//   make_inventory_art [root]     (root defaults to the working folder)
#include <cstdio>
#include <filesystem>

#include "tools/lib/InventoryArt.h"

int main(int argc, char** argv)
{
  const char* tool = "make_inventory_art";
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  int pictures = 0;
  if (!WriteInventoryArt(tool, root, pictures))
    return 1;
  printf("make_inventory_art: %i pictures under %s/data\n", pictures, root.string().c_str());
  return 0;
}
