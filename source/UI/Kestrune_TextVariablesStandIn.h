#pragma once
// STAND-IN for the dialog's text variables (Kestrune_Dialog.h replaces it):
// the text comes back unchanged, its bracketed variables unsubstituted.

#include <string>

std::string SubstituteTextVariables(const std::string& text);
