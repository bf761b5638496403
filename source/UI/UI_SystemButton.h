#pragma once
// STAND-IN for the on-screen button prompts until the interface subsystem
// arrives: the list of at most four prompts that screens fill while they are
// open. Not done yet: their glyphs, layout, drawing and callbacks' calls.

#include <cstdint>
#include <string>

class CImageD3D;

struct CSystemButton
{
  CImageD3D* m_pGlyph = nullptr; // not owned
  std::string m_sLabel;
  int32_t m_iLayout = 0;
  int32_t m_iAction = -1;
  void* m_pCallbackArgument = nullptr;
  void (*m_pfnCallback)(void*) = nullptr;
};

class CSystemButtonBar
{
public:
  static constexpr int kMaxButtons = 4;

  // False when all four are taken.
  bool Add(const CSystemButton& button)
  {
    if (m_iCount >= kMaxButtons)
      return false;
    m_aButtons[m_iCount++] = button;
    return true;
  }
  void Clear()
  {
    for (CSystemButton& button : m_aButtons)
      button = CSystemButton();
    m_iCount = 0;
  }

  CSystemButton m_aButtons[kMaxButtons];
  int32_t m_iCount = 0;
};

// The least of the interface's prompt list that the telescope view needs:
// prompts go into the application's bar (FirePrompt runs them on their
// action's button; a prompt's glyph index is that action) or, before the
// application binds it, into a bar of its own.
class CUI_SystemButtons
{
public:
  // Placement: 0 and 1 stack from the screen's right and left edges, 2 other.
  bool Add(int32_t placement, int32_t glyph, const char* label, void* context, void (*callback)(void*))
  {
    CSystemButton button;
    button.m_sLabel = label ? label : "";
    button.m_iLayout = placement;
    button.m_iAction = glyph;
    button.m_pCallbackArgument = context;
    button.m_pfnCallback = callback;
    return Bar().Add(button);
  }
  void Clear() { Bar().Clear(); }
  CSystemButtonBar& Bar() { return m_pBar ? *m_pBar : m_OwnBar; }

  CSystemButtonBar* m_pBar = nullptr; // not owned: the application's
  CSystemButtonBar m_OwnBar;
};
