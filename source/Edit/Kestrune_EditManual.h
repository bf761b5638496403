#pragma once
// The editor's exchange files for edits in the desktop's text editor: an
// object's properties as "name=value" lines, and a script object's script.
// The editor writes them into the working folder and reads them back when
// the game window regains the focus.

#include <cstdint>
#include <string>

class CObject;
class CStringTable;

constexpr char kManualEditFile[] = "kestruneedit.txt";
constexpr char kScriptEditFile[] = "kestruneeditscript.txt";
// A script file the outside editor still holds is tried this often, 10 ms apart.
constexpr int kScriptReadTries = 10;
constexpr int kScriptReadRetryMs = 10;

// The properties file's text of an object: its string and int32 JSON
// members, then every property row (a row replaces a member of its name),
// each line ended by CR LF.
std::string FormatManualEditText(CObject& object);

// The file's modification time in nanoseconds since the epoch; 0 when it
// cannot be read.
int64_t GetManualEditFileTime(const char* path);

// Applies the exchange lines to one object through its JSON form: a property
// row takes its line's value when that value is not empty and differs from
// the line as written (a name that was not written counts as changed). The
// value is typed by the row's kind: integer kinds by their leading integer,
// the float kind by its leading number, checkboxes as 0 or 1, the rest as
// text. Whether any row took a value.
bool ApplyManualEditLines(CObject& object, const CStringTable& lines, const CStringTable& written);

// Opens the file with the desktop's associated program, not waited for.
void OpenWithDesktop(const char* path);
