#pragma once
// The item kind of the game's own menus (pause, options, main menu, save
// slots, developers' menu): one level at a time as a single left-aligned
// column of white labels that grow by up to 40 percent while focused. An
// option item can be a choice row of alternatives (texts, digits 0-10 or
// language flags) that left and right step through and apply at once. A
// menu becomes a game menu when its root item is replaced by one of these
// (UseKestruneItems); every item added through it is then of this kind.

#include "UI/UI_TreeSelect.h"

class CUI_TreeSelectItemKestrune : public CUI_TreeSelectItem
{
public:
  // A text alternative is never drawn wider than this times its scale.
  static constexpr float kMaxAlternativeWidth = 1100.0f;
  // Where a choice row's alternatives start, as a share of the screen height
  // (625 pixels at 1080).
  static constexpr float kChoiceRowStart = 0.5787037f;

  void Render(std::vector<CImageD3D*>& scratch) override;
  CUI_TreeSelectItem* AddItem(const char* command, const char* label, CImageBase* icon = nullptr,
                              const char* shortcut = nullptr) override;
  CUI_TreeSelectItem* AddValueItem(int32_t value, const char* label, CImageBase* icon = nullptr,
                                   const char* shortcut = nullptr) override;
  // The whole question as one disabled line, the entry that runs the
  // command, and "$back" with the back label.
  void AddConfirm(const char* command, const char* question, const char* label, const char* backLabel) override;
  void LayoutChildren(CUI_TreeSelectItem* parent, int32_t x, int32_t y, int32_t top, int32_t bottom) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  // A click on a choice row changes nothing: its alternatives are stepped
  // with left and right, never opened as a level.
  void OnPointerUp(const CInputEvent& event) override;

  // Whether the row's alternatives are digits (first label "0") or
  // language flags (first command "lang_en").
  bool IsDigitRow() const;
  bool IsLanguageRow() const;
  // Steps the checked alternative of a choice row one enabled place right
  // (+1) or left (-1) and applies it; false when nothing changed.
  bool StepChoice(int32_t direction);

private:
  void RenderAlternatives(std::vector<CImageD3D*>& scratch);
};

// Replaces the menu's root item with one of the game kind, so that every
// item made through the menu is of that kind.
void UseKestruneItems(CUI_TreeSelect& menu);
