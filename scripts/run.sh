#!/usr/bin/env bash
# Installs what is missing, builds ZAV Admin and starts it.
#
#   ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh
#       the program for your issuer service, built in build/
#   ./scripts/run.sh [--remote-inspector]
#       a demonstration: the program built in build-demo/ against the development issuer
#       (tools/dev-issuer), which runs on loopback while the window is open; sign in as
#       admin@example.com with the password admin. For trying the program only.
#
#   --remote-inspector (for tests, the demonstration only): its build keeps WebKit's
#       remote inspector (ZAV_REMOTE_INSPECTOR), which WEBKIT_INSPECTOR_HTTP_SERVER opens,
#       without authentication; scripts/fresh-machine.sh signs in through it. Without the
#       switch both builds remove WebKit's inspector variables at start.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
}
remote_inspector=OFF
for argument in "$@"; do
    case "$argument" in
        -h | --help) usage; exit 0 ;;
        --remote-inspector) remote_inspector=ON ;;
        *) echo "run: unknown argument \"$argument\"" >&2; usage >&2; exit 2 ;;
    esac
done
if [ -n "${ZAV_ISSUER_URL:-}" ] && [ "$remote_inspector" = ON ]; then
    echo "run: --remote-inspector is for the demonstration's tests; build/ is the program you use" >&2
    exit 2
fi

source scripts/lib/dependencies.sh
source scripts/lib/configure.sh

zav_ensure_build_dependencies
zav_ensure_frontend_packages

if [ -n "${ZAV_ISSUER_URL:-}" ]; then
    zav_step "configuring build/ for $ZAV_ISSUER_URL" \
        zav_configure_tree build -DZAV_ISSUER_URL="$ZAV_ISSUER_URL" -DZAV_BUILD_TESTS=OFF -DZAV_REMOTE_INSPECTOR=OFF
    zav_step "building build/zav-admin" cmake --build build --target zav-admin -j"$(nproc)"
    exec ./build/zav-admin
fi

source scripts/lib/demo_issuer.sh

readonly DEMO_DIR=build-demo
port=$(zav_demo_issuer_port "$DEMO_DIR")
issuer_url="http://127.0.0.1:$port"
zav_step "configuring $DEMO_DIR/ for the development issuer at $issuer_url" \
    zav_configure_tree "$DEMO_DIR" -DZAV_ISSUER_URL="$issuer_url" -DZAV_BUILD_TESTS=OFF \
        -DZAV_REMOTE_INSPECTOR="$remote_inspector"
zav_step "building $DEMO_DIR/zav-admin" cmake --build "$DEMO_DIR" --target zav-admin -j"$(nproc)"

zav_start_demo_issuer "$port" "$DEMO_DIR/dev-issuer.log" "$DEMO_DIR"
cat <<EOF

  ZAV Admin, demonstration: this build talks to the development issuer on $issuer_url,
  a test tool that runs only while the window is open. For trying the program only:
  nothing it signs is valid anywhere. Sign in as admin@example.com, password admin.

EOF
zav_run_beside_demo_issuer "./$DEMO_DIR/zav-admin"
