/*
 * Returns a copy of the given text with nothing replaced.
 */
#include "UI/Kestrune_TextVariablesStandIn.h"

std::string SubstituteTextVariables(const std::string& text) { return text; }
