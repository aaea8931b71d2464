#!/usr/bin/env bash
# Installs what is missing, builds ZAV Admin and starts it.
#
#   ZAV_ISSUER_URL=https://issuer.example.com ./scripts/run.sh
#       the program for your issuer service, built in build/
#   ./scripts/run.sh
#       a demonstration: the program built in build-demo/ against the development issuer
#       (tools/dev-issuer), which runs on loopback while the window is open; sign in as
#       admin@example.com with the password admin. For trying the program only.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    "") ;;
    *) echo "run: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
esac

source scripts/lib/dependencies.sh
source scripts/lib/configure.sh

zav_ensure_build_dependencies
zav_ensure_frontend_packages

if [ -n "${ZAV_ISSUER_URL:-}" ]; then
    zav_step "configuring build/ for $ZAV_ISSUER_URL" \
        zav_configure_tree build -DZAV_ISSUER_URL="$ZAV_ISSUER_URL" -DZAV_BUILD_TESTS=OFF
    zav_step "building build/zav-admin" cmake --build build --target zav-admin -j"$(nproc)"
    exec ./build/zav-admin
fi

source scripts/lib/demo_issuer.sh

readonly DEMO_DIR=build-demo
port=$(zav_demo_issuer_port "$DEMO_DIR")
issuer_url="http://127.0.0.1:$port"
zav_step "configuring $DEMO_DIR/ for the development issuer at $issuer_url" \
    zav_configure_tree "$DEMO_DIR" -DZAV_ISSUER_URL="$issuer_url" -DZAV_BUILD_TESTS=OFF
zav_step "building $DEMO_DIR/zav-admin" cmake --build "$DEMO_DIR" --target zav-admin -j"$(nproc)"

zav_start_demo_issuer "$port" "$DEMO_DIR/dev-issuer.log"
cat <<EOF

  ZAV Admin, demonstration: this build talks to the development issuer on $issuer_url,
  a test tool that runs only while the window is open. For trying the program only:
  nothing it signs is valid anywhere. Sign in as admin@example.com, password admin.

EOF
zav_run_beside_demo_issuer "./$DEMO_DIR/zav-admin"
