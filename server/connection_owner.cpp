#include "server/connection_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zav {
namespace {

struct DiagnosticRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

}  // namespace

std::optional<uid_t> tcp_connection_owner(const sockaddr_in& client, const sockaddr_in& server) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;

    DiagnosticRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;  // whatever state it is in by now
    // The connecting socket's own view: its address is the source, ours the destination.
    message.request.id.idiag_sport = client.sin_port;
    message.request.id.idiag_dport = server.sin_port;
    message.request.id.idiag_src[0] = client.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = server.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) std::array<char, 1024> answer{};
        ssize_t length = 0;
        do {
            length = ::recv(fd, answer.data(), answer.size(), 0);
        } while (length < 0 && errno == EINTR);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
        if (length > 0 && NLMSG_OK(header, static_cast<unsigned>(length)) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}

}  // namespace zav
