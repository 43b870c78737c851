// x_probe: what the demo tests ask of the X server, one request per call.
//
//   x_probe find TITLE SECONDS        print the id of the mapped top-level window named TITLE
//   x_probe properties WINDOW         print name, icon name, size, WM protocols and command
//   x_probe picture WINDOW [FILE.ppm] sort the window's pixels into clear colour, fogged cube
//                                     and anything else; print counts and the cube's extent
//   x_probe resize WINDOW W H         ask the server for a new window size
//   x_probe key WINDOW KEYSYM [shift] send a key press (e.g. Escape, a, space)
//   x_probe button WINDOW             send a button press
//   x_probe message WINDOW ATOM       send a WM_PROTOCOLS client message whose first word is ATOM
//
// Exit status 0 on success, 1 when the request fails, 2 for bad usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Colour {
  double r, g, b;  // 0 to 255
};

// The frame is cleared to (0, 0.05, 0.2). The cube is opaque white blended
// towards the fog colour (0, 0.08, 0.2): colour = f * white + (1 - f) * fog,
// f = exp(-0.35 * d). Its surface lies between 5 - sqrt(3) and 5 + sqrt(3)
// units from the eye, so f runs from exp(-0.35 * 6.74) to exp(-0.35 * 3.27).
constexpr Colour clearColour = {0.0, 0.05 * 255, 0.2 * 255};
constexpr Colour fogColour = {0.0, 0.08 * 255, 0.2 * 255};
const double nearestFog = std::exp(-0.35 * (5.0 - std::sqrt(3.0)));
const double farthestFog = std::exp(-0.35 * (5.0 + std::sqrt(3.0)));
constexpr double tolerance = 2.5;  // 8-bit rounding and the renderer's fog precision

bool Near(double a, double b) { return std::fabs(a - b) <= tolerance; }

bool IsClearColour(const Colour& c) {
  return Near(c.r, clearColour.r) && Near(c.g, clearColour.g) && Near(c.b, clearColour.b);
}

// A cube pixel lies on the line from the fog colour to white, with f in range.
bool IsFoggedCube(const Colour& c) {
  double f = (c.r - fogColour.r) / (255.0 - fogColour.r);
  if (f < farthestFog - tolerance / 255 || f > nearestFog + tolerance / 255) return false;
  return Near(c.g, f * 255 + (1 - f) * fogColour.g) && Near(c.b, f * 255 + (1 - f) * fogColour.b);
}

[[noreturn]] void Usage() {
  std::fputs("usage: x_probe find|properties|picture|resize|key|button|message ...\n", stderr);
  std::exit(2);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "x_probe: %s\n", what);
  std::exit(1);
}

std::string WindowName(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return "";
  std::string text = name;
  XFree(name);
  return text;
}

Window FindWindow(Display* display, const char* title, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            WindowName(display, children[i]) == title)
          found = children[i];
      }
      if (children) XFree(children);
    }
    if (found) return found;
    usleep(50000);
  }
  Fail("no such window");
}

void PrintProperties(Display* display, Window window) {
  std::printf("name=%s\n", WindowName(display, window).c_str());
  char* iconName = nullptr;
  XGetIconName(display, window, &iconName);
  std::printf("icon-name=%s\n", iconName ? iconName : "");
  if (iconName) XFree(iconName);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  std::printf("size=%dx%d\n", attributes.width, attributes.height);
  Atom* protocols = nullptr;
  int count = 0;
  std::printf("protocols=");
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, protocols[i]);
      std::printf("%s%s", i ? " " : "", name);
      XFree(name);
    }
    XFree(protocols);
  }
  std::printf("\ncommand=");
  char** arguments = nullptr;
  int argumentCount = 0;
  if (XGetCommand(display, window, &arguments, &argumentCount)) {
    for (int i = 0; i < argumentCount; ++i) std::printf("%s%s", i ? "|" : "", arguments[i]);
    XFreeStringList(arguments);
  }
  std::printf("\n");
}

Colour PixelColour(XImage* image, int x, int y) {
  unsigned long pixel = XGetPixel(image, x, y);
  auto channel = [pixel](unsigned long mask) {
    int shift = __builtin_ctzl(mask);
    double top = double(mask >> shift);
    return double((pixel & mask) >> shift) * 255.0 / top;
  };
  return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

// Counts the pixels and measures where the cube lies from the window's
// middle: `reach`, the farthest cube pixel, and `hole`, the nearest pixel that
// is not cube. The digest tells two poses of the cube apart.
void DescribePicture(Display* display, Window window, const char* ppmPath) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) Fail("no window");
  int width = attributes.width, height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) Fail("XGetImage failed");
  FILE* ppm = ppmPath ? std::fopen(ppmPath, "wb") : nullptr;
  if (ppm) std::fprintf(ppm, "P6\n%d %d\n255\n", width, height);
  long clear = 0, cube = 0, other = 0;
  double reach = 0, hole = std::hypot(width, height);
  uint64_t digest = 1469598103934665603ull;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour c = PixelColour(image, x, y);
      if (ppm) {
        unsigned char rgb[3] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                static_cast<unsigned char>(c.b)};
        std::fwrite(rgb, 1, 3, ppm);
      }
      double distance = std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0);
      bool isCube = IsFoggedCube(c);
      if (isCube) {
        ++cube;
        reach = std::max(reach, distance);
        digest = (digest ^ (uint64_t(y) * 65536 + uint64_t(x) + (uint64_t(c.r) << 32))) * 1099511628211ull;
      } else {
        hole = std::min(hole, distance);
        ++(IsClearColour(c) ? clear : other);
      }
    }
  }
  if (ppm) std::fclose(ppm);
  XDestroyImage(image);
  std::printf("size=%dx%d\nclear=%ld\ncube=%ld\nother=%ld\n", width, height, clear, cube, other);
  std::printf("reach=%.1f\nhole=%.1f\ndigest=%016llx\n", reach, hole, static_cast<unsigned long long>(digest));
}

void SendKey(Display* display, Window window, const char* keysymName, bool shift) {
  KeySym keysym = XStringToKeysym(keysymName);
  if (keysym == NoSymbol) Fail("unknown keysym");
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, keysym);
  event.xkey.state = shift ? ShiftMask : 0;
  event.xkey.same_screen = True;
  if (!event.xkey.keycode) Fail("keysym has no keycode");
  XSendEvent(display, window, False, KeyPressMask, &event);
}

void SendButton(Display* display, Window window) {
  XEvent event{};
  event.xbutton.type = ButtonPress;
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.button = Button1;
  event.xbutton.x = event.xbutton.y = 10;
  event.xbutton.same_screen = True;
  XSendEvent(display, window, False, ButtonPressMask, &event);
}

// What a window manager sends when the user closes the window (with
// WM_DELETE_WINDOW as the atom), or any other protocol message.
void SendProtocolMessage(Display* display, Window window, const char* atomName) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, atomName, False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

// A window that has gone away is an answer, not a crash: one line, status 1.
int ReportError(Display* display, XErrorEvent* error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "x_probe: X error: %s\n", text);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  std::string request = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (!display) Fail("cannot open display");
  XSetErrorHandler(ReportError);
  if (request == "find") {
    if (argc != 4) Usage();
    std::printf("%lu\n", FindWindow(display, argv[2], std::atof(argv[3])));
    return 0;
  }
  Window window = std::strtoul(argv[2], nullptr, 0);
  if (request == "properties") {
    PrintProperties(display, window);
  } else if (request == "picture") {
    DescribePicture(display, window, argc > 3 ? argv[3] : nullptr);
  } else if (request == "resize" && argc == 5) {
    XResizeWindow(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (request == "key" && argc >= 4) {
    SendKey(display, window, argv[3], argc > 4 && !std::strcmp(argv[4], "shift"));
  } else if (request == "button") {
    SendButton(display, window);
  } else if (request == "message" && argc == 4) {
    SendProtocolMessage(display, window, argv[3]);
  } else {
    Usage();
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
