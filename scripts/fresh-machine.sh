#!/usr/bin/env bash
# Tries the README's commands as a newcomer would, on a fresh Debian: a minimal system
# made with debootstrap from this machine's own Debian mirror, with a user who may use
# sudo, as a desktop installation sets one up, and nothing else. In it, a clone of this
# repository runs
#
#   1. ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh, until the page is served;
#   2. ./scripts/run.sh, until a sign-in with the banner's credentials reaches the
#      signing page, and the development issuer is gone once the program has ended;
#   3. with --test, ./scripts/test.sh (as root, as CI runs it), until it passes.
#
#   sudo ./scripts/fresh-machine.sh [RELEASE] [--test]
#
# RELEASE is trixie (Debian 13, today's stable: the default), bookworm (Debian 12) or
# forky (Debian's testing, an early warning of the next release). Each step's time is
# printed. Not part of the tests: it downloads and installs a whole system (about 3 GB).
# Needs root; the system is made under ZAV_FRESH_MACHINE_DIR (default
# /var/tmp/zav-fresh-machine) and removed again. The bare system that debootstrap makes,
# before anything is installed in it, is kept in ZAV_FRESH_MACHINE_CACHE (default
# /var/cache/zav-fresh-machine) for the next run, for up to 30 days.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

usage() {
    sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
}
release=trixie
run_tests=false
for argument in "$@"; do
    case "$argument" in
        -h | --help) usage; exit 0 ;;
        --test) run_tests=true ;;
        bookworm | trixie | forky) release=$argument ;;
        *) echo "fresh-machine: unknown argument \"$argument\"" >&2; usage >&2; exit 2 ;;
    esac
done
readonly RELEASE=$release RUN_TESTS=$run_tests
case "$RELEASE" in
    bookworm) readonly RELEASE_NAME="Debian 12 (bookworm)" ;;
    trixie) readonly RELEASE_NAME="Debian 13 (trixie)" ;;
    forky) readonly RELEASE_NAME="Debian testing (forky)" ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine: needs root (debootstrap, namespaces and mounts)" >&2
    exit 2
fi

zav_ensure_packages debootstrap xvfb xauth curl util-linux
zav_ensure_node
"$ZAV_NPM_CI" tools/harness

readonly WORK=${ZAV_FRESH_MACHINE_DIR:-/var/tmp/zav-fresh-machine}
readonly ROOT=$WORK/root
readonly CACHE=${ZAV_FRESH_MACHINE_CACHE:-/var/cache/zav-fresh-machine}
readonly BASE_ARCHIVE=$CACHE/$RELEASE-base.tar
readonly BASE_MAX_AGE_DAYS=30
readonly USER_NAME=newcomer
readonly HOME_IN_ROOT=/home/$USER_NAME
readonly CLONE=$HOME_IN_ROOT/zav-admin
readonly DISPLAY_NUMBER=87
readonly INSPECTOR_PORT=47187
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)}
mirror=${mirror:-http://deb.debian.org/debian}
security_mirror=$(sed -n 's/^URIs: *\(.*debian-security.*\)/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
security_mirror=${security_mirror:-${mirror%/debian}/debian-security}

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

# Starts a command inside the system, in the background ($run_pid), as the newcomer or,
# with --as-root first, as root (with root's home), its output in LOG. The system's root
# becomes the root of a mount namespace of its own (pivot_root, not chroot: inside a
# chroot the kernel refuses to make the user namespaces that WebKit's web-process sandbox
# needs), in a PID namespace that ends with it and a /proc of that namespace (bubblewrap
# waits for ever on a /proc of another). The new /proc is mounted before the old root
# goes: a newer umount reads /proc/self/mountinfo.
#
#   start_in_fresh_machine [--as-root] LOG COMMAND...
start_in_fresh_machine() {
    local as=(/usr/sbin/runuser -u "$USER_NAME" -- /usr/bin/env -i HOME="$HOME_IN_ROOT" USER="$USER_NAME"
              LOGNAME="$USER_NAME")
    if [ "$1" = --as-root ]; then
        as=(/usr/bin/env -i HOME=/root USER=root LOGNAME=root)
        shift
    fi
    local log=$1
    shift
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private --pid --fork --kill-child -- sh -c '
        root=$1; shift
        mount --rbind "$root" "$root" && cd "$root" && mkdir -p .old-root \
            && pivot_root . .old-root && cd / && mount -t proc proc /proc \
            && umount -l /.old-root && rmdir /.old-root \
            && exec "$@"' fresh-machine "$ROOT" \
        "${as[@]}" LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" >"$log" 2>&1 &
    run_pid=$!
}

# The desktop of the two runs: the virtual display, and the remote inspector through which
# the demonstration's sign-in is driven (run.sh --remote-inspector builds it in). With the
# inspector, WebKitGTK 2.52 can hang at start-up while GTK's settings thread (dconf) takes
# the session bus (tools/harness/environment.js): GSettings stay in memory.
readonly DESKTOP=(env DISPLAY=":$DISPLAY_NUMBER" WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$INSPECTOR_PORT"
                  GSETTINGS_BACKEND=memory)

# pgrep inside the system's PID namespace.
pgrep_inside() {
    local first
    first=$(pgrep -P "$run_pid" | head -n 1)
    [ -n "$first" ] && pgrep --ns "$first" --nslist pid "$@"
}

make_fresh_machine() {
    remove_work
    mkdir -p "$WORK"
    make_bare_system || return 1
    write_package_sources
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
    if [ -f "$HOME/.npmrc" ]; then
        cp "$HOME/.npmrc" "$ROOT$HOME_IN_ROOT/.npmrc"
        cp "$HOME/.npmrc" "$ROOT/root/.npmrc"
    fi
    git clone --quiet --no-local "$PWD" "$ROOT$CLONE" || return 1
    chroot "$ROOT" chown -R "$USER_NAME:$USER_NAME" "$HOME_IN_ROOT"
}

# The bare system (debootstrap's minimal base with sudo), from the cache when it holds one
# younger than BASE_MAX_AGE_DAYS; nothing installed later ever goes into the cache.
make_bare_system() {
    if [ -n "$(find "$BASE_ARCHIVE" -mtime -"$BASE_MAX_AGE_DAYS" 2>/dev/null)" ]; then
        mkdir -p "$ROOT" && tar --numeric-owner -xpf "$BASE_ARCHIVE" -C "$ROOT" && return 0
        echo "fresh-machine: the cached base $BASE_ARCHIVE is damaged; making a new one" >&2
        rm -rf --one-file-system "$ROOT" "$BASE_ARCHIVE"
    fi
    # Debian 12's debootstrap has no script for testing's code name: sid's serves it.
    local script=()
    if [ "$RELEASE" = forky ] && [ ! -e "/usr/share/debootstrap/scripts/$RELEASE" ]; then
        script=(/usr/share/debootstrap/scripts/sid)
    fi
    debootstrap --variant=minbase --include=sudo "$RELEASE" "$ROOT" "$mirror" "${script[@]}" \
        >"$WORK/debootstrap.log" 2>&1 || { tail -n 20 "$WORK/debootstrap.log" >&2; return 1; }
    mkdir -p "$CACHE"
    if ! tar --numeric-owner -cpf "$BASE_ARCHIVE.new" -C "$ROOT" . || ! mv "$BASE_ARCHIVE.new" "$BASE_ARCHIVE"; then
        rm -f "$BASE_ARCHIVE.new"
        echo "fresh-machine: could not keep the bare system in $CACHE (the next run makes it again)" >&2
    fi
}

# The package sources of a Debian installation of the release: the release, its updates
# and security (testing has neither). This network's mirror can serve testing's Release
# file past the date it is valid until, so that system's apt does not check the date.
write_package_sources() {
    rm -f "$ROOT/etc/apt/sources.list"
    local suites="$RELEASE $RELEASE-updates" security="Types: deb
URIs: $security_mirror
Suites: $RELEASE-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"
    if [ "$RELEASE" = forky ]; then
        suites=$RELEASE
        security=
        echo 'Acquire::Check-Valid-Until "false";' >"$ROOT/etc/apt/apt.conf.d/99no-check-valid-until"
    fi
    cat >"$ROOT/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

$security
EOF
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

# page_served TREE: whether the program built in TREE of the clone serves its page, at the
# origin that TREE's configuration wrote down. Asked as the newcomer: the program serves
# its own user's connections only.
page_served() {
    local uid origin
    origin=$(cat "$ROOT$CLONE/$1/page-origin.txt") || return 1
    uid=$(chroot "$ROOT" id -u "$USER_NAME")
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        curl -sf --max-time 5 "$origin/" | grep -q '<div id="root">'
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
    start_in_fresh_machine "$WORK/run.log" "${DESKTOP[@]}" bash -c "cd $CLONE && ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh"
    wait_for 3600 "the page of build/" page_served build || return 1
    wait_for 60 "program in the system" program_running || return 1
    show_run_steps
    end_program
}

against_the_development_issuer() {
    # The sign-in goes through WebKit's remote inspector, which only this switch keeps.
    start_in_fresh_machine "$WORK/run.log" "${DESKTOP[@]}" bash -c "cd $CLONE && ./scripts/run.sh --remote-inspector"
    wait_for 1800 "the page of build-demo/" page_served build-demo || return 1
    grep -q "admin@example.com" "$WORK/run.log" || { echo "fresh-machine: no banner with the sign-in" >&2; return 1; }
    node scripts/lib/fresh_machine_sign_in.js "$INSPECTOR_PORT" || return 1
    show_run_steps
    end_program || return 1
    grep -q "the development issuer has stopped" "$WORK/run.log" \
        || { echo "fresh-machine: run.sh did not stop the development issuer" >&2; return 1; }
}

# The test command as CI runs it: as root, in a clone of root's own (git refuses to work in
# a repository that another user owns). Its steps and summary table are shown, and its whole
# output and logs are kept in build-fresh-machine/RELEASE/ when it fails.
readonly ROOT_CLONE=/root/zav-admin
test_command() {
    git clone --quiet --no-local "$PWD" "$ROOT$ROOT_CLONE" || return 1
    start_in_fresh_machine --as-root "$WORK/test.log" bash -c "cd $ROOT_CLONE && ./scripts/test.sh"
    local status=0
    wait "$run_pid" || status=$?
    run_pid=
    grep -E '^(==>|test: )' "$WORK/test.log" | sed 's/^/    test.sh /'
    sed -n '/^tree  *passed/,$p' "$WORK/test.log"
    if [ "$status" -ne 0 ]; then
        local kept=build-fresh-machine/$RELEASE
        rm -rf "$kept" && mkdir -p "$kept"
        cp "$WORK/test.log" "$kept/"
        cp -r "$ROOT$ROOT_CLONE/build-test/logs" "$kept/" 2>/dev/null || true
        tail -n 60 "$WORK/test.log" >&2
        echo "fresh-machine: ./scripts/test.sh failed on $RELEASE_NAME; its output and logs are in $kept/" >&2
    fi
    return "$status"
}

zav_step "making a fresh $RELEASE_NAME in $ROOT" make_fresh_machine
start_display
zav_step "ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh, until the page is served" for_your_issuer
zav_step "./scripts/run.sh, until the development issuer signs in" against_the_development_issuer
echo "fresh-machine: both runs passed on $RELEASE_NAME"
if [ "$RUN_TESTS" = true ]; then
    zav_step "./scripts/test.sh on $RELEASE_NAME" test_command
    echo "fresh-machine: ./scripts/test.sh passed on $RELEASE_NAME"
fi
