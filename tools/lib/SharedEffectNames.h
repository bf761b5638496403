#pragma once
// The shared effects the game itself names: its effect tables' entries and
// the names it composes from materials. make_effects writes one for each,
// and the effects reference lists them for level designers.

#include <string>
#include <vector>

std::vector<std::string> GameEffectNames();
