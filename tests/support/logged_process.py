"""A program of a Python-driven test, its output in a log file that the test reads while it runs."""

import subprocess
import time


class LoggedProcess:
    """A process whose standard output and error go to log_path; stop() ends it with stop_signal."""

    def __init__(self, command, log_path, env=None, stdin=None, kill=False):
        self.log_path = log_path
        self.kill = kill
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(command, stdin=stdin, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            if self.kill:
                self.process.kill()
            else:
                self.process.terminate()
            self.process.wait()
        self.log.close()


def start_device(command, log_path, fail):
    """The simulated device, ready once it listens; fail(message) when it does not start in 10 s."""
    device = LoggedProcess(command, log_path)
    end = time.monotonic() + 10
    while "listening http=" not in device.output():
        if time.monotonic() >= end or device.process.poll() is not None:
            fail("device did not start: " + device.output())
        time.sleep(0.02)
    return device
