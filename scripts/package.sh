#!/usr/bin/env bash
# Builds the Debian package of ZAV Admin in release mode into build-package/ and checks
# it with lintian. The issuer service's base URL is fixed in the package:
#
#   ZAV_ISSUER_URL=https://issuer.example.com ./scripts/package.sh [-- CMAKE_OPTIONS...]
#
#   --allow-placeholder-issuer  build against the placeholder URL (a package that signs in nowhere)
#   --build-dir DIR             build there instead of build-package/
#   --from-tree DIR             package DIR, a tree already configured for /usr and built,
#                               instead of building one (the tests package their own build)
#   --output DIR                put the package in DIR instead of <tree>/package/
#
# ZAV_WEBKIT_API (auto, 4.0 or 4.1) chooses the WebKitGTK API; CMAKE_OPTIONS after "--"
# go to CMake, e.g. -DZAV_PACKAGE_MAINTAINER="Ops <ops@example.com>". Every time stamp in
# the package is SOURCE_DATE_EPOCH (the last commit's time when it is not set), so the
# same sources give the same package, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh
source scripts/lib/configure.sh

readonly PLACEHOLDER_ISSUER_URL="https://issuer.zav.invalid"
readonly PLACEHOLDER_DOMAIN="zav.invalid"

usage() {
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
}

allow_placeholder=false
build_dir=build-package
from_tree=
output_dir=
while [ "$#" -gt 0 ]; do
    case "$1" in
        --allow-placeholder-issuer) allow_placeholder=true; shift ;;
        --build-dir) build_dir="${2:?--build-dir needs a directory}"; shift 2 ;;
        --from-tree) from_tree="${2:?--from-tree needs a directory}"; shift 2 ;;
        --output) output_dir="${2:?--output needs a directory}"; shift 2 ;;
        --) shift; break ;;
        -h|--help) usage; exit 0 ;;
        *) echo "package: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
done

cache_value() {
    sed -n "s|^$2:[A-Z]*=||p" "$1/CMakeCache.txt"
}

if [ -n "$from_tree" ]; then
    [ -f "$from_tree/CMakeCache.txt" ] || { echo "package: $from_tree is not a configured build tree" >&2; exit 2; }
    build_dir=$from_tree
    issuer_url=$(cache_value "$build_dir" ZAV_ISSUER_URL)
else
    issuer_url="${ZAV_ISSUER_URL:-$PLACEHOLDER_ISSUER_URL}"
fi
if [ "$issuer_url" = "$PLACEHOLDER_ISSUER_URL" ] && [ "$allow_placeholder" = false ]; then
    echo "package: refusing to build against the placeholder issuer URL $PLACEHOLDER_ISSUER_URL," \
         "which resolves nowhere (ZAV_ISSUER_URL is not set)." >&2
    echo "package: set your issuer's URL, e.g. ZAV_ISSUER_URL=https://issuer.example.com $0," \
         "or pass --allow-placeholder-issuer." >&2
    exit 2
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null \
        || date -u -d "$(sed -n 's/^set(ZAV_RELEASE_DATE "\(.*\)")$/\1/p' CMakeLists.txt)" +%s)
fi
export SOURCE_DATE_EPOCH

zav_ensure_build_dependencies
zav_ensure_package_dependencies

if [ -z "$from_tree" ]; then
    # Debian's own compiler and linker flags, every hardening feature on.
    buildflag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

    # The preset makes a release build for /usr without the tests; `cpack` installs
    # without building "all": only the program itself is built here.
    zav_step "configuring $build_dir/ for $issuer_url" \
        cmake --preset package -B "$build_dir" \
        -DCMAKE_C_FLAGS="$(buildflag CPPFLAGS) $(buildflag CFLAGS)" \
        -DCMAKE_CXX_FLAGS="$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(buildflag LDFLAGS)" \
        -DZAV_WEBKIT_API="${ZAV_WEBKIT_API:-auto}" \
        -DZAV_ISSUER_URL="$issuer_url" \
        "$@"
    zav_step "building $build_dir/zav-admin" cmake --build "$build_dir" --target zav-admin -j"$(nproc)"
fi

# Who ships the package: an organisation building its own names itself.
if cache_value "$build_dir" ZAV_PACKAGE_MAINTAINER | grep -q "$PLACEHOLDER_DOMAIN"; then
    echo "package: warning: the maintainer is the placeholder \"$(cache_value "$build_dir" ZAV_PACKAGE_MAINTAINER)\";" \
         "set -DZAV_PACKAGE_MAINTAINER=\"Name <address>\"" >&2
fi
homepage=$(cache_value "$build_dir" ZAV_HOMEPAGE_URL)
if [[ "$homepage" == *"$PLACEHOLDER_DOMAIN"* ]]; then
    echo "package: warning: the home page $homepage and the metadata's screenshots" \
         "($homepage/screenshots/...) are placeholders; set -DZAV_HOMEPAGE_URL=https://..." >&2
fi

output_dir=${output_dir:-$build_dir/package}
rm -rf "$output_dir"
zav_step "packing the Debian package" cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$output_dir"

deb=$(find "$output_dir" -maxdepth 1 -name '*.deb' -print -quit)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
# Every tag lintian still reports is explained in the README ("Packaging").
zav_step "checking the package with lintian" lintian --info --display-info --fail-on error,warning "$deb"
