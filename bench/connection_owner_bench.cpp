// What looking up the owner of each new connection costs: a loopback connection made,
// accepted and closed, without the owner lookup the server does on accept, and with it
// through each of its two sources (the socket diagnostics, and /proc/net/tcp where those
// cannot be used).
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

void new_connection(benchmark::State& state, const zav::ConnectionOwnerLookup* owners) {
    Listener listener;
    for (auto _ : state) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address) !=
            0) {
            state.SkipWithError("connect failed");
            break;
        }
        const int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (owners != nullptr) benchmark::DoNotOptimize(zav::peer_owner(accepted, *owners));
        ::close(accepted);
        ::close(client);
    }
}

void NewConnection(benchmark::State& state) { new_connection(state, nullptr); }
void NewConnectionWithOwnerLookup(benchmark::State& state) {
    const zav::ConnectionOwnerLookup owners = zav::SocketDiagnostics{zav::loopback_interface_index()};
    new_connection(state, &owners);
}
void NewConnectionWithOwnerInProcNetTcp(benchmark::State& state) {
    const zav::ConnectionOwnerLookup owners = zav::ProcNetTcp{"/proc/net"};
    new_connection(state, &owners);
}

}  // namespace

BENCHMARK(NewConnection);
BENCHMARK(NewConnectionWithOwnerLookup);
BENCHMARK(NewConnectionWithOwnerInProcNetTcp);
BENCHMARK_MAIN();
