#!/usr/bin/env python3
"""The unattended fleet against simulated devices in a private network namespace: one device's
run alone, then N devices with --parallel N; wall times, their ratio, and each child's CPU time
and peak memory (from the fleet's report), with the runner's own. Prints a Markdown table.

    python3 bench/unattended_fleet.py [--build DIR] [--devices 50] [--csv FILE]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from harness import in_namespace, log, sample_package, timed

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "bench-secret"


def start_devices(build, work, count):
    devices = []
    for i in range(count):
        address = f"127.0.0.{i + 2}"
        out = open(os.path.join(work, f"device-{address}.log"), "w")
        devices.append(subprocess.Popen(
            [os.path.join(build, "tools/device/teloq-device"), "--address", address, "--tftp-source", address,
             "--port", "80", "--password", PASSWORD, "--firmware-version", "4.1.10", "--restart-seconds", "2",
             "--max-seconds", "600"], stdout=out, stderr=subprocess.STDOUT))
    # Each prints "listening" once its web server is up.
    deadline = time.time() + 10
    for i in range(count):
        path = os.path.join(work, f"device-127.0.0.{i + 2}.log")
        while time.time() < deadline and "listening" not in open(path).read():
            time.sleep(0.02)
    return devices


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--devices", type=int, default=50)
    parser.add_argument("--csv")
    args = parser.parse_args()
    in_namespace()

    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="teloq-fleet-bench-")
    package = sample_package(build, work)
    with open(os.path.join(work, "password"), "w") as f:
        f.write(PASSWORD + "\n")
    with open(os.path.join(work, "devices.csv"), "w") as f:
        f.write("".join(f"127.0.0.{i + 2}\n" for i in range(args.devices)))

    devices = start_devices(build, work, args.devices)
    try:
        log("== one device")
        one_seconds, one_status, one_usage, _, err = timed(
            [package, "--device", "127.0.0.2", "--password-file", "password", "--yes"], work)
        if one_status != 0:
            sys.exit(f"the single run failed with {one_status}: {err}")
        # The device has restarted with the new version: back to the old one for the fleet.
        devices[0].kill()
        devices[0].wait()
        devices[0:1] = start_devices(build, work, 1)

        log(f"== {args.devices} devices, --parallel {args.devices}")
        fleet_seconds, fleet_status, fleet_usage, out, err = timed(
            [package, "--devices", "devices.csv", "--password-file", "password", "--yes", "--parallel",
             str(args.devices), "--report", "r.json"], work)
        report = json.load(open(os.path.join(work, "r.json")))
    finally:
        for device in devices:
            device.kill()
            device.wait()
        shutil.rmtree(work, ignore_errors=True)

    succeeded = sum(1 for entry in report if entry["status"] == 0)
    cpu = [entry["cpu_seconds"] for entry in report]
    rss = [entry["max_rss_kib"] / 1024 for entry in report]
    one_cpu = one_usage.ru_utime + one_usage.ru_stime
    runner_cpu = fleet_usage.ru_utime + fleet_usage.ru_stime - sum(cpu)
    n = args.devices
    rows = [
        ("one device, wall time", f"{one_seconds:.1f} s", ""),
        (f"{n} devices --parallel {n}, wall time", f"{fleet_seconds:.1f} s",
         f"{fleet_seconds / one_seconds:.2f} x one device (target <= 1.5)"),
        (f"{n} devices one after another (estimate: {n} x one device)", f"{n * one_seconds:.0f} s",
         f"{n * one_seconds / fleet_seconds:.0f} x the parallel run"),
        ("devices upgraded", f"{succeeded}/{n}", f"fleet status {fleet_status}"),
        ("CPU per device process, median / max", f"{statistics.median(cpu):.3f} / {max(cpu):.3f} s",
         f"one device alone: {one_cpu:.3f} s"),
        # The runner's wait4 gives each child's own peak: the single run's would include the
        # memory of the Python process it was forked from.
        ("peak memory per device process, median / max", f"{statistics.median(rss):.1f} / {max(rss):.1f} MiB", ""),
        ("the fleet runner itself: CPU", f"{runner_cpu:.3f} s", ""),
    ]
    print("| measure | value | compared |")
    print("|---|---:|---|")
    for row in rows:
        print(f"| {row[0]} | {row[1]} | {row[2]} |")
    if args.csv:
        with open(args.csv, "w") as f:
            f.write("measure,value,compared\r\n")
            for row in rows:
                f.write(",".join('"' + part.replace('"', '""') + '"' for part in row) + "\r\n")
    if fleet_status != 0:
        log(out, err)
        sys.exit(1)


if __name__ == "__main__":
    main()
