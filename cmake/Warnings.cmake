# Our own code is built with every common warning; third-party headers come in as system
# headers. The test and development presets (ZAV_WARNINGS_AS_ERRORS) make the warnings
# errors; a build for users shows them and goes on, so that a warning a newer compiler
# adds never stops someone who only wants the program.
function(zav_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ZAV_WARNINGS_AS_ERRORS}>:-Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports overlapping copies inside std::string's operator+ that
    # cannot happen (a known false positive, fixed in GCC 13).
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(ZAV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis reports false "may be used uninitialized" in the standard
    # library once sanitizer instrumentation is in; the plain build keeps the warning.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(ZAV_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's handler memory recycling uses a standalone fence, which ThreadSanitizer does
    # not model; GCC says so about every handler. The runs themselves must stay clean.
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()
