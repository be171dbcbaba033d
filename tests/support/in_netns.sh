#!/bin/sh
# Runs a command in a private network namespace with only loopback up, so that tests may use
# privileged ports (69, 80) and any 127.x.y.z address without touching the machine's network.
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
