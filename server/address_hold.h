// Keeping the listening address once the server has stopped.
#pragma once

namespace zav {

// Takes every new connection on `listening_descriptor` and closes it at once, unanswered,
// for the rest of the process's life: a client's load fails at once instead of hanging,
// and the address stays taken. Only a socket that is still listening holds its address
// against another server that sets SO_REUSEADDR; one that is merely bound does not.
[[noreturn]] void refuse_connections_for_good(int listening_descriptor);

}  // namespace zav
