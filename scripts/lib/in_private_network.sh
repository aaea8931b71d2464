#!/bin/sh
# Runs a command in a private network namespace with its loopback up, so that the
# program's fixed address never meets another listener on the machine:
#
#   scripts/lib/in_private_network.sh COMMAND [ARGUMENT...]
#
# Making the namespace needs root; the command runs as whoever runs this. The build's
# tests of the real program (tests/CMakeLists.txt, where configuring finds that a
# namespace can be made) and zav_in_private_network (scripts/lib/private_network.sh,
# which comes here through sudo for a user who is not root) both use it.
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' zav "$@"
