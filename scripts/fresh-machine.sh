#!/usr/bin/env bash
# Tries the README's run command as a newcomer would, on a fresh Debian 12: a minimal
# system made with debootstrap from this machine's own Debian mirror, with a user who
# may use sudo, as a desktop installation sets one up, and nothing else. In it, a clone
# of this repository runs
#
#   1. ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh, until the page is served;
#   2. ./scripts/run.sh, until a sign-in with the banner's credentials reaches the
#      signing page, and the development issuer is gone once the program has ended.
#
# Each step's time is printed. Not part of the tests: it downloads and installs a whole
# system (about 3 GB, 20 to 40 minutes on 2 cores). Run it before a release and after
# changing a set-up script or the build. Needs root; the system is made under
# ZAV_FRESH_MACHINE_DIR (default /var/tmp/zav-fresh-machine) and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    "") ;;
    *) echo "fresh-machine: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine: needs root (debootstrap, chroot and mounts)" >&2
    exit 2
fi

zav_ensure_packages debootstrap xvfb xauth curl util-linux
zav_ensure_node
[ -d tools/harness/node_modules ] || zav_in_directory tools/harness npm ci --no-audit --no-fund

readonly WORK=${ZAV_FRESH_MACHINE_DIR:-/var/tmp/zav-fresh-machine}
readonly ROOT=$WORK/root
readonly USER_NAME=newcomer
readonly HOME_IN_ROOT=/home/$USER_NAME
readonly CLONE=$HOME_IN_ROOT/zav-admin
readonly DISPLAY_NUMBER=87
readonly INSPECTOR_PORT=47187
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)}
mirror=${mirror:-http://deb.debian.org/debian}

xvfb_pid=
run_pid=
cleanup() {
    # The system's processes live in a PID namespace of their own: ending its first
    # process ends them all.
    if [ -n "$run_pid" ]; then kill -KILL "$run_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    remove_work
}

# Unmounts whatever is mounted in the system, then removes it; never crosses into a mount
# (the host's /dev and /sys are bound in while it runs).
remove_work() {
    local mount_point
    for mount_point in tmp/.X11-unix dev/pts dev sys proc; do
        if mountpoint -q "$ROOT/$mount_point"; then umount -l "$ROOT/$mount_point"; fi
    done
    rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT

# Starts a command as the newcomer inside the system, in the background ($run_pid). The
# system's root becomes the root of a mount namespace of its own (pivot_root, not chroot:
# inside a chroot the kernel refuses to make the user namespaces that WebKit's web-process
# sandbox needs), in a PID namespace that ends with it and a /proc of that namespace
# (bubblewrap waits for ever on a /proc of another).
start_in_fresh_machine() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private --pid --fork --kill-child -- sh -c '
        root=$1; shift
        mount --rbind "$root" "$root" && cd "$root" && mkdir -p .old-root \
            && pivot_root . .old-root && cd / && umount -l /.old-root && rmdir /.old-root \
            && umount -l /proc && mount -t proc proc /proc \
            && exec "$@"' fresh-machine "$ROOT" \
        /usr/sbin/runuser -u "$USER_NAME" -- /usr/bin/env -i \
        HOME="$HOME_IN_ROOT" USER="$USER_NAME" LOGNAME="$USER_NAME" LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin DISPLAY=":$DISPLAY_NUMBER" \
        WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$INSPECTOR_PORT" "$@" >"$WORK/run.log" 2>&1 &
    run_pid=$!
}

# pgrep inside the system's PID namespace.
pgrep_inside() {
    local first
    first=$(pgrep -P "$run_pid" | head -n 1)
    [ -n "$first" ] && pgrep --ns "$first" --nslist pid "$@"
}

make_fresh_machine() {
    remove_work
    mkdir -p "$WORK"
    debootstrap --variant=minbase --include=sudo bookworm "$ROOT" "$mirror" >"$WORK/debootstrap.log" 2>&1 \
        || { tail -n 20 "$WORK/debootstrap.log" >&2; return 1; }
    # The package sources of a Debian installation: the release, its updates and security.
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        cp /etc/apt/sources.list.d/*.sources "$ROOT/etc/apt/sources.list.d/"
        rm -f "$ROOT/etc/apt/sources.list"
    fi
    # What any machine on this network has: its name servers, the certificate authorities
    # it trusts beyond Debian's (a proxy's, say; ca-certificates takes them in when run.sh
    # installs it) and the npm settings.
    cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
    if compgen -G "/usr/local/share/ca-certificates/*" >/dev/null; then
        mkdir -p "$ROOT/usr/local/share/ca-certificates"
        cp /usr/local/share/ca-certificates/* "$ROOT/usr/local/share/ca-certificates/"
    fi
    if [ -f /etc/npmrc ]; then cp /etc/npmrc "$ROOT/etc/npmrc"; fi
    # (zav_step runs this where errors do not stop a function: each step says so itself.)
    mount -t proc proc "$ROOT/proc" || return 1
    mount --rbind /sys "$ROOT/sys" && mount --make-rslave "$ROOT/sys" || return 1
    mount --rbind /dev "$ROOT/dev" && mount --make-rslave "$ROOT/dev" || return 1
    chroot "$ROOT" useradd --create-home --shell /bin/bash "$USER_NAME" || return 1
    echo "$USER_NAME ALL=(ALL) NOPASSWD: ALL" >"$ROOT/etc/sudoers.d/$USER_NAME" || return 1
    if [ -f "$HOME/.npmrc" ]; then cp "$HOME/.npmrc" "$ROOT$HOME_IN_ROOT/.npmrc"; fi
    git clone --quiet --no-local "$PWD" "$ROOT$CLONE" || return 1
    chroot "$ROOT" chown -R "$USER_NAME:$USER_NAME" "$HOME_IN_ROOT"
}

start_display() {
    Xvfb ":$DISPLAY_NUMBER" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    xvfb_pid=$!
    mkdir -p "$ROOT/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$ROOT/tmp/.X11-unix"
}

# wait_for SECONDS WHAT COMMAND...: until the command succeeds, while run.sh runs.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ -n "$run_pid" ] && ! kill -0 "$run_pid" 2>/dev/null; then
            echo "fresh-machine: run.sh ended before $what; its output is in $WORK/run.log:" >&2
            tail -n 30 "$WORK/run.log" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "fresh-machine: no $what within $seconds s" >&2
            return 1
        fi
        sleep 2
    done
}

# Asked as the newcomer: the program serves its own user's connections only.
page_served() {
    local uid
    uid=$(chroot "$ROOT" id -u "$USER_NAME")
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        curl -sf --max-time 5 http://127.3.6.9:3001/ | grep -q '<div id="root">'
}

program_running() {
    pgrep_inside -f 'build[^ ]*/zav-admin$' >/dev/null
}

run_sh_ended() {
    ! kill -0 "$run_pid" 2>/dev/null
}

# The steps run.sh reported, with their times.
show_run_steps() {
    grep '^==>' "$WORK/run.log" | sed 's/^/    run.sh /'
}

# Closes the program the hard way and waits for run.sh to end.
end_program() {
    local program
    program=$(pgrep_inside -f 'build[^ ]*/zav-admin$' || true)
    if [ -n "$program" ]; then kill -KILL "$program" || true; fi
    local deadline=$((SECONDS + 30))
    until run_sh_ended || [ "$SECONDS" -ge "$deadline" ]; do sleep 1; done
    run_sh_ended || { echo "fresh-machine: run.sh did not end with the program" >&2; return 1; }
    run_pid=
}

for_your_issuer() {
    start_in_fresh_machine bash -c "cd $CLONE && ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh"
    wait_for 3600 "page on http://127.3.6.9:3001/" page_served || return 1
    wait_for 60 "program in the system" program_running || return 1
    show_run_steps
    end_program
}

against_the_development_issuer() {
    start_in_fresh_machine bash -c "cd $CLONE && ./scripts/run.sh"
    wait_for 1800 "page on http://127.3.6.9:3001/" page_served || return 1
    grep -q "admin@example.com" "$WORK/run.log" || { echo "fresh-machine: no banner with the sign-in" >&2; return 1; }
    node scripts/lib/fresh_machine_sign_in.js "$INSPECTOR_PORT" || return 1
    show_run_steps
    end_program || return 1
    grep -q "the development issuer has stopped" "$WORK/run.log" \
        || { echo "fresh-machine: run.sh did not stop the development issuer" >&2; return 1; }
}

zav_step "making a fresh Debian 12 in $ROOT" make_fresh_machine
start_display
zav_step "ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh, until the page is served" for_your_issuer
zav_step "./scripts/run.sh, until the development issuer signs in" against_the_development_issuer
echo "fresh-machine: both runs passed"
