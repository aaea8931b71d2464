// A client on one blocking loopback socket that can misbehave: send part of a head,
// never read, reset in the middle of an answer.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zav::testing_support {

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Response {
    unsigned status = 0;
    std::string body;
    bool keep_alive = false;
    std::string content_length;
};

// One client connection on a blocking socket. Reads give up after 15 s, so that a silent
// server fails a test instead of hanging it.
class Connection {
public:
    explicit Connection(std::uint16_t port) : Connection() { connect(port); }

    // A socket that is not connected yet.
    Connection() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{15, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }

    bool connect(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        connected_at_ = Clock::now();
        return connected_;
    }
    Connection(Connection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)),
          connected_(other.connected_),
          connected_at_(other.connected_at_),
          pending_(std::move(other.pending_)) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection() { close(); }

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    Clock::time_point connected_at() const { return connected_at_; }

    // False when the server has stopped taking bytes (closed or reset the connection).
    // Not const, though it changes no member: it changes the connection.
    bool send(std::string_view bytes) {  // NOLINT(readability-make-member-function-const)
        while (!bytes.empty()) {
            const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    // The next response, or nothing when the connection ended or failed before it was
    // complete. A HEAD request's response has no body to read.
    std::optional<Response> receive(bool head_request = false) {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::uint64_t{64} * 1024 * 1024);
        parser.skip(head_request);
        boost::system::error_code error;
        for (;;) {
            if (!pending_.empty()) {
                const std::size_t used = parser.put(boost::asio::buffer(pending_.data(), pending_.size()), error);
                pending_.erase(0, used);
                if (error == http::error::need_more) error = {};
                if (error) return std::nullopt;
                if (parser.is_done()) break;
                if (used > 0) continue;
            }
            char chunk[64 * 1024];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
        const auto& message = parser.get();
        return Response{message.result_int(), message.body(), message.keep_alive(),
                        std::string(message[http::field::content_length])};
    }

    // Waits up to `limit` for the server to end the connection (end of stream or reset)
    // and says whether it did; bytes that arrive first are kept for receive().
    bool closed_by_server_within(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return false;
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return true;
            if (count > 0) pending_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Ends the connection with a reset instead of an orderly close.
    void reset() {
        linger abort_on_close{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        close();
    }

    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    Clock::time_point connected_at_;
    std::string pending_;
};

// Requires the server to have closed every connection within `limit` and returns, for
// each, the seconds from its last byte sent (or its connect) to the close.
inline std::vector<double> wait_for_server_closes(std::vector<Connection>& connections,
                                                  const std::vector<Clock::time_point>& since,
                                                  Clock::duration limit) {
    std::vector<double> closed_after(connections.size(), -1);
    std::vector<pollfd> watched;
    watched.reserve(connections.size());
    for (const Connection& connection : connections) watched.push_back({connection.fd(), POLLIN, 0});
    const auto deadline = Clock::now() + limit;
    std::size_t open = connections.size();
    while (open > 0 && Clock::now() < deadline) {
        if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t count = ::recv(watched[i].fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count > 0) {
                ADD_FAILURE() << "the server sent " << count << " bytes to a connection that expected none";
            }
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
                closed_after[i] = seconds_between(since[i], now);
                watched[i].fd = -1;
                --open;
            }
        }
    }
    EXPECT_EQ(open, 0u) << "connections still open " << seconds_between(deadline - limit, Clock::now()) << " s on";
    return closed_after;
}

inline std::string get_request(std::string_view path, std::string_view method = "GET") {
    return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: localhost:8080\r\n\r\n";
}

}  // namespace zav::testing_support
