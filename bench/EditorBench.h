#pragma once
// What the editor's benchmark needs beside the sample benches' helpers: the
// sample tree made once by our tools and run by the program twice (with the
// editor on and off), and a generated level of many objects of mixed kinds.
// The cache build's benchmark finds the tools here too.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SampleBench.h"

// The build folder whose tools (and program) the benches run:
// $VANTRO_TOOLS_DIR, as the tests' option of that name, else the bench's own.
inline std::string BenchToolFolder()
{
  const char* tools = getenv("VANTRO_TOOLS_DIR");
  return tools && tools[0] ? std::string(tools) : PathFolderOf(GetExecutablePath());
}

// The program's settings in a tree about to be run: the editor on or off,
// and on CI the quarter-size view the other program benches run at.
inline void WriteProgramSettings(const std::filesystem::path& folder, bool editor)
{
  namespace fs = std::filesystem;
  const fs::path settings = folder / "xdg/Hollowbeck/Marrowpine/config.csv";
  fs::create_directories(settings.parent_path());
  std::string text = editor ? "editor_enabled;1\r\n" : "editor_enabled;0\r\n";
  const char* ci = getenv("CI");
  if (ci && ci[0])
    text += "video_resolution;640,360\r\n";
  std::ofstream(settings, std::ios::binary) << text;
}

// Plays each scene in a program run of its own on the made tree, then prints
// the scenes that ran; 1 when one did not. The first run processes the
// tree's data and keeps it; each later run gets a copy of it, processed,
// without the first run's per-user data. Off CI every run renders at
// 1280x720, the size the frame goals are given for.
template <class TSystem, class TScene>
int PlayScenesOnCopies(const std::filesystem::path& tree, std::vector<TScene>& scenes, TScene*& current,
                       void (*print)(const TScene&))
{
  namespace fs = std::filesystem;
  const char* ci = getenv("CI");
  for (size_t i = 0; i < scenes.size(); ++i)
  {
    const fs::path folder = i == 0 ? tree : fs::path(tree.string() + "_" + std::to_string(i));
    if (i > 0)
    {
      fs::copy(tree, folder, fs::copy_options::recursive);
      fs::remove_all(folder / "xdg");
    }
    WriteProgramSettings(folder, scenes[i].m_bEditor);
    if (!ci || !ci[0])
      std::ofstream(folder / "xdg/Hollowbeck/Marrowpine/config.csv", std::ios::binary | std::ios::app)
          << "video_resolution;1280,720\r\n";
    current = &scenes[i];
    RunProgramIn<TSystem>(folder, i == 0);
    current = nullptr;
  }
  std::error_code ignored;
  fs::remove_all(tree, ignored);
  int failed = 0;
  for (const TScene& scene : scenes)
  {
    if (!scene.m_bRan)
    {
      fprintf(stderr, "the program did not reach the %s\n", scene.m_pName);
      ++failed;
      continue;
    }
    print(scene);
  }
  return failed ? 1 : 0;
}

// A level's "objects" list of count objects, in rows of ten: four circles,
// two links joining them, a trigger box firing a counter, two art boxes and
// the counter; inside one snapped camera bound, the rest filled by circles.
inline std::string GenerateLevelObjects(int count)
{
  std::string text = R"({"type": "camera_bound", "id": 1, "pos": "0,0", "size": "8192,8192", "default": 1})";
  int id = 2;
  int made = 1;
  auto add = [&](const std::string& object) {
    text += ",\n" + object;
    ++made;
  };
  int row = 0;
  for (; made + 10 <= count; ++row)
  {
    const int x = -3800 + (row % 40) * 190;
    const int y = -3800 + (row / 40) * 300;
    const int first = id;
    auto pos = [](int px, int py) { return "\"pos\": \"" + std::to_string(px) + "," + std::to_string(py) + "\""; };
    auto next = [&id] { return std::to_string(id++); };
    for (int i = 0; i < 4; ++i)
      add("{\"type\": \"circle\", \"id\": " + next() + ", " + pos(x + i * 40, y) + ", \"radius\": " +
          std::to_string(10 + i * 4) + "}");
    for (int i = 0; i < 2; ++i)
      add("{\"type\": \"link\", \"id\": " + next() + ", \"node_l\": " + std::to_string(first + 2 * i) +
          ", \"node_r\": " + std::to_string(first + 2 * i + 1) + "}");
    const int counter = id + 3;
    add("{\"type\": \"trigger_area\", \"id\": " + next() + ", " + pos(x + 60, y + 80) +
          ", \"size\": \"50,40\", \"impulse0\": \"onenter,add," + std::to_string(counter) + "\"}");
    for (int i = 0; i < 2; ++i)
      add("{\"type\": \"gfx\", \"id\": " + next() + ", " + pos(x + 40 * i, y + 150) + ", \"size\": \"120,80\"" +
          (i ? ", \"parallax_scale\": -0.5" : "") + "}");
    add("{\"type\": \"logic_counter\", \"id\": " + next() + ", " + pos(x + 100, y + 200) + ", \"max\": " +
          std::to_string(3 + row % 5) + ", \"loop\": 1}");
  }
  for (int i = 0; made < count; ++i)
    add("{\"type\": \"circle\", \"id\": " + std::to_string(id++) + ", \"pos\": \"" + std::to_string(-3800 + i * 40) +
        "," + std::to_string(-3800 + row * 300) + "\", \"radius\": 12}");
  return "{\"objects\": [\n" + text + "\n]}\n";
}
