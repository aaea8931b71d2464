# Taking work from another build tree of the same sources, so that test trees do not
# build the same things again:
#
#   -DZAV_FRONTEND_FROM=<tree>   embed the front-end that <tree> built (same issuer URL)
#   -DZAV_LIBRARIES_FROM=<tree>  also link the libraries that do not see WebKit (common,
#                                keys, server and the asset table) as <tree> built them
#                                (same compiler, build type and sanitizers); this tree
#                                then builds only the bridge, the shell, the program and
#                                their tests, e.g. against the other WebKitGTK API
#
# <tree> must have been built first. Every tree describes itself in zav-tree.cmake and
# exports those libraries in zav-libraries.cmake for others to take.
include_guard(GLOBAL)

set(ZAV_FRONTEND_FROM "" CACHE PATH "Build tree whose front-end build to embed instead of building it")
set(ZAV_LIBRARIES_FROM "" CACHE PATH "Build tree whose WebKit-independent libraries to link instead of building them")

set(ZAV_REUSED_LIBRARIES zav_common zav_gobject zav_keys zav_asset_table zav_asset_handler zav_server)

# What another tree must match to take this tree's work.
set(zav_build_settings "${CMAKE_CXX_COMPILER}|${CMAKE_BUILD_TYPE}|${CMAKE_CXX_FLAGS}|${ZAV_SANITIZE}")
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
  # The asset table comes built; what the packaging and the tests read of the front-end
  # is that tree's build too.
  set(ZAV_FRONTEND_DIST "${ZAV_LIBRARIES_FROM}/frontend-dist")
elseif(ZAV_FRONTEND_FROM)
  zav_check_reused_tree("${ZAV_FRONTEND_FROM}" "front-end")
endif()

# Called once every library is defined: lets other trees link this tree's.
function(zav_export_reusable_libraries)
  if(ZAV_LIBRARIES_FROM)
    file(REMOVE "${CMAKE_BINARY_DIR}/zav-libraries.cmake")
  else()
    export(TARGETS ${ZAV_REUSED_LIBRARIES} FILE "${CMAKE_BINARY_DIR}/zav-libraries.cmake")
  endif()
endfunction()
