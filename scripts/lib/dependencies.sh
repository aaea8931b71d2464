# shellcheck shell=bash
# Installs the Debian packages (and, where missing, Node.js) that building and testing
# need. Sourced by the scripts in scripts/; installs only what is not there yet, and
# only what the release offers (Debian 12 and 13, Ubuntu 24.04 alike): where a package
# exists in several versions (Weston's), the release's own is taken.

# shellcheck source=scripts/lib/steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

# The release, as people name it: "Debian GNU/Linux 13 (trixie)".
zav_release_name() {
    (. /etc/os-release && echo "${PRETTY_NAME:-$ID $VERSION_ID}")
}

# apt-get needs root: use sudo when we are not.
zav_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

zav_package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs every named package that is missing, in one apt-get run.
zav_ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        zav_package_installed "$package" || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    zav_step "installing packages: ${missing[*]}" zav_install_packages "${missing[@]}"
}

zav_install_packages() {
    zav_update_package_lists \
        && zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# apt-get update, once per run of a script.
ZAV_PACKAGE_LISTS_UPDATED=${ZAV_PACKAGE_LISTS_UPDATED:-false}
zav_update_package_lists() {
    [ "$ZAV_PACKAGE_LISTS_UPDATED" = true ] && return 0
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q || return
    ZAV_PACKAGE_LISTS_UPDATED=true
}

# zav_package_offered NAME: the release has the package (installed, or installable).
# A fresh system has no package lists yet: they are fetched first.
zav_package_offered() {
    zav_package_installed "$1" && return 0
    zav_have_package_lists || return
    apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -qv '^(none)$'
}
zav_have_package_lists() {
    compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null || zav_update_package_lists >/dev/null
}

# zav_newest_offered PATTERN: the newest version of a package whose name carries a
# version ("libweston-@-dev", "@" for the number) that the release has; nothing if none.
zav_newest_offered() {
    local pattern=$1 name
    zav_have_package_lists || return
    local regex="^${pattern/@/[0-9]+}\$"
    for name in $(apt-cache pkgnames "${pattern%%@*}" 2>/dev/null | grep -E "$regex" | sort -V -r); do
        if zav_package_offered "$name"; then
            echo "$name"
            return 0
        fi
    done
}

# Node.js 18 or newer with npm: Debian 12's own packages will do; a newer Node.js that
# is already installed (e.g. from NodeSource) is kept.
zav_ensure_node() {
    local major=0
    if command -v node >/dev/null 2>&1; then
        major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
    fi
    if [ "$major" -lt 18 ]; then
        zav_ensure_packages nodejs npm
    elif ! command -v npm >/dev/null 2>&1; then
        zav_ensure_packages npm
    fi
}

# Every WebKitGTK API the release has, each with its GTK: 6.0 on GTK 4 (Debian 12 and 13),
# 4.1 on GTK 3 (both) and 4.0 (Debian 12 only). The build takes the one CMake's
# ZAV_WEBKIT_API=auto chooses; the tests build against the others too.
zav_ensure_build_dependencies() {
    local webkit=()
    if zav_package_offered libwebkitgtk-6.0-dev; then webkit+=(libgtk-4-dev libwebkitgtk-6.0-dev); fi
    if zav_package_offered libwebkit2gtk-4.1-dev; then webkit+=(libwebkit2gtk-4.1-dev); fi
    if zav_webkit40_offered; then webkit+=(libwebkit2gtk-4.0-dev); fi
    # GTK 3, once, for either of its APIs.
    if [[ " ${webkit[*]} " == *" libwebkit2gtk-"* ]]; then webkit+=(libgtk-3-dev); fi
    if [ "${#webkit[@]}" -eq 0 ]; then
        echo "dependencies: this release has no WebKitGTK development package (libwebkitgtk-6.0-dev or libwebkit2gtk-4.1-dev)" >&2
        return 1
    fi
    zav_ensure_packages build-essential cmake ninja-build pkg-config ca-certificates \
        "${webkit[@]}" libboost-dev libssl-dev libx11-dev
    zav_ensure_runtime_dependencies
    zav_ensure_node
}

# WebKitGTK's 4.0 API (libsoup 2): Debian 12 has it, Debian 13 and Ubuntu 24.04 no longer.
zav_webkit40_offered() {
    zav_package_offered libwebkit2gtk-4.0-dev
}

# What the program needs when it runs, beyond the libraries it links: WebKit's web
# process sandbox (bubblewrap, and xdg-dbus-proxy for the session buses).
zav_ensure_runtime_dependencies() {
    zav_ensure_packages bubblewrap xdg-dbus-proxy
}

# Weston's development package is the release's own: libweston-10-dev on Debian 12,
# libweston-14-dev on Debian 13 (the Wayland tests' seat plugin builds against it). The
# screen reader test needs at-spi2's buses and Python's AT-SPI bindings.
zav_ensure_test_dependencies() {
    local weston_dev
    weston_dev=$(zav_newest_offered "libweston-@-dev")
    if [ -z "$weston_dev" ]; then
        echo "dependencies: this release has no libweston-N-dev, which the Wayland tests need" >&2
        return 1
    fi
    zav_ensure_packages libgtest-dev libgmock-dev xvfb xauth xdotool xclip x11-utils imagemagick \
        iproute2 procps curl desktop-file-utils appstream librsvg2-common dbus \
        weston "$weston_dev" wl-clipboard exfatprogs exfat-fuse \
        at-spi2-core gir1.2-atspi-2.0 python3-gi
    zav_ensure_package_dependencies
}

# The one LLVM release whose clang-format, clang-tidy and clang (for the fuzzers) the
# checks use: Debian 12 and 13 both have it, so both format and lint alike.
readonly ZAV_LLVM_VERSION=19

# zav_ensure_llvm PACKAGE...: installs LLVM's packages of ZAV_LLVM_VERSION (named with
# "@" for the version), or says which version is missing where the release lacks it.
zav_ensure_llvm() {
    local packages=("${@//@/$ZAV_LLVM_VERSION}")
    local package
    for package in "${packages[@]}"; do
        if ! zav_package_offered "$package"; then
            echo "dependencies: $package is not in this release: the checks need LLVM $ZAV_LLVM_VERSION" >&2
            return 1
        fi
    done
    zav_ensure_packages "${packages[@]}"
}

# The code checks of scripts/check.sh and scripts/format.sh: clang-format and clang-tidy
# (LLVM 19), shellcheck, and Node.js for ESLint and Prettier.
zav_ensure_check_dependencies() {
    zav_ensure_llvm clang-format-@ clang-tidy-@ || return
    zav_ensure_packages git shellcheck
    zav_ensure_node
}

# The front-end's npm packages, installed by `npm ci` when they are missing or older than
# the lock file (scripts/lib/npm_ci.sh, which the build runs too and which waits for a
# build or script installing them at the same time).
ZAV_NPM_CI=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/npm_ci.sh
zav_ensure_frontend_packages() {
    "$ZAV_NPM_CI" --current frontend && return 0
    zav_step "installing the front-end's npm packages" "$ZAV_NPM_CI" frontend
}

# What building and checking the Debian package needs (scripts/package.sh and the
# install test): dpkg-shlibdeps and dpkg-buildflags, file for CPack, lintian, and
# AppArmor's parser with its abi and tunables files, whose version decides whether the
# package carries its AppArmor profile and which checks that profile.
zav_ensure_package_dependencies() {
    zav_ensure_packages dpkg-dev file lintian apparmor
}
