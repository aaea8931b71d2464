#include "server/server_control.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <string>

#include "common/error_description.h"
#include "common/fatal.h"
#include "server/address_hold.h"
#include "server/connection_owner.h"
#include "server/open_file_limit.h"
#include "server/server_signals.h"
#include "server/server_thread.h"

namespace zav {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

class BindErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "zav.bind"; }
    std::string message(int) const override { return "Can not bind to address."; }
};

const BindErrorCategory BIND_ERROR_CATEGORY;

// The only address-resolution failure: the text names no numeric "address:port".
std::error_code no_address_error() { return {1, BIND_ERROR_CATEGORY}; }

std::optional<tcp::endpoint> parse_numeric_endpoint(const std::string& text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    boost::system::error_code error;
    asio::ip::address address = asio::ip::make_address(text.substr(0, colon), error);
    if (error) return std::nullopt;
    std::string port_text = text.substr(colon + 1);
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    unsigned long port = std::stoul(port_text);
    if (port > 65535) return std::nullopt;
    return tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

// The web view starts helper processes after the server is up. Without close-on-exec
// they would inherit the server's sockets, and the listening socket would go on holding
// the address, unanswered, after this process has ended.
void keep_from_child_processes(int descriptor) {
    int flags = ::fcntl(descriptor, F_GETFD);
    if (flags != -1) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

// Another local user could hold every connection slot and leave the page unable to load:
// only a connection whose socket is found to be this user's is served. One whose owner
// cannot be found (the lookup failed, or the socket has gone or been closed already) is
// taken for another user's.
bool opened_by_this_user(int descriptor, const ConnectionOwnerLookup& owners) {
    const std::optional<uid_t> owner = peer_owner(descriptor, owners);
    return owner && *owner == ::geteuid();
}

TcpEndpoint tcp_endpoint_of(const tcp::endpoint& endpoint) {
    TcpEndpoint converted;
    converted.port = endpoint.port();
    const asio::ip::address_v6 address =
        endpoint.address().is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, endpoint.address().to_v4())
                                   : endpoint.address().to_v6();
    converted.address = address.to_bytes();
    return converted;
}

std::size_t connection_limit_for(const ServerSettings& settings) {
    if (settings.connection_limit != 0) return settings.connection_limit;
    return std::min(MAX_OPEN_CONNECTIONS, open_file_limit() / 2);
}

unsigned usable_cpu_count() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    int count = CPU_COUNT(&cpus);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

// Asio restores a signal's default action when the last signal set that takes it goes
// away, which would let these signals end the process once the server has stopped.
// A signal set that is never destroyed (on a loop that never runs) keeps them taken for
// the rest of the process's life.
void keep_server_signals_taken_for_good() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* idle_loop = new asio::io_context(1);
        auto* held = new asio::signal_set(*idle_loop);
        for (int signal_number : SERVER_SIGNALS) held->add(signal_number);
    });
}

}  // namespace

ServerControl::ServerControl(std::shared_ptr<asio::io_context> loop, ServerSettings settings)
    : loop_(std::move(loop)),
      settings_(std::move(settings)),
      connection_slots_(connection_limit_for(settings_)),
      signals_(*loop_) {}

// Joining a worker or taking a lock can only throw where the threads' own invariants are
// broken already; ending the process then, as a destructor's exception does, is right.
ServerControl::~ServerControl() {  // NOLINT(bugprone-exception-escape)
    // Normally everything has ended in wait_until_stopped(); this covers leaving early.
    stop_accepting();
    wait_until_accepting_has_stopped();
    stop_workers_now();
    for (auto& worker : workers_) worker->join();
}

std::error_code ServerControl::bind() {
    std::optional<tcp::endpoint> endpoint = parse_numeric_endpoint(settings_.listen_address);
    if (!endpoint) return no_address_error();

    tcp::acceptor& acceptor = listener_->acceptor;
    boost::system::error_code error;
    acceptor.open(endpoint->protocol(), error);
    if (!error) keep_from_child_processes(acceptor.native_handle());
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(*endpoint, error);
    if (!error) acceptor.listen(LISTEN_BACKLOG, error);
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        // The operating system's error, unchanged.
        return {error.value(), std::system_category()};
    }
    return {};
}

std::uint16_t ServerControl::local_port() const { return listener_->acceptor.local_endpoint().port(); }

void ServerControl::start() {
    // Before any connection is taken: how each one's owner is found, or a fatal error.
    boost::system::error_code error;
    const tcp::endpoint bound = listener_->acceptor.local_endpoint(error);
    if (error) {
        fatal_error("expected the listening socket's address",
                    describe_error({error.value(), std::system_category()}));
    }
    owner_lookup_ = require_connection_owner_lookup(settings_.owner_sources, tcp_endpoint_of(bound));

    keep_running_.emplace(loop_->get_executor());

    // Nothing may wait for a thread that has ended: its connections would hang, and so
    // would a graceful stop.
    const std::function<void()> stop_at_once = on_control_loop([](ServerControl& self) { self.stop(false, {}); });
    unsigned count = settings_.worker_count != 0 ? settings_.worker_count : usable_cpu_count();
    for (unsigned i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<Worker>(settings_));
        workers_.back()->start(stop_at_once);
    }

    accept_next();
    start_accept_thread(stop_at_once);

    keep_server_signals_taken_for_good();
    for (int signal_number : SERVER_SIGNALS) signals_.add(signal_number);
    listen_for_signals();

    state_ = State::running;
}

// The accept thread runs its loop until the server stops accepting, and then holds the
// address for good. It is never joined.
void ServerControl::start_accept_thread(std::function<void()> on_fatal) {
    std::promise<void> accepting_stopped;
    accepting_stopped_ = accepting_stopped.get_future();
    start_server_thread(
        "accept thread",
        [listener = listener_, accepting_stopped = std::move(accepting_stopped)]() mutable {
            listener->context.run();
            accepting_stopped.set_value();
            refuse_connections_for_good(listener->acceptor.native_handle());
        },
        std::move(on_fatal))
        .detach();
}

void ServerControl::accept_next() {
    Worker& worker = *workers_[next_worker_];
    next_worker_ = (next_worker_ + 1) % workers_.size();
    listener_->acceptor.async_accept(worker.context(), [this, &worker](const boost::system::error_code& error,
                                                                       tcp::socket socket) {
        if (!accepting_) return;  // a connection that came with the stop closes here, unanswered
        if (error) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            retry_accept_later();
            return;
        }
        keep_from_child_processes(socket.native_handle());
        if (!opened_by_this_user(socket.native_handle(), *owner_lookup_)) {
            accept_next();
            return;  // the socket closes here, unanswered
        }
        // Beyond the cap the connection closes here, unanswered.
        if (ConnectionSlot slot = connection_slots_.try_take()) {
            asio::post(worker.context(), [&worker, socket = std::move(socket), slot = std::move(slot)]() mutable {
                worker.serve(std::move(socket), std::move(slot));
            });
        }
        accept_next();
    });
}

void ServerControl::retry_accept_later() {
    listener_->retry_timer.expires_after(std::chrono::milliseconds(50));
    listener_->retry_timer.async_wait([this](const boost::system::error_code& error) {
        if (!error && accepting_) accept_next();
    });
}

void ServerControl::listen_for_signals() {
    signals_.async_wait([this](const boost::system::error_code& error, int signal_number) {
        if (error) return;  // cancelled: the server has stopped
        if (signal_number == SIGTERM) stop(true, {});
        if (signal_number == SIGINT || signal_number == SIGQUIT) stop(false, {});
        // SIGHUP: taken and ignored.
        if (state_ != State::stopped) listen_for_signals();
    });
}

void ServerControl::stop_accepting() {
    // The loop then runs out of work, and the accept thread goes on to hold the address.
    asio::post(listener_->context, [this] {
        accepting_ = false;
        boost::system::error_code ignored;
        listener_->acceptor.cancel(ignored);
        listener_->retry_timer.cancel();
    });
}

void ServerControl::wait_until_accepting_has_stopped() {
    // Also ready when the accept thread was never started or a fatal error ended it.
    if (accepting_stopped_.valid()) accepting_stopped_.wait();
}

void ServerControl::stop(bool graceful, std::promise<void> done) {
    completions_.push_back(std::move(done));
    switch (state_) {
    case State::created:
    case State::stopped:
        finish_stop();
        return;
    case State::stopping:
        if (graceful) return;  // the stop under way will report
        break;                 // an immediate stop cuts a graceful one short
    case State::running:
        state_ = State::stopping;
        stop_accepting();
        if (graceful) {
            stop_workers_gracefully();
            return;
        }
        break;
    }
    stop_workers_now();
    finish_stop();
}

void ServerControl::stop_workers_gracefully() {
    const std::function<void()> report_stopped =
        on_control_loop([](ServerControl& self) { self.on_worker_stopped(); });
    for (auto& worker : workers_) {
        asio::post(worker->context(), [w = worker.get(), report_stopped] { w->stop_gracefully(report_stopped); });
    }
}

void ServerControl::stop_workers_now() {
    for (auto& worker : workers_) {
        asio::post(worker->context(), [w = worker.get()] { w->stop_now({}); });
    }
}

void ServerControl::on_worker_stopped() {
    if (state_ != State::stopping) return;
    if (++stopped_workers_ == workers_.size()) finish_stop();
}

void ServerControl::finish_stop() {
    state_ = State::stopped;
    for (auto& done : completions_) done.set_value();
    completions_.clear();
    signals_.cancel();
    keep_running_.reset();
}

std::function<void()> ServerControl::on_control_loop(std::function<void(ServerControl&)> action) {
    // Weak both: the accept thread keeps its copy for good, and the loop must go once the
    // server has ended (commands still queued on it then complete).
    return [weak = weak_from_this(), weak_loop = std::weak_ptr(loop_), action = std::move(action)] {
        if (auto loop = weak_loop.lock()) {
            asio::post(*loop, [weak, action] {
                if (auto self = weak.lock()) action(*self);
            });
        }
    };
}

void ServerControl::wait_until_stopped() {
    loop_->run();
    wait_until_accepting_has_stopped();
    for (auto& worker : workers_) worker->join();
}

}  // namespace zav
