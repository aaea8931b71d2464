#!/usr/bin/env bash
# Installs what is missing, checks the code's habits, builds everything and runs every
# test: native unit tests, the front-end's tests and the end-to-end tests against a local
# development issuer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

# Format and lint first: cheap next to the builds, and they fail fast.
scripts/check.sh

zav_ensure_build_dependencies
zav_ensure_test_dependencies

# Every tree below is built against tools/dev-issuer, which the end-to-end tests start
# on loopback (CMakePresets.json). Such a build is for tests only, so it goes to
# build-test*/ and never to build/, where scripts/run.sh and people keep the program
# they use.
in_virtual_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
in_virtual_display ctest --preset dev

# The tests of the code that calls WebKit (label "webkit") and the end-to-end tests again,
# built against the WebKitGTK API (4.0 or 4.1) that the first tree did not choose. The
# rest does not see WebKit and was tested in the first tree.
first_webkit_api=$(sed -n 's/^ZAV_WEBKIT_API_USED:INTERNAL=//p' build-test/CMakeCache.txt)
other_webkit_preset=$([ "$first_webkit_api" = 4.1 ] && echo webkit40 || echo webkit41)
cmake --preset "$other_webkit_preset"
cmake --build --preset "$other_webkit_preset" -j"$(nproc)"
in_virtual_display ctest --preset "$other_webkit_preset"

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer. The test
# preset sets NO_AT_BRIDGE: GTK's accessibility bridge keeps allocations for the
# process's life, which the leak checker would report against the window tests.
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
in_virtual_display ctest --preset asan

# The threaded unit tests (label "threads": the server and its threads, connections,
# channels) under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
