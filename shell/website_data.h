// Where WebKit keeps the page's data. Local storage (the sign-in token among it), the
// caches and the rest live in one data and one cache directory that WebKit would name
// after the program. They keep the name they have always had, "zav-admin", now that the
// program calls itself by its application id, so that users stay signed in across the
// update.
#pragma once

#include "compat/web_engine.h"

#include <string>

#include "common/gobject_ref.h"

namespace zav {

inline constexpr const char* WEBSITE_DATA_NAME = "zav-admin";

// $XDG_DATA_HOME/zav-admin (~/.local/share/zav-admin by default).
std::string website_data_directory();

// $XDG_CACHE_HOME/zav-admin (~/.cache/zav-admin by default).
std::string website_cache_directory();

// The program's one web context and network session, whose website data lives in the two
// directories above, with no HTTP cache (below).
WebEngine make_web_engine();

// The page comes from memory over loopback, so an HTTP cache saves nothing; and a page it
// kept would run again on later starts, whatever had answered for it once. So `engine`
// keeps none: it neither stores nor reads responses, and the disk cache an earlier version
// wrote is removed. Call before the engine's first web view exists.
void keep_no_http_cache(const WebEngine& engine);

}  // namespace zav
