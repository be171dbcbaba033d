#!/bin/sh
# Runs a command as root in a private network namespace with only loopback up, without a user
# namespace: inside it, root can drop to an unprivileged user (setpriv) whose right to bind port 69
# then comes only from the file capability under test.
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
