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
