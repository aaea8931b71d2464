// The signals the server acts on, and the one thread they may reach.
#pragma once

#include <csignal>

namespace zav {

// SIGTERM stops the server gracefully, SIGINT and SIGQUIT at once; SIGHUP is taken and
// ignored.
inline constexpr int SERVER_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Blocks SERVER_SIGNALS in the calling thread, and so in every thread it starts from then
// on. Called on the GUI thread before any other thread exists, so that none of GTK's or
// WebKit's threads, nor the GUI thread's own system calls, ever sees one.
void block_server_signals();

// Unblocks SERVER_SIGNALS in the calling thread alone: the server's thread, the one that
// waits for them.
void unblock_server_signals();

// Blocks SERVER_SIGNALS in the calling thread and from then on takes each one that arrives
// and drops it, for the rest of the process's life: after the server has stopped, the
// thread that took them goes on doing so, and they keep changing nothing.
[[noreturn]] void discard_server_signals_for_good();

// While it lives, SERVER_SIGNALS are blocked in the calling thread; the previous mask
// comes back afterwards. Threads started meanwhile begin with them blocked.
class ServerSignalsBlocked {
public:
    ServerSignalsBlocked();
    ~ServerSignalsBlocked();
    ServerSignalsBlocked(const ServerSignalsBlocked&) = delete;
    ServerSignalsBlocked& operator=(const ServerSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace zav
