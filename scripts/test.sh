#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native unit tests,
# the front-end's tests and the end-to-end tests against a local development issuer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

zav_ensure_build_dependencies
zav_ensure_test_dependencies

# The end-to-end tests start tools/dev-issuer at this address; the front-end is built
# against it.
readonly TEST_ISSUER_URL="http://127.0.0.1:47110"

cmake -S . -B build -DZAV_ISSUER_URL="$TEST_ISSUER_URL"
cmake --build build -j"$(nproc)"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure
