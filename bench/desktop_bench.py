#!/usr/bin/python3
"""Desktop measures: the time from the start of the packaged tool (no terminal) to its warning window
on the screen, and the tool's CPU while its Waiting dialog waits and during the settling wait, each
on a virtual screen of its own (Xvfb, GTK drawing with cairo) in a private network with the simulated
device. Targets: start-up <= 300 ms for the 753,558-byte sample image, CPU <= 1 % of one core.

  bench/desktop_bench.py [--build DIR] [--runs N] [--window SECONDS] [--csv FILE]

It starts itself again inside tests/support/in_netns.sh and tests/e2e/backends/desktop/desktop_session.sh."""

import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from bench import cpu_share  # noqa: E402  the CPU measure of the other benchmarks


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--window", type=float, default=10.0, help="seconds of each CPU measure")
    parser.add_argument("--csv", default=None)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args()


def visible(caption):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", caption], capture_output=True)
    return found.returncode == 0 and found.stdout.strip() != b""


def start_up(tool, runs):
    """Milliseconds from the spawn to the warning window shown (mapped), polled every 5 ms."""
    import desktop_driver as d
    times = []
    for _ in range(runs):
        start = time.monotonic()
        process = subprocess.Popen([tool], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        while not visible("Firmware Upgrade"):
            d.check(time.monotonic() - start < 10 and process.poll() is None, "no warning window")
            time.sleep(0.005)
        times.append(1000.0 * (time.monotonic() - start))
        process.kill()
        process.wait()
        time.sleep(0.3)
    return times


def waiting_and_settling(args, tool, directory):
    """Works the dialogs to the Waiting dialog with the read request held back (nftables drops it),
    measures, lets it through, and measures again in the settling wait."""
    import desktop_driver as d
    from upgrade_test import Device
    device = Device(os.path.join(args.build, "tools", "device", "teloq-device"),
                    ["--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--restart-seconds", "3"],
                    os.path.join(directory, "device.log"))
    subprocess.run(["nft", "add table inet bench; add chain inet bench input { type filter hook input priority 0; }; "
                    "add rule inet bench input udp dport 69 drop"], check=True)
    tool_run = d.Tool([tool], os.path.join(directory, "tool.log"))
    try:
        d.press(d.find(d.wait_for_window("Firmware Upgrade", 15), "push button", "Continue"))
        d.wait_for_window("Firmware Upgrade", 10, having=("text", "IP address 1 of 4"))
        d.type_text("127.0.0.2")
        d.key("Return")
        d.press(d.find(d.wait_for_window("Confirm Upgrade", 20), "push button", "Upgrade"))
        d.wait_for_window("Waiting For Firmware Download Request", 20)
        time.sleep(1)
        waiting = cpu_share(tool_run.process.pid, args.window)
        subprocess.run(["nft", "delete table inet bench"], check=True)
        d.wait_for_window("Updating Target Firmware", 90)
        time.sleep(1)
        settling = cpu_share(tool_run.process.pid, min(args.window, 20))
        return waiting, settling
    finally:
        tool_run.stop()
        device.stop()


def inside(args):
    with tempfile.TemporaryDirectory(prefix="teloq-desktop-bench-") as directory:
        image = os.path.join(directory, "sample.img")
        tool = os.path.join(directory, "teloq-upgrade")
        subprocess.run([os.path.join(args.build, "teloq-sample-image"), "--output", image], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(args.build, "teloq-package"), "--allow-debug-tool", "--target", image,
                        "--output", tool], check=True, stdout=subprocess.DEVNULL)
        times = start_up(tool, args.runs)
        waiting, settling = waiting_and_settling(args, tool, directory)
    rows = [
        dict(measure="start to warning window", unit="ms", median="%.0f" % statistics.median(times),
             min="%.0f" % min(times), max="%.0f" % max(times), runs=len(times), target="<= 300"),
        dict(measure="CPU, Waiting dialog waits", unit="% of a core", median="%.2f" % waiting, min="", max="", runs=1,
             target="<= 1"),
        dict(measure="CPU, settling wait", unit="% of a core", median="%.2f" % settling, min="", max="", runs=1,
             target="<= 1"),
    ]
    print("| measure | unit | median | min | max | runs | target |")
    print("|---|---|---:|---:|---:|---:|---|")
    for row in rows:
        print("| %(measure)s | %(unit)s | %(median)s | %(min)s | %(max)s | %(runs)s | %(target)s |" % row)
    out = args.csv or os.path.join(args.build, "desktop-bench.csv")
    with open(out, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0]), lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)


def main():
    args = parse()
    if args.inside:
        import desktop_driver as d
        d.run(lambda: inside(args))
        return
    command = [os.path.join(ROOT, "tests", "support", "in_netns.sh"),
               os.path.join(ROOT, "tests", "e2e", "backends", "desktop", "desktop_session.sh"),
               sys.executable, os.path.abspath(__file__), "--inside", "--build", os.path.abspath(args.build),
               "--runs", str(args.runs), "--window", str(args.window)]
    if args.csv:
        command += ["--csv", os.path.abspath(args.csv)]
    sys.exit(subprocess.call(command))


if __name__ == "__main__":
    main()
