#pragma once
// The inventory screen: the player's items on an animated board, up to
// eight abilities and the wallet in fixed slots on the right, the others
// three to a row in a scrolling area of four rows, the current item raised
// and its name and description on a panel that slides in from the right.
// A member of the UI root, which opens it from the inventory button and
// draws it; the items are its children. Main thread only; "now" is the
// application's frame counter.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_AnimObject.h"
#include "Kestrune_SlowMotion.h"
#include "UI/UI_Control.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CAnimObject2DRef;
class CResourceHandler;

constexpr uint32_t kInventoryOpenSound = 0xFB41406Au;
constexpr uint32_t kInventoryCloseSound = 0xF7CFEB2Eu;
constexpr uint32_t kInventoryMoveSound = 0xD5407769u;
constexpr uint32_t kInventoryLoadFlags = 0x10200;
constexpr int kInventorySlots = 25;
constexpr int kInventoryFixedSlots = 8;
constexpr int kInventoryScrollSlots = 12;
// A notice younger than this (frames) names the item the screen opens on.
constexpr int32_t kInventoryFreshNoticeFrames = 480;
constexpr uint32_t kInventoryCountColour = 0xFF8F7A6Cu;

// The items that take the fixed slots while there is room.
constexpr int kInventoryFixedNameCount = 11;
extern const char* const kInventoryFixedNames[kInventoryFixedNameCount];
bool IsInventoryFixedName(const std::string& name);
// The k-th fixed slot: 3, 4, 8, 9, 13, 14, 18, 19.
int32_t InventoryFixedSlot(int32_t k);
// The slot of position p (0..11) of the scroll area: three to a row.
int32_t InventoryScrollSlot(int32_t p);

class CKestrune_Inventory;

class CUI_InventoryItem : public CUIControl
{
public:
  // The child of the item (its index in the item list, kept in the low 24
  // flag bits), showing the image at the slot's bone with the count.
  static std::shared_ptr<CUI_InventoryItem> Create(int32_t item, std::shared_ptr<CImageD3D> image, int32_t slotBone,
                                                   int32_t count);
  void Render(std::vector<CImageD3D*>& scratch) override;
  int32_t GetItem() const { return static_cast<int32_t>(GetFlagsValue()); }

  std::shared_ptr<CImageD3D> m_spImage;
  int32_t m_iSlotBone = -1;
  int32_t m_iCount = 0;
  CVector2 m_Centre{0.0f, 0.0f}; // screen pixels, set by the screen each frame
};

class CKestrune_Inventory : public CUIControl
{
public:
  CKestrune_Inventory();

  // The images, the board animation, its four actions (an assertion for a
  // missing one) and the slot bones.
  void SetUp(CResourceHandler& handler);
  // Everything the set-up loaded goes, with the state.
  void ReleaseResources();

  void Open(bool force);
  void Close();
  void CloseToMap();
  // Open, or still closing; once the closing has finished the screen is
  // reset and the answer is false.
  bool IsActive();
  // A fresh state; the loaded images, animation and indices stay.
  void Reset();
  // Rebuilds the item children; the 1-based position of the current item
  // in the scroll area, or 0 when it is not there.
  int32_t LayoutItems();
  void RenderPanel(std::vector<CImageD3D*>& scratch);
  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // The prompts' callbacks (object: the screen).
  static void OnClosePrompt(void* screen, int32_t value);
  static void OnMapPrompt(void* screen, int32_t value);

  // The screen fade's value now (0..0x10000), for the camera and the HUD.
  int32_t GetFadeValue() const;
  bool IsFullyOpen() const { return GetFadeValue() == kFixedOne; }
  // Open, or its closing still fading.
  bool IsShowing() const;
  // The child of the item, or null.
  CUI_InventoryItem* FindItemChild(int32_t item) const;
  // The last scroll the down button may reach: (count - 10) / 3.
  int32_t MaxScroll() const { return (m_iScrollCount - 10) / 3; }
  // The queued one-shots have ended.
  bool IsQueueFinished(int32_t now) const { return now >= m_iQueueEnd; }
  static int32_t Now();

  std::shared_ptr<CImageD3D> m_spSelected;
  std::shared_ptr<CImageD3D> m_spArrow;
  std::shared_ptr<CImageD3D> m_spCounter;
  std::shared_ptr<CImageD3D> m_spShadow;
  std::shared_ptr<CAnimObject2DRef> m_spBoard;
  int32_t m_iAppear = -1, m_iDisappear = -1, m_iHoldActive = -1, m_iHoldInactive = -1;
  int32_t m_aiSlotBones[kInventorySlots];
  CFixedFade m_ScreenFade;
  CFixedFade m_PanelFade;
  CAnimQueue m_Queue;
  // The frame the last queued one-shot ends at.
  int32_t m_iQueueEnd = 0;
  CImageD3D m_PanelImage;
  int32_t m_iCurrent = 0;
  int32_t m_iPrevious = -1;
  int32_t m_iChangeFrame = 0;
  int32_t m_iScroll = 0;
  int32_t m_iScrollCount = 0;
  int32_t m_iPanelItem = -1;
  // The screen height the panel was laid out for: a resized screen lays it
  // out again, or it would keep the old width.
  int32_t m_iPanelHeight = 0;
  int32_t m_iPass = 0;
  bool m_bOpen = false;
  // The images the panel's description laid out (its "img" tags).
  std::vector<std::shared_ptr<CImageD3D>> m_lPanelImages;

private:
  void SetHold(int32_t action, int32_t now);
  void QueueOnce(int32_t action, int32_t now);
  void Scroll(int32_t rows);
  void PostSound(uint32_t event) const;
  // Each child's centre and square from its bone in the board's pose.
  void PlaceItems(float s);
};
