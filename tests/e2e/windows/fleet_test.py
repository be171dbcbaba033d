"""The Windows tool's fleet (--devices) under Wine: a signed Windows package, in a folder whose name
has spaces, run with a device list against ten simulated devices on 127.0.0.2 and up; each device in a
child process of the Windows tool, started with CreateProcessW and handed its password through its
standard input. Checks the summary, the report, the log, what each device received, that every
device running at the same time was offered a TFTP port of its own, and a Ctrl-C that starts no
more devices and ends the running ones. Run inside wine_session.sh inside a private network
namespace.

fleet_test.py [SCENARIO...] --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH
              --generic LINUX-TOOL --key MAKER.key --stranger STRANGER.key --shots DIR"""

import json
import os
import re
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unattended_test as w  # noqa: E402  (the devices, the tool's start and end, the log)
import upgrade_test as u  # noqa: E402  (the packages, the checks)

PASSWORD = "teloq"


def spaced_package(args):
    """The signed package copied to a path with spaces: each child is started by it, quoted."""
    package, target = u.make_package(args, "signed", key=args.key)
    folder = os.path.join(u.WORK, "Teloq tools", "site 1")
    os.makedirs(folder, exist_ok=True)
    spaced = os.path.join(folder, "teloq 4400.exe")
    shutil.copyfile(package, spaced)
    return spaced, target


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def announced_port(device):
    """The TFTP port the device was told to fetch from ("upgrade tftp=A.B.C.D:PORT ...")."""
    found = re.search(r"upgrade tftp=[0-9.]+:([0-9]+) ", device.output())
    return int(found.group(1)) if found else None


def read_report(path):
    with open(path, encoding="utf-8") as f:
        return {entry["device"]: entry for entry in json.load(f)}


def devices_and_runs(args, rows):
    """Starts a device for each row (address, device options) and returns them."""
    return [w.device_at(args, address, options, "fleet-" + address) for address, options in rows]


def upgrades(args):
    """Ten devices at once: six upgraded (one as another user with a password file of its own), one
    refusing the password, one address with nothing there, one whose upload stops, one reporting
    another version after its restart."""
    package, target = spaced_package(args)
    password_file = write(os.path.join(u.WORK, "password"), PASSWORD + "\n")
    own_password = write(os.path.join(u.WORK, "own password"), "another one\n")
    # address, device options (None: no device), status, result, whether the image arrives intact
    table = [("127.0.0.2", ["--password", PASSWORD], 0, "upgraded", True),
             ("127.0.0.3", ["--password", PASSWORD], 0, "upgraded", True),
             ("127.0.0.4", ["--password", "another one", "--user", "site admin"], 0, "upgraded", True),
             ("127.0.0.5", ["--password", "not this"], 1, "failed", False),
             ("127.0.0.6", ["--password", PASSWORD], 0, "upgraded", True),
             ("127.0.0.7", None, 1, "failed", False),
             ("127.0.0.8", ["--password", PASSWORD, "--stop-ack-after", "40"], 1, "failed", False),
             ("127.0.0.9", ["--password", PASSWORD], 0, "upgraded", True),
             ("127.0.0.10", ["--password", PASSWORD], 0, "upgraded", True),
             ("127.0.0.11", ["--password", PASSWORD, "--report-version", "4.1.16"], 1, "failed", True)]
    rows = [(address, options) for address, options, _, _, _ in table if options is not None]
    devices = dict(zip([address for address, _ in rows], devices_and_runs(args, rows)))
    lines = ["address,user,password_file"] + [
        address + (",site admin,%s" % w.windows_path(own_password) if address == "127.0.0.4" else "")
        for address, _, _, _, _ in table]
    listing = write(os.path.join(u.WORK, "devices.csv"), "\n".join(lines) + "\n")
    report = os.path.join(u.WORK, "report.json")
    log = os.path.join(u.WORK, "events.json")
    try:
        started = time.monotonic()
        tool = w.start_tool(package, ["--devices", w.windows_path(listing), "--password-file",
                                      w.windows_path(password_file), "--yes", "--parallel", "10", "--timeout", "10",
                                      "--report", w.windows_path(report), "--log", w.windows_path(log)])
        code, out, err = w.finish(tool, 240)
        seconds = time.monotonic() - started
        u.check(code == 1, "status %d, expected 1 (some failed)\nout: %s\nerr: %s" % (code, out, err))
        u.check("6 of 10 succeeded" in out, "the summary: %s" % out)
        entries = read_report(report)
        for address, _, status, result, arrives in table:
            entry = entries[address]
            u.check(entry["status"] == status and entry["result"] == result,
                    "%s: %s, expected %d %s" % (address, entry, status, result))
            if address in devices:
                u.check(w.received_intact(devices[address], target) == arrives,
                        "%s: the image %s" % (address, "did not arrive intact" if arrives else "arrived"))
        u.check(entries["127.0.0.4"]["user"] == "site admin", "the user with a space: %s" % entries["127.0.0.4"])
        u.check("refused the password" in entries["127.0.0.5"]["message"], "127.0.0.5: %s" % entries["127.0.0.5"])
        u.check(entries["127.0.0.8"]["message"] == "Upgrade Failed: Firmware Upload Incomplete", "127.0.0.8: %s"
                % entries["127.0.0.8"])
        u.check(entries["127.0.0.11"]["message"] == "Upgrade Failed: Version not matching", "127.0.0.11: %s"
                % entries["127.0.0.11"])
        u.check(entries["127.0.0.2"]["version_after"] == "4.1.15", "versions: %s" % entries["127.0.0.2"])
        # All ran at the same time: each device that got the upgrade request (all but the one refusing
        # the password) was offered a TFTP port of its own.
        ports = [announced_port(device) for device in devices.values()]
        ports = [port for port in ports if port is not None]
        u.check(len(ports) == len(devices) - 1 and len(set(ports)) == len(ports), "TFTP ports offered: %s" % ports)
        events = w.read_log(log)
        u.check(set(e["device"] for e in events) == set(entries), "the log's devices: %s" % events[:3])
        u.check(sum(1 for e in events if e["event"] == "outcome") == len(table), "one outcome per device in the log")
        for secret in [PASSWORD, "another one"]:
            u.check(secret not in open(log, encoding="utf-8").read() and secret not in open(report).read(),
                    "a password is in the log or the report")
        print("  10 devices at once: %.1f s; ports %s; child CPU %s s, peak %s KiB" % (
            seconds, sorted(ports), [entries[a]["cpu_seconds"] for a in sorted(entries)],
            [entries[a]["max_rss_kib"] for a in sorted(entries)]))
    finally:
        for device in devices.values():
            device.stop()


def interrupt(args):
    """Ctrl-C (SIGINT to the Windows process, which Wine hands on as the console's Ctrl-C) while two
    devices are in their settling wait: no more devices start, the two running ones are ended and
    reported "interrupted", the others "not started", and the run ends soon."""
    package, _ = spaced_package(args)
    password_file = write(os.path.join(u.WORK, "password"), PASSWORD + "\n")
    rows = [("127.0.0.%d" % n, ["--password", PASSWORD]) for n in range(30, 34)]
    devices = devices_and_runs(args, rows)
    listing = write(os.path.join(u.WORK, "interrupted.csv"), "".join(address + "\n" for address, _ in rows))
    report = os.path.join(u.WORK, "interrupted.json")
    log = os.path.join(u.WORK, "interrupted-events.json")
    tool = None
    try:
        tool = w.start_tool(package, ["--devices", w.windows_path(listing), "--password-file",
                                      w.windows_path(password_file), "--yes", "--parallel", "2",
                                      "--report", w.windows_path(report), "--log", w.windows_path(log)])
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            text = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
            if text.count("\"event\":\"settling\"") >= 2:
                break
            u.check(tool.poll() is None, "the fleet ended before both devices settled")
            time.sleep(0.2)
        u.check(time.monotonic() < deadline, "the two devices did not reach their settling wait")
        tool.send_signal(signal.SIGINT)
        interrupted = time.monotonic()
        code, out, err = w.finish(tool, 60)
        seconds = time.monotonic() - interrupted
        u.check(code == 1, "status %d after Ctrl-C\nout: %s\nerr: %s" % (code, out, err))
        u.check(seconds < 20, "the run took %.1f s to end after Ctrl-C" % seconds)
        entries = read_report(report)
        for number, (address, _) in enumerate(rows):
            result = "interrupted" if number < 2 else "not started"
            u.check(entries[address]["result"] == result, "%s: %s, expected %s" % (address, entries[address], result))
        for device in devices[2:]:
            u.check("GET" not in device.output(), "a device that was not started got a request")
        print("  Ctrl-C: ended %.1f s after it; the running ones: %s" % (
            seconds, [entries[a]["message"] for a, _ in rows[:2]]))
    finally:
        if tool is not None and tool.poll() is None:
            tool.kill()
        for device in devices:
            device.stop()


if __name__ == "__main__":
    w.run_scenarios([upgrades, interrupt])
