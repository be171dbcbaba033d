#!/usr/bin/env python3
"""Start-up to the warning dialog: each package starts on a pseudo-terminal (the terminal backend,
as a person starts it), and the time runs from the fork until the warning dialog's caption has been
written to the terminal. The package is then killed (it waits for the person). Packages: the
sample image (753,558 bytes) and the largest image the tool serves (33,553,919 bytes), unsigned on
the generic tool and signed on a tool with the maker's key built in. Prints a table and writes CSV.

    bench/startup.py --build BUILD [--runs N] [--csv FILE]
"""

import argparse
import csv
import datetime
import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_MS = 60.0
CAPTION = b"Teloq-4400 Firmware Upgrade"


def start_to_warning(package, limit_s=5.0):
    """Seconds from the fork to the caption on the terminal; None when it never came."""
    env = dict(os.environ, TERM="xterm-256color", LINES="32", COLUMNS="100")
    env.pop("TELOQ_UI", None)
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(package, [package], env)
    seen, elapsed = b"", None
    while time.perf_counter() - start < limit_s:
        ready, _, _ = select.select([fd], [], [], 0.25)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        seen = seen[-len(CAPTION):] + chunk
        if CAPTION in seen:
            elapsed = time.perf_counter() - start
            break
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return elapsed


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--csv")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="teloq-startup-")
    try:
        # The carried tool is stripped, as a release package carries it.
        tools = {"generic": os.path.join(work, "generic")}
        run(["objcopy", "--strip-debug", os.path.join(build, "teloq-upgrade"), tools["generic"]])
        keyed = os.path.join(build, "trust", "teloq-upgrade-builtin-key")
        maker = os.path.join(build, "trust", "keys", "maker.key")
        if os.path.exists(keyed) and os.path.exists(maker):
            tools["built-in key"] = os.path.join(work, "keyed")
            run(["objcopy", "--strip-debug", keyed, tools["built-in key"]])
        images = {"small": 753558, "large": 33553919}
        rows = []
        stamp = datetime.datetime.utcnow().strftime("%Y-%m-%dT%H:%MZ")
        for image, size in images.items():
            path = os.path.join(work, image + ".bin")
            run([os.path.join(build, "teloq-sample-image"), "--size", str(size), "--output", path])
            for tool_name, tool in tools.items():
                package = os.path.join(work, f"{image}-{tool_name.replace(' ', '-')}")
                command = [os.path.join(build, "teloq-package"), "--target", path, "--tool", tool, "--output", package]
                if tool_name != "generic":
                    command += ["--sign", maker]
                run(command)
                start_to_warning(package)  # the page cache holds the package from here on
                times = [start_to_warning(package) for _ in range(args.runs)]
                done = [t * 1000 for t in times if t is not None]
                median = statistics.median(done) if done else float("nan")
                verdict = "met" if done and len(done) == len(times) and median <= TARGET_MS else "missed"
                rows.append(dict(date=stamp, section="startup", image=image, client="terminal (pty)",
                                 server=f"{tool_name}{' signed' if tool_name != 'generic' else ''} package",
                                 runs=len(times), completed=len(done), median_s=f"{median / 1000:.4f}",
                                 min_s=f"{min(done) / 1000:.4f}" if done else "",
                                 max_s=f"{max(done) / 1000:.4f}" if done else "",
                                 value=f"{os.path.getsize(package)}", unit="package bytes",
                                 verdict=verdict if image == "large" else ""))
                print(f"{image:6} {tool_name:13} median {median:6.1f} ms  min {min(done):6.1f}  max {max(done):6.1f}"
                      f"  ({len(done)}/{len(times)})  {rows[-1]['verdict']}", flush=True)
        if args.csv:
            with open(args.csv, "w", newline="") as out:
                writer = csv.DictWriter(out, fieldnames=list(rows[0].keys()), lineterminator="\n")
                writer.writeheader()
                writer.writerows(rows)
        return 0 if all(r["verdict"] != "missed" for r in rows) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
