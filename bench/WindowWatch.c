// A small X client for the window benchmarks.
//
//   WindowWatch map TITLE TIMEOUT_MS PROGRAM [ARGS...]
//       starts PROGRAM and prints the milliseconds from its start until a top-level window titled TITLE
//       is mapped and viewable, then its pid ("<ms> <pid>"); the program keeps running. Exit status 1 on a
//       timeout.
//   WindowWatch close TITLE
//       asks every top-level window titled TITLE to close, as a window manager does (WM_DELETE_WINDOW).
//
// It needs no window manager, and works under one that reparents the windows into frames of its own: it
// watches the root window's children (SubstructureNotify) and every window made there (StructureNotify), so
// a window's map is seen whatever its parent is by then; the window counts once it and its frame are
// viewable.

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (double)time.tv_sec * 1e3 + (double)time.tv_nsec / 1e6;
}

// Whether `window` carries `title` as its EWMH or ICCCM name.
static int titled(Display* display, Window window, const char* title) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    int match = 0;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &value) == Success &&
        value) {
        match = strcmp((const char*)value, title) == 0;
        XFree(value);
        if (match)
            return 1;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

static int mapState(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) ? attributes.map_state : IsUnmapped;
}

// Errors about windows that went away between an event and our look at them are no concern here.
static int ignoreErrors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

// Adds `window` to the list unless it is there or the list is full.
static void remember(Window* list, int* count, Window window) {
    for (int index = 0; index < *count; ++index) {
        if (list[index] == window)
            return;
    }
    if (*count < 64)
        list[(*count)++] = window;
}

static int mapCommand(Display* display, const char* title, int timeoutMs, char** program) {
    Window root = DefaultRootWindow(display);
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        close(ConnectionNumber(display));
        execvp(program[0], program);
        _exit(127);
    }

    // The windows titled TITLE that have mapped; the first of them that is viewable is the answer.
    Window mapped[64];
    int mappedCount = 0;
    struct pollfd poller = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
                // Followed wherever a window manager puts it; one that mapped before this took effect is
                // taken as it is.
                const Window created = event.xcreatewindow.window;
                XSelectInput(display, created, StructureNotifyMask);
                if (mapState(display, created) != IsUnmapped && titled(display, created, title))
                    remember(mapped, &mappedCount, created);
            } else if (event.type == MapNotify && !event.xmap.override_redirect &&
                       titled(display, event.xmap.window, title)) {
                remember(mapped, &mappedCount, event.xmap.window);
            } else if (event.type != MapNotify) {
                continue;
            }
            // A map of the window or of its frame may be the one that makes it viewable.
            for (int index = 0; index < mappedCount; ++index) {
                if (mapState(display, mapped[index]) == IsViewable) {
                    printf("%.1f %d\n", nowMs() - start, (int)pid);
                    fflush(stdout);
                    return 0;
                }
            }
        }
        const int left = (int)(start + timeoutMs - nowMs());
        if (left <= 0)
            break;
        poll(&poller, 1, left);
    }
    fprintf(stderr, "no window titled \"%s\" mapped within %d ms\n", title, timeoutMs);
    printf("- %d\n", (int)pid);
    return 1;
}

// Closes the windows titled TITLE among the descendants of `parent`, down to the clients inside a window
// manager's frames.
static int closeWindows(Display* display, Window parent, const char* title, Atom protocols, Atom deleteWindow,
                        int depth) {
    Window rootReturn, parentReturn, *children = NULL;
    unsigned int count = 0;
    int closed = 0;
    if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (titled(display, children[i], title)) {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++closed;
        } else if (depth > 0) {
            closed += closeWindows(display, children[i], title, protocols, deleteWindow, depth - 1);
        }
    }
    if (children)
        XFree(children);
    return closed;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s map TITLE TIMEOUT_MS PROGRAM [ARGS...] | close TITLE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    int status = 2;
    if (strcmp(argv[1], "map") == 0 && argc >= 5) {
        status = mapCommand(display, argv[2], atoi(argv[3]), argv + 4);
    } else if (strcmp(argv[1], "close") == 0) {
        Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetErrorHandler(ignoreErrors);
        status = closeWindows(display, DefaultRootWindow(display), argv[2], protocols, deleteWindow, 3) > 0
                     ? 0
                     : 1;
        XSync(display, False);
    }
    XCloseDisplay(display);
    return status;
}
