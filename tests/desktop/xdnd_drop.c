/* Drops one file on the X window under a point of the screen, as a Linux file
 * manager does: the source side of the XDND protocol (version 5) with the
 * file as a text/uri-list. With --window, on that window, mapped or not, as
 * any program may. Exit 0 once the target has accepted and finished the
 * drop, 1 when it refused it or did not answer (within 10 seconds).
 *
 *   xdnd_drop X Y FILE
 *   xdnd_drop --window ID FILE */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Atom aware, enter, position, status, drop, finished, selection, uriList, copy;

/* Whether the window has the property, of whatever type; the version in it is not read. The call
   succeeds for a missing property too and then sets type to None, so the type decides. */
static int HasAware(Window w) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success) {
    return 0;
  }
  if (data != NULL) XFree(data);
  return type != None;
}

/* The window below the point that takes drops, walking down from the root. */
static Window TargetAt(int x, int y) {
  Window root = DefaultRootWindow(display), w = root, child = None, found = None;
  int cx, cy;
  /* Each step yields the child of w that holds the point, and None at the bottom. The walk goes on
     past a window that takes drops, so the innermost one wins. */
  while (XTranslateCoordinates(display, root, w, x, y, &cx, &cy, &child) && child != None) {
    w = child;
    if (HasAware(w)) found = w;
  }
  return found;
}

/* Format 32 data is passed as longs, also where a long has 64 bits. With an empty event mask the
   message goes to the client that created the window, whatever events it selected. */
static void Send(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: xdnd_drop X Y FILE | xdnd_drop --window ID FILE\n");
    return 2;
  }
  const int byWindow = strcmp(argv[1], "--window") == 0;
  int x = byWindow ? 0 : atoi(argv[1]), y = byWindow ? 0 : atoi(argv[2]);
  char uri[4096];
  snprintf(uri, sizeof uri, "file://%s\r\n", argv[3]);
  display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  aware = XInternAtom(display, "XdndAware", False);
  enter = XInternAtom(display, "XdndEnter", False);
  position = XInternAtom(display, "XdndPosition", False);
  status = XInternAtom(display, "XdndStatus", False);
  drop = XInternAtom(display, "XdndDrop", False);
  finished = XInternAtom(display, "XdndFinished", False);
  selection = XInternAtom(display, "XdndSelection", False);
  uriList = XInternAtom(display, "text/uri-list", False);
  copy = XInternAtom(display, "XdndActionCopy", False);

  Window target = None;
  if (byWindow) {
    /* Base 0 takes the ID in decimal or as hex with 0x. */
    target = (Window)strtoul(argv[2], NULL, 0);
    Window child;
    /* The position message carries root coordinates, so the point 1,1 inside the window is turned
       into those. */
    XTranslateCoordinates(display, target, DefaultRootWindow(display), 1, 1, &x, &y, &child);
  } else {
    target = TargetAt(x, y);
  }
  if (target == None) {
    fprintf(stderr, "xdnd_drop: no window takes drops at %d,%d\n", x, y);
    return 1;
  }
  /* Never mapped: it owns the selection and is the address for the target's answers. */
  const Window source =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  /* Has to come before the drop, since the target fetches the file's URI by asking the owner of
     this selection. */
  XSetSelectionOwner(display, selection, source, CurrentTime);
  /* The top byte of the second value is the protocol version, 5. Its lowest bit stays 0, which
     says that the types all fit in the three values after it. */
  Send(target, enter, (long)source, 5L << 24, (long)uriList, 0, 0);
  /* x sits in the upper 16 bits and y in the lower: 100,50 gives 6553650. */
  Send(target, position, (long)source, 0, ((long)x << 16) | y, CurrentTime, (long)copy);

  int accepted = 0, dropped = 0;
  const time_t until = time(NULL) + 10;
  while (time(NULL) < until) {
    /* XNextEvent would block past the deadline, so it is called only when an event is waiting. */
    if (!XPending(display)) {
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, NULL);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    /* Only the first status decides; after the drop is sent, further ones are passed over. */
    if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
      accepted = (event.xclient.data.l[1] & 1) != 0;
      if (!accepted) break;
      Send(target, drop, (long)source, 0, CurrentTime, 0, 0);
      dropped = 1;
    } else if (event.type == SelectionRequest) {
      XSelectionRequestEvent* request = &event.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request->requestor;
      reply.xselection.selection = request->selection;
      reply.xselection.target = request->target;
      reply.xselection.time = request->time;
      /* None tells the requestor that the conversion was refused; it stays so for every target but
         the URI list. */
      reply.xselection.property = None;
      if (request->target == uriList) {
        /* The data has to be in the property before the notify goes out, as the target reads it on
           that event. */
        XChangeProperty(display, request->requestor, request->property, uriList, 8, PropModeReplace,
                        (unsigned char*)uri, (int)strlen(uri));
        reply.xselection.property = request->property;
      }
      XSendEvent(display, request->requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      XCloseDisplay(display);
      return 0;
    }
  }
  /* accepted is also still 0 when no status came in time, so silence is reported as "refused". */
  fprintf(stderr, "xdnd_drop: the drop was %s\n", accepted ? "not finished" : "refused");
  XCloseDisplay(display);
  return 1;
}
