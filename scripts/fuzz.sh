#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each for a chosen time, one after the other.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target, 600 when not given. TARGET is request_target, http_exchange or
# public_key_reader; all three when none is named. The seeds in fuzz/corpus/<target> are
# read and never written: inputs found on the way collect in build-fuzz/corpus/<target>,
# and any crash, leak, hang or out-of-memory input in build-fuzz/findings/<target>/.
# Each run's output and final statistics are in build-fuzz/fuzz-<target>.log. The fuzzers
# run at low priority (nice), so that the machine stays usable.
#
# Replay one input:  build-fuzz/fuzz/<target>_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(request_target http_exchange public_key_reader)

zav_ensure_build_dependencies
zav_ensure_llvm clang-@ libclang-rt-@-dev
zav_ensure_packages libglib2.0-dev

readonly build=build-fuzz
# Every library the fuzzers link is instrumented for coverage and built with both
# sanitizers. The fuzz preset names the compilers of ZAV_LLVM_VERSION (clang-19).
cmake --preset fuzz
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

options_for() {
    case "$1" in
        request_target) echo "-max_len=4096" ;;
        # Long enough for heads past the 8 KiB limit. An input whose connection takes
        # longer than the timeout waited for a timer: a hang.
        http_exchange) echo "-max_len=20000 -dict=fuzz/http.dict -timeout=25" ;;
        # Rejected files are fatal errors, each with its line on standard error.
        public_key_reader) echo "-max_len=4096 -close_fd_mask=2" ;;
        *) echo "unknown fuzz target: $1" >&2; return 1 ;;
    esac
}

status=0
for target in "${targets[@]}"; do
    options=$(options_for "$target")
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    echo "== $target: ${seconds} s"
    set +e
    # shellcheck disable=SC2086 # the options are separate words
    nice -n 10 "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target/" $options \
        "$build/corpus/$target" "fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1
    result=$?
    set -e
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|SUMMARY|fuzzer:' "$build/fuzz-$target.log" || true
    if [ "$result" -ne 0 ]; then
        echo "== $target: FINDING, see $build/fuzz-$target.log and $build/findings/$target/"
        status=1
    fi
done
exit "$status"
