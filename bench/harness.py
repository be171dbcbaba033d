"""Shared by the benchmarks that run simulated devices: a log on standard error, running the
calling script again in a private network namespace with only loopback up, the sample package,
and a command's wall time and resource use."""

import os
import subprocess
import sys
import tempfile
import time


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


def timed(command, cwd):
    """Wall seconds, exit status, and the maximum resident set (KiB) of the command itself."""
    # Output into files: a pipe nobody reads while waiting would fill and stop the run.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - started
        out.seek(0)
        err.seek(0)
        return seconds, os.waitstatus_to_exitcode(status), usage, out.read(), err.read()


def sample_package(build, work):
    """The sample image packaged with the build's tool in work; returns the package's path."""
    image = os.path.join(work, "target.bin")
    subprocess.run([os.path.join(build, "teloq-sample-image"), "--output", image], check=True,
                   stdout=subprocess.DEVNULL)
    package = os.path.join(work, "teloq-4400")
    subprocess.run([os.path.join(build, "teloq-package"), "--allow-debug-tool", "--target", image, "--output", package],
                   check=True, stdout=subprocess.DEVNULL)
    return package
