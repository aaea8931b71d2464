# Where AppArmor restricts unprivileged user namespaces (Ubuntu 23.10 and later), WebKit's
# bubblewrap sandbox cannot start unless a profile grants the program `userns`. That rule
# needs AppArmor 4: the parser of an older release (Debian 12's 3.0) rejects the whole
# profile. So a tree makes the profile, the package's (packaging/) and its own, only where
# the release's apparmor_parser is version 4 or later, unless ZAV_APPARMOR_PROFILE says.
# Decided here, before the subdirectories, since the package test (tests/) is told too.
# The tree's own profile names the program `cmake --install` puts in place, and only where no
# one but root can put another program there (packaging/AppArmor.cmake): a profile for a path
# its user can write would grant user namespaces to whatever that user copies there.

set(ZAV_APPARMOR_PROFILE AUTO CACHE STRING
    "Make the AppArmor profile and pack it: AUTO (where apparmor_parser is version 4 or later), ON or OFF")
set_property(CACHE ZAV_APPARMOR_PROFILE PROPERTY STRINGS AUTO ON OFF)
if(NOT ZAV_APPARMOR_PROFILE MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "ZAV_APPARMOR_PROFILE=\"${ZAV_APPARMOR_PROFILE}\" must be AUTO, ON or OFF")
endif()
# The ABI the profile declares, and whose feature file the parse check compiles against.
set(ZAV_APPARMOR_ABI 4.0)

# apparmor_parser lives in /usr/sbin (/sbin before /usr was merged), on no ordinary user's PATH.
find_program(ZAV_APPARMOR_PARSER apparmor_parser PATHS /usr/sbin /sbin)
set(ZAV_APPARMOR_PARSER_VERSION "")
if(ZAV_APPARMOR_PARSER)
  execute_process(COMMAND "${ZAV_APPARMOR_PARSER}" --version OUTPUT_VARIABLE parser_says ERROR_QUIET)
  if(parser_says MATCHES "version ([0-9]+(\\.[0-9]+)*)")
    set(ZAV_APPARMOR_PARSER_VERSION "${CMAKE_MATCH_1}")
  endif()
endif()
if(ZAV_APPARMOR_PARSER_VERSION VERSION_GREATER_EQUAL 4)
  set(ZAV_APPARMOR_PARSER_TAKES_PROFILE ON)
else()
  set(ZAV_APPARMOR_PARSER_TAKES_PROFILE OFF)
endif()

if(ZAV_APPARMOR_PROFILE STREQUAL "AUTO")
  set(ZAV_APPARMOR_PROFILE_PACKED ${ZAV_APPARMOR_PARSER_TAKES_PROFILE})
  if(ZAV_APPARMOR_PARSER_TAKES_PROFILE)
    set(apparmor_why "apparmor_parser ${ZAV_APPARMOR_PARSER_VERSION} takes its userns rule")
  elseif(ZAV_APPARMOR_PARSER_VERSION)
    set(apparmor_why "apparmor_parser ${ZAV_APPARMOR_PARSER_VERSION} predates AppArmor 4, which its userns rule needs")
  else()
    set(apparmor_why "no apparmor_parser found (the apparmor package has it)")
  endif()
else()
  set(ZAV_APPARMOR_PROFILE_PACKED ${ZAV_APPARMOR_PROFILE})
  set(apparmor_why "ZAV_APPARMOR_PROFILE=${ZAV_APPARMOR_PROFILE}")
endif()
if(ZAV_APPARMOR_PROFILE_PACKED)
  message(STATUS "AppArmor profile: packed, and made for the installed program where safe: ${apparmor_why}")
else()
  message(STATUS "AppArmor profile: not packed, nor made for the installed program: ${apparmor_why}")
endif()

# zav_apparmor_profile(OUTPUT PROGRAM RESULT): writes to OUTPUT the profile attached to the
# program at PROGRAM, and sets RESULT to whether it could. The path is quoted (it may hold
# spaces) and AppArmor's pattern characters in it are escaped, so that it names that one
# file; a quote, a backslash or "@{" (a variable) cannot be written so, and no profile is.
function(zav_apparmor_profile output program result)
  if(program MATCHES "[\"\\\n]|@{")
    set(${result} OFF PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "([][*?{}^])" "\\\\\\1" escaped "${program}")
  set(apparmor_abi "${ZAV_APPARMOR_ABI}")
  set(apparmor_attachment "\"${escaped}\"")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/zav-admin.apparmor.in" "${output}" @ONLY)
  set(${result} ON PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/AppArmorSafeDirectory.cmake")
