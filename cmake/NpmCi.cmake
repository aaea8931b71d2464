# Installs a folder's npm packages with `npm ci` when they are missing or older than its
# lock file, and does nothing otherwise: several build trees and the scripts share one
# node_modules/, so whoever comes first installs it while the others wait on the folder's
# .npm-ci.lock (flock, which scripts/lib/dependencies.sh takes too) and then find it done.
# Run with: cmake -DDIR=<folder> -DNPM=<npm> -P NpmCi.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT HOLDING_LOCK)
  execute_process(COMMAND flock "${DIR}/.npm-ci.lock"
                          "${CMAKE_COMMAND}" -DDIR=${DIR} -DNPM=${NPM} -DHOLDING_LOCK=ON -P "${CMAKE_CURRENT_LIST_FILE}"
                  COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

set(installed "${DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND NOT "${DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  return()
endif()
message(STATUS "Installing the npm packages of ${DIR}")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${DIR}" COMMAND_ERROR_IS_FATAL ANY)
