// One frame of the open map's overlays on a world map of 16 areas, each
// with 8 entries in every marker list, 6 route cannons and 2 quest places,
// everything owned and every route unlocked, seen whole from the overview:
// the world markers of the composition and the map screen's Draw
// (markers, routes, quest markers, player marker) into a 1280 x 720 target,
// against a plain draw of the same quads at about the same sizes (each
// marker one image draw, each route the same number of band points) into
// the same target in the same run. Prints the overlays' time over the plain draw's as "ratio". Each pass
// ends by waiting for the GPU.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchGpu.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Map.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kAreaColumns = 4;
constexpr int kAreaRows = 4;
constexpr int kEntries = 8;
constexpr int kCannons = 6;
constexpr int kQuestsPerArea = 2;
// Setup places markers as offsets from an area's centre, so they have to stay within half of this
// to land in their own area: the list entries run from -3000 to 2600, inside the 4000 on either
// side.
constexpr float kAreaWidth = 8000.0f;
constexpr float kAreaHeight = 4800.0f;
// Even, so that each side goes first equally often: 10 times out of 20.
constexpr int kFrames = 20;

// One plain colour is enough, as the bench depends on an image's size and not on its content. Fill
// goes before Upload so that the colour is in the pixels being uploaded.
std::shared_ptr<CImageD3D> Flat(int width, int height, Color32 colour)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image->Fill(colour);
  image->Upload();
  return image;
}

// Holds what both draws use, for the whole run. Setup allocates it once and nothing here deletes
// it, which keeps the raw pointers that the levels hold into it valid.
struct CBench
{
  bool m_bReady = false;
  CImageD3D m_Target;
  std::shared_ptr<CLevel> m_spMap;
  std::shared_ptr<CLevel> m_spLevel;
  // Owns the areas; the map level's m_lMapAreas and the played level's m_pMapArea hold raw
  // pointers to them.
  std::vector<std::shared_ptr<CObject_Map_Area>> m_lAreas;
  std::shared_ptr<CObject> m_spBall;
  CKestrune_Map m_Map;
  // x and y are in target pixels, already scaled; z is pixels per map unit.
  CVector3 m_MapView;
  std::vector<CImageD3D*> m_lScratch;
  // The plain draw: every marker's screen point and scale (about the
  // overlays' sizes), every route's band.
  std::vector<CVector2> m_lMarkerPoints;
  // Runs parallel to m_lMarkerPoints: each push to one needs a push to the other, as PlainFrame
  // reads both with one index.
  std::vector<float> m_lMarkerScales;
  std::vector<CVector2> m_lQuestPoints;
  std::vector<std::vector<CVector2>> m_lBands;
  std::shared_ptr<CImageD3D> m_spQuestMarker;
};

// Builds the bench on the first call and hands the same one out afterwards. A first call that
// fails leaves m_bReady false, so later calls return null at once instead of trying again.
CBench* Setup()
{
  static CBench* s_pBench = nullptr;
  if (s_pBench)
    return s_pBench->m_bReady ? s_pBench : nullptr;
  s_pBench = new CBench();
  CBench& bench = *s_pBench;
  if (!EnsureTestRenderer(64, 32))
    return nullptr;
  RenderLock lock;
  bench.m_Target.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
  bench.m_Target.SetName("map bench");

  bench.m_spMap = std::make_shared<CLevel_Kestrune>();
  int32_t id = 2;
  for (int row = 0; row < kAreaRows; ++row)
  {
    for (int column = 0; column < kAreaColumns; ++column)
    {
      auto area = std::make_shared<CObject_Map_Area>();
      area->m_iKind = kKindMapArea;
      // Ids run from 2 to 17 row by row, so m_lAreas[5] (row 1, column 1) has id 7 and its centre
      // at 12000, 7200.
      area->m_iId = id++;
      area->m_pLevel = bench.m_spMap.get();
      area->m_iX = static_cast<int32_t>((static_cast<float>(column) + 0.5f) * kAreaWidth);
      area->m_iY = static_cast<int32_t>((static_cast<float>(row) + 0.5f) * kAreaHeight);
      area->m_iEnvironment = 1 + (column + row) % 4;
      for (int set = 0; set < MapDoneSet_Count; ++set)
      {
        for (int i = 0; i < kEntries; ++i)
          area->m_alIdLists[set].push_back(
              CMapIdEntry{-3000 + 800 * i, -1800 + 500 * set, 100 * set + i});
        // One of each list is done.
        area->m_alDoneSets[set].push_back(100 * set);
      }
      // For i from 0 to 5 the shift gives 1, 2, 4, 8, 1, 2: bits that all lie within the 0xF put
      // into m_uBeelineMask below.
      for (int i = 0; i < kCannons; ++i)
        area->m_lBeelines.push_back(CMapBeelineEntry{-2500 + 1000 * i, 1800, 900 + i, 1 << (i % 4), column * 10 + i});
      for (int i = 0; i < kQuestsPerArea; ++i)
      {
        CQuestRecord record;
        // The same two ids come back in every area. The area's id in the name, and in the handle
        // made for the active quest, tells the records apart.
        record.m_iId = 950 + i;
        record.m_sName = "quest_" + std::to_string(area->m_iId) + "_" + std::to_string(i);
        record.m_iX = -1500 + 3000 * i;
        record.m_iY = 2200;
        area->m_lQuestDestinations.push_back(record);
      }
      bench.m_spMap->m_lMapAreas.push_back(area.get());
      bench.m_lAreas.push_back(area);
    }
  }

  // The level in play is area 5's, the ball at its centre.
  bench.m_spLevel = std::make_shared<CLevel_Kestrune>();
  bench.m_spLevel->m_spMapLevel = bench.m_spMap;
  bench.m_spLevel->m_pMapArea = bench.m_lAreas[5].get();
  bench.m_spBall = std::make_shared<CObject>();
  bench.m_spLevel->m_pMainBall = bench.m_spBall.get();
  GetGameState().m_spCurrentLevel = bench.m_spLevel;

  CItemList& items = GetItemList();
  items.m_bHasMailbag = items.m_bHasScarabTracker = items.m_bHasTreasureMap = true;
  items.m_bHasJungleTracker = items.m_bHasSpringsTracker = items.m_bHasCavesTracker = items.m_bHasPeakTracker = true;
  GetProgress().m_uBeelineMask = 0xF;

  bench.m_spQuestMarker = Flat(64, 64, 0xFFC08040u);
  CQuestProgress& quests = GetQuestProgress();
  for (const auto& area : bench.m_lAreas)
  {
    for (const CQuestRecord& record : area->m_lQuestDestinations)
    {
      CActiveQuest quest;
      quest.m_sName = record.m_sName;
      quest.m_spMarker = bench.m_spQuestMarker;
      quest.m_iMarkerId = MakeMapHandle(area->m_iId, record.m_iId);
      quests.m_lActive.push_back(quest);
    }
  }

  CKestrune_Map& map = bench.m_Map;
  for (auto& marker : map.m_aspMarkers)
    marker = Flat(64, 64, 0xFF40C080u);
  for (int i = 0; i < kMapRoutes; ++i)
  {
    map.m_aspRouteMarkers[i] = Flat(64, 64, 0xFF8040C0u);
    map.m_aspRouteLines[i] = Flat(32, 64, 0xFFFFFFFFu);
  }
  map.m_spPlayerMarker = Flat(64, 96, 0xFFFF8000u);
  // Both fades are put straight at their full value, since the bench draws frames without running
  // any update that would move them there.
  map.m_OpenFade.Set(kFixedOne);
  map.m_ZoomFade.Set(kFixedOne);
  map.m_bOpen = true;

  // The whole map in view: every marker shows, at full alpha.
  const float mapWidth = kAreaWidth * kAreaColumns, mapHeight = kAreaHeight * kAreaRows;
  // The smaller scale fits the map both ways: 1280 / 32000 is 0.04 and 720 / 19200 is 0.0375, so z
  // is 0.0375. The map is then 1200 pixels wide, and the view's x of -40 centres it with 40 pixels
  // free on each side.
  const float z = std::min(kWidth / mapWidth, kHeight / mapHeight);
  bench.m_MapView = CVector3{mapWidth * 0.5f * z - kWidth * 0.5f, mapHeight * 0.5f * z - kHeight * 0.5f, z};
  // The offset is in map units while the view's x and y are in pixels, hence the factor z when the
  // two are added.
  const CIntPair offset = GetLevelMapOffset(bench.m_spLevel.get());
  GetGameState().m_Camera.m_View = CVector3{bench.m_MapView.x + static_cast<float>(offset.x) * z,
                                            bench.m_MapView.y + static_cast<float>(offset.y) * z, z};

  // The plain draw's quads: the world markers (four lists) and the open
  // map's (three), each entry one image; the routes' bands.
  auto screen = [&](const CObject_Map_Area& area, int32_t x, int32_t y) {
    // Scaled first, then moved by the view: area 5's centre at 12000, 7200 becomes 450 + 40 = 490
    // across and 270 down.
    return CVector2{static_cast<float>(x + area.m_iX) * z - bench.m_MapView.x,
                    static_cast<float>(y + area.m_iY) * z - bench.m_MapView.y};
  };
  for (const auto& area : bench.m_lAreas)
  {
    for (int set = 0; set < MapDoneSet_Count; ++set)
    {
      // Starts at 1 because entry 0 of each list has the id put into the done set above, which
      // leaves 7 entries per list and area.
      for (int i = 1; i < kEntries; ++i)
      {
        bench.m_lMarkerPoints.push_back(screen(*area, area->m_alIdLists[set][i].m_iX, area->m_alIdLists[set][i].m_iY));
        bench.m_lMarkerScales.push_back(0.7f);
      }
    }
    // In the overview only the second route pass shows.
    for (const CMapBeelineEntry& cannon : area->m_lBeelines)
    {
      // The route points below use the same shift of 64, so the bands run through these markers.
      bench.m_lMarkerPoints.push_back(screen(*area, cannon.m_iX, cannon.m_iY + 64));
      bench.m_lMarkerScales.push_back(0.56f);
    }
    for (const CQuestRecord& record : area->m_lQuestDestinations)
      bench.m_lQuestPoints.push_back(screen(*area, record.m_iX, record.m_iY));
  }
  for (int route = 0; route < kMapRoutes; ++route)
  {
    std::vector<CVector2> nests;
    for (const auto& area : bench.m_lAreas)
    {
      for (const CMapBeelineEntry& cannon : area->m_lBeelines)
      {
        // Nests are gathered area by area, so a route runs along a row of areas and then jumps
        // back to the first column of the next.
        if (cannon.m_iStyle & (1 << route))
          nests.push_back(screen(*area, cannon.m_iX, cannon.m_iY + 64));
      }
    }
    // 11 points per segment.
    std::vector<CVector2> band;
    // Written as i + 1 < size because size() - 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < nests.size(); ++i)
    {
      for (int step = 0; step < 11; ++step)
      {
        // t stops at 10/11, as the segment's end is the next one's first point; the last nest is
        // added after the loop. Two nests give 12 points, 32 give 342.
        const float t = static_cast<float>(step) / 11.0f;
        band.push_back(CVector2{nests[i].x + (nests[i + 1].x - nests[i].x) * t,
                                nests[i].y + (nests[i + 1].y - nests[i].y) * t});
      }
    }
    if (!nests.empty())
      band.push_back(nests.back());
    // Pushed even when empty, so that a band's index stays its route's number.
    bench.m_lBands.push_back(band);
  }
  bench.m_bReady = true;
  return s_pBench;
}

void OverlayFrame(CBench& bench)
{
  RenderLock lock;
  PushRenderTarget(&bench.m_Target);
  ClearRenderTarget(0);
  CDrawContext context;
  context.m_plScratchImages = &bench.m_lScratch;
  // DrawWorldMarkers gets the view through this context. Draw is handed just the scratch list; the
  // view in the played level's coordinates was left in the game state by Setup.
  context.m_Camera = bench.m_MapView;
  context.m_iWidth = kWidth;
  context.m_iHeight = kHeight;
  bench.m_Map.DrawWorldMarkers(context);
  bench.m_Map.Draw(bench.m_lScratch);
  PopRenderTarget();
  // Both draws share one scratch list, released once per frame after the target is popped.
  ReleaseScratchImages(bench.m_lScratch);
}

void PlainFrame(CBench& bench)
{
  RenderLock lock;
  PushRenderTarget(&bench.m_Target);
  ClearRenderTarget(0);
  // One image serves all markers: Setup makes the route markers the same 64 x 64 size, in another
  // colour.
  CImageD3D* marker = bench.m_Map.m_aspMarkers[0].get();
  for (size_t i = 0; i < bench.m_lMarkerPoints.size(); ++i)
  {
    const float scale = bench.m_lMarkerScales[i];
    DrawImage(bench.m_lScratch, bench.m_lMarkerPoints[i], CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, marker),
              CVector2{scale, scale}, 0.0f);
  }
  for (const CVector2& point : bench.m_lQuestPoints)
    DrawImageWithMargin(bench.m_lScratch, point, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, bench.m_spQuestMarker.get()),
                        CVector2{3.125f, 3.125f});
  for (const std::vector<CVector2>& band : bench.m_lBands)
  {
    // A route without nests has an empty band and one with a single nest has one point, neither of
    // which makes a line. The route line images are all alike, so the first does for every band.
    if (band.size() >= 2)
      DrawPolylineTexturedRange(bench.m_lScratch, band.data(), static_cast<int>(band.size()), 13.3f, 0.01f, 0.0f,
                                CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, bench.m_Map.m_aspRouteLines[0].get()));
  }
  DrawImage(bench.m_lScratch, CVector2{kWidth * 0.5f, kHeight * 0.5f},
            CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, bench.m_Map.m_spPlayerMarker.get()), CVector2{0.525f, 0.525f},
            0.0f);
  PopRenderTarget();
  ReleaseScratchImages(bench.m_lScratch);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MapOverlays(benchmark::State& state)
{
  CBench* bench = Setup();
  if (!bench)
  {
    state.SkipWithError("no GL device");
    return;
  }
  // Once each before counting: the first draws upload the images.
  OverlayFrame(*bench);
  PlainFrame(*bench);
  double overlays = 0.0, plain = 0.0;
  int frames = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < kFrames; ++i)
    {
      // Taking turns going first.
      for (int order = 0; order < 2; ++order)
      {
        // Started anew for each side, so neither time includes the other's frame.
        const auto start = std::chrono::steady_clock::now();
        // With i even the overlays go first, with i odd the plain draw does.
        if (order == i % 2)
        {
          OverlayFrame(*bench);
          RenderLock lock;
          // Without this wait the clock would stop once the commands were issued, and GPU work
          // still under way could be counted against the other side. OverlayFrame has dropped its
          // own lock by now, so it is taken again here.
          WaitForGpu();
          overlays += Seconds(start);
        }
        else
        {
          PlainFrame(*bench);
          RenderLock lock;
          WaitForGpu();
          plain += Seconds(start);
        }
      }
      // Counts pairs, so dividing either sum by it gives that side's time per frame.
      ++frames;
    }
  }
  // The 1 is the player marker. Route bands are not quads and are printed separately.
  const size_t quads = bench->m_lMarkerPoints.size() + bench->m_lQuestPoints.size() + 1;
  state.counters["quads"] = static_cast<double>(quads);
  // Guards the divisions below. The sums are in seconds: 0.120 and 0.080 over 20 frames print as
  // 6.000 ms, 4.000 ms and ratio 1.50, so above 1 the overlays are the slower side.
  if (frames > 0 && plain > 0.0)
    std::printf("MapBench: %zu quads and %zu route bands, overlays %.3f ms, plain draw %.3f ms, ratio %.2f\n", quads,
                bench->m_lBands.size(), 1000.0 * overlays / frames, 1000.0 * plain / frames, overlays / plain);
}
// One iteration already holds kFrames pairs. The time the library reports covers both sides
// together, so the comparison is in the printed line.
BENCHMARK(MapOverlays)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
