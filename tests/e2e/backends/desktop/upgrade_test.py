"""Whole upgrades on the desktop, as a person does them: the real packaged tool started without a
terminal, its GTK windows worked through the accessibility tree, against the simulated device with a
password on 127.0.0.2 in this private network. A screenshot of each dialog goes to the shots folder.

upgrade_test.py single|two-stage --device PATH --sample-image PATH --package PATH --shots DIR"""

import argparse
import os
import subprocess
import tempfile

import desktop_driver as d


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["single", "two-stage"])
    parser.add_argument("--device", required=True)
    parser.add_argument("--sample-image", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--shots", required=True)
    return parser.parse_args()


def Device(path, options, log_path):
    """The simulated device, its log in a file; ready once it listens."""
    return d.start_device([path] + options + ["--max-seconds", "300"], log_path, d.fail)


def make_package(args, directory, two_stage):
    target = os.path.join(directory, "target.img")
    subprocess.run([args.sample_image, "--firmware-version", "4.1.15", "--output", target], check=True,
                   stdout=subprocess.DEVNULL)
    # The build's generic tool keeps its debug sections: the packager takes it when told so.
    command = [args.package, "--allow-debug-tool", "--target", target,
               "--output", os.path.join(directory, "teloq-upgrade")]
    if two_stage:
        transition = os.path.join(directory, "transition.img")
        subprocess.run([args.sample_image, "--firmware-version", "3.1.4", "--seed", "2", "--output", transition],
                       check=True, stdout=subprocess.DEVNULL)
        command += ["--transition", transition]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(directory, "teloq-upgrade")


def upgrade(args):
    two_stage = args.scenario == "two-stage"
    shots = args.shots
    prefix = "two-stage-" if two_stage else ""
    stale = os.path.join(shots, prefix + "failed.png")
    if os.path.exists(stale):
        os.unlink(stale)
    with tempfile.TemporaryDirectory(prefix="teloq-desktop-") as directory:
        tool_path = make_package(args, directory, two_stage)
        options = ["--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--password", "secret",
                   "--firmware-version", "3.0.2" if two_stage else "4.1.10", "--restart-seconds", "3"]
        # Leaves out every 50th ACK, so that each upload takes a few seconds and its dialog can be read.
        options += ["--drop-ack-every", "50"]
        if two_stage:
            options += ["--needs-transition", "--transition-version", "3.1.4"]
        else:
            # Answers byte by byte, so that the Connecting dialog stays up long enough to be seen.
            options += ["--fault", "drip", "--drip-ms", "3"]
        device = Device(args.device, options, os.path.join(directory, "device.log"))
        tool = d.Tool([tool_path], os.path.join(directory, "tool.log"))
        try:
            work(tool, device, shots, prefix, two_stage)
        except d.Failure as failure:
            d.screenshot(shots, prefix + "failed")
            raise d.Failure("%s\n--- tool:\n%s\n--- device:\n%s" % (failure, tool.output(), device.output()))
        finally:
            tool.stop()
            device.stop()


def work(tool, device, shots, prefix, two_stage):
    # The warning: Cancel is the default button; Continue goes on.
    warning = d.wait_for_window("Teloq-4400 Firmware Upgrade", 15)
    text = d.text_of(d.find(warning, "text", contains="WARNING: Forcing a firmware upgrade"))
    d.check("contact the service provider" in text, "warning text: %r" % text)
    if not two_stage:
        d.screenshot(shots, "warning")
    d.press(d.find(warning, "push button", "Continue"))

    # The address: the first field has the focus; digits and dots are typed as a person types them.
    address = d.wait_for_window("Teloq-4400 Firmware Upgrade", 10, having=("text", "IP address 1 of 4"))
    first = d.find(address, "text", "IP address 1 of 4")
    d.wait_focused(first)
    d.wait_for_text(d.find(address, "text", "Version 4.1.15"), "Version 4.1.15")
    offered = d.find(address, "combo box", "Your IP Address")
    d.check(any("127.0.0.1" == d._name(n) for n in d._nodes(offered)), "127.0.0.1 not offered")
    d.type_text("127.0.0.2")
    for field, value in zip(range(1, 5), ["127", "0", "0", "2"]):
        d.wait_for_text(d.find(address, "text", "IP address %d of 4" % field), value)
    if not two_stage:
        d.screenshot(shots, "address")
    d.key("Return")

    # Connecting (the device drips its answer), then the password: user admin, the password typed.
    if not two_stage:
        connecting = d.wait_for_window("Connecting with Teloq@127.0.0.2", 10)
        d.find(connecting, "push button", "Cancel")
        d.screenshot(shots, "connecting")
    password_window = d.wait_for_window("Enter Password Information", 20)
    user = d.find(password_window, "text", "User")
    d.check(d.text_of(user) == "admin", "user field: %r" % d.text_of(user))
    password = d.find(password_window, "password text", "Password")
    d.wait_focused(password)
    d.type_text("secret")
    # Six characters typed; not even the accessibility tree learns what they are.
    d.wait_for_text(password, "******")
    d.check(d.text_of(password) == "******", "the password field holds %r" % d.text_of(password))
    if not two_stage:
        d.screenshot(shots, "password")
    d.press(d.find(password_window, "push button", "OK"))

    # The confirm dialog with the device's values, each named by its label.
    confirm = d.wait_for_window("Confirm Upgrade to Ver. 4.1.15", 20)
    expected = {"Software Version": "3.0.2" if two_stage else "4.1.10", "MAC Address": "00:0E:08:12:34:56",
                "Serial Number": "TLQ0123456789"}
    for label, value in expected.items():
        d.wait_for_text(d.find(confirm, "text", label), value)
    notice = d.text_of(d.find(confirm, "text", contains="The following information"))
    d.check(("is older than 3.1.4" in notice) == two_stage, "confirm notice: %r" % notice)
    d.screenshot(shots, prefix + "confirm")
    d.press(d.find(confirm, "push button", "Upgrade"))

    # Waiting for the read request, uploading, the settling wait, and the success dialog.
    stages = ["Transition", "Target"] if two_stage else ["Target"]
    for stage in stages:
        uploading = d.wait_for_window("Uploading %s Firmware to Teloq@127.0.0.2" % stage, 90)
        d.find(uploading, "progress bar", "Progress")
        if not two_stage:
            d.screenshot(shots, "uploading")
        d.wait_for_window("Updating %s Firmware to Teloq@127.0.0.2" % stage, 60)
        if not two_stage:
            d.screenshot(shots, "updating")
    success = d.wait_for_window("Teloq@127.0.0.2 Upgrade Successful!", 60)
    d.wait_for_text(d.find(success, "text", contains="4.1.15"), "4.1.15")
    d.screenshot(shots, prefix + "success")
    d.press(d.find(success, "push button", "OK"))

    # The tool ends, its windows with it; the device runs the new firmware.
    d.check(tool.wait_end(10) == 0, "exit status")
    d.wait_for_window_gone("Upgrade Successful", 5)
    log = device.output()
    d.check(log.count("up version=4.1.15") == 1, "the device did not end up with 4.1.15")
    if two_stage:
        d.check("image accepted version=3.1.4" in log, "the transition image was not taken first")
    d.check(log.count("auth=ok") >= 3, "too few authenticated requests")


if __name__ == "__main__":
    arguments = parse()
    d.run(lambda: upgrade(arguments))
