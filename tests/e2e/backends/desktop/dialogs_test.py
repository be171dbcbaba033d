"""The desktop dialogs one behaviour at a time: Cancel in a modeless dialog and the failure box, the
close box, the keys, the address field's rules, Esc, the backend choice, the dialog viewer on the
desktop and the drop-down.
Each case starts the real tool (or viewer) without a terminal.

dialogs_test.py --device PATH --sample-image PATH --package PATH --generic PATH --viewer PATH --shots DIR"""

import argparse
import os
import tempfile
import time

import desktop_driver as d
from upgrade_test import Device, make_package

CAPTION = "Teloq-4400 Firmware Upgrade"
FAILURE_CAPTION = "Teloq Firwmare Upgrade Error"


def parse():
    parser = argparse.ArgumentParser()
    for option in ["--device", "--sample-image", "--package", "--generic", "--viewer", "--shots"]:
        parser.add_argument(option, required=True)
    return parser.parse_args()


def to_address_dialog(tool):
    d.press(d.find(d.wait_for_window(CAPTION, 15), "push button", "Continue"))
    return d.wait_for_window(CAPTION, 10, having=("text", "IP address 1 of 4"))


def ends_with_windows_gone(tool, caption):
    d.check(tool.wait_end(10) == 0, "exit status")
    d.wait_for_window_gone(caption, 5)


def cancel_in_modeless_dialog(args, directory):
    """Cancel in the Connecting dialog (modeless: no dialog manager) ends the run with the failure box,
    a modal window over the middle of the screen; its OK ends the process and every window at once."""
    device = Device(args.device, ["--address", "127.0.0.2", "--fault", "never-answer"],
                    os.path.join(directory, "device.log"))
    tool = d.Tool([args.tool], os.path.join(directory, "cancel.log"))
    try:
        address = to_address_dialog(tool)
        d.type_text("127.0.0.2")
        d.key("Return")
        connecting = d.wait_for_window("Connecting with Teloq@127.0.0.2", 10)
        d.press(d.find(connecting, "push button", "Cancel"))
        box = d.wait_for_window(FAILURE_CAPTION, 10, exact=True)
        d.find(box, "label", "Upgrade Failed: User Abort")
        x, y, width, height = d.window_geometry(FAILURE_CAPTION)
        d.check(abs(x + width / 2 - 640) <= 2 and abs(y + height / 2 - 400) <= 2,
                "the failure box is not in the middle of the screen: %r" % ((x, y, width, height),))
        d.screenshot(args.shots, "failure")
        d.press(d.find(box, "push button", "OK"))
        ends_with_windows_gone(tool, "Connecting with Teloq")
        d.check(not d.windows(), "windows left: %r" % d.windows())
    finally:
        tool.stop()
        device.stop()


def close_box_is_cancel(args, directory):
    """The caption's close box of the warning sends IDCANCEL: the run ends as with Cancel (the viewer
    below shows that a modal dialog ends with its Cancel value, 0, from it)."""
    tool = d.Tool([args.tool], os.path.join(directory, "close.log"))
    try:
        warning = d.wait_for_window(CAPTION, 15)
        d.press(d.find(warning, "push button", "Close"))
        ends_with_windows_gone(tool, CAPTION)
    finally:
        tool.stop()


def keyboard_as_in_the_terminal(args, directory):
    """The warning opens in the middle of the screen with Cancel focused and default; Tab moves on in
    template order (Continue first), Shift-Tab back, and Space presses the focused button."""
    tool = d.Tool([args.tool], os.path.join(directory, "keys.log"))
    try:
        warning = d.wait_for_window(CAPTION, 15)
        time.sleep(0.5)
        x, y, width, height = d.window_geometry(CAPTION)
        d.check(abs(x + width / 2 - 640) <= 2 and abs(y + height / 2 - 400) <= 2,
                "the warning is not in the middle of the screen: %r" % ((x, y, width, height),))
        cancel = d.find(warning, "push button", "Cancel")
        proceed = d.find(warning, "push button", "Continue")
        d.wait_focused(cancel)
        d.key("Tab")
        d.wait_focused(proceed)
        d.key("shift+Tab")
        d.wait_focused(cancel)
        d.key("Tab", "space")
        d.wait_for_window(CAPTION, 10, having=("text", "IP address 1 of 4"))
    finally:
        tool.stop()


def address_field_rules(args, directory):
    """Digits only; '.' and a fourth digit move on; a digit that would make a field larger than 255
    is refused with a message box over the dialog, and the field keeps the focus; Esc is Cancel."""
    tool = d.Tool([args.tool], os.path.join(directory, "address.log"))
    try:
        address = to_address_dialog(tool)
        fields = [d.find(address, "text", "IP address %d of 4" % i) for i in range(1, 5)]
        d.wait_focused(fields[0])
        d.type_text("3x0")
        d.wait_for_text(fields[0], "30")
        d.type_text(".1234")
        d.wait_for_text(fields[2], "4")
        d.type_text("99")
        box = d.wait_for_window("Invalid Entry", 10, exact=True)
        d.find(box, "label", contains="499 is not a valid entry")
        d.screenshot(args.shots, "invalid-entry")
        d.press(d.find(box, "push button", "OK"))
        d.wait_for_window_gone("Invalid Entry", 5)
        d.wait_focused(fields[2])
        d.type_text(".7")
        d.wait_for_text(fields[3], "7")
        shown = [d.text_of(field) for field in fields]
        d.check(shown == ["30", "123", "49", "7"], "the fields show %r" % shown)
        d.key("Escape")
        ends_with_windows_gone(tool, CAPTION)
    finally:
        tool.stop()


def failure_box_without_images(args, directory):
    """The generic tool without images tells the person so in the failure box."""
    tool = d.Tool([args.generic], os.path.join(directory, "generic.log"))
    try:
        box = d.wait_for_window(FAILURE_CAPTION, 15, exact=True)
        d.find(box, "label", "Upgrade Failed: No firmware image in this package")
        d.key("Return")
        ends_with_windows_gone(tool, FAILURE_CAPTION)
    finally:
        tool.stop()


def backend_choice(args, directory):
    """Without a terminal: a display that cannot be opened, or TELOQ_UI=terminal, gives the
    no-terminal path (the failure on standard error, no window); TELOQ_UI=desktop opens the window."""
    cases = [({"DISPLAY": ":9999"}, False), ({"TELOQ_UI": "terminal"}, False), ({"TELOQ_UI": "desktop"}, True)]
    for number, (env, window) in enumerate(cases):
        tool = d.Tool([args.generic], os.path.join(directory, "choice%d.log" % number), env=env)
        try:
            if window:
                d.press(d.find(d.wait_for_window(FAILURE_CAPTION, 15, exact=True), "push button", "OK"))
            d.check(tool.wait_end(15) == 0, "exit status with %r" % env)
            output = tool.output()
            d.check(("needs a terminal" in output) != window, "%r: %s" % (env, output))
            if not window:
                d.check("Upgrade Failed: No firmware image in this package" in output, "%r: %s" % (env, output))
        finally:
            tool.stop()


def viewer_on_the_desktop(args, directory):
    """The dialog viewer shows the dialogs the upgrade does not reach here, on the desktop too."""
    for template, name, caption, modeless in [(305, "address-phone", CAPTION, False),
                                               (114, "waiting", "Waiting For Firmware", True),
                                               (103, None, "Confirm Upgrade", False)]:
        viewer = d.Tool([args.viewer, str(template)], os.path.join(directory, "viewer%d.log" % template))
        try:
            window = d.wait_for_window(caption, 15)
            d.find(window, "push button", "Cancel")
            if name is not None:
                d.screenshot(args.shots, name)
            d.press(d.find(window, "push button", "Close"))
            if modeless:
                # As in the tool: the close box of a modeless dialog is its Cancel, the end of the run.
                box = d.wait_for_window(FAILURE_CAPTION, 10, exact=True)
                d.find(box, "label", "Upgrade Failed: User Abort")
                d.press(d.find(box, "push button", "OK"))
            d.check(viewer.wait_end(10) == 0, "viewer exit status")
            d.check(modeless or "ended with 0" in viewer.output(), "viewer: %s" % viewer.output())
        finally:
            viewer.stop()


def pick_from_the_drop_down(args, directory):
    """The PC address picked from the drop-down's own list (opened with the mouse, worked with its
    keys) is the one the dialog takes; the viewer's sample PC has three addresses. Enter in the open
    list picks the item rather than pressing the default button."""
    viewer = d.Tool([args.viewer, "101"], os.path.join(directory, "pick.log"))
    try:
        window = d.wait_for_window(CAPTION, 15)
        d.type_text("10.1.0.123")
        offered = d.find(window, "combo box", "Your IP Address")
        d.click(window, CAPTION, offered)
        d.key("Down", "Return")
        d.check(viewer.process.poll() is None, "Enter in the open list ended the dialog")
        end = time.monotonic() + 5
        while not any(d._name(n) == "10.1.0.2" and d._role(n) == "label" for n in d._nodes(offered)):
            d.check(time.monotonic() < end, "the drop-down does not show 10.1.0.2")
            time.sleep(0.1)
        d.press(d.find(window, "push button", "OK"))
        d.check(viewer.wait_end(10) == 0, "viewer exit status")
        d.check("PC address 10.1.0.2" in viewer.output(), "viewer: %s" % viewer.output())
    finally:
        viewer.stop()


def main(args):
    with tempfile.TemporaryDirectory(prefix="teloq-desktop-") as directory:
        args.tool = make_package(args, directory, False)
        cases = [cancel_in_modeless_dialog, close_box_is_cancel, keyboard_as_in_the_terminal, address_field_rules,
                 failure_box_without_images, backend_choice, viewer_on_the_desktop, pick_from_the_drop_down]
        for case in cases:
            # A screenshot of an earlier failure would be taken for this run's.
            stale = os.path.join(args.shots, "failed-%s.png" % case.__name__)
            if os.path.exists(stale):
                os.unlink(stale)
        for case in cases:
            print("==", case.__name__, flush=True)
            try:
                case(args, directory)
            except d.Failure as failure:
                d.screenshot(args.shots, "failed-" + case.__name__)
                logs = ""
                for name in sorted(os.listdir(directory)):
                    if name.endswith(".log"):
                        with open(os.path.join(directory, name), errors="replace") as log:
                            logs += "\n--- %s:\n%s" % (name, log.read())
                raise d.Failure("%s: %s%s" % (case.__name__, failure, logs))


if __name__ == "__main__":
    arguments = parse()
    d.run(lambda: main(arguments))
