#pragma once
// The level editor: one object of the application, active only with
// "editor_enabled". It edits the current level in place while the game is
// paused: every change is written back into the level's objects, recorded in
// the level's undo history and the level restarts in place on the next
// frame. It is the root of the editor's UI tree (toolbar, menus, sidebar,
// dialogs) and a drawable of the level's scene (its overlay).
//
// The work is split over several files, one per concern:
//   Kestrune_Edit.cpp          start-up, opening levels, the pick image, commits
//   Kestrune_EditToolbar.cpp   the button table, toolbar layout and commands, view modes
//   Kestrune_EditImpulses.cpp  impulse labels and pasting impulses
//   Kestrune_EditGrid.cpp      grid, background, nudging, move and resize primitives
//   Kestrune_EditInput.cpp     pointer and pad input, drags, hover, CFixedFade
//   Kestrune_EditOps.cpp       edit operations that commit undo steps
//   Kestrune_EditClipboard.*   copy and paste
//   Kestrune_EditOverlay.cpp   the overlay drawing
//   Kestrune_EditKeys.cpp      key commands
//   Kestrune_EditTreeSelects.cpp  the pickers and the editor's menu
//   Kestrune_EditManual.cpp    manual-edit exchange files
//   Kestrune_EditExport.cpp    level and map exports (worker jobs)
//   Kestrune_Sidebar*.cpp, Kestrune_KeyEdit.cpp  the property sidebar

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Kestrune_EditClipboard.h"
#include "Edit/Kestrune_EditSelection.h"
#include "Edit/Kestrune_Undo.h"
#include "Edit/Kestrune_EditWorker.h"
#include "Edit/Kestrune_Sidebar.h"
#include "Kestrune_SlowMotion.h"
#include "Scene2D.h"
#include "UI/UI_Control.h"
#include "Vantro/Font1252.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

class CFontBase;
class CGameCamera;
class CLevel;
class CObject;
class CUI_TreeSelect;
class CUI_TreeSelectItem;
struct CImpulse;
struct MenuCommandResult;

// Every image of the editor may be missing from a tree: it is logged, never fatal.
void LoadEditImage(CImageD3D& image, const char* path, uint32_t flags);

// The size of the current render target; the display's without one.
void GetEditTargetSize(float& width, float& height);

// Radians in [0, 2 pi), clockwise on screen from straight up.
float VectorToAngle(int32_t x, int32_t y);

// Appends ", " when the text is not empty, then the word; at most 255 characters.
void AppendListItem(char (&text)[256], const char* word);

// The editor camera takes over the current view unless it is active already.
void TakeOverEditorCamera(CGameCamera& camera);

// The plain Shift, Control and Alt keys as their key messages hold them in a
// key state. The left and right codes come only from the run loop's poll,
// which runs after the messages of a pass: a chord tapped within one frame
// (ctrl+Z down and up before the poll) holds only the plain code.
constexpr uint8_t kKeyPlainShift = 16;
constexpr uint8_t kKeyPlainControl = 17;
constexpr uint8_t kKeyPlainAlt = 18;

// Node objects are joined by links; rail nodes by rail links.
bool IsNodeKind(const CObject& object);
bool IsRailNodeKind(const CObject& object);

class CEdit : public CUIRoot, public CScene2DObject
{
public:
  // One toolbar button's images and kind (0 click, 1 drag tool, 2 staying).
  class CEditButton
  {
  public:
    void Setup(const char* iconPath, const char* label, int32_t kind, CFontBase* font, const char* shortcut);

    CImageD3D m_Icon;
    int32_t m_iKind = 0;
    CImageD3D m_Label;
    CImageD3D m_Shortcut;
  };

  // One visible button.
  class CToolbarEntry
  {
  public:
    void Draw(std::vector<CImageD3D*>& targets, uint32_t colour, CImageD3D* checkOn, CImageD3D* checkOff,
              CImageD3D* shortcutBackground, bool hovered) const;

    int32_t m_iIndex = 0;
    CEditButton* m_pButton = nullptr; // not owned
    int32_t m_iTargetX = 0, m_iTargetY = 0;
    int32_t m_iX = 0, m_iY = 0;
    int32_t m_iAngle = 0;
    // 0 handle on the selected object; 1 selection row; 2 bottom-right row;
    // 3 top-right row; 4 explicit position; 5 not placed.
    int32_t m_iPlacement = 5;
    int32_t m_iChecked = -1; // -1 not a toggle, 0 off, 1 on
    bool m_bPressed = false;
    bool m_bDisabled = false;
  };

  // The two labels of one impulse that leaves or reaches the selected object.
  class CImpulseLabel
  {
  public:
    // The pair's drawing points (screen pixels).
    void GetLayout(CVector2& outputEnd, CVector2& inputEnd, CVector2& outputOuter, CVector2& inputOuter) const;

    CObject* m_pSource = nullptr; // not owned
    CObject* m_pTarget = nullptr; // not owned
    CImageD3D m_OutputLabel;
    CImageD3D m_InputLabel;
    int32_t m_iImpulseIndex = -1; // -1 for world-map impulses
    float m_fOutputX = 0.0f, m_fOutputY = 0.0f;
    float m_fInputX = 0.0f, m_fInputY = 0.0f;
    float m_fMiddleX = 0.0f, m_fMiddleY = 0.0f;
    bool m_bOutgoing = false;
    bool m_bTargetLeft = false;
    int32_t m_iInputStack = 0;
    int32_t m_iOutputStack = 0;
  };

  static constexpr int32_t kButtonCount = 67;
  // Half the side of an impulse label pair's delete spot, square on its middle.
  static constexpr int32_t kDeleteSpotHalf = 16;

  CEdit();
  ~CEdit() override;
  CEdit(const CEdit&) = delete;
  CEdit& operator=(const CEdit&) = delete;

  // ---- start-up, levels, the pick image and commits (Kestrune_Edit.cpp)
  void Init();
  // Opens another level, "$new", or quits for a null or empty name; asks
  // first when a level is modified.
  void OpenLevel(const char* name);
  // True while the save-changes box asks: it holds the game until answered.
  bool IsAsking() const { return m_pModalHost && GetModal().get() == m_pModalHost.get(); }
  // Draws the save-changes box; it goes above every screen of the frame.
  void RenderDialog(std::vector<CImageD3D*>& targets);
  // 1 saves every modified level first, 2 does not.
  void LoadRequestedLevel(int32_t mode);
  void DeselectAll(bool keepToolbar);
  void FinishPick();
  void Update();
  void RenderSelectionImage();
  // Restarts the level in place and drops vanished ids.
  void RefreshSelection();
  void ClearToolbar();
  // Removes one object with an undo change; the caller commits the step.
  void DeleteObject(CObject* object);
  void CommitObjectEdit(const std::shared_ptr<CObject>& object, bool recordUndo, bool notify);
  bool RecordSelectionChanges(const std::vector<int32_t>& ids, bool notify, const char* name);
  // ctrl+Z (undo) and shift+ctrl+Z or ctrl+Y (redo).
  void UndoRedo(bool undo);
  // The id under a screen point of the pick image: 0 nothing, -1 outside
  // or an unknown plain id.
  int32_t ReadPickImage(int32_t x, int32_t y);
  // The save-changes dialog's message for a level and its history.
  static std::string FormatModifiedMessage(const char* levelName, const CUndo& history);
  // The name of a new level made at the time stamp: the stamp, or with
  // "-2", "-3"... when a level of that name is registered or on disk.
  static std::string MakeNewLevelName(const std::string& stamp);
  // The dialog's buttons.
  static void OnDialogSave(void* context, CUIControl* control);
  static void OnDialogDiscard(void* context, CUIControl* control);
  static void OnDialogOutside(void* context, CUIControl* control);
  // ---- end of start-up

  // ---- manual-edit exchange files (Kestrune_EditManual.cpp)
  void OpenManualEdit();
  void OpenScriptEdit();
  void CheckExternalEdits();
  // ---- end of manual edits

  // ---- toolbar (Kestrune_EditToolbar.cpp)
  // The 67 buttons' label, icon path under "data/edit/" (null: none), kind
  // and shortcut text; Init sets the buttons up from it.
  struct CButtonDef
  {
    const char* m_pLabel;
    const char* m_pIcon;
    int32_t m_iKind;
    const char* m_pShortcut;
  };
  static const CButtonDef kButtonDefs[kButtonCount];
  // -1 selection tools, 11 file menu, 19 view menu.
  void BuildToolbar(int32_t mode);
  void PlaceToolbar();
  void RunToolbarCommand(CToolbarEntry* entry);
  void SetViewMode(int32_t mode);
  // ---- end of toolbar

  // ---- impulse labels (Kestrune_EditImpulses.cpp)
  void RefreshImpulseLabels();
  void AddImpulseLabel(CObject* source, const char* output, CObject* target, const char* input, int32_t index,
                       bool outgoing);
  void PasteImpulses();
  // The label part of PlaceToolbar: every label's screen points.
  void PlaceImpulseLabels();
  // ---- end of impulse labels

  // ---- grid, nudging, move and resize (Kestrune_EditGrid.cpp)
  int32_t GetGridCell() const;
  void NudgeSelection(int32_t dx, int32_t dy);
  void MoveSelection(int32_t dx, int32_t dy);
  void MoveObject(CObject& object, int32_t dx, int32_t dy);
  void ResizeObject(CObject& object, int32_t dx, int32_t dy);
  void DrawGrid(std::vector<CImageD3D*>& scratch, const CVector3& view);
  void DrawBackground(std::vector<CImageD3D*>& scratch, const CVector3& view);
  // The world point at the middle of the view (the background's scroll
  // measures from it); the level handler sets it when a level takes over.
  void SetViewCentre(const CVector3& view);
  // ---- end of grid

  // ---- pointer and pad input (Kestrune_EditInput.cpp)
  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerMove(const CIntPoint& point, const CInputEvent& event) override;
  void OnPointerUp(const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnButtonUp(uint32_t buttons, const CInputEvent& event) override;
  void OnAxis(uint8_t axis, float x, float y, float z) override;
  CToolbarEntry* FindToolbarEntry(int32_t index);
  CToolbarEntry* HitTestToolbar(const CIntPoint& point);
  // part: 2 output label, 1 input label, 3 delete button, 0 nothing.
  CImpulseLabel* HitTestImpulseLabels(const CIntPoint& point, int32_t& part);
  int32_t PickObjectAt(const CVector2& world);
  CVector2 PointerWorldDelta(const CIntPoint& point) const;
  void UpdateHover(const CIntPoint& point);
  // The drags of the active entry, each at the pointer's screen point.
  void DragPan(const CIntPoint& point);
  void DragRubberBand(const CIntPoint& point);
  void DragMove(const CIntPoint& point);
  void DragAlongParent(const CIntPoint& point);
  void DragResize(const CIntPoint& point);
  // tool: 4 to 7, the button index of the handle.
  void DragDirection(const CIntPoint& point, int32_t tool);
  // ---- end of input

  // ---- edit operations (Kestrune_EditOps.cpp)
  void CommitDrag(int32_t tool);
  void AddSelfLink(int32_t id);
  void AddImpulse(int32_t targetId);
  // which: 1 input, else output.
  void SetImpulseName(CImpulseLabel* label, int32_t which, const char* name);
  int32_t CreateObjectAt(int32_t kind, const CVector2& world);
  void AddLinkAt(const CVector2& world);
  // AddLinkAt's work once the id at the point is known (0 or less: empty space).
  void AddLinkTo(int32_t pickedId, const CVector2& world);
  void DeleteSelection();
  void FlipSelection();
  std::shared_ptr<CObject> ConvertObject(int32_t id, int32_t kind);
  void ConvertLinks(int32_t linkKind, const CVector2& world);
  bool QueryGroup(int32_t& group, bool& allInOneGroup);
  void ToggleGroup();
  void UpdateMapping();
  // ---- end of edit operations

  // ---- overlay drawing (Kestrune_EditOverlay.cpp)
  using CUIControl::Render;
  // After the level, inside its scene: background, axes, grid while dragging.
  void RenderWorldOverlay(std::vector<CImageD3D*>& targets, const CVector3& camera);
  bool IsVisible(const CSceneView& view) override;
  void Draw(const CSceneView& view) override;
  // On top of the finished frame.
  void Render(std::vector<CImageD3D*>& targets, const CVector3& camera);
  void RenderLevelStats(std::vector<CImageD3D*>& targets);
  void RenderImpulseLabels(std::vector<CImageD3D*>& targets);
  // A label pair's drawing points (screen pixels) and arrow angles.
  struct CImpulseLabelLayout
  {
    CVector2 m_OutputLabel;  // centre of the output label
    CVector2 m_OutputLineEnd;
    CVector2 m_OutputArrow;
    CVector2 m_InputLabel;   // centre of the input label
    CVector2 m_InputArrow;
    float m_fArrowAngle = 0.0f;
  };
  static CImpulseLabelLayout GetImpulseLabelLayout(const CImpulseLabel& label);
  // The world-map statistics; false outside the world-map level.
  bool FormatLevelStats(std::string& text) const;
  // The line of mode texts at the top left.
  void FormatModeTexts(char (&text)[256]) const;
  // ---- end of overlay

  // ---- key commands (Kestrune_EditKeys.cpp)
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;
  void OnKeyUp(uint8_t key, const CInputEvent& event) override;
  // The two key tables; false when the command ends there (no zoom check).
  bool RunPlainKey(uint8_t key);
  bool RunCtrlKey(uint8_t key, bool alt);
  // A view key: the mode, the toolbar fully visible, the view menu when paused.
  void ShowViewMode(int32_t mode);
  // R: the save slot again, or with fresh progress the level from its start.
  void ReloadCurrentLevel(bool freshProgress);
  // ctrl+V and ctrl+alt+V: the paste, its undo step and the refresh.
  void PasteAtPointer(bool impulses);
  // ctrl+F5: the editor camera shows the whole current level.
  void FrameCurrentLevel();
  // ctrl+S: every modified level saved now.
  void SaveNow();
  void OpenMaterialPicker();
  // ---- end of key commands

  // ---- pickers and the editor menu (Kestrune_EditTreeSelects.cpp)
  // False when no kind can be offered (nothing opens).
  bool OpenAddObjectPicker();
  void OpenFindObjectPicker();
  // mode 1 the target's input names, 2 the source's output names, 4 both
  // (a new sound binding); the label pair may be null.
  void OpenImpulseNamePicker(const CIntPoint& point, CObject* target, CObject* source, int32_t mode,
                             CImpulseLabel* label);
  // From the toolbar at its entry 63, else (key T) at the object.
  void OpenTestImpulsePicker(bool fromToolbar);
  void OpenConvertPicker(const CIntPoint& point);
  // 13 levels, 14 effects.
  void OpenLevelList(int32_t kind);
  void FireTestImpulse();
  // The editor's branch under the developers' menu's "Editor" entry.
  void BuildEditorMenu(CUI_TreeSelectItem* item);
  MenuCommandResult OnMenuCommand(const char* command, CUI_TreeSelectItem* item);
  static void OnAddObjectChosen(void* context, CUIControl* item);
  static void OnFindObjectChosen(void* context, CUIControl* item);
  static void OnImpulseOutputChosen(void* context, CUIControl* item);
  static void OnImpulseInputChosen(void* context, CUIControl* item);
  static void OnSoundEventChosen(void* context, CUIControl* item);
  static void OnTestImpulseChosen(void* context, CUIControl* item);
  static void OnConvertChosen(void* context, CUIControl* item);
  static void OnLevelChosen(void* context, CUIControl* item);
  static void OnLevelListKey(void* context, CUIControl* item);
  static void OnMaterialChosen(void* context, CUIControl* item);
  static void OnPickerOutsidePress(void* context, CUIControl* control);
  // The menu's own command callback until a picker sets its own: a choice
  // closes the picker.
  static void OnPickerChosen(void* context, CUIControl* item);
  // ---- end of pickers

  // ---- members of start-up (Kestrune_Edit.cpp)
  CImageD3D m_BackgroundImage;
  CImageD3D m_LampOnImage;
  CImageD3D m_LampOffImage;
  CImageD3D m_LampAddImages[3];
  CImageD3D m_GateImage;
  CImageD3D m_ButtonKindImage;
  std::shared_ptr<class CImageRef> m_spPickupItemIcon;
  CImageD3D m_CheckOnImage;
  CImageD3D m_CheckOffImage;
  CImageD3D m_DialogArrowImage;
  CImageD3D m_DialogCheckImage;
  CImageD3D m_KeyboardShortcutImage;
  CImageD3D m_CurveImages[13];
  CImageD3D m_MaterialImages[10];
  CSoundBankInfo m_SoundBankEvents;
  CFontBase* m_pUIFont = nullptr; // not owned
  CFont1252 m_BoldFont;
  CFont1252 m_ButtonFont;
  CEditClipboard m_Clipboard;
  std::unique_ptr<CUI_TreeSelect> m_pMenu;
  std::unique_ptr<CUIModalControl> m_pModalHost;
  CEditButton m_Buttons[kButtonCount];
  std::vector<CToolbarEntry> m_lToolbar;
  CFixedFade m_ToolbarFade{-1, 0, 0, 0};
  CToolbarEntry* m_pActiveEntry = nullptr;         // not owned
  CToolbarEntry* m_pPreviousActiveEntry = nullptr; // not owned
  CImpulseLabel* m_pHoveredLabel = nullptr;        // not owned
  CToolbarEntry* m_pHoveredEntry = nullptr;        // not owned
  std::vector<CImpulseLabel> m_lImpulseLabels;
  // The frame's label rectangles and delete spots placed so far; kept to
  // spare the frame an allocation.
  std::vector<CRectF> m_lPlacedPlates;
  std::vector<CRectF> m_lPlacedDeleteSpots;
  // Objects that carry the run-time mark 0x20 while shown.
  std::vector<int32_t> m_lRelatedMarks;
  CEditSelection m_Selection;
  int32_t m_iHoveredId = -1; // an id of the edited level, or a world-map area id | 0x400000
  int32_t m_iSecondHoveredId = -1;
  CImageD3D m_PickImage;
  bool m_bPickRefresh = false;
  std::vector<int32_t> m_lPickExclusions;
  int32_t m_iPressX = 0, m_iPressY = 0;
  int32_t m_iSecondX = 0, m_iSecondY = 0;
  bool m_bAdditive = false;
  float m_fDragOffsetX = 0.0f, m_fDragOffsetY = 0.0f;
  int32_t m_iLastPressFrame = -1000;
  int32_t m_iAxisLock = -1; // -1 undecided, 1 horizontal, 0 vertical
  CLevel* m_pLevel = nullptr; // not owned
  bool m_bMoving = false;
  bool m_bIgnoreNextRelease = false;
  bool m_bRestartPending = false;
  std::string m_sRequestedLevel;
  // The exchange files' modification times when last written or read back
  // (nanoseconds since the epoch; 0 = not written in this run).
  int64_t m_iManualEditTime = 0;
  int64_t m_iScriptTime = 0;
  CFixedFade m_ViewTilt{-1, 0, 0, 0};
  uint32_t m_uViewFilter = 0;
  int32_t m_iViewMode = 0;
  int32_t m_iPreviousViewMode = 0;
  uint32_t m_uLayerMask = 0xFFFFFFFFu;
  float m_fBackgroundX = 0.0f, m_fBackgroundY = 0.0f;
  float m_fBackgroundScrollX = 0.0f, m_fBackgroundScrollY = 0.0f;
  CEdit_Worker m_Worker;
  // The last test impulse (key commands, test-impulse picker).
  int32_t m_iLastTestImpulseId = -1;
  std::string m_sLastTestImpulseInput;
  // Second selection of the object editor services (a link's far node).
  CEditSelection m_SecondSelection;
  bool m_bShowImpulseTrail = false;
  // Images that the impulse trail and the object handles draw with.
  CImageD3D m_LineImage;
  CImageD3D m_HandleImage;
  CImageD3D m_SelectedHandleImage;
  CImageD3D m_HandleOverlayImages[3];
  // The level the save-changes dialog asks about.
  std::weak_ptr<CLevel> m_wpAskedLevel;
  // The property sidebar, a child of the editor's UI tree.
  std::shared_ptr<CKestrune_Sidebar> m_spSidebar;
  // ---- end of start-up members

  // ---- members of the toolbar (Kestrune_EditToolbar.cpp)
  // ---- end of toolbar members

  // ---- members of the impulse labels (Kestrune_EditImpulses.cpp)
  // ---- end of impulse label members

  // ---- members of the grid (Kestrune_EditGrid.cpp)
  // The background draws without its image; said once.
  bool m_bBackgroundMissingReported = false;
  // ---- end of grid members

  // ---- members of input (Kestrune_EditInput.cpp)
  // ---- end of input members

  // ---- members of the edit operations (Kestrune_EditOps.cpp)
  // ---- end of edit operation members

  // ---- members of the overlay (Kestrune_EditOverlay.cpp)
  // ---- end of overlay members

  // ---- members of the key commands (Kestrune_EditKeys.cpp)
  // ---- end of key command members

  // ---- members of the pickers (Kestrune_EditTreeSelects.cpp)
  // ---- end of picker members

  // ---- members of the manual edits (Kestrune_EditManual.cpp)
  // The properties file as written or last read back: a line whose text is
  // unchanged since is not applied again.
  std::string m_sManualEditWritten;
  // ---- end of manual edit members
};
