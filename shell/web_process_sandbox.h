// The web process runs in WebKit's bubblewrap sandbox, or the program does not start.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace zav {

// Where WebKit's launcher runs bubblewrap from (Debian's bubblewrap package puts it there).
inline constexpr const char* BUBBLEWRAP_PROGRAM = "/usr/bin/bwrap";

// Removes from the environment what would make WebKit start its web process outside the
// sandbox without a word (its own opt-out, the marks of a snap), and a session bus address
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

}  // namespace zav
