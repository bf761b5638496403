/*
 * Supplies the behaviour that kinds of level object share: storing, copying, editing, placing in
 * the scene, timers, effects and sounds. One Serialize routine serves files, caches, copies,
 * comparisons and defaults; its mode decides which way the values go, so the reading and writing
 * branches have to agree on order and format. Positions come from the physics body when there is
 * one and otherwise from the stored pixel coordinates. Timers and effects run either on the tick
 * counter or on the game clock, and a frame number is only meaningful on the clock it was taken
 * from.
 */
#include "Objects/Kestrune_Object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Edit/Kestrune_Edit.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Arrays.h"
#include "Vantro/FontBase.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Serializer.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Str.h"
#include "Vantro/StrView.h"
#include "Vantro/Utils.h"

namespace
{
// Layers that draw nothing in play, or that their level draws itself.
bool IsLayerKeptOutOfScene(int32_t layer)
{
  switch (layer)
  {
  case 0:
  case 9:
  case 11:
  case 16:
  case 17:
  case 26:
  case 31:
    return true;
  default:
    return false;
  }
}

// Without a usable icon, drawing shows nothing, while hit testing and the outline fall back to
// fixed sizes.
bool IconLoaded(const CImageD3D& icon) { return icon.m_spTexture != nullptr && icon.m_iWidth > 0; }

// Which queue of the level, and its clock now.
CTimerQueue* TimerQueueOf(CLevel* level, bool tickQueue)
{
  if (!level)
    return nullptr;
  return tickQueue ? &level->m_TickTimers : &level->m_GameTimers;
}

// Frames handed to a queue must come from the same choice of clock as the queue itself, since the
// two clocks drift apart when the game is slowed.
int32_t ClockOf(bool tickQueue) { return tickQueue ? GetGameState().m_iTickCounter : GetGameState().GetGameClockFrames(); }

// The shared start of a spawned effect: where and on which clock it runs, and
// its instance seeded from the tick counter, the object's id and the offset.
void PrepareFxInstance(CSceneObject_FxSystemInstance& instance, CFxSystem* fx, const CVector3& point, bool tickClock,
                       int32_t seedOffset)
{
  instance.m_bTickClock = tickClock;
  instance.m_Position = CVector2{point.x, point.y};
  // The third component of the point is the angle, not a depth.
  instance.m_fAngle = point.z;
  // The callers have already added the object's id to the offset: tick 1000, id 7 and offset 3
  // give seed 1010. Two effects of one object on the same tick need different offsets to differ in
  // seed.
  const uint32_t seed = static_cast<uint32_t>(GetGameState().m_iTickCounter + seedOffset);
  instance.m_Instance.Init(fx, seed, g_GameServices.m_pResourceHandler);
  instance.m_fScale = 1.0f;
}
} // namespace

int32_t SnapToGrid(int32_t value, int32_t grid)
{
  // A grid of zero or less means no snapping, which also keeps the remainder below from dividing
  // by zero.
  if (grid <= 0)
    return value;
  // Half a grid is added away from zero, because the remainder in C++ truncates towards zero. With
  // a grid of 10, 13 becomes 18 and then 10, 15 becomes 20, and -15 becomes -20, so both sides of
  // zero round alike.
  const int32_t half = value < 0 ? -(grid / 2) : grid / 2;
  const int32_t c = value + half;
  return c - c % grid;
}

CObject::CObject() { m_uRuntimeFlags &= ~kObjectFlagEditSelected; }

// The level destroys bodies; the label image and lists free themselves.
CObject::~CObject() = default;

bool CObject::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Half of 32 pixels on each side makes a square of 64 pixels around the stored position; the
  // physics body is not asked.
  return SquareMeetsView(context, 32.0f);
}

bool CObject::SquareMeetsView(const CDrawContext& context, float half) const
{
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  const CFloatRect& view = context.m_ViewRect;
  // The comparisons are strict, so a square that only touches the edge of the view does not count
  // as visible.
  return view.right > x - half && view.left < x + half && view.bottom > y - half && view.top < y + half;
}

void CObject::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  const CObjectDef& def = GetDef();
  if (IconLoaded(def.m_EditIcon))
    DrawEditIcon(context, def.m_EditIcon, colour, 0.0f);
}

// Copies by running Serialize in copy mode, so a member that Serialize does not handle is not
// copied. Source and target must be of the same kind, since members are found in the source by
// their offset.
void CObject::CopyFrom(const CObject& source)
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Copy;
  serializer.m_pSourceObject = &source;
  serializer.m_pTargetObject = this;
  Serialize(serializer);
}

namespace
{
// Impulse and sound values pass through a buffer of this size.
constexpr size_t kValueBuffer = 256;

// The value's text cut to at most 255 bytes; a longer one is reported.
const char* CopyValue(char (&buffer)[kValueBuffer], const rapidjson::Value& value, const char* key, int32_t id)
{
  const size_t length = value.GetStringLength();
  if (length >= kValueBuffer)
    CKestrune::ShowError("Object %i: %s is longer than %i characters; cut", id, key,
                         static_cast<int>(kValueBuffer - 1));
  const char* text = value.GetString();
  // One byte stays free for the closing zero, so 255 bytes of text fit.
  size_t kept = std::min(length, kValueBuffer - 1);
  // Not inside a character: a cut UTF-8 sequence would make the next save
  // an invalid level file.
  if (kept < length)
  {
    // The byte looked at is the first one to be dropped; while it continues a character, the cut
    // moves back. If a three-byte character fills bytes 253 to 255, the cut goes from 255 to 253
    // and the whole character is left out.
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
      --kept;
  }
  memcpy(buffer, text, kept);
  buffer[kept] = 0;
  // A zero byte inside the text ends it, as in every other text member.
  return buffer;
}

// The index of an "impulse%i" key, or -1 for any other key.
int32_t ImpulseIndexOf(const char* key, size_t length)
{
  // At most nine digits are accepted, so the largest index is 999999999 and the sum below cannot
  // overflow 32 bits.
  constexpr size_t prefix = sizeof("impulse") - 1;
  if (length <= prefix || length > prefix + 9 || strncmp(key, "impulse", prefix) != 0)
    return -1;
  int32_t index = 0;
  for (size_t i = prefix; i < length; ++i)
  {
    if (key[i] < '0' || key[i] > '9')
      return -1;
    index = index * 10 + (key[i] - '0');
  }
  // "impulse01" is not the key the writer makes for 1.
  if (key[prefix] == '0' && length > prefix + 1)
    return -1;
  return index;
}

void ReadImpulses(CObject& object, const rapidjson::Value& json)
{
  object.m_lImpulses.clear();
  // Every numbered impulse present, in index order: a gap must not drop the
  // ones after it, or the next save loses them.
  std::vector<std::pair<int32_t, const rapidjson::Value*>> found;
  for (auto member = json.MemberBegin(); member != json.MemberEnd(); ++member)
  {
    const int32_t index = ImpulseIndexOf(member->name.GetString(), member->name.GetStringLength());
    if (index >= 0)
      found.emplace_back(index, &member->value);
  }
  // The sort is stable so that equal indices stay in file order, which the rule for repeated keys
  // below depends on.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  int32_t expected = 0;
  for (size_t i = 0; i < found.size(); ++i)
  {
    const int32_t index = found[i].first;
    // The comparison is with the previous key found, not the previous one accepted: if the first
    // of two equal keys is dropped as invalid, the second does not take its place.
    if (i > 0 && found[i - 1].first == index)
      continue; // a repeated key: the first one counts
    char key[32];
    snprintf(key, sizeof(key), "impulse%i", index);
    const rapidjson::Value& value = *found[i].second;
    if (!value.IsString() || value.GetStringLength() == 0)
    {
      CKestrune::ShowError("Object %i: %s is not an impulse text; dropped", object.m_iId, key);
      continue;
    }
    if (index != expected)
      CKestrune::ShowError("Object %i: impulses are numbered with a gap before %s; renumbered", object.m_iId, key);
    // Counting goes on from the index just read, so one gap is reported once: keys 0, 3 and 4 give
    // a single report at 3 and end up as entries 0, 1 and 2.
    expected = index + 1;
    char buffer[kValueBuffer];
    object.m_lImpulses.emplace_back();
    ParseImpulse(object.m_lImpulses.back(), CopyValue(buffer, value, key, object.m_iId));
  }
}

// Unlike the impulses, the sounds are read by counting up from 0, and the first key that is
// absent, empty or not a text ends the list.
void ReadSoundBindings(CObject& object, const rapidjson::Value& json)
{
  object.m_lSoundBindings.clear();
  for (int32_t i = 0;; ++i)
  {
    char key[32];
    snprintf(key, sizeof(key), "sound%i", i);
    auto member = json.FindMember(key);
    if (member == json.MemberEnd() || !member->value.IsString() || member->value.GetStringLength() == 0)
      break;
    char buffer[kValueBuffer];
    const char* text = CopyValue(buffer, member->value, key, object.m_iId);
    const size_t length = strlen(text);
    // A trailing comma means that the event part is empty. The entry is skipped but the count goes
    // on, so later sounds are still read.
    if (length > 0 && text[length - 1] == ',')
      continue; // no sound event
    int offset = 0;
    CSoundBinding binding;
    // The offset carries the place reached from one split to the next, so the order of these two
    // calls is the order of the parts in the text.
    binding.m_sName = TextSplitAtChar(text, ',', offset);
    binding.m_sSoundEvent = TextSplitAtChar(text, ',', offset);
    object.m_lSoundBindings.push_back(std::move(binding));
  }
}

void WriteTextMember(CSerializer& serializer, const char* key, const char* text)
{
  if (!serializer.m_pJsonValue || !serializer.m_pJsonAllocator)
    return;
  CJsonNode node = CJsonNode(serializer.m_pJsonValue, serializer.m_pJsonAllocator).GetOrAddMember(key);
  // Passing the allocator makes the document keep its own copy of the text. This matters because
  // the callers reuse one string for entry after entry.
  if (node.m_pValue)
    node.m_pValue->SetString(text, static_cast<rapidjson::SizeType>(strlen(text)), *serializer.m_pJsonAllocator);
}

// A count read from a stream, held to what the rest of the stream can carry
// at the given bytes per entry, so a damaged count cannot claim the memory.
int32_t ReadCount(CByteStream& stream, int32_t count, int32_t bytesPerEntry, int32_t id, const char* what)
{
  // Either way the stored count is no writer's: the stream is marked.
  if (count < 0)
  {
    stream.MarkReadFailed();
    count = 0;
  }
  // With 40 bytes left and 12 per entry, at most 3 entries can follow, so a stored count of 1000
  // is read as 3.
  const int32_t most = stream.Remaining() / bytesPerEntry;
  if (count > most)
  {
    LogPrintF("Object %i: %i %s do not fit the rest of the stream; reading %i", 1, id, count, what, most);
    stream.MarkReadFailed();
    count = most;
  }
  return count;
}

void ReadBinaryLists(CObject& object, CByteStream& stream)
{
  int32_t impulseCount = 0;
  int32_t soundCount = 0;
  // The two counts take 8 bytes. When fewer remain, both stay 0, the stream is marked and the
  // object ends up with empty lists.
  if (stream.Remaining() >= 8)
  {
    stream.Read(impulseCount);
    stream.Read(soundCount);
  }
  else
    stream.MarkReadFailed();
  // An entry is reckoned at no less than 12 bytes: 4 for the target id and 4 for each of its two
  // strings.
  impulseCount = ReadCount(stream, impulseCount, 12, object.m_iId, "impulses");
  object.m_lImpulses.resize(static_cast<size_t>(impulseCount));
  for (CImpulse& impulse : object.m_lImpulses)
  {
    // Resizing keeps entries that were already there, so each is cleared first and no old value
    // outlives a read that fails.
    impulse = CImpulse();
    // The binary order is target, input, output, the reverse of the text form. It has to match the
    // binary writer in Serialize.
    stream.Read(impulse.m_iTargetId);
    stream.ReadString(impulse.m_sInput);
    stream.ReadString(impulse.m_sOutput);
  }
  // This limit is worked out only after the impulses have been read, because it depends on what
  // they left in the stream.
  soundCount = ReadCount(stream, soundCount, 8, object.m_iId, "sound bindings");
  object.m_lSoundBindings.resize(static_cast<size_t>(soundCount));
  for (CSoundBinding& binding : object.m_lSoundBindings)
  {
    stream.ReadString(binding.m_sName);
    stream.ReadString(binding.m_sSoundEvent);
  }
}
} // namespace

// The text form is output, input, target: "OnHit,Open,12" links the output OnHit to the input Open
// of object 12. The JSON writer in Serialize builds the same order.
void ParseImpulse(CImpulse& impulse, const char* text)
{
  int offset = 0;
  impulse.m_sOutput = TextSplitAtChar(text, ',', offset);
  impulse.m_sInput = TextSplitAtChar(text, ',', offset);
  impulse.m_iTargetId = StrToInt(TextSplitAtChar(text, ',', offset));
}

// Handles the id first, then the position, then the two lists, for whichever mode is set. The
// binary branches carry no keys for the lists, so a change to what one of them writes or reads
// needs the same change in the other.
void CObject::Serialize(CSerializer& serializer)
{
  PropInt(serializer, "id", &m_iId, 0);
  // An id of the run-time or world-map ranges would stand for another
  // object wherever ids are looked up: a file's is read as none.
  if ((serializer.m_iMode == CSerializer::Mode_ReadJson || serializer.m_iMode == CSerializer::Mode_ReadBinary) &&
      m_iId > kObjectIdStoredMax)
  {
    CKestrune::ShowError("Level '%s': object id %i is above %i: read as 0", m_pLevel ? m_pLevel->m_sName.c_str() : "", m_iId,
                         kObjectIdStoredMax);
    m_iId = 0;
    // No writer stores it: a cache that holds it is damaged.
    if (serializer.m_iMode == CSerializer::Mode_ReadBinary && serializer.m_pStream)
      serializer.m_pStream->MarkReadFailed();
  }
  // Links, children and kinds without a position skip this block in every mode, so what is written
  // and what is read back agree as long as the kind is the same.
  const int32_t shape = GetDef().m_iShape;
  if (shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition)
  {
    // The position is two members, not a pair: copy and compare it by hand,
    // since those modes find the source's member by its offset.
    const CObject* source = static_cast<const CObject*>(serializer.m_pSourceObject);
    if (serializer.m_iMode == CSerializer::Mode_Copy)
    {
      if (source)
      {
        m_iX = source->m_iX;
        m_iY = source->m_iY;
      }
    }
    else if (serializer.m_iMode == CSerializer::Mode_Compare)
    {
      // The index moves on whether or not the positions differ, so the position takes up exactly
      // one row. The row is checked against the list before it is marked.
      const int32_t row = serializer.m_iCompareIndex++;
      if (source && (source->m_iX != m_iX || source->m_iY != m_iY) && row >= 0 &&
          row < static_cast<int32_t>(serializer.m_lProperties.size()))
        serializer.m_lProperties[static_cast<size_t>(row)].m_bMixed = true;
    }
    else
    {
      // The pair starts from the present position, so a mode that only reads the pair hands the
      // same numbers back to the members.
      CIntPair position{m_iX, m_iY};
      PropIntPairIn(serializer, "pos", &position, CIntPair{0, 0}, -kMaxLevelCoordinate, kMaxLevelCoordinate);
      m_iX = position.x;
      m_iY = position.y;
    }
  }
  switch (serializer.m_iMode)
  {
  case CSerializer::Mode_Copy:
  {
    const CObject* source = static_cast<const CObject*>(serializer.m_pSourceObject);
    if (source && source != this)
    {
      m_lImpulses = source->m_lImpulses;
      m_lSoundBindings = source->m_lSoundBindings;
    }
    break;
  }
  case CSerializer::Mode_ReadJson:
    if (serializer.m_pJsonValue && serializer.m_pJsonValue->IsObject())
    {
      ReadImpulses(*this, *serializer.m_pJsonValue);
      ReadSoundBindings(*this, *serializer.m_pJsonValue);
    }
    else
    {
      // With no JSON object to read, the lists are emptied so that entries from an earlier load do
      // not remain.
      m_lImpulses.clear();
      m_lSoundBindings.clear();
    }
    break;
  case CSerializer::Mode_WriteJson:
  {
    char key[32];
    std::string text;
    for (size_t i = 0; i < m_lImpulses.size(); ++i)
    {
      const CImpulse& impulse = m_lImpulses[i];
      // Numbering follows the place in the list, starting at 0 without gaps, which is what the
      // reader expects.
      snprintf(key, sizeof(key), "impulse%i", static_cast<int>(i));
      text = impulse.m_sOutput + ',' + impulse.m_sInput + ',' + std::to_string(impulse.m_iTargetId);
      WriteTextMember(serializer, key, text.c_str());
    }
    for (size_t i = 0; i < m_lSoundBindings.size(); ++i)
    {
      const CSoundBinding& binding = m_lSoundBindings[i];
      snprintf(key, sizeof(key), "sound%i", static_cast<int>(i));
      // A binding without an event is written with a trailing comma, the form that the reader
      // skips.
      text = binding.m_sName + ',' + binding.m_sSoundEvent;
      WriteTextMember(serializer, key, text.c_str());
    }
    break;
  }
  case CSerializer::Mode_ReadBinary:
    if (serializer.m_pStream)
      ReadBinaryLists(*this, *serializer.m_pStream);
    break;
  case CSerializer::Mode_WriteBinary:
    if (CByteStream* stream = serializer.m_pStream)
    {
      // Both counts go ahead of both lists, because the reader fetches the two together before the
      // first entry.
      stream->Write(static_cast<int32_t>(m_lImpulses.size()));
      stream->Write(static_cast<int32_t>(m_lSoundBindings.size()));
      for (const CImpulse& impulse : m_lImpulses)
      {
        stream->Write(impulse.m_iTargetId);
        stream->WriteString(impulse.m_sInput);
        stream->WriteString(impulse.m_sOutput);
      }
      for (const CSoundBinding& binding : m_lSoundBindings)
      {
        stream->WriteString(binding.m_sName);
        stream->WriteString(binding.m_sSoundEvent);
      }
    }
    break;
  case CSerializer::Mode_Defaults:
    // Swapping with an empty vector also gives back the memory, which clear would keep reserved.
    std::vector<CImpulse>().swap(m_lImpulses);
    std::vector<CSoundBinding>().swap(m_lSoundBindings);
    break;
  default:
    break;
  }
}

void CObject::WriteJson(const CJsonNode& node)
{
  if (!node.m_pValue || !node.m_pAllocator)
    return;
  // StringRef stores only the pointer, so the type name of the definition must stay valid for as
  // long as the document is used.
  CJsonNode(node.m_pValue, node.m_pAllocator).GetOrAddMember("type").m_pValue->SetString(
      rapidjson::StringRef(GetDef().m_pTypeName));
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_WriteJson;
  serializer.m_pTargetObject = this;
  serializer.m_pJsonValue = node.m_pValue;
  serializer.m_pJsonAllocator = node.m_pAllocator;
  Serialize(serializer);
}

// Puts the run-time state back to the values stored for the level's start. The flags are cleared
// before the initial ones are set, so nothing from the last run shows through; the editor's
// selection flag is not in the mask and survives.
void CObject::Reset()
{
  m_iDisabled = m_iInitialDisabled;
  m_uRuntimeFlags &= ~(kObjectFlagHidden | kObjectFlagNoContact | kObjectFlagNoContactCalls | kObjectFlagEditWarning |
                       kObjectFlagEditMarked);
  // Only the lowest bit counts: a stored 3 hides the object, a stored 2 does not.
  if (m_iInitialHidden & 1)
    m_uRuntimeFlags |= kObjectFlagHidden;
  if (m_iInitialNoContact & 1)
    m_uRuntimeFlags |= kObjectFlagNoContact;
  // The pointer is only dropped here, since destroying bodies is the level's part. From now on
  // positions come from the stored coordinates until a new body is set.
  m_pBody = nullptr;
}

// The unnamed second parameter is not used, so callers may pass the same vector twice. The result
// is in pixels with or without a body.
CVector2& CObject::GetPosition(CVector2& out, const CVector2&) const
{
  if (m_pBody)
  {
    const b2Vec2& position = m_pBody->GetPosition();
    out.x = position.x * kPixelsPerMetre;
    out.y = position.y * kPixelsPerMetre;
  }
  else
  {
    out.x = static_cast<float>(m_iX);
    out.y = static_cast<float>(m_iY);
  }
  return out;
}

// Works in two steps: it collects the contacts between the two bodies, then asks the level's flags
// about each. Without both bodies and a level the answer is false.
bool CObject::HasDisabledContactWith(const CBox2DBody& other) const
{
  if (!m_pBody || !other.m_pBody || !m_pLevel)
    return false;
  constexpr int kMaxContacts = 32;
  b2Contact* contacts[kMaxContacts];
  int count = 0;
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    // The list holds this body's contacts with every other body, and the other one may be on
    // either side of the contact, so both fixtures are checked.
    if (contact->GetFixtureA()->GetBody() != other.m_pBody && contact->GetFixtureB()->GetBody() != other.m_pBody)
      continue;
    contacts[count++] = contact;
    // Stopping here keeps the next write inside the array; contacts after the 32nd are not looked
    // at.
    if (count == kMaxContacts)
    {
      VASSERT(false && "more than 32 contacts with one body");
      break;
    }
  }
  for (int i = 0; i < count; ++i)
  {
    if (m_pLevel->m_ContactFlags.Has(contacts[i], kContactFlag_DisabledForTouch))
      return true;
  }
  return false;
}

CVector2 CObject::GetEmberTargetPos() const { return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}; }

// The layer sits in the upper 16 bits and a fixed order value in the lower 16: layer 5 gives
// 0x580FF. Readers get the layer back by shifting right by 16.
int32_t CObject::GetLayerKey() const { return (GetDef().m_iDrawLayer << 16) | 0x80FF; }

// The transform is that of the held object's body, not of this object; without a body a default
// transform is returned.
CBodyTransform CObject::GetBodyTransform(const CObject& held) const
{
  CBodyTransform transform;
  VASSERT(held.m_pBody);
  if (!held.m_pBody)
    return transform;
  const b2Vec2& position = held.m_pBody->GetPosition();
  transform.m_Position = CVector2{position.x * kPixelsPerMetre, position.y * kPixelsPerMetre};
  transform.m_fAngle = held.m_pBody->GetAngle();
  return transform;
}

void CObject::OnEdited()
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Resolve;
  serializer.m_pTargetObject = this;
  Serialize(serializer);
  if (!m_pLevel)
    return;
  // The object is taken out and added again because an edit may have changed its layer key. Adding
  // may also leave it out, if the new layer is not drawn.
  m_pLevel->m_Scene.Remove(this);
  AddToScene(m_pLevel->m_Scene);
}

bool CObject::EditHitTest(const CVector2& point) const
{
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (!IconLoaded(icon))
  {
    const float dx = point.x - x;
    const float dy = point.y - y;
    // Without an icon the target is a circle of 12 pixels; comparing squares saves the root.
    return dx * dx + dy * dy < 12.0f * 12.0f;
  }
  // The box is 1.25 times the icon, so an icon 32 pixels wide reaches 20 pixels to each side. Left
  // and top edges belong to it, right and bottom edges do not, so boxes that meet edge to edge
  // never both claim a point.
  const float halfW = static_cast<float>(icon.m_iWidth) * 0.625f;
  const float halfH = static_cast<float>(icon.m_iHeight) * 0.625f;
  return point.x >= x - halfW && point.x < x + halfW && point.y >= y - halfH && point.y < y + halfH;
}

// Only the object's position counts, not the size of its icon.
bool CObject::EditInRect(const CFloatRect& rect) const
{
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

CIntPoint CObject::GetEditOutlinePoint(const CVector2& direction) const
{
  const CImageD3D& icon = GetDef().m_EditIcon;
  // The radius comes from the width alone: an icon 32 pixels wide gives 20 plus 2, so 22 pixels.
  const float radius = IconLoaded(icon) ? static_cast<float>(icon.m_iWidth) * 0.625f + 2.0f : 24.0f;
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  CVector2 unit{0.0f, 0.0f};
  // A direction of zero length has no unit vector; it stays (0, 0) and the result is the object's
  // own position.
  if (length > 0.0f)
    unit = CVector2{direction.x / length, direction.y / length};
  return CIntPoint{static_cast<int32_t>(std::lround(static_cast<float>(m_iX) + unit.x * radius)),
                   static_cast<int32_t>(std::lround(static_cast<float>(m_iY) + unit.y * radius))};
}

CIntPoint CObject::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  if (GetDef().m_uTypeFlags & kObjectTypeNoGridSnap)
    return position;
  return CIntPoint{SnapToGrid(position.x, grid), SnapToGrid(position.y, grid)};
}

CIntPair CObject::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  VASSERT(false && "this kind cannot be resized");
  return CIntPair{SnapToGrid(size.x, grid), SnapToGrid(size.y, grid)};
}

CBodyTransform CObject::GetRotateHandle() const
{
  LogPrintF("Incorrect class set for object?", true);
  BreakIfDebugging();
  CBodyTransform handle;
  handle.m_Position = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  return handle;
}

// Appends to the list without clearing it: first the named inputs that are not hidden, then the
// actions with an argument, then the plain ones.
void CObject::ListInputs(std::vector<std::string>& names) const
{
  const CObjectDef& def = GetDef();
  for (const CNameAlias& entry : def.m_lInputNames)
  {
    if (!entry.m_bHidden)
      names.push_back(entry.m_sName);
  }
  for (const CObjectAction& action : def.m_lArgActions)
    names.push_back(action.m_sInput);
  for (const CObjectAction& action : def.m_lPlainActions)
    names.push_back(action.m_sInput);
}

void CObject::ListOutputs(std::vector<std::string>& names) const
{
  for (const CNameAlias& entry : GetDef().m_lOutputs)
  {
    if (!entry.m_bHidden)
      names.push_back(entry.m_sName);
  }
}

void CObject::OnTimedEvent(int32_t, uint64_t)
{
  LogPrintF("Unhandled TimedEvent", true);
  BreakIfDebugging();
}

CVector2 CObject::GetFxChildEditPos(int32_t) const { return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}; }

void CObject::Flip() { VASSERT(false && "this kind cannot be mirrored"); }

bool CObject::SetAngle(int32_t)
{
  VASSERT(false && "this kind cannot be rotated");
  return false;
}

char* CObject::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, nullptr); }

// Makes a new object of the same kind for the same level and then copies into it; the result is
// null when the kind cannot be created. The base part of the copy does not take over the body or
// the run-time flags.
std::shared_ptr<CObject> CObject::Clone() const
{
  std::shared_ptr<CObject> copy = CreateObjectById(m_iKind, m_pLevel);
  if (copy)
    copy->CopyFrom(*this);
  return copy;
}

void CObject::SendEmber(uint64_t data1, uint64_t data2, CObject* origin)
{
  if (!CanReceiveEmber(data1, data2, origin))
    return;
  // Without a level in this state there is no flight to wait for, so the object is enabled at
  // once.
  if (!m_pLevel || m_pLevel->m_iActivityState != 9)
  {
    m_iDisabled = 0;
    return;
  }
  CVector2 from{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // With no origin, the effect starts and ends at this object.
  if (origin)
    origin->CObject::GetPosition(from, from);
  SpawnFxToTarget(g_GameServices.m_pEmberFx, CVector3{from.x, from.y, 0.0f},
                  CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, 30, 2, 0, 0x2080FF, true, 0);
  // The delay equals the 30 frames of the flight above, and both use the tick clock, so the ember
  // is received as the effect arrives. Change the two numbers together.
  m_pLevel->m_TickTimers.Schedule(*this, GetGameState().m_iTickCounter + 30,
                                  static_cast<ObjectTimerCallback>(&CObject::ReceiveEmberTimer), 0);
}

uint32_t CObject::PostSoundEvent(const char* eventName)
{
  if (!m_pLevel || !m_pLevel->IsRunning())
  {
    VASSERT(false && "sound posted outside the running level states");
    return 0;
  }
  CKestrune_SoundHandler& handler = m_pLevel->m_SoundHandler;
  const bool soundOn = handler.m_pSound && !handler.m_pSound->m_bSoundOff;
  // The name is only turned into an id while sound is on; otherwise the handler is still called,
  // with id 0.
  const uint32_t eventId = soundOn ? AK::SoundEngine::GetIDFromString(eventName) : 0;
  return handler.PostEvent(eventId, this);
}

std::shared_ptr<CSceneObject_FxSystemInstance> CObject::SpawnFx(CFxSystem* fx, const CVector3& point, int32_t layerKey,
                                                                 bool tickClock, int32_t seedOffset, bool cull,
                                                                 bool playSound)
{
  if (cull)
  {
    CVector3 view;
    GetGameState().m_Camera.GetView(view, 0);
    const float z = view.z;
    // Turns the level position into a screen position: at zoom 0.5 with a view offset of 100, x
    // 400 lands at 100. The margin scales too, so 512 level pixels become 256 on the screen.
    const float sx = z * point.x - view.x;
    const float sy = z * point.y - view.y;
    const float margin = z * 512.0f;
    const float w = static_cast<float>(g_GameServices.m_iDisplayWidth);
    const float h = static_cast<float>(g_GameServices.m_iDisplayHeight);
    // The test is written as a negated "is in view", so a position that is not a number fails the
    // comparisons and is dropped as well.
    if (!(w > sx - margin && sx + margin > 0.0f && h > sy - margin && sy + margin > 0.0f))
      return nullptr;
  }
  std::shared_ptr<CSceneObject_FxSystemInstance> instance = MakeFxSystemInstance(fx);
  PrepareFxInstance(*instance, fx, point, tickClock, m_iId + seedOffset);
  // The start frame must come from the clock chosen in the line above, or the effect's age would
  // be measured against the wrong counter.
  instance->m_Instance.Start(ClockOf(tickClock), this, playSound);
  if (m_pLevel)
    m_pLevel->m_Scene.Add(instance, layerKey);
  return instance;
}

std::shared_ptr<CSceneObject_FxSystemInstance> CObject::SpawnFxToTarget(CFxSystem* fx, const CVector3& start,
                                                                         const CVector3& target, int32_t frames,
                                                                         int32_t curve, uint32_t, int32_t layerKey,
                                                                         bool tickClock, int32_t seedOffset)
{
  std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> instance = MakeFxSystemInstanceMoveToTarget(fx);
  // The clock is read once, so that the movement and the effect itself begin at the same frame.
  const int32_t startFrame = ClockOf(tickClock);
  instance->m_Target = CVector2{target.x, target.y};
  instance->m_fTargetAngle = target.z;
  instance->m_iStartFrame = startFrame;
  instance->m_iDuration = frames;
  instance->m_iCurve = curve;
  instance->m_bStopOnArrival = true;
  PrepareFxInstance(*instance, fx, start, tickClock, m_iId + seedOffset);
  instance->m_Instance.Start(startFrame, this, true);
  if (m_pLevel)
    m_pLevel->m_Scene.Add(instance, layerKey);
  return instance;
}

void CObject::SetLabel(const char* text)
{
  const char* newText = text ? text : "";
  // Rendering the text is the costly part, so an unchanged label leaves before it.
  if (m_sLabel == newText)
    return;
  char buffer[256];
  // The picture shows at most 255 bytes of the text, with each "|" turned into a line break.
  snprintf(buffer, sizeof(buffer), "%s", newText);
  StrReplaceAll256(buffer, "|", "\n");
  if (g_GameServices.m_pFrontEndFont)
  {
    if (!m_pLabelImage)
      m_pLabelImage = std::make_unique<CImageD3D>();
    g_GameServices.m_pFrontEndFont->RenderTextToImage(buffer, static_cast<int>(strlen(buffer)), *m_pLabelImage, 24, 0,
                                                      0, nullptr);
  }
  // The text is stored uncut and with its "|" marks, so that the comparison at the top works on
  // what callers pass. It is stored even when there is no font to draw it.
  m_sLabel = newText;
}

void CObject::AddToScene(CScene2D& scene)
{
  const int32_t key = GetLayerKey();
  if (g_GameServices.m_bEditorGrayboxRendering)
  {
    // These bounds let layers 1 to 32 through, including ones that normal rendering keeps out,
    // such as 9.
    if (key < 0x10000 || key > 0x20FFFF)
      return;
  }
  else if (IsLayerKeptOutOfScene(key >> 16))
    return;
  // The scene needs shared ownership, so an object that no shared pointer holds yet cannot be
  // added.
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  VASSERT(self);
  if (self)
    scene.Add(self, key);
}

void CObject::RestartTimer(int32_t frames, bool tickQueue, ObjectTimerCallback callback, uint64_t argument)
{
  CTimerQueue* queue = TimerQueueOf(m_pLevel, tickQueue);
  if (!queue)
    return;
  // Cancelling first makes a restart replace the waiting timer instead of adding a second one. At
  // clock 500 with 30 frames the new one is due at 530.
  queue->Cancel(*this, callback);
  queue->Schedule(*this, ClockOf(tickQueue) + frames, callback, argument);
}

namespace
{
const CTimer* FindTimer(const CTimerQueue* queue, int32_t id, ObjectTimerCallback callback)
{
  if (!queue)
    return nullptr;
  // The argument is not compared, so the first timer with this id and callback is the one found,
  // whatever value it carries.
  return queue->FindIf([&](const CTimer& timer) { return timer.m_iObjectId == id && timer.m_pfnCallback == callback; });
}
} // namespace

bool CObject::HasTimer(ObjectTimerCallback callback) const
{
  return FindTimer(TimerQueueOf(m_pLevel, true), m_iId, callback) ||
         FindTimer(TimerQueueOf(m_pLevel, false), m_iId, callback);
}

// The tick queue is asked first, and the frames left are counted on the clock of the queue that
// held the timer. A result of 0 can mean that the timer is due now or that there is none; HasTimer
// tells the two apart.
int32_t CObject::GetTimerFramesLeft(ObjectTimerCallback callback) const
{
  if (const CTimer* timer = FindTimer(TimerQueueOf(m_pLevel, true), m_iId, callback))
    return timer->m_iFrame - ClockOf(true);
  if (const CTimer* timer = FindTimer(TimerQueueOf(m_pLevel, false), m_iId, callback))
    return timer->m_iFrame - ClockOf(false);
  return 0;
}

void CObject::ScheduleAfterAnim(const CKestrune_AnimObject&, ObjectTimerCallback callback)
{
  // Staged: the game-side animation player gives the length of its last
  // queued animation; until it exists the delay is 0 with the assertion of
  // an animation index outside the list.
  VASSERT(false && "no queued animation");
  if (m_pLevel)
    m_pLevel->m_TickTimers.Schedule(*this, GetGameState().m_iTickCounter, callback, 0);
}

void CObject::HitStop()
{
  CSlowMotionControl& control = GetGameState().m_SlowMotion;
  CSlowMotionControl::CRequest* request = control.Find(m_iId);
  // Each object has one request, found by its id, so a further hit reuses it instead of adding
  // another.
  if (!request)
  {
    control.m_lRequests.push_back(CSlowMotionControl::CRequest{0.0f, -1});
    request = &control.m_lRequests.back();
  }
  request->m_fScale = 0.0f;
  request->m_iKey = m_iId;
  // Both scales are set, so the freeze is immediate; if the target is already 0, they are left as
  // they are.
  if (control.m_fTargetScale > 0.0f)
  {
    control.m_fCurrentScale = 0.0f;
    control.m_fTargetScale = 0.0f;
  }
  // The tick queue runs at time scale 0, so the freeze lasts 10 frames.
  if (m_pLevel)
    m_pLevel->m_TickTimers.Schedule(*this, GetGameState().m_iTickCounter + 10, &CObject::ReleaseHitStop, 0);
}

// Finds the request by the same object id that HitStop stored as its key.
void CObject::ReleaseHitStop(uint64_t) { GetGameState().m_SlowMotion.Release(m_iId, false); }
