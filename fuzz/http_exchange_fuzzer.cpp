// Raw bytes as everything a client sends on one connection, served by the server's own
// worker and session exactly as an accepted socket is; then what came back is checked.
//
// The connection is a socket pair driven on this thread: the whole input goes in at once
// (it fits the socket's buffer), the client then shuts down its sending side, and the
// session must answer and close without waiting for any timeout. Every complete request
// must be answered in order, as the asset handler and Beast's own parser say, and a
// malformed one with the HTTP layer's error status; nothing else may be sent.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/asset_request.h"
#include "server/server_settings.h"
#include "server/worker.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Rounds in a row in which nothing moved before the connection counts as hung.
constexpr int IDLE_ROUNDS_LIMIT = 64;

[[noreturn]] void broken(const char* what, unsigned expected = 0, unsigned got = 0) {
    std::fprintf(stderr, "http exchange fuzzer: %s (expected %u, got %u)\n", what, expected, got);
    std::abort();
}

// One request the server must answer, as the same parser with the same limits sees it.
struct Request {
    bool head = false;
    unsigned version = 11;
    bool keep_alive = true;
    std::string target;
};

struct ParsedInput {
    std::vector<Request> requests;
    // The HTTP layer's answer to a malformed request after the complete ones, if any.
    std::optional<unsigned> error_status;
};

unsigned error_status_for(const boost::system::error_code& error) {
    if (error == http::error::header_limit) return 431;
    if (error == http::error::body_limit) return 413;
    return 400;
}

// The bytes the client sent, read the way the session reads its socket once they have
// all arrived: each read takes what it asks for, as far as there is any. Beast applies
// the head limit to what a read has brought in, so the outcome of a head near the limit
// depends on how its bytes arrive; read this way, it arrives as the session sees it.
class SentBytes {
public:
    explicit SentBytes(std::string_view bytes) : rest_(bytes) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& error) {
        error = {};
        if (rest_.empty()) {
            error = asio::error::eof;
            return 0;
        }
        const std::size_t count = asio::buffer_copy(buffers, asio::buffer(rest_.data(), rest_.size()));
        rest_.remove_prefix(count);
        return count;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code error;
        const std::size_t count = read_some(buffers, error);
        if (error) throw boost::system::system_error(error);
        return count;
    }

private:
    std::string_view rest_;
};

// The requests the server must answer: Beast's own request parser with the server's
// limits, read through a buffer kept from one request to the next, as in the session.
ParsedInput parse_requests(std::string_view input) {
    ParsedInput parsed;
    SentBytes stream(input);
    boost::beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(zav::REQUEST_HEAD_LIMIT);
        parser.body_limit(zav::REQUEST_BODY_LIMIT);
        boost::system::error_code error;
        http::read(stream, buffer, parser, error);
        // The client went away between requests or in the middle of one: no answer.
        if (error == http::error::end_of_stream || error == http::error::partial_message) return parsed;
        if (error) {
            parsed.error_status = error_status_for(error);
            return parsed;
        }
        const auto& message = parser.get();
        Request request;
        request.head = message.method() == http::verb::head;
        request.version = message.version();
        request.keep_alive = message.keep_alive();
        request.target = std::string(message.target());
        const bool keep_alive = request.keep_alive;
        parsed.requests.push_back(std::move(request));
        if (!keep_alive) return parsed;  // the server closes after this answer
    }
}

struct Exchange {
    std::string output;  // everything the server sent until it closed the connection
    bool sent_at_once;   // the whole input was there before the session read any of it
};

// Serves one connection whose client sends `input` and then shuts down its sending side.
Exchange serve_one_connection(std::string_view input) {
    static const zav::ServerSettings settings;  // the program's own limits and timings

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) broken("no socket pair");
    const int client = ends[1];
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);

    std::string output;
    bool sent_at_once = false;
    {
        zav::Worker worker(settings);
        tcp::socket accepted(worker.context());
        accepted.assign(tcp::v4(), ends[0]);
        worker.serve(std::move(accepted), zav::ConnectionSlot{});  // no cap on a single connection

        std::size_t sent = 0;
        bool finished_sending = false;
        bool closed_by_server = false;
        for (int idle_rounds = 0; !closed_by_server;) {
            bool moved = false;
            if (sent < input.size()) {
                const ssize_t count = ::send(client, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
                if (count > 0) {
                    if (sent == 0) sent_at_once = static_cast<std::size_t>(count) == input.size();
                    sent += static_cast<std::size_t>(count);
                    moved = true;
                } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                    sent = input.size();  // the server has closed its end
                }
            }
            if (sent == input.size() && !finished_sending) {
                ::shutdown(client, SHUT_WR);
                finished_sending = true;
                moved = true;
            }
            if (worker.context().poll() > 0) moved = true;
            for (;;) {
                char chunk[64 * 1024];
                const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
                if (count > 0) {
                    output.append(chunk, static_cast<std::size_t>(count));
                    moved = true;
                    continue;
                }
                if (count == 0 || (errno != EAGAIN && errno != EINTR)) closed_by_server = true;
                break;
            }
            idle_rounds = moved ? 0 : idle_rounds + 1;
            if (idle_rounds > IDLE_ROUNDS_LIMIT) {
                broken("the server neither answers nor closes a connection whose client is done");
            }
        }
        // The session has ended; let its last handlers unwind before the worker goes.
        worker.stop_now({});
        worker.context().run();
    }
    ::close(client);
    return {std::move(output), sent_at_once || input.empty()};
}

void check_answers(const ParsedInput& parsed, std::string_view output) {
    const std::size_t expected_count = parsed.requests.size() + (parsed.error_status ? 1 : 0);

    for (std::size_t index = 0; index < expected_count; ++index) {
        const Request* request = index < parsed.requests.size() ? &parsed.requests[index] : nullptr;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        parser.eager(true);
        parser.skip(request && request->head);
        boost::system::error_code error;
        while (!parser.is_done()) {
            const std::size_t used = parser.put(asio::buffer(output.data(), output.size()), error);
            output.remove_prefix(used);
            if (error == http::error::need_more && used > 0) continue;
            if (error) broken("an answer is missing or malformed");
        }
        const auto& response = parser.get();

        if (!request) {
            if (response.result_int() != *parsed.error_status) {
                broken("the wrong error status", *parsed.error_status, response.result_int());
            }
            if (response.keep_alive()) broken("an error answer keeps the connection");
            continue;
        }
        const std::string_view path = zav::request_target_path(request->target);
        const zav::AssetResponse answer =
            path.starts_with('/') ? zav::handle_asset_request(path) : zav::AssetResponse{404, {}, {}};
        if (response.result_int() != answer.status) {
            broken("an answer out of order or wrong", answer.status, response.result_int());
        }
        if (response.version() != request->version) broken("an answer in another HTTP version");
        if (response.keep_alive() != request->keep_alive) broken("the wrong keep-alive answer");
        if (response[http::field::content_length] != std::to_string(answer.body.size())) {
            broken("the wrong content length");
        }
        if (!request->head && response.body() != answer.body) broken("the wrong body");
        if (response[http::field::content_type] != answer.content_type) broken("the wrong content type");
        if (response[http::field::date].empty()) broken("an answer without a date");
    }
    if (!output.empty()) broken("bytes after the last answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Exchange exchange = serve_one_connection(input);
    // Inputs too large for the socket's buffer arrive in pieces the parse below cannot
    // foresee; for them only the sanitizers and the hang check count.
    if (exchange.sent_at_once) check_answers(parse_requests(input), exchange.output);
    return 0;
}
