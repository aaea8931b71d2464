#include "shell/web_process_sandbox.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "compat/web_engine.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/error_description.h"
#include "common/fatal.h"
#include "common/signal_connection.h"
#include "shell/startup_failure_notice.h"

namespace zav {
namespace {

// What WebKit reads to launch its web process with less confinement, none of which
// applies to this program, which is not a snap and is always sandboxed: its own switch;
// the marks of a snap, by which it leaves confinement to snapd; its debugging permissions,
// which leave the web process in the program's process namespace, free to trace; the
// command prefixes and executable path of its developer builds; and another injected
// bundle than its own, which would run beside the page and read what the page holds.
constexpr const char* SANDBOX_OPT_OUTS[] = {
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
    "SNAP",
    "SNAP_NAME",
    "SNAP_REVISION",
    "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX",
    "WEB_PROCESS_CMD_PREFIX",
    "NETWORK_PROCESS_CMD_PREFIX",
    "WEBKIT_EXEC_PATH",
    "WEBKIT_INJECTED_BUNDLE_PATH",
};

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

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string command;
};

// Every process that /proc lists, with its parent and command name; one that ends while
// the list is read is left out.
std::vector<ProcessEntry> listed_processes() {
    std::vector<ProcessEntry> processes;
    DIR* directory = ::opendir("/proc");
    if (directory == nullptr) return processes;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size()) continue;
        std::ifstream stat_file("/proc/" + std::string(name) + "/stat");
        std::string line;
        if (!std::getline(stat_file, line)) continue;
        // "pid (command) state parent ...": the command may hold spaces and parentheses.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (!(rest >> state >> parent)) continue;
        processes.push_back({pid, parent, line.substr(open + 1, close - open - 1)});
    }
    ::closedir(directory);
    return processes;
}

// The processes started from `root`: its children, theirs, and so on. Each is taken once,
// so a list read while pids were reused cannot make it go round in circles.
std::vector<ProcessEntry> descendants_of(pid_t root) {
    const std::vector<ProcessEntry> processes = listed_processes();
    std::vector<bool> taken(processes.size(), false);
    std::vector<ProcessEntry> found;
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (taken[i] || processes[i].parent != parent) continue;
            taken[i] = true;
            found.push_back(processes[i]);
            parents.push_back(processes[i].pid);
        }
    }
    return found;
}

// A namespace as /proc/PID/ns/KIND names it: two processes share one when theirs name
// the same device and inode.
struct NamespaceId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const NamespaceId&) const = default;
};

// The namespaces a web process must not share with the program: its mounts (the home
// directory out of its sight) and its processes (no other process of the user's to look
// at, signal or trace).
struct ConfiningNamespace {
    const char* kind;  // as /proc/PID/ns/ names it
    const char* described;
};
constexpr ConfiningNamespace CONFINING_NAMESPACES[] = {{.kind = "mnt", .described = "mount namespace"},
                                                       {.kind = "pid", .described = "process namespace"}};
using NamespaceIds = std::array<NamespaceId, std::size(CONFINING_NAMESPACES)>;

// The namespace of `kind` of `process` (a pid, or "self") into `id`; 0, or the errno when
// it cannot be read.
int read_namespace(const std::string& process, const char* kind, NamespaceId& id) {
    struct stat status{};
    if (::stat(("/proc/" + process + "/ns/" + kind).c_str(), &status) != 0) return errno;
    id = {.device = status.st_dev, .inode = status.st_ino};
    return 0;
}

// What the namespaces of one web process say: it has ended meanwhile, or why it is not
// confined (it shares one of the program's, or one cannot be read), or neither.
struct WebProcessCheck {
    bool ended = false;
    std::optional<std::string> failure;
};

WebProcessCheck check_web_process(const std::string& pid, const NamespaceIds& own) {
    for (std::size_t i = 0; i < own.size(); ++i) {
        const ConfiningNamespace& kind = CONFINING_NAMESPACES[i];
        NamespaceId its;
        if (const int error = read_namespace(pid, kind.kind, its)) {
            if (error == ENOENT || error == ESRCH) return {.ended = true, .failure = std::nullopt};
            return {.ended = false,
                    .failure = "the " + std::string(kind.described) + " of web process " + pid +
                               " cannot be read: " + describe_errno(error)};
        }
        if (its == own[i]) {
            return {.ended = false,
                    .failure = "web process " + pid + " shares the program's " + kind.described +
                               ": WebKit started it outside its sandbox"};
        }
    }
    return {};
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (const std::optional<std::string> failure = unconfined_web_process()) {
        note_startup_failure(StartupFailure::web_process_unconfined, *failure);
        fatal_error("expected the web process to run in its sandbox", *failure);
    }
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
        note_startup_failure(StartupFailure::sandbox_unavailable, *failure);
        fatal_error("expected the web process sandbox (bubblewrap) to start", *failure);
    }
    enable_web_process_sandbox(context);
}

std::optional<std::string> unconfined_web_process() {
    NamespaceIds own;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (const int error = read_namespace("self", CONFINING_NAMESPACES[i].kind, own[i])) {
            return std::string("the program's own ") + CONFINING_NAMESPACES[i].described +
                   " cannot be read: " + describe_errno(error);
        }
    }
    int confined = 0;
    for (const ProcessEntry& process : descendants_of(::getpid())) {
        if (process.command != WEB_PROCESS_COMMAND) continue;
        const WebProcessCheck check = check_web_process(std::to_string(process.pid), own);
        if (check.failure) return check.failure;
        if (!check.ended) ++confined;
    }
    if (confined == 0) return std::string("no web process among the program's own processes");
    return std::nullopt;
}

void require_confined_web_processes(WebKitWebView* web_view) {
    require_handler_connected(g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr));
}

}  // namespace zav
