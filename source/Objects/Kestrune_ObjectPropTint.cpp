// The props' editor tint rule.
#include "Objects/Kestrune_ObjectPropTint.h"

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_Object.h"

// Picks a prop's tint and outline and turns them into draw parameters. GetPropTint reads the
// editor state and hidden flag for PropTintOf, where hidden wins over the edit colour and the
// caller's stroke is used only in the editor, when that colour is white. GetPropTintParams then
// chooses between plain alpha and the stroke shader.
CPropTint PropTintOf(bool editor, bool hidden, Color32 editColour, Color32 strokeColour)
{
  CPropTint tint;
  if (!editor)
    return tint;
  if (hidden)
  {
    tint.m_uTint = kPropTintHidden;
    return tint;
  }
  if (editColour == kPropTintFocused)
    tint.m_uStroke = kPropStrokeFocused;
  else if (editColour == kPropTintSelected)
    tint.m_uStroke = kPropStrokeSelected;
  else if (editColour != kPropTintWhite)
    tint.m_uStroke = editColour;
  else
    tint.m_uStroke = strokeColour;
  return tint;
}

CPropTint GetPropTint(const CObject& object, const CDrawContext& context, Color32 strokeColour)
{
  const bool editor = g_GameServices.m_bEditorEnabled;
  const bool hidden = (object.m_uRuntimeFlags & kObjectFlagHidden) != 0;
  // The edit colour is asked for only when PropTintOf will use it.
  return PropTintOf(editor, hidden, editor && !hidden ? object.GetEditDrawColor(context, 0) : kPropTintWhite,
                    strokeColour);
}

CDrawParams GetPropTintParams(const CObject& object, const CDrawContext& context, Color32 strokeColour)
{
  const CPropTint tint = GetPropTint(object, context, strokeColour);
  CDrawParams params(DrawMode_Alpha, tint.m_uTint);
  const bool flat = (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0;
  // The top byte is alpha: 0x00FF0000 draws no outline. Editor outlines also need a white tint and
  // no flat category.
  if ((tint.m_uStroke >> 24) == 0 ||
      (g_GameServices.m_bEditorEnabled && !(tint.m_uTint == kPropTintWhite && !flat)))
    return params;
  const int32_t mode = context.m_pRenderResources ? context.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
  // Without the stroke shader the prop still draws, with its plain tint.
  if (mode < 0)
    return params;
  params.m_eMode = static_cast<DrawMode>(mode);
  params.m_uColour = tint.m_uStroke;
  return params;
}
