#!/usr/bin/env python3
"""--scan of a /24 with 40 simulated devices in a private network namespace: wall time, the most
connections open at once (the tool's own count), CPU seconds and peak memory of the tool, over
several runs. Two LANs: one where the 214 other addresses are silent, as absent hosts on a real LAN
are (10.9.0.0/24 routed to loopback with only the hosts' addresses present), and one where every
other address refuses at once (all of the /24 local). Prints a Markdown table.

    python3 bench/scan.py [--build DIR] [--runs 5]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from harness import in_namespace, log, sample_package, timed

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEVICES = 40


def ip(*commands):
    subprocess.run(["ip", "-batch", "-"], input="\n".join(commands) + "\n", text=True, check=True)


def lan(silent):
    """10.9.0.0/24 on loopback: silent apart from the devices' addresses, or every address local."""
    ip("addr flush dev lo", "addr add 127.0.0.1/8 dev lo")
    if silent:
        ip("addr add 10.9.0.1/24 dev lo noprefixroute", "route add 10.9.0.0/24 dev lo",
           *[f"addr add 10.9.0.{10 + i}/32 dev lo" for i in range(DEVICES)])
    else:
        ip("addr add 10.9.0.1/24 dev lo")


def start_devices(build, work):
    devices = []
    for i in range(DEVICES):
        address = f"10.9.0.{10 + i}"
        path = os.path.join(work, f"device-{address}.log")
        options = ["--address", address, "--firmware-version", "4.1.15" if i < 3 else "4.1.10",
                   "--serial", f"TLQ{10 + i:010d}", "--max-seconds", "600"]
        if i % 5 == 0:
            options += ["--password", "bench-secret"]
        devices.append(subprocess.Popen([os.path.join(build, "tools/device/teloq-device")] + options,
                                        stdout=open(path, "w"), stderr=subprocess.STDOUT))
    deadline = time.time() + 10
    for i in range(DEVICES):
        path = os.path.join(work, f"device-10.9.0.{10 + i}.log")
        while time.time() < deadline and "listening" not in open(path).read():
            time.sleep(0.02)
    return devices


def scan(package, work, extra):
    seconds, status, usage, text, _ = timed([package, "--scan"] + extra, work)
    if status != 0:
        sys.exit(f"the scan ended with {status}:\n{text}")
    found = re.search(r"(\d+) found in .* at most (\d+) connections at once", text)
    return dict(seconds=seconds, found=int(found[1]), peak=int(found[2]),
                cpu=usage.ru_utime + usage.ru_stime, rss=usage.ru_maxrss)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    in_namespace()

    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="teloq-scan-bench-")
    package = sample_package(build, work)
    with open(os.path.join(work, "password"), "w") as f:
        f.write("bench-secret\n")

    rows = []
    for silent in (True, False):
        lan(silent)
        devices = start_devices(build, work)
        try:
            for name, extra in (("no credentials", []), ("with credentials", ["--password-file", "password"])):
                runs = [scan(package, work, extra) for _ in range(args.runs)]
                if any(r["found"] != DEVICES for r in runs):
                    sys.exit(f"a run found {[r['found'] for r in runs]} devices, not {DEVICES}")
                rows.append((("other addresses silent" if silent else "other addresses refuse") + ", " + name, runs))
                log(rows[-1][0], "done")
        finally:
            for device in devices:
                device.kill()
                device.wait()
    # A /16 without a route: every connection fails at once, nothing is waited for.
    ip("addr flush dev lo", "addr add 127.0.0.1/8 dev lo")
    runs = [scan(package, work, ["10.200.0.0/16"]) for _ in range(args.runs)]
    rows.append(("10.200.0.0/16 without a route (65,534 addresses, no device)", runs))
    subprocess.run(["rm", "-rf", work])

    print(f"| {DEVICES} devices in 10.9.0.0/24 (8 with a password) | wall s (median, max) | peak connections "
          f"| CPU s (median) | peak memory KiB |")
    print("|---|---:|---:|---:|---:|")
    for name, runs in rows:
        walls = [r["seconds"] for r in runs]
        print(f"| {name} | {statistics.median(walls):.2f}, {max(walls):.2f} | {max(r['peak'] for r in runs)} "
              f"| {statistics.median(r['cpu'] for r in runs):.3f} | {max(r['rss'] for r in runs)} |")


if __name__ == "__main__":
    main()
