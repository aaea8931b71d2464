# Native test programs: one GoogleTest executable per subsystem, each test case its own
# CTest test.
#
#   zav_add_gtest(<subsystem>_tests
#                 SOURCES <file>...
#                 [LIBS <library>...]
#                 LABELS <label>...
#                 [TIMEOUT <seconds>] [DISCOVERY_TIMEOUT <seconds>] [RESOURCE_LOCK <lock>...]
#                 [PCH <precompiled header target>])
#
# The program gets our warnings, the shared test support and GoogleTest's and gMock's
# main, and reuses a precompiled header: zav_test_pch (GoogleTest and gMock) unless PCH
# names one made by zav_test_pch() with more in it. `unit_tests` builds the ones labelled
# "unit" (the ASan build builds just those); `thread_tests` builds the ones labelled
# "threads", which the ThreadSanitizer build runs with `ctest -L threads`; `webkit_tests`
# the ones labelled "webkit", which the other WebKitGTK API's tree runs.
include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)

add_custom_target(unit_tests)
add_custom_target(thread_tests)
add_custom_target(webkit_tests)

# What every test program and its precompiled header are compiled with. UndefinedBehavior-
# Sanitizer checks the program's own code, which the tests call; in the test code itself
# it would double the compile time of the sanitizer tree for nothing the tests ship.
# Likewise the test code of an optimised tree is built at -O1 with line tables only
# (backtraces keep their files and lines): it compiles in 0.55x the time of -O2 -g,
# while the program's code that it tests keeps the tree's own flags.
function(zav_test_compile_options target)
  target_compile_options(${target} PRIVATE -pthread)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1 -g1)
  endif()
  if(ZAV_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# zav_test_pch(<target> [LIBS <library>...] [HEADERS <header>...]): GoogleTest's and gMock's
# headers, and <header>..., parsed once per tree into a precompiled header that test
# programs reuse. It is compiled with <library>...'s settings, which must be those of the
# programs that reuse it: GCC takes a precompiled header only where the same macros are
# set. -pthread (which GTK's flags bring, defining _REENTRANT) goes on every test program.
function(zav_test_pch target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS;HEADERS")
  set(source "${CMAKE_BINARY_DIR}/${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header's own translation unit.\n")
  add_library(${target} OBJECT "${source}")
  target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${arg_HEADERS})
  zav_test_compile_options(${target})
  zav_strict_warnings(${target})
endfunction()

zav_test_pch(zav_test_pch)

function(zav_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;DISCOVERY_TIMEOUT;PCH" "SOURCES;LIBS;LABELS;RESOURCE_LOCK")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_LABELS)
    message(FATAL_ERROR "zav_add_gtest(${name}): needs SOURCES and LABELS; "
                        "not understood: \"${arg_UNPARSED_ARGUMENTS}\"")
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} zav_test_support GTest::gmock GTest::gtest_main)
  if(NOT arg_PCH)
    set(arg_PCH zav_test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${arg_PCH})
  zav_test_compile_options(${name})
  zav_strict_warnings(${name})

  set(discovery)
  if(arg_DISCOVERY_TIMEOUT)
    set(discovery DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
  endif()
  gtest_discover_tests(${name} ${discovery})

  # The properties go on in a file of their own that CTest reads after the discovered
  # tests: gtest_discover_tests would pass them through a command line, which splits
  # a property with several values (two labels, say) into separate arguments.
  set(properties "LABELS [==[${arg_LABELS}]==]")
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  if(arg_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${arg_RESOURCE_LOCK}]==]")
  endif()
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")

  if("unit" IN_LIST arg_LABELS)
    add_dependencies(unit_tests ${name})
  endif()
  if("threads" IN_LIST arg_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
  if("webkit" IN_LIST arg_LABELS)
    add_dependencies(webkit_tests ${name})
  endif()
endfunction()
