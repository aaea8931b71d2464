#!/usr/bin/env bash
# Formats the project's own code in place: C and C++ with clang-format (.clang-format),
# the front-end with Prettier (frontend/.prettierrc.json). scripts/check.sh checks the same.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/dependencies.sh
source scripts/lib/sources.sh

zav_ensure_check_dependencies
zav_ensure_frontend_packages

zav_cpp_sources | xargs "clang-format-$ZAV_LLVM_VERSION" -i
(cd frontend && npm run --silent format)
