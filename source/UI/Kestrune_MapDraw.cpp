// The map screen's overlays: markers, routes, quest labels, the player's
// marker and the zoom prompt; and the ball's path into the reveal grid.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Map.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/ValueText.h"

namespace
{
// One full turn in radians, the factor that turns a share of a period into an angle for Bob.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int32_t kLabelFadeFrames = 15;
// One frame more than kMapRevealFrames (226), so no label can be hovered until the reveal sequence
// has run out.
constexpr int32_t kHoverBlockFrames = 227;
constexpr int kLabelTextSize = 40;
constexpr int kLabelTextSmallSize = 30;
constexpr int32_t kLabelMaxWidth = 1600;
constexpr int32_t kRouteCurveSteps = 11;
// A curve's band stays under the renderer's 64 KiB of vertices per draw.
constexpr int32_t kMaxRouteCurvePoints = 1600;
// 1599 / 11 + 1 gives 146 points. Their curve has 145 * 11 + 1 = 1596 points, which stays within
// the 1600 above; one more route point would give 1607.
constexpr int32_t kMaxRoutePoints = (kMaxRouteCurvePoints - 1) / kRouteCurveSteps + 1;
constexpr int32_t kFewObjectivesLeft = 10;
// Returned when nothing was drawn. It is far above any squared hover reach, so such a quest cannot
// become the nearest one.
constexpr float kNoDistance = 3.0e38f;

CImageD3D* Loaded(const std::shared_ptr<CImageD3D>& image)
{
  // An image with a zero side counts as not loaded, so callers may divide by the width or height
  // of what they get here.
  return image && image->IsCreated() && image->m_iWidth > 0 && image->m_iHeight > 0 ? image.get() : nullptr;
}

int32_t PositiveMod(int32_t value, int32_t modulus)
{
  // The remainder takes the sign of the value in C++, so -3 % 136 is -3 and is lifted to 133. The
  // modulus must be above zero.
  const int32_t r = value % modulus;
  return r < 0 ? r + modulus : r;
}

CLevel* CurrentLevel()
{
  // The game state's level goes first and the services' pointer is the fallback. The result can be
  // null, so each caller tests it.
  const CGameState& game = GetGameState();
  return game.m_spCurrentLevel ? game.m_spCurrentLevel.get() : g_GameServices.m_pCurrentLevel;
}

const CObject_Map_Area* AsMapArea(const CObject* object)
{
  // The kind tag decides the cast, so an object whose kind is wrongly set would be read as a map
  // area. Null and other kinds both give null.
  return object && object->m_iKind == kKindMapArea ? static_cast<const CObject_Map_Area*>(object) : nullptr;
}

// What every overlay of one frame shares: the view in world-map pixels
// (x, y the screen's top-left corner, z the zoom), the target's size, the
// interface scale u, R (how many 640-pixel screens of height the view
// shows) and the marker alpha A with its colour.
struct CMapFrame
{
  CVector3 m_View;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fUnit = 0.0f;
  float m_fScreens = 0.0f;
  float m_fAlpha = 0.0f;
  Color32 m_uColour = 0x00FFFFFFu;
  float m_fZoomRoot = 0.0f; // s, the root of the zoom amount
  int32_t m_iNow = 0;

  CVector2 ToScreen(const CVector2& map) const
  {
    // The view's x and y are already in screen pixels, so the zoom applies to the map point alone:
    // with z 0.5 and x 100, map x 400 lands on 100.
    return CVector2{map.x * m_View.z - m_View.x, map.y * m_View.z - m_View.y};
  }
};

Color32 AlphaColour(float alpha)
{
  // White with the alpha in the top byte: 0.5 gives 127.5, rounded to 128, so 0x80FFFFFF. The
  // clamp keeps an amount outside 0..1 from spilling over the byte.
  return static_cast<Color32>(std::clamp(RoundHalfAway(alpha * 255.0f), 0, 255)) << 24 | 0x00FFFFFFu;
}

bool MakeFrame(const CVector3& view, float width, float height, float zoomAmount, CMapFrame& frame)
{
  // Written as negated comparisons so that a NaN fails as well as zero or a negative. The frame is
  // left untouched then, and both values are safe to divide by below.
  if (!(view.z > 0.0f) || !(height > 0.0f))
    return false;
  frame.m_View = view;
  frame.m_fWidth = width;
  frame.m_fHeight = height;
  frame.m_fUnit = height / 1080.0f;
  // A 1080-pixel target at zoom 0.1875 shows 5760 map pixels of height, which is R = 9.
  frame.m_fScreens = height / 640.0f / view.z;
  // Markers are invisible up to R = 3, half visible at 5 and full from 7 on, so they fade in as
  // the camera draws back.
  frame.m_fAlpha = std::clamp((frame.m_fScreens - 3.0f) * 0.25f, 0.0f, 1.0f);
  frame.m_uColour = AlphaColour(frame.m_fAlpha);
  frame.m_fZoomRoot = std::sqrt(std::clamp(zoomAmount, 0.0f, 1.0f));
  frame.m_iNow = CKestrune_Map::Now();
  return true;
}

// The bob of the marker whose counter is c: each counter has its own period
// of c - 64 frames.
float Bob(int32_t counter, int32_t now)
{
  // The counter must be above 64, or the period would be zero or negative. Counter 200 gives 136
  // frames and 201 gives 137, so neighbouring markers drift apart instead of bobbing together.
  const int32_t period = counter - 64;
  // The counter less 64 is one whole period, so the phase comes out as now modulo the period.
  // Reducing now first keeps the sum small however long the application runs.
  const int32_t phase = PositiveMod(counter + PositiveMod(now, period) - 64, period);
  return std::sin(kTwoPi * static_cast<float>(phase) / static_cast<float>(period));
}

// The map point of an entry of the area's level.
CVector2 AreaPoint(const CObject_Map_Area& area, int32_t x, int32_t y)
{
  // Entries are stored in their own level's pixels. Taking off the level's centre and adding the
  // area's place gives map pixels: x 100 in an area at 5000 with centre 960 becomes 4140.
  return CVector2{static_cast<float>(x + area.m_iX - area.m_LocalCenter.x),
                  static_cast<float>(y + area.m_iY - area.m_LocalCenter.y)};
}

bool IsDone(const std::vector<int32_t>& done, int32_t id)
{
  return std::find(done.begin(), done.end(), id) != done.end();
}

// The world-marker lists: how each is drawn and grows.
struct CWorldMarkerList
{
  int m_iImage;
  MapDoneSet m_eSet;
  // Added to the entry's y in map pixels before the zoom; y grows downward, so a positive value
  // lowers the marker.
  int32_t m_iDropY;
  // The scale H/R * (a w + b) + H * s * (c + d w).
  float m_fA, m_fB, m_fC, m_fD;
  bool m_bPivotBottom;
};

// Draw takes the fruit altar row by its index 1 for the pulse of the collectibles, so that row has
// to keep its place.
constexpr CWorldMarkerList kWorldMarkerLists[] = {
    {MapMarker_PremiumFlipper, MapDoneSet_PremiumFlippers, 32, 0.000350f, 0.0114917f, 0.000638426f, 0.0000194444f,
     false},
    {MapMarker_FruitAltar, MapDoneSet_FruitAltars, 0, 0.0003f, 0.00985f, 0.0004377778f, 0.0000133333f, true},
    {MapMarker_Beacon, MapDoneSet_Beacons, 140, 0.0004f, 0.0131333f, 0.00058370375f, 0.0000177778f, true},
    {MapMarker_Mailbox, MapDoneSet_Mailboxes, 40, 0.0003f, 0.00985f, 0.0004377778f, 0.0000133333f, true},
};

float BobScale(const CWorldMarkerList& list, const CMapFrame& frame, float w)
{
  // The first term shrinks with the map as R grows, while the second follows the zoom fade and
  // keeps markers readable. For a fruit altar at H 1080, R 9, s 1 and w 0 this is 1.182 + 0.4728,
  // about 1.65.
  return frame.m_fHeight / frame.m_fScreens * (list.m_fA * w + list.m_fB) +
         frame.m_fHeight * frame.m_fZoomRoot * (list.m_fC + list.m_fD * w);
}

// One bobbing marker: its angle 0.04 w about the middle of its bottom edge
// (or about its centre).
void DrawBobbing(std::vector<CImageD3D*>& scratch, CImageD3D& image, const CVector2& at, float scale, float w,
                 bool pivotBottom, Color32 colour)
{
  // The bob value w drives both the size and the angle, so a marker leans furthest, 0.04 radians,
  // at the ends of its pulse.
  const CDrawParams params(DrawMode_Alpha, colour, &image);
  if (pivotBottom)
    DrawImagePivotBottom(scratch, at, CVector2{scale, scale}, 0.04f * w, params);
  else
    DrawImage(scratch, at, params, CVector2{scale, scale}, 0.04f * w);
}

// A marker kept inside the target: where it shows, its tilt toward the
// hidden point and how much larger it grows for the distance.
struct CClampedMarker
{
  CVector2 m_Position;
  float m_fTilt = 0.0f;
  float m_fGrowth = 1.0f;
};

CClampedMarker ClampMarker(const CVector2& point, const CMapFrame& frame)
{
  // The point is first cut to the margins, then slid along the edge's inward axis by how far
  // outside it lies. Tilt and growth come last, since they measure from the final position. Player
  // and quest markers both pass through here.
  const float u = frame.m_fUnit;
  const float margin = static_cast<float>(RoundHalfAway(16.0f * u));
  // The larger of the two keeps the upper limit from falling below the lower one on a very small
  // target.
  const float right = std::max(margin, frame.m_fWidth - margin);
  // The lower margin is four times the others: at 1080 lines markers stop at y 1016, against 16 at
  // the top.
  const float bottom = std::max(margin, frame.m_fHeight - 4.0f * margin);
  CClampedMarker out;
  out.m_Position = CVector2{std::min(std::max(point.x, margin), right), std::min(std::max(point.y, margin), bottom)};
  const float ox = std::fabs(point.x - out.m_Position.x);
  const float oy = std::fabs(point.y - out.m_Position.y);
  // A point inside the margins keeps its exact place, with no tilt and a growth of 1.
  if (ox == 0.0f && oy == 0.0f)
    return out;
  const float larger = std::max(ox, oy), smaller = std::min(ox, oy);
  // With 500 pixels over on x and 100 on y the share is sqrt(400) * 0.005 = 0.1, so x moves a
  // tenth of the way to the middle. Using the difference makes the share zero at equal overshoot,
  // so the marker doesn't jump when the leading axis changes.
  const float share = std::min(std::sqrt(larger - smaller) * 0.005f, 1.0f);
  if (ox >= oy)
    out.m_Position.x += (frame.m_fWidth * 0.5f - out.m_Position.x) * share;
  else
    out.m_Position.y += (frame.m_fHeight * 0.5f - out.m_Position.y) * share;
  // Reaches 1 at 200 interface units beyond the edge; from there on the tilt stays at its
  // greatest.
  const float b = std::min(larger * 0.005f / u, 1.0f);
  // A smooth step up to 30 degrees: b = 0.5 gives 0.2618 radians (15 degrees) and b = 1 gives
  // 0.5236.
  const float tilt = (std::numbers::pi_v<float> * 0.5f - 1.0471976f * b) * b * b;
  const float dx = point.x - out.m_Position.x;
  // The sign follows the side the hidden point lies on. A point straight above or below leaves the
  // marker upright.
  out.m_fTilt = dx > 0.0f ? tilt : (dx < 0.0f ? -tilt : 0.0f);
  // Beyond p = 1 the growth would turn into shrinking: it stays at its top.
  const float p = std::min(std::hypot(point.x - out.m_Position.x, point.y - out.m_Position.y) * 0.005f / u, 1.0f);
  // Also a smooth step, from 1 to 1.3: p = 0.5 gives 1.15.
  out.m_fGrowth = 1.0f + p * p * (0.9f - 0.6f * p);
  return out;
}

// The points of a route's curve through the route's points: cubic segments
// whose inner tangents follow the neighbours, 11 steps each.
void BuildRouteCurve(const std::vector<CKestrune_Map::CRoutePoint>& points, std::vector<CVector2>& curve)
{
  // The output replaces what the buffer held. No points give an empty curve, one point gives
  // itself, and n points give (n - 1) * 11 + 1.
  curve.clear();
  const size_t n = points.size();
  auto at = [&](size_t i) { return points[i].m_Point; };
  auto length = [](const CVector2& a, const CVector2& b) { return std::hypot(b.x - a.x, b.y - a.y); };
  for (size_t i = 0; i + 1 < n; ++i)
  {
    const CVector2 a = at(i), d = at(i + 1);
    const float segment = length(a, d);
    // With both control points on the ends the cubic is a straight line, which is what a route of
    // two points gets.
    CVector2 b = a, c = d;
    if (i > 0)
    {
      const CVector2 prev = at(i - 1);
      const float before = length(prev, a);
      // This is half the segment's share of both lengths: 300 before and 100 here give 0.125. A
      // short segment thus gets a short handle and does not overshoot. Coinciding points give 0,
      // which avoids a division by zero.
      const float v = before > 0.0f && segment > 0.0f ? 0.5f / (before / segment + 1.0f) : 0.0f;
      b = CVector2{a.x + v * (d.x - prev.x), a.y + v * (d.y - prev.y)};
    }
    if (i + 2 < n)
    {
      const CVector2 next = at(i + 2);
      const float after = length(d, next);
      const float w = after > 0.0f && segment > 0.0f ? 0.5f / (after / segment + 1.0f) : 0.0f;
      // The same chord through the neighbours sets the handle on either side of a point,
      // subtracted here and added for b in the next segment. The two lie on one line, so the curve
      // passes the point without a corner.
      c = CVector2{d.x - w * (next.x - a.x), d.y - w * (next.y - a.y)};
    }
    // An end segment's free control point lies on the line toward the other one.
    if (i == 0 && n > 2)
    {
      // Puts b as far from a as c is from d, so both ends of the segment bend alike. It needs c
      // finished, which holds because n > 2 gives the first segment a following point. The floor
      // guards against a and c coinciding.
      const float k = length(c, d) / std::max(length(a, c), 1e-6f);
      b = CVector2{a.x + k * (c.x - a.x), a.y + k * (c.y - a.y)};
    }
    if (i + 2 == n && n > 2)
    {
      const float k = length(b, a) / std::max(length(d, b), 1e-6f);
      c = CVector2{d.x + k * (b.x - d.x), d.y + k * (b.y - d.y)};
    }
    // The steps stop before t = 1, because the next segment starts on that same point; the curve's
    // very last point is added after the loop.
    for (int32_t step = 0; step < kRouteCurveSteps; ++step)
    {
      const float t = static_cast<float>(step) / static_cast<float>(kRouteCurveSteps);
      const float s = 1.0f - t;
      const float k0 = s * s * s, k1 = 3.0f * s * s * t, k2 = 3.0f * s * t * t, k3 = t * t * t;
      curve.push_back(CVector2{k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y});
    }
  }
  if (n > 0)
    curve.push_back(at(n - 1));
}

const char* QuestText(const char* key)
{
  // The key must not be null. An empty key or a missing application gives an empty text, which the
  // label code takes as no label.
  if (!g_pKestrune || !key[0])
    return "";
  return g_pKestrune->m_Localization.GetText(kTextQuests, key);
}

// The label's text: the quest's "_map" text, else its own.
const char* LabelText(const std::string& name)
{
  // A name too long for the buffer is cut by snprintf, not written past its end.
  char key[256];
  std::snprintf(key, sizeof(key), "%s_map", name.c_str());
  const char* text = QuestText(key);
  return text[0] ? text : QuestText(name.c_str());
}

// The label amount of the pair: fading in when hovered, out when previous.
float LabelFade(const std::pair<int32_t, int32_t>& label, int32_t now, bool in)
{
  // Six frames after the change the new label is at 0.4 and the old one at 0.6. The clamp holds
  // both at their end values after 15 frames.
  const float t = std::clamp(static_cast<float>(now - label.second) / static_cast<float>(kLabelFadeFrames), 0.0f, 1.0f);
  return in ? t : 1.0f - t;
}

void RenderLabel(std::vector<CImageD3D*>& scratch, CFontTT& font, int size, const char* text, CImageD3D& image)
{
  font.SetSize(size);
  font.RenderOutlinedTextToImage(scratch, text, static_cast<int>(std::strlen(text)), image, 0, 0, 0, 0, nullptr);
}

// The view of the frame in world-map pixels: the camera's view of the
// current level moved by the level's place on the map.
CVector3 MapViewOf(const CVector3& view, const CLevel& level)
{
  // The offset is in map pixels and the view in screen pixels, hence the factor z. ToScreen then
  // puts a level point, moved by the same offset, exactly where the game camera shows it.
  const CIntPair offset = GetLevelMapOffset(&level);
  return CVector3{view.x - static_cast<float>(offset.x) * view.z, view.y - static_cast<float>(offset.y) * view.z,
                  view.z};
}

// The followed ball's place in world-map pixels; false without a ball.
bool FollowedBallOnMap(const CLevel& level, CVector2& out)
{
  CVector2 ball;
  // Without a ball, out keeps its old value, so callers must test the result before using it.
  if (!GetGameState().GetMainBallPosition(ball))
    return false;
  const CIntPair offset = GetLevelMapOffset(&level);
  out = CVector2{ball.x - static_cast<float>(offset.x), ball.y - static_cast<float>(offset.y)};
  return true;
}

bool MakeOpenFrame(const CKestrune_Map& map, CLevel*& level, CMapFrame& frame)
{
  // Written even when the call fails, so the level is fit for use only after a true result.
  // DrawQuestLabel builds its own frame through here and doesn't depend on Draw having run.
  level = CurrentLevel();
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!level || !level->m_spMapLevel || !target)
    return false;
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  return MakeFrame(MapViewOf(view, *level), static_cast<float>(target->m_iWidth),
                   static_cast<float>(target->m_iHeight), map.GetZoomAmount(), frame);
}
} // namespace

void CKestrune_Map::DrawWorldMarkers(const CDrawContext& context)
{
  // The context's camera is used as it is, since this pass already runs in the map's own view.
  // Draw has to shift the game camera by the level's offset instead.
  const CLevel* level = CurrentLevel();
  const CLevel* mapLevel = level ? level->m_spMapLevel.get() : nullptr;
  if (!mapLevel || !context.m_plScratchImages)
    return;
  CMapFrame frame;
  if (!MakeFrame(context.m_Camera, static_cast<float>(context.m_iWidth), static_cast<float>(context.m_iHeight),
                 GetZoomAmount(), frame) ||
      frame.m_fAlpha <= 0.0f)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CItemList& items = GetItemList();
  // Draw shows the bonus markers in the other modes and this method in the randomizer's, so they
  // are not drawn twice.
  const bool bonus = items.m_bHasScarabTracker && g_GameServices.m_iGameMode == kGameModeRandomizer;
  CImageD3D* bonusImage = Loaded(m_aspMarkers[MapMarker_Bonus]);
  // The same size as the one in Draw: H / 540 is 2u, which makes it 0.8us + 18u/R.
  const float bonusScale = (0.4f * frame.m_fZoomRoot + 9.0f / frame.m_fScreens) * frame.m_fHeight / 540.0f;

  // Held over the whole walk, because the id lists and done sets read below belong to the progress
  // state.
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  for (const CObject* object : mapLevel->m_lMapAreas)
  {
    const CObject_Map_Area* area = AsMapArea(object);
    if (!area)
      continue;
    for (const CWorldMarkerList& list : kWorldMarkerLists)
    {
      CImageD3D* image = Loaded(m_aspMarkers[list.m_iImage]);
      // Mailboxes stay hidden until the player has the mailbag; the other lists need no item.
      if (!image || (list.m_eSet == MapDoneSet_Mailboxes && !items.m_bHasMailbag))
        continue;
      const std::vector<int32_t>& done = area->m_alDoneSets[list.m_eSet];
      // Starts again for each list and area, and moves on for entries still to do. When one is
      // done, those after it take over the period of the one before.
      int32_t counter = 200;
      for (const CMapIdEntry& entry : area->m_alIdLists[list.m_eSet])
      {
        if (IsDone(done, entry.m_iId))
          continue;
        const float w = Bob(counter++, frame.m_iNow);
        const CVector2 at = frame.ToScreen(AreaPoint(*area, entry.m_iX, entry.m_iY + list.m_iDropY));
        DrawBobbing(scratch, *image, at, BobScale(list, frame, w), w, list.m_bPivotBottom, frame.m_uColour);
      }
    }
    if (!bonus || !bonusImage)
      continue;
    const std::vector<int32_t>& done = area->m_alDoneSets[MapDoneSet_Objectives];
    for (const CMapIdEntry& entry : area->m_alIdLists[MapDoneSet_Objectives])
    {
      if (!IsDone(done, entry.m_iId))
        DrawImage(scratch, frame.ToScreen(AreaPoint(*area, entry.m_iX, entry.m_iY)),
                  CDrawParams(DrawMode_Alpha, frame.m_uColour, bonusImage), CVector2{bonusScale, bonusScale}, 0.0f);
    }
  }
}

void CKestrune_Map::Draw(std::vector<CImageD3D*>& scratch)
{
  // IsOpen settles the screen's state (its clean-up once both fades have
  // ended); the flag it leaves says whether the screen shows.
  IsOpen();
  // A closed screen draws nothing but still records the ball's path, so the fog is already open
  // along it when the map is next shown.
  if (!m_bOpen)
  {
    // The ball's path uncovers the grid, unless a camera keeps the view
    // from revealing the map.
    CLevel* level = CurrentLevel();
    const CGfxItem* art = GetGameState().m_pMapClouds;
    const std::vector<CCameraEntry>& stack = GetGameState().m_Camera.m_lStack;
    CVector2 ball;
    // The order matters: the level must be known to exist before it is handed on as a reference.
    // One camera entry with the flag is enough to stop the revealing, wherever it lies in the
    // stack.
    if (!level || !level->m_pMapArea || !level->m_spMapLevel || !art ||
        std::any_of(stack.begin(), stack.end(), [](const CCameraEntry& entry) { return entry.m_bNoMapReveal; }) ||
        !FollowedBallOnMap(*level, ball))
      return;
    // The grid lives in the save state and is laid over the clouds' area, so a different area
    // would move every uncovered cell.
    RevealMapGridAt(GetGameState().m_SaveState.m_MapReveal, art->m_Area, ball);
    return;
  }

  CLevel* level = nullptr;
  CMapFrame frame;
  if (!MakeOpenFrame(*this, level, frame))
    return;
  const CLevel* mapLevel = level->m_spMapLevel.get();
  const float u = frame.m_fUnit, R = frame.m_fScreens, s = frame.m_fZoomRoot, z = frame.m_View.z;
  const int32_t now = frame.m_iNow;
  const CItemList& items = GetItemList();
  const CProgressRecord& progress = GetProgress();
  const bool randomizer = g_GameServices.m_iGameMode == kGameModeRandomizer;

  // 1. The areas' markers and the route points.
  for (std::vector<CRoutePoint>& points : m_alRoutePoints)
    points.clear();
  {
    // The lock covers the gathering alone. The route points are copied into the member buffers, so
    // the later steps need no lock for them.
    std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
    const CProgressCount& objectives = GetGameState().m_SaveState.m_aPairs[ProgressPair_Objectives];
    // Shown with the tracker, or without it once ten or fewer are left: of 120, they appear at 110
    // done and not at 109.
    const bool bonus =
        !randomizer && (items.m_bHasScarabTracker || objectives.m_iTotal - objectives.m_iDone <= kFewObjectivesLeft);
    CImageD3D* bonusImage = Loaded(m_aspMarkers[MapMarker_Bonus]);
    CImageD3D* collectibleImage = Loaded(m_aspMarkers[MapMarker_Collectible]);
    CImageD3D* chestImage = Loaded(m_aspMarkers[MapMarker_Chest]);
    const float bonusScale = 0.8f * u * s + 18.0f * u / R;
    // Runs on across the areas and the randomizer's locations, and is doubled below, so the
    // periods go 136, 138, 140 and so on.
    int32_t collectibles = 0;
    for (const CObject* object : mapLevel->m_lMapAreas)
    {
      const CObject_Map_Area* area = AsMapArea(object);
      if (!area)
        continue;
      if (bonus && bonusImage)
      {
        const std::vector<int32_t>& done = area->m_alDoneSets[MapDoneSet_Objectives];
        for (const CMapIdEntry& entry : area->m_alIdLists[MapDoneSet_Objectives])
        {
          if (!IsDone(done, entry.m_iId))
            DrawImage(scratch, frame.ToScreen(AreaPoint(*area, entry.m_iX, entry.m_iY)),
                      CDrawParams(DrawMode_Alpha, frame.m_uColour, bonusImage), CVector2{bonusScale, bonusScale}, 0.0f);
        }
      }
      // Environments 2, 3 and 4 have their own tracker; any other value falls to the jungle's.
      const bool tracker = area->m_iEnvironment == 2   ? items.m_bHasSpringsTracker
                           : area->m_iEnvironment == 3 ? items.m_bHasCavesTracker
                           : area->m_iEnvironment == 4 ? items.m_bHasPeakTracker
                                                       : items.m_bHasJungleTracker;
      if (tracker && collectibleImage)
      {
        // The collectibles pulse as the fruit altars do.
        const CWorldMarkerList& pulse = kWorldMarkerLists[1];
        const std::vector<int32_t>& done = area->m_alDoneSets[MapDoneSet_Collectibles];
        for (const CMapIdEntry& entry : area->m_alIdLists[MapDoneSet_Collectibles])
        {
          if (IsDone(done, entry.m_iId))
            continue;
          const float w = Bob(2 * collectibles++ + 200, now);
          DrawBobbing(scratch, *collectibleImage, frame.ToScreen(AreaPoint(*area, entry.m_iX, entry.m_iY)),
                      BobScale(pulse, frame, w), w, true, frame.m_uColour);
        }
        // In the randomizer's mode its placed locations still to collect join them.
        if (randomizer)
          GetRandomizer().ForEachUncollected(area->m_iId, [&](const CRandomizerLocation& location) {
            // The callback uses the loop's locals by reference, among them the running count, so
            // it must be called before ForEachUncollected returns.
            const float w = Bob(2 * collectibles++ + 200, now);
            DrawBobbing(scratch, *collectibleImage,
                        frame.ToScreen(AreaPoint(*area, location.m_iTrackerX, location.m_iTrackerY)),
                        BobScale(pulse, frame, w), w, true, frame.m_uColour);
          });
      }
      if (items.m_bHasTreasureMap && chestImage)
      {
        const std::vector<int32_t>& done = area->m_alDoneSets[MapDoneSet_Chests];
        int32_t counter = 200;
        for (const CMapIdEntry& entry : area->m_alIdLists[MapDoneSet_Chests])
        {
          if (IsDone(done, entry.m_iId))
            continue;
          const float w = Bob(counter++, now);
          // Chests have their own factors in place of a table row: u 1, R 9 and s 0 give about
          // 1.54 at w = 0, and the bob changes that by about 0.05 either way.
          const float scale = 13.8294f * u / R + 0.4212f * w * u / R + u * s * (0.61464f + 0.01872f * w);
          DrawBobbing(scratch, *chestImage, frame.ToScreen(AreaPoint(*area, entry.m_iX, entry.m_iY - 40)), scale, w,
                      true, frame.m_uColour);
        }
      }
      for (const CMapBeelineEntry& entry : area->m_lBeelines)
      {
        // One entry can lie on several routes. Style 5 with mask 4 keeps bit 4 alone, which is
        // route index 2.
        const uint32_t bits = static_cast<uint32_t>(entry.m_iStyle) & progress.m_uBeelineMask;
        for (int route = 0; route < kMapRoutes; ++route)
        {
          // Points beyond the limit are left out, which keeps the curve built later within what
          // one draw call can take.
          if ((bits & (1u << route)) && m_alRoutePoints[route].size() < static_cast<size_t>(kMaxRoutePoints))
            m_alRoutePoints[route].push_back(
                CRoutePoint{AreaPoint(*area, entry.m_iX, entry.m_iY + 64), entry.m_iSequence});
        }
      }
    }
  }

  // 2. The routes, the far view's texture fading into the close view's.
  const float zoom = GetZoomAmount();
  // The points arrive area by area, so the sequence number has to restore the order of travel. The
  // stable sort keeps equal numbers in the order they were gathered, so the line is the same each
  // frame.
  for (std::vector<CRoutePoint>& points : m_alRoutePoints)
    std::stable_sort(points.begin(), points.end(),
                     [](const CRoutePoint& a, const CRoutePoint& b) { return a.m_iSequence < b.m_iSequence; });
  for (int pass = 0; pass < 2; ++pass)
  {
    // The two passes share the frame's alpha: at zoom 0.25 they get 0.75 and 0.25 of it. Once the
    // fade is at rest one of them is zero and is skipped.
    const float alpha = frame.m_fAlpha * (pass == 0 ? 1.0f - zoom : zoom);
    if (alpha <= 0.0f)
      continue;
    const Color32 colour = AlphaColour(alpha);
    // Dividing by z ties the pattern to the map instead of the screen: it repeats every 400 map
    // pixels in the first pass, at whatever zoom.
    const float vPerPixel = (pass == 0 ? 0.0025f : 0.0006f) / z;
    // The texture repeats: only the scroll's fraction matters, and it keeps its precision.
    const double scroll = static_cast<double>(now) * (pass == 0 ? 0.008 : 0.0025);
    const float vStart = static_cast<float>(scroll - std::floor(scroll));
    const float nestScale = 10.8f * u / R + 0.48f * u * s;
    for (int route = 0; route < kMapRoutes; ++route)
    {
      const std::vector<CRoutePoint>& points = m_alRoutePoints[route];
      // A single point makes no route, so it gets neither a line nor its own marker.
      if (points.size() < 2)
        continue;
      if (CImageD3D* line = Loaded(m_aspRouteLines[route]))
      {
        BuildRouteCurve(points, m_lRouteCurve);
        // The buffer is converted to screen pixels in place, which is why the curve is built anew
        // for each pass. The line runs 80 map pixels below the markers.
        for (CVector2& point : m_lRouteCurve)
        {
          point = frame.ToScreen(point);
          point.y += 80.0f * z;
        }
        DrawPolylineTexturedRange(scratch, m_lRouteCurve.data(), static_cast<int>(m_lRouteCurve.size()), 20.0f * u,
                                  vPerPixel, vStart, CDrawParams(DrawMode_Alpha, colour, line));
      }
      if (CImageD3D* nest = Loaded(m_aspRouteMarkers[route]))
      {
        for (const CRoutePoint& point : points)
          DrawImage(scratch, frame.ToScreen(point.m_Point), CDrawParams(DrawMode_Alpha, colour, nest),
                    CVector2{nestScale, nestScale}, 0.0f);
      }
    }
  }

  // 3. The reveal effects at their quest places.
  if (g_GameServices.m_bVideoFxSystem)
  {
    // The frame number goes into the upper 32 bits. The cast comes first, since a 32-bit value
    // cannot be shifted by 32.
    const int64_t time = static_cast<int64_t>(now) << 32;
    // Bounded by the length of both arrays as well as by the count.
    for (int32_t i = 0; i < std::min(m_iRevealPlaces, 3); ++i)
    {
      if (!m_aRevealFx[i].m_pFx)
        continue;
      // The places are world-map pixels.
      const CVector2 at = frame.ToScreen(m_aRevealPlaces[i]);
      m_aRevealFx[i].UpdateAndDraw(scratch, FxTransform{-at.x, -at.y, u, 0.0f}, time, false);
    }
  }

  // 4. The player's marker.
  CVector2 ball;
  if (CImageD3D* marker = Loaded(m_spPlayerMarker); marker && FollowedBallOnMap(*level, ball))
  {
    const CClampedMarker placed = ClampMarker(frame.ToScreen(ball), frame);
    // The factor is a full turn over 400 frames, and the sway below uses a turn over 173. Wrapping
    // at exactly these lengths leaves no jump and keeps the angle small enough for float
    // precision.
    const float pulse = std::sin(static_cast<float>(PositiveMod(now, 400)) * 0.015707964f);
    const float angle = 0.08f * std::sin(static_cast<float>(PositiveMod(now, 173)) * 0.03631899f) + placed.m_fTilt;
    // Dividing by the width makes the size independent of the image: at 1080 lines it is about 72
    // pixels wide at s = 0 and 50 at s = 1, before pulse and growth.
    const float scale = (1.0f - 0.3f * s) * 0.8f * u * 90.0f / static_cast<float>(marker->m_iWidth) *
                        (0.97f + 0.06f * pulse) * placed.m_fGrowth;
    // Lifts the image by roughly half its drawn height and ten units more, so that it stands above
    // the ball instead of covering it.
    const float raise = 10.0f * u + static_cast<float>(marker->m_iHeight) * scale * (0.485f + 0.03f * pulse);
    DrawImage(scratch, CVector2{placed.m_Position.x, placed.m_Position.y - raise},
              CDrawParams(DrawMode_Alpha, frame.m_uColour, marker), CVector2{scale, scale}, angle);
  }

  // 5. The quest labels; the one nearest the centre is hovered.
  CQuestProgress& quests = GetQuestProgress();
  const size_t count = quests.m_lActive.size();
  // One slot for each active quest, matched by index. A slot stays empty until DrawQuestLabel
  // first needs its text.
  if (m_lLabelImages.size() != count)
    m_lLabelImages.resize(count);
  const int32_t age = RevealAge();
  // Without a reveal sequence the age is large, so this is 1 and no label is displaced.
  const float rise = std::clamp(static_cast<float>(age) / static_cast<float>(kMapRevealMoment), 0.0f, 1.0f);
  // Hovering waits until the zoom fade is at rest at zero and the reveal is over, so labels don't
  // flicker past while the view is moving.
  const bool hoverAllowed = m_ZoomFade.m_iTargetValue == 0 && m_ZoomFade.GetValue(now) == 0 && age >= kHoverBlockFrames;
  const float reach = 300.0f * u;
  int32_t nearest = -1;
  // Compared as squares, so no root is needed: at 1080 lines the limit is 90000. Starting from the
  // reach means that a centre far from any marker leaves nearest at -1.
  float nearestDistance = reach * reach;
  for (size_t i = 0; i < count; ++i)
  {
    const CActiveQuest& quest = quests.m_lActive[i];
    m_LabelRise = CVector2{0.0f, 0.0f};
    if (age < kMapRevealMoment)
    {
      for (int32_t q = 0; q < quests.m_iQueuedRevealCount && q < kQueuedRevealCount; ++q)
      {
        // The quest starts 0.6 of the width to the right and four heights above its place and
        // slides in evenly. Halfway, on 1920 by 1080, it is 576 right and 2160 up. ClampMarker
        // keeps it visible meanwhile.
        if (QuestNameMatches(quests.m_asQueuedReveals[q], quest.m_sName))
          m_LabelRise = CVector2{0.6f * frame.m_fWidth * (1.0f - rise), -4.0f * frame.m_fHeight * (1.0f - rise)};
      }
    }
    // Cleared for each quest, because DrawQuestLabel can return before it sets the flag and would
    // leave the previous quest's answer.
    m_bLabelHasText = false;
    const float distance = DrawQuestLabel(scratch, static_cast<int32_t>(i), static_cast<int32_t>(i));
    // A quest without text cannot take the hover. On equal distances the later quest wins.
    if (hoverAllowed && distance <= nearestDistance && m_bLabelHasText)
    {
      nearest = static_cast<int32_t>(i);
      nearestDistance = distance;
    }
  }
  m_LabelRise = CVector2{0.0f, 0.0f};
  // Changes only when another quest becomes nearest, so the fades are not restarted each frame.
  // The labels were drawn above with the old pair, so a change shows from the next frame on.
  if (nearest != m_HoveredLabel.first)
  {
    m_PreviousLabel = std::make_pair(m_HoveredLabel.first, now);
    m_HoveredLabel = std::make_pair(nearest, now);
  }
}

float CKestrune_Map::DrawQuestLabel(std::vector<CImageD3D*>& scratch, int32_t quest, int32_t index)
{
  CQuestProgress& quests = GetQuestProgress();
  CLevel* level = nullptr;
  CMapFrame frame;
  if (quest < 0 || static_cast<size_t>(quest) >= quests.m_lActive.size() || !MakeOpenFrame(*this, level, frame))
    return kNoDistance;
  const CLevel* mapLevel = level->m_spMapLevel.get();
  // The marker image is fetched on demand, and the entry is read afterwards so that it holds the
  // refreshed image.
  if (!quests.m_lActive[static_cast<size_t>(quest)].m_spMarker)
    quests.RefreshMarkers(mapLevel);
  const CActiveQuest& entry = quests.m_lActive[static_cast<size_t>(quest)];
  // Records are found by name and phase together: quest "abc" in phase 2 is looked up as "abc_2".
  const std::string name = entry.m_sName + "_" + std::to_string(entry.m_iPhase);
  const CQuestRecordRef found = CQuestProgress::FindQuestRecord(mapLevel, name, entry.m_iMarkerId);
  CImageD3D* marker = Loaded(entry.m_spMarker);
  // A quest without a record, an area or a loaded image is skipped, and the distance returned
  // keeps it out of the hover.
  if (!found || !found.m_pArea || !marker)
    return kNoDistance;
  const CQuestRecord& record = *found.m_pRecord;
  const char* text = LabelText(record.m_sName);
  m_bLabelHasText = text[0] != '\0';
  const float u = frame.m_fUnit;
  const int32_t now = frame.m_iNow;

  CVector2 point = frame.ToScreen(GetQuestRecordMapPosition(record, *found.m_pArea));
  point.x += m_LabelRise.x;
  point.y += m_LabelRise.y;
  const CClampedMarker placed = ClampMarker(point, frame);
  // Each quest id shifts the phase by 100 frames, so ids 1 and 2 are a quarter of the 400-frame
  // pulse apart and don't move in step.
  const int32_t phase = 100 * record.m_iId + now;
  const float angle = 0.08f * std::sin(static_cast<float>(PositiveMod(phase, 173)) * 0.03631899f) + placed.m_fTilt;
  const float pulse = 0.97f + 0.06f * std::sin(static_cast<float>(PositiveMod(phase, 400)) * 0.015707964f);
  // Scales any image to a height of 300 pixels at 1080 lines; a main quest gets 450.
  float markerScale = 300.0f / static_cast<float>(marker->m_iHeight) * u;
  if (record.m_iQuestType == CQuestRecord::kTypeMain)
    markerScale *= 1.5f;
  markerScale *= pulse * placed.m_fGrowth;

  // The hovered pair is tested first, so a quest that is in both pairs, left and hovered again,
  // fades in and not out.
  const float hover = m_HoveredLabel.first == quest    ? LabelFade(m_HoveredLabel, now, true)
                      : m_PreviousLabel.first == quest ? LabelFade(m_PreviousLabel, now, false)
                                                       : 0.0f;
  if (hover > 0.0f && index >= 0 && static_cast<size_t>(index) < m_lLabelImages.size())
  {
    std::unique_ptr<CImageD3D>& slot = m_lLabelImages[static_cast<size_t>(index)];
    if (!slot)
      slot = std::make_unique<CImageD3D>();
    CImageD3D& label = *slot;
    CFontTT* font = g_pKestrune ? g_pKestrune->m_Localization.m_spDialogFont.get() : nullptr;
    // The text is rendered once and kept in its slot, so a later hover costs no new rendering. An
    // empty text leaves the slot's image uncreated, and nothing is drawn for it.
    if (!label.IsCreated() && font && font->m_pFace && text[0])
    {
      RenderLabel(scratch, *font, kLabelTextSize, text, label);
      // A label wider than 1600 pixels is rendered again into the same image at the smaller size;
      // that second result is not measured again.
      if (label.m_iWidth > kLabelMaxWidth)
      {
        LogPrintF("Check this", 1);
        BreakIfDebugging();
        RenderLabel(scratch, *font, kLabelTextSmallSize, text, label);
      }
    }
    if (label.IsCreated() && label.m_iWidth > 0 && label.m_iHeight > 0)
    {
      // The label grows from about 0.7 to full size while it fades in, and shrinks the same way on
      // leaving.
      const float scale = (0.7f + 0.3f * hover) * u;
      const float halfWidth = static_cast<float>(label.m_iWidth) * 0.5f * scale;
      const float halfHeight = static_cast<float>(label.m_iHeight) * 0.5f * scale;
      const float padX = 50.0f * u, padY = 30.0f * u;
      const float markerTop = placed.m_Position.y - static_cast<float>(marker->m_iHeight) * 0.5f * markerScale;
      // Half the height and the padding are taken off the marker's top, so the lower edge of the
      // background rests exactly on it.
      const CVector2 centre{placed.m_Position.x, markerTop - padY - halfHeight};
      const Color32 colour = AlphaColour(hover * frame.m_fAlpha);
      if (CImageD3D* background = Loaded(m_spLabelBackground))
        DrawImageRect(scratch,
                      CRectF{centre.x - halfWidth - padX, centre.y - halfHeight - padY, centre.x + halfWidth + padX,
                             centre.y + halfHeight + padY},
                      CRectF{0.0f, 0.0f, static_cast<float>(background->m_iWidth),
                             static_cast<float>(background->m_iHeight)},
                      CDrawParams(DrawMode_Alpha, colour, background));
      DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, colour, &label), CVector2{scale, scale}, 0.0f);
    }
  }

  // Drawn after the label, so the marker stays on top where the two overlap.
  DrawImageWithMargin(scratch, placed.m_Position, CDrawParams(DrawMode_Alpha, frame.m_uColour, marker),
                      CVector2{markerScale, markerScale}, angle);
  // Measured from where the marker is shown, not from the quest's true place, so a marker held at
  // the edge counts by its place on the screen.
  const float dx = placed.m_Position.x - frame.m_fWidth * 0.5f;
  const float dy = placed.m_Position.y - frame.m_fHeight * 0.5f;
  return dx * dx + dy * dy;
}

void CKestrune_Map::DrawZoomPrompt(std::vector<CImageD3D*>& scratch)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  // Hidden as soon as the map starts to close, and until frame 176 of a reveal sequence.
  if (!target || m_OpenFade.m_iTargetValue == 0 || RevealAge() < kMapRevealMoment)
    return;
  const float u = static_cast<float>(target->m_iHeight) / 1080.0f;
  // The distance from the right and lower edges, rounded to whole pixels: 110 at 1080 lines and 73
  // at 720.
  const float e = static_cast<float>(RoundHalfAway(110.0f * u));
  const float right = static_cast<float>(target->m_iWidth) - e;
  const float bottom = static_cast<float>(target->m_iHeight) - e;
  if (CImageD3D* icon = Loaded(m_spZoomIcon))
    DrawImage(scratch, CVector2{right, bottom}, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, icon), CVector2{u, u}, 0.0f);
  // The glyph follows the current binding of the action and sits 20 units left of and 40 above the
  // icon's centre. Without a glyph the icon stands alone.
  if (CImageD3D* glyph = GetButtonPrompts().FindGlyph(ACTION_INVENTORY))
    DrawImage(scratch,
              CVector2{right - static_cast<float>(RoundHalfAway(20.0f * u)),
                       bottom - static_cast<float>(RoundHalfAway(40.0f * u))},
              CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, glyph), CVector2{u, u}, 0.0f);
}
