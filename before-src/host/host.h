// The demo host: a 320x200 window with a double-buffered GL context that turns
// a fogged cube while the player plays the embedded song. Plain functions over
// process-wide variables, all on the main thread.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>

// Set by OpenDemoWindow (main.cpp), read by the frame loop and the scene.
extern Display* demoDisplay;  // the X connection; every X and GLX call goes through it
extern Window demoWindow;     // the 320x200 window: target of the context and of the swaps
extern Atom wmDeleteWindow;   // the interned WM_DELETE_WINDOW atom, our only WM protocol

// Rotation angles in degrees, grown by the frame clock (frame_loop.cpp) and
// never reduced modulo 360.
extern float spinX;  // about the X axis, 50 degrees per second
extern float spinY;  // about the Y axis, 100 degrees per second

// main.cpp
void OpenDemoWindow(int argc, char** argv);
void SetUpRenderState();

// frame_loop.cpp
void StartClock();
[[noreturn]] void RunFrameLoop();
void HandleKey(KeySym keysym);
void SetProjection(int32_t width, int32_t height);
void RenderFrame();

// cube.cpp
void DrawScene();  // the drawing half of RenderFrame: clear, transform, cube, swap
void DrawCube();
