#pragma once
// A small level loaded from its file with the editor on, and the editor
// pointed at it: the undo and selection tests work through the real load,
// the level's edit calls and the editor's undo and redo.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../GameStateTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"

class EditLevelTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    g_GameServices.m_bEditorEnabled = true;
    g_GameServices.m_pEdit = &m_Edit;
  }
  void TearDown() override
  {
    m_Edit.m_pLevel = nullptr;
    m_pLevel.reset();
    m_pCwd.reset();
    ResetServicesForTest();
  }

  // objects: the elements of the level's "objects" list. A name each: the
  // processed copy of a source is current to the second.
  void Load(const std::string& objects, const std::string& name = "edited")
  {
    CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\": [" + objects + "]}");
    m_Edit.m_pLevel = nullptr;
    m_pLevel = std::make_unique<CLevel_Kestrune>();
    m_pLevel->m_sName = name;
    ASSERT_TRUE(m_pLevel->Load());
    m_Edit.m_pLevel = m_pLevel.get();
  }

  CLevel& Level() { return *m_pLevel; }
  CObject* Find(int32_t id) { return m_pLevel->FindById(id, true); }

  // The level's objects as the editor would save them.
  std::string ObjectsJson() const
  {
    rapidjson::Document objects;
    objects.SetArray();
    for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
    {
      rapidjson::Value element(rapidjson::kObjectType);
      object->WriteJson(CJsonNode(&element, &objects.GetAllocator()));
      objects.PushBack(element, objects.GetAllocator());
    }
    return JsonToString(objects);
  }

  // The ids of the level's objects that carry the selection mark.
  std::vector<int32_t> MarkedIds() const
  {
    std::vector<int32_t> ids;
    for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
      if (object->m_uRuntimeFlags & kObjectFlagEditSelected)
        ids.push_back(object->m_iId);
    return ids;
  }

  CEdit m_Edit;
  std::unique_ptr<CLevel_Kestrune> m_pLevel;
  std::unique_ptr<CTestWorkingDir> m_pCwd;
};
