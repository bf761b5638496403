#pragma once
// STAND-IN for the pause menu and its option pages until the interface
// subsystem arrives: only the reset of the settings and save games that the
// start-up offers when F7 is held. The menus themselves come with it.

class CSystemBase;

// Deletes every file under "saves/" (program paths, so only inside the save
// root), then "saves/config.csv"; the number of files removed.
int ClearConfigAndSaves();
// ClearConfigAndSaves, then the message "Config and Save-games have been
// cleared. Please restart the game." and the end of the process with code 1.
[[noreturn]] void ResetConfigAndSaves(CSystemBase* system);
