#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native unit tests,
# the front-end's tests and the end-to-end tests against a local development issuer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

zav_ensure_build_dependencies
zav_ensure_test_dependencies

# The end-to-end tests start tools/dev-issuer at this address; the front-end is built
# against it. Such a build is for tests only, so it goes to build-test*/ and never to
# build/, where scripts/run.sh and people keep the program they use.
readonly TEST_ISSUER_URL="http://127.0.0.1:47110"

in_virtual_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

cmake -S . -B build-test -DZAV_ISSUER_URL="$TEST_ISSUER_URL"
cmake --build build-test -j"$(nproc)"
in_virtual_display ctest --test-dir build-test --output-on-failure

# The unit and end-to-end tests again, built against the WebKitGTK API (4.0 or 4.1) that
# the first tree did not choose.
first_webkit_api=$(sed -n 's/^ZAV_WEBKIT_API_USED:INTERNAL=//p' build-test/CMakeCache.txt)
other_webkit_api=$([ "$first_webkit_api" = 4.1 ] && echo 4.0 || echo 4.1)
other_webkit_tree="build-test-webkit${other_webkit_api/./}"
cmake -S . -B "$other_webkit_tree" -DZAV_ISSUER_URL="$TEST_ISSUER_URL" -DZAV_WEBKIT_API="$other_webkit_api"
cmake --build "$other_webkit_tree" -j"$(nproc)" --target zav-admin unit_tests e2e_deps
in_virtual_display ctest --test-dir "$other_webkit_tree" -L "unit|e2e" --output-on-failure

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# threaded ones (label "threads": the server and its threads, connections, channels)
# under ThreadSanitizer.
cmake -S . -B build-test-asan -DZAV_ISSUER_URL="$TEST_ISSUER_URL" -DZAV_SANITIZE=address,undefined
cmake --build build-test-asan -j"$(nproc)" --target unit_tests
# NO_AT_BRIDGE: GTK's accessibility bridge keeps allocations for the process's life,
# which the leak checker would report against the window tests.
in_virtual_display env NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=1 \
    ctest --test-dir build-test-asan -L unit --output-on-failure

cmake -S . -B build-test-tsan -DZAV_ISSUER_URL="$TEST_ISSUER_URL" -DZAV_SANITIZE=thread
cmake --build build-test-tsan -j"$(nproc)" --target thread_tests
ctest --test-dir build-test-tsan -L threads --output-on-failure
