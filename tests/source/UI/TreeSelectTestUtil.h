#pragma once
// A tree menu under a UI root, driven by input events through the root's
// routing, on the real sound engine with a bank in which the three menu
// sounds are events that play nothing: until the next mixed frame the ids
// still alive on game object 1 are the sounds the menu posted, in order.
// The system object gives the menus their frame counter and the pointer
// device's held buttons.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/Platform/SoundTestFiles.h"
#include "UI/UI_Control.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/App.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/System.h"

class TreeSelectFixture : public CSoundTestFixture
{
protected:
  void SetUp() override
  {
    Start();
    CSoundBankData bank;
    bank.m_uId = 31;
    for (uint32_t id : {kTreeSelectSoundMove, kTreeSelectSoundSelect, kTreeSelectSoundBack})
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("menus", bank);
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(kTreeSelectSoundObject, "global"), AK_Success);
    m_System.TakeApplication(new CApp(&m_System));
    m_spRoot = std::make_shared<CUIRoot>();
    m_spMenu = std::make_shared<CUI_TreeSelect>();
    m_spMenu->m_pFont = &m_Font;
    m_spMenu->m_Command = CUICallback(&TreeSelectFixture::OnCommand, this);
    m_spMenu->m_Cancel = CUICallback(&TreeSelectFixture::OnCancel, this);
    m_spMenu->m_Back = CUICallback(&TreeSelectFixture::OnBack, this);
    m_spMenu->m_Key = CUICallback(&TreeSelectFixture::OnKey, this);
    m_spMenu->m_OutsidePress = CUICallback(&TreeSelectFixture::OnOutside, this);
  }

  void TearDown() override
  {
    m_spMenu.reset();
    m_spRoot.reset();
    CSoundTestFixture::TearDown();
  }

  // The menu attached under the root, opened and shown as the modal control.
  void Open(CIntPoint position = {400, 200}, CIntRect area = {0, 0, 800, 400}, float scale = 1.0f)
  {
    if (!m_spRoot->HasChild(m_spMenu.get()))
      m_spRoot->AddChild(m_spMenu);
    m_spMenu->Open(position, area, scale, 7);
    m_spMenu->ShowModal();
    TakeSounds();
  }

  void Send(const CInputEvent& event) { m_spRoot->OnInputEvent(event); }
  void Press(uint32_t buttons, uint16_t device = 1)
  {
    CInputEvent event;
    event.m_uDevice = device;
    event.m_uKind = CInputEvent::ButtonsDown;
    event.m_uButtons = buttons;
    Send(event);
  }
  void Key(uint8_t code, int32_t character = 0)
  {
    CInputEvent event;
    event.m_uKind = CInputEvent::KeyDown;
    event.m_Key.m_uCode = code;
    event.m_Key.m_iChar = character;
    Send(event);
  }
  void Type(char c) { Key(static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c), c); }
  void Pointer(uint8_t kind, int32_t x, int32_t y)
  {
    CInputEvent event;
    event.m_uKind = kind;
    event.m_Point = CIntPoint{x, y};
    Send(event);
  }
  void Click(int32_t x, int32_t y)
  {
    Pointer(CInputEvent::PointerMove, x, y);
    Pointer(CInputEvent::PointerDown, x, y);
    Pointer(CInputEvent::PointerUp, x, y);
  }
  void Click(const CUI_TreeSelectItem* item)
  {
    const CIntRect r = item->GetAbsoluteRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  // The sounds posted on game object 1 since the last call, in order; a mix
  // then ends them.
  std::vector<uint32_t> TakeSounds()
  {
    AkPlayingID ids[32];
    AkUInt32 count = 32;
    AK::SoundEngine::Query::GetPlayingIDsFromGameObject(kTreeSelectSoundObject, count, ids);
    std::vector<uint32_t> events;
    for (AkUInt32 i = 0; i < count; ++i)
      events.push_back(AK::SoundEngine::Query::GetEventIDFromPlayingID(ids[i]));
    AK::SoundEngine::RenderAudio();
    return events;
  }

  CUI_TreeSelectItem* Focused() const { return dynamic_cast<CUI_TreeSelectItem*>(m_spRoot->GetFocus().get()); }
  std::string FocusedLabel() const { return Focused() ? Focused()->m_sLabel : std::string("(none)"); }
  CUI_TreeSelectItem* Top(size_t index) const { return m_spMenu->RootItem()->Child(index); }
  std::vector<std::string> TopLabels() const
  {
    std::vector<std::string> labels;
    for (size_t i = 0; i < m_spMenu->RootItem()->m_lChildren.size(); ++i)
      labels.push_back(Top(i)->m_sLabel);
    return labels;
  }
  void AdvanceFrames(int frames) { m_System.GetApplication()->m_iFrameCounter += frames; }

  static void OnCommand(void* context, CUIControl* control)
  {
    auto* self = static_cast<TreeSelectFixture*>(context);
    auto* item = static_cast<CUI_TreeSelectItem*>(control);
    self->m_lCommands.push_back(item->m_sCommand.empty() ? std::to_string(item->GetValue()) : item->m_sCommand);
    if (self->m_bClearOnCommand)
      self->m_spMenu->Clear();
  }
  static void OnCancel(void* context, CUIControl*) { ++static_cast<TreeSelectFixture*>(context)->m_iCancels; }
  static void OnBack(void* context, CUIControl* control)
  {
    auto* self = static_cast<TreeSelectFixture*>(context);
    self->m_lBacks.push_back(static_cast<CUI_TreeSelectItem*>(control)->m_sLabel);
    if (self->m_bClearOnCommand)
      self->m_spMenu->Clear();
  }
  static void OnKey(void* context, CUIControl* control)
  {
    static_cast<TreeSelectFixture*>(context)->m_lKeys.push_back(static_cast<int>(control->m_uValue));
  }
  static void OnOutside(void* context, CUIControl*) { ++static_cast<TreeSelectFixture*>(context)->m_iOutsidePresses; }

  struct CRestoreSystem
  {
    CSystemBase* m_pOuter = g_pSystem;
    ~CRestoreSystem() { g_pSystem = m_pOuter; }
  } m_RestoreSystem;
  CSystemBase m_System;
  CTestFont m_Font;
  std::shared_ptr<CUIRoot> m_spRoot;
  std::shared_ptr<CUI_TreeSelect> m_spMenu;
  std::vector<std::string> m_lCommands;
  std::vector<std::string> m_lBacks;
  std::vector<int> m_lKeys;
  int m_iCancels = 0;
  int m_iOutsidePresses = 0;
  // The command and back callbacks close the menu, as owners do.
  bool m_bClearOnCommand = false;
};
