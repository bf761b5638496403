// Level and map exports.
#include "Edit/Kestrune_EditExport.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Edit/Kestrune_EditWorker.h"
#include "Kestrune.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "ScreenComposite.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr double kLevelMappingFactor = 1.6875;
constexpr double kMapMappingFactor = 0.1875;
// Added on each of the four sides, so a level's bounds grow by 16 in width and height.
constexpr int32_t kBoundsMargin = 8;
// Added once to the whole width and height, unlike kBoundsMargin.
constexpr int32_t kMapMargin = 16;
constexpr float kDefaultMappingReference = 1.4f;
// The nearby picture's margin around the level, on every side.
constexpr int32_t kNearbyMargin = 512;
constexpr uint32_t kExportTargetFlags = 0x480;
constexpr uint32_t kGfxRenderFlags = 0x28043A18u;
constexpr uint32_t kNearbyRenderFlags = 0x2D401230u;
constexpr uint32_t kMapDrawFlags = 0x1400000u;
// Contains the kMapDrawFlags bits plus the lowest three, so combining the two adds just those
// three.
constexpr uint32_t kMapGeometryFlags = 0x1400007u;
constexpr int32_t kSceneDrawFlag = 1;
// The map's fixed pose of animated art.
constexpr int32_t kMapTickCounter = 0xA8C000;
// The high half is widened to 64 bits before the shift; a 32-bit value cannot be shifted by 32.
constexpr int64_t kMapGameClock = (int64_t(0x12D6C8) << 32) | int64_t(0xB4395900u);

// One layout picture: the level's layers with the render flags and mode.
struct CLayoutPicture
{
  const char* m_pFile;
  uint32_t m_uFlags;
  int32_t m_iMode;
  int32_t m_iFirstLayer;
  int32_t m_iLayerCount;
  // Reported to the worker before the picture is rendered, so it marks the start of the work, not
  // its end.
  float m_fProgress;
  bool m_bOutline;
};
// The two gameplay pictures split the layers at 15: the first takes 0 to 14, the second 15 to 255.
// Progress values should not fall from one row to the next, as ExportLevel goes through the table
// in order.
const CLayoutPicture kLayoutPictures[] = {
  {"export_bkg.png", 0x80000023u, 1, 0, 256, 0.1f, true},
  {"export_rails.png", 0x24u, 1, 0, 256, 0.2f, false},
  {"export_gameplay_bkg.png", 0x3820u, 1, 0, 15, 0.3f, false},
  {"export_gameplay_mid.png", 0x3820u, 1, 15, 241, 0.3f, false},
  {"export_edit.png", 0x30u, 2, 0, 256, 0.5f, false},
};

// Nearest, halves away from zero; sizes that do not fit stay too big.
int32_t RoundSize(double value)
{
  // The range is checked before the cast, because converting a double that does not fit into an
  // int32_t is undefined. NaN and both infinities come out as INT_MAX.
  if (!std::isfinite(value) || value >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (value <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int32_t>(std::round(value));
}

// The layer number sits above the low 16 bits, so layer 15 becomes 0xF0000. Layer counts go
// through the same shift to match.
uint32_t LayerKey(int32_t layer) { return static_cast<uint32_t>(layer) << 16; }

bool WriteFile(const std::string& path, const void* bytes, int length)
{
  return FileWriteAll(path.c_str(), bytes, length);
}

// The render target's pixels back in memory, straight alpha, as a PNG file.
bool SaveTarget(CImageD3D& target, const std::string& path)
{
  CImageD3D copy;
  {
    // The lock and the wait come before the read back, so the pixels are those of the finished
    // drawing. The copy takes over the texture size as well, which may be padded beyond the
    // picture.
    RenderLock lock;
    g_Renderer.WaitForGpu();
    copy.Create(target.m_iWidth, target.m_iHeight, ImageFormat_BGRA, ImageFlag_KeepPixels, target.m_iTextureWidth,
                target.m_iTextureHeight);
    copy.ReadBack(target);
  }
  // Without pixels nothing is written, and the caller reports the failure.
  if (!copy.HasPixels())
    return false;
  // PNG stores straight alpha, so the colours are divided back before saving. This changes the
  // memory copy, not the render target.
  UnpremultiplyAlpha(copy);
  return SavePng(copy, path.c_str(), false);
}

CRenderTargetPool* ExportPool(CEdit_Worker& worker)
{
  // The worker's own pool comes first, the game's is the fallback; the result is null when there
  // is neither.
  if (worker.m_pRenderTargetPool)
    return worker.m_pRenderTargetPool;
  return g_pKestrune ? &g_pKestrune->m_RenderTargetPool : nullptr;
}

// The composite's pool for one export render, given back afterwards.
class CPoolLoan
{
public:
  CPoolLoan(CScreenComposite& composite, CRenderTargetPool* pool) : m_Composite(composite), m_pPrevious(composite.m_pPool)
  {
    // Lends the pool only when the composite has none; one already set stays in use.
    if (!m_pPrevious)
      composite.m_pPool = pool;
  }
  ~CPoolLoan() { m_Composite.m_pPool = m_pPrevious; }
  // A copy would have its own destructor and write the previous pool back a second time.
  CPoolLoan(const CPoolLoan&) = delete;
  CPoolLoan& operator=(const CPoolLoan&) = delete;

private:
  CScreenComposite& m_Composite;
  CRenderTargetPool* m_pPrevious;
};

void WaitForLoader()
{
  if (g_GameServices.m_pResourceHandler)
    g_GameServices.m_pResourceHandler->Join();
}

// The finished game picture of the level alone, extrusion off.
bool RenderGamePicture(CEdit_Worker& worker, CLevel& level, const CLevelExportSize& size, const std::string& path)
{
  // The switch belongs to the game's configuration, so it is turned off just for this render. An
  // early return added before it is put back would leave the game without extrusion.
  bool* extrude = g_pKestrune ? &g_pKestrune->m_Config.m_bVideoExtrude : nullptr;
  const bool extrudeBefore = extrude ? *extrude : true;
  if (extrude)
    *extrude = false;
  CImageD3D target;
  // Pixels per level unit. The camera is the top-left corner in pixels, so with a zoom of 2 a left
  // bound of -8 gives a camera x of -16.
  const float zoom = static_cast<float>(size.m_iWidth) / static_cast<float>(size.m_Bounds.right - size.m_Bounds.left);
  const CVector3 camera{static_cast<float>(size.m_Bounds.left) * zoom, static_cast<float>(size.m_Bounds.top) * zoom,
                        zoom};
  {
    RenderLock lock;
    target.Create(size.m_iWidth, size.m_iHeight, ImageFormat_BGRA, kExportTargetFlags);
    target.SetName("export_gfx");
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    std::vector<CImageD3D*> scratch;
    {
      CScreenComposite& composite = GetScreenComposite();
      // Declared before the frame and therefore destroyed after it, so the composite keeps its
      // pool for as long as the frame exists. The inner block ends both before the target is
      // popped and the scratch images are released.
      CPoolLoan loan(composite, ExportPool(worker));
      CCompositeFrame frame(&scratch, &composite, &level, camera, kGfxRenderFlags, 0);
      frame.AddCurrentLevel();
      frame.Composite();
    }
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  if (extrude)
    *extrude = extrudeBefore;
  // Called outside the block above because SaveTarget takes the render lock itself.
  return SaveTarget(target, path);
}

// False when the picture would be too big (reported; nothing written).
bool ExportNearby(CEdit_Worker& worker, CLevel& level, const CLevelExportSize& size, const std::string& folder)
{
  const int32_t width = size.m_iWidth + 2 * kNearbyMargin;
  const int32_t height = size.m_iHeight + 2 * kNearbyMargin;
  if (width > kMaxExportSize || height > kMaxExportSize)
  {
    CKestrune::ShowError("Failed to export nearby levels.\n\nToo big texture (%i, %i)", width, height);
    return false;
  }
  const std::string file = folder + "export_gfx_nearby.png";
  worker.SetProgress(0.7f, file.c_str());
  // Taken from the level's own size without the margin, so this picture has the same scale as
  // export_gfx.png.
  const float zoom = static_cast<float>(size.m_iWidth) / static_cast<float>(size.m_Bounds.right - size.m_Bounds.left);
  const float margin = static_cast<float>(kNearbyMargin);
  // The margin is in pixels: divided by the zoom and multiplied again, it moves the camera by 512
  // pixels. The level's bounds therefore start at pixel 512, 512.
  const CVector3 camera{(static_cast<float>(size.m_Bounds.left) - margin / zoom) * zoom,
                        (static_cast<float>(size.m_Bounds.top) - margin / zoom) * zoom, zoom};
  CImageD3D target;
  {
    RenderLock lock;
    // The texture is rounded up to a multiple of 4, so a width of 1025 gets a texture of 1028,
    // while the picture itself stays 1025 wide.
    target.Create(width, height, ImageFormat_BGRA, kExportTargetFlags, (width + 3) & ~3, (height + 3) & ~3);
    target.SetName("export_gfx_nearby");
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    std::vector<CImageD3D*> scratch;
    // The level's top-left corner.
    const CDrawParams mark(DrawMode_Copy, 0xFFFFFFFFu);
    // Two bars of 3 by 10 and 10 by 3 pixels form a corner. They are drawn before the world, which
    // is rendered into the same target afterwards.
    FillRect(scratch, CRectF{margin, margin, margin + 3.0f, margin + 10.0f}, mark);
    FillRect(scratch, CRectF{margin, margin, margin + 10.0f, margin + 3.0f}, mark);
    g_Renderer.WaitForGpu();
    {
      CScreenComposite& composite = GetScreenComposite();
      CPoolLoan loan(composite, ExportPool(worker));
      RenderWorld(composite, scratch, level, camera, kNearbyRenderFlags, 0);
    }
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  if (!SaveTarget(target, file))
    CKestrune::ShowError("Failed to save %s", file.c_str());
  // A failed save is reported above but still counts as done; only the size check makes
  // ExportLevel stop.
  return true;
}

// The level's layers as one memory picture, written as PNG.
void ExportLayout(CEdit_Worker& worker, CLevel& level, const CLevelExportSize& size, const CLayoutPicture& picture,
                  const std::string& folder)
{
  const std::string file = folder + picture.m_pFile;
  worker.SetProgress(picture.m_fProgress, file.c_str());
  CImageD3D image;
  // Renders into memory instead of a render target, so no lock, pool or read back is needed here.
  bool saved = level.RenderToImage(size.m_Bounds, size.m_iWidth, size.m_iHeight, image, picture.m_uFlags,
                                   picture.m_iMode, false, LayerKey(picture.m_iFirstLayer),
                                   LayerKey(picture.m_iLayerCount));
  if (saved)
  {
    if (picture.m_bOutline)
      CImageBase::DrawRectOutline(image, CVector2{0.0f, 0.0f},
                                  CVector2{static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)},
                                  0xFFFFFFFFu);
    // The flag now holds the result of the save, so the one message below covers a failed render
    // and a failed write.
    saved = SavePng(image, file.c_str(), false);
  }
  if (!saved)
    CKestrune::ShowError("Failed to save %s", file.c_str());
}

std::string FormatScale(float scale) { return FormatFloatText(scale); }
} // namespace

bool IsExportableName(const std::string& name)
{
  // The name becomes both a folder and a file name, so a separator would send the output
  // elsewhere. Two dots are refused anywhere, so a name like cave..2 fails too.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

CLevelExportSize GetLevelExportSize(const CLevel& level, float scale)
{
  CLevelExportSize size;
  const CObject_LevelInfo* info = AsLevelInfo(level.m_pLevelInfo);
  // A level without an info object gets the default reference of 1.4.
  size.m_fMappingReference = info ? info->m_fMappingReference : kDefaultMappingReference;
  size.m_Bounds = CIntRect{level.m_iMinX - kBoundsMargin, level.m_iMinY - kBoundsMargin, level.m_iMaxX + kBoundsMargin,
                           level.m_iMaxY + kBoundsMargin};
  const double reference = size.m_fMappingReference;
  // Subtracted as doubles, so bounds far apart cannot overflow an int.
  const double width = static_cast<double>(size.m_Bounds.right) - size.m_Bounds.left;
  const double height = static_cast<double>(size.m_Bounds.bottom) - size.m_Bounds.top;
  // A reference of 0 or below makes a size too big to export.
  size.m_iUnscaledWidth = reference > 0.0 ? RoundSize(width * kLevelMappingFactor / reference) : INT_MAX;
  size.m_iUnscaledHeight = reference > 0.0 ? RoundSize(height * kLevelMappingFactor / reference) : INT_MAX;
  // Scales the rounded size, not the exact one. A level from 0 to 1000 has bounds 1016 wide; 1016
  // * 1.6875 / 1.4 is about 1224.6, so the unscaled width is 1225 and a scale of 2 gives 2450.
  size.m_iWidth = RoundSize(static_cast<double>(size.m_iUnscaledWidth) * scale);
  size.m_iHeight = RoundSize(static_cast<double>(size.m_iUnscaledHeight) * scale);
  return size;
}

CIntPoint GetMapExportSize(const CLevel& map)
{
  // A map has neither a mapping reference nor a scale. From 0 to 1584 the width is 1600 with the
  // margin, which gives 300 pixels.
  const double width = static_cast<double>(map.m_iMaxX) - map.m_iMinX + kMapMargin;
  const double height = static_cast<double>(map.m_iMaxY) - map.m_iMinY + kMapMargin;
  return CIntPoint{RoundSize(width * kMapMappingFactor), RoundSize(height * kMapMappingFactor)};
}

std::string FormatExportDescription(const std::string& name, double scale, int32_t unscaledWidth,
                                    int32_t unscaledHeight)
{
  rapidjson::Document json;
  json.SetObject();
  JsonAllocator& allocator = json.GetAllocator();
  const std::string path = "../../../build/data/levels/" + name;
  char mapping[64];
  snprintf(mapping, sizeof(mapping), "%i,%i", unscaledWidth, unscaledHeight);
  json.AddMember("mode", "Kestrune", allocator);
  // Built with the allocator, the text is copied into the document; the literal member names are
  // only referenced, which works because they live as long as the program.
  json.AddMember("name", rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), allocator),
                 allocator);
  json.AddMember("exportpath", rapidjson::Value(path.c_str(), static_cast<rapidjson::SizeType>(path.size()), allocator),
                 allocator);
  // The scale stands beside the unscaled size, so a reader has to multiply the two to get the size
  // of the pictures.
  json.AddMember("scale", scale, allocator);
  json.AddMember("idealMappingSize", rapidjson::Value(mapping, allocator), allocator);
  return JsonToString(json);
}

// Exports the current level. With nearby set only the picture of the surroundings is written and
// pictureOnly has no effect; otherwise pictureOnly skips the description and the layout pictures.
void ExportLevel(CEdit_Worker& worker, bool nearby, float scale, bool pictureOnly)
{
  CGameState& state = GetGameState();
  // An own reference keeps the level alive through the unloading below and until SwitchLevel at
  // the end.
  const std::shared_ptr<CLevel> level = state.m_spCurrentLevel;
  if (!level)
  {
    LogLine("Export: no level is loaded");
    return;
  }
  // Checked before the first folder is created, as the name goes straight into the path.
  if (!IsExportableName(level->m_sName))
  {
    CKestrune::ShowError("Failed to export layout.\n\nThe level name '%s' cannot name a folder", level->m_sName.c_str());
    return;
  }
  // 1. Objects in their initial state.
  level->ResetInPlace();
  // 2.
  const CLevelExportSize size = GetLevelExportSize(*level, scale);
  // 3.
  const std::string folder = std::string(kExportRoot) + "levels/" + level->m_sName + "/";
  FileCreateDirectories(folder.c_str());
  // The resource loader is joined before levels are unloaded.
  WaitForLoader();
  GetLevelHandler().UnloadAllExceptCurrent();

  if (nearby)
  {
    if (!ExportNearby(worker, *level, size, folder))
      return;
  }
  else
  {
    // 5.
    if (size.m_iWidth > kMaxExportSize || size.m_iHeight > kMaxExportSize)
    {
      CKestrune::ShowError("Failed to export layout.\n\nThe layout size was set to %ix%i, which exceeds the max size of "
                           "%i.\nDecrease the size of the level or decrease the mapping reference (%.2f)",
                           size.m_iWidth, size.m_iHeight, kMaxExportSize,
                           static_cast<double>(size.m_fMappingReference));
      return;
    }
    // 6.
    if (!pictureOnly)
    {
      // A scale below 1 is written as 1, so 0.5 becomes 1 and 2 stays 2. The pictures still use
      // the scale that was passed in.
      const std::string description =
          FormatExportDescription(level->m_sName, scale >= 1.0f ? scale : 1.0, size.m_iUnscaledWidth,
                                  size.m_iUnscaledHeight);
      const std::string jsonPath = folder + level->m_sName + ".json";
      if (!WriteFile(jsonPath, description.data(), static_cast<int>(description.size())))
        CKestrune::ShowError("Failed to save %s", jsonPath.c_str());
      for (const CLayoutPicture& picture : kLayoutPictures)
        ExportLayout(worker, *level, size, picture, folder);
    }
    // 7.
    const std::string file = folder + "export_gfx.png";
    worker.SetProgress(0.6f, file.c_str());
    if (!RenderGamePicture(worker, *level, size, file))
      CKestrune::ShowError("Failed to save %s", file.c_str());
  }
  // 8.
  state.SwitchLevel(level);
  // ShowError also serves for the success message. The size is that of the level picture; the
  // nearby picture is 1024 pixels larger each way.
  CKestrune::ShowError("Export complete\n\nSize: %i x %i\nScale: %s", size.m_iWidth, size.m_iHeight,
                       FormatScale(scale).c_str());
}

// Paints one picture of the whole map by loading the level of each map area in turn and drawing it
// at its place. The layers run from firstLayer up to, but not including, lastLayer. The current
// level is replaced and finally unloaded, so the caller has to load one again.
void RenderMapLayers(CEdit_Worker& worker, const char* file, const CLevel& map, int32_t width, int32_t height,
                     uint32_t renderFlags, int32_t firstLayer, int32_t lastLayer, float progressBase)
{
  CRenderTargetPool* pool = ExportPool(worker);
  CLevelHandler& handler = GetLevelHandler();
  CGameState& state = GetGameState();
  // One target for all areas. It is cleared only here, so each level adds to what the earlier ones
  // drew.
  CImageD3D target;
  {
    RenderLock lock;
    target.Create(width, height, ImageFormat_BGRA, kExportTargetFlags);
    target.SetName("export_map");
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    PopRenderTarget();
  }
  const float mapWidth = static_cast<float>(map.m_iMaxX - map.m_iMinX);
  // A map without width gives a zoom of 0, and the check after loading then skips every area.
  const float zoom = mapWidth > 0.0f ? static_cast<float>(width) / mapWidth : 0.0f;
  const size_t count = map.m_lMapAreas.size();
  for (size_t i = 0; i < count; ++i)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(map.m_lMapAreas[i]);
    if (!area)
      continue;
    // Targets pooled for the previous level are released before the next one loads, so they do not
    // add up over the areas.
    if (pool)
    {
      RenderLock lock;
      pool->ReleaseAll();
    }
    // Each picture takes a third of the bar. In the second picture, area 2 of 4 gives 0.33333 + 2
    // * 0.33333 / 4, about 0.5.
    const float progress = progressBase + static_cast<float>(i) * 0.33333f / static_cast<float>(count);
    LogPrintF("Progress %i%%", true, static_cast<int>(progress * 100.0f));
    worker.SetProgress(progress, file);
    if (state.m_spCurrentLevel)
      handler.UnloadLevel(*state.m_spCurrentLevel);
    // Held to the end of this pass, through loading and drawing; the continue below releases it as
    // well.
    RenderLock lock;
    g_Renderer.WaitForGpu();
    handler.LoadLevel(area->m_sLevel.c_str(), true, false);
    const std::shared_ptr<CLevel> level = state.m_spCurrentLevel;
    // The outcome of the load is read from the game state. Comparing the name catches a different
    // level being current; such an area is logged and left blank.
    if (!level || level->m_sName != area->m_sLevel || zoom <= 0.0f)
    {
      LogPrintF("Map export: level '%s' did not load", true, area->m_sLevel.c_str());
      continue;
    }
    const float centreX = static_cast<float>(level->m_iMinX + level->m_iMaxX) * 0.5f;
    const float centreY = static_cast<float>(level->m_iMinY + level->m_iMaxY) * 0.5f;
    // Puts the centre of the level on the position of its area. With the map starting at x 100, an
    // area at 500 and a zoom of 0.1875, the centre lands at pixel (500 - 100) * 0.1875 = 75.
    const CVector3 camera{(centreX - static_cast<float>(area->m_iX) + static_cast<float>(map.m_iMinX)) * zoom,
                          (centreY - static_cast<float>(area->m_iY) + static_cast<float>(map.m_iMinY)) * zoom, zoom};
    uint32_t flags = renderFlags | kMapDrawFlags;
    const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
    // First layer 9 stands for the middle picture. Geometry is added there unless the level info
    // hides it; a level without info counts as not hiding it.
    if (firstLayer == 9 && !(info && info->m_bHideGeoInArtMode))
      flags |= kMapGeometryFlags;
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    CDrawContext context;
    SetupDrawContext(level.get(), context, &scratch, &level->m_Scene, camera, width, height, flags, 0);
    // The middle picture gets layer 4 drawn first, beneath its own layers, although that layer
    // also belongs to the background picture.
    if (firstLayer == 9)
      level->m_Scene.Render(&context, kSceneDrawFlag, LayerKey(4), LayerKey(1));
    level->m_Scene.Render(&context, kSceneDrawFlag, LayerKey(firstLayer), LayerKey(lastLayer - firstLayer));
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  // The last level's pooled targets are still held after the loop.
  if (pool)
  {
    RenderLock lock;
    pool->ReleaseAll();
  }
  if (state.m_spCurrentLevel)
    handler.UnloadLevel(*state.m_spCurrentLevel);
  if (!SaveTarget(target, file))
    LogPrintF("Failed to save '%s'", true, file);
}

void ExportMap(CEdit_Worker& worker)
{
  CGameState& state = GetGameState();
  const std::shared_ptr<CLevel> current = state.m_spCurrentLevel;
  // This reference keeps the map alive while RenderMapLayers unloads the level it was reached
  // through.
  const std::shared_ptr<CLevel> map = current ? current->m_spMapLevel : nullptr;
  if (!map)
  {
    LogLine("Map export: no world map is loaded");
    return;
  }
  if (!IsExportableName(map->m_sName))
  {
    CKestrune::ShowError("Failed to export map.\n\nThe map name '%s' cannot name a folder", map->m_sName.c_str());
    return;
  }
  // The final step loads the level back by this name, since the current level changes with every
  // area.
  const std::string previous = current->m_sName;
  // 1. Animated art in a fixed pose.
  state.m_iTickCounter = kMapTickCounter;
  // Set once before the three pictures, so they all start from the same moment of the animation.
  state.m_iGameClock = kMapGameClock;
  // 2.
  const CIntPoint size = GetMapExportSize(*map);
  // 3.
  const std::string folder = std::string(kExportRoot) + "map/" + map->m_sName + "/";
  FileCreateDirectories(folder.c_str());
  // The map is always drawn at scale 1, so its size doubles as the unscaled size.
  const std::string description = FormatExportDescription(map->m_sName, 1.0, size.x, size.y);
  const std::string jsonPath = folder + map->m_sName + ".json";
  if (!WriteFile(jsonPath, description.data(), static_cast<int>(description.size())))
    LogPrintF("Failed to save '%s'", true, jsonPath.c_str());
  // 4.
  struct CMapPicture
  {
    const char* m_pSuffix;
    uint32_t m_uFlags;
    // The last layer is exclusive.
    int32_t m_iFirst, m_iLast;
    float m_fBase;
  };
  // The layers are 1 alone, 1 to 8, and 9 to 32. Changing the 9 that starts the last row would
  // also switch off the geometry and the extra layer 4 in RenderMapLayers, which test for that
  // number.
  const CMapPicture pictures[] = {
    {"_parallax.png", 0x30001210u, 1, 2, 0.0f},
    {"_bkg.png", 0x2A001210u, 1, 9, 0.33333f},
    {"_mid.png", 0x28001210u, 9, 33, 0.6666666f},
  };
  for (const CMapPicture& picture : pictures)
  {
    const std::string file = folder + "export_" + map->m_sName + picture.m_pSuffix;
    // Each call goes through all areas again, so every level of the map is loaded once per
    // picture.
    RenderMapLayers(worker, file.c_str(), *map, size.x, size.y, picture.m_uFlags, picture.m_iFirst, picture.m_iLast,
                    picture.m_fBase);
  }
  // 5.
  GetLevelHandler().LoadLevel(previous.c_str(), true, false);
}
