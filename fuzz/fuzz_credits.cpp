// Reads arbitrary bytes as the credits table "text/credits": the first four
// bytes are the speed (a float, any bits), the rest the table's text, and
// what follows its first zero byte (or the table itself) a translation of
// it. A translation changes no row's style, count or picture. Every
// entry gives one row, split at its first "|" unless it is a picture; the
// duration is finite and bounded, and the credits drawn frame by frame (no
// renderer: nothing to draw, only the rows' places) end by the frame after
// their duration (unless it was cut at its bound), never before a row could
// show.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_ResourceWrappers.h"
#include "UI/Kestrune_Frontend.h"
#include "Vantro/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > 1 << 16)
    return 0;
  float speed = 0.0f;
  memcpy(&speed, data, sizeof(speed));
  auto table = std::make_shared<CStringTableRes>();
  table->Parse(reinterpret_cast<const char*>(data + 4), size - 4);

  std::vector<CCreditsRow> rows;
  ReadCreditsRows(table->m_Table, rows);
  if (rows.size() != table->m_Table.m_lEntries.size())
    abort();
  for (size_t i = 0; i < rows.size(); ++i)
  {
    const CStringTable::CEntry& entry = table->m_Table.m_lEntries[i];
    const CCreditsRow& row = rows[i];
    const std::string joined = row.m_bTwoColumns ? row.m_sLeft + "|" + row.m_sRight : row.m_sLeft;
    if (joined != entry.m_sValue || (row.m_sLeft.find('|') != std::string::npos && row.m_iStyle != kCreditsPicture))
      abort();
    if ((entry.m_sName == "img") != (row.m_iStyle == kCreditsPicture) || (row.m_bTwoColumns && row.m_iStyle == kCreditsPicture))
      abort();
  }

  const char* text = reinterpret_cast<const char*>(data + 4);
  const void* zero = memchr(text, 0, size - 4);
  auto translated = table;
  if (zero)
  {
    const size_t skip = static_cast<size_t>(static_cast<const char*>(zero) - text) + 1;
    translated = std::make_shared<CStringTableRes>();
    translated->Parse(text + skip, size - 4 - skip);
  }
  std::vector<CCreditsRow> translatedRows = rows;
  TranslateCreditsRows(translated->m_Table, translatedRows);
  if (translatedRows.size() != rows.size())
    abort();
  for (size_t i = 0; i < rows.size(); ++i)
  {
    const CCreditsRow& before = rows[i];
    const CCreditsRow& after = translatedRows[i];
    if (after.m_iStyle != before.m_iStyle || after.m_bTwoColumns != before.m_bTwoColumns ||
        (before.m_iStyle == kCreditsPicture && after.m_sLeft != before.m_sLeft))
      abort();
  }

  CCredits credits;
  constexpr int32_t kStart = 10000;
  credits.Start(table, speed, true, nullptr, kStart, nullptr);
  if (!credits.IsRunning() || !(credits.m_fSpeed > 0.0f) || !std::isfinite(credits.m_fSpeed))
    abort();
  const int32_t duration = credits.Duration();
  if (duration < 0 || duration > 100000000)
    abort();
  std::vector<CImageD3D*> scratch;
  for (int32_t height : {1080, 7})
  {
    credits.Start(table, speed, true, nullptr, kStart, nullptr);
    // Nothing shows on the first frame, and the credits do not end there
    // unless they have nothing to show or no time.
    if (credits.Draw(scratch, kStart, height * 2, height) != 0)
      abort();
    if (!credits.IsRunning() && !rows.empty() && duration > 0)
      abort();
    const int32_t frames[] = {1, duration / 3, duration / 2, duration - 1};
    for (int32_t frame : frames)
    {
      if (credits.IsRunning() && frame > 0)
        credits.Draw(scratch, kStart + frame, height * 2, height);
      // The language changes while they run: the rows are the same many.
      if (credits.IsRunning())
      {
        credits.Translate(frame == duration / 2 ? nullptr : translated, "xx");
        if (credits.m_lRows.size() != rows.size() || credits.m_lLeftImages.size() != rows.size())
          abort();
      }
    }
    // Past their time every row is above the top (a duration cut at its
    // bound is shorter than the scroll).
    if (duration >= 100000000)
      continue;
    const int32_t late = duration + 1 + duration / 1000;
    if (credits.IsRunning())
      credits.Draw(scratch, kStart + late, height * 2, height);
    if (credits.IsRunning())
      abort();
  }
  return 0;
}
