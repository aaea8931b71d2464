// What looking up the owner of each new connection costs: a loopback connection made,
// accepted and closed, with and without the owner lookup the server now does on accept.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "server/connection_owner.h"

namespace {

struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 128) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::abort();
        }
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    sockaddr_in address{};
};

void new_connection(benchmark::State& state, bool look_up_owner) {
    Listener listener;
    for (auto _ : state) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address) !=
            0) {
            state.SkipWithError("connect failed");
            break;
        }
        const int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (look_up_owner) {
            sockaddr_in peer{};
            sockaddr_in own{};
            socklen_t peer_size = sizeof peer;
            socklen_t own_size = sizeof own;
            ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peer_size);
            ::getsockname(accepted, reinterpret_cast<sockaddr*>(&own), &own_size);
            benchmark::DoNotOptimize(zav::tcp_connection_owner(peer, own));
        }
        ::close(accepted);
        ::close(client);
    }
}

void NewConnection(benchmark::State& state) { new_connection(state, false); }
void NewConnectionWithOwnerLookup(benchmark::State& state) { new_connection(state, true); }

}  // namespace

BENCHMARK(NewConnection);
BENCHMARK(NewConnectionWithOwnerLookup);
BENCHMARK_MAIN();
