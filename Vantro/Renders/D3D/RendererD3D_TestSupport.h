#pragma once
// Test and benchmark support only: brings the renderer up on a hidden window
// (offscreen when there is no display) with its built-in programs, compiled
// in a scratch working folder.

struct SysWindow;
class CImageD3D;

// The renderer is up once per process (again after a Shutdown); the first
// call fixes the display size. False when no GL device could be made.
bool EnsureTestRenderer(int width = 64, int height = 32);
SysWindow* TestWindow();
// Display 0's image: the swap chain's back buffer.
CImageD3D& TestDisplayImage();
