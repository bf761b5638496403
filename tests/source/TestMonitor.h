// A monitor for whole-program tests whose default window just holds a
// render size: the window's own passes then draw no more pixels than the
// render does (the window is 0.8 of the monitor's height, at 16:9).
#pragma once

#include "Vantro/App.h"

inline CIntPoint MonitorHolding(const CIntPoint& renderSize)
{
  const int height = (renderSize.y * 5 + 3) / 4;
  return CIntPoint{(height * 16 + 8) / 9, height};
}
