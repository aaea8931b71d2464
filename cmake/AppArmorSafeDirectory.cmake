# Whether only root can put a program into a directory: an AppArmor profile that grants a
# path more than the rest may name only such a place. Needs nothing but CMake and stat, so
# that a script (cmake -P) can test it too.

# zav_apparmor_unsafe_directory(DIRECTORY RESULT): sets RESULT to why someone other than
# root could put a program into DIRECTORY, naming the first directory from DIRECTORY up to
# / that is not owned by root or that its group or others may write, or to "" where every
# one is safe. A sticky world-writable directory (/tmp) is not safe either: anyone may make
# a directory in it. Directories not made yet are passed over, as only whoever may write the
# nearest existing one can make them. Both the path as written and the one its symbolic
# links lead to are walked, and each directory is looked at through its links, so that a
# link into a user's directory counts as that directory.
function(zav_apparmor_unsafe_directory directory result)
  if(NOT IS_ABSOLUTE "${directory}")
    set(${result} "${directory} is not an absolute path" PARENT_SCOPE)
    return()
  endif()
  cmake_path(NORMAL_PATH directory OUTPUT_VARIABLE written)
  string(REGEX REPLACE "(.)/+$" "\\1" written "${written}")
  set(existing "${written}")
  while(NOT IS_DIRECTORY "${existing}")
    cmake_path(GET existing PARENT_PATH existing)
  endwhile()
  file(REAL_PATH "${existing}" resolved)
  foreach(start IN ITEMS "${written}" "${resolved}")
    set(dir "${start}")
    while(TRUE)
      if(EXISTS "${dir}")
        # The owner's uid, and the mode in hexadecimal (CMake's math reads no octal).
        execute_process(COMMAND stat -L -c "%u %f" -- "${dir}"
                        OUTPUT_VARIABLE owner_mode OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE failed ERROR_QUIET)
        if(failed OR NOT owner_mode MATCHES "^([0-9]+) ([0-9a-f]+)$")
          set(${result} "stat could not tell who may write ${dir}" PARENT_SCOPE)
          return()
        endif()
        set(owner "${CMAKE_MATCH_1}")
        # S_IWGRP | S_IWOTH: 022 in octal.
        math(EXPR writable "0x${CMAKE_MATCH_2} & 0x12")
        if(NOT owner EQUAL 0)
          set(${result} "${dir} is owned by uid ${owner}, not root" PARENT_SCOPE)
          return()
        elseif(writable)
          set(${result} "${dir} may be written by its group or by others" PARENT_SCOPE)
          return()
        endif()
      endif()
      cmake_path(GET dir PARENT_PATH parent)
      if(parent STREQUAL dir)
        break()
      endif()
      set(dir "${parent}")
    endwhile()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()
