/*
 * Runs the inventory screen: entries of the item list become child controls in the slots of an
 * animated board, beside a panel with the current entry's name and description. SetUp finds the
 * board's actions and slot bones, and Open resets the state, starts the fades and lays the items
 * out. Each Render draws the board first, then moves the children onto the attach points of their
 * bones and draws them. Children and selection refer to items by their index in the list. Close
 * only starts the way out; IsActive keeps the screen drawn until fade and animation end, then
 * drops the state.
 */
#include "UI/Kestrune_Inventory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "UI/Kestrune_FontFormatter.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/ValueText.h"

const char* const kInventoryFixedNames[kInventoryFixedNameCount] = {
    "abilities/map",          "abilities/partyhorn", "abilities/kickback",   "abilities/slug_vaccum",
    "abilities/slug_upgrade", "abilities/dive",      "abilities/dive_speed", "abilities/hook",
    "wallet",                 "abilities/speed",     "abilities/postal_badge"};

namespace
{
constexpr AkGameObjectID kGlobalSoundObject = 1;
// Ticks over which an action is blended in, on the board and for the hero's closing action.
constexpr int32_t kBlendTicks = 10;
constexpr float kPi = 3.14159265f;
constexpr int32_t kOpenFrames = 15;
constexpr int32_t kPanelOpenFrames = 20;
constexpr int32_t kCloseFrames = 15;
constexpr int32_t kPopFrames = 8;
// The notice's fade-in and the start of its fade-out (frames).
constexpr int32_t kNoticeFadeIn = 30;
// An age in frames, counted from the notice's start like kNoticeFadeIn; Open moves a notice that
// is fully shown straight to this age.
constexpr int32_t kNoticeFadeOut = 465;
constexpr char kPowerUpPrefix[] = "powerups/";
// Bit 0 of the ability mask: the map.
constexpr uint32_t kInventoryMapAbility = 1u << 0;

float Smooth01(float t)
{
  // The clamp keeps the cubic within 0..1; unclamped, t = 2 would give -4.
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

CIntPoint TargetSize()
{
  const CImageD3D* target = GetCurrentRenderTarget();
  return target ? CIntPoint{target->m_iWidth, target->m_iHeight} : CIntPoint{0, 0};
}

bool Drawable(const std::shared_ptr<CImageD3D>& image)
{
  return image && image->IsCreated() && image->m_iWidth > 0 && image->m_iHeight > 0;
}

uint32_t WhiteWithAlpha(float opacity)
{
  // Opacity goes into the top byte over white, so only the alpha of the picture changes: 0.5 gives
  // 127.5, rounded to 128, hence 0x80FFFFFF. The clamp keeps an opacity outside 0..1 from spilling
  // past eight bits.
  return (static_cast<uint32_t>(std::clamp(RoundHalfAway(255.0f * opacity), 0, 255)) << 24) | 0xFFFFFFu;
}

// The pop of an item at d frames after the change: 3t^2 - 2t^3.
float PopCurve(int32_t d)
{
  // Both ends are cut off here, so a change frame far in the past simply means a finished pop.
  // Halfway, at d = 4, the result is 0.5.
  if (d <= 0)
    return 0.0f;
  if (d >= kPopFrames)
    return 1.0f;
  return Smooth01(static_cast<float>(d) / static_cast<float>(kPopFrames));
}

// The clock the item notice is stamped with.
int32_t NoticeNow() { return g_GameServices.m_iFrameNumber; }

CFontBase* BodyFont() { return g_pKestrune ? g_pKestrune->m_Frontend.m_upBodyFont.get() : nullptr; }
} // namespace

bool IsInventoryFixedName(const std::string& name)
{
  for (const char* fixed : kInventoryFixedNames)
  {
    if (name == fixed)
      return true;
  }
  return false;
}

// The fixed items fill the two right columns of a board five slots wide: k = 0, 1, 2, 3 give slots
// 3, 4, 8, 9.
int32_t InventoryFixedSlot(int32_t k) { return k % 2 + 5 * (k / 2) + 3; }
// The scrolling items fill the three left columns of the same rows: p = 0, 1, 2, 3 give slots 0,
// 1, 2, 5. The two mappings never meet, as this one stays in columns 0 to 2 and the other in 3 and
// 4.
int32_t InventoryScrollSlot(int32_t p) { return p % 3 + 5 * (p / 3); }

// Items.

std::shared_ptr<CUI_InventoryItem> CUI_InventoryItem::Create(int32_t item, std::shared_ptr<CImageD3D> image,
                                                             int32_t slotBone, int32_t count)
{
  auto child = std::make_shared<CUI_InventoryItem>();
  // The list index lives in the value bits of the flags; the mask on both sides leaves the
  // control's other flags as they were.
  child->m_uFlags = (child->m_uFlags & ~kUIFlag_ValueMask) | (static_cast<uint32_t>(item) & kUIFlag_ValueMask);
  child->m_spImage = std::move(image);
  child->m_iSlotBone = slotBone;
  child->m_iCount = count;
  return child;
}

void CUI_InventoryItem::Render(std::vector<CImageD3D*>& scratch)
{
  // The shared pictures and the selection state are read from the parent, so an item outside an
  // inventory screen draws nothing.
  const auto* screen = dynamic_cast<const CKestrune_Inventory*>(m_pParent);
  const CIntPoint size = TargetSize();
  if (!screen || size.y <= 0)
    return;
  const float s = static_cast<float>(size.y) / 1080.0f;
  float iconSize = 100.0f * s;
  const bool hasImage = Drawable(m_spImage);
  if (hasImage)
  {
    // Pictures narrower than 1.2 to 1 are reduced by ratio / 1.2, which joins the full size
    // without a jump at 1.2. A square one gets 100 x 0.8333, about 83 at a height of 1080.
    const float ratio = static_cast<float>(m_spImage->m_iWidth) / static_cast<float>(m_spImage->m_iHeight);
    if (ratio < 1.2f)
      iconSize *= ratio * 0.8333333f;
  }

  // One change frame drives both items: the current one grows while the previous one shrinks by
  // the same curve. At d = 4 both have e = 0.5 and a scale of 1.35; from d = 8 on they stay at 1.7
  // and 1.
  const int32_t d = CKestrune_Inventory::Now() - screen->m_iChangeFrame;
  float e = 0.0f;
  if (GetItem() == screen->m_iCurrent)
    e = PopCurve(d);
  else if (GetItem() == screen->m_iPrevious)
    e = d <= 0 ? 1.0f : 1.0f - PopCurve(d);
  const float f = 1.0f + 0.7f * e;

  if (e > 0.0f && Drawable(screen->m_spSelected))
    DrawImageScaled(scratch, m_Centre, 130.0f * s * f, 0.0f,
                    CDrawParams(DrawMode_Alpha, WhiteWithAlpha(e), screen->m_spSelected.get()));
  if (Drawable(screen->m_spShadow))
    DrawImageScaled(scratch, CVector2{m_Centre.x, m_Centre.y + 25.0f * f}, 70.0f * s * f, 0.0f,
                    CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, screen->m_spShadow.get()));
  if (hasImage)
    DrawImageScaled(scratch, CVector2{m_Centre.x, m_Centre.y - 7.0f * f}, f * iconSize, 0.0f,
                    CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, m_spImage.get()));
  // A single item carries no badge; LayoutItems passes 1 for entries whose number should not be
  // shown.
  if (m_iCount >= 2)
  {
    const CVector2 at{m_Centre.x + 28.0f * f, m_Centre.y + 18.0f * f};
    if (Drawable(screen->m_spCounter))
      DrawImageScaled(scratch, at, 50.0f * s * f, 0.0f, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, screen->m_spCounter.get()));
    if (CFontBase* font = BodyFont())
    {
      char text[16];
      const int length = snprintf(text, sizeof(text), "%i", m_iCount);
      const float scale = 0.8f * f * s;
      // The width is measured at the scale the text is drawn with, so half of it centres the
      // number on the badge.
      const float width = font->GetTextWidth(text, length, scale);
      font->DrawRun(scratch, text, length, CVector2{at.x - width * 0.5f, at.y - 19.0f * scale}, kInventoryCountColour,
                    DrawMode_Alpha, 0, scale);
    }
  }
}

// The screen.

CKestrune_Inventory::CKestrune_Inventory() { std::fill(std::begin(m_aiSlotBones), std::end(m_aiSlotBones), -1); }

int32_t CKestrune_Inventory::Now()
{
  // The application's frame counter, or the game's frame number when there is no application.
  // Fades, the queue and the pop all use this clock, while the item notice has its own, NoticeNow;
  // frames of the two must not be mixed.
  return g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : g_GameServices.m_iFrameNumber;
}

void CKestrune_Inventory::SetUp(CResourceHandler& handler)
{
  m_spSelected = GetImageResource(handler, "ingameui/inventory/selected", kInventoryLoadFlags);
  m_spArrow = GetImageResource(handler, "ingameui/inventory/arrow", kInventoryLoadFlags);
  m_spCounter = GetImageResource(handler, "ingameui/inventory/counter", kInventoryLoadFlags);
  m_spShadow = GetImageResource(handler, "ingameui/inventory/item_shadow", kInventoryLoadFlags);
  m_spBoard = GetAnimObjectRef(handler, "ingameui/inventory/inventory", kInventoryLoadFlags);
  // Points, bones and actions are cleared before the board is checked, so a repeated set-up does
  // not double the attach points and a failed one leaves no ids of an earlier board.
  m_Queue.m_lAttachPoints.clear();
  std::fill(std::begin(m_aiSlotBones), std::end(m_aiSlotBones), -1);
  m_iAppear = m_iDisappear = m_iHoldActive = m_iHoldInactive = -1;
  if (!m_spBoard || m_spBoard->GetLoadState() == kResourceFailed)
  {
    LogPrintF("UI animation '%s' is missing", 1, "ingameui/inventory/inventory");
    // Without a board the action ids stay -1 and SetHold and QueueOnce do nothing; the rest of the
    // screen can still open.
    m_spBoard.reset();
    return;
  }
  m_iAppear = m_spBoard->FindAction("appear", false);
  m_iDisappear = m_spBoard->FindAction("disappear", false);
  m_iHoldActive = m_spBoard->FindAction("hold_active", false);
  m_iHoldInactive = m_spBoard->FindAction("hold_inactive", false);
  for (int slot = 0; slot < kInventorySlots; ++slot)
  {
    // Bone names count from 1 while slots count from 0: slot 0 is "item_1".
    const std::string bone = "item_" + std::to_string(slot + 1);
    m_aiSlotBones[slot] = m_spBoard->FindBone(bone.c_str(), true);
    // One attach point per slot, in slot order.
    m_Queue.AddAttachPoint(m_aiSlotBones[slot]);
  }
}

void CKestrune_Inventory::ReleaseResources()
{
  // The state goes first, while the board its queue entries were made for is still held.
  Reset();
  m_spSelected.reset();
  m_spArrow.reset();
  m_spCounter.reset();
  m_spShadow.reset();
  m_spBoard.reset();
  m_Queue.m_lAttachPoints.clear();
  m_iAppear = m_iDisappear = m_iHoldActive = m_iHoldInactive = -1;
  std::fill(std::begin(m_aiSlotBones), std::end(m_aiSlotBones), -1);
}

void CKestrune_Inventory::Reset()
{
  // Only the state of one showing is dropped here. Pictures, action ids and slot bones from SetUp
  // stay, as Open calls this each time before it uses them.
  Clear();
  m_ScreenFade = CFixedFade();
  m_PanelFade = CFixedFade();
  m_Queue.Clear();
  m_iQueueEnd = 0;
  m_PanelImage.Release();
  m_lPanelImages.clear();
  m_iCurrent = 0;
  m_iPrevious = -1;
  m_iChangeFrame = 0;
  m_iScroll = 0;
  m_iScrollCount = 0;
  // No list index is -1, so the next visible panel is rendered anew.
  m_iPanelItem = -1;
  m_iPanelHeight = 0;
  m_iPass = 0;
  m_bOpen = false;
}

int32_t CKestrune_Inventory::GetFadeValue() const { return m_ScreenFade.GetValue(Now()); }

// Unlike IsActive this changes nothing and ignores the board's animation, so it can turn false
// while the board is still moving.
bool CKestrune_Inventory::IsShowing() const { return m_bOpen || GetFadeValue() > 0; }

void CKestrune_Inventory::PostSound(uint32_t event) const
{
  const CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : g_GameServices.m_pSound;
  // The event is dropped when there is no sound object or sound is switched off.
  if (sound && !sound->m_bSoundOff)
    AK::SoundEngine::PostEvent(event, kGlobalSoundObject);
}

void CKestrune_Inventory::SetHold(int32_t action, int32_t now)
{
  // A negative action means the board lacks it. The frame is widened to 64 bits before it is
  // multiplied into animation time, which would otherwise overflow on a long run.
  if (m_spBoard && action >= 0)
    m_Queue.SetHold(action, static_cast<int64_t>(now) * kAnimTickOne, 1.0f, kBlendTicks);
}

void CKestrune_Inventory::QueueOnce(int32_t action, int32_t now)
{
  if (!m_spBoard || action < 0)
    return;
  int32_t length = 0;
  m_Queue.PlayOnce(length, *m_spBoard, action, static_cast<int64_t>(now) * kAnimTickOne, kBlendTicks);
  // The end only moves later: with 140 stored, an action of 20 frames queued at 110 ends at 130
  // and leaves 140 in place.
  m_iQueueEnd = std::max(m_iQueueEnd, now + length);
}

void CKestrune_Inventory::Open(bool force)
{
  // The reset comes before the test for an empty list, so even an Open that is refused drops what
  // was showing. With force the screen opens without items.
  Reset();
  CItemList& items = GetItemList();
  if (items.m_lItems.empty() && !force)
    return;
  const int32_t now = Now();
  // The duration shrinks with the distance left, which keeps the speed constant: from a quarter
  // open, 15 x 3/4 gives 11 frames. The product is formed in 64 bits because the fade values are
  // fixed point.
  m_ScreenFade.Restart(now, kFixedOne,
                       static_cast<int32_t>(int64_t{kOpenFrames} * (kFixedOne - m_ScreenFade.GetValue(now)) / kFixedOne));
  m_PanelFade.Restart(now, kFixedOne,
                      static_cast<int32_t>(int64_t{kPanelOpenFrames} * (kFixedOne - m_PanelFade.GetValue(now)) / kFixedOne));

  // Back and the inventory button both close the screen. The prompts hand this object to the
  // static callbacks as their untyped argument.
  for (const int32_t action : {ACTION_BACK, ACTION_INVENTORY})
    AddButtonPrompt(CSystemButton{"", SystemButton_InputOnly, action, this, &CKestrune_Inventory::OnClosePrompt});
  AddButtonPrompt(CSystemButton{"", SystemButton_InputOnly, ACTION_MAP, this, &CKestrune_Inventory::OnMapPrompt});

  SetHold(m_iHoldActive, now);
  QueueOnce(m_iAppear, now);

  const int32_t noticeNow = NoticeNow();
  // A recent notice opens the screen on the item it announced. This has to be read before the
  // notice is shortened below, since that rewrites its start frame.
  const bool fresh = items.m_iNoticeStart != 0 && noticeNow - items.m_iNoticeStart < kInventoryFreshNoticeFrames;
  m_iCurrent = fresh ? std::max(items.m_iNoticeItem, 0) : 0;
  m_iScroll = 0;
  // A result above 12 means the current item lies below the window, and the first layout made no
  // child for it. Position 13 scrolls by (13 - 13) / 3 + 1 = 1 row and 16 by 2; either way the
  // item then has p = 9, the start of the fourth row. The second layout builds the children for
  // that scroll.
  const int32_t position = LayoutItems();
  if (position > 12)
  {
    m_iScroll += (position - 13) / 3 + 1;
    LayoutItems();
  }

  // The corner notice and the area banner make way for the screen.
  if (items.m_iNoticeStart != 0)
  {
    // During the fade-in the age jumps to u / 2 frames before the fresh limit, so a notice that
    // has barely appeared is also gone sooner: u = 20 leaves 10 frames. A fully shown notice goes
    // to the start of its fade-out, and one already fading out is left to finish.
    const int32_t u = noticeNow - items.m_iNoticeStart;
    if (u >= 0 && u < kNoticeFadeIn)
      items.m_iNoticeStart = noticeNow - kInventoryFreshNoticeFrames + u / 2;
    else if (u >= kNoticeFadeIn && u < kNoticeFadeOut)
      items.m_iNoticeStart = noticeNow - kNoticeFadeOut;
  }
  GetHud().m_Banner.CutShort(now);

  PostSound(kInventoryOpenSound);
  m_bOpen = true;
  // Focus needs the tree: the screen joins the UI root when it is not in it.
  CKestrune_UI& ui = GetKestruneUI();
  // The pointer given to the tree has a deleter that does nothing: the tree never destroys the
  // screen, which must therefore outlive its place there. The check keeps a reopened screen from
  // being added twice.
  if (!ui.HasChild(this))
    ui.AddChild(std::shared_ptr<CUIControl>(this, NoOp_sptr_Deleter()));
  SetFocus();
}

void CKestrune_Inventory::Close()
{
  ClearButtonPrompts();
  const int32_t now = Now();
  // The fades run down from the value reached, so closing a half-open screen takes 15 / 2 = 7
  // frames. The children are kept, as the items are still drawn while the board disappears.
  m_ScreenFade.Restart(now, 0, static_cast<int32_t>(int64_t{kCloseFrames} * m_ScreenFade.GetValue(now) / kFixedOne));
  m_PanelFade.Restart(now, 0, static_cast<int32_t>(int64_t{kCloseFrames} * m_PanelFade.GetValue(now) / kFixedOne));
  SetHold(m_iHoldInactive, now);
  QueueOnce(m_iDisappear, now);

  CKestrune_Bo& hero = GetGameState().m_Hero;
  // Only a hero who is still in the inventory state is released; if something else has changed his
  // state meanwhile, it is not overwritten.
  if (hero.m_iState == CKestrune_Bo::State_Inventory)
  {
    int32_t length = 0;
    hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_CloseInventory], kBlendTicks, kBlendTicks);
    if (CObject_Ball* ball = CKestrune_Bo::GetMainBall())
      hero.EnterWalk(*ball);
    else
      // Without a ball to walk on he waits inside, as after the telescope.
      hero.m_iState = CKestrune_Bo::State_Inside;
  }

  PostSound(kInventoryCloseSound);
  // From here IsActive depends on the queue and the fade alone.
  m_bOpen = false;
  // A screen outside a tree has no root, and focus held by another control is left alone.
  if (CUIRoot* root = GetRoot())
  {
    if (HasFocus())
      root->ClearFocus();
  }
}

void CKestrune_Inventory::CloseToMap()
{
  // The inventory closes in either case; without the map ability no map follows.
  Close();
  if ((GetAbilityMask() & kInventoryMapAbility) == 0)
    return;
  CKestrune_UI::ToggleMap();
}

void CKestrune_Inventory::OnClosePrompt(void* screen, int32_t)
{
  // The cast from void* is valid because Open registers the prompts with a pointer of exactly this
  // type.
  if (auto* inventory = static_cast<CKestrune_Inventory*>(screen))
    inventory->Close();
}

void CKestrune_Inventory::OnMapPrompt(void* screen, int32_t)
{
  if (auto* inventory = static_cast<CKestrune_Inventory*>(screen))
    inventory->CloseToMap();
}

bool CKestrune_Inventory::IsActive()
{
  if (m_bOpen)
    return true;
  const int32_t now = Now();
  // This query has a side effect: the first call after the closing animation and fade have ended
  // resets the screen. Calling it earlier is harmless to the animation, as both must be over.
  if (!IsQueueFinished(now) || m_ScreenFade.GetValue(now) > 0)
    return true;
  // Once: a closed screen that was reset has nothing left to drop.
  if (!m_Queue.m_lEntries.empty() || !m_lChildren.empty() || m_PanelImage.IsCreated())
    Reset();
  return false;
}

int32_t CKestrune_Inventory::LayoutItems()
{
  // The children are rebuilt from the list each time, so pointers from FindItemChild do not
  // survive a layout. The new ones have no position until PlaceItems has run. The result is the
  // current item's place in the scrolling part, counted from 1 at the window's top, or 0 if it has
  // a fixed slot or is not in the list.
  m_lChildren.clear();
  m_iScrollCount = 0;
  int32_t fixedTaken = 0;
  int32_t result = 0;
  const std::vector<CItemEntry>& items = GetItemList().m_lItems;
  for (int32_t j = 0; j < static_cast<int32_t>(items.size()); ++j)
  {
    const CItemEntry& item = items[static_cast<size_t>(j)];
    int32_t count = item.m_iCount;
    int32_t slot = -1;
    // Fixed slots are handed out in list order. Once they are used up, further fixed names fall
    // through to the scrolling part.
    if (IsInventoryFixedName(item.m_sName) && fixedTaken < kInventoryFixedSlots)
    {
      slot = InventoryFixedSlot(fixedTaken++);
      if (item.m_sName == "wallet")
        count = 1;
    }
    else
    {
      // The sizeof less one leaves out the terminating zero, so only the prefix itself is
      // compared.
      if (item.m_sName.compare(0, sizeof(kPowerUpPrefix) - 1, kPowerUpPrefix) == 0)
        count = 1;
      // The place relative to the window's first row: with one row scrolled away, the first three
      // items get -3 to -1 and the fourth gets 0.
      const int32_t p = m_iScrollCount - 3 * m_iScroll;
      ++m_iScrollCount;
      // Count and result are taken before the window test, because Open needs the place of an item
      // that is not visible and MaxScroll must allow for hidden ones.
      if (j == m_iCurrent)
        result = p + 1;
      if (p < 0 || p >= kInventoryScrollSlots)
        continue;
      slot = InventoryScrollSlot(p);
    }
    AddChild(CUI_InventoryItem::Create(j, item.m_spImage, m_aiSlotBones[slot], count));
  }
  return result;
}

CUI_InventoryItem* CKestrune_Inventory::FindItemChild(int32_t item) const
{
  for (const std::shared_ptr<CUIControl>& child : m_lChildren)
  {
    auto* entry = dynamic_cast<CUI_InventoryItem*>(child.get());
    if (entry && entry->GetItem() == item)
      return entry;
  }
  // Null also for an item that exists but is scrolled out of the window.
  return nullptr;
}

void CKestrune_Inventory::Scroll(int32_t rows)
{
  // The range is not checked here; OnButtonDown tests it first. The selection stays on its item
  // even when that leaves the window.
  m_iScroll += rows;
  LayoutItems();
}

void CKestrune_Inventory::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  struct Direction
  {
    uint32_t m_uBit;
    float m_fX, m_fY;
  };
  static const Direction kDirections[] = {
      {kUIButton_Up, 0.0f, -1.0f}, {kUIButton_Right, 1.0f, 0.0f}, {kUIButton_Down, 0.0f, 1.0f}, {kUIButton_Left, -1.0f, 0.0f}};
  for (const Direction& direction : kDirections)
  {
    // Several buttons may be down in one call; they are handled in table order, each starting from
    // the item the one before selected.
    if ((buttons & direction.m_uBit) == 0)
      continue;
    // A neighbour wins over scrolling. If there is none, or the current item has no child because
    // it is scrolled away, up and down move the window by a row instead; left and right then do
    // nothing.
    const CUI_InventoryItem* from = FindItemChild(m_iCurrent);
    const auto* to = from ? dynamic_cast<const CUI_InventoryItem*>(from->FindNeighbour(direction.m_fX, direction.m_fY))
                          : nullptr;
    if (to)
    {
      m_iPrevious = m_iCurrent;
      m_iCurrent = to->GetItem();
      m_iChangeFrame = Now();
      PostSound(kInventoryMoveSound);
    }
    else if (direction.m_uBit == kUIButton_Up && m_iScroll >= 1)
      Scroll(-1);
    else if (direction.m_uBit == kUIButton_Down && m_iScroll < MaxScroll())
      Scroll(1);
  }
}

void CKestrune_Inventory::OnKeyDown(uint8_t key, int32_t, const CInputEvent&) { ForwardKeyAsButton(key); }

void CKestrune_Inventory::RenderPanel(std::vector<CImageD3D*>& scratch)
{
  const std::vector<CItemEntry>& items = GetItemList().m_lItems;
  // The size is read while the screen is still the render target; further down the panel image
  // takes its place.
  const CIntPoint size = TargetSize();
  if (m_iCurrent < 0 || m_iCurrent >= static_cast<int32_t>(items.size()) || size.y <= 0)
    return;
  const CItemEntry& item = items[static_cast<size_t>(m_iCurrent)];
  const float s = static_cast<float>(size.y) / 1080.0f;
  const int width = RoundHalfAway(800.0f * s);
  int height = RoundHalfAway(300.0f * s);

  const CLocalization* localization = GetSignLocalization();
  // An item's own key wins; otherwise it is built from the name, as "items/wallet_desc" for
  // "wallet".
  const std::string key = item.m_sDescKey.empty() ? "items/" + item.m_sName + "_desc" : item.m_sDescKey;
  const std::string description =
      SubstituteTextVariables(localization ? localization->GetText(kTextDialog, key.c_str()) : "");
  const std::string titleKey = "items/" + item.m_sName + "_name";
  const char* title = localization ? localization->GetText(kTextDialog, titleKey.c_str()) : "";

  // The segments are slices of the description, which lives until the end.
  CFontFormatter formatter;
  const float scale = 1.5f * s;
  m_lPanelImages.clear();
  // The wrap width leaves the 50 units on each side that the text is drawn with below: 700 of 800
  // at a height of 1080.
  LayoutGameText(&m_lPanelImages, formatter, description.c_str(), width - RoundHalfAway(100.0f * s), scale);
  float textHeight = 0.0f;
  const CFontBase* font = GetFormattedTextFont();
  // The text reaches from the top to the last segment's line plus one line height. The index is
  // limited to kMaxSegments - 1, so it stays inside the array whatever the count says.
  if (formatter.m_iCount > 0 && font)
    textHeight = static_cast<float>(font->m_iLineHeight) * formatter.m_fScale +
                 formatter.m_aSegments[std::min(formatter.m_iCount, CFontFormatter::kMaxSegments) - 1].m_fY;
  // The panel grows only for long texts: at a height of 1080, 165 of text still fit the 300, while
  // 200 make it 335.
  height = std::max(height, RoundHalfAway(135.0f * s + textHeight));

  // The panel is drawn into the image first and the description on top of it. Push and pop must
  // stay paired, or later drawing would land in the panel.
  DrawTextPanel(scratch, width, height, title, m_PanelImage);
  PushRenderTarget(&m_PanelImage);
  DrawFormattedText(scratch, formatter, 50.0f * s, 70.0f * s, static_cast<float>(width) - 50.0f * s,
                    70.0f * s + textHeight, 0, -1, 0.0f, scale);
  PopRenderTarget();
  // Item and screen height are what Render compares to decide whether this image can be used
  // again.
  m_iPanelItem = m_iCurrent;
  m_iPanelHeight = size.y;
}

void CKestrune_Inventory::PlaceItems(float s)
{
  const int side = RoundHalfAway(100.0f * s);
  for (const std::shared_ptr<CUIControl>& child : m_lChildren)
  {
    auto* item = dynamic_cast<CUI_InventoryItem*>(child.get());
    if (!item)
      continue;
    for (const CAnimAttachPoint& point : m_Queue.m_lAttachPoints)
    {
      // Item and attach point are matched by bone. A point that is not valid is passed over, and
      // the item then keeps its last centre and rectangle.
      if (point.m_iBone != item->m_iSlotBone || !point.m_bValid)
        continue;
      item->m_Centre = point.m_Position;
      // The rectangle is a square around the bone: with a side of 100 and x = 400 it spans 350 to
      // 450.
      const int left = RoundHalfAway(point.m_Position.x) - side / 2;
      const int top = RoundHalfAway(point.m_Position.y) - side / 2;
      item->m_Rect = CIntRect{left, top, left + side, top + side};
      break;
    }
  }
}

void CKestrune_Inventory::Render(std::vector<CImageD3D*>& scratch)
{
  if (!IsActive())
  {
    Clear();
    return;
  }
  const CIntPoint size = TargetSize();
  if (size.x <= 0 || size.y <= 0)
    return;
  const float W = static_cast<float>(size.x), H = static_cast<float>(size.y);
  const float s = H / 1080.0f;
  const int32_t now = Now();

  // The panel slides in from the right.
  const float p = static_cast<float>(m_PanelFade.GetValue(now)) / static_cast<float>(kFixedOne);
  const float e = 3.0f * p * p - 2.0f * p * p * p;
  const bool hasCurrent = m_iCurrent >= 0 && m_iCurrent < static_cast<int32_t>(GetItemList().m_lItems.size());
  if (hasCurrent && e != 0.0f)
  {
    // Text layout is done only when the item or the screen height changed or the image is gone;
    // otherwise the stored panel is just moved.
    if (m_iPanelItem != m_iCurrent || !m_PanelImage.IsCreated() || m_iPanelHeight != size.y)
      RenderPanel(scratch);
    if (m_PanelImage.IsCreated())
    {
      const float w = static_cast<float>(m_PanelImage.m_iWidth), h = static_cast<float>(m_PanelImage.m_iHeight);
      // On a screen of 1920 by 1080 a panel 800 wide slides from about 1923, just outside the
      // right edge, to 1040.
      const float left = (1.0f - e) * 0.46f * W + 0.75f * W - w * 0.5f;
      // The top is fixed at a height, so a taller panel grows downward.
      const float top = 0.225f * H - 150.0f * s;
      DrawImageRect(scratch, CRectF{left, top, left + w, top + h}, CRectF{0.0f, 0.0f, w, h},
                    CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, &m_PanelImage));
    }
  }

  // The board, and the items where its slot bones are.
  if (m_spBoard && !m_Queue.m_lEntries.empty())
    DrawAnimObject(m_Queue, scratch, *m_spBoard, CPosAngle{0.27f * W, 0.605f * H, 0.0f}, 0.7f * H,
                   static_cast<int64_t>(now) * kAnimTickOne, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), false);
  // This has to follow the board, so that the items take the slot positions of this frame and not
  // of the last.
  PlaceItems(s);

  if (m_iScrollCount > kInventoryScrollSlots && IsQueueFinished(now) && m_ScreenFade.GetValue(now) == kFixedOne &&
      Drawable(m_spArrow))
  {
    const CDrawParams params(DrawMode_Alpha, 0xFFFFFFFFu, m_spArrow.get());
    // The arrows wait until the screen is at rest and each shows only if there is a row to scroll
    // to; the lower one is the same picture turned by half a circle.
    if (m_iScroll > 0)
      DrawImage(scratch, CVector2{0.21f * W, 0.35f * H}, params, CVector2{s, s}, 0.0f);
    if (m_iScroll < MaxScroll())
      DrawImage(scratch, CVector2{0.21f * W, 0.85f * H}, params, CVector2{s, s}, kPi);
  }

  // The current item last, over its neighbours.
  for (m_iPass = 0; m_iPass < 2; ++m_iPass)
  {
    for (const std::shared_ptr<CUIControl>& child : m_lChildren)
    {
      const auto* item = dynamic_cast<const CUI_InventoryItem*>(child.get());
      // Pass 0 takes the items that are not current, pass 1 the current one, so its enlarged
      // picture is not covered.
      if (item && (item->GetItem() == m_iCurrent) == (m_iPass == 1))
        child->Render(scratch);
    }
  }
  m_iPass = 0;
}
