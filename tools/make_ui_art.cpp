// Writes the UI library's pictures under <root>/data/: the colour picker's
// hue ring, its handle and the eyedropper button (tools/lib/ColorPickerArt),
// and the game UI root's telescope vignette, menu backdrop and language
// flags (tools/lib/GameUiArt), the front end's boot splash
// (tools/lib/FrontendArt) and the dialog box's panels and name plate
// (tools/lib/DialogArt).
//
//   make_ui_art [root]     (root defaults to the working folder)
#include <cstdio>
#include <filesystem>

#include "tools/lib/ColorPickerArt.h"
#include "tools/lib/DialogArt.h"
#include "tools/lib/FrontendArt.h"
#include "tools/lib/GameUiArt.h"

int main(int argc, char** argv)
{
  const char* tool = "make_ui_art";
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  if (!WriteColorPickerArt(tool, root) || !WriteGameUiArt(tool, root) || !WriteFrontendArt(tool, root) ||
      !WriteDialogArt(tool, root))
    return 1;
  printf("make_ui_art: 21 pictures under %s/data\n", root.string().c_str());
  return 0;
}
