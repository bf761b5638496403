#pragma once
// The on-screen button prompts: the application's list of at most four
// prompts that the open screens register. Each names an action of the input
// action table, shows that action's controller glyph in a bottom corner of
// the screen (or nothing, input only) and calls its callback when the player
// presses the action.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Matrix.h"

class CImageD3D;
class CFontBase;

enum ESystemButtonPlacement
{
  SystemButton_BottomRight = 0,
  SystemButton_BottomLeft = 1,
  SystemButton_InputOnly = 2,
};

using SystemButtonCallback = void (*)(void* object, int32_t value);

struct CSystemButton
{
  std::string m_sLabel; // drawn right of the glyph; empty for none
  int32_t m_iPlacement = SystemButton_BottomRight;
  int32_t m_iAction = -1;
  void* m_pObject = nullptr;
  SystemButtonCallback m_pfnCallback = nullptr;
};

class CSystemButtonBar
{
public:
  static constexpr int kMaxButtons = 4;

  CSystemButtonBar();
  ~CSystemButtonBar();

  // Copies the prompt into the next free place; a fifth is refused with a
  // logged report and nothing is overwritten.
  bool Add(const CSystemButton& button);
  // The labels and their images go; the count becomes 0.
  void Clear();
  // The first prompt of the action: its callback is called with
  // (object, 0). False when no prompt names the action.
  bool Fire(int32_t action);
  bool HasAction(int32_t action) const;

  // The glyph of the action, or null (no entry, or an empty table).
  CImageD3D* FindGlyph(int32_t action) const;
  // The centre of a prompt of the placement that is the index-th of its
  // column, on a target of the size; false for an input-only placement.
  static bool GetPromptCentre(int32_t placement, int32_t index, const CIntPoint& targetSize, CVector2& centre);
  // Every drawn prompt's glyph (and label, in the font) on the current
  // render target.
  void Draw(std::vector<CImageD3D*>& scratch, CFontBase* labelFont);

  // (action, glyph) pairs filled by the render resources whenever the
  // controller family changes.
  std::vector<std::pair<int32_t, CImageD3D*>> m_lGlyphs;
  CSystemButton m_aButtons[kMaxButtons];
  // The labels' images, rendered when first drawn.
  std::unique_ptr<CImageD3D> m_aupLabelImages[kMaxButtons];
  int32_t m_iCount = 0;
  // Refused prompts since the start, for the report's tests.
  int32_t m_iRefused = 0;
};

// The application's prompt list (a list of its own for a world run without
// the application).
CSystemButtonBar& GetButtonPrompts();
inline bool AddButtonPrompt(const CSystemButton& button) { return GetButtonPrompts().Add(button); }
inline void ClearButtonPrompts() { GetButtonPrompts().Clear(); }
