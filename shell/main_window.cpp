#include "shell/main_window.h"

#include <sys/stat.h>

#include "bridge/script_bridge.h"
#include "common/fatal.h"
#include "common/fixed_address.h"
#include "shell/content_security_policy.h"
#include "shell/editing_context_menu.h"
#include "shell/navigation_policy.h"
#include "shell/network_proxy.h"
#include "shell/page_permissions.h"
#include "shell/web_process_recovery.h"
#include "shell/web_process_sandbox.h"
#include "shell/web_view_settings.h"
#include "shell/website_data.h"

#ifndef ZAV_WEB_EXTENSIONS_DIR
#error "ZAV_WEB_EXTENSIONS_DIR must name the program's own web-extension directory"
#endif

namespace zav {
namespace {

// The program ships no web extension; WebKit looks for them in a directory the program
// owns, never in one that depends on where the program was started.
constexpr const char* WEB_EXTENSIONS_DIRECTORY = ZAV_WEB_EXTENSIONS_DIR;

WebKitWebContext* require_view_context(WebKitWebView* web_view,
                                       std::source_location where = std::source_location::current()) {
    return require_present(webkit_web_view_get_context(web_view), "the web view's web context", where);
}

WebKitUserContentManager* require_view_content_manager(
    WebKitWebView* web_view, std::source_location where = std::source_location::current()) {
    return require_present(webkit_web_view_get_user_content_manager(web_view),
                           "the web view's user content manager", where);
}

}  // namespace

WindowSize window_size_for_monitor(const GdkRectangle& monitor) {
    return {.width = monitor.width / 4, .height = (monitor.height / 4) * 3};
}

std::string page_address(std::uint16_t port) { return std::string(PAGE_HOST_PREFIX) + std::to_string(port); }

void apply_window_icon(GtkWindow* window, const char* path) {
    struct stat status{};
    if (::stat(path, &status) != 0) return;
    GError* error = nullptr;
    if (!set_window_icon_from_file(window, path, &error) && error != nullptr) {
        std::string diagnostic = std::string(g_quark_to_string(error->domain)) + " error " +
                                 std::to_string(error->code) + ": " + error->message;
        g_error_free(error);
        fatal_error(std::string("expected the window icon ") + path + " to load", diagnostic);
    }
}

// The step order is deliberate (context set-up before the load, handlers before the main loop, size before
// showing).
MainWindow build_main_window(std::uint16_t port) {
    MainWindow main;

    main.window = GObjectRef<GtkWindow>::adopt(new_toplevel_window());

    // The program's own context and network session rather than WebKit's default ones: its
    // website data stays where it has always been although the program name is now the
    // application id.
    main.web_engine = make_web_engine();
    // Before anything is loaded: the page's own address never goes to a proxy.
    keep_page_away_from_proxies(main.web_engine.network_session.get());
    // Before the view exists, so that its first web process starts sandboxed already.
    require_web_process_sandbox(main.web_engine.web_context.get());

    main.content_manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());

    // The policy is fixed when the view is created: it holds for every page from the first.
    const std::string security_policy = default_content_security_policy();
    GObjectRef<WebKitWebView> web_view =
        make_web_view(main.web_engine, main.content_manager.get(), security_policy.c_str());
    apply_web_view_settings(web_view.get());
    // First among the view's handlers: a page committed in an unconfined web process ends
    // the program before anything else acts on it.
    require_confined_web_processes(web_view.get());

    GVariant* initialization_data = g_variant_ref_sink(g_variant_new_take_string(
        g_strndup(WEB_EXTENSIONS_INITIALIZATION_DATA.data(), WEB_EXTENSIONS_INITIALIZATION_DATA.size())));
    set_web_extensions_initialization_user_data(require_view_context(web_view.get()), initialization_data);
    g_variant_unref(initialization_data);

    set_web_extensions_directory(require_view_context(web_view.get()), WEB_EXTENSIONS_DIRECTORY);

    const std::string address = page_address(port);
    // Before the page is requested, so that no message can arrive unhandled. The page-message
    // connection holds a reference to the web view; it acts only for our own page, as committed.
    connect_script_bridge(require_view_content_manager(web_view.get()),
                          GObjectRef<WebKitWebView>::retain(web_view.get()), address);

    // Nothing but our own page, from the first load on, and the page back after a crash.
    restrict_navigation_to_origin(web_view.get(), address);
    deny_page_permissions(web_view.get());
    restrict_context_menu_and_downloads(web_view.get());
    reload_after_web_process_ends(main.window.get(), web_view.get(), address);

    webkit_web_view_load_uri(web_view.get(), address.c_str());

    set_window_child(main.window.get(), GTK_WIDGET(web_view.get()));
    centre_window_on_screen(main.window.get());

    main.settings = GObjectRef<WebKitSettings>::retain(
        require_present(webkit_web_view_get_settings(web_view.get()), "the web view's settings"));

    main.screen =
        GObjectRef<ToolkitScreen>::retain(require_present(default_toolkit_screen(), "the default screen"));
    GdkMonitor* monitor = require_present(first_monitor(main.screen.get()), "monitor 0 of the default screen");
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    WindowSize size = window_size_for_monitor(geometry);
    set_initial_window_size(main.window.get(), size.width, size.height);
    centre_window_on_screen(main.window.get());

    gtk_window_set_title(main.window.get(), WINDOW_TITLE);
    apply_window_icon(main.window.get(), WINDOW_ICON_PATH);

    show_window(main.window.get());
    return main;
}

}  // namespace zav
