/* A stand-in for the desktop's notification service: owns org.freedesktop.Notifications on
 * the session bus that DBUS_SESSION_BUS_ADDRESS names, answers GetCapabilities (plain
 * bodies only) and GetServerInformation, and prints each Notify call it receives.
 *
 * Usage: notification_service
 * Standard output: "ready" once it owns the name; then per Notify call one line
 * "notify APP ICON SUMMARY BODY DESKTOP-ENTRY URGENCY", fields separated by tabs, with
 * "\\", tab and newline written as \\, \t and \n; per GetServerInformation call the line
 * "information" (a caller that sees it knows it has read every notice before). Ends on
 * SIGTERM or SIGINT.
 * Exit status: 0 ended, 1 the bus or the name could not be had. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

static const char INTROSPECTION[] =
    "<node>"
    "  <interface name='org.freedesktop.Notifications'>"
    "    <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "    <method name='GetServerInformation'>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "    </method>"
    "    <method name='Notify'>"
    "      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "      <arg type='u' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

static GMainLoop* loop;
static int status;
static guint32 last_id;

static void print_field(const char* text) {
    putchar('\t');
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '\\':
            fputs("\\\\", stdout);
            break;
        case '\t':
            fputs("\\t", stdout);
            break;
        case '\n':
            fputs("\\n", stdout);
            break;
        default:
            putchar(*c);
        }
    }
}

static void on_method_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer data) {
    (void)bus, (void)sender, (void)path, (void)interface, (void)data;
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        const gchar* capabilities[] = {"body", NULL};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        puts("information");
        fflush(stdout);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "stand-in", "zav-admin tests", "1", "1.2"));
    } else {
        const gchar* app = NULL;
        const gchar* icon = NULL;
        const gchar* summary = NULL;
        const gchar* body = NULL;
        const gchar* entry = "";
        guint32 replaces = 0;
        gint32 expires = 0;
        guchar urgency = 1;
        GVariant* actions = NULL;
        GVariant* hints = NULL;
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                      &hints, &expires);
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        g_variant_lookup(hints, "urgency", "y", &urgency);
        fputs("notify", stdout);
        print_field(app);
        print_field(icon);
        print_field(summary);
        print_field(body);
        print_field(entry);
        printf("\t%u\n", (unsigned)urgency);
        fflush(stdout);
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
    }
}

static const GDBusInterfaceVTable VTABLE = {on_method_call, NULL, NULL, {0}};

static void on_name_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)name, (void)data;
    puts("ready");
    fflush(stdout);
}

static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)data;
    fprintf(stderr, "notification_service: could not own %s\n", name);
    status = 1;
    g_main_loop_quit(loop);
}

static gboolean on_stop_signal(gpointer data) {
    (void)data;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

int main(void) {
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (bus == NULL) {
        fprintf(stderr, "notification_service: no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, NULL);
    if (g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &VTABLE,
                                          NULL, NULL, &error) == 0) {
        fprintf(stderr, "notification_service: %s\n", error->message);
        return 1;
    }
    loop = g_main_loop_new(NULL, FALSE);
    g_unix_signal_add(SIGTERM, on_stop_signal, NULL);
    g_unix_signal_add(SIGINT, on_stop_signal, NULL);
    g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                 on_name_acquired, on_name_lost, NULL, NULL);
    g_main_loop_run(loop);
    return status;
}
