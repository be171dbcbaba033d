"""The Windows tool under Wine, as a person meets it: Windows packages made by teloq-package from the
Windows generic tool (which trusts the maker's key from its keys folder), signed with minisign and with Authenticode,
run in this private network against the simulated device on 127.0.0.2, their real Win32 dialogs
worked with the keyboard (xdotool) and read from a second Win32 process (teloq-dialog-driver).
Run inside wine_session.sh inside a private network namespace. A screenshot of each dialog goes to
the shots folder.

upgrade_test.py [SCENARIO...] --tool EXE --driver EXE --device PATH --sample-image PATH --package PATH
                --generic LINUX-TOOL --key MAKER.key --stranger STRANGER.key --shots DIR"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from logged_process import start_device  # noqa: E402

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WORK = os.environ["TELOQ_WINE_WORK"]
FAILURE_CAPTION = "Teloq Firwmare Upgrade Error"
SIGN_WINDOWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "sign-windows")
ADAPTER = "Teloq@127.0.0.2"
TITLE = "Teloq-4400 Firmware Upgrade"  # the caption of the warning and address dialogs


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenarios", nargs="*", help="the scenarios to run (default: all)")
    for name in ["tool", "driver", "device", "sample-image", "package", "generic", "key", "stranger", "shots"]:
        parser.add_argument("--" + name, required=True)
    return parser.parse_args()


def Device(path, options, name):
    """The simulated device on 127.0.0.2, its log in a file; ready once it listens."""
    return start_device([path, "--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--max-seconds", "300"] +
                        options, os.path.join(WORK, name + ".log"), fail)


class Wine:
    """The Windows programs of one scenario: the tool, and the driver that reads its dialogs."""

    def __init__(self, args):
        self.args = args
        self.tool = None

    def start(self, package):
        self.tool = subprocess.Popen([WINE, package], stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def driver(self, *arguments):
        r = subprocess.run([WINE, self.args.driver] + list(arguments), capture_output=True, encoding="utf-8",
                           errors="replace", timeout=30)
        return r.returncode, r.stdout.rstrip("\r\n")

    def wait_for(self, caption, seconds=20, after=None):
        """The X window of the first visible top-level window whose caption contains the text (other
        than the window 'after', which the new one replaces under the same caption)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", caption], capture_output=True,
                                   text=True)
            windows = [w for w in found.stdout.split() if w != after]
            if windows:
                return windows[0]
            check(self.tool.poll() is None, "the tool ended (status %s) before \"%s\"" % (self.tool.poll(), caption))
            time.sleep(0.1)
        fail("no window \"%s\" within %d s" % (caption, seconds))

    def gone(self, caption, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", caption], capture_output=True).stdout.split():
                return
            time.sleep(0.1)
        fail("window \"%s\" still there after %d s" % (caption, seconds))

    def text(self, caption, control):
        status, out = self.driver("text", caption, str(control))
        check(status == 0, "cannot read control %d of \"%s\"" % (control, caption))
        return out

    def keys(self, window, *keys, typed=None):
        # No window manager: the focus is given to the window, and the pointer put over it; keys go
        # out once X has the focus there.
        end = time.monotonic() + 10
        while True:
            subprocess.run(["xdotool", "windowfocus", window], check=True)
            subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
            focused = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
            if focused == window:
                break
            check(time.monotonic() < end, "window %s does not take the focus" % window)
            time.sleep(0.1)
        if typed is not None:
            subprocess.run(["xdotool", "type", "--delay", "40", typed], check=True)
        if keys:
            subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)

    def shot(self, name):
        os.makedirs(self.args.shots, exist_ok=True)
        path = os.path.join(self.args.shots, name + ".png")
        subprocess.run(["import", "-window", "root", "-trim", "+repage", path], check=True)

    def end(self, seconds=20):
        try:
            out, err = self.tool.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.tool.kill()
            fail("the tool did not end within %d s" % seconds)
        return self.tool.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def make_package(args, name, key=None, authenticode=True, tamper=False, transition=None, target=None):
    target = target or os.path.join(WORK, "target.img")
    if not os.path.exists(target):
        subprocess.run([args.sample_image, "--firmware-version", "4.1.15", "--output", target], check=True,
                       stdout=subprocess.DEVNULL)
    plain = os.path.join(WORK, name + "-plain.exe")
    made_before = os.path.join(WORK, name + (".exe" if authenticode else "-plain.exe"))
    if os.path.exists(made_before) and not tamper:
        return made_before, target
    for old in (plain, os.path.join(WORK, name + ".exe")):
        if os.path.exists(old):
            os.unlink(old)
    command = [args.package, "--target", target, "--tool", args.tool, "--output", plain]
    if key:
        command += ["--sign", key]
    if transition:
        command += ["--transition", transition]
    made = subprocess.run(command, capture_output=True, text=True)
    check(made.returncode == 0, "teloq-package refused the Windows tool: " + made.stderr)
    check("Tool: Windows x86-64" in made.stdout, "teloq-package did not see a Windows tool: " + made.stdout)
    package = plain
    if authenticode:
        package = os.path.join(WORK, name + ".exe")
        certificate = os.path.join(WORK, "signing.crt")
        if not os.path.exists(certificate):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=Teloq test code signing", "-addext", "extendedKeyUsage=codeSigning",
                            "-keyout", os.path.join(WORK, "signing.key"), "-out", certificate],
                           check=True, capture_output=True)
        shutil.copyfile(plain, package)
        subprocess.run([SIGN_WINDOWS, "--cert", certificate, "--key", os.path.join(WORK, "signing.key"), package],
                       check=True, capture_output=True)
        check(authenticode_verifies(package), "osslsigncode verify fails on the signed package")
    if tamper:
        # One bit of the image altered after both signatures, as a download damaged or changed on its way.
        image = open(target, "rb").read()
        with open(package, "r+b") as f:
            data = bytearray(f.read())
            image_at = data.find(image[:256])
            check(image_at > 0, "image not found in the package")
            data[image_at + len(image) // 2] ^= 0x01
            f.seek(0)
            f.write(data)
    return package, target


def authenticode_verifies(package):
    certificate = os.path.join(WORK, "signing.crt")
    return subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", package],
                          capture_output=True).returncode == 0


def failure_box(wine, expected, shot=None):
    """The failure box shows the expected text; OK ends the tool with status 0."""
    window = wine.wait_for(FAILURE_CAPTION)
    status, text = wine.driver("text", FAILURE_CAPTION, "65535")
    check(status == 0 and text == expected, "failure box says \"%s\", expected \"%s\"" % (text, expected))
    if shot:
        wine.shot(shot)
    wine.keys(window, "Return")
    code, _, _ = wine.end()
    check(code == 0, "the tool ended with status %d after its failure box" % code)


def whole_upgrade(args, wine):
    """Warning, address, password, confirm, upload, success, with the keyboard alone."""
    package, target = make_package(args, "signed", key=args.key)
    device = Device(args.device, ["--password", "teloq", "--firmware-version", "4.1.10", "--restart-seconds", "2"],
                    "whole")
    try:
        wine.start(package)
        window = wine.wait_for(TITLE)
        wine.shot("warning")
        wine.keys(window, "Tab", "Return")  # Continue
        # The address dialog takes the warning's caption, the product's name.
        window = wine.wait_for(TITLE, after=window)
        wine.keys(window, typed="127.0.0.2")
        check(wine.text(TITLE, 1000) == "127.0.0.2", "the address field does not hold 127.0.0.2")
        check(wine.text(TITLE, 1015) == "Version 4.1.15", "the address dialog names another version")
        wine.shot("address")
        wine.keys(window, "Return")
        window = wine.wait_for("Enter Password Information")
        check(wine.text("Enter Password Information", 1003) == "admin", "the user is not admin")
        wine.keys(window, typed="teloq")
        wine.shot("password")
        wine.keys(window, "Return")
        window = wine.wait_for("Confirm Upgrade")
        values = [wine.text("Confirm Upgrade", control) for control in (1002, 1003, 1004, 1005, 1006)]
        check(values[2] == "4.1.10" and values[4] == "Teloq-4400", "confirm dialog shows %s" % values)
        wine.shot("confirm")
        wine.keys(window, "Return")  # Upgrade
        wine.wait_for("Updating Target Firmware to " + ADAPTER, seconds=30)
        wine.shot("updating")
        window = wine.wait_for(ADAPTER + " Upgrade Successful!", seconds=90)
        check(wine.text("Upgrade Successful!", 1004) == "4.1.15", "the success dialog shows another version")
        wine.shot("success")
        wine.keys(window, "Return")
        code, _, _ = wine.end()
        check(code == 0, "the tool ended with status %d" % code)
        log = device.output()
        digest = hashlib.sha256(open(target, "rb").read()).hexdigest()
        check("tftp done bytes=%d sha256=%s" % (os.path.getsize(target), digest) in log,
              "the device did not receive the image intact:\n" + log)
        check("up version=4.1.15" in log, "the device does not run 4.1.15:\n" + log)
    finally:
        device.stop()


def two_stage_by_driver(args, wine):
    """A device too old for the target: the transition image first, then the target, every dialog
    answered by the Win32 driver alone (fields set and buttons pressed from a second process)."""
    transition = os.path.join(WORK, "transition.img")
    subprocess.run([args.sample_image, "--firmware-version", "3.1.4", "--seed", "2", "--output", transition],
                   check=True, stdout=subprocess.DEVNULL)
    package, _ = make_package(args, "two-stage", key=args.key, transition=transition)
    # The device answers byte by byte, so that the Connecting dialog stays long enough to be seen.
    device = Device(args.device, ["--password", "secret", "--firmware-version", "3.0.2", "--needs-transition",
                                  "--transition-version", "3.1.4", "--restart-seconds", "2", "--fault", "drip",
                                  "--drip-ms", "3"], "two-stage")

    def answer(caption, *steps, after=None, seconds=30):
        window = wine.wait_for(caption, seconds=seconds, after=after)
        for step in steps:
            status, _ = wine.driver(*[str(part) for part in step])
            check(status == 0, "driver %s failed" % (step,))
        return window

    try:
        wine.start(package)
        window = answer(TITLE, ("click", TITLE, 1))
        answer(TITLE, ("set-address", TITLE, 1000, "127.0.0.2"), ("click", TITLE, 1), after=window)
        wine.wait_for("Connecting with " + ADAPTER)
        wine.shot("connecting")
        answer("Enter Password Information", ("set-text", "Enter Password", 1005, "secret"),
               ("click", "Enter Password", 1))
        wine.wait_for("Confirm Upgrade to Ver. 4.1.15")
        notice = wine.text("Confirm Upgrade", 1007)
        check("is older than 3.1.4" in notice, "two-stage confirm notice: %r" % notice)
        check(wine.text("Confirm Upgrade", 1004) == "3.0.2", "the confirm dialog shows another version")
        wine.shot("two-stage-confirm")
        wine.driver("click", "Confirm Upgrade", "1")
        wine.wait_for("Updating Transition Firmware to " + ADAPTER, seconds=60)
        wine.wait_for("Updating Target Firmware to " + ADAPTER, seconds=90)
        wine.wait_for(ADAPTER + " Upgrade Successful!", seconds=90)
        check(wine.text("Upgrade Successful!", 1004) == "4.1.15", "the success dialog shows another version")
        wine.driver("click", "Upgrade Successful!", "1")
        code, _, _ = wine.end()
        check(code == 0, "the tool ended with status %d" % code)
        log = device.output()
        check("image accepted version=3.1.4" in log and log.count("up version=4.1.15") == 1,
              "the device did not take 3.1.4, then 4.1.15:\n" + log)
    finally:
        device.stop()


def refusals(args, wine):
    """Packages this tool must not run: unsigned, signed by a stranger, altered after signing."""
    cases = [
        ("unsigned", {}, "Upgrade Failed: Firmware package is not signed"),
        ("stranger", {"key": args.stranger}, "Upgrade Failed: Firmware package signed by an unknown key"),
        ("tampered", {"key": args.key, "tamper": True}, "Upgrade Failed: Damaged firmware package"),
    ]
    for name, options, expected in cases:
        package, _ = make_package(args, name, **options)
        if name == "tampered":
            check(not authenticode_verifies(package), "osslsigncode verify passes an altered package")
        wine.start(package)
        failure_box(wine, expected, shot="failure" if name == "unsigned" else None)


def no_device(args, wine):
    """Nothing answers at the address: the Connecting dialog, then the failure box."""
    package, _ = make_package(args, "signed", key=args.key)
    wine.start(package)
    window = wine.wait_for(TITLE)
    wine.keys(window, "Tab", "Return")
    wine.keys(wine.wait_for(TITLE, after=window), "Return", typed="127.0.0.9")
    failure_box(wine, "Upgrade Failed: No Response From Teloq")


def cancel_waiting(args, wine):
    """The device never fetches the image: Cancel in the modeless Waiting dialog (Space on its focused
    button) ends the wait with the user-abort box. Its serial number carries a character that
    reverses text and a terminal control sequence: the confirm dialog shows placeholders instead."""
    package, _ = make_package(args, "signed", key=args.key)
    device = Device(args.device, ["--firmware-version", "4.1.10", "--never-fetch", "--serial",
                                  "TLQ\u202e0123\x1b[2J"], "cancel")
    try:
        wine.start(package)
        window = wine.wait_for(TITLE)
        wine.keys(window, "Tab", "Return")
        wine.keys(wine.wait_for(TITLE, after=window), "Return", typed="127.0.0.2")
        window = wine.wait_for("Confirm Upgrade")
        serial = wine.text("Confirm Upgrade", 1002)
        check(serial == "TLQ\ufffd0123\ufffd[2J", "the serial number is shown as %r" % serial)
        wine.keys(window, "Return")
        window = wine.wait_for("Waiting For Firmware Download Request")
        wine.shot("waiting")
        wine.keys(window, "space")
        failure_box(wine, "Upgrade Failed: User Abort")
    finally:
        device.stop()


def phone_upload(args, wine):
    """An IP desk phone's package: the phone's address dialog, then the Uploading dialog while the
    image moves (the phone drops every tenth ACK, so each tenth block waits for the tool's resend
    and the transfer takes about 25 s), and Cancel there ends the run with the user-abort box."""
    image = os.path.join(WORK, "phone.img")
    subprocess.run([args.sample_image, "--product", "lOrV300", "--firmware-version", "2.0", "--output", image],
                   check=True, stdout=subprocess.DEVNULL)
    package, _ = make_package(args, "phone", key=args.key, target=image)
    device = Device(args.device, ["--product-tag", "lOrV300", "--product-name", "Teloq-300", "--firmware-version",
                                  "1.0", "--drop-ack-every", "10"], "phone")
    phone = "Teloq-300 Firmware Upgrade"
    try:
        wine.start(package)
        window = wine.wait_for(phone)
        wine.keys(window, "Tab", "Return")
        window = wine.wait_for(phone, after=window)
        wine.keys(window, typed="127.0.0.2")
        check(wine.text(phone, 1000) == "127.0.0.2", "the phone's address field does not hold 127.0.0.2")
        wine.shot("address-phone")
        wine.keys(window, "Return")
        wine.keys(wine.wait_for("Confirm Upgrade"), "Return")
        # The caption counts the bytes: "Uploading Target Firmware to Teloq@127.0.0.2 157696/753558 Bytes".
        window = wine.wait_for("Uploading Target Firmware to " + ADAPTER, seconds=30)
        # A quarter of the image is through once the phone has dropped the ACK of block 399.
        end = time.monotonic() + 30
        while "tftp drop ack block=399" not in device.output():
            check(time.monotonic() < end, "the phone's transfer does not reach block 399:\n" + device.output())
            time.sleep(0.05)
        check("tftp done" not in device.output(), "the transfer ended before the screenshot")
        wine.shot("uploading")
        wine.keys(window, "space")
        failure_box(wine, "Upgrade Failed: User Abort")
        check("tftp done" not in device.output(), "the transfer went on after Cancel:\n" + device.output())
    finally:
        device.stop()


def linux_reads_windows_packages(args, wine):
    """The Linux tool's --info finds the package of a Windows package behind its certificate table,
    its signature included, and names what is wrong with an altered one; the packager reads the
    Windows tool's headers."""
    package, target = make_package(args, "signed", key=args.key)
    info = subprocess.run([args.generic, "--info", package], capture_output=True, text=True)
    digest = hashlib.sha256(open(target, "rb").read()).hexdigest()
    check(info.returncode == 0 and "Product: Teloq-4400 (adapter)" in info.stdout and digest in info.stdout,
          "--info on the signed Windows package: " + info.stdout + info.stderr)
    check("Signature: key " in info.stdout, "--info finds no signature in the signed Windows package: " + info.stdout)
    # Tools the packager refuses: one carrying debug sections (the Windows build's debug file, whose
    # section names sit in the COFF string table), and one already signed with Authenticode.
    for tool, reason in [(args.tool + ".debug", "carries debug sections"), (package, "is signed with Authenticode")]:
        refused = subprocess.run([args.package, "--target", target, "--tool", tool, "--output",
                                  os.path.join(WORK, "refused.exe")], capture_output=True, text=True)
        check(refused.returncode == 1 and reason in refused.stderr, "packaging %s: %s" % (tool, refused.stderr))
    altered, _ = make_package(args, "tampered", key=args.key, tamper=True)
    info = subprocess.run([args.generic, "--info", altered], capture_output=True, text=True)
    check(info.returncode == 1 and "image digest mismatch" in info.stdout + info.stderr,
          "--info on an altered Windows package: " + info.stdout + info.stderr)


def command_line(args, wine):
    """--help, --version, --info and usage errors, typed at a console: output on the console's
    standard output or error, and the status the shell sees."""
    package, target = make_package(args, "signed", key=args.key)
    digest = hashlib.sha256(open(target, "rb").read()).hexdigest()
    cases = [
        ([package, "--help"], 0, "Usage: teloq-upgrade [--info] [PACKAGE]", ""),
        ([package, "--version"], 0, "teloq-upgrade", ""),
        ([package, "--info"], 0, "Signature: key ", ""),
        ([args.tool, "--info", package], 0, "Target image: version 4.1.15, %d bytes, SHA-256 %s"
         % (os.path.getsize(target), digest), ""),
        ([args.tool, "--info"], 1, "", "no firmware image in this package"),
        ([package, "--bogus"], 2, "", "Usage: teloq-upgrade"),
        ([package, "a", "b"], 2, "", "one PACKAGE at most"),
        ([args.tool, "--info", "C:\\no\\such.exe"], 1, "", "cannot read this file"),
    ]
    for arguments, status, out, err in cases:
        r = subprocess.run([WINE] + arguments, capture_output=True, text=True, timeout=30)
        check(r.returncode == status and out in r.stdout and err in r.stderr,
              "%s: status %d, out %r, err %r" % (arguments[1:], r.returncode, r.stdout, r.stderr))
    # The maker's key in C:\\ProgramData\\Teloq\\keys verifies the package's signature.
    r = subprocess.run([WINE, package, "--info"], capture_output=True, text=True, timeout=30)
    check("verified with a trusted key" in r.stdout, "--info of the signed package: " + r.stdout)


def key_folder(args, wine):
    """The folder of further keys is %ProgramData%\\Teloq\\keys as Windows reports the known folder:
    moved to another place (as an administrator can move ProgramData), the tool reads the keys
    there and no longer those in C:\\ProgramData. (Wine sets the environment's %ProgramData% from
    the same registry, so that the environment is not read cannot be shown here.)"""
    package, _ = make_package(args, "signed", key=args.key)
    drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    moved = os.path.join(drive, "Relocated", "Teloq", "keys")
    shell_folders = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"

    def known_folder(path):
        subprocess.run([WINE, "reg", "add", shell_folders, "/v", "Common AppData", "/t", "REG_EXPAND_SZ", "/d", path,
                        "/f"], check=True, capture_output=True)

    def signature():
        r = subprocess.run([WINE, package, "--info"], capture_output=True, text=True, timeout=30)
        return r.stdout

    try:
        known_folder("C:\\Relocated")
        check("not checked (this tool trusts no key)" in signature(),
              "the tool still reads C:\\ProgramData\\Teloq\\keys with ProgramData moved: " + signature())
        os.makedirs(moved, exist_ok=True)
        shutil.copyfile(os.path.splitext(args.key)[0] + ".pub", os.path.join(moved, "maker.pub"))
        check("verified with a trusted key" in signature(),
              "the tool does not read C:\\Relocated\\Teloq\\keys: " + signature())
    finally:
        known_folder("%ProgramData%")
        shutil.rmtree(os.path.join(drive, "Relocated"), ignore_errors=True)
    check("verified with a trusted key" in signature(), "back in C:\\ProgramData: " + signature())


def trust_the_maker(args):
    """The maker's public key in the trusted keys folder of this prefix's Windows."""
    folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", "ProgramData", "Teloq", "keys")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(os.path.splitext(args.key)[0] + ".pub", os.path.join(folder, "maker.pub"))


def main():
    args = parse()
    wine = Wine(args)
    trust_the_maker(args)
    scenarios = [linux_reads_windows_packages, command_line, whole_upgrade, two_stage_by_driver, refusals,
                 no_device, cancel_waiting, phone_upload, key_folder]
    names = [scenario.__name__ for scenario in scenarios]
    unknown = [name for name in args.scenarios if name not in names]
    check(not unknown, "unknown scenarios %s (scenarios: %s)" % (unknown, " ".join(names)))
    for scenario in scenarios:
        if args.scenarios and scenario.__name__ not in args.scenarios:
            continue
        started = time.monotonic()
        scenario(args, wine)
        print("ok %s (%.1f s)" % (scenario.__name__, time.monotonic() - started))


if __name__ == "__main__":
    main()
