// The local server's fixed settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/fixed_address.h"
#include "server/connection_owner.h"

namespace zav {

inline constexpr int LISTEN_BACKLOG = 1024;
inline constexpr std::chrono::milliseconds REQUEST_HEAD_TIMEOUT{5000};
inline constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{5};
inline constexpr std::chrono::seconds GRACEFUL_STOP_LIMIT{30};
inline constexpr std::chrono::seconds CONNECTION_RECOUNT_INTERVAL{1};
// A client that does not take its answer in this time loses its connection.
inline constexpr std::chrono::seconds RESPONSE_WRITE_TIMEOUT{30};
// Connections open at once: at most half the open-file limit, so that the rest of the
// program (the window, the web view, the key files) always has descriptors left, and
// never more than this. Beyond the cap a new connection is closed at once. Only the
// user's own connections count (other users' are closed on accept), and the web view
// opens only a few to one host, so the cap only has to leave room for the user's own
// tools: a load generator at 128 connections fits twice.
inline constexpr std::size_t MAX_OPEN_CONNECTIONS = 256;
// The largest request head and body the HTTP layer reads before answering with an error.
inline constexpr std::size_t REQUEST_HEAD_LIMIT = std::size_t{8} * 1024;
inline constexpr std::size_t REQUEST_BODY_LIMIT = std::size_t{1024} * 1024;

// The program always runs with the defaults; tests shrink the timings and pick other
// addresses so that they stay fast and independent.
struct ServerSettings {
    std::string listen_address{LISTEN_ADDRESS};
    std::chrono::milliseconds request_head_timeout{REQUEST_HEAD_TIMEOUT};
    std::chrono::milliseconds keep_alive_timeout{KEEP_ALIVE_TIMEOUT};
    std::chrono::milliseconds graceful_stop_limit{GRACEFUL_STOP_LIMIT};
    std::chrono::milliseconds connection_recount_interval{CONNECTION_RECOUNT_INTERVAL};
    std::chrono::milliseconds response_write_timeout{RESPONSE_WRITE_TIMEOUT};
    // 0: the cap that the open-file limit gives when the server is created.
    std::size_t connection_limit = 0;
    // 0: one worker per CPU that the process may run on.
    unsigned worker_count = 0;
    // Where the owner of each connection may be looked up; the server probes them at its
    // start and refuses to start where none works.
    ConnectionOwnerSources owner_sources;
};

}  // namespace zav
