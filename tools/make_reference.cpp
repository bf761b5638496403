// Writes the generated parts of docs/ (the object kinds' and the script
// functions' references) into their pages, between their marker lines.
// With --check it writes nothing and exits 1 when a page differs.
//
//   make_reference [--check] [root]     (root defaults to the working folder)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/lib/DocReference.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;
constexpr const char* kTool = "make_reference";

bool ReadText(const fs::path& path, std::string& text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
} // namespace

int main(int argc, char** argv)
{
  bool check = false;
  fs::path root = ".";
  for (int i = 1; i < argc; ++i)
  {
    if (strcmp(argv[i], "--check") == 0)
      check = true;
    else
      root = argv[i];
  }
  int result = 0;
  int written = 0;
  for (const CReferencePart& part : ReferenceParts())
  {
    const fs::path path = root / part.m_pPage;
    std::string page;
    if (!ReadText(path, page))
    {
      fprintf(stderr, "%s: cannot read %s\n", kTool, path.c_str());
      return 1;
    }
    std::string made = page;
    if (!SpliceReference(made, part.m_pName, part.m_pfnMake()))
    {
      fprintf(stderr, "%s: %s has no part \"%s\" between its marker lines\n", kTool, path.c_str(), part.m_pName);
      return 1;
    }
    if (made == page)
      continue;
    if (check)
    {
      fprintf(stderr, "%s: the %s in %s is not what the code makes\n", kTool, part.m_pName, path.c_str());
      result = 1;
      continue;
    }
    if (!WriteToolFile(kTool, path, reinterpret_cast<const uint8_t*>(made.data()), made.size()))
      return 1;
    printf("%s: wrote the %s of %s\n", kTool, part.m_pName, part.m_pPage);
    ++written;
  }
  if (result == 0 && written == 0)
    printf("%s: every generated part of docs/ is current\n", kTool);
  return result;
}
