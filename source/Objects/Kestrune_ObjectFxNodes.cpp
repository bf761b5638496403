// The effect level's nodes: emitter nodes previewing their emitter, and the
// process and render nodes that hang on them.
#include "Objects/Kestrune_ObjectFxNodes.h"

#include <cmath>
#include <cstdio>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/RenderShapes.h"

namespace
{
constexpr float kLabelScale = 0.6f;
constexpr float kLabelRise = 14.0f;
// The dashed ring lies between the inner and this outer radius; the flat drawing fills a disc of
// the outer one.
constexpr float kPointMarkerRadius = 13.0f;
constexpr float kPointMarkerInner = 10.0f;
constexpr int kPointMarkerDashes = 12;
constexpr float kRingWidth = 2.0f;
constexpr int kCircleMarkerDashes = 40;
constexpr float kBoxDash = 18.0f;
constexpr float kBoxLineWidth = 4.0f;

// Accepts null, so callers can pass a label image that was not made.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0; }

// Copy and compare find a member by its offset in the visited object: while
// a part held apart from the node (its emitter, process or render) is
// visited, the serializer points at that part of both objects.
class CPartVisit
{
public:
  // The pointers are saved in every mode but swapped only for copy and compare. In those two modes
  // the caller must have a source part, or the serializer would be left pointing at null.
  CPartVisit(CSerializer& s, const void* sourcePart, void* targetPart)
    : m_S(s), m_pSource(s.m_pSourceObject), m_pTarget(s.m_pTargetObject)
  {
    if (s.m_iMode == CSerializer::Mode_Copy || s.m_iMode == CSerializer::Mode_Compare)
    {
      s.m_pSourceObject = sourcePart;
      s.m_pTargetObject = targetPart;
    }
  }
  ~CPartVisit()
  {
    // Put back on every way out, so that members visited after the part are again found by their
    // offset in the node itself.
    m_S.m_pSourceObject = m_pSource;
    m_S.m_pTargetObject = m_pTarget;
  }
  // A copy's destructor would put the pointers back while the first visit is still running.
  CPartVisit(const CPartVisit&) = delete;
  CPartVisit& operator=(const CPartVisit&) = delete;

  // Copy and compare need the source's part; without one the part is skipped.
  static bool Needed(const CSerializer& s)
  {
    return s.m_iMode == CSerializer::Mode_Copy || s.m_iMode == CSerializer::Mode_Compare;
  }

private:
  CSerializer& m_S;
  const void* m_pSource;
  void* m_pTarget;
};

// The source object of a copy or compare as the same class, or null.
template <class T>
const T* SourceAs(const CSerializer& s)
{
  if (!CPartVisit::Needed(s) || !s.m_pSourceObject)
    return nullptr;
  // The untyped pointer is taken to be a CObject before the class is checked, so this must be
  // called outside a CPartVisit: within one it points at a part, and the cast would be undefined.
  return dynamic_cast<const T*>(static_cast<const CObject*>(s.m_pSourceObject));
}

bool Reading(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

// A part's members written as JSON into the value.
template <class T>
void WritePartJson(T& part, rapidjson::Value& out, JsonAllocator& allocator)
{
  // A serializer of its own leaves the caller's state alone. The value must already be a JSON
  // object, and the allocator the one of the document it ends up in, as the members written live
  // in its memory.
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pTargetObject = &part;
  s.m_pJsonValue = &out;
  s.m_pJsonAllocator = &allocator;
  part.Serialize(s);
}

// The seed of a preview: the replay counter plus the id, wrapping.
int32_t PreviewSeed(int32_t id)
{
  // Added as unsigned because signed overflow is undefined. Nodes with different ids get different
  // seeds at the same counter.
  return static_cast<int32_t>(static_cast<uint32_t>(GetGameState().m_iFxReplayCounter) + static_cast<uint32_t>(id));
}

template <class Part>
std::vector<CPropertyEntry> PartRows(Part& part)
{
  CSerializer list;
  list.m_iMode = CSerializer::Mode_PropertyList;
  list.m_pTargetObject = &part;
  part.Serialize(list);
  // The rows belong to the local serializer, and a member is not moved on return by itself, so the
  // move saves copying the whole list.
  return std::move(list.m_lProperties);
}

// The compare of two nodes whose parts differ in type: the members are not
// paired by place, so a row of the first node's part differs unless the
// other part lists the same key with the same text. The cursor steps over
// every row of the first node's part.
template <class Part>
void MarkPartRows(CSerializer& s, const std::shared_ptr<Part>& sourcePart, Part& targetPart)
{
  // Without a source part there are no rows to step over, so the cursor stays where it is.
  if (s.m_iMode != CSerializer::Mode_Compare || !sourcePart)
    return;
  const std::vector<CPropertyEntry> first = PartRows(*sourcePart);
  const std::vector<CPropertyEntry> other = PartRows(targetPart);
  for (const CPropertyEntry& entry : first)
  {
    bool same = false;
    for (const CPropertyEntry& candidate : other)
      same |= candidate.m_sKey == entry.m_sKey && candidate.m_sValue == entry.m_sValue;
    // The cursor moves on for equal rows too, or the marks after this part would land on the wrong
    // rows. If the first part lists a = 1 and b = 2 and the other only a = 1, the cursor moves by
    // two and b alone is marked.
    const int32_t row = s.m_iCompareIndex++;
    if (!same && row >= 0 && row < static_cast<int32_t>(s.m_lProperties.size()))
      s.m_lProperties[static_cast<size_t>(row)].m_bMixed = true;
  }
}

// A part of the type, made fresh when there is none or its type differs; a
// type outside the table (a damaged cache) reads as the first.
template <class Part, class Make>
void EnsurePart(std::shared_ptr<Part>& part, int32_t& type, int32_t types, Make make)
{
  // The type is a reference, so the correction reaches the node as well; WriteFxDefinition relies
  // on this when it uses the type to index the name tables.
  if (type < 0 || type >= types)
    type = 0;
  // A part of the right type is kept with its values, and the emitter's lists go on sharing it. A
  // changed type drops the node's old part, so the emitter's lists hold the old one until
  // CollectChildren runs.
  if (!part || part->m_iType != type)
    part = make(type);
}
} // namespace

// ---------------------------------------------------------------------------
// Emitter nodes

template <class Base, class EmitT>
EmitT& CObject_Fx_EmitNode<Base, EmitT>::Emitter()
{
  // Made on first use, so every method here can go through Emitter() without caring which of them
  // runs first. The emitter's kind counts from the point node's kind, which gives 0.
  if (!m_spEmitter)
  {
    m_spEmitter = std::make_shared<EmitT>();
    m_spEmitter->m_iKind = this->m_iKind - ObjectKind_FxEmitPoint;
  }
  return *m_spEmitter;
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::SerializeEmitter(CSerializer& s)
{
  EmitT& emitter = Emitter();
  // The node's position and size are the master copy. They are passed to the emitter before it is
  // written, listed, copied or compared, so that it does not show an old place.
  if (!Reading(s))
    UpdateShapeKeys();
  const CObject_Fx_EmitNode* source = SourceAs<CObject_Fx_EmitNode>(s);
  if (!CPartVisit::Needed(s) || source)
  {
    // A source of another class has no matching emitter, so a copy or compare then leaves the
    // emitter's members out.
    CPartVisit visit(s, source ? &source->Emitter() : nullptr, &emitter);
    emitter.Serialize(s);
  }
  // Once more afterwards: reading or copying may have set the emitter's own shape keys, and the
  // node's values have to win.
  UpdateShapeKeys();
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::Serialize(CSerializer& s)
{
  // The base comes first because SerializeEmitter derives the emitter's shape from the position
  // and size read here.
  Base::Serialize(s);
  SerializeEmitter(s);
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::Reset()
{
  Base::Reset();
  m_Preview.Init(PreviewSeed(this->m_iId));
  EmitT& emitter = Emitter();
  // Emptied so that children resetting after this node join afresh instead of a second time.
  emitter.m_lProcesses.clear();
  emitter.m_lRenders.clear();
  m_iChildCount = 0;
  m_bPreviewShown = false;
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::CollectChildren()
{
  if (!this->m_pLevel)
    return;
  EmitT& emitter = Emitter();
  // Rebuilt from nothing, so calling this again, as StartPreview and OnEdited do, adds no part
  // twice.
  emitter.m_lProcesses.clear();
  emitter.m_lRenders.clear();
  m_iChildCount = 0;
  for (const std::shared_ptr<CObject>& object : this->m_pLevel->m_lObjects)
  {
    auto* child = dynamic_cast<CObject_Fx_ChildNode*>(object.get());
    if (!child || child->m_iParentId != this->m_iId)
      continue;
    // One count runs over processes and renders alike, in the level's order: a process, a render
    // and a process get 0, 1 and 2. GetFxChildEditPos uses it to place them in one row.
    child->m_iChildIndex = m_iChildCount++;
    if (auto* process = dynamic_cast<CObject_Fx_Process*>(child))
    {
      // Makes the part if it is missing, so no null enters the emitter's list.
      EnsurePart(process->m_spProcess, process->m_iProcessType, kFxProcessTypes, CreateFxProcess);
      emitter.m_lProcesses.push_back(process->m_spProcess);
    }
    else if (auto* render = dynamic_cast<CObject_Fx_Render*>(child))
    {
      EnsurePart(render->m_spRender, render->m_iRenderType, kFxRenderTypes, CreateFxRender);
      emitter.m_lRenders.push_back(render->m_spRender);
    }
  }
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::StartPreview()
{
  // A child listed before its emitter reset first, and the emitter's reset
  // emptied the lists it had joined: gathered again, as the save does.
  CollectChildren();
  // Only after the children are gathered, since the images belong to the renders in the emitter's
  // list.
  Emitter().LoadRenderImages(g_GameServices.m_pResourceHandler);
  Emitter().InitState(m_Preview);
  m_Preview.m_iStartFrame = FxWholeFrames(GetGameState().m_iGameClock);
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::Create()
{
  StartPreview();
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::StepPreview(int64_t time)
{
  // The transform is the default one because UpdateShapeKeys has already given the emitter its
  // place in the level; passing the node's position as well would shift the particles twice.
  const EmitT& emitter = Emitter();
  emitter.PreRoll(m_Preview, FxTransform{}, time, false);
  emitter.Advance(FxTransform{}, time, m_Preview, false);
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::Draw(const CDrawContext& context)
{
  // Checked once here; the DrawShapeMarker overrides use the list without a test of their own.
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const bool editModes = context.m_iViewMode == 2 || context.m_iViewMode == 3;
  const Color32 colour = this->GetEditColor(context);
  // Drawn before the particles, so the marker lies beneath them and the label on top.
  if (editModes || this->IsEditSelected())
    DrawShapeMarker(context, colour);
  // In this pass the node draws its marker alone, and the preview is not stepped.
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    return;
  if (g_GameServices.m_bVideoFxSystem)
  {
    const int64_t time = GetGameState().m_iGameClock;
    StepPreview(time);
    Emitter().Draw(scratch, FxTransform{}, time, m_Preview, false);
    // Frames drawn while paused show no particle count.
    if (!(context.m_uCategoryMask & kDrawMaskDrawModeFlag))
      m_bPreviewShown = true;
  }
  // The flag holds from the first running frame drawn until Reset clears it.
  if (!editModes || !m_bPreviewShown)
    return;
  char text[64];
  // Live particles over the size of the ring. Two int32 values with sign, the slash and the end
  // mark need at most 24 characters.
  snprintf(text, sizeof(text), "%i/%i", m_Preview.LiveCount(), static_cast<int>(m_Preview.m_lRing.size()));
  this->SetLabel(text);
  CImageD3D* label = this->m_pLabelImage.get();
  if (!Drawable(label))
    return;
  const CVector2 at{static_cast<float>(this->m_iX),
                    static_cast<float>(this->m_iY - TopRise()) - kLabelRise};
  DrawImage(scratch, at, CDrawParams(DrawMode_Alpha, colour, label), CVector2{kLabelScale, kLabelScale}, 0.0f);
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::WriteFxDefinition(rapidjson::Value& out, JsonAllocator& allocator)
{
  out.SetObject();
  // StringRef keeps the pointer and copies nothing, so the type name must live as long as the
  // document. The names taken from the tables below are held the same way.
  out.AddMember("type", rapidjson::StringRef(this->GetDef().m_pTypeName), allocator);
  UpdateShapeKeys();
  WritePartJson(Emitter(), out, allocator);
  // Outside a level the definition is the emitter alone.
  if (!this->m_pLevel)
    return;
  // Both stay null until a first child is found, so IsArray below tells whether there was one and
  // no empty array is written. Walking the level instead of the emitter's lists means
  // CollectChildren need not have run.
  rapidjson::Value processes;
  rapidjson::Value renders;
  for (const std::shared_ptr<CObject>& object : this->m_pLevel->m_lObjects)
  {
    if (auto* process = dynamic_cast<CObject_Fx_Process*>(object.get()))
    {
      if (process->m_iParentId != this->m_iId)
        continue;
      if (!processes.IsArray())
        processes.SetArray();
      rapidjson::Value entry(rapidjson::kObjectType);
      // Has to come before the name lookup, because it brings the type into the table's range.
      EnsurePart(process->m_spProcess, process->m_iProcessType, kFxProcessTypes, CreateFxProcess);
      entry.AddMember("type", rapidjson::StringRef(kFxProcessTypeNames[process->m_iProcessType]), allocator);
      // The node's own keys go along; the effect's loader reads past them.
      WritePartJson(*process, entry, allocator);
      // PushBack moves the entry and leaves it null, which is why each child builds its own.
      processes.PushBack(entry, allocator);
    }
    else if (auto* render = dynamic_cast<CObject_Fx_Render*>(object.get()))
    {
      if (render->m_iParentId != this->m_iId)
        continue;
      if (!renders.IsArray())
        renders.SetArray();
      rapidjson::Value entry(rapidjson::kObjectType);
      EnsurePart(render->m_spRender, render->m_iRenderType, kFxRenderTypes, CreateFxRender);
      entry.AddMember("type", rapidjson::StringRef(kFxRenderTypeNames[render->m_iRenderType]), allocator);
      // Unlike a process, a render writes its part alone, without the node's keys.
      WritePartJson(*render->m_spRender, entry, allocator);
      renders.PushBack(entry, allocator);
    }
  }
  if (processes.IsArray())
    out.AddMember("processes", processes, allocator);
  if (renders.IsArray())
    out.AddMember("renders", renders, allocator);
}

template <class Base, class EmitT>
int32_t CObject_Fx_EmitNode<Base, EmitT>::GetFxDuration() const
{
  return Emitter().GetEndTime();
}

template <class Base, class EmitT>
void CObject_Fx_EmitNode<Base, EmitT>::OnEdited()
{
  Base::OnEdited();
  // The order matters: the emitter needs its new shape and its present children before Seek
  // replays the preview with them.
  UpdateShapeKeys();
  CollectChildren();
  Emitter().Seek(FxTransform{}, m_Preview, this->m_iId, g_GameServices.m_pResourceHandler);
}

template <class Base, class EmitT>
CVector2 CObject_Fx_EmitNode<Base, EmitT>::GetFxChildEditPos(int32_t index) const
{
  // Centres the row of children on the node. With three children the first term is minus one
  // spacing, so they stand at -1, 0 and +1 spacings; with two, at half a spacing to either side.
  const int32_t x = (kFxChildSpacing - m_iChildCount * kFxChildSpacing) / 2 + index * kFxChildSpacing + this->m_iX;
  return CVector2{static_cast<float>(x), static_cast<float>(this->m_iY + ChildDrop())};
}

// The member bodies exist only in this source, so each pairing of base and emitter must be
// instantiated here, after the definitions; a new shape without its line would fail to link.
template class CObject_Fx_EmitNode<CObject, CFx_Emit_Point>;
template class CObject_Fx_EmitNode<CObject_LineBase, CFx_Emit_Line>;
template class CObject_Fx_EmitNode<CObject_CircleBase, CFx_Emit_Circle>;
template class CObject_Fx_EmitNode<CObject_Box, CFx_Emit_Rectangle>;

void CObject_Fx_Emit_Point::UpdateShapeKeys()
{
  Emitter().m_Pos = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
}

void CObject_Fx_Emit_Point::DrawShapeMarker(const CDrawContext& context, Color32 colour)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CDrawParams params(DrawMode_Alpha, colour);
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    DrawDisc(scratch, at, kPointMarkerRadius, params);
  else
    DrawDashedRing(scratch, at, kPointMarkerInner, kPointMarkerRadius, kPointMarkerDashes, params);
}

void CObject_Fx_Emit_Line::Create()
{
  // This Create replaces the template's, so it has to start the preview itself once the body is
  // made. The circle does the same.
  CreateLineBody();
  StartPreview();
}

void CObject_Fx_Emit_Line::UpdateShapeKeys()
{
  const float a = GetAngleRadians();
  const float h = static_cast<float>(m_HalfSize.x);
  const CVector2 c{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // Half the length along the line's angle. At (100, 20) with a half length of 50 and angle 0, the
  // ends are (150, 20) and (50, 20).
  const CVector2 d{h * std::cos(a), h * std::sin(a)};
  CFx_Emit_Line& emitter = Emitter();
  emitter.m_Pos0 = CVector2{c.x + d.x, c.y + d.y};
  emitter.m_Pos1 = CVector2{c.x - d.x, c.y - d.y};
}

void CObject_Fx_Emit_Line::DrawShapeMarker(const CDrawContext& context, Color32 colour) { DrawLine(context, colour); }

void CObject_Fx_Emit_Circle::Serialize(CSerializer& s)
{
  // Goes to the circle base and not through the template's Serialize, which would visit the
  // emitter before the radius is read and hand it the old one.
  CObject_CircleBase::Serialize(s);
  PropIntIn(s, "radius", &m_iRadius, kFxEmitCircleDefaultRadius, 0, kMaxObjectExtent);
  SerializeEmitter(s);
}

void CObject_Fx_Emit_Circle::Create()
{
  CreateStaticBody();
  StartPreview();
}

void CObject_Fx_Emit_Circle::UpdateShapeKeys()
{
  CFx_Emit_Circle& emitter = Emitter();
  emitter.m_Pos = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  emitter.m_fRadius = static_cast<float>(m_iRadius);
}

void CObject_Fx_Emit_Circle::DrawShapeMarker(const CDrawContext& context, Color32 colour)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float r = static_cast<float>(m_iRadius);
  const CDrawParams params(DrawMode_Alpha, colour);
  // Both forms keep the ring inside the radius, so its outer edge is the emitter's true extent.
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    DrawRing(scratch, at, r - kRingWidth, r, params);
  else
    DrawDashedRing(scratch, at, r - kRingWidth, r, kCircleMarkerDashes, params);
}

void CObject_Fx_Emit_Rectangle::UpdateShapeKeys()
{
  CFx_Emit_Rectangle& emitter = Emitter();
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float hw = static_cast<float>(m_HalfSize.x), hh = static_cast<float>(m_HalfSize.y);
  // The rectangle is given unrotated, with the angle beside it in the node's own integer form, not
  // in radians.
  emitter.m_Rect = CFloatRect{x - hw, y - hh, x + hw, y + hh};
  emitter.m_iAngle = m_iAngle;
}

void CObject_Fx_Emit_Rectangle::DrawShapeMarker(const CDrawContext& context, Color32 colour)
{
  DrawOutline(context, colour, kBoxDash, kBoxLineWidth);
}

// ---------------------------------------------------------------------------
// Child nodes

void CObject_Fx_ChildNode::ResetChild()
{
  // The child's base looks the parent up and reports one that is missing.
  CObject_Child::Reset();
  // Needs the lookup above to have set the parent; a child without one takes index 0.
  m_iChildIndex = m_pParent ? m_pParent->AllocFxChildIndex() : 0;
}

void CObject_Fx_ChildNode::Draw(const CDrawContext& context)
{
  if (m_pParent)
  {
    // The child has no place of its own: whenever it is drawn with a parent, its position is
    // overwritten by its slot in the parent's row, so moving it by hand does not last.
    const CVector2 at = m_pParent->GetFxChildEditPos(m_iChildIndex);
    m_iX = static_cast<int32_t>(std::lround(at.x));
    m_iY = static_cast<int32_t>(std::lround(at.y));
  }
  CObject::Draw(context);
}

// The parent's OnEdited gathers the children again, which also swaps in the new part after a
// change of type.
void CObject_Fx_ChildNode::OnEdited()
{
  CObject::OnEdited();
  // Only an emitter node replays; a parent that is another child would
  // hand the call on in a circle.
  if (ParentEmitter())
    m_pParent->OnEdited();
}

void CObject_Fx_Process::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "parent", &m_iParentId, 0);
  // The type has to be known before EnsurePart, so that the part's keys are then read into a part
  // of the right type.
  PropEnum(s, "process_type", &m_iProcessType, kFxProcessAcceleration, kFxProcessTypeNames);
  EnsurePart(m_spProcess, m_iProcessType, kFxProcessTypes, CreateFxProcess);
  const CObject_Fx_Process* source = SourceAs<CObject_Fx_Process>(s);
  // Members are paired by offset, which holds only between parts of one type. Otherwise a compare
  // goes by key in MarkPartRows, and a copy leaves the part as EnsurePart made it.
  if (CPartVisit::Needed(s) && (!source || !source->m_spProcess || source->m_spProcess->m_iType != m_iProcessType))
  {
    if (source)
      MarkPartRows(s, source->m_spProcess, *m_spProcess);
    return;
  }
  // In the other modes the source is null here, which does no harm because CPartVisit then swaps
  // nothing.
  CPartVisit visit(s, source ? source->m_spProcess.get() : nullptr, m_spProcess.get());
  m_spProcess->Serialize(s);
}

void CObject_Fx_Process::Reset()
{
  ResetChild();
  // A node that was never serialized has no part yet, and the emitter must not be given a null
  // one.
  EnsurePart(m_spProcess, m_iProcessType, kFxProcessTypes, CreateFxProcess);
  if (CFx_EmitBase* emitter = ParentEmitter())
    emitter->m_lProcesses.push_back(m_spProcess);
}

void CObject_Fx_Render::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "parent", &m_iParentId, 0);
  PropEnum(s, "render_type", &m_iRenderType, kFxRenderSpriteBasic, kFxRenderTypeNames);
  EnsurePart(m_spRender, m_iRenderType, kFxRenderTypes, CreateFxRender);
  const CObject_Fx_Render* source = SourceAs<CObject_Fx_Render>(s);
  // The same rule as for processes: parts of different types are not paired by offset.
  if (CPartVisit::Needed(s) && (!source || !source->m_spRender || source->m_spRender->m_iType != m_iRenderType))
  {
    if (source)
      MarkPartRows(s, source->m_spRender, *m_spRender);
    return;
  }
  CPartVisit visit(s, source ? source->m_spRender.get() : nullptr, m_spRender.get());
  m_spRender->Serialize(s);
}

void CObject_Fx_Render::Reset()
{
  ResetChild();
  EnsurePart(m_spRender, m_iRenderType, kFxRenderTypes, CreateFxRender);
  // The part joins without its images; the emitter loads them in StartPreview, which also gathers
  // again whatever its own reset has emptied.
  if (CFx_EmitBase* emitter = ParentEmitter())
    emitter->m_lRenders.push_back(m_spRender);
}

// Loads only with the editor enabled, and only while the definition has no icon texture, so
// calling it again for the same definition does not reload a loaded icon.
void DescribeFxEmitNode(CObjectDef& def)
{
  // All four emitter kinds share the icon of effect nodes.
  if (g_GameServices.m_bEditorEnabled && !def.m_EditIcon.m_spTexture)
    LoadImage(def.m_EditIcon, "data/edit/objecttypes/objecttype_fx_debris", -1, 0x40000200u);
}
