// The pause menu's Tab teleport: a play-testing cheat that moves the main
// ball to the pointer, holds it while Tab is down and throws it by the drag
// when Tab is released.
#include <box2d/box2d.h>

#include <cmath>

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Input.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderLines.h"

namespace
{
constexpr Color32 kTeleportAimColour = 0xFFFFA500u;
constexpr float kTeleportAimWidth = 3.0f;
// The extra ball's style.
constexpr int32_t kTeleportBallStyle = 1;

// A missing input state counts as no key held, so the modifiers read as up and Tab acts as a plain
// press.
bool KeyHeld(const CKestrune& game, uint8_t first, uint8_t second)
{
  const CInputState* keys = game.m_pInput;
  return keys && (keys[0].m_abKeys[first] || keys[0].m_abKeys[second]);
}

CVector3 CameraView()
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, false);
  return view;
}

CVector2 PointerView(const CKestrune& game)
{
  const CIntPoint mouse = game.GetMouseViewPosition();
  return CVector2{static_cast<float>(mouse.x), static_cast<float>(mouse.y)};
}

CVector2 ViewToWorld(const CVector2& point, const CVector3& view)
{
  // A zoom of zero would divide by zero, so the point comes back unconverted. With a view of (100,
  // 50) at zoom 2, the pointer at (300, 150) maps to (200, 100) in the world.
  if (view.z == 0.0f)
    return point;
  return CVector2{(point.x + view.x) / view.z, (point.y + view.y) / view.z};
}

CLevel* PlayedLevel()
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_iActivityState == kLevelCurrent ? level : nullptr;
}

b2Body* MainBallBody(const CLevel* level)
{
  return level && level->m_pMainBall ? level->m_pMainBall->m_pBody : nullptr;
}
} // namespace

void CKestrune_PauseMenu::TabTeleport()
{
  CKestrune* game = g_pKestrune;
  CLevel* level = PlayedLevel();
  if (!game || !level)
    return;
  // Shift repeats the last throw only once a plain Tab has stored a point; before that it counts
  // as a plain press.
  const bool repeat = KeyHeld(*game, KEY_LSHIFT, KEY_RSHIFT) && m_bTeleportAiming;
  const CVector2 pointer = PointerView(*game);
  const CVector2 world = ViewToWorld(pointer, CameraView());

  // Ctrl spawns an extra ball and returns before the stored aim is touched, so the main ball's
  // last throw can still be repeated afterwards.
  if (KeyHeld(*game, KEY_LCONTROL, KEY_RCONTROL))
  {
    CObject* extra = level->SpawnBall(repeat ? m_TeleportPoint : world, nullptr, kTeleportBallStyle, false);
    if (repeat && extra && extra->m_pBody)
      SetBodyVelocity(extra->m_pBody, m_TeleportVelocity, 0.0f);
    return;
  }

  auto* ball = dynamic_cast<CObject_Ball*>(level->m_pMainBall);
  if (repeat)
  {
    // With m_bVelocityTeleport set the ball stays where it is and only takes the stored velocity.
    if (!game->m_bVelocityTeleport && ball)
      ball->Teleport(m_TeleportPoint, 0.0f);
    if (b2Body* body = MainBallBody(level))
      SetBodyVelocity(body, m_TeleportVelocity, 0.0f);
    game->Resume();
    return;
  }

  m_TeleportPoint = world;
  // The drag is measured in view pixels from here, so camera movement or zoom during the hold does
  // not change the throw.
  m_TeleportScreenPoint = pointer;
  m_TeleportVelocity = CVector2{0.0f, 0.0f};
  m_bTeleportAiming = true;
  if (!game->m_bVelocityTeleport && ball)
    ball->Teleport(world, 0.0f);
  // Read after the teleport, so the test sees where the ball is now. Box2D positions are in metres
  // and the level's bounds in pixels.
  if (const b2Body* body = MainBallBody(level))
  {
    const b2Vec2 at = body->GetPosition();
    if (level->ContainsPoint(CVector2{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre}))
      GetLevelHandler().m_spPendingLevel.reset();
    else if (game->m_Config.m_bEditorEnabled)
      // The level the ball enters becomes the resume level and is saved.
      GetGameState().m_SaveState.m_bPendingSave = true;
  }
  game->Resume();
  // Only this path starts a hold; after a repeat or an extra ball the release finds the flag
  // unset, unless an earlier hold is still on.
  m_bBallHeld = true;
}

void CKestrune_PauseMenu::ReleaseTabTeleport()
{
  if (!m_bBallHeld)
    return;
  // Cleared before the remaining checks, so the hold ends even when there is no game or body to
  // throw.
  m_bBallHeld = false;
  if (!g_pKestrune)
    return;
  const CVector2 pointer = PointerView(*g_pKestrune);
  // Dragging from (400, 300) to (450, 280) gives (50, -20) times the scale. The result is kept for
  // a later Shift+Tab.
  m_TeleportVelocity = CVector2{(pointer.x - m_TeleportScreenPoint.x) * kBallDragVelocityScale,
                                (pointer.y - m_TeleportScreenPoint.y) * kBallDragVelocityScale};
  if (b2Body* body = MainBallBody(PlayedLevel()))
    SetBodyVelocity(body, m_TeleportVelocity, 0.0f);
}

void CKestrune_PauseMenu::DrawTeleportAim(std::vector<CImageD3D*>& scratch) const
{
  const b2Body* body = MainBallBody(GetGameState().m_spCurrentLevel.get());
  if (!m_bBallHeld || !g_pKestrune || !body)
    return;
  const CVector3 view = CameraView();
  const b2Vec2 at = body->GetPosition();
  // The inverse of ViewToWorld: scale by the zoom first, then subtract the view offset.
  const CVector2 ball{at.x * kPixelsPerMetre * view.z - view.x, at.y * kPixelsPerMetre * view.z - view.y};
  const CVector2 pointer = PointerView(*g_pKestrune);
  // The line starts at the ball, not at the pointer, and carries the same offset that the release
  // turns into velocity.
  const CVector2 end{ball.x + pointer.x - m_TeleportScreenPoint.x, ball.y + pointer.y - m_TeleportScreenPoint.y};
  // A drag of nothing has no direction to draw along.
  if (end.x == ball.x && end.y == ball.y)
    return;
  DrawThickLine(scratch, ball, end, kTeleportAimWidth, CDrawParams(DrawMode_Alpha, kTeleportAimColour));
}
