// vantrel-screen-watch window FIRST.png LAST.png
// vantrel-screen-watch popup FIRST.png LAST.png X Y
// vantrel-screen-watch place TITLE
// vantrel-screen-watch busy
// What the X display shows of one window, frame by frame, or where it stands,
// for the real-window suite. It sees the screen as a user does, whatever the
// program believes it drew.
//
// The first window of its kind that maps on the display named by DISPLAY is
// watched: "window", a top-level window; "popup", an override-redirect one
// (a menu), after a click of the first pointer button at X, Y on the screen,
// made through the X server as a user's hand makes it (WebKit's automation
// opens no pop-up of a select). It is grabbed from the screen as soon as it maps, and again after
// every change drawn into it (the X Damage extension reports each one), until
// standard input ends or the window goes.
//
// Prints "watching" once the display is watched (start the program after
// that line), "mapped WxH+X+Y" when the window maps (its size and its place
// on the screen), then a JSON line a grabbed frame: {"frame": N, "at": T,
// "light": S, "dark": S, "colour": "#rrggbb" or null}, where "at" is when the
// grab was asked for, in milliseconds since the epoch (the clock that
// Date.now() reads), "light" the share of pixels whose three channels are all
// 0xc0 or more, "dark" the share whose three are all 0x40 or less, and
// "colour" the one colour of a frame that has only one. Writes the first frame
// and the last one as PNG images. Exits 1 when no window of KIND mapped.
//
// Lines on standard input, meanwhile: "point X Y" moves the pointer to X, Y
// on the screen, as a user's hand does; "save FILE" writes the last frame
// grabbed so far as a PNG image and prints "saved FILE".
//
// "place" prints one JSON line and exits: the window manager's name (null
// without one), the work area ([x, y, width, height]: the window manager's, or
// the whole screen), and for each viewable window titled TITLE its frame (the
// top-level window that holds it, borders included: the window itself without
// a window manager) and its inner area, both on the screen:
// {"manager": "Openbox", "workarea": [...], "windows": [{"frame": [...], "inner": [...]}]}.
//
// "busy" keeps the X server busy, as a screen recorder does: it grabs the
// whole screen over and over until standard input ends. Prints "busy" once it
// has begun.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows from top to bottom, three bytes a pixel
  double at = 0;                  // milliseconds since the epoch
};

// A window may go between the event that names it and the request that
// reads it; that ends the watch, it does not end this program.
int x_failures = 0;
int note_x_failure(Display*, XErrorEvent*) {
  ++x_failures;
  return 0;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<std::uint8_t>(value * 255 / top);
}

std::optional<frame> grab(Display* display, Window window) {
  XWindowAttributes attributes{};
  const int failures = x_failures;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  // The frame's time: what the grab shows was on the screen at most one
  // round trip to the X server later.
  const std::chrono::duration<double, std::milli> since_epoch =
      std::chrono::system_clock::now().time_since_epoch();
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || x_failures != failures) return std::nullopt;
  frame shot{.width = image->width,
             .height = image->height,
             .rgb = std::vector<std::uint8_t>(static_cast<std::size_t>(image->width)
                                              * static_cast<std::size_t>(image->height) * 3),
             .at = since_epoch.count()};
  auto* out = shot.rgb.data();
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      *out++ = channel(pixel, image->red_mask);
      *out++ = channel(pixel, image->green_mask);
      *out++ = channel(pixel, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}

void report(int number, const frame& shot) {
  std::size_t light = 0, dark = 0;
  bool uniform = true;
  const auto* first = shot.rgb.data();
  const std::size_t pixels = shot.rgb.size() / 3;
  for (std::size_t i = 0; i < shot.rgb.size(); i += 3) {
    const auto* p = shot.rgb.data() + i;
    if (p[0] >= 0xc0 && p[1] >= 0xc0 && p[2] >= 0xc0) ++light;
    if (p[0] <= 0x40 && p[1] <= 0x40 && p[2] <= 0x40) ++dark;
    if (std::memcmp(p, first, 3) != 0) uniform = false;
  }
  char colour[16] = "null";
  if (uniform && pixels > 0) {
    std::snprintf(colour, sizeof colour, "\"#%02x%02x%02x\"", first[0], first[1], first[2]);
  }
  const double share = pixels > 0 ? 1.0 / static_cast<double>(pixels) : 0;
  std::printf("{\"frame\": %d, \"at\": %.1f, \"light\": %.4f, \"dark\": %.4f, \"colour\": %s}\n",
              number, shot.at, static_cast<double>(light) * share,
              static_cast<double>(dark) * share, colour);
  std::fflush(stdout);
}

bool save(const frame& shot, const char* file) {
  GdkPixbuf* image =
      gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width,
                               shot.height, shot.width * 3, nullptr, nullptr);
  GError* failure = nullptr;
  const bool saved = gdk_pixbuf_save(image, file, "png", &failure, nullptr) != FALSE;
  if (!saved) {
    std::fprintf(stderr, "vantrel-screen-watch: %s: %s\n", file, failure->message);
    g_error_free(failure);
  }
  g_object_unref(image);
  return saved;
}

// A window's property as Xlib hands it over: 8-bit items as text, 32-bit
// ones as longs; format 0 when the window has none or is gone.
struct property_value {
  int format = 0;
  std::string text;
  std::vector<long> numbers;
};

property_value read_property(Display* display, Window window, const char* name) {
  property_value value;
  Atom type = None;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         AnyPropertyType, &type, &value.format, &count, &left, &data)
          != Success
      || data == nullptr) {
    return {};
  }
  if (value.format == 8) value.text.assign(reinterpret_cast<const char*>(data), count);
  if (value.format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    value.numbers.assign(items, items + count);
  }
  XFree(data);
  return value;
}

std::optional<std::string> title_of(Display* display, Window window) {
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    auto value = read_property(display, window, name);
    if (value.format == 8) return std::move(value.text);
  }
  return std::nullopt;
}

// The viewable windows titled `title` at or below `window`.
void find_titled(Display* display, Window window, const std::string& title,
                 std::vector<Window>& found) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0
      || attributes.map_state != IsViewable) {
    return;
  }
  if (title_of(display, window) == title) {
    found.push_back(window);
    return;
  }
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) find_titled(display, children[i], title, found);
  if (children != nullptr) XFree(children);
}

std::string json_rect(long x, long y, long width, long height) {
  return "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) + ", "
         + std::to_string(height) + "]";
}

std::string json_text(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string quoted = "\"";
  for (const char c : *text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
  }
  return quoted + "\"";
}

int print_place(Display* display, const std::string& title) {
  const Window root = DefaultRootWindow(display);
  // One moment's picture: nothing moves or maps while it is read.
  XGrabServer(display);
  std::optional<std::string> manager;
  if (const auto check = read_property(display, root, "_NET_SUPPORTING_WM_CHECK").numbers;
      !check.empty()) {
    manager = title_of(display, static_cast<Window>(check[0]));
  }
  std::string workarea = json_rect(0, 0, DisplayWidth(display, DefaultScreen(display)),
                                   DisplayHeight(display, DefaultScreen(display)));
  const auto areas = read_property(display, root, "_NET_WORKAREA").numbers;
  const auto desktop = read_property(display, root, "_NET_CURRENT_DESKTOP").numbers;
  const auto first = static_cast<std::size_t>(desktop.empty() ? 0 : desktop[0]) * 4;
  if (areas.size() >= first + 4) {
    workarea = json_rect(areas[first], areas[first + 1], areas[first + 2], areas[first + 3]);
  }
  std::string windows;
  Window unused = None;
  Window* tops = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &unused, &unused, &tops, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      std::vector<Window> found;
      find_titled(display, tops[i], title, found);
      XWindowAttributes frame{};
      if (found.empty() || XGetWindowAttributes(display, tops[i], &frame) == 0) continue;
      for (const Window window : found) {
        XWindowAttributes inner{};
        int x = 0, y = 0;
        if (XGetWindowAttributes(display, window, &inner) == 0
            || XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &unused) == 0) {
          continue;
        }
        if (!windows.empty()) windows += ", ";
        windows += "{\"frame\": "
                   + json_rect(frame.x, frame.y, frame.width + 2 * frame.border_width,
                               frame.height + 2 * frame.border_width)
                   + ", \"inner\": " + json_rect(x, y, inner.width, inner.height) + "}";
      }
    }
    if (tops != nullptr) XFree(tops);
  }
  XUngrabServer(display);
  std::printf("{\"manager\": %s, \"workarea\": %s, \"windows\": [%s]}\n",
              json_text(manager).c_str(), workarea.c_str(), windows.c_str());
  XCloseDisplay(display);
  return 0;
}

int keep_busy(Display* display) {
  const Window root = DefaultRootWindow(display);
  const auto width = static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display)));
  const auto height = static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display)));
  std::printf("busy\n");
  std::fflush(stdout);
  for (;;) {
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (poll(&input, 1, 0) > 0) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    if (XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap)) {
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool place = argc == 3 && std::strcmp(argv[1], "place") == 0;
  const bool busy = argc == 2 && std::strcmp(argv[1], "busy") == 0;
  const bool popup = argc == 6 && std::strcmp(argv[1], "popup") == 0;
  if (!place && !busy && !popup && (argc != 4 || std::strcmp(argv[1], "window") != 0)) {
    std::fprintf(stderr,
                 "usage: vantrel-screen-watch window FIRST.png LAST.png\n"
                 "       vantrel-screen-watch popup FIRST.png LAST.png X Y\n"
                 "       vantrel-screen-watch place TITLE\n"
                 "       vantrel-screen-watch busy\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "vantrel-screen-watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(&note_x_failure);
  if (place) return print_place(display, argv[2]);
  if (busy) return keep_busy(display);
  int damage_event = 0, damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    std::fprintf(stderr, "vantrel-screen-watch: the display has no Damage extension\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  if (popup) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == 0) {
      std::fprintf(stderr, "vantrel-screen-watch: the display has no XTEST extension\n");
      return 1;
    }
    XTestFakeMotionEvent(display, -1, std::atoi(argv[4]), std::atoi(argv[5]), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  std::printf("watching\n");
  std::fflush(stdout);

  Window watched = None;
  Damage damage = None;
  std::optional<frame> first, last;
  int frames = 0;
  auto take = [&] {
    if (auto shot = grab(display, watched)) {
      report(frames++, *shot);
      if (!first) first = *shot;
      last = std::move(shot);
    }
  };

  std::string input;  // standard input's lines, the last one not yet whole
  bool watching = true;
  while (watching) {
    // Damage arrives in bursts: one grab after all that is already queued.
    bool changed = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && watched == None
          && (event.xmap.override_redirect != False) == popup) {
        watched = event.xmap.window;
        damage = XDamageCreate(display, watched, XDamageReportNonEmpty);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, watched, &attributes);
        int x = 0, y = 0;
        Window unused = None;
        XTranslateCoordinates(display, watched, DefaultRootWindow(display), 0, 0, &x, &y, &unused);
        std::printf("mapped %dx%d+%d+%d\n", attributes.width, attributes.height, x, y);
        take();
      } else if (event.type == damage_event + XDamageNotify && watched != None) {
        XDamageSubtract(display, damage, None, None);
        changed = true;
      } else if ((event.type == UnmapNotify && event.xunmap.window == watched)
                 || (event.type == DestroyNotify && event.xdestroywindow.window == watched)) {
        watching = false;
        changed = false;
        break;
      }
    }
    if (changed) take();
    if (!watching) break;
    // A grab reads the X server's replies, and with them the events sent
    // before them: those wait in Xlib's queue, where poll() cannot see them.
    if (XEventsQueued(display, QueuedAlready) > 0) continue;
    pollfd sources[] = {{.fd = ConnectionNumber(display), .events = POLLIN, .revents = 0},
                        {.fd = STDIN_FILENO, .events = POLLIN, .revents = 0}};
    if (poll(sources, 2, -1) < 0) break;
    if (sources[1].revents != 0) {
      char buffer[256];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0) {
        if (watched != None) take();
        watching = false;
        continue;
      }
      input.append(buffer, static_cast<std::size_t>(count));
      for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
        const std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "point %d %d", &x, &y) == 2) {
          XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
          XFlush(display);
        } else if (line.starts_with("save ") && last && save(*last, line.c_str() + 5)) {
          std::printf("saved %s\n", line.c_str() + 5);
          std::fflush(stdout);
        }
      }
    }
  }
  if (!first) {
    std::fprintf(stderr, "vantrel-screen-watch: no %s mapped\n", popup ? "popup" : "window");
    return 1;
  }
  const bool saved = save(*first, argv[2]) && save(*last, argv[3]);
  XCloseDisplay(display);
  return saved ? 0 : 1;
}
