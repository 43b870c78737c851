// The frame loop: at most one X event per turn, then one frame; the frame
// clock that turns the cube; and the quit sequence.
#include <GL/gl.h>
#include <GL/glu.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <time.h>

#include <cstdlib>

#include "host/host.h"
#include <modplayer/player.h>

float spinX = 0.0f;
float spinY = 0.0f;

namespace {

time_t clockStartSec = 0;    // whole seconds of CLOCK_REALTIME at StartClock; scene time 0
double lastFrameTime = 0.0;  // scene time of the previous frame, in seconds

constexpr double spinYDegreesPerSecond = 100.0;
constexpr double spinXDegreesPerSecond = 50.0;
constexpr double fieldOfViewDegrees = 45.0;  // vertical
constexpr float nearPlane = 0.1f;            // passed widened to double, as 0.10000000149011612
constexpr double farPlane = 100.0;

// The music is stopped before the connection goes, so the device is closed
// and the playback thread has ended when the process does.
[[noreturn]] void Quit() {
  PlayModule(nullptr, 0, 0);
  XCloseDisplay(demoDisplay);  // also releases the context, window and colormap
  std::exit(0);
}

void HandleEvent(XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      SetProjection(event.xconfigure.width, event.xconfigure.height);
      break;
    case ClientMessage:
      // Only the first data word is compared, not the message type.
      if (static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow) Quit();
      break;
    case KeyPress:
      // Index 0 ignores Shift and the other modifiers: Shift+Escape quits too.
      HandleKey(XLookupKeysym(&event.xkey, 0));
      break;
    default:  // exposures, button presses, map and other structure events
      break;
  }
}

}  // namespace

void StartClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  clockStartSec = now.tv_sec;  // the nanoseconds are dropped on purpose: t starts at the whole second
}

// A burst of events is worked off one per frame; frames follow each other
// with no sleep, paced by the buffer swap.
void RunFrameLoop() {
  for (;;) {
    if (XPending(demoDisplay) > 0) {
      XEvent event;
      XNextEvent(demoDisplay, &event);
      HandleEvent(event);
    }
    RenderFrame();
  }
}

void HandleKey(KeySym keysym) {
  if (keysym == XK_Escape) Quit();
}

void SetProjection(int32_t width, int32_t height) {
  if (height == 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fieldOfViewDegrees, static_cast<double>(width) / static_cast<double>(height),
                 static_cast<double>(nearPlane), farPlane);
  glMatrixMode(GL_MODELVIEW);  // RenderFrame reloads the modelview matrix every frame
}

// Timing half here, drawing half in DrawScene. The angles follow measured
// time, not frame counts; a backwards step of the clock turns the cube back.
void RenderFrame() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  double sceneTime = static_cast<double>(now.tv_sec - clockStartSec) + static_cast<double>(now.tv_nsec) * 1e-9;
  double timeStep = sceneTime - lastFrameTime;
  lastFrameTime = sceneTime;
  spinY = static_cast<float>(spinY + timeStep * spinYDegreesPerSecond);
  spinX = static_cast<float>(spinX + timeStep * spinXDegreesPerSecond);
  DrawScene();
}
