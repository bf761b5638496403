/*
 * Loads a level's JSON in three steps, reading the bytes, parsing them into an object and finding
 * its array, where the first to fail reports on stderr and ends the call.
 */
#include "tools/lib/LevelPicture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Vantro/JsonNode.h"

namespace
{
bool ReadText(const std::filesystem::path& path, std::string& text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
} // namespace

bool ReadLevelObjects(const char* tool, const std::filesystem::path& root, const char* level,
                      rapidjson::Document& document, const rapidjson::Value*& objects)
{
  const std::filesystem::path source = root / "data" / "levels" / level / "level.json";
  std::string text;
  if (!ReadText(source, text))
  {
    fprintf(stderr, "%s: cannot read %s\n", tool, source.c_str());
    return false;
  }
  if (!JsonParseText(document, text.data(), text.size()) || !document.IsObject())
  {
    fprintf(stderr, "%s: %s is not a level file\n", tool, source.c_str());
    return false;
  }
  const auto found = document.FindMember("objects");
  if (found == document.MemberEnd() || !found->value.IsArray())
  {
    fprintf(stderr, "%s: %s has no objects\n", tool, source.c_str());
    return false;
  }
  // This points into document, so it holds only while the caller keeps document alive and
  // unchanged; on a failed call objects keeps its former value.
  objects = &found->value;
  return true;
}
