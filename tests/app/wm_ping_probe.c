/* Acts as the window manager's ping: sends _NET_WM_PING to a window every 50 ms for a
 * while and reports how long the answers took, the worst first. A window whose event loop
 * is blocked answers late or not at all, which desktops take for a hung program.
 *
 *   cc -O2 -o wm_ping_probe tests/app/wm_ping_probe.c -lX11
 *   DISPLAY=:91 ./wm_ping_probe <window id> <seconds>
 *
 * Not part of the build: an acceptance check run by hand under Xvfb and a window manager.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <window id> <seconds>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const double seconds = atof(argv[2]);
  const Window root = DefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  /* The answer goes to the root window for clients that select structure events there
   * (Qt sends it with StructureNotify and SubstructureRedirect). */
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);

  const unsigned long first = 0x7f000000UL; /* apart from the window manager's own pings */
  unsigned long next = first, answered = 0, sent = 0;
  double sentAt[4096];
  double worst = 0, sum = 0;
  int late = 0;
  const double end = Now() + seconds * 1000.0;
  double nextSend = Now();
  while (Now() < end || answered < sent) {
    if (Now() >= nextSend && Now() < end && sent < 4096) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = (long)next;
      event.xclient.data.l[2] = (long)window;
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      sentAt[next - first] = Now();
      ++next;
      ++sent;
      nextSend += 50;
    }
    if (answered < sent && Now() - sentAt[answered] > 30000) {
      fprintf(stderr, "no answer for 30 s\n");
      return 1;
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display)) poll(&fd, 1, 5);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          (Atom)event.xclient.data.l[0] != ping)
        continue;
      const unsigned long stamp = (unsigned long)event.xclient.data.l[1];
      if (stamp < first || stamp >= next) continue;
      const double took = Now() - sentAt[stamp - first];
      ++answered;
      sum += took;
      if (took > worst) worst = took;
      if (took > 250) ++late;
    }
  }
  printf("pings %lu, answered %lu, worst %.1f ms, mean %.1f ms, over 250 ms: %d\n", sent,
         answered, worst, answered ? sum / answered : 0.0, late);
  XCloseDisplay(display);
  return late ? 1 : 0;
}
