"""The Windows tool under Wine: start-up to its first dialog with a warm wineserver (the 33.5 MB
image, the largest a package holds), the CPU it and the wineserver use while the Waiting dialog waits
(the simulated device never fetches) beside the same calls in a program of a few lines
(bench/wait_floor.cpp), the transfer of the 33.5 MB image to curl beside the Linux tool's transfer
code (the bench server of scripts/bench), and the stripped sizes of the Windows tool and a sample
package. Run inside tests/e2e/windows/wine_session.sh inside a private network namespace:

  scripts/bench-windows   (builds what it needs and runs this)

windows_bench.py --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH --floor EXE
                 --bench-server PATH [--runs N] [--transfer-runs N]"""

import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e", "windows"))
import upgrade_test as u  # noqa: E402  (the same device, window waits and keys as the tests)
from bench import udp_port_bound  # noqa: E402  (the Linux bench's check that a server listens)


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


def cpu_ns(pid):
    """CPU time of the process's threads so far, in nanoseconds (their schedstat)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            continue  # a thread that ended meanwhile
    return total


def cpu_shares(pid, seconds):
    """Shares of one core that the process and the prefix's wineserver use over the next seconds."""
    server = wineserver_pid()
    before = (cpu_ns(pid), cpu_ns(server) if server else 0, time.monotonic())
    time.sleep(seconds)
    after = (cpu_ns(pid), cpu_ns(server) if server else 0, time.monotonic())
    elapsed = (after[2] - before[2]) * 1e9
    return (after[0] - before[0]) / elapsed, (after[0] - before[0] + after[1] - before[1]) / elapsed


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


def to_waiting(wine, package):
    """Starts the package and works its dialogs up to the Waiting dialog; returns that window."""
    wine.start(package)
    window = wine.wait_for(u.TITLE)
    wine.keys(window, "Tab", "Return")
    wine.keys(wine.wait_for(u.TITLE, after=window), "Return", typed="127.0.0.2")
    wine.keys(wine.wait_for("Confirm Upgrade"), "Return")
    return wine.wait_for("Waiting For Firmware Download Request")


def waiting_cpu(args, package, seconds=10):
    """Share of one core the tool and the wineserver use while the Waiting dialog waits."""
    device = u.Device(args.device, ["--firmware-version", "4.1.10", "--never-fetch"], "bench")
    wine = u.Wine(args)
    try:
        window = to_waiting(wine, package)
        time.sleep(1)
        tool, both = cpu_shares(wine.tool.pid, seconds)
        wine.keys(window, "space")
        u.failure_box(wine, "Upgrade Failed: User Abort")
        return tool, both
    finally:
        device.stop()


# The floor program's part sets (bench/wait_floor.cpp), each with what it shows.
FLOOR = [
    ("rwpm", "the tool's calls: receive, select 10 ms, bar step, messages"),
    ("repm", "the same, the wait on an event instead of select"),
    ("rwpjm", "the same, only the bar steps that move it by a pixel"),
    ("rwm", "receive, select 10 ms, messages: no bar"),
    ("rm", "receive and messages, Sleep(10) for the wait"),
    ("-", "Sleep(10) alone"),
]


def floor(args, seconds=5):
    """The floor program's share of a core, with the wineserver's, for each part set."""
    results = []
    for parts, _ in FLOOR:
        program = subprocess.Popen([u.WINE, args.floor, parts, str(seconds + 2)], stdout=subprocess.PIPE, text=True)
        time.sleep(1.5)  # its window is up and its loop running
        tool, both = cpu_shares(program.pid, seconds)
        out = program.communicate(timeout=30)[0]
        rounds = int(re.search(r"rounds=(\d+)", out).group(1))
        results.append((parts, tool, both, rounds / (seconds + 2)))
    return results


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for chunk in iter(lambda: data.read(1 << 20), b""):
            sha.update(chunk)
    return sha.hexdigest()


def curl(url, out, expected):
    """Seconds from curl's start to its exit (512-byte blocks, as the Linux bench asks), and whether
    it received the image byte for byte."""
    if os.path.exists(out):
        os.unlink(out)
    started = time.perf_counter()
    code = subprocess.run(["curl", "-s", "--tftp-blksize", "512", "-o", out, url], timeout=300).returncode
    seconds = time.perf_counter() - started
    return seconds, code == 0 and digest(out) == expected


def windows_transfer(args, package, expected):
    """The Windows tool's transfer: through the dialogs to the Waiting dialog (the device never
    fetches), then curl asks for the file the upgrade request announced."""
    device = u.Device(args.device, ["--firmware-version", "4.1.10", "--never-fetch"], "transfer")
    wine = u.Wine(args)
    try:
        to_waiting(wine, package)
        announced = re.compile(r"(tftp://[\d.]+:\d+)(/\S+\.bi1)")
        end = time.monotonic() + 10
        while not announced.search(device.output()):
            u.check(time.monotonic() < end, "no upgrade request at the device: " + device.output())
            time.sleep(0.05)
        # The name announced starts with "/", which curl sends only when the URL's path has two.
        found = announced.search(device.output())
        url = found.group(1) + "/" + found.group(2)
        return curl(url, os.path.join(u.WORK, "received-windows"), expected)
    finally:
        if wine.tool and wine.tool.poll() is None:
            wine.tool.kill()  # the tool now gives the device 30 s to restart: not part of the transfer
            wine.tool.wait()
        device.stop()


def linux_transfer(args, image, expected):
    """The Linux tool's transfer code (RunTftpSession behind the bench server, as scripts/bench runs
    it) serving the same image to the same curl."""
    package = os.path.join(u.WORK, "linux-large")
    if not os.path.exists(package):
        subprocess.run([args.package, "--allow-debug-tool", "--target", image, "--tool", args.bench_server,
                        "--output", package], check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([package, "transfer", "127.0.0.1", "69"], stdout=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 10  # it reads and checks the 33.5 MB package before it binds
        while not udp_port_bound("127.0.0.1", 69):
            u.check(server.poll() is None and time.monotonic() < end, "the Linux bench server did not start")
            time.sleep(0.005)
        return curl("tftp://127.0.0.1:69/large", os.path.join(u.WORK, "received-linux"), expected)
    finally:
        server.kill()
        server.wait()


def transfers(args, package):
    """Windows and Linux runs interleaved; the seconds of each completed run."""
    image = os.path.join(u.WORK, "large.img")
    expected = digest(image)
    times = {"windows": [], "linux": []}
    for _ in range(args.transfer_runs):
        for name, run in (("windows", lambda: windows_transfer(args, package, expected)),
                          ("linux", lambda: linux_transfer(args, image, expected))):
            seconds, complete = run()
            u.check(complete, "the %s tool's transfer to curl did not complete byte for byte" % name)
            times[name].append(seconds)
    return times


def main():
    parser = argparse.ArgumentParser()
    for name in ["tool", "device", "sample-image", "package"]:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--transfer-runs", type=int, default=3)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--floor", required=True, help="bench/wait_floor.cpp built for Windows")
    parser.add_argument("--bench-server", required=True, help="the Linux build's bench/teloq-bench-server")
    parser.add_argument("--shots", default=u.WORK)
    args = parser.parse_args()
    # A desktop session has X resources loaded (xrdb); the bare virtual screen has none, and then
    # libX11 looks for ~/.Xdefaults again at every lookup, dozens of times per progress step under
    # Wine. One resource stands for the desktop's.
    with open(os.path.join(os.environ["HOME"], ".Xdefaults"), "w") as resources:
        resources.write("Teloq.bench: 1\n")
    large = package_of(args, "large", 65535 * 512 - 1)
    sample = package_of(args, "sample", 753558)
    times = startup(args, large)
    tool_cpu, both_cpu = waiting_cpu(args, sample)
    floors = floor(args)
    moved = transfers(args, large)
    print("| measure | value |")
    print("|---|---:|")
    print("| start-up to the first dialog, 33.5 MB image, warm wineserver: median of %d | %.3f s |"
          % (len(times), statistics.median(times)))
    print("| the same, fastest / slowest | %.3f s / %.3f s |" % (min(times), max(times)))
    print("| CPU while waiting: the tool / with the wineserver | %.2f %% / %.2f %% of a core |"
          % (100 * tool_cpu, 100 * both_cpu))
    for (parts, tool, both, rate), (_, what) in zip(floors, FLOOR):
        print("| floor program (%s): %s, %.0f rounds/s | %.2f %% / %.2f %% of a core |"
              % (parts, what, rate, 100 * tool, 100 * both))
    w, lx = statistics.median(moved["windows"]), statistics.median(moved["linux"])
    print("| transfer of the 33.5 MB image to curl, Windows tool under Wine: median of %d | %.2f s |"
          % (len(moved["windows"]), w))
    print("| the same, fastest / slowest | %.2f s / %.2f s |" % (min(moved["windows"]), max(moved["windows"])))
    print("| the same from the Linux tool's transfer code: median of %d | %.2f s |" % (len(moved["linux"]), lx))
    print("| Windows under Wine / Linux | %.2f |" % (w / lx))
    print("| the Windows tool, stripped | %d bytes |" % os.path.getsize(args.tool))
    print("| the sample package (753,558-byte image) | %d bytes |" % os.path.getsize(sample))


if __name__ == "__main__":
    main()
