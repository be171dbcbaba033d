"""Works the tool's windows as a person at the desktop does, through the accessibility tree (AT-SPI):
finds windows and controls by their names, presses buttons, types with the keyboard (xdotool) and
reads the texts back. Runs inside desktop_session.sh, which provides the display and the buses."""

import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from logged_process import LoggedProcess, start_device  # noqa: E402,F401

DISPLAY = os.environ.get("DISPLAY", "")
# Debian's ImageMagick (imagemagick), whatever else is earlier on the PATH.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


class Failure(Exception):
    pass


# Sanitizer builds run GTK several times slower: their tiers set TELOQ_TIME_SCALE so that every wait
# for a window, a text or the tool's end allows that much longer (what is waited for is unchanged).
TIME_SCALE = float(os.environ.get("TELOQ_TIME_SCALE", "1"))


def _deadline(seconds):
    return time.monotonic() + seconds * TIME_SCALE


def fail(message):
    raise Failure(message)


def check(condition, message):
    if not condition:
        fail(message)


def _nodes(root):
    """Every node under root, breadth first; nodes that vanish while being read are left out."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        yield node
        try:
            queue.extend(child for child in node if child is not None)
        except Exception:
            pass


def _name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def _role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def windows():
    """The top-level windows of every application on the desktop: (name, node)."""
    found = []
    try:
        apps = list(pyatspi.Registry.getDesktop(0))
    except Exception:
        return found
    for app in apps:
        # An application that has just ended may still be listed; it has no windows to read.
        try:
            for window in app or []:
                found.append((_name(window), window))
        except Exception:
            pass
    return found


def _holds(window, role, name):
    return any(_role(node) == role and _name(node) == name for node in _nodes(window))


def wait_for_window(name, seconds=10.0, exact=False, having=None):
    """The window whose name contains (or is) name, once it shows; with having=(role, name), the one
    that holds such a control (dialogs may share a caption)."""
    end = _deadline(seconds)
    while time.monotonic() < end:
        for title, node in windows():
            if ((title == name) if exact else (name in title)) and (having is None or _holds(node, *having)):
                return node
        time.sleep(0.05)
    fail("no window named %r within %.0f s; windows: %r" % (name, seconds, [t for t, _ in windows()]))


def wait_for_window_gone(name, seconds=10.0):
    end = _deadline(seconds)
    while time.monotonic() < end:
        if not any(name in title for title, _ in windows()):
            return
        time.sleep(0.05)
    fail("the window %r is still there after %.0f s" % (name, seconds))


def find(window, role, name=None, contains=None, seconds=5.0):
    """The control of the role with this name (or whose name contains the text) in the window."""
    end = _deadline(seconds)
    while True:
        for node in _nodes(window):
            if _role(node) != role:
                continue
            label = _name(node)
            if (name is None or label == name) and (contains is None or contains in label):
                return node
        if time.monotonic() > end:
            names = sorted({"%s %r" % (_role(n), _name(n)) for n in _nodes(window) if _name(n)})
            fail("no %s named %r%s; there are: %s" % (role, name, " containing %r" % contains if contains else "",
                                                       ", ".join(names)))
        time.sleep(0.05)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def wait_for_text(node, wanted, seconds=5.0):
    end = _deadline(seconds)
    while True:
        current = text_of(node)
        if wanted in current:
            return current
        if time.monotonic() > end:
            fail("%r never showed %r; it shows %r" % (_name(node), wanted, current))
        time.sleep(0.05)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def wait_focused(node, seconds=5.0):
    end = _deadline(seconds)
    while not focused(node):
        if time.monotonic() > end:
            fail("%s %r never took the focus" % (_role(node), _name(node)))
        time.sleep(0.05)


def press(button):
    """Presses a push button as a click does."""
    check(button.getState().contains(pyatspi.STATE_SENSITIVE), "%r is disabled" % _name(button))
    button.queryAction().doAction(0)


def type_text(text):
    """Types on the keyboard, into whatever has the focus, at a person's pace."""
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)
    time.sleep(0.2)


def key(*names):
    """Presses keys by their X names ("Tab", "Return", "Escape", "shift+Tab")."""
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True)
        time.sleep(0.15)


def screenshot(directory, name):
    """The whole screen as directory/name.png."""
    os.makedirs(directory, exist_ok=True)
    time.sleep(0.4)  # a window that has just appeared in the accessibility tree may not be drawn yet
    path = os.path.join(directory, name + ".png")
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", DISPLAY], check=True, capture_output=True).stdout
    subprocess.run([CONVERT, "xwd:-", "-trim", "+repage", "-bordercolor", "black", "-border", "8", path],
                   input=xwd, check=True)
    return path


def window_geometry(caption):
    """Where the X window with this caption is on the screen: (x, y, width, height)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % caption], capture_output=True,
                           text=True).stdout.split()
    check(len(found) == 1, "%d visible windows named %r" % (len(found), caption))
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], capture_output=True, text=True,
                           check=True).stdout
    values = dict(line.split("=", 1) for line in shell.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Tool(LoggedProcess):
    """The tool started as from a launcher: no terminal on standard input or output."""

    def __init__(self, command, log_path, env=None):
        environment = dict(os.environ)
        environment.update(env or {})
        super().__init__(command, log_path, env=environment, stdin=subprocess.DEVNULL, kill=True)

    def wait_end(self, seconds=10.0):
        try:
            return self.process.wait(timeout=seconds * TIME_SCALE)
        except subprocess.TimeoutExpired:
            fail("the tool is still running after %.0f s" % seconds)


def run(test):
    """Runs test() and turns its failure into exit status 1 with the reason."""
    try:
        test()
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        sys.exit(1)
    print("passed")


def click(window, caption, node):
    """A mouse click in the middle of a control of the window with this caption."""
    x, y, width, height = window_geometry(caption)
    frame = window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    # The X window reaches past the visible frame by the same margin on every side.
    margin_x, margin_y = (width - frame.width) // 2, (height - frame.height) // 2
    subprocess.run(["xdotool", "mousemove", str(x + margin_x + box.x + box.width // 2),
                    str(y + margin_y + box.y + box.height // 2), "click", "1"], check=True)
    time.sleep(0.3)
