/* A Weston module for the end-to-end tests under Weston's headless backend, which has no
 * input devices. It adds what a desktop session has and the tests need:
 *
 * - a seat with a keyboard and a pointer, so that programs find one (GTK's clipboard and
 *   focus handling expect it) and the focused window can own the clipboard;
 * - on SIGUSR1, a close request to every top-level window, as a user clicking a window's
 *   close button would send it (xdg_toplevel.close).
 *
 *   weston --backend=headless-backend.so --modules=/path/to/weston_e2e_seat.so
 */
#include <libweston/libweston.h>
#if __has_include(<libweston/desktop.h>)
#include <libweston/desktop.h> /* Weston 12 and later */
#else
#include <libweston-desktop/libweston-desktop.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <wayland-server-core.h>

/* Libweston exports these to its backends without installing their header. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor, const char* seat_name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
int weston_seat_init_pointer(struct weston_seat* seat);
void weston_seat_release(struct weston_seat* seat);

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]);

struct e2e_seat {
    struct weston_seat seat;
    struct wl_event_source* close_signal;
    struct wl_listener compositor_destroyed;
};

static int close_every_toplevel(int signal_number, void* data) {
    (void)signal_number;
    struct weston_compositor* compositor = data;
    struct weston_layer* layer;
    wl_list_for_each(layer, &compositor->layer_list, link) {
        struct weston_view* view;
        wl_list_for_each(view, &layer->view_list.link, layer_link.link) {
            if (weston_surface_is_desktop_surface(view->surface)) {
                weston_desktop_surface_close(weston_surface_get_desktop_surface(view->surface));
            }
        }
    }
    return 0;
}

static void on_compositor_destroyed(struct wl_listener* listener, void* data) {
    (void)data;
    struct e2e_seat* e2e = wl_container_of(listener, e2e, compositor_destroyed);
    wl_event_source_remove(e2e->close_signal);
    weston_seat_release(&e2e->seat);
    free(e2e);
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    struct e2e_seat* e2e = calloc(1, sizeof *e2e);
    if (e2e == NULL) return -1;
    weston_seat_init(&e2e->seat, compositor, "e2e");
    if (weston_seat_init_keyboard(&e2e->seat, NULL) < 0 || weston_seat_init_pointer(&e2e->seat) < 0) {
        weston_seat_release(&e2e->seat);
        free(e2e);
        return -1;
    }
    e2e->close_signal = wl_event_loop_add_signal(wl_display_get_event_loop(compositor->wl_display), SIGUSR1,
                                                 close_every_toplevel, compositor);
    e2e->compositor_destroyed.notify = on_compositor_destroyed;
    wl_signal_add(&compositor->destroy_signal, &e2e->compositor_destroyed);
    return 0;
}
