#pragma once
// The nodes of an effect level (kinds 143 to 148): four emitter nodes, one
// per emitter shape, whose own geometry is the emitter's shape and whose
// properties are the emitter's members, and two child nodes that hang a
// process or a render on an emitter node. Each emitter node plays its
// emitter live in the editor; saving the effect level writes every emitter
// node, with its children, as one entry of the effect's fx.json.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;

constexpr int32_t ObjectKind_FxEmitPoint = 143;
constexpr int32_t ObjectKind_FxEmitLine = 144;
constexpr int32_t ObjectKind_FxEmitCircle = 145;
constexpr int32_t ObjectKind_FxEmitRectangle = 146;
constexpr int32_t ObjectKind_FxProcess = 147;
constexpr int32_t ObjectKind_FxRender = 148;

// Children sit in a row this far apart under their emitter node.
constexpr int32_t kFxChildSpacing = 48;
// The default "radius" of the circle node.
constexpr int32_t kFxEmitCircleDefaultRadius = 24;
// Frames the editor waits after an effect level's duration before replaying it.
constexpr int32_t kFxReplayPause = 30;

// What every emitter node shares, whatever its shape base.
template <class Base, class EmitT>
class CObject_Fx_EmitNode : public Base
{
public:
  void Draw(const CDrawContext& context) override;
  // Shape base keys, the emitter's keys, the shape keys derived again.
  void Serialize(CSerializer& serializer) override;
  // Preview seeded with the replay counter + the id; lists and children emptied.
  void Reset() override;
  // Gathers the children (whichever came first in the list), sizes the
  // preview and starts it at the game clock's frame.
  void Create() override;
  CFx_EmitBase* GetFxEmitter() override { return &Emitter(); }
  void WriteFxDefinition(rapidjson::Value& out, JsonAllocator& allocator) override;
  int32_t GetFxDuration() const override;
  // The shape keys follow the geometry, the children are gathered again (a
  // child's new type brings a new part) and the preview replays (Seek).
  void OnEdited() override;
  int32_t AllocFxChildIndex() override { return m_iChildCount++; }
  CVector2 GetFxChildEditPos(int32_t index) const override;

  // The emitter definition, made on first use.
  EmitT& Emitter();
  const EmitT& Emitter() const { return const_cast<CObject_Fx_EmitNode*>(this)->Emitter(); }
  // The emitter's shape keys from the node's geometry.
  virtual void UpdateShapeKeys() = 0;
  // How far below the node's position its children sit.
  virtual int32_t ChildDrop() const = 0;
  // The node's top above its position (the label sits above it).
  virtual int32_t TopRise() const { return 0; }
  virtual void DrawShapeMarker(const CDrawContext& context, Color32 colour) = 0;
  // One preview step to the time (32.32): pre-roll and advance, as drawing
  // does before it draws.
  void StepPreview(int64_t time);
  // The emitter's keys after the shape base's, the shape keys derived again.
  void SerializeEmitter(CSerializer& serializer);
  // The preview sized for the emitter and started at the game clock's frame.
  void StartPreview();
  // The emitter's processes and renders again from the level's children
  // that name this node's id, in list order, as the save lists them; each
  // child takes its index in that order.
  void CollectChildren();

  std::shared_ptr<EmitT> m_spEmitter;
  CFxEmitterState m_Preview;
  int32_t m_iChildCount = 0;
  // A preview frame was drawn while the game was not paused.
  bool m_bPreviewShown = false;
};

class CObject_Fx_Emit_Point : public CObject_Fx_EmitNode<CObject, CFx_Emit_Point>
{
public:
  CObject_Fx_Emit_Point() { m_iKind = ObjectKind_FxEmitPoint; }
  // "pos" = the position.
  void UpdateShapeKeys() override;
  int32_t ChildDrop() const override { return 32; }
  void DrawShapeMarker(const CDrawContext& context, Color32 colour) override;
};

class CObject_Fx_Emit_Line : public CObject_Fx_EmitNode<CObject_LineBase, CFx_Emit_Line>
{
public:
  CObject_Fx_Emit_Line() { m_iKind = ObjectKind_FxEmitLine; }
  // The thin body of the line triggers, then the preview.
  void Create() override;
  // "pos0" and "pos1", the half length ahead of and behind the centre along the angle.
  void UpdateShapeKeys() override;
  int32_t ChildDrop() const override { return 38; }
  void DrawShapeMarker(const CDrawContext& context, Color32 colour) override;
};

class CObject_Fx_Emit_Circle : public CObject_Fx_EmitNode<CObject_CircleBase, CFx_Emit_Circle>
{
public:
  CObject_Fx_Emit_Circle()
  {
    m_iKind = ObjectKind_FxEmitCircle;
    m_iRadius = kFxEmitCircleDefaultRadius;
  }
  // Base keys and "radius" come first.
  void Serialize(CSerializer& serializer) override;
  // A static circle body, then the preview.
  void Create() override;
  // "pos" and "radius".
  void UpdateShapeKeys() override;
  int32_t ChildDrop() const override { return m_iRadius + 24; }
  int32_t TopRise() const override { return m_iRadius; }
  void DrawShapeMarker(const CDrawContext& context, Color32 colour) override;
};

class CObject_Fx_Emit_Rectangle : public CObject_Fx_EmitNode<CObject_Box, CFx_Emit_Rectangle>
{
public:
  CObject_Fx_Emit_Rectangle() { m_iKind = ObjectKind_FxEmitRectangle; }
  // "rect" = the unturned box, "angle" = the box's angle.
  void UpdateShapeKeys() override;
  int32_t ChildDrop() const override { return m_HalfSize.y + 24; }
  int32_t TopRise() const override { return m_HalfSize.y; }
  void DrawShapeMarker(const CDrawContext& context, Color32 colour) override;
};

// What the two child nodes share: the parent, the child index and drawing
// in the row under the parent (the base's hit test, the icon's size times
// 0.625 on each side, then finds it there).
class CObject_Fx_ChildNode : public CObject_Child
{
public:
  CObject_Fx_ChildNode() { m_iParentId = 0; }
  // Moves to the parent's child place and draws the kind's icon there.
  void Draw(const CDrawContext& context) override;
  // The parent's preview replays with the new settings.
  void OnEdited() override;

  // The parent when it is an emitter node.
  CFx_EmitBase* ParentEmitter() const { return m_pParent ? m_pParent->GetFxEmitter() : nullptr; }
  // The child's reset: the parent looked up (reported when missing) and the
  // child index taken from it.
  void ResetChild();

  int32_t m_iChildIndex = 0;
};

class CObject_Fx_Process : public CObject_Fx_ChildNode
{
public:
  CObject_Fx_Process() { m_iKind = ObjectKind_FxProcess; }
  // Base keys, "parent", "process_type" (a new process when the type
  // changed), the process's keys.
  void Serialize(CSerializer& serializer) override;
  // Appends the process to the parent emitter's list.
  void Reset() override;

  int32_t m_iProcessType = kFxProcessAcceleration;
  std::shared_ptr<CFx_ProcessBase> m_spProcess;
};

class CObject_Fx_Render : public CObject_Fx_ChildNode
{
public:
  CObject_Fx_Render() { m_iKind = ObjectKind_FxRender; }
  // Base keys, "parent", "render_type" (a new render when the type
  // changed), the render's keys.
  void Serialize(CSerializer& serializer) override;
  // Appends the render to the parent emitter's list.
  void Reset() override;

  int32_t m_iRenderType = kFxRenderSpriteBasic;
  std::shared_ptr<CFx_RenderBase> m_spRender;
};

// The emitter kinds load the editor icon of effect nodes.
void DescribeFxEmitNode(CObjectDef& def);
