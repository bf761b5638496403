/*
 * Builds and draws the sound debug view: a column of parameters, counts and global events at the
 * right, and a marker for each active sound object around the listener. DrawSoundHandlerDebug
 * gathers the handler's state and the engine's active objects into one input.
 * BuildSoundDebugLayout turns that input into positioned texts and discs without drawing, reaching
 * the engine only through the input's playing-events callback. DrawSoundDebugLayout then puts the
 * result on screen.
 */
#include "Kestrune_SoundDebug.h"

#include "Vantro/Platform/SoundEngine.h"

#include <cmath>
#include <cstdio>

#include "Kestrune_GameServices.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

namespace
{
struct CIdName
{
  uint32_t m_uId;
  const char* m_pName;
};

constexpr CIdName kParameterNames[] = {
    {340398852u, "Indoor"},         {577529636u, "Flipper TipNearness"}, {952153384u, "Phy SpeedAngular"},
    {1177587899u, "Room Stone Med"}, {1699637267u, "Camera Scale"},       {1918215835u, "Room Stone Big"},
    {2234097830u, "Phy Speed"},      {2257636072u, "Phy ImpactSpeed"},    {2637975788u, "Bumper Size"},
    {2698792219u, "Room Wood Med"},  {3009537788u, "Room Stone Small"},   {3051381927u, "Phy RotationAmount"},
    {3381127868u, "Scoring"},        {3596204709u, "Volume Rumble"},      {3673881719u, "Volume Sfx"},
    {3891337659u, "Volume Music"},
};

constexpr CIdName kMaterialNames[] = {
    {0xfd3d2ed9u, "grass"}, {0x82dec1eau, "dirt"},  {0x4549e22eu, "foliage"}, {0xae7b4d8bu, "moss"},
    {0x2fe99727u, "sand"},  {0x2ef661d4u, "snow"},  {0x48896d1cu, "stone"},   {0x7aab588au, "wood"},
    {0xb6d42abau, "sulfur"}, {0x39ff333au, "metal_rail"}, {0x9e3c3dfau, "_"},  {0xcbfe5bd1u, "_"},
    {0x24f1d4d0u, "_"},
};

constexpr float kColumnFromRight = 300.0f;
constexpr float kColumnTop = 70.0f;
constexpr float kLineStep = 30.0f;
constexpr float kSectionStep = 60.0f;
constexpr float kEventIndent = 20.0f;
constexpr float kMarkerLineStep = 20.0f;
constexpr float kMarkerInset = 30.0f;
constexpr float kMarkerRadius = 4.0f;
constexpr float kFarDistance = 1001.0f;
constexpr uint64_t kGlobalGameObject = 1;

// Keeps a value inside [lo, hi]; a range narrower than nothing gives its middle.
float KeepInside(float value, float lo, float hi)
{
  if (lo > hi)
    return 0.5f * (lo + hi);
  return value < lo ? lo : value > hi ? hi : value;
}
} // namespace

// Two decimals with trailing zeros removed: 0.5 gives "0.5", 12 gives "12" and 1.999 gives "2".
// Values within 0.01 of zero give "0", and the negated comparison sends NaN there too.
std::string FormatSoundParameterValue(double value)
{
  if (!(std::fabs(value) > 0.01))
    return "0";
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", value);
  std::string result(text);
  // Without a decimal point, as for infinity, the text has no zeros to trim.
  if (result.find('.') != std::string::npos)
  {
    while (!result.empty() && result.back() == '0')
      result.pop_back();
    if (!result.empty() && result.back() == '.')
      result.pop_back();
  }
  return result;
}

// Null for an unknown id, unlike the material and event lookups, which return a fallback text; the
// caller has to check.
const char* SoundParameterName(uint32_t parameter)
{
  for (const CIdName& entry : kParameterNames)
    if (entry.m_uId == parameter)
      return entry.m_pName;
  return nullptr;
}

const char* SoundMaterialName(uint32_t switchId)
{
  for (const CIdName& entry : kMaterialNames)
    if (entry.m_uId == switchId)
      return entry.m_pName;
  return "default";
}

// An entry with the right id but no name does not end the search, so a later named one can still
// match.
const char* SoundEventName(const CSoundBankInfo* bankInfo, uint32_t eventId)
{
  if (bankInfo)
    for (const CSoundBankInfoEntry& entry : bankInfo->m_lEntries)
      if (entry.m_uEventId == eventId && entry.m_pName)
        return entry.m_pName;
  return "???";
}

// The variable y is one cursor for the whole column. It runs on through the sections and into the
// object loop, so the order of the blocks is their order on screen.
CSoundDebugLayout BuildSoundDebugLayout(const CSoundDebugInput& input)
{
  CSoundDebugLayout layout;
  const CKestrune_SoundHandler::CListenerFrame& frame = input.m_Frame;
  // Level pixels are screen pixels over the scale, offset by the camera.
  const float z = frame.m_bValid && frame.m_Camera.z > 0.0f ? frame.m_Camera.z : 1.0f;
  // With zoom 2 and camera x 50, level x 100 lands on screen x 150. Without a valid frame or a
  // positive zoom the scale is 1, which also keeps the divisions by z below defined.
  auto toScreen = [&frame, z](const CVector2& level)
  { return CVector2{level.x * z - frame.m_Camera.x, level.y * z - frame.m_Camera.y}; };
  if (frame.m_bValid)
  {
    const CVector2 boxMin = toScreen(frame.m_BoxMin);
    const CVector2 boxMax = toScreen(frame.m_BoxMax);
    layout.m_ListenerBox = CRectF{boxMin.x, boxMin.y, boxMax.x, boxMax.y};
  }
  const float columnX = static_cast<float>(input.m_iDisplayWidth) - kColumnFromRight;
  auto addText = [&layout](std::string text, float x, float y) { layout.m_lTexts.push_back({std::move(text), {x, y}}); };

  float y = kColumnTop;
  int parameterLines = 0;
  if (input.m_plParameters)
  {
    for (const CKestrune_SoundHandler::CCachedParameter& parameter : *input.m_plParameters)
    {
      // Parameters without an object are global and always listed; those of an object appear only
      // while it is the debug focus.
      if (parameter.m_pObject && parameter.m_pObject != input.m_pDebugFocus)
        continue;
      std::string line;
      if (parameter.m_uParameter == kSoundParameterPhysMaterial)
      {
        // The value carries the switch id; ids above 2^31 come through as
        // their unsigned value, negative ones wrap the same way.
        long long rounded = std::llround(parameter.m_dValue);
        line = std::string("Phys Material: ") + SoundMaterialName(static_cast<uint32_t>(rounded));
      }
      else
      {
        const char* name = SoundParameterName(parameter.m_uParameter);
        VASSERT(name);
        // Skipped before y moves on, so an unnamed parameter leaves no gap in the column.
        if (!name)
          continue;
        line = std::string(name) + ": " + FormatSoundParameterValue(parameter.m_dValue);
      }
      addText(std::move(line), columnX, y);
      y += kLineStep;
      ++parameterLines;
    }
  }
  // The section gap counts from the last line written: two parameters at 70 and 100 leave y at
  // 130, and the music line goes to 160. Without parameters it starts at 100.
  y = parameterLines ? y - kLineStep + kSectionStep : kColumnTop + kLineStep;

  addText(std::string("Music: ") + (input.m_pMusic ? input.m_pMusic : ""), columnX, y);
  y += kLineStep;
  addText("Registered Objects: " + std::to_string(input.m_iRegisteredObjects), columnX, y);
  y += kLineStep;
  const size_t activeCount = input.m_plActiveObjects ? input.m_plActiveObjects->size() : 0;
  addText("Active Objects: " + std::to_string(activeCount), columnX, y);
  y += kSectionStep;
  addText("Global events: ", columnX, y);

  std::vector<uint32_t> events;
  // Returns the shared events vector, which the next call overwrites. Each loop must finish with
  // it before another object is asked about.
  auto playingOn = [&input, &events](uint64_t gameObject) -> const std::vector<uint32_t>&
  {
    events.clear();
    if (input.m_fnPlayingEvents)
      input.m_fnPlayingEvents(gameObject, events);
    return events;
  };
  for (uint32_t eventId : playingOn(kGlobalGameObject))
  {
    y += kLineStep;
    addText(SoundEventName(input.m_pBankInfo, eventId), columnX + kEventIndent, y);
  }

  if (!input.m_plActiveObjects)
    return layout;
  // The view's edges in level pixels, the inverse of toScreen: camera x 50, zoom 2 and a display
  // 1920 wide give 25 to 985.
  const float viewLeft = frame.m_Camera.x / z;
  const float viewTop = frame.m_Camera.y / z;
  const float viewRight = (frame.m_Camera.x + static_cast<float>(input.m_iDisplayWidth)) / z;
  const float viewBottom = (frame.m_Camera.y + static_cast<float>(input.m_iDisplayHeight)) / z;
  const float inset = kMarkerInset;
  for (const CSoundDebugObject& object : *input.m_plActiveObjects)
  {
    // Object 1 is already listed under the global events, and object 0 gets no marker either.
    if (object.m_uId <= kGlobalGameObject)
      continue;
    // The division by z cancels the one toScreen multiplies in, so 100 sound units are 40 screen
    // pixels at every zoom. The y axis is flipped because the sound position counts upward and the
    // screen downward.
    CVector2 level{frame.m_Centre.x + 0.4f / z * object.m_fX, frame.m_Centre.y - 0.4f / z * object.m_fY};
    // Pulls distant sources back to the view's edge so their markers stay visible. The distance
    // below comes from the unclamped position and is not affected.
    level.x = KeepInside(level.x, viewLeft + inset, viewRight - inset);
    level.y = KeepInside(level.y, viewTop + inset, viewBottom - inset);
    const CVector2 screen = toScreen(level);
    const float distance =
        std::sqrt(object.m_fX * object.m_fX + object.m_fY * object.m_fY + object.m_fZ * object.m_fZ);
    // A radius of 0 means no limit. An object exactly at its radius already counts as out of
    // hearing.
    const bool outOfHearing = object.m_fMaxRadius != 0.0f && !(object.m_fMaxRadius > distance);
    layout.m_lDiscs.push_back({screen, outOfHearing ? kSoundDebugOutOfHearing : kSoundDebugHeard});
    if (distance > kFarDistance)
      addText(std::to_string(std::lround(distance)), screen.x, screen.y - kLineStep);

    // An object exactly at the listener would write its names over the middle of the view, so they
    // continue the column instead. Its disc is still drawn.
    const bool inColumn = distance == 0.0f;
    float nameY = screen.y;
    bool first = true;
    for (uint32_t eventId : playingOn(object.m_uId))
    {
      const char* name = SoundEventName(input.m_pBankInfo, eventId);
      if (inColumn)
      {
        y += kLineStep;
        addText(name, columnX + kEventIndent, y);
        continue;
      }
      // The first name stands at the marker, and each further one goes 20 pixels below the last.
      if (!first)
        nameY += kMarkerLineStep;
      first = false;
      addText(name, screen.x, nameY);
    }
  }
  return layout;
}

// The texts are drawn last so that they stay readable on top of the box and the discs.
void DrawSoundDebugLayout(std::vector<CImageD3D*>& scratch, CFontBase& font, const CSoundDebugLayout& layout)
{
  DrawRectOutline(scratch, layout.m_ListenerBox, 1.0f, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF));
  for (const CSoundDebugDisc& disc : layout.m_lDiscs)
    DrawDisc(scratch, disc.m_Centre, kMarkerRadius, CDrawParams(DrawMode_Alpha, disc.m_uColour));
  for (const CSoundDebugText& text : layout.m_lTexts)
    font.DrawText(scratch, text.m_sText.c_str(), text.m_Position, 0xFFFFFFFF, 0.0f, 1.0f);
}

// The events playing on a game object, as the engine's queries tell them.
static void PlayingEventsOf(uint64_t gameObject, std::vector<uint32_t>& events)
{
  AkPlayingID playing[64];
  // Passed in as the array's capacity, and holds the number of ids after the call. An object with
  // more than 64 playing events shows at most 64 of them.
  AkUInt32 count = 64;
  if (AK::SoundEngine::Query::GetPlayingIDsFromGameObject(gameObject, count, playing) != AK_Success)
    return;
  for (AkUInt32 i = 0; i < count && i < 64; ++i)
    events.push_back(AK::SoundEngine::Query::GetEventIDFromPlayingID(playing[i]));
}

void DrawSoundHandlerDebug(std::vector<CImageD3D*>& scratch, CFontBase& font, CKestrune_SoundHandler& handler,
                           const CVector3& camera, const CSoundDebugInput& services, CSoundBankInfo& bankInfo)
{
  bankInfo.Load();
  std::vector<CSoundDebugObject> active;
  if (handler.m_pSound)
    handler.m_pSound->DebugListObjects(active);
  // Starts as a copy of the caller's input, which supplies the music name and display size; the
  // handler's own data then replaces the rest. It points at the local active list, so the layout
  // must be built before this function returns.
  CSoundDebugInput input = services;
  input.m_plParameters = &handler.m_lParameterCache;
  input.m_pDebugFocus = handler.m_pDebugFocus;
  input.m_iRegisteredObjects = handler.m_pSound ? handler.m_pSound->m_iRegisteredObjects : 0;
  input.m_plActiveObjects = &active;
  input.m_pBankInfo = &bankInfo;
  // A caller may bring its own source of playing events; the engine's query is only the default.
  if (!input.m_fnPlayingEvents)
    input.m_fnPlayingEvents = PlayingEventsOf;
  input.m_Frame = CKestrune_SoundHandler::ListenerFrameOf(camera, CIntPoint{input.m_iDisplayWidth, input.m_iDisplayHeight},
                                                          g_GameServices.m_iListenerBoxScale);
  DrawSoundDebugLayout(scratch, font, BuildSoundDebugLayout(input));
}
