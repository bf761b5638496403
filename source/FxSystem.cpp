// Effect definitions: their members, the fx.json reader, the ".fx" cache and
// the resource. The runtime is in FxSystem_Runtime.cpp, the processes and
// renders in FxSystem_Render.cpp.
#include "FxSystem.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <rapidjson/document.h>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_SoundHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include <algorithm>
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/File_Posix.h"

// A name's position here is the number FindType returns, the create functions switch on and the
// cache stores, so the order has to follow the kind constants. The closing nullptr is what ends
// FindType's walk.
const char* const kFxEmitterTypeNames[kFxEmitKinds + 1] = {"fx_emit_point", "fx_emit_line", "fx_emit_circle",
                                                           "fx_emit_rectangle", nullptr};
const char* const kFxProcessTypeNames[kFxProcessTypes + 1] = {"acceleration", "randomness", "vortex", "drag", nullptr};
const char* const kFxRenderTypeNames[kFxRenderTypes + 1] = {"sprite_basic", "sprite_speed_stretch",
                                                            "sprite_randomized_atlas", "sprite_animated",
                                                            "sprite_glowdust", nullptr};
// Two names and the closing nullptr; CFx_EmitBase::IsValid repeats the count of two for this table
// and the next, so a new name has to be allowed for there as well.
const char* const kFxEmitTypeNames[3] = {"continuous", "oneshot", nullptr};
const char* const kFxEmitDirectionNames[3] = {"out", "forward", nullptr};
// The renders pass 1, "alphablend", as their default draw mode, and their IsValid accepts 0 to 5.
// Inserting a name earlier than the end would shift both the default and the numbers held in
// caches.
const char* const kFxDrawModeNames[7] = {"copy", "alphablend", "inverse", "multiply", "add", "stroke", nullptr};
const char* const kFxCrossfadeNames[6] = {"none", "normal", "add_fade_in_frame", "add_fade_out_frame",
                                          "add_fade_in_and_out_frames", nullptr};

namespace
{
// Editor rows: a slider's range and the clamp below it.
void Range(CPropertyEntry* row, float low, float high, float clampLow)
{
  // Callers hand the result of a Prop call straight in, and that may be no row at all.
  if (!row)
    return;
  row->m_fRangeMin = low;
  row->m_fRangeMax = high;
  row->m_fClampMin = clampLow;
  row->m_fClampMax = high;
}

void Range(CPropertyEntry* row, float low, float high) { Range(row, low, high, low); }

// Or-ed into a row's flags, so whatever flags the row already has are kept.
constexpr int32_t kRowHidden = 0x2000;

void PropPoint(CSerializer& s, const char* key, CVector2* member) { PropVec2(s, key, member, CVector2{0.0f, 0.0f}); }

void PropRect(CSerializer& s, const char* key, CFloatRect* member) { PropFloatRect(s, key, member, CFloatRect{}); }

bool InTable(int32_t value, int32_t count) { return value >= 0 && value < count; }

// A member read from a file by the serializer in one of the two read modes.
template <class T>
void ReadMembers(T& object, CSerializer::EMode mode, rapidjson::Value* json, CByteStream* stream)
{
  // Just the source that belongs to the mode is given: the element for JSON, the stream for
  // binary, with the other one null. The readers pass base references, so Serialize has to
  // dispatch to the derived type for its members to be read.
  CSerializer s;
  s.m_iMode = mode;
  s.m_pJsonValue = json;
  s.m_pStream = stream;
  s.m_pTargetObject = &object;
  object.Serialize(s);
}

// The same Serialize that reads an object also writes it, so a member added there reaches the
// JSON, the cache reader and the cache writer together. It also changes what a cache holds, which
// calls for a new kFxCacheVersion.
template <class T>
void WriteMembers(T& object, CByteStream& stream)
{
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteBinary;
  s.m_pStream = &stream;
  s.m_pTargetObject = &object;
  object.Serialize(s);
}

// An element's "type" text, "" when absent.
const char* TypeOf(const rapidjson::Value& element)
{
  // An element that is no object, or whose "type" is no string, gives "", which FindType turns
  // into -1. The text returned belongs to the JSON document and lasts no longer than it does.
  if (!element.IsObject())
    return "";
  auto found = element.FindMember("type");
  return found != element.MemberEnd() && found->value.IsString() ? found->value.GetString() : "";
}

// The index of the name ignoring case; -1 when none matches.
int32_t FindType(const char* name, const char* const* names)
{
  if (!name || !*name)
    return -1;
  for (int32_t i = 0; names[i]; ++i)
  {
    if (strcasecmp(name, names[i]) == 0)
      return i;
  }
  return -1;
}
} // namespace

// ---------------------------------------------------------------------------
// Members

void CFx_EmitBase::Serialize(CSerializer& s)
{
  // Set here and not read from any source, so each Serialize pass leaves 60, whatever the object
  // held before.
  m_iStepsPerSecond = 60;
  Range(PropDurationMs(s, "emit_pre-roll", &m_iPreRoll, 0), 0.0f, 1000.0f);
  PropEnum(s, "emit_type", &m_iEmitType, kContinuous, kFxEmitTypeNames);
  // Has to come after emit_type is read, because it picks the key of the next member. m_fEmitRate
  // holds a number of particles for a oneshot effect and a rate for a continuous one.
  const bool oneshot = m_iEmitType == kOneshot;
  Range(PropFloat(s, oneshot ? "emit_particles" : "emit_rate", &m_fEmitRate, 50.0f), 1.0f, 500.0f, 0.00001f);
  // The duration is serialized for a oneshot effect too; its row is merely hidden. Skipping the
  // call would make the sequence of members depend on the emit type.
  CPropertyEntry* row = PropDurationMs(s, "emit_duration", &m_iEmitDuration, 0);
  Range(row, 0.0f, 10000.0f);
  if (row && oneshot)
    row->m_iFlags |= kRowHidden;
  row = PropDurationMs(s, "emit_time_scatter", &m_iTimeScatter, 0);
  Range(row, 0.0f, 1000.0f);
  if (row && oneshot)
    row->m_iFlags |= kRowHidden;
  PropEnum(s, "emit_direction", &m_iEmitDirection, kDirectionOut, kFxEmitDirectionNames);
  PropAngle(s, "emit_direction_offset", &m_iDirectionOffset, 0);
  Range(PropFloat(s, "emit_direction_rng", &m_fDirectionRng, 0.0f), 0.0f, 1.0f);
  // The slider starts at 0 but the clamp at 16, so the two lower bounds differ here, as they do
  // for the emit rate.
  Range(PropDurationMs(s, "particle_duration", &m_iParticleDuration, 120), 0.0f, 5000.0f, 16.0f);
  Range(PropFloat(s, "particle_duration_rng", &m_fParticleDurationRng, 0.0f), 0.0f, 1.0f);
  Range(PropFloat(s, "particle_speed", &m_fParticleSpeed, 100.0f), 0.0f, 1000.0f);
  Range(PropFloat(s, "particle_speed_rng", &m_fParticleSpeedRng, 0.0f), 0.0f, 1.0f);
  PropFloat(s, "particle_angular_velocity", &m_fAngularVelocity, 0.0f);
  Range(PropFloat(s, "particle_angular_velocity_rng", &m_fAngularVelocityRng, 0.0f), 0.0f, 50.0f);
  PropBool(s, "particle_random_rotation", &m_bRandomRotation, false);
}

// ReadCache asks this after reading the members from raw bytes. With two names per table, 0 and 1
// pass while 2 or a negative number refuses the cache.
bool CFx_EmitBase::IsValid() const
{
  return InTable(m_iEmitType, 2) && InTable(m_iEmitDirection, 2) && m_iStepsPerSecond > 0;
}

// The shared members go first, then the shape's own; the other emitter shapes follow the same
// order. Cached bytes are read back in the order they were written, so swapping these calls breaks
// existing caches.
void CFx_Emit_Point::Serialize(CSerializer& s)
{
  CFx_EmitBase::Serialize(s);
  PropPoint(s, "pos", &m_Pos);
}

void CFx_Emit_Line::Serialize(CSerializer& s)
{
  CFx_EmitBase::Serialize(s);
  PropPoint(s, "pos0", &m_Pos0);
  PropPoint(s, "pos1", &m_Pos1);
}

void CFx_Emit_Circle::Serialize(CSerializer& s)
{
  CFx_EmitBase::Serialize(s);
  PropPoint(s, "pos", &m_Pos);
  PropFloat(s, "radius", &m_fRadius, 24.0f);
}

void CFx_Emit_Rectangle::Serialize(CSerializer& s)
{
  CFx_EmitBase::Serialize(s);
  PropRect(s, "rect", &m_Rect);
  PropAngle(s, "angle", &m_iAngle, 0);
}

void CFx_Process_Acceleration::Serialize(CSerializer& s)
{
  Range(PropFloat(s, "acceleration_x", &m_fAccelerationX, 0.0f), -400.0f, 400.0f);
  Range(PropFloat(s, "acceleration_y", &m_fAccelerationY, 100.0f), -400.0f, 400.0f);
  Range(PropFloat(s, "damping", &m_fDamping, 0.0f), 0.0f, 0.1f);
  Range(PropFloat(s, "angular_damping", &m_fAngularDamping, 0.0f), 0.0f, 0.1f);
  PropBool(s, "relative_direction", &m_bRelativeDirection, false);
}

void CFx_Process_Randomness::Serialize(CSerializer& s)
{
  Range(PropFloat(s, "strength", &m_fStrength, 10.0f), 0.0f, 20.0f);
}

void CFx_Process_Vortex::Serialize(CSerializer& s)
{
  PropPoint(s, "pos", &m_Pos);
  Range(PropFloat(s, "spin_strength", &m_fSpinStrength, 100.0f), -200.0f, 200.0f);
  Range(PropFloat(s, "attract_strength", &m_fAttractStrength, 100.0f), -200.0f, 200.0f);
}

void CFx_Process_Drag::Serialize(CSerializer& s) { PropDurationMs(s, "drag_duration", &m_iDragDuration, 60); }

// The common part of the basic, speed stretch, atlas and animated sprites, each of which adds its
// own members after it. Each curve is read before the values it governs, because its point count
// decides which of their rows are shown.
void CFx_Render_Sprite_Basic::SerializeSprite(CSerializer& s)
{
  PropImage(s, "image", &m_Image, "fx/leaf");
  PropEnum(s, "drawmode", &m_iDrawMode, 1, kFxDrawModeNames);
  PropCurve(s, "color_curve", &m_iColorCurve, kFxCurveLinear3);
  // With three points all the colours show; with two, the middle one is hidden and start and end
  // remain; with one, just the start is left. The sizes below follow the same rule with their own
  // curve, so the two can differ.
  const int32_t colourPoints = GetCurvePointCount(m_iColorCurve);
  PropColor(s, "color_start", &m_auColors[0], 0xFFFFFFFFu);
  // Points the curve does not use are hidden rows, not missing ones: the
  // compare pass steps over one row per member.
  CPropertyEntry* row = PropColor(s, "color_mid", &m_auColors[1], 0xFFFFFFFFu);
  if (row && colourPoints < 3)
    row->m_iFlags |= kRowHidden;
  row = PropColor(s, "color_end", &m_auColors[2], 0xFFFFFFFFu);
  if (row && colourPoints < 2)
    row->m_iFlags |= kRowHidden;
  PropCurve(s, "size_curve", &m_iSizeCurve, kFxCurveLinear3);
  const int32_t sizePoints = GetCurvePointCount(m_iSizeCurve);
  Range(PropFloat(s, "size_start", &m_afSizes[0], 16.0f), 0.0f, 500.0f);
  row = PropFloat(s, "size_mid", &m_afSizes[1], 16.0f);
  Range(row, 0.0f, 500.0f);
  if (row && sizePoints < 3)
    row->m_iFlags |= kRowHidden;
  row = PropFloat(s, "size_end", &m_afSizes[2], 16.0f);
  Range(row, 0.0f, 500.0f);
  if (row && sizePoints < 2)
    row->m_iFlags |= kRowHidden;
  Range(PropFloat(s, "size_rng", &m_fSizeRng, 0.0f), 0.0f, 1.0f);
}

void CFx_Render_Sprite_Basic::Serialize(CSerializer& s) { SerializeSprite(s); }

// The draw mode and both curves are checked because they are used as table numbers, and a cache
// can hold any number. The speed stretch, atlas and animated members are not looked at here.
bool CFx_Render_Sprite_Basic::IsValid() const
{
  return InTable(m_iDrawMode, 6) && InTable(m_iColorCurve, kFxCurves) && InTable(m_iSizeCurve, kFxCurves);
}

void CFx_Render_Sprite_SpeedStretch::Serialize(CSerializer& s)
{
  SerializeSprite(s);
  PropFloat(s, "stretch_amount", &m_fStretchAmount, 200.0f);
  PropFloat(s, "stretch_speed", &m_fStretchSpeed, 1000.0f);
}

void CFx_Render_Sprite_Randomized_Atlas::Serialize(CSerializer& s)
{
  SerializeSprite(s);
  Range(PropInt(s, "atlas_size_x", &m_iAtlasSizeX, 1), 1.0f, 11.0f);
  Range(PropInt(s, "atlas_size_y", &m_iAtlasSizeY, 1), 1.0f, 11.0f);
}

void CFx_Render_Sprite_Animated::Serialize(CSerializer& s)
{
  SerializeSprite(s);
  Range(PropInt(s, "frames_x", &m_iFramesX, 1), 1.0f, 16.0f);
  Range(PropInt(s, "frames_y", &m_iFramesY, 1), 1.0f, 16.0f);
  PropEnum(s, "crossfade", &m_iCrossfade, kCrossfadeNone, kFxCrossfadeNames);
}

// Does not go through SerializeSprite: it has one size and two colours instead of curves, so it
// reads its own image and draw mode and needs its own IsValid and LoadImages.
void CFx_Render_Sprite_Glowdust::Serialize(CSerializer& s)
{
  PropImage(s, "image", &m_Image, "fx/leaf");
  PropEnum(s, "drawmode", &m_iDrawMode, 1, kFxDrawModeNames);
  PropColor(s, "color_front", &m_uColorFront, 0xFFFFFFFFu);
  PropColor(s, "color_back", &m_uColorBack, 0xFFFFFFFFu);
  Range(PropFloat(s, "size", &m_fSize, 16.0f), 0.0f, 1000.0f);
  Range(PropFloat(s, "size_rng", &m_fSizeRng, 0.0f), 0.0f, 1.0f);
  Range(PropFloat(s, "flicker_freq", &m_fFlickerFreq, 0.0f), 0.0f, 20.0f);
  Range(PropFloat(s, "flicker_freq_rng", &m_fFlickerFreqRng, 0.0f), 0.0f, 1.0f);
  Range(PropFloat(s, "flicker_strength", &m_fFlickerStrength, 0.0f), 0.0f, 1.0f);
}

bool CFx_Render_Sprite_Glowdust::IsValid() const { return InTable(m_iDrawMode, 6); }

// Kept apart from Serialize so that reading members loads nothing. ReadCache relies on this to
// hold the images back until the whole cache is accepted.
void CFx_Render_Sprite_Basic::LoadImages(CKestrune_ResourceHandler* handler) { m_Image.Load(handler); }
void CFx_Render_Sprite_Glowdust::LoadImages(CKestrune_ResourceHandler* handler) { m_Image.Load(handler); }

// ---------------------------------------------------------------------------
// Factories

std::shared_ptr<CFx_EmitBase> CreateFxEmitter(int32_t kind)
{
  std::shared_ptr<CFx_EmitBase> made;
  switch (kind)
  {
  case kFxEmitPoint: made = std::make_shared<CFx_Emit_Point>(); break;
  case kFxEmitLine: made = std::make_shared<CFx_Emit_Line>(); break;
  case kFxEmitCircle: made = std::make_shared<CFx_Emit_Circle>(); break;
  case kFxEmitRectangle: made = std::make_shared<CFx_Emit_Rectangle>(); break;
  default: return nullptr;
  }
  // WriteCache stores this number ahead of the members, and ReadCache needs it to create the right
  // type before it can read them. The process and render factories set m_iType for the same
  // purpose.
  made->m_iKind = kind;
  return made;
}

std::shared_ptr<CFx_ProcessBase> CreateFxProcess(int32_t type)
{
  std::shared_ptr<CFx_ProcessBase> made;
  switch (type)
  {
  case kFxProcessAcceleration: made = std::make_shared<CFx_Process_Acceleration>(); break;
  case kFxProcessRandomness: made = std::make_shared<CFx_Process_Randomness>(); break;
  case kFxProcessVortex: made = std::make_shared<CFx_Process_Vortex>(); break;
  case kFxProcessDrag: made = std::make_shared<CFx_Process_Drag>(); break;
  default: return nullptr;
  }
  made->m_iType = type;
  return made;
}

std::shared_ptr<CFx_RenderBase> CreateFxRender(int32_t type)
{
  std::shared_ptr<CFx_RenderBase> made;
  switch (type)
  {
  case kFxRenderSpriteBasic: made = std::make_shared<CFx_Render_Sprite_Basic>(); break;
  case kFxRenderSpriteSpeedStretch: made = std::make_shared<CFx_Render_Sprite_SpeedStretch>(); break;
  case kFxRenderSpriteRandomizedAtlas: made = std::make_shared<CFx_Render_Sprite_Randomized_Atlas>(); break;
  case kFxRenderSpriteAnimated: made = std::make_shared<CFx_Render_Sprite_Animated>(); break;
  case kFxRenderSpriteGlowdust: made = std::make_shared<CFx_Render_Sprite_Glowdust>(); break;
  // Unlike the other two factories, this one reports an unknown type, so ReadJson and ReadCache
  // both test the number before they call it.
  default: ReportAssert("FxSystem", 1136); return nullptr;
  }
  made->m_iType = type;
  return made;
}

// ---------------------------------------------------------------------------
// Files

bool IsFxNameUsable(const char* name, const char** reason)
{
  const char* why = nullptr;
  if (!name)
    why = "no name";
  else if (name[0] == '/' || name[0] == '\\')
    why = "it starts with a separator";
  else if (strlen(name) > kFxMaxNameLength)
    why = "it is too long for its paths";
  else
  {
    // Checks each piece between separators, the last one included, because the end of the text is
    // tested as a separator before the loop stops. In "a/.." the piece starts at 2 and ends at 4,
    // two dots long, and is refused; in "a/..b" it is three long and passes.
    const char* piece = name;
    for (const char* p = name;; ++p)
    {
      if (*p == 0 || *p == '/' || *p == '\\')
      {
        if (p - piece == 2 && piece[0] == '.' && piece[1] == '.')
        {
          why = "it holds a \"..\" step";
          break;
        }
        if (*p == 0)
          break;
        piece = p + 1;
      }
    }
  }
  // Written on success too, where it becomes null, so a caller's earlier value does not linger.
  if (reason)
    *reason = why;
  return why == nullptr;
}

void CFxSystem::GetSourcePath(char (&out)[256]) const
{
  // The fixed text and the closing null take 17 of the 256 characters, which leaves 239 for the
  // name; snprintf would cut a longer path short. Load therefore checks the name before it calls
  // this.
  snprintf(out, sizeof(out), "data/fx/%s/fx.json", m_sName.c_str());
}

std::string CFxSystem::GetCachePath() const { return "processed/fx/" + m_sName + ".fx"; }

bool CFxSystem::ReadJson(const char* text, size_t length)
{
  rapidjson::Document document;
  if (!JsonParseText(document, text, length) || !document.IsArray())
    return false;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  for (rapidjson::Value& element : document.GetArray())
  {
    const char* type = TypeOf(element);
    if (strcmp(type, "sound_point") == 0)
    {
      // The sound sits in the same array as the emitters but makes none. A missing or non-text
      // "sound" gives an empty event, and when several such entries exist the last one wins.
      auto sound = element.FindMember("sound");
      m_sSoundEvent = sound != element.MemberEnd() && sound->value.IsString() ? sound->value.GetString() : "";
      continue;
    }
    // A type that is not in the table becomes -1, for which the factory gives null. One unknown
    // emitter, process or render ends the whole read rather than being skipped.
    std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(FindType(type, kFxEmitterTypeNames));
    if (!emitter)
    {
      ReportAssert("FxSystem", 1722);
      CKestrune::ShowError("Effect '%s': unknown emitter type '%s'", m_sName.c_str(), type);
      return false;
    }
    ReadMembers(*emitter, CSerializer::Mode_ReadJson, &element, nullptr);
    auto processes = element.FindMember("processes");
    if (processes != element.MemberEnd() && processes->value.IsArray())
    {
      for (rapidjson::Value& entry : processes->value.GetArray())
      {
        const char* name = TypeOf(entry);
        std::shared_ptr<CFx_ProcessBase> process = CreateFxProcess(FindType(name, kFxProcessTypeNames));
        if (!process)
        {
          ReportAssert("FxSystem", 1741);
          CKestrune::ShowError("Effect '%s': unknown process type '%s'", m_sName.c_str(), name);
          return false;
        }
        ReadMembers(*process, CSerializer::Mode_ReadJson, &entry, nullptr);
        // Processes and renders are appended in file order, and WriteCache stores them in that
        // order, so an effect read from its cache keeps the same sequence as one read from its
        // source.
        emitter->m_lProcesses.push_back(std::move(process));
      }
    }
    auto renders = element.FindMember("renders");
    if (renders != element.MemberEnd() && renders->value.IsArray())
    {
      for (rapidjson::Value& entry : renders->value.GetArray())
      {
        const char* name = TypeOf(entry);
        const int32_t index = FindType(name, kFxRenderTypeNames);
        std::shared_ptr<CFx_RenderBase> render = index >= 0 ? CreateFxRender(index) : nullptr;
        if (!render)
        {
          ReportAssert("FxSystem", 1764);
          CKestrune::ShowError("Effect '%s': unknown render type '%s'", m_sName.c_str(), name);
          return false;
        }
        ReadMembers(*render, CSerializer::Mode_ReadJson, &entry, nullptr);
        emitter->m_lRenders.push_back(std::move(render));
      }
    }
    emitter->LoadRenderImages(handler);
    m_lEmitters.push_back(std::move(emitter));
  }
  return true;
}

bool CFxSystem::Load()
{
  // A second Load of the same object starts empty instead of adding to the emitters it already
  // has.
  m_lEmitters.clear();
  m_sSoundEvent.clear();
  const char* reason = nullptr;
  if (!IsFxNameUsable(m_sName.c_str(), &reason))
  {
    CKestrune::ShowError("Effect name refused: '%s' (%s)", m_sName.c_str(), reason);
    return false;
  }
  char source[256];
  GetSourcePath(source);
  // The source has to be among the dependencies before the fingerprint is checked or written, or a
  // change to fx.json would not count.
  m_Deps.Add(source);
  const std::string cache = GetCachePath();
  // The fingerprint is tested first, so an outdated cache is not even opened. If either test
  // fails, the effect is read from its source and the cache written anew.
  if (m_Deps.CheckFingerprint(cache.c_str()) && ReadCache(cache.c_str()))
    return true;
  m_lEmitters.clear();
  m_sSoundEvent.clear();
  std::string text;
  if (!FileReadText(source, text))
    return false;
  if (!ReadJson(text.data(), text.size()))
    return false;
  // A name may hold separators: "a/b" gives "processed/fx/a/b.fx", whose directory
  // "processed/fx/a" may not exist yet.
  const size_t slash = cache.rfind('/');
  if (slash != std::string::npos)
    FileCreateDirectories(cache.substr(0, slash).c_str());
  WriteCache(cache.c_str());
  m_Deps.WriteFingerprint(cache.c_str());
  LogPrintF("processed: %s", true, cache.c_str());
  return true;
}

bool CFxSystem::ReadCache(const char* path)
{
  m_lEmitters.clear();
  m_sSoundEvent.clear();
  CByteArray bytes;
  // Eight bytes are the version and the fingerprint, the two numbers read next.
  if (!FileReadAll(path, bytes) || bytes.Size() < 8)
    return false;
  CByteStream stream(std::move(bytes));
  int32_t version = 0, fingerprint = 0;
  stream.Read(version);
  stream.Read(fingerprint);
  // Tested before anything else is read, since the layout of the rest depends on both. A plain
  // false is enough here: both members were cleared above and nothing has been added.
  if (version != kFxCacheVersion || static_cast<uint32_t>(fingerprint) != g_GameServices.m_uObjectKindFingerprint)
    return false;
  // Every count is checked against the bytes left (each entry takes at
  // least its four-byte kind) and every kind against its table; anything
  // else refuses the whole cache, and the caller reads the source instead.
  auto refuse = [this] {
    m_lEmitters.clear();
    m_sSoundEvent.clear();
    return false;
  };
  // With 20 bytes left a count of 5 passes and 6 fails, as does a negative one. This also bounds
  // the reserve calls below, so a damaged count cannot ask for far more memory than the file could
  // fill.
  auto count = [&stream](int32_t& out) { return stream.Read(out) && out >= 0 && out <= stream.Remaining() / 4; };
  if (!stream.ReadString(m_sSoundEvent) || stream.ReadFailed())
    return refuse();
  int32_t emitters = 0;
  if (!count(emitters))
    return refuse();
  m_lEmitters.reserve(static_cast<size_t>(emitters));
  for (int32_t e = 0; e < emitters; ++e)
  {
    // Starts as -1, which is no kind. A read that runs out of bytes is caught by the null emitter
    // or by the ReadFailed test after the members.
    int32_t kind = -1;
    stream.Read(kind);
    std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kind);
    if (!emitter)
      return refuse();
    ReadMembers(*emitter, CSerializer::Mode_ReadBinary, nullptr, &stream);
    int32_t processes = 0;
    // The members are judged before the process count is read, because the count follows them in
    // the stream and means nothing if they went wrong.
    if (stream.ReadFailed() || !emitter->IsValid() || !count(processes))
      return refuse();
    emitter->m_lProcesses.reserve(static_cast<size_t>(processes));
    for (int32_t p = 0; p < processes; ++p)
    {
      int32_t type = -1;
      stream.Read(type);
      std::shared_ptr<CFx_ProcessBase> process = InTable(type, kFxProcessTypes) ? CreateFxProcess(type) : nullptr;
      if (!process)
        return refuse();
      ReadMembers(*process, CSerializer::Mode_ReadBinary, nullptr, &stream);
      if (stream.ReadFailed() || !process->IsValid())
        return refuse();
      emitter->m_lProcesses.push_back(std::move(process));
    }
    int32_t renders = 0;
    if (!count(renders))
      return refuse();
    emitter->m_lRenders.reserve(static_cast<size_t>(renders));
    for (int32_t r = 0; r < renders; ++r)
    {
      int32_t type = -1;
      stream.Read(type);
      // The range test comes first because CreateFxRender reports an assert for an unknown type,
      // while a damaged cache is an ordinary reason to go back to the source.
      std::shared_ptr<CFx_RenderBase> render = InTable(type, kFxRenderTypes) ? CreateFxRender(type) : nullptr;
      if (!render)
        return refuse();
      ReadMembers(*render, CSerializer::Mode_ReadBinary, nullptr, &stream);
      if (stream.ReadFailed() || !render->IsValid())
        return refuse();
      emitter->m_lRenders.push_back(std::move(render));
    }
    m_lEmitters.push_back(std::move(emitter));
  }
  // Bytes left over refuse the cache as well: they mean that the members read do not match the
  // members written, even if every value happened to be in range.
  if (stream.ReadFailed() || stream.Remaining() != 0)
    return refuse();
  // Images only once the whole cache is known good.
  for (const std::shared_ptr<CFx_EmitBase>& emitter : m_lEmitters)
    emitter->LoadRenderImages(g_GameServices.m_pResourceHandler);
  return true;
}

// The order mirrors ReadCache step by step: version, fingerprint, sound event and emitter count,
// then per emitter its kind, members, processes and renders, each of those lists led by its count
// and each entry by its type. A change in one function needs the same change in the other.
bool CFxSystem::WriteCache(const char* path) const
{
  CByteStream stream;
  stream.Write(kFxCacheVersion);
  stream.Write(static_cast<int32_t>(g_GameServices.m_uObjectKindFingerprint));
  stream.WriteString(m_sSoundEvent);
  stream.Write(static_cast<int32_t>(m_lEmitters.size()));
  for (const std::shared_ptr<CFx_EmitBase>& emitter : m_lEmitters)
  {
    stream.Write(emitter->m_iKind);
    WriteMembers(*emitter, stream);
    stream.Write(static_cast<int32_t>(emitter->m_lProcesses.size()));
    for (const std::shared_ptr<CFx_ProcessBase>& process : emitter->m_lProcesses)
    {
      stream.Write(process->m_iType);
      WriteMembers(*process, stream);
    }
    stream.Write(static_cast<int32_t>(emitter->m_lRenders.size()));
    for (const std::shared_ptr<CFx_RenderBase>& render : emitter->m_lRenders)
    {
      stream.Write(render->m_iType);
      WriteMembers(*render, stream);
    }
  }
  return FileWriteAll(path, stream.Data(), stream.Cursor());
}

std::shared_ptr<CFxSystem> GetFxSystemResource(const char* name)
{
  if (!name)
    return nullptr;
  // Checked before the resource handler is asked, so a refused name does not create a resource. A
  // null name is turned away without a message.
  const char* reason = nullptr;
  if (!IsFxNameUsable(name, &reason))
  {
    CKestrune::ShowError("Effect name refused: '%s' (%s)", name, reason);
    return nullptr;
  }
  return GetOrCreateResource<CFxSystem>(g_GameServices.m_pResourceHandler, kKindFxSystem, name, 0);
}

// ---------------------------------------------------------------------------
// Scene objects

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

float WrapAngleTowards(float from, float to)
{
  // The turn goes the shorter way round.
  if (from - to > kPi)
    return from - kTwoPi;
  if (from - to < -kPi)
    return from + kTwoPi;
  return from;
}

template <class T>
std::shared_ptr<T> TakeFromPool(std::vector<std::shared_ptr<T>>& pool, size_t& cursor, const CFxSystem* fx)
{
  // Only the pool holds a free one. Another effect's object would have to
  // regrow its rings and emitters (and that effect's next spawn too).
  const size_t size = pool.size();
  // The pool's size stands for "none found". The three are ranked: an object already sized for
  // this effect, then one not sized for any, then one sized for another effect but not reserved.
  size_t same = size, unsized = size, other = size;
  for (size_t n = 1; n <= size && same == size; ++n)
  {
    // Starts after the object handed out last and comes to that one at the end: with four objects
    // and the cursor at 2 the order is 3, 0, 1, 2. An empty pool does not enter the loop, so there
    // is no division by zero.
    const size_t at = (cursor + n) % size;
    // A count of one means that the pool alone holds the object. Dropping the pointer is thus all
    // a user does to give it back.
    if (pool[at].use_count() != 1)
      continue;
    const CFxSystem* sized = pool[at]->m_Instance.m_pSizedFor;
    // Without an effect to match, the first free object will do, even a reserved one. Finding a
    // match ends the search, while the lesser choices let it go on.
    if (!fx || sized == fx)
      same = at;
    else if (!sized && unsized == size)
      unsized = at;
    else if (other == size && !pool[at]->m_Instance.m_bReserved)
      other = at;
  }
  const size_t at = same != size ? same : unsized != size ? unsized : other;
  if (at != size)
  {
    cursor = at;
    // Reset leaves m_pSizedFor and m_bReserved as they are, so the object is still found for its
    // effect next time and its reservation holds.
    pool[at]->Reset();
    return pool[at];
  }
  // Reached when every object is in use or is kept for another effect. The pool grows by one and
  // nothing here shrinks it again.
  pool.push_back(std::make_shared<T>());
  cursor = pool.size() - 1;
  return pool.back();
}

std::vector<std::shared_ptr<CSceneObject_FxSystemInstance>> g_lFxPointPool;
std::vector<std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget>> g_lFxMovePool;
size_t g_uFxPointCursor = 0;
size_t g_uFxMoveCursor = 0;
std::vector<std::shared_ptr<CSceneObject_FxSystemInstanceFromObj>> g_lFxFollowPool;
size_t g_uFxFollowCursor = 0;

// One holder's claim on one effect within one pool. m_pFx serves for comparing addresses, while
// m_wpFx tells whether the effect still exists.
struct CFxReservation
{
  uint64_t m_uHolder;
  const CFxSystem* m_pFx;
  // Empty for an effect no resource handler holds (a hand-built one).
  std::weak_ptr<const CResourceBase> m_wpFx;
  int32_t m_iCount;
};
std::vector<CFxReservation> g_alFxReservations[kFxPoolCount];

// A reservation for an effect that was let go goes, and its objects may
// serve any effect again.
template <class T>
void ForgetReleasedFx(std::vector<CFxReservation>& reservations, std::vector<std::shared_ptr<T>>& pool)
{
  // Runs from the back because erasing an entry moves the later ones, which have been visited
  // already.
  for (size_t i = reservations.size(); i-- > 0;)
  {
    const CFxReservation& reservation = reservations[i];
    // An empty weak pointer reports itself expired just like one whose object is gone. Comparing
    // ownership with an empty one in both directions tells them apart: if neither comes before the
    // other, the effect was not tracked and its reservation stays.
    const bool tracked = reservation.m_wpFx.owner_before(std::weak_ptr<const CResourceBase>()) ||
                         std::weak_ptr<const CResourceBase>().owner_before(reservation.m_wpFx);
    if (!tracked || !reservation.m_wpFx.expired())
      continue;
    for (const std::shared_ptr<T>& object : pool)
    {
      if (object->m_Instance.m_pSizedFor == reservation.m_pFx)
        object->m_Instance.m_bReserved = false;
    }
    reservations.erase(reservations.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

template <class T>
void GrowPoolFor(std::vector<std::shared_ptr<T>>& pool, const CFxSystem& fx, int32_t wanted)
{
  int32_t sized = 0;
  for (const std::shared_ptr<T>& object : pool)
  {
    // Objects in use count too, since they return to the pool later. If 5 are wanted and 3 are
    // sized for the effect, those 3 are marked and 2 are added below; any beyond the wanted number
    // are left unmarked.
    if (object->m_Instance.m_pSizedFor != &fx || sized == wanted)
      continue;
    object->m_Instance.m_bReserved = true;
    ++sized;
  }
  for (; sized < wanted; ++sized)
  {
    pool.push_back(std::make_shared<T>());
    // Sized while reserving, so that the first spawn need not do it.
    pool.back()->m_Instance.SizeFor(fx);
    pool.back()->m_Instance.m_bReserved = true;
  }
}
} // namespace

int64_t FxSceneClock(bool tickClock)
{
  const CGameState& game = GetGameState();
  // The clock holds whole frames in its upper 32 bits and the fraction in the lower ones. The tick
  // counter has no fraction, so tick 3 becomes 3 times 4294967296. Shifting it as unsigned avoids
  // shifting a negative number.
  return tickClock ? static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(game.m_iTickCounter)) << 32)
                      : game.m_iGameClock;
}

bool IsFxOver(const CFxInstance& fx, int64_t time)
{
  // A start frame of 0 is what Reset leaves, and it counts as over, just like an instance without
  // an effect or emitters.
  if (!fx.m_pFx || fx.m_lEmitters.empty() || fx.m_lEmitters.front().m_iStartFrame == 0)
    return true;
  // A stopped effect stays until its last particle is gone, rather than vanishing at once.
  if (fx.m_bStop && !fx.HasParticles())
    return true;
  const int32_t frame = static_cast<int32_t>(time >> 32);
  // The end counts from the first emitter's start and not from the clock's zero: started at frame
  // 100 with an end of 60, the effect is over at frame 160. An end of -1 sets no limit.
  return fx.m_iEndFrame != -1 && frame - fx.m_lEmitters.front().m_iStartFrame >= fx.m_iEndFrame;
}

void StopFxSound(CFxInstance& instance, const CSceneView& view)
{
  const uint32_t id = instance.m_uPlayingId;
  // Cleared before any of the early returns, so a second call for the same sound does nothing.
  instance.m_uPlayingId = 0;
  CLevel* level = view.m_pLevel ? view.m_pLevel : g_GameServices.m_pCurrentLevel;
  if (id == 0 || id == kSoundOffPlayingId || !level)
    return;
  const CKestrune_SoundHandler& handler = level->m_SoundHandler;
  if (!handler.m_pSound || handler.m_pSound->m_bSoundOff)
    return;
  // The stop event needs the game object and not the playing id. Wwise gives the invalid object
  // once the id no longer plays, and then there is nothing left to stop.
  const AkGameObjectID object = AK::SoundEngine::Query::GetGameObjectFromPlayingID(id);
  if (object != AK_INVALID_GAME_OBJECT)
    AK::SoundEngine::PostEvent(kFxStopEventId, object);
}

void CSceneObject_FxSystemInstance::Reset()
{
  m_Position = CVector2{0.0f, 0.0f};
  m_fAngle = 0.0f;
  m_fScale = 1.0f;
  m_Instance.m_pFx = nullptr;
  m_Instance.m_uSeed = 0;
  m_Instance.m_iEndFrame = 0;
  m_Instance.m_uPlayingId = 0;
  m_Instance.m_bStop = false;
  // The emitter states are rewound but not removed, so their storage can serve the next spawn.
  for (CFxEmitterState& state : m_Instance.m_lEmitters)
    state.m_iStartFrame = 0;
  m_bTickClock = false;
  m_bMirror = false;
  m_bNoCulling = false;
}

bool CSceneObject_FxSystemInstance::IsVisible(const CSceneView& view)
{
  // The category mask comes before m_bNoCulling: an object exempt from culling is still hidden
  // when effects are switched off in the view.
  if ((view.m_uCategoryMask & kObjectCategory_Effects) == 0)
    return false;
  if (m_bNoCulling)
    return true;
  const CFloatRect& r = view.m_ViewRect;
  const float x = m_Position.x, y = m_Position.y;
  // Tests a fixed square around the position, whatever the scale or the spread of the particles.
  // Squares that merely touch the view's edge count as outside.
  return x - kFxCullHalfSize < r.right && x + kFxCullHalfSize > r.left && y - kFxCullHalfSize < r.bottom &&
         y + kFxCullHalfSize > r.top;
}

void CSceneObject_FxSystemInstance::Draw(const CSceneView& view)
{
  if (m_Instance.m_lEmitters.empty())
    return;
  const int64_t time = Clock();
  if (view.m_plScratchImages)
  {
    const FxTransform transform{-m_Position.x, -m_Position.y, m_fScale, -m_fAngle};
    m_Instance.UpdateAndDraw(*view.m_plScratchImages, transform, time, m_bMirror);
  }
  // Asked even when the view has no scratch images and nothing was drawn. Removal comes last
  // because the pool may hand the object out again once nobody else holds it.
  if (!IsOver(time))
    return;
  StopSound(view);
  if (view.m_pScene)
    view.m_pScene->Remove(this);
}

void CSceneObject_FxSystemInstance_MoveToTarget::Reset()
{
  CSceneObject_FxSystemInstance::Reset();
  m_Target = CVector2{0.0f, 0.0f};
  m_fTargetAngle = 0.0f;
  m_iDuration = 0;
  m_iStartFrame = 0;
  m_iCurve = 0;
  m_bStopOnArrival = true;
}

void CSceneObject_FxSystemInstance_MoveToTarget::Draw(const CSceneView& view)
{
  if (m_Instance.m_lEmitters.empty())
    return;
  const int64_t time = Clock();
  const int32_t frame = static_cast<int32_t>(time >> 32);
  // The lower half of the clock as a part of one frame, so movement is smooth between frames. With
  // a start at 100, a duration of 40 and the clock at 120.5, the progress below is 20.5 / 40,
  // about 0.51.
  const float fraction = static_cast<float>(static_cast<uint32_t>(time)) / 4294967296.0f;
  // A zero duration arrives at once rather than dividing by it.
  float p = m_iDuration > 0 ? (static_cast<float>(frame - m_iStartFrame) + fraction) / static_cast<float>(m_iDuration)
                            : 1.0f;
  // Holds the object at its start before the start frame and at its target after the duration.
  p = std::max(0.0f, std::min(1.0f, p));
  static constexpr float kPoints[3] = {0.0f, 0.5f, 1.0f};
  const float f = EvaluateCurve(m_iCurve, kPoints, p);
  const float x = m_Position.x + (m_Target.x - m_Position.x) * f;
  const float y = m_Position.y + (m_Target.y - m_Position.y) * f;
  const float from = WrapAngleTowards(m_fAngle, m_fTargetAngle);
  // The shifted angle serves just to measure the turn, which still begins at m_fAngle. From 3.0 to
  // -3.0 it adds about 0.283 and ends near 3.283, the target plus one full turn.
  const float angle = m_fAngle + (m_fTargetAngle - from) * f;
  if (view.m_plScratchImages)
  {
    const FxTransform transform{-x, -y, m_fScale, -angle};
    m_Instance.UpdateAndDraw(*view.m_plScratchImages, transform, time, m_bMirror);
  }
  // Arriving with m_bStopOnArrival removes the object at once, even with particles still alive.
  // Without it, the object waits at the target until the effect is over.
  if (f >= 1.0f && m_bStopOnArrival)
    StopSound(view);
  else if (!IsOver(time))
    return;
  if (view.m_pScene)
    view.m_pScene->Remove(this);
}

std::shared_ptr<CSceneObject_FxSystemInstance> MakeFxSystemInstance(const CFxSystem* fx)
{
  return TakeFromPool(g_lFxPointPool, g_uFxPointCursor, fx);
}

std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> MakeFxSystemInstanceMoveToTarget(const CFxSystem* fx)
{
  return TakeFromPool(g_lFxMovePool, g_uFxMoveCursor, fx);
}

std::shared_ptr<CSceneObject_FxSystemInstanceFromObj> MakeFxSystemInstanceFromObj(const CFxSystem* fx)
{
  return TakeFromPool(g_lFxFollowPool, g_uFxFollowCursor, fx);
}

void ReserveFxInstances(EFxPool pool, uint64_t holder, const CFxSystem* fx, int32_t count)
{
  // An effect that did not load shows nothing and needs no room.
  if (!fx || fx->m_lEmitters.empty() || pool < 0 || pool >= kFxPoolCount)
    return;
  // Released effects are dropped before the counting, because a new effect may get the address of
  // an old one and would otherwise take over its reservations.
  std::vector<CFxReservation>& reservations = g_alFxReservations[pool];
  if (pool == kFxPoolPoint)
    ForgetReleasedFx(reservations, g_lFxPointPool);
  else if (pool == kFxPoolMoveToTarget)
    ForgetReleasedFx(reservations, g_lFxMovePool);
  else
    ForgetReleasedFx(reservations, g_lFxFollowPool);
  int32_t wanted = 0;
  bool found = false;
  for (CFxReservation& reservation : reservations)
  {
    if (reservation.m_pFx != fx)
      continue;
    // Asking again replaces this holder's count instead of adding to it, while other holders'
    // counts are summed. With 3 from one and 2 from another, 5 are wanted; if the first asks again
    // for 4, it becomes 6.
    if (reservation.m_uHolder == holder)
    {
      reservation.m_iCount = count;
      found = true;
    }
    wanted += reservation.m_iCount;
  }
  if (!found)
  {
    // For an effect that no shared pointer owns, weak_from_this gives an empty pointer, which
    // ForgetReleasedFx takes as untracked.
    reservations.push_back(CFxReservation{holder, fx, fx->weak_from_this(), count});
    wanted += count;
  }
  if (pool == kFxPoolPoint)
    GrowPoolFor(g_lFxPointPool, *fx, wanted);
  else if (pool == kFxPoolMoveToTarget)
    GrowPoolFor(g_lFxMovePool, *fx, wanted);
  else
    GrowPoolFor(g_lFxFollowPool, *fx, wanted);
}

void ReserveObjectFx(const CObject& object, EFxPool pool, const CFxSystem* fx, int32_t count)
{
  if (!object.m_pLevel)
    return;
  const int32_t level = CKestrune_SoundHandler::BaseIdOfLevel(object.m_pLevel->m_sName.c_str());
  // The level fills the upper 32 bits and the object's id the lower, so equal ids in different
  // levels stay apart: level 2 and id 7 give 2 times 4294967296 plus 7. Without the unsigned casts
  // a negative id would spill into the level's half.
  ReserveFxInstances(pool, (static_cast<uint64_t>(static_cast<uint32_t>(level)) << 32) | static_cast<uint32_t>(object.m_iId),
                     fx, count);
}
