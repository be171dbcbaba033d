"""The Windows tool's --scan under Wine, typed at a console: simulated devices of several products,
versions and passwords and hosts that are not devices on 127.0.0.0/28, the list the tool prints, its
exit status, its CSV and JSON reports checked field by field, both against what the README says of
each device and against what the Linux tool (the generic teloq-upgrade, given the same package)
says of the same devices in the same network; usage errors; this PC's own subnets as the default
ranges (only loopback here, then a subnet of this namespace's own); Ctrl-C. Run inside
wine_session.sh inside a private network namespace: every address scanned is on loopback or routed
to it.

scan_test.py [SCENARIO...] --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH
             --generic LINUX-TOOL --key MAKER.key --stranger STRANGER.key --shots DIR"""

import csv
import io
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upgrade_test as u  # noqa: E402  (the packages, the device and the checks of the dialog tests)
from unattended_test import finish, run_scenarios, windows_path  # noqa: E402

RANGE = "127.0.0.0/28"
REALM = "Teloq Web Admin"
COLUMNS = ["address", "user", "password_file", "found", "product_name", "serial_number", "mac_address",
           "software_version", "hardware_version", "realm", "verdict"]
NO_ADDRESS_OUTSIDE_LOOPBACK = "this PC has no IPv4 address outside 127.0.0.0/8 to take a range from"

# The devices of 127.0.0.0/28: host, the device's options, and what the scan says of it with the
# two-stage package (target 4.1.15, transition 3.1.4): found, product, serial, MAC, software,
# hardware, realm, verdict. The hosts that are not devices are 8 to 10; 1, 13 and 14 have nothing
# on port 80.
DEVICES = [
    (2, ["--password", "", "--firmware-version", "4.1.10"],
     ["device", "Teloq-4400", "TLQ0000000002", "00:0E:08:00:00:02", "4.1.10", "1.0", "", "upgrade to 4.1.15"]),
    (3, ["--password", "", "--firmware-version", "4.1.15", "--hardware", "2.1"],
     ["device", "Teloq-4400", "TLQ0000000003", "00:0E:08:00:00:03", "4.1.15", "2.1", "", "already current"]),
    (4, ["--password", "", "--firmware-version", "4.1.10", "--product-name", "Teloq-510", "--product-tag", "lorvex"],
     ["device", "Teloq-510", "TLQ0000000004", "00:0E:08:00:00:04", "4.1.10", "1.0", "", "other product"]),
    (5, ["--password", "teloq", "--firmware-version", "4.1.10"],
     ["password needed", "", "", "", "", "", REALM, ""]),
    (6, ["--password", "", "--firmware-version", "3.0.9", "--needs-transition", "--transition-version", "3.1.4"],
     ["device", "Teloq-4400", "TLQ0000000006", "00:0E:08:00:00:06", "3.0.9", "1.0", "", "two stages via 3.1.4"]),
    # Texts through the display rule: an escape sequence shows as U+FFFD, never as a command.
    (7, ["--password", "", "--firmware-version", "4.1.10", "--hardware", "1.0\x1b[2J"],
     ["device", "Teloq-4400", "TLQ0000000007", "00:0E:08:00:00:07", "4.1.10", "1.0\ufffd[2J", "",
      "upgrade to 4.1.15"]),
    (11, ["--password", "another", "--firmware-version", "4.1.10"],
     ["password needed", "", "", "", "", "", REALM, ""]),
    # A serial number a spreadsheet would take for a formula.
    (12, ["--password", "", "--firmware-version", "4.1.10", "--serial", "=1+2"],
     ["device", "Teloq-4400", "=1+2", "00:0E:08:00:00:0C", "4.1.10", "1.0", "", "upgrade to 4.1.15"]),
]
# What the CSV report shows otherwise than the table and JSON: a leading apostrophe before a formula.
CSV_SHOWN = {"127.0.0.12": {"serial_number": "'=1+2"}}
# With the password "teloq": the device that takes it shows its values, the other refuses it.
WITH_PASSWORD = {
    5: ["device", "Teloq-4400", "TLQ0000000005", "00:0E:08:00:00:05", "4.1.10", "1.0", "", "upgrade to 4.1.15"],
    11: ["password refused", "", "", "", "", "", REALM, ""],
}


def expected_rows(overrides=None, csv_report=False):
    rows = {}
    for host, _, said in DEVICES:
        address = "127.0.0.%d" % host
        rows[address] = dict(zip(COLUMNS, [address, "", ""] + (overrides or {}).get(host, said)))
        if csv_report:
            rows[address].update(CSV_SHOWN.get(address, {}))
    return rows


class OtherHosts:
    """Web servers that are not devices, each request they get kept: a page without the five values,
    a Basic challenge, and one that accepts and never answers."""

    REPLIES = {
        "127.0.0.8": b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><table><tr><td>Product Name:"
                     b"</td><td>Router</td></tr><tr><td>Software Version:</td><td>1.2</td></tr></table></body></html>",
        "127.0.0.9": b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"router\"\r\n\r\n",
        "127.0.0.10": None,
    }

    def __init__(self):
        self.requests = []
        self.held = []
        self.listeners = []
        self.lock = threading.Lock()
        for address in self.REPLIES:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((address, 80))
            s.listen(64)
            self.listeners.append(s)
            threading.Thread(target=self.serve, args=(s, address), daemon=True).start()

    def serve(self, listener, address):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.settimeout(5)
            try:
                request = connection.recv(4096).decode("latin-1")
            except OSError:
                request = ""
            with self.lock:
                self.requests.append((address, request))
            reply = self.REPLIES[address]
            if reply is None:
                self.held.append(connection)
            else:
                connection.sendall(reply)
                connection.close()

    def seen(self):
        with self.lock:
            return list(self.requests)

    def stop(self):
        # A listener is shut down first: that ends the accept its thread waits in, which would hold
        # the port otherwise.
        for s in self.listeners + self.held:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


class Lan:
    """The devices of DEVICES on their addresses, started afresh, and the other hosts."""

    def __init__(self, args):
        self.devices = {}
        self.hosts = None
        try:
            for host, options, _ in DEVICES:
                address = "127.0.0.%d" % host
                serial = [] if "--serial" in options else ["--serial", "TLQ%010d" % host]
                self.devices[host] = u.start_device(
                    [args.device, "--address", address, "--max-seconds", "300", "--mac", "00:0E:08:00:00:%02X" % host]
                    + serial + options,
                    os.path.join(u.WORK, "scan-device-%d.log" % host), u.fail)
            self.hosts = OtherHosts()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for device in self.devices.values():
            device.stop()
        if self.hosts:
            self.hosts.stop()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def run(command, seconds=60, **kwargs):
    """Status, standard output (its CR LF as LF: the Windows console's line ends) and error."""
    r = subprocess.run(command, capture_output=True, timeout=seconds, **kwargs)
    out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    return r.returncode, out, r.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def windows_scan(package, arguments, **kwargs):
    return run([u.WINE, package, "--scan"] + arguments, **kwargs)


def linux_scan(args, package, arguments, **kwargs):
    return run([args.generic, package, "--scan"] + arguments, **kwargs)


def csv_rows(path):
    data = open(path, "rb").read()
    u.check(data.endswith(b"\r\n") and b"\r\r" not in data, "%s: lines not ended by CR LF: %r" % (path, data[:200]))
    lines = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    u.check(lines and lines[0] == COLUMNS, "%s: columns %s" % (path, lines[:1]))
    return {line[0]: dict(zip(COLUMNS, line)) for line in lines[1:]}


def json_rows(path):
    objects = json.load(open(path, encoding="utf-8"))
    u.check(all(list(o.keys()) == COLUMNS for o in objects), "%s: names %s" % (path, objects[:1]))
    return {o["address"]: o for o in objects}


def same_rows(what, rows, expected):
    """Field by field, each address of the one in the other."""
    u.check(sorted(rows) == sorted(expected), "%s: addresses %s, expected %s" % (what, sorted(rows), sorted(expected)))
    for address, fields in expected.items():
        for name in COLUMNS:
            u.check(rows[address][name] == fields[name], "%s: %s %s is %r, expected %r" %
                    (what, address, name, rows[address][name], fields[name]))


def table_and_summary(out, found, ranges, probed):
    """The table's lines, after the summary line has been checked and taken off."""
    lines = out.rstrip("\n").split("\n")
    summary = re.fullmatch(r"%d found in %s \(%d of %d addresses probed in [0-9.]+ s, at most [0-9]+ connections "
                           r"at once\)" % (found, re.escape(ranges), probed, probed), lines[-1])
    u.check(summary is not None, "summary line %r, expected %d found in %s" % (lines[-1], found, ranges))
    return lines[:-1]


def check_table(table, expected):
    """Each expected row's line in the table: the address, its values, and the last column."""
    u.check(table[0].split() == ["address", "product", "software", "hardware", "serial", "MAC", "package", "would"],
            "table heading %r" % table[0])
    u.check(len(table) == len(expected) + 1, "table of %d rows, expected %d:\n%s" %
            (len(table) - 1, len(expected), "\n".join(table)))
    for address, fields in expected.items():
        shown = [fields[name] or "-" for name in ["address", "product_name", "software_version", "hardware_version",
                                                  "serial_number", "mac_address"]]
        last = fields["verdict"] or "-"
        if fields["found"] != "device":
            last = "%s (realm \"%s\")" % (fields["found"], fields["realm"])
        pattern = r"\s+".join(re.escape(value) for value in shown) + r"\s+" + re.escape(last)
        u.check(any(re.fullmatch(pattern, line) for line in table), "no line %r in the table:\n%s" %
                (" ".join(shown + [last]), "\n".join(table)))


def two_stage_package(args):
    transition = os.path.join(u.WORK, "transition.img")
    if not os.path.exists(transition):
        subprocess.run([args.sample_image, "--firmware-version", "3.1.4", "--seed", "2", "--output", transition],
                       check=True, stdout=subprocess.DEVNULL)
    return u.make_package(args, "two-stage", key=args.key, transition=transition)[0]


def no_authorization(lan):
    for host, device in lan.devices.items():
        u.check("http authorization" not in device.output(), "127.0.0.%d received credentials" % host)
    for address, request in lan.hosts.seen():
        u.check("Authorization" not in request, "%s received credentials: %r" % (address, request))


def lan(args):
    """The list, the CSV and the JSON report of 127.0.0.0/28 without credentials, as the README says
    and as the Linux tool says of the same devices; no request carries credentials."""
    package = two_stage_package(args)
    expected = expected_rows()
    with Lan(args) as network:
        reports = {}
        outs = {}
        for tool in ["windows", "linux"]:
            for kind in ["csv", "json"]:
                path = os.path.join(u.WORK, "scan-%s.%s" % (tool, kind))
                if tool == "windows":
                    code, out, err = windows_scan(package, [RANGE, "--report", windows_path(path)])
                else:
                    code, out, err = linux_scan(args, package, [RANGE, "--report", path])
                u.check(code == 0, "%s --scan: status %d\nout: %s\nerr: %s" % (tool, code, out, err))
                table = table_and_summary(out, len(expected), RANGE, 14)
                check_table(table, expected)
                reports[tool, kind] = csv_rows(path) if kind == "csv" else json_rows(path)
                outs[tool, kind] = table
                same_rows("%s %s report" % (tool, kind), reports[tool, kind],
                          expected_rows(csv_report=True) if kind == "csv" else expected)
        # The table lines are the Linux tool's, space for space, and so are the reports.
        for kind in ["csv", "json"]:
            same_rows("windows %s report against linux" % kind, reports["windows", kind], reports["linux", kind])
            u.check(outs["windows", kind] == outs["linux", kind], "the tables differ:\n%s\n---\n%s" %
                    ("\n".join(outs["windows", kind]), "\n".join(outs["linux", kind])))
        u.check(open(os.path.join(u.WORK, "scan-windows.csv"), "rb").read() ==
                open(os.path.join(u.WORK, "scan-linux.csv"), "rb").read(), "the CSV reports differ in their bytes")
        no_authorization(network)
        asked = {address for address, _ in network.hosts.seen()}
        u.check(asked == set(OtherHosts.REPLIES), "the hosts that are not devices asked: %s" % sorted(asked))
        # Single addresses are ranges too, not a PACKAGE.
        code, out, err = windows_scan(package, ["127.0.0.2", "127.0.0.3/32"])
        u.check(code == 0, "--scan 127.0.0.2 127.0.0.3/32: status %d %s" % (code, err))
        check_table(table_and_summary(out, 2, "127.0.0.2/32, 127.0.0.3/32", 2),
                    {a: f for a, f in expected.items() if a in ("127.0.0.2", "127.0.0.3")})


def credentials(args):
    """With a password: the device that takes it lists its values, the one that refuses it says so,
    and the Basic host gets nothing; the same with the Linux tool on devices started afresh. A
    second scan meets devices that still hold the nonce, which refuse it (the password is given no
    second time), on Windows as the README says of Linux."""
    package = two_stage_package(args)
    password_file = os.path.join(u.WORK, "scan-password")
    with open(password_file, "w") as f:
        f.write("teloq\n")
    expected = expected_rows(WITH_PASSWORD)
    reports = {}
    for tool in ["windows", "linux"]:
        with Lan(args) as network:
            path = os.path.join(u.WORK, "scan-password-%s.json" % tool)
            if tool == "windows":
                code, out, err = windows_scan(package, [RANGE, "--password-file", windows_path(password_file),
                                                        "--report", windows_path(path)])
            else:
                code, out, err = linux_scan(args, package, [RANGE, "--password-file", password_file, "--report", path])
            u.check(code == 0, "%s --scan with a password: status %d\nout: %s\nerr: %s" % (tool, code, out, err))
            check_table(table_and_summary(out, len(expected), RANGE, 14), expected)
            reports[tool] = json_rows(path)
            same_rows("%s report with a password" % tool, reports[tool], expected)
            u.check("auth=ok" in network.devices[5].output(), "%s: 127.0.0.5 took no answer" % tool)
            basic = [request for address, request in network.hosts.seen() if address == "127.0.0.9"]
            u.check(basic and all("Authorization" not in request for request in basic),
                    "%s: the Basic host got %r" % (tool, basic))
            if tool == "windows":
                code, out, err = windows_scan(package, [RANGE, "--password-file", windows_path(password_file)])
                again = expected_rows({5: WITH_PASSWORD[11], 11: WITH_PASSWORD[11]})
                u.check(code == 0, "second scan with a password: status %d %s" % (code, err))
                check_table(table_and_summary(out, len(again), RANGE, 14), again)
    same_rows("windows report with a password against linux", reports["windows"], reports["linux"])


def usage_errors(args):
    """Wrong scan options end with status 2, the reason on standard error and nothing on standard
    output, as on Linux; a report that cannot be written ends with 1 after the list; the help says
    what --scan does."""
    package = two_stage_package(args)
    cases = [
        (["127.0.0.0/15"], "the ranges hold 131072 addresses; a scan takes at most 65536 (a /16)"),
        (["127.0.0.0/16", "127.1.0.1"], "the ranges hold 65537 addresses"),
        (["0.0.0.0/0"], "the ranges hold 4294967296 addresses"),
        (["127.0.0.0/33"], "--scan needs ranges A.B.C.D/N, not \"127.0.0.0/33\""),
        ([RANGE, "--yes"], "--scan goes with --user, --password-file and --report only, not --yes"),
        ([RANGE, "--device", "127.0.0.2"], "--scan goes with --user, --password-file and --report only"),
        (["--report", "scan.txt"], "--report needs a file ending in .csv or .json"),
        ([RANGE, "--user", "admin"], "--user needs a password: --password-file FILE or TELOQ_PASSWORD"),
        ([RANGE, "--password-file", "C:\\no\\such"], "cannot read the password file"),
        ([RANGE, "C:\\one.exe", "C:\\two.exe"], "one PACKAGE at most"),
    ]
    for arguments, message in cases:
        code, out, err = windows_scan(package, arguments)
        u.check(code == 2 and message in err and out == "", "--scan %s: status %d, out %r, err %r" %
                (arguments, code, out, err))
        linux_arguments = [a.replace("C:\\no\\such", "/no/such") for a in arguments]
        code, _, err = linux_scan(args, package, linux_arguments)
        u.check(code == 2 and message in err, "Linux --scan %s: status %d, err %r" % (linux_arguments, code, err))
    # The NUL device is no console to ask a password on (cmd.exe, as a person types it).
    batch = os.path.join(u.WORK, "scan-nul.cmd")
    with open(batch, "w", newline="\r\n") as f:
        f.write("@echo off\n\"%s\" --scan 127.0.0.2/32 --user admin <NUL 2>NUL\necho status %%ERRORLEVEL%%\n"
                % windows_path(package))
    code, out, _ = run([u.WINE, "cmd", "/c", windows_path(batch)])
    u.check("status 2" in out, "--user with NUL for input and error: %r" % out)
    code, out, err = windows_scan(package, ["127.0.0.2/32", "--report", "C:\\no\\such\\folder\\scan.csv"])
    u.check(code == 1 and "cannot write the report C:\\no\\such\\folder\\scan.csv" in err and
            out.startswith("address "), "unwritable report: status %d, out %r, err %r" % (code, out, err))
    code, out, _ = run([u.WINE, package, "--help"])
    for text in ["teloq-upgrade [PACKAGE] --scan [CIDR ...] [--report FILE]", "  --scan ",
                 "With --scan (README, \"Finding the devices\"): 0 when the list is done"]:
        u.check(code == 0 and text in out, "--help lacks %r: %s" % (text, out))


def ip(*commands):
    for command in commands:
        subprocess.run(["ip"] + command.split(), check=True)


def default_ranges(args):
    """Without ranges the scan takes this PC's subnets from its adapters: here only loopback at
    first, which it leaves out, so it names none and ends with 1, as the Linux tool does. Then this
    namespace gets 10.9.0.1/24 (the rest of 10.9.0.0/20 routed to loopback and silent, as absent
    hosts on a LAN are) and a device on 10.9.0.10: both tools take 10.9.0.0/24. Ctrl-C in a scan of
    the /20 lists what was found and ends with 1."""
    package = two_stage_package(args)
    for name, scan in [("windows", lambda: windows_scan(package, [])), ("linux", lambda: linux_scan(args, package, []))]:
        code, out, err = scan()
        u.check(code == 1 and NO_ADDRESS_OUTSIDE_LOOPBACK in err and out == "",
                "%s --scan with only loopback: status %d, out %r, err %r" % (name, code, out, err))
    ip("addr add 10.9.0.1/24 dev lo noprefixroute", "route add 10.9.0.0/20 dev lo", "addr add 10.9.0.10/32 dev lo")
    device = u.start_device([args.device, "--address", "10.9.0.10", "--max-seconds", "300", "--password", "",
                             "--firmware-version", "4.1.10"], os.path.join(u.WORK, "scan-subnet-device.log"), u.fail)
    row = {"address": "10.9.0.10", "user": "", "password_file": "", "found": "device", "product_name": "Teloq-4400",
           "serial_number": "TLQ0123456789", "mac_address": "00:0E:08:12:34:56", "software_version": "4.1.10",
           "hardware_version": "1.0", "realm": "", "verdict": "upgrade to 4.1.15"}
    try:
        # Ctrl-C, as the console hands it to the program (Wine: SIGINT), once the device was asked.
        path = os.path.join(u.WORK, "scan-interrupted.csv")
        tool = subprocess.Popen([u.WINE, package, "--scan", "10.9.0.0/20", "--report", windows_path(path)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        end = time.monotonic() + 20
        while "http GET" not in device.output() and time.monotonic() < end and tool.poll() is None:
            time.sleep(0.02)
        time.sleep(0.1)
        tool.send_signal(signal.SIGINT)
        code, out, err = finish(tool, 30)
        out = out.replace("\r\n", "\n")
        u.check(code == 1 and "interrupted: the devices found until then are listed" in err,
                "interrupted scan: status %d, err %r" % (code, err))
        summary = re.search(r"1 found in 10\.9\.0\.0/20 \(([0-9]+) of 4094 addresses probed", out)
        u.check(summary is not None and int(summary.group(1)) < 4094, "interrupted scan printed %r" % out)
        same_rows("the interrupted scan's report", csv_rows(path), {"10.9.0.10": row})

        # The Linux tool last: here a Wine program started just after a Linux program's connection
        # attempt to a silent address took 10 to 20 s to start (under this machine's sandbox).
        tables = {}
        for name in ["windows", "linux"]:
            path = os.path.join(u.WORK, "scan-default-%s.csv" % name)
            if name == "windows":
                code, out, err = windows_scan(package, ["--report", windows_path(path)])
            else:
                code, out, err = linux_scan(args, package, ["--report", path])
            u.check(code == 0, "%s --scan of this PC's subnets: status %d\nout: %s\nerr: %s" % (name, code, out, err))
            tables[name] = table_and_summary(out, 1, "10.9.0.0/24", 254)
            check_table(tables[name], {"10.9.0.10": row})
            same_rows("%s report of this PC's subnets" % name, csv_rows(path), {"10.9.0.10": row})
        u.check(tables["windows"] == tables["linux"], "the tables differ: %s %s" % (tables["windows"], tables["linux"]))
    finally:
        device.stop()
        ip("addr del 10.9.0.10/32 dev lo", "route del 10.9.0.0/20 dev lo", "addr del 10.9.0.1/24 dev lo")


def main():
    # A window open all along (the generic tool's failure box: it carries no images) keeps Wine's
    # desktop process up between the console runs. Started again after each pause, that process
    # waited here 10 s and more for a service at times, when the session had been busy.
    desktop = subprocess.Popen([u.WINE, u.parse().tool], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run_scenarios([usage_errors, lan, credentials, default_ranges])
    finally:
        desktop.kill()
        desktop.wait()


if __name__ == "__main__":
    main()
