#pragma once
// The edited level with the sidebar in the editor's UI tree, its picker
// beside it and one row button: the pickers open, fill and choose through
// the sidebar's own entry list, which a test fills directly or through the
// first selected object's property visitor.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/TestLog.h"
#include "EditLevelFixture.h"
#include "Edit/Kestrune_Sidebar.h"
#include "Kestrune_Serializer.h"
#include "UI/UI_TreeSelect.h"

class SidebarPickerTest : public EditLevelTest
{
protected:
  static constexpr int32_t kWidth = 1280;
  static constexpr int32_t kHeight = 720;

  struct CItem
  {
    std::string m_sCommand;
    std::string m_sLabel;
    int32_t m_iValue = -1;
    bool m_bChecked = false;
    size_t m_iChildren = 0;
  };

  void SetUp() override
  {
    EditLevelTest::SetUp();
    g_GameServices.m_iDisplayWidth = kWidth;
    g_GameServices.m_iDisplayHeight = kHeight;
    // The sidebar's own build adds the picker; here the tree is made by hand.
    m_Edit.AddChild(m_Edit.m_spSidebar);
    Sidebar().AddChild(Sidebar().m_spPicker);
    m_spRow = std::make_shared<CUIControl>();
    m_spRow->m_Rect = CIntRect{0, 400, 250, 448};
    Sidebar().AddChild(m_spRow);
  }

  CKestrune_Sidebar& Sidebar() { return *m_Edit.m_spSidebar; }
  CUI_TreeSelect& Picker() { return Sidebar().m_picker; }
  std::vector<CPropertyEntry>& Entries() { return Sidebar().m_serializer.m_lProperties; }

  int32_t AddEntry(int32_t kind, const char* key, const char* value, const char* defaultText = "")
  {
    Entries().emplace_back(kind, key, value, defaultText);
    return static_cast<int32_t>(Entries().size()) - 1;
  }

  // The first selected object's rows, as the sidebar's build makes them.
  void ListProperties(CObject& object)
  {
    CSerializer& s = Sidebar().m_serializer;
    s.Clear();
    s.m_iMode = CSerializer::Mode_PropertyList;
    s.m_pTargetObject = &object;
    object.Serialize(s);
  }
  int32_t EntryIndex(const char* key)
  {
    for (size_t i = 0; i < Entries().size(); ++i)
      if (Entries()[i].m_sKey == key)
        return static_cast<int32_t>(i);
    ADD_FAILURE() << "no row " << key;
    return -1;
  }

  void Open(int32_t entry, CObject* first = nullptr) { Sidebar().OpenKindPicker(m_spRow.get(), entry, first); }

  static CItem Describe(const CUI_TreeSelectItem& item)
  {
    return CItem{item.m_sCommand, item.m_sLabel, item.GetValue(), item.m_bChecked, item.m_lChildren.size()};
  }
  // The top level of the open menu.
  std::vector<CItem> Items()
  {
    std::vector<CItem> items;
    CUI_TreeSelectItem& root = *Picker().RootItem();
    for (size_t i = 0; i < root.m_lChildren.size(); ++i)
      items.push_back(Describe(*root.Child(i)));
    return items;
  }
  std::vector<std::string> Commands()
  {
    std::vector<std::string> commands;
    for (const CItem& item : Items())
      commands.push_back(item.m_sCommand);
    return commands;
  }
  std::vector<std::string> Labels()
  {
    std::vector<std::string> labels;
    for (const CItem& item : Items())
      labels.push_back(item.m_sLabel);
    return labels;
  }
  // The commands of every checked item of the tree.
  std::vector<std::string> Checked()
  {
    std::vector<std::string> checked;
    std::vector<CUI_TreeSelectItem*> pending{Picker().RootItem()};
    while (!pending.empty())
    {
      CUI_TreeSelectItem* item = pending.back();
      pending.pop_back();
      if (item->m_bChecked)
        checked.push_back(item->m_sCommand);
      for (size_t i = item->m_lChildren.size(); i-- > 0;)
        pending.push_back(item->Child(i));
    }
    return checked;
  }
  CUI_TreeSelectItem* Item(const char* label)
  {
    CUI_TreeSelectItem& root = *Picker().RootItem();
    for (size_t i = 0; i < root.m_lChildren.size(); ++i)
      if (root.Child(i)->m_sLabel == label)
        return root.Child(i);
    ADD_FAILURE() << "no item " << label;
    return nullptr;
  }
  // Chooses the item as a click does.
  void Choose(const char* label)
  {
    if (CUI_TreeSelectItem* item = Item(label))
      item->Activate();
  }

  void Select(const std::vector<int32_t>& ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }

  std::string StepName() const
  {
    const std::vector<CUndo::CAction>& steps = m_pLevel->m_Undo.m_lSteps;
    return steps.empty() ? std::string() : steps.back().m_sName;
  }

  std::shared_ptr<CUIControl> m_spRow;
};
