#pragma once
// Where per-user files live: this platform's counterpart of the "APPDATA" folder.

#include <string>

// $XDG_DATA_HOME, else $HOME/.local/share; "" when neither is usable (never
// the file-system root).
std::string Sys_AppDataPath();
// Creates a folder and its parents (mode 0755); true when it exists after.
bool Sys_CreateDirectories(const std::string& path);
