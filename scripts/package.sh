#!/usr/bin/env bash
# Builds the Debian package of ZAV Admin in release mode into build-package/ and checks
# it with lintian. The issuer service's base URL is fixed in the package:
#
#   ZAV_ISSUER_URL=https://issuer.example.com ./scripts/package.sh [-- CMAKE_OPTIONS...]
#
#   --allow-placeholder-issuer  build against the placeholder URL (a package that signs in nowhere)
#   --build-dir DIR             build there instead of build-package/
#
# ZAV_WEBKIT_API (auto, 4.0 or 4.1) chooses the WebKitGTK API; CMAKE_OPTIONS after "--"
# go to CMake, e.g. -DZAV_PACKAGE_MAINTAINER="Ops <ops@example.com>".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

readonly PLACEHOLDER_ISSUER_URL="https://issuer.zav.invalid"

usage() {
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
}

allow_placeholder=false
build_dir=build-package
while [ "$#" -gt 0 ]; do
    case "$1" in
        --allow-placeholder-issuer) allow_placeholder=true; shift ;;
        --build-dir) build_dir="${2:?--build-dir needs a directory}"; shift 2 ;;
        --) shift; break ;;
        -h|--help) usage; exit 0 ;;
        *) echo "package: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
done

issuer_url="${ZAV_ISSUER_URL:-$PLACEHOLDER_ISSUER_URL}"
if [ "$issuer_url" = "$PLACEHOLDER_ISSUER_URL" ] && [ "$allow_placeholder" = false ]; then
    echo "package: refusing to build against the placeholder issuer URL $PLACEHOLDER_ISSUER_URL," \
         "which resolves nowhere (ZAV_ISSUER_URL is not set)." >&2
    echo "package: set your issuer's URL, e.g. ZAV_ISSUER_URL=https://issuer.example.com $0," \
         "or pass --allow-placeholder-issuer." >&2
    exit 2
fi

zav_ensure_build_dependencies
zav_ensure_test_dependencies   # every configuration declares the tests; lintian, dpkg-dev

# Debian's own compiler and linker flags, every hardening feature on.
buildflag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

# The preset makes a release build for /usr; `cpack` installs without building "all":
# only the program itself is built here.
cmake --preset package -B "$build_dir" \
    -DCMAKE_C_FLAGS="$(buildflag CPPFLAGS) $(buildflag CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(buildflag LDFLAGS)" \
    -DZAV_WEBKIT_API="${ZAV_WEBKIT_API:-auto}" \
    -DZAV_ISSUER_URL="$issuer_url" \
    "$@"
cmake --build "$build_dir" --target zav-admin -j"$(nproc)"
rm -rf "$build_dir/package"
(cd "$build_dir" && cpack -G DEB)

deb=$(find "$build_dir/package" -maxdepth 1 -name '*.deb' -print -quit)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
# Every tag lintian still reports is explained in the README ("Packaging").
lintian --info --display-info --fail-on error,warning "$deb"
