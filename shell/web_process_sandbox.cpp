#include "shell/web_process_sandbox.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "common/fatal.h"

namespace zav {
namespace {

// WebKit's own switch, and the marks of a snap by which WebKit leaves confinement to
// snapd. Neither applies to this program, which is not a snap and is always sandboxed.
constexpr const char* SANDBOX_OPT_OUTS[] = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "SNAP", "SNAP_NAME",
                                            "SNAP_REVISION"};

constexpr const char* SESSION_BUS_ADDRESS = "DBUS_SESSION_BUS_ADDRESS";

// The socket path of a D-Bus address of one "unix:path=..." entry (further keys such as
// a guid allowed), its escapes undone; nothing for any other address.
std::optional<std::string> single_unix_socket_path(std::string_view address) {
    constexpr std::string_view PREFIX = "unix:path=";
    if (!address.starts_with(PREFIX) || address.find(';') != std::string_view::npos) return std::nullopt;
    const std::string value(address.substr(PREFIX.size(), address.find(',') - PREFIX.size()));
    gchar* unescaped = g_uri_unescape_string(value.c_str(), nullptr);
    if (unescaped == nullptr) return std::nullopt;
    std::string path(unescaped);
    g_free(unescaped);
    return path;
}

std::string first_line(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

void prepare_sandbox_environment() {
    for (const char* name : SANDBOX_OPT_OUTS) g_unsetenv(name);
    if (const char* address = g_getenv(SESSION_BUS_ADDRESS)) {
        if (const std::optional<std::string> path = single_unix_socket_path(address);
            path && !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
            g_unsetenv(SESSION_BUS_ADDRESS);
        }
    }
}

std::optional<std::string> sandbox_failure(const char* bubblewrap_program) {
    const char* arguments[] = {bubblewrap_program, "--ro-bind", "/",    "/", "--proc", "/proc", "--dev", "/dev",
                               "--unshare-all",    "true",      nullptr};
    gchar* error_output = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    const gboolean spawned =
        g_spawn_sync(nullptr, const_cast<gchar**>(arguments), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                     nullptr, nullptr, &error_output, &wait_status, &error);
    std::optional<std::string> failure;
    if (!spawned) {
        failure = std::string(error != nullptr ? error->message : "it could not be started");
    } else if (!g_spawn_check_wait_status(wait_status, &error)) {
        const std::string said = first_line(error_output != nullptr ? error_output : "");
        failure = std::string(bubblewrap_program) + ": " + (error != nullptr ? error->message : "failed") +
                  (said.empty() ? "" : ": " + said);
    }
    g_free(error_output);
    if (error != nullptr) g_error_free(error);
    return failure;
}

void require_web_process_sandbox(WebKitWebContext* context) {
    if (const std::optional<std::string> failure = sandbox_failure(BUBBLEWRAP_PROGRAM)) {
        fatal_error("expected the web process sandbox (bubblewrap) to start", *failure);
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace zav
