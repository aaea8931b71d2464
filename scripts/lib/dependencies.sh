# shellcheck shell=bash
# Installs the Debian packages (and, where missing, Node.js) that building and testing
# need. Sourced by the scripts in scripts/; installs only what is not there yet.

# shellcheck source=scripts/lib/steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

zav_in_directory() {
    (cd "$1" && shift && "$@")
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
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q \
        && zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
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

zav_ensure_build_dependencies() {
    zav_ensure_packages build-essential cmake ninja-build pkg-config ca-certificates \
        libgtk-3-dev libwebkit2gtk-4.1-dev libwebkit2gtk-4.0-dev libboost-dev libssl-dev libx11-dev
    zav_ensure_runtime_dependencies
    zav_ensure_node
}

# What the program needs when it runs, beyond the libraries it links: WebKit's web
# process sandbox (bubblewrap, and xdg-dbus-proxy for the session buses).
zav_ensure_runtime_dependencies() {
    zav_ensure_packages bubblewrap xdg-dbus-proxy
}

zav_ensure_test_dependencies() {
    zav_ensure_packages libgtest-dev libgmock-dev xvfb xauth xdotool xclip x11-utils imagemagick \
        iproute2 procps curl desktop-file-utils appstream librsvg2-common dbus \
        weston libweston-10-dev wl-clipboard exfatprogs exfat-fuse
    zav_ensure_package_dependencies
}

# The code checks of scripts/check.sh and scripts/format.sh: clang-format and clang-tidy
# (both from LLVM 14, Debian 12's own), shellcheck, and Node.js for ESLint and Prettier.
zav_ensure_check_dependencies() {
    zav_ensure_packages git clang-format-14 clang-tidy-14 shellcheck
    zav_ensure_node
}

# The front-end's npm packages, installed by `npm ci` when the lock file is newer than
# what is installed (the build does the same before it builds the front-end). A build
# or script installing them at the same time holds frontend/.npm-ci.lock (see
# cmake/NpmCi.cmake): this waits for it and then finds them installed.
zav_ensure_frontend_packages() {
    zav_npm_packages_current frontend && return 0
    zav_step "installing the front-end's npm packages" zav_install_frontend_packages
}
zav_install_frontend_packages() {
    (
        exec 9>frontend/.npm-ci.lock && flock 9 || exit
        zav_npm_packages_current frontend || zav_in_directory frontend npm ci --no-audit --no-fund
    )
}

# zav_npm_packages_current FOLDER: its node_modules/ is there and not older than its lock file.
zav_npm_packages_current() {
    local installed=$1/node_modules/.package-lock.json
    [ -f "$installed" ] && ! [ "$1/package-lock.json" -nt "$installed" ]
}

# What building and checking the Debian package needs (scripts/package.sh and the
# install test): dpkg-shlibdeps and dpkg-buildflags, file for CPack, lintian.
zav_ensure_package_dependencies() {
    zav_ensure_packages dpkg-dev file lintian
}
