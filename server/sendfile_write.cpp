#include "server/sendfile_write.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace zav {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class SendfileWrite : public std::enable_shared_from_this<SendfileWrite> {
public:
    SendfileWrite(tcp::socket& socket, std::string_view head, BodyInFile body, std::size_t length,
                  std::function<void(const boost::system::error_code&)> done)
        : socket_(socket), head_(head), body_(body), remaining_(length), done_(std::move(done)) {}

    // Writes as much as the socket takes now; waits for room and goes on, or finishes.
    void write_some() {
        for (;;) {
            if (head_.empty() && remaining_ == 0) {
                finish({});
                return;
            }
            ssize_t written;
            if (!head_.empty()) {
                // More follows at once: the head need not go out in a segment of its own.
                written = ::send(socket_.native_handle(), head_.data(), head_.size(), MSG_NOSIGNAL | MSG_MORE);
                if (written >= 0) head_.remove_prefix(static_cast<std::size_t>(written));
            } else {
                written = ::sendfile(socket_.native_handle(), body_.fd, &body_.offset, remaining_);
                if (written > 0) remaining_ -= static_cast<std::size_t>(written);
                // The sealed file cannot shrink; an early end means the caller's length is wrong.
                if (written == 0) {
                    finish(asio::error::eof);
                    return;
                }
            }
            if (written >= 0) continue;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                finish(boost::system::error_code(errno, boost::system::system_category()));
                return;
            }
            socket_.async_wait(tcp::socket::wait_write,
                               [self = shared_from_this()](const boost::system::error_code& error) {
                                   if (error) {
                                       self->finish(error);
                                   } else {
                                       self->write_some();
                                   }
                               });
            return;
        }
    }

    // While the call that started the write runs, completion is posted: the caller's
    // handler must not run before that call has returned.
    bool starting = true;

private:
    void finish(const boost::system::error_code& error) {
        if (starting) {
            asio::post(socket_.get_executor(), [self = shared_from_this(), error] { self->done_(error); });
        } else {
            done_(error);
        }
    }

    tcp::socket& socket_;
    std::string_view head_;
    BodyInFile body_;
    std::size_t remaining_;
    std::function<void(const boost::system::error_code&)> done_;
};

}  // namespace

void async_write_head_and_file(tcp::socket& socket, std::string_view head, BodyInFile body, std::size_t length,
                               std::function<void(const boost::system::error_code&)> done) {
    boost::system::error_code error;
    // The kernel calls must return at once when the socket is full, never block the worker.
    // The socket's first asynchronous read has set that mode already, and setting it is a
    // system call each time: only a socket that has never been read from needs it.
    if (!socket.native_non_blocking()) socket.native_non_blocking(true, error);
    if (error) {
        asio::post(socket.get_executor(), [done = std::move(done), error] { done(error); });
        return;
    }
    auto write = std::make_shared<SendfileWrite>(socket, head, body, length, std::move(done));
    write->write_some();
    write->starting = false;
}

}  // namespace zav
