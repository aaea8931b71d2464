# cmake -P: which install directories an AppArmor profile may name. Only a directory that
# nobody but root can put a program into will do; a scratch directory of this run's stands
# for a prefix its user can write (~/.local, say), whether the run is root's or not.

cmake_minimum_required(VERSION 3.25)  # the policies the project builds with
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/AppArmorSafeDirectory.cmake")

set(failures 0)
# expect(DIRECTORY PATTERN): the answer for DIRECTORY matches PATTERN ("^$" for safe).
function(expect directory pattern)
  zav_apparmor_unsafe_directory("${directory}" answer)
  if(NOT answer MATCHES "${pattern}")
    message(SEND_ERROR "${directory}: expected an answer matching \"${pattern}\", got \"${answer}\"")
  endif()
endfunction()

string(RANDOM LENGTH 8 suffix)
set(scratch "/tmp/zav-apparmor-${suffix}")
file(MAKE_DIRECTORY "${scratch}/bin")
file(CHMOD "${scratch}" "${scratch}/bin" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
file(CREATE_LINK "${scratch}/bin" "${scratch}/link" SYMBOLIC)
# Writable by its owner alone, who is not root: handed to nobody when root runs this.
file(MAKE_DIRECTORY "${scratch}/owned/bin")
file(CHMOD "${scratch}/owned" "${scratch}/owned/bin" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid EQUAL 0)
  execute_process(COMMAND chown -R 65534 "${scratch}/owned" COMMAND_ERROR_IS_FATAL ANY)
endif()

expect("/usr/bin" "^$")
expect("/usr/bin/" "^$")
expect("/usr/./lib/../bin" "^$")
# Not made yet: whoever may write /usr/bin decides what goes there.
expect("/usr/bin/not-made-yet/bin" "^$")
# Named first: the lowest directory that someone else could write.
expect("${scratch}/bin" "^${scratch}/bin (is owned by uid [0-9]+, not root|may be written by its group or by others)$")
expect("${scratch}/bin/not-made-yet" "^${scratch}/bin ")
expect("${scratch}/owned/bin" "^${scratch}/owned/bin is owned by uid [0-9]+, not root$")
# A link is taken for where it leads: the scratch directory, through the link.
expect("${scratch}/link" "^${scratch}/(link|bin) ")
# Sticky and world-writable: anyone may make a directory in it.
expect("/tmp/zav-not-made-yet/bin" "^/tmp may be written by its group or by others$")
expect("relative/bin" "is not an absolute path$")

file(REMOVE_RECURSE "${scratch}")
