#include "shell/startup.h"

#include <gtk/gtk.h>
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

#include "common/fatal.h"
#include "server/asset_server.h"
#include "server/open_file_limit.h"
#include "server/server_signals.h"
#include "shell/application_id.h"
#include "shell/close_handler.h"
#include "shell/main_window.h"
#include "shell/running_instance.h"
#include "shell/standard_descriptors.h"
#include "shell/web_engine_environment.h"
#include "shell/web_process_sandbox.h"

namespace zav {
namespace {

constexpr const char* DISCONNECTED = "the server thread ended without sending (channel disconnected)";

}  // namespace

void server_thread_main(OneShotSender<ServerHandle> handle_sender, OneShotSender<std::uint16_t> port_sender) {
    // The senders outlive the fatal report below, so that the GUI thread's report of the
    // disconnection always comes second.
    run_thread_body([&] {
        unblock_server_signals();
        auto loop = std::make_shared<boost::asio::io_context>(1);  // the server's private loop
        std::error_code result = run_asset_server(loop, port_sender, handle_sender);
        loop.reset();
        if (result) fatal_error("expected the local server to run", describe_error(result));
    });
    // The server has ended, the GUI thread has what it was sent (or sees the disconnection);
    // the signals are still this thread's alone, to take and ignore.
    { auto release = std::move(handle_sender); }
    { auto release = std::move(port_sender); }
    discard_server_signals_for_good();
}

int run_desktop_client(const char* program_name) {
    // First, before anything can write: a write to a closed pipe or connection (even the
    // fatal line, to a standard error whose reader has gone) must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    mark_gui_thread();  // opens nothing; lets a failure below end the process with 101
    // While this is the only thread: the environment is not safe to change later, and
    // every thread started from here on inherits the blocked signals; the server's own
    // thread alone takes them back.
    prepare_sandbox_environment();
    apply_web_engine_environment();
    block_server_signals();
    // Before anything else opens a file, so that no file can take a standard number.
    reopen_closed_standard_descriptors();
    raise_open_file_limit();  // before the server sizes its connection cap by it
    // Each line reaches its reader at once, whatever standard output is connected to.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Read before GTK takes them out of the environment; handed on to a running instance.
    const LaunchActivation launch = read_launch_activation();

    // The program name only: every command-line argument, GTK's own too, is ignored. The
    // name GTK goes by is the application id, which the desktop knows the window by.
    adopt_application_id_as_program_name();
    int argc = 1;
    char* arguments[] = {const_cast<char*>(program_name), nullptr};
    char** argv = arguments;
    if (!gtk_init_check(&argc, &argv)) fatal_error("expected GTK to initialise", "Failed to initialize GTK");
    adopt_application_id_as_window_class();

    // A launch while an instance runs brings that window to the front first; it then
    // fails below on the taken address, as it always has.
    GObjectRef<GDBusConnection> session_bus = ask_running_instance_to_present(launch);

    auto [handle_sender, handle_receiver] = OneShotChannel::create<ServerHandle>();
    auto [port_sender, port_receiver] = OneShotChannel::create<std::uint16_t>();

    try {
        std::thread(server_thread_main, std::move(handle_sender), std::move(port_sender)).detach();
    } catch (const std::system_error& error) {
        fatal_error("failed to spawn thread", describe_error(error.code()));
    }

    std::optional<std::uint16_t> port = port_receiver.receive();
    if (!port) fatal_error("expected the server's port", DISCONNECTED);
    std::optional<ServerHandle> server = handle_receiver.receive();
    if (!server) fatal_error("expected the server handle", DISCONNECTED);

    {
        MainWindow main = build_main_window(*port);
        RunningInstanceName instance_name(session_bus.get(), main.window.get());

        connect_close_handler(main.window.get(), std::move(*server));

        gtk_main();
    }  // screen, settings, content manager, web context, window are released here, in that order

    // The receivers go port first, then handle; the server thread is never joined.
    { auto release = std::move(port_receiver); }
    { auto release = std::move(handle_receiver); }
    std::fflush(stdout);
    return 0;
}

}  // namespace zav
