#!/usr/bin/env python3
"""Transfer benchmarks of the tool's TFTP code against peer servers and clients, on loopback in
private network namespaces; prints one table and writes it as CSV. scripts/bench runs it."""

import argparse
import csv
import datetime
import hashlib
import json
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import threading
import time

SERVERS = ["tool", "tftpd-hpa", "atftpd", "dnsmasq"]
PEERS = SERVERS[1:]
LOOPBACK = "127.0.0.1"
# A second address on the namespace's loopback: QEMU's user network keeps 10.0.2.2:69 for its own
# TFTP server, so U-Boot reaches the servers here; it also lets getaddrinfo(AI_ADDRCONFIG) in
# tftpd-hpa see an address that is not 127.0.0.1.
SECOND = "10.99.0.1"
UBOOT_BIOS = "/usr/lib/u-boot/qemu_arm64/u-boot.bin"
DROP_ONE_IN = 20


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# The namespace and the loss


def namespace_command():
    """unshare for a private network namespace: as root without a user namespace, because
    tftpd-hpa insists on setgroups(), which a user namespace made by unshare -r denies."""
    return ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]


def setup_namespace(loss):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", SECOND + "/32", "dev", "lo"], check=True)
    if loss:
        # Every datagram on loopback passes the input hook once: one in twenty dropped, in both
        # directions alike. (A drop in the output hook would fail the sender's sendto with EPERM,
        # which curl takes as fatal; a lost datagram on a real network gives no error.)
        rules = ("table inet bench {\n chain in {\n  type filter hook input priority 0;\n"
                 f"  meta l4proto udp numgen random mod {DROP_ONE_IN} == 0 drop\n }}\n}}\n")
        subprocess.run(["nft", "-f", "-"], input=rules.encode(), check=True)


# ---------------------------------------------------------------------------------------------
# Servers


def udp_port_bound(address, port):
    want = "%08X:%04X" % (int.from_bytes(bytes(map(int, address.split("."))), "little"), port)
    any_address = "00000000:%04X" % port
    with open("/proc/net/udp") as table:
        for line in table.readlines()[1:]:
            local = line.split()[1]
            if local in (want, any_address):
                return True
    return False


def stop(process, grace=2.0):
    """Ends a process this bench started, with whatever it forked (tftpd-hpa forks a child per
    transfer), by its process group: each is started in a session of its own."""
    if process is None or process.returncode is not None:
        return
    for sig, wait in [(signal.SIGTERM, grace), (signal.SIGKILL, None)]:
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(wait)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def timed_run(command, limit):
    """Runs a client to its end and returns (seconds, exit code), or (limit, None) when it was
    stopped at the limit. The wait blocks in wait4, so the time is that of the exit (Popen's
    polling wait would round it up to its 50 ms steps)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    expired = threading.Event()

    def expire():
        expired.set()
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(limit, expire)
    timer.start()
    _, status, _ = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return (limit, None) if expired.is_set() else (seconds, process.returncode)


class Server:
    def __init__(self, name, cfg, image, address):
        self.name, self.cfg, self.image, self.address = name, cfg, image, address
        self.process = None
        self.report = {}

    def command(self):
        root = self.cfg["root"]
        if self.name == "tool":
            return [self.cfg["packages"][self.image], "transfer", self.address, "69"]
        if self.name == "tftpd-hpa":
            return [self.cfg["hpa"], "-4", "-L", "-a", self.address + ":69", "-s", "-u", "root", root]
        if self.name == "atftpd":
            return ["atftpd", "--daemon", "--no-fork", "--port", "69", "--bind-address", self.address,
                    "--user", "root", "--group", "root", "--logfile", "/dev/null", root]
        return ["dnsmasq", "--no-daemon", "--port=0", "--enable-tftp", "--tftp-root=" + root,
                "--listen-address=" + self.address, "--bind-interfaces", "--user=root", "--group=root",
                "--pid-file=", "--conf-file=/dev/null", "--log-facility=/dev/null"]

    def start(self):
        self.process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        limit = time.monotonic() + 5
        while not udp_port_bound(self.address, 69):
            if self.process.poll() is not None or time.monotonic() > limit:
                raise RuntimeError(f"{self.name} did not start: {self.command()}")
            time.sleep(0.005)

    def finish(self):
        """Stops the server; for the tool, collects the line its bench server printed."""
        if self.name == "tool":
            try:
                self.process.wait(1.0)
            except subprocess.TimeoutExpired:
                pass
        stop(self.process)
        if self.name == "tool":
            for field in re.findall(r"(\w+)=([\d.]+)", self.process.stdout.read().decode(errors="replace")):
                self.report[field[0]] = float(field[1])
        self.process.stdout.close()


# ---------------------------------------------------------------------------------------------
# Clients


def run_client(client, address, name, out, limit, uboot=None):
    """One download; returns (seconds, completed). A run past its limit is not completed."""
    if os.path.exists(out):
        os.unlink(out)
    if client == "u-boot":
        return uboot.fetch(name, limit)
    commands = {
        "curl": ["curl", "-s", "--tftp-blksize", "512", "-o", out, f"tftp://{address}:69/{name}"],
        "atftp": ["atftp", "-g", "-r", name, "-l", out, address, "69"],
        "busybox": ["busybox", "tftp", "-g", "-r", name, "-l", out, address, "69"],
    }
    seconds, code = timed_run(commands[client], limit)
    return seconds, code == 0


class UBoot:
    """U-Boot's TFTP client in QEMU: booted once, then one tftpboot per run at its prompt."""

    PROMPT = re.compile(rb"(^|\n)=> ")

    def __init__(self, server_address, images):
        self.images = images  # name -> (size, crc32)
        self.buffer = b""
        # U-Boot spins a core while it waits: niced, so that the servers measured beside it come first.
        self.process = subprocess.Popen(
            ["nice", "-n", "10", "qemu-system-aarch64", "-machine", "virt", "-cpu", "cortex-a57", "-m", "512",
             "-nographic", "-monitor", "none", "-serial", "stdio", "-bios", UBOOT_BIOS, "-netdev", "user,id=n0",
             "-device", "virtio-net-pci,netdev=n0,romfile="],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.expect(re.compile(rb"autoboot"), 60)
        self.send("\n")
        self.expect(self.PROMPT, 10)
        # 512-byte blocks, as every other client here uses; the gateway is QEMU's host side, which
        # forwards to the namespace's loopback address.
        for command in ["setenv autoload no", "setenv ipaddr 10.0.2.15", "setenv netmask 255.255.255.0",
                        "setenv gatewayip 10.0.2.2", f"setenv serverip {server_address}",
                        "setenv tftpblocksize 512"]:
            self.send(command + "\n")
            self.expect(self.PROMPT, 10)

    def send(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def expect(self, pattern, limit):
        end = time.monotonic() + limit
        while True:
            found = pattern.search(self.buffer)
            if found:
                text, self.buffer = self.buffer[:found.end()], self.buffer[found.end():]
                return text
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 0.2))
            if ready:
                data = os.read(self.process.stdout.fileno(), 65536)
                if not data:
                    return None
                self.buffer += data

    def fetch(self, name, limit):
        self.buffer = b""
        start = time.perf_counter()
        self.send(f"tftpboot 0x50000000 {name}\n")
        text = self.expect(self.PROMPT, limit)
        seconds = time.perf_counter() - start
        if text is None:
            # Ctrl-C ends a tftpboot that is still retrying.
            self.send("\x03")
            self.expect(self.PROMPT, 15)
            return limit, False
        size, crc = self.images[name]
        if f"Bytes transferred = {size} ".encode() not in text:
            return seconds, False
        self.send("crc32 0x50000000 ${filesize}\n")
        check = self.expect(re.compile(rb"==> ([0-9a-f]{8})"), 10)
        self.expect(self.PROMPT, 5)
        return seconds, check is not None and int(re.search(rb"==> ([0-9a-f]{8})", check).group(1), 16) == crc

    def close(self):
        stop(self.process)


def same_file(path, digest):
    if not os.path.exists(path):
        return False
    sha = hashlib.sha256()
    with open(path, "rb") as data:
        for chunk in iter(lambda: data.read(1 << 20), b""):
            sha.update(chunk)
    return sha.hexdigest() == digest


# ---------------------------------------------------------------------------------------------
# Phases, each run inside its own namespace


def phase_transfer(cfg, args):
    """Interleaved runs: tool, tftpd-hpa, atftpd, dnsmasq, again and again, per image and client;
    the ping-pong floor in the same rounds."""
    setup_namespace(loss=args.loss)
    address = SECOND if args.client == "u-boot" else LOOPBACK
    uboot = UBoot(address, {n: (i["size"], i["crc32"]) for n, i in cfg["images"].items()}) \
        if args.client == "u-boot" else None
    out = os.path.join(cfg["scratch"], f"out-{args.client}-{os.getpid()}")
    records = []
    try:
        for image in args.images:
            info = cfg["images"][image]
            for round_number in range(1, args.runs + 1):
                if not args.loss:
                    floor = subprocess.run([cfg["pingpong"], str(info["size"] // 512 + 2), LOOPBACK],
                                           capture_output=True, text=True)
                    match = re.search(r"seconds=([\d.]+)", floor.stdout)
                    records.append(dict(image=image, client=args.client, server="ping-pong floor",
                                        round=round_number, seconds=float(match.group(1)) if match else None,
                                        completed=floor.returncode == 0))
                for name in args.servers:
                    server = Server(name, cfg, image, address)
                    server.start()
                    seconds, completed = run_client(args.client, address, image, out, args.limit, uboot)
                    server.finish()
                    if args.client != "u-boot":
                        completed = completed and same_file(out, info["sha256"])
                    record = dict(image=image, client=args.client, server=name, round=round_number,
                                  seconds=seconds, completed=completed)
                    record.update({"server_" + k: v for k, v in server.report.items()})
                    records.append(record)
                    log(f"  {'loss ' if args.loss else ''}{image} {args.client:8} {name:10} run {round_number}: "
                        f"{seconds:8.3f} s {'ok' if completed else 'NOT COMPLETED'}")
    finally:
        if uboot:
            uboot.close()
        if os.path.exists(out):
            os.unlink(out)
    json.dump(records, sys.stdout)


def cpu_ns(pid):
    """CPU time of every thread of the process so far, in nanoseconds."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total


def cpu_share(pid, seconds):
    """CPU used per second of wall time over the window, in per cent of one core."""
    start_cpu, start = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_ns(pid) - start_cpu) / 1e9 / (time.monotonic() - start)


def phase_idle(cfg, args):
    """The real listener: its waiting loop behind the Waiting dialog, then a transfer with curl,
    then the settling wait."""
    setup_namespace(loss=False)
    process = subprocess.Popen([cfg["packages"]["small"], "wait", LOOPBACK, "small"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    results = {}
    try:
        line = process.stdout.readline()
        port = int(re.search(r"port=(\d+)", line).group(1))
        time.sleep(0.5)
        results["waiting"] = cpu_share(process.pid, args.window)
        out = os.path.join(cfg["scratch"], "out-idle")
        code = subprocess.run(["curl", "-s", "-o", out, f"tftp://{LOOPBACK}:{port}/small"], timeout=60).returncode
        results["served"] = code == 0 and same_file(out, cfg["images"]["small"]["sha256"])
        time.sleep(0.5)
        results["settling"] = cpu_share(process.pid, args.window)
        results["settling_alive"] = process.poll() is None
        floor = subprocess.run([cfg["idle_floor"], str(args.window)], capture_output=True, text=True).stdout
        results["floor"] = float(re.search(r"cpu_percent=([\d.]+)", floor).group(1))
        if os.path.exists(out):
            os.unlink(out)
    finally:
        stop(process)
    json.dump(results, sys.stdout)


# ---------------------------------------------------------------------------------------------
# The whole bench, outside the namespaces


def in_namespace(cfg_path, phase_args):
    return subprocess.Popen(namespace_command() + [sys.executable, os.path.abspath(__file__), "--config",
                                                  cfg_path] + phase_args,
                            stdout=subprocess.PIPE, text=True)


def collect(process):
    output, _ = process.communicate()
    if process.returncode != 0:
        raise RuntimeError(f"a bench phase failed (exit {process.returncode})")
    return json.loads(output)


def fmt(value, digits=3):
    return "-" if value is None else f"{value:.{digits}f}"


def summarise(records, loss, limit):
    """Rows of the table for one image and client."""
    rows = []
    by_server = {}
    for record in records:
        by_server.setdefault(record["server"], {})[record["round"]] = record
        if record["server"] == "tool" and "server_seconds" in record and not loss:
            # The tool's own clock, from the read request to its return: the transfer without the
            # client's start and end, for the comparison with the ping-pong floor.
            inside = dict(record, seconds=record["server_seconds"], server="tool, server side")
            by_server.setdefault(inside["server"], {})[record["round"]] = inside
    # Incomplete runs count as the time limit: their true time is at least that.
    def seconds_of(record):
        return record["seconds"] if record["completed"] else limit

    medians = {name: statistics.median([seconds_of(r) for r in runs.values()])
               for name, runs in by_server.items()}
    peers = [p for p in PEERS if p in medians]
    fastest = min(peers, key=lambda p: medians[p]) if peers else None
    floor = medians.get("ping-pong floor")
    for name in ["ping-pong floor", "tool, server side"] + SERVERS:
        if name not in by_server:
            continue
        runs = by_server[name]
        times = [seconds_of(r) for r in runs.values()]
        completed = sum(1 for r in runs.values() if r["completed"])
        ratio = None
        censored = False
        if fastest and name not in ("ping-pong floor", "tool, server side"):
            pairs = [seconds_of(runs[k]) / seconds_of(by_server[fastest][k])
                     for k in runs if k in by_server[fastest]]
            ratio = statistics.median(pairs) if pairs else None
            censored = any(not r["completed"] for r in by_server[fastest].values())
        peer_completed = sum(1 for r in by_server[fastest].values() if r["completed"]) if fastest else 0
        row = dict(image=None, client=None, server=name, runs=len(times), completed=completed,
                   peer_completed=peer_completed,
                   median_s=medians[name], min_s=min(times), max_s=max(times),
                   ratio_fastest_peer=ratio, fastest_peer=fastest, ratio_floor=None,
                   censored=censored or completed < len(times))
        if floor and name != "ping-pong floor" and not loss:
            row["ratio_floor"] = medians[name] / floor
        rows.append(row)
    return rows


def targets(row, loss):
    """The verdict of the tool's rows against its targets: against the peers with the client's
    time, against the floor with the tool's own."""
    if loss and row["server"] == "tool":
        ok = row["completed"] == row["runs"] and row["ratio_fastest_peer"] is not None \
            and row["ratio_fastest_peer"] <= 0.1
        if not ok and row["completed"] == row["runs"] and row["peer_completed"] == 0:
            # Every peer run failed or was stopped: the ratio is only bounded by the time limit.
            return "no peer done"
        return "met" if ok else "MISSED"
    if loss:
        return ""
    if row["server"] == "tool":
        return "met" if row["ratio_fastest_peer"] is not None and row["ratio_fastest_peer"] <= 1.0 else "MISSED"
    if row["server"] == "tool, server side":
        return "met" if row["ratio_floor"] is not None and row["ratio_floor"] <= 1.5 else "MISSED"
    return ""


def main_bench(args):
    cfg_path = args.config
    with open(cfg_path) as f:
        cfg = json.load(f)
    quick = args.quick
    runs = 2 if quick else args.runs
    loss_runs = 1 if quick else args.loss_runs
    loss_limit = 20 if quick else args.loss_limit
    images = ["small"] if quick else ["small", "large"]
    window = 2 if quick else 10
    started = datetime.datetime.now(datetime.timezone.utc)

    log(f"Transfers without loss: {runs} interleaved runs of each server, images {images}")
    table = []
    memory = []
    for client in ["curl", "atftp"]:
        records = collect(in_namespace(cfg_path, ["--phase", "transfer", "--client", client, "--runs", str(runs),
                                                  "--limit", "120", "--images"] + images))
        for image in images:
            part = [r for r in records if r["image"] == image]
            memory += [r for r in part if r["server"] == "tool" and image == "large"]
            for row in summarise(part, False, 120):
                row.update(section="transfer", image=image, client=client)
                row["verdict"] = targets(row, False)
                table.append(row)

    log(f"Transfers under 5 % loss: {loss_runs} runs of each server per client, {loss_limit} s per run at most")
    loss_clients = ["curl", "atftp", "busybox"] + (["u-boot"] if os.path.exists(UBOOT_BIOS) else [])
    # Each client with each server in a namespace of its own, all at once: the runs wait on timers
    # far more than they compute, and one after the other they would take hours.
    phases = {(c, s): in_namespace(cfg_path, ["--phase", "transfer", "--loss", "--client", c, "--servers", s,
                                              "--runs", str(loss_runs), "--limit", str(loss_limit),
                                              "--images", "small"])
              for c in loss_clients for s in SERVERS}
    log("The cost of waiting: CPU of the real listener while it waits and while it settles")
    idle = collect(in_namespace(cfg_path, ["--phase", "idle", "--window", str(window)]))
    loss_records = {}
    for (client, _), process in phases.items():
        loss_records.setdefault(client, []).extend(collect(process))
    for client in loss_clients:
        for row in summarise(loss_records[client], True, loss_limit):
            row.update(section="5% loss", image="small", client=client)
            row["verdict"] = targets(row, True)
            table.append(row)

    for key, label in [("waiting", "tool: Waiting dialog"), ("settling", "tool: settling wait"),
                       ("floor", "bare 1 ms poll loop")]:
        table.append(dict(section="cpu", image="small", client="curl" if key == "settling" else "-",
                          server=label, runs=1, completed=1, median_s=None, value=idle[key],
                          unit="% of one core",
                          verdict="" if key == "floor" else "met" if idle[key] <= 1.0 else "MISSED"))
    if memory:
        # The image itself is the tool's private copy of it, read from the package at start-up.
        image = cfg["images"]["large"]["size"] / 1024
        besides = max(r["server_hwm_kib"] - r["server_rss_file_kib"] - image for r in memory
                      if "server_hwm_kib" in r) / 1024
        anon = max(r["server_rss_anon_kib"] - image for r in memory if "server_rss_anon_kib" in r) / 1024
        table.append(dict(section="memory", image="large", client="curl+atftp",
                          server="tool: VmHWM - RssFile - image",
                          runs=len(memory), completed=len(memory), value=besides, unit="MiB",
                          verdict="met" if besides <= 16 else "MISSED"))
        table.append(dict(section="memory", image="large", client="curl+atftp", server="tool: RssAnon - image",
                          runs=len(memory), completed=len(memory), value=anon, unit="MiB",
                          verdict="met" if anon <= 16 else "MISSED"))

    finished = datetime.datetime.now(datetime.timezone.utc)
    print_table(table, started, finished, cfg, loss_limit)
    write_csv(table, args.csv, started)
    log(f"CSV: {args.csv}")


def print_table(table, started, finished, cfg, loss_limit):
    sizes = {k: v["size"] for k, v in cfg["images"].items()}
    print(f"Benchmarks of {started:%Y-%m-%d %H:%M} UTC ({(finished - started).total_seconds() / 60:.0f} min); "
          f"images: small {sizes['small']:,} bytes, large {sizes.get('large', 0):,} bytes; "
          f"loss runs end after {loss_limit} s")
    header = f"{'section':9} {'image':5} {'client':8} {'server':24} {'done':>7} {'median':>9} " \
             f"{'min':>9} {'max':>9} {'/fastest peer':>19} {'/floor':>7} {'verdict':7}"
    print(header)
    print("-" * len(header))
    for row in table:
        if "value" in row:
            print(f"{row['section']:9} {row['image']:5} {row['client']:8} {row['server']:24} {'':>7} "
                  f"{fmt(row['value'], 2):>9} {row['unit']:<44} {row['verdict']}")
            continue
        mark = "≤" if row.get("censored") and row["section"] != "transfer" else ""
        ratio = "" if row["ratio_fastest_peer"] is None else \
            f"{mark}{row['ratio_fastest_peer']:.2f} {row['fastest_peer']}"
        median = ("≥" if row["censored"] and row["median_s"] >= loss_limit and row["section"] != "transfer"
                  else "") + fmt(row["median_s"])
        print(f"{row['section']:9} {row['image']:5} {row['client']:8} {row['server']:24} "
              f"{row['completed']:>3}/{row['runs']:<3} {median:>9} {fmt(row['min_s']):>9} {fmt(row['max_s']):>9} "
              f"{ratio:>19} {fmt(row['ratio_floor'], 2) if row['ratio_floor'] else '':>7} {row['verdict']}")


def write_csv(table, path, started):
    fields = ["date", "section", "image", "client", "server", "runs", "completed", "median_s", "min_s", "max_s",
              "ratio_fastest_peer", "fastest_peer", "ratio_floor", "value", "unit", "verdict"]
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=fields, extrasaction="ignore", lineterminator="\n")
        writer.writeheader()
        for row in table:
            out = {k: row.get(k) for k in fields}
            out["date"] = started.strftime("%Y-%m-%dT%H:%MZ")
            for k in ["median_s", "min_s", "max_s", "ratio_fastest_peer", "ratio_floor", "value"]:
                if isinstance(out[k], float):
                    out[k] = f"{out[k]:.4f}"
            writer.writerow(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--config", required=True, help="JSON written by scripts/bench: paths and images")
    parser.add_argument("--phase", choices=["bench", "transfer", "idle"], default="bench")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--loss-runs", type=int, default=5)
    parser.add_argument("--loss-limit", type=float, default=240)
    parser.add_argument("--loss", action="store_true")
    parser.add_argument("--client", default="curl")
    parser.add_argument("--limit", type=float, default=120)
    parser.add_argument("--images", nargs="+", default=["small"])
    parser.add_argument("--servers", nargs="+", default=SERVERS)
    parser.add_argument("--window", type=float, default=10)
    parser.add_argument("--csv", default="bench.csv")
    args = parser.parse_args()
    with open(args.config) as f:
        cfg = json.load(f)
    if args.phase == "transfer":
        phase_transfer(cfg, args)
    elif args.phase == "idle":
        phase_idle(cfg, args)
    else:
        main_bench(args)


if __name__ == "__main__":
    main()
