#pragma once
// The program's file functions. They take program paths: relative,
// '/'-separated paths under data/, processed/, temp/ or saves/. One mapping
// turns a program path into the real path: content under data/ must be
// named in lower case, and saves/ moves into the per-user folder (the save
// root). While the store runs, files under saves/ other than
// "saves/config.csv" are entries of its remote storage instead.
//
// Every function refuses, with false and a log line, a program path that is
// absolute, holds a ".." segment (other than the export root's leading one)
// or is longer than 255 characters. The
// functions hold no state besides the save root, take no lock, and may be
// called from any thread; callers keep two threads off the same file.

#include <string>
#include <vector>

class CByteArray;

constexpr int kMaxProgramPath = 255;
// The art tools' export root beside the working folder: the one place above
// it that program paths may name (no ".." segment may follow it).
constexpr char kExportRoot[] = "../Graphics/";

// Set once during start-up, before other threads exist. False (and the root
// left as it was) for a root longer than 255 characters.
bool FileSetSaveRoot(const char* root);
const char* FileGetSaveRoot();

// The real path of a program path. A null path gives "". A mapped path that
// would not fit the 255 characters gives "" too, never a cut path.
char* FileMapPath(char (&destination)[256], const char* path);

// Whether the path goes to the store's remote storage.
bool FileIsRemote(const char* path);
// The refusal rule of the functions below; logs the refused path.
bool FileCheckProgramPath(const char* function, const char* path);

// A missing, empty or short file is a failure; on failure out is empty.
bool FileReadAll(const char* path, CByteArray& out);
// The text is untouched on failure.
bool FileReadText(const char* path, std::string& out);
// Writes a temporary file beside the target, syncs it and renames it over the
// target: a failed or cut-short write leaves the old file as it was, and a
// replaced file keeps its permissions. A temporary that a killed write of the
// same target left behind is removed.
bool FileWriteAll(const char* path, const void* bytes, int length);
bool FileRemove(const char* path);
// A destination whose folders are missing gets them and a second try.
bool FileCopy(const char* source, const char* destination);
// Every folder along the path, from the top down; the walk stops at an empty
// piece (a trailing or doubled '/'). False when a folder is missing its parent.
bool FileCreateDirectories(const char* path);

// Folder paths end with '/'. The lists are appended to, never cleared; names
// are bare and in name order (ASCII case ignored, as the design's platform
// listed them). Matching ignores ASCII case. False when the folder cannot be
// read or nothing at all matches.
// The folder's files matching "*" + filter; hidden (dot) files are skipped.
bool FileListFiles(const char* folder, std::vector<std::string>& out, const char* filter = nullptr);
// The sub-folders, without "." and "..".
bool FileListDirectories(const char* folder, std::vector<std::string>& out);
// The files of a tree as paths relative to the root.
bool FileListFilesRecursive(const char* root, const char* relative, std::vector<std::string>& out, const char* filter);
// Every folder under "processed/" + relative, as paths relative to
// "processed/"; each folder's sub-folders follow all of its siblings.
bool FileListProcessedDirectoriesRecursive(const char* relative, std::vector<std::string>& out);
// Deletes everything inside the folder, hidden entries too; the folder itself
// stays. Links inside are removed, never followed. Refuses the working folder
// ("", ".") and any folder that holds it or the save root. With the store
// running, "saves/" loses its remote entries too. False when anything stays.
bool FileRemoveTree(const char* folder);
// Removes, in the folder's tree, the temporaries that killed writes left
// behind (only our writer's names, only files no live write holds). The
// count removed; -1 when the folder cannot be opened. Ignores the store.
int FileRemoveStaleTemporaries(const char* folder);

// Whether the mapped path opens for reading (no store rule, no refusal log).
bool FileOpensForReading(const char* path);

// The working folder; "" when it cannot be read or is longer than 260 characters.
std::string FileGetCwd();

// Matches a name against a pattern of '*' and '?' (ASCII case ignored).
bool FileNameMatches(const char* pattern, const char* name);
