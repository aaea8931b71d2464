#!/usr/bin/env bash
# Checks the project's code habits, cheapest first, and stops at the first that fails:
# C and C++ format (clang-format), shell scripts (shellcheck), the front-end's lint and
# format (ESLint, Prettier), then the C++ lint (clang-tidy, which needs the configured
# test tree's compile_commands.json, but nothing built). scripts/test.sh runs it first;
# scripts/format.sh fixes what the format checks report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh
source scripts/lib/sources.sh

failed() {
    echo "check: $1 failed; $2" >&2
    exit 1
}

fast_checks() {
    echo "check: clang-format"
    zav_cpp_sources | xargs "clang-format-$ZAV_LLVM_VERSION" --dry-run --Werror \
        || failed "clang-format" "scripts/format.sh formats the files named above"

    echo "check: shellcheck"
    zav_shell_scripts | xargs shellcheck --external-sources \
        || failed "shellcheck" "fix the findings above, or disable one with its reason in a comment"

    echo "check: ESLint"
    (cd frontend && npm run --silent lint) || failed "ESLint" "fix the findings above in frontend/"

    echo "check: Prettier"
    (cd frontend && npm run --silent format:check) \
        || failed "Prettier" "scripts/format.sh formats the files named above"
}

tidy_check() {
    echo "check: clang-tidy"
    # Configuring declares the tests too, so it needs their packages.
    zav_ensure_build_dependencies
    zav_ensure_test_dependencies
    cmake --preset dev --log-level=WARNING >/dev/null
    # The regular expression picks the program's own translation units: not the generated
    # asset table in the build tree, nor server/asio_beast.cpp, which holds only Asio's and
    # Beast's code. The tests are left out: with GoogleTest and Beast in every one they take
    # 60% of the lint's time, and editors that read .clang-tidy (clangd) still check them.
    # The compile commands force-include GCC's precompiled headers, which clang cannot
    # read; every file includes what it needs itself, so the lint goes without them.
    # run-clang-tidy is named its clang-tidy: by itself it takes whichever "clang-tidy" is
    # first on the PATH, of any LLVM release.
    mkdir -p build-test/tidy
    sed 's| -Winvalid-pch -include [^ ]*/cmake_pch\.hxx||g' build-test/compile_commands.json \
        >build-test/tidy/compile_commands.json
    "run-clang-tidy-$ZAV_LLVM_VERSION" -clang-tidy-binary "clang-tidy-$ZAV_LLVM_VERSION" \
        -quiet -j"$(nproc)" -p build-test/tidy \
        "^$PWD/(common|server|keys|compat|bridge|shell|bench|fuzz)/(?!asio_beast\\.cpp).*\\.cpp\$" >build-test/clang-tidy.log 2>&1 \
        || { sed 's/\x1b\[[0-9;]*m//g' build-test/clang-tidy.log | grep -v -E '^(\[ *[0-9]+/[0-9]+\]\[[0-9.]+s\] |Running clang-tidy for |[0-9]+ warnings? )' >&2
             failed "clang-tidy" "fix the findings above (all of them: build-test/clang-tidy.log)"; }
}

zav_ensure_check_dependencies
zav_ensure_frontend_packages
case "${1:-}" in
    "") fast_checks; tidy_check ;;
    --fast) fast_checks ;;
    --tidy) tidy_check ;;
    *) echo "check: unknown argument \"$1\"; use --fast, --tidy or nothing" >&2; exit 2 ;;
esac
echo "check: passed"
