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

# Every tree below is built against tools/dev-issuer, which the end-to-end tests start
# on loopback (CMakePresets.json). Such a build is for tests only, so it goes to
# build-test*/ and never to build/, where scripts/run.sh and people keep the program
# they use.
in_virtual_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

TREE_NAMES=()
TREE_PASSED=()
TREE_FAILED=()
TREE_SKIPPED=()
TREE_SECONDS=()
any_failed=false
readonly LOGS=build-test/logs
mkdir -p build-test "$LOGS"
rm -f "$LOGS"/built-*

# quietly LOG COMMAND...: the command's output goes to LOG only.
quietly() {
    local log=$1
    shift
    "$@" >"$log" 2>&1
}

# build_tree PRESET: configures and builds it, its output in $LOGS/build-PRESET.log (shown
# when it fails), and leaves $LOGS/built-PRESET behind.
build_tree() {
    local log="$LOGS/build-$1.log"
    if ! zav_step "building $1" quietly "$log" configure_and_build "$1"; then
        tail -n 40 "$log" >&2
        echo "test: building $1 failed; the whole output is in $log" >&2
        return 1
    fi
    touch "$LOGS/built-$1"
}
configure_and_build() {
    cmake --preset "$1" --log-level=WARNING && cmake --build --preset "$1" -j"${BUILD_JOBS:-$(nproc)}"
}

# junit_count FILE ATTRIBUTE: a count from the <testsuite> element of CTest's JUnit file
# (tests, failures, skipped, disabled); empty when the file or the count is missing.
junit_count() {
    [ -f "$1" ] || return 0
    awk -v name="$2" '
        /<testsuite[ \t]/ { inside = 1 }
        inside { head = head " " $0; if (index($0, ">")) exit }
        END {
            if (match(head, "[ \t]" name "=\"[0-9]+\"")) {
                count = substr(head, RSTART, RLENGTH)
                gsub(/[^0-9]/, "", count)
                print count
            }
        }' "$1"
}

# test_tree PRESET [WRAPPER...]: runs its tests, two jobs per core (most of them wait on a
# program, a window or a timeout far more than they compute), with their output in
# $LOGS/test-PRESET.log (shown when one fails), and records the counts for the table
# from CTest's JUnit file. A preset whose filter matches no test fails (noTestsAction).
test_tree() {
    local preset=$1
    shift
    local log="$LOGS/test-$preset.log" junit="$PWD/$LOGS/junit-$preset.xml" started=$SECONDS status=0
    rm -f "$junit"
    zav_step "testing $preset" quietly "$log" "$@" ctest --preset "$preset" -j"$((2 * $(nproc)))" \
        --output-junit "$junit" || status=$?
    local total failed skipped disabled passed=0
    total=$(junit_count "$junit" tests)
    failed=$(junit_count "$junit" failures)
    skipped=$(junit_count "$junit" skipped)
    disabled=$(junit_count "$junit" disabled)
    if [ -n "$total" ] && [ -n "$failed" ]; then
        passed=$((total - failed - ${skipped:-0} - ${disabled:-0}))
    fi
    TREE_NAMES+=("$preset")
    TREE_PASSED+=("$passed")
    TREE_FAILED+=("${failed:-0}")
    TREE_SKIPPED+=("$((${skipped:-0} + ${disabled:-0}))")
    TREE_SECONDS+=($((SECONDS - started)))
    if [ "$status" -ne 0 ] || [ "${failed:-0}" -ne 0 ] || [ -z "$total" ] || [ "$total" -eq 0 ]; then
        any_failed=true
        sed -n '/The following tests FAILED/,$p' "$log" >&2
        echo "test: tests of $preset failed; their output is in $log" >&2
    fi
}

summary_table() {
    echo
    printf '%-10s %8s %8s %8s %8s\n' tree passed failed skipped time
    local i
    for i in "${!TREE_NAMES[@]}"; do
        printf '%-10s %8s %8s %8s %8s\n' "${TREE_NAMES[$i]}" "${TREE_PASSED[$i]}" "${TREE_FAILED[$i]}" \
            "${TREE_SKIPPED[$i]}" "$(zav_format_seconds "${TREE_SECONDS[$i]}")"
    done
    printf 'whole run: %s\n' "$(zav_format_seconds "$SECONDS")"
}
background=
on_exit() {
    if [ -n "$background" ]; then kill -- "-$background" 2>/dev/null || true; fi
    summary_table
}
trap on_exit EXIT

# Format and lint (clang-format, shellcheck, ESLint, Prettier) beside the first build; the
# run stops after that build when they fail. They install the front-end's npm packages
# first, which the build waits for (scripts/lib/npm_ci.sh). clang-tidy, which reads the first
# tree's compile database, comes later.
zav_step "checks: clang-format, shellcheck, ESLint, Prettier" quietly "$LOGS/checks.log" scripts/check.sh --fast &
fast_checks=$!

# The first tree: everything, and the package test packs its build. One job more than
# there are cores: its npm installs spend their time waiting on the network.
BUILD_JOBS=$(($(nproc) + 1)) build_tree dev
if ! wait "$fast_checks"; then
    cat "$LOGS/checks.log" >&2
    echo "test: the checks failed (above, and in $LOGS/checks.log)" >&2
    exit 1
fi

# Every other WebKitGTK API the release has gets a tree of its own, which holds the tests
# of the code that calls GTK and WebKit (label "webkit") and the end-to-end tests again.
# Only the compatibility layer, the bridge, the shell, the program and their tests are
# built there: the rest sees neither and is linked from the first tree. On Debian 12 the
# first tree is 4.1 and 6.0 and 4.0 stand beside it; on Debian 13, which has no 4.0, the
# first is 6.0 and 4.1 stands beside it.
first_webkit_api=$(sed -n 's/^ZAV_WEBKIT_API_USED:INTERNAL=//p' build-test/CMakeCache.txt)
other_webkit_presets=()
for api in 6.0 4.1 4.0; do
    [ "$api" = "$first_webkit_api" ] && continue
    module=$([ "$api" = 6.0 ] && echo webkitgtk-6.0 || echo "webkit2gtk-$api")
    if pkg-config --exists "$module"; then
        other_webkit_presets+=("webkit${api/./}")
    else
        echo "test: no WebKitGTK $api tree: this release ($(zav_release_name)) has no $module"
    fi
done
echo "test: the first tree (build-test) uses WebKitGTK $first_webkit_api; beside it:" \
    "${other_webkit_presets[*]:-none}"

# Everything else is built while the tests run, at a lower priority: the tests keep the
# processor they need, the builds take what the tests leave (the end-to-end tests spend
# much of their time waiting on the program). Each tree is tested once it is built.
#   program: configured without the tests and with GoogleTest hidden from CMake, as
#            scripts/run.sh and scripts/package.sh configure it: it needs no test package.
#   asan:    the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer. The
#            test preset sets NO_AT_BRIDGE: GTK's accessibility bridge keeps allocations
#            for the process's life, which the leak checker would report.
#   tsan:    the threaded unit tests (label "threads": the server and its threads,
#            connections, channels) under ThreadSanitizer.
# clang-tidy comes last: it only computes, while each sanitizer tree's tests, which mostly
# wait on timeouts and threads, run beside the build or lint that follows them.
background_work() {
    local preset
    for preset in "${other_webkit_presets[@]}"; do build_tree "$preset"; done
    build_tree program
    build_tree tsan
    build_tree asan
    zav_step "checks: clang-tidy" quietly "$LOGS/clang-tidy.log" scripts/check.sh --tidy \
        || { cat "$LOGS/clang-tidy.log" >&2; return 1; }
    touch "$LOGS/built-clang-tidy"
}
# Its own process group (job control on for a moment), so that it can be stopped whole.
set -m
(
    renice -n 10 -p "$BASHPID" >/dev/null
    background_work
) &
background=$!
set +m

# wait_for_background NAME: until the background work has made NAME; stops the run when
# it failed first.
wait_for_background() {
    while [ ! -e "$LOGS/built-$1" ] && kill -0 "$background" 2>/dev/null; do sleep 1; done
    if [ ! -e "$LOGS/built-$1" ]; then
        echo "test: the background builds stopped before $1 (their failure is above)" >&2
        exit 1
    fi
}

test_tree dev in_virtual_display
for preset in "${other_webkit_presets[@]}"; do
    wait_for_background "$preset"
    test_tree "$preset" in_virtual_display
done
wait_for_background tsan
test_tree tsan
wait_for_background asan
test_tree asan in_virtual_display
wait_for_background clang-tidy
wait "$background"

if [ "$any_failed" = true ]; then
    echo "test: some tests failed; see above and $LOGS/" >&2
    exit 1
fi
