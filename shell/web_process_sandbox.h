// The web process runs in WebKit's bubblewrap sandbox, or the program does not start.
#pragma once

#include "compat/web_engine.h"

#include <optional>
#include <string>
#include <string_view>

namespace zav {

// Where WebKit's launcher runs bubblewrap from (Debian's bubblewrap package puts it there).
inline constexpr const char* BUBBLEWRAP_PROGRAM = "/usr/bin/bwrap";

// Removes from the environment what would make WebKit start its web process outside the
// sandbox or with a weaker one, without a word (its own opt-out, the marks of a snap, its
// debugging permissions, its developer builds' launch settings, another injected bundle
// than its own), and a session bus address
// that names a socket path that is not there: WebKit's sandbox would fail to start its
// D-Bus proxy for it and abort the program, where without it the program runs as without
// a bus. Call before the program starts threads of its own: it changes the environment.
void prepare_sandbox_environment();

// Why `bubblewrap_program` cannot set up a sandbox like the web process's here (a missing
// program, namespaces the kernel refuses), in one line; nothing when it can. The probe is
// the one WebKit itself runs inside a container: a read-only view of "/" with fresh proc
// and dev, every namespace unshared, running "true".
std::optional<std::string> sandbox_failure(const char* bubblewrap_program);

// Switches the sandbox on for `context` before its first web process starts; where the
// sandbox cannot start here, a fatal error instead. WebKit itself would end the process
// with an abort, or, inside a container, start the web process unconfined.
void require_web_process_sandbox(WebKitWebContext* context);

// WebKit's web process as the kernel names it: its file name cut to 15 bytes.
inline constexpr std::string_view WEB_PROCESS_COMMAND = "WebKitWebProces";

// Why the web processes among this process's descendants are not all confined, in one
// line: one shares this process's mount or process namespace (WebKit started it outside
// its sandbox, or with the sandbox's debugging permissions), one's namespace cannot be
// read, or there is none (something else started it); nothing when each has a mount and
// a process namespace of its own.
std::optional<std::string> unconfined_web_process();

// Checks unconfined_web_process each time `web_view` commits a page, the first one
// included; a fatal error when it finds one. WebKit decides again as it launches a web
// process whether to use its sandbox, and goes without it, with at most a warning,
// where it believes itself inside Flatpak or a container that bubblewrap does not work in.
void require_confined_web_processes(WebKitWebView* web_view);

}  // namespace zav
