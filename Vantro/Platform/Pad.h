#pragma once
// Pad layer: pad 0 read through SDL's game controller, in the XInput layout.

struct CPadReading;

// Fills the reading of pad `index`; m_bConnected is false without a pad.
void Sys_ReadPad(int index, CPadReading& out);
// Tells the desktop the display is in use while a pad is held. SDL already
// keeps the screen saver off while the game's window is open, so this only
// counts the requests.
void Sys_KeepDisplayAwake();
int Sys_KeepDisplayAwakeCount();
// Closes the open controller and the subsystem (tests, shut-down).
void Sys_ShutdownPads();
