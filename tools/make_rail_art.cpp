// The rails' pictures: none. The rail kinds load no picture of their own:
// entrances, rail links, nodes and switches are drawn as lines, the flipper
// rail takes the flat flipper's bases ("flippers/flat_bm_base",
// "flippers/flat_lm_base", "flippers/flat_rm_base", drawn by
// make_flat_flipper_art) and the ride's sparks take "fx/rail_fx" (drawn by
// make_level_art). The tool stays while the run command and the sample tree
// still call it, and writes nothing.
//
//   make_rail_art [root]
#include <cstdio>

int main()
{
  printf("make_rail_art: the rails draw no pictures of their own\n");
  return 0;
}
