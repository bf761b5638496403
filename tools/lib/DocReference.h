#pragma once
// The generated parts of docs/: the object kinds with their properties (from
// the kind registry and the property rows of the serializer), the types of
// fx.json (from the effect loader's factories) and the script functions
// (from a level's own script set-up). tools/make_reference writes
// them into their pages between the marker lines; the reference test fails
// when a page's part differs from what the code makes now.

#include <cstddef>
#include <string>
#include <vector>

// The markers around a generated part: "<!-- generated NAME: ... -->" and
// "<!-- end of generated NAME -->", each on a line of its own.
std::string ReferenceBeginMarker(const char* name);
std::string ReferenceEndMarker(const char* name);

// The page with its part NAME replaced by the body; false (the page
// unchanged) when either marker is missing or they are out of order.
bool SpliceReference(std::string& page, const char* name, const std::string& body);
// The text between the markers, or false.
bool ExtractReference(const std::string& page, const char* name, std::string& body);

// Every object kind in id order: names, shape, level types, inputs,
// outputs and a table of its properties with their types and defaults.
std::string MakeKindReference();

// Every emitter, process and render type of fx.json with its keys, types
// and defaults.
std::string MakeEffectReference();

struct CScriptFunctionNote
{
  const char* m_pSignature; // "name(arguments)"
  const char* m_pDoes;
  const char* m_pResult;
  const char* m_pErrors;
};
// tools/lib/ScriptFunctionNotes.cpp.
const CScriptFunctionNote* ScriptFunctionNotes(size_t& count);

struct CScriptFunctionGroup
{
  std::string m_sTitle;
  std::vector<std::string> m_lNames; // in the notes' order, unknown ones after them by name
};
// The functions a level's script state offers beyond Lua's libraries, by
// the registration that adds them.
std::vector<CScriptFunctionGroup> ListScriptFunctions();
// What the sandbox leaves of Lua's libraries: "print", "string.find", ...
std::vector<std::string> ListScriptLibrary();

// The limits, the library, and every function with its note; a function
// without a note is listed with one saying so and named in `missing`, a
// note naming no function in `stale`.
std::string MakeScriptReference(std::vector<std::string>* missing = nullptr, std::vector<std::string>* stale = nullptr);

// The generated parts and the pages that hold them.
struct CReferencePart
{
  const char* m_pPage; // relative to the source tree
  const char* m_pName;
  std::string (*m_pfnMake)();
};
const std::vector<CReferencePart>& ReferenceParts();
