// The item pickup and the collectible. Use presses come from the game step,
// outside the physics step, so they may add loot bubbles; contact begin and
// end only move the use focus.
#include "Objects/Kestrune_ObjectPickupItem.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/System.h"

namespace
{
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kItemImageFlags = 0x10200;
constexpr float kPlaceholderScale = 1.25f;
constexpr uint32_t kAnimLoadFlags = 0x10200;
constexpr AkGameObjectID kGlobalSoundObject = 1;
constexpr int32_t kItemFocusFadeIn = 6;
constexpr int32_t kItemFocusFadeOut = 12;
constexpr int32_t kCollectibleBlendTicks = 10;
constexpr float kCollectibleAnimScale = 200.0f;
constexpr float kCollectibleAnimDrop = 42.0f;
// Packed like GetLayerKey: the draw layer in the upper bits, 0x80FF below, so 32 << 16 | 0x80FF
// gives 0x2080FF.
constexpr int32_t kCollectibleFxLayerKey = 0x2080FF; // draw layer 32
constexpr char kAbilityPrefix[] = "abilities/";
constexpr char kPowerUpPrefix[] = "powerups/";
// The complete list for the power-up prefix: a new power-up has to be entered here too, or
// AddPickedItem reports it as unknown when it is taken.
const char* const kKnownPowerUps[] = {"powerups/powerup", "powerups/skvader_1", "powerups/skvader_2"};

// With a start position of 0, rfind can match at the front alone, so the rest of the text is not
// searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Besides a null image this refuses a zero size, which lets the item's Draw divide by the image
// width.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// Null without a current level, so a caller comparing against it must rule out a null object of
// its own first.
CObject* CurrentMainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

bool IsLevelCurrent(const CObject& object) { return object.m_pLevel && object.m_pLevel->m_iActivityState == kLevelCurrent; }

// The qualified call binds to CObject's own GetPosition, so an override in the object's class is
// passed over; the placed coordinates are the starting value.
CVector2 PointOf(const CObject& object)
{
  CVector2 at{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
  object.CObject::GetPosition(at, at);
  return at;
}

// A loot bubble added to the level as a run-time object.
CObject_Bubble* AddLootBubble(CLevel* level)
{
  if (!level)
    return nullptr;
  std::shared_ptr<CObject> object = CreateObjectById(kKindLootBubble, level);
  // A failed creation and an object of another class both end as null here, since dynamic_cast
  // passes null through.
  auto* bubble = dynamic_cast<CObject_Bubble*>(object.get());
  if (!bubble)
    return nullptr;
  // The local shared_ptr ends with this function, so the raw pointer handed back relies on the
  // level holding its own reference.
  level->AddRuntimeObject(object, false);
  return bubble;
}

// An empty name gives 0 instead of the hash of an empty string.
uint32_t SoundId(const std::string& name) { return name.empty() ? 0 : AK::SoundEngine::GetIDFromString(name.c_str()); }

void PostGlobalSound(uint32_t id)
{
  const CSound_Wwise* sound = g_GameServices.m_pSound;
  if (sound && !sound->m_bSoundOff)
    AK::SoundEngine::PostEvent(id, kGlobalSoundObject);
}

void PulseAndSway(float& scale, float& angle)
{
  // The clock is fixed point with 32 fractional bits. The remainder is taken in double before
  // narrowing to float, so the motion stays smooth however large the clock grows. The scale swings
  // between 0.94 and 1.02 over 71 units, the angle by 0.1 radians either way over 250; at clock
  // 17.75 the sine is 1 and the scale 1.02.
  const double clock = static_cast<double>(GetGameState().m_iGameClock) / 4294967296.0;
  scale = 0.98f + 0.04f * std::sin(kTwoPi * static_cast<float>(std::fmod(clock, 71.0)) / 71.0f);
  angle = 0.1f * std::sin(kTwoPi * static_cast<float>(std::fmod(clock, 250.0)) / 250.0f);
}

bool EditModeShowsAll(const CDrawContext& context) { return context.m_iViewMode == 2 || context.m_iViewMode == 3; }

// The one-line dialog of a pickup, shown whole at once.
void StartObjectDialog(CObject& speaker, const std::string& name)
{
  // The pickup is passed as the speaker, which is what IsDialogSpeaker and the OnLevelLeave
  // methods compare with later.
  CKestrune_UI& ui = GetKestruneUI();
  ui.BeginDialog();
  ui.m_Dialog.Start(&speaker, &speaker, name.c_str());
  ui.m_Dialog.PlayLine(1, true);
}

bool HasEnglishDialogLine(const std::string& key)
{
  // The English table decides whether a line exists, so the answer does not change with the
  // language being played. Without localization or without that table there is no line, and the
  // pickup is taken silently.
  const CLocalization* localization = GetSignLocalization();
  const CStringTableRes* table = localization ? localization->m_aspEnglish[kTextDialog].get() : nullptr;
  return table && table->m_Table.FindIndex(key.c_str()) >= 0;
}
} // namespace

// Only the two prefixed families are checked against lists: "powerups/powerup" passes,
// "powerups/other" does not. Any other name is accepted unchecked unless it is empty or ends in a
// slash, so a misspelt plain item name still counts as known.
bool IsKnownItemName(const std::string& name)
{
  if (name.empty())
    return false;
  if (StartsWith(name, kAbilityPrefix))
  {
    for (int32_t i = 0; i < kAbilityCount; ++i)
    {
      // Table entries without the ability prefix are skipped, so a name counts only if its own
      // entry carries the prefix.
      if (StartsWith(AbilityItemName(i), kAbilityPrefix) && AbilityItemName(i) == name)
        return true;
    }
    return false;
  }
  if (StartsWith(name, kPowerUpPrefix))
    return std::find(std::begin(kKnownPowerUps), std::end(kKnownPowerUps), name) != std::end(kKnownPowerUps);
  return name.size() > 0 && name.back() != '/';
}

// An unknown name is reported but still added, so a level with a wrong name keeps working; only an
// empty name adds nothing.
void AddPickedItem(const std::string& name)
{
  if (name.empty())
  {
    CKestrune::ShowError("Item pickup without an item name: nothing was added.");
    return;
  }
  CItemList& items = GetItemList();
  const bool known = IsKnownItemName(name);
  if (!known)
    CKestrune::ShowError("'%s' is no item, power-up or ability name; taken as an item.", name.c_str());
  items.Add(name.c_str());
}

// ---------------------------------------------------------------------------
// Item

void CObject_Pickup_Item::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Groupable.Serialize(s);
  // The key is stored inverted: "spawned" true leaves m_iInitialDisabled at 0.
  PropInvertedBool(s, "spawned", &m_iInitialDisabled, true);
  // Until a saved state says otherwise, the saved presence is the initial one.
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary)
    m_bSpawnedFromSave = m_iInitialDisabled == 0;
  PropBool(s, "spawn_in_bubble", &m_bSpawnInBubble, false);
  PropBool(s, "spawn_anim", &m_bHopEnabled, true);
  PropBool(s, "save_spawned", &m_bSaveSpawned, false);
  if (CPropertyEntry* row = PropString(s, "item", &m_sItem, ""))
    row->m_iKind = 15; // the item picker
  PropFx(s, "fx_glow", &m_GlowFx, "_general/item_glow");
  PropBool(s, "remove_on_pickup", &m_bRemoveOnPickup, false);
  PropBool(s, "remove_on_land", &m_bRemoveOnLand, false);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  PropSoundEvent(s, "sound_spawn", &m_sSoundSpawn, "obj_item_spawn");
  PropSoundEvent(s, "sound_land", &m_sSoundLand, "obj_item_land");
  PropSoundEvent(s, "sound_pickup", &m_sSoundPickup, "obj_item_pickup");
}

// Depends on Serialize having run before it, because both the "save_spawned" switch and the
// authored presence given as the last argument are read there. Without the switch nothing is saved
// and the item starts as authored each time.
void CObject_Pickup_Item::SerializeSaveState(CSerializer& s)
{
  if (!m_bSaveSpawned)
    return;
  s.SerializeByte("spawned_from_save", &m_bSpawnedFromSave, m_iInitialDisabled == 0);
}

namespace
{
// A location that has given its placed item keeps the object away, whether
// it starts present or comes back through its saved state.
bool IsSpentLocation(const CObject& object)
{
  // An object that is no randomizer location has no entry and is never spent.
  const CRandomizerLocation* location = GetRandomizer().FindLocationOf(object);
  return location && (location->m_bCollected || location->m_bRevealed);
}

// What the item shows: a randomized location shows the item it gives, not
// its own; loot and the wickerling come in their own bubbles instead.
const std::string& ShownItem(const CObject& object, const std::string& own)
{
  // Returns a reference either to the caller's string or into the location, so it must not be kept
  // beyond the life of either. Create uses it at once to build the image path.
  const CRandomizerLocation* location = GetRandomizer().FindLocationOf(object);
  if (!location || location->m_sPlacedItem.empty() || location->m_sPlacedItem == "wickerling" ||
      FindLootType(location->m_sPlacedItem.c_str()))
    return own;
  return location->m_sPlacedItem;
}
} // namespace

// Settles first whether the item exists at all, then loads its looks, then gives it a bubble or a
// body. The two early returns leave it absent, with neither image nor body.
void CObject_Pickup_Item::Create()
{
  if (IsSpentLocation(*this))
  {
    m_iDisabled = 1;
    return;
  }
  // Asked only for an item authored as present; a true answer means the randomizer has dealt with
  // the location, so the item itself stays away.
  if (m_iInitialDisabled == 0 && GetRandomizer().OnPickupCollected(*this, nullptr))
  {
    m_iDisabled = 1;
    return;
  }
  // The authored presence is kept aside while the saved one takes its place for the rest of
  // Create, and is put back at the end. With "spawned" true and a saved state of not spawned, the
  // field goes 0, 1, 0; without the restore the saved value would pass for the authored one.
  const int32_t initial = m_iInitialDisabled;
  if (m_bSaveSpawned)
    m_iInitialDisabled = m_bSpawnedFromSave ? 0 : 1;
  m_spImage.reset();
  const std::string& shown = ShownItem(*this, m_sItem);
  if (!shown.empty() && g_GameServices.m_pResourceHandler)
    m_spImage = GetImageResource(*g_GameServices.m_pResourceHandler, ("items/" + shown).c_str(), kItemImageFlags);
  // The seed mixes id and tick so that items created in the same tick do not glow in step. The sum
  // is unsigned, so it may wrap.
  m_Glow.Init(m_GlowFx.m_spFx.get(), static_cast<uint32_t>(m_iId) + static_cast<uint32_t>(GetGameState().m_iTickCounter),
              g_GameServices.m_pResourceHandler);
  m_bGlowStarted = false;
  if (m_bSpawnInBubble)
  {
    // An item in a bubble gets no body here and stays absent itself: the bubble stands in for it.
    // It must be marked absent before Spawn is called, since Spawn refuses a present pickup. The
    // null sender makes the bubble appear in place instead of flying in.
    m_iSpawnTick = 0;
    m_SpawnOrigin = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
    m_iDisabled = 1;
    if (m_iInitialDisabled == 0)
      Spawn(nullptr, 0);
  }
  else
    CreateBody();
  m_iInitialDisabled = initial;
}

// True means the item itself is to appear; m_iDisabled is not cleared here. In the bubble case the
// result is false even when a bubble was added, because the item object stays absent while the
// bubble carries it. Both ways record the spawn for the saved state.
bool CObject_Pickup_Item::Spawn(CObject* sender, uint64_t)
{
  if (IsPresent())
    return false;
  if (!m_bSpawnInBubble)
  {
    if (IsLevelCurrent(*this))
      PostBallSound(*this, kItemSoundSpawn);
    if (m_Glow.m_pFx)
      m_Glow.Start(GetGameState().GetGameClockFrames(), this, m_pLevel && m_pLevel->IsRunning());
    m_bGlowStarted = true;
    m_bSpawnedFromSave = true;
    return true;
  }
  if (CObject_Bubble* bubble = AddLootBubble(m_pLevel))
  {
    const CVector2 here{static_cast<float>(m_iX), static_cast<float>(m_iY)};
    // The flight needs a sender to start from and "spawn_anim" switched on; otherwise the bubble
    // is placed at the destination.
    if (sender && m_bHopEnabled)
      bubble->Launch(this, kBubbleKindItem, PointOf(*sender), here, 0, SoundId(m_sSoundSpawn), SoundId(m_sSoundLand));
    else
      bubble->Place(this, kBubbleKindItem, here, 0);
  }
  m_bSpawnedFromSave = true;
  return false;
}

// Touching does not take the item: it only offers it to the use focus, and the taking follows in
// OnUsePress. The contact may be null, because Land calls this directly.
void CObject_Pickup_Item::BeginContact(CObject* other, b2Contact* contact)
{
  if (IsPresent() && other && other == CurrentMainBall())
  {
    GetGameState().m_UseFocus.Set(this, 0, kItemFocusFadeIn, kItemFocusFadeOut, UseSide_Any);
    return;
  }
  if (contact)
    contact->SetEnabled(false);
}

void CObject_Pickup_Item::EndContact(CObject*, b2Contact*) { GetGameState().m_UseFocus.Clear(this); }

// The speaker pointer alone is not enough: the UI must also be in a non-zero state for the dialog
// to count as running.
bool CObject_Pickup_Item::IsDialogSpeaker() const
{
  const CKestrune_UI& ui = GetKestruneUI();
  return ui.m_iState != 0 && ui.m_Dialog.m_pSpeaker == this;
}

void CObject_Pickup_Item::OnUsePress()
{
  // The focus may outlast the item for a fade; an absent item is not taken.
  if (!IsPresent())
    return;
  CObject* ball = CurrentMainBall();
  if (!Collect(ball, 0, 0))
    return;
  // The item is marked absent before any output fires, so level logic answering "onpickup" can
  // spawn it again without that being overwritten here.
  m_iDisabled = 1;
  m_iTakenTick = GetGameState().m_iTickCounter;
  m_bSpawnedFromSave = false;
  GetGameState().m_UseFocus.Clear(this);
  // When Collect has opened a dialog with this item as speaker, the outputs are not fired here;
  // the taking is reported when the dialog ends.
  if (IsDialogSpeaker())
    return;
  FireOutput("onpickup", WordOfObject(ball), 0, this);
  CGroupable::FireOnPickupGroup(*this, WordOfObject(ball), 0);
}

// Hands out the item and its effects but does not mark it absent, which OnUsePress does after a
// true result. An item with "remove_on_land" cannot be taken at all.
bool CObject_Pickup_Item::Collect(CObject* collector, uint64_t, uint64_t)
{
  // The null test matters: without a current level CurrentMainBall is null too, and the comparison
  // alone would let a null collector through.
  if (!collector || collector != CurrentMainBall() || m_bRemoveOnLand)
    return false;
  if (m_bSpawnInBubble && m_bSaveSpawned)
    m_bSpawnedFromSave = false;
  // With "remove_on_pickup" the item disappears with all its effects and a true result, but
  // nothing enters the item list and no notice is shown.
  if (!m_bRemoveOnPickup)
  {
    AddPickedItem(m_sItem);
    CItemList& items = GetItemList();
    const int32_t frame = g_GameServices.m_iFrameNumber;
    items.RestartNotice(frame);
    items.StartNoticeFlight(CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, frame);
  }
  // Setting the glow up again with its old seed puts it back to its unstarted state, and the
  // cleared flag keeps Draw from updating it until the next Spawn or Land.
  m_Glow.Init(m_GlowFx.m_spFx.get(), m_Glow.m_uSeed, g_GameServices.m_pResourceHandler);
  m_bGlowStarted = false;
  if (std::shared_ptr<CFxSystem> fx = GetFxSystemResource("_general/item_pickup"))
    SpawnFx(fx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f},
            (GetDef().m_iDrawLayer << 16) | 0x80FF, false, 0, false, true);
  if (!m_sSoundPickup.empty() && m_pLevel && m_pLevel->IsRunning())
    PostSoundEvent(m_sSoundPickup.c_str());
  if (!m_sItem.empty() && HasEnglishDialogLine(DialogName() + "_1"))
    StartObjectDialog(*this, DialogName());
  if (StartsWith(m_sItem, kAbilityPrefix) || StartsWith(m_sItem, kPowerUpPrefix))
    PostGlobalSound(kItemSoundAbility);
  return true;
}

void CObject_Pickup_Item::Land()
{
  // Moves the item from the hopping layer back to its own. An object outside the scene has no
  // layer to change.
  if (m_pLevel && m_pLevel->m_Scene.Contains(this))
    m_pLevel->m_Scene.SetLayer(this, GetLayerKey());
  if (m_Glow.m_pFx)
    m_Glow.Start(GetGameState().GetGameClockFrames(), this, m_pLevel && m_pLevel->IsRunning());
  m_bGlowStarted = true;
  if (!m_sSoundLand.empty() && m_pLevel && m_pLevel->IsRunning())
    PostSoundEvent(m_sSoundLand.c_str());
  // A ball already overlapping the item brings no new begin event from Box2D when the hop ends, so
  // the contact is replayed by hand. Without this the player would have to leave and touch again
  // to get the use focus.
  if (CObject* ball = CurrentMainBall(); ball && ball->m_pBody && m_pBody && HasDisabledContactWith(*ball))
    BeginContact(ball, nullptr);
  // Comes after the replayed contact, so a focus just given to the ball is taken back. "on_land"
  // still fires for the removed item.
  if (m_bRemoveOnLand)
  {
    m_iDisabled = 1;
    m_bSpawnedFromSave = false;
    GetGameState().m_UseFocus.Clear(this);
  }
  FireOutput("on_land", 0, 0, this);
}

// Looks without changing the list, and passes the impulse words and sender on, so the answering
// logic sees who asked.
void CObject_Pickup_Item::InputCheck(uint64_t data1, uint64_t data2, CObject* sender)
{
  FireOutput(GetItemList().Find(m_sItem.c_str()) ? "oncheck_success" : "oncheck_fail", data1, data2, sender);
}

// Remove's own result picks the output, so test and removal are one step.
void CObject_Pickup_Item::InputCheckAndRemove(uint64_t data1, uint64_t data2, CObject* sender)
{
  if (GetItemList().Remove(m_sItem.c_str()))
    FireOutput("oncheck_success", data1, data2, sender);
  else
    FireOutput("oncheck_fail", data1, data2, sender);
}

void CObject_Pickup_Item::InputRemove() { GetItemList().Remove(m_sItem.c_str()); }

void CObject_Pickup_Item::OnLevelLeave()
{
  CKestrune_UI& ui = GetKestruneUI();
  // Its end would report a taking into a level that is going.
  if (ui.m_Dialog.m_pSpeaker == this)
    ui.EndDialog(true);
  GetGameState().m_UseFocus.Clear(this);
}

// The dialog and the use focus both refer to this object by pointer, so they are released before
// the base clears up.
void CObject_Pickup_Item::OnDestroy()
{
  OnLevelLeave();
  CObject_PickupBase::OnDestroy();
}

char* CObject_Pickup_Item::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, m_sItem.c_str()); }

void CObject_Pickup_Item::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // An absent item keeps existing and is still drawn in the edit views, so that it can be seen
  // there.
  if (!IsPresent() && !EditModeShowsAll(context))
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CVector2 p = GetHopPosition();
  if (m_bGlowStarted && m_Glow.m_pFx)
    m_Glow.UpdateAndDraw(scratch, FxTransform{-p.x, -p.y, 1.5f, 0.0f}, GetGameState().m_iGameClock, false);
  if (!Drawable(m_spImage.get()))
  {
    // The grey-box view marks an item whose picture is missing.
    if (!g_GameServices.m_bEditorGrayboxRendering || !g_GameServices.m_pResourceHandler)
      return;
    const std::shared_ptr<CImageD3D> placeholder =
      GetImageResource(*g_GameServices.m_pResourceHandler, kPlaceholderItemImage, kItemImageFlags);
    if (Drawable(placeholder.get()))
      DrawImage(scratch, p, CDrawParams(DrawMode_Alpha, GetEditColor(context), placeholder.get()),
                CVector2{kPlaceholderScale, kPlaceholderScale}, 0.0f);
    return;
  }
  // Brings pictures of any source size to the same width on screen; an image 2 * kItemImageWidth
  // wide gets scale 0.5. The width cannot be zero after the Drawable test.
  float scale = kItemImageWidth / static_cast<float>(m_spImage->m_iWidth);
  float angle = 0.0f;
  // The edit views show the item still and at its plain size.
  if (IsPresent() && !EditModeShowsAll(context))
  {
    float pulse = 1.0f;
    PulseAndSway(pulse, angle);
    scale *= pulse;
  }
  // Zero means no edit tint; drawn as it is, it would be fully transparent, so opaque white
  // replaces it.
  Color32 colour = GetEditDrawColor(context, 0);
  if (colour == 0)
    colour = 0xFFFFFFFFu;
  const CDrawParams params(DrawMode_Alpha, colour, m_spImage.get());
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  // The highlight box is 64 by 64 pixels around the placed position, not the hop position, so it
  // would miss the item during a hop and is left out then.
  const bool highlight = glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage) && !IsHopping();
  if (highlight)
    m_Highlight.Begin(CFloatRect{static_cast<float>(m_iX) - 32.0f, static_cast<float>(m_iY) - 32.0f,
                                 static_cast<float>(m_iX) + 32.0f, static_cast<float>(m_iY) + 32.0f},
                      context.m_Camera, 0.4f);
  DrawImage(scratch, p, params, CVector2{scale, scale}, angle);
  if (highlight)
    m_Highlight.End(scratch, context.m_Camera, params, glow);
}

// ---------------------------------------------------------------------------
// Collectible

void CObject_Pickup_Collectible::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropBool(s, "spawn_in_ground", &m_bInGround, true);
  if (CPropertyEntry* row = PropInt(s, "bubble_pos_x", &m_iBubbleX, 250))
  {
    row->m_fRangeMin = -250.0f;
    row->m_fRangeMax = 250.0f;
  }
  // The JSON switch wins over "bubble_pos_x": when set, the offset becomes -250 whatever was read
  // before.
  if (s.m_iMode == CSerializer::Mode_ReadJson)
  {
    uint8_t toLeft = 0;
    PropByte(s, "bubble_to_left", &toLeft);
    if (toLeft)
      m_iBubbleX = -250;
  }
  PropBool(s, "spawned", &m_bSpawned, false);
  // These settings of the use trigger are not read from the level: every collectible gets the same
  // ones on each pass.
  m_HalfSize = CIntPair{kCollectibleHalfSize, kCollectibleHalfSize};
  m_iAngle = 0;
  m_bDisableAfterTrigger = true;
  m_bPositionBo = false;
  m_iUseIcon = 0;
  m_iHighlight = kObjectIdNone;
}

void CObject_Pickup_Collectible::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "collected", &m_uCollected);
  PropByte(s, "revealed", &m_uRevealed);
  // Any non-zero byte becomes 1, so the two flags hold 0 or 1 whatever the saved data contained.
  m_uCollected = m_uCollected ? 1 : 0;
  m_uRevealed = m_uRevealed ? 1 : 0;
}

// Shifts sideways only: a collectible at x 1000 with offset -250 has its bubble at 750, at the
// same height.
CVector2 CObject_Pickup_Collectible::BubbleSpot() const
{
  return CVector2{static_cast<float>(m_iX + m_iBubbleX), static_cast<float>(m_iY)};
}

// Rebuilds the state from the two saved flags. Neither flag and in the ground: stuck and usable.
// Revealed but not collected: the bubble is put back, so leaving the level before popping it loses
// nothing. Collected: no bubble, and the object is disabled.
void CObject_Pickup_Collectible::Create()
{
  if (m_uCollected && m_pLevel && m_pLevel->m_pMapArea)
    AddToMapRebuildList(*m_pLevel, MapDoneSet_Collectibles, m_iId);
  if (IsSpentLocation(*this))
  {
    m_iDisabled = 1;
    return;
  }
  if ((!m_bInGround || m_uRevealed) && !m_uCollected)
  {
    if (!m_bSpawned && !m_uRevealed)
      return; // waits for "spawn"
    if (GetRandomizer().OnPickupCollected(*this, nullptr))
    {
      m_iDisabled = 1;
      return;
    }
    if (CObject_Bubble* bubble = AddLootBubble(m_pLevel))
    {
      const CVector2 here{static_cast<float>(m_iX), static_cast<float>(m_iY)};
      // A revealed collectible from the ground has its bubble at the spot where OnUsePress sent
      // it; one outside the ground has it at its own place.
      bubble->Place(this, kBubbleKindCollectible, m_uRevealed && m_bInGround ? BubbleSpot() : here, 0);
    }
    if (!m_uRevealed)
    {
      // In its bubble from the start: a "spawn" must not send out a second one.
      m_iDisabled = 1;
      return;
    }
  }
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, "objects/collectibles/collectible", kAnimLoadFlags);
  m_Anim.m_Queue.Clear();
  const int64_t clock = GetGameState().m_iGameClock;
  if (!m_uCollected && !m_uRevealed)
  {
    // The one path that leaves the collectible enabled and sets up the use trigger, so OnUsePress
    // can follow.
    if (m_Anim.IsUsable())
      m_Anim.SetHoldByName("hold_stuck", clock, this, false, kCollectibleBlendTicks);
    CObject_Trigger_Use::Create();
    return;
  }
  if (!GetRandomizer().OnPickupCollected(*this, nullptr) && m_Anim.IsUsable())
    m_Anim.SetHoldByName("hold_idle", clock, this, false, kCollectibleBlendTicks);
  m_iDisabled = 1;
}

// Digs the collectible out but does not count it: that happens in HandleInput when "oncollect"
// arrives. Setting m_uRevealed lets Create restore the bubble later, and the disabled flag stops a
// second press from launching another.
void CObject_Pickup_Collectible::OnUsePress()
{
  if (m_iDisabled || m_uRevealed || m_uCollected)
    return;
  if (!GetRandomizer().OnPickupCollected(*this, nullptr))
  {
    if (CObject_Bubble* bubble = AddLootBubble(m_pLevel))
      bubble->Launch(this, kBubbleKindCollectible, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
                     BubbleSpot(), 0, kCollectibleSoundLaunch, kCollectibleSoundArrive);
  }
  CGameState& state = GetGameState();
  state.m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  if (GetItemList().m_uAbilityMask & kAbilityBitPartyHorn)
    state.m_Hero.BlowPartyHorn();
  m_Anim.m_Queue.Clear();
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName("hold_idle", state.m_iGameClock, this, false, kCollectibleBlendTicks);
  m_iDisabled = 1;
  m_uRevealed = 1;
}

void CObject_Pickup_Collectible::InputSpawn(uint64_t, uint64_t, CObject* sender)
{
  if (GetRandomizer().OnPickupCollected(*this, sender))
  {
    m_iDisabled = 1;
    m_uRevealed = 1;
    return;
  }
  // "spawn" is for collectibles outside the ground; one in the ground comes out by use. One
  // already revealed, collected or disabled fails as well, so a repeated "spawn" sends out no
  // second bubble.
  if (m_iDisabled || m_uCollected || m_bInGround || m_uRevealed)
  {
    FireOutput("onspawn_failed", 0, 0, this);
    return;
  }
  m_iDisabled = 1;
  const CVector2 here{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Without a sender, start and destination are the same point.
  if (CObject_Bubble* bubble = AddLootBubble(m_pLevel))
    bubble->Launch(this, kBubbleKindCollectible, sender ? PointOf(*sender) : here, here, 0, kCollectibleSoundLaunch,
                   kCollectibleSoundArrive);
  m_uRevealed = 1;
}

// Takes "oncollect" alone and returns true for it, also when it is a repeat; false leaves any
// other input to the caller.
bool CObject_Pickup_Collectible::HandleInput(const char* input, uint64_t, uint64_t, CObject* sender, bool)
{
  if (!input || std::strcmp(input, "oncollect") != 0)
    return false;
  // A second bubble (or pop) for the same collectible counts nothing more.
  if (m_uCollected)
    return true;
  // Stays 0 in a level without a map area, so no first-collectible dialog opens there.
  int32_t collected = 0;
  if (m_pLevel && m_pLevel->m_pMapArea)
  {
    // Entered in the done set before the recount, so that the total below includes this one. The
    // first of the save raises the count from 0 to 1 and opens the dialog; at 2 it stays closed.
    AddToMapDoneSet(*m_pLevel, MapDoneSet_Collectibles, m_iId);
    // Counted over the whole world map: the first of the save, not of the area.
    CSaveState& save = GetGameState().m_SaveState;
    save.CountMapProgress();
    const CProgressCount& collectibles = save.m_aPairs[ProgressPair_Collectibles];
    collected = collectibles.m_iDone;
    if (g_pSystem)
      g_pSystem->AddToStat(1, kCollectibleStatistic);
    if (collectibles.m_iTotal > 0)
      UpdateAchievement(kCollectibleAchievement, collectibles.m_iDone, collectibles.m_iTotal);
  }
  m_uCollected = 1;
  if (collected == 1)
    StartObjectDialog(*this, kCollectibleDialog);
  if (m_pLevel && m_pLevel->IsRunning())
    PostBallSound(*this, kCollectibleSoundCollect);
  // The effect appears where the bubble is, which may be far from the collectible's own place;
  // another sender gives no effect.
  if (sender && sender->m_iKind == kKindLootBubble)
  {
    if (std::shared_ptr<CFxSystem> fx = GetFxSystemResource("_general/collectible_pickup"))
    {
      const CVector2 at = PointOf(*sender);
      SpawnFx(fx.get(), CVector3{at.x, at.y, 0.0f}, kCollectibleFxLayerKey, false, 0, false, true);
    }
  }
  return true;
}

void CObject_Pickup_Collectible::OnLevelLeave()
{
  CKestrune_UI& ui = GetKestruneUI();
  // The dialog holds this object as its speaker and must not outlive its time in the level.
  if (ui.m_Dialog.m_pSpeaker == this)
    ui.EndDialog();
}

void CObject_Pickup_Collectible::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const bool editorShows = EditModeShowsAll(context) || (g_GameServices.m_bEditorEnabled && IsEditSelected());
  if (m_bInGround)
  {
    // An animation with neither a held pose nor queued entries has nothing to show, so it is
    // skipped.
    if (!m_iDisabled && m_Anim.IsUsable() && (m_Anim.m_Queue.m_iHold >= 0 || !m_Anim.m_Queue.m_lEntries.empty()))
    {
      Color32 colour = GetEditDrawColor(context, 0);
      if (colour == 0)
        colour = 0xFFFFFFFFu;
      CPosAngle transform;
      transform.x = static_cast<float>(m_iX);
      // The animation is drawn 42 pixels below the placed point: placed at y 500, it is drawn at
      // 542.
      transform.y = static_cast<float>(m_iY) + kCollectibleAnimDrop;
      transform.angle = 0.0f;
      DrawAnimObject(m_Anim.m_Queue, scratch, *m_Anim.m_spAnim, transform, kCollectibleAnimScale,
                     GetGameState().m_iGameClock, CDrawParams(DrawMode_Alpha, colour), false);
    }
    if (!m_iDisabled)
      DrawUseFx(context, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)});
  }
  else if (editorShows)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), 0.0f);
  }
  // The editor's ground mark is 32 pixels wide, centred 40 pixels below the placed point, and is
  // drawn for both kinds of placement.
  if (editorShows)
    DrawThickLine(scratch, CVector2{static_cast<float>(m_iX) - 16.0f, static_cast<float>(m_iY) + 40.0f},
                  CVector2{static_cast<float>(m_iX) + 16.0f, static_cast<float>(m_iY) + 40.0f}, 4.0f,
                  CDrawParams(DrawMode_Alpha, GetEditColor(context)));
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribePickupItem(CObjectDef& def)
{
  // The casts turn member pointers of derived classes into the common handler type. Calling one on
  // an object of another class is undefined, so this descriptor must serve item pickups alone.
  def.AddInputWithArgs("spawn", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputSpawn), 0);
  def.AddInputWithArgs("despawn", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputDespawn), 0);
  def.AddInputWithArgs("check", static_cast<ObjectArgHandler>(&CObject_Pickup_Item::InputCheck), 0);
  def.AddInputWithArgs("check_and_remove", static_cast<ObjectArgHandler>(&CObject_Pickup_Item::InputCheckAndRemove), 0);
  def.AddInput("remove", static_cast<ObjectPlainHandler>(&CObject_Pickup_Item::InputRemove), 0);
  // FireOutput finds outputs by name, so these strings have to match the ones fired in the methods
  // above exactly.
  for (const char* name : {"onpickup", "on_land", "oncheck_success", "oncheck_fail", "onspawn_failed"})
    def.m_lOutputs.push_back(MakeNameEntry(name));
}

void DescribePickupCollectible(CObjectDef& def)
{
  // "oncollect" is not registered here because HandleInput picks it up by name.
  def.AddInputWithArgs("spawn", static_cast<ObjectArgHandler>(&CObject_Pickup_Collectible::InputSpawn), 0);
  for (const char* name : {"onpickup", "onspawn_failed"})
    def.m_lOutputs.push_back(MakeNameEntry(name));
}
