#pragma once
// Popup tree menus: every menu of the game and the editor. A menu owns one
// root item; items carry a command or an integer value and may hold child
// items (a submenu). One path of the tree is open at a time: the open level
// is laid out in columns around the point the menu was opened at, and a
// submenu opens to the right of its column block. Pointer (hover focuses,
// click activates), pad buttons (directions, confirm, back) and keys
// (navigation keys as pad buttons, printable keys type a filter over the top
// level) drive it; the owner hears of it through four callbacks. The root
// item's kind decides the kind of every item made through it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_SlowMotion.h"
#include "UI/UI_Control.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CFontBase;
class CImageBase;
class CUI_TreeSelect;

// Interface sounds of the menus, posted on sound-engine game object 1.
constexpr uint32_t kTreeSelectSoundMove = 0xBD2418BDu;
constexpr uint32_t kTreeSelectSoundSelect = 0xCF19ACA6u;
constexpr uint32_t kTreeSelectSoundBack = 0x37009BC3u;
constexpr uint64_t kTreeSelectSoundObject = 1;
// Frames of an item's highlight fade and of the menu's horizontal scroll.
constexpr int32_t kTreeSelectFadeFrames = 6;
constexpr int32_t kTreeSelectScrollFrames = 12;
// The flags value that means "no value" (read sign-extended as -1).
constexpr uint32_t kTreeSelectNoValue = 0xFFFFFF;

// Posts an interface sound on game object 1 unless the system's sound is off.
void PostTreeSelectSound(uint32_t eventId);
// The application's frame counter, which times fades and scrolling.
int32_t TreeSelectFrame();

class CUI_TreeSelectItem : public CUIControl
{
public:
  CUI_TreeSelectItem();

  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnFocus() override;
  void OnFocusLost() override;
  // An expanded item asks its children first (last to first), then itself.
  CUIControl* HitTest(const CIntPoint& point) override;

  // The adders create an item of this item's kind and attach it here.
  virtual CUI_TreeSelectItem* AddItem(const char* command, const char* label, CImageBase* icon = nullptr,
                                      const char* shortcut = nullptr);
  virtual CUI_TreeSelectItem* AddValueItem(int32_t value, const char* label, CImageBase* icon = nullptr,
                                           const char* shortcut = nullptr);
  // Each line of the text (up to the first empty one) as a disabled line,
  // then the item that runs the command. The back label is the game kind's.
  virtual void AddConfirm(const char* command, const char* text, const char* label, const char* backLabel = nullptr);
  // Lays out the parent's children; called on its first child so that the
  // children's kind decides. All in the parent's coordinates.
  virtual void LayoutChildren(CUI_TreeSelectItem* parent, int32_t x, int32_t y, int32_t top, int32_t bottom);

  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerMove(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // Fill a new item and attach it to this one.
  CUI_TreeSelectItem* FillItem(const std::shared_ptr<CUI_TreeSelectItem>& item, const char* command, const char* label,
                               CImageBase* icon, const char* shortcut);
  CUI_TreeSelectItem* FillValueItem(const std::shared_ptr<CUI_TreeSelectItem>& item, int32_t value, const char* label,
                                    CImageBase* icon, const char* shortcut);

  void Expand();
  void Collapse();
  void ExpandAndFocusFirst();
  void Activate();

  // Depth first from this item; null when none.
  CUI_TreeSelectItem* FindByCommand(const char* command);
  CUI_TreeSelectItem* FindByValue(int32_t value);
  // The first enabled sibling found by stepping the grid; nothing wraps.
  CUI_TreeSelectItem* FindGridNeighbour(int32_t stepX, int32_t stepY);
  // Screen rectangle over the level's first child, the last child of its
  // first column and its last child, grown by R(20) / 2 at top and bottom.
  CIntRect GetGridBounds() const;
  void ReleaseLabelImages();
  // Groups children whose labels share a leading word (up to a blank or '/').
  static void GroupByPrefix(CUI_TreeSelectItem* item, int32_t threshold, bool keep);

  // The flags value sign-extended; -1 for no value.
  int32_t GetValue() const;
  bool HasChildren() const { return !m_lChildren.empty(); }
  CUI_TreeSelectItem* Child(size_t index) const;
  // The parent item; null for the root item, whose parent is the menu.
  CUI_TreeSelectItem* ParentItem() const;
  // The item's parent is the root item.
  bool IsTopLevel() const;
  bool IsRootItem() const;
  // Still in its parent's child list (a callback may have cleared the menu).
  bool StillAttached() const;
  int32_t IndexInParent() const;
  // The highlight fade now, 0..1.
  float HighlightNow() const;
  // R(v) of the menu's scale: v * k rounded half away from zero.
  int32_t R(float v) const;
  float Scale() const;
  CFontBase* MenuFont() const;
  // The label's widest line at scale 1 in the menu font.
  float LabelWidth() const;
  // Renders the label image when it is empty; false without a font.
  bool EnsureLabelImage();
  // The highlight stands at full.
  void SetFadeFull() { m_Highlight.Set(kFixedOne); }

  std::string m_sCommand;
  std::string m_sLabel;
  std::string m_sShortcut;
  CImageBase* m_pIcon = nullptr; // not owned
  CUI_TreeSelect* m_pMenu = nullptr;
  int32_t m_iColumns = 0;
  // Rows per column of the child grid, written by the layout with the columns.
  int32_t m_iRows = 0;
  CImageD3D m_LabelImage;
  // The shortcut text in the outline font, rendered when first drawn.
  CImageD3D m_ShortcutImage;
  CFixedFade m_Highlight{-1, 0, 0, 0};
  bool m_bDisabled = false;
  bool m_bChecked = false;
  bool m_bExpanded = false;
  bool m_bChoiceRow = false;
  bool m_bHasIconAndLabelChildren = false;
  bool m_bHasIconOnlyChildren = false;
  bool m_bHasCheckedChildren = false;
  bool m_bAcceptsAnyButton = false;

protected:
  // The base kind's pad handling, which the game kind falls back on.
  void HandleButtons(uint32_t buttons, const CInputEvent& event);
  // Draws the label image with its top-left at the point, cut to a width
  // (screen pixels) so that it never reaches over the next column.
  void DrawLabel(std::vector<CImageD3D*>& scratch, float x, float top, Color32 colour, float scale, float maxWidth);
};

class CUI_TreeSelect : public CUIModalControl
{
public:
  struct CRootRecord
  {
    int32_t m_iValue = -1;
    std::string m_sCommand;
    std::string m_sLabel;
    std::string m_sShortcut;
    CImageBase* m_pIcon = nullptr;
  };

  CUI_TreeSelect();

  void Render(std::vector<CImageD3D*>& scratch) override;
  virtual CUI_TreeSelectItem* AddItem(const char* command, const char* label, CImageBase* icon = nullptr,
                                      const char* shortcut = nullptr);
  virtual CUI_TreeSelectItem* AddValueItem(int32_t value, const char* label, CImageBase* icon = nullptr,
                                           const char* shortcut = nullptr);
  virtual CUI_TreeSelectItem* AttachItem(const std::shared_ptr<CUI_TreeSelectItem>& item, const char* command,
                                         const char* label, CImageBase* icon = nullptr, const char* shortcut = nullptr);
  virtual CUI_TreeSelectItem* AttachValueItem(const std::shared_ptr<CUI_TreeSelectItem>& item, int32_t value,
                                              const char* label, CImageBase* icon = nullptr,
                                              const char* shortcut = nullptr);

  void OnPointerUp(const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // Empties the menu for a new filling (closing it as a modal control).
  void Clear();
  // Lays the top level out around the position inside the area at the
  // scale and gives the menu the focus; a menu without items stays closed.
  void Open(const CIntPoint& position, const CIntRect& area, float scale, int64_t value);
  void Layout(const CIntPoint& position, float scale, const CIntRect& area);
  CUI_TreeSelectItem* OpenItem(const char* command);
  CUI_TreeSelectItem* SelectItem(const char* command);
  void SaveRootItems();
  void TitleCaseLabels();
  // Scrolls horizontally over 12 frames so that the item's level (or its
  // parent's, for an item without children) fits the area.
  void ScrollToShow(CUI_TreeSelectItem* item);
  // The horizontal scroll offset now.
  int32_t ScrollOffsetNow() const;
  CUI_TreeSelectItem* RootItem() const { return m_spRootItem.get(); }
  bool IsOpen() const { return m_spRootItem && m_spRootItem->HasChildren(); }
  // The labels typed into the filter changed: the top level rebuilt from
  // the saved records (a keystroke that matches nothing is undone).
  void ApplyFilter(const std::string& previousText, int32_t previousCursor);

  CImageBase* m_pArrowImage = nullptr;
  CImageBase* m_pCheckImage = nullptr;
  CFontBase* m_pFont = nullptr;
  CFontBase* m_pOutlineFont = nullptr;
  CImageBase* m_pKeyCapImage = nullptr;
  float m_fScale = 0.0f;
  CUICallback m_Command;
  CUICallback m_Cancel;
  CUICallback m_Back;
  CUICallback m_Key;
  int64_t m_iValue = 0;
  bool m_bSorted = false;
  int32_t m_iGroupThreshold = 0;
  bool m_bTitleCase = false;
  CIntRect m_Area;
  int32_t m_iBaseLeft = 0;
  bool m_bFilterEnabled = true;
  bool m_bOpenedWithMouse = false;
  std::string m_sFilterText;
  int32_t m_iFilterCursor = 0;
  CImageD3D m_FilterImage;
  std::string m_sFilterImageText;
  std::shared_ptr<CUI_TreeSelectItem> m_spRootItem;
  std::vector<CRootRecord> m_lRootRecords;
  int32_t m_iScrollEndFrame = -1;
  int32_t m_iScrollDuration = 0;
  CIntPoint m_Position;
  int32_t m_iScrollTarget = 0;
  int32_t m_iScrollStart = 0;
};
