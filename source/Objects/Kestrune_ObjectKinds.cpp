// The 154 object kinds, one row each. A kind whose own class does not exist
// yet is made as the shape base it derives from; building the kind replaces
// the class (and adds its describe) in its row.
#include "Objects/Kestrune_ObjectKinds.h"

#include "Objects/Kestrune_ObjectArch.h"
#include "Objects/Kestrune_ObjectAreas.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectBubbles.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectCollisionAvoidance.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Objects/Kestrune_ObjectDoor.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectFlatFlipper.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectFruitAltar.h"
#include "Objects/Kestrune_ObjectFxAmbient.h"
#include "Objects/Kestrune_ObjectFxNodes.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxAnchored.h"
#include "Objects/Kestrune_ObjectGfxAnim.h"
#include "Objects/Kestrune_ObjectGfxCounter.h"
#include "Objects/Kestrune_ObjectGfxPhysGrid.h"
#include "Objects/Kestrune_ObjectGfxExtrude.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectGuides.h"
#include "Objects/Kestrune_ObjectGuideSign.h"
#include "Objects/Kestrune_ObjectLamp.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectMapLink.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "Objects/Kestrune_ObjectPolisher.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "Objects/Kestrune_ObjectQuestDestination.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSlowMotion.h"
#include "Objects/Kestrune_ObjectFxSystem.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Objects/Kestrune_ObjectSpecials.h"
#include "Objects/Kestrune_ObjectSpinner.h"
#include "Objects/Kestrune_ObjectSwitch.h"
#include "Objects/Kestrune_ObjectTrapdoor.h"
#include "Objects/Kestrune_ObjectTrigger.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Objects/Kestrune_ObjectTunnel.h"

namespace
{
// Gives each class in the table a plain function of one common type, so a row can store how to
// make its object as a simple pointer. T must be complete where a row names it, which is why the
// header of every class used below is included. It must also derive publicly from CObject and have
// a default constructor. The row's number is not passed on, so the new object learns nothing here
// of the kind it was made for.
template <typename T>
std::shared_ptr<CObject> CreateAs()
{
  // The pointer is made for T and then converted to the base. The shared count remembers the real
  // type, so the object is destroyed as a T even when the last owner holds only a CObject pointer.
  return std::make_shared<T>();
}

// The node kinds that links may join; the first is made for a new link.
const int32_t kNodesCollision[] = {2, 53, -1};
// The entries are kind numbers of the rows below: 8 is "rail_node", 10 "rail_switch" and 35
// "rail_flipper". A row keeps just a pointer to the list, so its length is lost and the -1, which
// is no kind number, marks the end; without it a reader would run past the array. Only
// "rail_link", kind 9, uses this list; "link_rail", kind 7, joins the collision nodes instead.
// Renumbering a kind means changing these lists as well.
const int32_t kNodesRail[] = {8, 10, 35, -1};
// Map links, kind 102, join "map_area" objects and nothing else, so that is also what a new link
// gets at its ends.
const int32_t kNodesMap[] = {101, -1};
// Shared by "dynamics_link" (135) and "dynamics_link_rope" (136). It names the two dynamics
// circles 131 and 132 and the anchor 134. Kind 133, "dynamics_circle_gfx_map", has the same shape
// value in its row but is not in the list. Putting another kind first would change what a new link
// is given as its node.
const int32_t kNodesDynamics[] = {131, 132, 134, -1};

// Columns: kind, type name, descriptor, class, shape, editor category, draw
// layer, creation order, type flags, editor level types, display name,
// alternative type names, node kinds.
const CObjectKindRow kRows[kObjectKindCount] = {
  {0, "undef", "CObjectDef_OBJECT_UNDEF", &CreateAs<CObject_Undef>, 9, 0, 5, 10, 0, 0, "Undef", "", "", nullptr}, // CObject_Undef
  {1, "levelinfo", "CObjectDef_OBJECT_LEVELINFO", &CreateAs<CObject_LevelInfo>, 9, 0, 5, 10, 0x180, 0, "Level Info", "", "", nullptr, &DescribeLevelInfo}, // CObject_LevelInfo
  {2, "circle", "CObjectDef_OBJECT_CIRCLE", &CreateAs<CObject_Circle>, 2, 0x1, 11, 6, 0, 1, "Circle", "", "", nullptr}, // CObject_Circle
  {3, "link", "CObjectDef_OBJECT_LINK", &CreateAs<CObject_Link>, 3, 0x1, 9, 8, 0x200, 1, "Link Basic", "bo_ground", "", kNodesCollision}, // CObject_Link
  {4, "group", "CObjectDef_OBJECT_GROUP", &CreateAs<CObject_Group>, 9, 0, 5, 10, 0, 0, "Group", "", "", nullptr}, // CObject_Group
  {5, "group_lamp", "CObjectDef_OBJECT_GROUP_LAMP", &CreateAs<CObject_Group_Lamp>, 9, 0, 5, 10, 0, 1, "Group Lamp", "", "", nullptr}, // CObject_Group_Lamp
  {6, "group_bubble_spawners", "CObjectDef_OBJECT_GROUP_LOOT", &CreateAs<CObject_Group_BubbleSpawners>, 9, 0, 5, 10, 0, 1, "Group Bubble Spawners", "", "", nullptr}, // CObject_Group_BubbleSpawners
  {7, "link_rail", "CObjectDef_OBJECT_RAIL", &CreateAs<CObject_Rail>, 3, 0x1, 16, 9, 0x200, 1, "Rail Link", "rail", "", kNodesCollision, &DescribeRail}, // CObject_Rail
  {8, "rail_node", "CObjectDef_OBJECT_RAILNODE", &CreateAs<CObject_RailNode>, 7, 0x4, 17, 6, 0, 1, "Rail Node", "", "", nullptr, &DescribeRailNode}, // CObject_RailNode
  {9, "rail_link", "CObjectDef_OBJECT_RAILLINK", &CreateAs<CObject_RailLink>, 3, 0x4, 16, 8, 0x200, 0, "Rail Link", "", "", kNodesRail}, // CObject_RailLink
  {10, "rail_switch", "CObjectDef_OBJECT_RAILSWITCH", &CreateAs<CObject_RailSwitch>, 7, 0x4, 17, 6, 0, 1, "Rail Switch", "", "", nullptr, &DescribeRailSwitch}, // CObject_RailSwitch
  {11, "link_bumper", "CObjectDef_OBJECT_BUMPER", &CreateAs<CObject_Bumper>, 3, 0x1000, 13, 8, 0x208, 1, "Link Bumper", "bumper", "", kNodesCollision, &DescribeBumper}, // CObject_Bumper
  {12, "link_bumper_precise", "CObjectDef_OBJECT_BUMPER_PRECISE", &CreateAs<CObject_Bumper_Precise>, 3, 0x1000, 13, 8, 0x208, 1, "Link Bumper Precise", "bumper_precise", "", kNodesCollision, &DescribeBumperPrecise}, // CObject_Bumper_Precise
  {13, "circle_bumper", "CObjectDef_OBJECT_BUMPER_CIRCLE", &CreateAs<CObject_BumperCircle>, 2, 0x1000, 13, 6, 0, 1, "Object Bumper", "bumper_circle", "", nullptr, &DescribeBumperCircle}, // CObject_BumperCircle
  {14, "circle_destructible", "CObjectDef_OBJECT_DESTRUCTIBLE", &CreateAs<CObject_Destructible>, 2, 0x2000, 13, 6, 0, 1, "Object Destructible", "destructible", "", nullptr, &DescribeDestructible}, // CObject_Destructible
  {15, "object_pot", "CObjectDef_OBJECT_POT", &CreateAs<CObject_Pot>, 6, 0x1000, 5, 10, 0x8, 1, "Object Pot", "", "", nullptr, &DescribePot}, // CObject_Pot
  {16, "lock_basic", "CObjectDef_OBJECT_LOCK", &CreateAs<CObject_Lock>, 1, 0x1000, 5, 10, 0, 1, "Object Lock", "lock", "", nullptr, &DescribeLockBasic}, // CObject_Lock
  {17, "lock_drain", "CObjectDef_OBJECT_LOCK_DRAIN", &CreateAs<CObject_Lock_Drain>, 1, 0x1000, 5, 10, 0x1, 0, "Lock Drain", "", "", nullptr, &DescribeLockDrain}, // CObject_Lock_Drain
  {18, "lock_charge", "CObjectDef_OBJECT_LOCK_CHARGE", &CreateAs<CObject_Lock_Charge>, 1, 0x1000, 5, 10, 0x1, 0, "Lock Charge", "", "", nullptr, &DescribeLockCharge}, // CObject_Lock_Charge
  {19, "lock_discus", "CObjectDef_OBJECT_LOCK_DISCUS", &CreateAs<CObject_Lock_Discus>, 0, 0x1000, 5, 10, 0, 0, "Lock Discus", "", "", nullptr, &DescribeLockDiscus}, // CObject_Lock_Discus
  {20, "trigger_area", "CObjectDef_OBJECT_TRIGGER", &CreateAs<CObject_Trigger_Area>, 4, 0x40, 31, 10, 0, 1, "Trigger Area", "trigger", "", nullptr, &DescribeTriggerArea}, // CObject_Trigger_Area
  {21, "trigger_line", "CObjectDef_OBJECT_TRIGGER_LINE", &CreateAs<CObject_Trigger_Line>, 6, 0x40, 31, 10, 0, 1, "Trigger Line", "", "", nullptr, &DescribeTriggerLine}, // CObject_Trigger_Line
  {22, "trigger_use", "CObjectDef_OBJECT_TRIGGER_USE", &CreateAs<CObject_Trigger_Use>, 4, 0x40, 31, 10, 0, 1, "Trigger Use", "usetrigger", "", nullptr, &DescribeTriggerUse}, // CObject_Trigger_Use
  {23, "trigger_partyhorn", "CObjectDef_OBJECT_TRIGGER_PARTYHORN", &CreateAs<CObject_Trigger_Partyhorn>, 4, 0x40, 31, 10, 0, 1, "Trigger Partyhorn", "", "", nullptr, &DescribeTriggerUse}, // CObject_Trigger_Partyhorn
  {24, "trigger_destroy", "CObjectDef_OBJECT_TRIGGER_DESTROY", &CreateAs<CObject_Trigger_Destroy>, 6, 0x40, 31, 10, 0, 1, "Trigger Destroy", "trigger_destroy_ball", "", nullptr, &DescribeTriggerDestroy}, // CObject_Trigger_Destroy
  {25, "trigger_speedbump", "CObjectDef_OBJECT_TRIGGER_SPEEDBUMP", &CreateAs<CObject_Trigger_Speedbump>, 6, 0x40, 31, 10, 0, 1, "Trigger Speedbump", "", "", nullptr, &DescribeTriggerSpeedbump}, // CObject_Trigger_Speedbump
  {26, "trigger_ballcounter", "CObjectDef_OBJECT_TRIGGER_BALLCOUNTER", &CreateAs<CObject_Trigger_BallCounter>, 4, 0x40, 31, 10, 0, 1, "Trigger Ballcounter", "", "", nullptr, &DescribeTriggerBallCounter}, // CObject_Trigger_BallCounter
  {27, "trigger_course_correct", "CObjectDef_OBJECT_TRIGGER_COURSECORRECT", &CreateAs<CObject_Trigger_CourseCorrect>, 6, 0x40, 31, 10, 0, 1, "Trigger Course Correct", "coursecorrect", "", nullptr, &DescribeTriggerCourseCorrect}, // CObject_Trigger_CourseCorrect
  {28, "trigger_accelerator", "CObjectDef_OBJECT_TRIGGER_ACCELERATOR", &CreateAs<CObject_Trigger_Accelerator>, 4, 0x40, 31, 10, 0, 1, "Area Accelerator", "accelerator", "", nullptr, &DescribeTriggerAccelerator}, // CObject_Trigger_Accelerator
  {29, "trigger_enter_from_here", "CObjectDef_OBJECT_TRIGGER_ENTER_FROM_HERE", &CreateAs<CObject_Trigger_EnterFromHere>, 0, 0x40, 31, 10, 0, 1, "Trigger Enter From Here", "", "", nullptr, &DescribeTriggerEnterFromHere}, // CObject_Trigger_EnterFromHere
  {30, "trigger_slug_on_ball", "CObjectDef_OBJECT_TRIGGER_SLUGONBALL", &CreateAs<CObject_Trigger_SlugOnBall>, 6, 0x40, 31, 10, 0, 1, "Trigger Slug On Ball", "", "", nullptr, &DescribeTriggerSlugOnBall}, // CObject_Trigger_SlugOnBall
  {31, "flipper_basic", "CObjectDef_OBJECT_FLIPPER_BASIC", &CreateAs<CObject_Flipper_Basic>, 1, 0x1000, 13, 10, 0x2, 1, "Flipper Basic", "flipper", "", nullptr, &DescribeFlipperBasic}, // CObject_Flipper_Basic
  {32, "flipper_flat", "CObjectDef_OBJECT_FLIPPER_FLAT", &CreateAs<CObject_Flipper_Flat>, 1, 0x1000, 13, 10, 0x4, 1, "Flipper Flat", "flipper_flat_old", "flipper_flat_new", nullptr, &DescribeFlipperFlat}, // CObject_Flipper_Flat
  {33, "flipper_rune", "CObjectDef_OBJECT_FLIPPER_RUNE", &CreateAs<CObject_Flipper_Rune>, 1, 0x1000, 13, 10, 0x4, 1, "Flipper Rune", "", "", nullptr, &DescribeFlipperRune}, // CObject_Flipper_Rune
  {34, "flipper_lock", "CObjectDef_OBJECT_FLIPPER_LOCK", &CreateAs<CObject_Flipper_Lock>, 1, 0x1000, 6, 10, 0x8, 0, "Flipper Lock", "lock_flipper", "", nullptr, &DescribeFlipperLock}, // CObject_Flipper_Lock
  {35, "rail_flipper", "CObjectDef_OBJECT_FLIPPER_RAIL", &CreateAs<CObject_Flipper_Rail>, 7, 0x1000, 17, 6, 0x8, 0, "Rail Flipper", "", "", nullptr, &DescribeFlipperRail}, // CObject_Flipper_Rail
  {36, "flipper_stomp", "CObjectDef_OBJECT_FLIPPER_STOMP", &CreateAs<CObject_Flipper_Stomp>, 0, 0x1000, 5, 10, 0x4, 1, "Flipper Stomp", "", "", nullptr, &DescribeFlipperStomp}, // CObject_Flipper_Stomp
  {37, "special_cannon", "CObjectDef_OBJECT_SPECIAL_BEELINE", &CreateAs<CObject_Special_Beeline>, 0, 0x1000, 13, 10, 0x25, 1, "Object Beeline", "flipper_cannon", "", nullptr, &DescribeCannon}, // CObject_Special_Beeline
  {38, "flipper_curved", "CObjectDef_OBJECT_FLIPPER_CURVED", &CreateAs<CObject_Flipper_Curved>, 1, 0x1000, 13, 10, 0xe, 1, "Flipper Curved", "", "", nullptr, &DescribeFlipperCurved}, // CObject_Flipper_Curved
  {39, "flipper_trapdoor", "CObjectDef_OBJECT_FLIPPER_TRAPDOOR", &CreateAs<CObject_Flipper_Trapdoor>, 0, 0x1000, 13, 10, 0x6, 1, "Flipper Trapdoor", "", "", nullptr, &DescribeTrapdoor}, // CObject_Flipper_Trapdoor
  {40, "bubble_spawner", "CObjectDef_OBJECT_BUBBLE_SPAWNER", &CreateAs<CObject_BubbleSpawner>, 0, 0x40, 31, 10, 0, 1, "Pickup Bubble", "pickup_fruit", "", nullptr, &DescribeBubbleSpawner}, // CObject_BubbleSpawner
  {41, "pickup_collectible", "CObjectDef_OBJECT_PICKUP_COLLECTIBLE", &CreateAs<CObject_Pickup_Collectible>, 0, 0x2000, 6, 10, 0, 1, "Pickup Wickerling", "", "", nullptr, &DescribePickupCollectible}, // CObject_Pickup_Collectible
  {42, "pickup_key_fragment", "CObjectDef_OBJECT_KEYFRAGMENT", &CreateAs<CObject_KeyFragment>, 0, 0x2000, 6, 10, 0, 0, "Pickup Key Fragment", "keyfragment", "", nullptr, &DescribeKeyFragment}, // CObject_KeyFragment
  {43, "pickup_rune", "CObjectDef_OBJECT_PICKUP_RUNE", &CreateAs<CObject_Pickup_Rune>, 0, 0x2000, 6, 10, 0, 1, "Pickup Rune", "pickup_mana", "", nullptr, &DescribePickupRune}, // CObject_Pickup_Rune
  {44, "pickup_bomb", "CObjectDef_OBJECT_PICKUP_BOMB", &CreateAs<CObject_Pickup_Bomb>, 0, 0x2000, 6, 10, 0, 0, "Pickup Bomb", "", "", nullptr, &DescribePickupBomb}, // CObject_Pickup_Bomb
  {45, "pickup_item", "CObjectDef_OBJECT_PICKUP_ITEM", &CreateAs<CObject_Pickup_Item>, 0, 0x2000, 6, 10, 0, 1, "Pickup Item", "", "", nullptr, &DescribePickupItem}, // CObject_Pickup_Item
  {46, "button", "CObjectDef_OBJECT_BUTTON", &CreateAs<CObject_Button>, 8, 0x1000, 13, 10, 0x1, 1, "Button", "", "", nullptr, &DescribeButton}, // CObject_Button
  {47, "spinner", "CObjectDef_OBJECT_SPINNER", &CreateAs<CObject_Spinner>, 6, 0x1000, 13, 10, 0x1, 1, "Object Spinner", "", "", nullptr, &DescribeSpinner}, // CObject_Spinner
  {48, "arch", "CObjectDef_OBJECT_ARCH", &CreateAs<CObject_Arch>, 0, 0x1000, 22, 10, 0, 0, "Arch", "", "", nullptr, &DescribeArch}, // CObject_Arch
  {49, "door", "CObjectDef_OBJECT_DOOR", &CreateAs<CObject_Door>, 1, 0x1000, 13, 10, 0, 1, "Object Door", "", "", nullptr, &DescribeDoor}, // CObject_Door
  {50, "object_switch", "CObjectDef_OBJECT_SWITCH", &CreateAs<CObject_Switch>, 1, 0x1000, 13, 10, 0x2, 1, "Object Switch", "switch", "", nullptr, &DescribeSwitch}, // CObject_Switch
  {51, "ember_receiver", "CObjectDef_OBJECT_EMBER_RECEIVER", &CreateAs<CObject_EmberReceiver>, 0, 0x2000, 22, 10, 0, 1, "Object Ember Receiver", "mana_receiver", "", nullptr, &DescribeEmberReceiver}, // CObject_EmberReceiver
  {52, "objective", "CObjectDef_OBJECT_BONUSOBJECTIVE", &CreateAs<CObject_Scarab>, 4, 0x1000, 15, 10, 0x40, 1, "Object Scarab", "", "", nullptr, &DescribeObjective}, // CObject_Scarab
  {53, "collision_avoidance", "CObjectDef_OBJECT_COLLISIONAVOIDANCE", &CreateAs<CObject_CollisionAvoidance>, 2, 0x1, 11, 6, 0, 0, "Collision Avoidance", "collisionprevention", "", nullptr}, // CObject_CollisionAvoidance
  {54, "special_checkpoint", "CObjectDef_OBJECT_SPECIAL_CHECKPOINT", &CreateAs<CObject_Special_Checkpoint>, 0, 0x1000, 5, 10, 0, 1, "Object Checkpoint", "", "", nullptr, &DescribeCheckpoint}, // CObject_Special_Checkpoint
  {55, "special_thorns", "CObjectDef_OBJECT_SPECIAL_THORNS", &CreateAs<CObject_Special_Thorns>, 0, 0x1000, 13, 10, 0, 1, "Object Thorns", "", "", nullptr, &DescribeThorns}, // CObject_Special_Thorns
  {56, "special_tunnel", "CObjectDef_OBJECT_SPECIAL_TUNNEL", &CreateAs<CObject_Special_Tunnel>, 0, 0x1000, 6, 10, 0x8, 1, "Object Tunnel", "", "", nullptr, &DescribeSpecialTunnel}, // CObject_Special_Tunnel
  {57, "special_npc", "CObjectDef_OBJECT_SPECIAL_NPC", &CreateAs<CObject_Special_Npc>, 0, 0x2000, 5, 10, 0x59, 1, "Object Npc", "npc", "", nullptr, &DescribeNpc}, // CObject_Special_Npc
  {58, "object_mini_altar", "CObjectDef_OBJECT_SPECIAL_MINI_ALTAR", &CreateAs<CObject_Special_MiniAltar>, 0, 0x1000, 6, 10, 0x5, 1, "Object Mini Altar", "", "", nullptr, &DescribeFruitAltar}, // CObject_Special_MiniAltar
  {59, "special_ball_polisher", "CObjectDef_OBJECT_SPECIAL_BALLPOLISHER", &CreateAs<CObject_Special_BallPolisher>, 0, 0x1000, 6, 10, 0, 0, "Special Ball Polisher", "ball_polisher", "", nullptr, &DescribeBallPolisher}, // CObject_Special_BallPolisher
  {60, "special_telescope", "CObjectDef_OBJECT_SPECIAL_TELESCOPE", &CreateAs<CObject_Special_Telescope>, 0, 0x1000, 6, 10, 0x8, 1, "Object Telescope", "telescope", "", nullptr, &DescribeTelescope}, // CObject_Special_Telescope
  {61, "special_chest", "CObjectDef_OBJECT_POINT_LOOT_SPAWNER", &CreateAs<CObject_Point_LootSpawner>, 0, 0x40, 31, 10, 0, 0, "Point Loot Spawner", "", "", nullptr, &DescribeLootSpawner}, // CObject_Point_LootSpawner
  {62, "special_trunk", "CObjectDef_OBJECT_SPECIAL_CHEST", &CreateAs<CObject_Special_Chest>, 0, 0x1000, 6, 10, 0x8, 1, "Object Chest", "", "", nullptr, &DescribeChest}, // CObject_Special_Chest
  {63, "special_grab_point", "CObjectDef_OBJECT_SPECIAL_GRABPOINT", &CreateAs<CObject_Special_GrabPoint>, 2, 0x1000, 6, 6, 0x4, 1, "Object Grab Point", "", "", nullptr, &DescribeSpecialGrabPoint}, // CObject_Special_GrabPoint
  {64, "special_shortcut", "CObjectDef_OBJECT_SPECIAL_SHORTCUT", &CreateAs<CObject_Special_Shortcut>, 1, 0x1000, 5, 10, 0, 1, "Object Shortcut", "", "", nullptr, &DescribeSpecialShortcut}, // CObject_Special_Shortcut
  {65, "special_pinwheel", "CObjectDef_OBJECT_SPECIAL_PINWHEEL", &CreateAs<CObject_Special_Pinwheel>, 4, 0x1000, 5, 10, 0x1, 1, "Object Pinwheel", "", "", nullptr, &DescribePinwheel}, // CObject_Special_Pinwheel
  {66, "object_mailbox", "CObjectDef_OBJECT_SPECIAL_MAILBOX", &CreateAs<CObject_Special_Mailbox>, 0, 0x1000, 6, 10, 0x8, 1, "Object Mailbox", "", "", nullptr, &DescribeMailbox}, // CObject_Special_Mailbox
  {67, "special_collectible_beacon", "CObjectDef_OBJECT_SPECIAL_COLLECTIBLE_BEACON", &CreateAs<CObject_Special_CollectibleBeacon>, 4, 0x1000, 6, 10, 0, 1, "Object Beacon", "", "", nullptr, &DescribeCollectibleBeacon}, // CObject_Special_CollectibleBeacon
  {68, "guide_sign", "CObjectDef_OBJECT_EDIT_SIGN", &CreateAs<CObject_Guide_Sign>, 4, 0x10, 5, 10, 0x40, 1, "Guide Sign", "edit_sign", "", nullptr, &DescribeGuideSign}, // CObject_Guide_Sign
  {69, "guide_sign_popup", "CObjectDef_OBJECT_EDIT_SIGN_POPUP", &CreateAs<CObject_Guide_Sign_Popup>, 4, 0x10, 5, 10, 0x40, 1, "Guide Sign Popup", "", "", nullptr, &DescribeGuideSignPopup}, // CObject_Guide_Sign_Popup
  {70, "teleport_destination", "CObjectDef_OBJECT_TELEPORTER_DESTINATION", &CreateAs<CObject_Teleporter_Destination>, 0, 0x40, 31, 10, 0, 1, "Point Teleport Destination", "teleporter", "", nullptr, &DescribeTeleporterDestination}, // CObject_Teleporter_Destination
  {71, "special_quest_destination", "CObjectDef_OBJECT_SPECIAL_QUEST_DESTINATION", &CreateAs<CObject_Special_QuestDestination>, 0, 0x40, 31, 10, 0, 1, "Point Quest Destination", "quest_destination", "", nullptr, &DescribeQuestDestination}, // CObject_Special_QuestDestination
  {72, "link_accelerator", "CObjectDef_OBJECT_LINK_ACCELERATOR", &CreateAs<CObject_Link_Accelerator>, 3, 0x1, 9, 8, 0x200, 0, "Link Accelerator", "accelerator_link", "", kNodesCollision}, // CObject_Link_Accelerator
  {73, "link_gate", "CObjectDef_OBJECT_LINK_GATE", &CreateAs<CObject_Link_Gate>, 3, 0x1000, 10, 8, 0x208, 1, "Link Gate", "gate", "", kNodesCollision, &DescribeLinkGate}, // CObject_Link_Gate
  {74, "link_slowdown", "CObjectDef_OBJECT_LINK_SLOWDOWN", &CreateAs<CObject_Link_Slowdown>, 3, 0x1, 9, 8, 0x200, 1, "Link Slowdown", "slowdown", "", kNodesCollision}, // CObject_Link_Slowdown
  {75, "link_oneway", "CObjectDef_OBJECT_LINK_ONEWAY", &CreateAs<CObject_Link_Oneway>, 3, 0x1, 9, 8, 0x208, 1, "Link Oneway", "oneway", "", kNodesCollision, &DescribeLinkOneway}, // CObject_Link_Oneway
  {76, "link_custom_phys", "CObjectDef_OBJECT_LINK_CUSTOMPHYS", &CreateAs<CObject_Link_CustomPhys>, 3, 0x1, 10, 8, 0x200, 1, "Link Custom Phys", "custom_phys", "", kNodesCollision}, // CObject_Link_CustomPhys
  {77, "logic_script", "CObjectDef_OBJECT_SCRIPT", &CreateAs<CObject_Script>, 0, 0x40, 31, 10, 0x1, 1, "Logic Script", "script", "", nullptr}, // CObject_Script
  {78, "water", "CObjectDef_OBJECT_AREA_WATER", &CreateAs<CObject_Area_Water>, 4, 0x10, 8, 10, 0, 1, "Area Water", "", "", nullptr, &DescribeAreaWater}, // CObject_Area_Water
  {79, "area_allow_stacked_balls", "CObjectDef_OBJECT_AREA_ALLOW_STACKED_BALLS", &CreateAs<CObject_Area_AllowStackedBalls>, 4, 0x10, 5, 10, 0, 1, "Area Allow Stacked Balls", "", "", nullptr}, // CObject_Area_AllowStackedBalls
  {80, "critter_slug", "CObjectDef_OBJECT_CRITTER_SLUG", &CreateAs<CObject_Critter_Slug>, 1, 0x2000, 6, 10, 0x40, 1, "Critter Slug", "", "", nullptr, &DescribeCritterSlug}, // CObject_Critter_Slug
  {81, "critter_slug_spawner", "CObjectDef_OBJECT_CRITTER_SLUG_SPAWNER", &CreateAs<CObject_Critter_Slug_Spawner>, 0, 0x1000, 15, 10, 0, 1, "Critter Slug Nest", "", "", nullptr, &DescribeCritterSlugSpawner}, // CObject_Critter_Slug_Spawner
  {82, "critter_environment", "CObjectDef_OBJECT_CRITTER_ENVIRONMENT", &CreateAs<CObject_Critter_Environment>, 4, 0x2000, 5, 10, 0x40, 1, "Critter Environment", "", "", nullptr, &DescribeCritterEnvironment}, // CObject_Critter_Environment
  {83, "logic_countdown", "CObjectDef_OBJECT_LOGIC_COUNTDOWN", &CreateAs<CObject_Logic_Countdown>, 0, 0x40, 31, 10, 0x10, 1, "Logic Countdown", "countdown", "", nullptr, &DescribeLogicCountdown}, // CObject_Logic_Countdown
  {84, "logic_forward", "CObjectDef_OBJECT_LOGIC_FORWARD", &CreateAs<CObject_Logic_Forward>, 0, 0x40, 31, 10, 0x10, 1, "Logic Forward", "impulseforward", "", nullptr, &DescribeLogicForward}, // CObject_Logic_Forward
  {85, "logic_forward_repeater", "CObjectDef_OBJECT_LOGIC_FORWARD_REPEATER", &CreateAs<CObject_Logic_Forward_Repeater>, 0, 0x40, 31, 10, 0x10, 1, "Logic Forward Repeater", "", "", nullptr, &DescribeLogicForwardRepeater}, // CObject_Logic_Forward_Repeater
  {86, "logic_counter", "CObjectDef_OBJECT_LOGIC_COUNTER", &CreateAs<CObject_Logic_Counter>, 0, 0x40, 31, 10, 0x10, 1, "Logic Counter", "counter", "", nullptr, &DescribeLogicCounter}, // CObject_Logic_Counter
  {87, "logic_state", "CObjectDef_OBJECT_LOGIC_STATE", &CreateAs<CObject_Logic_State>, 0, 0x40, 31, 10, 0x10, 1, "Logic State", "", "", nullptr, &DescribeLogicState}, // CObject_Logic_State
  {88, "logic_level_load", "CObjectDef_OBJECT_LOGIC_LEVELLOAD", &CreateAs<CObject_Logic_LevelLoad>, 0, 0x40, 31, 10, 0x10, 1, "Logic Level Load", "levelstart", "logic_level_start", nullptr, &DescribeLogicLevelLoad}, // CObject_Logic_LevelLoad
  {89, "logic_level_simulate", "CObjectDef_OBJECT_LOGIC_LEVELSIMULATE", &CreateAs<CObject_Logic_LevelSimulate>, 0, 0x40, 31, 10, 0x10, 1, "Logic Level Simulate", "", "", nullptr, &DescribeLogicLevelSimulate}, // CObject_Logic_LevelSimulate
  {90, "logic_ability_handler", "CObjectDef_OBJECT_LOGIC_ABILITYHANDLER", &CreateAs<CObject_Logic_AbilityHandler>, 0, 0x40, 31, 10, 0x10, 1, "Logic Ability Handler", "", "", nullptr, &DescribeLogicAbilityHandler}, // CObject_Logic_AbilityHandler
  {91, "logic_force_change_level", "CObjectDef_OBJECT_LOGIC_FORCECHANGELEVEL", &CreateAs<CObject_Logic_ForceChangeLevel>, 0, 0x40, 31, 10, 0x10, 0, "Logic Force Change Level", "", "", nullptr, &DescribeLogicForceChangeLevel}, // CObject_Logic_ForceChangeLevel
  {92, "camera_bound", "CObjectDef_OBJECT_CAMERA_BOUND", &CreateAs<CObject_Camera_Bound>, 5, 0x80, 31, 10, 0, 1, "Camera Bound", "", "", nullptr, &DescribeCameraBound}, // CObject_Camera_Bound
  {93, "camera_free", "CObjectDef_OBJECT_CAMERA_FREE", &CreateAs<CObject_Camera_Free>, 0, 0x80, 31, 10, 0, 1, "Camera Free", "", "", nullptr, &DescribeCameraFree}, // CObject_Camera_Free
  {94, "camera_focus", "CObjectDef_OBJECT_CAMERA_FOCUS", &CreateAs<CObject_Camera_Focus>, 0, 0x80, 31, 10, 0, 1, "Camera Focus", "", "", nullptr, &DescribeCameraFocus}, // CObject_Camera_Focus
  {95, "area_no_change_level", "CObjectDef_OBJECT_AREA_NOCHANGELEVEL", &CreateAs<CObject_Area_NoChangeLevel>, 5, 0x80, 31, 10, 0, 1, "Area No Change Level", "area_nochangelevel", "", nullptr}, // CObject_Area_NoChangeLevel
  {96, "area_force_editor_gfx", "CObjectDef_OBJECT_AREA_FORCEEDITORGFX", &CreateAs<CObject_Area_ForceEditorGfx>, 5, 0x400, 31, 10, 0, 1, "Area Force Editor Gfx", "", "", nullptr}, // CObject_Area_ForceEditorGfx
  {97, "guide_arrow", "CObjectDef_OBJECT_EDIT_ARROW", &CreateAs<CObject_Guide_Arrow>, 6, 0x800, 5, 10, 0x40, 1, "Guide Arrow", "edit_arrow", "", nullptr, &DescribeGuideArrow}, // CObject_Guide_Arrow
  {98, "guide_secret_circle", "CObjectDef_OBJECT_GUIDE_SECRET_CIRCLE", &CreateAs<CObject_Guide_Secret_Circle>, 2, 0x10, 22, 6, 0, 1, "Guide Secret Circle", "", "", nullptr, &DescribeGuideSecretCircle}, // CObject_Guide_Secret_Circle
  {99, "guide_fill", "CObjectDef_OBJECT_GUIDE_FILL", &CreateAs<CObject_Guide_Fill>, 0, 0x2, 9, 10, 0, 1, "Guide Fill", "", "", nullptr}, // CObject_Guide_Fill
  {100, "guide_region", "CObjectDef_OBJECT_GUIDE_REGION", &CreateAs<CObject_Guide_Region>, 0, 0x40, 5, 10, 0, 1, "Guide Region", "", "", nullptr, &DescribeGuideRegion}, // CObject_Guide_Region
  {101, "map_area", "CObjectDef_OBJECT_MAP_AREA", &CreateAs<CObject_Map_Area>, 7, 0x8, 12, 6, 0x80, 2, "Map Area", "", "", nullptr}, // CObject_Map_Area
  {102, "map_link", "CObjectDef_OBJECT_MAP_LINK", &CreateAs<CObject_Map_Link>, 3, 0x8, 31, 8, 0x280, 0, "Map Link", "", "", kNodesMap}, // CObject_Map_Link
  {103, "ball_spawner", "CObjectDef_OBJECT_BALLSPAWNER", &CreateAs<CObject_BallSpawner>, 0, 0x40, 31, 10, 0, 1, "Point Ball Spawner", "ballspawner", "", nullptr, &DescribeBallSpawner}, // CObject_BallSpawner
  {104, "fx_slow_motion", "CObjectDef_OBJECT_SLOWMOTION", &CreateAs<CObject_SlowMotion>, 0, 0x40, 31, 10, 0x1, 1, "Fx Slow Motion", "slowmotion", "", nullptr, &DescribeSlowMotion}, // CObject_SlowMotion
  {105, "fx_camera_shake", "CObjectDef_OBJECT_CAMERASHAKE", &CreateAs<CObject_CameraShake>, 0, 0x40, 31, 10, 0, 1, "Fx Camera Shake", "camerashake", "", nullptr, &DescribeCameraShake}, // CObject_CameraShake
  {106, "fx_smoke", "CObjectDef_OBJECT_FX_SMOKE", &CreateAs<CObject_Fx_Smoke>, 4, 0x800, 32, 10, 0, 7, "Fx Smoke", "", "", nullptr}, // CObject_Fx_Smoke
  {107, "fx_leaves", "CObjectDef_OBJECT_FX_LEAVES", &CreateAs<CObject_Fx_Leaves>, 4, 0x800, 13, 10, 0, 1, "Fx Leaves", "", "", nullptr, &DescribeFxLeaves}, // CObject_Fx_Leaves
  {108, "fx_fireflies", "CObjectDef_OBJECT_FX_FIREFLIES", &CreateAs<CObject_Fx_Fireflies>, 4, 0x800, 32, 10, 0, 1, "Fx Fireflies", "", "", nullptr}, // CObject_Fx_Fireflies
  {109, "fx_debris", "CObjectDef_OBJECT_FX_DEBRIS", &CreateAs<CObject_Fx_Debris>, 4, 0x800, 5, 10, 0, 7, "Fx Debris", "", "", nullptr, &DescribeFxDebris}, // CObject_Fx_Debris
  {110, "fx_glowdust", "CObjectDef_OBJECT_FX_GLOWDUST", &CreateAs<CObject_Fx_Glowdust>, 4, 0x800, 32, 10, 0, 7, "Fx Glowdust", "", "", nullptr}, // CObject_Fx_Glowdust
  {111, "fx_grass", "CObjectDef_OBJECT_FX_GRASS", &CreateAs<CObject_Fx_Grass>, 0, 0x800, 5, 10, 0, 0, "Fx Grass", "", "", nullptr}, // CObject_Fx_Grass
  {112, "fx_dustbunnies", "CObjectDef_OBJECT_FX_DUSTBUNNIES", &CreateAs<CObject_Fx_Dustbunnies>, 4, 0x800, 22, 10, 0, 1, "Fx Dustbunnies", "", "", nullptr}, // CObject_Fx_Dustbunnies
  {113, "gfx", "CObjectDef_OBJECT_GFX", &CreateAs<CObject_Gfx>, 4, 0x200, 5, 10, 0x78, 1, "Gfx Basic", "", "", nullptr, &DescribeGfx}, // CObject_Gfx
  {114, "gfx_billboard", "CObjectDef_OBJECT_GFX_BILLBOARD", &CreateAs<CObject_Gfx_Billboard>, 4, 0x200, 5, 10, 0x70, 0, "Gfx Billboard", "billboard", "", nullptr, &DescribeGfxBillboard}, // CObject_Gfx_Billboard
  {115, "gfx_anim_object", "CObjectDef_OBJECT_GFX_ANIM_OBJECT", &CreateAs<CObject_Gfx_AnimObject>, 4, 0x2000, 5, 10, 0x78, 1, "Gfx Anim Object", "", "", nullptr, &DescribeGfxAnimObject}, // CObject_Gfx_AnimObject
  {116, "gfx_anim_object_ragdoll", "CObjectDef_OBJECT_GFX_ANIM_OBJECT_RAGDOLL", &CreateAs<CObject_Gfx_AnimObject_Ragdoll>, 4, 0x2000, 5, 10, 0x78, 1, "Gfx Anim Object Ragdoll", "", "", nullptr, &DescribeGfxAnimObjectRagdoll}, // CObject_Gfx_AnimObject_Ragdoll
  {117, "gfx_anim_object_platform", "CObjectDef_OBJECT_GFX_ANIM_OBJECT_PLATFORM", &CreateAs<CObject_Gfx_AnimObject_Platform>, 4, 0x2000, 5, 10, 0x70, 0, "Gfx Anim Object Platform", "", "", nullptr, &DescribeGfxAnimObjectPlatform}, // CObject_Gfx_AnimObject_Platform
  {118, "gfx_bob", "CObjectDef_OBJECT_GFX_BOB", &CreateAs<CObject_Gfx_Bob>, 4, 0x200, 5, 10, 0x70, 1, "Gfx Bob", "", "", nullptr, &DescribeGfxShaderArt}, // CObject_Gfx_Bob
  {119, "gfx_wavey", "CObjectDef_OBJECT_GFX_WAVEY", &CreateAs<CObject_Gfx_Wavey>, 4, 0x200, 5, 10, 0x70, 1, "Gfx Wavey", "", "", nullptr, &DescribeGfxShaderArt}, // CObject_Gfx_Wavey
  {120, "gfx_clip", "CObjectDef_OBJECT_GFX_CLIP", &CreateAs<CObject_Gfx_Clip>, 5, 0x200, 31, 10, 0, 3, "Gfx Clip", "", "", nullptr, &DescribeGfxClip}, // CObject_Gfx_Clip
  {121, "gfx_phys_grid", "CObjectDef_OBJECT_GFX_PHYS_GRID", &CreateAs<CObject_Gfx_Phys_Grid>, 4, 0x200, 5, 10, 0x40, 1, "Gfx Phys Grid", "", "", nullptr, &DescribeGfxPhysGrid}, // CObject_Gfx_Phys_Grid
  {122, "gfx_phys_anchored", "CObjectDef_OBJECT_GFX_PHYS_ANCHORED", &CreateAs<CObject_Gfx_Phys_Anchored>, 0, 0x200, 0, 10, 0x40, 1, "Gfx Phys Anchored", "", "", nullptr, &DescribeGfxPhysAnchored}, // CObject_Gfx_Phys_Anchored
  {123, "gfx_caustics", "CObjectDef_OBJECT_GFX_CAUSTICS", &CreateAs<CObject_Gfx_Caustics>, 0, 0x40, 5, 10, 0, 1, "Gfx Caustics", "", "", nullptr}, // CObject_Gfx_Caustics
  {124, "gfx_extrude", "CObjectDef_OBJECT_GFX_EXTRUDE", &CreateAs<CObject_Gfx_Extrude>, 4, 0x200, 5, 10, 0x70, 1, "Gfx Extrude", "", "", nullptr, &DescribeGfxExtrude}, // CObject_Gfx_Extrude
  {125, "gfx_heightmap", "CObjectDef_OBJECT_GFX_HEIGHTMAP", &CreateAs<CObject_Gfx_HeightMap>, 4, 0x200, 5, 10, 0x78, 1, "Gfx Heightmap", "", "", nullptr, &DescribeGfxHeightMap}, // CObject_Gfx_HeightMap
  {126, "gfx_counter", "CObjectDef_OBJECT_GFX_COUNTER", &CreateAs<CObject_Gfx_Counter>, 4, 0x1000, 5, 10, 0x70, 1, "Gfx Counter", "", "", nullptr, &DescribeGfxCounter}, // CObject_Gfx_Counter
  {127, "lamp_single", "CObjectDef_OBJECT_LAMP", &CreateAs<CObject_Lamp>, 0, 0x2000, 5, 10, 0x44, 1, "Lamp Single", "gfx_lamp", "", nullptr, &DescribeLamp}, // CObject_Lamp
  {128, "lamp_combo", "CObjectDef_OBJECT_LAMP_COMBO", &CreateAs<CObject_Lamp_Combo>, 6, 0x2000, 5, 10, 0, 0, "Lamp Combo", "trigger_combo", "", nullptr, &DescribeLampCombo}, // CObject_Lamp_Combo
  {129, "lamp_wheel", "CObjectDef_OBJECT_LAMP_WHEEL", &CreateAs<CObject_Lamp_Wheel>, 1, 0x1000, 5, 10, 0x4, 1, "Lamp Wheel", "", "", nullptr, &DescribeLampWheel}, // CObject_Lamp_Wheel
  {130, "powerup_point", "CObjectDef_OBJECT_POWERUP_POINT", &CreateAs<CObject_PowerUpPoint>, 0, 0x40, 5, 10, 0x10, 1, "Point Powerup Point", "", "", nullptr, &DescribePowerUpPoint}, // CObject_PowerUpPoint
  {131, "circle_dynamics", "CObjectDef_OBJECT_DYNAMICS_CIRCLE", &CreateAs<CObject_Dynamics_Circle>, 2, 0x40, 31, 6, 0, 1, "Dynamics Circle", "dynamics_circle", "", nullptr, &DescribeDynamicsCircle}, // CObject_Dynamics_Circle
  {132, "circle_dynamics_anim_object", "CObjectDef_OBJECT_DYNAMICS_CIRCLE_ANIMOBJECT", &CreateAs<CObject_Dynamics_Circle_AnimObject>, 2, 0x40, 31, 6, 0, 1, "Dynamics Circle Anim Object", "", "", nullptr, &DescribeDynamicsCircleAnimObject}, // CObject_Dynamics_Circle_AnimObject
  {133, "dynamics_circle_gfx_map", "CObjectDef_OBJECT_DYNAMICS_CIRCLE_GFXMAP", &CreateAs<CObject_Dynamics_Circle_GfxMap>, 2, 0x40, 31, 6, 0, 0, "Dynamics Circle Gfx Map", "", "", nullptr}, // CObject_Dynamics_Circle_GfxMap
  {134, "dynamics_anchor", "CObjectDef_OBJECT_DYNAMICS_ANCHOR", &CreateAs<CObject_Dynamics_Anchor>, 2, 0x40, 31, 6, 0, 1, "Dynamics Anchor", "", "", nullptr}, // CObject_Dynamics_Anchor
  {135, "dynamics_link", "CObjectDef_OBJECT_DYNAMICS_LINK", &CreateAs<CObject_Dynamics_Link>, 3, 0x40, 31, 8, 0x200, 1, "Dynamics Link", "", "", kNodesDynamics}, // CObject_Dynamics_Link
  {136, "dynamics_link_rope", "CObjectDef_OBJECT_DYNAMICS_LINK_ROPE", &CreateAs<CObject_Dynamics_Link_Rope>, 3, 0x40, 31, 11, 0, 1, "Dynamics Link Rope", "", "", kNodesDynamics}, // CObject_Dynamics_Link_Rope
  {137, "dynamics_gfx_map", "CObjectDef_OBJECT_DYNAMICS_GFX_MAP", &CreateAs<CObject_Dynamics_GfxMap>, 4, 0x200, 5, 10, 0x470, 1, "Dynamics Gfx Map", "", "", nullptr, &DescribeDynamicsGfxMap}, // CObject_Dynamics_GfxMap
  {138, "dynamics_pin_revolve", "CObjectDef_OBJECT_DYNAMICS_PIN_REVOLVE", &CreateAs<CObject_Dynamics_Pin_Revolve>, 0, 0x40, 31, 11, 0, 0, "Dynamics Pin Revolve", "", "", nullptr}, // CObject_Dynamics_Pin_Revolve
  {139, "dynamics_constraint_max_length", "CObjectDef_OBJECT_DYNAMICS_CONSTRAINT_MAXLENGTH", &CreateAs<CObject_Dynamics_Constraint_MaxLength>, 6, 0x40, 31, 11, 0x40, 0, "Dynamics Constraint Max Length", "", "", nullptr}, // CObject_Dynamics_Constraint_MaxLength
  {140, "dynamics_constraint_distance", "CObjectDef_OBJECT_DYNAMICS_CONSTRAINT_DISTANCE", &CreateAs<CObject_Dynamics_Constraint_Distance>, 6, 0x40, 31, 11, 0x40, 0, "Dynamics Constraint Distance", "", "", nullptr}, // CObject_Dynamics_Constraint_Distance
  {141, "dynamics_constraint_revolve", "CObjectDef_OBJECT_DYNAMICS_CONSTRAINT_REVOLVE", &CreateAs<CObject_Dynamics_Constraint_Revolve>, 6, 0x40, 31, 11, 0x40, 0, "Dynamics Constraint Revolve", "", "", nullptr}, // CObject_Dynamics_Constraint_Revolve
  {142, "fx_system", "CObjectDef_OBJECT_FX_SYSTEM", &CreateAs<CObject_FxSystem>, 1, 0x40, 13, 11, 0x40, 1, "Fx System", "", "", nullptr, &DescribeFxSystem}, // CObject_FxSystem
  {143, "fx_emit_point", "CObjectDef_OBJECT_FX_EMIT_POINT", &CreateAs<CObject_Fx_Emit_Point>, 0, 0x800, 18, 10, 0x30, 4, "Fx Emit Point", "", "", nullptr, &DescribeFxEmitNode}, // CObject_Fx_Emit_Point
  {144, "fx_emit_line", "CObjectDef_OBJECT_FX_EMIT_LINE", &CreateAs<CObject_Fx_Emit_Line>, 6, 0x800, 18, 10, 0x30, 4, "Fx Emit Line", "", "", nullptr, &DescribeFxEmitNode}, // CObject_Fx_Emit_Line
  {145, "fx_emit_circle", "CObjectDef_OBJECT_FX_EMIT_CIRCLE", &CreateAs<CObject_Fx_Emit_Circle>, 2, 0x800, 18, 6, 0x30, 4, "Fx Emit Circle", "", "", nullptr, &DescribeFxEmitNode}, // CObject_Fx_Emit_Circle
  {146, "fx_emit_rectangle", "CObjectDef_OBJECT_FX_EMIT_RECTANGLE", &CreateAs<CObject_Fx_Emit_Rectangle>, 4, 0x800, 18, 10, 0x30, 4, "Fx Emit Rectangle", "", "", nullptr, &DescribeFxEmitNode}, // CObject_Fx_Emit_Rectangle
  {147, "fx_process", "CObjectDef_OBJECT_FX_PROCESS", &CreateAs<CObject_Fx_Process>, 8, 0x40, 31, 10, 0, 4, "Fx Process", "", "", nullptr}, // CObject_Fx_Process
  {148, "fx_render", "CObjectDef_OBJECT_FX_RENDER", &CreateAs<CObject_Fx_Render>, 8, 0x40, 31, 10, 0, 4, "Fx Render", "", "", nullptr}, // CObject_Fx_Render
  {149, "sound_area", "CObjectDef_OBJECT_SOUND_AREA", &CreateAs<CObject_Sound_Area>, 4, 0x100, 31, 10, 0x30, 1, "Sound Area", "", "", nullptr, &DescribeSoundArea}, // CObject_Sound_Area
  {150, "sound_point", "CObjectDef_OBJECT_SOUND_POINT", &CreateAs<CObject_Sound_Point>, 0, 0x100, 31, 10, 0x30, 5, "Sound Point", "", "", nullptr, &DescribeSoundPoint}, // CObject_Sound_Point
  {151, "ball", "CObjectDef_OBJECT_DYN_BALL", &CreateAs<CObject_Ball>, 9, 0x2000, 7, 10, 0x401, 0, "Ball", "", "", nullptr}, // CObject_Ball
  {152, "bubble", "CObjectDef_OBJECT_DYN_BUBBLE", &CreateAs<CObject_Bubble>, 9, 0x2000, 6, 10, 0x2, 0, "Bubble", "", "", nullptr}, // CObject_Bubble
  {153, "dynamic_system", "CObjectDef_OBJECT_DYN_DYNAMICSYSTEM", &CreateAs<CObject_Dyn_DynamicSystem>, 0, 0x2000, 5, 10, 0x440, 0, "Dynamic System", "", "", nullptr}, // CObject_Dyn_DynamicSystem
};
} // namespace

// The kind is used directly as the index, so a row's place in the table must equal the number in
// its first column, and callers must pass 0 to kObjectKindCount - 1. A row put in the middle would
// shift all later kinds, along with the node lists that name them. Kind 97 gives the "guide_arrow"
// row, whose function makes a CObject_Guide_Arrow and whose describe adds its inputs. Rows such as
// 99 name no describe, so users of that field have to allow for its absence. The table is constant
// and static, so the reference stays valid for the whole run.
const CObjectKindRow& GetObjectKindRow(int32_t kind) { return kRows[kind]; }
