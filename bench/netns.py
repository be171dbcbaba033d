"""Shared by the benchmarks that run simulated devices: a log on standard error, and running the
calling script again in a private network namespace with only loopback up."""

import os
import subprocess
import sys


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def in_namespace():
    """Runs this script again in a private network namespace with only loopback, unless it is in one."""
    if os.environ.get("TELOQ_BENCH_NETNS") == "1":
        return
    env = dict(os.environ, TELOQ_BENCH_NETNS="1")
    namespace = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    command = namespace + ["sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable] + sys.argv
    sys.exit(subprocess.run(command, env=env).returncode)
