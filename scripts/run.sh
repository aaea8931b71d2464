#!/usr/bin/env bash
# Installs what is missing, builds ZAV Admin and starts it.
# The issuer service's base URL comes from ZAV_ISSUER_URL (an https URL).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh

zav_ensure_build_dependencies
cmake -S . -B build -DZAV_ISSUER_URL="${ZAV_ISSUER_URL:-https://issuer.zav.invalid}"
cmake --build build --target zav-admin -j"$(nproc)"
exec ./build/zav-admin
