// The main window: a top-level GTK window whose only child is the web view.
#pragma once

#include "compat/toolkit.h"
#include "compat/web_engine.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "common/gobject_ref.h"

namespace zav {

inline constexpr const char* WINDOW_TITLE = "ZAV Admin";
inline constexpr const char* WINDOW_ICON_PATH = "/usr/share/icons/dulvin/zav.svg";
inline constexpr std::string_view WEB_EXTENSIONS_INITIALIZATION_DATA = "webkit";

// The references the GUI thread holds until the main loop has ended. Members are
// released in reverse order: screen, settings, content manager, web engine (its network
// session, then its web context), window.
struct MainWindow {
    GObjectRef<GtkWindow> window;
    WebEngine web_engine;
    GObjectRef<WebKitUserContentManager> content_manager;
    GObjectRef<WebKitSettings> settings;
    GObjectRef<ToolkitScreen> screen;
};

struct WindowSize {
    int width;
    int height;
};

// A quarter of the monitor's width, three quarters of its height (the height is divided
// before it is multiplied, in int arithmetic that truncates toward zero).
WindowSize window_size_for_monitor(const GdkRectangle& monitor);

// The address the web view loads for the server's port: PAGE_ORIGIN for LISTEN_PORT.
std::string page_address(std::uint16_t port);

// Gives the window the icon at `path` when a file is there; none, silently, when the
// path cannot be stat'ed; a fatal error when the file is there but does not load.
void apply_window_icon(GtkWindow* window, const char* path);

// Builds, sizes, centres and shows the main window whose web view loads the local
// server at `port`, and connects the page-message handler.
MainWindow build_main_window(std::uint16_t port);

}  // namespace zav
