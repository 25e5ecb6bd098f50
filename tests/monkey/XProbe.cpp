// velk_xprobe: the few things the monkey driver asks of an X server that xdotool cannot do, all of
// them what a window manager does or asks, and the window manager itself.
//
//   velk_xprobe list PID        the top-level windows of that process on screen or minimised, bottom
//                               to top, one a line: "WID X Y WIDTH HEIGHT MINW MINH KIND STATE NAME"
//                               (KIND: normal, dialog, popup, tooltip or other; STATE: shown or
//                               iconic; NAME in UTF-8)
//   velk_xprobe ping WID [MS]   sends _NET_WM_PING and waits up to MS milliseconds (2000) for the
//                               answer: exit 0 answered, 1 no answer in time
//   velk_xprobe close WID       WM_DELETE_WINDOW, as a close button in a window frame sends it
//   velk_xprobe iconify WID     asks the window manager to minimise it, as a frame's button does
//   velk_xprobe restore WID     maps it again, as a task bar does
//   velk_xprobe activate WID    asks the window manager to bring it to the front with the focus
//   velk_xprobe focus           prints the window that has the input focus
//   velk_xprobe clipboard HEX   puts a text (UTF-8 bytes in hexadecimal, "-" for none) on the
//                               clipboard and the primary selection, as another program would (the
//                               window manager below owns them)
//   velk_xprobe serve           the commands above one a line on stdin, each answered by its output
//                               and a line "= STATUS" (one connection for a whole run)
//   velk_xprobe wm              a window manager without frames, until the server ends: maps what
//                               asks to be mapped and gives it the focus, carries out moves and
//                               resizes as asked, minimises on request (WM_CHANGE_STATE), keeps
//                               WM_STATE, keeps boxes (WM_TRANSIENT_FOR) above their window and
//                               gives them the focus, brings windows to the front on
//                               _NET_ACTIVE_WINDOW, and gives the focus to the topmost window when the
//                               focused one goes away
//
// Exit 2: the window is gone, 3: no X server, 4: wrong arguments.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool gBadWindow = false;

int OnXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadMatch || error->error_code == BadDrawable)
    gBadWindow = true;
  return 0;
}

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property of 32-bit items (CARDINAL, ATOM, WM_STATE...).
std::vector<unsigned long> LongProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::string Name(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, A(d, "_NET_WM_NAME"), 0, 1024, False, A(d, "UTF8_STRING"), &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 8)
    name.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return name;
}

const char* Kind(Display* d, Window w, bool overrideRedirect) {
  // The most particular of the types a window names (a menu also names the normal type).
  const std::vector<unsigned long> types = LongProperty(d, w, A(d, "_NET_WM_WINDOW_TYPE"));
  auto has = [&](const char* name) {
    for (unsigned long t : types)
      if (t == A(d, name)) return true;
    return false;
  };
  if (has("_NET_WM_WINDOW_TYPE_TOOLTIP")) return "tooltip";
  if (has("_NET_WM_WINDOW_TYPE_POPUP_MENU") || has("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
      has("_NET_WM_WINDOW_TYPE_COMBO") || has("_NET_WM_WINDOW_TYPE_MENU"))
    return "popup";
  if (has("_NET_WM_WINDOW_TYPE_DIALOG")) return "dialog";
  if (overrideRedirect) return "popup";
  if (has("_NET_WM_WINDOW_TYPE_NORMAL")) return "normal";
  return "other";
}

int List(Display* d, long pid) {
  Window root = DefaultRootWindow(d), parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 3;
  const Atom pidAtom = A(d, "_NET_WM_PID"), wmState = A(d, "WM_STATE");
  for (unsigned int i = 0; i < count; ++i) {
    const Window w = children[i];
    gBadWindow = false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || gBadWindow) continue;
    const std::vector<unsigned long> owner = LongProperty(d, w, pidAtom);
    if (owner.empty() || long(owner[0]) != pid) continue;
    const std::vector<unsigned long> state = LongProperty(d, w, wmState);
    const bool iconic = !state.empty() && state[0] == IconicState;
    if (attrs.map_state != IsViewable && !iconic) continue;
    XSizeHints hints{};
    long supplied = 0;
    int minW = 0, minH = 0;
    if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize)) {
      minW = hints.min_width;
      minH = hints.min_height;
    }
    std::printf("%lu %d %d %d %d %d %d %s %s %s\n", (unsigned long)w, attrs.x, attrs.y, attrs.width, attrs.height,
                minW, minH, Kind(d, w, attrs.override_redirect), attrs.map_state == IsViewable ? "shown" : "iconic",
                Name(d, w).c_str());
  }
  if (children) XFree(children);
  return 0;
}

void SendProtocol(Display* d, Window w, Atom protocol, Time stamp) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = A(d, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(protocol);
  e.xclient.data.l[1] = long(stamp);
  e.xclient.data.l[2] = long(w);
  XSendEvent(d, w, False, NoEventMask, &e);
}

int Ping(Display* d, Window w, int timeoutMs) {
  const Window root = DefaultRootWindow(d);
  // The answer goes to the root window for whoever listens to its structure changes (the toolkit
  // sends it with the structure mask, the standard names the substructure mask: both are heard).
  XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = A(d, "WM_PROTOCOLS"), ping = A(d, "_NET_WM_PING");
  const Time stamp = Time(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
  gBadWindow = false;
  SendProtocol(d, w, ping, stamp);
  XSync(d, False);
  if (gBadWindow) return 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == protocols && Atom(e.xclient.data.l[0]) == ping &&
          Time(e.xclient.data.l[1]) == stamp)
        return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, int(left.count()));
  }
  // No answer: tell a window that went away meanwhile from one that does not answer.
  XWindowAttributes attrs;
  gBadWindow = false;
  if (!XGetWindowAttributes(d, w, &attrs) || gBadWindow) return 2;
  return 1;
}

void SetWmState(Display* d, Window w, long state) {
  const Atom wmState = A(d, "WM_STATE");
  const long data[2] = {state, long(None)};
  XChangeProperty(d, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data), 2);
}

// ---------------------------------------------------------------------------------------------
// The window manager

bool Viewable(Display* d, Window w) {
  XWindowAttributes attrs;
  gBadWindow = false;
  return XGetWindowAttributes(d, w, &attrs) && !gBadWindow && attrs.map_state == IsViewable &&
         !attrs.override_redirect && attrs.c_class == InputOutput;
}

// Raises w and, above it, the windows that are transient for it (its boxes), as window managers keep
// them; returns the topmost of those shown, which is the one to get the focus (w itself without any).
Window RaiseWithTransients(Display* d, Window w) {
  XRaiseWindow(d, w);
  Window top = w;
  Window root = DefaultRootWindow(d), parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return top;
  for (unsigned int i = 0; i < count; ++i) {
    Window owner = None;
    gBadWindow = false;
    if (children[i] != w && XGetTransientForHint(d, children[i], &owner) && !gBadWindow && owner == w &&
        Viewable(d, children[i])) {
      XRaiseWindow(d, children[i]);
      top = children[i];
    }
  }
  if (children) XFree(children);
  return top;
}

void FocusTopmost(Display* d) {
  Window root = DefaultRootWindow(d), parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return;
  for (unsigned int i = count; i-- > 0;) {
    if (Viewable(d, children[i])) {
      gBadWindow = false;
      XSetInputFocus(d, children[i], RevertToPointerRoot, CurrentTime);
      break;
    }
  }
  if (children) XFree(children);
}

int WindowManager(Display* d) {
  const Window root = DefaultRootWindow(d);
  gBadWindow = false;
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask | PropertyChangeMask);
  XSync(d, False);
  if (gBadWindow) {
    std::fprintf(stderr, "velk_xprobe: another window manager runs\n");
    return 4;
  }
  const Atom changeState = A(d, "WM_CHANGE_STATE"), activate = A(d, "_NET_ACTIVE_WINDOW");
  // Programs ask for the focus through the window manager, which gives it to a window's box when it
  // has one.
  XChangeProperty(d, root, A(d, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&activate), 1);
  // The clipboard of "another program": the text `clipboard` leaves on the root window, offered as
  // CLIPBOARD and PRIMARY.
  const Atom clipProperty = A(d, "_VELK_CLIPBOARD"), clipboard = A(d, "CLIPBOARD"), targets = A(d, "TARGETS"),
             utf8 = A(d, "UTF8_STRING"), textAtom = A(d, "TEXT");
  const Window owner = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  std::string clipText;
  std::vector<Window> iconified;
  for (;;) {
    XEvent e;
    if (XNextEvent(d, &e) != 0) return 0;
    gBadWindow = false;
    switch (e.type) {
      case MapRequest: {
        const Window w = e.xmaprequest.window;
        SetWmState(d, w, NormalState);
        XMapWindow(d, w);
        XSetInputFocus(d, RaiseWithTransients(d, w), RevertToPointerRoot, CurrentTime);
        for (size_t i = 0; i < iconified.size(); ++i)
          if (iconified[i] == w) iconified.erase(iconified.begin() + long(i));
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = r.x;
        changes.y = r.y;
        changes.width = r.width;
        changes.height = r.height;
        changes.border_width = r.border_width;
        changes.sibling = r.above;
        changes.stack_mode = r.detail;
        XConfigureWindow(d, r.window, (unsigned)r.value_mask, &changes);
        // A window raised keeps its boxes above it.
        if ((r.value_mask & CWStackMode) && r.detail == Above && Viewable(d, r.window)) RaiseWithTransients(d, r.window);
        break;
      }
      case CirculateRequest:
        if (e.xcirculaterequest.place == PlaceOnTop) XRaiseWindow(d, e.xcirculaterequest.window);
        else XLowerWindow(d, e.xcirculaterequest.window);
        break;
      case ClientMessage:
        if (e.xclient.message_type == changeState && e.xclient.data.l[0] == IconicState) {
          const Window w = e.xclient.window;
          iconified.push_back(w);
          SetWmState(d, w, IconicState);
          XUnmapWindow(d, w);
        } else if (e.xclient.message_type == activate) {
          const Window w = e.xclient.window;
          if (Viewable(d, w)) XSetInputFocus(d, RaiseWithTransients(d, w), RevertToPointerRoot, CurrentTime);
        }
        break;
      case PropertyNotify:
        if (e.xproperty.atom == clipProperty && e.xproperty.state == PropertyNewValue) {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          clipText.clear();
          if (XGetWindowProperty(d, root, clipProperty, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                                 &after, &data) == Success && data)
            clipText.assign(reinterpret_cast<const char*>(data), count);
          if (data) XFree(data);
          XSetSelectionOwner(d, clipboard, owner, CurrentTime);
          XSetSelectionOwner(d, XA_PRIMARY, owner, CurrentTime);
        }
        break;
      case SelectionRequest: {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        const Atom property = r.property == None ? r.target : r.property;
        reply.xselection.property = property;
        if (r.target == targets) {
          const Atom offered[] = {targets, utf8, XA_STRING, textAtom};
          XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 4);
        } else if (r.target == utf8 || r.target == XA_STRING || r.target == textAtom) {
          XChangeProperty(d, r.requestor, property, r.target == XA_STRING ? XA_STRING : utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(clipText.data()), int(clipText.size()));
        } else {
          reply.xselection.property = None;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        break;
      }
      case UnmapNotify: {
        const Window w = e.xunmap.window;
        bool isIconified = false;
        for (Window i : iconified) isIconified = isIconified || i == w;
        // A window its program hides is withdrawn; one minimised stays iconic.
        if (!isIconified && e.xunmap.event == root && !e.xunmap.send_event) SetWmState(d, w, WithdrawnState);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == w || focus == None || focus == PointerRoot || focus == root) FocusTopmost(d);
        break;
      }
      case DestroyNotify: {
        const Window w = e.xdestroywindow.window;
        for (size_t i = 0; i < iconified.size(); ++i)
          if (iconified[i] == w) iconified.erase(iconified.begin() + long(i));
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == root) FocusTopmost(d);
        break;
      }
      default:
        break;
    }
    XFlush(d);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: velk_xprobe list PID | ping WID [MS] | close WID | iconify WID | restore WID | activate WID | focus | "
               "clipboard HEX | "
               "wm | serve\n");
  return 4;
}

// One command; its output on stdout; returns the exit status.
int Command(Display* d, const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  int rc = 0;
  if (command == "focus") {
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    std::printf("%lu\n", (unsigned long)w);
  } else if (args.size() < 2) {
    rc = Usage();
  } else if (command == "list") {
    rc = List(d, std::strtol(args[1].c_str(), nullptr, 10));
  } else {
    const Window w = Window(std::strtoul(args[1].c_str(), nullptr, 0));
    gBadWindow = false;
    if (command == "ping") {
      rc = Ping(d, w, args.size() > 2 ? std::atoi(args[2].c_str()) : 2000);
    } else if (command == "close") {
      SendProtocol(d, w, A(d, "WM_DELETE_WINDOW"), CurrentTime);
    } else if (command == "iconify") {
      // As a frame's minimise button asks the window manager.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = A(d, "WM_CHANGE_STATE");
      e.xclient.format = 32;
      e.xclient.data.l[0] = IconicState;
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (command == "activate") {
      // As a task bar or a click on the window asks the window manager (_NET_ACTIVE_WINDOW): the
      // window comes to the front with its boxes, and the topmost of them gets the focus.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = A(d, "_NET_ACTIVE_WINDOW");
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (command == "restore") {
      // As a task bar does: the window manager maps it again.
      XMapWindow(d, w);
    } else if (command == "clipboard") {
      // The argument is the text in hexadecimal (UTF-8 bytes, "-" for none): what another program
      // put on the clipboard; the window manager owns and serves it.
      std::string text;
      const std::string& hex = args[1];
      for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        text.push_back(char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
      const Atom clip = A(d, "_VELK_CLIPBOARD");
      XChangeProperty(d, DefaultRootWindow(d), clip, A(d, "UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    } else {
      rc = Usage();
    }
    XSync(d, False);
    if (rc == 0 && gBadWindow) rc = 2;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "velk_xprobe: cannot open the display\n");
    return 3;
  }
  XSetErrorHandler(OnXError);
  const std::string command = argv[1];
  int rc = 0;
  if (command == "wm") {
    rc = WindowManager(d);
  } else if (command == "serve") {
    // Commands one a line on stdin; after each one's output a line "= STATUS".
    for (std::string line; std::getline(std::cin, line);) {
      std::vector<std::string> args;
      std::istringstream words(line);
      for (std::string word; words >> word;) args.push_back(word);
      const int status = Command(d, args);
      std::printf("= %d\n", status);
      std::fflush(stdout);
    }
  } else {
    rc = Command(d, std::vector<std::string>(argv + 1, argv + argc));
  }
  XCloseDisplay(d);
  return rc;
}
