#pragma once
// STAND-IN for the front end until the interface subsystem arrives: the two
// bitmap fonts and the two save-HUD images that the application loads at
// start-up, the busy icon drawn from them, the show-boot-logos flag and the
// boot splash. Not done yet: the
// splash picture (the boot splash only clears the target), videos, dialogs,
// messages and the input the front end takes; its blocking bit is the
// interface stand-in's (UI/Kestrune_UI.h).

#include <memory>
#include <vector>

#include "Vantro/Font1252.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CFrontend
{
public:
  CFrontend();

  // Into the current render target, under the render lock.
  void DrawBootSplash(std::vector<CImageD3D*>& scratchImages);
  // The busy icon in the bottom right corner of a screen of the size: the
  // figure's cell of the frame (a strip of 47 cells, or one picture) and
  // the ball below it, both in the colour.
  void DrawBusyIcon(std::vector<CImageD3D*>& scratchImages, Color32 colour, int32_t frame, int32_t width,
                    int32_t height);

  // "data/font_body" and "data/font_menus". Held by pointer so that a fresh
  // front end can take this one's place (fonts cannot be moved).
  std::unique_ptr<CFont1252> m_upBodyFont;
  std::unique_ptr<CFont1252> m_upMenusFont;
  CImageD3D m_SaveHudWembo; // "data/ui/save_hud_wembo"
  CImageD3D m_SaveHudBall;  // "data/ui/save_hud_ball"
  // The start shows the boot logos before the start screen.
  bool m_bShowBootLogos = false;
};

#include <string>

class CObject_Script;

// STAND-IN for the front end's credits until the interface arrives: the
// lines of the text table "text/credits" scrolled up the screen at the
// speed (pixels per tick); their length in ticks is the time the last line
// takes to leave the top. A skippable run ends on a button press and
// resumes its script with 1; the script's own tick resumes it when the
// length is over.
class CCreditsScreen
{
public:
  static constexpr int32_t kLineHeight = 60;
  static constexpr int32_t kScreenHeight = 1080;

  // Loads the table and starts at the tick counter.
  void Start(float speed, bool skippable, CObject_Script* script);
  int32_t GetLengthTicks() const;
  bool IsRunning() const { return m_bRunning; }
  bool HandleButtons(bool pressed);
  void Stop();

  std::vector<std::string> m_lLines;
  float m_fSpeed = 1.0f;
  bool m_bSkippable = false;
  bool m_bRunning = false;
  int32_t m_iStartTick = 0;
  CObject_Script* m_pScript = nullptr; // not owned
};

CCreditsScreen& GetCredits();
