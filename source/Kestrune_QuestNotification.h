#pragma once
// The last quest message of the quest record, which the HUD shows: the
// quests fill it (tick, kind, text key) and the HUD renders its texts into
// the two images once and clears it when it has been shown.

#include <cstdint>
#include <string>

#include "Vantro/Renders/D3D/ImageD3D.h"

struct CQuestNotification
{
  static constexpr int32_t kUpdated = 0;
  static constexpr int32_t kCompleted = 1;

  int32_t m_iFrame = 0; // the game tick it was shown at
  int32_t m_iKind = kUpdated;
  std::string m_sKey; // the quest's text key; empty when there is nothing to show
  // "ui_map_updated" and the quest's line, rendered by the HUD.
  CImageD3D m_aImages[2];
  bool m_abRendered[2] = {false, false};

  // Shows the quest's message from the tick on.
  void Show(const std::string& key, int32_t kind, int32_t tick)
  {
    m_aImages[1].Release();
    m_abRendered[1] = false;
    m_sKey = key;
    m_iKind = kind;
    m_iFrame = tick;
  }
  void Clear()
  {
    m_iFrame = 0;
    m_iKind = kUpdated;
    m_sKey.clear();
    for (int i = 0; i < 2; ++i)
    {
      m_aImages[i].Release();
      m_abRendered[i] = false;
    }
  }
};
