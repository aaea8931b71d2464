# Which WebKitGTK API, and so which GTK, a tree builds against:
#   6.0  GTK 4 (webkitgtk-6.0), the API that keeps WebKit's security fixes;
#   4.1  GTK 3 with libsoup 3 (webkit2gtk-4.1), supported upstream until April 2027;
#   4.0  GTK 3 with libsoup 2 (webkit2gtk-4.0), gone from WebKitGTK 2.52 on.
# `auto` takes 6.0 where GTK 4 hands a web page's accessibility tree to screen readers
# (GTK 4.14 and later, through its AT-SPI socket); before that a screen reader sees an
# empty web view on GTK 4, so 4.1, then 4.0, come first, and 6.0 only where nothing else
# is there. Defines PkgConfig::WEBKIT and PkgConfig::GTK, and ZAV_WEBKIT_API_USED in the
# cache for scripts to read.
include_guard(GLOBAL)

# GTK 4 passes a web view's accessible content on from this version on.
set(ZAV_GTK4_ACCESSIBLE_WEB_VERSION 4.14)

set(ZAV_WEBKIT_API "auto" CACHE STRING
    "WebKitGTK API to build against: auto, 6.0 (GTK 4), 4.1 or 4.0 (GTK 3)")
set_property(CACHE ZAV_WEBKIT_API PROPERTY STRINGS auto 6.0 4.1 4.0)

# zav_webkit_module(API VAR): the pkg-config module of API.
function(zav_webkit_module api var)
  if(api STREQUAL "6.0")
    set(${var} webkitgtk-6.0 PARENT_SCOPE)
  else()
    set(${var} webkit2gtk-${api} PARENT_SCOPE)
  endif()
endfunction()

# zav_webkit_package(API VAR): the Debian development package of API.
function(zav_webkit_package api var)
  if(api STREQUAL "6.0")
    set(${var} libwebkitgtk-6.0-dev PARENT_SCOPE)
  else()
    set(${var} libwebkit2gtk-${api}-dev PARENT_SCOPE)
  endif()
endfunction()

if(ZAV_WEBKIT_API STREQUAL "auto")
  pkg_check_modules(ZAV_PROBE_GTK4 QUIET gtk4)
  pkg_check_modules(ZAV_PROBE_WEBKIT6 QUIET webkitgtk-6.0)
  if(ZAV_PROBE_WEBKIT6_FOUND AND ZAV_PROBE_GTK4_FOUND
     AND NOT ZAV_PROBE_GTK4_VERSION VERSION_LESS ZAV_GTK4_ACCESSIBLE_WEB_VERSION)
    set(webkit_apis 6.0)
    set(webkit_api_reason "GTK ${ZAV_PROBE_GTK4_VERSION} passes the page's accessibility to screen readers")
  else()
    set(webkit_apis 4.1 4.0 6.0)
    if(ZAV_PROBE_GTK4_FOUND)
      string(CONCAT webkit_api_reason "GTK ${ZAV_PROBE_GTK4_VERSION} is older than "
                    "${ZAV_GTK4_ACCESSIBLE_WEB_VERSION}: screen readers would not see the page on GTK 4")
    else()
      set(webkit_api_reason "WebKitGTK 6.0 with GTK ${ZAV_GTK4_ACCESSIBLE_WEB_VERSION} or later is not installed")
    endif()
  endif()
elseif(ZAV_WEBKIT_API MATCHES "^(6\\.0|4\\.[01])$")
  set(webkit_apis ${ZAV_WEBKIT_API})
  set(webkit_api_reason "chosen with -DZAV_WEBKIT_API=${ZAV_WEBKIT_API}")
else()
  message(FATAL_ERROR "ZAV_WEBKIT_API=\"${ZAV_WEBKIT_API}\" is not usable: it must be auto, 6.0, 4.1 or 4.0.")
endif()

foreach(api IN LISTS webkit_apis)
  zav_webkit_module(${api} webkit_module)
  pkg_check_modules(WEBKIT QUIET IMPORTED_TARGET ${webkit_module})
  if(WEBKIT_FOUND)
    # Kept in the cache so that scripts can tell which API a tree was built against.
    set(ZAV_WEBKIT_API_USED ${api} CACHE INTERNAL "WebKitGTK API this tree builds against")
    break()
  endif()
endforeach()
if(NOT WEBKIT_FOUND)
  set(webkit_packages)
  foreach(api IN LISTS webkit_apis)
    zav_webkit_package(${api} package)
    list(APPEND webkit_packages ${package})
  endforeach()
  list(JOIN webkit_packages " or " webkit_packages)
  message(FATAL_ERROR "WebKitGTK (ZAV_WEBKIT_API=${ZAV_WEBKIT_API}) was not found by pkg-config. "
                      "Install ${webkit_packages} (scripts/lib/dependencies.sh does).")
endif()

if(ZAV_WEBKIT_API_USED STREQUAL "6.0")
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk4)
  # GTK 4 places a window on X11 through Xlib itself (compat/). Found here, at the top, so
  # that a tree that links another tree's compat library sees the target its link
  # interface names.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  if(ZAV_WEBKIT_API STREQUAL "auto" AND GTK_VERSION VERSION_LESS ZAV_GTK4_ACCESSIBLE_WEB_VERSION)
    message(WARNING "Building on GTK 4 although screen readers will not see the page: GTK ${GTK_VERSION} "
                    "passes a web page's accessibility on only from ${ZAV_GTK4_ACCESSIBLE_WEB_VERSION}, "
                    "and no WebKitGTK 4.1 or 4.0 is installed.")
    set(webkit_api_reason "no GTK 3 API is installed")
  endif()
else()
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()

# 2.38 brings the view's construct-time default-content-security-policy property,
# 2.40 webkit_web_view_evaluate_javascript.
set(ZAV_WEBKIT_MIN_VERSION 2.40)
zav_webkit_module(${ZAV_WEBKIT_API_USED} webkit_module)
if(WEBKIT_VERSION VERSION_LESS ZAV_WEBKIT_MIN_VERSION)
  message(FATAL_ERROR "WebKitGTK ${WEBKIT_VERSION} (${webkit_module}) is too old: ZAV Admin needs "
                      "${ZAV_WEBKIT_MIN_VERSION} or newer (2.38 for the web view's default-content-security-policy, "
                      "2.40 for webkit_web_view_evaluate_javascript).")
endif()
message(STATUS "Building against WebKitGTK ${WEBKIT_VERSION}, API ${webkit_module}, on GTK ${GTK_VERSION} "
               "(ZAV_WEBKIT_API=${ZAV_WEBKIT_API}: ${webkit_api_reason})")
