// Connecting GTK and WebKit signal handlers.
#pragma once

#include <glib-object.h>

#include <memory>
#include <source_location>

#include "common/fatal.h"

namespace zav {

// A handler id of 0 means the signal was not connected: fatal, reported at the caller.
inline void require_handler_connected(gulong handler_id,
                                      std::source_location where = std::source_location::current()) {
    if (handler_id == 0) fatal("assertion failed: handle > 0", where);
}

// Connects `callback` to `detailed_signal` of `instance` with `data` as its user data.
// The connection owns the data: its destroy notification deletes it when the handler is
// disconnected or `instance` is finalized. Not connecting is fatal, reported at the caller.
template <class T>
void connect_owned(gpointer instance, const char* detailed_signal, GCallback callback, std::unique_ptr<T> data,
                   std::source_location where = std::source_location::current()) {
    const GClosureNotify delete_data = [](gpointer owned, GClosure*) { delete static_cast<T*>(owned); };
    require_handler_connected(
        g_signal_connect_data(instance, detailed_signal, callback, data.release(), delete_data, GConnectFlags(0)),
        where);
}

}  // namespace zav
