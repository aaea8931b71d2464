#!/usr/bin/env bash
# Long reliability runs of the real program, which CI does not make:
#
#   scripts/reliability.sh load [SECONDS] [CONNECTIONS]   sustained load, 60 s and 256 by default
#   scripts/reliability.sh stop [SECONDS] [CONNECTIONS]   the window closed while the load runs
#   scripts/reliability.sh hostile                        the hostile-connection tests (ctest)
#   scripts/reliability.sh soak [ROUND_TRIPS] [GENKEYS] [RELOADS]   memory over time, 200, 50 and 20 by default
#   scripts/reliability.sh all                            load, stop and hostile, in this order
#
# load: build-reliability/zav-admin runs under its own Xvfb with a fresh HOME; after a 5 s warm-up,
# wrk requests every file of the front-end (source maps aside) over CONNECTIONS
# connections for SECONDS. It fails on any wrk error, on resident memory that grew by more
# than 10 % or on descriptors that were not given back.
#
# stop: the same load for SECONDS; 5 s in, the window gets WM_DELETE_WINDOW as from a
# window manager. It fails unless the program exits with status 0 within the graceful
# stop limit (30 s) plus one re-count interval and a second of slack.
#
# soak: the program, built against the dev issuer, which runs beside it, goes through
# ROUND_TRIPS sign-in/sign round trips, GENKEYS "genkey" messages and RELOADS reloads
# (tests/reliability/soak.js). It reports the summed resident memory and the descriptors
# of the program and its WebKit helpers after the first round trip and at the end, and
# fails when the memory grew by more than 5 % or a descriptor count rose in the second half.
#
# The program runs in a network namespace of its own, so its fixed address (the build's
# page-origin.txt) never meets another listener on the machine. Only making the namespace
# needs root (through sudo when you are not); the program, Xvfb, wrk and xdotool run as you.
# The build goes to build-reliability/; figures go to standard output, the program's own
# output to build-reliability/reliability/.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly STOP_LIMIT_S=30
readonly RECOUNT_S=1
readonly RSS_GROWTH_LIMIT_PERCENT=10
# The build (CMakePresets.json, "reliability") is against the dev issuer, which the soak
# starts at this address.
readonly SOAK_ISSUER_URL=http://127.0.0.1:47110
readonly BUILD_DIR=build-reliability
readonly LOGS="$BUILD_DIR/reliability"

usage() {
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

# ---- Inside the private network namespace -----------------------------------------------

xvfb_pid=""
program_pid=""
scratch=""

cleanup() {
    if [ -n "$program_pid" ]; then kill -KILL "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    [ -n "$scratch" ] && rm -rf "$scratch"
}

# process_figures PID FIGURE...: the process's figures from /proc, on one line in the
# order asked: rssKiB (VmRSS), descriptors, threads, cpuMicroseconds (utime + stime).
process_figures() { node tools/harness/process_tree.js "$@"; }

# Every file of the front-end but the source maps, and "/".
load_paths() {
    echo /
    (cd "$BUILD_DIR/frontend-dist" && find . -type f ! -name '*.map' | sed 's|^\.||' | sort)
}

start_program() {
    scratch=$(mktemp -d /tmp/zav-reliability-XXXXXX)
    mkdir -p "$scratch/home" "$scratch/work" "$LOGS"

    exec 3>"$scratch/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    DISPLAY=":$(head -n1 "$scratch/display")"
    export DISPLAY

    (cd "$scratch/work" && exec env HOME="$scratch/home" "$OLDPWD/$BUILD_DIR/zav-admin" \
        >"$OLDPWD/$LOGS/zav-admin.out" 2>"$OLDPWD/$LOGS/zav-admin.err") &
    program_pid=$!
    for _ in $(seq 300); do
        curl -s -o /dev/null "http://$ADDRESS/" && break
        kill -0 "$program_pid" 2>/dev/null || { echo "zav-admin ended during start-up" >&2; exit 1; }
        sleep 0.1
    done
    curl -sf -o /dev/null "http://$ADDRESS/" || { echo "zav-admin does not answer on $ADDRESS" >&2; exit 1; }
}

window_id() {
    for _ in $(seq 100); do
        local id
        id=$(xdotool search --name '^ZAV Admin$' 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no ZAV Admin window" >&2
    exit 1
}

run_wrk() { # SECONDS CONNECTIONS OUTPUT
    # shellcheck disable=SC2046 # one argument per path
    wrk -t2 -c"$2" -d"$1"s --timeout 10s -s tests/reliability/load_paths.lua "http://$ADDRESS" \
        -- $(load_paths) >"$3" 2>&1
}

load_figure() { # NAME FILE
    sed -n 's/^LOAD .*\<'"$1"'=\([0-9]*\).*/\1/p' "$2"
}

inside_load() {
    local seconds=$1 connections=$2
    start_program
    run_wrk 5 "$connections" "$LOGS/warm-up.txt"
    sleep 1
    local rss_before fds_before threads_before cpu_us_before
    read -r rss_before fds_before threads_before cpu_us_before \
        < <(process_figures "$program_pid" rssKiB descriptors threads cpuMicroseconds)

    run_wrk "$seconds" "$connections" "$LOGS/load.txt"
    # wrk closes its connections as it ends; give the server a moment to see them go.
    sleep 1
    local rss_after fds_after threads_after cpu_us_after
    read -r rss_after fds_after threads_after cpu_us_after \
        < <(process_figures "$program_pid" rssKiB descriptors threads cpuMicroseconds)

    local requests errors
    requests=$(load_figure requests "$LOGS/load.txt")
    errors=0
    for kind in connect_errors read_errors write_errors status_errors timeouts; do
        errors=$((errors + $(load_figure "$kind" "$LOGS/load.txt")))
    done
    local cpu_us_per_request
    cpu_us_per_request=$(((cpu_us_after - cpu_us_before) / (requests > 0 ? requests : 1)))

    echo "load: ${connections} connections for ${seconds} s: ${requests} requests, ${errors} errors"
    grep '^LOAD' "$LOGS/load.txt"
    echo "load: resident memory ${rss_before} KiB before, ${rss_after} KiB after"
    echo "load: descriptors ${fds_before} before, ${fds_after} after; threads ${threads_before} before, ${threads_after} after"
    echo "load: program CPU time ${cpu_us_per_request} us per request"

    local failed=0
    [ "$errors" -eq 0 ] || { echo "FAIL: wrk reported errors" >&2; failed=1; }
    [ "$requests" -gt 0 ] || { echo "FAIL: no request was answered" >&2; failed=1; }
    [ "$fds_after" -le "$fds_before" ] || { echo "FAIL: descriptors were not given back" >&2; failed=1; }
    if [ $((rss_after * 100)) -gt $((rss_before * (100 + RSS_GROWTH_LIMIT_PERCENT))) ]; then
        echo "FAIL: resident memory grew by more than ${RSS_GROWTH_LIMIT_PERCENT} %" >&2
        failed=1
    fi

    local window
    window=$(window_id)
    "$BUILD_DIR/tests/e2e/wm_delete_window" "$window"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=""
    echo "load: the program exited with status $status after the window was closed"
    [ "$status" -eq 0 ] || failed=1
    return "$failed"
}

inside_stop() {
    local seconds=$1 connections=$2
    start_program
    local window
    window=$(window_id)
    run_wrk "$seconds" "$connections" "$LOGS/stop-load.txt" &
    local wrk_pid=$!
    sleep 5
    local fds_busy
    fds_busy=$(process_figures "$program_pid" descriptors)

    local closed_at ended_at status=0
    closed_at=$(date +%s.%N)
    "$BUILD_DIR/tests/e2e/wm_delete_window" "$window"
    wait "$program_pid" || status=$?
    ended_at=$(date +%s.%N)
    program_pid=""
    local took
    took=$(echo "$ended_at - $closed_at" | bc)
    wait "$wrk_pid" || true

    echo "stop: window closed 5 s into a ${seconds} s load over ${connections} connections (${fds_busy} descriptors open)"
    echo "stop: the program exited with status ${status} ${took} s after the close"
    grep '^LOAD' "$LOGS/stop-load.txt" || true
    local limit=$((STOP_LIMIT_S + RECOUNT_S + 1))
    local failed=0
    [ "$status" -eq 0 ] || { echo "FAIL: exit status $status" >&2; failed=1; }
    if [ "$(echo "$took > $limit" | bc)" -eq 1 ]; then
        echo "FAIL: the stop took longer than ${limit} s" >&2
        failed=1
    fi
    return "$failed"
}

# The soak drives the page through WebKit's remote inspector, as the end-to-end tests do.
inside_soak() {
    ZAV_ADMIN_PROGRAM="$PWD/$BUILD_DIR/zav-admin" ZAV_ISSUER_URL="$SOAK_ISSUER_URL" \
        node tests/reliability/soak.js "$@"
}

if [ "${1:-}" = "--inside" ]; then
    shift
    trap cleanup EXIT
    # The page's origin as the build wrote it down; wrk and curl take the host:port part.
    ZAV_PAGE_ORIGIN=$(cat "$BUILD_DIR/page-origin.txt")
    export ZAV_PAGE_ORIGIN
    readonly ADDRESS=${ZAV_PAGE_ORIGIN#http://}
    "inside_$1" "${@:2}"
    exit
fi

# ---- Outside: dependencies, build, then into the namespace -------------------------------

source scripts/lib/dependencies.sh

command="${1:-}"
[ -n "$command" ] || usage
shift

source scripts/lib/private_network.sh

in_private_network() {
    zav_in_private_network "$0" --inside "$@"
}

case "$command" in
    load | stop | all)
        zav_ensure_build_dependencies
        zav_ensure_test_dependencies
        zav_ensure_packages wrk bc xvfb xdotool
        cmake --preset reliability ${ZAV_ISSUER_URL:+"-DZAV_ISSUER_URL=$ZAV_ISSUER_URL"}
        cmake --build "$BUILD_DIR" -j"$(nproc)" --target zav-admin wm_delete_window
        ;;
    hostile) ;;
    soak)
        zav_ensure_build_dependencies
        zav_ensure_test_dependencies
        cmake --preset reliability -DZAV_ISSUER_URL="$SOAK_ISSUER_URL"
        cmake --build "$BUILD_DIR" -j"$(nproc)" --target zav-admin e2e_deps
        ;;
    *) usage ;;
esac

seconds=${1:-60}
connections=${2:-256}
case "$command" in
    load) in_private_network load "$seconds" "$connections" ;;
    soak) in_private_network soak "${1:-200}" "${2:-50}" "${3:-20}" ;;
    stop) in_private_network stop "$seconds" "$connections" ;;
    hostile)
        cmake --preset reliability ${ZAV_ISSUER_URL:+"-DZAV_ISSUER_URL=$ZAV_ISSUER_URL"}
        cmake --build "$BUILD_DIR" -j"$(nproc)" --target reliability_tests
        ctest --test-dir "$BUILD_DIR" -L reliability --output-on-failure -V | grep -E '^[0-9]+: figures:|tests passed|Failed|FAILED'
        ;;
    all)
        in_private_network load 60 256
        in_private_network stop 60 256
        "$0" hostile
        ;;
esac
