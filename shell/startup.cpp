#include "shell/startup.h"

#include <csignal>
#include <cstdio>
#include <system_error>

#include "common/error_description.h"
#include "common/fatal.h"
#include "compat/toolkit.h"
#include "server/asset_server_thread.h"
#include "server/open_file_limit.h"
#include "server/server_signals.h"
#include "shell/application_id.h"
#include "shell/close_handler.h"
#include "shell/main_window.h"
#include "shell/running_instance.h"
#include "shell/standard_descriptors.h"
#include "shell/startup_failure_notice.h"
#include "shell/web_process_sandbox.h"
#include "shell/web_view_settings.h"

namespace zav {
namespace {

constexpr const char* DISCONNECTED = "the server thread ended without sending (channel disconnected)";

}  // namespace

int run_desktop_client(const char* program_name, RemoteInspector remote_inspector) {
    // First, before anything can write: a write to a closed pipe or connection (even the
    // fatal line, to a standard error whose reader has gone) must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    mark_gui_thread();  // opens nothing; lets a failure below end the process with 101
    // While this is the only thread: the environment is not safe to change later, and
    // every thread started from here on inherits the blocked signals; the server's own
    // thread alone takes them back.
    prepare_sandbox_environment();
    apply_web_engine_environment(remote_inspector);
    choose_window_renderer();
    block_server_signals();
    // Before anything else opens a file, so that no file can take a standard number.
    reopen_closed_standard_descriptors();
    raise_open_file_limit();  // before the server sizes its connection cap by it
    // Each line reaches its reader at once, whatever standard output is connected to.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Kept before GTK took them out of the environment; handed on to a running instance.
    const LaunchActivation launch = launch_activation_at_start();

    // The program name only: every command-line argument, GTK's own too, is ignored. The
    // name GTK goes by is the application id, which the desktop knows the window by.
    adopt_application_id_as_program_name();
    if (!initialise_toolkit(program_name)) fatal_error("expected GTK to initialise", "Failed to initialize GTK");
    adopt_application_id_as_window_class();

    // A launch while an instance runs brings that window to the front first; it then
    // fails below on the taken address, as it always has, and the window says enough.
    RunningInstanceAnswer running_instance = ask_running_instance_to_present(launch);
    // From here on a failure to start is told to the desktop as well.
    StartupFailureNotices failure_notices(running_instance.presented
                                              ? GObjectRef<GDBusConnection>()
                                              : GObjectRef<GDBusConnection>::retain(running_instance.bus.get()));

    // The program's server thread reports a bind failure itself, before this thread learns
    // that no port comes; it then stays to take the signals for the process's life, and is
    // never joined.
    ServerThreadEnd end;
    end.on_result = [](const std::error_code& result) {
        if (!result) return;
        if (result == std::errc::address_in_use) note_startup_failure(StartupFailure::address_held);
        fatal_error("expected the local server to run", describe_error(result));
    };
    end.keeps_signals_for_good = true;
    AssetServerThread server = start_asset_server_thread(ServerSettings{}, std::move(end));
    if (!server.port) fatal_error("expected the server's port", DISCONNECTED);
    if (!server.handle) fatal_error("expected the server handle", DISCONNECTED);

    {
        MainWindow main = build_main_window(*server.port);
        failure_notices.end_on_first_commit(WEBKIT_WEB_VIEW(window_child(main.window.get())));
        RunningInstanceName instance_name(running_instance.bus.get(), main.window.get());

        connect_close_handler(main.window.get(), std::move(*server.handle));

        run_main_loop();
    }  // screen, settings, content manager, web engine, window are released here, in that order

    std::fflush(stdout);
    return 0;
}

}  // namespace zav
