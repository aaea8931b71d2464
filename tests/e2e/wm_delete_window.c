/* Asks an X window to close the way a window manager does: a WM_PROTOCOLS client
 * message carrying WM_DELETE_WINDOW. (`xdotool windowclose` destroys the window
 * instead, which a program never gets to handle.)
 *
 * Usage: wm_delete_window WINDOW-ID     (decimal or 0x hex; uses $DISPLAY)
 * Exit status: 0 sent, 1 the window does not take WM_DELETE_WINDOW, 2 bad use or no display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int x_error;

static int on_x_error(Display* display, XErrorEvent* event) {
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    fprintf(stderr, "wm_delete_window: X error: %s\n", text);
    x_error = 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    char* end = NULL;
    unsigned long window = strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0) {
        fprintf(stderr, "wm_delete_window: bad window id \"%s\"\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "wm_delete_window: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(on_x_error);
    Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

    /* A window manager sends the message only to windows that ask for it. */
    Atom* protocols = NULL;
    int count = 0;
    int takes_delete = 0;
    if (XGetWMProtocols(display, (Window)window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) takes_delete |= protocols[i] == wm_delete_window;
        XFree(protocols);
    }
    if (x_error) {
        XCloseDisplay(display);
        return 2;
    }
    if (!takes_delete) {
        fprintf(stderr, "wm_delete_window: window 0x%lx does not take WM_DELETE_WINDOW\n", window);
        XCloseDisplay(display);
        return 1;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)wm_delete_window;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, (Window)window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return x_error ? 2 : 0;
}
