#!/usr/bin/env bash
# Installs what is missing, checks the code's habits, builds everything and runs every
# test: native unit tests, the front-end's tests and the end-to-end tests against a local
# development issuer. Ends with a table of each tree's tests and times.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

zav_ensure_check_dependencies
zav_ensure_build_dependencies
zav_ensure_test_dependencies
zav_ensure_frontend_packages

# Format and lint first: cheap next to the builds, and they fail fast. clang-tidy, which
# reads the first tree's compile database, comes after the builds.
zav_step "checks: clang-format, shellcheck, ESLint, Prettier" scripts/check.sh --fast

# Every tree below is built against tools/dev-issuer, which the end-to-end tests start
# on loopback (CMakePresets.json). Such a build is for tests only, so it goes to
# build-test*/ and never to build/, where scripts/run.sh and people keep the program
# they use.
in_virtual_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

TREE_NAMES=()
TREE_PASSED=()
TREE_FAILED=()
TREE_SECONDS=()
any_failed=false

# build_tree PRESET: configures and builds it; a failure ends the run (the trees after
# the first reuse what it built).
build_tree() {
    zav_step "configuring $1" cmake --preset "$1" --log-level=WARNING
    zav_step "building $1" cmake --build --preset "$1" -j"$(nproc)"
}

# test_tree PRESET [WRAPPER...]: runs its tests, one job per core, and records the counts.
test_tree() {
    local preset=$1
    shift
    local log="build-test/ctest-$preset.log" started=$SECONDS status=0
    zav_step "testing $preset" "$@" ctest --preset "$preset" -j"$(nproc)" 2>&1 | tee "$log" || status=$?
    local summary passed=0 failed=0
    summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log")
    if [ -n "$summary" ]; then
        failed=${summary% *}
        passed=$((${summary#* } - failed))
    fi
    TREE_NAMES+=("$preset")
    TREE_PASSED+=("$passed")
    TREE_FAILED+=("$failed")
    TREE_SECONDS+=($((SECONDS - started)))
    if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ] || [ -z "$summary" ]; then any_failed=true; fi
}

summary_table() {
    echo
    printf '%-10s %8s %8s %8s\n' tree passed failed time
    local i
    for i in "${!TREE_NAMES[@]}"; do
        printf '%-10s %8s %8s %8s\n' "${TREE_NAMES[$i]}" "${TREE_PASSED[$i]}" "${TREE_FAILED[$i]}" \
            "$(zav_format_seconds "${TREE_SECONDS[$i]}")"
    done
    printf 'whole run: %s\n' "$(zav_format_seconds "$SECONDS")"
}
trap summary_table EXIT

# The first tree: everything, and the package test packs its build.
build_tree dev
test_tree dev in_virtual_display

zav_step "checks: clang-tidy" scripts/check.sh --tidy

# The tests of the code that calls WebKit (label "webkit") and the end-to-end tests again,
# built against the WebKitGTK API (4.0 or 4.1) that the first tree did not choose. Only
# the bridge, the shell, the program and their tests are built again: the rest does not
# see WebKit and is linked from the first tree.
first_webkit_api=$(sed -n 's/^ZAV_WEBKIT_API_USED:INTERNAL=//p' build-test/CMakeCache.txt)
other_webkit_preset=$([ "$first_webkit_api" = 4.1 ] && echo webkit40 || echo webkit41)
build_tree "$other_webkit_preset"
test_tree "$other_webkit_preset" in_virtual_display

# The program builds without any test package: configured without the tests and with
# GoogleTest hidden from CMake, as scripts/run.sh and scripts/package.sh configure it.
build_tree program

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer. The test
# preset sets NO_AT_BRIDGE: GTK's accessibility bridge keeps allocations for the
# process's life, which the leak checker would report against the window tests.
build_tree asan
test_tree asan in_virtual_display

# The threaded unit tests (label "threads": the server and its threads, connections,
# channels) under ThreadSanitizer.
build_tree tsan
test_tree tsan

if [ "$any_failed" = true ]; then
    echo "test: some tests failed; their output is above and in build-test*/Testing/Temporary/LastTest.log" >&2
    exit 1
fi
