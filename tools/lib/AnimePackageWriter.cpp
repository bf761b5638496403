/*
 * Serialises animation records to a JSON project, packs that into a zip archive, and draws plain
 * filled shapes as PNG layer pictures. BuildAnimeProjectJson walks bone layers, layers and bones,
 * and passes each animated property through one shared channel writer. The archive and picture
 * writers both write a ".tmp" file beside the target first and then let ReplaceIfChanged decide
 * whether it takes the target's place. Failures come back as false, not as exceptions from the
 * file system calls that take an error code.
 */
#include "tools/lib/AnimePackageWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <minizip/zip.h>
#include <rapidjson/document.h>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kProjectEntry = "Project.animeproj";
// Pictures keep this many transparent pixels on every side.
constexpr int kPictureBorder = 2;

using Json = rapidjson::Value;

// Builds values in one document's allocator; member keys are literals.
class CJsonBuilder
{
public:
  // Keeps a reference, so the document that owns the allocator must outlive the builder and every
  // value made with it.
  explicit CJsonBuilder(JsonAllocator& allocator) : m_Allocator(allocator) {}

  Json Object() { return Json(rapidjson::kObjectType); }
  Json Array() { return Json(rapidjson::kArrayType); }
  // Passing the allocator makes rapidjson copy the characters, so the value stays good after the
  // source string is gone. The explicit length also keeps embedded zero characters.
  Json Text(const std::string& text) { return Json(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), m_Allocator); }
  static Json Number(float value) { return Json(static_cast<double>(value)); }

  // StringRef stores the pointer without copying, which is why keys must be literals. AddMember
  // moves the value out of its argument and does not look for an existing member, so adding a key
  // twice would write it twice.
  void Add(Json& object, const char* key, Json value) { object.AddMember(rapidjson::StringRef(key), value, m_Allocator); }
  void Add(Json& object, const char* key, const std::string& text) { Add(object, key, Text(text)); }
  void Add(Json& object, const char* key, float value) { Add(object, key, Number(value)); }
  // Integers and booleans have their own names because a plain Add call would convert them to the
  // float overload and write 1.0 in place of 1 or true.
  void AddInt(Json& object, const char* key, int32_t value) { Add(object, key, Json(value)); }
  void AddBool(Json& object, const char* key, bool value) { Add(object, key, Json(value)); }
  void Push(Json& array, Json value) { array.PushBack(value, m_Allocator); }

  // One channel: the rest value on the mainline at frame 0, then one pose
  // per action record that holds keys for it.
  template <typename TRecord, typename TKey, typename TList, typename TValue>
  Json Channel(const TKey& rest, const std::vector<TRecord>& records, TList list, TValue value)
  {
    // The list argument is a pointer to the record member that holds this channel's keys, and
    // value turns one key into JSON. One template thus serves bones and layers, and numbers,
    // points, names and flags alike.
    Json channel = Object();
    Json when = Array();
    Push(when, Json(0));
    Add(channel, "when", std::move(when));
    Json val = Array();
    Push(val, value(*this, rest));
    Add(channel, "val", std::move(val));
    Json actions = Array();
    for (const TRecord& record : records)
    {
      const std::vector<TKey>& keys = record.*list;
      // A record often has keys for some channels alone. An action that just moves a bone appears
      // under "anim_pos", while the bone's other channels get no entry for it.
      if (keys.empty())
        continue;
      Json pose = Object();
      Json frames = Array();
      Json values = Array();
      for (const TKey& key : keys)
      {
        // Frames and values are pushed in step, so entry i of "when" belongs to entry i of "val".
        // Keys are not sorted here; the caller supplies them in frame order.
        Push(frames, Json(key.m_iFrame));
        Push(values, value(*this, key));
      }
      Add(pose, "when", std::move(frames));
      Add(pose, "val", std::move(values));
      Json action = Object();
      Add(action, "name", record.m_sAction);
      Add(action, "pose", std::move(pose));
      Push(actions, std::move(action));
    }
    Add(channel, "actions", std::move(actions));
    return channel;
  }

private:
  JsonAllocator& m_Allocator;
};

// Calls itself for the children of group and switch layers, so nesting can go to any depth that
// the records have.
Json WriteLayer(CJsonBuilder& json, const CAnimeLayer& layer)
{
  using K = CAnimeLayerKey;
  using R = CAnimeLayerActionKeys;
  Json out = json.Object();
  json.Add(out, "type", layer.m_sType);
  json.Add(out, "name", layer.m_sName);
  json.Add(out, "image_path", layer.m_sImagePath);
  json.AddInt(out, "parent_bone", layer.m_iParentBone);
  json.AddBool(out, "visible", layer.m_bVisible);
  json.Add(out, "width", layer.m_fWidth);
  json.Add(out, "height", layer.m_fHeight);

  // Makes a value writer from three member pointers. The inner lambda captures them by copy, since
  // it is still called after this outer call has returned.
  auto xyz = [](float K::*x, float K::*y, float K::*z) {
    return [=](CJsonBuilder& b, const K& key) {
      Json point = b.Object();
      b.Add(point, "x", key.*x);
      b.Add(point, "y", key.*y);
      b.Add(point, "z", key.*z);
      return point;
    };
  };
  auto number = [](float K::*field) { return [=](CJsonBuilder&, const K& key) { return CJsonBuilder::Number(key.*field); }; };
  const std::vector<R>& records = layer.m_lActionKeys;
  Json transforms = json.Object();
  json.Add(transforms, "translation",
           json.Channel(layer.m_RestKey, records, &R::m_lTranslation, xyz(&K::m_fTranslationX, &K::m_fTranslationY, &K::m_fTranslationZ)));
  json.Add(transforms, "scale", json.Channel(layer.m_RestKey, records, &R::m_lScale, xyz(&K::m_fScaleX, &K::m_fScaleY, &K::m_fScaleZ)));
  // The three axes share one key list, so a rotation key sets all of them: a key meant to turn
  // just z must carry the wanted x and y as well.
  json.Add(transforms, "rotation_x", json.Channel(layer.m_RestKey, records, &R::m_lRotation, number(&K::m_fRotationX)));
  json.Add(transforms, "rotation_y", json.Channel(layer.m_RestKey, records, &R::m_lRotation, number(&K::m_fRotationY)));
  json.Add(transforms, "rotation_z", json.Channel(layer.m_RestKey, records, &R::m_lRotation, number(&K::m_fRotationZ)));
  json.Add(out, "transforms", std::move(transforms));

  Json effects = json.Object();
  json.Add(effects, "visibility",
           json.Channel(layer.m_RestKey, records, &R::m_lVisibility, [](CJsonBuilder&, const K& key) { return Json(key.m_bVisible); }));
  json.Add(out, "layer_effects", std::move(effects));

  if (layer.m_sType == "SwitchLayer")
  {
    json.Add(out, "switch_keys",
             json.Channel(layer.m_RestKey, records, &R::m_lSwitch, [](CJsonBuilder& b, const K& key) { return b.Text(key.m_sSwitchName); }));
  }
  // Children held by a layer of another type are not written.
  if (layer.m_sType == "GroupLayer" || layer.m_sType == "SwitchLayer")
  {
    Json children = json.Array();
    for (const CAnimeLayer& child : layer.m_lChildren)
      json.Push(children, WriteLayer(json, child));
    json.Add(out, "layers", std::move(children));
  }
  return out;
}

// Length, strength and offset are written once and cannot be animated; position, angle, scale and
// lock become channels that start from the same rest key.
Json WriteBone(CJsonBuilder& json, const CAnimeBone& bone)
{
  using K = CAnimeBoneKey;
  using R = CAnimeBoneActionKeys;
  Json out = json.Object();
  json.Add(out, "name", bone.m_sName);
  json.AddInt(out, "parent", bone.m_iParent);
  json.Add(out, "length", bone.m_fLength);
  json.Add(out, "strength", bone.m_fStrength);
  Json offset = json.Object();
  json.Add(offset, "x", bone.m_fOffsetX);
  json.Add(offset, "y", bone.m_fOffsetY);
  json.Add(out, "offset", std::move(offset));
  const std::vector<R>& records = bone.m_lActionKeys;
  json.Add(out, "anim_pos", json.Channel(bone.m_RestKey, records, &R::m_lPosition, [](CJsonBuilder& b, const K& key) {
    Json point = b.Object();
    b.Add(point, "x", key.m_fX);
    b.Add(point, "y", key.m_fY);
    return point;
  }));
  json.Add(out, "anim_angle",
           json.Channel(bone.m_RestKey, records, &R::m_lAngle, [](CJsonBuilder&, const K& key) { return CJsonBuilder::Number(key.m_fAngle); }));
  json.Add(out, "anim_scale",
           json.Channel(bone.m_RestKey, records, &R::m_lScale, [](CJsonBuilder&, const K& key) { return CJsonBuilder::Number(key.m_fScale); }));
  json.Add(out, "ik_lock", json.Channel(bone.m_RestKey, records, &R::m_lLock, [](CJsonBuilder&, const K& key) { return Json(key.m_bLock); }));
  return out;
}

Json WriteBoneLayer(CJsonBuilder& json, const CAnimeBoneLayer& boneLayer)
{
  Json out = json.Object();
  json.Add(out, "type", std::string("BoneLayer"));
  json.Add(out, "name", boneLayer.m_sName);
  Json actions = json.Array();
  for (const std::string& name : boneLayer.m_lActionNames)
  {
    Json action = json.Object();
    json.Add(action, "name", name);
    json.Push(actions, std::move(action));
  }
  json.Add(out, "actions", std::move(actions));
  Json layers = json.Array();
  for (const CAnimeLayer& layer : boneLayer.m_lLayers)
    json.Push(layers, WriteLayer(json, layer));
  json.Add(out, "layers", std::move(layers));
  // Order matters: a bone's "parent" is an index into this array, so the bones must be written as
  // they stand in the record.
  Json bones = json.Array();
  for (const CAnimeBone& bone : boneLayer.m_lBones)
    json.Push(bones, WriteBone(json, bone));
  Json skeleton = json.Object();
  json.Add(skeleton, "bones", std::move(bones));
  json.Add(out, "skeleton", std::move(skeleton));
  Json sets = json.Array();
  // Marker sets use the same "when" and "val" pairing as a channel's pose, with the marker names
  // as values, but have no mainline entry.
  for (const CAnimeMarkerSet& set : boneLayer.m_lMarkerSets)
  {
    Json frames = json.Array();
    Json names = json.Array();
    for (const CAnimeMarker& marker : set.m_lMarkers)
    {
      json.Push(frames, Json(marker.m_iFrame));
      json.Push(names, json.Text(marker.m_sName));
    }
    Json pose = json.Object();
    json.Add(pose, "when", std::move(frames));
    json.Add(pose, "val", std::move(names));
    Json entry = json.Object();
    json.Add(entry, "name", set.m_sAction);
    json.Add(entry, "pose", std::move(pose));
    json.Push(sets, std::move(entry));
  }
  Json markers = json.Object();
  json.Add(markers, "actions", std::move(sets));
  json.Add(out, "timeline_markers", std::move(markers));
  return out;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell the two apart
// has to check for existence first.
std::string ReadWhole(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MakeParentFolders(const std::string& path)
{
  fs::path parent = fs::path(path).parent_path();
  // A bare file name such as "x.anime" has no parent, and there is nothing to create.
  if (parent.empty())
    return true;
  std::error_code error;
  // Folders that are already there are not an error.
  fs::create_directories(parent, error);
  return !error;
}

// Replaces the file only when its bytes change, so that a rerun keeps the
// files' times and the game does not import them again.
bool ReplaceIfChanged(const std::string& path, const std::string& temporary)
{
  std::error_code error;
  if (fs::exists(path, error) && ReadWhole(path) == ReadWhole(temporary))
  {
    fs::remove(temporary, error);
    return true;
  }
  // Renaming replaces an existing target in one step, and the temporary lies in the same folder,
  // so no copy between drives is needed. If it fails, the old file stays and the temporary is
  // removed.
  fs::rename(temporary, path, error);
  if (error)
  {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

// Tests a point in a picture's inner area, whose origin is its top left corner.
bool Inside(EAnimePictureShape shape, float x, float y, float width, float height)
{
  switch (shape)
  {
  case EAnimePictureShape::Box:
    return x >= 0.0f && y >= 0.0f && x < width && y < height;
  case EAnimePictureShape::Disc:
  {
    // Each axis is scaled by its own half size, so a disc in an oblong picture becomes an ellipse.
    float dx = (x - width * 0.5f) / (width * 0.5f);
    float dy = (y - height * 0.5f) / (height * 0.5f);
    return dx * dx + dy * dy <= 1.0f;
  }
  case EAnimePictureShape::Capsule:
  {
    // Round ends on the longer axis.
    bool across = width >= height;
    float length = across ? width : height;
    float thickness = across ? height : width;
    float along = across ? x : y;
    float side = across ? y : x;
    float r = thickness * 0.5f;
    // Clamps the point to the middle axis and measures the distance from there. For an inner area
    // of 16 x 44, r is 8 and the axis runs from 8 to 36: point (0.5, 22.5) is 7.5 away and inside,
    // while (0.5, 0.5) is about 10.6 away and outside. In a square the axis shrinks to one point,
    // which gives a circle.
    float centre = std::fmin(std::fmax(along, r), length - r);
    float da = along - centre;
    float ds = side - r;
    return da * da + ds * ds <= r * r;
  }
  }
  return false;
}
} // namespace

std::string BuildAnimeProjectJson(const CAnimeProject& project)
{
  // The document owns the memory of all the values built below, so the text has to be made before
  // it goes out of scope.
  rapidjson::Document document(rapidjson::kObjectType);
  CJsonBuilder json(document.GetAllocator());
  Json data = json.Object();
  json.AddInt(data, "width", project.m_iWidth);
  json.AddInt(data, "height", project.m_iHeight);
  json.Add(document, "project_data", std::move(data));
  Json layers = json.Array();
  for (const CAnimeBoneLayer& boneLayer : project.m_lBoneLayers)
    json.Push(layers, WriteBoneLayer(json, boneLayer));
  json.Add(document, "layers", std::move(layers));
  return JsonToString(document) + "\n";
}

bool WriteAnimePackage(const std::string& realPath, const std::string& json)
{
  if (!MakeParentFolders(realPath))
    return false;
  const std::string temporary = realPath + ".tmp";
  zipFile zip = zipOpen(temporary.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    return false;
  // A fixed date keeps the archive's bytes a function of the document.
  zip_fileinfo info = {};
  info.tmz_date.tm_year = 2020;
  // Months count from 0, so this is January.
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  bool ok = zipOpenNewFileInZip(zip, kProjectEntry, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION) == ZIP_OK;
  if (ok)
  {
    ok = zipWriteInFileInZip(zip, json.data(), static_cast<unsigned>(json.size())) == ZIP_OK;
    // The entry is closed even after a failed write, and so is the archive below; putting the call
    // before "&& ok" keeps it from being skipped.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok)
  {
    std::error_code error;
    fs::remove(temporary, error);
    return false;
  }
  return ReplaceIfChanged(realPath, temporary);
}

bool WriteAnimePicture(const std::string& realPath, const CAnimePicture& picture)
{
  const int width = picture.m_iWidth;
  const int height = picture.m_iHeight;
  // Each side needs at least 5 pixels: 2 of border at both ends and 1 to draw in.
  if (width <= 2 * kPictureBorder || height <= 2 * kPictureBorder || !MakeParentFolders(realPath))
    return false;
  // Zero is fully transparent, so the border and everything outside the shape need no drawing.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
  const float innerWidth = static_cast<float>(width - 2 * kPictureBorder);
  const float innerHeight = static_cast<float>(height - 2 * kPictureBorder);
  for (int y = kPictureBorder; y < height - kPictureBorder; ++y)
  {
    for (int x = kPictureBorder; x < width - kPictureBorder; ++x)
    {
      // Samples the pixel's centre, so the first inner pixel is tested at 0.5 and the shape comes
      // out the same on both sides.
      float px = static_cast<float>(x - kPictureBorder) + 0.5f;
      float py = static_cast<float>(y - kPictureBorder) + 0.5f;
      if (Inside(picture.m_eShape, px, py, innerWidth, innerHeight))
        pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = picture.m_uColor;
    }
  }
  CImageBase image;
  // On a little-endian machine 0xAARRGGBB lies in memory as blue, green, red, alpha, hence the
  // BGRA format.
  image.Wrap(pixels.data(), width, height, ImageFormat_BGRA, 0, width, height);
  CByteArray png;
  if (!EncodePng(image, png, true))
    return false;
  const std::string temporary = realPath + ".tmp";
  {
    // The inner block closes the stream, which flushes the bytes before ReplaceIfChanged reads the
    // temporary back.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.Data()), png.Size());
    if (!out)
      return false;
  }
  return ReplaceIfChanged(realPath, temporary);
}
