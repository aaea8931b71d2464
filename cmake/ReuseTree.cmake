# Taking work from another build tree of the same sources, so that test trees do not
# build the same things again:
#
#   -DZAV_FRONTEND_FROM=<tree>   embed the front-end that <tree> built (same issuer URL)
#   -DZAV_LIBRARIES_FROM=<tree>  also link the libraries that do not see WebKit (common,
#                                keys, server and the asset table) as <tree> built them
#                                (same compiler, build type and sanitizers); this tree
#                                then builds only the bridge, the shell, the program and
#                                their tests, e.g. against the other WebKitGTK API
#   -DZAV_REUSE_WEBKIT_LIBRARIES=ON  with ZAV_LIBRARIES_FROM: link <tree>'s bridge and
#                                shell too (same WebKitGTK API, install directories, issuer
#                                and application id), so that only the program is built
#
# <tree> must have been built first. Every tree describes itself in zav-tree.cmake and
# exports those libraries in zav-libraries.cmake for others to take.
include_guard(GLOBAL)

set(ZAV_FRONTEND_FROM "" CACHE PATH "Build tree whose front-end build to embed instead of building it")
set(ZAV_LIBRARIES_FROM "" CACHE PATH "Build tree whose WebKit-independent libraries to link instead of building them")

option(ZAV_REUSE_WEBKIT_LIBRARIES "With ZAV_LIBRARIES_FROM: link that tree's bridge and shell too" OFF)
if(ZAV_REUSE_WEBKIT_LIBRARIES AND NOT ZAV_LIBRARIES_FROM)
  message(FATAL_ERROR "ZAV: ZAV_REUSE_WEBKIT_LIBRARIES needs ZAV_LIBRARIES_FROM, the tree to take them from.")
endif()

set(ZAV_REUSED_LIBRARIES zav_common zav_page_origin zav_keys zav_asset_table zav_asset_handler zav_server)
set(ZAV_REUSED_WEBKIT_LIBRARIES zav_compat zav_bridge zav_shell)

# What another tree must match to take this tree's work.
string(TOUPPER "${CMAKE_BUILD_TYPE}" zav_build_type)
set(zav_build_settings
    "${CMAKE_CXX_COMPILER}|${CMAKE_BUILD_TYPE}|${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${zav_build_type}}|${ZAV_SANITIZE}")
string(CONCAT zav_tree_description
       "set(ZAV_TREE_ISSUER_URL [==[${ZAV_ISSUER_URL}]==])\n"
       "set(ZAV_TREE_SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])\n"
       "set(ZAV_TREE_BUILD_SETTINGS [==[${zav_build_settings}]==])\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/zav-tree.cmake" CONTENT "${zav_tree_description}")

# Reads <tree>'s description and stops with the reason when its work does not fit here.
function(zav_check_reused_tree tree what)
  if(NOT EXISTS "${tree}/zav-tree.cmake")
    message(FATAL_ERROR "ZAV: ${tree} is not a configured ZAV Admin build tree, so its ${what} cannot be "
                        "reused here. Configure and build it first (scripts/test.sh does, in order).")
  endif()
  include("${tree}/zav-tree.cmake")
  if(NOT ZAV_TREE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
    message(FATAL_ERROR "ZAV: ${tree} was built from ${ZAV_TREE_SOURCE_DIR}, not from ${PROJECT_SOURCE_DIR}.")
  endif()
  if(NOT ZAV_TREE_ISSUER_URL STREQUAL ZAV_ISSUER_URL)
    message(FATAL_ERROR "ZAV: ${tree} built its front-end against ${ZAV_TREE_ISSUER_URL}, "
                        "this tree is for ${ZAV_ISSUER_URL}.")
  endif()
  set(ZAV_TREE_BUILD_SETTINGS "${ZAV_TREE_BUILD_SETTINGS}" PARENT_SCOPE)
endfunction()

if(ZAV_LIBRARIES_FROM)
  zav_check_reused_tree("${ZAV_LIBRARIES_FROM}" "libraries")
  if(NOT ZAV_TREE_BUILD_SETTINGS STREQUAL zav_build_settings)
    message(FATAL_ERROR "ZAV: ${ZAV_LIBRARIES_FROM} was built with other settings "
                        "(compiler|build type|flags|sanitizers: ${ZAV_TREE_BUILD_SETTINGS}; here: ${zav_build_settings}).")
  endif()
  if(NOT EXISTS "${ZAV_LIBRARIES_FROM}/zav-libraries.cmake")
    message(FATAL_ERROR "ZAV: ${ZAV_LIBRARIES_FROM} exports no libraries (it reuses another tree's itself).")
  endif()
  include("${ZAV_LIBRARIES_FROM}/zav-libraries.cmake")
  if(ZAV_REUSE_WEBKIT_LIBRARIES)
    # Checked against this tree's own settings once they are known (zav_export_reusable_libraries).
    include("${ZAV_LIBRARIES_FROM}/zav-webkit-libraries.cmake")
  endif()
  # The asset table comes built; what the packaging and the tests read of the front-end
  # is that tree's build too.
  set(ZAV_FRONTEND_DIST "${ZAV_LIBRARIES_FROM}/frontend-dist")
elseif(ZAV_FRONTEND_FROM)
  zav_check_reused_tree("${ZAV_FRONTEND_FROM}" "front-end")
endif()

# Called once every library is defined: lets other trees link this tree's, and checks
# that the bridge and the shell taken from another tree were built for what this one is.
function(zav_export_reusable_libraries)
  # What the bridge and the shell are compiled for, beyond the build settings.
  set(shell_settings "${ZAV_WEBKIT_API_USED}|${ZAV_WEB_EXTENSIONS_DIR}|${ZAV_ISSUER_ORIGIN}|${ZAV_APP_ID}")
  if(ZAV_LIBRARIES_FROM)
    file(REMOVE "${CMAKE_BINARY_DIR}/zav-libraries.cmake" "${CMAKE_BINARY_DIR}/zav-webkit-libraries.cmake"
                "${CMAKE_BINARY_DIR}/zav-webkit-tree.cmake")
  else()
    export(TARGETS ${ZAV_REUSED_LIBRARIES} FILE "${CMAKE_BINARY_DIR}/zav-libraries.cmake")
    export(TARGETS ${ZAV_REUSED_WEBKIT_LIBRARIES} FILE "${CMAKE_BINARY_DIR}/zav-webkit-libraries.cmake")
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/zav-webkit-tree.cmake"
         CONTENT "set(ZAV_TREE_SHELL_SETTINGS [==[${shell_settings}]==])\n")
  endif()
  if(ZAV_REUSE_WEBKIT_LIBRARIES)
    include("${ZAV_LIBRARIES_FROM}/zav-webkit-tree.cmake")
    if(NOT ZAV_TREE_SHELL_SETTINGS STREQUAL shell_settings)
      message(FATAL_ERROR "ZAV: the bridge and the shell of ${ZAV_LIBRARIES_FROM} were built for other settings "
                          "(WebKitGTK API|web extensions|issuer|application id: ${ZAV_TREE_SHELL_SETTINGS}; "
                          "here: ${shell_settings}). Build them here instead (ZAV_REUSE_WEBKIT_LIBRARIES=OFF).")
    endif()
  endif()
endfunction()
