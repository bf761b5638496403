#pragma once
// The sound overlay: the listener box, the game parameters, the music, the
// object counts and the events playing, globally and on each active game
// object. Built as a layout first so that it can be checked without a
// screen, then drawn with the debug font. It changes nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune_SoundHandler.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/VertexBatch.h"

class CFontBase;
class CImageD3D;
class CSoundBankInfo;

using SoundDebugColour = uint32_t;

constexpr uint32_t kSoundParameterPhysMaterial = 798139274;
constexpr SoundDebugColour kSoundDebugHeard = 0xffff0000;
constexpr SoundDebugColour kSoundDebugOutOfHearing = 0x60ff0000;

struct CSoundDebugText
{
  std::string m_sText;
  CVector2 m_Position;
};

struct CSoundDebugDisc
{
  CVector2 m_Centre; // screen pixels
  SoundDebugColour m_uColour = kSoundDebugHeard;
};

struct CSoundDebugLayout
{
  CRectF m_ListenerBox; // screen pixels
  std::vector<CSoundDebugText> m_lTexts;
  std::vector<CSoundDebugDisc> m_lDiscs;
};

// What the overlay reads, gathered by the caller.
struct CSoundDebugInput
{
  const std::vector<CKestrune_SoundHandler::CCachedParameter>* m_plParameters = nullptr;
  const CObject* m_pDebugFocus = nullptr;
  int m_iDisplayWidth = 0;
  int m_iDisplayHeight = 0;
  CKestrune_SoundHandler::CListenerFrame m_Frame; // of this level's camera
  const char* m_pMusic = nullptr;
  int m_iRegisteredObjects = 0;
  const std::vector<CSoundDebugObject>* m_plActiveObjects = nullptr;
  // The events playing on a game object.
  std::function<void(uint64_t gameObject, std::vector<uint32_t>& events)> m_fnPlayingEvents;
  const CSoundBankInfo* m_pBankInfo = nullptr;
};

// Two decimals, trailing zeros and '.' removed, values within 0.01 shown as 0.
std::string FormatSoundParameterValue(double value);
// Null for an id the overlay does not know (the physics material included).
const char* SoundParameterName(uint32_t parameter);
// The material of a physics material switch id; "default" for any other.
const char* SoundMaterialName(uint32_t switchId);
// "???" for an event the list does not name.
const char* SoundEventName(const CSoundBankInfo* bankInfo, uint32_t eventId);

CSoundDebugLayout BuildSoundDebugLayout(const CSoundDebugInput& input);
// Draws the layout: box outline of width 1, discs of radius 4, the texts.
void DrawSoundDebugLayout(std::vector<CImageD3D*>& scratch, CFontBase& font, const CSoundDebugLayout& layout);

// The whole overlay of one level's handler: loads the sound-bank list, asks
// the engine for its active objects and draws. The playing-events query and
// the music name come from the caller.
void DrawSoundHandlerDebug(std::vector<CImageD3D*>& scratch, CFontBase& font, CKestrune_SoundHandler& handler,
                           const CVector3& camera, const CSoundDebugInput& services, CSoundBankInfo& bankInfo);
