/*
 * Runs an object's Serialize in the different modes of CSerializer and hands back the result as
 * JSON text, a byte stream or a filled object. Most helpers follow one pattern: they set the mode,
 * the target object and the JSON value or stream which that mode works on, then call Serialize
 * once. CObject_AllRows is the object to feed them, and its single Serialize lists the rows for
 * every mode, so writing and reading go through the same rows in the same order. MakeAllRowsObject
 * gives a starting object that has been through the defaults pass.
 */
#pragma once
// A test-only object kind with one member of every property row kind (0 to
// 22), built on the group kind so that the base stores no position of its
// own. Shared by the unit tests and the fuzz target of the binary reader.

#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"

// The object as a level file writes it.
inline std::string ObjectJsonText(CObject& object)
{
  rapidjson::Document document;
  // A new rapidjson document is null, and members can be added only to an object.
  document.SetObject();
  object.WriteJson(CJsonNode(document));
  return JsonToString(document);
}

// False when the text is no valid JSON.
inline bool ReadObjectJsonText(CObject& object, const std::string& text)
{
  rapidjson::Document document;
  // Refused text returns before Serialize is called, so the object keeps its values.
  if (text.empty() || !JsonParseText(document, text.data(), text.size()))
    return false;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &object;
  s.m_pJsonValue = &document;
  // Values made during the pass must come from the document's own allocator. The document is
  // local, so both pointers hold only until this function returns.
  s.m_pJsonAllocator = &document.GetAllocator();
  object.Serialize(s);
  return true;
}

inline CByteStream WriteObjectBinary(CObject& object)
{
  CByteStream stream;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteBinary;
  s.m_pTargetObject = &object;
  s.m_pStream = &stream;
  object.Serialize(s);
  return stream;
}

// Where the reader stopped, in bytes from the start.
inline int ReadObjectBinary(CObject& object, const void* data, int size)
{
  CByteStream stream(data, size);
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadBinary;
  s.m_pTargetObject = &object;
  s.m_pStream = &stream;
  object.Serialize(s);
  // Comparing this with size tells a caller whether bytes were left over.
  return stream.Cursor();
}

inline const char* const kAllRowsChoices[] = {"left", "right", "both", nullptr};
inline const char* const kAllRowsFlags[] = {"red", "green", "blue", nullptr};

// The rows cover the kinds, not a real use, so the members have no effect on one another.
class CObject_AllRows : public CObject
{
public:
  CObject_AllRows() { m_iKind = ObjectKind_Group; }

  void Serialize(CSerializer& s) override
  {
    // The base's rows come first. Moving this call would shift the place of every row below in the
    // stream and in the property list.
    CObject::Serialize(s);
    // Several defaults differ from the member's initial value, here 3 against 0, so a test can
    // tell whether the defaults pass has run.
    PropInt(s, "count", &m_iCount, 3);
    PropNoSound(s, &m_iNoSound);
    PropByte(s, "blur", &m_uBlur);
    PropIntBool(s, "loop", &m_iLoop);
    // The one row whose member is not declared in this class: m_iInitialHidden comes from the
    // base.
    PropInvertedBool(s, "spawned", &m_iInitialHidden, true);
    PropBool(s, "glow", &m_bGlow, true);
    PropFloat(s, "speed", &m_fSpeed, 1.5f);
    PropString(s, "script", &m_sScript, "main");
    PropAnimName(s, "anim_hold", &m_AnimName, nullptr, true);
    PropForce(s, &m_Force, CIntPair{0, -10});
    PropPos(s, &m_Pos, CVector2{0.0f, 0.0f});
    PropAngle(s, "angle", &m_iAngle, 0);
    PropColor(s, "color", &m_Color, 0xFFFFFFFFu);
    PropDurationMs(s, "delay", &m_iDelayFrames, 15);
    PropEnum(s, "side", &m_iSide, 0, kAllRowsChoices);
    PropFlags(s, "channels", &m_uChannels, 0, kAllRowsFlags);
    PropGfxItem(s, "gfx_item", &m_GfxItem, "art/default");
    PropGfxGroup(s, &m_GfxGroup);
    PropObjectRef(s, "target", &m_iTarget, -1);
    PropSoundEvent(s, "sound_hit", &m_sSoundHit, "play_hit");
    SerializeItemName(s);
    PropLevelName(s, "level", &m_sLevel);
    PropImage(s, "icon", &m_Icon, "icons/default");
    PropColorGrading(s, &m_ColorGrading);
    PropImageResource(s, &m_Image);
    PropCausticsMap(s, &m_Caustics);
    PropFx(s, "fx", &m_Fx, "fx/spark");
    PropAnimObject(s, "anim", &m_Anim, "anims/bo");
    PropLootTable(s, &m_Loot);
    PropCurve(s, "size_curve", &m_iCurve, 9);
    PropTextKey(s, "text", &m_sText);
  }

  // Row kind 15 is built by the visitor itself, as the item pickup does.
  void SerializeItemName(CSerializer& s)
  {
    // Listing and comparing are handled here by hand. All other modes, JSON, binary and defaults
    // among them, take the plain string path at the end.
    if (s.m_iMode == CSerializer::Mode_PropertyList)
    {
      s.m_lProperties.emplace_back(kPropertyKindItemName, "item", m_sItem.c_str(), "");
      s.m_lProperties.back().m_iStoredWidth = kStoredWidthVariable;
    }
    else if (s.m_iMode == CSerializer::Mode_Compare)
    {
      // The cast is unchecked, so the source must be a CObject_AllRows as well.
      const auto* source = static_cast<const CObject_AllRows*>(s.m_pSourceObject);
      // The index moves on even when there is no source or the names are equal, because each row
      // must use up one number: if this row takes 15, the next must find 16.
      const int32_t row = s.m_iCompareIndex++;
      // The flag is only ever set here, so a row once found mixed stays mixed when further sources
      // are compared. The bound keeps a list shorter than the index from being overrun.
      if (source && source->m_sItem != m_sItem && row < static_cast<int32_t>(s.m_lProperties.size()))
        s.m_lProperties[static_cast<size_t>(row)].m_bMixed = true;
    }
    else
      s.SerializeString("item", &m_sItem, nullptr);
  }

  // These initial values are mostly plain zeros and not the defaults of the rows, which arrive
  // only through Serialize.
  int32_t m_iCount = 0;
  int32_t m_iNoSound = 0;
  uint8_t m_uBlur = 0;
  int32_t m_iLoop = 0;
  bool m_bGlow = false;
  float m_fSpeed = 0.0f;
  std::string m_sScript;
  CAnimNameRef m_AnimName;
  CIntPair m_Force{0, 0};
  CVector2 m_Pos{0.0f, 0.0f};
  int32_t m_iAngle = 0;
  Color32 m_Color = 0;
  int32_t m_iDelayFrames = 0;
  int32_t m_iSide = 0;
  uint32_t m_uChannels = 0;
  CGfxItem m_GfxItem;
  CGfxGroupRef m_GfxGroup;
  int32_t m_iTarget = 0;
  std::string m_sSoundHit;
  std::string m_sItem;
  std::string m_sLevel;
  CNamedImage m_Icon;
  CImageResourceRef m_ColorGrading;
  CImageResourceRef m_Image;
  CImageResourceRef m_Caustics;
  CFxRef m_Fx;
  CAnimObjectRef m_Anim;
  CLootRef m_Loot;
  int32_t m_iCurve = 0;
  std::string m_sText;
};

// A fixture object at its defaults.
inline std::shared_ptr<CObject_AllRows> MakeAllRowsObject()
{
  auto object = std::make_shared<CObject_AllRows>();
  CSerializer s;
  // This pass turns the constructor's values into the rows' defaults, for example m_fSpeed from 0
  // to 1.5.
  s.m_iMode = CSerializer::Mode_Defaults;
  s.m_pTargetObject = object.get();
  object->Serialize(s);
  return object;
}
