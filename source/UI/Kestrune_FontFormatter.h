#pragma once
// The game's side of the formatted text (Vantro/Extras/FontFormatter.h):
// layout with the language's dialog font and the button-glyph widths of the
// glyph set in use, the windowed drawing that reveals a text a few
// characters at a time, and the dialog box panel the text is drawn into.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Vantro/Extras/FontFormatter.h"

class CFontBase;
class CImageD3D;

// The dialog font's size for formatted text.
constexpr int32_t kFormattedTextSize = 30;

// u: the screen (render) height over 1080; 1 without the application.
float FormattedTextUnit();
// Colour of a segment's tag: "style1".."style6", else 0xFF000000.
uint32_t FormatTagColour(const CStrView& tag);
// The font formatted text is laid out and drawn with: the language's dialog
// font at size 30; null when there is none.
CFontBase* GetFormattedTextFont();

// Draws characters [first, budget) of the laid-out text into the current
// render target, each where a full draw puts it, inside the rectangle
// (vertically centred; horizontally centred on the centring width when it
// is not 0). A budget of -1 draws everything. Returns the budget after the
// pauses passed and whether the reveal waits at a pause.
std::pair<int, bool> DrawFormattedText(std::vector<CImageD3D*>& scratchImages, const CFontFormatter& formatter,
                                       float left, float top, float right, float bottom, int firstCharacter,
                                       int characterBudget, float centringWidth, float scale);

// Lays the text out with the dialog font at size 30, line height n(34 x
// scale), the application's resource handler for "img" tags (their images
// join the owner's image list, when given) and the button widths of the
// glyph set in use. Returns the character count.
int LayoutGameText(std::vector<std::shared_ptr<CImageD3D>>* ownerImages, CFontFormatter& formatter, const char* text,
                   int maxWidth, float scale);

// (Re)creates the target at the size as a cleared render target holding the
// dialog box and, for a name that is not empty or a single blank, its name
// plate; the previous render target is restored.
void DrawTextPanel(std::vector<CImageD3D*>& scratchImages, int width, int height, const char* name, CImageD3D& target);
