// Treats arbitrary bytes as a file name met in a cache or save folder: the
// clean-up of dead writes' temporaries may take only hidden ".tmp" names,
// never a link or a folder; and the temporary a killed write of that name
// would leave is always cleared by the next write of the same target.
//
// Input: one byte (the writer's attempt number), then the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Vantro/_Win32/File_Posix.h"

namespace
{
std::filesystem::path s_Folder;

void RemoveFolder()
{
  std::error_code ignored;
  std::filesystem::remove_all(s_Folder, ignored);
}

bool Exists(const std::string& path)
{
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

bool Put(const std::string& path)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "x";
  return static_cast<bool>(out);
}

bool EndsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The only entries left in the folder are the given ones.
bool HoldsOnly(const std::string& folder, size_t count)
{
  size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    (void)entry;
    ++found;
  }
  return found == count;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The files go to a folder of their own, never into the caller's.
  std::random_device random;
  s_Folder = std::filesystem::temp_directory_path() / ("vantro_fuzz_stale_" + std::to_string(random()));
  std::filesystem::create_directories(s_Folder);
  std::filesystem::current_path(s_Folder);
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2 || size > 240)
    return 0;
  int attempt = data[0] % 8;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name == "." || name == "..")
    return 0;
  RemoveFolder();
  std::filesystem::create_directories(s_Folder / "saves/sub");
  std::filesystem::current_path(s_Folder);

  // Any name as a file, a folder and a link: only a hidden ".tmp" file may go.
  const std::string file = "saves/" + name;
  const std::string folder = "saves/sub/" + name;
  const std::string link = "saves/sub/" + name + ".tmp";
  if (!Put(file))
    return 0;
  std::filesystem::create_directory(folder);
  std::error_code ignored;
  std::filesystem::create_symlink("../" + name, link, ignored);
  int removed = FileRemoveStaleTemporaries("saves/");
  bool mayGo = name[0] == '.' && EndsWith(name, ".tmp");
  if (removed < 0 || removed > 1 || Exists(file) == (removed == 1) || (removed == 1 && !mayGo))
    abort();
  if (!std::filesystem::is_directory(folder) || (!ignored && !Exists(link)))
    abort();

  // What a write of the name killed before its rename leaves behind.
  RemoveFolder();
  std::filesystem::create_directories(s_Folder / "saves");
  std::filesystem::current_path(s_Folder);
  const std::string dead = "saves/." + name.substr(0, 160) + ".part" + std::to_string(attempt) + ".tmp";
  if (!Put(dead))
    return 0;
  if (!FileWriteAll(file.c_str(), "new", 3) || !Exists(file) || Exists(dead) || !HoldsOnly("saves", 1))
    abort();
  // The clean-up takes it too; the target only when it looks like a temporary itself.
  if (!Put(dead))
    return 0;
  removed = FileRemoveStaleTemporaries("saves/");
  if (removed < 1 || removed > 2 || Exists(dead) || Exists(file) == (removed == 2) || (removed == 2 && !mayGo))
    abort();
  return 0;
}
