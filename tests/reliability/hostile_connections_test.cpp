// The local server, with the program's own limits and timeouts, against clients that
// misbehave: heads that never end, idle crowds, oversized heads and bodies, long
// pipelines and resets in the middle of a response. None of them may stop the server,
// delay well-behaved clients or leave a connection behind.
//
// Each test prints its figures on a line that starts with "figures:".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/asset_table.h"
#include "server/server_settings.h"
#include "tests/support/blocking_connection.h"
#include "tests/support/served_assets.h"
#include "tests/support/server_on_thread.h"

namespace zav::reliability {
namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::Connection;
using testing_support::document;
using testing_support::get_request;
using testing_support::largest_entry_path;
using testing_support::program_settings_on_a_free_port;
using testing_support::Response;
using testing_support::seconds_between;
using testing_support::ServerOnThread;
using testing_support::wait_for_server_closes;

// Descriptors this process has open.
std::size_t open_descriptor_count() {
    // The iterator holds a descriptor of its own on /proc/self/fd while it runs, and that one is
    // listed too. Each count is therefore one higher than the number open outside this call, which
    // cancels out when two counts are compared.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Waits up to `limit` for the open descriptor count to come down to `expected`; returns
// the last count seen.
std::size_t descriptor_count_settling_at(std::size_t expected, Clock::duration limit = 3s) {
    const auto deadline = Clock::now() + limit;
    std::size_t count = open_descriptor_count();
    // A count already at or below `expected` returns at once. Running out of time is not reported
    // here: the higher count is returned, and the caller's own check fails with that number in its
    // message.
    while (count > expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        count = open_descriptor_count();
    }
    return count;
}

// Waits up to `limit` for the open descriptor count to reach `expected`; returns the last
// count seen.
std::size_t descriptor_count_reaching(std::size_t expected, Clock::duration limit = 3s) {
    const auto deadline = Clock::now() + limit;
    std::size_t count = open_descriptor_count();
    // Polling is needed because a client's connect can finish before the server has accepted it,
    // so the server's end may not have a descriptor yet.
    while (count < expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        count = open_descriptor_count();
    }
    return count;
}

// Holds seconds in this file's uses. The zero defaults are what an empty set of values yields.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// Takes the values by copy, so sorting them leaves the caller's vector in its original order.
Spread spread_of(std::vector<double> values) {
    // With no values the maximum is 0, which passes any upper bound. A test that depends on an
    // upper bound needs a check on the number of samples as well.
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values, not their mean: 100 values
    // give index 50, the 51st smallest.
    return {values.front(), values[values.size() / 2], values.back()};
}

// Flushed at once, so that the line is not left in a buffer if a later test ends the process.
void report(const std::string& line) {
    std::printf("figures: %s\n", line.c_str());
    std::fflush(stdout);
}

// A well-behaved client that fetches the document over and over on fresh connections
// while a test runs, and keeps how long each answer took.
class SteadyClient {
public:
    // The thread starts in the constructor's body, when every member is already initialized,
    // including those declared after the flag. It captures `this`, so the object has to stay where
    // it is; the atomic member already rules out copying and moving.
    explicit SteadyClient(std::uint16_t port) {
        thread_ = std::thread([this, port] {
            // The flag is looked at only between rounds, so finish() can take as long as the
            // request in progress plus the pause after it.
            while (!stop_) {
                const auto started = Clock::now();
                // The time measured covers connecting as well as the answer. The connection lives
                // until the end of the round, pause included, so this client takes up one of the
                // server's connections nearly all the time, but never two.
                Connection connection(port);
                bool answered = false;
                if (connection.connected() && connection.send(get_request("/"))) {
                    const auto response = connection.receive();
                    // A wrong status or a body that differs from the document counts as a failure,
                    // just as a missing answer does, and its time stays out of the latencies.
                    answered = response && response->status == 200 && response->body == document();
                }
                (answered ? latencies_ : failures_).push_back(seconds_between(started, Clock::now()));
                // The pause limits the client to about ten requests a second, so a run of 2 s
                // yields at most about 20 samples.
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~SteadyClient() { finish(); }

    // Has to be called before the results are read, because the join is what makes the thread's
    // writes to the vectors visible here. Calling it again does nothing more, so the destructor
    // can follow an explicit call.
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<double>& latencies() const { return latencies_; }
    std::size_t failures() const { return failures_.size(); }

private:
    // The one member both threads use while the client runs. The two vectors have no lock and
    // belong to the client's thread until it is joined.
    std::atomic<bool> stop_{false};
    std::vector<double> latencies_;
    std::vector<double> failures_;
    std::thread thread_;
};

// Well short of the 5 s request-head timeout: an answer this slow would mean that the
// steady client waited behind the hostile ones.
constexpr double PROMPT_ANSWER_S = 1.5;

TEST(HostileConnections, HeadsThatNeverEndAreClosedAtTheHeadTimeoutWhileOthersAreServed) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    // Read from the running server's settings, so the bounds below follow the configured timeout.
    const double timeout_s = std::chrono::duration<double>(server.settings().request_head_timeout).count();

    // Half of them send nothing at all; the other half start a head and then add one
    // byte every 250 ms, which must not extend the time they are given.
    constexpr std::size_t SILENT = 100;
    constexpr std::size_t TRICKLING = 100;
    SteadyClient steady(*server.port());
    // `slow` and `since` run in parallel: the same index means the same connection, with the
    // silent ones first. Neither may grow once the trickling thread has started, since that thread
    // walks `slow` without a lock.
    std::vector<Connection> slow;
    std::vector<Clock::time_point> since;
    for (std::size_t i = 0; i < SILENT + TRICKLING; ++i) {
        slow.emplace_back(*server.port());
        ASSERT_TRUE(slow.back().connected());
        since.push_back(slow.back().connected_at());
        // The empty line that would end the head is missing. The X bytes sent later only lengthen
        // the name of a next field, so the head stays incomplete however many arrive; at four a
        // second, a 5 s timeout allows about 20.
        if (i >= SILENT) slow.back().send("GET / HTTP/1.1\r\nHost: localhost:8080\r\n");
    }
    std::atomic<bool> trickling{true};
    // Nothing between here and the join may return early, as an ASSERT would: destroying a
    // std::thread that is still joinable terminates the process.
    std::thread trickler([&] {
        while (trickling) {
            // Results are ignored because sends start to fail as the server closes connections.
            // MSG_NOSIGNAL keeps such a send from raising SIGPIPE, and MSG_DONTWAIT keeps one full
            // socket from holding up the others.
            for (std::size_t i = SILENT; i < slow.size(); ++i) {
                ::send(slow[i].fd(), "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(250ms);
        }
    });

    const std::vector<double> closed_after = wait_for_server_closes(slow, since, 15s);
    trickling = false;
    trickler.join();
    steady.finish();

    // Splitting by position relies on the times being in the order of `slow`: the first 100 belong
    // to the silent connections, the rest to the trickling ones.
    const Spread silent = spread_of({closed_after.begin(), closed_after.begin() + SILENT});
    const Spread trickled = spread_of({closed_after.begin() + SILENT, closed_after.end()});
    const Spread answers = spread_of(steady.latencies());
    for (double after : closed_after) {
        // The 50 ms allow for the client's clock starting at a slightly different moment than the
        // server's timer. With a timeout of 5 s, closes from 4.95 s up to just under 7 s pass.
        EXPECT_GE(after, timeout_s - 0.05) << "closed before the request-head timeout";
        EXPECT_LT(after, timeout_s + 2.0) << "closed long after the request-head timeout";
    }
    EXPECT_EQ(steady.failures(), 0u);
    EXPECT_GE(steady.latencies().size(), 10u);
    EXPECT_LT(answers.max, PROMPT_ANSWER_S);
    char line[512];
    std::snprintf(line, sizeof line,
                  "slow heads: %zu silent closed after %.3f/%.3f/%.3f s (min/median/max), %zu trickling "
                  "closed after %.3f/%.3f/%.3f s; meanwhile %zu requests answered in %.4f/%.4f/%.4f s, "
                  "%zu failed",
                  SILENT, silent.min, silent.median, silent.max, TRICKLING, trickled.min, trickled.median,
                  trickled.max, steady.latencies().size(), answers.min, answers.median, answers.max,
                  steady.failures());
    report(line);
}

TEST(HostileConnections, HundredsOfIdleConnectionsAreHeldAndThenClosedWithoutALeak) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    const double timeout_s = std::chrono::duration<double>(server.settings().keep_alive_timeout).count();
    // Counted after the server has started, so that its listening socket and other descriptors are
    // in both the figure before and the figure after.
    const std::size_t descriptors_before = open_descriptor_count();

    // Some never send a head; the others are kept alive after one answer and then idle.
    // Together they take nearly every slot under the program's cap on connections, leaving
    // a few for the steady client below.
    constexpr std::size_t NEVER_ASKED = (MAX_OPEN_CONNECTIONS - 16) / 2;
    // Integer division rounds each half down. A cap of 1000, for example, would give 492 and 492,
    // which leaves 16 connections free.
    constexpr std::size_t KEPT_ALIVE = (MAX_OPEN_CONNECTIONS - 16) / 2;
    std::vector<Connection> idle;
    std::vector<Clock::time_point> since;
    for (std::size_t i = 0; i < NEVER_ASKED + KEPT_ALIVE; ++i) {
        idle.emplace_back(*server.port());
        ASSERT_TRUE(idle.back().connected());
        if (i >= NEVER_ASKED) {
            ASSERT_TRUE(idle.back().send(get_request("/logo.svg")));
            // The whole answer is read before going on, so from here the connection is idle
            // between requests and the keep-alive timeout is the one that applies.
            const auto response = idle.back().receive();
            ASSERT_TRUE(response && response->status == 200 && response->keep_alive);
        }
        // Taken after the answer for the kept-alive half, since their idle time starts there and
        // not at the connect.
        since.push_back(Clock::now());
    }
    // Both ends of every connection are open in this process once the server has taken them.
    const std::size_t descriptors_held =
        descriptor_count_reaching(descriptors_before + 2 * (NEVER_ASKED + KEPT_ALIVE));

    // With every one of them open, a new client is still answered at once.
    SteadyClient steady(*server.port());
    const std::vector<double> closed_after = wait_for_server_closes(idle, since, 15s);
    steady.finish();
    // The clients' ends live in this process too and have to be closed before the count can return
    // to its starting value.
    idle.clear();
    const std::size_t descriptors_after = descriptor_count_settling_at(descriptors_before);

    for (double after : closed_after) {
        // The same bounds are applied to the half that never sent a head, so they hold only while
        // the request-head timeout lies close to the keep-alive timeout.
        EXPECT_GE(after, timeout_s - 0.05);
        EXPECT_LT(after, timeout_s + 2.0);
    }
    // Two descriptors for each connection, the client's socket and the server's: 984 connections
    // would add 1968.
    EXPECT_GE(descriptors_held, descriptors_before + 2 * (NEVER_ASKED + KEPT_ALIVE));
    EXPECT_EQ(descriptors_after, descriptors_before);
    EXPECT_EQ(steady.failures(), 0u);
    EXPECT_LT(spread_of(steady.latencies()).max, PROMPT_ANSWER_S);

    const Spread never = spread_of({closed_after.begin(), closed_after.begin() + NEVER_ASKED});
    const Spread kept = spread_of({closed_after.begin() + NEVER_ASKED, closed_after.end()});
    const Spread answers = spread_of(steady.latencies());
    char line[512];
    std::snprintf(line, sizeof line,
                  "idle crowd: %zu connections held (%zu without a head, closed after %.3f/%.3f/%.3f s; "
                  "%zu kept alive, closed after %.3f/%.3f/%.3f s); %zu requests answered meanwhile in "
                  "%.4f/%.4f/%.4f s; descriptors %zu before, %zu held, %zu after",
                  NEVER_ASKED + KEPT_ALIVE, NEVER_ASKED, never.min, never.median, never.max, KEPT_ALIVE, kept.min,
                  kept.median, kept.max, steady.latencies().size(), answers.min, answers.median, answers.max,
                  descriptors_before, descriptors_held, descriptors_after);
    report(line);
}

// Sends `bytes` from a thread of its own, so that a server that stops reading cannot
// block the test; the send simply fails once the server has closed the connection.
class BackgroundSender {
public:
    // The bytes are moved into the thread's function, but the connection is held by reference, so
    // it has to outlive this object.
    BackgroundSender(Connection& connection, std::string bytes)
        : thread_([&connection, bytes = std::move(bytes)] { connection.send(bytes); }) {}
    // Blocks until the send has returned. That needs a server that either reads everything or
    // closes the connection; otherwise the test would wait here.
    ~BackgroundSender() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(HostileConnections, OversizedHeadsAndBodiesGetTheirAnswerWithoutHurtingOthers) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    const std::string megabyte(std::size_t{1024} * 1024, 'a');
    std::string many_fields = "GET / HTTP/1.1\r\nHost: localhost:8080\r\n";
    // Each field takes 18 to 21 bytes, so all 2000 come to about 40 KB: no single line is long,
    // and it is their sum that makes the head too large.
    for (int i = 0; i < 2000; ++i) many_fields += "X-Field-" + std::to_string(i) + ": value\r\n";
    many_fields += "\r\n";
    std::string chunked = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are written in hexadecimal: "10000" announces 0x10000, or 65536, bytes. 32 such
    // chunks make 2 MB, and with no Content-Length the server can notice the excess only while
    // reading.
    for (int i = 0; i < 32; ++i) chunked += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    // Exactly at the limit, to show that the limit itself is still accepted.
    const std::string body_at_limit(REQUEST_BODY_LIMIT, 'b');

    // Heads that are too large expect 431 and bodies that are too large 413. The body of 10^12
    // bytes is announced but never sent, so its answer has to come from the Content-Length alone.
    const struct {
        const char* name;
        std::string request;
        unsigned status;
    } cases[] = {
        {"a header line that never ends", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + megabyte, 431},
        {"thousands of header fields", many_fields, 431},
        {"a target of 100 KB",
         "GET /" + std::string(std::size_t{100} * 1024, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
        {"a 4 MB body, sent",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4194304\r\n\r\n" +
             std::string(std::size_t{4} * 1024 * 1024, 'b'),
         413},
        {"a body of 10^12 bytes, announced", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n",
         413},
        {"a 2 MB chunked body", chunked, 413},
        {"a body at the limit is served",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body_at_limit.size()) + "\r\n\r\n" +
             body_at_limit,
         200},
    };
    constexpr int ROUNDS = 10;

    SteadyClient steady(*server.port());
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < ROUNDS; ++round) {
            Connection hostile(*server.port());
            ASSERT_TRUE(hostile.connected());
            std::optional<Response> response;
            {
                // Sending and receiving overlap because the answer may come while most of the
                // request is still unsent. The inner scope joins the sender before `hostile` is
                // destroyed, also when a check fails.
                BackgroundSender sender(hostile, c.request);
                response = hostile.receive();
                // Refused requests end the connection (which also ends the sender's
                // send); a served one is kept alive.
                if (c.status != 200) {
                    EXPECT_TRUE(hostile.closed_by_server_within(10s));
                }
            }
            ASSERT_TRUE(response) << "no answer in round " << round;
            EXPECT_EQ(response->status, c.status) << "round " << round;
            // Adds 1 for the expected status and 0 for another, so the figures show how many of
            // the rounds matched.
            answered += response->status == c.status;
        }
    }
    steady.finish();

    EXPECT_EQ(steady.failures(), 0u);
    const Spread answers = spread_of(steady.latencies());
    EXPECT_LT(answers.max, PROMPT_ANSWER_S);
    char line[256];
    std::snprintf(line, sizeof line,
                  "oversized: %zu of %zu hostile requests got their answer; meanwhile %zu requests answered "
                  "in %.4f/%.4f/%.4f s, %zu failed",
                  answered, std::size(cases) * ROUNDS, steady.latencies().size(), answers.min, answers.median,
                  answers.max, steady.failures());
    report(line);
}

TEST(HostileConnections, ALongPipelineIsAnsweredInOrder) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    struct Expected {
        unsigned status;
        // A view and not a copy, so what it refers to has to live until the answers have been
        // compared.
        std::string_view body;
        bool head;
    };
    std::string pipeline;
    std::vector<Expected> expected;
    constexpr int REQUESTS = 400;
    for (int i = 0; i < REQUESTS; ++i) {
        // The entry and the kind of request advance together. With a table of 12 entries, request
        // 12 returns to entry 0 but as kind 2; with a size divisible by 5, an entry would get the
        // same kind each time.
        const AssetEntry& entry = ASSET_TABLE[static_cast<std::size_t>(i) % ASSET_TABLE.size()];
        const std::string path = "/" + std::string(entry.path);
        switch (i % 5) {
        case 0:
            pipeline += get_request(path);
            expected.push_back({200, entry.bytes, false});
            break;
        case 1:
            pipeline += get_request(path, "HEAD");
            // The bytes are kept for their size alone: a HEAD answer is checked by its
            // Content-Length.
            expected.push_back({200, entry.bytes, true});
            break;
        case 2:
            pipeline += get_request("/missing/" + std::to_string(i));
            expected.push_back({404, "404 Not found", false});
            break;
        case 3:
            // The number always has three digits, 100 to 199, so the body is exactly the 5 bytes
            // announced: i = 203 gives "n=103". Any other length would shift where the server sees
            // the next request begin.
            pipeline += "POST /?n=" + std::to_string(i) +
                        " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nn=" + std::to_string(i % 100 + 100);
            expected.push_back({200, document(), false});
            break;
        case 4:
            pipeline += "GET " + path + "?round=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
            expected.push_back({200, entry.bytes, false});
            break;
        }
    }
    // The last request asks for the close, so after 401 answers the end of the connection can be
    // checked too.
    pipeline += "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    expected.push_back({200, document(), false});

    const auto started = Clock::now();
    Connection client(*server.port());
    ASSERT_TRUE(client.connected());
    std::size_t in_order = 0;
    std::size_t body_bytes = 0;
    {
        // Written from another thread while the answers are read here. If one thread sent
        // everything first, both sides could end up blocked on full buffers, each waiting for the
        // other to read.
        BackgroundSender sender(client, pipeline);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The reader has to know about HEAD: the answer announces a length but carries no
            // body, and waiting for one would swallow the answers that follow.
            const auto response = client.receive(expected[i].head);
            ASSERT_TRUE(response) << "answer " << i << " is missing";
            ASSERT_EQ(response->status, expected[i].status) << "answer " << i;
            if (expected[i].head) {
                ASSERT_EQ(response->content_length, std::to_string(expected[i].body.size())) << "answer " << i;
            } else {
                ASSERT_EQ(response->body, expected[i].body) << "answer " << i;
            }
            body_bytes += response->body.size();
            ++in_order;
        }
        EXPECT_TRUE(client.closed_by_server_within(5s)) << "the connection stayed open after \"close\"";
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "pipeline: %zu requests in one connection answered in order in %.3f s (%zu body bytes)",
                  in_order, seconds_between(started, Clock::now()), body_bytes);
    report(line);
}

TEST(HostileConnections, ResetsInTheMiddleOfAnExchangeLeaveNothingBehind) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    const std::size_t descriptors_before = open_descriptor_count();
    const std::string large = "/" + std::string(largest_entry_path());
    constexpr int ROUNDS = 150;

    std::size_t resets = 0;
    const auto started = Clock::now();
    for (int round = 0; round < ROUNDS; ++round) {
        // In the middle of a large answer.
        {
            Connection client(*server.port());
            ASSERT_TRUE(client.send(get_request(large)));
            char some[16 * 1024];
            // Receiving at least one byte proves that the answer has begun; at most 16 KB of it is
            // taken before the reset.
            ASSERT_GT(::recv(client.fd(), some, sizeof some, 0), 0);
            client.reset();
            ++resets;
        }
        // Halfway through a head.
        {
            Connection client(*server.port());
            ASSERT_TRUE(client.send("GET /index.html HTTP/1.1\r\nHo"));
            client.reset();
            ++resets;
        }
        // With a pipeline of large answers queued and none read.
        {
            Connection client(*server.port());
            std::string pipeline;
            for (int i = 0; i < 8; ++i) pipeline += get_request(large);
            ASSERT_TRUE(client.send(pipeline));
            // Gives the server a moment to start on the queue, so that the reset tends to meet
            // answers being written and not just unread requests.
            std::this_thread::sleep_for(1ms);
            client.reset();
            ++resets;
        }
    }
    const double resetting_s = seconds_between(started, Clock::now());

    // The server goes on answering, and every one of those connections is gone.
    Connection after(*server.port());
    ASSERT_TRUE(after.send(get_request(large)));
    const auto response = after.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, *find_asset(largest_entry_path()));
    // Without this close, both ends of this last connection would still be open and counted.
    after.close();
    const std::size_t descriptors_after = descriptor_count_settling_at(descriptors_before);
    EXPECT_EQ(descriptors_after, descriptors_before);

    char line[256];
    std::snprintf(line, sizeof line,
                  "resets: %zu connections reset mid-answer, mid-head or with a queued pipeline in %.2f s; "
                  "server still answers; descriptors %zu before, %zu after",
                  resets, resetting_s, descriptors_before, descriptors_after);
    report(line);
}

TEST(HostileConnections, ClientsThatNeverReadTheirAnswersHoldOnlyTheirOwnConnections) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    const std::size_t descriptors_before = open_descriptor_count();
    const std::string large = get_request("/" + std::string(largest_entry_path()));
    constexpr std::size_t STALLED = 50;

    // Each asks for the largest entry four times over and then reads nothing, so the
    // server's answers fill both socket buffers and stop there.
    std::string four_requests;
    for (int i = 0; i < 4; ++i) four_requests += large;
    std::vector<Connection> stalled;
    for (std::size_t i = 0; i < STALLED; ++i) {
        stalled.emplace_back(*server.port());
        ASSERT_TRUE(stalled.back().send(four_requests));
    }
    SteadyClient steady(*server.port());
    std::this_thread::sleep_for(2s);
    steady.finish();
    // Closing the clients' ends is what frees the server's: its blocked writes can then fail, and
    // the count can come back down by two for each stalled connection.
    stalled.clear();
    const std::size_t descriptors_after = descriptor_count_settling_at(descriptors_before);

    const Spread answers = spread_of(steady.latencies());
    EXPECT_EQ(steady.failures(), 0u);
    EXPECT_GE(steady.latencies().size(), 10u);
    EXPECT_LT(answers.max, PROMPT_ANSWER_S);
    EXPECT_EQ(descriptors_after, descriptors_before);
    char line[256];
    std::snprintf(line, sizeof line,
                  "stalled readers: %zu connections with answers stuck in their buffers; meanwhile %zu requests "
                  "answered in %.4f/%.4f/%.4f s; descriptors %zu before, %zu after they left",
                  STALLED, steady.latencies().size(), answers.min, answers.median, answers.max, descriptors_before,
                  descriptors_after);
    report(line);
}

// Lowers the limit on open descriptors for this process, the server's included.
class ScopedDescriptorLimit {
public:
    // Only the soft limit changes. The hard limit stays, so an unprivileged process may raise the
    // soft one again in the destructor. Descriptors already open stay open.
    explicit ScopedDescriptorLimit(rlim_t limit) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(HostileConnections, RunningOutOfDescriptorsPausesAcceptingWithoutSpinningAndItResumes) {
    ServerOnThread server(program_settings_on_a_free_port());
    ASSERT_TRUE(server.started());
    constexpr std::size_t WAITING = 20;
    std::vector<Connection> waiting;
    double cpu_s = 0;
    const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_device, 0);
    {
        // The clients' sockets first, then every descriptor left is taken, and only then
        // do they connect: the server has no descriptor for accepting them.
        ScopedDescriptorLimit limit(open_descriptor_count() + WAITING + 16);
        // Reserving the sockets now matters because connect() needs no new descriptor later, while
        // a socket created after the next step would fail.
        for (std::size_t i = 0; i < WAITING; ++i) waiting.emplace_back();
        std::vector<int> fillers;
        // Duplicates are made until dup() fails, which uses up whatever room is left without
        // having to know how much that is.
        for (int fd; (fd = ::dup(null_device)) >= 0;) fillers.push_back(fd);
        // EMFILE means this process's own limit was reached, not some other failure. It has to be
        // checked before another call can change errno.
        ASSERT_EQ(errno, EMFILE);
        for (std::size_t i = 0; i < WAITING; ++i) {
            // Connecting succeeds without an accept, because the kernel completes the handshake
            // and keeps the connection in the listen queue. The request then waits in the socket's
            // buffer.
            ASSERT_TRUE(waiting[i].connect(*server.port())) << "connection " << i;
            ASSERT_TRUE(waiting[i].send(get_request("/")));
        }
        // This clock adds up the CPU time of all threads in the process, the server's included,
        // while this thread sleeps and adds next to nothing.
        timespec cpu_before{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
        std::this_thread::sleep_for(1s);
        timespec cpu_after{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
        // The nanosecond difference may be negative and then corrects the seconds: from 1.9 s to
        // 2.1 s gives 1 - 0.8 = 0.2 s.
        cpu_s = static_cast<double>(cpu_after.tv_sec - cpu_before.tv_sec) +
                static_cast<double>(cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e9;
        for (const Connection& connection : waiting) {
            pollfd readable{connection.fd(), POLLIN, 0};
            // A zero timeout makes poll() report the present state. It also reports a hangup or an
            // error, so a connection that was dropped fails here as well as one that was answered.
            EXPECT_EQ(::poll(&readable, 1, 0), 0) << "answered although the server had no descriptor left";
        }
        // Closed before the scope ends, so the server gets descriptors back while the lowered
        // limit is still in force.
        for (int fd : fillers) ::close(fd);
    }
    ::close(null_device);
    // Descriptors again: every waiting connection is taken and answered.
    const auto resumed = Clock::now();
    std::size_t answered = 0;
    for (Connection& connection : waiting) {
        const auto response = connection.receive();
        // A missing answer, another status or a different body adds 0, so the total equals WAITING
        // only when each client got the document.
        answered += response && response->status == 200 && response->body == document();
    }
    const double resumed_after = seconds_between(resumed, Clock::now());
    EXPECT_EQ(answered, WAITING);
    // A server that retried at once would keep a core busy for the whole second.
    EXPECT_LT(cpu_s, 0.5);
    char line[256];
    std::snprintf(line, sizeof line,
                  "descriptors exhausted: %zu connections waited 1 s using %.3f s of CPU; all %zu answered "
                  "%.3f s after descriptors were free again",
                  WAITING, cpu_s, answered, resumed_after);
    report(line);
}

}  // namespace
}  // namespace zav::reliability
