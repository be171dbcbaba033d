"""The Windows tool under Wine: start-up to its first dialog with a warm wineserver (the 33.5 MB
image, the largest a package holds), the CPU it and the wineserver use while the Waiting dialog waits
(the simulated device never fetches), and the stripped sizes of the Windows tool and a sample
package. Run inside tests/e2e/windows/wine_session.sh inside a private network namespace:

  scripts/bench-windows   (builds what it needs and runs this)

windows_bench.py --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH [--runs N]"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e", "windows"))
import upgrade_test as u  # noqa: E402  (the same device, window waits and keys as the tests)


def visible(caption):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", caption], capture_output=True, text=True)
    return found.stdout.split()


def package_of(args, name, size):
    image = os.path.join(u.WORK, name + ".img")
    subprocess.run([args.sample_image, "--firmware-version", "4.1.15", "--size", str(size), "--output", image],
                   check=True, stdout=subprocess.DEVNULL)
    package = os.path.join(u.WORK, name + ".exe")
    subprocess.run([args.package, "--target", image, "--tool", args.tool, "--output", package], check=True,
                   stdout=subprocess.DEVNULL)
    return package


def startup(args, package):
    """Seconds from the start to the visible Warning dialog, each run ended with Esc."""
    times = []
    wine = u.Wine(args)
    for _ in range(args.runs + 1):
        started = time.monotonic()
        wine.start(package)
        while not visible(u.TITLE):
            u.check(time.monotonic() - started < 30, "no first dialog within 30 s")
            time.sleep(0.002)
        times.append(time.monotonic() - started)
        wine.keys(visible(u.TITLE)[0], "Escape")
        wine.end()
    return times[1:]  # the first start also starts the wineserver


def ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wineserver_pid():
    """The wineserver of this session's prefix: the one started with its WINEPREFIX."""
    mine = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mine in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


def waiting_cpu(args, package, seconds=10):
    """Share of one core the tool and the wineserver use while the Waiting dialog waits."""
    device = u.Device(args.device, ["--firmware-version", "4.1.10", "--never-fetch"], "bench")
    wine = u.Wine(args)
    try:
        wine.start(package)
        window = wine.wait_for(u.TITLE)
        wine.keys(window, "Tab", "Return")
        wine.keys(wine.wait_for(u.TITLE, after=window), "Return", typed="127.0.0.2")
        wine.keys(wine.wait_for("Confirm Upgrade"), "Return")
        window = wine.wait_for("Waiting For Firmware Download Request")
        time.sleep(1)
        server = wineserver_pid()
        hz = os.sysconf("SC_CLK_TCK")
        before = (ticks(wine.tool.pid), ticks(server) if server else 0, time.monotonic())
        time.sleep(seconds)
        after = (ticks(wine.tool.pid), ticks(server) if server else 0, time.monotonic())
        elapsed = after[2] - before[2]
        tool = (after[0] - before[0]) / hz / elapsed
        both = (after[0] - before[0] + after[1] - before[1]) / hz / elapsed
        wine.keys(window, "space")
        u.failure_box(wine, "Upgrade Failed: User Abort")
        return tool, both
    finally:
        device.stop()


def main():
    parser = argparse.ArgumentParser()
    for name in ["tool", "device", "sample-image", "package"]:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--shots", default=u.WORK)
    args = parser.parse_args()
    large = package_of(args, "large", 65535 * 512 - 1)
    sample = package_of(args, "sample", 753558)
    times = startup(args, large)
    tool_cpu, both_cpu = waiting_cpu(args, sample)
    print("| measure | value |")
    print("|---|---:|")
    print("| start-up to the first dialog, 33.5 MB image, warm wineserver: median of %d | %.3f s |"
          % (len(times), statistics.median(times)))
    print("| the same, fastest / slowest | %.3f s / %.3f s |" % (min(times), max(times)))
    print("| CPU while waiting: the tool / with the wineserver | %.2f %% / %.2f %% of a core |"
          % (100 * tool_cpu, 100 * both_cpu))
    print("| the Windows tool, stripped | %d bytes |" % os.path.getsize(args.tool))
    print("| the sample package (753,558-byte image) | %d bytes |" % os.path.getsize(sample))


if __name__ == "__main__":
    main()
