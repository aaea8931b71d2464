#include "shell/application_id.h"

#include <gdk/gdk.h>
#include <glib.h>

#ifndef ZAV_APP_ID
#error "ZAV_APP_ID must name the application id"
#endif

namespace zav {

const char* const APPLICATION_ID = ZAV_APP_ID;

void adopt_application_id_as_program_name() { g_set_prgname(APPLICATION_ID); }

void adopt_application_id_as_window_class() { gdk_set_program_class(APPLICATION_ID); }

}  // namespace zav
