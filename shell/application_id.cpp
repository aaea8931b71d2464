/*
 * Hands one build-time id to GLib as the program name and to the toolkit layer as the X11 window
 * class.
 */
#include "shell/application_id.h"

#include <glib.h>

#include "compat/toolkit.h"

#ifndef ZAV_APP_ID
#error "ZAV_APP_ID must name the application id"
#endif

namespace zav {

const char* const APPLICATION_ID = ZAV_APP_ID;

void adopt_application_id_as_program_name() { g_set_prgname(APPLICATION_ID); }

void adopt_application_id_as_window_class() { set_x11_window_class(APPLICATION_ID); }

}  // namespace zav
