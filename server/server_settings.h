// The local server's fixed settings.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zav {

inline constexpr std::string_view LISTEN_ADDRESS = "127.3.6.9:3001";
inline constexpr int LISTEN_BACKLOG = 1024;
inline constexpr std::chrono::milliseconds REQUEST_HEAD_TIMEOUT{5000};
inline constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{5};
inline constexpr std::chrono::seconds GRACEFUL_STOP_LIMIT{30};
inline constexpr std::chrono::seconds CONNECTION_RECOUNT_INTERVAL{1};
// The largest request head and body the HTTP layer reads before answering with an error.
inline constexpr std::size_t REQUEST_HEAD_LIMIT = 8 * 1024;
inline constexpr std::size_t REQUEST_BODY_LIMIT = 1024 * 1024;

// The program always runs with the defaults; tests shrink the timings and pick other
// addresses so that they stay fast and independent.
struct ServerSettings {
    std::string listen_address{LISTEN_ADDRESS};
    std::chrono::milliseconds request_head_timeout{REQUEST_HEAD_TIMEOUT};
    std::chrono::milliseconds keep_alive_timeout{KEEP_ALIVE_TIMEOUT};
    std::chrono::milliseconds graceful_stop_limit{GRACEFUL_STOP_LIMIT};
    std::chrono::milliseconds connection_recount_interval{CONNECTION_RECOUNT_INTERVAL};
    // 0: one worker per CPU that the process may run on.
    unsigned worker_count = 0;
};

}  // namespace zav
