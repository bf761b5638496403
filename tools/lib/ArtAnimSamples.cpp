// The sample levels' animated art: a waving pennant and a garland that
// hangs as a ragdoll, described as art packages of bones and pictures.
#include "tools/lib/ArtAnimSamples.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <rapidjson/document.h>

#include "Kestrune_LevelKinds.h"
#include "tools/lib/AnimeArt.h"
#include "tools/lib/AnimePackageWriter.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"

namespace
{
constexpr float kPi = 3.14159265f;

// A turned wooden pole with a brass knob on top.
CColour Pole(float x, float y, float w, float)
{
  const float across = (x - w * 0.5f) / (w * 0.5f);
  if (y < w * 1.2f)
  {
    const float dx = x - w * 0.5f, dy = y - w * 0.6f;
    const float d = std::sqrt(dx * dx + dy * dy) / (w * 0.55f);
    CColour brass = Mix(CColour{0.95f, 0.78f, 0.35f, 1.0f}, CColour{0.55f, 0.38f, 0.12f, 1.0f}, Smooth(0.0f, 1.0f, d));
    brass.a = 1.0f - Smooth(0.85f, 1.0f, d);
    return Clamp(brass);
  }
  if (std::fabs(across) > 0.55f)
    return CColour{};
  const float grain = FractalNoise(x * 0.5f, y * 0.08f, 6.0f, 41u, 7u);
  CColour wood = Mix(CColour{0.55f, 0.36f, 0.2f, 1.0f}, CColour{0.32f, 0.2f, 0.1f, 1.0f}, std::fabs(across) * 1.4f);
  wood = Scale(wood, 0.85f + 0.3f * grain);
  wood.a = 1.0f - Smooth(0.45f, 0.55f, std::fabs(across));
  return Clamp(wood);
}

// A swallow-tailed pennant in red with a golden band and a leaf emblem.
CColour Pennant(float x, float y, float w, float h)
{
  const float u = x / w, v = y / h;
  // The swallow tail: a notch cut from the free end.
  const float notch = 0.78f + 0.22f * std::fabs(v - 0.5f) * 2.0f;
  if (u > notch || v < 0.04f || v > 0.96f)
    return CColour{};
  CColour cloth = Mix(CColour{0.82f, 0.16f, 0.14f, 1.0f}, CColour{0.58f, 0.08f, 0.1f, 1.0f}, v);
  const float band = Smooth(0.06f, 0.02f, std::fabs(v - 0.22f)) + Smooth(0.06f, 0.02f, std::fabs(v - 0.78f));
  cloth = Mix(cloth, CColour{0.98f, 0.8f, 0.3f, 1.0f}, std::min(band, 1.0f));
  // The leaf emblem near the hoist.
  const float lx = (u - 0.3f) / 0.13f, ly = (v - 0.5f) / 0.22f;
  const float leaf = lx * lx + ly * ly * (1.0f + 0.6f * lx);
  cloth = Mix(cloth, CColour{0.96f, 0.92f, 0.75f, 1.0f}, Smooth(1.0f, 0.85f, leaf));
  cloth = Scale(cloth, 0.9f + 0.2f * FractalNoise(x, y, 5.0f, 77u, 3u));
  cloth.a = Smooth(0.0f, 0.015f, notch - u);
  return Clamp(cloth);
}

// A glossy leaf pointing right, veined.
CColour Leaf(float x, float y, float w, float h)
{
  const float u = (x / w - 0.5f) * 2.0f, v = (y / h - 0.5f) * 2.0f;
  const float edge = u * u + v * v * (1.6f + 0.9f * u);
  if (edge > 1.0f)
    return CColour{};
  CColour green = Mix(CColour{0.42f, 0.72f, 0.26f, 1.0f}, CColour{0.16f, 0.42f, 0.14f, 1.0f}, Smooth(-0.8f, 0.9f, v));
  green = Mix(green, CColour{0.7f, 0.9f, 0.45f, 1.0f}, Smooth(0.08f, 0.0f, std::fabs(v)) * 0.8f);
  green.a = Smooth(1.0f, 0.9f, edge);
  return Clamp(green);
}

// A five-petalled blossom with a golden heart.
CColour Blossom(float x, float y, float w, float h)
{
  const float dx = (x - w * 0.5f) / (w * 0.5f), dy = (y - h * 0.5f) / (h * 0.5f);
  const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
  const float petal = 0.7f + 0.3f * std::cos(5.0f * a);
  if (r > petal)
    return CColour{};
  CColour c = Mix(CColour{1.0f, 0.85f, 0.9f, 1.0f}, CColour{0.92f, 0.42f, 0.62f, 1.0f}, r / petal);
  c = Mix(c, CColour{1.0f, 0.82f, 0.25f, 1.0f}, Smooth(0.28f, 0.18f, r));
  c.a = Smooth(petal, petal - 0.06f, r);
  return Clamp(c);
}

// A twisted cord from one bone to the next.
CColour Cord(float x, float y, float, float h)
{
  const float v = std::fabs(y / h - 0.5f) * 2.0f;
  if (v > 1.0f)
    return CColour{};
  const float twist = 0.5f + 0.5f * std::sin((x / h) * 3.0f + v * 2.0f);
  CColour c = Mix(CColour{0.72f, 0.56f, 0.32f, 1.0f}, CColour{0.45f, 0.32f, 0.18f, 1.0f}, twist * 0.7f + v * 0.3f);
  c.a = Smooth(1.0f, 0.7f, v);
  return Clamp(c);
}

bool WriteFileIfChanged(const std::filesystem::path& path, const std::string& text)
{
  std::string old;
  {
    std::ifstream in(path, std::ios::binary);
    old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (old == text)
    return true;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The pennant: a pole standing on its foot (the object's origin), the cloth
// skinned over three bones from the hoist out to the tail.
bool WriteFlag(const std::filesystem::path& root, int& pictures)
{
  const std::vector<std::string> actions = {"hold_wave", "gust"};
  const CAnimeBoneKey hoistRest = BoneKey(0, 0.06f, 1.55f, 0.0f);
  CAnimeBone hoist = Bone("hoist", -1, hoistRest, 0.32f);
  CAnimeBone mid = Bone("mid", 0, BoneKey(0, 0.32f, 0.0f, 0.0f), 0.32f);
  CAnimeBone tail = Bone("tail", 1, BoneKey(0, 0.32f, 0.0f, 0.0f), 0.32f);
  // A travelling wave: each bone a little behind the one before.
  auto wave = [](float amplitude, int shift, int length) {
    std::vector<CAnimeBoneKey> keys;
    for (int frame = 0; frame <= length; frame += length / 4)
      keys.push_back(BoneKey(frame, 0, 0, amplitude * std::sin(2.0f * kPi * (frame + shift) / length)));
    return keys;
  };
  hoist.m_lActionKeys = {BoneActionKeys("hold_wave", hoistRest, wave(-0.06f, 0, 48)),
                         BoneActionKeys("gust", hoistRest, wave(-0.14f, 0, 24))};
  mid.m_lActionKeys = {BoneActionKeys("hold_wave", mid.m_RestKey, wave(0.22f, 8, 48)),
                       BoneActionKeys("gust", mid.m_RestKey, wave(0.4f, 4, 24))};
  tail.m_lActionKeys = {BoneActionKeys("hold_wave", tail.m_RestKey, wave(0.3f, 16, 48)),
                        BoneActionKeys("gust", tail.m_RestKey, wave(0.55f, 8, 24))};
  const std::vector<CArtLayer> layers = {
      {"pole", 0.09f, 1.75f, 0.0f, 0.875f, -1, &Pole, {}},
      {"pennant", 0.98f, 0.52f, 0.55f, 1.31f, -3, &Pennant, {}},
  };
  CAnimeProject project = ArtProject("anim/flag", actions, {hoist, mid, tail}, layers);
  project.m_lBoneLayers[0].m_lMarkerSets = {{"hold_wave", {{0, "main"}, {24, "flap"}}}, {"gust", {{0, "main"}, {12, "snap"}}}};
  return WriteArtPackage("make_anime", root, "anim/flag", layers, kArtAnimUnitPixels, project, pictures);
}

// The garland: a chain of bones pointing right, a leaf or a blossom on each
// and a cord to the next.
bool WriteGarland(const std::filesystem::path& root, int& pictures)
{
  const std::vector<std::string> actions = {"hold_still"};
  std::vector<CAnimeBone> bones;
  std::vector<CArtLayer> layers;
  static const char* const kNames[kGarlandLinks] = {"link0", "link1", "link2", "link3", "link4"};
  static const char* const kCords[kGarlandLinks - 1] = {"cord0", "cord1", "cord2", "cord3"};
  static const char* const kCharms[kGarlandLinks] = {"leaf0", "blossom1", "leaf2", "blossom3", "leaf4"};
  // Layers are placed in the picture's space, not their bone's: link i's
  // bone starts i spacings along from the first.
  for (int i = 0; i < kGarlandLinks; ++i)
  {
    const float along = static_cast<float>(i) * kGarlandSpacing;
    bones.push_back(Bone(kNames[i], i - 1, BoneKey(0, i == 0 ? 0.0f : kGarlandSpacing, 0.0f, 0.0f), kGarlandSpacing));
    if (i + 1 < kGarlandLinks)
      layers.push_back({kCords[i], kGarlandSpacing * 1.1f, 0.5f, along + kGarlandSpacing * 0.5f, 0.0f, i, &Cord, {}});
  }
  // A blossom reaches 0.9 above the chain and a leaf 1.1 below it: the rest
  // pose is 2 units tall.
  for (int i = 0; i < kGarlandLinks; ++i)
  {
    const float along = static_cast<float>(i) * kGarlandSpacing;
    const bool blossom = i % 2 == 1;
    layers.push_back({kCharms[i], blossom ? 1.8f : 2.6f, blossom ? 1.8f : 1.2f, along + (blossom ? 0.0f : 0.8f),
                      blossom ? 0.0f : -0.5f, i, blossom ? &Blossom : &Leaf, {}});
  }
  CAnimeProject project = ArtProject("anim/garland", actions, bones, layers);
  return WriteArtPackage("make_anime", root, "anim/garland", layers, kGarlandUnitPixels, project, pictures);
}
} // namespace

std::string BuildGarlandRagdollLevelJson()
{
  // Level pixels per unit: drawn at kGarlandDrawScale, built at the scale.
  const float unit = kGarlandDrawScale / kGarlandRagdollScale;
  const int step = static_cast<int>(std::lround(kGarlandSpacing * unit));
  // A link's circle, in units.
  constexpr float kLinkRadius = 0.7f;
  std::string json = "{\n  \"objects\": [\n";
  char line[256];
  for (int i = 0; i < kGarlandLinks; ++i)
  {
    snprintf(line, sizeof(line),
             "    {\"type\": \"circle_dynamics\", \"id\": %d, \"pos\": \"%d,0\", \"radius\": %d, \"density\": %d, "
             "\"bone_name\": \"link%d\"},\n",
             i + 1, i * step, static_cast<int>(std::lround(kLinkRadius * unit)), i == 0 ? 400 : 60, i);
    json += line;
  }
  // A revolve at each bone but the first, end B at the one before; bends of
  // up to a right angle either way.
  for (int i = 1; i < kGarlandLinks; ++i)
  {
    snprintf(line, sizeof(line),
             "    {\"type\": \"dynamics_constraint_revolve\", \"id\": %d, \"pos\": \"%d,0\", \"size\": \"%d,8\", "
             "\"angle_limit_range\": 3141593}%s\n",
             100 + i, i * step - step / 2, step / 2, i + 1 < kGarlandLinks ? "," : "");
    json += line;
  }
  json += "  ]\n}\n";
  // Written as the editor saves levels, so an editor save of the table
  // (which saves its ragdoll level too) changes nothing here.
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  CLevel_Kestrune level;
  level.m_sName = "ragdoll_garland";
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("objects") ||
      !level.CreateObjects(document["objects"]))
    return json;
  std::string text;
  level.WriteJson(text);
  level.m_lObjects.clear();
  return text;
}

bool WriteArtAnimSamples(const std::string& dataFolder)
{
  std::filesystem::path data = std::filesystem::path(dataFolder).lexically_normal();
  if (data.filename().empty())
    data = data.parent_path();
  // The art packages are written below <root>/data.
  const std::filesystem::path root = data.has_parent_path() ? data.parent_path() : std::filesystem::path(".");
  if (data.filename() != "data")
    return false;
  int pictures = 0;
  bool ok = WriteFlag(root, pictures);
  ok = WriteGarland(root, pictures) && ok;
  ok = WriteFileIfChanged(data / "levels" / "ragdoll_garland" / "level.json", BuildGarlandRagdollLevelJson()) && ok;
  return ok;
}
