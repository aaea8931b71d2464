// Connecting GTK and WebKit signal handlers.
#pragma once

#include <glib-object.h>

#include <source_location>

#include "common/fatal.h"

namespace zav {

// A handler id of 0 means the signal was not connected: fatal, reported at the caller.
inline void require_handler_connected(gulong handler_id,
                                      std::source_location where = std::source_location::current()) {
    if (handler_id == 0) fatal("assertion failed: handle > 0", where);
}

}  // namespace zav
