#pragma once
// The player's items: ordinary items, the abilities ("abilities/..."), the
// power-ups ("powerups/...") and the wallet, each with a count, an image and
// a description key. From them come the ability mask and the ownership flags
// the game reads, the "onunlock_" outputs of a new ability, the wallet's
// picture and achievement and the award for the core abilities. The list
// also owns the item notice, the corner display of the last gained item
// (drawn by Kestrune_ItemNotice.cpp). A member of the save state, saved as
// "_global"."items"; main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Matrix.h"

class CImageD3D;
class CSerializer;

// The ability table: row i is bit i of the ability mask.
constexpr int32_t kAbilityCount = 12;
extern const char* const kAbilityNames[kAbilityCount];
// The row whose name equals the text ignoring case, or -1.
int32_t FindAbilityIndex(const char* name);
// The item of row i: "abilities/" + name, for the last row "powerups/" + name.
std::string AbilityItemName(int32_t index);

// The core abilities whose set awards "abilities_all": map, partyhorn,
// slug_upgrade, kickback, dive_speed, hook and speed.
constexpr uint32_t kAbilityMaskAll = 0x1DB;
constexpr int32_t kAchievementWallet = 28;
constexpr int32_t kAchievementAbilitiesAll = 30;
// A wallet of this many shows the full upgrade's picture.
constexpr int32_t kWalletMaxUpgrade = 10;
constexpr int32_t kItemNoticeFrames = 480;
// Posted when the flying icon of the notice lands.
constexpr uint32_t kItemNoticeSound = 0x9868D5AAu;
// The game's placeholder picture: an item without a name shows it, and so
// does an item pickup without a loaded picture in the grey-box view.
constexpr char kPlaceholderItemImage[] = "objects/item_placeholder";

class CItemList
{
public:
  struct CItem
  {
    std::string m_sName;
    // The image's resource name ("items/" + name, or the wallet's upgrade).
    std::string m_sImage;
    std::shared_ptr<CImageD3D> m_spImage; // null without a resource handler
    int32_t m_iCount = 0;
    std::string m_sDescKey; // empty: the default key
  };

  // The first item of exactly this name (null: the empty name), or null.
  CItem* Find(const char* name);
  const CItem* Find(const char* name) const;
  // Its index, or -1.
  int32_t FindIndex(const char* name) const;
  // One more of the item (count more); a new ability fires "onunlock_" +
  // its row's name on the ability handlers of the active level.
  void Add(const char* name, int32_t count = 1);
  // One less of the item; the last one takes the item out. False when the
  // list has none.
  bool Remove(const char* name);
  // Takes the item out whatever its count.
  void RemoveAt(int32_t index);
  // Adds the row's item when it is not owned, or takes one away when it is.
  void SetAbility(int32_t row, bool on);
  // SetAbility of the row named without regard to case; an unknown name is
  // reported as "Scripterror: Unknown ability %s".
  void SetAbilityByName(const char* name, bool on);
  // The mask, the flags, the wallet count and the skvader level from the
  // items; awards "abilities_all" once the core abilities are all owned.
  void Refresh();
  // After a restore: every item's image again, then Refresh.
  void RebuildAfterRestore();
  // Lets go of every image before the renderer goes.
  void ReleaseImages();
  // The wallet's picture at ten and its achievement progress.
  void ApplyWalletRule(CItem& item);

  // The most fruit the wallet holds.
  int32_t GetWalletCapacity() const { return 100 + 50 * m_iWalletCount; }

  // The notice (frames are the application's frame counter).
  bool IsNoticeVisible(int32_t frame) const;
  // 0 to 255: fading in over 30 frames, out over the last 14.
  float GetNoticeOpacity(int32_t frame) const;
  // Shows the notice again without a flash.
  void RestartNotice(int32_t frame);
  // The icon flies to the corner from the world position (pixels).
  void StartNoticeFlight(const CVector2& origin, int32_t frame);
  // Draws the notice on the current render target.
  void DrawNotice(std::vector<CImageD3D*>& scratch);

  std::vector<CItem> m_lItems; // in the order first gained
  uint32_t m_uAbilityMask = 0;
  bool m_bHasSpeed = false;
  bool m_bHasJungleTracker = false;
  bool m_bHasSpringsTracker = false;
  bool m_bHasCavesTracker = false;
  bool m_bHasPeakTracker = false;
  bool m_bHasScarabTracker = false;
  bool m_bHasTreasureMap = false;
  bool m_bHasMailbag = false;
  bool m_bHasKickback = false;
  int32_t m_iWalletCount = 0;
  int32_t m_iSkvaderLevel = 0;
  CVector2 m_NoticeOrigin{0.0f, 0.0f}; // world pixels
  int32_t m_iNoticeStart = 0;          // 0: no notice
  int32_t m_iNoticeFlyStart = 0;
  int32_t m_iNoticeItem = -1;
  bool m_bNoticeAlert = false;
};

using CItemEntry = CItemList::CItem;

// The running game's list (the save state's).
CItemList& GetItemList();
// The mask the game reads for its abilities.
inline uint32_t GetAbilityMask() { return GetItemList().m_uAbilityMask; }
// The running game's wallet capacity: 100 + 50 x wallets.
inline int32_t GetWalletCapacity() { return GetItemList().GetWalletCapacity(); }
// An item of the name and count with its image, as a read save makes it.
CItemEntry MakeItemEntry(const std::string& name, int32_t count);
// The notice's start after a restart at the frame.
int32_t RestartNoticeStamp(int32_t stamp, int32_t frame);
// The notice's own pictures go (Kestrune_ItemNotice.cpp).
void ReleaseItemNoticeArt();
// The member "items" of the save record in every serializer mode.
void SerializeItems(CSerializer& s, CItemList& items);
