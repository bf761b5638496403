// Set-up, validation, activation and the world-map queries of a level.
#include "Kestrune_Level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr int32_t kKindCollisionAvoidance = 53;
constexpr int32_t kKindCheckpoint = 54;
constexpr int32_t kKindThorns = 55;
constexpr int32_t kKindSlug = 80;
constexpr int32_t kKindLevelSimulate = 89;
constexpr int32_t kKindNoChangeLevel = 95;
constexpr int32_t kKindForceEditorGfx = 96;
constexpr int32_t kKindEnterFromHere = 29;
constexpr int32_t kKindGfxClip = 120;

// The layer is the part above the low 16 bits: 0xD80FF >> 16 is 13, and 0x1A80FF >> 16 is 26. Both
// keys share the low part 0x80FF.
constexpr int32_t kLevelEffectsKey = 0xD80FF; // layer 13
constexpr int32_t kEditDrawableKey = 0x1A80FF; // layer 26
constexpr int32_t kMainBallStyle = 12;

const char kMapNotLoaded[] =
  "Level '%s' specified '%s' as map, but that map could not be loaded.\n\nMap reference was removed";

// The text of the object's stored property of that key, from the editor's
// rows, which name every stored property of whatever class the object has;
// false when the class has none of that key.
bool FindPropertyText(CObject& object, const char* key, std::string& out)
{
  // The object's own Serialize fills the rows, so the whole list is built for one lookup. The
  // first row with the key wins, and out is left untouched when none matches.
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &object;
  object.Serialize(serializer);
  for (const CPropertyEntry& row : serializer.m_lProperties)
  {
    if (row.m_sKey == key)
    {
      out = row.m_sValue;
      return true;
    }
  }
  return false;
}

bool IsDefaultSpawner(CObject& object)
{
  // A spawner's own flag; only another class of the kind is asked through
  // its property rows.
  if (const CObject_BallSpawner* spawner = dynamic_cast<const CObject_BallSpawner*>(&object))
    return spawner->m_bDefault != 0;
  // The row's value is text: a missing key, an empty text and "0" mean no, while other texts such
  // as "1" mean yes.
  std::string value;
  return FindPropertyText(object, "default", value) && !value.empty() && value != "0";
}

enum ENameCheck
{
  // Callers write the name back for NameRenamed alone; for NameDeprecated and NameInvalid the
  // impulse keeps its text and an error is shown.
  NameListed,
  NameRenamed,
  NameDeprecated,
  NameInvalid,
};

// An impulse's output or input name against what the kind lists and its
// hidden entries; an alias for another name renames it.
ENameCheck CheckImpulseName(std::string& name, const std::vector<std::string>& listed,
                            const std::vector<CNameAlias>& entries)
{
  // A listed name is accepted before the hidden entries are looked at, so an alias of the same
  // spelling cannot redirect it.
  if (std::find(listed.begin(), listed.end(), name) != listed.end())
    return NameListed;
  // An old name may stand for another old name ("addmana" for "add_mana"
  // for "send_ember"): follow the chain, a few steps at most.
  bool renamed = false;
  // With "send_ember" listed, "addmana" becomes "add_mana" in step 0 and "send_ember" in step 1,
  // where the loop ends. The bound also ends a chain that leads back to itself.
  for (int step = 0; step < 4; ++step)
  {
    const CNameAlias* alias = nullptr;
    for (const CNameAlias& entry : entries)
    {
      if (entry.m_bHidden && entry.m_sName == name)
      {
        alias = &entry;
        break;
      }
    }
    if (!alias)
      break;
    // A hidden entry that stands for nothing marks a name with no successor. This holds after a
    // rename too, so a chain ending here counts as deprecated.
    if (alias->m_sStandsFor.empty())
      return NameDeprecated;
    name = alias->m_sStandsFor;
    renamed = true;
    if (std::find(listed.begin(), listed.end(), name) != listed.end())
      break;
  }
  return renamed ? NameRenamed : NameInvalid;
}

void ReportImpulseName(ENameCheck check, const CLevel& level, const CImpulse& impulse, const std::string& name,
                       const CObject& owner)
{
  // Listed and renamed names pass silently. The caller reports before it stores a new name, so the
  // message shows the impulse as it was saved.
  if (check == NameDeprecated)
    CKestrune::ShowError("%s:\nDeprecated impulse '%s'->'%s'\n'%s' from '%s' is tagged for removal.",
                         level.m_sName.c_str(), impulse.m_sOutput.c_str(), impulse.m_sInput.c_str(), name.c_str(),
                         owner.GetDef().m_pTypeName);
  else if (check == NameInvalid)
    CKestrune::ShowError("%s:\nInvalid impulse '%s'->'%s'\n'%s' from '%s' is not defined.", level.m_sName.c_str(),
                         impulse.m_sOutput.c_str(), impulse.m_sInput.c_str(), name.c_str(),
                         owner.GetDef().m_pTypeName);
}

// The object an impulse's target id names, without reports: the level's
// objects, its run-time objects (bit 23) or the world map's (bit 22).
CObject* FindTargetQuietly(const CLevel& level, int32_t id)
{
  if (id <= 0)
    return nullptr;
  // With neither bit set the id belongs to this level. The run-time bit is tested before the map
  // bit, so an id carrying both is looked up among the run-time objects.
  if (!(id & (kObjectIdMapLevel | kObjectIdRuntime)))
    return level.FindById(id, true);
  if (id & kObjectIdRuntime)
    return level.FindRuntimeById(id, true);
  // The map level knows its objects by plain ids, so the bit is taken off first: 0x400005 asks the
  // map for object 5. A run-time id, in contrast, is looked up with its bit still on.
  if (level.m_spMapLevel)
    return level.m_spMapLevel->FindById(id & ~kObjectIdMapLevel, true);
  return nullptr;
}

// The bytes of the source pictures ("data/<text>.png") that the texts in a
// value name: what resolving an object may cost a cache build.
int64_t SourcePictureBytes(const rapidjson::Value& value)
{
  int64_t bytes = 0;
  if (value.IsString())
  {
    // A cheap filter before the disk is asked: a text without a slash is taken as no picture path.
    // The limit of 200 keeps the full path at 209 characters at most, with "data/" and ".png"
    // added.
    const size_t length = value.GetStringLength();
    if (length == 0 || length > 200 || !memchr(value.GetString(), '/', length))
      return 0;
    const std::string path = std::string("data/") + value.GetString() + ".png";
    char mapped[256];
    CSysFileInfo info;
    // A text that merely contains a slash but names no file adds 0, so the sum is an estimate fit
    // for ordering work and not for reading files.
    if (FileMapPath(mapped, path.c_str()) && Sys_Stat(mapped, info) && !info.m_bDirectory)
      bytes = info.m_iSize;
  }
  else if (value.IsArray())
  {
    for (const rapidjson::Value& item : value.GetArray())
      bytes += SourcePictureBytes(item);
  }
  else if (value.IsObject())
  {
    for (const auto& member : value.GetObject())
      bytes += SourcePictureBytes(member.value);
  }
  return bytes;
}

CObject_LevelInfo* GetLevelInfo(const CLevel& level)
{
  return dynamic_cast<CObject_LevelInfo*>(level.m_pLevelInfo);
}

// Strict on all four sides.
bool RectsOverlap(const CIntRect& a, const CIntRect& b)
{
  // Rectangles that merely share an edge do not overlap: with a.right and b.left both 100 the
  // second test fails. A zero-width one strictly inside another still does.
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}
} // namespace

// Builds the level's running state from its loaded objects. The order matters: references are
// resolved before bodies are created, bodies before objects join the scene, and scripts are
// compiled last, when the editor's removals are over. The activity state moves along with these
// stages.
void CLevel::SetUp()
{
  // Comes first because it decides m_pMapArea, which the rebuild lists below and the choice of
  // script text in SetupLevelScripts depend on.
  ResolveMap();
  if (m_pMapArea)
  {
    // Whatever is put in these lists from here on becomes the done sets at the end of SetUp, so
    // ids left from an earlier run must go first.
    for (std::vector<int32_t>& ids : m_pMapArea->m_alRebuildLists)
      ids.clear();
  }

  // The old world goes before the new one is made, so the two do not exist side by side. Box2D
  // frees a world's bodies with it, so body pointers from before this line are dead.
  m_pWorld.reset();
  m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, g_GameServices.m_fDebugGravity * 0.01f));
  // Box2D keeps this as a bare pointer, so the level has to outlive the world; it does, as it owns
  // it.
  m_pWorld->SetContactListener(this);
  m_SoundHandler.m_pSound = g_GameServices.m_pSound;
  m_SoundHandler.m_iBaseId = CKestrune_SoundHandler::BaseIdOfLevel(m_sName.c_str());

  const bool editor = g_GameServices.m_bEditorEnabled;
  if (editor)
  {
    // Walks from the back so that a removal does not shift entries still to be visited. The size
    // is tested again because one removal may take further objects with it.
    for (size_t i = m_lObjects.size(); i-- > 0;)
    {
      if (i < m_lObjects.size() && m_lObjects[i]->IsRedundant())
        RemoveObject(m_lObjects[i]->m_iId, nullptr);
    }
  }
  m_iActivityState = kLevelSetUpWorld;
  if (editor)
    m_spGfxMapping = GetGfxMappingResource(g_GameServices.m_pResourceHandler, ("levels/" + m_sName).c_str());

  {
    // Each object resolves only its own references; a cache build on several
    // threads resolves them side by side, so the pictures, lightmaps, effects
    // and animations they build are made at once (the handler makes each
    // resource once, whoever asks first, and the others wait for it).
    auto resolve = [this](int i) {
      CSerializer fixUp;
      fixUp.Clear();
      fixUp.m_iMode = CSerializer::Mode_Resolve;
      fixUp.m_pTargetObject = m_lObjects[static_cast<size_t>(i)].get();
      m_lObjects[static_cast<size_t>(i)]->Serialize(fixUp);
    };
    // The count and the indices stay valid only while m_lObjects is unchanged, so resolving an
    // object must not add or remove objects.
    const int count = static_cast<int>(m_lObjects.size());
    if (CWorkerPool* pool = GetBuildPool())
    {
      // The costliest first (by the source pictures they name), so that a
      // level's longest builds do not start last, behind its many small ones.
      std::vector<std::pair<int64_t, int>> order(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i)
      {
        rapidjson::Document json;
        json.SetObject();
        m_lObjects[static_cast<size_t>(i)]->WriteJson(CJsonNode(json));
        // The size is stored negated so that the ascending sort puts the largest first: 5000 and
        // 200 bytes become -5000 and -200. Equal sizes keep the object order.
        order[static_cast<size_t>(i)] = {-SourcePictureBytes(json), i};
      }
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      pool->ParallelFor(count, [&](int i) { resolve(order[static_cast<size_t>(i)].second); });
    }
    else
      for (int i = 0; i < count; ++i)
        resolve(i);
  }
  m_iActivityState = kLevelSetUpFixed;

  // A null list switches its kind off, as for the graybox graphics here. The lists hold bare
  // pointers; m_lObjects is what keeps the objects alive.
  const std::pair<int32_t, std::vector<CObject*>*> kindLists[] = {
    {kKindCollisionAvoidance, &m_lCollisionAvoidance},
    {ObjectKind_CameraBound, &m_lCameraBounds},
    {kKindMapArea, &m_lMapAreas},
    {kKindEnterFromHere, &m_lEnterFromHere},
    {kKindForceEditorGfx, g_GameServices.m_bVideoDevGraybox ? &m_lForceEditorGfx : nullptr},
    {kKindGfxClip, &m_lGfxClips},
    {kKindThorns, &m_lThorns},
    {kKindLevelSimulate, &m_lLevelSimulates},
    {kKindSlug, &m_lSlugs},
  };
  // The objects are scanned once per kind, so each list keeps the level's object order.
  for (const auto& [kind, list] : kindLists)
  {
    if (!list)
      continue;
    for (const std::shared_ptr<CObject>& object : m_lObjects)
    {
      if (object->m_iKind == kind)
        list->push_back(object.get());
    }
  }
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind != ObjectKind_SoundArea)
      continue;
    if (CObject_Sound_Area* area = dynamic_cast<CObject_Sound_Area*>(object.get()))
      m_lSoundAreas.push_back(area);
  }

  if (!m_lObjects.empty())
  {
    // Nodes before the links that join them, those before the rest.
    std::vector<CObject*> ordered;
    ordered.reserve(m_lObjects.size());
    for (const std::shared_ptr<CObject>& object : m_lObjects)
      ordered.push_back(object.get());
    // The sort is stable, so objects with the same creation order are created as they stand in the
    // level, which keeps the result the same from one load to the next.
    std::stable_sort(ordered.begin(), ordered.end(), [](const CObject* a, const CObject* b) {
      return GetObjectDef(a->m_iKind).m_iCreationOrder < GetObjectDef(b->m_iKind).m_iCreationOrder;
    });
    // Two passes, so that the first Create already finds the whole level reset. The bare pointers
    // in ordered require that neither pass removes an object.
    for (CObject* object : ordered)
      object->Reset();
    for (CObject* object : ordered)
    {
      object->Create();
      // Ties the body back to its object, so that code handed a Box2D body can find whose it is.
      // An object that made no body in Create is passed over.
      if (object->m_pBody)
        SetBodyObject(object->m_pBody, object);
    }
  }

  if (editor)
  {
    // Same backward walk as for redundant objects, but after Create, so this question is asked of
    // objects that have resolved their references and tried to build themselves.
    for (size_t i = m_lObjects.size(); i-- > 0;)
    {
      if (i < m_lObjects.size() && m_lObjects[i]->IsBroken())
        RemoveObject(m_lObjects[i]->m_iId, nullptr);
    }
    const CObject_LevelInfo* info = GetLevelInfo(*this);
    if (info && info->IsFxLevel())
    {
      m_iLongestFxDuration = 0;
      for (const std::shared_ptr<CObject>& object : m_lObjects)
      {
        // The longest one counts: 300, 1200 and 500 give 1200. A single -1 ends the search with 0,
        // whatever was found before it.
        const int32_t duration = object->GetFxDuration();
        if (duration == -1)
        {
          m_iLongestFxDuration = 0;
          break;
        }
        m_iLongestFxDuration = std::max(m_iLongestFxDuration, duration);
      }
    }
  }

  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    object->AddToScene(m_Scene);
    // The flags are independent, so one object may land in several lists. These follow the level's
    // object order, not the creation order used above.
    const uint32_t flags = object->GetDef().m_uTypeFlags;
    if (flags & kObjectTypeFlipperInput)
      m_lFlipperInput.push_back(object.get());
    if (flags & kObjectTypeTickBeforePhysics)
      m_lTickBefore.push_back(object.get());
    if (flags & kObjectTypeTickAfterPhysics)
      m_lTickAfter.push_back(object.get());
  }

  m_ImpactFx.SetUp();
  m_Scene.Add(m_spImpactFx, kLevelEffectsKey);
  m_FrictionFx.SetUp();
  m_Scene.Add(m_spFrictionFx, kLevelEffectsKey);
  // The shared pointer is built on an empty owner: it points at the edit drawable but does not
  // count references or delete it. The drawable must therefore outlive its place in the scene.
  if (g_GameServices.m_bVideoDevGraybox && g_GameServices.m_pEditDrawable)
    m_Scene.Add(std::shared_ptr<CScene2DObject>(std::shared_ptr<CScene2DObject>(), g_GameServices.m_pEditDrawable),
                kEditDrawableKey);

  // Runs after the editor's removals, so that no class is compiled for an object that is about to
  // go, and after Create, so that scripts meet finished objects.
  SetupLevelScripts(m_Scripts, *this);

  if (m_pMapArea)
  {
    // The done sets are exchanged under the progress lock, so other holders of that lock see the
    // old sets or the new ones, not a mixture.
    std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
    for (size_t list = 0; list < std::size(m_pMapArea->m_alRebuildLists); ++list)
    {
      // The new ids replace the old set instead of joining it: with {3, 7} rebuilt and {3, 5} done
      // before, the done set becomes {3, 7} and the old one is cleared.
      m_pMapArea->m_alDoneSets[list].swap(m_pMapArea->m_alRebuildLists[list]);
      m_pMapArea->m_alRebuildLists[list].clear();
    }
  }
  m_iActivityState = kLevelSetUp;
}

// Finds the world map and this level's area on it. Without a map name both stay null. If the map
// fails to load or is no map level, an error is shown and the reference dropped; if it loads but
// has no area for this level, the reference is dropped without a message.
void CLevel::ResolveMap()
{
  m_pMapArea = nullptr;
  CObject_LevelInfo* info = GetLevelInfo(*this);
  if (!info || info->m_sMap.empty())
  {
    m_spMapLevel.reset();
    return;
  }
  // Loaded at once on this thread: on the loader thread a wait for a map
  // queued behind this level would never end.
  std::shared_ptr<CLevel> map = GetLevelResource(g_GameServices.m_pResourceHandler, info->m_sMap.c_str());
  // A null map or one not fully loaded gives null here, so its objects are not looked at and the
  // error branch below handles both.
  const CObject_LevelInfo* mapInfo =
    map && map->GetLoadState() == kResourceLoaded ? GetLevelInfo(*map) : nullptr;
  if (mapInfo && mapInfo->IsMapLevel())
  {
    m_spMapLevel = map;
    for (CObject* object : map->m_lMapAreas)
    {
      auto* area = dynamic_cast<CObject_Map_Area*>(object);
      // The area must name this level exactly; the first one that does is taken and later ones are
      // ignored.
      if (!area || area->m_sLevel != m_sName)
        continue;
      m_pMapArea = area;
      if (g_GameServices.m_bEditorEnabled && !m_bMapInfoAfterBounds)
        UpdateMapInfo(*m_pMapArea, *this);
      // Done while the map is at hand and before SetUp reaches the scripts, whose text may come
      // from the randomizer.
      if (g_GameServices.m_iGameMode == kGameModeRandomizer)
        GetRandomizer().Setup(*map, false);
      return;
    }
  }
  else
  {
    CKestrune::ShowError(kMapNotLoaded, m_sName.c_str(), info->m_sMap.c_str());
  }
  // Reached by a failed map and by one without an area for this level. The name is cleared as
  // well, so that a later SetUp does not try the same map again.
  m_spMapLevel.reset();
  info->m_sMap.clear();
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object.get() == info)
    {
      ReplaceObject(object, nullptr, true);
      // Leaving at once is required: the replacement may have changed the list this loop is
      // walking.
      break;
    }
  }
}

void CLevel::ValidateImpulses()
{
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  // The count is fixed up front, so objects added meanwhile are not checked; the second test in
  // the loop covers a list that shrinks.
  const size_t count = m_lObjects.size();
  for (size_t i = 0; i < count && i < m_lObjects.size(); ++i)
  {
    CObject& object = *m_lObjects[i];
    outputs.clear();
    object.ListOutputs(outputs);
    for (size_t k = 0; k < object.m_lImpulses.size();)
    {
      CImpulse& impulse = object.m_lImpulses[k];
      // The check may rewrite the name, so it works on a copy and the report still shows the
      // stored one.
      std::string output = impulse.m_sOutput;
      const ENameCheck outputCheck = CheckImpulseName(output, outputs, object.GetDef().m_lOutputs);
      ReportImpulseName(outputCheck, *this, impulse, impulse.m_sOutput, object);
      if (outputCheck == NameRenamed)
        impulse.m_sOutput = output;

      CObject* target = FindTargetQuietly(*this, impulse.m_iTargetId);
      if (!target)
      {
        CKestrune::ShowError("%s:\nImpulse '%s'->'%s' from '%s' was targeting a deleted object.\n\nImpulse was "
                             "removed.",
                             m_sName.c_str(), impulse.m_sOutput.c_str(), impulse.m_sInput.c_str(),
                             object.GetDef().m_pTypeName);
        // The next impulse slides into slot k, so k is not advanced. The reference into the vector
        // is dead from here on, hence the immediate continue.
        object.m_lImpulses.erase(object.m_lImpulses.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      // Inputs belong to the target, which may differ from one impulse to the next, so they are
      // listed anew each time; the outputs are listed once per object.
      inputs.clear();
      target->ListInputs(inputs);
      std::string input = impulse.m_sInput;
      const ENameCheck inputCheck = CheckImpulseName(input, inputs, target->GetDef().m_lInputNames);
      ReportImpulseName(inputCheck, *this, impulse, impulse.m_sInput, *target);
      if (inputCheck == NameRenamed)
        impulse.m_sInput = input;
      ++k;
    }
  }
}

void CLevel::Start()
{
  m_iActivityState = kLevelStarted;
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    // The callback may add or remove objects: the index and the size read on each turn survive a
    // changed list, and the copied pointer keeps the object alive until its call returns.
    // Activate, Enter and Leave do the same.
    const std::shared_ptr<CObject> object = m_lObjects[i];
    object->OnLevelStart();
  }
  // Triggers are delivered after the objects' OnLevelStart, so they reach objects that have
  // already started.
  if (m_pMapArea)
    m_pMapArea->DeliverLevelTriggers(*this);
  GetRandomizer().OnLevelLoaded(*this);
}

void CLevel::Activate()
{
  m_iActivityState = kLevelActivating;
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    const std::shared_ptr<CObject> object = m_lObjects[i];
    object->OnLevelActivate();
  }
  m_iActivityState = kLevelActive;
}

void CLevel::Enter()
{
  if (m_pMapArea)
  {
    // Delivered here as well as in Start, and before OnLevelEnter, so that objects are told of the
    // entry with the triggers already applied.
    m_pMapArea->DeliverLevelTriggers(*this);
    m_pMapArea->m_bVisited = true;
  }
  const CGameState& state = GetGameState();
  // Both clocks are noted before the objects are told, so an OnLevelEnter that asks for the entry
  // time gets this entry's and not the last one's.
  m_iEntryTick = state.m_iTickCounter;
  m_iEntryGameClock = state.m_iGameClock;
  m_iActivityState = kLevelCurrent;
  m_bEntered = true;
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    const std::shared_ptr<CObject> object = m_lObjects[i];
    object->OnLevelEnter();
  }
  GetRandomizer().OnLevelEntered(*this);
}

void CLevel::Leave()
{
  m_iActivityState = kLevelLeaving;
  m_bRestartedInPlace = false;
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    const std::shared_ptr<CObject> object = m_lObjects[i];
    object->OnLevelLeave();
  }
  for (size_t i = m_lRuntimeObjects.size(); i > 0;)
  {
    --i;
    const std::shared_ptr<CObject> object = m_lRuntimeObjects[i];
    object->OnLevelLeave();
    // A callback may remove more than its own object. With five objects and i at 4, a call that
    // removes three leaves size 2; i drops to 2 and the next turn visits index 1 instead of
    // reading past the end.
    i = std::min(i, m_lRuntimeObjects.size());
  }
  // The hero's bodies live in the current level's world only.
  if (m_pWorld && g_GameServices.m_pCurrentLevel == this)
    GetHero().DestroyBodies();
  // Comes after the OnLevelLeave calls, so the main ball still gets its own. The pointer does not
  // own the ball and has to be cleared with it.
  if (m_pMainBall)
  {
    RemoveRuntimeObject(m_pMainBall);
    m_pMainBall = nullptr;
  }
  m_iActivityState = kLevelActive;
}

// Chooses by rank: the recorded spawner of this level, else one marked default, else the nearest
// to the point. Returns null when the level has neither spawner nor checkpoint.
CObject* CLevel::FindDefaultBallSpawner(const CVector2& point)
{
  const CProgressRecord& progress = GetProgress();
  const bool recorded = progress.m_sLevel == m_sName;
  CObject* choice = nullptr;
  bool choiceIsDefault = false;
  bool reported = false;
  float bestDistanceSq = 0.0f;
  // The spawners, then the checkpoints, in list order; a drain asks this,
  // so nothing is gathered on the heap.
  for (int32_t kind : {static_cast<int32_t>(ObjectKind_BallSpawner), kKindCheckpoint})
  {
    for (const std::shared_ptr<CObject>& object : m_lObjects)
    {
      CObject* candidate = object.get();
      if (candidate->m_iKind != kind)
        continue;
      // Returns at once, even when a default was met earlier. An id recorded in another level is
      // ignored, since ids are compared only if the level name matches.
      if (recorded && candidate->m_iId == progress.m_iSpawner)
        return candidate;
      if (IsDefaultSpawner(*candidate))
      {
        // One report for the whole search, however many defaults follow.
        if (choiceIsDefault && !reported)
        {
          CKestrune::ShowError("There are multiple Ball Spawners set to Default. There can be only one.");
          reported = true;
        }
        // A later default replaces an earlier one, so with several the last in search order is
        // used, and a default checkpoint beats a default spawner.
        choice = candidate;
        choiceIsDefault = true;
        continue;
      }
      if (choiceIsDefault)
        continue;
      const float dx = static_cast<float>(candidate->m_iX) - point.x;
      const float dy = static_cast<float>(candidate->m_iY) - point.y;
      const float distanceSq = dx * dx + dy * dy;
      // Squares are enough for comparing: offsets of 30 and 40 give 2500. On a tie the earlier
      // candidate stays, so a spawner is preferred to a checkpoint equally far away.
      if (!choice || distanceSq < bestDistanceSq)
      {
        choice = candidate;
        bestDistanceSq = distanceSq;
      }
    }
  }
  return choice;
}

CObject* CLevel::SpawnBall(const CVector2& position, CObject* spawner, int32_t style, bool mainBall)
{
  std::shared_ptr<CObject> ball = CreateObjectById(ObjectKind_Ball, this);
  if (!ball)
    return nullptr;
  // The object keeps whole coordinates, rounded with halves away from zero (10.5 gives 11, -10.5
  // gives -11), while CreateBody below gets the exact position.
  ball->m_iX = static_cast<int32_t>(std::lround(position.x));
  ball->m_iY = static_cast<int32_t>(std::lround(position.y));
  // Set before the ball joins the level, so that code run by AddRuntimeObject already sees it as
  // the main ball.
  if (mainBall)
    m_pMainBall = ball.get();
  AddRuntimeObject(ball, true);
  // A level without a main ball adopts this one, even if the caller did not ask for that.
  if (!m_pMainBall)
    m_pMainBall = ball.get();
  if (CObject_Ball* pinball = dynamic_cast<CObject_Ball*>(ball.get()))
  {
    // A checkpoint hands over no spawner.
    pinball->m_pSpawner = dynamic_cast<CObject_BallSpawner*>(spawner);
    pinball->m_iStyle = style;
    pinball->LoadImages();
    pinball->CreateBody(position, 0.0f);
  }
  return ball.get();
}

// Restarts the level around the ball. What must survive is copied out first, because Reload
// replaces the objects; then the level is entered again and a new ball takes over the old one's
// motion and trail. Does nothing without a main ball.
void CLevel::ResetInPlace()
{
  if (!m_pMainBall)
    return;
  const std::vector<CCameraEntry>& stack = GetGameState().m_Camera.m_lStack;
  // The id is kept and not the pointer, since the camera object may not outlive the reload. -1
  // means there was none.
  const int32_t cameraId = !stack.empty() && stack.back().m_pObject ? stack.back().m_pObject->m_iId : -1;
  CBodyState state;
  if (m_pMainBall->m_pBody)
    state = GetBodyState(m_pMainBall->m_pBody);
  else
    state.m_Position = CVector2{static_cast<float>(m_pMainBall->m_iX), static_cast<float>(m_pMainBall->m_iY)};
  CBallTrail trail;
  if (const CObject_Ball* pinball = dynamic_cast<const CObject_Ball*>(m_pMainBall))
    trail = pinball->m_Trail;
  GetGameState().ResetForLevel();
  // Set before Reload and Enter so that code they run can tell a restart from a normal entry;
  // Leave clears it.
  m_bRestartedInPlace = true;
  Reload();
  Enter();
  CObject* ball = SpawnBall(state.m_Position, nullptr, kMainBallStyle, true);
  if (ball && ball->m_pBody && state.m_bSet)
    SetBodyState(state, ball->m_pBody);
  if (CObject_Ball* pinball = dynamic_cast<CObject_Ball*>(ball))
    pinball->m_Trail = trail;
  // Looked up again by id in the reloaded level. If it is gone, the default camera for the ball's
  // position takes over.
  CObject* camera = cameraId > 0 ? FindById(cameraId, true) : nullptr;
  if (camera)
    camera->ActivateCamera();
  else
    ActivateDefaultCamera(state.m_Position);
}

void CLevel::FindMapAreasOverlapping(const CIntRect& rect, std::vector<CObject*>& out) const
{
  if (!m_spMapLevel)
  {
    ReportAssert("source/Kestrune_Level", 919);
    return;
  }
  CIntRect moved = rect;
  if (m_pMapArea)
  {
    // Moves the rectangle from level to map coordinates. With the area at x 5000 and its local
    // centre at 400, dx is 4600, so a left edge of 100 becomes 4700. A level without an area
    // passes its rectangle on as map coordinates.
    const int32_t dx = m_pMapArea->m_iX - m_pMapArea->m_LocalCenter.x;
    const int32_t dy = m_pMapArea->m_iY - m_pMapArea->m_LocalCenter.y;
    moved = CIntRect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  }
  for (CObject* area : m_spMapLevel->m_lMapAreas)
  {
    // Matches are appended to what out already holds, and this level's own area is not excluded.
    if (RectsOverlap(GetMapAreaLevelRect(*area), moved))
      out.push_back(area);
  }
}

std::vector<CObject*> CLevel::FindMapAreasInRect(const CIntRect& rect) const
{
  std::vector<CObject*> found;
  if (!m_spMapLevel)
  {
    ReportAssert("source/Kestrune_Level", 944);
    return found;
  }
  CIntRect moved = rect;
  if (m_pMapArea)
  {
    const int32_t dx = m_pMapArea->m_iX - m_pMapArea->m_LocalCenter.x;
    const int32_t dy = m_pMapArea->m_iY - m_pMapArea->m_LocalCenter.y;
    moved = CIntRect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  }
  for (CObject* area : m_spMapLevel->m_lMapAreas)
  {
    // Same search as FindMapAreasOverlapping, but against the area's box instead of its level
    // rectangle, so the two may give different areas.
    if (RectsOverlap(GetMapAreaBox(*area), moved))
      found.push_back(area);
  }
  return found;
}

CObject* CLevel::FindMapAreaByName(const char* levelName) const
{
  // Null is searched as an empty name, which finds an area that names no level. The search covers
  // this level's own areas, so it is meant to be asked of the map level.
  const char* wanted = levelName ? levelName : "";
  for (CObject* area : m_lMapAreas)
  {
    if (GetMapAreaLevelName(*area) == wanted)
      return area;
  }
  return nullptr;
}

bool CLevel::ContainsPoint(const CVector2& point) const
{
  // The left and top edges belong to the level, the right and bottom ones do not: from 0 to 640, x
  // = 0 is inside and 640 is not. Two levels side by side therefore do not both claim their common
  // edge.
  if (point.x >= static_cast<float>(m_iMinX) && point.x < static_cast<float>(m_iMaxX) &&
      point.y >= static_cast<float>(m_iMinY) && point.y < static_cast<float>(m_iMaxY))
    return true;
  // Outside the bounds, boxes of this kind still count as part of the level, so they extend it
  // where they stick out.
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind != kKindNoChangeLevel)
      continue;
    const CObject_Box* box = dynamic_cast<const CObject_Box*>(object.get());
    if (!box)
      continue;
    // The position is the box's centre: x 100 with a half size of 30 covers 70 up to but not
    // including 130.
    const float left = static_cast<float>(box->m_iX - box->m_HalfSize.x);
    const float top = static_cast<float>(box->m_iY - box->m_HalfSize.y);
    const float right = static_cast<float>(box->m_iX + box->m_HalfSize.x);
    const float bottom = static_cast<float>(box->m_iY + box->m_HalfSize.y);
    if (point.x >= left && point.x < right && point.y >= top && point.y < bottom)
      return true;
  }
  return false;
}
