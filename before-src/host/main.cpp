// Program entry: opens the window and its GL context, sets the fixed render
// state, starts the embedded song and hands over to the frame loop.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "assets/embedded_song.h"
#include "host/host.h"
#include <modplayer/player.h>

Display* demoDisplay = nullptr;
Window demoWindow = 0;
Atom wmDeleteWindow = 0;

namespace {

int32_t fogModeIndex = 0;  // index into fogModes; nothing changes it, so fog is GL_EXP

// Not const: glXChooseVisual takes a non-const list. One bit per colour
// channel and a 12-bit depth buffer are the least that the scene needs.
int visualAttributes[] = {
    GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 12, GLX_DOUBLEBUFFER, None,
};
constexpr GLfloat lightAmbient[] = {0.5f, 0.5f, 0.6f, 1.0f};
constexpr GLfloat lightDiffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat lightPosition[] = {0.0f, 1.0f, 2.0f, 1.0f};  // homogeneous, w = 1
constexpr GLint fogModes[] = {GL_EXP, GL_EXP2, GL_LINEAR};
constexpr GLfloat fogColor[] = {0.0f, 0.08f, 0.2f, 1.0f};

constexpr char windowTitle[] = "by Tolvenor";
constexpr int windowWidth = 320;
constexpr int windowHeight = 200;
constexpr unsigned long windowValueMask = CWBorderPixel | CWEventMask | CWColormap;
constexpr long windowEventMask = KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask;
static_assert(windowValueMask == 0x2808 && windowEventMask == 0x28005);

// A start-up failure: one fixed line, nothing released, and status 0 like
// every other way out of the demo.
[[noreturn]] void FailStartUp(const char* message) {
  std::printf("%s", message);
  std::exit(0);
}

}  // namespace

void OpenDemoWindow(int argc, char** argv) {
  demoDisplay = XOpenDisplay(nullptr);
  if (!demoDisplay) FailStartUp("Could not open display!\n\r");
  if (!glXQueryExtension(demoDisplay, nullptr, nullptr)) FailStartUp("X server has no GLX extension.\n\r");
  XVisualInfo* visual = glXChooseVisual(demoDisplay, DefaultScreen(demoDisplay), visualAttributes);
  if (!visual) FailStartUp("No double buffering RGB visual with depth buffer available.\n\r");
  GLXContext context = glXCreateContext(demoDisplay, visual, nullptr, True);
  if (!context) FailStartUp("Could not create rendering context.\n\r");

  Window root = RootWindow(demoDisplay, visual->screen);
  XSetWindowAttributes attributes{};
  attributes.border_pixel = 0;
  attributes.event_mask = windowEventMask;
  attributes.colormap = XCreateColormap(demoDisplay, root, visual->visual, AllocNone);
  demoWindow = XCreateWindow(demoDisplay, root, 0, 0, windowWidth, windowHeight, 0, visual->depth, InputOutput,
                             visual->visual, windowValueMask, &attributes);
  XSetStandardProperties(demoDisplay, demoWindow, windowTitle, windowTitle, None, argv, argc, nullptr);
  // Without this protocol the window manager's close button would kill the
  // connection instead of asking us, and the music would not be stopped.
  wmDeleteWindow = XInternAtom(demoDisplay, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(demoDisplay, demoWindow, &wmDeleteWindow, 1);
  glXMakeCurrent(demoDisplay, demoWindow, context);
  XMapWindow(demoDisplay, demoWindow);
}

// The fixed GL state of the whole run. Lighting stays off and no texture is
// ever made, so the cube is plain white under exponential fog; the light and
// the texture switch are set all the same. The projection stays the identity
// until the first ConfigureNotify (see SetProjection).
void SetUpRenderState() {
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.05f, 0.2f, 1.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glLightfv(GL_LIGHT1, GL_AMBIENT, lightAmbient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT1, GL_POSITION, lightPosition);
  glEnable(GL_LIGHT1);
  glFogi(GL_FOG_MODE, fogModes[fogModeIndex]);
  glFogfv(GL_FOG_COLOR, fogColor);
  glFogf(GL_FOG_DENSITY, 0.35f);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
  glFogf(GL_FOG_START, 3.0f);  // start and end act only in GL_LINEAR mode
  glFogf(GL_FOG_END, 5.0f);
  glEnable(GL_FOG);
  StartClock();
}

int main(int argc, char** argv) {
  OpenDemoWindow(argc, argv);
  SetUpRenderState();
  // The player prints nothing when it cannot start, and neither do we.
  if (PlayModule(embeddedSong, embeddedSongSize, PLAY_FROM_MEMORY) == 0) std::exit(0);
  RunFrameLoop();
}
