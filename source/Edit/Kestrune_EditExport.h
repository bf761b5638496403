#pragma once
// The editor's picture exports for the art tools: a level's layers, its
// finished picture and the world map, each with a JSON description. They run
// as worker jobs.

#include <cstdint>
#include <string>

#include "Vantro/App.h"
#include "Vantro/ValueText.h"

class CEdit_Worker;
class CLevel;
class CImageD3D;

void ExportLevel(CEdit_Worker& worker, bool nearby, float scale, bool pictureOnly);
void ExportMap(CEdit_Worker& worker);

// One map picture: every area's level drawn at its place on the map.
void RenderMapLayers(CEdit_Worker& worker, const char* file, const CLevel& map, int32_t width, int32_t height,
                     uint32_t renderFlags, int32_t firstLayer, int32_t lastLayer, float progressBase);

// The largest side of an exported picture.
constexpr int32_t kMaxExportSize = 16384;

// A level export's sizes: the level's bounds grown by 8 pixels each way, its
// mapping reference, the ideal mapping size and the picture size at a scale.
struct CLevelExportSize
{
  CIntRect m_Bounds;
  float m_fMappingReference = 1.4f;
  int32_t m_iUnscaledWidth = 0;
  int32_t m_iUnscaledHeight = 0;
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
};
CLevelExportSize GetLevelExportSize(const CLevel& level, float scale);
// The map's unscaled picture size from its bounds.
CIntPoint GetMapExportSize(const CLevel& map);

// Level names become folder names under the export root: a name holding
// '/', '\' or ".." is refused.
bool IsExportableName(const std::string& name);

// The JSON description beside the pictures.
std::string FormatExportDescription(const std::string& name, double scale, int32_t unscaledWidth,
                                    int32_t unscaledHeight);
