#pragma once
// The level editor's pictures under data/edit/, drawn for the editor:
//   edit_<command>                 the toolbar's pictograms: a soft rounded
//                                  tile in the colour of the command's family
//                                  with a white rim and a white pictogram,
//                                  64 x 64; the handles drawn on the selected
//                                  object are round knobs, 40 x 40 (pointing
//                                  right at angle 0); the delete spot of an
//                                  impulse line a red dot, 32 x 32;
//   button_save, button_discard    the save-changes dialog's buttons, 64 x 64;
//   curves/<curve>                 each effect curve plotted in white (the
//                                  menu tints it), 48 x 48;
//   materials/<material>           swatches of the ten surface materials,
//                                  32 x 32;
//   check_on, check_off            the toolbar's and the sidebar's check box,
//                                  24 x 24;
//   sidebar_selectionmark, sidebar_cross      white marks, 16 x 16;
//   sidebar_alpha_bkg, sidebar_alpha_fill     the alpha indicator's ring and
//                                  its fill, white (tinted when drawn), 40 x 40;
//   lamp_on, lamp_off              a lamp of a lamp row, white and grey
//                                  (tinted when drawn), 24 x 24;
//   lamp_add_0, _1, _2             the blue, yellow and red glow laid over a
//                                  lit lamp, 24 x 24;
//   bkg                            the editor's background, repeated over the
//                                  view in screen pixels, 256 x 256.

#include <cstdint>
#include <filesystem>

// The values the curve pictures plot (start, middle, end): two-point curves
// rise from 0 to 1, three-point ones rise to 1 and fall back to 0, "none"
// stays at one half.
void EditCurvePoints(int32_t curve, float (&points)[3]);

// How many pictures WriteEditArt writes.
int EditArtPictureCount();

// Writes every picture under <root>/data/edit/; false (and a line on stderr)
// when one cannot be written.
bool WriteEditArt(const char* tool, const std::filesystem::path& root);
