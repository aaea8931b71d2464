// A response whose body lies in a file: the head from memory, then the body with
// sendfile(2), so that the kernel hands the file's pages to the socket without a copy.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <string_view>

#include "server/large_asset_bodies.h"

namespace zav {

// Writes `head`, then `length` bytes of `body` from its offset, to `socket`; waits for
// the socket to take more whenever it is full. `done` runs on the socket's executor once
// everything is written or with the first error; closing the socket meanwhile (a
// deadline, a stop) ends the write with an error. `head` must stay valid until then.
void async_write_head_and_file(boost::asio::ip::tcp::socket& socket, std::string_view head, BodyInFile body,
                               std::size_t length, std::function<void(const boost::system::error_code&)> done);

}  // namespace zav
