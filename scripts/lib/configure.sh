# shellcheck shell=bash
# Configures a build tree that no preset describes (build/, build-demo/, a package's).
# Sourced by the scripts in scripts/.

# zav_configure_tree DIR CMAKE_OPTIONS...: a new tree uses Ninja when it is installed;
# an existing one keeps the generator it was made with (CMake refuses to switch).
zav_configure_tree() {
    local dir=$1
    shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    cmake -S . -B "$dir" "${generator[@]}" "$@"
}
