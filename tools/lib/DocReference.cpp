/*
 * Builds the generated Markdown parts of the documentation pages and swaps them in between marker
 * lines. The two makers here create default objects through the game's own factories, run
 * Serialize on them in property-list mode and turn the collected rows into tables. ReferenceParts
 * ties each maker to its page and part name, while SpliceReference and ExtractReference both rely
 * on FindPart to locate a part by its exact markers. MakeKindReference switches the global editor
 * flag off while it works and puts it back at the end, so nothing that depends on that flag may
 * run at the same time.
 */
#include "tools/lib/DocReference.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Edit/Kestrune_Sidebar.h"
#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxAnim.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "tools/lib/SharedEffectNames.h"
#include "Vantro/Serializer.h"

std::string ReferenceBeginMarker(const char* name)
{
  // FindPart searches for this text word for word. After a change of wording the parts in existing
  // pages are not found until their marker lines are changed too.
  return std::string("<!-- generated ") + name + ": tools/make_reference.sh writes this part; edit the code, not this -->";
}

std::string ReferenceEndMarker(const char* name) { return std::string("<!-- end of generated ") + name + " -->"; }

namespace
{
bool FindPart(const std::string& page, const char* name, size_t& bodyStart, size_t& bodyEnd)
{
  // The line feed counts as part of the marker, so the body begins on the next line. A marker with
  // anything else behind it on its line is not found.
  const std::string begin = ReferenceBeginMarker(name) + "\n";
  const std::string end = ReferenceEndMarker(name);
  const size_t at = page.find(begin);
  if (at == std::string::npos)
    return false;
  bodyStart = at + begin.size();
  // The search starts behind the begin marker, so an end marker further up the page does not
  // count. bodyStart is already set when this fails, so callers must look at the result before
  // using either position.
  bodyEnd = page.find(end, bodyStart);
  return bodyEnd != std::string::npos;
}

const char* ShapeName(int32_t shape)
{
  switch (shape)
  {
  case ObjectShape_Point: return "point";
  case ObjectShape_OrientedPoint: return "point with a direction";
  case ObjectShape_Circle: return "circle";
  case ObjectShape_Link: return "link between two nodes";
  case ObjectShape_Box: return "box";
  case ObjectShape_FixedBox: return "box of a fixed size";
  case ObjectShape_Line: return "line";
  case ObjectShape_RailNode: return "rail node";
  case ObjectShape_Child: return "child of another object";
  case ObjectShape_NoPosition: return "no position";
  default: return "?";
  }
}

std::string LevelTypes(int32_t types)
{
  // Bits are tested in the table's order: the default and effect bits together give "ordinary,
  // effect". Bits not in the table are passed over, so a value holding only such bits reads like
  // zero.
  std::string out;
  const std::pair<int32_t, const char*> names[] = {
    {kLevelTypeDefault, "ordinary"}, {kLevelTypeMap, "world map"}, {kLevelTypeFx, "effect"}};
  for (const auto& [bit, name] : names)
  {
    if (types & bit)
      out += (out.empty() ? "" : ", ") + std::string(name);
  }
  return out.empty() ? "none (the editor does not offer it)" : out;
}

// "_" marks an unused place of a table.
std::string NameList(const char* const* names)
{
  // The table must end with a null pointer, and a null table gives an empty text. For example "a",
  // "_", "b", null becomes `a`, `b`.
  std::string out;
  for (int32_t i = 0; names && names[i]; ++i)
  {
    if (strcmp(names[i], "_") != 0)
      out += (out.empty() ? "" : ", ") + std::string("`") + names[i] + "`";
  }
  return out;
}

// What the value is in a level file.
std::string TypeText(const CPropertyEntry& row)
{
  // A kind without a case of its own still gets a row, as "kind" and its number, so a newly added
  // one shows up in the reference instead of vanishing.
  switch (row.m_iKind)
  {
  case PropertyKind_Int: return "integer";
  case PropertyKind_Check: return "switch (1 or 0)";
  case PropertyKind_Float: return "number";
  case PropertyKind_Text: return "text";
  case PropertyKind_Force: return "integer pair \"x,y\"";
  case PropertyKind_Pos: return "point \"x,y\"";
  case PropertyKind_Angle: return "angle (millionths of a radian)";
  case PropertyKind_Color: return "colour \"#aarrggbb\"";
  case PropertyKind_DurationMs: return "duration (ms)";
  case PropertyKind_Choice: return "one of " + NameList(row.m_ppszNames);
  case PropertyKind_FlagSet: return "flags joined by \"+\" of " + NameList(row.m_ppszNames);
  case PropertyKind_ArtItem: return "art item (a picture name, or a record with \"image\" and \"area\")";
  case PropertyKind_ArtName: return "art item group name";
  case PropertyKind_ObjectRef: return "object id";
  case PropertyKind_SoundEvent: return "sound event";
  case kPropertyKindItemName: return "item name";
  case PropertyKind_LevelName: return "level name";
  case PropertyKind_Image: return "picture name";
  case PropertyKind_Effect: return "effect name";
  case PropertyKind_AnimObject: return "animation name";
  case PropertyKind_LootTable: return "loot table name";
  case PropertyKind_FixedChoice: // the curve rows, whose picker draws the curves
    // A row that brings no names of its own is described with the effect system's curve names.
    return "curve, one of " + NameList(row.m_ppszNames ? row.m_ppszNames : kCurveNames);
  case PropertyKind_TextKey: return "text key";
  default: return "kind " + std::to_string(row.m_iKind);
  }
}

// A cell of a Markdown table: no bars, no line breaks.
std::string Cell(const std::string& text)
{
  // An unescaped bar would start a new column and a line break would end the row, so "a|b" keeps
  // its bar behind a backslash and a break becomes a blank.
  std::string out;
  for (char c : text)
  {
    if (c == '|')
      out += "\\|";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// An empty text between two backticks is no code span in Markdown, so an empty default is spelled
// out.
std::string Code(const std::string& text) { return text.empty() ? "(empty)" : "`" + Cell(text) + "`"; }

std::string CodeList(const std::vector<std::string>& names)
{
  // Names keep the order of their first appearance and repeats are dropped: on, off, on gives
  // `on`, `off`. The search through the earlier names is linear, which suits the short lists it
  // gets.
  std::string out;
  std::vector<std::string> seen;
  for (const std::string& name : names)
  {
    bool again = false;
    for (const std::string& other : seen)
      again = again || other == name;
    if (again)
      continue;
    seen.push_back(name);
    out += (out.empty() ? "" : ", ") + ("`" + name + "`");
  }
  return out.empty() ? "none" : out;
}

// The editor's rows of a kind with every property at its default.
std::vector<CPropertyEntry> PropertyRows(CObject& object)
{
  // The mode and the target have to be set before Serialize runs, since the object describes its
  // properties to the serializer instead of loading or saving them. The rows are returned as a
  // copy because the serializer ends with this function.
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &object;
  object.Serialize(serializer);
  return serializer.m_lProperties;
}

// Both the link in the summary table and the anchor above a kind's section come from here, so the
// two cannot drift apart.
std::string Anchor(const char* type) { return std::string("kind-") + type; }

// A table of the rows, with the row types of the level files.
template <typename T>
std::string RowTable(T& item)
{
  // Works for a type with a Serialize method whose address fits m_pTargetObject. Unlike the table
  // of the object kinds, this one does not mark hidden rows.
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &item;
  item.Serialize(serializer);
  std::string out = "| key | type | default |\n|---|---|---|\n";
  for (const CPropertyEntry& row : serializer.m_lProperties)
    out += "| `" + Cell(row.m_sKey) + "` | " + Cell(TypeText(row)) + " | " + Code(row.m_sDefault) + " |\n";
  return out;
}
} // namespace

bool SpliceReference(std::string& page, const char* name, const std::string& body)
{
  size_t start = 0, end = 0;
  if (!FindPart(page, name, start, end))
    return false;
  // The body goes in as it is, and the end marker follows straight after it. It therefore has to
  // end with a line feed to leave that marker on its own line, as the texts of both makers here
  // do.
  page.replace(start, end - start, body);
  return true;
}

bool ExtractReference(const std::string& page, const char* name, std::string& body)
{
  size_t start = 0, end = 0;
  if (!FindPart(page, name, start, end))
    return false;
  // Gives back exactly what SpliceReference put in, so the result can be compared directly with
  // freshly made text. On failure the body is left as it was.
  body = page.substr(start, end - start);
  return true;
}

std::string MakeKindReference()
{
  // The definitions are set up before the first GetObjectDef below.
  InitObjectDefs(false);
  // Some kinds list other rows in the editor; the reference is of the game's.
  const bool editor = g_GameServices.m_bEditorEnabled;
  // The old value is put back just before the return at the end. A new early return from this
  // function would have to restore it as well.
  g_GameServices.m_bEditorEnabled = false;

  std::string out;
  out += "Made from the kind registry and the property serializer: every kind the level loader knows, "
         "in id order, with the rows the editor's sidebar lists for it. A property left at its default is not "
         "written to level.json. \"Alternative names\" are older type names the editor still reads.\n\n";
  out += "| id | type | editor name | shape |\n|---|---|---|---|\n";
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    out += "| " + std::to_string(kind) + " | [`" + def.m_pTypeName + "`](#" + Anchor(def.m_pTypeName) + ") | " +
           Cell(def.m_sDisplayName) + " | " + ShapeName(def.m_iShape) + " |\n";
  }
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    // The explicit anchor keeps the table's links independent of the way a Markdown viewer forms
    // ids from headings.
    out += "\n<a id=\"" + Anchor(def.m_pTypeName) + "\"></a>\n### " + def.m_pTypeName + "\n\n";
    out += "Kind " + std::to_string(kind) + ", \"" + def.m_sDisplayName + "\" in the editor; " + ShapeName(def.m_iShape) +
           "; placed in " + LevelTypes(def.m_iLevelTypes) + " levels.";
    std::vector<std::string> alternatives;
    // Empty names are skipped here, and CodeList drops the second name when both are the same.
    for (const std::string& alt : {def.m_sAltName1, def.m_sAltName2})
    {
      if (!alt.empty())
        alternatives.push_back(alt);
    }
    if (!alternatives.empty())
      out += " Alternative names: " + CodeList(alternatives) + ".";
    out += "\n\n";
    // The object lives for one turn of the loop only. A kind without one keeps its heading and a
    // short notice, so its link in the summary table still leads somewhere.
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    if (!object)
    {
      out += "No object is made of this kind.\n";
      continue;
    }
    std::vector<std::string> inputs, outputs;
    object->ListInputs(inputs);
    object->ListOutputs(outputs);
    out += "- Inputs: " + CodeList(inputs) + "\n";
    out += "- Outputs: " + CodeList(outputs) + "\n";
    // Some inputs and outputs are made from the object's own script or
    // animation, so the default object above cannot list them.
    const bool scripted = dynamic_cast<CObject_Script*>(object.get()) != nullptr;
    // The casts also match classes derived from these, which then get the same note.
    const bool animated = dynamic_cast<CObject_Special_Npc*>(object.get()) != nullptr ||
                          dynamic_cast<CObject_Gfx_AnimObject*>(object.get()) != nullptr;
    if (scripted)
      out += "- From its script: an input for each `function self.NAME()` it defines, an output for each "
             "`triggerOutput(\"NAME\")` it calls\n";
    if (animated)
      out += "- From its animation: an input `play_anim_ACTION` for each action (`set_anim_hold_ACTION` for an "
             "action named `hold_...` or `..._end`, which it then holds), an output `ondone_ACTION` for each "
             "action and `onmarker_MARKER` for each marker\n";
    if (!def.m_lNodeKinds.empty())
    {
      std::vector<std::string> nodes;
      // Node kinds that have no type name are left out of the list.
      for (int32_t node : def.m_lNodeKinds)
      {
        if (const char* type = GetObjectTypeName(node))
          nodes.push_back(type);
      }
      out += "- Joins the nodes: " + CodeList(nodes) + "\n";
    }
    out += "\n| property | type | default |\n|---|---|---|\n";
    for (const CPropertyEntry& row : PropertyRows(*object))
    {
      // Hidden properties stay in the table with a remark, since a level file can hold them even
      // though the sidebar does not show them.
      out += "| `" + Cell(row.m_sKey) + "` | " + Cell(TypeText(row));
      if (row.m_iFlags & kPropHidden)
        out += " (not in the sidebar)";
      out += " | " + Code(row.m_sDefault) + " |\n";
    }
  }
  g_GameServices.m_bEditorEnabled = editor;
  return out;
}

std::string MakeEffectReference()
{
  std::string out = "Made from the effect loader's own types: each emitter, process and render type of fx.json "
                    "with its keys, in the order the loader reads them, and their defaults. A key left at its "
                    "default may be left out.\n";
  out += "\n### Emitters\n\nAn emitter's \"type\" is one of these; its \"processes\" and \"renders\" are arrays "
         "of the objects below.\n";
  // The name tables and the factories are indexed by the same number, so both must keep the same
  // order. The factory's result is used unchecked: each number below the count has to yield an
  // object. The two loops below rest on the same rule.
  for (int32_t kind = 0; kind < kFxEmitKinds; ++kind)
  {
    std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kind);
    out += std::string("\n#### ") + kFxEmitterTypeNames[kind] + "\n\n" + RowTable(*emitter);
  }
  out += "\n### Processes\n\nA process's \"type\" is one of these.\n";
  for (int32_t type = 0; type < kFxProcessTypes; ++type)
  {
    std::shared_ptr<CFx_ProcessBase> process = CreateFxProcess(type);
    out += std::string("\n#### ") + kFxProcessTypeNames[type] + "\n\n" + RowTable(*process);
  }
  out += "\n### Renders\n\nA render's \"type\" is one of these.\n";
  for (int32_t type = 0; type < kFxRenderTypes; ++type)
  {
    std::shared_ptr<CFx_RenderBase> render = CreateFxRender(type);
    out += std::string("\n#### ") + kFxRenderTypeNames[type] + "\n\n" + RowTable(*render);
  }
  std::vector<std::string> shared = GameEffectNames();
  // std::unique removes equal neighbours only, so the names have to be sorted first.
  std::sort(shared.begin(), shared.end());
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  out += "\n### Shared effects\n\nThe effects the game itself plays, each in data/fx/NAME/fx.json as "
         "tools/make_effects writes it. A level's \"fx_system\" object, an effect property or a script can name "
         "any of them, as it can any other folder of data/fx/ with an fx.json (the sample levels' own, such as "
         "\"start_screen/leaf_fall\").\n\n";
  for (const std::string& name : shared)
    out += "- `" + name + "`\n";
  return out;
}

const std::vector<CReferencePart>& ReferenceParts()
{
  // Built on the first call and kept, so the returned reference stays valid. The script maker is
  // wrapped in a lambda because its two defaulted parameters do not fit the argument-free function
  // pointer of CReferencePart.
  static const std::vector<CReferencePart> s_Parts = {
    {"docs/levels.md", "kind reference", &MakeKindReference},
    {"docs/scripting.md", "script reference", []() { return MakeScriptReference(); }},
    {"docs/effects.md", "effect reference", &MakeEffectReference},
  };
  return s_Parts;
}
