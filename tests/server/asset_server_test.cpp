// The local server on real loopback sockets.
#include "server/asset_server.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/fatal.h"
#include "server/asset_request.h"
#include "server/asset_table.h"
#include "server/large_asset_bodies.h"
#include "tests/support/served_assets.h"
#include "tests/support/server_on_thread.h"

namespace zav {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::document;
using testing_support::ServerOnThread;

// Short timings, so that timeouts and stops can be observed quickly.
ServerSettings quick_settings() {
    ServerSettings settings;
    settings.listen_address = "127.0.0.1:0";
    settings.request_head_timeout = 300ms;
    settings.keep_alive_timeout = 300ms;
    settings.graceful_stop_limit = 10s;
    settings.connection_recount_interval = 100ms;
    settings.worker_count = 2;
    return settings;
}

struct Client {
    explicit Client(std::uint16_t port) : socket(context) {
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        timeval limit{10, 0};  // no test may hang on a silent server
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void send(std::string_view raw) { asio::write(socket, asio::buffer(raw)); }
    http::response<http::string_body> receive(bool head_request = false) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::uint64_t{16} * 1024 * 1024);
        parser.skip(head_request);
        http::read(socket, buffer, parser);
        return parser.release();
    }
    // True when the server closed the connection (EOF or reset) before sending anything.
    bool closed_by_server() {
        char byte;
        boost::system::error_code error;
        std::size_t n = socket.read_some(asio::buffer(&byte, 1), error);
        return n == 0 && (error == asio::error::eof || error == asio::error::connection_reset);
    }

    asio::io_context context;
    tcp::socket socket;
    boost::beast::flat_buffer buffer;
};

// What another server gets when it tries to take the address the way nearly every server
// does: SO_REUSEADDR, then bind and listen.
boost::system::error_code take_over_address(std::uint16_t port) {
    asio::io_context context;
    tcp::acceptor other(context);
    other.open(tcp::v4());
    other.set_option(tcp::acceptor::reuse_address(true));
    boost::system::error_code error;
    other.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
    if (!error) other.listen(16, error);
    return error;
}

TEST(AssetServer, AnswersAnyMethodOnAnyPathThatBeginsWithASlash) {
    ServerOnThread server(quick_settings());
    ASSERT_TRUE(server.port());
    for (std::string method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
        SCOPED_TRACE(method);
        Client client(*server.port());
        client.send(method +
                    " /?cache=no HTTP/1.1\r\nHost: x\r\nIf-None-Match: \"a\"\r\n"
                    "If-Modified-Since: Thu, 01 Jan 2026 00:00:00 GMT\r\nRange: bytes=0-1\r\n"
                    "Accept-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc");
        auto response = client.receive();
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(response.body(), document());
        EXPECT_EQ(response[http::field::content_type], "text/html");
        EXPECT_EQ(response[http::field::content_length], std::to_string(document().size()));
        EXPECT_FALSE(response[http::field::date].empty());
        for (auto field : {http::field::cache_control, http::field::etag, http::field::last_modified,
                           http::field::content_encoding, http::field::accept_ranges, http::field::server}) {
            EXPECT_EQ(response.count(field), 0u) << field;
        }
    }
}

TEST(AssetServer, AnswersNotFoundWithoutContentType) {
    ServerOnThread server(quick_settings());
    Client client(*server.port());
    client.send("GET /signin HTTP/1.1\r\nHost: x\r\n\r\n");
    auto response = client.receive();
    EXPECT_EQ(response.result_int(), 404);
    EXPECT_EQ(response.body(), "404 Not found");
    EXPECT_EQ(response.count(http::field::content_type), 0u);
}

TEST(AssetServer, TargetsWithoutALeadingSlashGetAnEmptyNotFound) {
    ServerOnThread server(quick_settings());
    Client client(*server.port());
    client.send("OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n");
    auto response = client.receive();
    EXPECT_EQ(response.result_int(), 404);
    EXPECT_TRUE(response.body().empty());

    // An absolute-form target is answered by its path.
    client.send("GET http://localhost:8080 HTTP/1.1\r\nHost: x\r\n\r\n");
    response = client.receive();
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), document());
}

TEST(AssetServer, SpeaksHttp10AndClosesAfterTheAnswer) {
    ServerOnThread server(quick_settings());
    Client client(*server.port());
    client.send("GET / HTTP/1.0\r\n\r\n");
    auto response = client.receive();
    EXPECT_EQ(response.version(), 10);
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), document());
    EXPECT_TRUE(client.closed_by_server());
}

TEST(AssetServer, AnswersPipelinedRequestsInOrderAndHeadWithoutABody) {
    ServerOnThread server(quick_settings());
    Client client(*server.port());
    client.send(
        "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
    auto head = client.receive(true);
    EXPECT_EQ(head.result_int(), 200);
    EXPECT_EQ(head[http::field::content_length], std::to_string(document().size()));
    EXPECT_EQ(client.receive().result_int(), 404);
    auto last = client.receive();
    EXPECT_EQ(last.result_int(), 200);
    EXPECT_EQ(last.body(), document());
}

// The entries that go out with sendfile, largest first.
std::vector<AssetEntry> large_entries() {
    std::vector<AssetEntry> large;
    for (const AssetEntry& entry : ASSET_TABLE) {
        if (entry.bytes.size() >= SENDFILE_MIN_BODY) large.push_back(entry);
    }
    std::sort(large.begin(), large.end(), [](auto& a, auto& b) { return a.bytes.size() > b.bytes.size(); });
    return large;
}

TEST(AssetServer, AnswersLargeEntriesWholeEvenToAClientThatReadsLate) {
    ServerOnThread server(quick_settings());
    std::vector<AssetEntry> large = large_entries();
    ASSERT_FALSE(large.empty());
    Client client(*server.port());
    // Several large answers at once fill the socket, so the server has to wait for room
    // in the middle of a body; a small one and a HEAD in between keep their own paths.
    std::string requests;
    for (int round = 0; round < 2; ++round) {
        for (const AssetEntry& entry : large)
            requests += "GET /" + std::string(entry.path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        requests += "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        requests += "HEAD /" + std::string(large[0].path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    client.send(requests);
    std::this_thread::sleep_for(200ms);
    for (int round = 0; round < 2; ++round) {
        for (const AssetEntry& entry : large) {
            auto response = client.receive();
            EXPECT_EQ(response.result_int(), 200) << entry.path;
            EXPECT_EQ(response[http::field::content_type], content_type_for(entry.path));
            EXPECT_TRUE(response.body() == entry.bytes)
                << entry.path << ": " << response.body().size() << " bytes";
        }
        EXPECT_EQ(client.receive().body(), document());
        auto head = client.receive(true);
        EXPECT_EQ(head[http::field::content_length], std::to_string(large[0].bytes.size()));
    }
}

TEST(AssetServer, RefusesAnOversizedHeadAndKeepsServingOthers) {
    ServerOnThread server(quick_settings());
    Client hostile(*server.port());
    // The server answers and closes once the head passes its limit, so the rest of this
    // write may fail; it is sent from a thread of its own while the answer is read here.
    const std::string oversized =
        "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(std::size_t{64} * 1024, 'a') + "\r\n\r\n";
    std::thread writer([&] {
        boost::system::error_code ignored;
        asio::write(hostile.socket, asio::buffer(oversized), ignored);
    });
    EXPECT_EQ(hostile.receive().result_int(), 431);
    writer.join();

    Client normal(*server.port());
    normal.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(normal.receive().result_int(), 200);
}

TEST(AssetServer, ClosesAConnectionThatSendsNoHeadInTime) {
    ServerOnThread server(quick_settings());
    Client silent(*server.port());
    EXPECT_TRUE(silent.closed_by_server());
}

TEST(AssetServer, BindFailureReturnsTheOperatingSystemErrorAndSendsNothing) {
    asio::io_context context;
    tcp::acceptor taken(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ServerSettings settings = quick_settings();
    settings.listen_address = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());

    ServerOnThread server(settings);
    EXPECT_FALSE(server.port());
    EXPECT_FALSE(server.handle());
    std::error_code error = server.result();
    EXPECT_EQ(error.value(), EADDRINUSE);
    EXPECT_EQ(error.category(), std::system_category());
}

TEST(AssetServer, AnAddressTextWithoutAnAddressCannotBeBound) {
    ServerSettings settings = quick_settings();
    settings.listen_address = "localhost:8080";  // numeric addresses only: no name lookup
    ServerOnThread server(settings);
    EXPECT_FALSE(server.port());
    EXPECT_EQ(server.result().message(), "Can not bind to address.");
}

TEST(AssetServer, ListensOnTheFixedAddressAndReportsItsPort) {
    ServerSettings settings = quick_settings();
    settings.listen_address = std::string(LISTEN_ADDRESS);
    ServerOnThread server(settings);
    ASSERT_TRUE(server.port());
    EXPECT_EQ(*server.port(), LISTEN_PORT);
}

// New threads get an impossible stack size by default for as long as this lives, so that
// every thread start fails the way it does when the system is out of threads or memory.
class ThreadStartsFail {
public:
    ThreadStartsFail() {
        EXPECT_EQ(::pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t impossible;
        ::pthread_attr_init(&impossible);
        EXPECT_EQ(::pthread_attr_setstacksize(&impossible, std::size_t{1} << 62), 0);
        EXPECT_EQ(::pthread_setattr_default_np(&impossible), 0);
        ::pthread_attr_destroy(&impossible);
    }
    ~ThreadStartsFail() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_{};
};

// A thread of the server's own that cannot be started fails the server's start with a
// diagnostic line, before the handle is sent.
TEST(AssetServer, AThreadThatCannotBeStartedFailsTheStartWithItsLine) {
    ServerSettings settings;
    settings.listen_address = "127.0.0.1:0";
    auto [port_sender, port_receiver] = OneShotChannel::create<std::uint16_t>();
    auto [handle_sender, handle_receiver] = OneShotChannel::create<ServerHandle>();

    // On this thread, as the server thread runs it: the fatal error ends the body.
    testing::internal::CaptureStderr();
    bool completed;
    {
        ThreadStartsFail no_new_threads;
        completed = run_thread_body([&settings, &port_sender, &handle_sender] {
            auto loop = std::make_shared<boost::asio::io_context>(1);
            run_asset_server(loop, port_sender, handle_sender, settings);
        });
    }
    {
        auto release = std::move(handle_sender);
    }
    const std::string diagnostic = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(completed);
    EXPECT_TRUE(port_receiver.receive().has_value());  // bound before the threads start
    EXPECT_FALSE(handle_receiver.receive().has_value()) << "a handle of a server without threads was sent";
    EXPECT_NE(diagnostic.find("failed to start the server's worker thread: os error 11 (EAGAIN)"),
              std::string::npos)
        << diagnostic;
}

TEST(ServerStop, GracefulStopWithoutConnectionsCompletesAtOnce) {
    ServerOnThread server(quick_settings());
    auto started = Clock::now();
    ASSERT_EQ(server.handle()->request_stop(true).wait_for(10s), std::future_status::ready);
    EXPECT_LT(Clock::now() - started, 2s);  // well short of the 10 s limit
    EXPECT_FALSE(server.result());
}

TEST(ServerStop, GracefulStopWaitsForAnIdleConnectionToBeClosedByKeepAlive) {
    ServerOnThread server(quick_settings());
    Client client(*server.port());
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(client.receive().result_int(), 200);

    auto started = Clock::now();
    auto completion = server.handle()->request_stop(true);
    EXPECT_EQ(completion.wait_for(100ms), std::future_status::timeout);  // the connection is still open
    ASSERT_EQ(completion.wait_for(10s), std::future_status::ready);
    EXPECT_LT(Clock::now() - started, 5s);  // keep-alive plus a recount, not the stop limit
    EXPECT_TRUE(client.closed_by_server());
}

TEST(ServerStop, GracefulStopClosesBusyConnectionsAtTheLimit) {
    ServerSettings settings = quick_settings();
    settings.keep_alive_timeout = 60s;  // the client below stays busy sending its next head
    settings.graceful_stop_limit = 700ms;
    ServerOnThread server(settings);
    Client busy(*server.port());
    busy.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(busy.receive().result_int(), 200);
    busy.send("GET / HTTP/1.1\r\n");

    auto started = Clock::now();
    ASSERT_EQ(server.handle()->request_stop(true).wait_for(20s), std::future_status::ready);
    auto took = Clock::now() - started;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(busy.closed_by_server());
}

TEST(ServerStop, GracefulStopClosesAConnectionStuckInTheMiddleOfALargeAnswer) {
    ServerSettings settings = quick_settings();
    settings.graceful_stop_limit = 700ms;
    ServerOnThread server(settings);
    std::string request = "GET /" + std::string(large_entries().at(0).path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    Client stuck(*server.port());
    std::string requests;
    for (int i = 0; i < 20; ++i) requests += request;
    stuck.send(requests);  // and never read: the server's write waits for room
    std::this_thread::sleep_for(200ms);

    auto started = Clock::now();
    ASSERT_EQ(server.handle()->request_stop(true).wait_for(20s), std::future_status::ready);
    auto took = Clock::now() - started;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 10s);
}

// Once stopped, the server answers nothing, but its address stays taken: no other
// process can start serving the page's origin in its place.
TEST(ServerStop, AfterAStopNothingIsAnsweredAndTheAddressStaysTaken) {
    for (bool graceful : {true, false}) {
        SCOPED_TRACE(graceful ? "graceful stop" : "immediate stop");
        ServerOnThread server(quick_settings());
        ASSERT_EQ(server.handle()->request_stop(graceful).wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(server.result());
        EXPECT_EQ(server.handle()->request_stop(true).wait_for(0s), std::future_status::ready);

        for (int attempt = 0; attempt < 3; ++attempt) {
            Client client(*server.port());
            client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            auto started = Clock::now();
            EXPECT_TRUE(client.closed_by_server());
            EXPECT_LT(Clock::now() - started, 2s);  // at once, not at some timeout
        }
        EXPECT_EQ(take_over_address(*server.port()), asio::error::address_in_use);
    }
}

TEST(AssetServer, ClosesNewConnectionsAtOnceBeyondItsCapAndServesAgainBelowIt) {
    ServerSettings settings = quick_settings();
    settings.keep_alive_timeout = 60s;
    settings.connection_limit = 3;
    ServerOnThread server(settings);
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Client>(*server.port()));
        held.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_EQ(held.back()->receive().result_int(), 200);
    }
    Client over_the_cap(*server.port());
    over_the_cap.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(over_the_cap.closed_by_server());

    // One of them leaves; once the server has seen it go, a new client is served.
    held.pop_back();
    bool served = false;
    for (auto deadline = Clock::now() + 5s; !served && Clock::now() < deadline;) {
        Client client(*server.port());
        client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        try {
            served = client.receive().result_int() == 200;
        } catch (const boost::system::system_error&) {
            // closed unanswered: the server has not seen the other connection go yet
        }
    }
    EXPECT_TRUE(served);
}

// Signals reach the server wherever they are delivered in the process; none of them
// ends the process, also after the server has stopped.
TEST(ServerSignals, EachStopSignalStopsTheServerGracefullyOrAtOnce) {
    const struct {
        int signal_number;
        const char* name;
        bool graceful;
    } kinds[] = {
        {SIGTERM, "SIGTERM", true},
        {SIGINT, "SIGINT", false},
        {SIGQUIT, "SIGQUIT", false},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ServerSettings settings = quick_settings();
        settings.keep_alive_timeout = 60s;  // the idle connection below stays open throughout
        ServerOnThread server(settings);
        Client idle(*server.port());
        idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_EQ(idle.receive().result_int(), 200);

        ::kill(::getpid(), kind.signal_number);
        // A graceful stop waits for the idle connection; an immediate one does not.
        EXPECT_EQ(server.finished_within(300ms), !kind.graceful);
        if (kind.graceful) {
            idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // still served while the stop waits
            EXPECT_EQ(idle.receive().result_int(), 200);
            idle.socket.close();
            EXPECT_TRUE(server.finished_within(5s));  // done once the connection has gone
        } else {
            EXPECT_TRUE(idle.closed_by_server());
        }
    }
}

TEST(ServerSignals, HupIsIgnoredAndNoSignalEndsTheProcess) {
    {
        ServerOnThread server(quick_settings());
        ::kill(::getpid(), SIGHUP);
        Client client(*server.port());
        client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(client.receive().result_int(), 200);  // still serving after SIGHUP
        EXPECT_FALSE(server.finished_within(300ms));
    }
    // kill() delivers a signal to the calling process before it returns: had any of
    // these its default action again, the test program would end here.
    for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) ::kill(::getpid(), signal_number);
    // With no server running, the signals wait in the run time's queue, and the next
    // server to run takes them: they stop this one at once, and no later test's.
    ServerOnThread next(quick_settings());
    EXPECT_TRUE(next.finished_within(5s));
}

}  // namespace
}  // namespace zav
