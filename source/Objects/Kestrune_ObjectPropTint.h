#pragma once
// The tint rule with which the tunnel, the shortcut, the pinwheel and the
// mailbox draw their art: plain white in play; in the editor white with a
// stroke that tells focus, selection, the edit colour or the prop's own
// "stroke_color", drawn with the "plus_stroke" shader pair when it has one.

#include <cstdint>

#include "Vantro/RenderDef.h"
#include "Vantro/ValueText.h"

class CDrawContext;
class CObject;

constexpr Color32 kPropTintWhite = 0xFFFFFFFFu;
constexpr Color32 kPropTintHidden = 0x80FFFFFFu;
// The edit colours the rule recognises, and the strokes they give.
constexpr Color32 kPropTintFocused = 0xFF856C61u;
constexpr Color32 kPropTintSelected = 0xFFE98256u;
constexpr Color32 kPropStrokeFocused = 0x8074412Bu;
constexpr Color32 kPropStrokeSelected = 0x80E98256u;

struct CPropTint
{
  Color32 m_uTint = kPropTintWhite;
  Color32 m_uStroke = 0; // 0: no stroke
};

// The rule itself: from the editor state, the object's hidden flag, its
// edit colour and its "stroke_color".
CPropTint PropTintOf(bool editor, bool hidden, Color32 editColour, Color32 strokeColour);
// The tint and stroke of the object's art; strokeColour is its "stroke_color".
CPropTint GetPropTint(const CObject& object, const CDrawContext& context, Color32 strokeColour);
// The draw parameters of the art: the alpha mode with the tint, or the
// "plus_stroke" mode with the stroke where the rule asks for it and the
// render resources have that pair.
CDrawParams GetPropTintParams(const CObject& object, const CDrawContext& context, Color32 strokeColour);
