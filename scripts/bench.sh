#!/usr/bin/env bash
# Installs what is missing, builds ZAV Admin in release mode into build-bench/ and runs
# every benchmark side by side with its contender (nginx and Python's http.server for the
# asset server, OpenSSL for key generation, a bare GtkWindow + WebKitWebView built from
# bench/bare_embed.c and WebKitGTK's MiniBrowser for start-up and memory), then prints
# one table of figures and ratios. Start-up and memory are measured for WebKitGTK 6.0
# (GTK 4) and 4.1 (GTK 3) where the release has them, each program beside the bare embed
# of its own API: build-bench/ has the API the build chooses, build-bench-webkit60/ or
# build-bench-webkit41/ the other. The method is in bench/README.md.
#
#   ./scripts/bench.sh                       # the full run, about 12–15 minutes
#   ./scripts/bench.sh --rounds 1 --seconds 2 --startups 2 --keys 100 --genkeys 10   # a quick look
#   ./scripts/bench.sh --only assets         # one part: assets, keygen, webview, weight
#
# Options (bench/run.js): --rounds N, --seconds S (wrk), --startups N, --genkeys N,
# --keys N, --only PART,PART,...
#
# Everything runs in a private network namespace (made with sudo when not root), so the
# program's fixed address (build-bench/page-origin.txt) is free even while another instance or a test
# uses it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
esac

source scripts/lib/dependencies.sh

# Configuring needs the test packages too (the tests are part of every configuration).
zav_ensure_build_dependencies
zav_ensure_test_dependencies
zav_ensure_packages libbenchmark-dev wrk nginx python3 openssl util-linux iproute2 \
    xvfb xauth

readonly BUILD_DIR=build-bench
# The issuer is never called while benchmarking; the address only has to be accepted
# (the preset's test issuer, or ZAV_ISSUER_URL when set). harness_deps: the npm packages
# of tools/harness, whose inspector client drives the real window.
cmake --preset bench ${ZAV_ISSUER_URL:+"-DZAV_ISSUER_URL=$ZAV_ISSUER_URL"}
cmake --build --preset bench -j"$(nproc)"

# The start-up and memory figures (the parts webview and weight) are taken per WebKitGTK
# API: the first tree's, and beside it 6.0 or 4.1, whichever the release has too, in a tree
# of its own that builds only the program and the bare embed against it and links the rest
# from build-bench/.
only=""
previous=""
for argument in "$@"; do
    if [ "$previous" = --only ]; then only=$argument; fi
    previous=$argument
done
first_webkit_api=$(sed -n 's/^ZAV_WEBKIT_API_USED:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
api_trees=(--api "$first_webkit_api=$BUILD_DIR")
if [ -z "$only" ] || [[ ",$only," == *,webview,* || ",$only," == *,weight,* ]]; then
    for api in 6.0 4.1; do
        [ "$api" = "$first_webkit_api" ] && continue
        module=$([ "$api" = 6.0 ] && echo webkitgtk-6.0 || echo "webkit2gtk-$api")
        if ! pkg-config --exists "$module"; then
            echo "bench: no WebKitGTK $api figures: this release has no $module"
            continue
        fi
        preset="bench-webkit${api/./}"
        cmake --preset "$preset" ${ZAV_ISSUER_URL:+"-DZAV_ISSUER_URL=$ZAV_ISSUER_URL"}
        cmake --build --preset "$preset" -j"$(nproc)"
        api_trees+=(--api "$api=build-$preset")
    done
fi

minibrowser=""
# WebKitGTK's runtime libraries ship it, and the build packages bring them: the 4.0 API's
# where the release still has it (the figures in bench/README.md), else the 4.1 API's.
for candidate in /usr/lib/*/webkit2gtk-4.0/MiniBrowser /usr/lib/*/webkit2gtk-4.1/MiniBrowser; do
    if [ -x "$candidate" ]; then minibrowser="$candidate"; break; fi
done
if [ -z "$minibrowser" ]; then
    echo "bench: WebKitGTK's MiniBrowser is not installed (libwebkit2gtk-4.1-0 ships it)" >&2
    exit 1
fi

# A private network namespace needs root; the benchmarks themselves run as the calling
# user.
source scripts/lib/private_network.sh
zav_in_private_network node bench/run.js --build "$BUILD_DIR" --minibrowser "$minibrowser" "${api_trees[@]}" "$@"
