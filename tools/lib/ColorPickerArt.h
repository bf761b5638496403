#pragma once
// The colour picker's pictures, drawn for the UI library's picker:
//   edit/colorpicker_circle       the hue ring (hue 0 straight up, growing
//                                 counter-clockwise), between 0.37 and 0.48
//                                 of the picture's width from its centre;
//   edit/colorpicker_handle       the ring-shaped marker of the picked spot;
//   edit/colorpicker_eyedropper   the eyedropper button's pipette.

#include <filesystem>

// Side of the ring picture; the picker scales it to its own width.
constexpr int kColorPickerRingSize = 256;
constexpr int kColorPickerHandleSize = 24;
constexpr int kColorPickerEyedropperSize = 32;

// Writes the three PNGs under <root>/data/; false (and a line on stderr)
// when one cannot be written.
bool WriteColorPickerArt(const char* tool, const std::filesystem::path& root);
