// Connecting the shell's GTK and WebKit signal handlers.
#pragma once

#include <glib-object.h>

#include "common/fatal.h"

namespace zav {

// A handler id of 0 means the signal was not connected: fatal.
inline void require_handler_connected(gulong handler_id) {
    if (handler_id == 0) fatal("assertion failed: handle > 0");
}

}  // namespace zav
