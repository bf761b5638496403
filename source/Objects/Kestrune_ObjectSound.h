#pragma once
// Kind 150 "sound_point" plays one sound event from its position; kind 149
// "sound_area" plays its event from the point of its box nearest the
// listener and tells the sound handler how much of each room reverb and of
// "Indoor" applies at a position. Both start with their level unless they
// wait for "start"; the initial disabled flag is "started" inverted.

#include <cstdint>
#include <string>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/JsonNode.h"

class CObjectDef;

constexpr int32_t ObjectKind_SoundPoint = 150;
// No sound is playing for the object.
constexpr uint32_t kSoundNoPlayingId = 0xFFFFFFFFu;
constexpr int32_t kSoundAreaDefaultRange = 200;
// "reverb_type" by value; 1 to 4 pick the handler's room buses in this order.
extern const char* const kSoundReverbTypeNames[];

class CObject_Sound_Point : public CObject
{
public:
  CObject_Sound_Point() { m_iKind = ObjectKind_SoundPoint; }
  ~CObject_Sound_Point() override = default;

  void Draw(const CDrawContext& context) override;
  // Base keys, "sound", "started".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLevelActivate() override;
  // {"type": "sound_point", "sound": <name>} for the effect's definition.
  void WriteFxDefinition(rapidjson::Value& out, JsonAllocator& allocator) override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  // Inputs. A point already playing posts again and keeps only the new id.
  void Start();
  void Stop();

  std::string m_sSound;
  uint32_t m_uPlayingId = kSoundNoPlayingId;
};

class CObject_Sound_Area : public CObject_Box
{
public:
  CObject_Sound_Area() { m_iKind = ObjectKind_SoundArea; }
  ~CObject_Sound_Area() override = default;

  void Draw(const CDrawContext& context) override;
  // Box keys, "sound", "started", "range", "reverb_type", "indoor".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void OnLevelActivate() override;
  // The point of the rotated box nearest to the reference point.
  CVector2& GetPosition(CVector2& out, const CVector2& reference) const override;
  // The area has no body; any contact stays off.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  // The rotated box's bounding rectangle.
  CIntRect GetBounds() const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  // 1 inside the box taken without its rotation, falling linearly to 0 at
  // the range outside it; a range of 0 gives 0 everywhere.
  float GetVolumeAt(const CVector2& position) const;

  // Inputs. An area ignores "start" while it plays.
  void Start();
  void Stop();

  std::string m_sSound;
  int32_t m_iRange = kSoundAreaDefaultRange; // pixels of fade outside the box
  int32_t m_iReverbType = 0;                 // 1 to 4 pick a room bus, 0 none
  bool m_bIndoor = false;
  uint32_t m_uPlayingId = kSoundNoPlayingId;
  bool m_bReportedNoSound = false;
};

void DescribeSoundPoint(CObjectDef& def);
void DescribeSoundArea(CObjectDef& def);
