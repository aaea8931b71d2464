#!/usr/bin/env bash
# Brings a folder's npm packages up to date with its lock file: `npm ci` when its
# node_modules/ is missing or older than package-lock.json, nothing otherwise.
#
#   scripts/lib/npm_ci.sh FOLDER [NPM]       installs them if need be, with NPM ("npm" by default)
#   scripts/lib/npm_ci.sh --current FOLDER   says only, by its status, whether they are current
#
# The build (cmake/NpmPackages.cmake) and the scripts (scripts/lib/dependencies.sh) both
# come here. Several build trees and the scripts share one node_modules/, so whoever comes
# first installs it while the others wait on the folder's .npm-ci.lock (flock) and then
# find it done.
set -euo pipefail

current() {
    local installed=$1/node_modules/.package-lock.json
    [ -f "$installed" ] && ! [ "$1/package-lock.json" -nt "$installed" ]
}

if [ "${1:-}" = --current ]; then
    current "$2"
    exit
fi

folder=$1
npm=${2:-npm}
exec 9>"$folder/.npm-ci.lock"
flock 9
current "$folder" && exit 0
echo "Installing the npm packages of $folder"
cd "$folder"
"$npm" ci --no-audit --no-fund
