#pragma once
// Test and benchmark support only: brings the renderer up on a hidden window
// (offscreen when there is no display) with stand-in programs for the
// formats V, VT and VTC (pixel programs 0 and 1), so that draws can be
// checked before the shader compiler layer exists.

struct SysWindow;
class CImageD3D;

// The renderer is up once per process (again after a Shutdown); the first
// call fixes the display size. False when no GL device could be made.
bool EnsureTestRenderer(int width = 64, int height = 32);
SysWindow* TestWindow();
// Display 0's image: the swap chain's back buffer.
CImageD3D& TestDisplayImage();
// Fills the vertex-program slots V, VT, VTC and pixel-program slots 0 and 1.
bool InstallTestPrograms();
