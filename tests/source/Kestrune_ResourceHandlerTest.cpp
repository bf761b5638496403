#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../Vantro/TestLog.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Log.h"

namespace
{
class CCountingResource : public CResourceBase
{
public:
  bool Load() override
  {
    ++m_iLoads;
    return m_bResult;
  }
  int m_iLoads = 0;
  bool m_bResult = true;
};

} // namespace

TEST(KestruneResourceHandler, HasFifteenKinds)
{
  CKestrune_ResourceHandler handler;
  auto last = std::make_shared<CCountingResource>();
  handler.RegisterResource(last.get(), kKindRenderStripVTT, "strips", 0, true);
  EXPECT_EQ(handler.GetResourceCount(kKindRenderStripVTT), 1);
  EXPECT_EQ(handler.Find(kKestruneResourceKinds, "strips", 0, false), nullptr);
  EXPECT_STREQ(GetResourceKindName(kKindFxSystem), "fx system");
  EXPECT_STREQ(GetResourceKindName(kKindRenderStripVTT), "renderstrip_vtt");
  EXPECT_STREQ(GetResourceKindName(kKestruneResourceKinds), "");
}

TEST(KestruneResourceHandler, ReportsFailuresExceptForSilentKinds)
{
  struct CCase
  {
    int m_iKind;
    uint32_t m_uFlags;
    const char* m_pReport; // null: silent
  };
  const CCase cases[] = {
    {kKindImage, 0, "Failed to load image 'thing'"},
    {kKindImage, kImageLoadQuiet, nullptr},
    {kKindAnimObject, kImageLoadQuiet, "Failed to load anim_object 'thing'"},
    {kKindLevel, 0, nullptr},
    {kKindGfxMapping, 0, nullptr},
    {kKindFxSystem, 0, "Failed to load fx system 'thing'"},
    {kKindRenderStripVT, 0, nullptr},
    {kKindRenderStripVTT, 0, nullptr},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(GetResourceKindName(c.m_iKind));
    CKestrune_ResourceHandler handler;
    auto resource = std::make_shared<CCountingResource>();
    resource->m_bResult = false;
    LogTailClear();
    handler.RegisterResource(resource.get(), c.m_iKind, "thing", c.m_uFlags, true);
    std::string tail = LogTail();
    if (c.m_pReport)
      EXPECT_NE(tail.find(c.m_pReport), std::string::npos) << tail;
    else
      EXPECT_EQ(tail.find("Failed to load"), std::string::npos) << tail;
  }
}

TEST(KestruneResourceHandler, ReloadImagesLoadsImageKindsAgainKeepingTheirStates)
{
  CKestrune_ResourceHandler handler;
  const int kinds[] = {kKindImage, kKindAnimObject, kKindPackedImage, kKindLevel};
  std::shared_ptr<CCountingResource> held[4];
  for (int i = 0; i < 4; ++i)
  {
    held[i] = std::make_shared<CCountingResource>();
    handler.RegisterResource(held[i].get(), kinds[i], "r", 0, true);
  }
  held[0]->m_bResult = false;
  handler.ReloadImages();
  EXPECT_EQ(held[0]->m_iLoads, 2);
  EXPECT_EQ(held[1]->m_iLoads, 2);
  EXPECT_EQ(held[2]->m_iLoads, 2);
  EXPECT_EQ(held[3]->m_iLoads, 1);
  EXPECT_EQ(held[0]->GetLoadState(), kResourceLoaded);
}
