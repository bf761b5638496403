#pragma once
// The value popup on a small level: the sidebar in the editor's UI tree with
// its popup attached, one selected object, and rows built as the sidebar
// builds them (a drag button whose value control is a text box or a colour
// swatch), so that presses, drags and clicks take the real input route.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../UI/UITestUtil.h"
#include "EditLevelFixture.h"
#include "Edit/Kestrune_Sidebar.h"
#include "UI/UI_Buttons.h"
#include "UI/UI_ColorPicker.h"
#include "UI/UI_Text.h"
#include "Vantro/FontBase.h"

// A font that keeps the text rendered into each image; its glyphs are empty.
class CLabelFont : public CFontBase
{
public:
  CLabelFont()
  {
    m_iLineHeight = 10;
    m_iLineSpacing = 10;
    m_iSpaceWidth = 4;
  }
  float GetCharAdvance(char16_t, float scale) override { return 8.0f * scale; }
  float DrawRunW(std::vector<CImageD3D*>&, const char16_t*, int length, const CVector2&, Color32, DrawMode, int,
                 float scale) override
  {
    return 8.0f * static_cast<float>(length) * scale;
  }
  float DrawRun(std::vector<CImageD3D*>&, const char*, int length, const CVector2&, Color32, DrawMode, int,
                float scale) override
  {
    return 8.0f * static_cast<float>(length) * scale;
  }
  float DrawRunToImage(const char* run, int length, const CVector2&, CImageBase& target, Color32, DrawMode, int,
                       float scale) override
  {
    std::string& text = m_Texts[&target];
    text += (text.empty() ? "" : " ") + std::string(run, static_cast<size_t>(length));
    return 8.0f * static_cast<float>(length) * scale;
  }
  float DrawRunWToImage(const char16_t*, int length, const CVector2&, CImageBase&, Color32, DrawMode, int,
                        float scale) override
  {
    return 8.0f * static_cast<float>(length) * scale;
  }
  bool HasGlyph(char16_t) override { return true; }

  // The text of the image's last rendering ("" when none).
  std::string TextOf(const CImageBase& image) const
  {
    auto it = m_Texts.find(&image);
    return it == m_Texts.end() ? std::string() : it->second;
  }
  void Forget() { m_Texts.clear(); }

  std::map<const CImageBase*, std::string> m_Texts;
};

class KeyEditTest : public EditLevelTest
{
protected:
  static constexpr int32_t kRowTop = 300;

  void SetUp() override
  {
    EditLevelTest::SetUp();
    g_GameServices.m_bPaused = true;
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = 720;
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40})"));
    m_Edit.m_Selection.m_lSelected = {2};
    if (!m_Edit.HasChild(m_Edit.m_spSidebar.get()))
      m_Edit.AddChild(m_Edit.m_spSidebar);
    Sidebar().AddChild(Sidebar().m_spKeyEdit);
    Popup().m_pFont = &m_Font;
  }
  void TearDown() override
  {
    m_Edit.CUIRoot::Reset();
    EditLevelTest::TearDown();
  }

  CKestrune_Sidebar& Sidebar() { return *m_Edit.m_spSidebar; }
  CKeyEdit& Popup() { return Sidebar().m_keyEdit; }

  // Appends the entry to the sidebar's list; its index.
  int32_t AddEntry(const CPropertyEntry& entry)
  {
    Sidebar().m_serializer.m_lProperties.push_back(entry);
    return static_cast<int32_t>(Sidebar().m_serializer.m_lProperties.size()) - 1;
  }

  std::shared_ptr<CUI_SolidDragButton> AddRowButton(int32_t index, uint64_t valueControl, int32_t top = kRowTop)
  {
    auto row = std::make_shared<CUI_SolidDragButton>(CIntRect{0, top, 250, top + 48},
                                                     static_cast<uint32_t>(index) & kUIFlag_ValueMask);
    row->m_Press = CUICallback(&CKestrune_Sidebar::OnRowDragStart, &Sidebar());
    row->m_Drag = CUICallback(&CKestrune_Sidebar::OnRowDrag, &Sidebar());
    row->m_DragEnd = CUICallback(&CKestrune_Sidebar::OnRowDragEnd, &Sidebar());
    row->m_uValue = valueControl;
    Sidebar().AddChild(row);
    return row;
  }

  // A row whose value shows in a text box; each change of the box is kept.
  std::shared_ptr<CUI_SolidDragButton> AddTextRow(const CPropertyEntry& entry, int32_t top = kRowTop)
  {
    const int32_t index = AddEntry(entry);
    m_spBox = std::make_shared<CUI_TextBox>(CIntPoint{238, top + 24}, entry.m_sValue.c_str(), &m_Font, 0xFF5D5D5Du,
                                            static_cast<uint32_t>(index));
    m_spBox->m_uFlags &= ~kUIFlag_HitTestable;
    m_spBox->m_Changed = CUICallback(
      [](void* context, CUIControl* box) {
        static_cast<KeyEditTest*>(context)->m_lBoxChanges.push_back(static_cast<CUI_TextBox*>(box)->m_sText);
      },
      this);
    std::shared_ptr<CUI_SolidDragButton> row = AddRowButton(index, reinterpret_cast<uintptr_t>(m_spBox.get()), top);
    Sidebar().AddChild(m_spBox);
    return row;
  }

  // A colour row: the swatch keeps its alpha indicator.
  std::shared_ptr<CUI_SolidDragButton> AddColourRow(const CPropertyEntry& entry, int32_t top = kRowTop)
  {
    const int32_t index = AddEntry(entry);
    m_spAlphaFill = std::make_shared<CUI_ImageRef>(CIntPoint{181, top + 24}, nullptr, 0xFF5D5D5Du, 0.5f);
    m_spSwatch = std::make_shared<CUI_ColoredShape>(CIntRect{198, top + 12, 238, top + 36},
                                                    static_cast<uint32_t>(index), 0xFF000000u);
    m_spSwatch->m_uValue = reinterpret_cast<uintptr_t>(m_spAlphaFill.get());
    std::shared_ptr<CUI_SolidDragButton> row = AddRowButton(index, reinterpret_cast<uintptr_t>(m_spSwatch.get()), top);
    Sidebar().AddChild(m_spSwatch);
    Sidebar().AddChild(m_spAlphaFill);
    return row;
  }

  void Play(const std::vector<CInputEvent>& events) { UITest::Play(m_Edit, events); }

  // The popup's step buttons, top first, and the labels drawn on them.
  std::vector<CUI_SolidButton*> Steps() const
  {
    std::vector<CUI_SolidButton*> steps;
    for (const std::shared_ptr<CUIControl>& child : m_Edit.m_spSidebar->m_keyEdit.m_lChildren)
      if (auto* step = dynamic_cast<CUI_SolidButton*>(child.get()))
        steps.push_back(step);
    return steps;
  }
  std::vector<std::string> Labels() const
  {
    std::vector<std::string> labels;
    for (const std::shared_ptr<CUIControl>& child : m_Edit.m_spSidebar->m_keyEdit.m_lChildren)
      if (auto* text = dynamic_cast<CUI_Text*>(child.get()))
        labels.push_back(m_Font.TextOf(text->m_Image));
    return labels;
  }
  // The centre of the marker (screen pixels).
  CIntPoint MarkerCentre() const
  {
    const CIntRect r = m_Edit.m_spSidebar->m_keyEdit.m_spMarker->GetAbsoluteRect();
    return CIntPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  CLabelFont m_Font;
  std::shared_ptr<CUI_TextBox> m_spBox;
  std::shared_ptr<CUI_ColoredShape> m_spSwatch;
  std::shared_ptr<CUI_ImageRef> m_spAlphaFill;
  std::vector<std::string> m_lBoxChanges;
};

// A property entry as a kind's visitor makes it.
inline CPropertyEntry MakeEntry(int32_t kind, const char* value, int32_t flags, float min, float max,
                                const char* key = "strength")
{
  CPropertyEntry entry(kind, key, value, value);
  entry.m_iFlags |= flags;
  entry.m_fRangeMin = min;
  entry.m_fRangeMax = max;
  return entry;
}
