// A newcomer's session with the level editor on the sample world, in one run
// of the whole program: every step goes in as the window messages the
// platform layer reads from the desktop (pointer moves, presses and
// releases, keys with their typed characters, ctrl held), so the game's own
// routing decides where each lands. The level list opens the pinball table;
// a drag moves a bumper, F3 hides the art so that a click on open table
// deselects, X adds a bumper under the pointer, the sidebar sets its
// radius, ctrl+Z and ctrl+Y step back and forth, ctrl+S saves; the saved
// level.json holds exactly those edits, and the toggle-play key runs the
// edited table with its ball. On the way the editor's frame is taken as a
// screenshot and checked against the layout.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <box2d/box2d.h>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "Edit/Kestrune_Edit.h"
#include "Edit/Kestrune_Sidebar.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_Object.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "UI/UI_Buttons.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr char kTable[] = "bumbleglen_table";
constexpr char kStartScreen[] = "_start_screen";
// Large enough for the sidebar's rows of a bumper to fit above its foot.
constexpr CIntPoint kEditSize{1280, 720};
// The bumper the drag moves, and where the drag takes it (on the grid).
constexpr int32_t kMovedId = 22;
constexpr int32_t kMovedToX = 288, kMovedToY = 32;
// Where the new bumper goes (on the grid, in open table) and the radius
// the sidebar gives it.
constexpr int32_t kAddX = -96, kAddY = 192;
constexpr char kNewRadius[] = "44";
// Windows virtual keys the platform layer reports.
constexpr uint32_t kVkBack = 0x08, kVkReturn = 0x0D, kVkF3 = 0x72, kVkTogglePlay = 0xC0;

// The desktop as far as the program asks it: window messages in order as
// the platform layer reads them, the window focused, and the Control key
// physically held between its messages. A hand holds Control for a few
// passes before the letter: the run loop's modifier poll, which reads the
// physical state only in a pass without a message, marks it held.
class CDesktopSystem : public SampleHarness::CHarnessSystem
{
public:
  explicit CDesktopSystem(const CIntPoint& size) : CHarnessSystem(size) {}

  bool Idle() const { return m_lQueue.empty(); }
  void Move(const CIntPoint& at) { Mouse(EWindowMsg::MouseMove, at); }
  void Press(const CIntPoint& at)
  {
    Move(at);
    Mouse(EWindowMsg::LButtonDown, at);
  }
  void Release(const CIntPoint& at) { Mouse(EWindowMsg::LButtonUp, at); }
  void Click(const CIntPoint& at)
  {
    Press(at);
    Release(at);
  }
  // A key as the platform layer reports it: its character comes along when
  // it types one.
  void Key(uint32_t virtualKey, char16_t character = 0)
  {
    CWindowMessage down;
    down.m_Kind = EWindowMsg::KeyDown;
    down.m_uVirtualKey = virtualKey;
    if (character)
    {
      down.m_aUnits[0] = character;
      down.m_iUnitCount = 1;
    }
    Push(down);
    CWindowMessage up;
    up.m_Kind = EWindowMsg::KeyUp;
    up.m_uVirtualKey = virtualKey;
    Push(up);
  }
  void Type(const std::string& text)
  {
    for (char c : text)
      Key(c >= 'a' && c <= 'z' ? static_cast<uint32_t>(c - 'a' + 'A') : static_cast<uint32_t>(c),
          static_cast<char16_t>(c));
  }
  // Control held around a letter, which then types no character.
  void Ctrl(char letter) { Chord(letter, kHoldPasses); }
  // The same chord tapped quickly: its four messages come one after the
  // other, with no pass between them for the run loop's modifier poll.
  void CtrlTap(char letter) { Chord(letter, 0); }

protected:
  bool PeekWindowMessage(CWindowMessage& message) override
  {
    if (m_lQueue.empty())
      return CHarnessSystem::PeekWindowMessage(message);
    CQueued& front = m_lQueue.front();
    if (!front.m_bRead)
    {
      front.m_bRead = true;
      message = front.m_Message;
      if (message.m_uVirtualKey == kVkControl)
        m_bCtrl = message.m_Kind == EWindowMsg::KeyDown;
      if (front.m_iIdleAfter == 0)
        m_lQueue.pop_front();
      return true;
    }
    if (--front.m_iIdleAfter <= 0)
      m_lQueue.pop_front();
    return false;
  }
  bool WindowHasFocus() override { return true; }
  bool IsModifierDown(uint8_t code) override { return code == KEY_LCONTROL && m_bCtrl; }

private:
  // Either Control key, as the platform layer numbers it.
  static constexpr uint32_t kVkControl = 0x11;
  static constexpr int kHoldPasses = 3;
  struct CQueued
  {
    CWindowMessage m_Message;
    int m_iIdleAfter = 0; // passes without a message after it
    bool m_bRead = false;
  };
  void Push(const CWindowMessage& message, int idleAfter = 0) { m_lQueue.push_back(CQueued{message, idleAfter, false}); }
  void Chord(char letter, int holdPasses)
  {
    CWindowMessage down;
    down.m_Kind = EWindowMsg::KeyDown;
    down.m_uVirtualKey = kVkControl;
    Push(down, holdPasses);
    Key(static_cast<uint32_t>(letter));
    CWindowMessage up;
    up.m_Kind = EWindowMsg::KeyUp;
    up.m_uVirtualKey = kVkControl;
    Push(up, holdPasses);
  }
  // The game renders at its window's size (windowed), so the steps' render
  // pixels are window pixels.
  void Mouse(EWindowMsg kind, const CIntPoint& at)
  {
    CWindowMessage message;
    message.m_Kind = kind;
    message.m_iX = at.x;
    message.m_iY = at.y;
    Push(message);
  }
  std::deque<CQueued> m_lQueue;
  bool m_bCtrl = false;
};

// The objects of a level file by id, each as its JSON text.
std::map<int32_t, std::string> ObjectsById(const std::string& json, std::string& error)
{
  std::map<int32_t, std::string> objects;
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("objects") ||
      !document["objects"].IsArray())
  {
    error = "not a level file";
    return objects;
  }
  for (const rapidjson::Value& object : document["objects"].GetArray())
  {
    if (!object.IsObject() || !object.HasMember("id") || !object["id"].IsInt())
    {
      error = "an object without an id";
      continue;
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    object.Accept(writer);
    objects[object["id"].GetInt()] = text.GetString();
  }
  return objects;
}

std::string Member(const std::string& objectJson, const char* name)
{
  rapidjson::Document object;
  object.Parse(objectJson.c_str());
  if (object.HasParseError() || !object.IsObject() || !object.HasMember(name))
    return "(none)";
  const rapidjson::Value& value = object[name];
  if (value.IsString())
    return value.GetString();
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value.Accept(writer);
  return text.GetString();
}

CVector3 View()
{
  CVector3 view{0.0f, 0.0f, 1.0f};
  GetGameState().m_Camera.GetView(view, true);
  return view;
}

CIntPoint OnScreen(const CVector3& view, float x, float y)
{
  return CIntPoint{static_cast<int32_t>(std::lround(x * view.z - view.x)),
                   static_cast<int32_t>(std::lround(y * view.z - view.y))};
}

// The mean difference of the two pictures' channels over a rectangle.
float RectDifference(const CImageBase& a, const CImageBase& b, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
  int64_t sum = 0, count = 0;
  for (int32_t y = std::max(top, 0); y < std::min(bottom, a.m_iHeight); ++y)
    for (int32_t x = std::max(left, 0); x < std::min(right, a.m_iWidth); ++x)
    {
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((a.GetPixel(x, y) >> shift) & 0xFFu) -
                        static_cast<int>((b.GetPixel(x, y) >> shift) & 0xFFu));
      count += 3;
    }
  return count ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
}

struct CShot
{
  CVector3 m_View{0.0f, 0.0f, 1.0f};
  CImageBase m_Image;
};

// The session's steps, each run on one pass once the messages before it
// have all been read; a step answers false to be asked again next pass.
struct CStep
{
  const char* m_pName;
  std::function<bool(CKestrune&)> m_fnRun;
  int m_iWaitAfter = 3;
};
} // namespace

TEST(SampleWorldEditor, ANewcomersEditSessionSavesExactlyItsEditsAndTheEditedTablePlays)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  // The tree the README's run command makes: every picture and sound.
  ASSERT_EQ(SampleHarness::MakeRunCommandTree(dir), "");
  // A designer's window: the desktop's own size (a virtual one here) stays
  // out of the layout.
  SampleHarness::PutSettings(kEditSize, "video_mode;windowed\r\neditor_enabled;1\r\ndebug_force_load_levels_on_screen;1\r\n");
  const std::string levelPath = dir.Path(std::string("data/levels/") + kTable + "/level.json");
  std::string before;
  int dialogsSaved = 0;

  CDesktopSystem* system = new CDesktopSystem(kEditSize);
  CMainMenuPass menu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) { failures.push_back(what); };
  CEdit* edit = nullptr;
  CVector2 movedFrom{0.0f, 0.0f};
  int32_t addedId = -1;
  CVector2 ballAtResume{0.0f, 0.0f};
  float ballTravel = 0.0f;
  std::string saved;
  int shotsTaken = 0, shotsWritten = 0;
  // The layout of the editor shot's frame: its toolbar entries, its sidebar.
  std::vector<CEdit::CToolbarEntry> shotEntries;
  int32_t sidebarTop = -1;
  CVector3 shotView{0.0f, 0.0f, 1.0f};
  int32_t gridCell = 0;

  auto level = [] { return SampleHarness::RunningLevel(kTable); };
  auto screenOf = [&](int32_t id) {
    const CObject* object = level() ? level()->FindById(id, false) : nullptr;
    return object ? OnScreen(View(), static_cast<float>(object->m_iX), static_cast<float>(object->m_iY))
                  : CIntPoint{-1, -1};
  };
  auto ball = [&]() -> CVector2 {
    const CLevel* table = level();
    if (!table)
      return CVector2{0.0f, 0.0f};
    const b2Vec2 p = table->m_pMainBall->m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  };
  auto screenshot = [&](CKestrune& game) {
    ++shotsTaken;
    game.m_pSystem->Command(kCommandScreenshot, nullptr);
  };

  int dragStep = 0;
  CIntPoint grab{-1, -1};
  const std::vector<CStep> steps = {
    {"the start screen runs", [&](CKestrune& game) {
       edit = g_GameServices.m_pEdit;
       return SampleHarness::RunningLevel(kStartScreen) && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
     }, 20},
    {"ctrl+O opens the level list", [&](CKestrune&) {
       system->Ctrl('O');
       return true;
     }},
    {"typing filters the list to the table, Enter opens it", [&](CKestrune&) {
       if (!edit || edit->GetModal().get() != edit->m_pMenu.get())
         fail("ctrl+O showed no level list");
       system->Type("table");
       system->Key(kVkReturn);
       return true;
     }},
    {"the table runs (nothing asked on the way)", [&](CKestrune& game) {
       // A question here is about a level the newcomer did not change (the
       // world map's records of its levels were one): counted, and "save"
       // answers it so that the session goes on.
       if (edit && edit->GetModal().get() == edit->m_pModalHost.get())
       {
         for (const std::shared_ptr<CUIControl>& child : edit->m_pModalHost->m_lChildren)
           if (child->GetFlagsValue() == 1)
           {
             const CIntRect rect = child->GetAbsoluteRect();
             system->Click(CIntPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
             ++dialogsSaved;
             break;
           }
         return false;
       }
       if (!level() || game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame)
         return false;
       before = CTestTempDir::ReadFile(levelPath);
       return true;
     }, 40},
    {"the plain frame", [&](CKestrune& game) {
       screenshot(game);
       return true;
     }, 2},
    {"the toggle-play key pauses", [&](CKestrune&) {
       system->Key(kVkTogglePlay, '`');
       return true;
     }},
    {"a click selects the bumper", [&](CKestrune&) {
       if (!g_GameServices.m_bPaused)
         fail("the toggle-play key did not pause");
       const CObject* bumper = level() ? level()->FindById(kMovedId, false) : nullptr;
       if (!bumper)
       {
         fail("no bumper to move");
         return true;
       }
       movedFrom = CVector2{static_cast<float>(bumper->m_iX), static_cast<float>(bumper->m_iY)};
       system->Click(screenOf(kMovedId));
       return true;
     }, 40},
    {"a press on the selected bumper drags it", [&](CKestrune& game) {
       const CVector3 view = View();
       const CIntPoint centre = OnScreen(view, movedFrom.x, movedFrom.y);
       const CIntPoint centreTo = OnScreen(view, static_cast<float>(kMovedToX), static_cast<float>(kMovedToY));
       if (dragStep == 0)
       {
         if (!edit || edit->m_Selection.m_lSelected != std::vector<int32_t>{kMovedId})
         {
           fail("the click did not select the bumper alone");
           return true;
         }
         // Each of its impulses has one label: the one to itself too, which
         // would otherwise lie twice on the stack at its sides.
         std::map<std::pair<const CObject*, int32_t>, int> labels;
         for (const CEdit::CImpulseLabel& label : edit->m_lImpulseLabels)
           if (label.m_iImpulseIndex >= 0 && ++labels[{label.m_pSource, label.m_iImpulseIndex}] == 2)
             fail("impulse " + std::to_string(label.m_iImpulseIndex) + " of object " +
                  std::to_string(label.m_pSource->m_iId) + " has two labels");
         if (labels.empty())
           fail("the selected bumper shows no impulse labels");
         // No label lies over a label of another pair, and a press on each
         // finds it.
         struct CPlate
         {
           float l, t, r, b;
           const CEdit::CImpulseLabel* m_pLabel;
           int32_t m_iPart;
         };
         std::vector<CPlate> plates;
         for (const CEdit::CImpulseLabel& label : edit->m_lImpulseLabels)
         {
           const float side = label.m_bTargetLeft ? -1.0f : 1.0f;
           auto add = [&](const CImageD3D& image, float x, float y, float s, int32_t part) {
             const float h = static_cast<float>(image.m_iHeight);
             const float reach = s * (static_cast<float>(image.m_iWidth) + h * 0.5f);
             plates.push_back({std::min(x, x + reach), y - h * 0.5f, std::max(x, x + reach), y + h * 0.5f, &label, part});
           };
           add(label.m_OutputLabel, label.m_fOutputX, label.m_fOutputY, side, 2);
           add(label.m_InputLabel, label.m_fInputX, label.m_fInputY, -side, 1);
         }
         auto plateName = [](const CPlate& p) {
           return std::string(p.m_iPart == 2 ? "output" : "input") + " label of impulse " +
                  std::to_string(p.m_pLabel->m_iImpulseIndex) + " of object " + std::to_string(p.m_pLabel->m_pSource->m_iId);
         };
         for (size_t a = 0; a < plates.size(); ++a)
           for (size_t b = a + 1; b < plates.size(); ++b)
             if (plates[a].m_pLabel != plates[b].m_pLabel && plates[a].l < plates[b].r && plates[b].l < plates[a].r &&
                 plates[a].t < plates[b].b && plates[b].t < plates[a].b)
               fail("the " + plateName(plates[b]) + " lies over the " + plateName(plates[a]));
         for (const CPlate& p : plates)
         {
           int32_t part = 0;
           const CIntPoint centre{static_cast<int32_t>((p.l + p.r) * 0.5f), static_cast<int32_t>((p.t + p.b) * 0.5f)};
           const CEdit::CImpulseLabel* hit = edit->HitTestImpulseLabels(centre, part);
           if (hit != p.m_pLabel || part != p.m_iPart)
             fail("a press on the " + plateName(p) + " finds another");
         }
         // The selected bumper shows its impulse labels, and the delete button
         // of its impulse to itself sits at its middle: a hand grabs it where
         // no label is, as a newcomer would.
         grab = CIntPoint{-1, -1};
         for (int32_t r = 0; r < 40 && grab.x < 0; r += 2)
           for (int32_t k = 0; k < 16 && grab.x < 0; ++k)
           {
             const float a = static_cast<float>(k) * 0.3926991f;
             const CIntPoint p{centre.x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                               centre.y + static_cast<int32_t>(std::lround(r * std::sin(a)))};
             int32_t part = 0;
             const CVector2 world{(static_cast<float>(p.x) + view.x) / view.z, (static_cast<float>(p.y) + view.y) / view.z};
             if (!edit->HitTestImpulseLabels(p, part) && !edit->HitTestToolbar(p) && !edit->HitTest(p) &&
                 edit->PickObjectAt(world) == kMovedId)
               grab = p;
           }
         if (grab.x < 0)
         {
           fail("no free place on the selected bumper to grab it by");
           return true;
         }
         system->Press(grab);
       }
       else if (dragStep <= 4)
       {
         system->Move(CIntPoint{grab.x + (centreTo.x - centre.x) * dragStep / 4, grab.y + (centreTo.y - centre.y) * dragStep / 4});
       }
       else if (dragStep == 6)
       {
         // The editor's frame mid-drag: toolbar, grid, selection, sidebar.
         shotEntries = edit->m_lToolbar;
         shotView = view;
         gridCell = edit->GetGridCell();
         sidebarTop = -1;
         for (const std::shared_ptr<CUIControl>& child : edit->m_spSidebar->m_lChildren)
           if (dynamic_cast<CUI_SolidButton*>(child.get()))
             sidebarTop = sidebarTop < 0 ? child->GetAbsoluteRect().top : std::min(sidebarTop, child->GetAbsoluteRect().top);
         screenshot(game);
       }
       else if (dragStep == 8)
       {
         system->Release(CIntPoint{grab.x + centreTo.x - centre.x, grab.y + centreTo.y - centre.y});
         return true;
       }
       ++dragStep;
       return false;
     }, 10},
    {"F3 shows the table's mechanics without its art", [&](CKestrune&) {
       const CObject* bumper = level() ? level()->FindById(kMovedId, false) : nullptr;
       if (!bumper || bumper->m_iX != kMovedToX || bumper->m_iY != kMovedToY)
         fail("the drag left the bumper at " + (bumper ? std::to_string(bumper->m_iX) + "," + std::to_string(bumper->m_iY) : "nowhere"));
       system->Key(kVkF3);
       return true;
     }, 10},
    {"a click on open table clears the selection", [&](CKestrune&) {
       // In the art view the click would pick the painted background.
       system->Click(OnScreen(View(), static_cast<float>(kAddX), static_cast<float>(kAddY)));
       return true;
     }, 10},
    {"X under the pointer opens the add-object picker", [&](CKestrune&) {
       // The add button shows only while nothing is selected.
       if (!edit || !edit->m_Selection.m_lSelected.empty())
       {
         std::string ids;
         for (int32_t id : edit ? edit->m_Selection.m_lSelected : std::vector<int32_t>{})
           ids += " " + std::to_string(id);
         fail("the click on open table left selected:" + ids);
       }
       system->Key('X', 'x');
       return true;
     }},
    {"typing the kind and Enter adds it", [&](CKestrune&) {
       if (!edit || edit->GetModal().get() != edit->m_pMenu.get())
         fail("X opened no picker");
       system->Type("object bumper");
       system->Key(kVkReturn);
       return true;
     }, 10},
    {"a click on the radius row and typing sets it", [&](CKestrune&) {
       if (!edit || edit->m_Selection.m_lSelected.size() != 1)
       {
         fail("nothing selected after the add");
         return true;
       }
       addedId = edit->m_Selection.m_lSelected.front();
       const CKestrune_Sidebar& sidebar = *edit->m_spSidebar;
       const std::vector<CPropertyEntry>& entries = sidebar.m_serializer.m_lProperties;
       for (const std::shared_ptr<CUIControl>& child : sidebar.m_lChildren)
       {
         if (!dynamic_cast<CUI_SolidButton*>(child.get()))
           continue;
         const int32_t index = CKestrune_Sidebar::EntryIndexOf(*child);
         if (index < 0 || index >= static_cast<int32_t>(entries.size()) || entries[static_cast<size_t>(index)].m_sKey != "radius")
           continue;
         const CIntRect rect = child->GetAbsoluteRect();
         system->Click(CIntPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
         for (int i = 0; i < 6; ++i)
           system->Key(kVkBack, u'\b');
         system->Type(kNewRadius);
         system->Key(kVkReturn);
         return true;
       }
       fail("no radius row in the sidebar");
       return true;
     }, 10},
    // The undo, redo and save chords tapped quickly, within a frame each.
    {"ctrl+Z", [&](CKestrune&) {
       system->CtrlTap('Z');
       return true;
     }, 10},
    {"ctrl+Y", [&](CKestrune&) {
       if (!level() || level()->m_Undo.m_iCurrentStep == -1)
         fail("the quick ctrl+Z undid nothing");
       system->CtrlTap('Y');
       return true;
     }, 10},
    {"ctrl+S", [&](CKestrune&) {
       if (!level() || level()->m_Undo.m_iCurrentStep != -1)
         fail("the quick ctrl+Y redid nothing");
       system->CtrlTap('S');
       return true;
     }, 10},
    {"the toggle-play key runs the edited table", [&](CKestrune&) {
       saved = CTestTempDir::ReadFile(levelPath);
       system->Key(kVkTogglePlay, '`');
       return true;
     }, 5},
    {"the ball rolls", [&](CKestrune&) {
       if (g_GameServices.m_bPaused)
         fail("the toggle-play key did not resume");
       ballAtResume = ball();
       return true;
     }, 150},
    {"the end", [&](CKestrune& game) {
       const CVector2 now = ball();
       ballTravel = std::hypot(now.x - ballAtResume.x, now.y - ballAtResume.y);
       game.m_iQuit = 1;
       return true;
     }, 0},
  };

  size_t next = 0;
  int wait = 0, allPasses = 0;
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
    {
      const std::shared_ptr<CLevel> current = GetGameState().m_spCurrentLevel;
      fail(std::string("gave up at: ") + (next < steps.size() ? steps[next].m_pName : "the end") + " (current level " +
           (current ? current->m_sName : "none") + ", activity " + (current ? std::to_string(current->m_iActivityState) : "-") +
           ", load screen " + std::to_string(game.m_bLoadScreen) + ", load frame " +
           std::to_string(GetLevelHandler().m_bLevelLoadFrame) + ", modal " + std::to_string(edit && edit->GetModal() != nullptr) +
           ", questions saved " + std::to_string(dialogsSaved) + ")");
      game.m_iQuit = 1;
    }
    if (!menu.Step(game) || !system->Idle() || next >= steps.size())
      return;
    if (wait > 0)
    {
      --wait;
      return;
    }
    if (steps[next].m_fnRun(game))
      wait = steps[next++].m_iWaitAfter;
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) { shotsWritten += screenshot ? 1 : 0; };

  SampleHarness::CRunOptions options;
  options.m_bSound = true;
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system, options);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  // Every picture and sound it shows is there, the levels it loads report
  // nothing, and its own checks raise no assertion.
  EXPECT_EQ(SampleHarness::LinesWith(run.m_sLog, {"Failed to load image", "is in no loaded bank", "LuaError: ",
                                                  "Level content:", "unsnapped bounds", ".cpp:"}),
            "");
  for (const std::string& failure : failures)
    ADD_FAILURE() << failure;
  ASSERT_EQ(next, steps.size()) << "stopped at: " << (next < steps.size() ? steps[next].m_pName : "") << "\n"
                                << run.m_sLog;

  // The saved file: the moved bumper's position, the added bumper under the
  // pointer with its radius, every other object as it was.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(dialogsSaved, 0) << "asked about levels nobody changed";
  std::string error;
  const std::map<int32_t, std::string> old = ObjectsById(before, error);
  const std::map<int32_t, std::string> now = ObjectsById(saved, error);
  ASSERT_EQ(error, "") << saved;
  ASSERT_TRUE(now.count(kMovedId));
  EXPECT_EQ(Member(now.at(kMovedId), "pos"), std::to_string(kMovedToX) + "," + std::to_string(kMovedToY));
  ASSERT_TRUE(now.count(addedId)) << "the added object " << addedId << " is not in the file";
  EXPECT_FALSE(old.count(addedId));
  EXPECT_EQ(Member(now.at(addedId), "type"), "circle_bumper");
  EXPECT_EQ(Member(now.at(addedId), "pos"), std::to_string(kAddX) + "," + std::to_string(kAddY));
  EXPECT_EQ(Member(now.at(addedId), "radius"), kNewRadius);
  EXPECT_EQ(now.size(), old.size() + 1);
  for (const auto& [id, json] : old)
  {
    if (id == kMovedId)
    {
      // Only its position changed.
      std::string moved = now.count(id) ? now.at(id) : "";
      const std::string oldPos = "\"pos\":\"" + Member(json, "pos") + "\"";
      const std::string newPos = "\"pos\":\"" + Member(moved, "pos") + "\"";
      if (const size_t at = moved.find(newPos); at != std::string::npos)
        moved.replace(at, newPos.size(), oldPos);
      EXPECT_EQ(moved, json) << "object " << id;
      continue;
    }
    EXPECT_EQ(now.count(id) ? now.at(id) : "(gone)", json) << "object " << id;
  }
  EXPECT_GT(ballTravel, 40.0f) << "the ball did not roll on the edited table";

  // The editor's frame against the plain one, where the layout puts things.
  ASSERT_EQ(shotsTaken, 2);
  std::vector<CImageBase> shots(2);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "editor_", shots), "");
  const CImageBase& plain = shots[0];
  const CImageBase& editor = shots[1];
  ASSERT_EQ(editor.m_iWidth, kEditSize.x);
  ASSERT_EQ(editor.m_iHeight, kEditSize.y);
  std::vector<uint32_t> colours;
  for (int y = 0; y < editor.m_iHeight; y += 8)
    for (int x = 0; x < editor.m_iWidth; x += 8)
      colours.push_back(editor.GetPixel(x, y) & 0xF0F0F0u);
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50) << "a nearly flat frame";

  // The sidebar's rows at the left edge.
  ASSERT_GT(sidebarTop, 0) << "no sidebar rows";
  EXPECT_GT(RectDifference(plain, editor, 0, sidebarTop, 250, kEditSize.y - 90), 15.0f) << "no sidebar drawn";
  EXPECT_LT(RectDifference(plain, editor, 260, 0, kEditSize.x, 40), RectDifference(plain, editor, 0, sidebarTop, 250, kEditSize.y - 90));
  // Every placed toolbar entry with an icon: its handles beside the
  // selection and its buttons.
  int placed = 0;
  for (const CEdit::CToolbarEntry& entry : shotEntries)
  {
    if (entry.m_iPlacement == 5 || !entry.m_pButton || !entry.m_pButton->m_Icon.IsCreated())
      continue;
    ++placed;
    const float radius = std::max(4.0f, static_cast<float>(std::min(entry.m_pButton->m_Icon.m_iWidth,
                                                                     entry.m_pButton->m_Icon.m_iHeight)) * 0.25f);
    EXPECT_GT(RectDifference(plain, editor, entry.m_iX - static_cast<int32_t>(radius), entry.m_iY - static_cast<int32_t>(radius),
                             entry.m_iX + static_cast<int32_t>(radius), entry.m_iY + static_cast<int32_t>(radius)),
              10.0f)
      << "toolbar entry " << entry.m_iIndex << " at " << entry.m_iX << "," << entry.m_iY;
  }
  EXPECT_GE(placed, 3) << "the toolbar shows too few entries";
  // The grid while dragging: its major lines (every 128 level pixels) show
  // where they fall, the space between them much less, in open table.
  ASSERT_GT(gridCell, 0);
  float onLines = 0.0f, between = 0.0f;
  int columns = 0;
  for (int32_t k = -4; k <= 4; ++k)
  {
    const float x = static_cast<float>(k * 128) * shotView.z - shotView.x;
    if (x < 300.0f || x > static_cast<float>(kEditSize.x) - 20.0f)
      continue;
    const int32_t column = static_cast<int32_t>(std::lround(x));
    const int32_t middle = static_cast<int32_t>(std::lround(x + 20.0f * shotView.z));
    onLines += std::max({RectDifference(plain, editor, column - 1, 20, column, 80),
                         RectDifference(plain, editor, column, 20, column + 1, 80),
                         RectDifference(plain, editor, column + 1, 20, column + 2, 80)});
    between += RectDifference(plain, editor, middle, 20, middle + 1, 80);
    ++columns;
  }
  ASSERT_GT(columns, 2);
  EXPECT_GT(onLines, 1.5f * between + 2.0f * static_cast<float>(columns)) << "no grid lines where the grid puts them";
}
