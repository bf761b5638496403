#pragma once
// The world-map screen: pressing the map button in a level that lies on the
// world map zooms the game camera out over the map level, shows the fog of
// war and the markers of what is left to do, and lets the player pan and
// toggle between a close view and an overview. Newly revealed quest places
// are uncovered with a short sequence at opening. The screen draws no
// picture of its own: it steers the camera (ApplyCamera) and adds overlays
// to the world composition (Kestrune_MapDraw.cpp). A member of the UI
// root's screens; main thread only. "Now" is the application's frame
// counter (the game clock stands still while the map shows).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_SlowMotion.h"
#include "UI/UI_Control.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CDrawContext;
class CLevel;
class CObject;
class CKestrune_ResourceHandler;
struct CQuestRecord;

constexpr int32_t kMapFadeFrames = 40;
constexpr int32_t kMapRevealFrames = 226;
constexpr int32_t kMapRevealMoment = 176;
constexpr int32_t kMapRevealSoundFrame = 170;
constexpr float kMapCloseViewHeight = 5760.0f;
constexpr float kMapPanSpeed = 140.0f;
constexpr int kMapMarkerImages = 7;
constexpr int kMapRoutes = 4;
constexpr int kMapEditorImages = 3;

// The marker images by index.
enum EMapMarker
{
  MapMarker_Collectible = 0,       // "map/questmarkers/collectible"
  MapMarker_Bonus = 1,             // "map/questmarkers/bonus_incomplete"
  MapMarker_PremiumFlipper = 2,    // "map/questmarkers/premium_flipper"
  MapMarker_FruitAltar = 3,        // "map/questmarkers/fruitaltar_active"
  MapMarker_Chest = 4,             // "map/questmarkers/chest"
  MapMarker_Beacon = 5,            // "map/questmarkers/collectible_beacon_incomplete"
  MapMarker_Mailbox = 6,           // "map/questmarkers/mailbox"
};

class CKestrune_Map : public CUIControl
{
public:
  CKestrune_Map();
  ~CKestrune_Map() override;

  // The images and the reveal effect, through the resource handler.
  void LoadResources(CKestrune_ResourceHandler& handler);
  // Everything LoadResources holds goes (before the renderer goes), with
  // the state: a fresh screen.
  void ReleaseResources();
  // A closed screen's state; the resources stay.
  void ResetState();

  // False (and nothing happens) when the current level has no map level.
  bool Open();
  void Close(int32_t ignored = 0);
  // Open or still fading; the clean-up once both fades have ended.
  bool IsOpen();
  // Open and not closing: what the map toggles read (a closing map opens
  // again from where its fades are).
  bool IsOpening() const;
  // Per frame while the game runs.
  void Update();
  // The game camera's hook: replaces the view while the map shows.
  void ApplyCamera(CVector3& view);
  // The two fades now, 0..1.
  float GetOpenAmount() const;
  float GetZoomAmount() const;
  // The larger of the two fades, 0..1 (the composition's map passes).
  float GetOpening() const { return std::max(GetOpenAmount(), GetZoomAmount()); }
  static void ZoomIn(void* map, int32_t value);
  static void ZoomOut(void* map, int32_t value);
  static void OnClosePrompt(void* map, int32_t value);
  void UpdatePrompts();
  void ClampCentre();
  // The map areas near the centre whose levels are loaded get their
  // thumbnails (under the render lock).
  void RenderThumbnails();

  // The frames since the reveal sequence of this opening began, or a large
  // value when there is none.
  int32_t RevealAge() const;
  bool InRevealSequence() const { return RevealAge() < kMapRevealFrames; }

  // Drawing (Kestrune_MapDraw.cpp).
  // Inside the world composition's overlay pass, in the map's own view.
  void DrawWorldMarkers(const CDrawContext& context);
  // The render step, every frame: the overlays while open; while closed the
  // ball's path is marked into the reveal grid.
  void Draw(std::vector<CImageD3D*>& scratch);
  void DrawZoomPrompt(std::vector<CImageD3D*>& scratch);
  // The squared distance of the quest's marker from the target's centre.
  float DrawQuestLabel(std::vector<CImageD3D*>& scratch, int32_t quest, int32_t index);

  // Input.
  void Render(std::vector<CImageD3D*>&) override {}
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerMove(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;
  // The Tab cheat from the map: it closes, the game camera moves to the map
  // point under the pointer, and the pause menu's teleport takes the ball.
  void TabTeleport();

  // "fx/beam8", editor only; quiet, so that a data tree without it draws no
  // beam. The map links that draw it hold it, so no texture outlives them.
  std::shared_ptr<CImageD3D> GetBeamImage();

  static int32_t Now();

  std::shared_ptr<CImageD3D> m_spPlayerMarker;  // "map/questmarkers/player"
  std::shared_ptr<CImageD3D> m_spRevealBrush;   // "map/fogofwar_reveal"
  std::shared_ptr<CImageD3D> m_spEraserBrush;   // "map/fogofwar_eraser"
  std::shared_ptr<CImageD3D> m_spFogTexture;    // "map/fogofwar_texture"
  std::shared_ptr<CImageD3D> m_spClouds;        // "map/clouds"
  std::shared_ptr<CImageD3D> m_spZoomIcon;      // "ingameui/general/zoom"
  std::shared_ptr<CImageD3D> m_aspMarkers[kMapMarkerImages];
  std::shared_ptr<CImageD3D> m_aspRouteMarkers[kMapRoutes]; // route bits 1, 2, 4, 8
  std::shared_ptr<CImageD3D> m_aspRouteLines[kMapRoutes];
  std::shared_ptr<CImageD3D> m_spLabelBackground; // "ingameui/general/map_marker_text_bg"
  // "fx/beam8", "fx/beam_dashed8", "fx/map_block": editor only.
  std::shared_ptr<CImageD3D> m_aspEditorImages[kMapEditorImages];
  std::weak_ptr<CImageD3D> m_wpBeam;
  std::shared_ptr<CFxSystem> m_spRevealFx; // "_general/map_reveal"
  CFxInstance m_aRevealFx[3];
  CFixedFade m_OpenFade;
  CFixedFade m_ZoomFade;
  int32_t m_aiLabelHover[2] = {0, 0}; // frame, flag
  CVector2 m_Centre{0.0f, 0.0f};      // the close view's centre, world-map pixels
  bool m_bDragging = false;
  CIntPoint m_LastPointer{0, 0};
  int32_t m_iRevealStart = 0; // application frame; 0 none
  // How far the sequence got: 1 its sound posted, 2 its places uncovered.
  int32_t m_iRevealStage = 0;
  std::pair<int32_t, int32_t> m_HoveredLabel{-1, 0};  // quest index, change frame
  std::pair<int32_t, int32_t> m_PreviousLabel{-1, 0}; // quest index, change frame
  std::vector<std::unique_ptr<CImageD3D>> m_lLabelImages;
  bool m_bOpen = false;
  // The reveal places of this opening (world-map pixels), as taken at
  // opening and again at the reveal moment; their count.
  CVector2 m_aRevealPlaces[3];
  int32_t m_iRevealPlaces = 0;

  // The drawing's buffers, kept so that a frame allocates nothing: each
  // route's points (world-map pixels) with their order, and one route's
  // curve on the screen.
  struct CRoutePoint
  {
    CVector2 m_Point;
    int32_t m_iSequence = 0;
  };
  std::vector<CRoutePoint> m_alRoutePoints[kMapRoutes];
  std::vector<CVector2> m_lRouteCurve;
  // Where DrawQuestLabel moves the label it draws (screen pixels): a quest
  // being revealed rises into place.
  CVector2 m_LabelRise{0.0f, 0.0f};
  // Whether the quest DrawQuestLabel found last has a label text.
  bool m_bLabelHasText = false;
};

// The map screen of the application's UI root (GetKestruneUI).
CKestrune_Map& GetKestruneMap();
