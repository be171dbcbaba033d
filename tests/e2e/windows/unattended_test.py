"""The Windows tool's unattended mode under Wine, typed at a console as a Windows user types it: a
signed Windows package run with --device against simulated devices (one each, on 127.0.0.2 and up,
all at once), its exit status as the shell sees it, its JSON log, what it says on the console, and
what each device received. Run inside wine_session.sh inside a private network namespace.

unattended_test.py [SCENARIO...] --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH
                   --generic LINUX-TOOL --key MAKER.key --stranger STRANGER.key --shots DIR"""

import hashlib
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upgrade_test as u  # noqa: E402  (the same packages, device and checks as the dialog tests)

PASSWORD = "teloq"


def windows_path(path):
    """A Linux path as the Windows tool is given it: on Wine's drive Z:, the Linux root."""
    return "Z:" + path.replace("/", "\\")


def device_at(args, address, options, name):
    """A Teloq-4400 on 4.1.10 that restarts in 2 s, unless the options say otherwise."""
    defaults = [option for default in (["--restart-seconds", "2"], ["--firmware-version", "4.1.10"])
                if default[0] not in options for option in default]
    return u.start_device([args.device, "--address", address, "--tftp-source", address, "--max-seconds", "300"] +
                          defaults + options, os.path.join(u.WORK, name + ".log"), u.fail)


def start_tool(package, arguments, stdin=subprocess.DEVNULL):
    return subprocess.Popen([u.WINE, package] + arguments, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(tool, seconds):
    try:
        out, err = tool.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        tool.kill()
        u.fail("the tool did not end within %d s" % seconds)
    return tool.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def read_log(path):
    events = []
    with open(path, encoding="utf-8") as log:
        for line in log:
            events.append(json.loads(line))
    return events


def received_intact(device, target):
    digest = hashlib.sha256(open(target, "rb").read()).hexdigest()
    return "tftp done bytes=%d sha256=%s" % (os.path.getsize(target), digest) in device.output()


def two_stage_package(args):
    transition = os.path.join(u.WORK, "transition.img")
    subprocess.run([args.sample_image, "--firmware-version", "3.1.4", "--seed", "2", "--output", transition],
                   check=True, stdout=subprocess.DEVNULL)
    package, _ = u.make_package(args, "two-stage", key=args.key, transition=transition)
    return package


def statuses(args):
    """Each exit status of one device's run, with its result and message in the log's outcome; a
    device too old for the target takes both stages. All at once, each device on its own address."""
    package, target = u.make_package(args, "signed", key=args.key)
    two_stage = two_stage_package(args)
    password_file = os.path.join(u.WORK, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    given = ["--password-file", windows_path(password_file)]
    # device options, tool options, status, result, message (a prefix), whether the image arrives
    cases = [
        (["--password", PASSWORD], ["--yes"] + given, 0, "upgraded",
         "upgraded Teloq-4400 at {address} from 4.1.10 to 4.1.15", True),
        (["--password", PASSWORD], ["--dry-run"] + given, 0, "dry run",
         "dry run: would upgrade Teloq-4400 at {address} from 4.1.10 to 4.1.15", False),
        (["--password", PASSWORD], given, 0, "not confirmed", "not upgraded without --yes", False),
        (["--password", "another"], ["--yes"] + given, 1, "failed",
         "the device refused the password for user \"admin\"", False),
        (["--fault", "never-answer"], ["--yes", "--timeout", "5"], 1, "failed",
         "no answer from the device within 5 s", False),
        (["--stop-ack-after", "40"], ["--yes"], 1, "failed", "Upgrade Failed: Firmware Upload Incomplete", False),
        (["--password", PASSWORD], ["--yes"], 2, "refused",
         "no answer for this dialog (the device asks for a password and none was given", False),
        (["--restart-seconds", "60"], ["--yes", "--timeout", "5"], 3, "unverified", "", True),
        (["--firmware-version", "3.0.2", "--needs-transition", "--transition-version", "3.1.4"], ["--yes"], 0,
         "upgraded", "upgraded Teloq-4400 at {address} from 3.0.2 to 4.1.15", True),
        (["--firmware-version", "4.1.15"], ["--yes", "--only-needed"], 0, "already current",
         "Teloq-4400 already runs 4.1.15", False),
    ]
    runs = []
    try:
        for number, (device_options, options, status, result, message, arrives) in enumerate(cases):
            address = "127.0.0.%d" % (number + 2)
            name = "status-%d" % number
            device = device_at(args, address, device_options, name)
            log = os.path.join(u.WORK, name + ".json")
            run_package = two_stage if "--needs-transition" in device_options else package
            tool = start_tool(run_package, ["--device", address, "--log", windows_path(log)] + options)
            runs.append((address, device, tool, log, status, result, message.format(address=address), arrives))
        for address, device, tool, log, status, result, message, arrives in runs:
            code, out, err = finish(tool, 150)
            u.check(code == status, "%s: status %d, expected %d\nout: %s\nerr: %s" % (address, code, status, out, err))
            events = read_log(log)
            u.check(events[0]["event"] == "start" and events[-1]["event"] == "outcome",
                    "%s: the log does not run from start to outcome: %s" % (address, events))
            outcome = events[-1]
            u.check(outcome["status"] == status and outcome["result"] == result and
                    outcome["message"].startswith(message),
                    "%s: outcome %s, expected %d %s \"%s\"" % (address, outcome, status, result, message))
            u.check(all(event["device"] == address for event in events), "%s: events of another device" % address)
            said = err if status != 0 else out
            u.check(outcome["message"].split("\n")[0] in said, "%s: the console shows %r %r" % (address, out, err))
            u.check(received_intact(device, target) == arrives,
                    "%s: the image %s" % (address, "did not arrive intact" if arrives else "was sent"))
            u.check(PASSWORD not in open(log, encoding="utf-8").read(), "%s: the password is in the log" % address)
            if status == 0 and result == "upgraded":
                kinds = [event["event"] for event in events]
                for kind in ["device_identity", "upgrade_request", "transfer_start", "transfer_end", "settling",
                             "verification"]:
                    u.check(kind in kinds, "%s: no %s event in %s" % (address, kind, kinds))
                u.check(outcome["version_after"] == "4.1.15", "%s: versions %s" % (address, outcome))
                identity = next(event for event in events if event["event"] == "device_identity")
                stages = [event["stage"] for event in events if event["event"] == "transfer_start"]
                expected = ["transition", "target"] if identity["two_stage"] else ["target"]
                u.check(stages == expected, "%s: transfers %s, expected %s" % (address, stages, expected))
                u.check(identity["two_stage"] == (outcome["version_before"] == "3.0.2"),
                        "%s: the confirmation seen as %s" % (address, identity))
    finally:
        for run in runs:
            if run[2].poll() is None:
                run[2].kill()
            run[1].stop()


def usage_errors(args):
    """Wrong unattended options end at once with status 2 and say why."""
    package, _ = u.make_package(args, "signed", key=args.key)
    cases = [
        (["--device", "127.0.0.300"], "--device needs an address A.B.C.D"),
        (["--yes"], "the unattended options need --device or --devices"),
        (["--device", "127.0.0.2", "--yes", "--dry-run"], "--yes and --dry-run exclude each other"),
        (["--device", "127.0.0.2", "--timeout", "0"], "--timeout needs a number of seconds from 1 to 86400"),
        (["--device", "127.0.0.2", "--password-file", "C:\\no\\such"], "cannot read the password file"),
    ]
    for arguments, message in cases:
        code, out, err = finish(start_tool(package, arguments), 30)
        u.check(code == 2 and message in err, "%s: status %d, err %r" % (arguments, code, err))


def cmd_exe(args):
    """From Wine's cmd.exe, as a person types it: %ERRORLEVEL% is the run's status."""
    package, target = u.make_package(args, "signed", key=args.key)
    device = device_at(args, "127.0.0.20", ["--password", PASSWORD], "cmd")
    try:
        batch = os.path.join(u.WORK, "upgrade.cmd")
        with open(batch, "w", newline="\r\n") as f:
            f.write("@echo off\n")
            f.write("set TELOQ_PASSWORD=%s\n" % PASSWORD)
            f.write("\"%s\" --device 127.0.0.20 --yes\n" % windows_path(package))
            f.write("echo status %ERRORLEVEL%\n")
            f.write("\"%s\" --device 127.0.0.20 --yes --password-file C:\\no\\such\n" % windows_path(package))
            f.write("echo status %ERRORLEVEL%\n")
        started = time.monotonic()
        r = subprocess.run([u.WINE, "cmd", "/c", windows_path(batch)], capture_output=True, timeout=150)
        out = r.stdout.decode("utf-8", "replace")
        u.check("status 0" in out and "status 2" in out.split("status 0", 1)[-1],
                "cmd.exe saw: %r %r" % (out, r.stderr))
        u.check("upgraded Teloq-4400 at 127.0.0.20 from 4.1.10 to 4.1.15" in out, "cmd.exe shows %r" % out)
        u.check(received_intact(device, target), "the image did not arrive intact")
        print("  cmd.exe run: %.1f s" % (time.monotonic() - started))
    finally:
        device.stop()


def interrupt(args):
    """Ctrl-C (Wine hands the console's SIGINT to the tool as CTRL_C_EVENT) while the Waiting dialog
    waits: the run cancels it as a person would and ends with 1, "interrupted", in its log."""
    package, _ = u.make_package(args, "signed", key=args.key)
    device = device_at(args, "127.0.0.21", ["--never-fetch"], "interrupt")
    try:
        log = os.path.join(u.WORK, "interrupt.json")
        tool = start_tool(package, ["--device", "127.0.0.21", "--yes", "--log", windows_path(log)])
        end = time.monotonic() + 60
        while not (os.path.exists(log) and '"stage":"waiting"' in open(log, encoding="utf-8").read()):
            u.check(time.monotonic() < end and tool.poll() is None, "the run did not reach the Waiting dialog")
            time.sleep(0.1)
        tool.send_signal(signal.SIGINT)
        code, out, err = finish(tool, 30)
        events = read_log(log)
        u.check(code == 1 and events[-1]["result"] == "interrupted" and
                events[-1]["message"] == "interrupted during waiting for the read request",
                "status %d, outcome %s, err %r" % (code, events[-1], err))
        u.check({"event": "stage", "stage": "interrupted"}.items() <= events[-2].items(),
                "no interrupted stage before the outcome: %s" % events[-2])
    finally:
        device.stop()


def run_scenarios(scenarios):
    """Runs the scenarios the command line names (all when it names none), each with its time."""
    args = u.parse()
    u.trust_the_maker(args)
    names = [scenario.__name__ for scenario in scenarios]
    unknown = [name for name in args.scenarios if name not in names]
    u.check(not unknown, "unknown scenarios %s (scenarios: %s)" % (unknown, " ".join(names)))
    for scenario in scenarios:
        if args.scenarios and scenario.__name__ not in args.scenarios:
            continue
        started = time.monotonic()
        scenario(args)
        print("ok %s (%.1f s)" % (scenario.__name__, time.monotonic() - started))


if __name__ == "__main__":
    run_scenarios([usage_errors, cmd_exe, interrupt, statuses])
