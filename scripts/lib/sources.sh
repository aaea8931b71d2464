# shellcheck shell=bash
# The project's own files, by kind, as git knows them (never build trees or
# node_modules). Sourced by scripts/format.sh and scripts/check.sh.

# Our C and C++ sources and headers; the front-end has none.
zav_cpp_sources() {
    git ls-files -- '*.cpp' '*.h' '*.c' ':!:frontend/'
}

# Every shell script: scripts/, scripts/lib/, frontend/scripts/, CI's entry and the
# package's maintainer scripts (templates whose placeholders stand inside quotes).
zav_shell_scripts() {
    git ls-files -- '*.sh' '.ci/run' 'packaging/post*.in'
}
