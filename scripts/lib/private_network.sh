# shellcheck shell=bash
# Runs a command in a private network namespace with its loopback up, so the program's
# fixed address (a tree's page-origin.txt) never meets another listener on the machine.
# Sourced by the scripts in scripts/; the namespace itself is
# scripts/lib/in_private_network.sh's.
#
# Only making the namespace needs root (through sudo when we are not); the command
# itself runs as the calling user, so whatever it writes belongs to that user.
ZAV_IN_PRIVATE_NETWORK=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/in_private_network.sh
zav_in_private_network() {
    if [ "$(id -u)" -eq 0 ]; then
        "$ZAV_IN_PRIVATE_NETWORK" "$@"
    else
        sudo "$ZAV_IN_PRIVATE_NETWORK" \
            setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups --inh-caps=-all \
            env HOME="$HOME" PATH="$PATH" USER="${USER:-}" "$@"
    fi
}
