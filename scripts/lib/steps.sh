# shellcheck shell=bash
# One line as each long step starts and its elapsed time when it ends, so a person
# watching a script knows what it is doing and how long each part took. Sourced by
# the scripts in scripts/.
#
#   zav_step "building the program" cmake --build build
#
# runs the command, prints "==> building the program" before and
# "==> building the program: done in 1m02s" (or "failed after ...") after, and returns
# the command's status. zav_steps_summary prints every step's time.

ZAV_STEP_NAMES=()
ZAV_STEP_TIMES=()
ZAV_STEP_RESULTS=()

zav_format_seconds() {
    local seconds=$1
    if [ "$seconds" -ge 60 ]; then
        printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
    else
        printf '%ds' "$seconds"
    fi
}

zav_step() {
    local name=$1
    shift
    echo "==> $name" >&2
    local started=$SECONDS status=0
    "$@" || status=$?
    local elapsed=$((SECONDS - started))
    ZAV_STEP_NAMES+=("$name")
    ZAV_STEP_TIMES+=("$elapsed")
    if [ "$status" -eq 0 ]; then
        ZAV_STEP_RESULTS+=("done")
        echo "==> $name: done in $(zav_format_seconds "$elapsed")" >&2
    else
        ZAV_STEP_RESULTS+=("failed")
        echo "==> $name: failed after $(zav_format_seconds "$elapsed") (status $status)" >&2
    fi
    return "$status"
}
