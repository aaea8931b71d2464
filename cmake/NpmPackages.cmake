include_guard(GLOBAL)

# zav_npm_packages(<target> <folder>): a target that brings <folder>'s npm packages up to
# date with its lock file (scripts/lib/npm_ci.sh, which the scripts run too), and the file
# that says when they last were, in <target>_INSTALLED, for rules that must run again
# after an install.
function(zav_npm_packages target folder)
  set(installed "${folder}/node_modules/.package-lock.json")
  add_custom_target(${target}
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/lib/npm_ci.sh" "${folder}" "${NPM_EXECUTABLE}"
    BYPRODUCTS "${installed}"
    VERBATIM)
  set(${target}_INSTALLED "${installed}" PARENT_SCOPE)
endfunction()
