#pragma once
// What the content tools make from the sample data, made once per tools
// folder and copied into each test's working folder after that: every test of
// the whole program wants the same tree, and making it runs some twenty
// tools. The copy is keyed by the inputs (the data the test put in its
// folder, the tools' binaries, what the test says it runs), so a rebuilt
// tool or an edited level makes it afresh.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "Vantro/Platform/Process.h"

namespace MadeTreeCache
{
namespace fs = std::filesystem;

inline uint64_t Fnv(uint64_t hash, const void* bytes, size_t count)
{
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i)
    hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}
inline uint64_t Fnv(uint64_t hash, const std::string& text) { return Fnv(hash, text.data(), text.size() + 1); }
constexpr uint64_t kFnvStart = 14695981039346656037ull;

// The relative paths and bytes of every file under the folder.
inline uint64_t HashTree(const fs::path& root, uint64_t hash = kFnvStart)
{
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file())
      files.push_back(fs::relative(it->path(), root).generic_string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files)
  {
    std::ifstream in(root / file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    hash = Fnv(Fnv(hash, file), bytes);
  }
  return hash;
}

// Each file's path, size and time of change: enough for built binaries,
// which a rebuild writes anew.
inline uint64_t HashStamps(const std::vector<std::string>& paths, uint64_t hash = kFnvStart)
{
  for (const std::string& path : paths)
  {
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    const auto time = static_cast<int64_t>(fs::last_write_time(path, error).time_since_epoch().count());
    hash = Fnv(Fnv(Fnv(hash, path), &size, sizeof(size)), &time, sizeof(time));
  }
  return hash;
}

// Where the made trees are kept: beside the tools they come from, so a
// build tree that runs another's tools shares its trees too.
inline fs::path Folder() { return fs::path(VANTRO_TOOLS_DIR) / "test-cache"; }

// Copies the tree into the folder, each file with its time of change, so
// what a tool made stays newer than what it read.
inline void CopyTree(const fs::path& from, const fs::path& to)
{
  for (fs::recursive_directory_iterator it(from), end; it != end; ++it)
  {
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_directory())
      fs::create_directories(target);
    else if (it->is_regular_file())
    {
      fs::create_directories(target.parent_path());
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
      fs::last_write_time(target, fs::last_write_time(it->path()));
    }
  }
}

// Holds a file lock of the cache folder while it lives.
class CLock
{
public:
  explicit CLock(const fs::path& path) : m_iFile(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
  {
    while (m_iFile >= 0 && flock(m_iFile, LOCK_EX) != 0 && errno == EINTR)
    {
    }
  }
  ~CLock()
  {
    if (m_iFile >= 0)
      close(m_iFile);
  }
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

private:
  int m_iFile;
};

// Fills the working folder, which holds the inputs already, with what
// `make` makes in it (empty when it made all; else what failed): the
// first test of a key runs `make` itself and keeps its folder; the others
// copy that. Only one test makes at a time, so tests run side by side wait
// for the first one's tree instead of each making its own.
inline std::string MakeOnce(const std::string& name, uint64_t key, const fs::path& folder,
                            const std::function<std::string()>& make)
{
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(key));
  const fs::path cache = Folder();
  std::error_code error;
  fs::create_directories(cache, error);
  if (error)
    return make();
  const fs::path kept = cache / (name + "-" + hex);
  CLock lock(cache / (name + ".lock"));
  if (fs::exists(kept / ".complete"))
  {
    CopyTree(kept / "tree", folder);
    return "";
  }
  if (std::string failed = make(); !failed.empty())
    return failed;
  // A tree made for other inputs is of no more use.
  for (const fs::directory_entry& entry : fs::directory_iterator(cache))
    if (entry.is_directory() && entry.path().filename().string().rfind(name + "-", 0) == 0)
      fs::remove_all(entry.path(), error);
  CopyTree(folder, kept / "tree");
  std::ofstream(kept / ".complete") << "made\n";
  return "";
}

// The sample data tree exactly as the run command makes it (every tool
// through tools/make_data.sh) in the empty folder given, made once for the
// same data, script and tools. Empty when made, else what failed.
inline std::string MakeRunCommandTree(const fs::path& folder)
{
  fs::copy(fs::path(VANTRO_SOURCE_DIR) / "data", folder / "data", fs::copy_options::recursive);
  const std::string script = std::string(VANTRO_SOURCE_DIR) + "/tools/make_data.sh";
  std::vector<std::string> inputs{script};
  for (const auto& entry : fs::directory_iterator(std::string(VANTRO_TOOLS_DIR)))
    if (entry.is_regular_file() && entry.path().filename().string().rfind("make_", 0) == 0)
      inputs.push_back(entry.path().string());
  std::sort(inputs.begin(), inputs.end());
  const uint64_t key = HashStamps(inputs, HashTree(folder));
  return MakeOnce("run_command_tree", key, folder, [&]() -> std::string {
    return Sys_SpawnProcess({script, folder.string(), std::string(VANTRO_TOOLS_DIR)}, true, true) == 0
             ? ""
             : "make_data.sh failed";
  });
}
} // namespace MadeTreeCache
